#include "analysis.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <span>

#include "schedule.h"
#include "spectrum.h"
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
constexpr double kSpectrumMinimumHz = 550;
constexpr double kSpectrumMinimumS = 0.0165;
// Pitches a few hertz apart alias alike; every fourth such step is enough.
constexpr int kSpectrumEvery = 4;

struct Error {
    double value;
    std::string where;
};

std::string Describe(const char* format, auto... values) {
    char text[160];
    snprintf(text, sizeof text, format, values...);
    return text;
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return NAN;
    }
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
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

double LargestStep(std::span<const double> samples, double from, double to) {
    const long first = std::max(0L, long(floor(from)));
    const long last = std::min(long(samples.size()) - 1, long(ceil(to)));
    double largest = 0;
    for (long k = first; k < last; ++k) {
        largest = std::max(largest, fabs(samples[k + 1] - samples[k]));
    }
    return largest;
}

class Analyser {
  public:
    Analyser(const Capture& capture, const Tolerances& tolerances)
        : capture_(capture), rate_(capture.sample_rate), tolerances_(tolerances) {}

    Analysis Run();

  private:
    void CompareStretch(int index, const Stretch& stretch, double scheduled_onset);
    void MeasureSound(const Stretch& stretch, const std::vector<Step>& steps);
    double Seconds(double samples) const { return samples / rate_; }

    const Capture& capture_;
    const double rate_;
    const Tolerances tolerances_;
    Analysis analysis_;
    std::vector<Error> step_errors_;
    std::vector<Error> pitch_errors_;
    std::vector<double> edge_steps_;
    double alias_ = 0;
};

void Analyser::CompareStretch(int index, const Stretch& stretch, double scheduled_onset) {
    const std::vector<Tone> tones = StretchTones(index);
    const StretchTimes model = TimerTimes(tones);
    const std::vector<Step> steps = SplitSteps(stretch, int(rate_));
    analysis_.figures.steps += int(steps.size());
    MeasureSound(stretch, steps);

    size_t matched = 0;
    for (; matched < std::min(steps.size(), tones.size()); ++matched) {
        const Step& step = steps[matched];
        const int hz = tones[matched].hz;
        const double pitch = step.half_cycle > 0 ? rate_ / (2 * step.half_cycle) : NAN;
        if (!isnan(pitch) && lround(pitch) != hz) {
            analysis_.failures.push_back(
                Describe("cycle %d, step %zu at %.4f s: %.2f Hz heard, %d Hz expected", index + 1,
                         matched + 1, Seconds(step.start), pitch, hz));
            break;
        }
        if (!isnan(pitch)) {
            pitch_errors_.push_back(
                {pitch - Pitch(hz),
                 Describe("cycle %d, %d Hz at %.4f s", index + 1, hz, Seconds(step.start))});
        }
        if (index > 0 || matched > 0) {
            const double error = Seconds(step.start) - scheduled_onset - model.starts[matched];
            step_errors_.push_back({1000 * error, Describe("cycle %d, start of %d Hz at %.4f s",
                                                           index + 1, hz, Seconds(step.start))});
        }
        if (matched + 1 < steps.size()) {
            const double heard = Seconds(steps[matched + 1].start - step.start);
            const double expected = matched + 1 < tones.size()
                                        ? model.starts[matched + 1] - model.starts[matched]
                                        : model.stop - model.starts[matched];
            step_errors_.push_back(
                {1000 * (heard - expected), Describe("cycle %d, length of %d Hz at %.4f s",
                                                     index + 1, hz, Seconds(step.start))});
        }
    }
    if (matched == tones.size() && steps.size() == tones.size() && stretch.stop_seen) {
        const Step& last = steps.back();
        const double heard = Seconds(stretch.stop - last.start);
        step_errors_.push_back({1000 * (heard - (model.stop - model.starts.back())),
                                Describe("cycle %d, length of the last tone (%d Hz) at %.4f s",
                                         index + 1, tones.back().hz, Seconds(last.start))});
    }
    if (matched == std::min(steps.size(), tones.size()) && steps.size() != tones.size()) {
        analysis_.failures.push_back(Describe("cycle %d: %zu steps heard, %zu expected", index + 1,
                                              steps.size(), tones.size()));
    }
}

void Analyser::MeasureSound(const Stretch& stretch, const std::vector<Step>& steps) {
    const std::vector<double>& x = capture_.samples;
    const double reach = kClickReach * rate_;
    Figures& figures = analysis_.figures;
    figures.click_start =
        std::max(figures.click_start, LargestStep(x, stretch.onset - reach, stretch.onset + reach));
    figures.click_stop =
        std::max(figures.click_stop, LargestStep(x, stretch.stop - reach, stretch.stop + reach));
    for (double edge : stretch.edges) {
        if (edge - stretch.onset > reach && stretch.stop - edge > reach) {
            edge_steps_.push_back(LargestStep(x, edge - 3, edge + 3));
        }
    }
    int steady = 0;
    for (const Step& step : steps) {
        const double hz = step.half_cycle > 0 ? rate_ / (2 * step.half_cycle) : 0;
        if (hz < kSpectrumMinimumHz || Seconds(step.end - step.start) < kSpectrumMinimumS ||
            steady++ % kSpectrumEvery != 0) {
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
        figures = {int(rate_), NAN, 0, 0, NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN, true};
        analysis_.failures.push_back("no tone heard");
        return analysis_;
    }
    figures.cycles = int(stretches.size());
    figures.first_tone_s = Seconds(stretches[0].onset);
    double scheduled_onset = figures.first_tone_s;
    for (size_t s = 0; s < stretches.size(); ++s) {
        CompareStretch(int(s), stretches[s], scheduled_onset);
        scheduled_onset += TimerTimes(StretchTones(int(s))).stop + kGapS;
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

    const double expected_first_gap = TimerTimes(StretchTones(0)).stop + kGapS;
    const double first_gap_error_ms = 1000 * (figures.first_gap_s - expected_first_gap);
    if (fabs(first_gap_error_ms) > tolerances_.step_ms) {
        analysis_.failures.push_back(
            Describe("first gap ends %.3f s after the first tone, %.3f s expected",
                     figures.first_gap_s, expected_first_gap));
    }
    if (worst_step && fabs(worst_step->value) > tolerances_.step_ms) {
        analysis_.failures.push_back(
            Describe("%s: %+.3f ms off", worst_step->where.c_str(), worst_step->value));
    }
    if (worst_pitch && fabs(worst_pitch->value) > tolerances_.pitch_hz) {
        analysis_.failures.push_back(
            Describe("%s: %+.3f Hz off", worst_pitch->where.c_str(), worst_pitch->value));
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

Analysis Analyse(const Capture& capture, const Tolerances& tolerances) {
    return Analyser(capture, tolerances).Run();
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
    return text;
}

}  // namespace analyse
