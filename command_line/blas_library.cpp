#include "command_line/blas_library.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace ica {

namespace {

constexpr const char* kBlasSoname = "libblas.so.3";

int find_blas(struct dl_phdr_info* info, std::size_t, void* data) {
  const char* const name = info->dlpi_name;
  if (name == nullptr) return 0;
  const char* const slash = std::strrchr(name, '/');
  if (std::strcmp(slash != nullptr ? slash + 1 : name, kBlasSoname) != 0) return 0;
  *static_cast<std::string*>(data) = name;
  return 1;
}

// The loaded libblas.so.3 with every symbolic link resolved: the name under which it was loaded
// is the same for every BLAS that Debian's alternatives can choose.
std::string loaded_blas_file() {
  std::string loaded;
  dl_iterate_phdr(find_blas, &loaded);
  if (loaded.empty()) return "";
  char resolved[PATH_MAX];
  if (realpath(loaded.c_str(), resolved) == nullptr) return loaded;
  return resolved;
}

}  // namespace

std::string blas_in_use() {
  const std::string file = loaded_blas_file();
  if (file.empty()) return "";
  using GetConfig = char* (*)();
  // The BLAS is a dependency of IT++, so its symbols are in the global scope.
  void* const symbol = dlsym(RTLD_DEFAULT, "openblas_get_config");
  if (symbol == nullptr) return file;
  const char* const config = reinterpret_cast<GetConfig>(symbol)();
  if (config == nullptr || *config == '\0') return file;
  std::string description = config;
  while (!description.empty() && description.back() == ' ') description.pop_back();
  return description + " (" + file + ")";
}

}  // namespace ica
