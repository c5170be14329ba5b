// The batch on several worker threads, with every console text, log and result file exactly as
// the sequential walk makes them, in the same order. The plan (batch_plan.h) decides what runs
// and verifies it; this runs it: workers read inputs, separate and commit, and the calling thread
// lists the inputs and shows their console texts in walk order.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include <itpp/base/mat.h>

#include "batch/batch_plan.h"
#include "batch/memory_budget.h"
#include "search/loaded_input.h"
#include "search/search_settings.h"
#include "search/separation_attempt.h"

namespace ica {

// One input of a walk: its names and, in a seeded run, the state it starts from.
struct WalkInput {
  InputNames names;
  std::optional<GeneratorState> start;
};

// Yields the inputs in walk order; false when the walk is over.
using InputSource = std::function<bool(WalkInput& input)>;

// Job counts above this run this many worker threads.
inline constexpr int kMostWorkerThreads = 256;

// What the workers do with the plan's reads and attempts; tests replace the separation to hold
// an attempt back or to count them. An empty function stands for the real one.
struct BatchWork {
  std::function<LoadedInput(const InputNames& names)> read;
  // Separates input `input` (counted in walk order from 0) with the calling thread's generator,
  // as separate_and_check does.
  std::function<AttemptOutcome(InputNumber input, const itpp::mat& x, int component_count)>
      separate;
};

// Starts a worker thread running `work`; throws std::system_error when it cannot, as the
// std::thread constructor does.
using ThreadStarter = std::function<std::thread(std::function<void()> work)>;

// Told, on a worker thread, each time the oldest unfinished input waits for another attempt:
// its names, the component count and how many of its attempts are done.
using HeadListener =
    std::function<void(const InputNames& names, int component_count, int attempts_done)>;

struct BatchSettings {
  int jobs = 1;  // worker threads, at most kMostWorkerThreads
  MemorySize memory_budget = 0;
  SearchPrediction prediction = kDefaultPrediction;
  BatchWork work;
  // Empty: a std::thread; tests make it fail.
  ThreadStarter start_thread;
  // Told, in one line without its end, when the batch goes on with fewer workers than it was
  // given: a thread could not be started, or memory ran short with tasks side by side.
  std::function<void(const std::string& line)> tell;
  // The limit on the whole process the budget was made of (--memory-limit): when one task needs
  // more than the whole budget, the batch tells so once, with what it uses instead.
  std::optional<MemorySize> memory_limit;
  HeadListener head_listener;
};

// Told about every input once its console text is shown, in walk order.
using FinishedListener = std::function<void(const FinishedInput& input)>;

// Processes every input of `next_input` as process_input does one after the other. Starts from
// the calling thread's generator state and leaves it at the state the sequential walk would end
// with. When no worker thread can be started, the calling thread walks the inputs itself.
BatchStatistics run_parallel_batch(const InputSource& next_input, const InputSettings& input,
                                   std::ostream& console, const BatchSettings& settings,
                                   const FinishedListener& finished = {});

}  // namespace ica
