// Channel label files: one label a line, in the order of the rows of the matrix they name, as
// ica_convert --labels writes them and ica_components, ica_clean and ica_plot read them; and the
// unit files of ica_convert --units, laid out alike.
#pragma once

#include <string>
#include <vector>

namespace ica {

std::string format_labels(const std::vector<std::string>& labels);

// A channel's unit a line, in the order of the rows, as ica_convert --units writes them: an
// empty line for a channel whose unit is not known.
std::string format_units(const std::vector<std::string>& units);

struct LabelRead {
  std::vector<std::string> labels;
  std::string fault;  // "FILE: ...", empty when read
};

// Reads a label file; a CRLF line end is taken as LF, and a last line without an end counts.
// An empty file, or one with an empty line, is refused.
LabelRead read_labels(const std::string& file_name);

// Reads the labels of the `channels` rows of `matrix_file`: a file with another count of labels
// is refused too, naming both counts.
LabelRead read_labels_of(const std::string& file_name, int channels,
                         const std::string& matrix_file);

// The index of the row that `reference` names: a 1-based row number, or else a label of
// `labels`; -1 when it names none.
int row_named(const std::string& reference, const std::vector<std::string>& labels, int rows);

}  // namespace ica
