/*
 * Starts a program with its input on a pipe and its output in files, and follows it until it is
 * reaped. The constructor prepares the environment and the child's descriptors, then spawns; from
 * then on pid_ and ended_, through Running(), decide what the other methods may do. Finish alone
 * sets ended_, the status and the usage, so Ended, KilledBy and Usage are to be asked after it has
 * reaped the program.
 */
#include "siren_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "command.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> Environment(
    const std::vector<std::pair<std::string, std::string>>& variables) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        const bool replaced = std::any_of(variables.begin(), variables.end(),
                                          [&](const auto& v) { return v.first == name; });
        // Only inherited entries are dropped here: an SDL_AUDIODRIVER among the given variables is
        // still added below.
        if (name != "SDL_AUDIODRIVER" && !replaced) {
            environment.push_back(text);
        }
    }
    for (const auto& [name, value] : variables) {
        environment.push_back(name + "=" + value);
    }
    return environment;
}

}  // namespace

SirenRun::SirenRun(const fs::path& program, const fs::path& folder,
                   const std::vector<std::pair<std::string, std::string>>& variables)
    : folder_(folder) {
    std::vector<std::string> environment = Environment(variables);
    // These pointers reach into the strings of environment, which must stay unchanged until the
    // spawn.
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    int input[2];
    if (pipe(input) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    // Were the child to keep this write end, it would hold its own input open and never read an
    // end of file after EndInput.
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (folder / "out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (folder / "err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A process group of its own, whose parent is outside it, so that a stop
    // signal stops it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    started_ = Clock::now();
    // The error is returned, not put in errno, and pid_ is then unspecified; -1 makes Running()
    // false.
    if (posix_spawn(&pid_, path.c_str(), &actions, &attributes, argv, envp.data()) != 0) {
        pid_ = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    input_ = input[1];
}

SirenRun::~SirenRun() {
    if (Running()) {
        kill(pid_, SIGKILL);
        Finish(5s);
    }
    if (input_ >= 0) {
        close(input_);
    }
}

bool SirenRun::Key() {
    return Running() && input_ >= 0 && write(input_, "x", 1) == 1;
}

void SirenRun::EndInput() {
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
}

void SirenRun::Signal(int number) {
    // Once reaped, the pid may belong to another process, so it is signalled only while Running().
    if (Running()) {
        kill(pid_, number);
    }
}

int SirenRun::Finish(Clock::duration limit) {
    if (!Running()) {
        return ended_ ? Status() : -1;
    }
    const auto give_up = Clock::now() + limit;
    int status = 0;
    // WNOHANG makes wait4 return 0 while the program runs. It is asked before the deadline is
    // tested, so a limit of zero still reaps a program that has already ended.
    while (wait4(pid_, &status, WNOHANG, &usage_) != pid_) {
        if (Clock::now() > give_up) {
            return -1;
        }
        std::this_thread::sleep_for(1ms);
    }
    ended_ = Clock::now();
    status_ = status;
    return Status();
}

int SirenRun::Status() const {
    // Death by SIGTERM (15) gives 143, as an exit with status 143 would; KilledBy tells the two
    // apart.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

int SirenRun::KilledBy() const {
    return WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
}

std::string SirenRun::Errors() const {
    return ReadFile(folder_ / "err");
}

std::string SirenRun::Printed() const {
    return ReadFile(folder_ / "out");
}
