#include "files/result_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/file_names.h"
#include "files/matrix_file.h"
#include "files/output_file.h"
#include "files/result_recovery.h"

namespace ica {

namespace {

// A rename fails on a directory only after the other results have already been replaced, so
// every result is judged before anything is written: only nothing or a regular file the program
// may write can be replaced. A name to keep the previous result under that is taken already is
// nobody's to replace either.
Status check_replaceable(const std::string& name) {
  struct stat status;
  if (::lstat(replaced_name(name).c_str(), &status) == 0) {
    return failure(std::strerror(EEXIST), name);
  }
  return check_output_name(name);
}

// Created exclusively and not through a link: a link planted under the partial name cannot
// redirect the write, and a second run writing the same results fails instead of mixing in.
// Adds what it created to `created`.
Status write_partial(const std::string& result, const itpp::mat& matrix, const MatrixWriter& writer,
                     std::vector<std::string>& created) {
  ReplacementFile partial(result, TemporaryName::fixed);
  if (!partial.status().ok()) return partial.status();
  std::FILE* const stream = partial.stream();
  if (stream == nullptr) return failure(std::strerror(errno), partial.temporary_name());
  Status written = writer(stream, matrix);
  if (written.ok()) written = partial.finish(Durability::deferred);
  if (!written.ok()) return written;
  created.push_back(partial.keep_temporary());
  return {};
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
    const Status status = write_partial(result.name, *result.matrix, write, written);
    if (!status.ok()) return fail(status, result.name);
  }
  return complete_replacement(names);
}

}  // namespace ica
