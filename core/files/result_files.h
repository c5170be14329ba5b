// Result files: the matrices a search writes for an input (the mixing matrix, the components and,
// when asked for, the separating matrix) replace the previous ones together, or not at all.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <itpp/base/mat.h>

#include "files/fault.h"
#include "files/result_recovery.h"

namespace ica {

struct ResultFile {
  std::string name;
  const itpp::mat* matrix;
  // What the caller knows is not there (a batch that listed the directory after putting back
  // what stopped runs left, and holds the input's lock) is not looked up: the partial and
  // replaced names, and the result itself.
  bool leftovers_known_absent = false;
  bool known_absent = false;
};

// Writes one matrix to an open partial file: write_matrix with the decimals asked for, or a test's
// stand-in that fails on purpose.
using MatrixWriter = std::function<Status(std::FILE* stream, const itpp::mat& matrix)>;

// Writes every result under its partial name, created exclusively and never through a link, and
// renames them into place only when all are complete and each partial file is still the one
// written (not removed or replaced meanwhile), in the steps result_recovery.h describes: the
// results renamed first are kept aside until the last one is in place and are put back when a
// later one cannot be, so that on failure the previous results stay as they were and no partial
// file is left, and a run stopped at any step leaves what recover_results puts back whole. The
// fault names the result that could not be written in `file`. A link, FIFO, device or directory
// in a result's place is refused and left as it is. Nothing is synced here: the batch makes the
// results durable with its checkpoint. `hook` is told of every step of the renaming (a test's).
Status write_results(const std::vector<ResultFile>& results, int decimals = 6,
                     const MatrixWriter& writer = {}, const StepHook& hook = {});

}  // namespace ica
