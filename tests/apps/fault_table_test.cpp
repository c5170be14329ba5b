// The fault table of both programs, end to end: inputs, data, answers and file-system states that
// must never crash a batch, never leave a corrupt or half-written result and always be reported.
// Every case starts from the results of an earlier run and shows that they stay as they were
// unless the case is a success.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/batch_programs.h"
#include "support/batch_texts.h"
#include "support/mixtures.h"
#include "support/program_run.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

const char* const kPreviousA = "previous A\n";
const char* const kPreviousS = "previous S\n";

// A scratch directory with input 1 of one program and the results of an earlier run.
struct Workplace {
  explicit Workplace(const TestedBatchProgram& program_to_run) : program(program_to_run) {
    write_file(at("A"), kPreviousA);
    write_file(at("S"), kPreviousS);
  }
  fs::path at(const char* prefix) const { return scratch.path / file_name(program, prefix); }
  std::string name(const char* prefix) const { return file_name(program, prefix); }
  ProgramRun run(const std::string& answer_text, RunAs user = RunAs::test_user) const {
    return run_program(program.path, scratch.path, answer_text, user);
  }
  void expect_previous_results() const {
    EXPECT_EQ(read_file(at("A")), kPreviousA);
    EXPECT_EQ(read_file(at("S")), kPreviousS);
  }
  void expect_no_partial_file() const {
    EXPECT_FALSE(fs::exists(at("A").string() + ".partial"));
    EXPECT_FALSE(fs::exists(at("S").string() + ".partial"));
  }
  // The entries a run that touched no result leaves: the earlier results, the log and the input.
  std::vector<std::string> untouched_entries() const {
    return {name("A"), name("Log"), name("S"), name("X")};
  }
  const TestedBatchProgram& program;
  ScratchDirectory scratch;
};

std::string matrix_text_with_zero_first() {
  Rows x = full_rank_mixture(50);
  x[0][0] = 0.0;
  return matrix_file_text(x);
}

std::string replaced_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class FaultTable : public ::testing::TestWithParam<TestedBatchProgram> {
 protected:
  const TestedBatchProgram& program() const { return GetParam(); }
};

// ---------------------------------------------------------------------------------------------
// Input files.

TEST_P(FaultTable, RefusedInputsAreReportedAndLeaveThePreviousResults) {
  struct Case {
    const char* what;
    std::string text;
    const char* verb;  // "read" or "separate"
    std::string reason;
  };
  const Case cases[] = {
      {"empty file", "", "read", "header is not a row and a column count"},
      {"header only", "2 3\n", "read", "file ends after 0 of 6 values"},
      {"header 0 5", "0 5\n1 2 3 4 5\n", "separate", "matrix is empty"},
      {"header 3 0", "3 0\n", "separate", "matrix is empty"},
      {"negative row count", "-2 3\n1 2 3\n4 5 6\n", "read", "negative count in header"},
      {"negative column count", "2 -3\n1 2 3\n4 5 6\n", "read", "negative count in header"},
      {"row count beyond 32 bits", "4294967298 2\n1 2\n", "read",
       "count in header is out of range"},
      {"column count beyond 32 bits", "2 99999999999999999999\n1 2\n", "read",
       "count in header is out of range"},
      {"a header promising a few more values", "2 3\n1 2 3\n4\n", "read",
       "file ends after 4 of 6 values"},
      {"a header promising far more values", "50000 40000\n1 2 3\n", "read",
       "header promises 50000 x 40000 values, more than the file can hold"},
      {"a header promising more than memory", "100000 100000\n1 2 3\n", "read",
       "header promises 100000 x 100000 values, more than can be held"},
      {"binary garbage",
       std::string("\x7f"
                   "ELF\x02\x01\x01\x00\xfe\xff\x00\x00",
                   12),
       "read", "header is not a row and a column count"},
      {"binary garbage after the header", "2 2\n\x01\x02\x03\xff\xfe", "read",
       "value 1 (row 1, column 1) is not a number"},
      {"inf", "2 2\n1 2\ninf 4\n", "read", "value 3 (row 2, column 1) is not a number"},
      {"nan", "2 2\n1 nan\n3 4\n", "read", "value 2 (row 1, column 2) is not a number"},
      {"hexadecimal 0x1p3", "2 2\n0x1p3 2\n3 4\n", "read",
       "value 1 (row 1, column 1) is not a number"},
      {"1e39", "2 2\n1 2\n3 1e39\n", "read", "value 4 (row 2, column 2) is out of range"},
      {"1.5.2", "2 2\n1 2\n1.5.2 4\n", "read", "value 3 (row 2, column 1) is not a number"},
      {"a truncated last number", "2 2\n1 2\n3 4.5e", "read",
       "value 4 (row 2, column 2) is not a number"},
      {"a truncated last exponent sign", "2 2\r\n1 2\r\n3 4.5e-", "read",
       "value 4 (row 2, column 2) is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Workplace place(program());
    write_file(place.at("X"), c.text);
    const ProgramRun result = place.run(answers(program(), "1", "4"));
    const std::string input = place.name("X");
    EXPECT_EQ(result.console, framed(program(), "[ " + input + " ]\ncannot " + c.verb + "  [ " +
                                                    input + " ] : " + c.reason + "\n"));
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(place.at("Log")), expected_log(input, 20, {}) + "cannot " + c.verb + " [ " +
                                              input + " ] : " + c.reason + "\n");
    place.expect_previous_results();
    EXPECT_EQ(directory_entries(place.scratch.path), place.untouched_entries());
  }
}

// A byte-order mark, CRLF line ends, another line structure or a value too small for single
// precision change nothing: the run is that of the plain file, byte for byte.
TEST_P(FaultTable, InputsThatReadAsThePlainFile) {
  const std::string plain = matrix_text_with_zero_first();
  const Workplace reference(program());
  write_file(reference.at("X"), plain);
  const ProgramRun expected = reference.run(answers(program(), "1", "4"));
  ASSERT_EQ(header_of(reference.at("S")), "3 50");

  const size_t first_value = plain.find('\n') + 1;
  ASSERT_EQ(plain.substr(first_value, 2), "0 ");
  std::string tiny_value = plain;
  tiny_value.replace(first_value, 1, "1e-50");
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + plain},
      {"CRLF line ends", replaced_all(plain, "\n", "\r\n")},
      {"byte-order mark and CRLF", "\xEF\xBB\xBF" + replaced_all(plain, "\n", "\r\n")},
      {"all on one line", replaced_all(plain, "\n", " ")},
      {"1e-50, which reads as 0", tiny_value},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Workplace place(program());
    write_file(place.at("X"), c.text);
    const ProgramRun result = place.run(answers(program(), "1", "4"));
    EXPECT_EQ(result.console, expected.console);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(place.at("Log")), read_file(reference.at("Log")));
    EXPECT_EQ(read_file(place.at("A")), read_file(reference.at("A")));
    EXPECT_EQ(read_file(place.at("S")), read_file(reference.at("S")));
    EXPECT_EQ(directory_entries(place.scratch.path), place.untouched_entries());
  }
}

TEST_P(FaultTable, InputsThatCannotBeOpenedAreReported) {
  struct Case {
    const char* what;
    void (*make_input)(const fs::path& input);
    RunAs user;
  };
  const Case cases[] = {
      {"a directory named as the input", [](const fs::path& input) { fs::create_directory(input); },
       RunAs::test_user},
      {"an unreadable file (mode 000)",
       [](const fs::path& input) {
         write_file(input, "2 2\n1 2\n3 4\n");
         fs::permissions(input, fs::perms::none);
       },
       RunAs::unprivileged_user},
      // Not read at all: a FIFO without a writer would block the batch for ever, and a device
      // may never end.
      {"a FIFO without a writer",
       [](const fs::path& input) { ASSERT_EQ(::mkfifo(input.c_str(), 0644), 0); },
       RunAs::test_user},
      {"a link to /dev/zero", [](const fs::path& input) { fs::create_symlink("/dev/zero", input); },
       RunAs::test_user},
      {"a link to a FIFO",
       [](const fs::path& input) {
         ASSERT_EQ(::mkfifo((input.string() + ".fifo").c_str(), 0644), 0);
         fs::create_symlink(input.filename().string() + ".fifo", input);
       },
       RunAs::test_user},
  };
  const std::string unavailable = unprivileged_user_unavailable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.user == RunAs::unprivileged_user && !unavailable.empty()) {
      std::printf("skipped \"%s\": %s\n", c.what, unavailable.c_str());
      continue;
    }
    const Workplace place(program());
    if (c.user == RunAs::unprivileged_user) hand_to_unprivileged_user(place.scratch.path);
    c.make_input(place.at("X"));
    const ProgramRun result = place.run(answers(program(), "1", "4"), c.user);
    const std::string input = place.name("X");
    EXPECT_EQ(result.console, framed(program(), "cannot open  [ " + input + " ]\n"));
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(place.at("Log")), "ICA log file of cannot open [ " + input + " ]\n");
    place.expect_previous_results();
    std::vector<std::string> entries = directory_entries(place.scratch.path);
    entries.erase(std::remove(entries.begin(), entries.end(), place.name("X") + ".fifo"),
                  entries.end());
    EXPECT_EQ(entries, place.untouched_entries());
  }
  if (!unavailable.empty()) GTEST_SKIP() << "cases as an unprivileged user: " << unavailable;
}

// ---------------------------------------------------------------------------------------------
// Data the library cannot separate, or separates into fewer components than asked for.

// An attempt that finds no component fails by itself: the search goes on with the next count,
// and only an attempt that found components writes results.
TEST_P(FaultTable, DataTheLibraryCannotFullySeparate) {
  const Rows x = full_rank_mixture(50);
  std::vector<double> doubled_first_row = x[0];
  for (double& value : doubled_first_row) value *= 2.0;  // exact, so the rank is exactly 2
  struct Case {
    const char* what;
    std::string text;
    const char* min;
    const char* max;
    std::vector<int> counts_tried;
    std::vector<bool> components_found;
    const char* mixing_header;  // nullptr when no result may be written
    const char* component_header;
  };
  // Large magnitudes reach the library scaled to order one and separate as the data does there;
  // near the single-precision limit the rounding alone exceeds the absolute threshold.
  auto scaled = [&x](double scale) {
    Rows rows = x;
    for (auto& row : rows) {
      for (double& value : row) value *= scale;
    }
    return rows;
  };
  Rows one_outlier = x;
  one_outlier[1][7] = 1e30;
  const std::vector<bool> none(4, false);
  const std::vector<bool> every(4, true);
  const Case cases[] = {
      {"all columns equal",
       "3 4\n1 1 1 1\n2 2 2 2\n3 3 3 3\n",
       "1",
       "4",
       {1, 2, 3, 4},
       none,
       nullptr,
       nullptr},
      {"values of about 1e8",
       matrix_file_text(scaled(1e8 / 3)),
       "1",
       "3",
       {1, 2, 3},
       {true, true, true},
       "3 3",
       "3 50"},
      {"values of about 1e9",
       matrix_file_text(scaled(1e9)),
       "1",
       "4",
       {1, 2, 3},
       {true, true, true},
       "3 3",
       "3 50"},
      {"values near the single-precision limit",
       matrix_file_text(scaled(3e37)),
       "1",
       "4",
       {1, 2, 3, 4},
       every,
       "3 3",
       "3 50"},
      // The outlier sets the scale; beside it the other values fall under the library's
      // tolerance, and it keeps the outlier's direction alone.
      {"one value of 1e30 among small ones",
       matrix_file_text(one_outlier),
       "1",
       "4",
       {1, 2, 3, 4},
       every,
       "3 1",
       "1 50"},
      {"all zero",
       "2 3\n0 0 0\n0 0 0\n",
       "1",
       "4",
       {1, 2, 3},
       {false, false, false},
       nullptr,
       nullptr},
      {"a single column", "3 1\n1\n2\n3\n", "1", "4", {1}, {false}, nullptr, nullptr},
      {"a single row", matrix_file_text({x[0]}), "1", "4", {1}, {true}, "1 1", "1 50"},
      {"rank 2 of 3 rows, 3 components asked for",
       matrix_file_text({x[0], x[1], doubled_first_row}),
       "3",
       "3",
       {3},
       {true},
       "3 2",
       "2 50"},
      {"rank 2 of 3 rows, the search from 1",
       matrix_file_text({x[0], x[1], doubled_first_row}),
       "1",
       "3",
       {1, 2},
       {true, true},
       "3 2",
       "2 50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Workplace place(program());
    write_file(place.at("X"), c.text);
    const ProgramRun result = place.run(answers(program(), c.min, c.max));
    const std::string input = place.name("X");
    const std::string log = read_file(place.at("Log"));
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.exit_status, 0);
    const std::vector<AttemptText> attempts = logged_attempts(log);
    std::vector<int> counts;
    std::vector<bool> found;
    for (const AttemptText& attempt : attempts) {
      counts.push_back(attempt.component_count);
      found.push_back(attempt.component_found);
    }
    EXPECT_EQ(counts, c.counts_tried);
    EXPECT_EQ(found, c.components_found);
    EXPECT_EQ(log, expected_log(input, 20, attempts));
    EXPECT_EQ(result.console,
              framed(program(), "[ " + input + " ]\n" + expected_console_attempts(attempts)));
    if (c.mixing_header == nullptr) {
      place.expect_previous_results();
    } else {
      EXPECT_EQ(header_of(place.at("A")), c.mixing_header);
      EXPECT_EQ(header_of(place.at("S")), c.component_header);
    }
    EXPECT_EQ(directory_entries(place.scratch.path), place.untouched_entries());
  }
}

// ---------------------------------------------------------------------------------------------
// Answers.

// The name messages give the program's question at `position`, counted from 0.
std::string question_name(const TestedBatchProgram& program, std::size_t position) {
  const std::string shown = program.help_questions.at(position);
  return shown.substr(0, shown.size() - 2);
}

TEST_P(FaultTable, UnusableAnswersProcessNothing) {
  const TestedBatchProgram& p = program();
  struct Case {
    const char* what;
    std::string answers;
    std::string message;
  };
  const Case cases[] = {
      {"letters for the start index", "one " + answers(p, "1", "4"),
       "invalid answer to start file index : not a number\n"},
      {"letters for the minimum", answers(p, "x", "4"),
       "invalid answer to min component count : not a number\n"},
      {"a word for the non-linearity", answers(p, "1", "4", "tanh"),
       "invalid answer to select : not a number\n"},
      {"an empty input stream", "", "invalid answer to start file index : end of input\n"},
      {"the stream ends after two answers", "1 1",
       "invalid answer to " + question_name(p, 2) + " : end of input\n"},
      {"a maximum beyond 32 bits", answers(p, "1", "4294967296"),
       "invalid answer to max component count : does not fit a signed 32-bit integer\n"},
      {"a start index below 32 bits", range_answers(p, "-2147483649", "1") + "1 4 20\n",
       "invalid answer to start file index : does not fit a signed 32-bit integer\n"},
      {"a non-linearity of twenty digits", answers(p, "1", "4", "99999999999999999999"),
       "invalid answer to select : does not fit a signed 32-bit integer\n"},
      {"non-linearity 99", answers(p, "1", "4", "99"), "unknown nonlinearity function : 99\n"},
      {"non-linearity -20", answers(p, "1", "4", "-20"), "unknown nonlinearity function : -20\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Workplace place(p);
    write_file(place.at("X"), matrix_file_text(full_rank_mixture(50)));
    const ProgramRun result = place.run(c.answers);
    EXPECT_EQ(result.console, framed(p, c.message));
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.exit_status, 1);
    place.expect_previous_results();
    EXPECT_EQ(directory_entries(place.scratch.path),
              (std::vector<std::string>{place.name("A"), place.name("S"), place.name("X")}));
  }
}

TEST_P(FaultTable, UnusualButUsableAnswers) {
  const TestedBatchProgram& p = program();
  const Rows x = full_rank_mixture(50);
  struct Case {
    const char* what;
    std::string answers;
    int index;                      // of the input processed
    std::vector<int> counts_tried;  // empty when no attempt may run
    const char* component_header;   // nullptr when no result may be written
  };
  const Case cases[] = {
      {"all answers on one line", answers(p, "1", "4"), 1, {1, 2, 3}, "3 50"},
      {"one answer per line with blank lines and tabs",
       replaced_all(answers(p, "1", "4"), " ", "\n\t\n"),
       1,
       {1, 2, 3},
       "3 50"},
      {"minimum 0", answers(p, "0", "1"), 1, {1}, "1 50"},
      {"negative minimum", answers(p, "-7", "2"), 1, {1, 2}, "2 50"},
      {"negative maximum", answers(p, "1", "-1"), 1, {}, nullptr},
      {"negative minimum and maximum", answers(p, "-4", "-2"), 1, {}, nullptr},
      {"an end index of 2147483647",
       range_answers(p, "2147483647", "2147483647") + "3 3 20\n",
       2147483647,
       {3},
       "3 50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    const fs::path a = scratch.path / file_name(p, "A", c.index);
    const fs::path s = scratch.path / file_name(p, "S", c.index);
    const std::string input = file_name(p, "X", c.index);
    write_file(scratch.path / input, matrix_file_text(x));
    write_file(a, kPreviousA);
    write_file(s, kPreviousS);
    const ProgramRun result = run_program(p.path, scratch.path, c.answers);
    const std::string log = read_file(scratch.path / file_name(p, "Log", c.index));
    const std::vector<AttemptText> attempts = logged_attempts(log);
    std::vector<int> counts;
    for (const AttemptText& attempt : attempts) counts.push_back(attempt.component_count);
    EXPECT_EQ(counts, c.counts_tried);
    EXPECT_EQ(log, expected_log(input, 20, attempts));
    EXPECT_EQ(result.console,
              framed(p, "[ " + input + " ]\n" + expected_console_attempts(attempts)));
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.exit_status, 0);
    if (c.component_header == nullptr) {
      EXPECT_EQ(read_file(a), kPreviousA);
      EXPECT_EQ(read_file(s), kPreviousS);
    } else {
      EXPECT_EQ(header_of(s), c.component_header);
      // One mixing column per component row.
      const std::string components = c.component_header;
      EXPECT_EQ(header_of(a), "3 " + components.substr(0, components.find(' ')));
    }
    std::vector<std::string> entries = {a.filename().string(), s.filename().string(), input,
                                        file_name(p, "Log", c.index)};
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(directory_entries(scratch.path), entries);
  }
}

// ---------------------------------------------------------------------------------------------
// The file system.

// Neither log can be created: each input is skipped with a report and the walk goes on.
TEST_P(FaultTable, AReadOnlyWorkingDirectorySkipsEveryInput) {
  const std::string unavailable = unprivileged_user_unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  const TestedBatchProgram& p = program();
  ScratchDirectory scratch;
  for (int index : {1, 2}) {
    write_file(scratch.path / file_name(p, "X", index), matrix_file_text(full_rank_mixture(50)));
    write_file(scratch.path / file_name(p, "A", index), kPreviousA);
    write_file(scratch.path / file_name(p, "S", index), kPreviousS);
  }
  const std::vector<std::string> before = directory_entries(scratch.path);
  hand_to_unprivileged_user(scratch.path);
  fs::permissions(scratch.path, fs::perms::owner_read | fs::perms::owner_exec);
  const ProgramRun result = run_program(
      p.path, scratch.path, range_answers(p, "1", "2") + "1 4 20\n", RunAs::unprivileged_user);
  EXPECT_EQ(result.console,
            framed(p, "cannot create log  [ " + file_name(p, "Log", 1) +
                          " ]\ncannot create log  [ " + file_name(p, "Log", 2) + " ]\n"));
  // Nor can the batch record where it got to: it says so, once.
  EXPECT_EQ(result.errors,
            std::string(p.name) +
                ": cannot write the checkpoint Checkpoint_1_2.txt: Permission denied\n");
  EXPECT_EQ(result.exit_status, 0);
  // Beside a progress line on the same stream, on a line of its own, the progress line below it.
  const ProgramRun with_progress =
      run_program(p.path, scratch.path, range_answers(p, "1", "2") + "1 4 20\n", {"--progress"},
                  RunAs::unprivileged_user);
  EXPECT_EQ(with_progress.console, result.console);
  EXPECT_NE(with_progress.errors.find("\r\033[K" + result.errors + "\r"), std::string::npos)
      << with_progress.errors;
  EXPECT_EQ(directory_entries(scratch.path), before);
  for (int index : {1, 2}) {
    EXPECT_EQ(read_file(scratch.path / file_name(p, "A", index)), kPreviousA);
    EXPECT_EQ(read_file(scratch.path / file_name(p, "S", index)), kPreviousS);
  }
}

// A link at the log's name, even to a device that takes every write and fails it, is never
// written through: the input is not processed, whether it is there or not, and the batch goes on.
TEST_P(FaultTable, ALogNameLinkedToAFullDeviceIsRefused) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to stand for a full disk";
  const TestedBatchProgram& p = program();
  struct Case {
    const char* what;
    bool input_present;
  };
  for (const Case& c : {Case{"a missing input", false}, Case{"a separated input", true}}) {
    SCOPED_TRACE(c.what);
    Workplace place(p);
    if (c.input_present) write_file(place.at("X"), matrix_file_text(full_rank_mixture(50)));
    fs::create_symlink("/dev/full", place.at("Log"));
    const ProgramRun result = place.run(answers(p, "3", "3"));
    EXPECT_EQ(result.console, framed(p, "cannot create log  [ " + place.name("Log") + " ]\n"));
    place.expect_previous_results();
    place.expect_no_partial_file();
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(fs::is_symlink(place.at("Log")));
    EXPECT_EQ(fs::read_symlink(place.at("Log")), "/dev/full");
  }
}

// A disk that takes nothing more: a file size limit of 0 stands for it, and the shell ignores the
// signal the limit raises so that the program sees the write fail, as on a full disk. The limit
// would hold for the files that collect the console too, so the console passes through a pipe
// and the program's exit status is told after it, outside the limit.
TEST_P(FaultTable, ALogThatCannotBeWrittenIsReportedAndTheBatchGoesOn) {
  const TestedBatchProgram& p = program();
  Workplace place(p);
  write_file(place.at("X"), matrix_file_text(full_rank_mixture(50)));
  const ProgramRun result = run_program(
      "/bin/sh", place.scratch.path, answers(p, "3", "3"),
      {"-c", "trap '' XFSZ; { (ulimit -f 0; exec \"$0\"); echo \"exit $?\" >&2; } | cat", p.path});
  EXPECT_TRUE(contains(result.console, "cannot write log  [ " + place.name("Log") + " ]"))
      << result.console;
  EXPECT_TRUE(contains(result.console, "cannot write  [ " + place.name("A") + " ]"))
      << result.console;
  EXPECT_TRUE(contains(result.console, "End")) << result.console;
  place.expect_previous_results();
  place.expect_no_partial_file();
  EXPECT_EQ(result.errors, "exit 0\n");
}

TEST_P(FaultTable, ResultsThatCannotBeReplacedAreReported) {
  struct Case {
    const char* what;
    const char* blocked;  // the result that cannot be replaced
    void (*block)(const fs::path& result, const fs::path& directory);
    RunAs user;
    bool blocked_by_directory;
  };
  const Case cases[] = {
      {"a read-only mixing matrix", "A",
       [](const fs::path& result, const fs::path&) {
         fs::permissions(result, fs::perms::owner_read | fs::perms::group_read);
       },
       RunAs::unprivileged_user, false},
      {"read-only components", "S",
       [](const fs::path& result, const fs::path&) {
         fs::permissions(result, fs::perms::owner_read);
       },
       RunAs::unprivileged_user, false},
      {"a directory named as the mixing matrix", "A",
       [](const fs::path& result, const fs::path&) {
         fs::remove(result);
         fs::create_directory(result);
       },
       RunAs::test_user, true},
      {"a directory named as the components", "S",
       [](const fs::path& result, const fs::path&) {
         fs::remove(result);
         fs::create_directory(result);
       },
       RunAs::test_user, true},
      // The log can still be written, but no partial file can be created.
      {"a read-only directory", "A",
       [](const fs::path&, const fs::path& directory) {
         fs::permissions(directory, fs::perms::owner_read | fs::perms::owner_exec);
       },
       RunAs::unprivileged_user, false},
  };
  const std::string unavailable = unprivileged_user_unavailable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.user == RunAs::unprivileged_user && !unavailable.empty()) {
      std::printf("skipped \"%s\": %s\n", c.what, unavailable.c_str());
      continue;
    }
    const Workplace place(program());
    write_file(place.at("X"), matrix_file_text(full_rank_mixture(50)));
    write_file(place.at("Log"), "an earlier log\n");
    const fs::path blocked = place.at(c.blocked);
    const std::string blocked_text = read_file(blocked);
    if (c.user == RunAs::unprivileged_user) hand_to_unprivileged_user(place.scratch.path);
    c.block(blocked, place.scratch.path);
    const ProgramRun result = place.run(answers(program(), "3", "3"), c.user);
    const std::string input = place.name("X");
    const std::string failed = place.name(c.blocked);
    const std::string log = read_file(place.at("Log"));
    const std::vector<AttemptText> attempts = logged_attempts(log);
    ASSERT_EQ(attempts.size(), 1u) << log;
    EXPECT_EQ(attempts[0].error_count, 0);
    EXPECT_EQ(log, expected_log(input, 20, attempts) + "cannot write [ " + failed + " ]\n");
    EXPECT_EQ(result.console,
              framed(program(), "[ " + input + " ]\n" + expected_console_attempts(attempts) +
                                    "cannot write  [ " + failed + " ]\n"));
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.exit_status, 0);
    const char* other = *c.blocked == 'A' ? "S" : "A";
    EXPECT_EQ(read_file(place.at(other)), *other == 'A' ? kPreviousA : kPreviousS);
    if (c.blocked_by_directory) {
      EXPECT_TRUE(fs::is_directory(blocked));
    } else {
      EXPECT_EQ(read_file(blocked), blocked_text);
    }
    place.expect_no_partial_file();
    EXPECT_EQ(directory_entries(place.scratch.path), place.untouched_entries());
  }
  if (!unavailable.empty()) GTEST_SKIP() << "cases as an unprivileged user: " << unavailable;
}

// Enough samples that writing the components takes a good part of a second.
constexpr int kLargeSampleCount = 1000000;

// Starts a run on the large input and kills it once the components' partial file appears.
// False when the run ended before the kill could land; `result` is then that of the whole run.
bool kill_while_writing_components(const Workplace& place, ProgramRun& result) {
  const fs::path component_partial = place.at("S").string() + ".partial";
  RunningProgram running =
      start_program(place.program.path, place.scratch.path, answers(place.program, "3", "3"));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!fs::exists(component_partial) && std::chrono::steady_clock::now() < give_up) {
    int status = 0;
    if (::waitpid(running.pid, &status, WNOHANG) == running.pid) {
      result = {"", "", exit_status_of(status)};
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::kill(running.pid, SIGKILL);
  result = finish_program(running);
  // Proof that the kill came while the components were being written.
  return result.exit_status == 128 + SIGKILL && fs::exists(component_partial);
}

// A run killed while it writes the components of a large input leaves the previous pair as it
// was; the next run of the input leaves no partial file behind.
TEST_P(FaultTable, ARunKilledWhileWritingKeepsThePreviousResults) {
  static const std::string large_input = matrix_file_text(full_rank_mixture(kLargeSampleCount));
  // A heavily loaded machine may let the whole write pass between two looks; try again then.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    const Workplace place(program());
    write_file(place.at("X"), large_input);
    ProgramRun killed;
    if (!kill_while_writing_components(place, killed)) {
      std::printf("the run ended (status %d) before the kill could land\n", killed.exit_status);
      continue;
    }
    place.expect_previous_results();

    write_file(place.at("X"), matrix_file_text(full_rank_mixture(50)));
    const ProgramRun next = place.run(answers(program(), "3", "3"));
    EXPECT_EQ(next.errors, "");
    EXPECT_EQ(next.exit_status, 0);
    EXPECT_EQ(header_of(place.at("A")), "3 3");
    EXPECT_EQ(header_of(place.at("S")), "3 50");
    place.expect_no_partial_file();
    EXPECT_EQ(directory_entries(place.scratch.path), place.untouched_entries());
    return;
  }
  FAIL() << "no run could be killed while it wrote its components";
}

// Partial files a killed run left are removed by the next run of the input even when it writes
// no result.
TEST_P(FaultTable, StalePartialFilesGoWhenTheNextRunWritesNothing) {
  struct Case {
    const char* what;
    std::string text;
    const char* min;
    const char* max;
  };
  const Case cases[] = {
      {"the input is refused", "2 3\n1 2\n", "1", "4"},
      {"the input cannot be separated", "3 1\n1\n2\n3\n", "1", "4"},
      {"no count is tried", matrix_file_text(full_rank_mixture(50)), "5", "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Workplace place(program());
    write_file(place.at("X"), c.text);
    write_file(place.at("A").string() + ".partial", "2 2\n1.000000\t2.0");
    write_file(place.at("S").string() + ".partial", "3 5");
    const ProgramRun result = place.run(answers(program(), c.min, c.max));
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.exit_status, 0);
    place.expect_previous_results();
    place.expect_no_partial_file();
    EXPECT_EQ(directory_entries(place.scratch.path), place.untouched_entries());
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, FaultTable,
                         ::testing::Values(kTestedIcaBatch, kTestedIcaCoordBatch), program_name);

}  // namespace

}  // namespace ica
