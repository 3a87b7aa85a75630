#include "watch.h"

#include <algorithm>
#include <system_error>

#include "command.h"
#include "sound_server.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

std::optional<RecordingWatch::Clock::time_point> RecordingWatch::HeardAt(size_t sample) const {
    const auto growth = growth_.Growth();
    constexpr size_t kReach = kRecordingRate / 4;
    const auto from =
        std::upper_bound(growth.begin(), growth.end(), sample * 2,
                         [](size_t bytes, const auto& seen) { return bytes < seen.second; });
    std::optional<Clock::time_point> heard;
    for (auto seen = from; seen != growth.end() && seen->second / 2 - sample <= kReach; ++seen) {
        const auto after = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(seen->second / 2 - sample) / kRecordingRate));
        heard = heard ? std::min(*heard, seen->first - after) : seen->first - after;
    }
    if (!heard && from != growth.end()) {
        heard = from->first;  // seen only after a burst
    }
    return heard;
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
            return lines;
        }
        std::this_thread::sleep_for(2ms);
    }
}
