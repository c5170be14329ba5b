#include "files/result_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/file_names.h"
#include "files/matrix_file.h"
#include "files/result_recovery.h"

namespace ica {

namespace {

// A rename would silently replace a result the user made read-only, and fails on a directory
// only after the other results have already been replaced; refuse both before writing anything.
// A name to keep the previous result under that is taken already is nobody's to replace either.
Status check_replaceable(const std::string& name) {
  struct stat status;
  if (::lstat(replaced_name(name).c_str(), &status) == 0) {
    return failure(std::strerror(EEXIST), name);
  }
  if (::lstat(name.c_str(), &status) != 0) return {};
  if (S_ISDIR(status.st_mode)) return failure("a directory is in its place", name);
  if (::access(name.c_str(), W_OK) != 0) return failure(std::strerror(errno), name);
  return {};
}

// Created exclusively and not through a link: a link planted under the partial name cannot
// redirect the write, and a second run writing the same results fails instead of mixing in.
// Adds what it created to `created`.
Status write_partial(const std::string& partial, const itpp::mat& matrix,
                     const MatrixWriter& writer, std::vector<std::string>& created) {
  const int descriptor =
      ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (descriptor < 0) return failure(std::strerror(errno), partial);
  created.push_back(partial);
  std::FILE* const stream = ::fdopen(descriptor, "w");
  if (stream == nullptr) {
    ::close(descriptor);
    return failure(std::strerror(errno), partial);
  }
  Status written = writer(stream, matrix);
  if (std::fclose(stream) != 0 && written.ok()) written = failure(std::strerror(errno), partial);
  return written;
}

}  // namespace

Status write_results(const std::vector<ResultFile>& results, int decimals,
                     const MatrixWriter& writer) {
  const MatrixWriter write =
      writer ? writer : [decimals](std::FILE* stream, const itpp::mat& matrix) {
        return write_matrix(stream, matrix, decimals);
      };
  std::vector<std::string> written;  // partial files made so far
  auto fail = [&](Status status, const std::string& result) {
    for (const std::string& partial : written) ::unlink(partial.c_str());
    status.file = result;
    return status;
  };
  std::vector<std::string> names;
  for (const ResultFile& result : results) {
    Status checked = check_replaceable(result.name);
    if (!checked.ok()) return fail(checked, result.name);
    names.push_back(result.name);
  }
  for (const ResultFile& result : results) {
    const Status status = write_partial(partial_name(result.name), *result.matrix, write, written);
    if (!status.ok()) return fail(status, result.name);
  }
  return complete_replacement(names);
}

}  // namespace ica
