/*
 * Turns the text of a CSV report into the sorted numbers of its marked components. The text is cut
 * into lines, the header gives the positions of the two columns by name, and each later row is
 * checked against the header before its fields are used. The first fault ends the reading and may
 * leave numbers of earlier rows in the list, so a caller must look at the fault first.
 */
#include "files/component_marks.h"

#include <algorithm>
#include <optional>

#include "files/text.h"

namespace ica {

const char* const kComponentColumn = "component";
const char* const kMarkedColumn = "marked";

namespace {

// The fields of one row; nullopt when a quote is left open.
std::optional<std::vector<std::string>> csv_row(const std::string& line) {
  // Starting with one empty field makes an empty line one field, and "a,,b" three.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c != '"') {
        fields.back() += c;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        // A doubled quote inside quotes stands for one, so "a""b" in quotes gives a"b; the second
        // is skipped lest it close the field.
        fields.back() += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  if (quoted) return std::nullopt;
  return fields;
}

}  // namespace

MarkedComponents read_marked_components(const std::string& text) {
  MarkedComponents marked;
  std::vector<std::string> lines;
  // Lines are cut before quotes are read, so a field with a line break inside its quotes leaves a
  // quote open and is refused.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  if (lines.empty()) {
    marked.fault = "it is empty, not a report of ica_components --csv --find";
    return marked;
  }
  const std::optional<std::vector<std::string>> header = csv_row(lines[0]);
  const auto column = [&header](const char* name) -> int {
    if (!header) return -1;
    const auto found = std::find(header->begin(), header->end(), name);
    return found == header->end() ? -1 : static_cast<int>(found - header->begin());
  };
  const int number_column = column(kComponentColumn), marked_column = column(kMarkedColumn);
  if (number_column < 0 || marked_column < 0) {
    marked.fault = std::string("its header has no column '") +
                   (number_column < 0 ? kComponentColumn : kMarkedColumn) +
                   "': not a report of ica_components --csv --find";
    return marked;
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty() && i + 1 == lines.size()) break;
    const std::optional<std::vector<std::string>> row = csv_row(lines[i]);
    const std::string where = "line " + std::to_string(i + 1) + ": ";
    // Equal field counts also keep both column positions within the row.
    if (!row || row->size() != header->size()) {
      marked.fault = where + "not as many fields as the header";
      return marked;
    }
    const std::string& number = (*row)[number_column];
    // Digits only: "+3" or "-1" is refused before parsing.
    const std::optional<int> k = number.find_first_not_of("0123456789") == std::string::npos
                                     ? parse_number<int>(number)
                                     : std::nullopt;
    if (!k || *k < 1) {
      marked.fault = where + "'" + number + "' is no component number";
      return marked;
    }
    if (!(*row)[marked_column].empty()) marked.components.push_back(*k);
  }
  // Sorted first, because std::unique drops only neighbouring duplicates: 3, 1, 3 becomes 1, 3, 3
  // and then 1, 3.
  std::sort(marked.components.begin(), marked.components.end());
  marked.components.erase(std::unique(marked.components.begin(), marked.components.end()),
                          marked.components.end());
  return marked;
}

}  // namespace ica
