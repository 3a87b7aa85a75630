// A parameterised test's cases are listed by the name each case holds.
#pragma once

#include <string>

inline constexpr auto CaseName = [](const auto& info) { return std::string(info.param.name); };
