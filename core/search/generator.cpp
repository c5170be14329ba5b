#include "search/generator.h"

#include <itpp/base/random.h>

#include "files/text.h"

namespace ica {

namespace {

// splitmix64's finaliser: every bit of the input reaches every bit of the output.
std::uint64_t mixed(std::uint64_t value) {
  value += 0x9e3779b97f4a7c15u;
  value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9u;
  value = (value ^ (value >> 27)) * 0x94d049bb133111ebu;
  return value ^ (value >> 31);
}

// The first generator object of a thread seeds the thread's context anew, which would override a
// state set before it; one is made first.
void seed_context() {
  const itpp::Uniform_RNG uniform;
}

}  // namespace

GeneratorState generator_state() {
  seed_context();
  GeneratorState state;
  itpp::RNG_get_state(state);
  return state;
}

void use_generator_state(const GeneratorState& state) {
  seed_context();
  itpp::RNG_set_state(state);
}

namespace {

// The state is the generator's N + 1 words of 128 bits, four numbers each, then the position of
// the next of the 2N doubles it makes at once (2N: all used, made anew on the next draw).
int block_of(int state_length) {
  return 2 * ((state_length - 1) / 4 - 1);
}

}  // namespace

std::string generator_state_fault(const GeneratorState& state) {
  const int length = generator_state().size();
  if (state.size() != length) {
    return format_text("its generator state has %d numbers, where the library's has %d",
                       state.size(), length);
  }
  const int block = block_of(length);
  const int position = state(length - 1);
  if (position < 0 || position > block) {
    return format_text("its generator state ends in %d, outside the generator's block of %d",
                       position, block);
  }
  return "";
}

void advance_by_uniform_numbers(GeneratorState& state, long long draws) {
  const int length = state.size();
  if (length > 1) {
    const long long position = state(length - 1);
    if (position >= 0 && draws >= 0 && draws <= block_of(length) - position) {
      state(length - 1) = static_cast<int>(position + draws);
      return;
    }
  }
  use_generator_state(state);
  itpp::Uniform_RNG uniform;
  for (long long draw = 0; draw < draws; ++draw) uniform.sample();
  state = generator_state();
}

GeneratorState seeded_state(std::uint64_t seed, const InputIndex& where) {
  std::uint64_t value = mixed(seed);
  value = mixed(value ^ static_cast<std::uint32_t>(where.index));
  // The single-index walk and coordinate 0 of the grid are told apart.
  value = mixed(value ^
                (where.coord ? (std::uint64_t{1} << 32) | static_cast<std::uint32_t>(*where.coord)
                             : std::uint64_t{0}));
  seed_context();
  itpp::RNG_reset(static_cast<unsigned>(value ^ (value >> 32)));
  return generator_state();
}

}  // namespace ica
