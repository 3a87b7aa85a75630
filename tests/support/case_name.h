// A parameterised test's cases each hold a name that says what the case is:
// ctest lists the case by it, and GoogleTest prints it wherever it would
// print the parameter's value.
#pragma once

#include <concepts>
#include <ostream>
#include <string>

// The first member of every case; a case table's rows start with the name:
// Case{"Name", ...}.
struct NamedCase {
    const char* name;
};

template <std::derived_from<NamedCase> Case>
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

inline constexpr auto CaseName = [](const auto& info) { return std::string(info.param.name); };
