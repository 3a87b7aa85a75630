#include "tones.h"

#include <math.h>

#include <algorithm>
#include <span>

#include "schedule.h"

namespace analyse {
namespace {

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

double Percentile(std::vector<double> values, double fraction) {
    const auto at = values.begin() + ptrdiff_t(fraction * double(values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

// Dead band either side of the middle, as a fraction of the wave's height.
constexpr double kDeadBand = 0.15;

// Where the line through samples i and i + 1 meets level (halfway when the
// two are equal).
double Crossing(std::span<const double> samples, size_t i, double level) {
    const double rise = samples[i + 1] - samples[i];
    return double(i) + (rise == 0 ? 0.5 : (level - samples[i]) / rise);
}

// The edge's instant from the area between the samples and the wave's
// levels: the time spent at the old level, summed over the samples around
// it. Exact for an edge drawn as a band-limited step or as a partial sample,
// but only where the wave is at its full levels: while it fades in or out,
// the straight line through the samples either side of the middle is nearer.
double RefineEdge(std::span<const double> samples, const Levels& levels, double rough, double reach,
                  bool rising) {
    const long first = std::max(0L, long(ceil(rough - reach)));
    const long last = std::min(long(samples.size()) - 1, long(floor(rough + reach)));
    const double old_level = rising ? levels.low : levels.high;
    const double new_level = rising ? levels.high : levels.low;
    constexpr double kLevelTolerance = 0.02;
    if (fabs(samples[first] - old_level) > kLevelTolerance * levels.Height() ||
        fabs(samples[last] - new_level) > kLevelTolerance * levels.Height()) {
        return rough;
    }
    double at_old_level = 0;
    for (long k = first; k <= last; ++k) {
        at_old_level += (samples[k] - new_level) / (old_level - new_level);
    }
    return double(first) - 0.5 + at_old_level;
}

// Beyond this the step responses of edges are taken to have settled.
constexpr double kEdgeReach = 12;

// Longest run of silence within a stretch, in seconds: the siren's longest
// half-cycle (30 Hz) is 16.7 ms, its gaps 25 ms.
constexpr double kLongestHalfCycle = 0.020;
// Silence shorter than this before a stretch is taken to be part of an edge.
constexpr double kShortestSilence = 0.0005;

double MedianOf(std::span<const double> samples, double from, double to) {
    const long first = std::max(0L, long(ceil(from)));
    const long last = std::min(long(samples.size()), long(floor(to)));
    if (last <= first) {
        return 0;
    }
    return Median({samples.begin() + first, samples.begin() + last});
}

// How far from the silence the samples must go to count as sound: half the
// way to the wave's level farthest from it.
double SoundThreshold(const Levels& levels, double silence) {
    return std::max(fabs(levels.high - silence), fabs(levels.low - silence)) / 2;
}

// The instant, searching back from the first edge, where the samples left
// the silence: the end of the last stretch of silent samples long enough not
// to be the middle of an edge.
double FindOnset(std::span<const double> samples, const Levels& levels, double silence,
                 double first_edge, int sample_rate) {
    const double threshold = SoundThreshold(levels, silence);
    const long shortest_silence = std::max(2L, long(kShortestSilence * sample_rate));
    long k = std::min(long(first_edge), long(samples.size()) - 2);
    long silent = 0;
    long silent_from = k;
    for (; k >= 0 && silent < shortest_silence; --k) {
        if (fabs(samples[k] - silence) < threshold) {
            silent_from = silent == 0 ? k : silent_from;
            ++silent;
        } else {
            silent = 0;
        }
    }
    if (silent < shortest_silence) {
        return 0;
    }
    const double level =
        samples[silent_from + 1] > silence ? silence + threshold : silence - threshold;
    const double onset = Crossing(samples, size_t(silent_from), level);
    // A tone that starts with an edge starts at it.
    return first_edge - onset < 2 ? first_edge : onset;
}

// The instant, searching on from the last edge, where the samples returned
// to the silence for good: the start of the first stretch of silent samples
// long enough not to be the middle of an edge.
double FindStop(std::span<const double> samples, const Levels& levels, double silence,
                double last_edge, int sample_rate) {
    const double threshold = SoundThreshold(levels, silence);
    const long shortest_silence = std::max(2L, long(kShortestSilence * sample_rate));
    const long end = long(samples.size());
    long silent = 0;
    long silent_from = end;
    for (long k = long(ceil(last_edge)); k < end && silent < shortest_silence; ++k) {
        if (fabs(samples[k] - silence) < threshold) {
            silent_from = silent == 0 ? k : silent_from;
            ++silent;
        } else {
            silent = 0;
        }
    }
    if (silent < shortest_silence) {
        return double(end);
    }
    const double level =
        samples[silent_from - 1] > silence ? silence + threshold : silence - threshold;
    return std::max(last_edge, Crossing(samples, size_t(silent_from - 1), level));
}

bool IsWaveLevel(const Levels& levels, double level) {
    return std::min(fabs(level - levels.low), fabs(level - levels.high)) < levels.Height() / 4;
}

// With the silence at one of the wave's levels, a stop is either the last
// edge, when it cuts a half-cycle short, or unseen.
void SettleStop(Stretch& stretch) {
    const std::vector<double>& edges = stretch.edges;
    if (edges.size() < 3 || stretch.stop > edges.back() + 1) {
        return;
    }
    const double last = edges.back() - edges[edges.size() - 2];
    const double before = edges[edges.size() - 2] - edges[edges.size() - 3];
    if (last < 0.97 * before) {
        stretch.stop = edges.back();
        stretch.edges.pop_back();
    } else {
        stretch.stop_seen = false;
        stretch.stop = edges.back() + before / 2;
    }
}

// The timer starts a tone with a whole high half-cycle, but an emulated one
// may start part of the way through: then the first edge is the onset and
// the half-cycle after it is short.
bool StartsCutShort(const Stretch& stretch, const std::vector<double>& halves) {
    constexpr double kCutShort = 0.9;
    return halves.size() >= 2 && stretch.edges.front() - stretch.onset < 1 &&
           halves[0] < kCutShort * halves[1];
}

}  // namespace

Levels MeasureLevels(const std::vector<double>& samples) {
    if (samples.empty()) {
        return {};
    }
    const double middle = (Percentile(samples, 0.01) + Percentile(samples, 0.99)) / 2;
    std::vector<double> lows;
    std::vector<double> highs;
    for (double sample : samples) {
        (sample < middle ? lows : highs).push_back(sample);
    }
    return {Median(lows), Median(highs)};
}

std::vector<double> FindEdges(const std::vector<double>& samples, const Levels& levels,
                              int sample_rate) {
    std::vector<double> rough;
    std::vector<bool> rising;
    const double middle = levels.Middle();
    const double band = kDeadBand * levels.Height();
    if (band <= 0) {
        return {};
    }
    // Silence in the band forgets the side, so that a tone starting out of
    // it makes no edge until its first half-cycle ends.
    const long shortest_silence = std::max(2L, long(kShortestSilence * sample_rate));
    long in_band = 0;
    int side = 0;  // -1 below the band, +1 above, 0 not known
    for (size_t k = 0; k < samples.size(); ++k) {
        in_band = fabs(samples[k] - middle) <= band ? in_band + 1 : 0;
        if (in_band >= shortest_silence) {
            side = 0;
        }
        const int now = samples[k] > middle + band ? 1 : samples[k] < middle - band ? -1 : side;
        if (now != side && side != 0) {
            size_t j = k - 1;
            while (j > 0 && (samples[j] > middle) == (now > 0)) {
                --j;
            }
            rough.push_back(Crossing(samples, j, middle));
            rising.push_back(now > 0);
        }
        side = now;
    }
    std::vector<double> edges(rough.size());
    for (size_t i = 0; i < rough.size(); ++i) {
        const double before = i > 0 ? rough[i] - rough[i - 1] : kEdgeReach * 2;
        const double after = i + 1 < rough.size() ? rough[i + 1] - rough[i] : kEdgeReach * 2;
        const double reach = std::min({kEdgeReach, 0.45 * before, 0.45 * after});
        edges[i] = RefineEdge(samples, levels, rough[i], reach, rising[i]);
    }
    return edges;
}

std::vector<Stretch> FindStretches(const std::vector<double>& samples, const Levels& levels,
                                   const std::vector<double>& edges, int sample_rate) {
    std::vector<Stretch> stretches;
    const double longest = kLongestHalfCycle * sample_rate;
    for (size_t i = 0; i < edges.size(); ++i) {
        if (i == 0 || edges[i] - edges[i - 1] > longest) {
            stretches.emplace_back();
        }
        stretches.back().edges.push_back(edges[i]);
    }
    const double margin = 0.001 * sample_rate;
    for (size_t s = 0; s < stretches.size(); ++s) {
        Stretch& stretch = stretches[s];
        const double previous_end = s > 0 ? stretches[s - 1].edges.back() : 0;
        const double first = stretch.edges.front();
        // Before the first stretch, the capture's own start is silent.
        const double silence = s > 0 ? MedianOf(samples, previous_end + margin, first - margin)
                                     : MedianOf(samples, 0, std::min(margin, first));
        stretch.onset = FindOnset(samples, levels, silence, first, sample_rate);
    }
    for (size_t s = 0; s < stretches.size(); ++s) {
        Stretch& stretch = stretches[s];
        const bool last = s + 1 == stretches.size();
        const double next_edge = last ? double(samples.size()) : stretches[s + 1].edges.front();
        const double silence = MedianOf(samples, stretch.edges.back() + margin, next_edge - margin);
        stretch.stop = FindStop(samples, levels, silence, stretch.edges.back(), sample_rate);
        if (IsWaveLevel(levels, silence)) {
            SettleStop(stretch);
        }
    }
    return stretches;
}

std::vector<Step> SplitSteps(const Stretch& stretch, int sample_rate) {
    const std::vector<double>& edges = stretch.edges;
    std::vector<double> halves;
    for (size_t i = 1; i < edges.size(); ++i) {
        halves.push_back(edges[i] - edges[i - 1]);
    }
    const double clocks_per_sample = double(kTimerClock) / sample_rate;
    const double shortest_step = 0.017 * sample_rate;
    // No step is this short, but fading in or out can make an edge or two
    // look like one.
    const double fade = 0.0025 * sample_rate;
    std::vector<double> running{0};
    for (double half : halves) {
        running.push_back(running.back() + half);
    }
    auto mean = [&](size_t first, size_t end) {
        return (running[end] - running[first]) / double(end - first);
    };
    std::vector<Step> steps;
    auto close_step = [&](size_t first, size_t end) {
        Step step{steps.empty() ? stretch.onset : edges[first], 0, 0, int(end - first)};
        step.half_cycle = end > first ? mean(first, end) : 0;
        if (!steps.empty()) {
            steps.back().end = step.start;
        }
        steps.push_back(step);
    };
    size_t first = StartsCutShort(stretch, halves) ? 1 : 0;
    size_t i = first + 1;
    while (i < halves.size()) {
        const double current = mean(first, i);
        // Half-cycles in a third of the shortest step; an even number, so
        // that the long and short halves of an odd count cancel.
        size_t window = size_t(0.35 * shortest_step / current);
        window = window <= 1 ? 1 : window & ~size_t(1);
        if (i - first < window || edges[i] - stretch.onset < fade ||
            stretch.stop - edges[i] < fade) {
            ++i;
            continue;
        }
        const double hz = sample_rate / (2 * current);
        const double one_hz_apart = kTimerClock / (2 * hz * hz) / clocks_per_sample;
        const size_t window_end = std::min(halves.size(), i + window);
        if (fabs(mean(i, window_end) - current) <= 0.4 * one_hz_apart) {
            ++i;
            continue;
        }
        // The new step begins somewhere in the window: at the split that
        // fits both sides best.
        size_t best = i;
        double best_cost = INFINITY;
        for (size_t split = i; split < window_end; ++split) {
            const size_t right_end = std::min(halves.size(), split + window);
            const double right = mean(split, right_end);
            double cost = 0;
            for (size_t j = i; j < split; ++j) {
                cost += (halves[j] - current) * (halves[j] - current);
            }
            for (size_t j = split; j < right_end; ++j) {
                cost += (halves[j] - right) * (halves[j] - right);
            }
            if (cost < best_cost) {
                best_cost = cost;
                best = split;
            }
        }
        close_step(first, best);
        first = best;
        i = best + 1;
    }
    close_step(first, halves.size());
    steps.back().end = stretch.stop;
    return steps;
}

}  // namespace analyse
