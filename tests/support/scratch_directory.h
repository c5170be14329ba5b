// A scratch directory for a test, and reading and writing the files in it.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ica {

// A fresh directory under the system's temporary directory, removed with everything in it.
struct ScratchDirectory {
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  std::filesystem::path path;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);

// The names of all entries of `directory`, sorted.
std::vector<std::string> directory_entries(const std::filesystem::path& directory);

// Every entry of `directory` with its contents, for comparing whole directories: a link as
// "<link>TARGET", "<directory>" and "<special>" for what is no regular file, never read through.
std::map<std::string, std::string> directory_contents(const std::filesystem::path& directory);

}  // namespace ica
