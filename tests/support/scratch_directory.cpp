/*
 * Makes a uniquely named temporary directory that lives as long as its object, and reads, writes
 * and lists files for tests. The listing functions build on each other: the contents map goes
 * through the sorted names and reads regular files alone.
 */
#include "support/scratch_directory.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ica {

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (fs::temp_directory_path() / "ica-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` then holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  // Errors are dropped because an exception leaving a destructor would end the whole test program.
  std::error_code ignored;
  // Tests may leave read-only entries behind; make them removable first.
  for (auto it = fs::recursive_directory_iterator(path, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // This comes before the increment, which is what enters a directory: one without permissions
    // could not be listed otherwise.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path, ignored);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // An empty file and one that cannot be opened both give an empty string.
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::vector<std::string> directory_entries(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no set order, so sorting keeps comparisons repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> directory_contents(const fs::path& directory) {
  std::map<std::string, std::string> entries;
  for (const std::string& name : directory_entries(directory)) {
    const fs::path path = directory / name;
    // symlink_status looks at the link itself, so a dangling link is still listed with its target.
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_symlink(status)) {
      entries[name] = "<link>" + fs::read_symlink(path).string();
    } else if (fs::is_directory(status)) {
      entries[name] = "<directory>";
    } else if (fs::is_regular_file(status)) {
      entries[name] = read_file(path);
    } else {
      entries[name] = "<special>";
    }
  }
  return entries;
}

}  // namespace ica
