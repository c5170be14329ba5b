// printf-style formatting into a std::string, for the console and log lines, and reading back
// what "%d" printed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ica {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string
format_text(const char* format, ...);

// The shortest text that reads back as the same double ("0.5", "1e-07").
std::string shortest_text(double value);

// An integer as "%d" writes it: an optional minus, no sign on zero, no leading zeros, within 32
// bits; nullopt for anything else.
std::optional<int> parse_printed_int(std::string_view text);

}  // namespace ica
