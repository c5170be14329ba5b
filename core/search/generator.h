// The library's random number generator as the batch uses it: a context per thread, whose state
// can be read, set, and derived from a seed and an input's place.
#pragma once

#include <cstdint>

#include "files/file_names.h"
#include "files/generator_state.h"

namespace ica {

// The calling thread's generator state.
GeneratorState generator_state();

// Sets the calling thread's generator to `state`.
void use_generator_state(const GeneratorState& state);

// The state an input of a seeded run starts from: the library's own seeding of a 32-bit number
// mixed from `seed` and the input's index and coordinate, so that an input's results depend on
// the seed and its place only, not on the inputs processed before it. Leaves the calling
// thread's generator in that state.
GeneratorState seeded_state(std::uint64_t seed, const InputIndex& where);

}  // namespace ica
