// Reading an input: its matrix as read, or why it could not be, and whether the search runs on it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "files/file_names.h"
#include "files/matrix_file.h"
#include "search/search_settings.h"

namespace ica {

// An input as read, before anything about it is shown or logged.
struct LoadedInput {
  // Empty when the file was opened; otherwise it is missing, unreadable, or not a regular file.
  std::string open_fault;
  MatrixText x;  // read only from an opened file
};

// Reads an input. Only a regular file is read: a device, a FIFO or a socket, also behind a link,
// is reported as not opened, as reading it could block or never end.
LoadedInput load_input(const std::string& input_name);

// Reads with `read`, into the input the tasks of its search share; an input whose reading cannot
// get its memory is read with that fault.
std::shared_ptr<const LoadedInput> read_within_memory(
    const std::function<LoadedInput(const InputNames& names)>& read, const InputNames& names);

// Whether the search can run on a loaded input: it opened, read without a fault, and has a value.
bool is_separable(const LoadedInput& input);
// Whether the search runs on the input: it is separable, and a sample size below 1 leaves it
// within the library's sampling.
bool is_searchable(const LoadedInput& input, const InputSettings& settings);

}  // namespace ica
