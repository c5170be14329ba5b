// The plan of the parallel batch, driven by hand without threads: which tasks it hands out, in
// which order, from which states, within which memory, and what it lets be shown.
#include "batch/batch_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/program_run.h"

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

// The search over every input stops where the forecast says, unless a test says otherwise.
SearchForecast no_forecast(const itpp::mat&, int, int last, double) {
  return {last, 3};
}

const SearchPrediction kModelPrediction = {add_draws, no_forecast};

// One input of a driven batch: its shape and how its search really goes.
struct ModelInput {
  int rows = 3;
  int columns = 20;
  int stop_count = 2;      // the first count without flagged elements
  int foreseen_stop = 2;   // what the forecast at reading says
  int extra_draws = 0;     // drawn beyond k * k by every attempt of this input
  bool log_fails = false;  // its log cannot be created
  bool missing = false;    // its file cannot be opened
};

InputSettings search(int min, int max) {
  InputSettings settings;
  settings.search.min_component_count = min;
  settings.search.max_component_count = max;
  settings.search.nonlinearity = 20;
  return settings;
}

struct Driver {
  ScratchDirectory scratch;
  InputSettings parameters = search(1, 3);
  std::vector<ModelInput> inputs;
  PlanSettings settings;
  std::unique_ptr<BatchPlan> plan;
  std::vector<AttemptTask> running;  // attempts handed out and not yet finished
  std::map<InputNumber, std::vector<int>> attempts_run;
  std::vector<FinishedInput> finished;
  MemorySize most_running_memory_of_several = 0;
  std::size_t most_running_attempts = 0;

  explicit Driver(std::vector<ModelInput> model, int workers = 4,
                  MemorySize budget = MemorySize{1} << 40)
      : inputs(std::move(model)) {
    settings.workers = workers;
    settings.memory_budget = budget;
    settings.input = parameters;
    settings.prediction = kModelPrediction;
    plan = std::make_unique<BatchPlan>(settings, state_of(0));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      ListedInput listed;
      const std::string number = std::to_string(i);
      listed.names = {"X_" + number + ".txt",
                      inputs[i].log_fails ? (scratch.path / "none" / "Log.txt").string()
                                          : (scratch.path / ("Log_" + number + ".txt")).string(),
                      "A_" + number + ".txt", "S_" + number + ".txt", "W_" + number + ".txt"};
      listed.file_size = 1000;
      plan->add_input(listed);
    }
    plan->end_of_inputs();
  }

  LoadedInput read(InputNumber number) const {
    const ModelInput& model = inputs[number];
    LoadedInput loaded;
    loaded.opened = !model.missing;
    if (model.missing) return loaded;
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
    auto [outcome, end] = separate(task);
    plan->finish_attempt(task, std::make_shared<const AttemptOutcome>(outcome), std::move(end));
  }

  // Starts every task the plan hands out; reads, logs and commits finish at once, attempts stay
  // running until finish_running or finish_all is called.
  void start_ready() {
    while (std::optional<PlanTask> task = plan->next_task()) {
      if (auto* read_task = std::get_if<ReadTask>(&*task)) {
        const InputNumber number = read_task->input;
        plan->finish_read(number, std::make_shared<const LoadedInput>(read(number)),
                          {std::clamp(inputs[number].foreseen_stop, 1, 3), inputs[number].rows});
      } else if (auto* log = std::get_if<LogTask>(&*task)) {
        plan->finish_log(log->input, RunLog(log->log_name));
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
          text += " " + std::to_string(outcome->error.error_count);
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

// The state after each input of a sequential run of the model, and its console text.
std::vector<std::pair<int, std::string>> sequential(const Driver& driver) {
  std::vector<std::pair<int, std::string>> expected;
  int state = 0;
  for (std::size_t i = 0; i < driver.inputs.size(); ++i) {
    const ModelInput& model = driver.inputs[i];
    std::string text = "X_" + std::to_string(i) + ".txt:";
    if (!model.log_fails && !model.missing) {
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

// Finishes a task of a plan over 2 x 5 inputs at once: every search ends at its first attempt,
// with one component, and a serial input leaves the generator at state 100.
void finish_at_once(BatchPlan& plan, const PlanTask& task) {
  if (const auto* read = std::get_if<ReadTask>(&task)) {
    LoadedInput loaded;
    loaded.opened = true;
    loaded.x.matrix.set_size(2, 5);
    loaded.x.matrix.zeros();
    loaded.x.column_count = 5;
    plan.finish_read(read->input, std::make_shared<const LoadedInput>(loaded), {1, 2});
  } else if (const auto* log = std::get_if<LogTask>(&task)) {
    plan.finish_log(log->input, RunLog(log->log_name));
  } else if (const auto* attempt = std::get_if<AttemptTask>(&task)) {
    AttemptOutcome outcome;
    outcome.found_component = true;
    outcome.kept_count = 1;
    outcome.ends_search = true;
    plan.finish_attempt(*attempt, std::make_shared<const AttemptOutcome>(outcome),
                        add_draws(*attempt->start, 1));
  } else {
    const CommitTask& commit = std::get<CommitTask>(task);
    plan.finish_commit(
        commit.input, "", 1,
        commit.serial ? std::make_shared<const GeneratorState>(state_of(100)) : nullptr);
  }
}

TEST(BatchPlan, ASerialInputWaitsForEveryInputBeforeIt) {
  ScratchDirectory scratch;
  BatchPlan plan({4, MemorySize{1} << 40, search(1, 1), kModelPrediction}, state_of(5));
  for (int i = 0; i < 3; ++i) {
    ListedInput listed;
    listed.names = {"X.txt", (scratch.path / ("Log_" + std::to_string(i))).string(), "A", "S", "W"};
    listed.serial = i == 1;
    plan.add_input(listed);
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
  ScratchDirectory scratch;
  BatchPlan plan({4, MemorySize{1} << 40, search(1, 1), kModelPrediction}, state_of(5));
  std::vector<InputNumber> logs, reads, shown;
  for (int i = 0; i < 4; ++i) {
    ListedInput listed;
    listed.names = {"X.txt", (scratch.path / ("Log_" + std::to_string(i))).string(), "A", "S", "W"};
    listed.serial = i < 3;
    plan.add_input(listed);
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

}  // namespace

}  // namespace ica
