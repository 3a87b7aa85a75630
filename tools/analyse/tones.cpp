#include "tones.h"

#include <math.h>

#include <algorithm>
#include <optional>
#include <span>

#include "median.h"

namespace analyse {
namespace {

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

long ShortestSilence(int sample_rate) {
    return std::max(2L, long(kShortestSilence * sample_rate));
}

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

// The instant where the samples cross into silence for good, searching from
// sample `from` in direction `step` (-1 back, +1 on): the boundary of the
// first stretch of silent samples long enough not to be the middle of an
// edge. None when the search runs out of samples first.
std::optional<double> FindSilence(std::span<const double> samples, const Levels& levels,
                                  double silence, long from, long step, int sample_rate) {
    const double threshold = SoundThreshold(levels, silence);
    const long shortest_silence = ShortestSilence(sample_rate);
    const long end = long(samples.size());
    long silent = 0;
    long silent_from = from;
    for (long k = from; k >= 0 && k < end && silent < shortest_silence; k += step) {
        if (fabs(samples[k] - silence) < threshold) {
            silent_from = silent == 0 ? k : silent_from;
            ++silent;
        } else {
            silent = 0;
        }
    }
    if (silent < shortest_silence) {
        return std::nullopt;
    }
    const long sound = silent_from - step;
    const double level = samples[sound] > silence ? silence + threshold : silence - threshold;
    return Crossing(samples, size_t(std::min(sound, silent_from)), level);
}

// The instant, searching back from the first edge, where the samples left
// the silence.
double FindOnset(std::span<const double> samples, const Levels& levels, double silence,
                 double first_edge, int sample_rate) {
    const long from = std::min(long(first_edge), long(samples.size()) - 2);
    const std::optional<double> onset =
        FindSilence(samples, levels, silence, from, -1, sample_rate);
    if (!onset) {
        return 0;
    }
    // A tone that starts with an edge starts at it.
    return first_edge - *onset < 2 ? first_edge : *onset;
}

// The instant, searching on from the last edge, where the samples returned
// to the silence for good.
double FindStop(std::span<const double> samples, const Levels& levels, double silence,
                double last_edge, int sample_rate) {
    const std::optional<double> stop =
        FindSilence(samples, levels, silence, long(ceil(last_edge)), 1, sample_rate);
    return stop ? std::max(last_edge, *stop) : double(samples.size());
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

// Least squares of points on a line, the sums kept as points are added.
class LineFit {
  public:
    void Add(double x, double y) {
        ++n_;
        x_ += x;
        y_ += y;
        xx_ += x * x;
        xy_ += x * y;
        yy_ += y * y;
    }
    double Residual() const {
        if (n_ < 3) {
            return 0;
        }
        const double sxx = xx_ - x_ * x_ / n_;
        const double sxy = xy_ - x_ * y_ / n_;
        const double syy = yy_ - y_ * y_ / n_;
        return std::max(0.0, syy - sxy * sxy / sxx);
    }

  private:
    double n_ = 0, x_ = 0, y_ = 0, xx_ = 0, xy_ = 0, yy_ = 0;
};

// How far an edge's measured instant strays, in samples, from how far the
// edges bend: most bends are noise, the largest fifth are where steps meet.
double EdgeNoise(const std::vector<double>& edges) {
    std::vector<double> bends;
    for (size_t i = 1; i + 1 < edges.size(); ++i) {
        const double bend = edges[i + 1] - 2 * edges[i] + edges[i - 1];
        bends.push_back(bend * bend);
    }
    std::sort(bends.begin(), bends.end());
    const size_t kept = bends.size() * 4 / 5;
    double sum = 0;
    for (size_t i = 0; i < kept; ++i) {
        sum += bends[i];
    }
    constexpr double kFloor = 0.002;  // samples
    // A bend takes the noise of three edges, the middle one twice.
    return kept == 0 ? kFloor : std::max(kFloor, sqrt(sum / double(kept) / 6));
}

// The siren's steps last 17 or 20 ms; as heard, between the edges that end
// them, a half-cycle more or less.
constexpr double kShortestStep = 0.0165;
constexpr double kLongestStep = 0.0205;
// What a step must explain to be heard as one, against the edges' noise.
constexpr double kStepCost = 30;
// Long half-cycles are not timed closer than this part of their length,
// however clean their edges: an emulator's first one may be a little off.
constexpr double kRelativeNoise = 1e-4;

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
    // Nothing below the middle (a capture of one level) is no wave: its low
    // level is silence's.
    return {lows.empty() ? 0 : Median(lows), Median(highs)};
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
    const long shortest_silence = ShortestSilence(sample_rate);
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
        const size_t after_first = std::min(samples.size() - 1, size_t(ceil(first)) + 1);
        stretch.first_edge_rises = samples[after_first] > levels.Middle();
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

std::vector<Step> SplitSteps(const Stretch& stretch, int sample_rate, Timer timer, Ends ends) {
    const std::vector<double>& edges = stretch.edges;
    std::vector<double> halves;
    for (size_t i = 1; i < edges.size(); ++i) {
        halves.push_back(edges[i] - edges[i - 1]);
    }
    const size_t first = StartsCutShort(stretch, halves) ? 1 : 0;
    const size_t last = edges.size() - 1;
    const double noise = EdgeNoise(edges);
    const double longest = kLongestStep * sample_rate;
    const double shortest = kShortestStep * sample_rate;
    // DOSBox's timer makes the low half-cycle after a count loaded at a
    // falling edge last the new count less half the old one: from it and the
    // half-cycle before, the length the step's half-cycles should have.
    // Returns how much longer the first half-cycle is than that.
    auto odd_excess = [&](size_t a) {
        const bool rises = stretch.first_edge_rises == (a % 2 == 0);
        if (timer != Timer::kDosBox || a == first || rises || a + 1 > last) {
            return 0.0;
        }
        const double odd = halves[a];
        const double old = halves[a - 1];
        return odd - (odd + old) / 2;
    };
    // cost[b]: the least cost of steps ending at edge b; from[b]: where the
    // last of them starts.
    std::vector<double> cost(edges.size(), INFINITY);
    std::vector<size_t> from(edges.size(), 0);
    cost[first] = 0;
    for (size_t b = first + 1; b <= last; ++b) {
        LineFit fit;
        fit.Add(0, 0);
        for (size_t a = b; a-- > first;) {
            const double count = double(b - a);
            const double excess = odd_excess(a);
            const double span = edges[b] - edges[a] - excess;
            LineFit with_a = fit;
            with_a.Add(count, span);
            fit.Add(count, edges[b] - edges[a]);
            const double half = span / count;
            const double start = a == first ? stretch.onset : edges[a];
            const double end = b == last ? stretch.stop : edges[b];
            // Each end of a step is heard at an edge up to a half-cycle after
            // its instant.
            if (span - half > longest) {
                break;
            }
            const bool may_be_cut = ends == Ends::kMayBeCut && (a == first || b == last);
            if ((end - start + half < shortest && !may_be_cut) || cost[a] == INFINITY) {
                continue;
            }
            const double spread = std::max(noise, kRelativeNoise * half);
            const double total = cost[a] + with_a.Residual() / (spread * spread) + kStepCost;
            if (total < cost[b]) {
                cost[b] = total;
                from[b] = a;
            }
        }
    }
    std::vector<size_t> starts;
    if (cost[last] == INFINITY) {
        starts.push_back(first);  // no split fits: one step
    } else {
        for (size_t b = last; b > first; b = from[b]) {
            starts.push_back(from[b]);
        }
    }
    std::reverse(starts.begin(), starts.end());
    std::vector<Step> steps;
    for (size_t s = 0; s < starts.size(); ++s) {
        const size_t a = starts[s];
        const size_t b = s + 1 < starts.size() ? starts[s + 1] : last;
        const double span = edges[b] - edges[a] - odd_excess(a);
        Step step{s == 0 ? stretch.onset : edges[a],
                  s + 1 < starts.size() ? edges[b] : stretch.stop, b > a ? span / double(b - a) : 0,
                  int(b - a)};
        steps.push_back(step);
    }
    return steps;
}

}  // namespace analyse
