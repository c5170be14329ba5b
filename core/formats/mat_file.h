// MATLAB .mat files through libmatio: one 2-D real numeric variable in, one double matrix out.
#pragma once

#include <matio.h>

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

// What the readers and writers of MAT files share.

// Routes libmatio's messages, whose default logger aborts the process on an error, to be kept for
// the next fault instead; call before the library is used.
void keep_matio_messages();

// " (what libmatio logged last)", or empty when it logged nothing since keep_matio_messages().
std::string matio_message_detail();

// MATLAB's name for the class of `variable`: "double", "char", "struct", "logical", ...
const char* mat_class_name(const matvar_t& variable);

// Where a version 5 or 4 file ends before the bytes it states, in words ("byte N: the file ends
// inside the element at byte M, ..."); empty when it does not (and for version 7.3, which HDF5
// checks itself). libmatio reads what is there of a cut matrix and leaves the rest as it found
// the memory.
std::string mat_file_cut_short(const std::string& file_name, int version);

// Owning handles, closed or freed on every path.
struct MatFile {
  mat_t* handle = nullptr;
  MatFile() = default;
  explicit MatFile(mat_t* file) : handle(file) {}
  MatFile(const MatFile&) = delete;
  MatFile& operator=(const MatFile&) = delete;
  ~MatFile() {
    if (handle) Mat_Close(handle);
  }
};

struct MatVariable {
  matvar_t* handle = nullptr;
  explicit MatVariable(matvar_t* variable) : handle(variable) {}
  MatVariable(const MatVariable&) = delete;
  MatVariable& operator=(const MatVariable&) = delete;
  ~MatVariable() {
    if (handle) Mat_VarFree(handle);
  }
  // Gives the variable up, to a structure that frees it.
  matvar_t* release() {
    matvar_t* variable = handle;
    handle = nullptr;
    return variable;
  }
};

}  // namespace ica
