// Result files: the mixing matrix and the components of a search replace the previous pair
// together, or not at all.
#pragma once

#include <string>

#include <itpp/base/mat.h>

namespace ica {

using MatrixWriter = bool (*)(const std::string& file_name, const itpp::mat& matrix);

// The name a result is written under before it is complete; a run killed mid-write leaves only
// this name behind, and the next processing of the same input removes it.
std::string partial_name(const std::string& result_name);

// Removes the partial files of both results that a killed run left behind, so that they do not
// outlive a run that never gets to write; a directory under such a name is left alone.
void remove_partial_results(const std::string& mixing_name, const std::string& component_name);

// Writes both matrices under their partial names and renames them into place only when both are
// complete. Returns the result name that could not be written, or an empty string; on failure no
// partial file is left and the previous results stay as they were.
std::string write_results(const std::string& mixing_name, const itpp::mat& mixing,
                          const std::string& component_name, const itpp::mat& components,
                          MatrixWriter writer);
std::string write_results(const std::string& mixing_name, const itpp::mat& mixing,
                          const std::string& component_name, const itpp::mat& components);

}  // namespace ica
