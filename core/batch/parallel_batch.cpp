#include "batch/parallel_batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <new>
#include <sstream>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "batch/file_identity.h"
#include "batch/freed_memory.h"
#include "files/durability.h"
#include "files/text.h"
#include "process/blas_library.h"
#include "search/input_processing.h"
#include "search/library_scale.h"
#include "search/log_ahead.h"

namespace ica {

namespace {

// Lock order: the plan's lock (Batch::mutex) first; under it, at most one of the hand-over's lock,
// a worker's taken tasks' lock and the lock of the tasks handed in (Batch::completed_mutex).
// These are also taken alone, never one inside another, and never with the plan's lock taken
// after them.

// What passes between the calling thread and the workers. The workers hold the plan's lock most
// of the time on a batch of small inputs; the calling thread, which lists the inputs and shows
// them, would queue on it for every one.
struct HandOver {
  std::mutex mutex;
  std::condition_variable changed;  // the calling thread waits on it
  std::deque<ListedInput> listed;   // to be added to the plan
  bool inputs_ended = false;        // nothing comes after `listed`
  std::deque<FinishedInput> finished;
  std::deque<std::string> messages;  // for the calling thread to tell
  bool done = false;                 // every input is in `finished` or shown
  // Waiting for tasks, which new inputs may bring; changed under both locks, read under either.
  int sleeping_workers = 0;
  // Set with `listed` or `inputs_ended` and cleared once the plan took them all, so that a worker
  // sees without the lock whether there is anything to take.
  std::atomic<bool> listed_waiting{false};
};

// A task as a worker runs it: the plan's, and for a commit the log its log task created, which
// the plan does not hold.
struct WorkerTask {
  PlanTask task;
  std::optional<RunLog> log;
};

// The tasks a worker took in one round and has not started yet. Another worker with nothing to do
// takes from the back: an attempt that runs to the library's iteration cap must not hold back the
// ones taken with it.
struct TakenTasks {
  std::mutex mutex;
  std::deque<WorkerTask> tasks;
};

// What a task gave, to be told to the plan under the lock.
struct ReadDone {
  InputNumber input;
  std::shared_ptr<const LoadedInput> loaded;  // made here, not under the lock
  SearchForecast forecast;
};
struct AttemptDone {
  AttemptTask task;
  SharedOutcome outcome;
  SharedState end;  // made here: a copy of a state under the lock would cost its kilobytes there
};
struct LogDone {
  InputNumber input;
  RunLog log;
};
struct CommitDone {
  InputNumber input;
  std::string console;
  int attempts;
  SharedState end;  // of a serial input only
};
// The log goes back to the batch until the input's commit takes it.
struct LogProgressDone {
  LogProgressTask task;
  RunLog log;
};
using TaskDone = std::variant<LogDone, ReadDone, AttemptDone, CommitDone, LogProgressDone>;

struct Batch {
  BatchWork work;
  HeadListener head_listener;
  std::optional<std::pair<InputNumber, int>> head_told{};  // the attempt told last

  std::mutex mutex;
  std::condition_variable work_ready;  // workers wait for tasks
  BatchPlan plan;
  // The logs log tasks created (or could not create), until their commits take them.
  std::unordered_map<InputNumber, RunLog> logs{};
  bool stopping = false;
  HandOver hand_over{};
  std::deque<TakenTasks> taken{};   // one per worker
  int told_most_running_tasks = 0;  // the plan's limit the calling thread was last asked to tell
  std::optional<MemorySize> memory_limit{};
  MemorySize resident_at_start = 0;
  bool told_task_above_budget = false;
  bool done_told = false;  // hand_over.done, as the plan's lock sees it
  // Tasks done by a worker that went on with more quick ones, for whichever worker takes the
  // plan's lock next to tell it.
  std::mutex completed_mutex{};
  std::vector<TaskDone> completed{};
};

// At most this many tasks are taken at once: enough to spare the plan a choice for every small
// attempt, few enough that the other workers find work.
constexpr std::size_t kMostTasksTaken = 8;

constexpr MemorySize kLargeAttemptMemory = MemorySize{16} << 20;

ReadDone run_read(Batch& batch, const ReadTask& task) {
  std::shared_ptr<const LoadedInput> shared = read_within_memory(batch.work.read, task.names);
  const LoadedInput& loaded = *shared;
  SearchForecast forecast;
  const PlanSettings& settings = batch.plan.settings();
  if (is_searchable(loaded, settings.input)) {
    const CountRange counts = search_count_range(settings.input.search, loaded.x.column_count);
    if (counts.first <= counts.last) {
      const itpp::mat& x = loaded.x.matrix;
      try {
        const InputSpread spread = input_spread(x);
        forecast = settings.prediction.forecast(
            x, spread, counts.first, counts.last,
            row_thresholds(settings.input.search, spread.row_deviations));
      } catch (const std::bad_alloc&) {
        // The forecast only guides the predictions: without it every attempt is foreseen, each
        // keeping as many components as it asks for.
        forecast = {counts.last, counts.last};
      }
    }
  }
  return {task.input, std::move(shared), forecast};
}

AttemptDone run_attempt(Batch& batch, const AttemptTask& task) {
  use_generator_state(*task.start);
  SharedOutcome outcome;
  try {
    outcome = std::make_shared<const AttemptOutcome>(
        batch.work.separate(task.input, task.loaded->x.matrix, task.component_count));
  } catch (const std::bad_alloc&) {
    // The plan runs it again alone, or fails its input.
    outcome = std::make_shared<const AttemptOutcome>(out_of_memory_outcome());
  }
  return {task, std::move(outcome), std::make_shared<const GeneratorState>(generator_state())};
}

CommitDone run_commit(Batch& batch, const CommitTask& task, std::optional<RunLog>& log) {
  const InputSettings& input = batch.plan.settings().input;
  InputWork work;
  if (task.serial) {
    // Read and searched here and now, from the true state, as a sequential run does.
    use_generator_state(*task.start);
    work.create_log = [&] { return RunLog(task.names.run_log, task.absent.log); };
    work.load = [&] { return read_within_memory(batch.work.read, task.names); };
    work.attempt = [&](const itpp::mat& x, int component_count) {
      return std::make_shared<const AttemptOutcome>(
          batch.work.separate(task.input, x, component_count));
    };
  } else {
    work.create_log = [&] { return std::move(*log); };
    work.load = [&] { return task.loaded; };
    const int first_count = search_count_range(input.search, task.loaded->x.column_count).first;
    work.attempt = [&task, first_count](const itpp::mat&, int component_count) {
      return task.outcomes.at(static_cast<std::size_t>(component_count - first_count));
    };
    work.attempts_done = true;
  }
  work.absent = task.absent;
  std::ostringstream console;
  const int attempts = process_input(task.names, input, console, work);
  // Copying an empty state is undefined in the library (a memcpy from null): none is made.
  SharedState end;
  if (task.serial) end = std::make_shared<const GeneratorState>(generator_state());
  return {task.input, console.str(), attempts, std::move(end)};
}

TaskDone run(Batch& batch, WorkerTask& taken) {
  PlanTask& task = taken.task;
  if (auto* log = std::get_if<LogTask>(&task)) {
    return LogDone{log->input, RunLog(log->log_name, log->known_absent)};
  }
  if (auto* read = std::get_if<ReadTask>(&task)) return run_read(batch, *read);
  if (auto* attempt = std::get_if<AttemptTask>(&task)) return run_attempt(batch, *attempt);
  if (auto* progress = std::get_if<LogProgressTask>(&task)) {
    log_search_so_far(progress->names, batch.plan.settings().input, *progress->loaded,
                      progress->outcomes, *taken.log);
    return LogProgressDone{std::move(*progress), std::move(*taken.log)};
  }
  return run_commit(batch, std::get<CommitTask>(task), taken.log);
}

// Attempts this large free matrices worth giving back; smaller ones are not worth a look.
bool frees_large_memory(const std::vector<TaskDone>& done) {
  return std::any_of(done.begin(), done.end(), [](const TaskDone& task_done) {
    const auto* attempt = std::get_if<AttemptDone>(&task_done);
    return attempt != nullptr && attempt->task.memory >= kLargeAttemptMemory;
  });
}

// Tells the plan what the tasks gave; with the plan's lock held.
void finish_tasks(Batch& batch, std::vector<TaskDone>& done) {
  BatchPlan& plan = batch.plan;
  for (TaskDone& task_done : done) {
    if (auto* log = std::get_if<LogDone>(&task_done)) {
      const bool created = log->log.fault().empty();
      batch.logs.emplace(log->input, std::move(log->log));
      plan.finish_log(log->input, created);
    } else if (auto* read = std::get_if<ReadDone>(&task_done)) {
      plan.finish_read(read->input, std::move(read->loaded), read->forecast);
    } else if (auto* attempt = std::get_if<AttemptDone>(&task_done)) {
      plan.finish_attempt(attempt->task, std::move(attempt->outcome), std::move(attempt->end));
    } else if (auto* progress = std::get_if<LogProgressDone>(&task_done)) {
      batch.logs.emplace(progress->task.input, std::move(progress->log));
      plan.finish_log_progress(progress->task);
    } else {
      CommitDone& commit = std::get<CommitDone>(task_done);
      plan.finish_commit(commit.input, std::move(commit.console), commit.attempts,
                         std::move(commit.end));
    }
  }
  done.clear();
}

// Once, when a task needs more than the budget --memory-limit leaves: the attempts, the largest
// task, as soon as one is above it, and a read above it when the batch ends without such an
// attempt. With the plan's lock held.
std::optional<std::string> above_budget_text(Batch& batch) {
  const std::optional<TaskAboveBudget>& above = batch.plan.attempt_above_budget()
                                                    ? batch.plan.attempt_above_budget()
                                                    : batch.plan.read_above_budget();
  if (batch.told_task_above_budget || !batch.memory_limit || !above) return std::nullopt;
  batch.told_task_above_budget = true;
  // Beside the task, what the process held before the batch, as the limit counts it.
  return format_text(
      "the memory limit of %s is below what one task needs (%s, about %s): going on with about %s",
      memory_size_text(*batch.memory_limit).c_str(), above->task.c_str(),
      memory_size_text(above->memory).c_str(),
      memory_size_text(batch.resident_at_start + above->memory).c_str());
}

// Adds the inputs listed and hands over those finished and what is to be told; with the plan's
// lock held. True when the calling thread is to be woken, which the caller does once it has let
// go of the plan's lock.
bool exchange(Batch& batch) {
  HandOver& hand_over = batch.hand_over;
  const BatchPlan& plan = batch.plan;
  // Most turns of a worker have nothing to hand over; the hand-over's lock, which the calling
  // thread takes for every input it lists and shows, is taken only when there is.
  const bool nothing_to_tell =
      plan.most_running_tasks() == batch.told_most_running_tasks &&
      (batch.told_task_above_budget || !batch.memory_limit || !plan.attempt_above_budget());
  const bool nothing_to_take =
      !(hand_over.listed_waiting.load(std::memory_order_acquire) && plan.wants_input());
  if (nothing_to_tell && nothing_to_take && !plan.has_finished() &&
      (batch.done_told || !plan.done())) {
    return false;
  }
  std::lock_guard<std::mutex> lock(hand_over.mutex);
  bool changed = false;
  if (batch.plan.most_running_tasks() != batch.told_most_running_tasks) {
    batch.told_most_running_tasks = batch.plan.most_running_tasks();
    hand_over.messages.push_back(
        "not enough memory for tasks side by side: going on with one at a time");
    changed = true;
  }
  if (!batch.told_task_above_budget && batch.plan.attempt_above_budget()) {
    if (const std::optional<std::string> told = above_budget_text(batch)) {
      hand_over.messages.push_back(*told);
      changed = true;
    }
  }
  while (!hand_over.listed.empty() && batch.plan.wants_input()) {
    batch.plan.add_input(std::move(hand_over.listed.front()));
    hand_over.listed.pop_front();
    changed = true;
  }
  if (hand_over.listed.empty() && hand_over.inputs_ended) batch.plan.end_of_inputs();
  hand_over.listed_waiting.store(!hand_over.listed.empty(), std::memory_order_release);
  while (std::optional<FinishedInput> input = batch.plan.take_finished()) {
    hand_over.finished.push_back(std::move(*input));
    changed = true;
  }
  if (batch.plan.done() && !hand_over.done) {
    hand_over.done = true;
    batch.done_told = true;
    changed = true;
  }
  return changed;
}

// Tells the listener of the attempt the oldest unfinished input waits for, when it is another;
// with the plan's lock held.
void tell_head(Batch& batch) {
  if (!batch.head_listener) return;
  const std::optional<HeadAttempt> head = batch.plan.head_attempt();
  if (!head) return;
  const std::pair<InputNumber, int> attempt{head->input, head->component_count};
  if (batch.head_told == attempt) return;
  batch.head_told = attempt;
  batch.head_listener(*head->names, head->component_count, head->attempts_done);
}

// A task another worker took and has not started; with the plan's lock held.
std::optional<WorkerTask> take_from_others(Batch& batch, const TakenTasks& own) {
  for (TakenTasks& other : batch.taken) {
    if (&other == &own) continue;
    std::lock_guard<std::mutex> lock(other.mutex);
    if (other.tasks.empty()) continue;
    WorkerTask task = std::move(other.tasks.back());
    other.tasks.pop_back();
    return task;
  }
  return std::nullopt;
}

// The tasks this worker runs next: a share of what is ready, so that a batch of small inputs
// asks the plan less often, or else one another worker took. The first is returned, the rest
// are left in `own`, where other workers may take them. With the plan's lock held.
std::optional<WorkerTask> take_round(Batch& batch, TakenTasks& own) {
  const std::size_t share = std::clamp<std::size_t>(
      batch.plan.ready_task_count() / batch.taken.size(), 1, kMostTasksTaken);
  std::vector<PlanTask> tasks = batch.plan.take_tasks(share);
  if (tasks.empty()) return take_from_others(batch, own);
  std::vector<WorkerTask> round;
  round.reserve(tasks.size());
  for (PlanTask& task : tasks) {
    WorkerTask& taken = round.emplace_back(WorkerTask{std::move(task), std::nullopt});
    const auto* commit = std::get_if<CommitTask>(&taken.task);
    const auto* progress = std::get_if<LogProgressTask>(&taken.task);
    if (progress == nullptr && (commit == nullptr || commit->serial)) continue;
    const auto log = batch.logs.find(progress != nullptr ? progress->input : commit->input);
    taken.log.emplace(std::move(log->second));
    batch.logs.erase(log);
  }
  if (round.size() > 1) {
    std::lock_guard<std::mutex> lock(own.mutex);
    std::move(round.begin() + 1, round.end(), std::back_inserter(own.tasks));
  }
  return std::move(round.front());
}

// Tasks this small take less than the plan's lock and the look at the others' tasks each would.
constexpr std::uint64_t kQuickFileSize = std::uint64_t{1} << 20;
constexpr MemorySize kQuickAttemptMemory = MemorySize{1} << 20;
constexpr int kQuickValues = 1 << 17;

// Whether a task is too small to run long, so that the worker runs it on with the others it
// took before it tells the plan what they did: a batch of small inputs then takes the plan's lock
// once for a round, not for each task. A serial commit runs a whole search.
bool is_quick(const WorkerTask& taken) {
  const PlanTask& task = taken.task;
  if (std::holds_alternative<LogTask>(task)) return true;
  if (const auto* read = std::get_if<ReadTask>(&task)) return read->file_size < kQuickFileSize;
  if (const auto* attempt = std::get_if<AttemptTask>(&task)) {
    return attempt->memory < kQuickAttemptMemory;
  }
  if (const auto* commit = std::get_if<CommitTask>(&task)) {
    return !commit->serial && commit->loaded && commit->loaded->x.matrix.size() < kQuickValues;
  }
  return false;
}

std::optional<WorkerTask> next_quick_of(TakenTasks& own) {
  std::lock_guard<std::mutex> lock(own.mutex);
  if (own.tasks.empty() || !is_quick(own.tasks.front())) return std::nullopt;
  WorkerTask task = std::move(own.tasks.front());
  own.tasks.pop_front();
  return task;
}

// Leaves what a worker did for the next to take the plan's lock, and wakes one that waits.
void hand_in(Batch& batch, std::vector<TaskDone>& done) {
  {
    std::lock_guard<std::mutex> lock(batch.completed_mutex);
    std::move(done.begin(), done.end(), std::back_inserter(batch.completed));
  }
  done.clear();
  batch.work_ready.notify_one();
}

// What other workers handed in, after `done`; with the plan's lock held.
void take_completed(Batch& batch, std::vector<TaskDone>& done) {
  std::lock_guard<std::mutex> lock(batch.completed_mutex);
  std::move(batch.completed.begin(), batch.completed.end(), std::back_inserter(done));
  batch.completed.clear();
}

std::optional<WorkerTask> next_of(TakenTasks& own) {
  std::lock_guard<std::mutex> lock(own.mutex);
  if (own.tasks.empty()) return std::nullopt;
  WorkerTask task = std::move(own.tasks.front());
  own.tasks.pop_front();
  return task;
}

// Waits for tasks, which new inputs or finished tasks bring; false when the listed inputs were
// ready for the plan, and there is no need to wait. With the plan's lock held in `lock`.
bool wait_for_work(Batch& batch, std::unique_lock<std::mutex>& lock) {
  {
    // Counted where the listed inputs are seen, so that the calling thread, adding one after
    // this look, knows that it must wake a worker for it.
    std::lock_guard<std::mutex> hand_over(batch.hand_over.mutex);
    if (!batch.hand_over.listed.empty() && batch.plan.wants_input()) return false;
    ++batch.hand_over.sleeping_workers;
  }
  // The head's log is written ahead once it has waited long enough, whatever else happens.
  const std::optional<std::chrono::steady_clock::time_point> due = batch.plan.log_ahead_due();
  if (due) {
    batch.work_ready.wait_until(lock, *due);
  } else {
    batch.work_ready.wait(lock);
  }
  std::lock_guard<std::mutex> hand_over(batch.hand_over.mutex);
  --batch.hand_over.sleeping_workers;
  return true;
}

// Another worker can take what else is ready, or what this one took and has not started.
// Whether another worker is to be woken, which the caller does once it has let go of the plan's
// lock. With the plan's lock held.
bool another_wanted(Batch& batch, TakenTasks& own) {
  if (batch.hand_over.sleeping_workers == 0) return false;
  if (batch.plan.has_ready_task()) return true;
  std::lock_guard<std::mutex> lock(own.mutex);
  return !own.tasks.empty();
}

// Freed memory the allocator keeps beyond its share of the budget goes back to the system.
void give_back_kept_memory(const Batch& batch, MemorySize estimated_in_use) {
  const std::optional<MemorySize> resident = resident_size();
  if (resident &&
      keeps_too_much(*resident, estimated_in_use, batch.plan.settings().memory_budget)) {
    give_back_freed_memory();
  }
}

// Takes the plan's lock for every task it runs that may run long, so that what is done is told
// before the next task runs: the attempts it verifies are logged meanwhile, and the tasks it makes
// ready run beside it. Quick tasks taken together run on, and are told at once. The tasks this
// worker took and has not started come first.
void run_worker(Batch& batch, TakenTasks& own) {
  use_one_blas_thread();
  std::vector<TaskDone> done;
  std::unique_lock<std::mutex> lock(batch.mutex);
  for (;;) {
    take_completed(batch, done);
    const bool large_attempt_done = frees_large_memory(done);
    finish_tasks(batch, done);
    tell_head(batch);
    const MemorySize in_use = batch.plan.memory_in_use();
    // Woken after the plan's lock is let go: a wake-up is a system call when someone waits.
    const bool wake_calling_thread = exchange(batch);
    std::optional<WorkerTask> task = next_of(own);
    if (!task) task = take_round(batch, own);
    if (!task) {
      if (wake_calling_thread) batch.hand_over.changed.notify_one();
      if (batch.stopping) return;
      wait_for_work(batch, lock);
      continue;
    }
    const bool wake_another = another_wanted(batch, own);
    lock.unlock();
    if (wake_calling_thread) batch.hand_over.changed.notify_one();
    if (wake_another) batch.work_ready.notify_one();
    if (large_attempt_done) give_back_kept_memory(batch, in_use);
    const bool quick = is_quick(*task);
    done.push_back(run(batch, *task));
    while (quick) {
      std::optional<WorkerTask> next = next_quick_of(own);
      if (!next) break;
      // Handed in before the next runs, which may take longer than it looks: a worker that
      // waits tells it, and what it makes ready runs meanwhile.
      hand_in(batch, done);
      done.push_back(run(batch, *next));
    }
    task.reset();  // what it held goes outside the lock
    lock.lock();
  }
}

std::uint64_t file_size_of(const std::string& name) {
  struct stat status;
  if (::stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  return static_cast<std::uint64_t>(status.st_size);
}

// What the plan is told of an input: what its names stand for, and which of them were not there
// when the directory was first listed, after what stopped runs left of the batch's inputs was put
// back. Looks at the file system, so it runs on the calling thread.
ListedInput list_input(FileIdentities& files, WalkInput walked) {
  ListedInput listed;
  InputNames& names = walked.names;
  listed.start = std::move(walked.start);
  for (const std::string& name : every_file_of(names)) {
    // Without a link in the directory, a name not there is no other name's file: it need not be
    // held beside the others' (the plan looks them up under its lock).
    if (!may_have_appeared(files, name)) continue;
    for (std::string& identity : identities_of(files, name)) {
      listed.files.push_back(std::move(identity));
    }
  }
  AbsentFiles& absent = listed.absent;
  absent.log = !may_have_appeared(files, names.run_log);
  absent.leftovers = true;
  const std::vector<std::string> results = result_names(names);
  for (std::size_t i = 0; i < results.size(); ++i) {
    const std::string& result = results[i];
    absent.results.at(i) = !may_have_appeared(files, result);
    for (const std::string& left : unfinished_names(result)) {
      if (may_have_appeared(files, left)) absent.leftovers = false;
    }
  }
  listed.file_size = file_size_of(names.input_matrix);
  listed.names = std::move(names);
  return listed;
}

// Starts up to `workers` worker threads; as many as can be, telling of the first that cannot.
std::vector<std::thread> start_workers(Batch& batch, int workers, const ThreadStarter& start_thread,
                                       const std::function<void(const std::string&)>& tell) {
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(workers));
  batch.taken.resize(static_cast<std::size_t>(workers));
  for (int i = 0; i < workers; ++i) {
    TakenTasks& own = batch.taken[static_cast<std::size_t>(i)];
    std::function<void()> work = [&batch, &own] { run_worker(batch, own); };
    try {
      threads.push_back(start_thread ? start_thread(std::move(work))
                                     : std::thread(std::move(work)));
    } catch (const std::system_error& error) {
      // A worker never started takes nothing: its list of taken tasks stays empty.
      const std::string going_on =
          i == 0 ? std::string("the calling thread alone") : format_text("%d", i);
      tell(format_text("cannot start worker thread %d of %d (%s): going on with %s", i + 1, workers,
                       error.code().message().c_str(), going_on.c_str()));
      break;
    }
  }
  return threads;
}

// The sequential walk, on the calling thread, with the batch's reading and separation.
void walk_alone(const InputSource& next_input, const InputSettings& settings, std::ostream& console,
                const BatchWork& batch_work, const FinishedListener& finished_listener) {
  WalkInput walked;
  for (InputNumber number = 0; next_input(walked); ++number) {
    if (walked.start) use_generator_state(*walked.start);
    const InputNames& names = walked.names;
    InputWork work;
    work.create_log = [&names] { return RunLog(names.run_log); };
    work.load = [&] { return read_within_memory(batch_work.read, names); };
    work.attempt = [&](const itpp::mat& x, int component_count) {
      return std::make_shared<const AttemptOutcome>(
          batch_work.separate(number, x, component_count));
    };
    std::ostringstream text;
    const int attempts = process_input(names, settings, text, work);
    FinishedInput finished{number, names, text.str(), attempts,
                           std::make_shared<const GeneratorState>(generator_state())};
    console << finished.console << std::flush;
    if (finished_listener) finished_listener(finished);
  }
}

}  // namespace

BatchStatistics run_parallel_batch(const InputSource& next_input, const InputSettings& input,
                                   std::ostream& console, const BatchSettings& settings,
                                   const FinishedListener& finished_listener) {
  // Far more threads than attempts in flight only cost memory, and creating them can fail.
  // A BLAS that mixes the results of calls side by side gets them one at a time.
  const int workers =
      blas_takes_calls_side_by_side() ? std::clamp(settings.jobs, 1, kMostWorkerThreads) : 1;
  // Seeds this thread's context as its first separation would (a no-op once seeded), before any
  // worker takes a seed.
  GeneratorState state = generator_state();

  PlanSettings plan_settings;
  plan_settings.workers = workers;
  plan_settings.memory_budget = settings.memory_budget;
  plan_settings.input = input;
  plan_settings.prediction = settings.prediction;
  Batch batch{settings.work, settings.head_listener, {}, {}, {}, BatchPlan(plan_settings, state)};
  batch.memory_limit = settings.memory_limit;
  batch.resident_at_start = resident_size().value_or(0);
  if (!batch.work.read) {
    batch.work.read = [](const InputNames& names) { return load_input(names.input_matrix); };
  }
  if (!batch.work.separate) {
    batch.work.separate = [&input](InputNumber, const itpp::mat& x, int component_count) {
      return separate_and_check(x, component_count, input);
    };
  }

  const auto tell = [&settings](const std::string& line) {
    if (settings.tell) settings.tell(line);
  };
  std::vector<std::thread> threads = start_workers(batch, workers, settings.start_thread, tell);
  if (threads.empty()) {
    walk_alone(next_input, input, console, batch.work, finished_listener);
    return batch.plan.statistics();
  }

  set_early_writeback(threads.size() > 1);
  FileIdentities files;
  bool walk_ended = false;
  HandOver& hand_over = batch.hand_over;
  std::vector<ListedInput> inputs;
  std::deque<FinishedInput> finished;
  SharedState last_state;  // after the last input shown
  std::unique_lock<std::mutex> lock(hand_over.mutex);
  std::deque<std::string> messages;
  while (!hand_over.done || !hand_over.finished.empty() || !hand_over.messages.empty()) {
    if (!hand_over.messages.empty()) {
      messages.swap(hand_over.messages);
      lock.unlock();
      for (const std::string& message : messages) tell(message);
      messages.clear();
      lock.lock();
      continue;
    }
    if (!hand_over.finished.empty()) {
      finished.swap(hand_over.finished);
      lock.unlock();
      for (FinishedInput& input : finished) {
        // A console sent to a file holds every input shown when the run is stopped.
        console << input.console << std::flush;
        if (finished_listener) finished_listener(input);
        last_state = std::move(input.state_after);
      }
      finished.clear();
      lock.lock();
      continue;
    }
    // A few names ahead of what the plan takes: listing looks up the input's files.
    const std::size_t ahead = static_cast<std::size_t>(workers);
    if (!walk_ended && hand_over.listed.size() < ahead) {
      const std::size_t wanted = ahead - hand_over.listed.size();
      lock.unlock();
      while (inputs.size() < wanted && !walk_ended) {
        WalkInput walked;
        walk_ended = !next_input(walked);
        if (!walk_ended) inputs.push_back(list_input(files, std::move(walked)));
      }
      lock.lock();
      for (ListedInput& input : inputs) hand_over.listed.push_back(std::move(input));
      inputs.clear();
      hand_over.inputs_ended = walk_ended;
      hand_over.listed_waiting.store(true, std::memory_order_release);
      if (hand_over.sleeping_workers > 0) {
        // Every worker may be waiting: hand the inputs to the plan here, under its lock.
        lock.unlock();
        {
          std::lock_guard<std::mutex> plan_lock(batch.mutex);
          exchange(batch);  // the calling thread, awake, looks at the hand-over next
          if (batch.plan.has_ready_task()) batch.work_ready.notify_all();
        }
        lock.lock();
      }
      continue;
    }
    hand_over.changed.wait(lock);
  }
  lock.unlock();
  {
    std::lock_guard<std::mutex> plan_lock(batch.mutex);
    batch.stopping = true;
  }
  batch.work_ready.notify_all();
  for (std::thread& thread : threads) thread.join();
  set_early_writeback(false);
  if (const std::optional<std::string> told = above_budget_text(batch)) tell(*told);
  // The attempts drew on the workers' generators, and a seeded walk moved this one: leave it where
  // the sequential walk would.
  use_generator_state(last_state ? *last_state : state);
  return batch.plan.statistics();
}

}  // namespace ica
