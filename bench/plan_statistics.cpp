// Runs a batch of ica_batch's inputs as `ica_batch --jobs JOBS` does, in the working directory,
// and prints what the parallel batch's plan did besides: how many of its predictions were wrong
// and how many attempts it threw away. The console text goes to standard output as the
// program's would, the figures to standard error, so that runs can be compared byte for byte.
// Usage: plan_statistics FIRST LAST MAX_COMPONENTS JOBS [threshold=X | relative=F]
//   (symmetric approach, tanh, components from 1, by default the program's default threshold)
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <itpp/signal/fastica.h>

#include "batch/freed_memory.h"
#include "batch/memory_budget.h"
#include "batch/parallel_batch.h"

namespace ica {

int plan_statistics_main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr,
                 "usage: plan_statistics FIRST LAST MAX_COMPONENTS JOBS [threshold=X | "
                 "relative=F]\n");
    return 2;
  }
  const int first = std::atoi(argv[1]);
  const int last = std::atoi(argv[2]);
  InputSettings input;
  SearchSettings& search = input.search;
  search.min_component_count = 1;
  search.max_component_count = std::atoi(argv[3]);
  search.nonlinearity = FICA_NONLIN_TANH;
  if (argc == 6) {
    const std::string threshold = argv[5];
    const std::size_t equals = threshold.find('=');
    const double value = std::atof(threshold.c_str() + equals + 1);
    if (threshold.compare(0, equals, "relative") == 0) {
      search.options.relative_threshold = value;
    } else {
      search.options.threshold = value;
    }
  }
  BatchSettings settings;
  settings.jobs = std::atoi(argv[4]);
  settings.memory_budget = default_memory_budget();
  reuse_freed_matrix_memory();  // as the programs do

  int index = first;
  const InputSource source = [&](WalkInput& input) {
    if (index > last) return false;
    input.names = input_names({index++, std::nullopt});
    return true;
  };
  const BatchStatistics statistics = run_parallel_batch(source, input, std::cout, settings);
  std::cout.flush();
  std::fprintf(stderr,
               "attempts run %lld, used %lld, predictions replaced %lld, attempts discarded %lld\n",
               statistics.attempts_run, statistics.attempts_used, statistics.predictions_replaced,
               statistics.attempts_discarded);
  return 0;
}

}  // namespace ica

int main(int argc, char** argv) {
  return ica::plan_statistics_main(argc, argv);
}
