#pragma once

#include <cstdint>
#include <ctime>
#include <fstream>
#include <string>

#include "app/LoaderState.h"
#include "link/ComPort.h"
#include "link/CommandChannel.h"
#include "platform/Host.h"
#include "upload/ProgressView.h"

namespace qs {

// The load header that announces a file: "LF <address> <size> <checksum> <version>" and a carriage
// return; size in decimal, checksum in lower-case hex without leading zeros.
std::string load_header(const std::string& address, int32_t size, uint16_t checksum,
                        const std::string& version);

// The date stamp of a local time, "M/D/YYYY_H:MM:SS", at the two-second resolution of a packed
// DOS date and time (an odd second counts as the even one below). Times before 1980 or after 2107,
// which that form cannot hold, are clamped to its first or last moment.
std::string date_stamp(const std::tm& local);

// Opens a file for reading as raw bytes. A folder is no file: it does not open, on every
// platform alike.
bool open_for_reading(std::ifstream& file, const std::string& path);

// Checksum as the progress window shows it: upper-case hex, no leading zeros.
std::string checksum_text(uint16_t checksum);

// One file into the unit's flash: size and checksum, date stamp, the block transfer with its
// progress window, and the prompt test after it.
class FileTransfer {
  public:
    static constexpr int ShowPauseMs = 50;     // after the progress window is shown
    static constexpr int CancelPauseMs = 500;  // before the cancel message
    static constexpr int RetryPauseMs = 500;   // between the first two prompt tries after upload
    static constexpr int32_t QuickTryTicks = 65;
    static constexpr int32_t LastTryTicks = 170;

    FileTransfer(LoaderState& state, Host& host, ComPort& port, CommandChannel& channel,
                 ProgressView& view);

    // Sets LoadSize and LoadChecksum from LoadFilePath. 1 on success, 0 when the file cannot be
    // opened (or is too large for the load header); the operator is told.
    int get_file_checksum();
    // Replaces LoadVersion by the date stamp of LoadFilePath. 1 on success, 0 when the file
    // cannot be opened (LoadVersion unchanged); the operator is told.
    int get_date();
    // Sends LoadFilePath to the unit in blocks, then checks for the loader prompt. The outcome
    // is reported through Cancelled.
    void UploadButtonClick();

    void ShowProgressForm(int32_t blocks);
    void HideProgressForm();

    // After a port error escaped elsewhere: progress window hidden, "RS232 Config" menu shown,
    // UploadIdle set.
    void reset_after_error();

    // Texts shown to the operator.
    static std::string cancel_message(const std::string& path);
    static std::string open_error_message(const std::string& path);
    static constexpr const char* NoPromptAfterUpload =
        "Error! Unable to receive prompt after upload. Upload unsuccessful. Exiting script.";

  private:
    enum class SendOutcome { Sent, OpenFailed };
    SendOutcome send_file();
    bool send_block(const char* bytes, int32_t length);
    void post_upload_prompt_test();

    LoaderState& s_;
    Host& host_;
    ComPort& port_;
    CommandChannel& channel_;
    ProgressView& view_;
    bool progressShown_ = false;
};

}  // namespace qs
