#include "files/result_recovery.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "files/file_names.h"

namespace ica {

namespace {

struct Entry {
  bool exists = false;
  bool regular = false;
  bool directory = false;
  dev_t device = 0;
  ino_t inode = 0;
  uid_t owner = 0;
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
  entry.owner = status.st_uid;
  return entry;
}

bool same_file(const Entry& left, const Entry& right) {
  return left.exists && right.exists && left.device == right.device && left.inode == right.inode;
}

// What one result's three names hold.
struct ResultEntries {
  Entry result;
  Entry partial;
  Entry kept;
};

// A partial file is one the program could have written: a regular file of this user. A FIFO, a
// link or another user's file there is nobody's new result, and is never renamed into place.
bool is_partial(const ResultEntries& entries) {
  return entries.partial.regular && entries.partial.owner == ::geteuid();
}

// The kept copy is the previous result, linked aside: a regular file, whoever wrote it.
bool is_kept(const ResultEntries& entries) {
  return entries.kept.regular;
}

// How far a replacement got, as the names show it. Every new result is complete under its
// partial name before anything is renamed, and the results are renamed in order, each existing
// one but the last linked aside first. So the replacement is under way (to be completed) when the
// first result is kept aside, or when its partial file is gone while a later result's partial
// file or kept copy is there; the results before the first partial file left are then new.
// Partial files are removed last first, so that removing them never looks like a replacement
// under way.
struct Progress {
  bool under_way = false;
  std::size_t first_pending = 0;  // the first result with its partial file left; the count if none
  bool any_left = false;          // a partial file or a kept copy
  // A result missing or another file than its kept copy while its new one is not in place: the
  // previous results are not all in place either.
  bool previous_broken = false;
};

Progress progress_of(const std::vector<ResultEntries>& entries) {
  Progress progress;
  progress.first_pending = entries.size();
  bool later_left = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const bool pending = is_partial(entries[i]);
    const bool kept = is_kept(entries[i]);
    progress.any_left = progress.any_left || pending || kept;
    if (pending && progress.first_pending == entries.size()) progress.first_pending = i;
    if (i > 0) later_left = later_left || pending || kept;
  }
  if (entries.empty()) return progress;
  progress.under_way = is_kept(entries.front()) || (!is_partial(entries.front()) && later_left);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const bool renamed = progress.under_way && i < progress.first_pending;
    if (!renamed && is_kept(entries[i]) && !same_file(entries[i].kept, entries[i].result)) {
      progress.previous_broken = true;
    }
  }
  return progress;
}

ResultsLeft left_of(const Progress& progress, std::size_t result_count) {
  if (!progress.any_left) return ResultsLeft::whole;
  if (progress.previous_broken) return ResultsLeft::half_replaced;
  if (!progress.under_way || progress.first_pending == 0) return ResultsLeft::previous_whole;
  return progress.first_pending < result_count ? ResultsLeft::half_replaced
                                               : ResultsLeft::new_whole;
}

std::vector<ResultEntries> look_at(const std::vector<std::string>& results) {
  std::vector<ResultEntries> entries;
  entries.reserve(results.size());
  for (const std::string& result : results) {
    entries.push_back({look(result), look(partial_name(result)), look(replaced_name(result))});
  }
  return entries;
}

constexpr const char* kStopped = "stopped";

bool stopped(const Status& status) {
  return status.fault == kStopped;
}

// Makes one step, the system call `change` (0 on success), as the hook has it; a failure names
// `file`.
template <typename Change>
Status make_step(const StepHook& hook, const char* action, const std::string& name,
                 const std::string& file, Change change) {
  const AtStep at = hook ? hook({action, name}) : AtStep::go_on;
  if (at == AtStep::stop) return failure(kStopped, file);
  if (at == AtStep::fail) return failure(std::strerror(EIO), file);
  return change() == 0 ? Status{} : failure(std::strerror(errno), file);
}

Status unlink_step(const StepHook& hook, const std::string& name) {
  return make_step(hook, "unlink", name, name, [&] { return ::unlink(name.c_str()); });
}

Status rename_step(const StepHook& hook, const std::string& from, const std::string& to,
                   const std::string& file) {
  return make_step(hook, "rename", to, file, [&] { return ::rename(from.c_str(), to.c_str()); });
}

// Removes the partial files, the last first (see Progress), of them only those a writer made when
// it tells them (`own`); one that cannot be removed is left for the next recovery, and only a
// stop is told.
Status remove_partials(const std::vector<std::string>& results, const StepHook& hook,
                       const std::vector<WrittenFile>* own) {
  for (std::size_t i = results.size(); i-- > 0;) {
    const Entry partial = look(partial_name(results[i]));
    if (!is_partial({Entry(), partial, Entry()})) continue;
    if (own != nullptr &&
        (partial.device != (*own)[i].device || partial.inode != (*own)[i].inode)) {
      continue;
    }
    const Status removed = unlink_step(hook, partial_name(results[i]));
    if (stopped(removed)) return removed;
  }
  return {};
}

// The first result's kept copy goes last: until then a stop leaves a replacement to complete.
Status drop_kept_copies(const std::vector<std::string>& results, const StepHook& hook) {
  for (std::size_t i = results.size(); i-- > 0;) {
    const std::string replaced = replaced_name(results[i]);
    if (!look(replaced).regular) continue;
    const Status dropped = unlink_step(hook, replaced);
    if (stopped(dropped)) return dropped;
  }
  return {};
}

constexpr std::string_view kNoLongerWritten =
    " is no longer the file written: another program removed or replaced it";

}  // namespace

std::string no_longer_written(const std::string& partial) {
  return partial + std::string(kNoLongerWritten);
}

bool is_no_longer_written(const Status& status) {
  const std::string& fault = status.fault;
  return fault.size() > kNoLongerWritten.size() &&
         fault.compare(fault.size() - kNoLongerWritten.size(), kNoLongerWritten.size(),
                       kNoLongerWritten) == 0;
}

ResultsLeft results_left(const std::vector<std::string>& results) {
  return left_of(progress_of(look_at(results)), results.size());
}

namespace {

Status undo(const std::vector<std::string>& results, const StepHook& hook,
            const std::vector<WrittenFile>* own) {
  const std::vector<ResultEntries> entries = look_at(results);
  const Progress progress = progress_of(entries);
  // The new results in place go back under their partial names, the last first, each followed
  // by its kept copy: at every step the names still tell a replacement that completes whole.
  const std::size_t renamed = progress.under_way ? progress.first_pending : 0;
  for (std::size_t i = renamed; i-- > 0;) {
    const std::string& result = results[i];
    if (entries[i].result.exists) {
      const Status back = rename_step(hook, result, partial_name(result), result);
      if (!back.ok()) return back;
    }
    if (is_kept(entries[i])) {
      const Status put_back = rename_step(hook, replaced_name(result), result, result);
      if (!put_back.ok()) return put_back;
    }
  }
  // Kept copies of results not renamed yet: the result itself, or its only copy when it went.
  for (std::size_t i = results.size(); i-- > renamed;) {
    if (!is_kept(entries[i])) continue;
    const std::string& result = results[i];
    const Status dropped = same_file(entries[i].kept, entries[i].result)
                               ? unlink_step(hook, replaced_name(result))
                               : rename_step(hook, replaced_name(result), result, result);
    if (!dropped.ok()) return dropped;
  }
  return remove_partials(results, hook, own);
}

// A step that failed is undone; one the hook stopped is left as a killed run leaves it.
Status undone_after(const Status& refused, const std::vector<std::string>& results,
                    const StepHook& hook) {
  if (!stopped(refused)) {
    const Status undone = undo(results, hook, nullptr);
    if (stopped(undone)) return undone;
  }
  return refused;
}

}  // namespace

Status undo_replacement(const std::vector<std::string>& results, const StepHook& hook) {
  return undo(results, hook, nullptr);
}

Status complete_replacement(const std::vector<std::string>& results, const StepHook& hook) {
  const auto refuse = [&](const Status& refused) { return undone_after(refused, results, hook); };
  for (std::size_t i = 0; i < results.size(); ++i) {
    const std::string& result = results[i];
    const std::string partial = partial_name(result);
    const std::string replaced = replaced_name(result);
    const ResultEntries entries{look(result), look(partial), look(replaced)};
    // In place already, or no part of this replacement.
    if (!is_partial(entries)) continue;
    // The last result needs no copy: once it is in place, nothing is put back.
    if (i + 1 < results.size() && entries.result.exists && !is_kept(entries)) {
      // Something else under the kept name would leave the previous result without its copy.
      if (entries.kept.exists) return refuse(failure(std::strerror(EEXIST), result));
      const Status kept = make_step(hook, "link", replaced, result,
                                    [&] { return ::link(result.c_str(), replaced.c_str()); });
      if (!kept.ok()) return refuse(kept);
    }
    const Status renamed = rename_step(hook, partial, result, result);
    if (!renamed.ok()) return refuse(renamed);
  }
  return drop_kept_copies(results, hook);
}

namespace {

// The undoing of rename_into_place by the writer itself, which knows how far it got: the first
// `renamed` results are in place, and the one after them was linked aside (`failed_linked`) when
// its rename failed. In the steps undo takes, so that a stop leaves the same; but a partial file
// that another program took away is not taken for a result in place, and what took its place
// is left.
Status undo_known(const std::vector<std::string>& results, const std::vector<bool>& existing,
                  std::size_t renamed, bool failed_linked, const std::vector<WrittenFile>& partials,
                  const StepHook& hook) {
  for (std::size_t i = renamed; i-- > 0;) {
    const std::string& result = results[i];
    const Status back = rename_step(hook, result, partial_name(result), result);
    if (!back.ok()) return back;
    if (i + 1 < results.size() && existing[i]) {
      const Status put_back = rename_step(hook, replaced_name(result), result, result);
      if (!put_back.ok()) return put_back;
    }
  }
  if (failed_linked) {
    const Status dropped = unlink_step(hook, replaced_name(results[renamed]));
    if (stopped(dropped)) return dropped;
  }
  return remove_partials(results, hook, &partials);
}

}  // namespace

Status rename_into_place(const std::vector<std::string>& results, const std::vector<bool>& existing,
                         const std::vector<WrittenFile>& partials, const StepHook& hook) {
  std::size_t renamed = 0;
  bool linked = false;
  const auto refuse = [&](const Status& refused) {
    if (stopped(refused)) return refused;
    const Status undone = undo_known(results, existing, renamed, linked, partials, hook);
    return stopped(undone) ? undone : refused;
  };
  for (; renamed < results.size(); ++renamed) {
    const std::string& result = results[renamed];
    linked = false;
    // Renaming what another program put there would make it a result.
    const Entry partial = look(partial_name(result));
    if (!partial.exists || partial.device != partials[renamed].device ||
        partial.inode != partials[renamed].inode) {
      return refuse(failure(no_longer_written(partial_name(result)), result));
    }
    if (renamed + 1 < results.size() && existing[renamed]) {
      const std::string replaced = replaced_name(result);
      const Status kept = make_step(hook, "link", replaced, result,
                                    [&] { return ::link(result.c_str(), replaced.c_str()); });
      if (!kept.ok()) return refuse(kept);
      linked = true;
    }
    Status moved = rename_step(hook, partial_name(result), result, result);
    // Gone since it was looked at: another program took it away.
    if (moved.fault == std::strerror(ENOENT)) {
      moved = failure(no_longer_written(partial_name(result)), result);
    }
    if (!moved.ok()) return refuse(moved);
  }
  for (std::size_t i = results.size(); i-- > 0;) {
    if (i + 1 == results.size() || !existing[i]) continue;
    const Status dropped = unlink_step(hook, replaced_name(results[i]));
    if (stopped(dropped)) return dropped;
  }
  return {};
}

ResultsRecovery recover_results(const std::vector<std::string>& results, const StepHook& hook) {
  ResultsRecovery recovery;
  if (results.empty()) return recovery;
  const Progress progress = progress_of(look_at(results));
  recovery.found = left_of(progress, results.size());
  if (recovery.found == ResultsLeft::whole) return recovery;
  if (progress.under_way) {
    const Status completed = complete_replacement(results, hook);
    recovery.completed = completed.ok();
    // When completing failed and was undone, the previous results are back: that is no fault.
    if (!completed.ok() && (stopped(completed) || results_left(results) != ResultsLeft::whole)) {
      recovery.status = completed;
    }
  } else {
    recovery.status = undo_replacement(results, hook);
  }
  return recovery;
}

std::vector<InputIndex> inputs_with_leftovers(int first_index, int last_index) {
  std::vector<InputIndex> inputs;
  DIR* const directory = ::opendir(".");
  if (directory == nullptr) return inputs;
  while (const dirent* entry = ::readdir(directory)) {
    const std::optional<InputIndex> where = input_of_unfinished_result(entry->d_name);
    if (where && where->index >= first_index && where->index <= last_index) {
      inputs.push_back(*where);
    }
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
