/*
 * Runs the same batch of inputs one after another and in parallel, and requires the same console
 * text, result files and final random generator state. Each run first resets the generator to one
 * seed and at its end takes its result files out of the directory, so that the next run starts
 * from the same place. The parallel run is tried with predictions that are wrong on purpose, which
 * must be repaired, and with the default ones, which must need no repair. The two kinds of
 * prediction, the generator state after an attempt and the count at which a search stops, are also
 * checked on their own against the library or known ranks.
 */
#include "parallel_batch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <itpp/base/random.h>
#include <itpp/signal/fastica.h>

#include "program_run.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

constexpr unsigned kLibraryDefaultSeed = 4257;

// Three non-Gaussian sources mixed into `rows` rows (rows above three repeat mixtures, so the
// rank stays three); `variant` changes the periods.
itpp::mat mixture(int rows, int columns, int variant) {
  itpp::mat x(rows, columns);
  for (int c = 0; c < columns; ++c) {
    // A sine, a square wave and a sawtooth, with periods of 25, 17 and 10 columns plus the
    // variant. For variant 0 the sawtooth climbs from 6 * (0 - 0.5) = -3 to 6 * (0.9 - 0.5) = 2.4.
    const double sources[3] = {3.0 * std::sin(2.0 * M_PI * c / (25.0 + variant)),
                               std::sin(2.0 * M_PI * c / (17.0 + variant)) >= 0 ? 3.0 : -3.0,
                               6.0 * ((c % (10 + variant)) / (10.0 + variant) - 0.5)};
    for (int r = 0; r < rows; ++r) {
      // r / 3 is a whole-number division, so the third source is absent from rows 0 to 2 and
      // enters row 3 with weight 0.1. Each row is still a combination of the same three sources.
      x(r, c) = sources[r % 3] + 0.2 * sources[(r + 1) % 3] + 0.1 * (r / 3) * sources[(r + 2) % 3];
    }
  }
  return x;
}

std::string matrix_text(const itpp::mat& x) {
  std::ostringstream text;
  // Nine digits round the values, but both kinds of run read this same text, so the rounding
  // cannot make them differ.
  text.precision(9);
  text << x.rows() << ' ' << x.cols() << '\n';
  for (int r = 0; r < x.rows(); ++r) {
    for (int c = 0; c < x.cols(); ++c) text << x(r, c) << ' ';
    text << '\n';
  }
  return text.str();
}

// A batch of inputs in one directory, named by absolute paths so that the working directory of
// the test does not matter.
struct Batch {
  ScratchDirectory directory;
  std::vector<InputNames> inputs;

  void add(int index, const std::string& text) {
    // Joining an empty name leaves a separator at the end of the path, so file names can be
    // appended directly.
    const std::string stem = (directory.path / "").string();
    const std::string number = std::to_string(index);
    inputs.push_back({stem + "X_" + number + ".txt", stem + "Log_" + number + ".txt",
                      stem + "A_" + number + ".txt", stem + "S_" + number + ".txt"});
    // An empty text lists the input without creating its file, which is how a batch gets a missing
    // input.
    if (!text.empty()) write_file(inputs.back().input_matrix, text);
  }

  // Removes everything but the inputs, for the next run in the same place.
  std::map<std::string, std::string> take_results() {
    std::map<std::string, std::string> results;
    for (const std::string& name : directory_entries(directory.path)) {
      // Inputs stay for the next run. All other files are read and then removed, so a file that a
      // later run fails to write cannot be hidden by one left from an earlier run.
      if (name.rfind("X_", 0) == 0) continue;
      results[name] = read_file(directory.path / name);
      fs::remove(directory.path / name);
    }
    return results;
  }
};

RunParameters search(int min, int max) {
  RunParameters parameters;
  parameters.min_component_count = min;
  parameters.max_component_count = max;
  parameters.nonlinearity = FICA_NONLIN_TANH;
  return parameters;
}

// Everything the two kinds of run are compared by. The statistics are filled by the parallel run
// alone.
struct BatchRun {
  std::string console;
  std::map<std::string, std::string> files;
  GeneratorState end_state;
  BatchStatistics statistics;
};

BatchRun run_sequentially(Batch& batch, const RunParameters& parameters) {
  // The reset comes once, before the first input. Each later input starts from the state its
  // predecessors left, and the parallel run has to reproduce this dependence.
  itpp::RNG_reset(kLibraryDefaultSeed);
  std::ostringstream console;
  for (const InputNames& names : batch.inputs) {
    process_input(names, parameters, FICA_APPROACH_SYMM, console);
  }
  BatchRun run;
  run.console = console.str();
  run.files = batch.take_results();
  itpp::RNG_get_state(run.end_state);
  return run;
}

BatchRun run_in_parallel(Batch& batch, const RunParameters& parameters, int jobs,
                         const SearchPrediction& prediction) {
  itpp::RNG_reset(kLibraryDefaultSeed);
  std::ostringstream console;
  std::size_t next = 0;
  const InputSource source = [&](InputNames& names) {
    // Returning false tells the batch that there are no more inputs; names is then left as it was.
    if (next == batch.inputs.size()) return false;
    names = batch.inputs[next++];
    return true;
  };
  BatchRun run;
  run.statistics =
      run_parallel_batch(source, parameters, FICA_APPROACH_SYMM, console, jobs, prediction);
  run.console = console.str();
  run.files = batch.take_results();
  itpp::RNG_get_state(run.end_state);
  return run;
}

// Predictions that are always wrong: one draw too many for every attempt, and every search
// expected to run to its last count (these inputs stop one count earlier).
GeneratorState one_draw_too_many(const GeneratorState& start, int component_count, int kept_limit) {
  // The right end state is computed first and then moved on by one draw, so the next attempt would
  // start from a state the sequential run never has there.
  const GeneratorState end = state_after_uniform_draws(start, component_count, kept_limit);
  return state_after_uniform_draws(end, 1, kept_limit);
}
int last_count(const itpp::mat&, int, int last) {
  return last;
}
const SearchPrediction kWrongPrediction = {one_draw_too_many, last_count};

void fill_batch(Batch& batch) {
  batch.add(1, matrix_text(mixture(3, 300, 0)));
  batch.add(2, "");  // missing
  // The sources have rank three, so each search over 1 to 4 stops at 3 and the prediction of 4 is
  // wrong for every input that exists.
  batch.add(3, matrix_text(mixture(5, 300, 2)));
  batch.add(4, matrix_text(mixture(4, 250, 1)));
}

TEST(RunParallelBatch, WrongPredictionsAreDetectedAndRepaired) {
  Batch batch;
  fill_batch(batch);
  const RunParameters parameters = search(1, 4);
  const BatchRun expected = run_sequentially(batch, parameters);
  // Makes sure the reference run wrote results; two runs that both wrote nothing would compare
  // equal.
  ASSERT_EQ(expected.files.count("S_1.txt"), 1u);
  // One job, fewer jobs than the four inputs, and more jobs than inputs.
  for (int jobs : {1, 2, 5}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    const BatchRun actual = run_in_parallel(batch, parameters, jobs, kWrongPrediction);
    EXPECT_EQ(actual.console, expected.console);
    EXPECT_EQ(actual.files, expected.files);
    EXPECT_EQ(actual.end_state, expected.end_state);
    // Without a replacement the wrong predictions would not have been put to use, and the equal
    // results would prove nothing about repair.
    EXPECT_GT(actual.statistics.predictions_replaced, 0);
    EXPECT_EQ(actual.statistics.attempts_published, 9);  // 3 + 3 + 3 attempts, none for input 2
  }
}

TEST(RunParallelBatch, RightPredictionsNeedNoRepair) {
  Batch batch;
  fill_batch(batch);
  const RunParameters parameters = search(1, 4);
  const BatchRun expected = run_sequentially(batch, parameters);
  const BatchRun actual = run_in_parallel(batch, parameters, 4, kDefaultPrediction);
  EXPECT_EQ(actual.console, expected.console);
  EXPECT_EQ(actual.files, expected.files);
  // Equal output alone would also follow from repaired guesses. These counts show that no attempt
  // was wasted: each one run was published.
  EXPECT_EQ(actual.statistics.predictions_replaced, 0);
  EXPECT_EQ(actual.statistics.attempts_discarded, 0);
  EXPECT_EQ(actual.statistics.attempts_run, actual.statistics.attempts_published);
}

TEST(StateAfterUniformDraws, IsTheStateASymmetricSeparationLeaves) {
  const itpp::mat x = mixture(3, 300, 0);
  struct Case {
    int component_count;
    int kept_limit;
  };
  // Asking for five keeps the three directions the input has.
  const Case cases[] = {{1, 100}, {2, 100}, {3, 100}, {5, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.component_count);
    itpp::RNG_reset(kLibraryDefaultSeed);
    GeneratorState start;
    GeneratorState end;
    itpp::RNG_get_state(start);
    itpp::Fast_ICA solver(x);
    solver.set_non_linearity(FICA_NONLIN_TANH);
    solver.set_nrof_independent_components(c.component_count);
    solver.separate();
    itpp::RNG_get_state(end);
    EXPECT_EQ(state_after_uniform_draws(start, c.component_count, c.kept_limit), end);
    // One more component must give another state; this catches a prediction that ignores the
    // count.
    EXPECT_NE(state_after_uniform_draws(start, c.component_count + 1, 100), end);
  }
}

TEST(PrincipalComponentStop, FindsTheCountThatReproducesTheInput) {
  struct Case {
    const char* what;
    itpp::mat x;
    int first;
    int last;
    int stop;
  };
  // The third case starts above the rank, so its first count already reproduces the input and 4 is
  // returned. In the fourth no count up to 2 is enough for rank three, and the search ends at its
  // maximum.
  const Case cases[] = {
      {"three sources in three rows", mixture(3, 300, 0), 1, 4, 3},
      {"three sources in five rows", mixture(5, 300, 1), 1, 5, 3},
      {"search starting above the rank", mixture(5, 300, 1), 4, 5, 4},
      {"maximum below the rank", mixture(4, 300, 2), 1, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(principal_component_stop(c.x, c.first, c.last), c.stop);
  }
}

}  // namespace

}  // namespace ica
