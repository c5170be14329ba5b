#include "batch/batch_plan.h"

#include <algorithm>
#include <utility>

#include "files/text.h"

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
    : settings_(settings),
      ledger_(settings.memory_budget),
      cursor_moved_(now()),
      true_state_(share(start)),
      predicted_state_(true_state_) {}

std::chrono::steady_clock::time_point BatchPlan::now() const {
  return settings_.clock ? settings_.clock() : std::chrono::steady_clock::now();
}

bool BatchPlan::draws(const PlannedInput& input) {
  return input.search == SearchState::predicted || input.search == SearchState::verifying ||
         input.search == SearchState::verified;
}

const SharedState& BatchPlan::search_start(const PlannedInput& input) {
  return input.start ? input.start : input.attempts.front().start;
}

bool BatchPlan::wants_input() const {
  // A few names ahead of the reads are enough: listing costs nothing but its record.
  const InputNumber unread = window_end() - std::min(next_read_, window_end());
  return !inputs_ended_ && unread <= static_cast<InputNumber>(settings_.workers) &&
         (window_.empty() || ledger_.fits(kInputRecordMemory));
}

bool BatchPlan::shares_a_file(const ListedInput& input) const {
  for (std::size_t i = 0; i < input.files.size(); ++i) {
    const std::string& file = input.files[i];
    if (file_holders_.count(file) != 0) return true;
    if (std::find(input.files.begin(), input.files.begin() + i, file) != input.files.begin() + i) {
      return true;
    }
  }
  return false;
}

void BatchPlan::add_input(ListedInput listed) {
  const InputNumber number = window_end();
  PlannedInput& input = window_.emplace_back();
  input.serial = shares_a_file(listed);
  for (const std::string& file : listed.files) file_holders_[file] = number;
  input.listed = std::move(listed);
  if (input.listed.start) input.seeded_start = share(*input.listed.start);
  ledger_.reserve(input.record, kInputRecordMemory);
  if (input.serial) check_commit_ready(number);
}

void BatchPlan::end_of_inputs() {
  inputs_ended_ = true;
}

bool BatchPlan::has_ready_task() const {
  return log_ready() || !ready_commits_.empty() || !waiting_attempts_.empty() ||
         next_read_ < window_end() || log_progress_ready();
}

std::size_t BatchPlan::ready_task_count() const {
  const std::size_t unread = next_read_ < window_end() ? window_end() - next_read_ : 0;
  return ready_commits_.size() + waiting_attempts_.size() + unread + (log_ready() ? 1 : 0);
}

std::optional<PlanTask> BatchPlan::next_task() {
  if (most_running_tasks_ != 0 && running_tasks() >= most_running_tasks_) return std::nullopt;
  if (std::optional<PlanTask> task = take_log()) return task;
  if (std::optional<PlanTask> task = take_commit()) return task;
  if (std::optional<PlanTask> task = take_log_progress()) return task;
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

std::vector<PlanTask> BatchPlan::take_tasks(std::size_t most) {
  std::vector<PlanTask> tasks;
  std::optional<PlanTask> first = next_task();
  if (!first) return tasks;
  tasks.push_back(std::move(*first));
  while (tasks.size() < most &&
         (most_running_tasks_ == 0 || running_tasks() < most_running_tasks_)) {
    std::optional<PlanTask> task = next_task_like(tasks.front());
    if (!task) break;
    tasks.push_back(std::move(*task));
  }
  // Attempts of one input were taken largest count first (see AttemptOrder).
  if (std::holds_alternative<AttemptTask>(tasks.front())) std::reverse(tasks.begin(), tasks.end());
  return tasks;
}

std::optional<PlanTask> BatchPlan::next_task_like(const PlanTask& first) {
  if (std::holds_alternative<LogTask>(first)) return take_log();
  if (std::holds_alternative<ReadTask>(first)) return take_read(false);
  if (std::holds_alternative<CommitTask>(first)) return take_commit();
  if (std::holds_alternative<LogProgressTask>(first)) return std::nullopt;
  const InputNumber input = std::get<AttemptTask>(first).input;
  if (waiting_attempts_.empty() || waiting_attempts_.begin()->input != input) return std::nullopt;
  return take_attempt(false);
}

std::optional<PlanTask> BatchPlan::take_read(bool over_budget) {
  while (next_read_ < window_end() && at(next_read_).serial) ++next_read_;
  if (next_read_ >= window_end()) return std::nullopt;
  PlannedInput& input = at(next_read_);
  const MemorySize cost = reading_memory_estimate(input.listed.file_size);
  if (!over_budget && !ledger_.fits(cost)) return std::nullopt;
  if (cost > settings_.memory_budget &&
      (!read_above_budget_ || read_above_budget_->memory < cost)) {
    read_above_budget_ = TaskAboveBudget{"reading " + input.listed.names.input_matrix, cost};
  }
  ledger_.reserve(input.reading, cost);
  ++running_reads_;
  return ReadTask{next_read_++, input.listed.names, input.listed.file_size};
}

MemorySize BatchPlan::attempt_memory(const PlannedInput& input, int count) const {
  const itpp::mat& x = input.loaded->x.matrix;
  return attempt_memory_estimate(x.rows(), x.cols(), count);
}

std::optional<PlanTask> BatchPlan::take_attempt(bool over_budget) {
  if (waiting_attempts_.empty()) return std::nullopt;
  // Strictly in walk order: a later attempt that fits would take the room an earlier one waits for.
  const AttemptOrder next = *waiting_attempts_.begin();
  PlannedInput& input = at(next.input);
  PlannedAttempt& attempt =
      input.attempts[static_cast<std::size_t>(next.component_count - input.counts.first)];
  const MemorySize cost = attempt_memory(input, next.component_count);
  if (!over_budget && !ledger_.fits(cost)) return std::nullopt;
  if (cost > settings_.memory_budget && !attempt_above_budget_) {
    const itpp::mat& x = input.loaded->x.matrix;
    attempt_above_budget_ =
        TaskAboveBudget{format_text("the attempts on %s of up to %d components",
                                    input.listed.names.input_matrix.c_str(), input.counts.last),
                        matrix_memory(x.rows(), x.cols()) +
                            std::max(cost, attempt_memory(input, input.counts.last))};
  }
  waiting_attempts_.erase(waiting_attempts_.begin());
  attempt.status = AttemptStatus::running;
  attempt.run = ++runs_started_;
  ++input.running_attempts;
  Reservation& memory =
      running_attempts_.emplace(attempt.run, Reservation(MemoryUse::attempt)).first->second;
  ledger_.reserve(memory, cost);
  return AttemptTask{next.input,   next.component_count, attempt.start,
                     input.loaded, attempt.run,          cost};
}

bool BatchPlan::log_ready() const {
  // A serial input creates its own log when it is committed; the walk order of the logs holds,
  // as nothing after it is committed before it.
  InputNumber next = next_log_;
  while (next < window_end() && at(next).serial) ++next;
  return next < window_end() && open_logs_ < most_open_logs(settings_.workers);
}

std::optional<PlanTask> BatchPlan::take_log() {
  if (!log_ready()) return std::nullopt;
  while (at(next_log_).serial) ++next_log_;
  ++running_logs_;
  ++open_logs_;  // counted from now, so that the limit holds while it is created
  const InputNumber number = next_log_++;
  const ListedInput& listed = at(number).listed;
  return LogTask{number, listed.names.run_log, listed.absent.log};
}

// A refused log leaves the input to draw nothing: what was planned of its search goes, and the
// inputs after it start from its start.
void BatchPlan::drop_search(InputNumber number) {
  PlannedInput& input = at(number);
  const bool searched = draws(input);
  input.search = input.search == SearchState::unknown ? SearchState::unknown : SearchState::none;
  if (!searched) return;
  input.end.reset();
  if (input.attempts.empty()) return;
  const SharedState start = search_start(input);
  for (PlannedAttempt& attempt : input.attempts) drop_attempt(number, attempt);
  input.attempts.clear();
  replan_from(number, start);
}

void BatchPlan::finish_log(InputNumber number, bool created) {
  PlannedInput& input = at(number);
  --running_logs_;
  input.log = created ? LogState::created : LogState::refused;
  if (!created) {
    --open_logs_;
    drop_search(number);
  }
  check_commit_ready(number);
  advance_chain();
}

bool BatchPlan::log_progress_ready() const {
  return log_progress_wanted() && now() - cursor_moved_ >= settings_.log_ahead_after;
}

std::optional<std::chrono::steady_clock::time_point> BatchPlan::log_ahead_due() const {
  if (!log_progress_wanted()) return std::nullopt;
  const auto due = cursor_moved_ + settings_.log_ahead_after;
  if (due <= now()) return std::nullopt;
  return due;
}

bool BatchPlan::log_progress_wanted() const {
  if (logging_progress_ || cursor_input_ >= window_end()) return false;
  const PlannedInput& input = at(cursor_input_);
  if (input.serial || input.log != LogState::created || input.search != SearchState::verifying ||
      input.commit != CommitState::waiting) {
    return false;
  }
  return cursor_count_ - input.counts.first > input.attempts_logged;
}

std::optional<PlanTask> BatchPlan::take_log_progress() {
  if (!log_progress_ready()) return std::nullopt;
  PlannedInput& input = at(cursor_input_);
  LogProgressTask task{cursor_input_, input.listed.names, input.loaded, {}};
  // Every attempt before the cursor's is done from its true start.
  for (int count = input.counts.first; count < cursor_count_; ++count) {
    task.outcomes.push_back(
        input.attempts.at(static_cast<std::size_t>(count - input.counts.first)).outcome);
  }
  logging_progress_ = true;
  progress_input_ = cursor_input_;
  return task;
}

void BatchPlan::finish_log_progress(const LogProgressTask& task) {
  logging_progress_ = false;
  PlannedInput& input = at(task.input);
  input.attempts_logged = std::max(input.attempts_logged, static_cast<int>(task.outcomes.size()));
  check_commit_ready(task.input);
}

std::optional<HeadAttempt> BatchPlan::head_attempt() const {
  if (cursor_input_ >= window_end()) return std::nullopt;
  const PlannedInput& input = at(cursor_input_);
  if (input.serial || input.search != SearchState::verifying ||
      input.commit != CommitState::waiting) {
    return std::nullopt;
  }
  return HeadAttempt{cursor_input_, &input.listed.names, cursor_count_,
                     cursor_count_ - input.counts.first};
}

std::optional<PlanTask> BatchPlan::take_commit() {
  if (ready_commits_.empty()) return std::nullopt;
  const InputNumber number = *ready_commits_.begin();
  ready_commits_.erase(ready_commits_.begin());
  PlannedInput& input = at(number);
  input.commit = CommitState::committing;
  ++running_commits_;
  CommitTask task;
  task.input = number;
  task.names = input.listed.names;
  task.serial = input.serial;
  // A serial input may be another's result, so what a killed run left is looked for.
  task.absent = input.listed.absent;
  task.loaded = input.loaded;
  if (input.serial) {
    // Ready only with the chain at it: every input before it has left its true state.
    input.start = input.seeded_start ? input.seeded_start : true_state_;
    task.start = input.start;
    return task;
  }
  for (PlannedAttempt& attempt : input.attempts) {
    if (attempt.status == AttemptStatus::done) {
      task.outcomes.push_back(std::move(attempt.outcome));
      ++statistics_.attempts_used;
    }
    // The results now belong to the commit; they are held until it is finished.
    ledger_.transfer(attempt.results, input.matrix);
    for (SharedState* state : {&attempt.start, &attempt.predicted_end, &attempt.end}) {
      if (*state) task.spent_states.push_back(std::move(*state));
    }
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
    ledger_.release(attempt.results);
    attempt.outcome.reset();
  }
  attempt.status = AttemptStatus::waiting;
  attempt.start = state;
  waiting_attempts_.insert({number, attempt.count});
  return true;
}

void BatchPlan::drop_attempt(InputNumber number, PlannedAttempt& attempt) {
  if (attempt.status == AttemptStatus::waiting) {
    waiting_attempts_.erase({number, attempt.count});
  } else {
    ++statistics_.attempts_discarded;
  }
  ledger_.release(attempt.results);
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
        attempt.predicted_end = settings_.prediction.state_after_attempt(*state, kept);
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
  for (; number < window_end(); ++number) {
    PlannedInput& input = at(number);
    if (input.serial || input.search == SearchState::unknown) {
      predicted_through_ = number;
      predicted_state_ = std::move(state);
      return;
    }
    if (input.seeded_start) state = input.seeded_start;
    if (!draws(input)) continue;
    if (input.search == SearchState::verified) {
      state = input.end;
      continue;
    }
    const bool changed = replan_input(number, state);
    // Unchanged, it leaves the state it left before, from which the rest is planned already.
    if (!changed && number + 1 < predicted_through_) return;
  }
  predicted_through_ = window_end();
  predicted_state_ = std::move(state);
}

void BatchPlan::check_commit_ready(InputNumber number) {
  const PlannedInput& input = at(number);
  if (input.commit != CommitState::waiting) return;
  bool ready = false;
  if (input.serial) {
    ready = cursor_input_ == number && committed_through_ == number;
  } else {
    const bool settled = input.search == SearchState::none || input.search == SearchState::verified;
    // Not while its log is written ahead: the commit takes the log.
    ready = settled && input.log != LogState::undecided &&
            !(logging_progress_ && progress_input_ == number);
  }
  if (ready) ready_commits_.insert(number);
}

bool BatchPlan::verify_search(PlannedInput& input) {
  for (;;) {
    // Planned whenever the attempt before it was done without ending the search.
    const PlannedAttempt& attempt =
        input.attempts.at(static_cast<std::size_t>(cursor_count_ - input.counts.first));
    if (attempt.status != AttemptStatus::done) return false;
    // The search also ends at the last count of its range, without results below the maximum.
    if (attempt.outcome->ends_search || cursor_count_ == input.counts.last) {
      input.search = SearchState::verified;
      input.end = attempt.end;
      return true;
    }
    true_state_ = attempt.end;
    ++cursor_count_;
  }
}

// Moves the chain of true states on through every attempt that is done from the true state.
void BatchPlan::advance_chain() {
  const std::pair<InputNumber, int> cursor{cursor_input_, cursor_count_};
  move_chain();
  if (cursor != std::pair<InputNumber, int>{cursor_input_, cursor_count_}) cursor_moved_ = now();
}

void BatchPlan::move_chain() {
  while (cursor_input_ < window_end()) {
    const InputNumber number = cursor_input_;
    PlannedInput& input = at(number);
    if (input.serial) {
      if (input.commit != CommitState::committed) {
        check_commit_ready(number);
        return;
      }
      true_state_ = input.end;
      ++cursor_input_;
      replan_from(cursor_input_, true_state_);
      continue;
    }
    if (input.search == SearchState::unknown) return;
    if (!input.start) {
      if (input.seeded_start) true_state_ = input.seeded_start;
      input.start = true_state_;
      if (input.search == SearchState::predicted) {
        input.search = SearchState::verifying;
        cursor_count_ = input.counts.first;
        replan_from(number, true_state_);
      }
    }
    if (input.search == SearchState::verifying) {
      if (!verify_search(input)) return;
      check_commit_ready(number);
    }
    if (input.log == LogState::undecided) return;  // its log task is ready now
    if (!draws(input)) input.end = input.start;
    true_state_ = input.end;
    ++cursor_input_;
  }
}

void BatchPlan::finish_read(InputNumber number, std::shared_ptr<const LoadedInput> loaded,
                            SearchForecast forecast) {
  PlannedInput& input = at(number);
  ledger_.release(input.reading);
  --running_reads_;
  input.counts = search_count_range(settings_.input.search, loaded->x.column_count);
  const bool searchable =
      is_searchable(*loaded, settings_.input) && input.counts.first <= input.counts.last;
  input.search =
      searchable && input.log != LogState::refused ? SearchState::predicted : SearchState::none;
  ledger_.reserve(input.matrix, matrix_memory(loaded->x.matrix.rows(), loaded->x.matrix.cols()));
  input.loaded = std::move(loaded);
  if (input.search == SearchState::predicted) {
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
  if (input.commit != CommitState::committed || input.running_attempts > 0) return;
  ledger_.release(input.matrix);
  input.loaded.reset();
}

void BatchPlan::finish_attempt(const AttemptTask& task, SharedOutcome outcome, SharedState end) {
  const auto running = running_attempts_.find(task.run);
  ledger_.release(running->second);
  running_attempts_.erase(running);
  ++statistics_.attempts_run;
  if (task.input < first_) return;  // the input is shown already: a run it did not need
  PlannedInput& input = at(task.input);
  --input.running_attempts;
  release_matrix_when_unused(input);
  const std::size_t index = static_cast<std::size_t>(task.component_count - input.counts.first);
  if (input.commit != CommitState::waiting || index >= input.attempts.size() ||
      input.attempts[index].run != task.run ||
      input.attempts[index].status != AttemptStatus::running) {
    ++statistics_.attempts_discarded;
    return;
  }
  PlannedAttempt& attempt = input.attempts[index];
  if (outcome->out_of_memory && task.run <= alone_after_run_) {
    // Other tasks may have taken the memory it lacked: from now on tasks run one at a time, and
    // it runs again from the same start.
    ++statistics_.attempts_short_of_memory;
    most_running_tasks_ = 1;
    alone_after_run_ = std::min(alone_after_run_, runs_started_);
    attempt.status = AttemptStatus::waiting;
    waiting_attempts_.insert({task.input, attempt.count});
    return;
  }
  attempt.status = AttemptStatus::done;
  if (outcome->ends_search) {
    ledger_.reserve(attempt.results,
                    matrix_memory(outcome->mixing.rows(), outcome->mixing.cols()) +
                        matrix_memory(outcome->components.rows(), outcome->components.cols()));
  }
  if (outcome->found_component &&
      outcome->kept_count < std::min(task.component_count, input.kept_limit)) {
    input.kept_limit = outcome->kept_count;
  }
  attempt.outcome = std::move(outcome);
  attempt.end = std::move(end);
  // Its true end, a search that ends sooner or later than foreseen, or a lower kept count all
  // change what follows it.
  replan_from(task.input, search_start(input));
  advance_chain();
}

void BatchPlan::finish_commit(InputNumber number, std::string console, int attempts,
                              SharedState end) {
  PlannedInput& input = at(number);
  input.attempts_shown = attempts;
  --running_commits_;
  if (!input.serial && input.log == LogState::created) --open_logs_;
  input.commit = CommitState::committed;
  if (input.serial) input.end = std::move(end);
  release_matrix_when_unused(input);
  ledger_.reserve(input.console_memory, console.size());
  input.console = std::move(console);
  while (committed_through_ < window_end() &&
         at(committed_through_).commit == CommitState::committed) {
    ++committed_through_;
  }
  advance_chain();
  if (cursor_input_ < window_end()) check_commit_ready(cursor_input_);
}

bool BatchPlan::has_finished() const {
  return !window_.empty() && window_.front().commit == CommitState::committed &&
         cursor_input_ > first_;
}

std::optional<FinishedInput> BatchPlan::take_finished() {
  if (!has_finished()) return std::nullopt;
  PlannedInput& input = window_.front();
  FinishedInput finished{first_, std::move(input.listed.names), std::move(input.console),
                         input.attempts_shown, input.end};
  ledger_.release(input.console_memory);
  ledger_.release(input.matrix);  // nothing left running on it, or its runs are told apart
  ledger_.release(input.record);
  for (const std::string& file : input.listed.files) {
    const auto holder = file_holders_.find(file);
    if (holder != file_holders_.end() && holder->second == first_) file_holders_.erase(holder);
  }
  finished.files = std::move(input.listed.files);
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
