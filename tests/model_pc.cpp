/*
 * Simulates the PC for a test: RunOn points the file-wide pointer at one ModelPc, and the platform
 * functions at the end pass the running program's calls to it. Time stands still except in Pause,
 * which adds to the clock and then moves the keystrokes now due from the pending list to the queue
 * the program reads. Speaker changes and looks at the queue are logged with that clock, for the
 * test to compare afterwards. A run ends by exception: Exit throws ProgramEnded, which RunOn turns
 * into its return value.
 */
#include "model_pc.h"

#include <algorithm>

namespace {

// The platform functions dereference this unchecked, so service calls belong inside the callback
// handed to RunOn, which sets it first.
ModelPc* model;

// Far longer than any test's run; a program still sounding by then would
// never have stopped.
constexpr uint64_t kRunawayMs = 10 * 60 * 1000;

}  // namespace

ModelPc::ModelPc(int columns, uint8_t attribute_under_cursor)
    : columns_(columns),
      attribute_under_cursor_(attribute_under_cursor),
      screen_(kRows, std::vector<Cell>(columns, Cell{' ', attribute_under_cursor})) {}

void ModelPc::PressKey(platform::Keystroke key, uint64_t at_ms) {
    pending_keys_.push_back({at_ms, key});
}

void ModelPc::PressCtrlBreak(uint64_t at_ms) {
    pending_keys_.push_back({at_ms, std::nullopt});
}

void ModelPc::PressCtrlBreakDuring(Call call, int nth) {
    break_during_ = {call, nth};
}

std::string ModelPc::RowText(int row) const {
    std::string text;
    for (const Cell& cell : screen_[row - 1]) {
        text += cell.character;
    }
    return text;
}

uint8_t ModelPc::Start() {
    ArriveKeysUpTo(0);
    return attribute_under_cursor_;
}

void ModelPc::ClearScreen(uint8_t attribute) {
    for (auto& row : screen_) {
        std::fill(row.begin(), row.end(), Cell{' ', attribute});
    }
    cursor_row_ = 0;
    cursor_column_ = 0;
}

void ModelPc::PutText(const char* text, uint8_t attribute) {
    for (; *text != '\0'; ++text) {
        PutCharacter(*text, attribute);
    }
    // Counted after the text is written, so a break scheduled for this call finds the whole piece
    // on the screen and the cursor behind it.
    CountCall(Call::PutText);
}

void ModelPc::NewLine(uint8_t attribute) {
    AdvanceLine(attribute);
    CountCall(Call::NewLine);
}

void ModelPc::PutCharacter(char character, uint8_t attribute) {
    screen_[cursor_row_][cursor_column_] = Cell{character, attribute};
    // Wraps as soon as the last column is filled, so the cursor is inside the screen again before
    // the next character is stored.
    if (++cursor_column_ == columns_) {
        AdvanceLine(attribute);
    }
}

void ModelPc::AdvanceLine(uint8_t attribute) {
    cursor_column_ = 0;
    if (++cursor_row_ < kRows) {
        return;
    }
    // Below the last line the cursor stays put and the screen scrolls: the top row goes and a
    // blank one in the given attribute comes in, keeping kRows rows.
    cursor_row_ = kRows - 1;
    screen_.erase(screen_.begin());
    screen_.push_back(std::vector<Cell>(columns_, Cell{' ', attribute}));
}

void ModelPc::CountCall(Call call) {
    const int count = call == Call::PutText ? ++put_text_calls_ : ++new_line_calls_;
    // Each kind has its own count from 1, and a count only grows, so a scheduled break strikes
    // once at most.
    if (break_during_ && *break_during_ == std::pair{call, count}) {
        CtrlBreak();
    }
}

void ModelPc::StartTone(uint16_t divisor) {
    sounding_ = true;
    speaker_.push_back({now_ms_, divisor, false});
}

void ModelPc::RetuneTone(uint16_t divisor) {
    speaker_.push_back({now_ms_, divisor, true});
}

void ModelPc::StopTone() {
    sounding_ = false;
    speaker_.push_back({now_ms_, 0, false});
}

void ModelPc::Pause(uint16_t milliseconds) {
    now_ms_ += milliseconds;
    ArriveKeysUpTo(now_ms_);
    if (now_ms_ > kRunawayMs) {
        throw RunawayRun{};
    }
}

bool ModelPc::KeyQueued() {
    key_checks_.push_back(now_ms_);
    return !queue_.empty();
}

platform::Keystroke ModelPc::ReadKey() {
    if (queue_.empty()) {
        // Nothing more will ever be typed: the program would wait for ever.
        throw RunawayRun{};
    }
    const platform::Keystroke key = queue_.front();
    queue_.pop_front();
    return key;
}

void ModelPc::EmptyKeyQueue() {
    queue_.clear();
}

void ModelPc::Exit(uint8_t code) {
    throw ProgramEnded{code};
}

void ModelPc::ArriveKeysUpTo(uint64_t time_ms) {
    // The sort must be stable: keys due at the same millisecond reach the queue in the order the
    // test pressed them.
    std::stable_sort(pending_keys_.begin(), pending_keys_.end(),
                     [](const TimedKey& a, const TimedKey& b) { return a.at_ms < b.at_ms; });
    auto arrived = pending_keys_.begin();
    for (; arrived != pending_keys_.end() && arrived->at_ms <= time_ms; ++arrived) {
        if (arrived->key) {
            queue_.push_back(*arrived->key);
        } else {
            CtrlBreak();
        }
    }
    pending_keys_.erase(pending_keys_.begin(), arrived);
}

void ModelPc::CtrlBreak() {
    // The 0/0 keystroke goes in after the clearing, so it is all the queue holds afterwards;
    // pending keys are untouched and still arrive later.
    queue_.clear();
    RaiseBreak();
    queue_.push_back({0, 0});
}

int RunOn(ModelPc& pc, const std::function<void()>& run) {
    model = &pc;
    try {
        run();
    } catch (const ProgramEnded& ended) {
        model = nullptr;
        return ended.code;
    }
    model = nullptr;
    throw ReturnedWithoutEnding{};
}

// The platform backend of the test programs: every call goes to the model.
namespace platform {

uint8_t Start() {
    return model->Start();
}
void ClearScreen(uint8_t attribute) {
    model->ClearScreen(attribute);
}
void PutText(const char* text, uint8_t attribute) {
    model->PutText(text, attribute);
}
void NewLine(uint8_t attribute) {
    model->NewLine(attribute);
}
void StartTone(uint16_t divisor) {
    model->StartTone(divisor);
}
void RetuneTone(uint16_t divisor) {
    model->RetuneTone(divisor);
}
void StopTone() {
    model->StopTone();
}
void Pause(uint16_t milliseconds) {
    model->Pause(milliseconds);
}
bool KeyQueued() {
    return model->KeyQueued();
}
Keystroke ReadKey() {
    return model->ReadKey();
}
void EmptyKeyQueue() {
    model->EmptyKeyQueue();
}
void Exit(uint8_t code) {
    model->Exit(code);
}

}  // namespace platform
