/*
 * Follows a name link by link to the path it ends at, and adds a device and inode pair when the
 * file has other hard links. Both public functions resolve the directory part first and then look
 * at the entries that directory had when first listed. These two lookups fill the caller's cache
 * on first use and answer from it afterwards. Nothing here refreshes or locks the cache, so a
 * directory's first listing stands and callers on several threads need their own guard.
 */
#include "batch/file_identity.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "files/file_names.h"

namespace ica {

namespace {

// Linux gives up on longer chains of links as well.
constexpr int kMostLinks = 40;

std::string leaf_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The canonical form of a directory; the name itself when it does not exist.
const std::string& resolved_directory(FileIdentities& cache, const std::string& directory) {
  // Map nodes do not move when others are inserted, so the returned reference stays good while
  // later directories join the cache.
  const auto found = cache.resolved_directories.find(directory);
  if (found != cache.resolved_directories.end()) return found->second;
  const std::unique_ptr<char, void (*)(void*)> resolved(::realpath(directory.c_str(), nullptr),
                                                        ::free);
  return cache.resolved_directories[directory] = resolved ? resolved.get() : directory;
}

const FirstEntries& first_entries_of(FileIdentities& cache, const std::string& directory) {
  auto found = cache.first_entries.find(directory);
  if (found != cache.first_entries.end()) return found->second;
  FirstEntries entries;
  // unique_ptr skips its deleter for null, so closedir is not called when opendir fails; listed
  // then stays false and every name counts as possibly there.
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.c_str()), ::closedir);
  if (listing) {
    entries.listed = true;
    while (const dirent* entry = ::readdir(listing.get())) {
      entries.names.insert(entry->d_name);
      // Some file systems do not fill in the entry type, so an unknown one has to count as a
      // possible link.
      if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) entries.has_links = true;
    }
  }
  return cache.first_entries.emplace(directory, std::move(entries)).first->second;
}

bool was_there(FileIdentities& cache, const std::string& directory, const std::string& leaf) {
  const FirstEntries& entries = first_entries_of(cache, directory);
  return !entries.listed || entries.names.count(leaf) != 0;
}

}  // namespace

std::vector<std::string> identities_of(FileIdentities& cache, const std::string& name) {
  std::string path = name;
  struct stat status;
  for (int links = 0; links <= kMostLinks; ++links) {
    const std::string& directory = resolved_directory(cache, directory_of(path));
    const std::string leaf = leaf_of(path);
    // The root is dropped before joining: "/" and "log" give "/log", not "//log", which would
    // compare as a different identity.
    path = (directory == "/" ? "" : directory) + "/" + leaf;
    if (!was_there(cache, directory, leaf)) return {path};
    if (::lstat(path.c_str(), &status) != 0) return {path};
    if (!S_ISLNK(status.st_mode)) break;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
    if (length < 0) return {path};
    const std::string followed(target, static_cast<std::size_t>(length));
    // A relative target starts from the link's own directory: /data/run/log leading to ../old/log
    // becomes /data/run/../old/log, and the next pass resolves the dots.
    path = followed[0] == '/' ? followed : directory_of(path) + "/" + followed;
  }
  // Still a link here means the passes ran out, as with two links that point at each other; the
  // status then describes a link, so its inode is not used.
  if (S_ISLNK(status.st_mode) || status.st_nlink <= 1) return {path};
  return {path, "inode " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino)};
}

bool may_have_appeared(FileIdentities& cache, const std::string& name) {
  const std::string& directory = resolved_directory(cache, directory_of(name));
  const FirstEntries& entries = first_entries_of(cache, directory);
  return !entries.listed || entries.has_links || entries.names.count(leaf_of(name)) != 0;
}

}  // namespace ica
