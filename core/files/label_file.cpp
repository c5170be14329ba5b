/*
 * Writes and reads lists of one label a line, and finds the row a user's reference means.
 * read_labels_of() adds a count check to read_labels(), and in both a fault comes with an empty
 * list.
 */
#include "files/label_file.h"

#include <algorithm>

#include "files/text.h"

namespace ica {

std::string format_labels(const std::vector<std::string>& labels) {
  std::string text;
  for (const std::string& label : labels) text += label + "\n";
  return text;
}

std::string format_units(const std::vector<std::string>& units) {
  // An empty unit becomes an empty line, which read_labels() would refuse.
  return format_labels(units);
}

LabelRead read_labels(const std::string& file_name) {
  LabelRead read;
  const std::optional<std::string> text = read_text_file(file_name);
  if (!text) {
    read.fault = file_name + ": cannot be read";
    return read;
  }
  std::size_t at = 0;
  int line = 1;
  while (at < text->size()) {
    std::size_t end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    std::string label = text->substr(at, end - at);
    // Done before the empty check, so a line holding only a carriage return is refused too.
    if (!label.empty() && label.back() == '\r') label.pop_back();
    if (label.empty()) {
      read.fault = file_name + ": line " + std::to_string(line) + ": empty label";
      read.labels.clear();
      return read;
    }
    read.labels.push_back(std::move(label));
    // After a final newline this equals the text's size and the loop ends, so "A\nB\n" gives two
    // labels, not a third empty one.
    at = end + 1;
    ++line;
  }
  if (read.labels.empty()) read.fault = file_name + ": no label in it";
  return read;
}

LabelRead read_labels_of(const std::string& file_name, int channels,
                         const std::string& matrix_file) {
  LabelRead read = read_labels(file_name);
  // An earlier fault is kept, not overwritten by a count of 0.
  if (read.fault.empty() && static_cast<int>(read.labels.size()) != channels) {
    read.fault = file_name + ": " + std::to_string(read.labels.size()) + " labels for the " +
                 std::to_string(channels) + " channels of " + matrix_file;
    read.labels.clear();
  }
  return read;
}

int row_named(const std::string& reference, const std::vector<std::string>& labels, int rows) {
  if (const std::optional<int> number = parse_printed_int(reference)) {
    // A number is never looked up as a label: "3" means index 2 even if a label reads "3", and one
    // out of range gives -1.
    return *number >= 1 && *number <= rows ? *number - 1 : -1;
  }
  const auto found = std::find(labels.begin(), labels.end(), reference);
  if (found == labels.end()) return -1;
  const int row = static_cast<int>(found - labels.begin());
  return row < rows ? row : -1;
}

}  // namespace ica
