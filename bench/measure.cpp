// Runs a command and writes what the kernel accounted to it. The command
// keeps this process's standard streams and exit status.
//
// Each of its threads' time on a CPU is read from /proc/PID/task/TID/schedstat
// (nanoseconds) every 20 ms while it runs, and the main thread's once more
// when the process has ended but is not yet reaped; the sum is cpu_seconds.
// A thread that ends before the process loses at most its last 20 ms there;
// cpu_seconds_rusage is the kernel's own total over every thread from the
// reaping, in microseconds, and so is context_switches (voluntary and
// involuntary, every thread). /proc/PID/stat counts whole 10 ms ticks, too
// coarse for a process that mostly sleeps.
//
// Figures written, one "name value" a line: start_monotonic_s (the clock
// CLOCK_MONOTONIC just before the command starts), wall_seconds,
// cpu_seconds, cpu_seconds_rusage, context_switches, max_rss_kib, and a
// line "thread NAME CPU-SECONDS CONTEXT-SWITCHES" for each thread seen.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace {

struct Thread {
    std::string name;
    double cpu_seconds = 0;
    long switches = 0;
};

double Seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

double Monotonic() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

int ExitStatusOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return 128 + WTERMSIG(status);
}

// One thread's latest figures; false once it is gone.
bool Sample(const std::string& task, Thread& thread) {
    std::ifstream schedstat(task + "/schedstat");
    long long on_cpu_ns = 0;
    if (!(schedstat >> on_cpu_ns)) {
        return false;
    }
    thread.cpu_seconds = double(on_cpu_ns) / 1e9;
    std::ifstream comm(task + "/comm");
    std::getline(comm, thread.name);
    std::replace(thread.name.begin(), thread.name.end(), ' ', '_');
    std::ifstream status(task + "/status");
    long switches = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("voluntary_ctxt_switches:") ||
            line.starts_with("nonvoluntary_ctxt_switches:")) {
            switches += std::stol(line.substr(line.find(':') + 1));
        }
    }
    thread.switches = switches;
    return true;
}

void SampleThreads(pid_t pid, std::map<long, Thread>& threads) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            Sample(tasks + "/" + entry->d_name, threads[std::stol(entry->d_name)]);
        }
    }
    closedir(dir);
}

bool Ended(pid_t child) {
    siginfo_t info{};
    return waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == child;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
        std::fprintf(stderr, "usage: measure FIGURES-FILE -- COMMAND [ARGUMENT...]\n");
        return 2;
    }
    const double start = Monotonic();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[3], argv + 3);
        std::perror(argv[3]);
        _exit(127);
    }
    if (child < 0) {
        std::perror("measure");
        return 2;
    }
    std::map<long, Thread> threads;
    while (!Ended(child)) {
        SampleThreads(child, threads);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Ended, not reaped: the main thread's own figures are final.
    Sample("/proc/" + std::to_string(child), threads[child]);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        std::perror("measure");
        return 2;
    }
    const double wall = Monotonic() - start;
    double cpu = 0;
    for (const auto& [tid, thread] : threads) {
        cpu += thread.cpu_seconds;
    }
    FILE* figures = std::fopen(argv[1], "w");
    if (figures == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    std::fprintf(figures,
                 "start_monotonic_s %.6f\nwall_seconds %.4f\ncpu_seconds %.6f\n"
                 "cpu_seconds_rusage %.6f\ncontext_switches %ld\nmax_rss_kib %ld\n",
                 start, wall, cpu, Seconds(usage.ru_utime) + Seconds(usage.ru_stime),
                 usage.ru_nvcsw + usage.ru_nivcsw, usage.ru_maxrss);
    for (const auto& [tid, thread] : threads) {
        if (thread.name.empty()) {
            continue;  // gone before it was first read
        }
        std::fprintf(figures, "thread %s %.6f %ld\n", thread.name.c_str(), thread.cpu_seconds,
                     thread.switches);
    }
    std::fclose(figures);
    return ExitStatusOf(status);
}
