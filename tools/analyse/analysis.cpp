#include "analysis.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <span>
#include <utility>

#include "harmonics.h"
#include "median.h"
#include "schedule.h"
#include "tones.h"

namespace analyse {
namespace {

// Quieter than this (of full scale, peak to peak) is no tone at all.
constexpr double kQuietest = 0.001;
// Clicks are looked for this close to a start or stop, in seconds.
constexpr double kClickReach = 0.002;
constexpr double kGapS = kGapMs / 1000.0;

// Steady steps long and high enough for the window's main lobe to fit
// between the harmonics.
constexpr double kAliasMinimumHz = 550;
constexpr double kAliasMinimumS = 0.0165;
// Pitches a few hertz apart alias alike; every fourth such step is enough.
constexpr int kAliasEvery = 4;

// The figures of a capture in which nothing could be measured.
Figures Unmeasured(int sample_rate) {
    return {sample_rate, NAN, 0, 0, NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN, true};
}

struct Error {
    double value;
    std::string where;
};

std::string Describe(const char* format, auto... values) {
    char text[160];
    snprintf(text, sizeof text, format, values...);
    return text;
}

const Error* Worst(const std::vector<Error>& errors) {
    const auto worst = std::max_element(errors.begin(), errors.end(), [](auto& a, auto& b) {
        return fabs(a.value) < fabs(b.value);
    });
    return worst == errors.end() ? nullptr : &*worst;
}

std::vector<double> Magnitudes(const std::vector<Error>& errors) {
    std::vector<double> values;
    for (const Error& error : errors) {
        values.push_back(fabs(error.value));
    }
    return values;
}

// Sample steps this close to one of the wave's own edges, in samples, are
// taken to be the edge's: a smooth or band-limited edge has settled to within
// a few hundredths of its height beyond it.
constexpr double kEdgeSpread = 4;

// The largest step from one sample to the next, between from and to, that
// none of the wave's edges (sorted) explains: what starting or stopping it
// added, which a ramp keeps small and a jump between two samples does not.
double LargestStepBesideEdges(std::span<const double> samples, const std::vector<double>& edges,
                              double from, double to) {
    const long first = std::max(0L, long(floor(from)));
    const long last = std::min(long(samples.size()) - 1, long(ceil(to)));
    double largest = 0;
    for (long k = first; k < last; ++k) {
        const double middle = double(k) + 0.5;
        const auto next = std::lower_bound(edges.begin(), edges.end(), middle - kEdgeSpread);
        if (next != edges.end() && *next <= middle + kEdgeSpread) {
            continue;
        }
        largest = std::max(largest, fabs(samples[k + 1] - samples[k]));
    }
    return largest;
}

double LargestStep(std::span<const double> samples, double from, double to) {
    return LargestStepBesideEdges(samples, {}, from, to);
}

// Which heard step goes with which scheduled tone: the pairing with the
// fewest steps heard but not scheduled, scheduled but not heard, or heard
// at another pitch. A heard pitch of 0 (a step without a whole half-cycle)
// goes with any tone.
constexpr size_t kNone = SIZE_MAX;
// Pairing takes time and memory as heard times scheduled steps.
constexpr size_t kMostStepsToPair = 8;
using Pair = std::pair<size_t, size_t>;

std::vector<Pair> Align(const std::vector<int>& heard, const std::vector<int>& scheduled) {
    const size_t n = heard.size();
    const size_t m = scheduled.size();
    std::vector<int> cost((n + 1) * (m + 1));
    auto at = [&](size_t i, size_t j) -> int& { return cost[i * (m + 1) + j]; };
    auto differ = [&](size_t i, size_t j) {
        return heard[i] != 0 && heard[i] != scheduled[j] ? 1 : 0;
    };
    for (size_t i = 0; i <= n; ++i) {
        for (size_t j = 0; j <= m; ++j) {
            if (i == 0 || j == 0) {
                at(i, j) = int(i + j);
                continue;
            }
            at(i, j) = std::min(
                {at(i - 1, j - 1) + differ(i - 1, j - 1), at(i - 1, j) + 1, at(i, j - 1) + 1});
        }
    }
    std::vector<Pair> pairs;
    for (size_t i = n, j = m; i > 0 || j > 0;) {
        if (i > 0 && j > 0 && at(i, j) == at(i - 1, j - 1) + differ(i - 1, j - 1)) {
            pairs.push_back({--i, --j});
        } else if (i > 0 && at(i, j) == at(i - 1, j) + 1) {
            pairs.push_back({--i, kNone});
        } else {
            pairs.push_back({kNone, --j});
        }
    }
    std::reverse(pairs.begin(), pairs.end());
    return pairs;
}

// The first few mismatches said in full, the rest counted.
class Mismatches {
  public:
    void Add(std::string text) {
        if (said_.size() < kSaid) {
            said_.push_back(std::move(text));
        }
        ++count_;
    }
    void Report(std::vector<std::string>& failures) const {
        failures.insert(failures.end(), said_.begin(), said_.end());
        if (count_ > said_.size()) {
            failures.push_back(
                Describe("and %zu more steps unlike the schedule", count_ - said_.size()));
        }
    }

  private:
    static constexpr size_t kSaid = 3;
    std::vector<std::string> said_;
    size_t count_ = 0;
};

class Analyser {
  public:
    Analyser(const Capture& capture, const Options& options)
        : capture_(capture), rate_(capture.sample_rate), options_(options) {}

    Analysis Run();

  private:
    void CompareStretch(int index, const Stretch& stretch, double scheduled_onset);
    void MeasureSound(const Stretch& stretch, const std::vector<Step>& steps);
    double Seconds(double samples) const { return samples / rate_; }

    const Capture& capture_;
    const double rate_;
    const Options options_;
    Analysis analysis_;
    std::vector<Error> step_errors_;
    std::vector<Error> pitch_errors_;
    std::vector<double> edge_steps_;
    double alias_ = 0;
};

void Analyser::CompareStretch(int index, const Stretch& stretch, double scheduled_onset) {
    const std::vector<Tone> tones = StretchTones(index);
    const StretchTimes model = TimerTimes(tones, options_.timer);
    const std::vector<Step> steps = SplitSteps(stretch, int(rate_), options_.timer);
    analysis_.figures.steps += int(steps.size());
    MeasureSound(stretch, steps);
    const int cycle = index + 1;
    if (steps.size() != tones.size()) {
        analysis_.failures.push_back(
            Describe("cycle %d: %zu steps heard, %zu expected", cycle, steps.size(), tones.size()));
    }

    std::vector<int> heard;
    for (const Step& step : steps) {
        heard.push_back(step.half_cycle > 0 ? int(lround(rate_ / (2 * step.half_cycle))) : 0);
    }
    std::vector<int> scheduled;
    for (const Tone& tone : tones) {
        scheduled.push_back(tone.hz);
    }
    if (heard.size() > kMostStepsToPair * scheduled.size()) {
        analysis_.failures.push_back(
            Describe("cycle %d is too unlike the schedule to pair", cycle));
        return;
    }
    const std::vector<Pair> pairs = Align(heard, scheduled);
    // How far the program was off the tone's instant, going by the start
    // heard: heard minus the timer's start, or, where the start came a
    // half-cycle later or earlier, how late or early the count must have been
    // written for that.
    auto start_error = [&](size_t i, size_t j) {
        const double heard_start = Seconds(steps[i].start) - scheduled_onset;
        double error = heard_start - model.starts[j];
        if (j == 0) {
            return error;
        }
        const double later = heard_start - model.later_starts[j];
        const double earlier = heard_start - model.earlier_starts[j];
        if (fabs(later) < fabs(error) && fabs(later) <= fabs(earlier)) {
            error = later + model.write_lateness[j];
        } else if (fabs(earlier) < fabs(error)) {
            error = earlier + model.write_earliness[j];
        }
        return error;
    };
    Mismatches mismatches;
    for (size_t p = 0; p < pairs.size(); ++p) {
        const auto [i, j] = pairs[p];
        if (i == kNone) {
            mismatches.Add(Describe("cycle %d: %d Hz not heard", cycle, tones[j].hz));
            continue;
        }
        const Step& step = steps[i];
        if (j == kNone) {
            mismatches.Add(Describe("cycle %d, step at %.4f s: %.2f Hz heard, not scheduled", cycle,
                                    Seconds(step.start), rate_ / (2 * step.half_cycle)));
            continue;
        }
        const int hz = tones[j].hz;
        if (heard[i] != hz && heard[i] != 0) {
            mismatches.Add(Describe("cycle %d, step at %.4f s: %.2f Hz heard, %d Hz expected",
                                    cycle, Seconds(step.start), rate_ / (2 * step.half_cycle), hz));
            continue;
        }
        if (heard[i] != 0) {
            pitch_errors_.push_back(
                {rate_ / (2 * step.half_cycle) - Pitch(hz),
                 Describe("cycle %d, %d Hz at %.4f s", cycle, hz, Seconds(step.start))});
        }
        const double error = start_error(i, j);
        if (index > 0 || j > 0) {
            step_errors_.push_back({1000 * error, Describe("cycle %d, start of %d Hz at %.4f s",
                                                           cycle, hz, Seconds(step.start))});
        }
        // A length is known where the next step heard is the next scheduled.
        const bool last = i + 1 == steps.size() && j + 1 == tones.size();
        const bool next_paired = p + 1 < pairs.size() && pairs[p + 1] == Pair{i + 1, j + 1} &&
                                 heard[i + 1] != 0 && (heard[i + 1] == tones[j + 1].hz);
        if (next_paired || (last && stretch.stop_seen)) {
            const double end_error = next_paired
                                         ? start_error(i + 1, j + 1)
                                         : Seconds(stretch.stop) - scheduled_onset - model.stop;
            step_errors_.push_back(
                {1000 * (end_error - error),
                 Describe("cycle %d, length of %d Hz at %.4f s", cycle, hz, Seconds(step.start))});
        }
    }
    mismatches.Report(analysis_.failures);
}

void Analyser::MeasureSound(const Stretch& stretch, const std::vector<Step>& steps) {
    const std::vector<double>& x = capture_.samples;
    const double reach = kClickReach * rate_;
    Figures& figures = analysis_.figures;
    auto click = [&](double at) {
        return LargestStepBesideEdges(x, stretch.edges, at - reach, at + reach);
    };
    figures.click_start = std::max(figures.click_start, click(stretch.onset));
    figures.click_stop = std::max(figures.click_stop, click(stretch.stop));
    for (double edge : stretch.edges) {
        if (edge - stretch.onset > reach && stretch.stop - edge > reach) {
            edge_steps_.push_back(LargestStep(x, edge - 3, edge + 3));
        }
    }
    int steady = 0;
    for (const Step& step : steps) {
        const double hz = step.half_cycle > 0 ? rate_ / (2 * step.half_cycle) : 0;
        if (hz < kAliasMinimumHz || Seconds(step.end - step.start) < kAliasMinimumS ||
            steady++ % kAliasEvery != 0) {
            continue;
        }
        const long first = long(ceil(step.start));
        const long last = long(floor(step.end));
        alias_ = std::max(
            alias_, StrongestNonHarmonic({x.begin() + first, x.begin() + last}, int(rate_), hz));
    }
}

Analysis Analyser::Run() {
    Figures& figures = analysis_.figures;
    figures.sample_rate = int(rate_);
    const Levels levels = MeasureLevels(capture_.samples);
    const std::vector<double> edges = levels.Height() < kQuietest
                                          ? std::vector<double>{}
                                          : FindEdges(capture_.samples, levels, int(rate_));
    const std::vector<Stretch> stretches =
        FindStretches(capture_.samples, levels, edges, int(rate_));
    if (stretches.empty()) {
        figures = Unmeasured(int(rate_));
        analysis_.failures.push_back("no tone heard");
        return analysis_;
    }
    figures.cycles = int(stretches.size());
    figures.first_tone_s = Seconds(stretches[0].onset);
    double scheduled_onset = figures.first_tone_s;
    for (size_t s = 0; s < stretches.size(); ++s) {
        CompareStretch(int(s), stretches[s], scheduled_onset);
        scheduled_onset += TimerTimes(StretchTones(int(s)), options_.timer).stop + kGapS;
    }
    // A gap followed by silence to the end is taken to last its 25 ms.
    auto gap_end = [&](size_t s) {
        return s + 1 < stretches.size() ? Seconds(stretches[s + 1].onset)
                                        : Seconds(stretches[s].stop) + kGapS;
    };
    figures.first_gap_s = gap_end(0) - figures.first_tone_s;
    figures.second_cycle_s = stretches.size() > 1 ? gap_end(1) - gap_end(0) : NAN;
    const Error* worst_step = Worst(step_errors_);
    figures.step_error_worst_ms = worst_step ? fabs(worst_step->value) : NAN;
    figures.step_error_median_ms = Median(Magnitudes(step_errors_));
    const Error* worst_pitch = Worst(pitch_errors_);
    figures.pitch_error_worst_hz = worst_pitch ? fabs(worst_pitch->value) : NAN;
    figures.pitch_error_median_hz = Median(Magnitudes(pitch_errors_));
    figures.alias_db = alias_ > 0 ? 20 * log10(alias_) : NAN;
    figures.edge_step = Median(edge_steps_);
    figures.silent_at_end =
        Seconds(double(capture_.samples.size()) - stretches.back().stop) >= kGapS;

    const double expected_first_gap = TimerTimes(StretchTones(0), options_.timer).stop + kGapS;
    const double first_gap_error_ms = 1000 * (figures.first_gap_s - expected_first_gap);
    // Silence to the end after an unseen stop leaves the first gap's end unknown.
    const bool first_gap_known = stretches.size() > 1 || stretches[0].stop_seen;
    if (first_gap_known && fabs(first_gap_error_ms) > options_.step_tolerance_ms) {
        analysis_.failures.push_back(
            Describe("first gap ends %.3f s after the first tone, %.3f s expected",
                     figures.first_gap_s, expected_first_gap));
    }
    if (worst_step && fabs(worst_step->value) > options_.step_tolerance_ms) {
        analysis_.failures.push_back(
            Describe("%s: %+.3f ms off", worst_step->where.c_str(), worst_step->value));
    }
    if (worst_pitch && fabs(worst_pitch->value) > options_.pitch_tolerance_hz) {
        analysis_.failures.push_back(
            Describe("%s: %+.3f Hz off", worst_pitch->where.c_str(), worst_pitch->value));
    }
    if (!figures.silent_at_end) {
        analysis_.failures.push_back("the capture does not end in silence after a gap");
    }
    return analysis_;
}

// Silence in a coarse capture is the wave's middle level, as a mixer that
// plays nothing for a speaker that is off gives it, held within a small part
// of the wave's height for longer than any edge takes.
constexpr double kSilenceBand = 0.02;
constexpr double kShortestCoarseGapS = 0.002;
// The pitch is measured over windows of several steps, in the wail alone,
// where the tens of milliseconds such a model shifts the tones by change
// the pitch by well under one per cent; and away from the stretch's ends,
// which the model's blocks blur.
constexpr double kPitchWindowS = 0.1;
constexpr int kLowestWindowHz = 418;
constexpr double kPitchMarginS = 0.05;
// Half-cycles further than this part from the window's median are those cut
// short or drawn out by the wave's restart at a retune.
constexpr double kRestartedHalfCycle = 0.2;

struct Span {
    size_t from;  // samples
    size_t to;
};

// The runs of silence, in order, that last long enough not to be an edge's
// passage through the middle; the capture's own start counts whatever its
// length.
std::vector<Span> FindSilences(std::span<const double> samples, const Levels& levels,
                               int sample_rate) {
    const double silence = levels.Middle();
    const double band = kSilenceBand * levels.Height();
    const size_t shortest = size_t(kShortestCoarseGapS * sample_rate);
    std::vector<Span> silences;
    for (size_t k = 0; k < samples.size();) {
        size_t end = k;
        while (end < samples.size() && fabs(samples[end] - silence) <= band) {
            ++end;
        }
        if (end > k && (k == 0 || end - k >= shortest)) {
            silences.push_back({k, end});
        }
        k = std::max(end, k + 1);
    }
    return silences;
}

// The stretches of sound between the silences of a capture size samples
// long: the last silence runs to the capture's end, or the capture ends in
// sound.
std::vector<Span> SoundingStretches(const std::vector<Span>& silences, size_t size) {
    std::vector<Span> stretches;
    const bool starts_silent = !silences.empty() && silences[0].from == 0;
    size_t onset = starts_silent ? silences[0].to : 0;
    for (size_t s = starts_silent ? 1 : 0; s < silences.size(); ++s) {
        stretches.push_back({onset, silences[s].from});
        onset = silences[s].to;
    }
    if (silences.empty() || silences.back().to < size) {
        stretches.push_back({onset, size});
    }
    return stretches;
}

// Where, in seconds from the stretch's start, each of its tones is written.
std::vector<double> WriteTimes(const std::vector<Tone>& tones) {
    std::vector<double> times;
    double at = 0;
    for (const Tone& tone : tones) {
        times.push_back(at);
        at += tone.pause_ms / 1000.0;
    }
    times.push_back(at);
    return times;
}

// The mean of the pitches the tones are scheduled to play between from and
// to, weighted by how long each plays there; 0 when any of them is below
// kLowestWindowHz or the window runs past the last tone.
double ScheduledPitch(const std::vector<Tone>& tones, const std::vector<double>& writes,
                      double from, double to) {
    if (to > writes.back()) {
        return 0;
    }
    double sum = 0;
    for (size_t i = 0; i < tones.size(); ++i) {
        const double overlap = std::min(to, writes[i + 1]) - std::max(from, writes[i]);
        if (overlap <= 0) {
            continue;
        }
        if (tones[i].hz < kLowestWindowHz) {
            return 0;
        }
        sum += overlap * Pitch(tones[i].hz);
    }
    return sum / (to - from);
}

// The pitch heard from the edges between from and to (samples), leaving out
// the half-cycles a restart changed; 0 when there are too few.
double HeardPitch(const std::vector<double>& edges, double from, double to, double rate) {
    const auto first = std::lower_bound(edges.begin(), edges.end(), from);
    const auto last = std::upper_bound(edges.begin(), edges.end(), to);
    std::vector<double> halves;
    for (auto edge = first; edge + 1 < last; ++edge) {
        halves.push_back(edge[1] - edge[0]);
    }
    const double median = Median(halves);
    double sum = 0;
    size_t count = 0;
    for (double half : halves) {
        if (fabs(half - median) <= kRestartedHalfCycle * median) {
            sum += half;
            ++count;
        }
    }
    return count < 4 ? 0 : rate * double(count) / (2 * sum);
}

// The siren as a coarse model renders it: the stretches between gaps, when
// each gap ends against its time, and the pitch of the wail over windows of
// several steps.
class CoarseAnalyser {
  public:
    CoarseAnalyser(const Capture& capture, const Options& options)
        : capture_(capture), rate_(capture.sample_rate), options_(options) {}

    Analysis Run();

  private:
    void ComparePitch(int index, double start, double end);
    double Seconds(double samples) const { return samples / rate_; }

    const Capture& capture_;
    const double rate_;
    const Options options_;
    Analysis analysis_;
    std::vector<double> edges_;
    std::vector<Error> pitch_errors_;
};

void CoarseAnalyser::ComparePitch(int index, double start, double end) {
    const std::vector<Tone> tones = StretchTones(index);
    const std::vector<double> writes = WriteTimes(tones);
    const double last = Seconds(end - start) - kPitchMarginS - kPitchWindowS;
    for (double from = kPitchMarginS; from <= last; from += kPitchWindowS) {
        const double scheduled = ScheduledPitch(tones, writes, from, from + kPitchWindowS);
        if (scheduled == 0) {
            continue;
        }
        const double heard =
            HeardPitch(edges_, start + from * rate_, start + (from + kPitchWindowS) * rate_, rate_);
        const double error = heard == 0 ? -100 : 100 * (heard / scheduled - 1);
        pitch_errors_.push_back(
            {error, Describe("cycle %d, %.1f Hz heard at %.3f s, %.1f Hz scheduled", index + 1,
                             heard, Seconds(start) + from, scheduled)});
    }
}

Analysis CoarseAnalyser::Run() {
    Figures& figures = analysis_.figures;
    figures = Unmeasured(int(rate_));
    const std::vector<double>& samples = capture_.samples;
    const Levels levels = MeasureLevels(samples);
    const std::vector<Span> silences = FindSilences(samples, levels, int(rate_));
    const bool all_silent =
        silences.size() == 1 && silences[0].from == 0 && silences[0].to == samples.size();
    const bool sounds = levels.Height() >= kQuietest && !all_silent;
    if (!sounds) {
        analysis_.failures.push_back("no tone heard");
        return analysis_;
    }
    edges_ = FindEdges(samples, levels, int(rate_));
    const std::vector<Span> stretches = SoundingStretches(silences, samples.size());
    figures.cycles = int(stretches.size());
    figures.first_tone_s = Seconds(double(stretches[0].from));
    figures.silent_at_end = Seconds(double(samples.size() - stretches.back().to)) >= kGapS;

    std::vector<Error> gap_errors;
    std::vector<double> gap_ends;
    double scheduled_end = 0;
    for (size_t s = 0; s < stretches.size(); ++s) {
        ComparePitch(int(s), double(stretches[s].from), double(stretches[s].to));
        scheduled_end += TimerTimes(StretchTones(int(s)), Timer::kPc).stop + kGapS;
        // A gap followed by silence to the end is taken to last its 25 ms.
        const double heard_end = s + 1 < stretches.size()
                                     ? Seconds(double(stretches[s + 1].from))
                                     : Seconds(double(stretches[s].to)) + kGapS;
        gap_ends.push_back(heard_end - figures.first_tone_s);
        gap_errors.push_back({1000 * (gap_ends.back() - scheduled_end),
                              Describe("gap %zu ends %.3f s after the first tone, %.3f s expected",
                                       s + 1, gap_ends.back(), scheduled_end)});
    }
    figures.first_gap_s = gap_ends[0];
    figures.second_cycle_s = gap_ends.size() > 1 ? gap_ends[1] - gap_ends[0] : NAN;
    const Error* worst_gap = Worst(gap_errors);
    figures.gap_error_worst_ms = fabs(worst_gap->value);
    const Error* worst_pitch = Worst(pitch_errors_);
    figures.pitch_error_worst_percent = worst_pitch ? fabs(worst_pitch->value) : NAN;
    figures.pitch_error_median_percent = Median(Magnitudes(pitch_errors_));

    for (const Error& gap : gap_errors) {
        if (fabs(gap.value) > options_.gap_tolerance_ms) {
            analysis_.failures.push_back(
                Describe("%s: %+.1f ms off", gap.where.c_str(), gap.value));
        }
    }
    if (!worst_pitch) {
        analysis_.failures.push_back("no stretch of the wail long enough to measure its pitch");
    } else if (fabs(worst_pitch->value) > options_.pitch_tolerance_percent) {
        analysis_.failures.push_back(
            Describe("%s: %+.2f%% off", worst_pitch->where.c_str(), worst_pitch->value));
    }
    if (!figures.silent_at_end) {
        analysis_.failures.push_back("the capture does not end in silence after a gap");
    }
    return analysis_;
}

void AddFigure(std::string& text, const char* name, double value, const char* format) {
    char line[80];
    if (isnan(value)) {
        snprintf(line, sizeof line, "%s nan\n", name);
    } else {
        char number[40];
        snprintf(number, sizeof number, format, value);
        snprintf(line, sizeof line, "%s %s\n", name, number);
    }
    text += line;
}

}  // namespace

Analysis Analyse(const Capture& capture, const Options& options) {
    return options.coarse ? CoarseAnalyser(capture, options).Run()
                          : Analyser(capture, options).Run();
}

std::string FormatFigures(const Figures& figures) {
    std::string text;
    AddFigure(text, "sample_rate", figures.sample_rate, "%.0f");
    AddFigure(text, "first_tone_s", figures.first_tone_s, "%.6f");
    AddFigure(text, "steps", figures.steps, "%.0f");
    AddFigure(text, "cycles", figures.cycles, "%.0f");
    AddFigure(text, "first_gap_s", figures.first_gap_s, "%.6f");
    AddFigure(text, "second_cycle_s", figures.second_cycle_s, "%.6f");
    AddFigure(text, "step_error_worst_ms", figures.step_error_worst_ms, "%.4f");
    AddFigure(text, "step_error_median_ms", figures.step_error_median_ms, "%.4f");
    AddFigure(text, "pitch_error_worst_hz", figures.pitch_error_worst_hz, "%.4f");
    AddFigure(text, "pitch_error_median_hz", figures.pitch_error_median_hz, "%.4f");
    AddFigure(text, "alias_db", figures.alias_db, "%.1f");
    AddFigure(text, "click_start", figures.click_start, "%.4f");
    AddFigure(text, "click_stop", figures.click_stop, "%.4f");
    AddFigure(text, "edge_step", figures.edge_step, "%.4f");
    AddFigure(text, "silent_at_end", figures.silent_at_end, "%.0f");
    AddFigure(text, "gap_error_worst_ms", figures.gap_error_worst_ms, "%.1f");
    AddFigure(text, "pitch_error_worst_percent", figures.pitch_error_worst_percent, "%.3f");
    AddFigure(text, "pitch_error_median_percent", figures.pitch_error_median_percent, "%.3f");
    return text;
}

}  // namespace analyse
