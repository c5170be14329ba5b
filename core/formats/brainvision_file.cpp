/*
 * Reads and writes BrainVision recordings, which are a text header, a binary data file and an
 * optional text marker file. Reading starts at the header: parse_ini splits it into sections,
 * parse_brainvision_header checks its values, and these name the companions and tell how
 * decode_brainvision_samples must take the bytes. The marker file goes through the same parse_ini
 * and needs the header's sample rate to turn positions into seconds. Writing goes the other way in
 * memory, with format_brainvision returning the three contents under names from
 * brainvision_companions. Failures travel as text in a fault member, with the partial result
 * emptied.
 */
#include "formats/brainvision_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

#include "files/file_names.h"
#include "files/input_file.h"
#include "files/text.h"

namespace ica {

namespace {

// ---------------------------------------------------------------- text

bool same_words(std::string_view a, std::string_view b) {
  // For the keyword values of the header, whose case is left to the exporter: "binary" and
  // "BINARY" are the same.
  return a.size() == b.size() && lower_case(a) == lower_case(b);
}

// The carriage return is taken from the end only, where splitting at '\n' leaves it on files with
// Windows line ends.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// Strict on purpose, since code_page_of decides by it between UTF-8 and Latin-1: overlong forms,
// surrogates, codes beyond 0x10FFFF and cut-off sequences all make the text not UTF-8. An empty
// text is UTF-8.
bool is_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      ++at;
      continue;
    }
    const int length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
    if (length == 0 || at + length > text.size()) return false;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. The bytes
    // C2 B5 give 2, then 2 << 6 | 0x35 = 0xB5, the micro sign.
    std::uint32_t code = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[at + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    // The smallest code that needs this length. E0 80 80 passes the lead and continuation tests
    // but gives 0, below 0x800, and is refused here.
    const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    at += length;
  }
  return true;
}

// Writes at most three bytes, enough for codes up to 0xFFFF. Its caller passes single bytes or
// entries of the 16-bit table, so nothing larger arrives. 0xB5 becomes C2 B5.
void append_utf8(std::string& text, std::uint32_t code) {
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | code >> 6);
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | code >> 12);
    text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// What a header's text is in: its Codepage, or Latin-1 where text said to be UTF-8 is not, as
// the Windows writers of old recordings left it.
enum class CodePage { utf8, latin1, windows1252 };

// Windows-1252's characters at 0x80..0x9F, where Latin-1 has control codes; 0 where it has none.
constexpr std::uint16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Text in UTF-8 passes unchanged. In the other two pages every byte is one character: Latin-1
// bytes are their own code, and Windows-1252 differs only at 0x80 to 0x9F. A byte its table has no
// character for keeps its own value, so the conversion cannot fail.
std::string as_utf8(std::string_view text, CodePage page) {
  if (page == CodePage::utf8) return std::string(text);
  std::string result;
  for (const char ch : text) {
    const unsigned char byte = static_cast<unsigned char>(ch);
    std::uint32_t code = byte;
    if (page == CodePage::windows1252 && byte >= 0x80 && byte < 0xA0 &&
        kWindows1252High[byte - 0x80] != 0) {
      code = kWindows1252High[byte - 0x80];
    }
    append_utf8(result, code);
  }
  return result;
}

// Commas in names are stored as "\1".
std::string unescaped(std::string_view field) {
  // Must run after fields_of has split the entry: "C3\1left" is one field that becomes "C3,left",
  // while unescaping first would cut it in two. A backslash before anything but 1 stays as it is.
  std::string result;
  for (std::size_t at = 0; at < field.size(); ++at) {
    if (field[at] == '\\' && at + 1 < field.size() && field[at + 1] == '1') {
      result += ',';
      ++at;
    } else {
      result += field[at];
    }
  }
  return result;
}

// Gives at least one field, even for an empty value, so callers may use fields[0] without a test.
// Empty fields keep their place: "Fp1,,0.1" has three. The views point into the text behind
// `value`, which must outlive them.
std::vector<std::string_view> fields_of(std::string_view value) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t comma = value.find(',');
    fields.push_back(trimmed(value.substr(0, comma)));
    if (comma == std::string_view::npos) return fields;
    value.remove_prefix(comma + 1);
  }
}

std::string line_text(int line) {
  return "line " + std::to_string(line) + ": ";
}

// ---------------------------------------------------------------- the INI-like text

struct Entry {
  std::string key;  // as the file spells it
  std::string value;
  int line = 0;
};

// Sections and keys by their lower-case names.
struct IniText {
  std::string first_line;
  std::map<std::string, std::map<std::string, Entry>> sections;
  int end_line = 0;  // where what is missing would be: after the last line
  std::string fault;

  // The section must be given in lower case, while the key is lowered here. The pointer leads into
  // the map and is good as long as this IniText lives unchanged.
  const Entry* find(const char* section, const std::string& key) const {
    const auto found = sections.find(section);
    if (found == sections.end()) return nullptr;
    const auto entry = found->second.find(lower_case(key));
    return entry == found->second.end() ? nullptr : &entry->second;
  }
  // A missing key and one with an empty value look alike here; callers that must tell them apart
  // use find().
  std::string value(const char* section, const char* key) const {
    const Entry* entry = find(section, key);
    return entry ? entry->value : std::string();
  }
  // For messages: a missing key is reported at the end of the text, so that a fault has a line to
  // name either way.
  int line(const char* section, const std::string& key) const {
    const Entry* entry = find(section, key);
    return entry ? entry->line : end_line;
  }
};

// KEY=VALUE lines in [Section]s after the identification line; lines starting with ';' or '#'
// are comments, and a [Comment] section is free text to the end, as BrainVision Recorder writes
// its amplifier settings and impedances there. A key given twice in a section is refused.
IniText parse_ini(std::string_view text) {
  IniText ini;
  // A byte order mark would otherwise stand before the identification line and make it
  // unrecognisable.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::string section;
  int line_number = 0;
  // The condition includes the end of the text, so an empty text still has a first line, which is
  // empty and fails the identification.
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = trimmed(text.substr(at, end - at));
    ++line_number;
    at = end + 1;
    if (line_number == 1) {
      ini.first_line = std::string(line);
      continue;
    }
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      // For "[Common Infos]" the bracket is at 13 and the 12 characters before it are the name.
      // Without a closing bracket the rest of the line is taken.
      const std::size_t close = line.find(']');
      section =
          lower_case(trimmed(line.substr(1, close == std::string_view::npos ? close : close - 1)));
      if (section == "comment") break;
      continue;
    }
    // The first equals sign divides the line, so a value may contain others. A line without one is
    // passed over.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, equals));
    Entry entry{std::string(key), std::string(trimmed(line.substr(equals + 1))), line_number};
    // A section enters the map with its first key, so one without entries is the same to callers
    // as one that is absent. emplace leaves the earlier entry in place, which lets the message
    // name its line.
    const auto [place, added] = ini.sections[section].emplace(lower_case(key), entry);
    if (!added) {
      ini.fault = line_text(line_number) + std::string(key) + " is given again (first on line " +
                  std::to_string(place->second.line) + ")";
      return ini;
    }
  }
  // Counted over the whole text, since the loop may have stopped at a [Comment] section. It is not
  // set when a key is repeated, so callers return that fault before they look up lines.
  ini.end_line = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  return ini;
}

// "Brain Vision Data Exchange Header File Version 1.0" and the variants exporters write: with or
// without the blank in BrainVision, "Core" or "V-Amp" after it, without "Exchange", a comma
// before the version, or no version. The major version, 0 for none, -1 for another line.
int identification_version(std::string_view line, const char* kind) {
  // Works by eating known words from the front of the lowered line. A take() whose result is
  // ignored marks an optional word; one that is tested marks a required word. "Brain Vision Data
  // Exchange Marker File, Version 1.0" with kind "marker" ends as "1.0" and gives 1.
  std::string text = lower_case(line);
  const auto take = [&text](const char* word) {
    if (text.rfind(word, 0) != 0) return false;
    text.erase(0, std::strlen(word));
    return true;
  };
  if (!take("brain vision") && !take("brainvision")) return -1;
  if (!take(" core")) take(" v-amp");
  if (!take(" data")) return -1;
  take(" exchange");
  if (!take((std::string(" ") + kind + " file").c_str())) return -1;
  take(",");
  if (text.empty()) return 0;
  if (!take(" version ")) return -1;
  // Only the digits up to the first other character count, so the minor version has no influence:
  // "2.5" gives 2.
  const std::size_t digits = text.find_first_not_of("0123456789");
  const std::optional<int> major = parse_number<int>(text.substr(0, digits));
  return major ? *major : -1;
}

struct TextCodePage {
  CodePage page = CodePage::utf8;
  std::string fault;
};

// The whole file is tested, not each name: one byte sequence that is not UTF-8 makes every name in
// it Latin-1. An absent Codepage is treated as UTF-8. An explicit ANSI or Latin-1 is believed
// without a test, as any bytes can be read in those.
TextCodePage code_page_of(const IniText& ini, std::string_view text) {
  TextCodePage result;
  const std::string name = lower_case(ini.value("common infos", "Codepage"));
  if (name.empty() || name == "utf-8" || name == "utf8") {
    if (!is_utf8(text)) result.page = CodePage::latin1;
  } else if (name == "ansi" || name == "cp1252" || name == "windows-1252") {
    result.page = CodePage::windows1252;
  } else if (name == "latin-1" || name == "latin1" || name == "iso-8859-1" || name == "iso8859-1") {
    result.page = CodePage::latin1;
  } else {
    result.fault = line_text(ini.line("common infos", "Codepage")) +
                   "Codepage=" + ini.value("common infos", "Codepage") +
                   ": UTF-8, ANSI and Latin-1 are read";
  }
  return result;
}

// "µV" as "uV", from either µ, and from UTF-8 bytes a Windows code page took apart ("Âµ").
std::string unit_text(std::string unit) {
  if (unit.empty()) return "uV";
  // This longer run must go first: its last two bytes are the plain UTF-8 micro sign, and
  // replacing only those would leave C3 82 in front. Each round shortens the text, so the loop
  // ends.
  for (std::size_t at; (at = unit.find("\xC3\x82\xC2\xB5")) != std::string::npos;) {
    unit.replace(at, 4, "u");
  }
  return micro_as_u(std::move(unit));
}

// A companion is named by a plain file name: the header cannot make the reader take another file
// of the machine.
std::string companion_refusal(const std::string& name) {
  // Both kinds of slash are refused, as headers come from Windows as well. An empty name passes,
  // because a recording may have no marker file; the header parser refuses an empty DataFile
  // itself.
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name == "." ||
      name == "..") {
    return "'" + name +
           "' names a file in another folder; the data and marker files are read from the "
           "header's own folder only";
  }
  return "";
}

// Needs only the size, so it can refuse before gigabytes are read; the decoder asks again for the
// bytes it is given. With 32 channels of INT_16 a frame is 64 bytes, so 6400 bytes are 100 samples
// and 6401 are refused. The parser guarantees at least one channel, hence a frame above 0.
std::string data_size_refusal(const BrainVisionHeader& header, std::uint64_t size) {
  const std::uint64_t bytes =
      static_cast<std::uint64_t>(brainvision_sample_bytes(header.sample_type));
  const std::uint64_t frame = header.channels.size() * bytes;
  if (size == 0 || size % frame != 0) {
    return line_text(header.data_file_line) + "the data file holds " + std::to_string(size) +
           " bytes, not a whole number of samples of " + std::to_string(header.channels.size()) +
           " channels of " + std::to_string(bytes) + " bytes";
  }
  const std::uint64_t samples = size / frame;
  if (header.data_points && static_cast<std::uint64_t>(*header.data_points) != samples) {
    return line_text(header.data_points_line) +
           "DataPoints=" + std::to_string(*header.data_points) + ", where the data file holds " +
           std::to_string(samples) + " samples of each channel";
  }
  // The matrix counts its columns in int, and the decoder narrows to it without a further test.
  if (samples > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
    return "more samples than a matrix can hold";
  }
  return "";
}

// ---------------------------------------------------------------- the companion files

// The whole file through its descriptor; a fault when it no longer has the size it was opened
// with.
BytesRead read_whole(const InputFile& file) {
  // Asking for one byte more than the file had at opening reveals growth as well as truncation:
  // either way the count differs from size().
  BytesRead read = file.read_at(0, static_cast<std::size_t>(file.size() + 1));
  if (read.fault.empty() && read.bytes.size() != file.size()) {
    read.fault = "the file changed while it was read";
  }
  return read;
}

// A companion opened as itself; a link could lead out of the header's folder.
std::string companion_fault(const InputFile& file) {
  return file.fault() == "is a symbolic link"
             ? file.fault() +
                   "; the data and marker files are read from the header's own folder only"
             : file.fault();
}

// The bytes the disk holds of a file with holes: a recording is written whole, and a file of
// gigabytes the disk does not hold is a trap for the reader's memory. Small files are left
// alone, as some file systems keep them inside their metadata.
std::optional<std::uint64_t> sparse_file_blocks(const InputFile& file) {
  // Status blocks count 512 bytes each. A file is reported when less than an eighth of it is
  // stored: 800 MiB with under 100 MiB on the disk. When the status cannot be had, nothing is
  // reported and the reading goes on.
  struct stat status;
  if (file.size() < (1u << 20) || ::fstat(file.descriptor(), &status) != 0) return std::nullopt;
  const std::uint64_t stored = static_cast<std::uint64_t>(status.st_blocks) * 512;
  if (stored >= file.size() / 8) return std::nullopt;
  return stored;
}

std::string two_digits(std::string_view digits) {
  return std::string(digits.substr(0, 2));
}

}  // namespace

int brainvision_sample_bytes(BrainVisionSampleType type) {
  return type == BrainVisionSampleType::int16 || type == BrainVisionSampleType::uint16 ? 2 : 4;
}

// Checks from the general to the particular, so that a file of another kind is told so before any
// single key is complained about. Keys that may be absent get the format's usual value; the
// channel count, interval, binary format, data file and each channel entry are required.
BrainVisionHeader parse_brainvision_header(std::string_view text) {
  BrainVisionHeader header;
  const auto fail = [&header](std::string fault) {
    header.fault = std::move(fault);
    header.channels.clear();
    return header;
  };
  IniText ini = parse_ini(text);
  const int version = identification_version(ini.first_line, "header");
  // 0, a line without a version, is accepted like 1 and 2.
  if (version < 0) {
    return fail("line 1: not 'BrainVision Data Exchange Header File': not a BrainVision header");
  }
  if (version > 2) {
    return fail("line 1: version " + std::to_string(version) + ": versions 1.0 and 2.0 are read");
  }
  if (text.find('\0') != std::string_view::npos) {
    return fail("it holds a NUL byte: not a text header");
  }
  if (!ini.fault.empty()) return fail(ini.fault);
  const TextCodePage page = code_page_of(ini, text);
  if (!page.fault.empty()) return fail(page.fault);
  const auto value = [&ini](const char* key) { return ini.value("common infos", key); };
  const auto at = [&ini](const char* section, const std::string& key) {
    return line_text(ini.line(section, key));
  };

  const std::string format = value("DataFormat");
  // An absent DataFormat counts as BINARY, and below an absent DataType as TIMEDOMAIN and an
  // absent DataOrientation as MULTIPLEXED.
  if (!format.empty() && !same_words(format, "BINARY")) {
    return fail(at("common infos", "DataFormat") + "DataFormat=" + format +
                ": only BINARY data is read");
  }
  const std::string orientation = value("DataOrientation");
  header.vectorized = same_words(orientation, "VECTORIZED");
  if (!orientation.empty() && !header.vectorized && !same_words(orientation, "MULTIPLEXED")) {
    return fail(at("common infos", "DataOrientation") + "DataOrientation=" + orientation +
                ": MULTIPLEXED and VECTORIZED are read");
  }
  const std::string type = value("DataType");
  if (!type.empty() && !same_words(type, "TIMEDOMAIN")) {
    return fail(at("common infos", "DataType") + "DataType=" + type +
                ": only TIMEDOMAIN data is read");
  }
  const std::optional<int> channels = parse_number<int>(value("NumberOfChannels"));
  // The upper limit bounds the loop over channels below and is the same one format_brainvision
  // keeps, so what it writes can be read.
  if (!channels || *channels < 1 || *channels > 4096) {
    return fail(at("common infos", "NumberOfChannels") +
                "NumberOfChannels needs a whole number from 1 to 4096");
  }
  const std::optional<double> interval = parse_number<double>(value("SamplingInterval"));
  // Written as a negated comparison so that NaN is refused as well.
  if (!interval || !(*interval > 0) || !std::isfinite(*interval)) {
    return fail(at("common infos", "SamplingInterval") +
                "SamplingInterval needs a positive number of microseconds");
  }
  // The interval is in microseconds: 4000 gives 1e6 / 4000 = 250 Hz.
  header.sample_rate = 1e6 / *interval;
  if (!(header.sample_rate >= 1e-3 && header.sample_rate <= 1e6)) {
    return fail(at("common infos", "SamplingInterval") +
                "SamplingInterval=" + value("SamplingInterval") + " gives " +
                fixed_text(header.sample_rate) + " Hz; rates from 0.001 to 1000000 Hz are read");
  }
  const std::string binary = ini.value("binary infos", "BinaryFormat");
  if (same_words(binary, "INT_16")) {
    header.sample_type = BrainVisionSampleType::int16;
  } else if (same_words(binary, "UINT_16")) {
    header.sample_type = BrainVisionSampleType::uint16;
  } else if (same_words(binary, "INT_32")) {
    header.sample_type = BrainVisionSampleType::int32;
  } else if (same_words(binary, "IEEE_FLOAT_32")) {
    header.sample_type = BrainVisionSampleType::float32;
  } else {
    return fail(at("binary infos", "BinaryFormat") + "BinaryFormat '" + binary +
                "': INT_16, UINT_16, INT_32 and IEEE_FLOAT_32 are read");
  }
  const std::string big_endian = ini.value("binary infos", "UseBigEndianOrder");
  // Absent means little-endian, which the writer relies on: it puts no such key into its header.
  header.big_endian = same_words(big_endian, "YES");
  if (!big_endian.empty() && !header.big_endian && !same_words(big_endian, "NO")) {
    return fail(at("binary infos", "UseBigEndianOrder") + "UseBigEndianOrder=" + big_endian +
                ": YES or NO");
  }
  // Optional; when given, data_size_refusal holds the data file to it. Its line is kept because
  // that comparison happens later, when this text is no longer at hand.
  if (const Entry* points = ini.find("common infos", "DataPoints")) {
    header.data_points = parse_number<std::int64_t>(points->value);
    header.data_points_line = points->line;
    if (!header.data_points || *header.data_points < 1) {
      return fail(line_text(points->line) + "DataPoints needs a whole number of samples");
    }
  }

  // Looks each channel up by number, so the order of the lines does not matter, but a gap does:
  // with NumberOfChannels=3, a missing Ch2 is refused.
  for (int c = 1; c <= *channels; ++c) {
    const std::string key = "Ch" + std::to_string(c);
    const Entry* entry = ini.find("channel infos", key);
    if (entry == nullptr)
      return fail(at("channel infos", key) + key + " is missing from [Channel Infos]");
    const std::vector<std::string_view> fields = fields_of(entry->value);
    BrainVisionChannel channel;
    channel.label = unescaped(as_utf8(fields[0], page.page));
    if (fields.size() > 1) channel.reference = unescaped(as_utf8(fields[1], page.page));
    // An absent or empty resolution leaves the default of BrainVisionChannel. Zero is refused, as
    // it would turn every sample of the channel into 0.
    if (fields.size() > 2 && !fields[2].empty()) {
      const std::optional<double> resolution = parse_number<double>(fields[2]);
      if (!resolution || *resolution == 0 || !std::isfinite(*resolution)) {
        return fail(line_text(entry->line) + entry->key + "'s resolution '" +
                    std::string(fields[2]) + "' needs a number other than 0");
      }
      channel.resolution = *resolution;
    }
    channel.unit = unit_text(fields.size() > 3 ? as_utf8(fields[3], page.page) : "");
    header.channels.push_back(std::move(channel));
  }
  // The loop above cannot see entries past the count. Ch33 with NumberOfChannels=32 means the
  // count is wrong, and the samples would be dealt to the wrong channels. Keys whose tail is not a
  // number are passed over.
  const auto described = ini.sections.find("channel infos");
  if (described != ini.sections.end()) {
    for (const auto& [key, entry] : described->second) {
      if (key.size() < 3 || key.compare(0, 2, "ch") != 0) continue;
      const std::optional<int> number = parse_number<int>(std::string_view(key).substr(2));
      if (number && *number > *channels) {
        return fail(line_text(entry.line) + entry.key +
                    " is beyond NumberOfChannels=" + std::to_string(*channels));
      }
    }
  }

  header.data_file = value("DataFile");
  header.data_file_line = ini.line("common infos", "DataFile");
  if (header.data_file.empty()) return fail(at("common infos", "DataFile") + "DataFile is missing");
  header.marker_file = value("MarkerFile");
  header.marker_file_line = ini.line("common infos", "MarkerFile");
  // Checked here, before any path is built from the names. They are used with the bytes the header
  // has, without conversion from its code page.
  for (const auto& [name, line] : {std::pair{header.data_file, header.data_file_line},
                                   std::pair{header.marker_file, header.marker_file_line}}) {
    const std::string refusal = companion_refusal(name);
    if (!refusal.empty()) return fail(line_text(line) + refusal);
  }
  return header;
}

// Turns stored bytes into physical values in three steps: find the sample by orientation, assemble
// its bytes by byte order, then interpret the word by type and multiply by the channel's
// resolution.
MatrixText decode_brainvision_samples(const BrainVisionHeader& header, std::string_view bytes) {
  MatrixText result;
  result.fault = data_size_refusal(header, bytes.size());
  if (!result.fault.empty()) return result;
  const int size = brainvision_sample_bytes(header.sample_type);
  const std::int64_t channels = static_cast<std::int64_t>(header.channels.size());
  const std::int64_t samples = static_cast<std::int64_t>(bytes.size()) / (channels * size);
  result.matrix.set_size(static_cast<int>(channels), static_cast<int>(samples));
  double* const values = result.matrix._data();
  const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::int64_t c = 0; c < channels; ++c) {
    const double resolution = header.channels[c].resolution;
    for (std::int64_t s = 0; s < samples; ++s) {
      // For channel 1 and sample 2 (both from 0) of 3 channels by 100 samples, multiplexed data
      // have it at 2 * 3 + 1 = 7, vectorized data at 1 * 100 + 2 = 102.
      const std::int64_t index = header.vectorized ? c * samples + s : s * channels + c;
      const unsigned char* const stored = data + index * size;
      std::uint32_t word = 0;
      for (int b = 0; b < size; ++b) {
        // Shifting by position makes the result independent of the machine's own byte order. The
        // bytes 12 34 give 0x1234 when big-endian, with shifts 8 and 0, and 0x3412 when
        // little-endian.
        const int shift = 8 * (header.big_endian ? size - 1 - b : b);
        word |= static_cast<std::uint32_t>(stored[b]) << shift;
      }
      double raw = 0;
      switch (header.sample_type) {
        case BrainVisionSampleType::int16:
          // The narrowing to 16 bits comes before the sign: 0xFFFF must become -1, while the
          // 32-bit word would give 65535.
          raw = static_cast<std::int16_t>(static_cast<std::uint16_t>(word));
          break;
        case BrainVisionSampleType::uint16:
          raw = static_cast<std::uint16_t>(word);
          break;
        case BrainVisionSampleType::int32:
          raw = static_cast<std::int32_t>(word);
          break;
        case BrainVisionSampleType::float32: {
          float number;
          // The word already has the float's bit pattern; copying it is the defined way to see it
          // as one, where a cast would convert the number.
          std::memcpy(&number, &word, sizeof number);
          raw = number;
          break;
        }
      }
      const double value = raw * resolution;
      // Tested after the multiplication, so it catches a NaN or infinity in the file as well as a
      // product that overflows.
      if (!std::isfinite(value)) {
        result.fault = "sample " + std::to_string(s + 1) + " of channel " + std::to_string(c + 1) +
                       " (" + header.channels[c].label + ") is not a finite number";
        result.matrix.set_size(0, 0);
        return result;
      }
      // itpp::mat stores column by column, so sample s of all channels is contiguous whatever the
      // orientation of the file was.
      values[s * channels + c] = value;
    }
  }
  return result;
}

// Events come out in seconds, ordered by onset. The start of the recording is taken from the New
// Segment markers, as the header has no place for it.
BrainVisionMarkers parse_brainvision_markers(std::string_view text, double sample_rate) {
  BrainVisionMarkers markers;
  const auto fail = [&markers](std::string fault) {
    markers.fault = std::move(fault);
    markers.events.clear();
    return markers;
  };
  const IniText ini = parse_ini(text);
  const int version = identification_version(ini.first_line, "marker");
  if (version < 0) {
    return fail(
        "line 1: not 'BrainVision Data Exchange Marker File': not a BrainVision marker file");
  }
  if (version > 2) {
    return fail("line 1: version " + std::to_string(version) + ": versions 1.0 and 2.0 are read");
  }
  if (text.find('\0') != std::string_view::npos)
    return fail("it holds a NUL byte: not a text file");
  if (!ini.fault.empty()) return fail(ini.fault);
  const TextCodePage page = code_page_of(ini, text);
  if (!page.fault.empty()) return fail(page.fault);
  const auto section = ini.sections.find("marker infos");
  // A marker file without entries is a recording without events, not a fault.
  if (section == ini.sections.end()) return markers;

  struct Numbered {
    std::int64_t number;
    const Entry* entry;
  };
  // The map orders keys as text, with mk10 before mk2, so the numbers are parsed and sorted. This
  // order decides which New Segment counts as first and how events of equal onset follow each
  // other. The pointers stay good because `ini` outlives the list.
  std::vector<Numbered> entries;
  for (const auto& [key, entry] : section->second) {
    if (key.size() < 3 || key.compare(0, 2, "mk") != 0) continue;
    const std::optional<std::int64_t> number =
        parse_number<std::int64_t>(std::string_view(key).substr(2));
    if (number) entries.push_back({*number, &entry});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Numbered& a, const Numbered& b) { return a.number < b.number; });
  for (const Numbered& numbered : entries) {
    const Entry& entry = *numbered.entry;
    const std::vector<std::string_view> fields = fields_of(entry.value);
    const std::string at = line_text(entry.line) + entry.key;
    if (fields.size() < 4) return fail(at + " needs a type, a description, a position and a size");
    const std::optional<std::int64_t> position = parse_number<std::int64_t>(fields[2]);
    if (!position) {
      return fail(at + "'s position '" + std::string(fields[2]) +
                  "' is not a whole number of samples");
    }
    // An empty size means a marker without extent; only text that is no number, or a negative one,
    // is refused.
    std::optional<std::int64_t> size = std::int64_t{0};
    if (!fields[3].empty()) size = parse_number<std::int64_t>(fields[3]);
    if (!size || *size < 0) {
      return fail(at + "'s size '" + std::string(fields[3]) + "' is not a whole number of samples");
    }
    const std::string type = unescaped(as_utf8(fields[0], page.page));
    RecordingEvent event;
    // Positions count from 1, so position 1 is onset 0, and position 501 at 250 Hz is 500 / 250 =
    // 2 seconds. The writer adds the 1 back.
    event.onset = static_cast<double>(*position - 1) / sample_rate;
    event.duration = static_cast<double>(*size) / sample_rate;
    // Type and description share one text; format_brainvision divides it again at the first slash.
    event.description = type + "/" + unescaped(as_utf8(fields[1], page.page));
    markers.events.push_back(std::move(event));
    // yyyymmddhhmmss and the microseconds.
    const bool dated = fields.size() > 5 && fields[5].size() == 20 &&
                       fields[5].find_first_not_of("0123456789") == std::string_view::npos;
    // The first dated segment, by marker number, gives the start; later ones mark resumed
    // recording and keep only their event. "20240305143012000000" gives "05.03.24" and "14.30.12".
    if (type == "New Segment" && dated && markers.start_date.empty()) {
      const std::string_view date = fields[5];
      markers.start_date = two_digits(date.substr(6)) + "." + two_digits(date.substr(4)) + "." +
                           two_digits(date.substr(2));
      markers.start_time = two_digits(date.substr(8)) + "." + two_digits(date.substr(10)) + "." +
                           two_digits(date.substr(12));
    }
  }
  std::stable_sort(
      markers.events.begin(), markers.events.end(),
      [](const RecordingEvent& a, const RecordingEvent& b) { return a.onset < b.onset; });
  return markers;
}

// Each companion is held to the header before its content is used. The samples are read last, so
// every cheaper reason to refuse comes first and a header-only call just stops before them. It
// still requires a data file of the right size and a readable marker file.
BiosignalRead read_brainvision(const std::string& file_name, bool header_only) {
  BiosignalRead result;
  const auto fail = [&result](std::string fault) {
    result.fault = std::move(fault);
    result.matrix.set_size(0, 0);
    result.header = RecordingHeader();
    return result;
  };
  // Both texts are read whole into memory, so their size is tested before reading.
  constexpr std::uint64_t kLongestHeader = 1 << 20;
  constexpr std::uint64_t kLongestMarkerFile = 64 << 20;
  std::string text;
  {
    const InputFile file(file_name);
    if (!file.fault().empty()) return fail(file.fault());
    if (file.size() > kLongestHeader) return fail("a header of more than 1 MiB is not read");
    BytesRead read = read_whole(file);
    if (!read.fault.empty()) return fail(read.fault);
    text = std::move(read.bytes);
  }
  const BrainVisionHeader header = parse_brainvision_header(text);
  if (!header.fault.empty()) return fail(header.fault);
  const std::string folder = directory_prefix(file_name);

  // Opened once and kept: the size test, the sparse test and the reading use the same descriptor,
  // so they speak of the same file. Links are refused for companions, while the header itself is
  // opened without that demand.
  const InputFile data(folder + header.data_file, Links::refused);
  const std::string data_at = line_text(header.data_file_line) + header.data_file + ": ";
  if (!data.fault().empty()) return fail(data_at + companion_fault(data));
  if (const std::string refusal = data_size_refusal(header, data.size()); !refusal.empty()) {
    return fail(refusal);
  }
  if (const std::optional<std::uint64_t> stored = sparse_file_blocks(data)) {
    return fail(data_at + "a sparse file of " + std::to_string(data.size()) + " bytes, of which " +
                std::to_string(*stored) + " are on the disk: not a recording");
  }

  BrainVisionMarkers markers;
  // No MarkerFile key is a recording without events. A marker file that is named but cannot be
  // read refuses the whole recording.
  if (!header.marker_file.empty()) {
    const InputFile file(folder + header.marker_file, Links::refused);
    const std::string marker_at = line_text(header.marker_file_line) + header.marker_file + ": ";
    if (!file.fault().empty()) return fail(marker_at + companion_fault(file));
    if (file.size() > kLongestMarkerFile) {
      return fail(marker_at + "a marker file of more than 64 MiB is not read");
    }
    const BytesRead marker_text = read_whole(file);
    if (!marker_text.fault.empty()) return fail(marker_at + marker_text.fault);
    markers = parse_brainvision_markers(marker_text.bytes, header.sample_rate);
    if (!markers.fault.empty()) return fail(header.marker_file + ": " + markers.fault);
  }

  RecordingHeader& recording = result.header;
  recording.sample_rate = header.sample_rate;
  for (const BrainVisionChannel& channel : header.channels) {
    recording.labels.push_back(channel.label);
    recording.units.push_back(channel.unit);
  }
  // The format's header gives no such fields that are read here, but the lists must be as long as
  // the labels to be indexed by channel.
  recording.transducers.resize(header.channels.size());
  recording.prefilterings.resize(header.channels.size());
  recording.start_date = std::move(markers.start_date);
  recording.start_time = std::move(markers.start_time);
  recording.events = std::move(markers.events);
  if (header_only) return result;

  const BytesRead bytes = read_whole(data);
  if (!bytes.fault.empty()) return fail(data_at + bytes.fault);
  MatrixText samples = decode_brainvision_samples(header, bytes.bytes);
  if (!samples.fault.empty()) return fail(samples.fault);
  result.matrix = std::move(samples.matrix);
  return result;
}

// ---------------------------------------------------------------- writing

namespace {

constexpr const char* kLineEnd = "\r\n";

// Names and descriptions go on one line, with their commas as "\1"; a text that is not UTF-8
// is taken as Latin-1, so that the file is what its Codepage says.
struct FieldText {
  std::string text;
  bool fits = true;
};

// Works bytewise, which suits UTF-8: bytes of its longer sequences are all 0x80 or above and
// cannot be taken for a comma or a line end. `fits` turns false for characters that have no coding
// on one line, and the caller must test it.
FieldText field_text(const std::string& value) {
  FieldText field;
  const std::string utf8 = is_utf8(value) ? value : as_utf8(value, CodePage::latin1);
  for (const char ch : utf8) {
    if (ch == '\r' || ch == '\n' || ch == '\0') field.fits = false;
    if (ch == ',') {
      field.text += "\\1";
    } else {
      field.text += ch;
    }
  }
  return field;
}

// The shortest interval text that reads back as the same rate, so that a recording read and
// written again keeps its SamplingInterval: whole picoseconds where they do, else the nearest
// double that does.
std::string interval_text(double sample_rate) {
  // 250 Hz gives 4000, which reads back at once. 44100 Hz gives 22.67573696..., whose rounding to
  // 22.675737 reads back as a slightly lower rate, so the doubles around the exact quotient are
  // tried.
  const double interval = 1e6 / sample_rate;
  const auto reads_back = [sample_rate](double candidate) {
    return 1e6 / candidate == sample_rate;
  };
  const double rounded = std::round(interval * 1e6) / 1e6;
  if (reads_back(rounded)) return fixed_text(rounded);
  double above = interval, below = interval;
  // The first round tries the quotient itself, the next three its neighbours on both sides. If
  // none reads back exactly, the quotient is written.
  for (int step = 0; step < 4; ++step) {
    if (reads_back(above)) return fixed_text(above);
    if (reads_back(below)) return fixed_text(below);
    above = std::nextafter(above, HUGE_VAL);
    below = std::nextafter(below, 0.0);
  }
  return fixed_text(interval);
}

// "dd.mm.yy" and "hh.mm.ss" as a New Segment's yyyymmddhhmmss000000; empty when they are not
// both whole. Two-digit years 85..99 are those of the 1900s, as EDF counts them.
std::string segment_date(const std::string& date, const std::string& time) {
  const auto digits = [](const std::string& text, std::size_t at) {
    return std::isdigit(static_cast<unsigned char>(text[at])) &&
           std::isdigit(static_cast<unsigned char>(text[at + 1]));
  };
  for (const std::string* part : {&date, &time}) {
    // The size test stands first because the others index up to the eighth character.
    if (part->size() != 8 || (*part)[2] != '.' || (*part)[5] != '.' || !digits(*part, 0) ||
        !digits(*part, 3) || !digits(*part, 6)) {
      return "";
    }
  }
  // Both sides are two digits, so comparing text is comparing numbers: "85" gives 1985 and "84"
  // gives 2084. With "05.03.24" and "14.30.12" the result is "20240305143012000000".
  const std::string century = date.compare(6, 2, "85") >= 0 ? "19" : "20";
  return century + date.substr(6, 2) + date.substr(3, 2) + date.substr(0, 2) + time.substr(0, 2) +
         time.substr(3, 2) + time.substr(6, 2) + "000000";
}

}  // namespace

// The paths say where to write, the names what the header states: "data/sub01.vhdr" gives the path
// "data/sub01.eeg" and the name "sub01.eeg". Names must be plain, as companion_refusal turns down
// any with a folder.
BrainVisionCompanions brainvision_companions(const std::string& header_file) {
  const std::size_t slash = header_file.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = header_file.rfind('.');
  // A dot before the last slash belongs to a folder: in "rec.v1/sub01" nothing is cut off.
  const std::string base = header_file.substr(
      0, dot == std::string::npos || dot < name_start ? header_file.size() : dot);
  BrainVisionCompanions companions;
  companions.data_path = base + ".eeg";
  companions.marker_path = base + ".vmrk";
  companions.data_name = companions.data_path.substr(name_start);
  companions.marker_name = companions.marker_path.substr(name_start);
  return companions;
}

// Builds all three contents before anything is returned, and a refusal at any point drops them
// all, so a caller never gets a header without its data. The limits on channels and rate are those
// of the parser.
BrainVisionFiles format_brainvision(const itpp::mat& matrix, const RecordingHeader& header,
                                    const std::string& data_file, const std::string& marker_file) {
  BrainVisionFiles files;
  const auto fail = [&files](std::string fault) {
    files = BrainVisionFiles();
    files.fault = std::move(fault);
    return files;
  };
  const int channels = matrix.rows();
  const int samples = matrix.cols();
  // An empty data file would be refused on reading, so it is not written.
  if (channels < 1 || samples < 1) return fail("there are no samples to write");
  if (channels > 4096) {
    return fail(std::to_string(channels) + " channels: a BrainVision header holds at most 4096");
  }
  const double rate = header.sample_rate;
  if (!(rate >= 1e-3 && rate <= 1e6)) {
    return fail("a sample rate of " + shortest_text(rate) +
                " Hz: BrainVision recordings are written at 0.001 to 1000000 Hz");
  }
  // Widened before multiplying, as the byte count can exceed an int: 256 channels of 3,000,000
  // samples are 3,072,000,000 bytes.
  files.data.resize(static_cast<std::size_t>(channels) * samples * 4);
  for (int s = 0; s < samples; ++s) {
    for (int c = 0; c < channels; ++c) {
      const double value = matrix(c, s);
      // The range is tested on the double, before the narrowing, so that a large finite value is
      // reported and not stored as an infinity.
      if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) {
        return fail(value_place(c, s, samples) +
                    (std::isfinite(value) ? " is beyond the range of the 32-bit floats"
                                          : " is not finite") +
                    ": BrainVision data are written as finite 32-bit floats");
      }
      const float stored = static_cast<float>(value);
      std::uint32_t word;
      std::memcpy(&word, &stored, sizeof word);
      // Multiplexed, as the header states: sample 2 of channel 1 among 3 channels starts at (2 * 3
      // + 1) * 4 = 28. The lowest byte goes first on any machine.
      const std::size_t at = (static_cast<std::size_t>(s) * channels + c) * 4;
      for (int b = 0; b < 4; ++b) files.data[at + b] = static_cast<char>(word >> (8 * b) & 0xFF);
    }
  }

  std::string& text = files.header;
  const auto line = [&text](const std::string& content) { text += content + kLineEnd; };
  line("Brain Vision Data Exchange Header File Version 1.0");
  line("");
  line("[Common Infos]");
  line("Codepage=UTF-8");
  line("DataFile=" + data_file);
  line("MarkerFile=" + marker_file);
  line("DataFormat=BINARY");
  line("; Data orientation: MULTIPLEXED=ch1,pt1, ch2,pt1 ...");
  line("DataOrientation=MULTIPLEXED");
  line("NumberOfChannels=" + std::to_string(channels));
  line("; Sampling interval in microseconds");
  line("SamplingInterval=" + interval_text(rate));
  line("");
  line("[Binary Infos]");
  line("BinaryFormat=IEEE_FLOAT_32");
  line("");
  line("[Channel Infos]");
  line("; Each entry: Ch<Channel number>=<Name>,<Reference channel name>,");
  line("; <Resolution in \"Unit\">,<Unit>, Future extensions..");
  line("; Fields are delimited by commas, some fields might be omitted (empty).");
  line("; Commas in channel names are coded as \"\\1\".");
  for (int c = 0; c < channels; ++c) {
    // A channel without a label is named by its number, counted from 1; a list of units shorter
    // than the channels gives the default unit.
    const FieldText label = field_text(
        c < static_cast<int>(header.labels.size()) ? header.labels[c] : std::to_string(c + 1));
    const std::string unit_given = c < static_cast<int>(header.units.size()) ? header.units[c] : "";
    const FieldText unit =
        field_text(unit_given.empty() || unit_given == "uV" ? kBrainVisionDefaultUnit : unit_given);
    if (!label.fits || !unit.fits) {
      return fail("the label or unit of channel " + std::to_string(c + 1) +
                  " holds a line break, which a BrainVision header cannot");
    }
    // The reference stays empty and the resolution is 1, because the floats are already in the
    // stated unit. Any other factor would scale them a second time on reading.
    line("Ch" + std::to_string(c + 1) + "=" + label.text + ",,1," + unit.text);
  }

  std::string& marks = files.markers;
  const auto mark = [&marks](const std::string& content) { marks += content + kLineEnd; };
  mark("Brain Vision Data Exchange Marker File, Version 1.0");
  mark("");
  mark("[Common Infos]");
  mark("Codepage=UTF-8");
  mark("DataFile=" + data_file);
  mark("");
  mark("[Marker Infos]");
  mark("; Each entry: Mk<Marker number>=<Type>,<Description>,<Position in data points>,");
  mark("; <Size in data points>, <Channel number (0 = marker is related to all channels)>");
  mark("; Fields are delimited by commas, some fields might be omitted (empty).");
  mark("; Commas in type or description text are coded as \"\\1\".");
  // Emptied once written, so only the first New Segment gets the date.
  std::string date = segment_date(header.start_date, header.start_time);
  for (std::size_t e = 0; e < header.events.size(); ++e) {
    const RecordingEvent& event = header.events[e];
    const std::size_t slash = event.description.find('/');
    // "Stimulus/S 1/2" becomes type "Stimulus" and description "S 1/2", since only the first slash
    // divides. A description without one becomes a Comment.
    const FieldText type =
        field_text(slash == std::string::npos ? "Comment" : event.description.substr(0, slash));
    const FieldText description = field_text(
        slash == std::string::npos ? event.description : event.description.substr(slash + 1));
    // Rounding goes to the nearest sample: an onset of 2 seconds at 250 Hz is position 501. An
    // onset between two samples therefore moves by up to half a sample.
    const double position = std::round(event.onset * rate) + 1;
    const double size = std::round(event.duration * rate);
    const std::string which = "event " + std::to_string(e + 1) + " (" + event.description + ")";
    if (!type.fits || !description.fits) {
      return fail(which + " holds a line break, which a marker file cannot");
    }
    // Below 9e15 a double still holds every whole number and the conversion to 64 bits is in
    // range. The negated form refuses NaN as well. A position may be negative, for an event before
    // the first sample; a size may not.
    if (!(std::fabs(position) < 9e15) || !(size >= 0 && size < 9e15)) {
      return fail(which + ": its onset or duration is beyond what a marker file holds");
    }
    std::string entry = "Mk" + std::to_string(e + 1) + "=" + type.text + "," + description.text +
                        "," + std::to_string(static_cast<std::int64_t>(position)) + "," +
                        std::to_string(static_cast<std::int64_t>(size)) + ",0";
    // The date is the sixth field, after the channel number 0, which is where
    // parse_brainvision_markers looks for it.
    if (type.text == "New Segment" && !date.empty()) {
      entry += "," + date;
      date.clear();
    }
    mark(entry);
  }
  return files;
}

}  // namespace ica
