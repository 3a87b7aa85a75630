#include "siren.h"

#include "services.h"

namespace {

constexpr int16_t kRiseInStart = 30;
constexpr int16_t kRiseInTop = 419;
constexpr int16_t kRiseTop = 629;
constexpr int16_t kFallBottom = 419;
constexpr uint16_t kRiseStepMs = 20;
constexpr uint16_t kFallStepMs = 17;
constexpr uint16_t kGapMs = 25;

// The one pitch of the whole run; each phase carries on from where the last
// one left it.
int16_t frequency;

void RiseTo(int16_t top) {
    while (frequency <= top) {
        ToneOn(frequency);
        Pause(kRiseStepMs);
        ++frequency;
    }
}

void FallTo(int16_t bottom) {
    while (frequency >= bottom) {
        ToneOn(frequency);
        Pause(kFallStepMs);
        --frequency;
    }
}

}  // namespace

void RunSiren() {
    frequency = kRiseInStart;
    RiseTo(kRiseInTop);
    do {
        RiseTo(kRiseTop);
        FallTo(kFallBottom);
        ToneOff();
        Pause(kGapMs);
    } while (!KeyWaiting());
    ToneOff();
}
