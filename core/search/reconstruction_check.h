// The reconstruction check: how far the mixing matrix times the components is from the input.
#pragma once

#include <cmath>
#include <ostream>
#include <vector>

#include <itpp/base/mat.h>

#include "files/reconstruction_error.h"

namespace ica {

// Whether an element whose input minus reconstruction is `difference` is flagged: beyond the
// threshold either way, or not a number, since a broken separation must never pass as a match.
inline bool is_flagged(double difference, double threshold = kErrorThreshold) {
  return std::fabs(difference) > threshold || std::isnan(difference);
}

// Compares `x` with `reconstruction` (same shape) element by element, row by row, and writes one
// "." to `console` per flagged element: one whose absolute difference exceeds the threshold, or
// whose difference is not a number.
ReconstructionError check_reconstruction(const itpp::mat& x, const itpp::mat& reconstruction,
                                         std::ostream& console, double threshold = kErrorThreshold);

// The same check of `x` against mixing * components (shapes that multiply to that of `x`), without
// forming the product: each element is computed as needed, summing over the components in
// order as the reference BLAS does. Returns the totals only; the caller shows error_count dots.
ReconstructionError check_reconstruction_of_product(const itpp::mat& x, const itpp::mat& mixing,
                                                    const itpp::mat& components,
                                                    double threshold = kErrorThreshold);
// The same with a threshold per row of `x`, `row_thresholds[r]` for the elements of row r.
ReconstructionError check_reconstruction_of_product(const itpp::mat& x, const itpp::mat& mixing,
                                                    const itpp::mat& components,
                                                    const std::vector<double>& row_thresholds);

}  // namespace ica
