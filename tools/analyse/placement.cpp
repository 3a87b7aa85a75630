#include "placement.h"

#include <math.h>

#include <algorithm>
#include <array>
#include <optional>

#include "tones.h"

namespace analyse {
namespace {

constexpr double kGapS = kGapMs / 1000.0;
constexpr int kHighestHz = 630;

// A rise climbs, a fall drops; the top of the wail, 630 Hz, starts the fall.
enum Direction { kRising = 0, kFalling = 1 };

// Where each tone of a stretch is written, in seconds from the stretch's
// start, looked up by its pitch and direction (every pair is once in a
// stretch).
class StretchWrites {
  public:
    explicit StretchWrites(int stretch) {
        double at = 0;
        for (const Tone& tone : StretchTones(stretch)) {
            writes_[tone.pause_ms == 17 ? kFalling : kRising][tone.hz] = at;
            at += tone.pause_ms / 1000.0;
        }
        length_ = at;
    }
    std::optional<double> At(int hz, Direction direction) const {
        if (hz < 0 || hz > kHighestHz) {
            return std::nullopt;
        }
        return writes_[direction][size_t(hz)];
    }
    double Length() const { return length_; }

  private:
    std::array<std::array<std::optional<double>, kHighestHz + 1>, 2> writes_;
    double length_ = 0;
};

const StretchWrites& Writes(int stretch) {
    static const StretchWrites first(0);
    static const StretchWrites later(1);
    return stretch == 0 ? first : later;
}

double StretchStart(int stretch) {
    const double first = Writes(0).Length() + kGapS;
    return stretch == 0 ? 0 : first + (stretch - 1) * (Writes(1).Length() + kGapS);
}

int StretchAt(double program_time) {
    const double first = Writes(0).Length() + kGapS;
    if (program_time < first) {
        return 0;
    }
    return 1 + int(floor((program_time - first) / (Writes(1).Length() + kGapS)));
}

// When the schedule writes the tone of that pitch and direction nearest to
// program time near, and the end of its stretch.
struct Write {
    double at;
    double stretch_end;
};
std::optional<Write> NearestWrite(int hz, Direction direction, double near) {
    std::optional<Write> best;
    const int around = StretchAt(near);
    for (int stretch = std::max(0, around - 1); stretch <= around + 1; ++stretch) {
        const std::optional<double> within = Writes(stretch).At(hz, direction);
        if (!within) {
            continue;
        }
        const double start = StretchStart(stretch);
        const Write write{start + *within, start + Writes(stretch).Length()};
        if (!best || fabs(write.at - near) < fabs(best->at - near)) {
            best = write;
        }
    }
    return best;
}

// Where a piece's offset may lie for one instant heard: [low, high].
struct Span {
    double low;
    double high;
};

// The point covered by the most spans (each widened by slack), the middle of
// the widest such stretch where several tie.
double MostCovered(const std::vector<Span>& spans, double slack) {
    std::vector<std::pair<double, int>> events;
    for (const Span& span : spans) {
        events.push_back({span.low - slack, +1});
        events.push_back({span.high + slack, -1});
    }
    // At one instant, openings before closings: touching spans overlap.
    std::sort(events.begin(), events.end(), [](auto& a, auto& b) {
        return a.first < b.first || (a.first == b.first && a.second > b.second);
    });
    int covered = 0;
    int most = -1;
    double best = 0;
    double widest = -1;
    for (size_t e = 0; e < events.size(); ++e) {
        covered += events[e].second;
        if (events[e].second < 0 || e + 1 == events.size()) {
            continue;
        }
        const double width = events[e + 1].first - events[e].first;
        if (covered > most || (covered == most && width > widest)) {
            most = covered;
            widest = width;
            best = events[e].first + width / 2;
        }
    }
    return best;
}

double Distance(double x, const Span& span) {
    return x < span.low ? span.low - x : x > span.high ? x - span.high : 0;
}

// Whether the sweep heard at step i climbs or drops, from the nearest steps
// heard at another pitch, after it or else before it.
Direction DirectionAt(const std::vector<int>& hz, size_t i) {
    constexpr size_t kReach = 3;
    for (size_t j = i + 1; j < hz.size() && j <= i + kReach; ++j) {
        if (hz[j] != 0 && hz[j] != hz[i]) {
            return hz[j] > hz[i] ? kRising : kFalling;
        }
    }
    for (size_t j = i; j-- > 0 && j + kReach >= i;) {
        if (hz[j] != 0 && hz[j] != hz[i]) {
            return hz[i] > hz[j] ? kRising : kFalling;
        }
    }
    return kRising;
}

// A step heard, with what it says of the write that made it.
struct HeardStep {
    double start_s;  // in the capture
    double edge_before_s;
    int hz;
    Direction direction;
    bool timed;
    bool ends_stretch;  // its stretch stops after it, before a gap
    double stop_s;
};

class Placer {
  public:
    Placer(const Capture& capture, double from_s, double to_s,
           const std::function<double(double)>& program_time, Timer timer)
        : rate_(capture.sample_rate), from_s_(from_s), program_time_(program_time), timer_(timer) {
        const size_t first =
            size_t(std::clamp(from_s * rate_, 0.0, double(capture.samples.size())));
        const size_t last =
            size_t(std::clamp(to_s * rate_, double(first), double(capture.samples.size())));
        samples_.assign(capture.samples.begin() + ptrdiff_t(first),
                        capture.samples.begin() + ptrdiff_t(last));
        from_s_ = double(first) / rate_;
    }

    std::vector<Piece> Run();

  private:
    std::vector<HeardStep> StepsOf(const std::vector<Stretch>& stretches, size_t begin,
                                   size_t end) const;
    Piece PlacePiece(const std::vector<HeardStep>& steps, double from_s, double to_s) const;
    double Seconds(double samples) const { return from_s_ + samples / rate_; }

    const double rate_;
    double from_s_;
    const std::function<double(double)>& program_time_;
    const Timer timer_;
    std::vector<double> samples_;
};

std::vector<HeardStep> Placer::StepsOf(const std::vector<Stretch>& stretches, size_t begin,
                                       size_t end) const {
    std::vector<HeardStep> heard;
    for (size_t s = begin; s < end; ++s) {
        const Stretch& stretch = stretches[s];
        const bool cut = s == begin || s + 1 == end;
        const std::vector<Step> steps =
            SplitSteps(stretch, int(rate_), timer_, cut ? Ends::kMayBeCut : Ends::kWhole);
        std::vector<int> hz;
        for (const Step& step : steps) {
            hz.push_back(step.half_cycle > 0 ? int(lround(rate_ / (2 * step.half_cycle))) : 0);
        }
        for (size_t i = 0; i < steps.size(); ++i) {
            if (hz[i] == 0) {
                continue;
            }
            const Direction direction = hz[i] == kHighestHz ? kFalling : DirectionAt(hz, i);
            // A step after the first starts at an edge of the stretch, and its
            // count was written after the edge before; the first starts the
            // stretch out of silence at the instant it was written.
            const double start = steps[i].start;
            double before = start;
            if (i > 0) {
                const auto at = std::lower_bound(stretch.edges.begin(), stretch.edges.end(), start);
                before = at == stretch.edges.begin() ? start : *(at - 1);
            }
            const bool piece_starts = s == begin && i == 0;
            const bool stops = s + 1 < end && i + 1 == steps.size() && stretch.stop_seen;
            heard.push_back({Seconds(start), Seconds(before), hz[i], direction, !piece_starts,
                             stops, Seconds(stretch.stop)});
        }
    }
    return heard;
}

Piece Placer::PlacePiece(const std::vector<HeardStep>& steps, double from_s, double to_s) const {
    Piece piece;
    piece.from_s = from_s;
    piece.to_s = to_s;
    piece.expected_offset_s = program_time_(from_s) - from_s;
    // Placed first by the caller's estimate, then again by the piece's own
    // fit, so that an estimate a fraction of a cycle off finds the cycle.
    std::vector<std::optional<Write>> writes(steps.size());
    double offset = piece.expected_offset_s;
    bool estimated = true;
    for (int round = 0; round < 2; ++round) {
        std::vector<Span> spans;
        for (size_t i = 0; i < steps.size(); ++i) {
            const HeardStep& step = steps[i];
            const double near = estimated ? program_time_(step.start_s) : step.start_s + offset;
            writes[i] = NearestWrite(step.hz, step.direction, near);
            if (!writes[i] || !step.timed) {
                continue;
            }
            spans.push_back({writes[i]->at - step.start_s, writes[i]->at - step.edge_before_s});
            if (step.ends_stretch) {
                const double stop = writes[i]->stretch_end - step.stop_s;
                spans.push_back({stop, stop});
            }
        }
        if (!spans.empty()) {
            constexpr double kEdgeNoise = 0.00002;
            offset = MostCovered(spans, kEdgeNoise);
        }
        estimated = false;
    }
    piece.offset_s = offset;
    for (size_t i = 0; i < steps.size(); ++i) {
        const HeardStep& step = steps[i];
        if (!writes[i]) {
            continue;
        }
        PlacedTone tone{step.start_s, step.hz, writes[i]->at, 0, step.timed};
        if (step.timed) {
            tone.error_ms = 1000 * Distance(offset, {writes[i]->at - step.start_s,
                                                     writes[i]->at - step.edge_before_s});
            double worst = tone.error_ms;
            if (step.ends_stretch) {
                worst =
                    std::max(worst, 1000 * fabs(offset - (writes[i]->stretch_end - step.stop_s)));
            }
            piece.worst_error_ms = std::max(piece.worst_error_ms, worst);
            ++piece.timed;
        }
        piece.tones.push_back(tone);
    }
    return piece;
}

std::vector<Piece> Placer::Run() {
    std::vector<Piece> pieces;
    const Levels levels = MeasureLevels(samples_);
    constexpr double kQuietest = 0.001;
    if (levels.Height() < kQuietest) {
        return pieces;
    }
    const std::vector<double> edges = FindEdges(samples_, levels, int(rate_));
    const std::vector<Stretch> stretches = FindStretches(samples_, levels, edges, int(rate_));
    for (size_t begin = 0; begin < stretches.size();) {
        size_t end = begin + 1;
        while (end < stretches.size() &&
               stretches[end].onset - stretches[end - 1].stop <= kShortestLoss * rate_) {
            ++end;
        }
        const std::vector<HeardStep> steps = StepsOf(stretches, begin, end);
        if (!steps.empty()) {
            pieces.push_back(PlacePiece(steps, Seconds(stretches[begin].onset),
                                        Seconds(stretches[end - 1].stop)));
        }
        begin = end;
    }
    return pieces;
}

}  // namespace

std::vector<Piece> Place(const Capture& capture, double from_s, double to_s,
                         const std::function<double(double)>& program_time, Timer timer) {
    return Placer(capture, from_s, to_s, program_time, timer).Run();
}

}  // namespace analyse
