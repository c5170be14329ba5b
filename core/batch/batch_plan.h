// The plan of a parallel batch: the inputs held, which reads, attempts and commits are ready and
// fit the memory budget, the generator state each attempt starts from, and which input may be
// shown next. It only keeps the books: the batch's threads drive it under one lock, and it never
// waits, blocks or runs anything itself.
//
// A sequential run continues one random sequence through all attempts of all inputs, so every
// attempt starts from the state the one before it left. The plan starts attempts ahead from
// predicted states and verifies each against the true state, in walk order, before it counts: a
// wrong prediction costs a rerun, never a byte.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "batch/memory_budget.h"
#include "search/attempt_prediction.h"
#include "search/input_processing.h"

namespace ica {

using InputNumber = std::uint64_t;  // position in walk order, from 0

// An input as the walk lists it, with what the plan must know before it is read.
struct ListedInput {
  InputNames names;
  // In a seeded run, the state the input starts from whatever the inputs before it drew.
  std::optional<GeneratorState> start;
  std::uint64_t file_size = 0;  // of the input file; 0 when it is missing
  // Shares a file with another input held, or its own input with its own results: it is then
  // read and searched on the spot, once every input before it is complete, as a sequential run
  // would.
  bool serial = false;
  // What a killed run left of its results (partial files, results kept aside) may be there.
  bool unfinished_results = true;
};

struct ReadTask {
  InputNumber input;
  InputNames names;
};

// Creating the log of an input, ahead of its commit: whether it can be created decides whether
// the input draws anything, and so where every input after it starts, and the chain of true
// states waits for that at each input. Logs of different inputs are created side by side.
struct LogTask {
  InputNumber input;
  std::string log_name;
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
  MemorySize memory;  // held while it runs
};

// Showing, logging and writing an input, through process_input.
struct CommitTask {
  InputNumber input;
  InputNames names;
  bool serial;
  // Not serial: its log, the input as read and its verified attempts, from the first count on.
  std::shared_ptr<RunLog> log;
  std::shared_ptr<const LoadedInput> loaded;
  std::vector<SharedOutcome> outcomes;
  bool unfinished_results = true;  // as listed
  // Serial: the generator state to read and search from.
  SharedState start;
};

using PlanTask = std::variant<LogTask, ReadTask, AttemptTask, CommitTask>;

// An input whose console text may be shown: every input before it has been.
struct FinishedInput {
  InputNumber input;
  InputNames names;
  std::string console;
  int attempts;             // shown in its console text
  SharedState state_after;  // the generator state the next input starts from
};

// What the scheduler did beyond the sequential work, for tests and benchmarks.
struct BatchStatistics {
  long long attempts_run = 0;
  long long attempts_used = 0;         // verified and handed to a commit
  long long predictions_replaced = 0;  // start states found wrong and corrected
  long long attempts_discarded = 0;    // run (or started) from a wrong state, or not needed
};

struct PlanSettings {
  int workers = 1;
  MemorySize memory_budget = 0;
  InputSettings input;
  SearchPrediction prediction = kDefaultPrediction;
};

class BatchPlan {
 public:
  BatchPlan(const PlanSettings& settings, const GeneratorState& start);

  // Whether listing one more input would let the work go on.
  bool wants_input() const;
  void add_input(ListedInput input);
  void end_of_inputs();

  // The most urgent task that is ready and fits the budget. Something always runs: with nothing
  // running, the first task in walk order starts even when it does not fit.
  std::optional<PlanTask> next_task();
  // A ready task to run with `first` on the same worker: of its kind, and for an attempt of its
  // input, so that a slow one holds back nothing that another input needs.
  std::optional<PlanTask> next_task_like(const PlanTask& first);
  bool has_ready_task() const;
  // About how many tasks are ready, leaving the budget aside.
  std::size_t ready_task_count() const;

  void finish_read(InputNumber input, std::shared_ptr<const LoadedInput> loaded,
                   SearchForecast forecast);
  void finish_attempt(const AttemptTask& task, SharedOutcome outcome, GeneratorState end);
  // The log as created; when it is not open, the input draws nothing.
  void finish_log(InputNumber input, RunLog log);
  // `end` is the generator state after a serial input; ignored (and best none) for the others.
  void finish_commit(InputNumber input, std::string console, int attempts, SharedState end);

  std::optional<FinishedInput> take_finished();
  bool has_finished() const;
  // Every input listed has been taken finished, and no more come.
  bool done() const;

  MemorySize memory_in_use() const { return memory_in_use_; }
  // Fixed for the plan's life: read without its lock.
  const PlanSettings& settings() const { return settings_; }
  // Estimated memory of the reads and attempts running now.
  MemorySize running_memory() const { return running_memory_; }
  int running_tasks() const {
    return running_reads_ + running_attempts_ + running_commits_ + running_logs_;
  }
  const BatchStatistics& statistics() const { return statistics_; }

 private:
  enum class Stage { listed, reading, read, committing, committed };
  enum class AttemptStatus { waiting, running, done };

  struct PlannedAttempt {
    int count = 0;
    AttemptStatus status = AttemptStatus::waiting;
    SharedState start;  // none until it is planned
    int predicted_kept = 0;
    SharedState predicted_end;
    std::uint64_t run = 0;  // of the last time it was started
    SharedOutcome outcome;  // once done
    SharedState end;
    MemorySize held = 0;  // results kept by a done attempt that ends the search
  };

  struct PlannedInput {
    ListedInput listed;
    SharedState seeded_start;  // listed.start, shared
    Stage stage = Stage::listed;
    MemorySize reading_memory = 0;  // reserved while it is read
    std::shared_ptr<const LoadedInput> loaded;
    bool searchable = false;
    CountRange counts;
    SearchForecast forecast;
    int kept_limit = 0;
    std::vector<PlannedAttempt> attempts;  // from counts.first, as far as planned
    int running_attempts = 0;
    MemorySize matrix_memory = 0;   // the input matrix, while anything may read it
    MemorySize console_memory = 0;  // the console text, until it is taken
    bool entered = false;           // the chain of true states has reached it
    SharedState start;              // the true state it starts from, once entered
    bool search_verified = false;
    SharedState end;  // after its verified search
    bool log_decided = false;
    bool log_created = false;
    std::shared_ptr<RunLog> log;
    std::string console;
    int attempts_shown = 0;
    SharedState state_after;
  };

  PlannedInput& at(InputNumber input) { return window_[input - first_]; }
  const PlannedInput& at(InputNumber input) const { return window_[input - first_]; }
  InputNumber end_() const { return first_ + window_.size(); }
  bool fits(MemorySize cost) const;
  // Whether the input's search runs: it can be searched, and its log was not refused.
  bool draws(const PlannedInput& input) const;
  std::optional<PlanTask> take_read(bool over_budget);
  std::optional<PlanTask> take_attempt(bool over_budget);
  std::optional<PlanTask> take_log();
  std::optional<PlanTask> take_commit();
  bool log_ready() const;
  MemorySize attempt_memory(const PlannedInput& input, int count) const;
  // Whether the start changed, and the attempt is to run anew.
  bool set_start(InputNumber input, PlannedAttempt& attempt, const SharedState& state);
  void drop_attempt(InputNumber input, PlannedAttempt& attempt);
  bool replan_input(InputNumber input, SharedState& state);
  void replan_from(InputNumber input, SharedState state);
  void advance_chain();
  void release_matrix_when_unused(PlannedInput& input);
  void check_commit_ready(InputNumber input);
  void reserve(MemorySize size) { memory_in_use_ += size; }
  void release(MemorySize& size) {
    memory_in_use_ -= size;
    size = 0;
  }

  const PlanSettings settings_;
  std::deque<PlannedInput> window_;
  InputNumber first_ = 0;  // the input window_ starts with
  bool inputs_ended_ = false;
  InputNumber next_read_ = 0;
  // The chain of true states: every attempt before (cursor_input_, cursor_count_) is verified.
  InputNumber cursor_input_ = 0;
  int cursor_count_ = 0;
  SharedState true_state_;
  // Inputs before this one have their attempts planned; the next starts from predicted_state_.
  InputNumber predicted_through_ = 0;
  SharedState predicted_state_;
  std::set<std::pair<InputNumber, int>> waiting_attempts_;  // by input, largest count first
  std::set<InputNumber> ready_commits_;
  InputNumber committed_through_ = 0;  // every input before it is committed
  std::uint64_t runs_started_ = 0;
  InputNumber next_log_ = 0;
  int running_logs_ = 0;
  int open_logs_ = 0;  // being created, or created and not yet committed
  MemorySize memory_in_use_ = 0;
  MemorySize running_memory_ = 0;
  int running_reads_ = 0;
  int running_attempts_ = 0;
  int running_commits_ = 0;
  BatchStatistics statistics_;
};

}  // namespace ica
