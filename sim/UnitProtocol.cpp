/*
 * Simulates the unit's console and file-load protocol. take() splits incoming bytes into console
 * lines and, once a load header has been seen, raw file bytes; every reaction goes out through
 * UnitActions. Console bytes collect in line_ until a carriage return, then onLine chooses among
 * load header, mode commands, canned answers, floods and the plain prompt. A header starts a Load
 * that counts and sums header.size bytes. After each chunk, checkLoad triggers the configured drop
 * or flash-block hold and, at the last byte, finishLoad journals whether the sum matched;
 * readLimit lets the caller stop reading at the next hold or drop point.
 */
#include "sim/UnitProtocol.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

#include "app/LoaderState.h"
#include "sim/Escapes.h"

namespace qs::sim {

namespace {

// The unit writes flash, and may hold the flow off, after each block of this many file bytes.
constexpr uint64_t FlashBlockSize = static_cast<uint64_t>(qs::BlockSize);
// Header lines must start with these three bytes, trailing space included, so "LF" alone or "LFX
// ..." never parse.
constexpr std::string_view HeaderWord = "LF ";
// Comes before the prompt in mode-change and unknown-line replies, and ends each flood row.
constexpr std::string_view LineEnd = "\r\n";

// False for empty text, so an empty size or checksum word never counts as all digits.
bool allOf(std::string_view text, bool (*pred)(char)) {
    return !text.empty() && std::all_of(text.begin(), text.end(), pred);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Takes the text up to the next single space (or the end) off the front of rest.
std::optional<std::string_view> nextWord(std::string_view& rest, bool lastMayEnd) {
    // Splits at the first single space only, so two spaces in a row give an empty word. lastMayEnd
    // lets the final word run to the end of the line without a space after it.
    auto space = rest.find(' ');
    if (space == std::string_view::npos) {
        if (!lastMayEnd) return std::nullopt;
        auto word = rest;
        rest = {};
        return word;
    }
    auto word = rest.substr(0, space);
    rest.remove_prefix(space + 1);
    return word;
}

// Lower-case four-digit hex of the low 16 bits, e.g. 0x1ab12 gives "ab12"; the buffer holds the
// four digits and the terminator.
std::string hex4(uint32_t value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(value & 0xffff));
    return buf;
}

}  // namespace

// Example: "LF 1000 2048 ab12 v1.2" gives address "1000", size 2048, checksumText "ab12",
// checksumValue 0xab12 and version "v1.2". With no space after the checksum, the version is empty.
std::optional<LoadHeader> parseLoadHeader(std::string_view line) {
    if (line.substr(0, HeaderWord.size()) != HeaderWord) return std::nullopt;
    std::string_view rest = line.substr(HeaderWord.size());
    // The address is kept as written and not checked; it is even empty when two spaces follow
    // "LF".
    auto address = nextWord(rest, false);
    if (!address) return std::nullopt;
    auto size = nextWord(rest, false);
    if (!size || !allOf(*size, isDigit)) return std::nullopt;
    auto checksum = nextWord(rest, true);
    if (!checksum || checksum->empty()) return std::nullopt;

    LoadHeader header;
    header.address = std::string(*address);
    // from_chars fails on more digits than uint64_t holds, and the whole header is then rejected.
    auto [end, ec] = std::from_chars(size->data(), size->data() + size->size(), header.size);
    if (ec != std::errc()) return std::nullopt;  // too large to be a size
    header.checksumText = std::string(*checksum);
    // A checksum that is not all hex, or too large for 32 bits, keeps the header valid but leaves
    // checksumValue empty, which finishLoad reports as bad.
    if (allOf(*checksum, isHexDigit)) {
        uint32_t value = 0;
        auto [cend, cec] =
            std::from_chars(checksum->data(), checksum->data() + checksum->size(), value, 16);
        if (cec == std::errc()) header.checksumValue = value;
    }
    header.version = std::string(rest);
    return header;
}

UnitProtocol::UnitProtocol(const UnitConfig& config, UnitActions& actions)
    : config_(config), actions_(actions), loaderMode_(config.startInLoaderMode) {}

void UnitProtocol::start() {
    actions_.journal(loaderMode_ ? "mode loader" : "mode app");
}

// stop_ is cleared per call, so a hold from an earlier call does not stop this one. dropped_ stays
// set, and every later call returns 0. Each pass hands the rest to the file or console path, which
// can switch mid-buffer when a header line ends or a load completes.
size_t UnitProtocol::take(std::string_view bytes) {
    stop_ = false;
    size_t done = 0;
    while (done < bytes.size() && !stop_ && !dropped_) {
        auto rest = bytes.substr(done);
        done += load_ ? takeFileBytes(rest) : takeConsoleBytes(rest);
    }
    return done;
}

// Outside a load, console bytes have no stop point. The 64-bit distance is clamped where size_t is
// narrower.
size_t UnitProtocol::readLimit() const {
    if (!load_) return std::numeric_limits<size_t>::max();
    uint64_t limit = bytesToNextStop();
    return limit > std::numeric_limits<size_t>::max() ? std::numeric_limits<size_t>::max()
                                                      : static_cast<size_t>(limit);
}

// Both limits count from received. With dropAfter 5000 and received 4000, the drop limit is 1000.
// With holds on and received at three blocks plus 10, the block limit is a block minus 10. A count
// on a block boundary, 0 included, gives a whole block, and a dropAfter already reached adds no
// limit.
uint64_t UnitProtocol::bytesToNextStop() const {
    uint64_t limit = std::numeric_limits<uint64_t>::max();
    if (config_.dropAfter && *config_.dropAfter > load_->received)
        limit = *config_.dropAfter - load_->received;
    if (config_.holdFlowMs > 0)
        limit = std::min(limit, FlashBlockSize - load_->received % FlashBlockSize);
    return limit;
}

size_t UnitProtocol::takeFileBytes(std::string_view bytes) {
    // Never takes past the declared size nor past the next stop, so checkLoad sees received land
    // exactly on each drop or hold point.
    uint64_t want = std::min(load_->header.size - load_->received, bytesToNextStop());
    size_t n = static_cast<size_t>(std::min<uint64_t>(want, bytes.size()));
    auto chunk = bytes.substr(0, n);
    // Bytes are summed as unsigned values into 32 bits; only the low 16 bits are compared later.
    for (char c : chunk) load_->sum += static_cast<unsigned char>(c);
    load_->received += n;
    actions_.loadData(chunk);
    checkLoad(true);
    return n;
}

// Consumes up to and including the first CR, which is echoed but kept out of the line. An LF after
// it is not stripped and becomes the first byte of the next line. Without a CR, the bytes are
// buffered and the line stays open across calls.
size_t UnitProtocol::takeConsoleBytes(std::string_view bytes) {
    auto cr = bytes.find('\r');
    size_t n = cr == std::string_view::npos ? bytes.size() : cr + 1;
    auto chunk = bytes.substr(0, n);
    if (config_.echo && !config_.silent) actions_.echo(chunk);
    if (cr == std::string_view::npos) {
        line_.append(chunk);
    } else {
        line_.append(chunk.substr(0, cr));
        std::string line;
        // Swapping empties line_ before onLine runs, so whatever onLine starts begins with a fresh
        // line.
        line.swap(line_);
        onLine(line);
    }
    return n;
}

void UnitProtocol::onLine(const std::string& line) {
    actions_.journal("line " + escapeBytes(line));
    // Headers are recognised only in loader mode; in application mode an LF line falls through to
    // the ordinary replies.
    if (loaderMode_) {
        if (auto header = parseLoadHeader(line)) {
            actions_.journal("header " + escapeBytes(line));
            // From here take() routes bytes to takeFileBytes until finishLoad resets load_.
            // checkLoad(false) finishes a size-0 load at once, and a dropAfter of 0 drops before
            // any data.
            load_ = Load{++loadCount_, *header, 0, 0};
            actions_.loadBegin(load_->index);
            checkLoad(false);
            return;
        }
    }
    // The loader command is checked before answers and floods, so an answer keyed on the same text
    // is never used. In loader mode it just repeats the prompt.
    if (line == config_.loaderCommand && !config_.refuseLoader) {
        setMode(true);
        reply(std::string(LineEnd) + prompt());
    } else if (!config_.appCommand.empty() && line == config_.appCommand) {
        setMode(false);
        reply(std::string(LineEnd) + prompt());
    } else if (auto answer = config_.answers.find(line); answer != config_.answers.end()) {
        // The answer text is sent as configured, followed directly by the current prompt.
        reply(answer->second + prompt());
    } else if (auto flood = config_.floods.find(line); flood != config_.floods.end()) {
        // Lines of 64 printable characters, none of them a prompt character.
        static constexpr std::string_view Alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-+=*";
        // Removing the prompt characters keeps a flood from looking like the end of a reply. At
        // most two are removed, so letters always keeps at least 64 entries.
        std::string letters;
        for (char c : Alphabet)
            if (c != config_.appPrompt && c != config_.loaderPrompt) letters += c;
        constexpr uint64_t TextPerLine = 64;
        constexpr uint64_t LineLength = TextPerLine + LineEnd.size();
        std::string text;
        text.reserve(flood->second);
        // Sends exactly flood->second bytes, cut wherever that falls and with no prompt after.
        // Each row is 66 bytes: i=65 is row 0, column 65, the LF, and i=66 starts row 1 with
        // letters[1], so each row starts one letter later.
        for (uint64_t i = 0; i < flood->second; ++i) {
            uint64_t row = i / LineLength, col = i % LineLength;
            text += col < TextPerLine ? letters[(row + col) % letters.size()]
                                      : LineEnd[col - TextPerLine];
        }
        reply(std::move(text));
    } else if (line.empty()) {
        reply(std::string(1, prompt()));
    } else {
        reply(std::string(LineEnd) + prompt());
    }
}

void UnitProtocol::setMode(bool loader) {
    // Only a real change of mode is journalled.
    if (loaderMode_ == loader) return;
    loaderMode_ = loader;
    actions_.journal(loader ? "mode loader" : "mode app");
}

void UnitProtocol::reply(std::string bytes) {
    // Silent mode drops every reply; journalling and load actions still happen.
    if (!config_.silent) actions_.answer(std::move(bytes));
}

void UnitProtocol::checkLoad(bool afterBytes) {
    const uint64_t received = load_->received;
    // Drop is checked first and returns early. At dropAfter bytes the load neither holds nor
    // finishes, even on its last byte, and dropped_ ends all further taking.
    if (config_.dropAfter && received == *config_.dropAfter) {
        actions_.journal("drop " + std::to_string(received));
        dropped_ = true;
        stop_ = true;
        actions_.dropLine();
        return;
    }
    // afterBytes keeps a header line from raising a hold, and received > 0 skips the empty start.
    // A hold on the final byte still falls through and finishes the load.
    if (afterBytes && config_.holdFlowMs > 0 && received > 0 && received % FlashBlockSize == 0) {
        actions_.journal("hold " + std::to_string(config_.holdFlowMs));
        stop_ = true;
        actions_.holdFlow();
    }
    if (received == load_->header.size) finishLoad();
}

void UnitProtocol::finishLoad() {
    const Load& load = *load_;
    // Compares only the low 16 bits, so a header checksum above ffff never matches.
    uint32_t sum = load.sum & 0xffff;
    // A header checksum that failed to parse counts as a mismatch.
    bool ok = load.received == load.header.size && load.header.checksumValue &&
              *load.header.checksumValue == sum;
    // Journals a line like "load 1 received=2048 expected=2048 sum=ab12 header-sum=ab12 ok", with
    // the header's checksum text passed through escapeBytes.
    actions_.journal(
        "load " + std::to_string(load.index) + " received=" + std::to_string(load.received) +
        " expected=" + std::to_string(load.header.size) + " sum=" + hex4(sum) +
        " header-sum=" + escapeBytes(load.header.checksumText) + (ok ? " ok" : " bad"));
    actions_.loadEnd();
    // Clearing load_ sends take() back to console lines from the next byte.
    load_.reset();
}

}  // namespace qs::sim
