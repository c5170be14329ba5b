// printf-style formatting into a std::string, for the console and log lines, reading back what
// "%d" printed, filling in a text's placeholders, and the text of a small file.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace ica {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string
format_text(const char* format, ...);

// The shortest text that reads back as the same double ("0.5", "1e-07").
std::string shortest_text(double value);

// The shortest fixed-point text that reads back as the same double: "0.0001", where shortest_text
// gives "1e-04", for the readers that take no exponent.
std::string fixed_text(double value);

// An integer as "%d" writes it: an optional minus, no sign on zero, no leading zeros, within 32
// bits; nullopt for anything else.
std::optional<int> parse_printed_int(std::string_view text);

// `text` with every `placeholder` in it replaced by `value`.
std::string replaced_all(std::string text, const std::string& placeholder,
                         const std::string& value);

// A field of a CSV line as written: in quotes, with its own quotes doubled, when it holds a comma,
// a quote or a line end, else as it is; quoted_csv_field quotes any field.
std::string csv_field(const std::string& field);
std::string quoted_csv_field(const std::string& field);

// Latin-1 bytes as UTF-8 text, each byte the character of its code.
std::string utf8_from_latin1(std::string_view bytes);

// UTF-8 text as Latin-1 bytes: a character up to U+00FF as its byte, any other as `replacement`;
// a byte that begins no UTF-8 character is kept as it is, so that Latin-1 passes unchanged.
std::string latin1_from_utf8(std::string_view text, char replacement);

// `text` with its ASCII capitals in lower case, every other byte as it is.
std::string lower_case(std::string_view text);

// `text` without the characters of `blanks` at either end.
std::string_view trimmed(std::string_view text, std::string_view blanks);

// The number of characters of `text` when each is printable ASCII or a micro sign in UTF-8 (U+00B5
// or Greek U+03BC), the characters every recording format keeps in a unit; nullopt for any other.
std::optional<std::size_t> ascii_or_micro_length(std::string_view text);

// `text` with each micro sign in UTF-8 (U+00B5 or Greek U+03BC) written as "u": "µV" as "uV".
std::string micro_as_u(std::string text);

// The whole text of the file `name`; nullopt when it cannot be opened or read, or is not a regular
// file (a FIFO or a device is never read, so that nothing can block or never end).
std::optional<std::string> read_text_file(const std::string& name);

// The whole of `text` as a number, as std::from_chars reads it: an optional minus (none for an
// unsigned type), decimal digits, for a double also a fraction, an exponent, "inf" and "nan"; no
// blanks, no plus sign, no "0x". nullopt for an empty text, text left over or a value out of range.
template <typename Number>
std::optional<Number> parse_number(std::string_view text) {
  Number value{};
  const char* const end = text.data() + text.size();
  const std::from_chars_result read = std::from_chars(text.data(), end, value);
  if (text.empty() || read.ec != std::errc() || read.ptr != end) return std::nullopt;
  return value;
}

}  // namespace ica
