// A plain model of the PC for whole runs of the program: a text screen of
// cells with a cursor, a key queue, a Ctrl-Break that a test schedules, and a
// log of tones on a virtual clock that only Pause moves.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform.h"
#include "program.h"

struct Cell {
    char character;
    uint8_t attribute;
};

// One change of the speaker: a tone starting or retuned, or silence
// (divisor 0), at a time in milliseconds of pauses.
struct SpeakerEvent {
    uint64_t time_ms;
    uint16_t divisor;
    bool retune;
};

enum class Call { PutText, NewLine };

class ModelPc {
  public:
    static constexpr int kRows = 25;

    ModelPc(int columns, uint8_t attribute_under_cursor);

    // Keys pressed before the program starts or after a number of
    // milliseconds of pauses.
    void PressKey(platform::Keystroke key, uint64_t at_ms = 0);
    // Ctrl-Break as the PC BIOS gives it: the queue emptied, the break
    // raised and the keystroke 0000h queued.
    void PressCtrlBreak(uint64_t at_ms);
    // Ctrl-Break pressed while the nth call of that kind (from 1) is running.
    void PressCtrlBreakDuring(Call call, int nth);

    Cell At(int row, int column) const { return screen_[row - 1][column - 1]; }
    std::string RowText(int row) const;
    int CursorRow() const { return cursor_row_ + 1; }
    int CursorColumn() const { return cursor_column_ + 1; }
    const std::vector<SpeakerEvent>& Speaker() const { return speaker_; }
    bool Sounding() const { return sounding_; }
    // Times at which the program looked at the key queue.
    const std::vector<uint64_t>& KeyChecks() const { return key_checks_; }
    const std::deque<platform::Keystroke>& Queue() const { return queue_; }
    uint64_t Now() const { return now_ms_; }

    // The platform calls, forwarded here from the platform functions.
    uint8_t Start();
    void ClearScreen(uint8_t attribute);
    void PutText(const char* text, uint8_t attribute);
    void NewLine(uint8_t attribute);
    void StartTone(uint16_t divisor);
    void RetuneTone(uint16_t divisor);
    void StopTone();
    void Pause(uint16_t milliseconds);
    bool KeyQueued();
    platform::Keystroke ReadKey();
    void EmptyKeyQueue();
    [[noreturn]] void Exit(uint8_t code);

  private:
    struct TimedKey {
        uint64_t at_ms;
        std::optional<platform::Keystroke> key;  // none: Ctrl-Break
    };

    void PutCharacter(char character, uint8_t attribute);
    void AdvanceLine(uint8_t attribute);
    void ArriveKeysUpTo(uint64_t time_ms);
    void CtrlBreak();
    void CountCall(Call call);

    int columns_;
    uint8_t attribute_under_cursor_;
    std::vector<std::vector<Cell>> screen_;
    int cursor_row_ = 0;
    int cursor_column_ = 0;
    std::deque<platform::Keystroke> queue_;
    std::vector<TimedKey> pending_keys_;
    std::optional<std::pair<Call, int>> break_during_;
    int put_text_calls_ = 0;
    int new_line_calls_ = 0;
    uint64_t now_ms_ = 0;
    bool sounding_ = false;
    std::vector<SpeakerEvent> speaker_;
    std::vector<uint64_t> key_checks_;
};

// Thrown by the model's Exit: the end of the run under test.
struct ProgramEnded {
    int code;
};

// The end of a run that never stopped by itself.
struct RunawayRun {};

// A run that came back instead of ending the process.
struct ReturnedWithoutEnding {};

// Runs the whole program, or another sequence of service calls, on the model
// and returns the exit code it ended with.
int RunOn(ModelPc& pc, const std::function<void()>& run = RunProgram);
