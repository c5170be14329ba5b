#include "result_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "matrix_file.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "results-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~Scratch() {
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path, ignored);
  }
  std::string name(const char* leaf) const { return (path / leaf).string(); }
  fs::path path;
};

std::string contents(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void put(const std::string& name, const std::string& text) {
  std::ofstream(name) << text;
}

int writes = 0;
int fail_at_write = 0;
// Writes the partial file for real, then fails the chosen write as a full disk would.
bool failing_writer(const std::string& name, const itpp::mat& matrix) {
  ++writes;
  const bool written = write_matrix(name, matrix);
  return written && writes != fail_at_write;
}

TEST(WriteResults, ReplacesBothResultsWhenBothAreComplete) {
  Scratch scratch;
  put(scratch.name("A.txt"), "old A");
  put(scratch.name("S.txt"), "old S");
  const itpp::mat a = "1 2; 3 4";
  const itpp::mat s = "5 6 7; 8 9 10";
  EXPECT_EQ(write_results(scratch.name("A.txt"), a, scratch.name("S.txt"), s), "");
  EXPECT_EQ(contents(scratch.name("A.txt")), "2 2\n1.000000\t2.000000\t\n3.000000\t4.000000\t\n");
  EXPECT_EQ(contents(scratch.name("S.txt")).substr(0, 4), "2 3\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path), fs::directory_iterator()), 2);
}

TEST(WriteResults, AFailedWriteKeepsThePreviousPairAndNoPartialFile) {
  for (int failing : {1, 2}) {
    SCOPED_TRACE(failing);
    Scratch scratch;
    put(scratch.name("A.txt"), "old A");
    put(scratch.name("S.txt"), "old S");
    writes = 0;
    fail_at_write = failing;
    const std::string failed =
        write_results(scratch.name("A.txt"), itpp::mat("1 2"), scratch.name("S.txt"),
                      itpp::mat("3 4"), failing_writer);
    EXPECT_EQ(failed, scratch.name(failing == 1 ? "A.txt" : "S.txt"));
    EXPECT_EQ(contents(scratch.name("A.txt")), "old A");
    EXPECT_EQ(contents(scratch.name("S.txt")), "old S");
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path), fs::directory_iterator()), 2);
  }
}

TEST(WriteResults, StalePartialFilesOfAKilledRunAreReplaced) {
  Scratch scratch;
  put(partial_name(scratch.name("A.txt")), "half a matr");
  EXPECT_EQ(
      write_results(scratch.name("A.txt"), itpp::mat("1"), scratch.name("S.txt"), itpp::mat("2")),
      "");
  EXPECT_FALSE(fs::exists(partial_name(scratch.name("A.txt"))));
  EXPECT_EQ(contents(scratch.name("A.txt")), "1 1\n1.000000\t\n");
}

TEST(RemovePartialResults, RemovesWhatAKilledRunLeftAndNothingElse) {
  Scratch scratch;
  put(scratch.name("A.txt"), "kept A");
  put(scratch.name("S.txt"), "kept S");
  put(partial_name(scratch.name("A.txt")), "half a matr");
  put(partial_name(scratch.name("S.txt")), "half");
  put(scratch.name("B.txt.partial"), "another result's");
  remove_partial_results(scratch.name("A.txt"), scratch.name("S.txt"));
  EXPECT_FALSE(fs::exists(partial_name(scratch.name("A.txt"))));
  EXPECT_FALSE(fs::exists(partial_name(scratch.name("S.txt"))));
  EXPECT_EQ(contents(scratch.name("A.txt")), "kept A");
  EXPECT_EQ(contents(scratch.name("S.txt")), "kept S");
  EXPECT_EQ(contents(scratch.name("B.txt.partial")), "another result's");

  // Only one partial file, and a directory under the other name: the directory stays.
  put(partial_name(scratch.name("A.txt")), "half");
  fs::create_directory(partial_name(scratch.name("S.txt")));
  remove_partial_results(scratch.name("A.txt"), scratch.name("S.txt"));
  EXPECT_FALSE(fs::exists(partial_name(scratch.name("A.txt"))));
  EXPECT_TRUE(fs::is_directory(partial_name(scratch.name("S.txt"))));
}

TEST(WriteResults, AReadOnlyResultIsNotReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file, so read-only cannot be shown";
  Scratch scratch;
  put(scratch.name("S.txt"), "kept");
  fs::permissions(scratch.name("S.txt"), fs::perms::owner_read);
  EXPECT_EQ(
      write_results(scratch.name("A.txt"), itpp::mat("1"), scratch.name("S.txt"), itpp::mat("2")),
      scratch.name("S.txt"));
  EXPECT_FALSE(fs::exists(scratch.name("A.txt")));
  EXPECT_EQ(contents(scratch.name("S.txt")), "kept");
}

}  // namespace
