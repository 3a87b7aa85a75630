// Watches over files as they grow, each growth timed on the monotonic clock
// as it is seen: a recording of a sound server's sink, to tell when each of
// its samples was heard however its timeline breaks (a sink suspended, a
// server stopped or started again), and a program's standard error, to tell
// when each of its lines was written.
#pragma once

#include <stddef.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The file's size polled every couple of milliseconds from construction to
// destruction, on a thread of its own.
class GrowthWatch {
  public:
    using Clock = std::chrono::steady_clock;

    explicit GrowthWatch(std::filesystem::path file);
    ~GrowthWatch();
    GrowthWatch(const GrowthWatch&) = delete;
    GrowthWatch& operator=(const GrowthWatch&) = delete;

    // Each size the file was seen to have, and when it was first seen.
    std::vector<std::pair<Clock::time_point, size_t>> Growth() const;
    const std::filesystem::path& File() const { return file_; }

  private:
    void Poll();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::vector<std::pair<Clock::time_point, size_t>> growth_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// A raw recording (s16le at kRecordingRate) being written by its recorder.
class RecordingWatch {
  public:
    using Clock = GrowthWatch::Clock;

    explicit RecordingWatch(std::filesystem::path recording) : growth_(std::move(recording)) {}

    // When the sample was heard, as the earliest instant that any size seen
    // within a quarter of a second after it allows: the samples after it in
    // the file were heard after it, one sample's time each. The recorder
    // writes what the sink played a piece (10 ms here, more on PipeWire)
    // after it played it, so this is good to about that much; a sink that
    // stalls or catches up only spoils the instants of the samples just
    // before. Empty while it has not been recorded.
    std::optional<Clock::time_point> HeardAt(size_t sample) const;
    const std::filesystem::path& File() const { return growth_.File(); }

  private:
    GrowthWatch growth_;
};

// A program's standard error, written to a file.
class LineWatch {
  public:
    using Clock = GrowthWatch::Clock;

    explicit LineWatch(std::filesystem::path file) : growth_(std::move(file)) {}

    // The lines written so far, each with the instant its end was first seen.
    std::vector<std::pair<Clock::time_point, std::string>> Lines() const;
    // Waits, for at most limit, until there are that many lines.
    std::vector<std::pair<Clock::time_point, std::string>> AwaitLines(size_t count,
                                                                      Clock::duration limit) const;

  private:
    GrowthWatch growth_;
};
