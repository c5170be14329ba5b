// Input matrices the library separates in a known way, and their text as a test writes it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <itpp/base/mat.h>

namespace ica {

// A matrix row by row, as tests build and change them.
using Rows = std::vector<std::vector<double>>;

// The library's generator starts from this seed in a fresh process.
inline constexpr unsigned kLibraryDefaultSeed = 4257;

// `rows` mixtures of `sources` non-Gaussian sources of amplitude 3 (a sine, a square wave, a
// sawtooth, then the same at other periods), each weighted 1 in its own row and less in the
// others; more rows than sources keep the rank at the source count. `variant` shifts periods and
// weights, so that inputs differ.
Rows mixture(int rows, int sources, int columns, int variant = 0);

// Three sources mixed by a fixed full-rank matrix: no two principal directions can reproduce it
// within the threshold, all three reproduce it exactly.
Rows full_rank_mixture(int columns);

// A sine, a square wave and a Laplace source, then `gaussian_sources` Gaussian ones, of
// `columns` samples each, mixed into as many channels by a fixed matrix near the identity; the
// values are single-precision numbers, as a program reads them from its file. No separation can
// tell Gaussian sources apart, so with five of them the library's iterations wander: neither
// approach converges within 20 iterations from any of 40 generator states tried (the library's
// default among them), while with one both converge within 20 from each of them.
Rows gaussian_sources_mixture(int gaussian_sources, int columns);

// The matrix text file of `rows`, one row per line, with digits enough to read back the same
// single-precision values.
std::string matrix_file_text(const Rows& rows);

itpp::mat matrix_of(const Rows& rows);

// The bit pattern of a double, so that values compare exactly: signed zeros and NaNs included.
inline std::uint64_t bits_of(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// A finite double made of random bits, so that every exponent and both signs turn up; bits
// shifted right by 12 or more first give a subnormal value.
inline double random_finite_double(std::mt19937_64& random, int shift = 0) {
  double value;
  do {
    const std::uint64_t bits = random() >> shift;
    std::memcpy(&value, &bits, sizeof value);
  } while (!std::isfinite(value));
  return value;
}

}  // namespace ica
