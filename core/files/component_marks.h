// The columns of ica_components' CSV report that ica_clean reads back: each component's number
// and what the artefact rules marked it as.
#pragma once

#include <string>
#include <vector>

namespace ica {

extern const char* const kComponentColumn;  // "component"
extern const char* const kMarkedColumn;     // "marked": "eog", "ecg", "muscle", both, or empty

struct MarkedComponents {
  std::vector<int> components;  // counted from 1, ascending
  std::string fault;            // why `text` is no report with marks
};

// The components whose field under "marked" is not empty, from the CSV text of a report (a
// header row, then a row per component; CRLF or LF, fields quoted as RFC 4180 quotes them).
MarkedComponents read_marked_components(const std::string& text);

}  // namespace ica
