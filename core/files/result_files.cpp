#include "files/result_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/file_names.h"
#include "files/matrix_file.h"

namespace ica {

namespace {

bool exists(const std::string& name) {
  struct stat status;
  return ::lstat(name.c_str(), &status) == 0;
}

// A rename would silently replace a result the user made read-only, and fails on a directory
// only after the other results have already been replaced; refuse both before writing anything.
// Tells in `exists` whether there is a previous result to keep aside.
Status check_replaceable(const std::string& name, bool& exists) {
  struct stat status;
  exists = ::lstat(name.c_str(), &status) == 0;
  if (!exists) return {};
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

void remove_unfinished_results(const std::vector<std::string>& results) {
  // Looked up first: an unlink locks the directory even when there is nothing to remove, and
  // the workers of a parallel batch would queue on that lock for every input.
  for (const std::string& result : results) {
    for (const std::string& left : unfinished_names(result)) {
      if (exists(left)) ::unlink(left.c_str());
    }
  }
}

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
  std::vector<bool> existed(results.size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    bool exists = false;
    Status checked = check_replaceable(results[i].name, exists);
    if (!checked.ok()) return fail(checked, results[i].name);
    existed[i] = exists;
  }
  for (const ResultFile& result : results) {
    const Status status = write_partial(partial_name(result.name), *result.matrix, write, written);
    if (!status.ok()) return fail(status, result.name);
  }

  // Every result but the last is kept aside under a second name while the rest follow it.
  std::vector<std::string> kept;
  std::vector<std::string> created;  // results that did not exist before
  auto put_back = [&] {
    for (const std::string& name : kept) ::rename(replaced_name(name).c_str(), name.c_str());
    for (const std::string& name : created) ::unlink(name.c_str());
  };
  for (std::size_t i = 0; i < results.size(); ++i) {
    const std::string& name = results[i].name;
    const bool last = i + 1 == results.size();
    // A link that cannot be made still takes the directory's lock, which the workers of a
    // parallel batch queue on; a result that was not there has nothing to keep aside.
    if (!last && !existed[i]) {
      created.push_back(name);
    } else if (!last) {
      if (::link(name.c_str(), replaced_name(name).c_str()) == 0) {
        kept.push_back(name);
      } else if (errno == ENOENT) {
        created.push_back(name);
      } else {
        const Status refused = failure(std::strerror(errno), name);
        put_back();
        return fail(refused, name);
      }
    }
    if (::rename(partial_name(name).c_str(), name.c_str()) != 0) {
      const Status refused = failure(std::strerror(errno), name);
      // Its own kept copy is the result itself still: only the links need to go.
      if (!kept.empty() && kept.back() == name) {
        ::unlink(replaced_name(name).c_str());
        kept.pop_back();
      } else if (!created.empty() && created.back() == name) {
        created.pop_back();
      }
      put_back();
      return fail(refused, name);
    }
  }
  for (const std::string& name : kept) ::unlink(replaced_name(name).c_str());
  return {};
}

}  // namespace ica
