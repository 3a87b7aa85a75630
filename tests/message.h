// The message every run of the program shows, in its two pieces: the
// exclamation blinks, the complaint does not.
#pragma once

#include <string>

inline const std::string kExclamation = "   Oh, God ....not again!";
inline const std::string kComplaint = "  And me in the middle of dessert...";
