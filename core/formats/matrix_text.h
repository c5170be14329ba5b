// Matrix text files at full precision: the batch programs' layout, read to double precision and
// written so that every value reads back exactly.
#pragma once

#include <string>
#include <string_view>

#include "formats/matrix_read.h"

namespace ica {

// Parses a matrix text file with the grammar and the faults of the batch programs' reader, but to
// double precision.
MatrixText parse_matrix_text(std::string_view text);

// The header "rows columns", then one line per row with its values in the shortest exact text,
// separated by a blank.
std::string format_matrix_text(const itpp::mat& matrix);

}  // namespace ica
