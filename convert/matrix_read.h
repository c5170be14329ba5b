// What a reader of any of the converter's formats got: a matrix, or where and why it failed.
#pragma once

#include <string>

#include <itpp/base/mat.h>

namespace ica {

// When `fault` is empty, `matrix` holds the values with a channel per row; otherwise `fault`
// starts with the position it refers to (a line and field, a byte, a variable) and says what is
// wrong there, and `matrix` is empty.
struct MatrixRead {
  itpp::mat matrix;
  std::string fault;
};

}  // namespace ica
