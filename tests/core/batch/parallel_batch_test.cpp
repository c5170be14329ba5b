#include "batch/parallel_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <itpp/base/random.h>
#include <itpp/signal/fastica.h>

#include "process/blas_library.h"
#include "search/input_processing.h"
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
                         const SearchPrediction& prediction, const BatchWork& work = {},
                         const std::function<void(BatchSettings&)>& adjust = {}) {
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
  if (adjust) adjust(settings);
  BatchRun run;
  run.statistics = run_parallel_batch(source, parameters, console, settings);
  run.console = console.str();
  run.files = batch.take_results();
  itpp::RNG_get_state(run.end_state);
  return run;
}

// Predictions that are always wrong: one draw too many for every attempt, and every search
// expected to run to its last count (these inputs stop one count earlier).
SharedGeneratorState one_draw_too_many(const GeneratorState& start, int kept_count) {
  return state_after_uniform_draws(*state_after_uniform_draws(start, kept_count), 1);
}
SearchForecast last_count(const itpp::mat& x, const InputSpread&, int, int last,
                          const std::vector<double>&) {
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

// A worker thread that cannot be started, as under a process limit, leaves the work to those that
// could be, or to the calling thread alone, with one line told; never an abort.
TEST(RunParallelBatch, WorkersThatCannotBeStartedLeaveTheWorkToTheOthers) {
  Batch batch;
  fill_batch(batch);
  const InputSettings parameters = search(1, 4);
  const BatchRun expected = run_sequentially(batch, parameters);
  struct Case {
    int startable;
    const char* told;
  };
  const Case cases[] = {
      {0,
       "cannot start worker thread 1 of 4 (Resource temporarily unavailable): going on with "
       "the calling thread alone"},
      {1, "cannot start worker thread 2 of 4 (Resource temporarily unavailable): going on with 1"},
      {3, "cannot start worker thread 4 of 4 (Resource temporarily unavailable): going on with 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.startable) + " threads started");
    int started = 0;
    std::vector<std::string> told;
    const BatchRun actual =
        run_in_parallel(batch, parameters, 4, kWrongPrediction, {}, [&](BatchSettings& settings) {
          settings.start_thread = [&](std::function<void()> work) {
            if (started == c.startable) {
              throw std::system_error(
                  std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            ++started;
            return std::thread(std::move(work));
          };
          settings.tell = [&](const std::string& line) { told.push_back(line); };
        });
    expect_same_run(actual, expected);
    EXPECT_EQ(told, std::vector<std::string>{c.told});
  }
}

// A separation that cannot get its memory the first `failures` times it is asked for the first
// attempt of input `input`, as an input too large for the machine, or for the tasks beside it.
BatchWork short_of_memory(InputNumber input, int failures, const InputSettings& parameters) {
  auto left = std::make_shared<std::atomic<int>>(failures);
  BatchWork work;
  work.separate = [=](InputNumber number, const itpp::mat& x, int component_count) {
    if (number == input && component_count == 1 && left->fetch_sub(1) > 0) {
      throw std::bad_alloc();
    }
    return separate_and_check(x, component_count, parameters);
  };
  return work;
}

TEST(RunParallelBatch, AnAttemptShortOfMemoryBesideOthersRunsAgainAlone) {
  Batch batch;
  fill_batch(batch);
  const InputSettings parameters = search(1, 4);
  const BatchRun expected = run_sequentially(batch, parameters);
  for (int jobs : {1, 3}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    std::vector<std::string> told;
    const BatchRun actual =
        run_in_parallel(batch, parameters, jobs, kDefaultPrediction,
                        short_of_memory(2, 1, parameters), [&](BatchSettings& settings) {
                          settings.tell = [&](const std::string& line) { told.push_back(line); };
                        });
    expect_same_run(actual, expected);
    EXPECT_EQ(actual.statistics.attempts_short_of_memory, 1);
    EXPECT_EQ(told, std::vector<std::string>{
                        "not enough memory for tasks side by side: going on with one at a time"});
  }
}

// A limit on the process below what one input's attempts need is told once, with what the
// batch needs instead; a budget that holds them, or one not set by a limit, tells nothing. The
// work is that of the sequential run either way.
TEST(RunParallelBatch, ALimitBelowWhatOneTaskNeedsIsToldOnce) {
  Batch batch;
  fill_batch(batch);
  const InputSettings parameters = search(1, 4);
  const BatchRun expected = run_sequentially(batch, parameters);
  // X_1.txt is 3 x 300, and its attempts go up to 4 components.
  const std::string needed =
      memory_size_text(matrix_memory(3, 300) + attempt_memory_estimate(3, 300, 4));
  struct Case {
    const char* what;
    MemorySize budget;
    std::optional<MemorySize> limit;
    bool told;
  };
  const Case cases[] = {
      {"a limit below every task", 1024, MemorySize{4096}, true},
      {"a budget below every task, not of a limit", 1024, std::nullopt, false},
      {"a limit above every task", MemorySize{1} << 40, MemorySize{1} << 41, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> told;
    const BatchRun actual =
        run_in_parallel(batch, parameters, 3, kDefaultPrediction, {}, [&](BatchSettings& settings) {
          settings.memory_budget = c.budget;
          settings.memory_limit = c.limit;
          settings.tell = [&](const std::string& line) { told.push_back(line); };
        });
    expect_same_run(actual, expected);
    if (!c.told) {
      EXPECT_TRUE(told.empty()) << told.front();
      continue;
    }
    ASSERT_EQ(told.size(), 1u);
    const std::string start =
        "the memory limit of 4.0 KiB is below what one task needs (the "
        "attempts on " +
        batch.inputs[0].input_matrix + " of up to 4 components, about " + needed +
        "): going on with about ";
    EXPECT_EQ(told[0].substr(0, start.size()), start) << told[0];
  }
}

// Even alone the input's reading or its attempt cannot get its memory: that input fails with a
// message, as in a sequential run, and the batch goes on.
TEST(RunParallelBatch, AnInputThatCannotGetItsMemoryAloneFailsAndTheBatchGoesOn) {
  const InputSettings parameters = search(1, 4);
  const InputNumber failing = 2;  // X_3.txt
  struct Case {
    const char* what;
    bool in_reading;
    std::string told;  // on the console, after the input's name
    InputOutcome outcome;
  };
  const Case cases[] = {
      {"reading", true, "cannot read  [ NAME ] : not enough memory\n", InputOutcome::cannot_read},
      {"separation", false, "cannot separate  [ NAME ] : not enough memory\n",
       InputOutcome::cannot_separate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Batch batch;
    fill_batch(batch);
    const std::string input_name = batch.inputs[failing].input_matrix;
    itpp::RNG_reset(kLibraryDefaultSeed);
    std::ostringstream console;
    const auto no_memory = [](const InputNames&) -> LoadedInput { throw std::bad_alloc(); };
    for (std::size_t i = 0; i < batch.inputs.size(); ++i) {
      InputWork work = work_on_the_spot(batch.inputs[i], parameters);
      if (i == failing && c.in_reading) {
        work.load = [&] { return read_within_memory(no_memory, batch.inputs[i]); };
      } else if (i == failing) {
        work.attempt = [](const itpp::mat&, int) -> SharedOutcome { throw std::bad_alloc(); };
      }
      process_input(batch.inputs[i], parameters, console, work);
    }
    BatchRun expected;
    expected.console = console.str();
    expected.files = batch.take_results();
    itpp::RNG_get_state(expected.end_state);
    std::string told = c.told;
    told.replace(told.find("NAME"), 4, input_name);
    EXPECT_TRUE(contains(expected.console, told)) << expected.console;
    const RunLogReading log = read_run_log(input_name, expected.files.at("Log_3.txt"));
    EXPECT_EQ(log.fault, "");
    EXPECT_EQ(log.content.outcome, c.outcome);
    EXPECT_EQ(log.content.detail, "not enough memory");
    EXPECT_EQ(expected.files.count("S_3.txt"), 0u);
    EXPECT_EQ(expected.files.count("S_4.txt"), 1u);

    BatchWork work = short_of_memory(failing, c.in_reading ? 0 : 1000, parameters);
    if (c.in_reading) {
      work.read = [&](const InputNames& names) {
        if (names.input_matrix == input_name) throw std::bad_alloc();
        return load_input(names.input_matrix);
      };
    }
    for (int jobs : {1, 3}) {
      SCOPED_TRACE("jobs " + std::to_string(jobs));
      const BatchRun actual = run_in_parallel(batch, parameters, jobs, kDefaultPrediction, work);
      expect_same_run(actual, expected);
    }
  }
}

// A long attempt leaves its input's log as a sequential run would have it then: every attempt
// before it, verified, and its own start. Held back until the log shows that, or two minutes.
// The attempts the input waits for are told in order, with the count of those done.
TEST(RunParallelBatch, TheLogGrowsWhileALaterAttemptRuns) {
  Batch batch;
  batch.add(1, matrix_file_text(mixture(4, 3, 250, 1)));
  batch.add(2, matrix_file_text(mixture(3, 3, 200, 2)));
  const InputSettings parameters = search(1, 4);
  const BatchRun expected = run_sequentially(batch, parameters);
  const std::string& whole_log = expected.files.at("Log_1.txt");
  const std::string held_start = "Number of ICs : 3\nSeparate ICA\n";
  const std::size_t held_at = whole_log.find(held_start);
  ASSERT_NE(held_at, std::string::npos) << whole_log;
  const std::string log_while_held = whole_log.substr(0, held_at + held_start.size());
  std::mutex mutex;
  bool holding = false;
  bool log_seen = false;
  std::string log_last_seen;
  BatchWork work;
  work.separate = [&](InputNumber input, const itpp::mat& x, int component_count) {
    AttemptOutcome outcome = separate_and_check(x, component_count, parameters);
    if (input != 0 || component_count != 3) return outcome;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      if (holding) return outcome;
      holding = true;
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!log_seen && std::chrono::steady_clock::now() < give_up) {
      log_last_seen = read_file(batch.inputs[0].run_log);
      log_seen = log_last_seen == log_while_held;
      if (!log_seen) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return outcome;
  };
  std::vector<std::string> told;
  const HeadListener listener = [&](const InputNames& names, int component_count,
                                    int attempts_done) {
    const std::lock_guard<std::mutex> lock(mutex);
    told.push_back(fs::path(names.input_matrix).filename().string() + " " +
                   std::to_string(component_count) + " " + std::to_string(attempts_done));
  };
  const BatchRun run =
      run_in_parallel(batch, parameters, 3, kDefaultPrediction, work,
                      [&](BatchSettings& settings) { settings.head_listener = listener; });
  EXPECT_TRUE(log_seen) << log_last_seen;
  expect_same_run(run, expected);
  // Counts the batch passed through between two looks are not told; the one held back is.
  std::vector<std::string> first_input;
  for (const std::string& line : told) {
    if (line.rfind("X_1.txt ", 0) == 0) first_input.push_back(line);
  }
  EXPECT_NE(std::find(first_input.begin(), first_input.end(), "X_1.txt 3 2"), first_input.end());
  int last_count = 0;
  for (const std::string& line : first_input) {
    SCOPED_TRACE(line);
    std::istringstream fields(line.substr(8));
    int count = 0;
    int done = 0;
    fields >> count >> done;
    EXPECT_GT(count, last_count);
    EXPECT_EQ(done, count - 1);
    last_count = count;
  }
}

}  // namespace

}  // namespace ica
