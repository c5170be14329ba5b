// Input matrices the library separates in a known way, and their text as a test writes it.
#pragma once

#include <string>

#include <itpp/base/mat.h>

namespace ica {

// The library's generator starts from this seed in a fresh process.
inline constexpr unsigned kLibraryDefaultSeed = 4257;

// Three non-Gaussian sources (a sine, a square wave and a sawtooth of amplitude 3) mixed into
// `rows` rows; rows above three repeat mixtures, so the rank stays three. `variant` changes the
// periods, so that inputs differ.
itpp::mat mixture(int rows, int columns, int variant);

// The matrix text file of `x`, one row per line, with enough digits to read back as written.
std::string matrix_text(const itpp::mat& x);

}  // namespace ica
