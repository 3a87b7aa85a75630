/*
 * Builds the siren as a list of timed divisors and turns it into samples, then into the bytes of a
 * raw or WAV capture. Draw first has Transitions work out every change of level at a fractional
 * sample position, then adds each change to the samples as a shaped step, and finally applies the
 * fades. Raw and Wav round the finished samples to 16 bits. HeardLikeQemu changes a schedule
 * before it is drawn, while QemuLike only supplies drawing settings, so a QEMU-like capture needs
 * both.
 */
#include "siren_signal.h"

#include <math.h>
#include <stdint.h>

#include <algorithm>

namespace siren_signal {
namespace {

constexpr double kTimerClock = 1193181;

// Both ends are included, in either direction; equal ends give one tone.
void Sweep(std::vector<Segment>& segments, int from, int to, double ms) {
    const int step = from <= to ? 1 : -1;
    for (int hz = from; hz != to + step; hz += step) {
        segments.push_back({Divisor(hz), ms});
    }
}

struct Transition {
    double at;  // in samples
    // The signed change from the level before. Added to the idle level in order, the heights give
    // the level at any point, and after a stop they sum to zero.
    double height;
    enum { kEdge, kStart, kStop } kind;
};

// The timer's output: a high half-cycle from each start, a new count at the
// first edge at or after it is written, silence at once on a stop.
std::vector<Transition> Transitions(const std::vector<Segment>& segments, const Drawing& drawing) {
    std::vector<Transition> transitions;
    const double high = drawing.offset + drawing.amplitude;
    const double low = drawing.offset - drawing.amplitude;
    double now = drawing.lead_s * drawing.sample_rate;
    double level = drawing.idle;
    bool sounding = false;
    double next_edge = 0;
    double half_cycle = 0;
    auto move_to = [&](double at, double to, auto kind) {
        transitions.push_back({at, to - level, kind});
        level = to;
    };
    for (const Segment& segment : segments) {
        const double end = now + segment.ms * drawing.sample_rate / 1000;
        if (segment.divisor == 0) {
            if (sounding) {
                move_to(now, drawing.idle, Transition::kStop);
            }
            sounding = false;
        } else {
            const double old_half_cycle = half_cycle;
            // A divisor spans a full cycle. At 48000 samples a second, 2847 gives a half-cycle of
            // about 57.27 samples.
            half_cycle = segment.divisor / 2.0 / kTimerClock * drawing.sample_rate;
            bool loading = sounding;  // the next edge loads the new count
            if (!sounding) {
                // A start discards any edge still pending from before the silence and counts its
                // first half-cycle from now.
                move_to(now, high, Transition::kStart);
                next_edge = now + half_cycle;
            } else if (drawing.restart_at_retune) {
                // A wave that is already high gets no transition; its high half-cycle is just
                // prolonged by the new next_edge.
                if (level != high) {
                    move_to(now, high, Transition::kEdge);
                }
                next_edge = now + half_cycle;
                loading = false;
            }
            sounding = true;
            // While the wave goes on sounding, next_edge carries over from the segment before, so
            // its first edge here still falls where the old count put it. An edge exactly at the
            // end is left to the next segment.
            while (next_edge < end) {
                const bool after_high = level == high;
                move_to(next_edge, after_high ? low : high, Transition::kEdge);
                const bool odd = loading && after_high && drawing.dosbox_timer;
                // Going from a count of 2000 to 1900, the low half-cycle lasts 1900 - 1000 = 900
                // clock ticks instead of 950. Later half-cycles are regular again.
                next_edge += odd ? 2 * half_cycle - old_half_cycle : half_cycle;
                loading = false;
            }
        }
        now = end;
    }
    if (sounding) {
        move_to(now, drawing.idle, Transition::kStop);
    }
    return transitions;
}

double StepShape(Edges edges, double x) {
    if (edges == Edges::kPartialSample) {
        // Sample k covers k - 0.5 to k + 0.5. For an edge at 10.25, sample 10 gets a quarter of
        // the step and sample 11 all of it.
        return std::clamp(x + 0.5, 0.0, 1.0);
    }
    constexpr double kSlope = 2;  // samples: steep, yet with little above half the rate
    return 0.5 + 0.5 * erf(x / kSlope);
}

// Nine samples out, the slope is within a billionth of its final value, so cutting it off there
// leaves no step that 16 bits could show.
constexpr int kReach = 9;  // samples either side that an edge's slope spans

double RampShape(double width, double x) {
    return x <= -width / 2 ? 0 : x >= width / 2 ? 1 : (1 - cos(M_PI * (x / width + 0.5))) / 2;
}

// Full scale is lopsided: 1.0 would be 32768 and is held at 32767, while -1.0 fits as -32768.
int16_t ToSample(double value) {
    return int16_t(std::clamp(lround(value * 32768), -32768L, 32767L));
}

// Lowest byte first, keeping only the low size bytes: 0x1234 in two bytes becomes 34 12.
void Put(std::string& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes += char(value >> (8 * i) & 0xFF);
    }
}

}  // namespace

// Integer division rounds the count down, so the tone is never below the pitch asked for: 419 Hz
// gives 2847, or 419.10 Hz. hz must not be 0.
int Divisor(int hz) {
    return int(kTimerClock) / hz;
}

std::vector<Segment> Siren(int cycles) {
    std::vector<Segment> segments;
    Sweep(segments, 30, 419, 20);
    for (int cycle = 0; cycle < cycles; ++cycle) {
        // The opening rise has already played 419 Hz, so the first cycle goes on at 420. Later
        // ones follow a fall that ended on 419, and start at 418.
        Sweep(segments, cycle == 0 ? 420 : 418, 629, 20);
        Sweep(segments, 630, 419, 17);
        segments.push_back({0, kGapMs});
    }
    return segments;
}

std::vector<double> Draw(const std::vector<Segment>& segments, const Drawing& drawing) {
    double total_ms = 0;
    for (const Segment& segment : segments) {
        total_ms += segment.ms;
    }
    const size_t count =
        size_t((drawing.lead_s + drawing.tail_s + total_ms / 1000) * drawing.sample_rate);
    // The extra slot takes the heights of transitions that settle past the end of the capture; the
    // summing loop never reads it.
    std::vector<double> settled(count + 1, 0);
    std::vector<double> samples(count, 0);
    const std::vector<Transition> transitions = Transitions(segments, drawing);
    const double ramp = drawing.ramp_ms * drawing.sample_rate / 1000;
    for (const Transition& transition : transitions) {
        const bool ramped = ramp > 0 && transition.kind != Transition::kEdge;
        auto shape = [&](double x) {
            return ramped ? RampShape(ramp, x) : StepShape(drawing.edges, x);
        };
        // The extra sample makes up for centre being rounded, by up to half a sample, from the
        // true instant.
        const long reach = ramped ? long(ceil(ramp / 2)) + 1 : kReach;
        const long centre = lround(transition.at);
        for (long k = std::max(0L, centre - reach); k <= centre + reach && k < long(count); ++k) {
            samples[k] += transition.height * shape(double(k) - transition.at);
        }
        // Past its reach a transition counts in full. Noting its height once, for the running sum
        // below, saves adding it to every later sample. An edge at 12000 is shaped from 11991 to
        // 12009 and settles at 12010.
        settled[std::min<size_t>(count, size_t(std::max(0L, centre + reach + 1)))] +=
            transition.height;
    }
    double level = drawing.idle;
    for (size_t k = 0; k < count; ++k) {
        level += settled[k];
        samples[k] += level;
    }
    const double fade = drawing.fade_ms * drawing.sample_rate / 1000;
    for (const Transition& transition : transitions) {
        if (fade == 0 || transition.kind == Transition::kEdge) {
            continue;
        }
        const long first = std::max(0L, long(ceil(transition.at - fade / 2)));
        const long last = std::min(long(count) - 1, long(floor(transition.at + fade / 2)));
        for (long k = first; k <= last; ++k) {
            // Runs from 0 to 1 across the window and is one half at the transition. It scales the
            // distance from idle, so it has to follow the summing above.
            const double rise = (1 - cos(M_PI * (double(k) - transition.at + fade / 2) / fade)) / 2;
            const double gain = transition.kind == Transition::kStart ? rise : 1 - rise;
            samples[k] = drawing.idle + gain * (samples[k] - drawing.idle);
        }
    }
    return samples;
}

Drawing QemuLike() {
    // Designated initialisers must keep the order of the members in Drawing. Those left out keep
    // their defaults, such as the quarter second of silence at the end.
    return {.sample_rate = 32000,
            .edges = Edges::kPartialSample,
            .amplitude = 0.75,
            .restart_at_retune = true,
            .lead_s = 0};
}

std::vector<Segment> HeardLikeQemu(std::vector<Segment> segments) {
    constexpr int kCatchingUp = 3;  // tones
    for (size_t i = 1; i < segments.size(); ++i) {
        if (segments[i].divisor != 0) {
            continue;
        }
        segments[i - 1].ms += kQemuLateGapMs;
        segments[i].ms = kQemuHeardGapMs;
        for (size_t k = i + 1; k < segments.size() && k <= i + kCatchingUp; ++k) {
            // The gap ends 40 + 15 - 25 = 30 ms late, so each of the next three tones loses 10 ms
            // and the schedule is level again. Those tones must last longer than that. After the
            // last gap no tones follow, and the delay stays.
            segments[k].ms -= (kQemuLateGapMs + kQemuHeardGapMs - kGapMs) / kCatchingUp;
        }
    }
    return segments;
}

std::string Raw(const std::vector<double>& samples) {
    std::string bytes;
    for (double sample : samples) {
        Put(bytes, uint16_t(ToSample(sample)), 2);
    }
    return bytes;
}

std::string Wav(const std::vector<double>& samples, int channels, int sample_rate) {
    const uint32_t data_size = uint32_t(samples.size() * 2 * channels);
    std::string bytes = "RIFF";
    // The size counts what follows this field: 36 bytes of header and the data. 100 stereo samples
    // make 400 bytes of data and a size of 436.
    Put(bytes, 36 + data_size, 4);
    bytes += "WAVEfmt ";
    Put(bytes, 16, 4);
    Put(bytes, 1, 2);
    Put(bytes, channels, 2);
    Put(bytes, sample_rate, 4);
    Put(bytes, sample_rate * 2 * channels, 4);
    Put(bytes, 2 * channels, 2);
    Put(bytes, 16, 2);
    bytes += "data";
    Put(bytes, data_size, 4);
    for (double sample : samples) {
        for (int channel = 0; channel < channels; ++channel) {
            Put(bytes, uint16_t(ToSample(channel == 0 ? sample : -sample)), 2);
        }
    }
    return bytes;
}

}  // namespace siren_signal
