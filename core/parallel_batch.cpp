#include "parallel_batch.h"

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <itpp/base/algebra/eigen.h>
#include <itpp/base/random.h>

#include "reconstruction_check.h"
#include "run_log.h"

namespace ica {

GeneratorState state_after_uniform_draws(const GeneratorState& start, int component_count,
                                         int kept_limit) {
  const long long kept = std::min(component_count, kept_limit);
  GeneratorState end;
  // Constructed first: the first generator object of a thread seeds the thread's context anew,
  // which would override a state set before it.
  itpp::Uniform_RNG uniform;
  itpp::RNG_set_state(start);
  for (long long draw = 0; draw < kept * kept; ++draw) uniform.sample();
  itpp::RNG_get_state(end);
  return end;
}

int principal_component_stop(const itpp::mat& x, int first, int last) {
  const int rows = x.rows();
  const int cols = x.cols();
  if (first >= last || rows == 0 || cols == 0) return last;
  const double* const data = x._data();
  std::vector<double> mean(static_cast<std::size_t>(rows), 0.0);
  for (int c = 0; c < cols; ++c) {
    for (int r = 0; r < rows; ++r) mean[r] += data[static_cast<std::size_t>(c) * rows + r];
  }
  for (double& value : mean) value /= cols;
  itpp::mat covariance(rows, rows);
  covariance.zeros();
  std::vector<double> centered(static_cast<std::size_t>(rows));
  for (int c = 0; c < cols; ++c) {
    const double* const column = data + static_cast<std::size_t>(c) * rows;
    for (int r = 0; r < rows; ++r) centered[r] = column[r] - mean[r];
    for (int j = 0; j < rows; ++j) {
      for (int i = 0; i <= j; ++i) covariance(i, j) += centered[i] * centered[j];
    }
  }
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < j; ++i) covariance(j, i) = covariance(i, j);
  }
  itpp::vec eigenvalues;
  itpp::mat eigenvectors;
  if (!itpp::eig_sym(covariance, eigenvalues, eigenvectors)) return last;

  // A converged separation with m components reconstructs the projection of the uncentred input
  // onto the m leading principal directions.
  const int directions = std::min(last, rows);
  std::vector<int> order(static_cast<std::size_t>(rows));
  for (int k = 0; k < rows; ++k) order[k] = k;
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return eigenvalues(a) > eigenvalues(b); });
  std::vector<char> flagged(static_cast<std::size_t>(directions) + 1, 0);
  std::vector<double> residual(static_cast<std::size_t>(rows));
  for (int c = 0; c < cols; ++c) {
    const double* const column = data + static_cast<std::size_t>(c) * rows;
    residual.assign(column, column + rows);
    for (int m = 1; m <= directions; ++m) {
      const int direction = order[m - 1];
      double weight = 0.0;
      for (int r = 0; r < rows; ++r) weight += eigenvectors(r, direction) * column[r];
      bool over = false;
      for (int r = 0; r < rows; ++r) {
        residual[r] -= weight * eigenvectors(r, direction);
        over = over || is_flagged(residual[r]);
      }
      if (over) flagged[m] = 1;
    }
  }
  for (int m = first; m <= directions; ++m) {
    if (!flagged[m]) return m;
  }
  return last;
}

void reuse_freed_matrix_memory() {
  // Blocks below 512 MiB come from the heaps where they fit, and up to 1 GiB of free heap stays.
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

int available_cpu_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(CPU_COUNT(&set), 1);
}

namespace {

enum class TaskStatus { waiting, running, done };

struct AttemptTask {
  GeneratorState start;
  TaskStatus status = TaskStatus::waiting;
  bool needed = true;
  // A run started before its start state was replaced must not store its outcome.
  unsigned generation = 0;
  AttemptOutcome outcome;
  GeneratorState end;
  // The prediction made from `start`, kept because predicting costs a pass over the draws.
  bool has_predicted_end = false;
  int predicted_with_kept_limit = 0;
  GeneratorState predicted_end;
};

struct InputTask {
  InputNames names;
  TaskStatus load_status = TaskStatus::waiting;
  LoadedInput input;
  bool searchable = false;
  CountRange counts;
  int predicted_stop = 0;
  int kept_limit = INT_MAX;
  std::map<int, AttemptTask> attempts;
};

struct Scheduler {
  const InputSource* next_input = nullptr;
  RunParameters parameters;
  int approach = 0;
  SearchPrediction prediction = kDefaultPrediction;
  std::size_t window_limit = 0;

  std::mutex mutex;
  std::condition_variable work_changed;
  std::condition_variable progress;
  // The front input is the one being published; the rest are read and computed ahead.
  std::deque<std::shared_ptr<InputTask>> window;
  bool source_done = false;
  long long next_published_count = LLONG_MIN;  // of the front input
  GeneratorState true_state;
  bool stopping = false;
  BatchStatistics statistics;
};

const GeneratorState& predicted_end(Scheduler& scheduler, const InputTask& input,
                                    AttemptTask& attempt, int component_count) {
  if (!attempt.has_predicted_end || attempt.predicted_with_kept_limit != input.kept_limit) {
    attempt.predicted_end =
        scheduler.prediction.state_after_attempt(attempt.start, component_count, input.kept_limit);
    attempt.predicted_with_kept_limit = input.kept_limit;
    attempt.has_predicted_end = true;
  }
  return attempt.predicted_end;
}

// Rebuilds the chain of start states from the true state of the next attempt to publish:
// verified end states where an attempt is done from the right start, predictions elsewhere.
// Called with the lock held after anything changed.
void repredict(Scheduler& scheduler) {
  GeneratorState state = scheduler.true_state;
  bool chain_known = true;
  for (std::size_t position = 0; position < scheduler.window.size(); ++position) {
    InputTask& input = *scheduler.window[position];
    if (input.load_status != TaskStatus::done) chain_known = false;
    if (!chain_known || !input.searchable) {
      for (auto& [count, attempt] : input.attempts) attempt.needed = false;
      continue;
    }
    long long m = input.counts.first;
    if (position == 0) m = std::max(m, scheduler.next_published_count);
    for (auto& [count, attempt] : input.attempts) attempt.needed = false;
    for (; m <= input.counts.last; ++m) {
      const int count = static_cast<int>(m);
      auto [found, created] = input.attempts.try_emplace(count);
      AttemptTask& attempt = found->second;
      if (created) {
        attempt.start = state;
      } else if (attempt.start != state) {
        ++scheduler.statistics.predictions_replaced;
        if (attempt.status != TaskStatus::waiting) ++scheduler.statistics.attempts_discarded;
        attempt.start = state;
        attempt.status = TaskStatus::waiting;
        attempt.outcome = AttemptOutcome();
        attempt.has_predicted_end = false;
        ++attempt.generation;
      }
      attempt.needed = true;
      if (attempt.status == TaskStatus::done) {
        state = attempt.end;
        if (!attempt.outcome.found_component || attempt.outcome.ends_search) break;
        continue;
      }
      state = predicted_end(scheduler, input, attempt, count);
      if (count >= input.predicted_stop) break;
    }
  }
}

void fill_window(Scheduler& scheduler) {
  while (!scheduler.source_done && scheduler.window.size() < scheduler.window_limit) {
    auto input = std::make_shared<InputTask>();
    if (!(*scheduler.next_input)(input->names)) {
      scheduler.source_done = true;
      break;
    }
    scheduler.window.push_back(std::move(input));
  }
}

void run_worker(Scheduler& scheduler) {
  // The first generator object of a thread seeds its context; done here, so that no later one
  // inside the library overrides the start states set below.
  const itpp::Uniform_RNG seed_context;
  std::unique_lock<std::mutex> lock(scheduler.mutex);
  for (;;) {
    std::shared_ptr<InputTask> load;
    std::shared_ptr<InputTask> owner;
    int count = 0;
    // Reading ahead comes first: every prediction past an input waits for it.
    for (const auto& input : scheduler.window) {
      if (input->load_status == TaskStatus::waiting) {
        load = input;
        break;
      }
    }
    // Inputs in walk order, and within one input the largest count first: it takes longest, and
    // the input is complete only when all its attempts are.
    if (!load) {
      for (const auto& input : scheduler.window) {
        for (auto it = input->attempts.rbegin(); it != input->attempts.rend(); ++it) {
          if (it->second.needed && it->second.status == TaskStatus::waiting) {
            owner = input;
            count = it->first;
            break;
          }
        }
        if (owner) break;
      }
    }
    if (load) {
      load->load_status = TaskStatus::running;
      const InputNames names = load->names;
      lock.unlock();
      LoadedInput loaded = load_input(names.input_matrix);
      const bool usable = is_separable(loaded);
      const CountRange counts =
          usable ? search_count_range(scheduler.parameters, loaded.x.column_count) : CountRange{};
      const int stop =
          usable && counts.first <= counts.last
              ? scheduler.prediction.stop_count(loaded.x.matrix, counts.first, counts.last)
              : 0;
      lock.lock();
      load->input = std::move(loaded);
      load->searchable = usable && counts.first <= counts.last;
      load->counts = counts;
      load->predicted_stop = stop;
      load->load_status = TaskStatus::done;
    } else if (owner) {
      AttemptTask& attempt = owner->attempts.at(count);
      attempt.status = TaskStatus::running;
      const unsigned generation = attempt.generation;
      const GeneratorState start = attempt.start;
      lock.unlock();
      itpp::RNG_set_state(start);
      AttemptOutcome outcome = separate_and_check(owner->input.x.matrix, count,
                                                  scheduler.parameters, scheduler.approach);
      GeneratorState end;
      itpp::RNG_get_state(end);
      lock.lock();
      ++scheduler.statistics.attempts_run;
      if (outcome.kept_count < count && outcome.kept_count < owner->kept_limit) {
        owner->kept_limit = std::max(outcome.kept_count, 1);
      }
      auto found = owner->attempts.find(count);
      if (found != owner->attempts.end() && found->second.generation == generation &&
          found->second.status == TaskStatus::running) {
        found->second.outcome = std::move(outcome);
        found->second.end = std::move(end);
        found->second.status = TaskStatus::done;
      } else {
        ++scheduler.statistics.attempts_discarded;
      }
    } else if (scheduler.stopping) {
      return;
    } else {
      scheduler.work_changed.wait(lock);
      continue;
    }
    repredict(scheduler);
    scheduler.work_changed.notify_all();
    scheduler.progress.notify_all();
  }
}

void finish_front_input(Scheduler& scheduler) {
  const InputTask& input = *scheduler.window.front();
  for (const auto& [count, attempt] : input.attempts) {
    if (attempt.status != TaskStatus::waiting) ++scheduler.statistics.attempts_discarded;
  }
  scheduler.window.pop_front();
  scheduler.next_published_count = LLONG_MIN;
  fill_window(scheduler);
  repredict(scheduler);
  scheduler.work_changed.notify_all();
}

// The search of the front input as search_component_count makes it, from verified attempts.
void publish_search(Scheduler& scheduler, std::unique_lock<std::mutex>& lock,
                    const InputTask& input, std::ostream& console) {
  const InputNames& names = input.names;
  for (long long m = input.counts.first; m <= input.counts.last; ++m) {
    const int count = static_cast<int>(m);
    scheduler.next_published_count = m;
    repredict(scheduler);
    scheduler.work_changed.notify_all();
    scheduler.progress.wait(lock, [&] {
      const auto found = input.attempts.find(count);
      return found != input.attempts.end() && found->second.status == TaskStatus::done &&
             found->second.start == scheduler.true_state;
    });
    AttemptTask& attempt = scheduler.window.front()->attempts.at(count);
    const AttemptOutcome outcome = std::move(attempt.outcome);
    const GeneratorState start = scheduler.true_state;
    // Moved on before unlocking, so that no worker recreates the attempt being published.
    scheduler.true_state = std::move(attempt.end);
    const bool search_ends = !outcome.found_component || outcome.ends_search;
    scheduler.next_published_count = search_ends ? LLONG_MAX : m + 1;
    scheduler.window.front()->attempts.erase(count);
    lock.unlock();

    std::FILE* log = reopen_run_log(names.run_log);
    if (log == nullptr) {
      report_missing_log(names.run_log, console);
      lock.lock();
      // Without its log the attempt is never made, so it draws nothing, and the search ends.
      scheduler.true_state = start;
      scheduler.next_published_count = LLONG_MAX;
      return;
    }
    write_attempt_heading(count, log, console);
    write_attempt_outcome(outcome, names, log, console);
    close_log_reporting(log, names.run_log, console);

    lock.lock();
    ++scheduler.statistics.attempts_published;
    if (search_ends) return;
  }
}

void publish_all(Scheduler& scheduler, std::ostream& console) {
  std::unique_lock<std::mutex> lock(scheduler.mutex);
  fill_window(scheduler);
  repredict(scheduler);
  scheduler.work_changed.notify_all();
  while (!scheduler.window.empty()) {
    const std::shared_ptr<InputTask> input = scheduler.window.front();
    scheduler.progress.wait(lock, [&] { return input->load_status == TaskStatus::done; });
    lock.unlock();
    std::FILE* log = begin_input(input->names);
    bool search = false;
    if (log == nullptr) {
      report_missing_log(input->names.run_log, console);
    } else {
      search = report_loaded_input(input->names, scheduler.parameters, input->input, log, console);
    }
    lock.lock();
    if (search && input->searchable) publish_search(scheduler, lock, *input, console);
    finish_front_input(scheduler);
  }
}

}  // namespace

BatchStatistics run_parallel_batch(const InputSource& next_input, const RunParameters& parameters,
                                   int approach, std::ostream& console, int jobs,
                                   const SearchPrediction& prediction) {
  // Far more threads than attempts in flight only cost memory, and creating them can fail.
  const int workers = std::clamp(jobs, 1, kMostWorkerThreads);
  Scheduler scheduler;
  scheduler.next_input = &next_input;
  scheduler.parameters = parameters;
  scheduler.approach = approach;
  scheduler.prediction = prediction;
  // Enough inputs ahead to keep every worker busy when each input makes a single attempt.
  scheduler.window_limit = 2 * static_cast<std::size_t>(workers) + 2;
  // Seeds this thread's context as its first separation would (a no-op once seeded), before any
  // worker takes a seed.
  const itpp::Uniform_RNG seed_context;
  itpp::RNG_get_state(scheduler.true_state);

  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(workers));
  for (int i = 0; i < workers; ++i) threads.emplace_back(run_worker, std::ref(scheduler));
  publish_all(scheduler, console);
  {
    const std::lock_guard<std::mutex> lock(scheduler.mutex);
    scheduler.stopping = true;
  }
  scheduler.work_changed.notify_all();
  for (std::thread& thread : threads) thread.join();
  // The predictions ran on this thread's generator too; leave it where the sequential walk would.
  itpp::RNG_set_state(scheduler.true_state);
  return scheduler.statistics;
}

}  // namespace ica
