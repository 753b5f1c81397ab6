/*
 * Checks parseCommandLine on the argument lists it accepts and on a table of malformed ones.
 * Accepted lists set the mode and, for --check and --run, the script, device and baud fields;
 * every malformed list must come back as Mode::Usage with a non-empty error text.
 */
#include <gtest/gtest.h>

#include "app/CommandLine.h"

namespace qs {
namespace {

using Mode = CommandLine::Mode;

// An empty list gives Desktop mode; in the --run case --baud comes before --port, and the baud
// text becomes the number 115200.
TEST(CommandLine, AcceptedForms) {
    EXPECT_EQ(parseCommandLine({}).mode, Mode::Desktop);
    EXPECT_EQ(parseCommandLine({"--help"}).mode, Mode::Help);
    EXPECT_EQ(parseCommandLine({"--version"}).mode, Mode::Version);
    auto check = parseCommandLine({"--check", "a.sld"});
    EXPECT_EQ(check.mode, Mode::Check);
    EXPECT_EQ(check.script, "a.sld");
    auto run = parseCommandLine({"--run", "a.sld", "--baud", "115200", "--port", "/dev/x"});
    EXPECT_EQ(run.mode, Mode::Run);
    EXPECT_EQ(run.script, "a.sld");
    EXPECT_EQ(run.device, "/dev/x");
    EXPECT_EQ(run.baud, 115200);
}

TEST(CommandLine, UsageErrors) {
    // Rows cover an unknown option, a bare script name, missing values, a baud of 300, a
    // non-numeric baud, a repeated --port, extra arguments and an unknown --speed.
    const std::vector<std::vector<std::string>> bad = {{"--bogus"},
                                                       {"script.sld"},
                                                       {"--run"},
                                                       {"--run", "--port"},
                                                       {"--run", "a", "--port"},
                                                       {"--run", "a", "--baud", "300"},
                                                       {"--run", "a", "--baud", "96OO"},
                                                       {"--run", "a", "--port", "x", "--port", "y"},
                                                       {"--check"},
                                                       {"--check", "a", "b"},
                                                       {"--help", "x"},
                                                       {"--run", "a", "--speed", "9600"}};
    for (const auto& args : bad) {
        auto c = parseCommandLine(args);
        // The first argument and the list size are printed so a failure points to its row.
        EXPECT_EQ(c.mode, Mode::Usage) << args[0] << " " << args.size();
        EXPECT_FALSE(c.error.empty());
    }
}

}  // namespace
}  // namespace qs
