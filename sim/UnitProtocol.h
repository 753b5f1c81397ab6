#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/UnitConfig.h"

namespace qs::sim {

// What the unit does in reply to what it receives. The event loop implements it on the
// pseudo-terminal; tests record it.
class UnitActions {
  public:
    virtual ~UnitActions() = default;
    virtual void echo(std::string_view bytes) = 0;  // sent at once
    virtual void answer(std::string bytes) = 0;     // sent after the configured lateness
    virtual void journal(const std::string& line) = 0;
    virtual void loadBegin(int k) = 0;  // file data of load k follows
    virtual void loadData(std::string_view bytes) = 0;
    virtual void loadEnd() = 0;
    virtual void holdFlow() = 0;  // stop taking bytes for a while (the caller resumes)
    virtual void dropLine() = 0;  // close the line; nothing more is taken
};

// A load header "LF <address> <size> <checksum-hex> <version...>", split at single spaces.
struct LoadHeader {
    std::string address;
    uint64_t size = 0;
    std::string checksumText;               // as written in the header
    std::optional<uint32_t> checksumValue;  // nullopt when the text is not hexadecimal
    std::string version;
};

// nullopt when the line is not a load header (wrong first word, too few words, size not decimal).
std::optional<LoadHeader> parseLoadHeader(std::string_view line);

// The unit's console protocol as a byte-by-byte state machine, free of any I/O.
class UnitProtocol {
  public:
    UnitProtocol(const UnitConfig& config, UnitActions& actions);

    // Journals the starting mode.
    void start();

    // Takes received bytes in order and returns how many it consumed. It stops early, right
    // after the byte that starts a flow hold (the rest is to be handed in again after the hold)
    // or drops the line (the rest is never taken).
    size_t take(std::string_view bytes);

    // How many bytes may be read now without reading past the next hold or drop point of the
    // current load; SIZE_MAX when there is no such point.
    size_t readLimit() const;

    bool loaderMode() const { return loaderMode_; }
    bool dropped() const { return dropped_; }
    bool inLoad() const { return load_.has_value(); }
    char prompt() const { return loaderMode_ ? config_.loaderPrompt : config_.appPrompt; }

  private:
    struct Load {
        int index = 0;
        LoadHeader header;
        uint64_t received = 0;
        uint32_t sum = 0;
    };

    size_t takeFileBytes(std::string_view bytes);
    size_t takeConsoleBytes(std::string_view bytes);
    void onLine(const std::string& line);
    void setMode(bool loader);
    void reply(std::string bytes);
    void checkLoad(bool afterBytes);
    void finishLoad();
    uint64_t bytesToNextStop() const;

    const UnitConfig& config_;
    UnitActions& actions_;
    bool loaderMode_;
    bool dropped_ = false;
    bool stop_ = false;  // a hold or drop began inside the current take()
    std::string line_;
    std::optional<Load> load_;
    int loadCount_ = 0;
};

}  // namespace qs::sim
