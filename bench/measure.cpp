// Runs a command and writes what the kernel accounted to it: CPU seconds
// (user and system), peak resident memory and wall time. The command keeps
// this process's standard streams and exit status.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

double Seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

int ExitStatusOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
        std::fprintf(stderr, "usage: measure FIGURES-FILE -- COMMAND [ARGUMENT...]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[3], argv + 3);
        std::perror(argv[3]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) {
        std::perror("measure");
        return 2;
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    FILE* figures = std::fopen(argv[1], "w");
    if (figures == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    std::fprintf(figures, "cpu_seconds %.4f\nmax_rss_kib %ld\nwall_seconds %.4f\n",
                 Seconds(usage.ru_utime) + Seconds(usage.ru_stime), usage.ru_maxrss, wall.count());
    std::fclose(figures);
    return ExitStatusOf(status);
}
