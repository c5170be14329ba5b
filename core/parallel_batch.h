// The batch on several worker threads with every console text, log and result file exactly as
// the sequential walk makes them, in the same order.
//
// Every separation draws from the calling thread's generator, and a sequential run continues one
// random sequence through all attempts of all inputs. The workers therefore run each attempt from
// a predicted start state; the main thread publishes an attempt only when its start state equals
// the true end state of the attempt published before it, and otherwise has it rerun from the true
// state. A prediction can only cost time, never change a byte.
#pragma once

#include <functional>
#include <ostream>

#include <itpp/base/mat.h>
#include <itpp/base/vec.h>

#include "input_processing.h"

namespace ica {

// A thread's generator context as itpp::RNG_get_state gives it.
using GeneratorState = itpp::ivec;

// How the scheduler guesses ahead. Both guesses only steer the work; every published attempt is
// verified against the true generator state.
struct SearchPrediction {
  // The state a separation starting from `start` with `component_count` components leaves behind;
  // `kept_limit` is the count the library kept in an earlier attempt on the same input that asked
  // for more (or a count above any component count when no attempt has shown a limit yet).
  GeneratorState (*state_after_attempt)(const GeneratorState& start, int component_count,
                                        int kept_limit);
  // The component count at which the search over `x` is expected to stop, in [first, last].
  int (*stop_count)(const itpp::mat& x, int first, int last);
};

// The library draws one uniform number per element of its m x m initial guess, m being the
// components it kept.
GeneratorState state_after_uniform_draws(const GeneratorState& start, int component_count,
                                         int kept_limit);

// The first count whose principal-component projection reproduces every element of `x` within
// the threshold, which is what the reconstruction of a converged separation is; `last` when none
// does.
int principal_component_stop(const itpp::mat& x, int first, int last);

inline constexpr SearchPrediction kDefaultPrediction = {state_after_uniform_draws,
                                                        principal_component_stop};

// What the scheduler did beyond the sequential work, for tests and benchmarks.
struct BatchStatistics {
  long long attempts_published = 0;
  long long attempts_run = 0;
  long long predictions_replaced = 0;  // predicted start states found wrong and corrected
  long long attempts_discarded = 0;    // run (or started) from a state found wrong, or unneeded
};

// Yields the inputs in walk order; false when the walk is over.
using InputSource = std::function<bool(InputNames& names)>;

// Job counts above this run this many worker threads.
inline constexpr int kMostWorkerThreads = 256;

// Processes every input of `next_input` as process_input does one after the other, with `jobs`
// worker threads (at least 1, at most kMostWorkerThreads). Starts from the calling thread's
// generator state and leaves it at the state the sequential walk would end with.
BatchStatistics run_parallel_batch(const InputSource& next_input, const RunParameters& parameters,
                                   int approach, std::ostream& console, int jobs,
                                   const SearchPrediction& prediction = kDefaultPrediction);

// Keeps freed matrix memory in the process instead of returning it to the system at once: the
// library allocates and frees input-sized temporaries in every iteration, and mapping them anew
// each time costs page faults that serialise the worker threads. Call once at program start.
void reuse_freed_matrix_memory();

// The number of CPUs the process may run on, from its affinity mask; at least 1.
int available_cpu_count();

}  // namespace ica
