// The command line's answers, case by case: which arguments answer, with
// what status and on which stream, and which let the program run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "arguments.h"
#include "case_name.h"

namespace {

struct Case : NamedCase {
    std::vector<const char*> arguments;  // after the program's name
    int status;
    const char* out_first_line;  // empty: nothing on standard output
    const char* err;             // all of standard error
};

std::optional<arguments::Answer> AnswerTo(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "siren");
    return arguments::AnswerTo(int(arguments.size()), arguments.data());
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

class Answering : public testing::TestWithParam<Case> {};

TEST_P(Answering, WritesOneAnswerAndEndsWithItsStatus) {
    const Case& c = GetParam();
    const auto answer = AnswerTo(c.arguments);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(FirstLine(answer->out), c.out_first_line);
    EXPECT_EQ(answer->err, c.err);
}

constexpr const char* kHelpLine = "Usage: siren [--help | --version]";
constexpr const char* kVersionLine = "siren " SIREN_VERSION;

INSTANTIATE_TEST_SUITE_P(
    CommandLines, Answering,
    testing::Values(
        Case{"Help", {"--help"}, 0, kHelpLine, ""}, Case{"ShortHelp", {"-h"}, 0, kHelpLine, ""},
        Case{"Version", {"--version"}, 0, kVersionLine, ""},
        // As getopt does, the first option decides, wherever it stands.
        Case{"HelpBeforeAnOperand", {"--help", "x"}, 0, kHelpLine, ""},
        Case{"HelpAfterAnOperand", {"x", "-h"}, 0, kHelpLine, ""},
        Case{"VersionBeforeHelp", {"--version", "--help"}, 0, kVersionLine, ""},
        Case{"UnknownBeforeHelp",
             {"--bogus", "--help"},
             2,
             "",
             "siren: unrecognized option '--bogus'\nTry 'siren --help'.\n"},
        Case{"UnknownShortOption",
             {"-x"},
             2,
             "",
             "siren: unrecognized option '-x'\nTry 'siren --help'.\n"},
        // No abbreviations, no grouping, no values.
        Case{"AbbreviatedOption",
             {"--vers"},
             2,
             "",
             "siren: unrecognized option '--vers'\nTry 'siren --help'.\n"},
        Case{"GroupedShortOptions",
             {"-hh"},
             2,
             "",
             "siren: unrecognized option '-hh'\nTry 'siren --help'.\n"},
        Case{"OptionWithAValue",
             {"--help=all"},
             2,
             "",
             "siren: unrecognized option '--help=all'\nTry 'siren --help'.\n"},
        Case{"Operand", {"loud"}, 2, "", "siren: extra operand 'loud'\nTry 'siren --help'.\n"},
        Case{"EmptyOperand", {""}, 2, "", "siren: extra operand ''\nTry 'siren --help'.\n"},
        Case{"Dash", {"-"}, 2, "", "siren: extra operand '-'\nTry 'siren --help'.\n"},
        // After "--" an option is an operand.
        Case{"OptionAfterDoubleDash",
             {"--", "--help"},
             2,
             "",
             "siren: extra operand '--help'\nTry 'siren --help'.\n"},
        Case{"FirstOperandIsNamed",
             {"a", "--", "b"},
             2,
             "",
             "siren: extra operand 'a'\nTry 'siren --help'.\n"}),
    CaseName);

TEST(Running, NoArgumentsOrAloneDoubleDashRunTheProgram) {
    EXPECT_FALSE(AnswerTo({}).has_value());
    EXPECT_FALSE(AnswerTo({"--"}).has_value());
}

// The help a new user reads: what it does, how it ends, where to read on.
TEST(Help, TellsHowTheSirenEndsTheExitStatusesAndWhereToReadOn) {
    const std::string help = AnswerTo({"--help"})->out;
    for (const std::string line : {"  -h, --help", "      --version"}) {
        EXPECT_NE(help.find("\n" + line), std::string::npos) << line;
    }
    EXPECT_TRUE(help.ends_with("See siren(1).\n"));
    // The prose, however its lines are broken.
    std::string prose = help;
    std::replace(prose.begin(), prose.end(), '\n', ' ');
    for (const char* part :
         {"until a key is pressed", "Any key ends the siren at its next gap",
          "Ctrl-C is an ordinary key", "SIGINT (kill -INT) is the PC's Ctrl-Break",
          "Exit status: 0", "255 after SIGINT", "2 for a wrong argument"}) {
        EXPECT_NE(prose.find(part), std::string::npos) << part;
    }
}

}  // namespace
