/*
 * Times what is appended to a file by noting when each new size was seen, then looking up the size
 * that first covered a given sample or line. GrowthWatch gathers the sizes on its own thread under
 * mutex_; readers take a copy through Growth() and search that without the lock. Those searches
 * are binary and need sizes that only rise, as those of a file that is only appended to do.
 */
#include "watch.h"

#include <stdint.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include "command.h"
#include "sound_server.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// thread_ is the last member declared, so the mutex, the list and the flag exist before Poll uses
// them.
GrowthWatch::GrowthWatch(fs::path file) : file_(std::move(file)), thread_([this] { Poll(); }) {}

GrowthWatch::~GrowthWatch() {
    done_ = true;
    thread_.join();
}

void GrowthWatch::Poll() {
    size_t last = 0;
    while (!done_) {
        std::error_code error;
        const auto size = fs::file_size(file_, error);
        // An empty file leaves no entry, as last starts at 0, and a failed look leaves last as it
        // was.
        if (!error && size_t(size) != last) {
            last = size_t(size);
            std::lock_guard lock(mutex_);
            growth_.push_back({Clock::now(), last});
        }
        std::this_thread::sleep_for(2ms);
    }
}

std::vector<std::pair<GrowthWatch::Clock::time_point, size_t>> GrowthWatch::Growth() const {
    std::lock_guard lock(mutex_);
    return growth_;
}

std::optional<RecordingTimeline::Clock::time_point> RecordingTimeline::HeardAt(
    size_t sample) const {
    const auto& growth = growth_;
    constexpr size_t kReach = kRecordingRate / 4;
    // The first size beyond the sample's byte offset. From here on seen->second / 2 is at least
    // sample, so the unsigned subtractions below cannot wrap.
    const auto from =
        std::upper_bound(growth.begin(), growth.end(), sample * 2,
                         [](size_t bytes, const auto& seen) { return bytes < seen.second; });
    std::optional<Clock::time_point> heard;
    for (auto seen = from; seen != growth.end() && seen->second / 2 - sample <= kReach; ++seen) {
        const auto after = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(seen->second / 2 - sample) / kRecordingRate));
        // Each size gives its own estimate, late by the recorder's delay at that write; the
        // earliest comes from the least delayed one.
        heard = heard ? std::min(*heard, seen->first - after) : seen->first - after;
    }
    if (from == growth.end()) {
        return std::nullopt;
    }
    // A sink that catches up after a stall hands the recorder a burst of what
    // it played at once, that is, as it was seen.
    constexpr auto kLongestLag = 50ms;
    // A sample 0.2 s before the end of a burst would come out 200 ms before it was seen, and is
    // held to 50 ms. One over 0.25 s before that end gets no estimate, and takes the instant it
    // was seen.
    return heard ? std::max(*heard, from->first - kLongestLag) : from->first;
}

namespace {

size_t SamplesIn(const fs::path& file) {
    std::error_code error;
    const auto bytes = fs::file_size(file, error);
    return error ? 0 : size_t(bytes / 2);
}

}  // namespace

std::optional<GrowthWatch::Clock::time_point> AwaitSustainedSound(
    const RecordingWatch& recording, size_t from, GrowthWatch::Clock::time_point not_before,
    GrowthWatch::Clock::time_point limit) {
    using Clock = GrowthWatch::Clock;
    constexpr int kQuiet = 100;
    constexpr size_t kBlock = kRecordingRate / 20;
    constexpr size_t kSustained = kRecordingRate;
    std::ifstream in(recording.File(), std::ios::binary);
    constexpr size_t kNone = SIZE_MAX;
    size_t start = kNone;  // of the sound being followed
    size_t next = from;    // the next sample to read
    std::vector<int16_t> block(kBlock);
    for (;;) {
        // Only whole 50 ms blocks are read. The limit is tested when less than a block is left, so
        // what is already recorded is judged even past it.
        if (SamplesIn(recording.File()) >= next + kBlock) {
            in.clear();
            in.seekg(std::streamoff(next * 2));
            in.read(reinterpret_cast<char*>(block.data()), std::streamsize(kBlock * 2));
            const auto loud = std::find_if(block.begin(), block.end(),
                                           [](int16_t s) { return std::abs(s) > kQuiet; });
            if (loud == block.end()) {
                start = kNone;
            } else if (start == kNone) {
                const size_t at = next + size_t(loud - block.begin());
                const auto heard = recording.HeardAt(at);
                // A block heard too early, or not yet seen by the watch's thread, starts nothing;
                // the next loud block is tried in its turn.
                if (heard && *heard >= not_before) {
                    start = at;
                }
            }
            next += kBlock;
            // Sound first found at sample 100 of block 0 needs samples up to 48100, so it is
            // accepted after the 21st block, at 50400.
            if (start != kNone && next >= start + kSustained) {
                // Asked again, as sizes seen since may give an earlier instant.
                return recording.HeardAt(start);
            }
            continue;
        }
        if (Clock::now() >= limit) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(5ms);
    }
}

std::vector<std::pair<LineWatch::Clock::time_point, std::string>> LineWatch::Lines() const {
    const auto growth = growth_.Growth();
    const std::string text = ReadFile(growth_.File());
    std::vector<std::pair<Clock::time_point, std::string>> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        // The first size seen that holds the line's end.
        const auto seen =
            std::lower_bound(growth.begin(), growth.end(), end + 1,
                             [](const auto& s, size_t bytes) { return s.second < bytes; });
        // The text is read after the sizes were copied, so it may hold a line that no size covers
        // yet; that line gets the present instant. A last line without its newline is left out.
        lines.push_back(
            {seen != growth.end() ? seen->first : Clock::now(), text.substr(start, end - start)});
        start = end + 1;
    }
    return lines;
}

std::vector<std::pair<LineWatch::Clock::time_point, std::string>> LineWatch::AwaitLines(
    size_t count, Clock::duration limit) const {
    const auto give_up = Clock::now() + limit;
    for (;;) {
        auto lines = Lines();
        if (lines.size() >= count || Clock::now() >= give_up) {
            // At the deadline this may be fewer lines than count, and at any time more.
            return lines;
        }
        std::this_thread::sleep_for(2ms);
    }
}
