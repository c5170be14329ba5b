// What a reader of any of the converter's formats got: a matrix, or where and why it failed.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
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

// How a fault names one value: "value (row 2, column 3)". Rows and columns count from 1 in
// messages, as every position the project names does.
inline std::string element_place(std::int64_t row, std::int64_t column) {
  return "value (row " + std::to_string(row + 1) + ", column " + std::to_string(column + 1) + ")";
}

// Sets `value` to the double of `number`; false with `why` set when that double is not exactly
// `number`. Beyond the bound the cast back would be undefined.
template <typename Integer>
bool exact_double(Integer number, double& value, std::string& why) {
  value = static_cast<double>(number);
  if (value >= std::ldexp(1.0, std::numeric_limits<Integer>::digits) ||
      static_cast<Integer>(value) != number) {
    why = std::to_string(number) + " has no exact double";
    return false;
  }
  return true;
}

}  // namespace ica
