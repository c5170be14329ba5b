// MATLAB .mat files through libmatio: one 2-D real numeric variable in, one double matrix out.
#pragma once

#include <string>

#include "files/fault.h"
#include "formats/matrix_read.h"

namespace ica {

// The variable written when none is named.
inline const char* const kDefaultMatVariable = "X";

// Reads the variable `variable` of a .mat file (any version libmatio reads), or, when `variable`
// is empty, the file's only 2-D real numeric variable; a file with several or none is refused
// with the list of its variables. Faults start with "variable 'NAME': " when they concern one.
// Values must be finite, and integers exactly representable as doubles.
MatrixText read_mat(const std::string& file_name, const std::string& variable);

// Whether `name` can name a MATLAB variable: a letter, then letters, digits or underscores, 63
// characters at most.
bool is_mat_variable_name(const std::string& name);

// Writes `matrix` as the double variable `variable` of a new MAT 5 file (uncompressed), replacing
// whatever `file_name` held.
Status write_mat(const std::string& file_name, const itpp::mat& matrix,
                 const std::string& variable);

}  // namespace ica
