// siren-analyse [--raw] [--check] [--dosbox-timer] [--step-tolerance-ms X]
//               [--pitch-tolerance-hz Y] FILE
// siren-analyse --coarse [--raw] [--check] [--gap-tolerance-ms X]
//               [--pitch-tolerance-percent Y] FILE
//
// Prints the figures of the siren heard in a capture, one a line. With
// --check, exits 1 (saying why on stderr) when the capture is not the siren
// on time; exits 2 when the file cannot be read. --dosbox-timer expects the
// timer as DOSBox 0.74 emulates it, which loads a new count after a high
// half-cycle differently from the PC's.
//
// --coarse is for a speaker model that cannot be timed step by step, such as
// QEMU 7.2's, which renders the tone in blocks and restarts its wave at every
// retune: it measures the cycles, when each gap ends (default tolerance
// 80 ms) and the pitch of the wail over 100 ms windows (default tolerance
// 2%), and no steps.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "analysis.h"
#include "capture.h"

namespace {

constexpr int kUnreadable = 2;
constexpr int kFailed = 1;

int Usage() {
    fprintf(stderr,
            "usage: siren-analyse [--raw] [--check] [--dosbox-timer] [--step-tolerance-ms X] "
            "[--pitch-tolerance-hz Y] FILE\n"
            "       siren-analyse --coarse [--raw] [--check] [--gap-tolerance-ms X] "
            "[--pitch-tolerance-percent Y] FILE\n");
    return kUnreadable;
}

std::optional<double> Number(const char* text) {
    char* end = nullptr;
    const double value = strtod(text, &end);
    if (end == text || *end != '\0' || !(value >= 0)) {
        return std::nullopt;
    }
    return value;
}

// The tolerance an option sets, or null when it sets none.
double* ToleranceNamed(const char* option, analyse::Options& options) {
    if (strcmp(option, "--step-tolerance-ms") == 0) {
        return &options.step_tolerance_ms;
    }
    if (strcmp(option, "--pitch-tolerance-hz") == 0) {
        return &options.pitch_tolerance_hz;
    }
    if (strcmp(option, "--gap-tolerance-ms") == 0) {
        return &options.gap_tolerance_ms;
    }
    if (strcmp(option, "--pitch-tolerance-percent") == 0) {
        return &options.pitch_tolerance_percent;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    bool raw = false;
    bool check = false;
    analyse::Options options;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        double* const tolerance = ToleranceNamed(argv[i], options);
        if (strcmp(argv[i], "--raw") == 0) {
            raw = true;
        } else if (strcmp(argv[i], "--check") == 0) {
            check = true;
        } else if (strcmp(argv[i], "--coarse") == 0) {
            options.coarse = true;
        } else if (strcmp(argv[i], "--dosbox-timer") == 0) {
            options.timer = analyse::Timer::kDosBox;
        } else if (tolerance && has_value) {
            const auto value = Number(argv[++i]);
            if (!value) {
                return Usage();
            }
            *tolerance = *value;
        } else if (argv[i][0] == '-' || path) {
            return Usage();
        } else {
            path = argv[i];
        }
    }
    if (!path) {
        return Usage();
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        fprintf(stderr, "siren-analyse: cannot read %s\n", path);
        return kUnreadable;
    }
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    const std::optional<analyse::Capture> capture =
        raw ? analyse::ParseRaw(bytes) : analyse::ParseWav(bytes);
    if (!capture) {
        fprintf(stderr, "siren-analyse: %s is not a 16-bit PCM WAV file\n", path);
        return kUnreadable;
    }
    const analyse::Analysis analysis = analyse::Analyse(*capture, options);
    fputs(analyse::FormatFigures(analysis.figures).c_str(), stdout);
    if (!check) {
        return 0;
    }
    for (const std::string& failure : analysis.failures) {
        fprintf(stderr, "siren-analyse: %s\n", failure.c_str());
    }
    return analysis.failures.empty() ? 0 : kFailed;
}
