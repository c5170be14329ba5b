// Driving a batch from the command line, end to end: the answers as options, the settings of the
// search, a seed, quiet and progress, another directory, and the separating matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "files/file_names.h"
#include "files/matrix_file.h"
#include "files/run_log.h"
#include "support/batch_programs.h"
#include "support/mixtures.h"
#include "support/program_run.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

// The options and the typed answers of the same batch: inputs 1 to 3 (coordinates 0 and 1 for
// the grid), one to four components, tanh.
std::vector<std::string> answer_options(const TestedBatchProgram& program) {
  // Order is part of the contract here, because tests replace or drop entries by position: the
  // first must stay the start index, the last the non-linearity and the one before it the maximum
  // count. Anything new belongs in between.
  std::vector<std::string> options = {"--start-index=1", "--end-index=3"};
  if (is_grid(program)) options = with(options, {"--start-coord=0", "--end-coord=1"});
  return with(options, {"--min-components=1", "--max-components=4", "--nonlinearity=tanh"});
}

// The numbers follow the order of the questions. For the grid, "1 3 0 1 1 4 20" is inputs 1 to 3,
// coordinates 0 to 1, one to four components and code 20, which stands for tanh; the other program
// is not asked for coordinates.
std::string typed_answers(const TestedBatchProgram& program) {
  return is_grid(program) ? "1 3 0 1 1 4 20\n" : "1 3 1 4 20\n";
}

// Writes three inputs, or six for the grid. The running variant changes the data and the first
// argument of the mixture: variant 1 gives 3 + 1 = 4, variant 2 gives 3 + 0 = 3, and so on in
// turn, so a batch mixes inputs of different shape. The same call yields the same inputs in any
// directory, which the comparisons between directories rest on.
void write_batch(const TestedBatchProgram& program, const fs::path& directory) {
  int variant = 0;
  for (int index = 1; index <= 3; ++index) {
    for (int coord = 0; coord <= (is_grid(program) ? 1 : 0); ++coord) {
      // Outside the grid the coordinate is absent, which is not the same as coordinate 0; the
      // inner loop then runs just once.
      const InputIndex where{index, is_grid(program) ? std::optional<int>(coord) : std::nullopt};
      ++variant;
      write_file(directory / input_names(where).input_matrix,
                 matrix_file_text(mixture(3 + variant % 2, 3, 300, variant)));
    }
  }
}

// The parameter is the program under test, so each TEST_P below runs once for either program and
// has to branch on is_grid where their options or file names differ.
class Driving : public ::testing::TestWithParam<TestedBatchProgram> {
 protected:
  const TestedBatchProgram& program() const { return GetParam(); }
};

TEST_P(Driving, AllAnswersAsOptionsShowTheDialoguesTraceWithoutItsQuestions) {
  // Each run gets a directory of its own with equal inputs, so that neither finds results or logs
  // of the other and the two can be compared whole at the end.
  ScratchDirectory asked;
  ScratchDirectory given;
  write_batch(program(), asked.path);
  write_batch(program(), given.path);
  const ProgramRun dialogue = run_program(program().path, asked.path, typed_answers(program()));
  // Standard input holds what a dialogue would take as other answers: it must not be read.
  const ProgramRun options =
      run_program(program().path, given.path, "1 1 1 1 30\n", answer_options(program()));
  const std::string questions = std::string(program().questions) + kNonlinearityMenu;
  // The questions must come directly after the banner, so the position found has to equal the
  // banner's length. This is an ASSERT because the erase below cuts at that very position; text
  // found elsewhere or not at all would make the comparison meaningless.
  ASSERT_EQ(dialogue.console.find(questions), std::string(kOpeningBanner).size());
  std::string without_questions = dialogue.console;
  without_questions.erase(std::string(kOpeningBanner).size(), questions.size());
  EXPECT_EQ(options.console, without_questions);
  EXPECT_EQ(options.exit_status, 0);
  EXPECT_EQ(options.errors, "");
  // File names and texts are compared together, so logs and results must agree as well as the
  // console.
  EXPECT_EQ(directory_contents(given.path), directory_contents(asked.path));
  // The codes name the same non-linearities, and a number reads as the dialogue reads it.
  ScratchDirectory coded;
  write_batch(program(), coded.path);
  std::vector<std::string> by_code = answer_options(program());
  // These two assignments rely on the order in answer_options: the last entry is the
  // non-linearity, the first the start index. Code 20 replaces the name tanh, and "+1" must read
  // as 1.
  by_code.back() = "--nonlinearity=20";
  by_code.front() = "--start-index=+1";
  EXPECT_EQ(run_program(program().path, coded.path, "", by_code).console, options.console);
}

TEST_P(Driving, MissingOrRefusedOptionsEndTheProgramBeforeAnything) {
  const std::vector<std::string> all = answer_options(program());
  struct Case {
    std::vector<std::string> arguments;
    std::string message;  // a part of the first line on standard error
  };
  // Several cases cut the full answers by position: leaving out the last entry drops the
  // non-linearity, leaving out the first drops the start index, and leaving out two at the end
  // drops the maximum as well. The value 2147483648 is one more than a signed 32-bit integer
  // holds. Cases built on the full answers add one bad setting, so nothing else can be the reason
  // for the refusal.
  const Case cases[] = {
      {{"--start-index=1"}, "missing --end-index, "},
      {{all.begin(), all.end() - 1}, "missing --nonlinearity: the answers are given all"},
      {with({all.begin() + 1, all.end()}, {"--start-index=x"}),
       "invalid value 'x' for --start-index"},
      {with({all.begin(), all.end() - 1}, {"--nonlinearity=sine"}), "invalid value 'sine'"},
      {with({all.begin(), all.end() - 2}, {"--max-components=2147483648", "--nonlinearity=20"}),
       "invalid value '2147483648' for --max-components"},
      {with(all, {"--threshold=0"}), "invalid threshold '0'"},
      {with(all, {"--threshold=-1"}), "invalid threshold '-1'"},
      {with(all, {"--threshold=inf"}), "invalid threshold 'inf'"},
      {with(all, {"--threshold=nan"}), "invalid threshold 'nan'"},
      {with(all, {"--relative-threshold=0"}),
       "invalid relative threshold '0': --relative-threshold needs a positive number"},
      {with(all, {"--relative-threshold=-0.1"}), "invalid relative threshold '-0.1'"},
      {with(all, {"--relative-threshold=nan"}), "invalid relative threshold 'nan'"},
      {with(all, {"--relative-threshold=inf"}), "invalid relative threshold 'inf'"},
      {with(all, {"--relative-threshold=a tenth"}), "invalid relative threshold 'a tenth'"},
      {with(all, {"--relative-threshold=0.1", "--threshold=0.5"}),
       "cannot combine --relative-threshold and --threshold"},
      {with(all, {"--threshold=0.5", "--relative-threshold=0.1"}),
       "cannot combine --relative-threshold and --threshold"},
      // Refused before any question: the answers are not given, and standard input is empty.
      {{"--relative-threshold=0"}, "invalid relative threshold '0'"},
      {with(all, {"--approach=projection"}), "invalid approach 'projection'"},
      {with(all, {"--seed=-1"}), "invalid seed '-1'"},
      {with(all, {"--max-iterations=0"}), "invalid iteration cap '0'"},
      {with(all, {"--tolerance=0"}), "invalid tolerance '0'"},
      {with(all, {"--fine-tune=yes"}), "invalid fine tuning 'yes': --fine-tune is off or on"},
      {with(all, {"--stabilization="}), "invalid stabilization ''"},
      {with(all, {"--step=0"}), "invalid step '0'"},
      {with(all, {"--step=1.01"}),
       "invalid step '1.01': --step needs a number above 0 and at most 1"},
      {with(all, {"--sample-size=-0.5"}), "invalid sample size '-0.5'"},
      {with(all, {"--sample-size=1e9"}), "invalid sample size '1e9'"},
      {with(all, {"--max-fine-tune=0"}), "invalid fine tuning cap '0'"},
      {with(all, {"--decimals=0"}), "invalid decimal count '0'"},
      {with(all, {"--decimals=18"}), "invalid decimal count '18'"},
      {with(all, {"--memory-limit=0"}), "invalid memory limit '0'"},
      {with(all, {"--memory-limit=-5M"}), "invalid memory limit '-5M'"},
      {with(all, {"--memory-limit=1.5G"}), "invalid memory limit '1.5G'"},
      {with(all, {"-C", "/nonexistent-directory"}), "cannot change to /nonexistent-directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ScratchDirectory scratch;
    // Usable inputs are in place on purpose: a program that began its batch in spite of the bad
    // option would leave a log or results, and the comparison with the earlier contents would show
    // them.
    write_batch(program(), scratch.path);
    const std::map<std::string, std::string> before = directory_contents(scratch.path);
    const ProgramRun run = run_program(program().path, scratch.path, "", c.arguments);
    // Status 2 sets a refused command line apart from unusable typed answers, for which the fault
    // table expects 1.
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.console, "");
    // Searching backwards from position 0 can match at the very start only, so this tests that the
    // message begins with the program's name.
    EXPECT_EQ(run.errors.rfind(std::string(program().name) + ": ", 0), 0u) << run.errors;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    EXPECT_EQ(directory_contents(scratch.path), before);
  }
}

// A batch in another directory writes there and shows what it shows in its own.
TEST_P(Driving, ABatchRunsInTheDirectoryOfMinusC) {
  // The program starts in a directory without inputs. A path still resolved there would either
  // miss its input or leave a file behind, and the last check wants this directory empty.
  ScratchDirectory here;
  ScratchDirectory there;
  ScratchDirectory reference;
  write_batch(program(), there.path);
  write_batch(program(), reference.path);
  const ProgramRun elsewhere = run_program(program().path, here.path, "",
                                           with(answer_options(program()), {"-C", there.path}));
  const ProgramRun own = run_program(program().path, reference.path, "", answer_options(program()));
  EXPECT_EQ(elsewhere.console, own.console);
  EXPECT_EQ(directory_contents(there.path), directory_contents(reference.path));
  EXPECT_TRUE(directory_entries(here.path).empty());
}

// An input with a sensor noise of about 0.5: at the default threshold no count short of the row
// count reproduces it, above the noise three components do.
TEST_P(Driving, TheThresholdDecidesWhereTheSearchStops) {
  Rows x = mixture(5, 3, 400, 1);
  // A fixed start value makes the noise the same on every run. The unsigned product wraps modulo
  // 2^32, as intended, and dividing by 4294967296 brings it into 0 to 1, so the noise lies from
  // -0.5 up to but not including 0.5. The first step gives 87628868, about 0.0204, and so a noise
  // of about -0.4796.
  std::uint32_t random = 12345;
  for (auto& row : x) {
    for (double& value : row) {
      random = random * 1664525u + 1013904223u;
      value += (random / 4294967296.0 - 0.5);
    }
  }
  const std::vector<std::string> options = {"--start-index=1", "--end-index=1",
                                            "--min-components=1", "--max-components=5",
                                            "--nonlinearity=tanh"};
  std::vector<std::string> arguments = options;
  if (is_grid(program())) {
    arguments = with(arguments, {"--start-coord=0", "--end-coord=0"});
  }
  // Runs the input in a fresh directory with extra options and returns the component count of the
  // last attempt logged, or 0 when there was none. The log's text goes out through the reference
  // for the checks below. The checks inside are EXPECTs because an ASSERT needs a function that
  // returns void.
  auto last_count = [&](const std::vector<std::string>& more, std::string& log) {
    ScratchDirectory scratch;
    write_file(scratch.path / file_name(program(), "X"), matrix_file_text(x));
    const ProgramRun run = run_program(program().path, scratch.path, "", with(arguments, more));
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    log = read_file(scratch.path / file_name(program(), "Log"));
    const RunLogReading reading = read_run_log(file_name(program(), "X"), log);
    EXPECT_EQ(reading.fault, "");
    EXPECT_EQ(reading.content.outcome, InputOutcome::separated);
    return reading.content.attempts.empty() ? 0 : reading.content.attempts.back().component_count;
  };
  std::string default_log;
  std::string raised_log;
  // Five is the row count and also the maximum allowed, so the default search uses up its whole
  // range; the raised threshold must end it two counts earlier.
  EXPECT_EQ(last_count({}, default_log), 5);
  EXPECT_EQ(last_count({"--threshold=1.25"}, raised_log), 3);
  // A setting left at its default leaves no line in the log. One that was given stands between the
  // non-linearity and the first attempt, which the longer text below pins down.
  EXPECT_EQ(default_log.find("error threshold"), std::string::npos);
  EXPECT_NE(
      raised_log.find("nonlinearity function : 20\nerror threshold : 1.25\nNumber of ICs : 1\n"),
      std::string::npos)
      << raised_log;
}

// With the other approach a program separates as the other program does: A and S byte for byte.
TEST(Approach, EitherProgramSeparatesWithEitherApproach) {
  // A plain TEST, not one per program, since it needs both programs at once; they all separate
  // this same text.
  const std::string input = matrix_file_text(mixture(4, 4, 300, 2));
  struct Run {
    const TestedBatchProgram& program;
    std::vector<std::string> arguments;
  };
  const std::vector<std::string> single = {"--start-index=1", "--end-index=1", "--min-components=1",
                                           "--max-components=4", "--nonlinearity=tanh"};
  const std::vector<std::string> grid = with(single, {"--start-coord=0", "--end-coord=0"});
  // Returns A and S joined, so one comparison covers both files. Each call overwrites the log, so
  // a check on it must come before the next call.
  auto results = [&](const Run& run, std::string& log) {
    ScratchDirectory scratch;
    write_file(scratch.path / file_name(run.program, "X"), input);
    EXPECT_EQ(run_program(run.program.path, scratch.path, "", run.arguments).exit_status, 0);
    log = read_file(scratch.path / file_name(run.program, "Log"));
    return read_file(scratch.path / file_name(run.program, "A")) +
           read_file(scratch.path / file_name(run.program, "S"));
  };
  std::string log;
  const std::string deflation = results({kTestedIcaCoordBatch, grid}, log);
  const std::string symmetric = results({kTestedIcaBatch, single}, log);
  // If the two approaches gave equal results on this input, the comparisons below would hold
  // whichever approach ran, so the test stops here.
  ASSERT_NE(deflation, symmetric);
  EXPECT_EQ(results({kTestedIcaBatch, with(single, {"--approach=deflation"})}, log), deflation);
  EXPECT_NE(log.find("nonlinearity function : 20\napproach : deflation\n"), std::string::npos);
  EXPECT_EQ(results({kTestedIcaCoordBatch, with(grid, {"--approach=symmetric"})}, log), symmetric);
  EXPECT_NE(log.find("nonlinearity function : 20\napproach : symmetric\n"), std::string::npos);
  // The program's own approach, asked for, is no setting of its own.
  results({kTestedIcaBatch, with(single, {"--approach=symmetric"})}, log);
  EXPECT_EQ(log.find("approach"), std::string::npos);
}

// With a seed an input's files depend on nothing but the seed and its place: alone, in a split
// or in the whole batch, sequential or parallel.
TEST_P(Driving, ASeededInputsFilesDependOnNothingElse) {
  const bool grid = is_grid(program());
  const std::vector<std::string> tail = {"--min-components=1", "--max-components=4",
                                         "--nonlinearity=tanh", "--seed=77"};
  // Builds the options for a part of the batch. For the grid a part always has both coordinates of
  // its indices.
  auto range = [&](int first, int last) {
    std::vector<std::string> arguments = {"--start-index=" + std::to_string(first),
                                          "--end-index=" + std::to_string(last)};
    if (grid) arguments = with(arguments, {"--start-coord=0", "--end-coord=1"});
    return with(arguments, tail);
  };
  // Runs the given batches one after another in one directory, then joins the log, A and S of
  // input 2, at coordinate 1 for the grid. That input is the fourth of six in the whole grid batch
  // but the second when index 2 runs alone, so a seed taken from the running position would show.
  // As the log is compared too, it must not depend on the job count or the range.
  auto files_of_input_2 = [&](const std::vector<std::vector<std::string>>& runs) {
    ScratchDirectory scratch;
    write_batch(program(), scratch.path);
    for (const std::vector<std::string>& arguments : runs) {
      EXPECT_EQ(run_program(program().path, scratch.path, "", arguments).exit_status, 0);
    }
    const InputNames names = input_names({2, grid ? std::optional<int>(1) : std::nullopt});
    return read_file(scratch.path / names.run_log) + read_file(scratch.path / names.mixing_result) +
           read_file(scratch.path / names.component_result);
  };
  const std::string whole = files_of_input_2({with(range(1, 3), {"--jobs=1"})});
  EXPECT_NE(whole.find("seed : 77\n"), std::string::npos);
  EXPECT_EQ(files_of_input_2({with(range(2, 2), {"--jobs=1"})}), whole);
  // The later part runs first here, so input 2 is reached by a second process and after input 3.
  EXPECT_EQ(files_of_input_2({with(range(3, 3), {"--jobs=1"}), with(range(1, 2), {"--jobs=1"})}),
            whole);
  EXPECT_EQ(files_of_input_2({with(range(1, 3), {"--jobs=4"})}), whole);
  EXPECT_EQ(files_of_input_2({with(range(2, 3), {"--jobs=3"})}), whole);
}

TEST_P(Driving, QuietLeavesOutTheDotsAndProgressGoesToStandardErrorOnly) {
  ScratchDirectory plain_directory;
  ScratchDirectory quiet_directory;
  ScratchDirectory progress_directory;
  for (const ScratchDirectory* scratch :
       {&plain_directory, &quiet_directory, &progress_directory}) {
    write_batch(program(), scratch->path);
  }
  const std::vector<std::string> options = answer_options(program());
  const ProgramRun plain = run_program(program().path, plain_directory.path, "", options);
  const ProgramRun quiet =
      run_program(program().path, quiet_directory.path, "", with(options, {"--quiet"}));
  const ProgramRun progress =
      run_program(program().path, progress_directory.path, "", with(options, {"--progress"}));
  // Progress dots and decimal points are the same character, so this removes both, turning 0.25
  // into 025. The quiet text must lose its decimal points in the same way before the two can be
  // compared.
  std::string without_dots = plain.console;
  without_dots.erase(std::remove(without_dots.begin(), without_dots.end(), '.'),
                     without_dots.end());
  std::string quiet_without_points = quiet.console;
  quiet_without_points.erase(
      std::remove(quiet_without_points.begin(), quiet_without_points.end(), '.'),
      quiet_without_points.end());
  // Two dots in a row tell progress dots from a decimal point. The plain run must have some, or
  // their absence from the quiet run would prove nothing.
  ASSERT_NE(plain.console.find(".."), std::string::npos);
  EXPECT_EQ(quiet.console.find(".."), std::string::npos);
  // Only the dots go: what remains is the same text, sums and all.
  EXPECT_EQ(quiet_without_points, without_dots);
  EXPECT_EQ(directory_contents(quiet_directory.path), directory_contents(plain_directory.path));
  // Neither standard stream here is a terminal: no progress unless asked for.
  EXPECT_EQ(plain.errors, "");
  EXPECT_EQ(progress.console, plain.console);
  EXPECT_EQ(directory_contents(progress_directory.path), directory_contents(plain_directory.path));
  // Three indices, times two coordinates for the grid, make six inputs; the final count must reach
  // the total.
  const std::string count = is_grid(program()) ? "6" : "3";
  EXPECT_NE(progress.errors.find(count + " of " + count + " inputs, "), std::string::npos)
      << progress.errors;
  // The last progress line is ended, so whatever is printed next starts on a line of its own.
  EXPECT_EQ(progress.errors.back(), '\n');
}

// The separating matrix times the input gives the components, as far as the decimals written
// tell; A, S and W all have the decimals asked for.
TEST_P(Driving, TheSeparatingMatrixTimesTheInputGivesTheComponents) {
  ScratchDirectory scratch;
  write_batch(program(), scratch.path);
  const ProgramRun run =
      run_program(program().path, scratch.path, "",
                  with(answer_options(program()), {"--unmixing", "--decimals=12"}));
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  const InputNames names =
      input_names({1, is_grid(program()) ? std::optional<int>(0) : std::nullopt});
  // Reads a matrix back in double precision, since single precision would lose much of the twelve
  // decimals written.
  auto matrix = [&](const std::string& name) {
    const MatrixText text =
        parse_matrix(read_file(scratch.path / name), Precision::double_precision);
    EXPECT_EQ(text.fault, "") << name;
    return text.matrix;
  };
  const std::string w_text = read_file(scratch.path / names.unmixing_result);
  EXPECT_NE(w_text.find("\n"), std::string::npos);
  const std::string first_value = w_text.substr(w_text.find('\n') + 1);
  // The first value after the header line runs up to a tab. In "0.123456789012" the point is at 1
  // and the tab follows at 14, so 14 - 1 - 1 = 12 decimals; a minus sign shifts both alike.
  EXPECT_EQ(first_value.find('\t') - first_value.find('.') - 1, 12u) << first_value;
  const itpp::mat x = matrix(names.input_matrix);
  const itpp::mat s = matrix(names.component_result);
  const itpp::mat w = matrix(names.unmixing_result);
  // W has one row per component and one column per row of X. Both sizes are asserted first because
  // the product and the element-wise comparison below depend on them.
  ASSERT_EQ(w.cols(), x.rows());
  ASSERT_EQ(w.rows(), s.rows());
  const itpp::mat product = w * x;
  double largest = 0;
  for (int r = 0; r < s.rows(); ++r) {
    for (int c = 0; c < s.cols(); ++c)
      largest = std::max(largest, std::fabs(product(r, c) - s(r, c)));
  }
  // X is read to single precision and W written to twelve decimals.
  EXPECT_LT(largest, 1e-6);
}

// Without this the TEST_P bodies above would not run at all. The last argument supplies the name
// of each program's instance in the test's full name.
INSTANTIATE_TEST_SUITE_P(Programs, Driving,
                         ::testing::Values(kTestedIcaBatch, kTestedIcaCoordBatch), program_name);

}  // namespace

}  // namespace ica
