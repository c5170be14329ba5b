// The three matrices of one separation, read from their matrix text files at double precision
// and checked to fit together: the mixtures X (channels x samples), the mixing matrix A
// (channels x components) and the components S (components x samples).
#pragma once

#include <string>

#include <itpp/base/mat.h>

namespace ica {

struct Separation {
  itpp::mat mixtures;
  itpp::mat mixing;
  itpp::mat components;
  std::string fault;  // names the file and says why it was not read or does not fit
};

Separation read_separation(const std::string& mixtures_file, const std::string& mixing_file,
                           const std::string& components_file);

// The same with the components computed as W X from the unmixing matrix W (components x
// channels), so that a decomposition found on one recording (its high-passed copy, say) applies
// to another of the same channels (the raw recording).
Separation read_unmixed_separation(const std::string& mixtures_file, const std::string& mixing_file,
                                   const std::string& unmixing_file);

// The mixing and unmixing matrices of one decomposition, read from their matrix text files: A
// (channels x components) and W (components x channels), checked to be of one separation (W A
// the identity, to within the digits the files keep).
struct Decomposition {
  itpp::mat mixing;
  itpp::mat unmixing;
  std::string fault;  // names the file and says why it was not read or does not fit
};

Decomposition read_decomposition(const std::string& mixing_file, const std::string& unmixing_file);

}  // namespace ica
