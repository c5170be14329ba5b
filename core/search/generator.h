// The library's random number generator as the batch uses it: a context per thread, whose state
// can be read, set, and derived from a seed and an input's place.
#pragma once

#include <cstdint>
#include <string>

#include "files/file_names.h"
#include "files/generator_state.h"

namespace ica {

// The calling thread's generator state.
GeneratorState generator_state();

// Sets the calling thread's generator to `state`, which must be one generator_state_fault takes:
// the library asserts on a state of another length and ends the process.
void use_generator_state(const GeneratorState& state);

// Why the library cannot take `state` for its generator; empty when it can. It must have the
// length of the library's own state, and its last number, the position of the next number within
// the block the generator makes at once, must lie within that block: the library reads from
// there without a check.
std::string generator_state_fault(const GeneratorState& state);

// Moves `state` on by `draws` uniform numbers, as Uniform_RNG::sample draws them. Within the block
// of numbers the generator made at once only the position moves, which needs no copy through the
// library's generator; past it the calling thread's generator draws them, and is left there.
void advance_by_uniform_numbers(GeneratorState& state, long long draws);

// The state an input of a seeded run starts from: the library's own seeding of a 32-bit number
// mixed from `seed` and the input's index and coordinate, so that an input's results depend on
// the seed and its place only, not on the inputs processed before it. Leaves the calling
// thread's generator in that state.
GeneratorState seeded_state(std::uint64_t seed, const InputIndex& where);

}  // namespace ica
