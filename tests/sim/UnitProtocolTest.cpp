// The unit's console protocol, driven in-process byte by byte.

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "sim/Escapes.h"
#include "sim/UnitConfig.h"
#include "sim/UnitProtocol.h"

namespace qs::sim {
namespace {

// Records what the unit does. wire is what goes out on the line, in order (no lateness here).
struct Recorder : UnitActions {
    // Every byte the unit sends, echoes and answers joined in call order, so a test can compare
    // the whole line traffic as one string.
    std::string wire;
    std::vector<std::string> journalLines;
    // Load number to the bytes received for it.
    std::map<int, std::string> loads;
    // Load number that loadData appends to; set by loadBegin and reset to 0 by loadEnd.
    int current = 0;
    int holds = 0;
    int drops = 0;

    void echo(std::string_view bytes) override { wire += bytes; }
    void answer(std::string bytes) override { wire += bytes; }
    void journal(const std::string& line) override { journalLines.push_back(line); }
    void loadBegin(int k) override {
        current = k;
        // operator[] creates an empty entry, so a load of size 0 still shows up in loads with an
        // empty string.
        loads[k];
    }
    void loadData(std::string_view bytes) override { loads[current] += bytes; }
    void loadEnd() override { current = 0; }
    void holdFlow() override { ++holds; }
    void dropLine() override { ++drops; }

    // Matches a whole journal line exactly, not a substring of one.
    bool journaled(const std::string& line) const {
        return std::find(journalLines.begin(), journalLines.end(), line) != journalLines.end();
    }
};

// Feeds all bytes, taking again after each hold as the event loop does.
size_t feed(UnitProtocol& unit, std::string_view bytes, size_t chunk = SIZE_MAX) {
    // take may accept fewer bytes than offered when it stops for a hold, so the loop offers the
    // rest again. It stops once the unit has dropped, which makes the return value the count of
    // bytes taken before the drop.
    size_t done = 0;
    while (done < bytes.size() && !unit.dropped()) {
        // chunk caps each piece; the SIZE_MAX default offers everything that is left in one call.
        auto piece = bytes.substr(done, std::min(chunk, bytes.size() - done));
        done += unit.take(piece);
    }
    return done;
}

// Deterministic bytes that cover every byte value. The seed shifts the whole pattern, and i / 253
// adds a slow drift, so the result is not a plain repeat of 256 bytes.
std::string patternBytes(size_t size, unsigned seed) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + seed * 7 + i / 253) & 0xff);
    return data;
}

// Adds the bytes as unsigned values and keeps the low 16 bits. For example, 300 bytes of 0xff sum
// to 76500, and 76500 & 0xffff is 0x2ad4.
unsigned sum16(const std::string& data) {
    unsigned sum = 0;
    for (char c : data) sum += static_cast<unsigned char>(c);
    return sum & 0xffff;
}

// Builds the header the unit expects: decimal size, checksum in lowercase hex without padding,
// then the version and a CR. For 300 bytes of 0xff it gives "LF 8000 300 2ad4 V1\r".
std::string headerFor(const std::string& data, const char* version = "V1") {
    char buf[128];
    std::snprintf(buf, sizeof buf, "LF 8000 %zu %x %s\r", data.size(), sum16(data), version);
    return buf;
}

TEST(LoadHeader, SplitsAtSingleSpaces) {
    struct Case {
        const char* line;
        bool header;
        const char* address;
        uint64_t size;
        const char* checksum;
        std::optional<uint32_t> value;
        const char* version;
    };
    // Fields split at single spaces, so two spaces give an empty address, and everything after the
    // fourth space is the version, spaces included. The version may be absent, but the checksum
    // may not be empty. The size must be decimal digits that fit in 64 bits. The checksum text is
    // kept as written, with a value only when it reads as hex. "LF " is case-sensitive and must be
    // followed by a space.
    const Case cases[] = {
        {"LF 8000 4500 2ad4 V1", true, "8000", 4500, "2ad4", 0x2ad4, "V1"},
        {"LF 0x10 0 0 12/5/2002_9:07:04", true, "0x10", 0, "0", 0, "12/5/2002_9:07:04"},
        {"LF A 7 FFFF V 1  2", true, "A", 7, "FFFF", 0xffff, "V 1  2"},
        {"LF 8000 10 ff", true, "8000", 10, "ff", 0xff, ""},
        {"LF 8000 10 zz V1", true, "8000", 10, "zz", std::nullopt, "V1"},
        {"LF  10 ff V1", true, "", 10, "ff", 0xff, "V1"},
        {"LF 8000 10", false, "", 0, "", std::nullopt, ""},
        {"LF 8000 10 ", false, "", 0, "", std::nullopt, ""},
        {"LF 8000 -1 ff V1", false, "", 0, "", std::nullopt, ""},
        {"LF 8000 1x ff V1", false, "", 0, "", std::nullopt, ""},
        {"LF 8000 99999999999999999999999 ff V1", false, "", 0, "", std::nullopt, ""},
        {"lf 8000 10 ff V1", false, "", 0, "", std::nullopt, ""},
        {"LF8000 10 ff V1", false, "", 0, "", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto header = parseLoadHeader(c.line);
        ASSERT_EQ(header.has_value(), c.header);
        // Rejected lines carry placeholder fields, so only accepted ones are checked further.
        if (!header) continue;
        EXPECT_EQ(header->address, c.address);
        EXPECT_EQ(header->size, c.size);
        EXPECT_EQ(header->checksumText, c.checksum);
        EXPECT_EQ(header->checksumValue, c.value);
        EXPECT_EQ(header->version, c.version);
    }
}

TEST(Escapes, JournalFormRoundTripsEveryByte) {
    std::string all(256, '\0');
    std::iota(all.begin(), all.end(), 0);
    // Every escaped byte must be printable ASCII (0x20 to 0x7e), and decoding must give back all
    // 256 values.
    auto escaped = escapeBytes(all);
    for (char c : escaped) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << int(c);
    EXPECT_EQ(decodeEscapes(escaped), all);
    // CR, LF and backslash get letter escapes, other unprintable bytes become \x with two
    // lowercase hex digits, and a space stays as it is.
    EXPECT_EQ(escapeBytes(std::string("a\r\n\\\x01\xff ", 7)), "a\\r\\n\\\\\\x01\\xff ");
    // Decoding fails on a trailing lone backslash, an unknown letter, or \x without exactly two
    // hex digits.
    for (const char* bad : {"\\", "\\q", "\\x1", "\\xg0", "ab\\"}) {
        EXPECT_FALSE(decodeEscapes(bad).has_value()) << bad;
    }
    EXPECT_EQ(decodeEscapes("V\\x41\\r\\n"), "VA\r\n");
}

TEST(UnitProtocol, AnswersLinesInBothModes) {
    struct Case {
        const char* name;
        std::function<void(UnitConfig&)> setup;
        std::string input;
        std::string wire;
        bool loaderAfter;
    };
    auto noEcho = [](UnitConfig& c) { c.echo = false; };
    // With echo on, the input comes back first. A CR then gets the prompt alone after an empty
    // line and "\r\n" plus the prompt after any other line. So "HI\r" gives "HI\r" followed by
    // "\r\n#". A configured answer replaces the "\r\n" and is followed by the current mode's
    // prompt. "VER " with a trailing space is not the VER command. A silent unit still changes
    // mode but sends nothing.
    const Case cases[] = {
        {"empty line gets the app prompt", {}, "\r", "\r#", false},
        {"other line gets a new line and prompt", {}, "HI\r", "HI\r\r\n#", false},
        {"loader command switches modes", {}, "LOADR\r\r", "LOADR\r\r\n>\r>", true},
        {"loader command twice stays in loader mode", noEcho, "LOADR\rLOADR\r", "\r\n>\r\n>", true},
        {"no echo", noEcho, "X\r\r", "\r\n##", false},
        {"refused loader command", [](UnitConfig& c) { c.echo = false, c.refuseLoader = true; },
         "LOADR\r\r", "\r\n##", false},
        {"own prompts and loader command",
         [](UnitConfig& c) {
             c.echo = false, c.appPrompt = '$', c.loaderPrompt = '%', c.loaderCommand = "BOOT";
         },
         "LOADR\rBOOT\r\r", "\r\n$\r\n%%", true},
        {"starts in loader mode", [](UnitConfig& c) { c.startInLoaderMode = true; }, "\r", "\r>",
         true},
        {"app command goes back",
         [](UnitConfig& c) { c.echo = false, c.startInLoaderMode = true, c.appCommand = "RUN"; },
         "RUN\r\r", "\r\n##", false},
        {"configured answer and prompt",
         [](UnitConfig& c) { c.echo = false, c.answers["VER"] = "V1.0\r\n"; }, "VER\rVER \r",
         "V1.0\r\n#\r\n#", false},
        {"answer in loader mode ends with the loader prompt",
         [](UnitConfig& c) { c.echo = false, c.startInLoaderMode = true, c.answers["ID"] = "7"; },
         "ID\r", "7>", true},
        {"header in app mode is an ordinary line", noEcho, "LF 1 0 0 V\r", "\r\n#", false},
        {"silent unit switches but says nothing",
         [](UnitConfig& c) { c.silent = true, c.answers["VER"] = "V"; }, "VER\rLOADR\r\r", "",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnitConfig config;
        if (c.setup) c.setup(config);
        Recorder rec;
        UnitProtocol unit(config, rec);
        // One byte per take checks that line state carries across calls; no holds are configured,
        // so each byte is taken.
        for (char ch : c.input) unit.take(std::string_view(&ch, 1));
        // Comparing the escaped forms makes a failure show CR and LF readably.
        EXPECT_EQ(escapeBytes(rec.wire), escapeBytes(c.wire));
        EXPECT_EQ(unit.loaderMode(), c.loaderAfter);
        // No case starts a load: in app mode a header is an ordinary line.
        EXPECT_TRUE(rec.loads.empty());
    }
}

TEST(UnitProtocol, JournalsLinesAndModes) {
    UnitConfig config;
    Recorder rec;
    UnitProtocol unit(config, rec);
    // start journals the mode the unit begins in.
    unit.start();
    // The 11 bytes form an empty line, a line of 0x01, backslash and z, and the loader command.
    feed(unit, std::string("\r\x01\\z\rLOADR\r", 11));
    // Line text is journaled in escaped form, so 0x01 becomes \x01 and the backslash doubles. The
    // mode change is journaled after the line that caused it.
    std::vector<std::string> expected = {"mode app", "line ", "line \\x01\\\\z", "line LOADR",
                                         "mode loader"};
    EXPECT_EQ(rec.journalLines, expected);
}

TEST(UnitProtocol, ReceivesLoadsByteForByte) {
    // The sizes sit around the 2000-byte block boundary and include an empty load. The chunk sizes
    // split the header, data and trailing CR at different places.
    for (size_t size : {size_t{0}, size_t{1}, size_t{1999}, size_t{2000}, size_t{4500}}) {
        for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}}) {
            SCOPED_TRACE("size " + std::to_string(size) + " chunk " + std::to_string(chunk));
            UnitConfig config;
            config.startInLoaderMode = true;
            Recorder rec;
            UnitProtocol unit(config, rec);
            std::string data = patternBytes(size, static_cast<unsigned>(size));
            std::string header = headerFor(data);
            // The CR after the data is an ordinary empty line once the load is complete, and it
            // gets the loader prompt.
            std::string stream = header + data + "\r";
            // No hold is configured here, so feed must take the whole stream.
            ASSERT_EQ(feed(unit, stream, chunk), stream.size());

            ASSERT_EQ(rec.loads.size(), 1u);
            // Loads are numbered from 1.
            EXPECT_EQ(rec.loads[1], data);
            char sum[8];
            std::snprintf(sum, sizeof sum, "%04x", sum16(data));
            // The header checksum is journaled as written, without padding, while sum is always
            // four lowercase digits. A size-0 load, for example, gives "sum=0000 header-sum=0".
            std::string checksum = header.substr(0, header.size() - 4);  // without " V1\r"
            checksum = checksum.substr(checksum.rfind(' ') + 1);
            // The header is journaled without its CR, after "header ".
            EXPECT_TRUE(rec.journaled(header.substr(0, header.size() - 1).insert(0, "header ")));
            EXPECT_TRUE(rec.journaled("load 1 received=" + std::to_string(size) +
                                      " expected=" + std::to_string(size) + " sum=" + sum +
                                      " header-sum=" + checksum + " ok"));
            // The header is echoed; nothing answers it or the data; the next CR gets the prompt.
            EXPECT_EQ(escapeBytes(rec.wire), escapeBytes(header + "\r>"));
            EXPECT_EQ(rec.holds, 0);
            EXPECT_FALSE(unit.inLoad());
        }
    }
}

TEST(UnitProtocol, ChecksumIsTheByteSumModulo65536) {
    UnitConfig config;
    config.startInLoaderMode = true;
    Recorder rec;
    UnitProtocol unit(config, rec);
    std::string data(300, '\xff');  // sums to 76500
    // Four loads: the right checksum, an uppercase checksum one higher, one that is not hex, and
    // two zero bytes declared with checksum "0".
    feed(unit, "LF 8000 300 2ad4 V1\r" + data + "LF 8000 300 2AD5 V2\r" + data +
                   "LF 8000 300 xyz V3\r" + data + "LF 8000 2 0 V4\r" + std::string(2, '\0'));
    EXPECT_TRUE(rec.journaled("load 1 received=300 expected=300 sum=2ad4 header-sum=2ad4 ok"));
    // 0x2AD5 is compared by value with 0x2ad4, so it is bad; the uppercase text still appears in
    // the journal verbatim.
    EXPECT_TRUE(rec.journaled("load 2 received=300 expected=300 sum=2ad4 header-sum=2AD5 bad"));
    EXPECT_TRUE(rec.journaled("load 3 received=300 expected=300 sum=2ad4 header-sum=xyz bad"));
    // Two zero bytes sum to 0, which matches "0" by value despite the padded form.
    EXPECT_TRUE(rec.journaled("load 4 received=2 expected=2 sum=0000 header-sum=0 ok"));
    // A load with a bad checksum is still received and kept.
    EXPECT_EQ(rec.loads.size(), 4u);
    EXPECT_EQ(rec.loads[2], data);
}

TEST(UnitProtocol, HoldsAfterEachFullBlock) {
    for (size_t size : {size_t{1999}, size_t{4000}, size_t{4500}}) {
        SCOPED_TRACE(size);
        UnitConfig config;
        config.startInLoaderMode = true;
        // A nonzero holdFlowMs turns on a hold after each full 2000-byte block.
        config.holdFlowMs = 50;
        Recorder rec;
        UnitProtocol unit(config, rec);
        std::string data = patternBytes(size, 3);
        std::string stream = headerFor(data) + data + "\r";
        // Header length, so that done - headerSize is the position within the file bytes.
        const size_t headerSize = stream.size() - data.size() - 1;

        // Each take stops right after a block boundary; the rest waits for the hold to end.
        std::vector<size_t> stops;
        size_t done = 0;
        while (done < stream.size()) {
            int holdsBefore = rec.holds;
            // take returns right after the byte that completed a block, once it has called
            // holdFlow.
            done += unit.take(std::string_view(stream).substr(done));
            if (rec.holds > holdsBefore) {
                // For 4500 bytes the stops are at 2000 and 4000.
                stops.push_back(done - headerSize);
                if (unit.inLoad()) {
                    // After a hold within a load, the read limit is one block.
                    EXPECT_EQ(unit.readLimit(), 2000u);
                }
            }
        }
        std::vector<size_t> expected;
        // Multiples of 2000 up to the size: none for 1999, and 2000 and 4000 for 4000, the last of
        // which falls on the final byte.
        for (size_t b = 2000; b <= size; b += 2000) expected.push_back(b);
        EXPECT_EQ(stops, expected);
        EXPECT_EQ(rec.loads[1], data);
        // A hold at the last byte comes before the load is reported.
        auto holdCount = std::count(rec.journalLines.begin(), rec.journalLines.end(), "hold 50");
        // Each hold is journaled once as "hold 50".
        EXPECT_EQ(holdCount, static_cast<long>(expected.size()));
        if (size == 4000) {
            // For 4000 the journal ends with "hold 50", then the load report, then the empty line
            // from the trailing CR.
            EXPECT_EQ(rec.journalLines.at(rec.journalLines.size() - 3), "hold 50");
        }
        EXPECT_EQ(rec.journalLines.back(), "line ");
    }
}

TEST(UnitProtocol, DropsAfterExactlyNFileBytes) {
    // n = 0 drops right after the header, 2000 coincides with a hold, 4499 is one byte short, and
    // 4500 is exactly the end of the file bytes, before the CR.
    for (uint64_t n : {uint64_t{0}, uint64_t{1}, uint64_t{2000}, uint64_t{4499}, uint64_t{4500}}) {
        SCOPED_TRACE(n);
        UnitConfig config;
        config.startInLoaderMode = true;
        config.dropAfter = n;
        config.holdFlowMs = 10;  // holds and the drop point work together
        Recorder rec;
        UnitProtocol unit(config, rec);
        std::string data = patternBytes(4500, 9);
        std::string header = headerFor(data);
        // The two CRs after the data are never taken, because the drop comes first.
        size_t taken = feed(unit, header + data + "\r\r");
        // The unit takes exactly n file bytes after the header and then nothing more.
        EXPECT_EQ(taken, header.size() + n);
        EXPECT_TRUE(unit.dropped());
        EXPECT_EQ(rec.drops, 1);
        EXPECT_EQ(rec.loads[1], data.substr(0, n));
        // The drop is journaled last, with the count of file bytes taken.
        EXPECT_EQ(rec.journalLines.back(), "drop " + std::to_string(n));
        // After a drop, take accepts no bytes.
        EXPECT_EQ(unit.take("\r"), 0u);
    }
    // A drop point beyond the load lets it finish.
    UnitConfig config;
    config.startInLoaderMode = true;
    // 11 is beyond the 10 file bytes sent, so the load completes and no drop happens.
    config.dropAfter = 11;
    Recorder rec;
    UnitProtocol unit(config, rec);
    feed(unit, "LF 1 10 0 V\r" + std::string(10, '\0') + "\r");
    EXPECT_EQ(rec.drops, 0);
    EXPECT_TRUE(rec.journaled("load 1 received=10 expected=10 sum=0000 header-sum=0 ok"));
}

TEST(UnitProtocol, FloodIsPlainTextWithoutPrompt) {
    UnitConfig config;
    config.echo = false;
    config.appPrompt = 'A';  // a prompt character that the text would otherwise contain
    // DUMP sends 300 bytes of flood text.
    config.floods["DUMP"] = 300;
    Recorder rec;
    UnitProtocol unit(config, rec);
    feed(unit, "DUMP\r");
    ASSERT_EQ(rec.wire.size(), 300u);
    // No prompt follows the flood, and the text avoids the prompt characters.
    EXPECT_EQ(rec.wire.find('A'), std::string::npos);
    EXPECT_EQ(rec.wire.find('>'), std::string::npos);
    EXPECT_EQ(rec.wire.find('#'), std::string::npos);
    // Each 66-byte row is 64 printable characters followed by CR LF. 300 bytes are four full rows
    // (264 bytes) plus 36 characters.
    for (size_t i = 0; i < rec.wire.size(); ++i) {
        size_t col = i % 66;
        char expected = col == 64 ? '\r' : col == 65 ? '\n' : 0;
        if (expected) {
            EXPECT_EQ(rec.wire[i], expected) << i;
        } else {
            // The lower bound is strict, so the text has no spaces.
            EXPECT_TRUE(rec.wire[i] > 0x20 && rec.wire[i] < 0x7f) << i;
        }
    }
}

TEST(UnitConfig, ReadsTheCommandLine) {
    std::string error;
    bool help = false;
    // Options accept both "--name value" and "--name=value".
    auto config = parseArguments({"--link",
                                  "/tmp/x",
                                  "--journal=/tmp/j",
                                  "--app-prompt",
                                  "$",
                                  "--loader-prompt",
                                  "\\x25",
                                  "--mode",
                                  "loader",
                                  "--loader-command",
                                  "BOOT",
                                  "--no-echo",
                                  "--answer",
                                  "VER=V=1\\r\\n",
                                  "--flood",
                                  "D=100",
                                  "--baud",
                                  "115200",
                                  "--late",
                                  "300",
                                  "--hold-flow",
                                  "40",
                                  "--drop-after",
                                  "0",
                                  "--noise",
                                  "20",
                                  "--seed",
                                  "7",
                                  "--silent",
                                  "--refuse-loader"},
                                 error, help);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->linkPath, "/tmp/x");
    EXPECT_EQ(config->journalDir, "/tmp/j");
    EXPECT_EQ(config->appPrompt, '$');
    // The prompt argument is decoded as escapes, so "\x25" becomes '%'.
    EXPECT_EQ(config->loaderPrompt, '%');
    EXPECT_TRUE(config->startInLoaderMode);
    EXPECT_EQ(config->loaderCommand, "BOOT");
    EXPECT_FALSE(config->echo);
    // The answer splits at the first '=', so the later '=' stays in the text, and its escapes are
    // decoded.
    EXPECT_EQ(config->answers.at("VER"), "V=1\r\n");
    EXPECT_EQ(config->floods.at("D"), 100u);
    EXPECT_EQ(config->baud, 115200);
    EXPECT_EQ(config->lateMs, 300);
    EXPECT_EQ(config->holdFlowMs, 40);
    EXPECT_EQ(config->dropAfter, 0u);
    EXPECT_EQ(config->noiseMs, 20);
    EXPECT_EQ(config->seed, 7u);
    EXPECT_TRUE(config->silent);
    EXPECT_TRUE(config->refuseLoader);

    // These are rejected: no --link, --link without a value, a non-numeric or negative baud, a
    // prompt longer than one character, an unknown mode, an empty command name, a bad escape, a
    // flood without '=', a value given to a flag, and an unknown option.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--journal", "/tmp/j"},
        {"--link"},
        {"--link", "x", "--baud", "fast"},
        {"--link", "x", "--baud", "-1"},
        {"--link", "x", "--app-prompt", "##"},
        {"--link", "x", "--mode", "boot"},
        {"--link", "x", "--answer", "=TEXT"},
        {"--link", "x", "--answer", "VER=\\q"},
        {"--link", "x", "--flood", "D"},
        {"--link", "x", "--silent=1"},
        {"--link", "x", "--bogus"},
    };
    for (const auto& args : bad) {
        auto result = parseArguments(args, error, help);
        EXPECT_FALSE(result);
        EXPECT_FALSE(error.empty());
    }
    // --help yields no config but sets help; error is not checked here.
    EXPECT_FALSE(parseArguments({"--help"}, error, help));
    EXPECT_TRUE(help);
}

}  // namespace
}  // namespace qs::sim
