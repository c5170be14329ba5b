// The library's random generator state as the batch keeps and stores it: a thread's context as
// itpp::RNG_get_state gives it.
#pragma once

#include <itpp/base/vec.h>

namespace ica {

using GeneratorState = itpp::ivec;

}  // namespace ica
