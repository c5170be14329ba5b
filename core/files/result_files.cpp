#include "files/result_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "files/file_names.h"
#include "files/matrix_file.h"
#include "files/output_file.h"

namespace ica {

namespace {

// A rename fails on a directory only after the other results have already been replaced, so
// every result is judged before anything is written: only nothing or a regular file the program
// may write can be replaced. A name to keep the previous result under that is taken already is
// nobody's to replace either. Sets `exists` when a result is in place.
Status check_replaceable(const ResultFile& result, bool& exists) {
  exists = false;
  struct stat status;
  if (!result.leftovers_known_absent && !result.known_absent &&
      ::lstat(replaced_name(result.name).c_str(), &status) == 0) {
    return failure(std::strerror(EEXIST), result.name);
  }
  return result.known_absent ? Status{} : check_output_name(result.name, &exists);
}

// A partial file written, held open until the results are renamed: a file removed while it is
// open keeps its inode, so that no file created in its place can have the same one.
struct Written {
  std::string partial;
  WrittenFile file;
  int held = -1;

  Written(std::string name, WrittenFile identity, int descriptor)
      : partial(std::move(name)), file(identity), held(descriptor) {}
  ~Written() {
    if (held >= 0) ::close(held);
  }
  Written(Written&& other) noexcept
      : partial(std::move(other.partial)), file(other.file), held(std::exchange(other.held, -1)) {}
  Written& operator=(Written&&) = delete;
  Written(const Written&) = delete;
  Written& operator=(const Written&) = delete;
};

// Created exclusively and not through a link: a link planted under the partial name cannot
// redirect the write, and a second run writing the same results fails instead of mixing in.
// Adds what it created to `written`.
Status write_partial(const std::string& result, const itpp::mat& matrix, const MatrixWriter& writer,
                     std::vector<Written>& written) {
  ReplacementFile partial(result, TemporaryName::fixed);
  if (!partial.status().ok()) return partial.status();
  std::FILE* const stream = partial.stream();
  struct stat opened;
  if (stream == nullptr || ::fstat(partial.descriptor(), &opened) != 0) {
    return failure(std::strerror(errno), partial.temporary_name());
  }
  const int held = ::fcntl(partial.descriptor(), F_DUPFD_CLOEXEC, 0);
  if (held < 0) return failure(std::strerror(errno), partial.temporary_name());
  Written made(partial.temporary_name(), {opened.st_dev, opened.st_ino}, held);
  Status status = writer(stream, matrix);
  if (status.ok()) status = partial.finish(Durability::deferred);
  if (!status.ok()) return status;
  partial.keep_temporary();
  written.push_back(std::move(made));
  return {};
}

// Whether a partial file is still the one written: another program may have removed or replaced
// it, and what is there now is no result of this writer's.
bool still_written(const Written& partial) {
  struct stat now;
  return ::lstat(partial.partial.c_str(), &now) == 0 && now.st_dev == partial.file.device &&
         now.st_ino == partial.file.inode;
}

// Removes the partial files that are still the ones written, the last first (result_recovery.h).
void remove_written(const std::vector<Written>& written) {
  for (std::size_t i = written.size(); i-- > 0;) {
    if (still_written(written[i])) ::unlink(written[i].partial.c_str());
  }
}

}  // namespace

Status write_results(const std::vector<ResultFile>& results, int decimals,
                     const MatrixWriter& writer, const StepHook& hook) {
  const MatrixWriter write =
      writer ? writer : [decimals](std::FILE* stream, const itpp::mat& matrix) {
        return write_matrix(stream, matrix, decimals);
      };
  std::vector<Written> written;
  auto fail = [&](Status status, const std::string& result) {
    remove_written(written);
    status.file = result;
    return status;
  };
  std::vector<std::string> names;
  std::vector<bool> existing;
  for (const ResultFile& result : results) {
    bool exists = false;
    Status checked = check_replaceable(result, exists);
    if (!checked.ok()) return fail(checked, result.name);
    names.push_back(result.name);
    existing.push_back(exists);
  }
  for (const ResultFile& result : results) {
    const Status status = write_partial(result.name, *result.matrix, write, written);
    if (!status.ok()) return fail(status, result.name);
  }
  // Each is looked at just before its rename: one that is no longer the file written refuses
  // them all, and what took its place is left as it is.
  std::vector<WrittenFile> partials;
  for (const Written& partial : written) partials.push_back(partial.file);
  return rename_into_place(names, existing, partials, hook);
}

}  // namespace ica
