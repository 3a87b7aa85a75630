#pragma once

// The whole run: the message screen, the siren, the key that ends it. Never
// returns; the process ends through the services.
[[noreturn]] void RunProgram();
