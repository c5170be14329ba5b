#include "search/generator.h"

#include <itpp/base/random.h>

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
