#pragma once

#include <array>
#include <cstdint>
#include <string>

// The working state that several subsystems share: the process-wide variables, the fields of the
// main window and the stop flag of the progress window. Touched only on the GUI thread.
//
// Texts are std::string; the capacities below are the most each may hold. Code that fills one
// checks its capacity first and refuses an over-long value with a message (never cuts it).

namespace qs {

inline constexpr int TickMs = 55;                 // a prompt wait counts time in ticks of 55 ms
inline constexpr int32_t ProbeTimeoutTicks = 65;  // prompt waits while a port probe runs
inline constexpr int32_t DefaultPromptTimeoutTicks = 265;
inline constexpr int BlockSize = 2000;       // bytes per block of a file transfer
inline constexpr int PortBufferSize = 4096;  // input and output buffer of the serial port

inline constexpr int ScriptRowCount = 300;  // command lines one script run may execute
inline constexpr int ScriptLineMax = 199;   // characters of one command line
inline constexpr int ReceiveBufferSize = 1001;
inline constexpr int QueryAnswerMax = 999;
inline constexpr int CommandTextMax = 399;
inline constexpr int LoadFilePathMax = 299;
inline constexpr int LoadAddressMax = 49;
inline constexpr int LoadVersionMax = 89;
inline constexpr int AutoScriptPathMax = 199;

struct LoaderState {
    // Process-wide variables.
    char AppPrompt = '#';
    char LoaderPrompt = '>';
    char ExpectedPrompt = 0;
    std::string LoaderModeCommand = "LOADR\r";
    int32_t PostUploadWaitMs = 3600;
    int32_t PromptTimeoutTicks = DefaultPromptTimeoutTicks;
    bool Probing = false;
    int32_t ConfiguredComPort = 0;
    bool AutomaticMode = false;
    std::string AutoScriptPath;
    bool UploadIdle = true;
    bool LoadFileReady = false;
    bool LoadAddressReady = false;
    bool LoadVersionReady = false;
    int32_t ScriptLineIndex = 0;
    int32_t ScriptLinePos = 0;
    bool Collecting = false;
    bool QueryTimedOut = false;
    int32_t AnswerMinLength = 0;
    std::array<char, ReceiveBufferSize> ReceiveBuffer{};
    int32_t ReceiveLength = 0;
    std::string QueryAnswer;

    // Fields of the main window.
    int32_t LastGoodComPort = 0;
    std::string CommandText;
    std::array<std::string, ScriptRowCount> ScriptLines{};
    std::string ScriptPath;
    std::string MessageText;
    std::string LoadFilePath;
    std::string LoadAddress;
    std::string LoadVersion;
    uint16_t LoadChecksum = 0;
    int32_t LoadSize = 0;
    int32_t BlockCount = 0;

    // Field of the progress window: the stop flag of the running script or transfer.
    bool Cancelled = false;
};

}  // namespace qs
