// The plan of the parallel batch, driven by hand without threads: which tasks it hands out, in
// which order, from which states, within which memory, and what it lets be shown.
#include "batch/batch_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ica {

namespace {

// Generator states of one number; a separation that keeps k components adds k * k, as the
// library's draws do, unless the test makes an attempt draw otherwise.
GeneratorState state_of(int value) {
  GeneratorState state(1);
  state(0) = value;
  return state;
}

GeneratorState add_draws(const GeneratorState& start, int kept_count) {
  return state_of(start(0) + kept_count * kept_count);
}
SharedGeneratorState shared_add_draws(const GeneratorState& start, int kept_count) {
  return std::make_shared<const GeneratorState>(add_draws(start, kept_count));
}

// The search over every input stops where the forecast says, unless a test says otherwise.
SearchForecast no_forecast(const itpp::mat&, const InputSpread&, int, int last,
                           const std::vector<double>&) {
  return {last, 3};
}

const SearchPrediction kModelPrediction = {shared_add_draws, no_forecast};

// One input of a driven batch: its shape and how its search really goes.
struct ModelInput {
  int rows = 3;
  int columns = 20;
  int stop_count = 2;      // the first count without flagged elements
  int foreseen_stop = 2;   // what the forecast at reading says
  int extra_draws = 0;     // drawn beyond k * k by every attempt of this input
  bool log_fails = false;  // its log cannot be created
  bool missing = false;    // its file cannot be opened
  // How many runs of its first attempt cannot get their memory; more than one fails the input, as
  // the attempt runs again alone only once.
  int short_of_memory = 0;
};

InputSettings search(int min, int max) {
  InputSettings settings;
  settings.search.min_component_count = min;
  settings.search.max_component_count = max;
  settings.search.nonlinearity = 20;
  return settings;
}

struct Driver {
  InputSettings parameters = search(1, 3);
  std::vector<ModelInput> inputs;
  PlanSettings settings;
  std::unique_ptr<BatchPlan> plan;
  std::vector<AttemptTask> running;  // attempts handed out and not yet finished
  std::map<InputNumber, std::vector<int>> attempts_run;
  // The verified attempts of each input logged ahead of its commit, task by task.
  std::map<InputNumber, std::vector<int>> logged_ahead;
  std::vector<FinishedInput> finished;
  MemorySize most_running_memory_of_several = 0;
  std::size_t most_running_attempts = 0;
  int most_running_tasks_one_at_a_time = 0;  // once the plan runs one task at a time
  // The plan's clock, which only the test moves.
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>();

  explicit Driver(std::vector<ModelInput> model, int workers = 4,
                  MemorySize budget = MemorySize{1} << 40)
      : inputs(std::move(model)) {
    settings.workers = workers;
    settings.memory_budget = budget;
    settings.clock = [clock = now] { return *clock; };
    settings.input = parameters;
    settings.prediction = kModelPrediction;
    plan = std::make_unique<BatchPlan>(settings, state_of(0));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      ListedInput listed;
      const std::string number = std::to_string(i);
      listed.names = {"X_" + number + ".txt", "Log_" + number + ".txt", "A_" + number + ".txt",
                      "S_" + number + ".txt", "W_" + number + ".txt"};
      listed.files = {listed.names.input_matrix, listed.names.run_log};
      listed.file_size = 1000;
      plan->add_input(listed);
    }
    plan->end_of_inputs();
  }

  LoadedInput read(InputNumber number) const {
    const ModelInput& model = inputs[number];
    LoadedInput loaded;
    if (model.missing) {
      loaded.open_fault = "cannot open";
      return loaded;
    }
    loaded.x.matrix.set_size(model.rows, model.columns);
    loaded.x.matrix.zeros();
    loaded.x.row_count = model.rows;
    loaded.x.column_count = model.columns;
    return loaded;
  }

  // What the attempt really gives, from its start state.
  std::pair<AttemptOutcome, GeneratorState> separate(const AttemptTask& task) const {
    const ModelInput& model = inputs[task.input];
    const int kept = std::min(task.component_count, model.rows);
    AttemptOutcome outcome;
    outcome.found_component = true;
    outcome.kept_count = kept;
    outcome.error.error_count = task.component_count >= model.stop_count ? 0 : 7;
    outcome.ends_search = outcome.error.error_count == 0 ||
                          task.component_count == parameters.search.max_component_count;
    if (outcome.ends_search) {
      outcome.mixing.set_size(model.rows, kept);
      outcome.components.set_size(kept, model.columns);
    }
    return {outcome, state_of((*task.start)(0) + kept * kept + model.extra_draws)};
  }

  void finish(const AttemptTask& task) {
    ModelInput& model = inputs[task.input];
    if (task.component_count == 1 && model.short_of_memory > 0) {
      --model.short_of_memory;
      plan->finish_attempt(task, std::make_shared<const AttemptOutcome>(out_of_memory_outcome()),
                           task.start);
      return;
    }
    auto [outcome, end] = separate(task);
    plan->finish_attempt(task, std::make_shared<const AttemptOutcome>(outcome),
                         std::make_shared<const GeneratorState>(end));
  }

  // Starts every task the plan hands out; reads, logs and commits finish at once, attempts stay
  // running until finish_running or finish_all is called.
  void start_ready() {
    while (std::optional<PlanTask> task = plan->next_task()) {
      if (plan->most_running_tasks() == 1) {
        most_running_tasks_one_at_a_time =
            std::max(most_running_tasks_one_at_a_time, plan->running_tasks());
      }
      if (auto* read_task = std::get_if<ReadTask>(&*task)) {
        const InputNumber number = read_task->input;
        plan->finish_read(number, std::make_shared<const LoadedInput>(read(number)),
                          {std::clamp(inputs[number].foreseen_stop, 1, 3), inputs[number].rows});
      } else if (auto* log = std::get_if<LogTask>(&*task)) {
        plan->finish_log(log->input, !inputs[log->input].log_fails);
      } else if (auto* progress = std::get_if<LogProgressTask>(&*task)) {
        logged_ahead[progress->input].push_back(static_cast<int>(progress->outcomes.size()));
        plan->finish_log_progress(*progress);
      } else if (auto* attempt = std::get_if<AttemptTask>(&*task)) {
        attempts_run[attempt->input].push_back(attempt->component_count);
        running.push_back(*attempt);
        most_running_attempts = std::max(most_running_attempts, running.size());
        if (plan->running_tasks() > 1) {
          most_running_memory_of_several =
              std::max(most_running_memory_of_several, plan->running_memory());
        }
      } else {
        const CommitTask& commit = std::get<CommitTask>(*task);
        std::string text = commit.names.input_matrix + ":";
        for (const SharedOutcome& outcome : commit.outcomes) {
          text += outcome->out_of_memory ? " m" : " " + std::to_string(outcome->error.error_count);
        }
        plan->finish_commit(commit.input, text, static_cast<int>(commit.outcomes.size()), nullptr);
      }
      while (std::optional<FinishedInput> done = plan->take_finished()) {
        finished.push_back(std::move(*done));
      }
    }
  }

  // Finishes the running attempts that `release` picks, first handed out first, then starts
  // what is ready; until nothing runs but what `release` holds back.
  void run(const std::function<bool(const AttemptTask&)>& release) {
    start_ready();
    for (;;) {
      const auto picked = std::find_if(running.begin(), running.end(), release);
      if (picked == running.end()) return;
      const AttemptTask task = *picked;
      running.erase(picked);
      finish(task);
      start_ready();
    }
  }

  void run_all() {
    run([](const AttemptTask&) { return true; });
  }
};

// Four workers, all the memory they want and a search of one count.
PlanSettings four_workers() {
  PlanSettings settings;
  settings.workers = 4;
  settings.memory_budget = MemorySize{1} << 40;
  settings.input = search(1, 1);
  settings.prediction = kModelPrediction;
  return settings;
}

// The state after each input of a sequential run of the model, and its console text.
std::vector<std::pair<int, std::string>> sequential(const Driver& driver) {
  std::vector<std::pair<int, std::string>> expected;
  int state = 0;
  for (std::size_t i = 0; i < driver.inputs.size(); ++i) {
    const ModelInput& model = driver.inputs[i];
    std::string text = "X_" + std::to_string(i) + ".txt:";
    if (model.short_of_memory > 1 && !model.log_fails && !model.missing) {
      text += " m";  // and it draws nothing
    } else if (!model.log_fails && !model.missing) {
      for (int m = 1; m <= 3; ++m) {
        const int kept = std::min(m, model.rows);
        state += kept * kept + model.extra_draws;
        const bool clean = m >= model.stop_count;
        text += clean ? " 0" : " 7";
        if (clean) break;
      }
    }
    expected.emplace_back(state, text);
  }
  return expected;
}

void expect_sequential_result(const Driver& driver) {
  const std::vector<std::pair<int, std::string>> expected = sequential(driver);
  ASSERT_EQ(driver.finished.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("input " + std::to_string(i));
    EXPECT_EQ(driver.finished[i].input, i);
    EXPECT_EQ((*driver.finished[i].state_after)(0), expected[i].first);
    // Inputs whose log failed are committed too; their text is the plan's, not the model's.
    if (!driver.inputs[i].log_fails) {
      EXPECT_EQ(driver.finished[i].console, expected[i].second);
    }
  }
  EXPECT_TRUE(driver.plan->done());
  EXPECT_EQ(driver.plan->memory_in_use(), 0u);
}

TEST(BatchPlan, RightPredictionsRunEveryAttemptOnce) {
  Driver driver(std::vector<ModelInput>(12));
  driver.run_all();
  expect_sequential_result(driver);
  for (const auto& [input, counts] : driver.attempts_run) {
    EXPECT_EQ(counts.size(), 2u) << "input " << input;
  }
  EXPECT_EQ(driver.plan->statistics().predictions_replaced, 0);
  EXPECT_EQ(driver.plan->statistics().attempts_discarded, 0);
}

TEST(BatchPlan, ASlowAttemptDoesNotStopLaterInputs) {
  Driver driver(std::vector<ModelInput>(40));
  const auto held_back = [](const AttemptTask& task) {
    return task.input == 1 && task.component_count == 1;
  };
  driver.run([&](const AttemptTask& task) { return !held_back(task); });
  // Everything after the slow attempt was computed beside it, and waits to be shown.
  ASSERT_EQ(driver.running.size(), 1u);
  for (InputNumber input = 2; input < 40; ++input) {
    EXPECT_EQ(driver.attempts_run[input].size(), 2u) << "input " << input;
  }
  ASSERT_EQ(driver.finished.size(), 1u);
  EXPECT_EQ(driver.finished[0].input, 0u);
  driver.run_all();
  expect_sequential_result(driver);
}

// The log of the input at the head of the chain is written ahead as far as its attempts are
// verified, once it has waited for a later one as long as the plan's delay; attempts of later
// inputs, not verified, are not. Attempts that take less are logged at the commit alone.
TEST(BatchPlan, TheVerifiedAttemptsOfALongInputAreLoggedAhead) {
  ModelInput slow;
  slow.stop_count = 3;
  Driver driver({slow, ModelInput{}});
  driver.run([](const AttemptTask& task) { return task.input != 0 || task.component_count < 2; });
  // Its first attempt is verified; the second runs, not for long yet.
  ASSERT_TRUE(driver.plan->log_ahead_due());
  EXPECT_EQ(*driver.plan->log_ahead_due(), *driver.now + kLogAheadAfter);
  EXPECT_EQ(driver.logged_ahead.count(0), 0u);
  *driver.now += kLogAheadAfter - std::chrono::milliseconds(1);
  driver.start_ready();
  EXPECT_EQ(driver.logged_ahead.count(0), 0u);
  *driver.now += std::chrono::milliseconds(1);
  driver.start_ready();
  EXPECT_EQ(driver.logged_ahead[0], (std::vector<int>{1}));
  EXPECT_FALSE(driver.plan->log_ahead_due()) << "logged as far as it is verified";
  // The second done, the wait for the third starts anew.
  driver.run([](const AttemptTask& task) { return task.input != 0 || task.component_count < 3; });
  EXPECT_EQ(driver.logged_ahead[0], (std::vector<int>{1}));
  *driver.now += kLogAheadAfter;
  driver.start_ready();
  EXPECT_EQ(driver.logged_ahead[0], (std::vector<int>{1, 2}));
  EXPECT_EQ(driver.logged_ahead.count(1), 0u);
  EXPECT_TRUE(driver.finished.empty());
  driver.run_all();
  EXPECT_EQ(driver.logged_ahead[0], (std::vector<int>{1, 2}));
  EXPECT_EQ(driver.logged_ahead.count(1), 0u);
  expect_sequential_result(driver);
}

TEST(BatchPlan, WrongPredictionsAreReplacedByTheTrueStates) {
  struct Case {
    const char* what;
    std::function<void(ModelInput&, std::size_t)> change;
  };
  const Case cases[] = {
      {"attempts that draw more than predicted",
       [](ModelInput& input, std::size_t i) { input.extra_draws = i % 3 == 1 ? 1 : 0; }},
      {"searches that stop later than foreseen",
       [](ModelInput& input, std::size_t i) { input.stop_count = i % 2 == 0 ? 3 : 2; }},
      {"searches that stop sooner than foreseen",
       [](ModelInput& input, std::size_t i) {
         input.foreseen_stop = 3;
         input.stop_count = i % 2 == 0 ? 1 : 3;
       }},
      {"inputs with fewer rows than counts",
       [](ModelInput& input, std::size_t i) {
         input.rows = i % 2 == 0 ? 1 : 3;
         input.stop_count = 3;
         input.foreseen_stop = 3;
       }},
      {"missing inputs and logs that cannot be created",
       [](ModelInput& input, std::size_t i) {
         input.missing = i % 5 == 2;
         input.log_fails = i % 5 == 3;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ModelInput> model(15);
    for (std::size_t i = 0; i < model.size(); ++i) c.change(model[i], i);
    // Finishing the last handed out first makes the later attempts finish before the ones they
    // follow, as in a real run with uneven attempts.
    Driver driver(model);
    driver.start_ready();
    while (!driver.running.empty()) {
      const AttemptTask task = driver.running.back();
      driver.running.pop_back();
      driver.finish(task);
      driver.start_ready();
    }
    expect_sequential_result(driver);
  }
}

// An input whose log cannot be created is skipped and draws nothing, as in a sequential run: none
// of its attempts is worth running.
TEST(BatchPlan, InputsWithoutALogRunNoAttempt) {
  std::vector<ModelInput> model(12);
  for (std::size_t i = 0; i < model.size(); ++i) model[i].log_fails = i != 5;
  Driver driver(model);
  driver.run_all();
  expect_sequential_result(driver);
  for (const auto& [input, counts] : driver.attempts_run) {
    EXPECT_EQ(input, 5u) << counts.size() << " attempts run";
  }
  EXPECT_EQ(driver.attempts_run[5].size(), 2u);
}

TEST(BatchPlan, RunningWorkStaysWithinTheMemoryBudget) {
  // Each attempt of a 3 x 100000 input is estimated at several MiB; the budget holds the inputs
  // and about two attempts.
  std::vector<ModelInput> model(10);
  for (ModelInput& input : model) input.columns = 100000;
  const MemorySize one_attempt = attempt_memory_estimate(3, 100000, 3);
  const MemorySize budget =
      2 * one_attempt + 10 * (matrix_memory(3, 100000) + (MemorySize{1} << 20));
  Driver driver(model, 8, budget);
  driver.run_all();
  expect_sequential_result(driver);
  EXPECT_LE(driver.most_running_memory_of_several, budget);
  EXPECT_GE(driver.most_running_attempts, 2u);
  EXPECT_LT(driver.most_running_attempts, 8u);
}

TEST(BatchPlan, AnAttemptLargerThanTheBudgetStillRunsAlone) {
  std::vector<ModelInput> model(3);
  for (ModelInput& input : model) input.columns = 100000;
  Driver driver(model, 8, 1000);
  driver.run_all();
  expect_sequential_result(driver);
  EXPECT_EQ(driver.most_running_attempts, 1u);
  EXPECT_EQ(driver.most_running_memory_of_several, 0u);
}

// An attempt that cannot get its memory beside other tasks runs again alone, and from then on
// every task runs alone; one that cannot get it alone fails its input, which the batch passes.
TEST(BatchPlan, AnAttemptShortOfMemoryRunsAgainAloneOrFailsItsInput) {
  std::vector<ModelInput> model(12);
  model[3].short_of_memory = 1;
  model[7].short_of_memory = 5;
  const Driver expected_driver(model);
  const std::vector<std::pair<int, std::string>> expected = sequential(expected_driver);
  Driver driver(model);
  driver.run_all();
  ASSERT_EQ(driver.finished.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("input " + std::to_string(i));
    EXPECT_EQ((*driver.finished[i].state_after)(0), expected[i].first);
    EXPECT_EQ(driver.finished[i].console, expected[i].second);
  }
  EXPECT_EQ(driver.finished[7].console, "X_7.txt: m");
  // Both first attempts ran beside others, and once more alone: input 3's then succeeded, input
  // 7's did not, and nothing more of input 7 ran alone.
  EXPECT_EQ(driver.plan->statistics().attempts_short_of_memory, 2);
  EXPECT_EQ(driver.plan->most_running_tasks(), 1);
  EXPECT_EQ(driver.most_running_tasks_one_at_a_time, 1);
  EXPECT_EQ(std::count(driver.attempts_run[3].begin(), driver.attempts_run[3].end(), 1), 2);
  EXPECT_EQ(driver.attempts_run[7], (std::vector<int>{2, 1, 1}));
  EXPECT_TRUE(driver.plan->done());
  EXPECT_EQ(driver.plan->memory_in_use(), 0u);
}

// Finishes a task of a plan over 2 x 5 inputs at once: every search ends at its first attempt,
// with one component, and a serial input leaves the generator at state 100.
void finish_at_once(BatchPlan& plan, const PlanTask& task) {
  if (const auto* read = std::get_if<ReadTask>(&task)) {
    LoadedInput loaded;
    loaded.x.matrix.set_size(2, 5);
    loaded.x.matrix.zeros();
    loaded.x.column_count = 5;
    plan.finish_read(read->input, std::make_shared<const LoadedInput>(loaded), {1, 2});
  } else if (const auto* log = std::get_if<LogTask>(&task)) {
    plan.finish_log(log->input, true);
  } else if (const auto* progress = std::get_if<LogProgressTask>(&task)) {
    plan.finish_log_progress(*progress);
  } else if (const auto* attempt = std::get_if<AttemptTask>(&task)) {
    AttemptOutcome outcome;
    outcome.found_component = true;
    outcome.kept_count = 1;
    outcome.ends_search = true;
    plan.finish_attempt(*attempt, std::make_shared<const AttemptOutcome>(outcome),
                        std::make_shared<const GeneratorState>(add_draws(*attempt->start, 1)));
  } else {
    const CommitTask& commit = std::get<CommitTask>(task);
    plan.finish_commit(
        commit.input, "", 1,
        commit.serial ? std::make_shared<const GeneratorState>(state_of(100)) : nullptr);
  }
}

// An input whose own names reach one file twice (its input is also its result) is serial.
ListedInput listed_input(int number, bool serial) {
  ListedInput listed;
  const std::string name = std::to_string(number);
  listed.names = {"X_" + name, "Log_" + name, "A_" + name, "S_" + name, "W_" + name};
  listed.files = {"file X_" + name, serial ? "file X_" + name : "file A_" + name};
  return listed;
}

TEST(BatchPlan, ASerialInputWaitsForEveryInputBeforeIt) {
  BatchPlan plan(four_workers(), state_of(5));
  for (int i = 0; i < 3; ++i) {
    plan.add_input(listed_input(i, i == 1));
  }
  plan.end_of_inputs();
  std::vector<InputNumber> commits;
  bool serial_started = false;
  for (int round = 0; round < 20 && !plan.done(); ++round) {
    while (std::optional<PlanTask> task = plan.next_task()) {
      if (const auto* read = std::get_if<ReadTask>(&*task)) {
        EXPECT_NE(read->input, 1u) << "a serial input is read by its commit";
      } else if (const auto* log = std::get_if<LogTask>(&*task)) {
        EXPECT_NE(log->input, 1u) << "a serial input creates its log when committed";
      } else if (const auto* commit = std::get_if<CommitTask>(&*task)) {
        commits.push_back(commit->input);
        if (commit->serial) {
          serial_started = true;
          // Everything before it is committed, and it starts where input 0 left the chain.
          EXPECT_EQ(commits, (std::vector<InputNumber>{0, 1}));
          EXPECT_EQ((*commit->start)(0), 6);
        }
      }
      finish_at_once(plan, *task);
    }
    while (std::optional<FinishedInput> done = plan.take_finished()) {
      if (done->input == 2) {
        EXPECT_EQ((*done->state_after)(0), 101);  // after the serial input
      }
    }
  }
  EXPECT_TRUE(serial_started);
  EXPECT_TRUE(plan.done());
}

// Serial inputs at the head of the walk are committed and shown before the next input is listed:
// the log and read cursors must not point at inputs the plan no longer holds.
TEST(BatchPlan, InputsListedAfterShownSerialInputsAreLoggedAndRead) {
  BatchPlan plan(four_workers(), state_of(5));
  std::vector<InputNumber> logs, reads, shown;
  for (int i = 0; i < 4; ++i) {
    plan.add_input(listed_input(i, i < 3));
    if (i == 3) plan.end_of_inputs();
    while (std::optional<PlanTask> task = plan.next_task()) {
      if (const auto* read = std::get_if<ReadTask>(&*task)) reads.push_back(read->input);
      if (const auto* log = std::get_if<LogTask>(&*task)) logs.push_back(log->input);
      finish_at_once(plan, *task);
      while (std::optional<FinishedInput> done = plan.take_finished()) shown.push_back(done->input);
    }
  }
  EXPECT_EQ(logs, std::vector<InputNumber>{3});
  EXPECT_EQ(reads, std::vector<InputNumber>{3});
  EXPECT_EQ(shown, (std::vector<InputNumber>{0, 1, 2, 3}));
  EXPECT_TRUE(plan.done());
}

// Whether an input is serial is the plan's decision, from the files of the inputs it holds: one
// that shares a file with an input not yet shown waits; once that input is shown, it need not.
TEST(BatchPlan, AnInputSharingAFileWithAnInputHeldIsSerial) {
  BatchPlan plan(four_workers(), state_of(5));
  const auto listed = [](int number, std::vector<std::string> files) {
    ListedInput input = listed_input(number, false);
    input.files = std::move(files);
    return input;
  };
  std::vector<InputNumber> reads;
  std::vector<InputNumber> serial_commits;
  std::vector<InputNumber> shown;
  const auto run_ready = [&] {
    while (std::optional<PlanTask> task = plan.next_task()) {
      if (const auto* read = std::get_if<ReadTask>(&*task)) reads.push_back(read->input);
      if (const auto* commit = std::get_if<CommitTask>(&*task)) {
        if (commit->serial) serial_commits.push_back(commit->input);
      }
      finish_at_once(plan, *task);
      while (std::optional<FinishedInput> done = plan.take_finished()) shown.push_back(done->input);
    }
  };
  plan.add_input(listed(0, {"a", "b"}));
  plan.add_input(listed(1, {"c", "a"}));  // shares "a" with input 0
  plan.add_input(listed(2, {"d", "e"}));
  run_ready();
  EXPECT_EQ(shown, (std::vector<InputNumber>{0, 1, 2}));
  plan.add_input(listed(3, {"a", "f"}));  // every holder of "a" is shown
  plan.add_input(listed(4, {"g", "g"}));  // its own two names reach one file
  plan.end_of_inputs();
  run_ready();
  EXPECT_EQ(reads, (std::vector<InputNumber>{0, 2, 3}));
  EXPECT_EQ(serial_commits, (std::vector<InputNumber>{1, 4}));
  EXPECT_TRUE(plan.done());
}

}  // namespace

}  // namespace ica
