#pragma once

// Sounds the rising tone, then the wail until a keystroke is waiting. Returns
// with the speaker silent and the keystroke still queued.
void RunSiren();
