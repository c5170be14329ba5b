// NumPy .npy files: 2-D numeric arrays in, float64 arrays in C order out.
#pragma once

#include <string>
#include <string_view>

#include "formats/matrix_read.h"

namespace ica {

// Parses the bytes of a .npy file (format version 1.0, 2.0 or 3.0) holding a 2-D array of
// float32, float64 or 8- to 64-bit signed or unsigned integers, of either byte order and in C or
// Fortran order; the first axis becomes the rows. A fault starts with "byte N: ", the offset in
// the file it refers to. Values must be finite, and integers exactly representable as doubles.
MatrixText parse_npy(std::string_view bytes);

// The bytes of a version 1.0 .npy file holding `matrix` as little-endian float64 in C order,
// with the header padded to 64 bytes as NumPy pads it.
std::string format_npy(const itpp::mat& matrix);

}  // namespace ica
