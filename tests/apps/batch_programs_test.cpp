// End-to-end behaviour both programs share: one input processed with piped answers, compared
// with the console text, the run log and the result files byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <itpp/base/random.h>
#include <itpp/signal/fastica.h>

#include "files/matrix_file.h"
#include "support/batch_programs.h"
#include "support/batch_texts.h"
#include "support/mixtures.h"
#include "support/program_run.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

// Reads a result file back with the test's own parser, for checks independent of the reader.
Rows read_rows(const fs::path& path, int& rows, int& columns) {
  std::istringstream in(read_file(path));
  in >> rows >> columns;
  // Callers set both counts to 0 beforehand: reading from an empty file leaves them untouched, and
  // the result is then an empty matrix instead of one of arbitrary size.
  Rows values(static_cast<size_t>(rows), std::vector<double>(static_cast<size_t>(columns)));
  for (auto& row : values) {
    for (double& value : row) in >> value;
  }
  // One check at the end is enough, since after a failed read the stream stays failed. It cannot
  // be an ASSERT, which GoogleTest allows only in functions that return nothing.
  EXPECT_FALSE(in.fail()) << path;
  return values;
}

// GoogleTest builds a new fixture for every test, so each starts in an empty directory of its own,
// where the helpers place the input, run the program and look for its files. Tests that loop over
// cases make a further directory per case.
class BatchProgramTest : public ::testing::TestWithParam<TestedBatchProgram> {
 protected:
  const TestedBatchProgram& program() const { return GetParam(); }
  fs::path at(const char* prefix) const { return scratch.path / file_name(program(), prefix); }
  ProgramRun run(const std::string& answer_text) {
    return run_program(program().path, scratch.path, answer_text);
  }
  void write_input(const std::string& text) { write_file(at("X"), text); }
  ScratchDirectory scratch;
};

// A missing input does not fail the run: the exit status is 0 and the log is the only file left.
// The console text has two spaces before the bracket and the log has one.
TEST_P(BatchProgramTest, MissingInputLeavesOnlyItsLog) {
  const ProgramRun result = run(answers(program(), "1", "4"));
  const std::string input = file_name(program(), "X");
  EXPECT_EQ(result.console, framed(program(), "cannot open  [ " + input + " ]\n"));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(read_file(at("Log")), "ICA log file of cannot open [ " + input + " ]\n");
  EXPECT_EQ(directory_entries(scratch.path), std::vector<std::string>{file_name(program(), "Log")});
}

// The mixture has three sources, so a search from 2 to 10 must flag elements at 2, find none at 3
// and stop there, leaving the counts 4 to 10 untried.
TEST_P(BatchProgramTest, SearchStopsAtFirstCountWithoutFlaggedElement) {
  const Rows x = full_rank_mixture(50);
  write_input(matrix_file_text(x));
  const ProgramRun result = run(answers(program(), "2", "10"));
  const std::string input = file_name(program(), "X");
  const std::string log = read_file(at("Log"));
  const std::vector<AttemptText> attempts = logged_attempts(log);
  // Has to be fatal, because the lines below index into the list.
  ASSERT_EQ(attempts.size(), 2u) << log;
  EXPECT_EQ(attempts[0].component_count, 2);
  EXPECT_GT(attempts[0].error_count, 0);
  EXPECT_EQ(attempts[1].component_count, 3);
  EXPECT_EQ(attempts[1].error_count, 0);
  EXPECT_EQ(attempts[1].total_error_sum, "0.000000");
  // The expected text is rebuilt from the attempts parsed out of this same log. Figures not known
  // beforehand are thus not fixed here, while everything around them is compared byte for byte;
  // those that matter were checked above.
  EXPECT_EQ(log, expected_log(input, 20, attempts));
  EXPECT_EQ(result.console,
            framed(program(), "[ " + input + " ]\n" + expected_console_attempts(attempts)));
  EXPECT_EQ(result.exit_status, 0);

  int a_rows = 0, a_columns = 0, s_rows = 0, s_columns = 0;
  const Rows a = read_rows(at("A"), a_rows, a_columns);
  const Rows s = read_rows(at("S"), s_rows, s_columns);
  ASSERT_EQ(a_rows, 3);
  ASSERT_EQ(a_columns, 3);
  ASSERT_EQ(s_rows, 3);
  ASSERT_EQ(s_columns, 50);
  // Six written decimals bound how closely the files can reproduce X.
  for (size_t r = 0; r < 3; ++r) {
    for (size_t c = 0; c < 50; ++c) {
      double sum = 0.0;
      for (size_t k = 0; k < 3; ++k) sum += a[r][k] * s[k][c];
      // A value rounded to six decimals is off by at most 0.0000005. For factors up to 10, three
      // products then add an error of about 3 x 20 x 0.0000005 = 0.00003, within the tolerance.
      EXPECT_NEAR(sum, x[r][c], 1e-4) << "row " << r << " column " << c;
    }
  }
  // The exact list also rules out leftover temporary files. It is compared in order, so the names
  // have to come sorted.
  EXPECT_EQ(directory_entries(scratch.path),
            (std::vector<std::string>{file_name(program(), "A"), file_name(program(), "Log"),
                                      file_name(program(), "S"), input}));
}

// Two components cannot reproduce three sources, so the search runs out at the maximum with
// elements still flagged. The last attempt is written all the same: A has 3 rows by 2 components,
// S has 2 components by 50 samples.
TEST_P(BatchProgramTest, SearchReachingTheMaximumWritesItsLastAttempt) {
  write_input(matrix_file_text(full_rank_mixture(50)));
  run(answers(program(), "1", "2"));
  const std::vector<AttemptText> attempts = logged_attempts(read_file(at("Log")));
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[0].component_count, 1);
  EXPECT_EQ(attempts[1].component_count, 2);
  EXPECT_GT(attempts[1].error_count, 0);
  EXPECT_EQ(header_of(at("A")), "3 2");
  EXPECT_EQ(header_of(at("S")), "2 50");
}

// Minimum and maximum are both 5, which makes a single attempt. The log and the console keep the 5
// that was asked for, while the files have the 3 components that a matrix of rank 3 can give.
TEST_P(BatchProgramTest, CountAboveTheRankShowsTheCountAskedForAndWritesTheRank) {
  write_input(matrix_file_text(full_rank_mixture(50)));
  const ProgramRun result = run(answers(program(), "5", "5"));
  const std::string log = read_file(at("Log"));
  const std::vector<AttemptText> attempts = logged_attempts(log);
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(attempts[0].component_count, 5);
  EXPECT_NE(result.console.find("Number of ICs : 5\n"), std::string::npos);
  EXPECT_EQ(header_of(at("A")), "3 3");
  EXPECT_EQ(header_of(at("S")), "3 50");
}

TEST_P(BatchProgramTest, NoAttemptRunsOutsideTheAllowedCounts) {
  struct Case {
    const char* what;
    const char* min;
    const char* max;
    int columns;
  };
  // Each case leaves an empty range by another route: 5 to 3 is reversed, 3 exceeds the 2 columns
  // of the input, and -3 to 0 holds no count of at least one.
  const Case cases[] = {
      {"minimum above maximum", "5", "3", 50},
      {"minimum above the column count", "3", "10", 2},
      {"maximum below one", "-3", "0", 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A directory per case, so that files of an earlier case cannot be taken for results of this
    // one.
    ScratchDirectory own;
    const fs::path input = own.path / file_name(program(), "X");
    write_file(input, matrix_file_text(full_rank_mixture(c.columns)));
    const ProgramRun result =
        run_program(program().path, own.path, answers(program(), c.min, c.max));
    const std::string name = file_name(program(), "X");
    EXPECT_EQ(result.console, framed(program(), "[ " + name + " ]\n"));
    // With no attempts the expected log is just its heading lines: the input was opened and named,
    // but nothing was tried.
    EXPECT_EQ(read_file(own.path / file_name(program(), "Log")), expected_log(name, 20, {}));
    EXPECT_FALSE(fs::exists(own.path / file_name(program(), "A")));
    EXPECT_FALSE(fs::exists(own.path / file_name(program(), "S")));
  }
}

// The range -2 to 1 is cut to 1 alone. One attempt is expected rather than the four that the bare
// numbers would give.
TEST_P(BatchProgramTest, CountsBelowOneStartTheSearchAtOne) {
  write_input(matrix_file_text(full_rank_mixture(50)));
  run(answers(program(), "-2", "1"));
  const std::vector<AttemptText> attempts = logged_attempts(read_file(at("Log")));
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(attempts[0].component_count, 1);
  EXPECT_EQ(header_of(at("S")), "1 50");
}

// The attempts at 1 to `counts` components, none of which finds one.
std::vector<AttemptText> attempts_without_component(int counts) {
  std::vector<AttemptText> attempts;
  for (int m = 1; m <= counts; ++m) attempts.push_back(attempt_without_component(m));
  return attempts;
}

// Inputs that must be reported and never reach the library.
TEST_P(BatchProgramTest, UnusableInputsAreReportedWithoutResults) {
  struct Case {
    const char* what;
    std::string text;
    std::string console;  // after the input's name line; %s stands for the input name
    std::string log;      // after the heading and the non-linearity line
  };
  // Values are numbered from 1, row by row, so value 4 of a 2 x 2 matrix is row 2, column 2. The
  // figure 1e39 is a valid double but exceeds the largest float, about 3.4e38. All the cases ask
  // for 1 to 4 components; the input with four columns therefore gets four attempts and the one
  // with a single column gets one.
  const Case cases[] = {
      {"empty file", "", "cannot read  [ %s ] : header is not a row and a column count\n",
       "cannot read [ %s ] : header is not a row and a column count\n"},
      {"missing values", "2 3\n1 2 3\n4\n", "cannot read  [ %s ] : file ends after 4 of 6 values\n",
       "cannot read [ %s ] : file ends after 4 of 6 values\n"},
      {"a word among the values", "2 3\n1 2 x 4 5 6\n",
       "cannot read  [ %s ] : value 3 (row 1, column 3) is not a number\n",
       "cannot read [ %s ] : value 3 (row 1, column 3) is not a number\n"},
      {"beyond single precision", "2 2\n1 2\n3 1e39\n",
       "cannot read  [ %s ] : value 4 (row 2, column 2) is out of range\n",
       "cannot read [ %s ] : value 4 (row 2, column 2) is out of range\n"},
      {"no columns", "3 0\n", "cannot separate  [ %s ] : matrix is empty\n",
       "cannot separate [ %s ] : matrix is empty\n"},
      // No count finds a component: each attempt fails by itself, up to the column count.
      {"all columns equal", "3 4\n1 1 1 1\n2 2 2 2\n3 3 3 3\n",
       expected_console_attempts(attempts_without_component(4)),
       expected_log_attempts(attempts_without_component(4))},
      {"a single column", "3 1\n1\n2\n3\n",
       expected_console_attempts(attempts_without_component(1)),
       expected_log_attempts(attempts_without_component(1))},
  };
  const std::string name = file_name(program(), "X");
  // Puts the input's name in place of the first %s. Texts built from attempts hold no such mark
  // and come back unchanged.
  auto with_name = [&](std::string text) {
    const size_t at_name = text.find("%s");
    if (at_name != std::string::npos) text.replace(at_name, 2, name);
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory own;
    write_file(own.path / name, c.text);
    const ProgramRun result = run_program(program().path, own.path, answers(program(), "1", "4"));
    EXPECT_EQ(result.console, framed(program(), "[ " + name + " ]\n" + with_name(c.console)));
    EXPECT_EQ(result.exit_status, 0);
    // Without attempts expected_log gives the heading and the non-linearity line, and the case
    // supplies the rest.
    EXPECT_EQ(read_file(own.path / file_name(program(), "Log")),
              expected_log(name, 20, {}) + with_name(c.log));
    // Neither A nor S may appear, even where attempts were made.
    EXPECT_EQ(directory_entries(own.path),
              (std::vector<std::string>{file_name(program(), "Log"), name}));
  }
}

// Samples laid out as rows make every sample a channel; the program says so on standard error
// and otherwise runs as it would, sequentially or with workers.
TEST_P(BatchProgramTest, MoreRowsThanColumnsIsWarnedOfOnStandardErrorOnly) {
  struct Case {
    const char* what;
    std::string text;
    bool warned;
  };
  const Case cases[] = {
      {"channels as rows", "2 6\n1 2 3 4 5 7\n2 1 4 3 7 5\n", false},
      {"as many rows as columns", "2 2\n1 2\n2 1\n", false},
      {"samples as rows", "6 2\n1 2\n2 1\n3 4\n4 3\n5 7\n7 5\n", true},
      // Turned round it would be one channel: nothing to separate, no advice to give.
      {"a single column", "6 1\n1\n2\n3\n4\n5\n7\n", false},
  };
  const std::string name = file_name(program(), "X");
  for (const Case& c : cases) {
    // Both ways of running are tried, because the warning must come out once and in the same words
    // whether or not workers do the processing.
    for (const char* jobs : {"--jobs=1", "--jobs=2"}) {
      SCOPED_TRACE(std::string(c.what) + " " + jobs);
      ScratchDirectory own;
      write_file(own.path / name, c.text);
      const ProgramRun result =
          run_program(program().path, own.path, answers(program(), "1", "2"), {jobs});
      EXPECT_EQ(result.exit_status, 0);
      // The sizes are written out because only one case warns, the one with 6 rows and 2 columns.
      const std::string warning = std::string(program().name) + ": warning: " + name +
                                  ": 6 channels x 2 samples: more channels than samples; if its "
                                  "rows are samples (as numpy and pandas lay them out), convert "
                                  "it with ica_convert --transpose\n";
      EXPECT_EQ(result.errors, c.warned ? warning : "");
      // The warning must stay out of the console text and the log, whose exact bytes other tests
      // compare.
      EXPECT_FALSE(contains(result.console, "warning")) << result.console;
      EXPECT_FALSE(contains(read_file(own.path / file_name(program(), "Log")), "warning"));
    }
  }
}

TEST_P(BatchProgramTest, ResultsThatCannotBeWrittenKeepThePreviousPair) {
  write_input(matrix_file_text(full_rank_mixture(50)));
  write_file(at("A"), "previous A\n");
  // A directory under the name of S makes that one file impossible to write, while A alone could
  // still be replaced. The test is about that half-way state: a new A beside an old S would not
  // belong together.
  fs::create_directory(at("S"));
  const ProgramRun result = run(answers(program(), "3", "3"));
  const std::string s_name = file_name(program(), "S");
  // The match begins with the end of the line before, so the message has to follow the attempt's
  // text directly.
  EXPECT_NE(result.console.find("//\ncannot write  [ " + s_name + " ]\n"), std::string::npos)
      << result.console;
  const std::string log = read_file(at("Log"));
  const std::string log_end = "#Error : 0\n\ncannot write [ " + s_name + " ]\n";
  // Guards the subtraction below, which would wrap round to a huge position if the log were
  // shorter than the expected ending.
  ASSERT_GE(log.size(), log_end.size());
  EXPECT_EQ(log.substr(log.size() - log_end.size()), log_end);
  EXPECT_EQ(read_file(at("A")), "previous A\n");
  EXPECT_TRUE(fs::is_directory(at("S")));
  // Neither temporary name may be left behind after the failure.
  EXPECT_FALSE(fs::exists(at("A").string() + ".partial"));
  EXPECT_FALSE(fs::exists(at("S").string() + ".partial"));
}

TEST_P(BatchProgramTest, ALogThatCannotBeCreatedIsReported) {
  write_input(matrix_file_text(full_rank_mixture(50)));
  // A directory in place of the log keeps it from being created. The input is then passed over
  // without being separated, and the run still ends with status 0.
  fs::create_directory(at("Log"));
  const ProgramRun result = run(answers(program(), "1", "3"));
  EXPECT_EQ(result.console,
            framed(program(), "cannot create log  [ " + file_name(program(), "Log") + " ]\n"));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_FALSE(fs::exists(at("A")));
}

TEST_P(BatchProgramTest, UnusableAnswersEndTheRunWithoutProcessing) {
  struct Case {
    const char* what;
    std::string answers;
    const char* message;
  };
  // The number 4294967296 is 2 to the 32nd, which cut down to 32 bits would become 0; the case
  // makes sure that it is refused and not wrapped. The empty text ends before the first question
  // is answered.
  const Case cases[] = {
      {"letters for the minimum", answers(program(), "x", "4"),
       "invalid answer to min component count : not a number\n"},
      {"a count beyond 32 bits", answers(program(), "1", "4294967296"),
       "invalid answer to max component count : does not fit a signed 32-bit integer\n"},
      {"no input at all", "", "invalid answer to start file index : end of input\n"},
      {"an unknown non-linearity", answers(program(), "1", "4", "99"),
       "unknown nonlinearity function : 99\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory own;
    write_file(own.path / file_name(program(), "X"), matrix_file_text(full_rank_mixture(50)));
    const ProgramRun result = run_program(program().path, own.path, c.answers);
    // The full set of questions and the closing banner are expected even when an early answer is
    // the unusable one.
    EXPECT_EQ(result.console, framed(program(), c.message));
    // Unlike an input that cannot be opened, which leaves the status at 0, bad answers fail the
    // whole run.
    EXPECT_EQ(result.exit_status, 1);
    // Only the input may be there: the run has to end before a log is created.
    EXPECT_EQ(directory_entries(own.path), std::vector<std::string>{file_name(program(), "X")});
  }
}

// The second run works in the same directory and meets the files of the first, so it also shows
// that existing results are replaced by equal ones.
TEST_P(BatchProgramTest, RepeatedRunsWriteTheSameFiles) {
  write_input(matrix_file_text(full_rank_mixture(50)));
  const ProgramRun first = run(answers(program(), "1", "10", "30"));
  const std::string log = read_file(at("Log"));
  const std::string a = read_file(at("A"));
  const std::string s = read_file(at("S"));
  const ProgramRun second = run(answers(program(), "1", "10", "30"));
  EXPECT_EQ(second.console, first.console);
  EXPECT_EQ(read_file(at("Log")), log);
  EXPECT_EQ(read_file(at("A")), a);
  EXPECT_EQ(read_file(at("S")), s);
  // Without this check, two runs that both produced an empty file would pass as equal.
  EXPECT_FALSE(a.empty());
}

// Four known non-Gaussian sources mixed by a fixed matrix: the separation must give them back,
// each up to order, sign and scale.
TEST_P(BatchProgramTest, RecoversKnownSources) {
  const int samples = 500;
  Rows sources(4, std::vector<double>(samples));
  unsigned state = 12345;
  for (int c = 0; c < samples; ++c) {
    // Unsigned arithmetic wraps by definition, and the start value is fixed, so this noise is the
    // same in every run.
    state = state * 1103515245u + 12345u;
    sources[0][c] = std::sin(2.0 * M_PI * c / 50.0);
    sources[1][c] = std::sin(2.0 * M_PI * c / 37.0) >= 0 ? 1.0 : -1.0;
    // A sawtooth that rises from -1 to 2 x 22/23 - 1, about 0.91, and then starts again.
    sources[2][c] = 2.0 * ((c % 23) / 23.0) - 1.0;
    // Bits 8 to 23 of the state give 0 to 65535, mapped onto -1 to 1.
    sources[3][c] = 2.0 * ((state >> 8) & 0xFFFF) / 65535.0 - 1.0;
  }
  const double mixing[4][4] = {
      {1.0, 0.6, 0.4, 0.2}, {0.5, 1.0, 0.3, 0.6}, {0.3, 0.2, 1.0, 0.5}, {0.7, 0.4, 0.2, 1.0}};
  Rows x(4, std::vector<double>(samples, 0.0));
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < samples; ++c) {
      for (int k = 0; k < 4; ++k) x[r][c] += mixing[r][k] * sources[k][c];
    }
  }
  write_input(matrix_file_text(x));
  run(answers(program(), "4", "4"));
  int rows = 0, columns = 0;
  const Rows s = read_rows(at("S"), rows, columns);
  // Fatal, since the loops below index four components of 500 samples.
  ASSERT_EQ(rows, 4);
  ASSERT_EQ(columns, samples);
  // Removing the means and dividing by the spread makes the measure blind to offset and scale, and
  // the absolute value makes it blind to sign.
  auto correlation = [&](const std::vector<double>& u, const std::vector<double>& v) {
    double mu = 0, mv = 0;
    for (int i = 0; i < samples; ++i) mu += u[i] / samples, mv += v[i] / samples;
    double uv = 0, uu = 0, vv = 0;
    for (int i = 0; i < samples; ++i) {
      uv += (u[i] - mu) * (v[i] - mv);
      uu += (u[i] - mu) * (u[i] - mu);
      vv += (v[i] - mv) * (v[i] - mv);
    }
    return std::fabs(uv) / std::sqrt(uu * vv);
  };
  for (int k = 0; k < 4; ++k) {
    double best = 0.0;
    for (int component = 0; component < 4; ++component) {
      // Trying every component makes the order irrelevant. A constant component could give 0
      // divided by 0; std::max keeps its first argument when the second is not a number, so such a
      // component cannot win.
      best = std::max(best, correlation(sources[k], s[component]));
    }
    EXPECT_GT(best, 0.95) << "source " << k;
  }
}

// What the library itself writes for one separation with `approach` from the generator's start.
std::string library_components(const Rows& rows, int approach) {
  // The rows go through the same text form that the program reads, so the library starts from
  // equally rounded values.
  const itpp::mat x = parse_matrix(matrix_file_text(rows)).matrix;
  // The solver draws its starting point from the library's global generator. Without the reset the
  // second call would go on from where the first one stopped, and the result would depend on the
  // order of the calls.
  itpp::RNG_reset(kLibraryDefaultSeed);
  itpp::Fast_ICA solver(x);
  solver.set_non_linearity(FICA_NONLIN_TANH);
  solver.set_approach(approach);
  solver.set_nrof_independent_components(3);
  solver.separate();
  ScratchDirectory scratch;
  const fs::path file = scratch.path / "S.txt";
  // Written by write_matrix and read back, so that the result can be compared as file bytes and
  // not as numbers with a tolerance.
  EXPECT_TRUE(write_matrix(file.string(), solver.get_independent_components()).ok());
  return read_file(file);
}

// Each program hands its own approach to the solver: its components are byte for byte those of
// the library run with that approach, and differ from those of the other approach.
TEST(Approach, EachProgramSeparatesWithItsOwnApproach) {
  const Rows x = full_rank_mixture(200);
  const std::string symmetric = library_components(x, FICA_APPROACH_SYMM);
  const std::string deflation = library_components(x, FICA_APPROACH_DEFL);
  // If both approaches gave the same bytes, the comparisons below could not tell which of them a
  // program had used.
  ASSERT_NE(symmetric, deflation);
  const struct {
    const TestedBatchProgram& program;
    const std::string& components;
  } cases[] = {{kTestedIcaBatch, symmetric}, {kTestedIcaCoordBatch, deflation}};
  for (const auto& [program, components] : cases) {
    SCOPED_TRACE(program.name);
    ScratchDirectory scratch;
    write_file(scratch.path / file_name(program, "X"), matrix_file_text(x));
    // Asking for 3 to 3 makes one attempt, matching the single separation in library_components;
    // an earlier attempt could move the generator on.
    run_program(program.path, scratch.path, answers(program, "3", "3"));
    EXPECT_EQ(read_file(scratch.path / file_name(program, "S")), components);
  }
}

// Runs each test of the fixture once per program. The last argument makes the program's name the
// suffix of the test name, where GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Programs, BatchProgramTest,
                         ::testing::Values(kTestedIcaBatch, kTestedIcaCoordBatch), program_name);

}  // namespace

}  // namespace ica
