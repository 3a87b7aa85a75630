/*
 * Shows the message, then sounds the siren until a key comes. StartServices must run first, as it
 * sets the attribute that the colour calls modify.
 */
#include "program.h"

#include "services.h"
#include "siren.h"

namespace {

constexpr uint8_t kLightGrey = 7;
constexpr uint8_t kLightRed = 12;
constexpr uint8_t kBlinking = 128;

constexpr const char kExclamation[] = "   Oh, God ....not again!";
constexpr const char kComplaint[] = "  And me in the middle of dessert...";

void ShowMessage() {
    SetForeground(kLightGrey);
    ClearScreen();
    PutNewLine();
    PutNewLine();
    SetForeground(kBlinking + kLightRed);
    PutText(kExclamation);
    SetForeground(kLightRed);
    PutText(kComplaint);
    PutNewLine();
}

}  // namespace

void RunProgram() {
    StartServices();
    ShowMessage();
    RunSiren();
    // RunSiren leaves its keystroke queued; this removes it.
    TakeKey();
    EndProgram(0);
}
