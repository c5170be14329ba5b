// What a batch knows is not there of an input's files, so that it does not look them up before
// it writes them: a look for a name that is not there takes the directory's lock, which the
// workers of a parallel batch would queue on for every input.
#pragma once

#include <array>

namespace ica {

// Known by a batch that listed the directory after putting back what stopped runs left of its
// inputs, whose indices its lock holds; a walk that listed nothing knows none.
struct AbsentFiles {
  bool log = false;
  std::array<bool, 3> results{};  // in the order of result_names()
  bool leftovers = false;         // the partial and replaced names of every result
};

}  // namespace ica
