/*
 * Turns numbers and messages into text, reads printed integers back, quotes CSV fields, converts
 * between Latin-1 and UTF-8, and reads a regular file whole. The functions share no state and may
 * be called in any order; they work on bytes and ASCII ranges. Where an input may be unfit, the
 * result is nullopt, and the caller words the fault.
 */
#include "files/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <limits>

namespace ica {

std::string format_text(const char* format, ...) {
  char small[256];
  std::va_list args;
  va_start(args, format);
  // The first vsnprintf uses up `args`, so a second pass over the same arguments needs its own
  // copy, taken before that call and ended on every path.
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string text;
  if (length < 0) {
    va_end(again);
    return text;
  }
  // The length leaves out the terminating null: 255 characters still fit the buffer, 256 need the
  // second pass.
  if (static_cast<size_t>(length) < sizeof small) {
    text.assign(small, static_cast<size_t>(length));
  } else {
    // One byte more than the text, as vsnprintf also writes a null; the last resize drops it
    // again.
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(length));
  }
  va_end(again);
  return text;
}

std::string shortest_text(double value) {
  char text[32];
  // to_chars writes no null, so the end it returns gives the length. The longest texts, such as
  // "-2.2250738585072014e-308", have 24 characters.
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

std::string fixed_text(double value) {
  // 1e308 has 309 digits before the point.
  char text[400];
  // Tiny values need the most room: 5e-324 is "0.", 323 zeros and a 5, 326 characters.
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, written.ptr);
}

std::optional<int> parse_printed_int(std::string_view text) {
  const std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
  // Refuses an empty text and a lone minus, where no digit follows.
  if (digits == text.size() || text == "-0") return std::nullopt;
  // "0" passes, "007" and "-05" do not.
  if (text[digits] == '0' && text.size() != digits + 1) return std::nullopt;
  long long value = 0;
  for (std::size_t i = digits; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // Stops long before a long long could overflow, yet lets 2147483648 through, since with a
    // minus it is the smallest int. The check after the sign refuses it without one.
    if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return std::nullopt;
  }
  if (digits == 1) value = -value;
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

std::string replaced_all(std::string text, const std::string& placeholder,
                         const std::string& value) {
  // The search goes on behind the inserted value, so a value that itself contains the placeholder
  // is not filled in again.
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

std::string csv_field(const std::string& field) {
  return field.find_first_of(",\"\r\n") == std::string::npos ? field : quoted_csv_field(field);
}

std::string quoted_csv_field(const std::string& field) {
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string utf8_from_latin1(std::string_view bytes) {
  std::string text;
  for (const char byte : bytes) {
    const unsigned char code = static_cast<unsigned char>(byte);
    if (code < 0x80) {
      text += byte;
    } else {
      // The top two bits go into the first byte and the low six into the second: 0xB5 becomes 0xC2
      // 0xB5.
      text += static_cast<char>(0xC0 | code >> 6);
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return text;
}

std::string latin1_from_utf8(std::string_view text, char replacement) {
  std::string bytes;
  const auto continuation = [&text](std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // Leads start at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms. A byte from 0xF8
    // up also gets a length here, but `whole` is false for it.
    const int length = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    bool whole = lead >= 0xC2 && lead < 0xF8;
    for (int k = 1; k < length && whole; ++k) whole = continuation(i + k);
    // Moves on by a single byte, so the bytes after a broken sequence are each looked at afresh.
    if (lead < 0x80 || !whole) {
      bytes += text[i];
      ++i;
      continue;
    }
    // Leads 0xC2 and 0xC3 cover U+0080 to U+00FF: 0xC3 0xA9 gives 3 << 6 | 0x29, which is 0xE9.
    if (length == 2 && lead < 0xC4) {
      bytes +=
          static_cast<char>((lead & 0x1F) << 6 | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
    } else {
      bytes += replacement;
    }
    i += static_cast<std::size_t>(length);
  }
  return bytes;
}

std::string lower_case(std::string_view text) {
  std::string lower(text);
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return lower;
}

std::string_view trimmed(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  // The result is a view into `text` and lives no longer than its characters.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::optional<std::size_t> ascii_or_micro_length(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i, ++characters) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    const bool micro =
        i + 1 < text.size() && ((ch == 0xC2 && static_cast<unsigned char>(text[i + 1]) == 0xB5) ||
                                (ch == 0xCE && static_cast<unsigned char>(text[i + 1]) == 0xBC));
    if (micro) {
      // Skips the sign's second byte, so "µV" counts two characters in three bytes.
      ++i;
    } else if (ch < 32 || ch > 126) {
      return std::nullopt;
    }
  }
  return characters;
}

std::string micro_as_u(std::string text) {
  for (const char* micro : {"\xC2\xB5", "\xCE\xBC"}) {
    for (std::size_t at; (at = text.find(micro)) != std::string::npos;) text.replace(at, 2, "u");
  }
  return text;
}

std::optional<std::string> read_text_file(const std::string& name) {
  // Opened without blocking, as a FIFO without a writer would block the open itself.
  const int descriptor = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return std::nullopt;
  struct stat status;
  std::optional<std::string> text;
  // Asks the open descriptor, not the name, so the file checked is the very file read.
  if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
    // Set before the first read, so an empty file gives an empty text and not nullopt.
    text.emplace();
    char block[4096];
    for (;;) {
      const ssize_t got = ::read(descriptor, block, sizeof block);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        // A failed read drops what came before it: a partial text is never returned.
        text.reset();
        break;
      }
      if (got == 0) break;
      text->append(block, static_cast<std::size_t>(got));
    }
  }
  ::close(descriptor);
  return text;
}

}  // namespace ica
