// Each component's share of the variance of the mixtures it was separated from, computed at unit
// scale: the exact power-of-two scaling the figures of components are computed at.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <itpp/base/mat.h>

namespace ica {

struct VarianceShares {
  // Percent, a share per component: the variance of a_k s_k summed over the channels, over the
  // summed channel variances of X. They add up to 100 only when the components are uncorrelated.
  // nullopt where the share is not a finite number (sums beyond the doubles).
  std::vector<std::optional<double>> shares;
  std::string fault;  // when X has no variance to share
};

// The shares of the components (rows of `components`) mixed by the columns of `mixing` into
// `mixtures`, which fit together as a read separation does.
VarianceShares variance_shares(const itpp::mat& mixtures, const itpp::mat& mixing,
                               const itpp::mat& components);

// The power of two that brings the largest magnitude of `values` into [0.5, 1); 0 for none.
int scale_exponent(const itpp::vec& values);

// `values` over 2^`exponent`: exact, so that the figures come out as they would without their
// sums overflowing for values beyond 1e77 or vanishing below 1e-77.
itpp::vec scaled_down(const itpp::vec& values, int exponent);

}  // namespace ica
