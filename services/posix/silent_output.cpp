// No sound at all: the timeline heard on the monotonic clock, so the waits
// keep the same pace and the program wakes as seldom.
#include "audio_output.h"

namespace audio {
namespace {

class SilentOutput : public Output {
  public:
    explicit SilentOutput(int64_t position) : position_(position) {}

    void Rendered(int64_t) override { Run(); }

    int64_t Heard() override {
        if (since_ < 0) {
            return position_;
        }
        const int64_t now = stopped_at_ >= 0 ? stopped_at_ : MonotonicNanoseconds();
        return position_ + SamplesIn(now - since_, kNanosecondsPerSecond);
    }

    Slept SleepUntilHeard(int64_t position, int wake_fd, int64_t give_up_at) override {
        Run();
        for (;;) {
            const int64_t heard = Heard();
            if (heard >= position) {
                return Slept::kHeard;
            }
            const int64_t now = MonotonicNanoseconds();
            if (now >= give_up_at) {
                return Slept::kTimedOut;
            }
            const int64_t to_go =
                std::min(DurationOf(position - heard, kNanosecondsPerSecond), give_up_at - now);
            if (SleepOn(-1, wake_fd, to_go / 1000000 + 1) == Woke::kCaller) {
                return Slept::kWoken;
            }
        }
    }

    int64_t Lead() const override { return 0; }

    void Suspend() override { stopped_at_ = MonotonicNanoseconds(); }
    void Resume() override {
        if (since_ >= 0 && stopped_at_ >= 0) {
            since_ += MonotonicNanoseconds() - stopped_at_;
        }
        stopped_at_ = -1;
    }

    void Drop() override {}

  private:
    void Run() {
        if (since_ < 0) {
            since_ = MonotonicNanoseconds();
        }
    }

    int64_t position_;    // heard when the clock started
    int64_t since_ = -1;  // when it started, in nanoseconds; -1: not yet
    int64_t stopped_at_ = -1;
};

}  // namespace

Output* OpenSilent(int64_t position) {
    return new SilentOutput(position);
}

}  // namespace audio
