/*
 * Walks the inputs of a batch in a fixed order, index by index and, on a grid, through all
 * coordinates of one index before the next. Indices 1 to 2 with coordinates 0 to 1 give (1,0),
 * (1,1), (2,0), (2,1). Counting, positions and the source all rest on this order, so they must
 * change together.
 */
#include "apps/input_walk.h"

#include "search/generator.h"

namespace ica {

InputWalk walk_of(const RunParameters& parameters, bool grid) {
  InputWalk walk{parameters.start_file_index, parameters.end_file_index, std::nullopt};
  if (grid) walk.coords = std::make_pair(parameters.start_coord, parameters.end_coord);
  return walk;
}

std::optional<InputIndex> first_input(const InputWalk& walk) {
  if (walk.start_index > walk.end_index) return std::nullopt;
  if (!walk.coords) return InputIndex{walk.start_index, std::nullopt};
  if (walk.coords->first > walk.coords->second) return std::nullopt;
  return InputIndex{walk.start_index, walk.coords->first};
}

// Expects an input of this walk: on a grid its coordinate is read without a test.
std::optional<InputIndex> input_after(const InputWalk& walk, const InputIndex& where) {
  // Compared before stepping, so that an end of INT_MAX still ends the walk.
  if (walk.coords && *where.coord < walk.coords->second) {
    return InputIndex{where.index, *where.coord + 1};
  }
  if (where.index >= walk.end_index) return std::nullopt;
  return InputIndex{where.index + 1,
                    walk.coords ? std::optional<int>(walk.coords->first) : std::nullopt};
}

// An input with a coordinate does not belong to a walk without them, nor the other way round.
bool walk_holds(const InputWalk& walk, const InputIndex& where) {
  if (where.index < walk.start_index || where.index > walk.end_index) return false;
  if (!walk.coords) return !where.coord;
  return where.coord && *where.coord >= walk.coords->first && *where.coord <= walk.coords->second;
}

namespace {

// Widened before subtracting, since the full int range has 2^32 values; -1 to 2 gives 4.
std::uint64_t span(int first, int last) {
  return first > last ? 0 : static_cast<std::uint64_t>(static_cast<std::int64_t>(last) - first) + 1;
}

}  // namespace

std::uint64_t input_count(const InputWalk& walk) {
  const std::uint64_t indices = span(walk.start_index, walk.end_index);
  return walk.coords ? indices * span(walk.coords->first, walk.coords->second) : indices;
}

// The input must lie in the walk, or a span of 0 would wrap when 1 is taken off. For (2,1) in the
// grid of indices 1 to 2 and coordinates 0 to 1 this is 1 * 2 + 1 = 3.
std::uint64_t inputs_before(const InputWalk& walk, const InputIndex& where) {
  const std::uint64_t indices = span(walk.start_index, where.index) - 1;
  if (!walk.coords) return indices;
  return indices * span(walk.coords->first, walk.coords->second) +
         span(walk.coords->first, *where.coord) - 1;
}

InputSource walk_source(const InputWalk& walk, std::optional<InputIndex> from,
                        std::optional<std::uint64_t> seed) {
  // The source keeps its own position, which each call moves on. Without a starting input it ends
  // at once, and the input is filled only when the call returns true.
  return [walk, next = from, seed](WalkInput& input) mutable {
    if (!next) return false;
    input.names = input_names(*next);
    input.start = seed ? std::optional<GeneratorState>(seeded_state(*seed, *next)) : std::nullopt;
    next = input_after(walk, *next);
    return true;
  };
}

}  // namespace ica
