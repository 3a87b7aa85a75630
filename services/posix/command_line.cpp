// Where the terminal program reads its command line. The program's entry
// point takes no arguments, so the arguments are read before it, by an
// initialiser: the C library hands each of the program's initialisers argc
// and argv (glibc does, and so does the dynamic loader of macOS). An answer
// is written and the process ends here, before the backend has touched the
// terminal or the audio device.
#include <stdio.h>
#include <stdlib.h>

#include "arguments.h"

namespace {

[[gnu::constructor]] void AnswerArguments(int argc, char** argv) {
    const auto answer = arguments::AnswerTo(argc, argv);
    if (!answer) {
        return;
    }
    fputs(answer->out.c_str(), stdout);
    fputs(answer->err.c_str(), stderr);
    exit(answer->status);
}

}  // namespace
