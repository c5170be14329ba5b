/*
 * Exercises the replacement of a pair of result files as a unit, in a fresh scratch directory each
 * time. New matrices go to partial files first and take the final names only once both are
 * complete, so a failure leaves the earlier pair in place. An empty string reports success;
 * otherwise the final name of the file that failed comes back. Cleaning up after a killed run is
 * checked separately.
 */
#include "result_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "matrix_file.h"
#include "program_run.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

// The full name of `leaf` in the scratch directory, as the programs' callers pass names.
std::string in(const ScratchDirectory& scratch, const char* leaf) {
  return (scratch.path / leaf).string();
}

// Shared by failing_writer and the test that passes it: the number of calls so far, and which
// call, counted from 1, is to report failure.
int writes = 0;
int fail_at_write = 0;
// Writes the partial file for real, then fails the chosen write as a full disk would.
bool failing_writer(const std::string& name, const itpp::mat& matrix) {
  ++writes;
  const bool written = write_matrix(name, matrix);
  // The chosen call reports failure after its file has been written, so the caller has a real
  // partial file to clean up.
  return written && writes != fail_at_write;
}

TEST(WriteResults, ReplacesBothResultsWhenBothAreComplete) {
  ScratchDirectory scratch;
  write_file(in(scratch, "A.txt"), "old A");
  write_file(in(scratch, "S.txt"), "old S");
  const itpp::mat a = "1 2; 3 4";
  const itpp::mat s = "5 6 7; 8 9 10";
  EXPECT_EQ(write_results(in(scratch, "A.txt"), a, in(scratch, "S.txt"), s), "");
  EXPECT_EQ(read_file(in(scratch, "A.txt")), "2 2\n1.000000\t2.000000\t\n3.000000\t4.000000\t\n");
  EXPECT_EQ(read_file(in(scratch, "S.txt")).substr(0, 4), "2 3\n");
  // Two entries in the directory means that no partial file is left beside the results.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path), fs::directory_iterator()), 2);
}

TEST(WriteResults, AFailedWriteKeepsThePreviousPairAndNoPartialFile) {
  for (int failing : {1, 2}) {
    SCOPED_TRACE(failing);
    ScratchDirectory scratch;
    write_file(in(scratch, "A.txt"), "old A");
    write_file(in(scratch, "S.txt"), "old S");
    // The counter outlives each pass, so without this reset the second pass would start from the
    // first one's count and could fail the wrong write.
    writes = 0;
    fail_at_write = failing;
    const std::string failed =
        write_results(in(scratch, "A.txt"), itpp::mat("1 2"), in(scratch, "S.txt"),
                      itpp::mat("3 4"), failing_writer);
    EXPECT_EQ(failed, in(scratch, failing == 1 ? "A.txt" : "S.txt"));
    // With failing == 2 the new A was already written in full, yet the old one must survive:
    // neither file may be replaced before both writes succeed.
    EXPECT_EQ(read_file(in(scratch, "A.txt")), "old A");
    EXPECT_EQ(read_file(in(scratch, "S.txt")), "old S");
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path), fs::directory_iterator()), 2);
  }
}

TEST(WriteResults, StalePartialFilesOfAKilledRunAreReplaced) {
  ScratchDirectory scratch;
  write_file(partial_name(in(scratch, "A.txt")), "half a matr");
  EXPECT_EQ(
      write_results(in(scratch, "A.txt"), itpp::mat("1"), in(scratch, "S.txt"), itpp::mat("2")),
      "");
  EXPECT_FALSE(fs::exists(partial_name(in(scratch, "A.txt"))));
  EXPECT_EQ(read_file(in(scratch, "A.txt")), "1 1\n1.000000\t\n");
}

TEST(RemovePartialResults, RemovesWhatAKilledRunLeftAndNothingElse) {
  ScratchDirectory scratch;
  write_file(in(scratch, "A.txt"), "kept A");
  write_file(in(scratch, "S.txt"), "kept S");
  write_file(partial_name(in(scratch, "A.txt")), "half a matr");
  write_file(partial_name(in(scratch, "S.txt")), "half");
  write_file(in(scratch, "B.txt.partial"), "another result's");
  remove_partial_results(in(scratch, "A.txt"), in(scratch, "S.txt"));
  EXPECT_FALSE(fs::exists(partial_name(in(scratch, "A.txt"))));
  EXPECT_FALSE(fs::exists(partial_name(in(scratch, "S.txt"))));
  EXPECT_EQ(read_file(in(scratch, "A.txt")), "kept A");
  EXPECT_EQ(read_file(in(scratch, "S.txt")), "kept S");
  EXPECT_EQ(read_file(in(scratch, "B.txt.partial")), "another result's");

  // Only one partial file, and a directory under the other name: the directory stays.
  write_file(partial_name(in(scratch, "A.txt")), "half");
  // The directory is empty on purpose: std::remove and fs::remove would delete an empty directory
  // as readily as a file, so the kind of entry has to be checked first.
  fs::create_directory(partial_name(in(scratch, "S.txt")));
  remove_partial_results(in(scratch, "A.txt"), in(scratch, "S.txt"));
  EXPECT_FALSE(fs::exists(partial_name(in(scratch, "A.txt"))));
  EXPECT_TRUE(fs::is_directory(partial_name(in(scratch, "S.txt"))));
}

TEST(WriteResults, AReadOnlyResultIsNotReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file, so read-only cannot be shown";
  ScratchDirectory scratch;
  write_file(in(scratch, "S.txt"), "kept");
  // Renaming over a file needs write permission on its directory, not on the file, so this
  // protection holds only if write_results looks at the file's own permission.
  fs::permissions(in(scratch, "S.txt"), fs::perms::owner_read);
  EXPECT_EQ(
      write_results(in(scratch, "A.txt"), itpp::mat("1"), in(scratch, "S.txt"), itpp::mat("2")),
      in(scratch, "S.txt"));
  // Nothing prevents A.txt from being created, but the pair stands or falls together, so a refused
  // S.txt must keep it from appearing.
  EXPECT_FALSE(fs::exists(in(scratch, "A.txt")));
  EXPECT_EQ(read_file(in(scratch, "S.txt")), "kept");
}

}  // namespace

}  // namespace ica
