#include "batch/batch_plan.h"

#include <algorithm>
#include <utility>

namespace ica {

namespace {

// The names, states and books of one input held, beside its matrices.
constexpr MemorySize kInputRecordMemory = MemorySize{16} << 10;

// Logs created ahead of their commits hold a file each; the process's descriptors are limited
// (often to 1024), and commits run as soon as their log exists, so a few suffice.
int most_open_logs(int workers) {
  return std::min(2 * workers + 2, 128);
}

// Shared states are mostly the very same object; the contents are compared only when not.
bool same_state(const SharedState& left, const SharedState& right) {
  return left == right || (left && right && *left == *right);
}

SharedState share(GeneratorState state) {
  return std::make_shared<const GeneratorState>(std::move(state));
}

}  // namespace

BatchPlan::BatchPlan(const PlanSettings& settings, const GeneratorState& start)
    : settings_(settings), true_state_(share(start)), predicted_state_(true_state_) {}

bool BatchPlan::fits(MemorySize cost) const {
  return memory_in_use_ + cost <= settings_.memory_budget;
}

bool BatchPlan::wants_input() const {
  // A few names ahead of the reads are enough: listing costs nothing but its record.
  const InputNumber unread = end_() - std::min(next_read_, end_());
  return !inputs_ended_ && unread <= static_cast<InputNumber>(settings_.workers) &&
         (window_.empty() || fits(kInputRecordMemory));
}

void BatchPlan::add_input(ListedInput input) {
  PlannedInput planned;
  planned.listed = std::move(input);
  if (planned.listed.start) planned.seeded_start = share(*planned.listed.start);
  window_.push_back(std::move(planned));
  reserve(kInputRecordMemory);
  const InputNumber number = end_() - 1;
  if (at(number).listed.serial) check_commit_ready(number);
}

void BatchPlan::end_of_inputs() {
  inputs_ended_ = true;
}

bool BatchPlan::has_ready_task() const {
  return log_ready() || !ready_commits_.empty() || !waiting_attempts_.empty() ||
         next_read_ < end_();
}

std::size_t BatchPlan::ready_task_count() const {
  const std::size_t unread = next_read_ < end_() ? end_() - next_read_ : 0;
  return ready_commits_.size() + waiting_attempts_.size() + unread + (log_ready() ? 1 : 0);
}

std::optional<PlanTask> BatchPlan::next_task() {
  if (std::optional<PlanTask> task = take_log()) return task;
  if (std::optional<PlanTask> task = take_commit()) return task;
  // Reading ahead while few attempts wait: every prediction past an input waits for its reading.
  if (waiting_attempts_.size() < 2 * static_cast<std::size_t>(settings_.workers)) {
    if (std::optional<PlanTask> task = take_read(false)) return task;
  }
  if (std::optional<PlanTask> task = take_attempt(false)) return task;
  if (std::optional<PlanTask> task = take_read(false)) return task;
  if (running_tasks() == 0) {
    if (std::optional<PlanTask> task = take_attempt(true)) return task;
    if (std::optional<PlanTask> task = take_read(true)) return task;
  }
  return std::nullopt;
}

std::optional<PlanTask> BatchPlan::next_task_like(const PlanTask& first) {
  if (std::holds_alternative<LogTask>(first)) return take_log();
  if (std::holds_alternative<ReadTask>(first)) return take_read(false);
  if (std::holds_alternative<CommitTask>(first)) return take_commit();
  const InputNumber input = std::get<AttemptTask>(first).input;
  if (waiting_attempts_.empty() || waiting_attempts_.begin()->first != input) return std::nullopt;
  return take_attempt(false);
}

std::optional<PlanTask> BatchPlan::take_read(bool over_budget) {
  while (next_read_ < end_() && at(next_read_).listed.serial) ++next_read_;
  if (next_read_ >= end_()) return std::nullopt;
  PlannedInput& input = at(next_read_);
  const MemorySize cost = reading_memory_estimate(input.listed.file_size);
  if (!over_budget && !fits(cost)) return std::nullopt;
  input.stage = Stage::reading;
  input.reading_memory = cost;
  reserve(cost);
  running_memory_ += cost;
  ++running_reads_;
  return ReadTask{next_read_++, input.listed.names};
}

MemorySize BatchPlan::attempt_memory(const PlannedInput& input, int count) const {
  const itpp::mat& x = input.loaded->x.matrix;
  return attempt_memory_estimate(x.rows(), x.cols(), count);
}

std::optional<PlanTask> BatchPlan::take_attempt(bool over_budget) {
  if (waiting_attempts_.empty()) return std::nullopt;
  // Strictly in walk order: a later attempt that fits would take the room an earlier one waits for.
  const auto [number, negative_count] = *waiting_attempts_.begin();
  PlannedInput& input = at(number);
  const int count = -negative_count;
  PlannedAttempt& attempt = input.attempts[static_cast<std::size_t>(count - input.counts.first)];
  const MemorySize cost = attempt_memory(input, count);
  if (!over_budget && !fits(cost)) return std::nullopt;
  waiting_attempts_.erase(waiting_attempts_.begin());
  attempt.status = AttemptStatus::running;
  attempt.run = ++runs_started_;
  ++input.running_attempts;
  ++running_attempts_;
  running_memory_ += cost;
  reserve(cost);
  return AttemptTask{number, count, attempt.start, input.loaded, attempt.run, cost};
}

bool BatchPlan::log_ready() const {
  // A serial input creates its own log when it is committed; the walk order of the logs holds,
  // as nothing after it is committed before it.
  InputNumber next = next_log_;
  while (next < end_() && at(next).listed.serial) ++next;
  return next < end_() && open_logs_ < most_open_logs(settings_.workers);
}

std::optional<PlanTask> BatchPlan::take_log() {
  if (!log_ready()) return std::nullopt;
  while (at(next_log_).listed.serial) ++next_log_;
  ++running_logs_;
  ++open_logs_;  // counted from now, so that the limit holds while it is created
  const InputNumber number = next_log_++;
  return LogTask{number, at(number).listed.names.run_log};
}

void BatchPlan::finish_log(InputNumber number, RunLog log) {
  PlannedInput& input = at(number);
  --running_logs_;
  input.log_decided = true;
  input.log_created = log.is_open();
  input.log = std::make_shared<RunLog>(std::move(log));
  if (!input.log_created) {
    --open_logs_;
    // Skipped, it draws nothing: what was planned of its search goes, and the inputs after it
    // start from its start.
    if (!input.attempts.empty()) {
      const SharedState start = input.entered ? input.start : input.attempts.front().start;
      for (PlannedAttempt& attempt : input.attempts) drop_attempt(number, attempt);
      input.attempts.clear();
      replan_from(number, start);
    }
  }
  check_commit_ready(number);
  advance_chain();
}

bool BatchPlan::draws(const PlannedInput& input) const {
  return input.searchable && !(input.log_decided && !input.log_created);
}

std::optional<PlanTask> BatchPlan::take_commit() {
  if (ready_commits_.empty()) return std::nullopt;
  const InputNumber number = *ready_commits_.begin();
  ready_commits_.erase(ready_commits_.begin());
  PlannedInput& input = at(number);
  input.stage = Stage::committing;
  ++running_commits_;
  CommitTask task;
  task.input = number;
  task.names = input.listed.names;
  task.serial = input.listed.serial;
  task.unfinished_results = input.listed.unfinished_results;
  task.loaded = input.loaded;
  task.log = std::move(input.log);
  if (input.listed.serial) {
    task.start = input.seeded_start ? input.seeded_start : true_state_;
    return task;
  }
  for (PlannedAttempt& attempt : input.attempts) {
    if (attempt.status == AttemptStatus::done) {
      task.outcomes.push_back(std::move(attempt.outcome));
      ++statistics_.attempts_used;
    }
    // The results now belong to the commit; they are held until it is finished.
    input.matrix_memory += attempt.held;
    attempt.held = 0;
  }
  input.attempts.clear();
  return task;
}

bool BatchPlan::set_start(InputNumber number, PlannedAttempt& attempt, const SharedState& state) {
  if (same_state(attempt.start, state)) {
    attempt.start = state;  // one object from now on, compared at once
    return false;
  }
  if (attempt.start) ++statistics_.predictions_replaced;
  if (attempt.status == AttemptStatus::running) {
    ++statistics_.attempts_discarded;  // its run will not be kept, as it is not running any more
  } else if (attempt.status == AttemptStatus::done) {
    ++statistics_.attempts_discarded;
    release(attempt.held);
    attempt.outcome.reset();
  }
  attempt.status = AttemptStatus::waiting;
  attempt.start = state;
  waiting_attempts_.insert({number, -attempt.count});
  return true;
}

void BatchPlan::drop_attempt(InputNumber number, PlannedAttempt& attempt) {
  if (attempt.status == AttemptStatus::waiting) {
    waiting_attempts_.erase({number, -attempt.count});
  } else {
    ++statistics_.attempts_discarded;
  }
  release(attempt.held);
}

// Plans the attempts of one input from `state`, the start of its first: verified or done ones
// pass on their true end states, the others their predicted ones, as far as the first that ends
// the search or the predicted stop. Leaves in `state` what the next input starts from.
bool BatchPlan::replan_input(InputNumber number, SharedState& state) {
  PlannedInput& input = at(number);
  bool changed = false;
  std::size_t index = 0;
  for (int m = input.counts.first;; ++m, ++index) {
    if (index == input.attempts.size()) {
      input.attempts.emplace_back();
      input.attempts.back().count = m;
      changed = true;
    }
    PlannedAttempt& attempt = input.attempts[index];
    const bool new_start = set_start(number, attempt, state);
    if (new_start) changed = true;
    if (attempt.status == AttemptStatus::done) {
      state = attempt.end;
      if (attempt.outcome->ends_search) break;
    } else {
      const int kept = std::min(m, input.kept_limit);
      if (new_start || attempt.predicted_kept != kept) {
        attempt.predicted_kept = kept;
        attempt.predicted_end = share(settings_.prediction.state_after_attempt(*state, kept));
        changed = true;
      }
      state = attempt.predicted_end;
      if (m >= input.forecast.stop_count) break;
    }
    if (m == input.counts.last) break;
  }
  while (input.attempts.size() > index + 1) {
    drop_attempt(number, input.attempts.back());
    input.attempts.pop_back();
    changed = true;
  }
  return changed;
}

void BatchPlan::replan_from(InputNumber number, SharedState state) {
  for (; number < end_(); ++number) {
    PlannedInput& input = at(number);
    if (input.listed.serial || input.stage == Stage::listed || input.stage == Stage::reading) {
      predicted_through_ = number;
      predicted_state_ = std::move(state);
      return;
    }
    if (input.seeded_start) state = input.seeded_start;
    if (!draws(input)) continue;
    if (input.search_verified) {
      state = input.end;
      continue;
    }
    const bool changed = replan_input(number, state);
    // Unchanged, it leaves the state it left before, from which the rest is planned already.
    if (!changed && number + 1 < predicted_through_) return;
  }
  predicted_through_ = end_();
  predicted_state_ = std::move(state);
}

void BatchPlan::check_commit_ready(InputNumber number) {
  const PlannedInput& input = at(number);
  bool ready = false;
  if (input.listed.serial) {
    ready = input.stage == Stage::listed && cursor_input_ == number && committed_through_ == number;
  } else {
    ready =
        input.stage == Stage::read && input.log_decided && (!draws(input) || input.search_verified);
  }
  if (ready) ready_commits_.insert(number);
}

// Moves the chain of true states on through every attempt that is done from the true state.
void BatchPlan::advance_chain() {
  while (cursor_input_ < end_()) {
    PlannedInput& input = at(cursor_input_);
    if (input.listed.serial) {
      if (input.stage != Stage::committed) {
        check_commit_ready(cursor_input_);
        return;
      }
      true_state_ = input.state_after;
      ++cursor_input_;
      replan_from(cursor_input_, true_state_);
      continue;
    }
    if (input.stage == Stage::listed || input.stage == Stage::reading) return;
    if (!input.entered) {
      input.entered = true;
      if (input.seeded_start) true_state_ = input.seeded_start;
      input.start = true_state_;
      cursor_count_ = input.counts.first;
      if (draws(input)) replan_from(cursor_input_, true_state_);
    }
    if (draws(input) && !input.search_verified) {
      // Planned whenever the attempt before it was done without ending the search.
      PlannedAttempt& attempt =
          input.attempts.at(static_cast<std::size_t>(cursor_count_ - input.counts.first));
      if (attempt.status != AttemptStatus::done) return;
      // The search also ends at the last count of its range, without results below the maximum.
      if (!attempt.outcome->ends_search && cursor_count_ < input.counts.last) {
        true_state_ = attempt.end;
        ++cursor_count_;
        continue;
      }
      input.search_verified = true;
      input.end = attempt.end;
      check_commit_ready(cursor_input_);
    }
    if (!input.log_decided) return;  // its log task is ready now
    input.state_after = draws(input) ? input.end : input.start;
    true_state_ = input.state_after;
    ++cursor_input_;
  }
}

void BatchPlan::finish_read(InputNumber number, std::shared_ptr<const LoadedInput> loaded,
                            SearchForecast forecast) {
  PlannedInput& input = at(number);
  running_memory_ -= input.reading_memory;
  release(input.reading_memory);
  --running_reads_;
  input.stage = Stage::read;
  input.counts = search_count_range(settings_.input.search, loaded->x.column_count);
  input.searchable = is_separable(*loaded) && input.counts.first <= input.counts.last;
  input.matrix_memory = matrix_memory(loaded->x.matrix.rows(), loaded->x.matrix.cols());
  reserve(input.matrix_memory);
  input.loaded = std::move(loaded);
  if (input.searchable) {
    // Copying planned attempts to grow the list would copy their states and results.
    input.attempts.reserve(static_cast<std::size_t>(input.counts.last - input.counts.first + 1));
    input.forecast = forecast;
    input.forecast.stop_count =
        std::clamp(forecast.stop_count, input.counts.first, input.counts.last);
    input.kept_limit = forecast.rank;
  }
  check_commit_ready(number);
  if (number == predicted_through_) replan_from(number, predicted_state_);
  advance_chain();
}

void BatchPlan::release_matrix_when_unused(PlannedInput& input) {
  if (input.stage != Stage::committed || input.running_attempts > 0) return;
  release(input.matrix_memory);
  input.loaded.reset();
}

void BatchPlan::finish_attempt(const AttemptTask& task, SharedOutcome outcome, GeneratorState end) {
  --running_attempts_;
  running_memory_ -= task.memory;
  memory_in_use_ -= task.memory;
  ++statistics_.attempts_run;
  if (task.input < first_) return;  // the input is shown already: a run it did not need
  PlannedInput& input = at(task.input);
  --input.running_attempts;
  release_matrix_when_unused(input);
  const std::size_t index = static_cast<std::size_t>(task.component_count - input.counts.first);
  if (input.stage != Stage::read || index >= input.attempts.size() ||
      input.attempts[index].run != task.run ||
      input.attempts[index].status != AttemptStatus::running) {
    ++statistics_.attempts_discarded;
    return;
  }
  PlannedAttempt& attempt = input.attempts[index];
  attempt.status = AttemptStatus::done;
  if (outcome->ends_search) {
    attempt.held = matrix_memory(outcome->mixing.rows(), outcome->mixing.cols()) +
                   matrix_memory(outcome->components.rows(), outcome->components.cols());
    reserve(attempt.held);
  }
  if (outcome->found_component &&
      outcome->kept_count < std::min(task.component_count, input.kept_limit)) {
    input.kept_limit = outcome->kept_count;
  }
  attempt.outcome = std::move(outcome);
  attempt.end = share(std::move(end));
  // Its true end, a search that ends sooner or later than foreseen, or a lower kept count all
  // change what follows it.
  replan_from(task.input, input.entered ? input.start : input.attempts.front().start);
  advance_chain();
}

void BatchPlan::finish_commit(InputNumber number, std::string console, int attempts,
                              SharedState end) {
  PlannedInput& input = at(number);
  input.attempts_shown = attempts;
  --running_commits_;
  if (!input.listed.serial && input.log_created) --open_logs_;
  input.stage = Stage::committed;
  if (input.listed.serial) input.state_after = std::move(end);
  release_matrix_when_unused(input);
  input.console_memory = console.size();
  reserve(input.console_memory);
  input.console = std::move(console);
  while (committed_through_ < end_() && at(committed_through_).stage == Stage::committed) {
    ++committed_through_;
  }
  advance_chain();
  if (cursor_input_ < end_()) check_commit_ready(cursor_input_);
}

bool BatchPlan::has_finished() const {
  return !window_.empty() && window_.front().stage == Stage::committed && cursor_input_ > first_;
}

std::optional<FinishedInput> BatchPlan::take_finished() {
  if (!has_finished()) return std::nullopt;
  PlannedInput& input = window_.front();
  FinishedInput finished{first_, std::move(input.listed.names), std::move(input.console),
                         input.attempts_shown, input.state_after};
  release(input.console_memory);
  release(input.matrix_memory);  // nothing left running on it, or its runs are told apart
  memory_in_use_ -= kInputRecordMemory;
  window_.pop_front();
  ++first_;
  // The cursors skip serial inputs only when they next look, so they may still point at it.
  next_read_ = std::max(next_read_, first_);
  next_log_ = std::max(next_log_, first_);
  return finished;
}

bool BatchPlan::done() const {
  return inputs_ended_ && window_.empty();
}

}  // namespace ica
