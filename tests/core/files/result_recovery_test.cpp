#include "files/result_recovery.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "files/file_names.h"
#include "support/scratch_directory.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

struct Results {
  ScratchDirectory scratch;
  std::vector<std::string> names;

  Results() {
    for (const char* leaf : {"A.txt", "S.txt", "W.txt"}) {
      names.push_back((scratch.path / leaf).string());
    }
  }
  // Every entry of the directory, named by its leaf.
  std::map<std::string, std::string> contents() const { return directory_contents(scratch.path); }
};

// The steps of a replacement as the writer takes them, each a system call a run can stop
// before: link the first results aside, rename the partial files over them, remove the links.
std::vector<std::function<void()>> replacement_steps(const std::vector<std::string>& results,
                                                     bool previous_exist) {
  std::vector<std::function<void()>> steps;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const std::string& result = results[i];
    if (i + 1 < results.size()) {
      steps.push_back([result, previous_exist] {
        const std::string from = previous_exist ? result : partial_name(result);
        ASSERT_EQ(::link(from.c_str(), replaced_name(result).c_str()), 0);
      });
    }
    steps.push_back(
        [result] { ASSERT_EQ(std::rename(partial_name(result).c_str(), result.c_str()), 0); });
  }
  for (std::size_t i = results.size() - 1; i-- > 0;) {
    const std::string& result = results[i];
    steps.push_back([result] { ASSERT_EQ(::unlink(replaced_name(result).c_str()), 0); });
  }
  return steps;
}

TEST(RecoverResults, AReplacementStoppedAtAnyStepIsPutBackWhole) {
  for (const bool previous_exist : {true, false}) {
    const std::size_t step_count = replacement_steps(Results().names, previous_exist).size();
    for (std::size_t stopped_before = 0; stopped_before <= step_count; ++stopped_before) {
      SCOPED_TRACE(
          (previous_exist ? "replacing, stopped before step " : "new, stopped before step ") +
          std::to_string(stopped_before));
      Results results;
      std::map<std::string, std::string> previous;
      std::map<std::string, std::string> next;
      for (const std::string& name : results.names) {
        const std::string leaf = fs::path(name).filename().string();
        if (previous_exist) {
          write_file(name, "old " + leaf);
          previous[leaf] = "old " + leaf;
        }
        write_file(partial_name(name), "new " + leaf);
        next[leaf] = "new " + leaf;
      }
      const std::vector<std::function<void()>> steps =
          replacement_steps(results.names, previous_exist);
      for (std::size_t i = 0; i < stopped_before; ++i) steps[i]();
      const ResultsLeft left = results_left(results.names);
      EXPECT_EQ(left == ResultsLeft::whole, stopped_before == step_count);

      const ResultsRecovery recovery = recover_results(results.names);
      EXPECT_TRUE(recovery.status.ok()) << recovery.status.fault;
      EXPECT_EQ(recovery.found, left);
      const std::map<std::string, std::string> after = results.contents();
      // Every new result complete under its partial name: nothing is lost by completing.
      if (recovery.completed || stopped_before == step_count) {
        EXPECT_EQ(after, next);
      } else {
        EXPECT_EQ(after, previous);
      }
      // A stop after the first rename must not be undone: the first result is new already.
      if (stopped_before >= 2) {
        EXPECT_EQ(after, next);
      }
      EXPECT_EQ(results_left(results.names), ResultsLeft::whole);
    }
  }
}

TEST(RecoverResults, WhatIsLeftIsToldWithoutChangingAnything) {
  struct Case {
    const char* what;
    std::size_t steps;  // of a replacement of three results that existed
    ResultsLeft left;
  };
  const Case cases[] = {
      {"all new ones written, none renamed", 0, ResultsLeft::previous_whole},
      {"the first result renamed", 2, ResultsLeft::half_replaced},
      {"two renamed", 4, ResultsLeft::half_replaced},
      {"all renamed, kept copies left", 5, ResultsLeft::new_whole},
      {"all renamed, one kept copy left", 6, ResultsLeft::new_whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Results results;
    for (const std::string& name : results.names) {
      write_file(name, "old");
      write_file(partial_name(name), "new");
    }
    const std::vector<std::function<void()>> steps = replacement_steps(results.names, true);
    for (std::size_t i = 0; i < c.steps; ++i) steps[i]();
    const std::map<std::string, std::string> before = results.contents();
    EXPECT_EQ(results_left(results.names), c.left);
    EXPECT_EQ(results.contents(), before);
  }
}

// A run stopped while it wrote the partial files: nothing of the results was touched yet.
TEST(RecoverResults, RemovesWhatAKilledRunLeftAndNothingElse) {
  ScratchDirectory scratch;
  const std::string a = (scratch.path / "A.txt").string();
  const std::string s = (scratch.path / "S.txt").string();
  write_file(a, "kept A");
  write_file(s, "kept S");
  write_file(partial_name(a), "half a matr");
  write_file(partial_name(s), "half");
  write_file(scratch.path / "B.txt.partial", "another result's");
  recover_results({a, s});
  EXPECT_FALSE(fs::exists(partial_name(a)));
  EXPECT_FALSE(fs::exists(partial_name(s)));
  EXPECT_FALSE(fs::exists(replaced_name(a)));
  EXPECT_EQ(read_file(a), "kept A");
  EXPECT_EQ(read_file(s), "kept S");
  EXPECT_EQ(read_file(scratch.path / "B.txt.partial"), "another result's");

  // A directory under such a name stays.
  fs::create_directory(partial_name(s));
  recover_results({a, s});
  EXPECT_TRUE(fs::is_directory(partial_name(s)));
  EXPECT_EQ(read_file(a), "kept A");
}

// Only a regular file of this user under a partial name, and a regular file under a replaced
// name, can be what the program wrote: anything else there is left as it is, never renamed in.
TEST(RecoverResults, WhatTheProgramCannotHaveWrittenIsLeftAsItIs) {
  struct Case {
    const char* what;
    const char* leaf;  // where it is planted
    void (*plant)(const fs::path& at);
  };
  const Case cases[] = {
      {"a link under the replaced name of S", "S.txt.replaced",
       [](const fs::path& at) { fs::create_symlink("elsewhere.txt", at); }},
      {"a FIFO under the replaced name of S", "S.txt.replaced",
       [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"a link under the partial name of S", "S.txt.partial",
       [](const fs::path& at) { fs::create_symlink("elsewhere.txt", at); }},
      {"a FIFO under the partial name of A", "A.txt.partial",
       [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"a directory under the replaced name of A", "A.txt.replaced",
       [](const fs::path& at) { fs::create_directory(at); }},
      {"another user's file under the partial name of S", "S.txt.partial",
       [](const fs::path& at) {
         write_file(at, "not ours");
         ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what).rfind("another user", 0) == 0 && ::geteuid() != 0) {
      continue;  // only root can give a file away
    }
    Results results;
    write_file(results.scratch.path / "elsewhere.txt", "someone else's");
    for (const std::string& name : results.names) write_file(name, "previous");
    c.plant(results.scratch.path / c.leaf);
    const std::map<std::string, std::string> before = results.contents();
    EXPECT_EQ(results_left(results.names), ResultsLeft::whole);
    const ResultsRecovery recovery = recover_results(results.names);
    EXPECT_TRUE(recovery.status.ok()) << recovery.status.fault;
    EXPECT_EQ(recovery.found, ResultsLeft::whole);
    EXPECT_EQ(results.contents(), before);
  }
}

}  // namespace

}  // namespace ica
