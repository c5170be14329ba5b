#include "batch/parallel_batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "batch/file_identity.h"
#include "batch/process_setup.h"

namespace ica {

namespace {

// What passes between the calling thread and the workers. The workers hold the plan's lock most
// of the time on a batch of small inputs; the calling thread, which lists the inputs and shows
// them, would queue on it for every one. Locked after the plan's lock, never before.
struct HandOver {
  std::mutex mutex;
  std::condition_variable changed;  // the calling thread waits on it
  std::deque<ListedInput> listed;   // to be added to the plan
  bool inputs_ended = false;        // nothing comes after `listed`
  std::deque<FinishedInput> finished;
  bool done = false;  // every input is in `finished` or shown
  // Waiting for tasks, which new inputs may bring; changed under both locks, read under either.
  int sleeping_workers = 0;
};

// The tasks a worker took in one round and has not started yet. Another worker with nothing to do
// takes from the back: an attempt that runs to the library's iteration cap must not hold back the
// ones taken with it.
struct TakenTasks {
  std::mutex mutex;  // locked after the plan's lock, or alone
  std::deque<PlanTask> tasks;
};

struct Batch {
  BatchWork work;

  std::mutex mutex;
  std::condition_variable work_ready;  // workers wait for tasks
  BatchPlan plan;
  bool stopping = false;
  HandOver hand_over{};
  std::deque<TakenTasks> taken{};  // one per worker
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
  GeneratorState end;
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
using TaskDone = std::variant<LogDone, ReadDone, AttemptDone, CommitDone>;

// At most this many tasks are taken at once: enough to spare the lock a round for every small
// attempt, few enough that the other workers find work.
constexpr std::size_t kMostTasksTaken = 8;

constexpr MemorySize kLargeAttemptMemory = MemorySize{16} << 20;

ReadDone run_read(Batch& batch, const ReadTask& task) {
  // Read into its place: the library's matrix has no move, so make_shared would copy it.
  std::shared_ptr<const LoadedInput> shared(new LoadedInput(batch.work.read(task.names)));
  const LoadedInput& loaded = *shared;
  SearchForecast forecast;
  if (is_separable(loaded)) {
    const PlanSettings& settings = batch.plan.settings();
    const CountRange counts = search_count_range(settings.input.search, loaded.x.column_count);
    if (counts.first <= counts.last) {
      forecast = settings.prediction.forecast(loaded.x.matrix, counts.first, counts.last,
                                              settings.input.search.check_threshold());
    }
  }
  return {task.input, std::move(shared), forecast};
}

AttemptDone run_attempt(Batch& batch, const AttemptTask& task) {
  use_generator_state(*task.start);
  SharedOutcome outcome = std::make_shared<const AttemptOutcome>(
      batch.work.separate(task.input, task.loaded->x.matrix, task.component_count));
  return {task, std::move(outcome), generator_state()};
}

CommitDone run_commit(Batch& batch, CommitTask& task) {
  const InputSettings& input = batch.plan.settings().input;
  InputWork work;
  if (task.serial) {
    // Read and searched here and now, from the true state, as a sequential run does.
    use_generator_state(*task.start);
    work.create_log = [&] { return RunLog(task.names.run_log); };
    work.load = [&] {
      return std::shared_ptr<const LoadedInput>(new LoadedInput(batch.work.read(task.names)));
    };
    work.attempt = [&](const itpp::mat& x, int component_count) {
      return std::make_shared<const AttemptOutcome>(
          batch.work.separate(task.input, x, component_count));
    };
  } else {
    work.create_log = [&] { return std::move(*task.log); };
    work.load = [&] { return task.loaded; };
    const int first_count = search_count_range(input.search, task.loaded->x.column_count).first;
    work.attempt = [&task, first_count](const itpp::mat&, int component_count) {
      return task.outcomes.at(static_cast<std::size_t>(component_count - first_count));
    };
  }
  work.unfinished_results = task.unfinished_results;
  std::ostringstream console;
  const int attempts = process_input(task.names, input, console, work);
  // Copying an empty state is undefined in the library (a memcpy from null): none is made.
  SharedState end;
  if (task.serial) end = std::make_shared<const GeneratorState>(generator_state());
  return {task.input, console.str(), attempts, std::move(end)};
}

TaskDone run(Batch& batch, PlanTask& task) {
  if (auto* log = std::get_if<LogTask>(&task)) return LogDone{log->input, RunLog(log->log_name)};
  if (auto* read = std::get_if<ReadTask>(&task)) return run_read(batch, *read);
  if (auto* attempt = std::get_if<AttemptTask>(&task)) return run_attempt(batch, *attempt);
  return run_commit(batch, std::get<CommitTask>(task));
}

void finish(BatchPlan& plan, TaskDone& done) {
  if (auto* log = std::get_if<LogDone>(&done)) {
    plan.finish_log(log->input, std::move(log->log));
  } else if (auto* read = std::get_if<ReadDone>(&done)) {
    plan.finish_read(read->input, std::move(read->loaded), read->forecast);
  } else if (auto* attempt = std::get_if<AttemptDone>(&done)) {
    plan.finish_attempt(attempt->task, std::move(attempt->outcome), std::move(attempt->end));
  } else {
    CommitDone& commit = std::get<CommitDone>(done);
    plan.finish_commit(commit.input, std::move(commit.console), commit.attempts,
                       std::move(commit.end));
  }
}

// Adds the inputs listed and hands over those finished; with the plan's lock held.
void exchange(Batch& batch) {
  HandOver& hand_over = batch.hand_over;
  std::lock_guard<std::mutex> lock(hand_over.mutex);
  bool changed = false;
  while (!hand_over.listed.empty() && batch.plan.wants_input()) {
    batch.plan.add_input(std::move(hand_over.listed.front()));
    hand_over.listed.pop_front();
    changed = true;
  }
  if (hand_over.listed.empty() && hand_over.inputs_ended) batch.plan.end_of_inputs();
  while (std::optional<FinishedInput> input = batch.plan.take_finished()) {
    hand_over.finished.push_back(std::move(*input));
    changed = true;
  }
  if (batch.plan.done() && !hand_over.done) {
    hand_over.done = true;
    changed = true;
  }
  if (changed) hand_over.changed.notify_one();
}

// A task another worker took and has not started; with the plan's lock held.
std::optional<PlanTask> take_from_others(Batch& batch, const TakenTasks& own) {
  for (TakenTasks& other : batch.taken) {
    if (&other == &own) continue;
    std::lock_guard<std::mutex> lock(other.mutex);
    if (other.tasks.empty()) continue;
    PlanTask task = std::move(other.tasks.back());
    other.tasks.pop_back();
    return task;
  }
  return std::nullopt;
}

std::optional<PlanTask> next_of(TakenTasks& own) {
  std::lock_guard<std::mutex> lock(own.mutex);
  if (own.tasks.empty()) return std::nullopt;
  PlanTask task = std::move(own.tasks.front());
  own.tasks.pop_front();
  return task;
}

void run_worker(Batch& batch, TakenTasks& own) {
  use_one_blas_thread();
  const std::size_t workers = batch.taken.size();
  std::vector<PlanTask> tasks;
  std::vector<TaskDone> done;
  std::unique_lock<std::mutex> lock(batch.mutex);
  for (;;) {
    // Attempts this large free matrices worth giving back; smaller ones are not worth a look.
    const bool large_attempt_done =
        std::any_of(done.begin(), done.end(), [](const TaskDone& task_done) {
          const auto* attempt = std::get_if<AttemptDone>(&task_done);
          return attempt != nullptr && attempt->task.memory >= kLargeAttemptMemory;
        });
    for (TaskDone& task_done : done) finish(batch.plan, task_done);
    done.clear();
    const MemorySize in_use = batch.plan.memory_in_use();
    exchange(batch);
    // A share of what is ready, so that a batch of small inputs takes the lock less often.
    const std::size_t share =
        std::clamp<std::size_t>(batch.plan.ready_task_count() / workers, 1, kMostTasksTaken);
    if (std::optional<PlanTask> task = batch.plan.next_task()) tasks.push_back(std::move(*task));
    while (!tasks.empty() && tasks.size() < share) {
      std::optional<PlanTask> task = batch.plan.next_task_like(tasks.front());
      if (!task) break;
      tasks.push_back(std::move(*task));
    }
    // The attempts of one input in the order the chain of true states needs them.
    std::sort(tasks.begin(), tasks.end(), [](const PlanTask& left, const PlanTask& right) {
      const auto* a = std::get_if<AttemptTask>(&left);
      const auto* b = std::get_if<AttemptTask>(&right);
      return a != nullptr && b != nullptr && a->component_count < b->component_count;
    });
    if (tasks.empty()) {
      if (std::optional<PlanTask> task = take_from_others(batch, own)) {
        tasks.push_back(std::move(*task));
      }
    }
    if (tasks.empty()) {
      if (batch.stopping) return;
      {
        // Counted where the listed inputs are seen, so that the calling thread, adding one after
        // this look, knows that it must wake a worker for it.
        std::lock_guard<std::mutex> hand_over(batch.hand_over.mutex);
        if (!batch.hand_over.listed.empty() && batch.plan.wants_input()) continue;
        ++batch.hand_over.sleeping_workers;
      }
      batch.work_ready.wait(lock);
      std::lock_guard<std::mutex> hand_over(batch.hand_over.mutex);
      --batch.hand_over.sleeping_workers;
      continue;
    }
    if (tasks.size() > 1) {
      std::lock_guard<std::mutex> taken(own.mutex);
      std::move(tasks.begin() + 1, tasks.end(), std::back_inserter(own.tasks));
      tasks.resize(1);
    }
    // Another worker can take what else is ready, or what this one took and has not started.
    if (batch.hand_over.sleeping_workers > 0 &&
        (batch.plan.has_ready_task() || !own.tasks.empty())) {
      batch.work_ready.notify_one();
    }
    lock.unlock();
    if (large_attempt_done) {
      const std::optional<MemorySize> resident = resident_size();
      if (resident && keeps_too_much(*resident, in_use, batch.plan.settings().memory_budget)) {
        give_back_freed_memory();
      }
    }
    done.push_back(run(batch, tasks.front()));
    tasks.clear();
    while (std::optional<PlanTask> task = next_of(own)) done.push_back(run(batch, *task));
    lock.lock();
  }
}

std::uint64_t file_size_of(const std::string& name) {
  struct stat status;
  if (::stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  return static_cast<std::uint64_t>(status.st_size);
}

// The files of the inputs held, so that one that shares a file with another is told apart.
struct HeldFiles {
  FileIdentities cache;
  std::unordered_map<std::string, InputNumber> holders;
  std::unordered_map<InputNumber, std::vector<std::string>> identities;
};

ListedInput list_input(HeldFiles& held, InputNumber number, WalkInput walked) {
  ListedInput listed;
  InputNames& names = walked.names;
  listed.start = std::move(walked.start);
  std::vector<std::string> identities;
  for (const std::string& name : every_file_of(names)) {
    for (const std::string& identity : identities_of(held.cache, name)) {
      if (std::find(identities.begin(), identities.end(), identity) != identities.end() ||
          held.holders.count(identity) != 0) {
        listed.serial = true;
      }
      identities.push_back(identity);
    }
  }
  // Each look for one costs a lookup under the directory's lock, for every input.
  listed.unfinished_results = false;
  for (const std::string& result : result_names(names)) {
    for (const std::string& left : unfinished_names(result)) {
      if (may_have_appeared(held.cache, left)) listed.unfinished_results = true;
    }
  }
  if (listed.serial) listed.unfinished_results = true;
  for (const std::string& identity : identities) held.holders[identity] = number;
  held.identities[number] = std::move(identities);
  listed.file_size = file_size_of(names.input_matrix);
  listed.names = std::move(names);
  return listed;
}

void forget_input(HeldFiles& held, InputNumber number) {
  for (const std::string& identity : held.identities[number]) {
    const auto found = held.holders.find(identity);
    if (found != held.holders.end() && found->second == number) held.holders.erase(found);
  }
  held.identities.erase(number);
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
  Batch batch{settings.work, {}, {}, BatchPlan(plan_settings, state)};
  if (!batch.work.read) {
    batch.work.read = [](const InputNames& names) { return load_input(names.input_matrix); };
  }
  if (!batch.work.separate) {
    batch.work.separate = [&input](InputNumber, const itpp::mat& x, int component_count) {
      return separate_and_check(x, component_count, input);
    };
  }

  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(workers));
  batch.taken.resize(static_cast<std::size_t>(workers));
  for (int i = 0; i < workers; ++i) {
    threads.emplace_back(run_worker, std::ref(batch), std::ref(batch.taken[i]));
  }

  HeldFiles held;
  InputNumber listed = 0;
  bool walk_ended = false;
  HandOver& hand_over = batch.hand_over;
  std::vector<ListedInput> inputs;
  std::deque<FinishedInput> finished;
  SharedState last_state;  // after the last input shown
  std::unique_lock<std::mutex> lock(hand_over.mutex);
  while (!hand_over.done || !hand_over.finished.empty()) {
    if (!hand_over.finished.empty()) {
      finished.swap(hand_over.finished);
      lock.unlock();
      for (FinishedInput& input : finished) {
        console << input.console;
        if (finished_listener) finished_listener(input);
        forget_input(held, input.input);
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
        if (!walk_ended) inputs.push_back(list_input(held, listed++, std::move(walked)));
      }
      lock.lock();
      for (ListedInput& input : inputs) hand_over.listed.push_back(std::move(input));
      inputs.clear();
      hand_over.inputs_ended = walk_ended;
      if (hand_over.sleeping_workers > 0) {
        // Every worker may be waiting: hand the inputs to the plan here, under its lock.
        lock.unlock();
        {
          std::lock_guard<std::mutex> plan_lock(batch.mutex);
          exchange(batch);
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
  // The attempts drew on the workers' generators, and a seeded walk moved this one: leave it where
  // the sequential walk would.
  use_generator_state(last_state ? *last_state : state);
  return batch.plan.statistics();
}

}  // namespace ica
