#include "search/loaded_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <optional>

namespace ica {

namespace {

// Opened without blocking, as a FIFO without a writer would block the open itself, and kept
// only when it is a regular file; a directory opens for reading on this platform too.
std::FILE* open_regular_file(const std::string& name) {
  const int descriptor = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  struct stat status;
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return nullptr;
  }
  std::FILE* const stream = ::fdopen(descriptor, "r");
  if (stream == nullptr) ::close(descriptor);
  return stream;
}

}  // namespace

LoadedInput load_input(const std::string& input_name) {
  std::FILE* const stream = open_regular_file(input_name);
  if (stream == nullptr) return LoadedInput{"cannot open " + input_name, MatrixText()};
  // The matrix is read into its place: the library's matrix has no move, and a copy of a large
  // input would cost about as much time as its reading and its memory once more.
  LoadedInput input{std::string(), read_matrix(stream)};
  std::fclose(stream);
  return input;
}

std::shared_ptr<const LoadedInput> read_within_memory(
    const std::function<LoadedInput(const InputNames& names)>& read, const InputNames& names) {
  try {
    // Read into its place: the library's matrix has no move, so make_shared would copy it.
    return std::shared_ptr<const LoadedInput>(new LoadedInput(read(names)));
  } catch (const std::bad_alloc&) {
    auto input = std::make_shared<LoadedInput>();
    input->x.fault = "not enough memory";
    return input;
  }
}

bool is_separable(const LoadedInput& input) {
  return input.open_fault.empty() && input.x.fault.empty() && input.x.matrix.rows() > 0 &&
         input.x.matrix.cols() > 0;
}

bool is_searchable(const LoadedInput& input, const InputSettings& settings) {
  const std::optional<double>& sample_size = settings.search.options.sample_size;
  return is_separable(input) &&
         !(sample_size && *sample_size < 1 && input.x.matrix.cols() > kMostSampledColumns);
}

}  // namespace ica
