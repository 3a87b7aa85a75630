// The PC speaker's synthesis: where each edge of the square wave falls, how a
// retune waits for the next edge, the fades at start and stop, and how far
// below the tone its alias products stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "harmonics.h"
#include "speaker_synth.h"

namespace {

constexpr double kRate = SpeakerSynth::kSampleRate;
constexpr double kLatency = SpeakerSynth::kLatency;
constexpr double kAmplitude = SpeakerSynth::kAmplitude;

double HalfCycleSamples(uint16_t divisor) {
    return divisor / 2.0 / SpeakerSynth::kTimerClock * kRate;
}

std::vector<int16_t> Render(SpeakerSynth& synth, size_t count) {
    std::vector<int16_t> samples(count);
    synth.Render(samples.data(), count);
    return samples;
}

void Append(std::vector<int16_t>& to, const std::vector<int16_t>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// Where an edge of a band-limited wave lies, in samples: the centre of mass
// of the wave's differences around it, exact for a band-limited step.
double MeasuredEdge(const std::vector<int16_t>& wave, double near) {
    const int from = int(near) - SpeakerSynth::kStepHalfWidth - 2;
    const int to = int(near) + SpeakerSynth::kStepHalfWidth + 3;
    double moment = 0;
    double total = 0;
    for (int k = from; k < to; ++k) {
        const double difference = wave[k] - wave[k - 1];
        moment += difference * (k - 0.5);
        total += difference;
    }
    return moment / total;
}

// Counts the wave's changes of sign in [from, to), ignoring the ringing near
// silence.
int SignChanges(const std::vector<int16_t>& wave, size_t from, size_t to) {
    int changes = 0;
    int sign = 0;
    for (size_t k = from; k < to; ++k) {
        const int now = wave[k] > kAmplitude / 4 ? 1 : wave[k] < -kAmplitude / 4 ? -1 : 0;
        if (now != 0 && sign != 0 && now != sign) {
            ++changes;
        }
        if (now != 0) {
            sign = now;
        }
    }
    return changes;
}

// Checks the edges that lie clear of the start and of the wave's end, where
// an edge's shape is the step's alone, and that between the first and the
// last of them the wave has no other edges.
void ExpectEdgesAt(const std::vector<int16_t>& wave, const std::vector<double>& edges) {
    const double reach = SpeakerSynth::kStepHalfWidth + 3;
    std::vector<double> clear;
    for (double edge : edges) {
        if (edge > kLatency + SpeakerSynth::kRampHalfWidth + reach && edge + reach < wave.size()) {
            clear.push_back(edge);
        }
    }
    ASSERT_GE(clear.size(), 10u);
    for (double edge : clear) {
        EXPECT_NEAR(MeasuredEdge(wave, edge), edge, 0.01) << "edge due at sample " << edge;
    }
    const int between = SignChanges(wave, size_t(clear.front() + 3), size_t(clear.back() - 3));
    EXPECT_EQ(between, int(clear.size()) - 2);
}

struct Tone {
    uint16_t divisor;
    const char* name;
};

constexpr Tone kTones[] = {{39772, "30 Hz"}, {2847, "419 Hz"}, {1893, "630 Hz"}};

class SteadyTone : public testing::TestWithParam<Tone> {};

TEST_P(SteadyTone, EdgesFallAtTheirExactTimesBetweenSamples) {
    SpeakerSynth synth;
    synth.Start(GetParam().divisor);
    const std::vector<int16_t> wave = Render(synth, 24000);
    // The wave starts high at the instant of Start, kLatency samples in.
    const double half = HalfCycleSamples(GetParam().divisor);
    std::vector<double> edges;
    for (double edge = kLatency + half; edge < wave.size() - 40; edge += half) {
        edges.push_back(edge);
    }
    ExpectEdgesAt(wave, edges);
}

// A tone's case is named by its pitch: "30 Hz" becomes 30_Hz.
std::string ToneName(const testing::TestParamInfo<Tone>& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Tones, SteadyTone, testing::ValuesIn(kTones), ToneName);

struct Retune {
    uint16_t from;
    uint16_t to;
    size_t after;  // samples
};

class Retuning : public testing::TestWithParam<Retune> {};

TEST_P(Retuning, TakesEffectAtTheNextHalfCycleEdge) {
    const Retune retune = GetParam();
    SpeakerSynth synth;
    synth.Start(retune.from);
    std::vector<int16_t> wave = Render(synth, retune.after);
    synth.Retune(retune.to);
    Append(wave, Render(synth, 4800));

    const double instant = kLatency + retune.after;
    std::vector<double> edges;
    double edge = kLatency + HalfCycleSamples(retune.from);
    for (; edge < instant; edge += HalfCycleSamples(retune.from)) {
        edges.push_back(edge);
    }
    for (; edge < wave.size() - 40; edge += HalfCycleSamples(retune.to)) {
        edges.push_back(edge);
    }
    ExpectEdgesAt(wave, edges);
}

INSTANTIATE_TEST_SUITE_P(Steps, Retuning,
                         testing::Values(Retune{2840, 2847, 960},   // a rise's step
                                         Retune{1893, 1896, 816},   // a fall's step
                                         Retune{2847, 1893, 1000},  // a leap up
                                         Retune{1893, 39772, 500}),
                         [](const auto& info) {
                             const Retune& r = info.param;
                             return "from_" + std::to_string(r.from) + "_to_" +
                                    std::to_string(r.to) + "_after_" + std::to_string(r.after);
                         });

// A tone from its Start to its Stop, by sample.
struct Sounding {
    std::vector<int16_t> wave;
    double start;  // the instants, in samples of the wave
    double stop;
};

constexpr size_t kLeadIn = 480;

Sounding ToneOf(uint16_t divisor, size_t length, bool stop = true) {
    SpeakerSynth synth;
    Sounding tone;
    tone.wave = Render(synth, kLeadIn);
    tone.start = tone.wave.size() + kLatency;
    synth.Start(divisor);
    Append(tone.wave, Render(synth, length));
    tone.stop = tone.wave.size() + kLatency;
    if (stop) {
        synth.Stop();
    }
    Append(tone.wave, Render(synth, 960));
    return tone;
}

// Stops at several points of a half-cycle: just after an edge, where the
// ramp has no room, and further on, where it has more.
struct StopCase {
    uint16_t divisor;
    double after_edge;  // samples from the last edge to the stop
};

class Stopping : public testing::TestWithParam<StopCase> {
  protected:
    // A length that puts the stop after_edge samples after an edge.
    static Sounding Tone(bool stop = true) {
        const double half = HalfCycleSamples(GetParam().divisor);
        const size_t length = size_t(std::ceil(40 * half));
        const double past = std::fmod(double(length), half);
        const double shift = std::fmod(GetParam().after_edge - past + 2 * half, half);
        return ToneOf(GetParam().divisor, length + size_t(std::lround(shift)), stop);
    }
};

TEST_P(Stopping, SilentBeforeTheStartAndAfterTheStopHalfWayAtTheirInstants) {
    const Sounding tone = Tone();
    const double reach = SpeakerSynth::kRampHalfWidth + SpeakerSynth::kStepHalfWidth;
    for (size_t k = 0; k < tone.wave.size(); ++k) {
        if (k < tone.start - reach || k > tone.stop + reach) {
            ASSERT_EQ(tone.wave[k], 0) << "sample " << k;
        }
    }
    EXPECT_NEAR(tone.wave[size_t(tone.start)], kAmplitude / 2, 2);
    // Just after an edge the edge's own step is still ringing.
    const double settling =
        GetParam().after_edge < SpeakerSynth::kStepHalfWidth ? 0.03 * kAmplitude : 2;
    EXPECT_NEAR(std::abs(tone.wave[size_t(tone.stop)]), kAmplitude / 2, settling);
}

// Stops with room for a ramp after the last edge.
class StoppingClear : public Stopping {};

TEST_P(StoppingClear, LeavesTheLastEdgesShapeAsItWas) {
    ASSERT_GE(GetParam().after_edge, SpeakerSynth::kEdgeClearance);
    const Sounding stopped = Tone();
    const Sounding going_on = Tone(false);
    const double last_edge = stopped.stop - GetParam().after_edge;
    for (int k = int(last_edge) - 12; k <= int(last_edge) + 12; ++k) {
        EXPECT_NEAR(stopped.wave[k], going_on.wave[k], 4) << "sample " << k;
    }
}

constexpr StopCase kClearStops[] = {{2847, 20}, {2847, 40}, {2847, 56}, {1893, 30}, {39772, 400}};

std::string StopName(const testing::TestParamInfo<StopCase>& info) {
    return "divisor_" + std::to_string(info.param.divisor) + "_stopped_" +
           std::to_string(std::lround(info.param.after_edge)) + "_after_an_edge";
}

INSTANTIATE_TEST_SUITE_P(PointsOfAHalfCycle, Stopping,
                         testing::Values(StopCase{2847, 5}, kClearStops[0], kClearStops[1],
                                         kClearStops[2], kClearStops[3], kClearStops[4]),
                         StopName);
INSTANTIATE_TEST_SUITE_P(PointsOfAHalfCycle, StoppingClear, testing::ValuesIn(kClearStops),
                         StopName);

// The steepest a sample may change by in a ramp of the full length, and far
// less than a jump from silence to the wave's level.
constexpr double kSteepestRamp =
    kAmplitude * std::numbers::pi / 2 / (2 * SpeakerSynth::kRampHalfWidth) + 2;

double SteepestChange(const std::vector<int16_t>& wave, double around, double reach) {
    double steepest = 0;
    for (int k = int(around - reach); k < int(around + reach); ++k) {
        steepest = std::max(steepest, std::abs(double(wave[k + 1]) - wave[k]));
    }
    return steepest;
}

TEST(StartAndStop, RampWithoutAClickWhereTheyHaveRoom) {
    // 30 Hz, stopped in the middle of a half-cycle: no edge nearby.
    const Sounding tone = ToneOf(39772, 20 * 800 + 400);
    const double reach = SpeakerSynth::kRampHalfWidth + SpeakerSynth::kStepHalfWidth;
    EXPECT_LE(SteepestChange(tone.wave, tone.start, reach), kSteepestRamp);
    EXPECT_LE(SteepestChange(tone.wave, tone.stop, reach), kSteepestRamp);
}

TEST(StartAndStop, StartsRampUpBeforeTheFirstEdgeOfTheTonesAfterTheGap) {
    // 418 Hz, the first tone after each gap: room for a ramp of 0.9 ms.
    const Sounding tone = ToneOf(2854, 4800);
    EXPECT_LE(SteepestChange(tone.wave, tone.start, 30), kSteepestRamp * 1.2);
}

// The flat stretches between the steps are filled apart from the samples the
// steps reach into; where a piece of rendering ends must not matter: a run of
// starts, retunes and stops rendered in pieces of every size from one
// sample up is the same, sample for sample, as rendered in pauses.
TEST(Rendering, InPiecesOfAnySizeGivesTheSameSamples) {
    struct Call {
        enum { kStart, kRetune, kStop } kind;
        uint16_t divisor;
        size_t samples;  // rendered after the call
    };
    const std::vector<Call> calls = {
        {Call::kStart, 39772, 960}, {Call::kRetune, 2847, 960}, {Call::kRetune, 1893, 816},
        {Call::kRetune, 1896, 816}, {Call::kStop, 0, 1200},     {Call::kStart, 2854, 960},
        {Call::kStop, 0, 37},       {Call::kStart, 1893, 3},    {Call::kStop, 0, 1200}};
    const auto render = [&](size_t piece) {
        SpeakerSynth synth;
        std::vector<int16_t> wave;
        for (const Call& call : calls) {
            if (call.kind == Call::kStart) {
                synth.Start(call.divisor);
            } else if (call.kind == Call::kRetune) {
                synth.Retune(call.divisor);
            } else {
                synth.Stop();
            }
            for (size_t done = 0; done < call.samples; done += piece) {
                Append(wave, Render(synth, std::min(piece, call.samples - done)));
            }
        }
        return wave;
    };
    const std::vector<int16_t> whole = render(SIZE_MAX);
    for (const size_t piece : {1, 2, 7, 31, 32, 33, 100}) {
        EXPECT_EQ(render(piece), whole) << "in pieces of " << piece;
    }
}

// The samples are those the synthesis has always made, to the bit: what it
// renders for a long, varied run of starts, retunes and stops (the same
// pseudo-random run on every machine) hashes to the figure recorded when its
// tables were built the plain way, every point of the step response from the
// sine and cosine. A change that moves any sample by one shows here.
TEST(Rendering, GivesTheSamplesItAlwaysGave) {
    std::mt19937 random(20261225);
    uint64_t hash = 14695981039346656037u;  // FNV-1a, 64 bits
    for (int run = 0; run < 40; ++run) {
        SpeakerSynth synth;
        for (int call = 0; call < 100; ++call) {
            const uint32_t kind = random() % 3;
            const auto divisor = uint16_t(100 + random() % 40000);
            if (kind == 0) {
                synth.Start(divisor);
            } else if (kind == 1) {
                synth.Retune(divisor);
            } else {
                synth.Stop();
            }
            for (const int16_t sample : Render(synth, 1 + random() % 3000)) {
                hash = (hash ^ uint16_t(sample)) * 1099511628211u;
            }
        }
    }
    EXPECT_EQ(hash, 0x3a8bf8e7394424b0u);
}

// The strongest component that is no harmonic of the tone, in dB below
// the fundamental.
double AliasLevelBelowFundamental(uint16_t divisor) {
    constexpr size_t kSize = 1 << 16;
    SpeakerSynth synth;
    synth.Start(divisor);
    Render(synth, 4800);  // past the fade in
    const std::vector<int16_t> wave = Render(synth, kSize);

    std::vector<std::complex<double>> transform(kSize);
    for (size_t k = 0; k < kSize; ++k) {
        transform[k] = wave[k] * analyse::BlackmanHarris(k, kSize);
    }
    analyse::Transform(transform);

    const double fundamental = SpeakerSynth::kTimerClock / double(divisor);
    const double bin_hz = kRate / kSize;
    double fundamental_level = 0;
    double strongest_other = 0;
    for (size_t bin = 1; bin < kSize / 2; ++bin) {
        const double hz = bin * bin_hz;
        const double magnitude = std::abs(transform[bin]);
        const double harmonic = std::round(hz / fundamental);
        const bool on_harmonic =
            harmonic >= 1 && std::abs(hz - harmonic * fundamental) < 8 * bin_hz;
        if (harmonic == 1 && on_harmonic) {
            fundamental_level = std::max(fundamental_level, magnitude);
        } else if (!on_harmonic) {
            strongest_other = std::max(strongest_other, magnitude);
        }
    }
    return 20 * std::log10(fundamental_level / strongest_other);
}

TEST_P(SteadyTone, AliasProductsStayAtLeast60DbBelowTheFundamental) {
    const double level = AliasLevelBelowFundamental(GetParam().divisor);
    std::printf("alias products of a %s tone: %.1f dB below the fundamental\n", GetParam().name,
                level);
    EXPECT_GE(level, 60);
}

}  // namespace
