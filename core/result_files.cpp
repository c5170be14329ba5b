#include "result_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "matrix_file.h"

namespace ica {

namespace {

// A rename would silently replace a result the user made read-only, and fails on a directory
// only after the other result has already been replaced; refuse both before writing anything.
bool can_replace(const std::string& name) {
  struct stat status;
  if (::lstat(name.c_str(), &status) != 0) return true;
  if (S_ISDIR(status.st_mode)) return false;
  return ::access(name.c_str(), W_OK) == 0;
}

bool write_matrix_file(const std::string& file_name, const itpp::mat& matrix) {
  return write_matrix(file_name, matrix);
}

}  // namespace

std::string partial_name(const std::string& result_name) {
  return result_name + ".partial";
}

void remove_partial_results(const std::string& mixing_name, const std::string& component_name) {
  // Looked up first: an unlink locks the directory even when there is nothing to remove, and
  // the workers of a parallel batch would queue on that lock for every input.
  for (const std::string& partial : {partial_name(mixing_name), partial_name(component_name)}) {
    struct stat status;
    if (::lstat(partial.c_str(), &status) == 0) ::unlink(partial.c_str());
  }
}

std::string write_results(const std::string& mixing_name, const itpp::mat& mixing,
                          const std::string& component_name, const itpp::mat& components,
                          MatrixWriter writer) {
  const std::string mixing_partial = partial_name(mixing_name);
  const std::string component_partial = partial_name(component_name);
  auto fail = [&](const std::string& failed_name) {
    std::remove(mixing_partial.c_str());
    std::remove(component_partial.c_str());
    return failed_name;
  };
  if (!can_replace(mixing_name)) return fail(mixing_name);
  if (!can_replace(component_name)) return fail(component_name);
  if (!writer(mixing_partial, mixing)) return fail(mixing_name);
  if (!writer(component_partial, components)) return fail(component_name);
  if (std::rename(mixing_partial.c_str(), mixing_name.c_str()) != 0) return fail(mixing_name);
  if (std::rename(component_partial.c_str(), component_name.c_str()) != 0) {
    return fail(component_name);
  }
  return {};
}

std::string write_results(const std::string& mixing_name, const itpp::mat& mixing,
                          const std::string& component_name, const itpp::mat& components) {
  return write_results(mixing_name, mixing, component_name, components, write_matrix_file);
}

}  // namespace ica
