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

// When each sample of a raw recording (s16le at kRecordingRate) was heard,
// from how it grew as far as it was seen.
class RecordingTimeline {
  public:
    using Clock = GrowthWatch::Clock;

    explicit RecordingTimeline(std::vector<std::pair<Clock::time_point, size_t>> growth)
        : growth_(std::move(growth)) {}

    // When the sample was heard, as the earliest instant that any size seen
    // within a quarter of a second after it allows: the samples after it in
    // the file were heard after it, one sample's time each. The recorder
    // writes what the sink played a piece (10 ms here, more on PipeWire)
    // after it played it, so this is good to about that much. A sink that
    // catches up after a stall plays what it missed at once: no sample is
    // taken to be heard more than 50 ms before it was seen. Empty when it
    // had not been recorded.
    std::optional<Clock::time_point> HeardAt(size_t sample) const;

  private:
    std::vector<std::pair<Clock::time_point, size_t>> growth_;
};

// A raw recording being written by its recorder.
class RecordingWatch {
  public:
    explicit RecordingWatch(std::filesystem::path recording) : growth_(std::move(recording)) {}

    RecordingTimeline Timeline() const { return RecordingTimeline(growth_.Growth()); }
    std::optional<GrowthWatch::Clock::time_point> HeardAt(size_t sample) const {
        return Timeline().HeardAt(sample);
    }
    const std::filesystem::path& File() const { return growth_.File(); }

  private:
    GrowthWatch growth_;
};

// Waits, until limit, for sound in the recording from sample from on,
// heard from not_before on, that goes on for a second (every 50 ms of it
// sounds, as the siren's 25 ms gaps allow): when it was heard. What a server
// plays out of what it held before a fault, for a moment, is not the sound
// back, nor is sound heard before the fault ended that the recording holds
// right before the sound after it (a suspended sink's monitor records
// nothing meanwhile).
std::optional<GrowthWatch::Clock::time_point> AwaitSustainedSound(
    const RecordingWatch& recording, size_t from, GrowthWatch::Clock::time_point not_before,
    GrowthWatch::Clock::time_point limit);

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
