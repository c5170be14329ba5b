// Pearson's correlation of two series of samples, the one every figure and artefact rule takes.
#pragma once

#include <optional>

#include <itpp/base/vec.h>

namespace ica {

// Pearson's correlation of two series of one length; nullopt when either has no variance or
// the sums leave the doubles. Each series is scaled by a power of two first, exactly, so that
// series beyond 1e154 or below 1e-154 correlate as they would at unit scale.
std::optional<double> correlation(const itpp::vec& first, const itpp::vec& second);

}  // namespace ica
