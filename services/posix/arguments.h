// The terminal program's command line, read as GNU programs read theirs:
// --help (or -h) and --version answer and end; anything else is a usage
// error; with no arguments the program runs.
#pragma once

#include <optional>
#include <string>

namespace arguments {

// Exit statuses of the answers.
inline constexpr int kAnswered = 0;
inline constexpr int kUsageError = 2;

struct Answer {
    int status;
    std::string out;  // for standard output
    std::string err;  // for standard error
};

// What the program answers to its arguments (argv[1] to argv[argc - 1]), or
// nothing when it is to run.
std::optional<Answer> AnswerTo(int argc, const char* const argv[]);

}  // namespace arguments
