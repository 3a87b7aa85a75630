// Starts a program on a new pseudo-terminal several times and prints how long
// each run took from the start until a given text stood in its output. Each
// run is then ended with SIGTERM.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "median.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kGiveUpMs = 10000;

// Seconds from the start until the text appeared, or a negative number.
double TimeUntilText(char* program, const std::string& text) {
    int terminal = -1;
    winsize size{25, 80, 0, 0};
    const auto start = Clock::now();
    const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
    if (child == 0) {
        char* arguments[] = {program, nullptr};
        execv(program, arguments);
        _exit(127);
    }
    if (child < 0) {
        return -1;
    }
    std::string seen;
    double seconds = -1;
    while (seconds < 0) {
        pollfd ready{terminal, POLLIN, 0};
        if (poll(&ready, 1, kGiveUpMs) <= 0) {
            break;
        }
        char buffer[4096];
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        seen.append(buffer, size_t(got));
        if (seen.find(text) != std::string::npos) {
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        }
    }
    kill(child, SIGTERM);
    // Drain what the program writes as it ends, so it never blocks on a full terminal.
    char buffer[4096];
    while (read(terminal, buffer, sizeof buffer) > 0) {
    }
    waitpid(child, nullptr, 0);
    close(terminal);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: start-time PROGRAM TEXT RUNS\n");
        return 2;
    }
    const int runs = std::atoi(argv[3]);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const double seconds = TimeUntilText(argv[1], argv[2]);
        if (seconds < 0) {
            std::fprintf(stderr, "start-time: the text never appeared\n");
            return 1;
        }
        times.push_back(seconds);
    }
    const auto [least, most] = std::minmax_element(times.begin(), times.end());
    std::printf("start_runs %d\nstart_median_ms %.2f\nstart_min_ms %.2f\nstart_max_ms %.2f\n", runs,
                1000 * Median(times), 1000 * *least, 1000 * *most);
}
