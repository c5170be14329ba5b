#include "files/result_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/file_names.h"
#include "files/matrix_file.h"
#include "files/output_file.h"

namespace ica {

namespace {

bool exists(const std::string& name) {
  struct stat status;
  return ::lstat(name.c_str(), &status) == 0;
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
  auto fail = [](Status status, const std::string& result) {
    status.file = result;
    return status;
  };
  // A rename fails on a directory only after the results before it were replaced, so every
  // result is judged before anything is written. Tells whether there is one to keep aside.
  std::vector<bool> existed(results.size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    const Status replaceable = check_output_name(results[i].name);
    if (!replaceable.ok()) return fail(replaceable, results[i].name);
    existed[i] = exists(results[i].name);
  }
  // Removed by their destructors on every path that does not rename them into place.
  std::vector<ReplacementFile> partials;
  for (const ResultFile& result : results) {
    partials.emplace_back(result.name, TemporaryName::fixed);
    ReplacementFile& partial = partials.back();
    if (!partial.status().ok()) return fail(partial.status(), result.name);
    std::FILE* const stream = partial.stream();
    if (stream == nullptr) return fail(failure(std::strerror(errno)), result.name);
    Status written = write(stream, *result.matrix);
    if (written.ok()) written = partial.finish(Durability::deferred);
    if (!written.ok()) return fail(written, result.name);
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
    const Status replaced = partials[i].replace_target(Durability::deferred);
    if (!replaced.ok()) {
      // Its own kept copy is the result itself still: only the links need to go.
      if (!kept.empty() && kept.back() == name) {
        ::unlink(replaced_name(name).c_str());
        kept.pop_back();
      } else if (!created.empty() && created.back() == name) {
        created.pop_back();
      }
      put_back();
      return fail(replaced, name);
    }
  }
  for (const std::string& name : kept) ::unlink(replaced_name(name).c_str());
  return {};
}

}  // namespace ica
