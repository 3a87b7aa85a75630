/*
 * Turns the command line into a finished answer, text with an exit status, or into nothing when no
 * argument calls for one. It prints nothing and does not exit itself; both are left to the caller.
 * One pass over the arguments returns at the first option and merely remembers the first operand.
 */
#include "arguments.h"

#include <string_view>

namespace arguments {
namespace {

constexpr std::string_view kHelp =
    "Usage: siren [--help | --version]\n"
    "Clears the screen, shows a message in light red, its first part blinking,\n"
    "and sounds the PC speaker's siren on the audio device until a key is pressed.\n"
    "\n"
    "Any key ends the siren at its next gap (the first 15.6 s in, then one every\n"
    "7.9 s); Ctrl-C is an ordinary key here. SIGINT (kill -INT) is the PC's\n"
    "Ctrl-Break: it ends the program with ^C.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when a key ended the siren, 255 after SIGINT (Ctrl-Break),\n"
    "2 for a wrong argument, 128+n when killed by signal n.\n"
    "\n"
    "See siren(1).\n";

constexpr std::string_view kVersion = "siren " SIREN_VERSION
                                      "\n"
                                      "Copyright (c) 2026 The siren developers\n"
                                      "Released under the MIT License.\n";

// An operand x gives "siren: extra operand 'x'" and, on a second line, the hint to try --help.
Answer UsageError(std::string_view what, std::string_view argument) {
    std::string err = "siren: ";
    err.append(what).append(" '").append(argument).append("'\nTry 'siren --help'.\n");
    return {kUsageError, "", err};
}

}  // namespace

// As with getopt, options count wherever they stand until "--", and the first
// option decides; an operand is refused only when no option came.
std::optional<Answer> AnswerTo(int argc, const char* const argv[]) {
    const char* operand = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") {
            // What follows "--" is an operand even if it looks like an option: "siren -- --help"
            // is refused as an extra operand, while a bare "siren --" passes.
            if (operand == nullptr && i + 1 < argc) {
                operand = argv[i + 1];
            }
            break;
        }
        if (argument == "--help" || argument == "-h") {
            return Answer{kAnswered, std::string(kHelp), ""};
        }
        if (argument == "--version") {
            return Answer{kAnswered, std::string(kVersion), ""};
        }
        // A lone "-" and an empty argument fail the size test and count as operands.
        if (argument.size() > 1 && argument.front() == '-') {
            return UsageError("unrecognized option", argument);
        }
        if (operand == nullptr) {
            // Only noted here, so that "siren x --help" still gets the help.
            operand = argv[i];
        }
    }
    if (operand != nullptr) {
        return UsageError("extra operand", operand);
    }
    return std::nullopt;
}

}  // namespace arguments
