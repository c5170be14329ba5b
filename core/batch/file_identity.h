// Which names of a batch may be one and the same file: a link or a hard link can make one input's
// file another input's result or log, and the order of their reads and writes then matters.
#pragma once

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace ica {

// What a directory held when it was first seen.
struct FirstEntries {
  bool listed = false;  // it could be read
  std::unordered_set<std::string> names;
  bool has_links = false;  // symbolic links, or entries of a type it could not tell
};

// Resolves names to what they stand for, remembering the directories it has resolved and the
// entries each held when it was first seen.
struct FileIdentities {
  std::map<std::string, std::string> resolved_directories;
  std::map<std::string, FirstEntries> first_entries;
};

// The identities of `name`: the path its links lead to, whether that exists yet or not, and the
// device and inode when the file has more than one name. Two names share an identity exactly when
// they can reach the same file.
//
// A name missing from its directory when the directory was first seen is taken to be a plain file
// of its own, without looking: a batch looks up a dozen names per input and most of them are its
// own results, not written yet, which it never creates as links.
std::vector<std::string> identities_of(FileIdentities& cache, const std::string& name);

// Whether a file may be found under `name` now: it was there when its directory was first seen,
// or a link there may have led a write to it since. Only a batch's own writes are counted on: a
// file another program creates meanwhile may be missed.
bool may_have_appeared(FileIdentities& cache, const std::string& name);

}  // namespace ica
