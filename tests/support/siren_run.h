// One run of a program as the tests and benches start it: its standard input
// a pipe they write keys to, its output and errors in files in a folder, the
// environment their own without SDL_AUDIODRIVER and with the given
// assignments (a test's sound server's) added, in a process group of its
// own. It is reaped within a deadline, and killed and reaped if it is still
// running when the object goes.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class SirenRun {
  public:
    using Clock = std::chrono::steady_clock;

    SirenRun(const std::filesystem::path& program, const std::filesystem::path& folder,
             const std::vector<std::pair<std::string, std::string>>& variables);
    ~SirenRun();
    SirenRun(const SirenRun&) = delete;
    SirenRun& operator=(const SirenRun&) = delete;

    // Whether it was started and has not been reaped; a program that could
    // not start is no run, and Finish says -1 at once.
    bool Running() const { return pid_ > 0 && !ended_; }
    Clock::time_point Started() const { return started_; }

    // Writes a key to its input while it runs; whether it went.
    [[nodiscard]] bool Key();
    void EndInput();
    void Signal(int number);

    // The exit status (128 + n for death by signal n), or -1 if it did not
    // end within the limit; its end instant, when it was reaped (polled
    // every millisecond), is then at Ended().
    int Finish(Clock::duration limit);
    Clock::time_point Ended() const { return *ended_; }
    // The signal it died of, or 0 if it exited.
    int KilledBy() const;
    const rusage& Usage() const { return usage_; }

    std::string Errors() const;
    std::string Printed() const;

  private:
    int Status() const;

    std::filesystem::path folder_;
    pid_t pid_ = -1;
    int input_ = -1;
    Clock::time_point started_;
    std::optional<Clock::time_point> ended_;
    int status_ = 0;
    rusage usage_{};
};
