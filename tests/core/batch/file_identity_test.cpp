#include "batch/file_identity.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "support/program_run.h"

namespace fs = std::filesystem;

namespace ica {

namespace {

bool share_identity(FileIdentities& cache, const fs::path& a, const fs::path& b) {
  const std::vector<std::string> left = identities_of(cache, a.string());
  const std::vector<std::string> right = identities_of(cache, b.string());
  return std::any_of(left.begin(), left.end(), [&](const std::string& identity) {
    return std::find(right.begin(), right.end(), identity) != right.end();
  });
}

TEST(IdentitiesOf, TellWhichNamesReachTheSameFile) {
  ScratchDirectory scratch;
  const fs::path& d = scratch.path;
  write_file(d / "A_1.txt", "2 2\n");
  write_file(d / "X_3.txt", "1 1\n1\n");
  fs::create_symlink("A_1.txt", d / "X_2.txt");          // relative link to a result
  fs::create_symlink(d / "Log_1.txt", d / "X_4.txt");    // link to a log not written yet
  fs::create_hard_link(d / "X_3.txt", d / "Log_5.txt");  // a second name of an input
  fs::create_symlink("X_2.txt", d / "X_6.txt");          // a chain of links
  fs::create_directory(d / "sub");
  fs::create_symlink("../A_1.txt", d / "sub" / "X_7.txt");  // up a directory
  fs::create_symlink("X_8.txt", d / "X_8.txt");             // a loop

  FileIdentities cache;
  EXPECT_TRUE(share_identity(cache, d / "X_2.txt", d / "A_1.txt"));
  EXPECT_TRUE(share_identity(cache, d / "X_4.txt", d / "Log_1.txt"));
  EXPECT_TRUE(share_identity(cache, d / "Log_5.txt", d / "X_3.txt"));
  EXPECT_TRUE(share_identity(cache, d / "X_6.txt", d / "A_1.txt"));
  EXPECT_TRUE(share_identity(cache, d / "sub" / "X_7.txt", d / "A_1.txt"));
  EXPECT_FALSE(share_identity(cache, d / "X_3.txt", d / "A_1.txt"));
  EXPECT_FALSE(share_identity(cache, d / "S_1.txt", d / "A_1.txt"));
  EXPECT_FALSE(share_identity(cache, d / "X_8.txt", d / "A_1.txt"));
  // Relative and absolute names of one file are one file.
  const fs::path here = fs::current_path();
  fs::current_path(d);
  EXPECT_TRUE(share_identity(cache, "A_1.txt", d / "A_1.txt"));
  EXPECT_TRUE(share_identity(cache, "X_2.txt", d / "A_1.txt"));
  fs::current_path(here);
}

// Names missing when their directory was first seen are not looked up again, unless a link there
// could have led a write to them.
TEST(MayHaveAppeared, CountsOnlyWhatWasThereOrWhatALinkCouldHaveWritten) {
  ScratchDirectory plain;
  write_file(plain.path / "X_1.txt", "1 1\n1\n");
  FileIdentities cache;
  EXPECT_TRUE(may_have_appeared(cache, (plain.path / "X_1.txt").string()));
  EXPECT_FALSE(may_have_appeared(cache, (plain.path / "A_1.txt.partial").string()));
  write_file(plain.path / "A_1.txt.partial", "left by the batch itself\n");
  EXPECT_FALSE(may_have_appeared(cache, (plain.path / "A_1.txt.partial").string()));
  // Seen afresh, it was there.
  FileIdentities fresh;
  EXPECT_TRUE(may_have_appeared(fresh, (plain.path / "A_1.txt.partial").string()));

  ScratchDirectory linked;
  fs::create_symlink("A_2.txt.partial", linked.path / "Log_1.txt");
  EXPECT_TRUE(may_have_appeared(cache, (linked.path / "A_2.txt.partial").string()));
  EXPECT_TRUE(may_have_appeared(cache, (linked.path / "S_9.txt.replaced").string()));
  EXPECT_TRUE(may_have_appeared(cache, (linked.path / "none" / "A_1.txt.partial").string()))
      << "a directory that cannot be listed";
}

}  // namespace

}  // namespace ica
