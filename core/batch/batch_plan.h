// The plan of a parallel batch: the inputs held, which reads, attempts and commits are ready and
// fit the memory budget, the generator state each attempt starts from, and which input may be
// shown next. It only keeps the books: the batch's threads drive it under one lock, and it never
// waits, blocks, opens a file or runs anything itself.
//
// A sequential run continues one random sequence through all attempts of all inputs, so every
// attempt starts from the state the one before it left. The plan starts attempts ahead from
// predicted states and verifies each against the true state, in walk order, before it counts: a
// wrong prediction costs a rerun, never a byte.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "batch/memory_budget.h"
#include "batch/memory_ledger.h"
#include "files/absent_files.h"
#include "search/attempt_prediction.h"
#include "search/loaded_input.h"
#include "search/search_settings.h"
#include "search/separation_attempt.h"

namespace ica {

using InputNumber = std::uint64_t;  // position in walk order, from 0

// An input as the walk lists it, with what the plan must know before it is read.
struct ListedInput {
  InputNames names;
  // In a seeded run, the state the input starts from whatever the inputs before it drew.
  std::optional<GeneratorState> start;
  std::uint64_t file_size = 0;  // of the input file; 0 when it is missing
  // What every name the input's processing may read or write stands for (identities_of): two
  // names that share one can reach the same file.
  std::vector<std::string> files;
  AbsentFiles absent;  // of its log and results
};

struct ReadTask {
  InputNumber input;
  InputNames names;
  std::uint64_t file_size = 0;
};

// Creating the log of an input, ahead of its commit: whether it can be created decides whether
// the input draws anything, and so where every input after it starts, and the chain of true
// states waits for that at each input. Logs of different inputs are created side by side.
struct LogTask {
  InputNumber input;
  std::string log_name;
  bool known_absent = false;  // nothing was there when the batch listed the directory
};

// A generator state held by the plan and its tasks: shared, as most are passed on unchanged from
// attempt to attempt, and a copy would cost its few kilobytes under the batch's lock.
using SharedState = std::shared_ptr<const GeneratorState>;

struct AttemptTask {
  InputNumber input;
  int component_count;
  SharedState start;
  std::shared_ptr<const LoadedInput> loaded;
  std::uint64_t run;  // which run of the attempt this is: one whose start changed is not kept
  MemorySize memory;  // its estimate, reserved by the plan while it runs
};

// Showing, logging and writing an input, through process_input.
struct CommitTask {
  InputNumber input;
  InputNames names;
  // Shares a file with another input held, or its own input with its own results: it is read,
  // logged and searched here and now, from `start`, as a sequential run would.
  bool serial;
  // Not serial: its log was created by its log task, and the input as read and its verified
  // attempts, from the first count on.
  std::shared_ptr<const LoadedInput> loaded;
  std::vector<SharedOutcome> outcomes;
  AbsentFiles absent;
  SharedState start;
  // The states its attempts went by, let go by the worker, outside the plan's lock.
  std::vector<SharedState> spent_states{};
};

// Logging what is verified of an input whose search goes on, ahead of its commit, through
// log_search_so_far into the log its log task created: the input as read and its verified
// attempts, from the first count on.
struct LogProgressTask {
  InputNumber input;
  InputNames names;
  std::shared_ptr<const LoadedInput> loaded;
  std::vector<SharedOutcome> outcomes;
};

using PlanTask = std::variant<LogTask, ReadTask, AttemptTask, CommitTask, LogProgressTask>;

// An input whose console text may be shown: every input before it has been.
struct FinishedInput {
  InputNumber input;
  InputNames names;
  std::string console;
  int attempts;             // shown in its console text
  SharedState state_after;  // the generator state the next input starts from
  // What the plan held of the input, let go by whoever takes it, outside the plan's lock.
  std::vector<std::string> files{};
};

// What the scheduler did beyond the sequential work, for tests and benchmarks.
struct BatchStatistics {
  long long attempts_run = 0;
  long long attempts_used = 0;             // verified and handed to a commit
  long long predictions_replaced = 0;      // start states found wrong and corrected
  long long attempts_discarded = 0;        // run (or started) from a wrong state, or not needed
  long long attempts_short_of_memory = 0;  // ran out of memory beside other tasks: run again alone
};

// A task that needed more than the whole budget and so ran alone: what it was, and what it needs.
struct TaskAboveBudget {
  std::string task;  // "reading X_1.txt", "the attempts on X_1.txt of up to 8 components"
  MemorySize memory;
};

// The attempt the oldest unfinished input waits for.
struct HeadAttempt {
  InputNumber input;
  const InputNames* names;  // valid while the plan holds the input
  int component_count;
  int attempts_done;  // of the input, verified
};

// The time the plan goes by: the steady clock, or a test's.
using PlanClock = std::function<std::chrono::steady_clock::time_point()>;

// The log of the input at the head is written ahead only once it has waited this long for an
// attempt: the log of an input whose attempts take milliseconds is written once, at its commit,
// where a task for every attempt would cost more than the attempt.
constexpr std::chrono::milliseconds kLogAheadAfter{100};

struct PlanSettings {
  int workers = 1;
  MemorySize memory_budget = 0;
  InputSettings input;
  SearchPrediction prediction = kDefaultPrediction;
  std::chrono::milliseconds log_ahead_after = kLogAheadAfter;
  PlanClock clock;  // empty: the steady clock
};

class BatchPlan {
 public:
  BatchPlan(const PlanSettings& settings, const GeneratorState& start);

  // Whether listing one more input would let the work go on.
  bool wants_input() const;
  // Decides here whether the input is serial: it shares a file with another input held, or two
  // of its own names share one.
  void add_input(ListedInput input);
  void end_of_inputs();

  // The most urgent task that is ready and fits the budget. Something always runs: with nothing
  // running, the first task in walk order starts even when it does not fit.
  std::optional<PlanTask> next_task();
  // Once an attempt ran out of memory beside other tasks, tasks run one at a time: that attempt
  // runs again alone, and fails its input only if it runs out of memory then too. 0: no limit.
  int most_running_tasks() const { return most_running_tasks_; }
  // A round of tasks for one worker: the most urgent, and up to `most` - 1 more ready ones of its
  // kind (for an attempt, of its input, so that a slow one holds back nothing another input
  // needs), in the order to run them. Empty when nothing is ready.
  std::vector<PlanTask> take_tasks(std::size_t most);
  bool has_ready_task() const;
  // When the log of the input at the head will be written ahead, for a worker that would wait
  // for a task: none when it is not to be, or is ready now.
  std::optional<std::chrono::steady_clock::time_point> log_ahead_due() const;
  // About how many tasks are ready, leaving the budget aside.
  std::size_t ready_task_count() const;

  void finish_read(InputNumber input, std::shared_ptr<const LoadedInput> loaded,
                   SearchForecast forecast);
  void finish_attempt(const AttemptTask& task, SharedOutcome outcome, SharedState end);
  // Whether the log could be created; when it could not, the input draws nothing.
  void finish_log(InputNumber input, bool created);
  // The input's log holds the task's outcomes now.
  void finish_log_progress(const LogProgressTask& task);
  // `end` is the generator state after a serial input; ignored (and best none) for the others.
  void finish_commit(InputNumber input, std::string console, int attempts, SharedState end);

  // None while the oldest unfinished input is read, committed or serial.
  std::optional<HeadAttempt> head_attempt() const;

  std::optional<FinishedInput> take_finished();
  bool has_finished() const;
  // Every input listed has been taken finished, and no more come.
  bool done() const;

  MemorySize memory_in_use() const { return ledger_.in_use(); }
  // Fixed for the plan's life: read without its lock.
  const PlanSettings& settings() const { return settings_; }
  // Estimated memory of the reads and attempts running now.
  MemorySize running_memory() const {
    return ledger_.in_use(MemoryUse::reading) + ledger_.in_use(MemoryUse::attempt);
  }
  int running_tasks() const {
    return running_reads_ + static_cast<int>(running_attempts_.size()) + running_commits_ +
           running_logs_ + (logging_progress_ ? 1 : 0);
  }
  const BatchStatistics& statistics() const { return statistics_; }
  // The first attempt above the budget, with what its input needs at most while its attempts run
  // (its matrix and its largest attempt); and the largest read above the budget.
  const std::optional<TaskAboveBudget>& attempt_above_budget() const {
    return attempt_above_budget_;
  }
  const std::optional<TaskAboveBudget>& read_above_budget() const { return read_above_budget_; }

 private:
  // What became of an input's log, which a log task creates ahead of its commit.
  enum class LogState { undecided, created, refused };

  // An input's search as the chain of true states sees it.
  enum class SearchState {
    unknown,    // not read yet
    none,       // nothing to search (a fault, no value, an empty count range or a refused log):
                // it draws nothing
    predicted,  // attempts planned from predicted states; the chain has not reached it
    verifying,  // the chain reached it: its attempts are verified one by one from its start
    verified,   // its end is the true state after its search
  };

  enum class CommitState { waiting, committing, committed };

  enum class AttemptStatus { waiting, running, done };

  // The order in which waiting attempts start: inputs in walk order, as a later attempt that fits
  // would take the room an earlier one waits for; within an input the largest count first, as it
  // takes longest and the input is complete only when all its attempts are. The attempts one
  // worker takes together run smallest first, the order in which the chain verifies them.
  struct AttemptOrder {
    InputNumber input;
    int component_count;

    bool operator<(const AttemptOrder& other) const {
      if (input != other.input) return input < other.input;
      return component_count > other.component_count;
    }
  };

  struct PlannedAttempt {
    int count = 0;
    AttemptStatus status = AttemptStatus::waiting;
    SharedState start;  // none until it is planned
    int predicted_kept = 0;
    SharedState predicted_end;
    std::uint64_t run = 0;  // of the last time it was started
    SharedOutcome outcome;  // once done
    SharedState end;
    Reservation results{MemoryUse::results};  // held by a done attempt that ends the search
  };

  struct PlannedInput {
    ListedInput listed;
    SharedState seeded_start;  // listed.start, shared
    bool serial = false;
    LogState log = LogState::undecided;
    SearchState search = SearchState::unknown;
    CommitState commit = CommitState::waiting;
    // Set once the chain of true states has reached the input: the state it starts from.
    SharedState start;
    // The state the next input starts from: set when its search is verified, when the chain
    // passes an input that draws nothing, or by the commit of a serial input.
    SharedState end;
    std::shared_ptr<const LoadedInput> loaded;
    CountRange counts;
    SearchForecast forecast;
    int kept_limit = 0;
    std::vector<PlannedAttempt> attempts;  // from counts.first, as far as planned
    int running_attempts = 0;
    Reservation record{MemoryUse::input_record};
    Reservation reading{MemoryUse::reading};
    Reservation matrix{MemoryUse::input_matrix};  // while anything may read the input
    Reservation console_memory{MemoryUse::console};
    std::string console;
    int attempts_shown = 0;
    int attempts_logged = -1;  // ahead of the commit; -1 before anything was
  };

  PlannedInput& at(InputNumber input) { return window_[input - first_]; }
  const PlannedInput& at(InputNumber input) const { return window_[input - first_]; }
  // One past the last input held.
  InputNumber window_end() const { return first_ + window_.size(); }
  // Whether the input's search runs: it can be searched, and its log was not refused.
  static bool draws(const PlannedInput& input);
  // The true or predicted state its first attempt starts from.
  static const SharedState& search_start(const PlannedInput& input);
  bool shares_a_file(const ListedInput& input) const;
  std::optional<PlanTask> take_read(bool over_budget);
  std::optional<PlanTask> take_attempt(bool over_budget);
  std::optional<PlanTask> take_log();
  std::optional<PlanTask> take_commit();
  // The verified attempts of the oldest input whose search goes on, when its log lacks some.
  std::optional<PlanTask> take_log_progress();
  // Whether the head's log may be written ahead, once its wait is long enough; and whether it is.
  bool log_progress_wanted() const;
  bool log_progress_ready() const;
  std::chrono::steady_clock::time_point now() const;
  void move_chain();
  std::optional<PlanTask> next_task_like(const PlanTask& first);
  bool log_ready() const;
  MemorySize attempt_memory(const PlannedInput& input, int count) const;
  // Whether the start changed, and the attempt is to run anew.
  bool set_start(InputNumber input, PlannedAttempt& attempt, const SharedState& state);
  void drop_attempt(InputNumber input, PlannedAttempt& attempt);
  void drop_search(InputNumber input);
  bool replan_input(InputNumber input, SharedState& state);
  void replan_from(InputNumber input, SharedState state);
  void advance_chain();
  // Moves the chain through the input's attempts done from the true state; false while it waits.
  bool verify_search(PlannedInput& input);
  void release_matrix_when_unused(PlannedInput& input);
  void check_commit_ready(InputNumber input);

  const PlanSettings settings_;
  MemoryLedger ledger_;
  std::deque<PlannedInput> window_;
  InputNumber first_ = 0;  // the input window_ starts with
  bool inputs_ended_ = false;
  // The input that last listed each file, among those held.
  std::unordered_map<std::string, InputNumber> file_holders_;
  InputNumber next_read_ = 0;
  // The chain of true states: every attempt before (cursor_input_, cursor_count_) is verified.
  InputNumber cursor_input_ = 0;
  int cursor_count_ = 0;
  // Since when the head waits for the attempt at the cursor.
  std::chrono::steady_clock::time_point cursor_moved_;
  SharedState true_state_;
  // Inputs before this one have their attempts planned; the next starts from predicted_state_.
  InputNumber predicted_through_ = 0;
  SharedState predicted_state_;
  std::set<AttemptOrder> waiting_attempts_;
  // The memory of each attempt running, by its run: an attempt no longer wanted still holds it.
  std::unordered_map<std::uint64_t, Reservation> running_attempts_;
  std::set<InputNumber> ready_commits_;
  InputNumber committed_through_ = 0;  // every input before it is committed
  std::uint64_t runs_started_ = 0;
  InputNumber next_log_ = 0;
  int running_logs_ = 0;
  int open_logs_ = 0;  // being created, or created and not yet committed
  // Logging ahead for one input, whose commit waits for it.
  bool logging_progress_ = false;
  InputNumber progress_input_ = 0;
  int running_reads_ = 0;
  int running_commits_ = 0;
  int most_running_tasks_ = 0;
  // Attempts started after this run number ran alone; none before the first shortage.
  std::uint64_t alone_after_run_ = UINT64_MAX;
  BatchStatistics statistics_;
  std::optional<TaskAboveBudget> attempt_above_budget_;
  std::optional<TaskAboveBudget> read_above_budget_;
};

}  // namespace ica
