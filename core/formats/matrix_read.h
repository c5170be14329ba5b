// What the readers of the converter's formats share: the matrix type they give, that of the
// matrix text files, and the exact conversion of a stored integer.
#pragma once

#include <cmath>
#include <limits>
#include <string>

#include "files/matrix_file.h"

namespace ica {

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
