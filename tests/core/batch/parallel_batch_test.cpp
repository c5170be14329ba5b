#include "batch/parallel_batch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <itpp/base/random.h>
#include <itpp/signal/fastica.h>

#include "batch/process_setup.h"
#include "support/mixtures.h"
#include "support/program_run.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

// A batch of inputs in one directory, named by absolute paths so that the working directory of
// the test does not matter.
struct Batch {
  ScratchDirectory directory;
  std::vector<InputNames> inputs;

  void add(int index, const std::string& text) {
    const std::string stem = (directory.path / "").string();
    const std::string number = std::to_string(index);
    inputs.push_back({stem + "X_" + number + ".txt", stem + "Log_" + number + ".txt",
                      stem + "A_" + number + ".txt", stem + "S_" + number + ".txt",
                      stem + "W_" + number + ".txt"});
    if (!text.empty()) write_file(inputs.back().input_matrix, text);
  }

  // Removes everything but the inputs, for the next run in the same place.
  std::map<std::string, std::string> take_results() {
    std::map<std::string, std::string> results;
    for (const std::string& name : directory_entries(directory.path)) {
      if (name.rfind("X_", 0) == 0) continue;
      results[name] = read_file(directory.path / name);
      fs::remove(directory.path / name);
    }
    return results;
  }
};

InputSettings search(int min, int max) {
  InputSettings settings;
  settings.search.min_component_count = min;
  settings.search.max_component_count = max;
  settings.search.nonlinearity = FICA_NONLIN_TANH;
  return settings;
}

struct BatchRun {
  std::string console;
  std::map<std::string, std::string> files;
  GeneratorState end_state;
  BatchStatistics statistics;
};

BatchRun run_sequentially(Batch& batch, const InputSettings& parameters) {
  itpp::RNG_reset(kLibraryDefaultSeed);
  std::ostringstream console;
  for (const InputNames& names : batch.inputs) {
    process_input(names, parameters, console);
  }
  BatchRun run;
  run.console = console.str();
  run.files = batch.take_results();
  itpp::RNG_get_state(run.end_state);
  return run;
}

BatchRun run_in_parallel(Batch& batch, const InputSettings& parameters, int jobs,
                         const SearchPrediction& prediction, const BatchWork& work = {}) {
  itpp::RNG_reset(kLibraryDefaultSeed);
  std::ostringstream console;
  std::size_t next = 0;
  const InputSource source = [&](WalkInput& input) {
    if (next == batch.inputs.size()) return false;
    input.names = batch.inputs[next++];
    return true;
  };
  BatchSettings settings;
  settings.jobs = jobs;
  settings.memory_budget = MemorySize{1} << 40;
  settings.prediction = prediction;
  settings.work = work;
  BatchRun run;
  run.statistics = run_parallel_batch(source, parameters, console, settings);
  run.console = console.str();
  run.files = batch.take_results();
  itpp::RNG_get_state(run.end_state);
  return run;
}

// Predictions that are always wrong: one draw too many for every attempt, and every search
// expected to run to its last count (these inputs stop one count earlier).
GeneratorState one_draw_too_many(const GeneratorState& start, int kept_count) {
  return state_after_uniform_draws(state_after_uniform_draws(start, kept_count), 1);
}
SearchForecast last_count(const itpp::mat& x, int, int last, double) {
  return {last, x.rows()};
}
const SearchPrediction kWrongPrediction = {one_draw_too_many, last_count};

void fill_batch(Batch& batch) {
  batch.add(1, matrix_file_text(mixture(3, 3, 300, 0)));
  batch.add(2, "");  // missing
  batch.add(3, matrix_file_text(mixture(5, 3, 300, 2)));
  batch.add(4, matrix_file_text(mixture(4, 3, 250, 1)));
}

TEST(RunParallelBatch, WrongPredictionsAreDetectedAndRepaired) {
  Batch batch;
  fill_batch(batch);
  const InputSettings parameters = search(1, 4);
  const BatchRun expected = run_sequentially(batch, parameters);
  ASSERT_EQ(expected.files.count("S_1.txt"), 1u);
  for (int jobs : {1, 2, 5}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    const BatchRun actual = run_in_parallel(batch, parameters, jobs, kWrongPrediction);
    EXPECT_EQ(actual.console, expected.console);
    EXPECT_EQ(actual.files, expected.files);
    EXPECT_EQ(actual.end_state, expected.end_state);
    EXPECT_GT(actual.statistics.predictions_replaced, 0);
    EXPECT_EQ(actual.statistics.attempts_used, 9);  // 3 + 3 + 3 attempts, none for input 2
  }
}

TEST(RunParallelBatch, RightPredictionsNeedNoRepair) {
  Batch batch;
  fill_batch(batch);
  const InputSettings parameters = search(1, 4);
  const BatchRun expected = run_sequentially(batch, parameters);
  const BatchRun actual = run_in_parallel(batch, parameters, 4, kDefaultPrediction);
  EXPECT_EQ(actual.console, expected.console);
  EXPECT_EQ(actual.files, expected.files);
  EXPECT_EQ(actual.statistics.predictions_replaced, 0);
  EXPECT_EQ(actual.statistics.attempts_discarded, 0);
  EXPECT_EQ(actual.statistics.attempts_run, actual.statistics.attempts_used);
}

// How a batch went whose first attempt, of the first input with one component, was held back.
struct HeldBackRun {
  BatchRun run;
  bool released = false;  // the attempts it waited for ran beside it
  int ran_beside = 0;     // how many, when it was released or gave up
};

// Runs `batch` on three workers, holding the first attempt back until `wanted` attempts that
// `counted` picks have run beside it. Guarded against a scheduler that stalls: after two minutes
// it gives up, and the test fails instead of hanging.
HeldBackRun run_holding_back_the_first_attempt(
    Batch& batch, const InputSettings& parameters, int wanted,
    const std::function<bool(InputNumber input, int component_count)>& counted) {
  std::mutex mutex;
  std::condition_variable changed;
  int counted_run = 0;
  HeldBackRun held;
  BatchWork work;
  work.separate = [&](InputNumber input, const itpp::mat& x, int component_count) {
    AttemptOutcome outcome = separate_and_check(x, component_count, parameters);
    std::unique_lock<std::mutex> lock(mutex);
    if (input == 0 && component_count == 1) {
      held.released =
          changed.wait_for(lock, std::chrono::seconds(120), [&] { return counted_run >= wanted; });
      held.ran_beside = counted_run;
    } else if (counted(input, component_count)) {
      ++counted_run;
      changed.notify_all();
    }
    return outcome;
  };
  held.run = run_in_parallel(batch, parameters, 3, kDefaultPrediction, work);
  return held;
}

void expect_same_run(const BatchRun& actual, const BatchRun& expected) {
  EXPECT_EQ(actual.console, expected.console);
  EXPECT_EQ(actual.files, expected.files);
  EXPECT_EQ(actual.end_state, expected.end_state);
}

// Held back until every other input's attempts have run: a scheduler that waits for it before
// going on would never release it.
TEST(RunParallelBatch, ASlowAttemptDoesNotHoldBackLaterInputs) {
  if (!blas_takes_calls_side_by_side()) GTEST_SKIP() << "the BLAS in use runs one worker";
  Batch batch;
  for (int index = 1; index <= 12; ++index)
    batch.add(index, matrix_file_text(mixture(3, 3, 200, index % 4)));
  const InputSettings parameters = search(1, 4);
  const BatchRun expected = run_sequentially(batch, parameters);
  const HeldBackRun held = run_holding_back_the_first_attempt(
      batch, parameters, 11 * 3, [](InputNumber input, int) { return input != 0; });
  EXPECT_TRUE(held.released) << "only " << held.ran_beside
                             << " attempts of later inputs ran beside it";
  expect_same_run(held.run, expected);
}

// A worker may take several attempts of one input at once; when the first runs long, the others
// it took must still run beside it.
TEST(RunParallelBatch, ASlowAttemptDoesNotHoldBackTheAttemptsTakenWithIt) {
  if (!blas_takes_calls_side_by_side()) GTEST_SKIP() << "the BLAS in use runs one worker";
  Batch batch;
  for (int index = 1; index <= 24; ++index)
    batch.add(index, matrix_file_text(mixture(3, 3, 200, index % 4)));
  const InputSettings parameters = search(1, 3);
  const BatchRun expected = run_sequentially(batch, parameters);
  const HeldBackRun held = run_holding_back_the_first_attempt(
      batch, parameters, 2, [](InputNumber input, int) { return input == 0; });
  EXPECT_TRUE(held.released) << held.ran_beside << " of the 2 later attempts ran beside it";
  expect_same_run(held.run, expected);
}

}  // namespace

}  // namespace ica
