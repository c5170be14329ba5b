/*
 * Runs the batch on worker threads around one shared plan, while the calling thread lists inputs
 * and prints finished ones. A worker takes a task from the plan, does the slow part with the mutex
 * released, and enters the result with it held again. Logs, reads and attempts are prepared ahead;
 * a commit then passes them through process_input, whose console text is collected in a string.
 * The calling thread alone writes to the real console. While the workers run, the plan is touched
 * only under the mutex.
 */
#include "parallel_batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <itpp/base/random.h>

#include "file_identity.h"

namespace ica {

namespace {

// Lives on the stack of run_parallel_batch and refers to the caller's settings, so all workers
// must be joined before that function returns.
struct Batch {
  const SearchSettings& search;
  BatchWork work;
  SearchPrediction prediction;

  std::mutex mutex;
  std::condition_variable work_ready;   // workers wait for tasks
  std::condition_variable main_wanted;  // the calling thread waits for inputs to list or show
  BatchPlan plan;
  // Changed under the mutex. A worker looks at it only when the plan has no task for it, so ready
  // tasks are still taken first.
  bool stopping = false;
};

// Tells whoever can act on the plan's new state; called with the lock held.
void wake(Batch& batch) {
  // Waking one worker is enough, because it calls wake again after taking its task and so passes
  // the signal on while more is ready.
  if (batch.plan.has_ready_task()) batch.work_ready.notify_one();
  if (batch.plan.wants_input() || batch.plan.has_finished() || batch.plan.done()) {
    batch.main_wanted.notify_one();
  }
}

// The lock is held on entry and on return, as in the other run functions; only the reading and
// forecasting in between run without it.
void run_read(Batch& batch, const ReadTask& task, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  LoadedInput loaded = batch.work.read(task.names);
  SearchForecast forecast;
  if (is_separable(loaded)) {
    const CountRange counts = search_count_range(batch.search, loaded.x.column_count);
    // An input that can't be separated, or whose count range is empty, is handed in with a default
    // forecast, as there is no attempt to predict.
    if (counts.first <= counts.last) {
      forecast = batch.prediction.forecast(loaded.x.matrix, counts.first, counts.last,
                                           batch.search.check_threshold());
    }
  }
  lock.lock();
  batch.plan.finish_read(task.input, std::move(loaded), forecast);
}

// Setting the state, separating and reading the state back must happen in this order on one
// thread, since the separation draws from that thread's generator.
void run_attempt(Batch& batch, const AttemptTask& task, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  itpp::RNG_set_state(task.start);
  AttemptOutcome outcome =
      batch.work.separate(task.input, task.loaded->x.matrix, task.component_count);
  GeneratorState end;
  itpp::RNG_get_state(end);
  lock.lock();
  batch.plan.finish_attempt(task, std::move(outcome), std::move(end));
}

void run_log(Batch& batch, const LogTask& task, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  RunLog log(task.log_name);
  lock.lock();
  batch.plan.finish_log(task.input, std::move(log));
}

// Feeds one input to process_input in one of two ways: doing the work during the call, or handing
// over what earlier tasks computed. The task is not const because its log and outcomes are moved
// out.
void run_commit(Batch& batch, CommitTask& task, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  InputWork work;
  if (task.serial) {
    // Read and searched here and now, from the true state, as a sequential run does.
    itpp::RNG_set_state(task.start);
    work.create_log = [&] { return RunLog(task.names.run_log); };
    work.load = [&] { return std::make_shared<const LoadedInput>(batch.work.read(task.names)); };
    work.attempt = [&](const itpp::mat& x, int component_count) {
      return batch.work.separate(task.input, x, component_count);
    };
  } else {
    // The log is moved out, so it can be asked for only once.
    work.create_log = [&] { return std::move(*task.log); };
    work.load = [&] { return task.loaded; };
    work.attempt = [&](const itpp::mat&, int component_count) {
      const CountRange counts = search_count_range(batch.search, task.loaded->x.column_count);
      // Outcomes are stored from the first count of the range: with first 2, count 4 is at index
      // 2. Each is moved out and so can be fetched once; at() throws if the search asks for one
      // that was not supplied.
      return std::move(task.outcomes.at(static_cast<std::size_t>(component_count - counts.first)));
    };
  }
  std::ostringstream console;
  const int attempts = process_input(task.names, batch.search, console, work);
  GeneratorState end;
  // Only a serial commit has drawn from this thread's generator; otherwise the state passed on is
  // empty.
  if (task.serial) itpp::RNG_get_state(end);
  lock.lock();
  batch.plan.finish_commit(task.input, console.str(), attempts, end);
}

void run_worker(Batch& batch) {
  // The first generator object of a thread seeds its context; done here, so that no later one
  // inside the library overrides the start states set before each separation.
  const itpp::Uniform_RNG seed_context;
  std::unique_lock<std::mutex> lock(batch.mutex);
  for (;;) {
    std::optional<PlanTask> task = batch.plan.next_task();
    if (!task) {
      if (batch.stopping) return;
      // Waiting releases the mutex, and the loop then asks the plan again, so a wake-up that finds
      // no task does no harm.
      batch.work_ready.wait(lock);
      continue;
    }
    // Another worker can take what else is ready.
    wake(batch);
    if (auto* log = std::get_if<LogTask>(&*task)) {
      run_log(batch, *log, lock);
    } else if (auto* read = std::get_if<ReadTask>(&*task)) {
      run_read(batch, *read, lock);
    } else if (auto* attempt = std::get_if<AttemptTask>(&*task)) {
      run_attempt(batch, *attempt, lock);
    } else {
      run_commit(batch, std::get<CommitTask>(*task), lock);
    }
    // The run function has retaken the lock and entered its result, which may have made new tasks
    // ready or finished an input.
    wake(batch);
  }
}

// Gives 0 for a name that is missing or not a regular file, which looks the same as an empty file.
std::uint64_t file_size_of(const std::string& name) {
  struct stat status;
  if (::stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  return static_cast<std::uint64_t>(status.st_size);
}

// The files of the inputs held, so that one that shares a file with another is told apart.
struct HeldFiles {
  // Used by the calling thread alone, so it needs no lock. `holders` maps a file to the input
  // listed last with it, `identities` an input to its files.
  FileIdentities cache;
  std::unordered_map<std::string, InputNumber> holders;
  std::unordered_map<InputNumber, std::vector<std::string>> identities;
};

ListedInput list_input(HeldFiles& held, InputNumber number, WalkInput walked) {
  ListedInput listed;
  InputNames& names = walked.names;
  listed.start = std::move(walked.start);
  std::vector<std::string> identities;
  for (const std::string* name :
       {&names.input_matrix, &names.run_log, &names.mixing_result, &names.component_result}) {
    for (const std::string& identity : identities_of(held.cache, *name)) {
      // Marks the input serial if two of its own files coincide or if one belongs to an input
      // still held. If input 5 reads the result file of input 3, say, it must not be read ahead of
      // that result.
      if (std::find(identities.begin(), identities.end(), identity) != identities.end() ||
          held.holders.count(identity) != 0) {
        listed.serial = true;
      }
      identities.push_back(identity);
    }
  }
  for (const std::string& identity : identities) held.holders[identity] = number;
  held.identities[number] = std::move(identities);
  listed.file_size = file_size_of(names.input_matrix);
  // Moved last, because the loop and the size lookup above still read the names.
  listed.names = std::move(names);
  return listed;
}

void forget_input(HeldFiles& held, InputNumber number) {
  for (const std::string& identity : held.identities[number]) {
    const auto found = held.holders.find(identity);
    // A later input may have taken over a shared file: once 5 has replaced 3 as holder, forgetting
    // 3 must leave the entry for 5 in place.
    if (found != held.holders.end() && found->second == number) held.holders.erase(found);
  }
  held.identities.erase(number);
}

}  // namespace

BatchStatistics run_parallel_batch(const InputSource& next_input, const SearchSettings& search,
                                   std::ostream& console, const BatchSettings& settings,
                                   const FinishedListener& finished_listener) {
  // Far more threads than attempts in flight only cost memory, and creating them can fail.
  const int workers = std::clamp(settings.jobs, 1, kMostWorkerThreads);
  // Seeds this thread's context as its first separation would (a no-op once seeded), before any
  // worker takes a seed.
  const itpp::Uniform_RNG seed_context;
  GeneratorState state;
  itpp::RNG_get_state(state);

  PlanSettings plan_settings;
  plan_settings.workers = workers;
  plan_settings.memory_budget = settings.memory_budget;
  plan_settings.search = search;
  plan_settings.prediction = settings.prediction;
  Batch batch{
      search, settings.work, settings.prediction, {}, {}, {}, BatchPlan(plan_settings, state)};
  // The defaults are filled in before any thread starts, since the workers call these functions
  // without the lock.
  if (!batch.work.read) {
    batch.work.read = [](const InputNames& names) { return load_input(names.input_matrix); };
  }
  if (!batch.work.separate) {
    batch.work.separate = [&search](InputNumber, const itpp::mat& x, int component_count) {
      return separate_and_check(x, component_count, search);
    };
  }

  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(workers));
  for (int i = 0; i < workers; ++i) threads.emplace_back(run_worker, std::ref(batch));

  HeldFiles held;
  InputNumber listed = 0;
  std::unique_lock<std::mutex> lock(batch.mutex);
  while (!batch.plan.done()) {
    // Listing goes before printing. The lock is released meanwhile, so a slow walk or file lookup
    // does not hold up the workers.
    if (batch.plan.wants_input()) {
      lock.unlock();
      WalkInput walked;
      const bool more = next_input(walked);
      std::optional<ListedInput> input;
      if (more) input = list_input(held, listed++, std::move(walked));
      lock.lock();
      if (input) {
        batch.plan.add_input(std::move(*input));
      } else {
        batch.plan.end_of_inputs();
      }
      wake(batch);
      continue;
    }
    if (std::optional<FinishedInput> finished = batch.plan.take_finished()) {
      wake(batch);
      lock.unlock();
      console << finished->console;
      if (finished_listener) finished_listener(*finished);
      // The files are released only after the input is finished; until then, later inputs sharing
      // one are marked serial.
      forget_input(held, finished->input);
      // Follows the inputs as they finish, and keeps the starting state if there are none.
      state = std::move(finished->state_after);
      lock.lock();
      continue;
    }
    batch.main_wanted.wait(lock);
  }
  // Set under the lock and announced to all, so that no worker sleeps on and blocks the joins; the
  // lock must be released before joining, as waking workers need it.
  batch.stopping = true;
  batch.work_ready.notify_all();
  lock.unlock();
  for (std::thread& thread : threads) thread.join();
  // The predictions ran on this thread's generator too; leave it where the sequential walk would.
  itpp::RNG_set_state(state);
  return batch.plan.statistics();
}

}  // namespace ica
