// printf-style formatting into a std::string, for the console and log lines of the processing.
#pragma once

#include <string>

#if defined(__GNUC__)
namespace ica {

__attribute__((format(printf, 1, 2)))
#endif
std::string
format_text(const char* format, ...);

}  // namespace ica
