// Which names of a batch may be one and the same file: a link or a hard link can make one input's
// file another input's result or log, and the order of their reads and writes then matters.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace ica {

// Resolves names to what they stand for, remembering the directories it has resolved.
struct FileIdentities {
  std::map<std::string, std::string> resolved_directories;
};

// The identities of `name`: the path its links lead to, whether that exists yet or not, and the
// device and inode when the file has more than one name. Two names share an identity exactly when
// they can reach the same file.
std::vector<std::string> identities_of(FileIdentities& cache, const std::string& name);

}  // namespace ica
