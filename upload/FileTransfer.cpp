/*
 * Uploads one file to the unit over the serial link in fixed-size blocks, showing a progress
 * window while it runs. get_file_checksum and get_date fill LoadSize, LoadChecksum and LoadVersion
 * in the shared LoaderState. UploadButtonClick relies on that LoadSize: send_file splits the file
 * by it, and every read is checked against it. Cancelled in that state is the one result flag. It
 * is cleared when the progress window opens and set by a short read, a closed port, a port error
 * or a missing prompt. The caller reads it after the upload.
 */
#include "upload/FileTransfer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

namespace qs {

namespace {

// A packed DOS date and time holds the years 1980 to 2107.
constexpr int FirstStampYear = 1980;
constexpr int LastStampYear = 2107;

const std::string CarriageReturn = "\r";

// The stream is closed when it goes out of scope, so this only tests that the path can be opened.
// A folder fails just as a missing file does.
bool can_open(const std::string& path) {
    std::ifstream file;
    return open_for_reading(file, path);
}

}  // namespace

bool open_for_reading(std::ifstream& file, const std::string& path) {
    std::error_code ec;
    // The error_code overload does not throw. A missing path gives false here, and the open below
    // then fails.
    if (std::filesystem::is_directory(path, ec)) return false;
    file.open(path, std::ios::binary);
    return file.is_open();
}

std::string load_header(const std::string& address, int32_t size, uint16_t checksum,
                        const std::string& version) {
    char hex[8];
    // A 16-bit value needs at most four hex digits plus the terminator, so 8 bytes always fit. For
    // example, 0x0A3F becomes "a3f".
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(checksum));
    // For example, address "8000", size 1234, checksum 0x0A3F and version "v1" give "LF 8000 1234
    // a3f v1\r".
    return "LF " + address + " " + std::to_string(size) + " " + hex + " " + version + "\r";
}

std::string checksum_text(uint16_t checksum) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(checksum));
    return hex;
}

std::string date_stamp(const std::tm& local) {
    int year = local.tm_year + 1900;
    if (year < FirstStampYear) return "1/1/1980_0:00:00";
    if (year > LastStampYear) return "12/31/2107_23:59:58";
    // tm_sec can be 60 for a leap second, so it is capped at 59 first. Halving then doubling
    // rounds an odd second down: 59 gives 58 and 7 gives 6.
    int second = std::min(local.tm_sec, 59) / 2 * 2;
    char text[40];
    // tm_mon counts from 0. Month, day and hour are unpadded, while minutes and seconds take two
    // digits. tm_mon 2, tm_mday 5, hour 9, min 7 and sec 8 give "3/5/<year>_9:07:08".
    std::snprintf(text, sizeof text, "%d/%d/%d_%d:%02d:%02d", local.tm_mon + 1, local.tm_mday, year,
                  local.tm_hour, local.tm_min, second);
    return text;
}

std::string FileTransfer::cancel_message(const std::string& path) {
    return "Upload cancelled/incomplete!!! Upload for " + path + " section was incomplete.";
}

std::string FileTransfer::open_error_message(const std::string& path) {
    return "Error opening " + path + ".\r";
}

FileTransfer::FileTransfer(LoaderState& state, Host& host, ComPort& port, CommandChannel& channel,
                           ProgressView& view)
    : s_(state), host_(host), port_(port), channel_(channel), view_(view) {}

// On either failure LoadSize and LoadChecksum keep their old values.
int FileTransfer::get_file_checksum() {
    const std::string& path = s_.LoadFilePath;
    std::ifstream file;
    if (!open_for_reading(file, path)) {
        host_.showMessage("Error opening file " + path + ". Unable to get file checksum");
        return 0;
    }
    // Unsigned overflow wraps modulo 2^32, and 2^16 divides that, so the low 16 bits kept below
    // equal those of the true byte sum.
    uint32_t sum = 0;
    int64_t count = 0;
    std::array<char, 65536> chunk;
    // The last read hits end of file and clears the stream's good state. Its partial chunk is
    // still counted through gcount before the loop ends.
    while (file) {
        file.read(chunk.data(), chunk.size());
        std::streamsize got = file.gcount();
        for (std::streamsize i = 0; i < got; ++i) sum += static_cast<unsigned char>(chunk[i]);
        count += got;
    }
    // The size travels to the unit as a 32-bit count; a larger file cannot be announced.
    if (count > std::numeric_limits<int32_t>::max()) {
        host_.showMessage("Error! File " + path + " is too large to upload.");
        return 0;
    }
    s_.LoadSize = static_cast<int32_t>(count);
    s_.LoadChecksum = static_cast<uint16_t>(sum & 0xFFFF);
    return 1;
}

int FileTransfer::get_date() {
    const std::string& path = s_.LoadFilePath;
    std::error_code ec;
    std::filesystem::file_time_type written;
    // The can_open check makes a folder or an unreadable file fail in the same way as a missing
    // one.
    if (can_open(path))
        written = std::filesystem::last_write_time(path, ec);
    else
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec) {
        host_.showMessage("Error opening file " + path);
        return 0;
    }
    using namespace std::chrono;
    // The file clock is converted to the system clock and floored to whole seconds, because time_t
    // cannot take fractions.
    std::time_t t = system_clock::to_time_t(floor<seconds>(file_clock::to_sys(written)));
    std::tm local{};
#ifdef _WIN32
    bool converted = localtime_s(&local, &t) == 0;
#else
    bool converted = localtime_r(&t, &local) != nullptr;
#endif
    // Setting the year to 1979 makes date_stamp return the first moment it can hold.
    if (!converted) local.tm_year = FirstStampYear - 1 - 1900;  // unrepresentable: earliest stamp
    s_.LoadVersion = date_stamp(local);
    return 1;
}

void FileTransfer::ShowProgressForm(int32_t blocks) {
    // Clearing Cancelled here starts each transfer uncancelled. Anything that sets it afterwards
    // stops the block loop.
    s_.Cancelled = false;
    view_.showProgress(s_.LoadFilePath, checksum_text(s_.LoadChecksum), s_.LoadAddress,
                       std::to_string(s_.LoadSize), blocks > 0 ? blocks : 1);
    progressShown_ = true;
    // Lets the window paint before the block loop starts.
    host_.processEvents();
}

void FileTransfer::HideProgressForm() {
    view_.hideProgress();
    progressShown_ = false;
    host_.processEvents();
}

void FileTransfer::reset_after_error() {
    // The window is hidden only if this object showed it.
    if (progressShown_) {
        view_.hideProgress();
        progressShown_ = false;
    }
    view_.setConfigMenuVisible(true);
    s_.UploadIdle = true;
}

// Hands one block to the channel. A closed port cannot take it: that counts as a cancelled
// transfer rather than a silent skip. False when the block was not handed over.
bool FileTransfer::send_block(const char* bytes, int32_t length) {
    if (!port_.isOpen()) {
        s_.Cancelled = true;
        return false;
    }
    channel_.SendByte(length, bytes);
    return true;
}

FileTransfer::SendOutcome FileTransfer::send_file() {
    const std::string& path = s_.LoadFilePath;
    // With block size B, a LoadSize of 2B+10 gives BlockCount 2 and remainder 10.
    s_.BlockCount = s_.LoadSize / BlockSize;
    const int32_t remainder = s_.LoadSize - BlockSize * s_.BlockCount;

    std::ifstream file;
    // The open is tried before any window or port is touched, so OpenFailed leaves the screen as
    // it was.
    if (!open_for_reading(file, path)) return SendOutcome::OpenFailed;

    // Both buffers are emptied so that bytes left from earlier traffic are not mixed into the
    // transfer.
    port_.FlushInBuffer();
    port_.FlushOutBuffer();
    view_.setConfigMenuVisible(false);
    ShowProgressForm(s_.BlockCount);
    host_.sleepMs(ShowPauseMs);

    std::array<char, BlockSize> block;
    // Every read must deliver what _LA measured: a file that has shrunk since would leave a gap
    // in the block, and nothing may be sent in its place.
    auto read = [&](int32_t count) {
        file.read(block.data(), count);
        if (file.gcount() == count) return true;
        s_.Cancelled = true;
        host_.showMessage("Error! File " + path +
                          " has become shorter since its checksum was computed. Cancel upload.");
        return false;
    };

    if (s_.BlockCount > 0) {
        for (int32_t i = 0; i < s_.BlockCount; ++i) {
            // Cancelled may be set by the progress window during processEvents, or by a failed
            // read or send.
            if (s_.Cancelled) break;
            if (!read(BlockSize)) break;
            if (!send_block(block.data(), BlockSize)) break;
            view_.stepProgress();  // a failed send still counts its step
            host_.processEvents();
        }
        // The remainder goes in one last, shorter block, and only if every full block went
        // through.
        if (!s_.Cancelled && remainder > 0 && read(remainder) &&
            send_block(block.data(), remainder))
            view_.stepProgress();
    } else if (read(remainder) && send_block(block.data(), remainder)) {
        // With no full blocks the whole file is the remainder. An empty file reads 0 bytes, which
        // matches the count of 0, so a zero-length block is handed over.
        view_.stepProgress();
    }

    file.close();
    HideProgressForm();
    view_.setConfigMenuVisible(true);
    // Sent also covers cancelled transfers; the caller tells them apart by Cancelled.
    return SendOutcome::Sent;
}

void FileTransfer::UploadButtonClick() {
    const std::string path = s_.LoadFilePath;
    // Each path out of this method sets UploadIdle back to true.
    s_.UploadIdle = false;
    if (!can_open(path)) {
        host_.showMessage(open_error_message(path));
        s_.UploadIdle = true;
        return;
    }

    std::string portError;
    // Recorded before sending, so that a port that closes during the transfer still gets the
    // prompt test below.
    const bool wasOpen = port_.isOpen();
    if (wasOpen) {
        try {
            if (send_file() == SendOutcome::OpenFailed) {
                host_.showMessage(open_error_message(path));
                s_.UploadIdle = true;
                return;
            }
        } catch (const PortError& e) {
            // The file is already closed by the unwinding; put the windows back as they were.
            portError = e.what();
            s_.Cancelled = true;
            reset_after_error();
        }
    } else {
        s_.Cancelled = true;  // nothing can be sent: not a success
    }
    s_.UploadIdle = true;

    if (s_.Cancelled) {
        host_.sleepMs(CancelPauseMs);
        host_.processEvents();
        // A port error is reported before the general cancel message.
        if (!portError.empty())
            host_.showMessage("Error! Communications port failure during upload: " + portError +
                              ".");
        host_.showMessage(cancel_message(path));
    } else {
        // A negative wait is treated as none.
        host_.sleepMs(std::max(0, s_.PostUploadWaitMs));
    }
    host_.processEvents();

    // A port that closed itself after the last block was handed over (the device vanished)
    // still gets the prompt test, which raises the port's error: that is no success.
    if (port_.isOpen() || (wasOpen && !s_.Cancelled)) {
        try {
            post_upload_prompt_test();
        } catch (const PortError& e) {
            // The throw can leave the quick or the last-try timeout in place, so the default is
            // put back here.
            s_.PromptTimeoutTicks = DefaultPromptTimeoutTicks;
            s_.Cancelled = true;
            host_.showMessage(
                "Error! Communications port failure after upload: " + std::string(e.what()) + ".");
        }
    }
    host_.processEvents();
}

// The first two tries use QuickTryTicks with a pause between them, and the third uses
// LastTryTicks. The default timeout is restored only after the third try.
void FileTransfer::post_upload_prompt_test() {
    s_.ExpectedPrompt = s_.LoaderPrompt;
    s_.PromptTimeoutTicks = QuickTryTicks;
    if (channel_.SendCOMCmd_GetPrompt(CarriageReturn)) return;
    host_.sleepMs(RetryPauseMs);
    if (channel_.SendCOMCmd_GetPrompt(CarriageReturn)) return;
    s_.PromptTimeoutTicks = LastTryTicks;
    bool seen = channel_.SendCOMCmd_GetPrompt(CarriageReturn);
    s_.PromptTimeoutTicks = DefaultPromptTimeoutTicks;
    if (!seen) {
        host_.showMessage(NoPromptAfterUpload);
        s_.Cancelled = true;
    }
}

}  // namespace qs
