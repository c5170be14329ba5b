// The walk over the inputs a run's answers select, in order: a range of file indices, or a grid
// of indices (outer) and coordinates (inner, restarted for every index).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "apps/dialogue.h"
#include "batch/parallel_batch.h"
#include "files/file_names.h"

namespace ica {

struct InputWalk {
  int start_index = 0;
  int end_index = 0;
  std::optional<std::pair<int, int>> coords;  // the grid program's coordinate range
};

InputWalk walk_of(const RunParameters& parameters, bool grid);

// The first input of the walk, or after `where`; nullopt when there is none.
std::optional<InputIndex> first_input(const InputWalk& walk);
std::optional<InputIndex> input_after(const InputWalk& walk, const InputIndex& where);

bool walk_holds(const InputWalk& walk, const InputIndex& where);

// How many inputs the walk holds, and how many come before `where`.
std::uint64_t input_count(const InputWalk& walk);
std::uint64_t inputs_before(const InputWalk& walk, const InputIndex& where);

// The inputs from `from` on, each with the state a seeded run starts it from when `seed` is set.
InputSource walk_source(const InputWalk& walk, std::optional<InputIndex> from,
                        std::optional<std::uint64_t> seed);

}  // namespace ica
