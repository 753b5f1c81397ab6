/*
 * Checks that checkScript reports, row by row, what a run would skip silently or never reach:
 * unknown or lower-case command names, missing quotes or spaces, upload stages out of order,
 * malformed conditionals, over-long lines and more than 300 command lines. Each parameterized Case
 * pairs a script with its expected findings in order. The test matches each finding's line exactly
 * and its reason by prefix.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "script/ScriptCheck.h"

namespace qs {
namespace {

// One script and the findings expected from it, in the order checkScript returns them; an empty
// list means the script must pass with nothing reported.
struct Case {
    const char* name;
    std::string script;
    std::vector<std::pair<int, std::string>> findings;  // line and the start of the reason
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Builds an _SC row exactly n characters long: five for the opening, n minus six x's and one
// closing quote, so longLine(199) is 5 + 193 + 1. n must be at least 6.
std::string longLine(size_t n) {
    return "_SC \"" + std::string(n - 6, 'x') + "\"";
}

class CheckScriptCases : public ::testing::TestWithParam<Case> {};

TEST_P(CheckScriptCases, FindsWhatARunWouldIgnoreSilently) {
    const Case& c = GetParam();
    auto found = checkScript(c.script);
    ASSERT_EQ(found.size(), c.findings.size()) << c.name;
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].line, c.findings[i].first) << c.name;
        // rfind from position 0 can only match at the start, so this is a starts-with test on the
        // reason.
        EXPECT_EQ(found[i].reason.rfind(c.findings[i].second, 0), 0u)
            << c.name << ": " << found[i].reason;
    }
}

// The four upload stages in the one order that lets each of them run; the clean case and the
// second-upload case both reuse it.
const std::string Upload = "_LF a.bin\n_LA 8000\n_LV v1\n_LD\n";

INSTANTIATE_TEST_SUITE_P(
    Scripts, CheckScriptCases,
    ::testing::Values(
        Case{"clean",
             "; comment\n_TC \"^M\"\r\n  _SC \"x\"\n" + Upload +
                 "_QC \"ver\"\n"
                 "_CS \"2\" _SC \"y\"\n_DY 10\n_PC \">\"\n",
             {}},
        Case{"unknown and lower case",
             "_XX \"a\"\n_sc \"a\"\n",
             {{1, "unknown command _XX"}, {2, "command name _sc must"}}},
        Case{"comment first wins", "; _XX\nx ; _XX\n", {}},
        Case{"missing quote and space",
             "_SC hello\n_DY\n_LF\n",
             {{1, "_SC without a double quote"},
              {2, "_DY without a space"},
              {3, "_LF without a space"}}},
        Case{"quote as last character", "_DM \"\n", {{1, "_DM with nothing after"}}},
        Case{"stages out of order",
             "_LA 8000\n_LF a\n_LV v\n_LD\n",
             {{1, "_LA can never run"}, {3, "_LV can never run"}, {4, "_LD can never run"}}},
        Case{"second upload needs its own _LF", Upload + "_LA 9000\n", {{5, "_LA can never run"}}},
        Case{"_LA without argument only uses the stage",
             "_LF a\n_LA\n_LV v\n",
             {{2, "_LA without a space"}, {3, "_LV can never run"}}},
        Case{"conditional upload stage is not certain", "_CS \"x\" _LF a\n_LA 1\n", {}},
        Case{"conditional forms",
             "_CE \"x _SC y\n_CS \"x\"\n_CE \"x\" SC\n_CS \"x\" _XX\n",
             {{1, "_CE without its closing"},
              {2, "_CS without a command"},
              {3, "_CE: the command after"},
              {4, "unknown command _XX"}}},
        Case{"over-long line",
             longLine(199) + "\n" + longLine(200) + "\n",
             {{2, "longer than 199"}}},
        Case{"ctrl-z ends the script", "_SC \"a\"\n\x1a_XX\n", {}}),
    [](const ::testing::TestParamInfo<Case>& info) {
        // Case names contain spaces and hyphens, which gtest does not accept in test names, so
        // each non-alphanumeric character becomes '_'; for example, "over-long line" becomes
        // over_long_line.
        std::string name;
        for (const char* c = info.param.name; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// With 301 identical rows there is exactly one finding, on row 301, so the first 300 command rows
// are accepted.
TEST(CheckScript, TooManyCommandLines) {
    std::string script;
    for (int i = 0; i < 301; ++i) script += "_DY 0\n";
    auto found = checkScript(script);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].line, 301);
}

}  // namespace
}  // namespace qs
