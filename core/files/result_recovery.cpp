#include "files/result_recovery.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/file_names.h"

namespace ica {

namespace {

struct Entry {
  bool exists = false;
  bool regular = false;
  bool directory = false;
  dev_t device = 0;
  ino_t inode = 0;
};

Entry look(const std::string& name) {
  struct stat status;
  Entry entry;
  if (::lstat(name.c_str(), &status) != 0) return entry;
  entry.exists = true;
  entry.regular = S_ISREG(status.st_mode);
  entry.directory = S_ISDIR(status.st_mode);
  entry.device = status.st_dev;
  entry.inode = status.st_ino;
  return entry;
}

bool same_file(const Entry& left, const Entry& right) {
  return left.exists && right.exists && left.device == right.device && left.inode == right.inode;
}

// The kept copy is whatever was in the result's place, which need not be a regular file; a
// directory is nobody's copy.
bool is_kept_copy(const Entry& entry) {
  return entry.exists && !entry.directory;
}

// Partial files are created as regular files, never through a link.
void remove_partial(const std::string& result) {
  const Entry partial = look(partial_name(result));
  if (partial.exists && !partial.directory) ::unlink(partial_name(result).c_str());
}

// File systems without hard links (FAT, exFAT, some network shares) refuse every link; a result
// new to the directory is then renamed into place without its mark, as nothing is lost by that.
bool links_unsupported(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

Status step(int done, const std::string& file) {
  return done == 0 ? Status{} : failure(std::strerror(errno), file);
}

Status undo_one(const std::string& result) {
  const std::string partial = partial_name(result);
  const std::string replaced = replaced_name(result);
  const Entry kept = look(replaced);
  if (is_kept_copy(kept)) {
    Status undone;
    if (look(partial).regular) {
      // Not renamed yet: the kept name is a second link of the result or of its partial file.
      undone = step(::unlink(replaced.c_str()), replaced);
    } else if (same_file(kept, look(result))) {
      // A result new to the directory: back under its partial name first, so that a stop here
      // still finds a replacement it can complete.
      undone = step(::rename(result.c_str(), partial.c_str()), result);
      if (undone.ok()) undone = step(::unlink(replaced.c_str()), replaced);
    } else {
      undone = step(::rename(replaced.c_str(), result.c_str()), result);
    }
    if (!undone.ok()) return undone;
  }
  remove_partial(result);
  return {};
}

// What the partial and replaced names of each result hold, looked at once.
struct Leftovers {
  std::vector<Entry> partials;
  std::vector<Entry> kept;
};

Leftovers look_at_leftovers(const std::vector<std::string>& results) {
  Leftovers leftovers;
  for (const std::string& result : results) {
    leftovers.partials.push_back(look(partial_name(result)));
    leftovers.kept.push_back(look(replaced_name(result)));
  }
  return leftovers;
}

ResultsLeft left_of(const Leftovers& leftovers) {
  bool left = false;
  bool renamed = false;
  bool pending = false;
  for (std::size_t i = 0; i < leftovers.partials.size(); ++i) {
    const bool partial = leftovers.partials[i].regular;
    const bool kept = is_kept_copy(leftovers.kept[i]);
    left = left || partial || kept;
    pending = pending || partial;
    renamed = renamed || (kept && !partial);
  }
  if (!left) return ResultsLeft::whole;
  if (!renamed) return ResultsLeft::previous_whole;
  // Without the first result's kept copy an undoing was under way.
  const bool completing = is_kept_copy(leftovers.kept.front());
  return pending || !completing ? ResultsLeft::half_replaced : ResultsLeft::new_whole;
}

}  // namespace

ResultsLeft results_left(const std::vector<std::string>& results) {
  return left_of(look_at_leftovers(results));
}

Status complete_replacement(const std::vector<std::string>& results) {
  for (std::size_t i = 0; i < results.size(); ++i) {
    const std::string& result = results[i];
    const std::string partial = partial_name(result);
    const std::string replaced = replaced_name(result);
    // In place already, or no part of this replacement.
    if (!look(partial).regular) continue;
    const bool last = i + 1 == results.size();
    if (!last && !look(replaced).exists) {
      const bool there = look(result).exists;
      if (::link((there ? result : partial).c_str(), replaced.c_str()) != 0 &&
          (there || !links_unsupported(errno))) {
        const Status refused = failure(std::strerror(errno), result);
        undo_replacement(results);
        return refused;
      }
    }
    if (::rename(partial.c_str(), result.c_str()) != 0) {
      const Status refused = failure(std::strerror(errno), result);
      undo_replacement(results);
      return refused;
    }
  }
  // The first result's kept copy goes last: until then a stop leaves a replacement to complete.
  for (std::size_t i = results.size(); i-- > 0;) {
    const std::string replaced = replaced_name(results[i]);
    if (is_kept_copy(look(replaced))) ::unlink(replaced.c_str());
  }
  return {};
}

Status undo_replacement(const std::vector<std::string>& results) {
  // In order, the first result first; a step that fails ends the undoing, as going on could put
  // previous results beside a new one that stays.
  for (const std::string& result : results) {
    const Status undone = undo_one(result);
    if (!undone.ok()) return undone;
  }
  return {};
}

ResultsRecovery recover_results(const std::vector<std::string>& results) {
  ResultsRecovery recovery;
  if (results.empty()) return recovery;
  const Leftovers leftovers = look_at_leftovers(results);
  recovery.found = left_of(leftovers);
  if (recovery.found == ResultsLeft::whole) {
    for (std::size_t i = 0; i < results.size(); ++i) {
      const Entry& partial = leftovers.partials[i];
      if (partial.exists && !partial.directory) ::unlink(partial_name(results[i]).c_str());
    }
    return recovery;
  }
  if (is_kept_copy(leftovers.kept.front())) {
    recovery.status = complete_replacement(results);
    recovery.completed = recovery.status.ok();
  } else {
    recovery.status = undo_replacement(results);
  }
  return recovery;
}

std::vector<InputIndex> inputs_with_leftovers() {
  std::vector<InputIndex> inputs;
  DIR* const directory = ::opendir(".");
  if (directory == nullptr) return inputs;
  while (const dirent* entry = ::readdir(directory)) {
    const std::optional<InputIndex> where = input_of_unfinished_result(entry->d_name);
    if (where) inputs.push_back(*where);
  }
  ::closedir(directory);
  std::sort(inputs.begin(), inputs.end(), comes_before);
  const auto same = [](const InputIndex& left, const InputIndex& right) {
    return !comes_before(left, right) && !comes_before(right, left);
  };
  inputs.erase(std::unique(inputs.begin(), inputs.end(), same), inputs.end());
  return inputs;
}

}  // namespace ica
