#include "files/result_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "files/file_names.h"
#include "files/matrix_file.h"
#include "support/scratch_directory.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

struct Results {
  ScratchDirectory scratch;
  const itpp::mat a = "1 2; 3 4";
  const itpp::mat s = "5 6 7; 8 9 10";
  const itpp::mat w = "1 0; 0 1";

  std::string at(const char* leaf) const { return (scratch.path / leaf).string(); }
  Status write(const MatrixWriter& writer = {}, bool with_w = false) const {
    std::vector<ResultFile> files = {{at("A.txt"), &a}, {at("S.txt"), &s}};
    if (with_w) files.push_back({at("W.txt"), &w});
    return write_results(files, 6, writer);
  }
  std::size_t entry_count() const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(scratch.path), fs::directory_iterator()));
  }
};

// Writes for real, then makes `sabotage` happen when writing the `at`-th result.
MatrixWriter writer_that(int at, std::function<Status()> sabotage) {
  auto writes = std::make_shared<int>(0);
  return [=](std::FILE* stream, const itpp::mat& matrix) {
    Status written = write_matrix(stream, matrix);
    if (++*writes == at) {
      Status sabotaged = sabotage();
      if (!sabotaged.ok()) return sabotaged;
    }
    return written;
  };
}

TEST(WriteResults, ReplacesEveryResultWhenAllAreComplete) {
  Results results;
  write_file(results.at("A.txt"), "old A");
  write_file(results.at("S.txt"), "old S");
  EXPECT_TRUE(results.write().ok());
  EXPECT_EQ(read_file(results.at("A.txt")), "2 2\n1.000000\t2.000000\t\n3.000000\t4.000000\t\n");
  EXPECT_EQ(read_file(results.at("S.txt")).substr(0, 4), "2 3\n");
  EXPECT_EQ(results.entry_count(), 2u);
  EXPECT_TRUE(results.write({}, true).ok());
  EXPECT_EQ(read_file(results.at("W.txt")), "2 2\n1.000000\t0.000000\t\n0.000000\t1.000000\t\n");
  EXPECT_EQ(results.entry_count(), 3u);
}

TEST(WriteResults, AFailedWriteKeepsThePreviousResultsAndNoPartialFile) {
  for (int failing : {1, 2, 3}) {
    SCOPED_TRACE(failing);
    Results results;
    write_file(results.at("A.txt"), "old A");
    write_file(results.at("S.txt"), "old S");
    write_file(results.at("W.txt"), "old W");
    const Status written = results.write(
        writer_that(failing, [] { return failure("No space left on device"); }), true);
    EXPECT_FALSE(written.ok());
    EXPECT_EQ(written.file, results.at(failing == 1 ? "A.txt" : failing == 2 ? "S.txt" : "W.txt"));
    EXPECT_EQ(read_file(results.at("A.txt")), "old A");
    EXPECT_EQ(read_file(results.at("S.txt")), "old S");
    EXPECT_EQ(read_file(results.at("W.txt")), "old W");
    EXPECT_EQ(results.entry_count(), 3u);
  }
}

// When a later rename fails after an earlier result was already replaced, the earlier one is put
// back: a log that says "cannot write" never sits beside a new A and an old S.
TEST(WriteResults, AFailedLaterRenamePutsTheEarlierResultsBack) {
  struct Case {
    const char* what;
    bool previous_results;
  };
  for (const Case& c :
       {Case{"over previous results", true}, Case{"where there were none", false}}) {
    SCOPED_TRACE(c.what);
    Results results;
    if (c.previous_results) {
      write_file(results.at("A.txt"), "old A");
      write_file(results.at("W.txt"), "old W");
    }
    // After its partial file is written, a non-empty directory takes W's place, so that only
    // its rename, the last, fails.
    const Status written = results.write(writer_that(3,
                                                     [&] {
                                                       fs::remove(results.at("W.txt"));
                                                       fs::create_directory(results.at("W.txt"));
                                                       write_file(results.at("W.txt") + "/x", "");
                                                       return Status{};
                                                     }),
                                         true);
    EXPECT_FALSE(written.ok());
    EXPECT_EQ(written.file, results.at("W.txt"));
    if (c.previous_results) {
      EXPECT_EQ(read_file(results.at("A.txt")), "old A");
    } else {
      EXPECT_FALSE(fs::exists(results.at("A.txt")));
    }
    EXPECT_FALSE(fs::exists(results.at("S.txt")));
    EXPECT_FALSE(fs::exists(partial_name(results.at("A.txt"))));
    EXPECT_FALSE(fs::exists(replaced_name(results.at("A.txt"))));
    EXPECT_FALSE(fs::exists(partial_name(results.at("W.txt"))));
  }
}

// Another program removes or replaces a partial file while the writer writes the next one: the
// results are refused before any is renamed, the previous ones stay, and what took the partial
// file's place is left as it is.
TEST(WriteResults, APartialFileRemovedOrReplacedMeanwhileRefusesTheResults) {
  struct Case {
    const char* what;
    const char* result;  // whose partial file is taken away while W is written
    bool replaced;       // by a file of the same name
  };
  const Case cases[] = {
      {"A's partial file removed", "A.txt", false},
      {"A's partial file replaced", "A.txt", true},
      {"S's partial file removed", "S.txt", false},
      {"S's partial file replaced", "S.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Results results;
    for (const char* leaf : {"A.txt", "S.txt", "W.txt"}) write_file(results.at(leaf), "old");
    const std::string partial = partial_name(results.at(c.result));
    const Status written = results.write(writer_that(3,
                                                     [&] {
                                                       fs::remove(partial);
                                                       if (c.replaced) write_file(partial, "other");
                                                       return Status{};
                                                     }),
                                         true);
    EXPECT_EQ(written.file, results.at(c.result));
    EXPECT_EQ(written.fault, partial +
                                 " is no longer the file written: another program "
                                 "removed or replaced it");
    std::map<std::string, std::string> expected = {
        {"A.txt", "old"}, {"S.txt", "old"}, {"W.txt", "old"}};
    if (c.replaced) expected[fs::path(partial).filename().string()] = "other";
    EXPECT_EQ(directory_contents(results.scratch.path), expected);
  }
}

// A batch that listed the directory tells the writer which names are not there, and they are not
// looked up; what appeared there since is still never written through, and a failure is undone.
TEST(WriteResults, NamesTakenForAbsentThatAppearedMeanwhileAreRefused) {
  struct Case {
    const char* what;
    void (*plant)(const Results& results);
    const char* refused;
  };
  const Case cases[] = {
      {"a directory in S's place",
       [](const Results& results) { fs::create_directory(results.at("S.txt")); }, "S.txt"},
      {"a link under S's partial name",
       [](const Results& results) {
         fs::create_symlink(results.at("elsewhere.txt"), partial_name(results.at("S.txt")));
       },
       "S.txt"},
      {"a directory in A's place",
       [](const Results& results) { fs::create_directory(results.at("A.txt")); }, "A.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Results results;
    c.plant(results);
    const std::map<std::string, std::string> before = directory_contents(results.scratch.path);
    std::vector<ResultFile> files = {{results.at("A.txt"), &results.a},
                                     {results.at("S.txt"), &results.s}};
    for (ResultFile& file : files) file.known_absent = true;
    const Status written = write_results(files, 6);
    EXPECT_EQ(written.file, results.at(c.refused));
    EXPECT_EQ(directory_contents(results.scratch.path), before);
  }
}

// Partial files are created exclusively and not through a link: a link planted under the name
// cannot redirect the write, and what is there already is nobody's to replace.
TEST(WriteResults, APartialNameTakenAlreadyIsNotWrittenThrough) {
  struct Case {
    const char* what;
    std::function<void(const Results&)> plant;
  };
  const Case cases[] = {
      {"a link to another file",
       [](const Results& results) {
         write_file(results.at("target.txt"), "not ours");
         fs::create_symlink(results.at("target.txt"), partial_name(results.at("S.txt")));
       }},
      {"a dangling link",
       [](const Results& results) {
         fs::create_symlink(results.at("target.txt"), partial_name(results.at("S.txt")));
       }},
      {"another run's partial file",
       [](const Results& results) { write_file(partial_name(results.at("S.txt")), "half"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Results results;
    write_file(results.at("A.txt"), "old A");
    c.plant(results);
    const Status written = results.write();
    EXPECT_FALSE(written.ok());
    EXPECT_EQ(written.file, results.at("S.txt"));
    EXPECT_EQ(read_file(results.at("A.txt")), "old A");
    EXPECT_FALSE(fs::exists(partial_name(results.at("A.txt"))));
    EXPECT_TRUE(fs::is_symlink(partial_name(results.at("S.txt"))) ||
                read_file(partial_name(results.at("S.txt"))) == "half");
    if (fs::exists(results.at("target.txt"))) {
      EXPECT_EQ(read_file(results.at("target.txt")), "not ours");
    } else {
      EXPECT_FALSE(fs::exists(results.at("target.txt")));
    }
  }
}

TEST(WriteResults, AResultThatCannotBeReplacedIsRefusedBeforeAnythingIsWritten) {
  Results results;
  fs::create_directory(results.at("S.txt"));
  const Status written = results.write();
  EXPECT_EQ(written.file, results.at("S.txt"));
  EXPECT_FALSE(fs::exists(results.at("A.txt")));
  EXPECT_EQ(results.entry_count(), 1u);
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file, so read-only cannot be shown";
  fs::remove(results.at("S.txt"));
  write_file(results.at("S.txt"), "kept");
  fs::permissions(results.at("S.txt"), fs::perms::owner_read);
  EXPECT_EQ(results.write().file, results.at("S.txt"));
  EXPECT_FALSE(fs::exists(results.at("A.txt")));
  EXPECT_EQ(read_file(results.at("S.txt")), "kept");
}

}  // namespace

}  // namespace ica
