// Result files: the matrices a search writes for an input (the mixing matrix, the components and,
// when asked for, the separating matrix) replace the previous ones together, or not at all.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <itpp/base/mat.h>

#include "files/fault.h"

namespace ica {

struct ResultFile {
  std::string name;
  const itpp::mat* matrix;
};

// Writes one matrix to an open partial file: write_matrix with the decimals asked for, or a test's
// stand-in that fails on purpose.
using MatrixWriter = std::function<Status(std::FILE* stream, const itpp::mat& matrix)>;

// Removes what a killed run left of its writing (partial files, results kept aside), so that it
// does not outlive a run that never gets to write; a directory under such a name is left alone.
void remove_unfinished_results(const std::vector<std::string>& results);

// Writes every result under its partial name, created exclusively and never through a link, and
// renames them into place only when all are complete. The results renamed first are kept aside
// until the last one is in place and are put back when a later one cannot be: on failure the
// previous results stay as they were and no partial file is left. The fault names the result that
// could not be written in `file`. Nothing is synced here: the batch makes the results durable
// with its checkpoint.
Status write_results(const std::vector<ResultFile>& results, int decimals = 6,
                     const MatrixWriter& writer = {});

}  // namespace ica
