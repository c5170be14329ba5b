/*
 * Turns the text of a position file into labelled directions, or into one fault that names the
 * first line refused. Each line is trimmed, split and counted before its fields are read as
 * numbers, and a refusal drops the positions gathered so far. Electrodes are compared through
 * electrode_name both when a second placing is refused and when position_of looks a label up, so a
 * parsed list holds at most one match for a label.
 */
#include "pictures/position_file.h"

#include <cmath>
#include <map>

#include "files/text.h"

namespace ica {

namespace {

constexpr std::string_view kBlanks = " \t\r";

bool is_blank(char c) {
  return kBlanks.find(c) != std::string_view::npos;
}

// With a comma, the fields are between the commas (a label may then hold blanks); otherwise
// between runs of blanks.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  if (line.find(',') != std::string::npos) {
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = line.find(',', start);
      // After the last comma, comma is npos and substr cuts the oversized count to the rest of the
      // line. Empty fields are kept, so "Cz,,0,1" still counts four fields and its empty x is what
      // gets reported.
      fields.emplace_back(trimmed(std::string_view(line).substr(start, comma - start), kBlanks));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return fields;
  }
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && is_blank(line[at])) ++at;
    const std::size_t start = at;
    while (at < line.size() && !is_blank(line[at])) ++at;
    // Nothing is pushed when only blanks were left, so a run of blanks makes no empty field,
    // unlike two commas in a row.
    if (at > start) fields.push_back(line.substr(start, at - start));
  }
  return fields;
}

}  // namespace

PositionFile parse_positions(const std::string& text, const std::string& file_name) {
  PositionFile file;
  // Clears what earlier lines placed, so a caller that sees a fault finds no partial list beside
  // it.
  const auto refuse = [&](int line, const std::string& why) {
    file.positions.clear();
    file.fault = file_name + ": line " + std::to_string(line) + ": " + why;
    return file;
  };
  std::map<std::string, int> lines_of;  // electrode name -> the line that placed it
  bool first = true;
  int number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line(trimmed(std::string_view(text).substr(start, end - start), kBlanks));
    start = end + 1;
    // Counted before blank and '#' lines are skipped, so the number in a fault is the line's place
    // in the text.
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = fields_of(line);
    if (fields.size() != 4) {
      return refuse(number,
                    std::to_string(fields.size()) + " fields where a label and x, y, z make 4");
    }
    double coordinates[3];
    int numbers = 0;
    for (int i = 0; i < 3; ++i) {
      const std::optional<double> value = parse_number<double>(fields[i + 1]);
      if (value) ++numbers;
      coordinates[i] = value.value_or(NAN);
    }
    // Only the first line that is neither blank nor a comment can be a header, and only when none
    // of its three coordinates parses. "label,x,y,z" is skipped, while "Cz,0,y,1" has two numbers
    // and is refused at y.
    const bool header = first && numbers == 0;
    first = false;
    if (header) continue;
    for (int i = 0; i < 3; ++i) {
      // Catches both the NAN put in for a field that did not parse and a parsed value that is
      // infinite.
      if (!std::isfinite(coordinates[i])) {
        return refuse(number, "'" + fields[i + 1] + "' is not a finite number (" +
                                  std::string(1, static_cast<char>('x' + i)) + " of " + fields[0] +
                                  ")");
      }
    }
    if (fields[0].empty()) return refuse(number, "no label");
    if (coordinates[0] == 0 && coordinates[1] == 0 && coordinates[2] == 0) {
      return refuse(number, fields[0] + " is at the centre of the head: it has no direction");
    }
    const std::string name = electrode_name(fields[0]);
    if (const auto earlier = lines_of.find(name); earlier != lines_of.end()) {
      return refuse(
          number, fields[0] + " is placed on line " + std::to_string(earlier->second) + " already");
    }
    lines_of[name] = number;
    file.positions.push_back({fields[0], {coordinates[0], coordinates[1], coordinates[2]}});
  }
  if (file.positions.empty()) file.fault = file_name + ": holds no positions";
  return file;
}

PositionFile read_positions(const std::string& file_name) {
  const std::optional<std::string> text = read_text_file(file_name);
  if (!text) return {{}, file_name + ": cannot be read"};
  return parse_positions(*text, file_name);
}

std::optional<HeadDirection> position_of(const std::vector<NamedPosition>& positions,
                                         const std::string& label) {
  const std::string name = electrode_name(label);
  for (const NamedPosition& position : positions) {
    if (electrode_name(position.label) == name) return position.direction;
  }
  return std::nullopt;
}

}  // namespace ica
