// Splits the sequential processing of one input into the library's separation and our own work
// (reading, the reconstruction check, writing the results, the log), timing each part.
// Usage: own_time X_FILE MIN MAX  (symmetric approach, tanh; results go next to the input)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include <itpp/signal/fastica.h>

#include "batch/freed_memory.h"
#include "files/result_files.h"
#include "files/run_log.h"
#include "process/blas_library.h"
#include "search/loaded_input.h"
#include "search/reconstruction_check.h"
#include "search/search_settings.h"

namespace ica {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

// Each part's time is summed over all attempts: `start` is set again just before a part and the
// time since then is added to that part's total just after it.
int own_time_main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: own_time X_FILE MIN MAX\n");
    return 2;
  }
  const std::string input_name = argv[1];
  const int min = std::atoi(argv[2]);
  const int max = std::atoi(argv[3]);
  // The folder with its slash: "data/X_1.txt" gives "data/". Without a slash rfind returns npos,
  // adding 1 wraps it to 0, and the empty stem puts the results in the working directory.
  const std::string stem = input_name.substr(0, input_name.rfind('/') + 1);
  // Both calls stand before the input is loaded and the first separation runs, so that they hold
  // for all the work on matrices that is timed.
  reuse_freed_matrix_memory();  // as the programs do
  use_one_blas_thread();
  double reading = 0, separating = 0, checking = 0, writing = 0, logging = 0;
  double slowest = 0;
  int slowest_count = 0;

  Clock::time_point start = Clock::now();
  RunLog log(stem + "Log_own_time.txt");
  std::ostringstream console;  // the console text the programs would show, not timed apart
  logging += seconds_since(start);
  start = Clock::now();
  const LoadedInput input = load_input(input_name);
  reading += seconds_since(start);
  if (!input.open_fault.empty() || !input.x.fault.empty() || !log.fault().empty()) {
    std::fprintf(stderr, "own_time: cannot read %s\n", input_name.c_str());
    return 1;
  }
  const itpp::mat& x = input.x.matrix;
  // Declared outside the loop because the report needs the count at which the search stopped.
  int m = min;
  for (; m <= max; ++m) {
    start = Clock::now();
    // Each count gets a solver of its own, and making it and fetching the two matrices count as
    // separation.
    itpp::Fast_ICA solver(x);
    solver.set_non_linearity(FICA_NONLIN_TANH);
    solver.set_approach(FICA_APPROACH_SYMM);
    solver.set_nrof_independent_components(m);
    solver.separate();
    const itpp::mat mixing = solver.get_mixing_matrix();
    const itpp::mat components = solver.get_independent_components();
    const double separation = seconds_since(start);
    separating += separation;
    // The slowest attempt gives the bound printed below: separations of 2, 3 and 5 s make 10 s in
    // all, and 10 / 5 = 2.00.
    if (separation > slowest) {
      slowest = separation;
      slowest_count = m;
    }

    start = Clock::now();
    // The threshold is the one that default search settings give, not an argument of this program.
    const ReconstructionError error =
        check_reconstruction_of_product(x, mixing, components, SearchSettings().check_threshold());
    checking += seconds_since(start);

    start = Clock::now();
    trace_attempt_totals(log, console, error);
    // Flushed inside the timed part, so that handing the text on is charged to the log and not to
    // a later part.
    log.flush();
    logging += seconds_since(start);
    // The search ends at the first count without errors, or at MAX with whatever it has: with 3 to
    // 8 and no errors at 5, it runs 3, 4 and 5. Only this last attempt is written, and the break
    // keeps m at its count.
    if (error.error_count == 0 || m == max) {
      start = Clock::now();
      write_results({{stem + "A_own_time.txt", &mixing}, {stem + "S_own_time.txt", &components}});
      writing += seconds_since(start);
      break;
    }
  }
  // The total is the sum of the timed parts, so work between them, such as this report, is in no
  // share.
  const double own = reading + checking + writing + logging;
  const double total = own + separating;
  std::printf("input %d x %d, search %d..%d stopped at %d\n", x.rows(), x.cols(), min, max, m);
  // Attempts side by side cannot end the search before its slowest attempt does.
  std::printf(
      "slowest separation: %d components, %.3f s of %.3f s in all (bound on the "
      "speed-up of running the attempts side by side: %.2f)\n",
      slowest_count, slowest, separating, separating / slowest);
  std::printf("| part | seconds | share |\n|---|---|---|\n");
  // The last row is the sum of the four before it, so the shares of the first and last rows make
  // up 100%.
  const struct {
    const char* part;
    double time;
  } parts[] = {{"separation (IT++ Fast_ICA)", separating},
               {"reading", reading},
               {"reconstruction check", checking},
               {"writing A and S", writing},
               {"log", logging},
               {"our own time (all but the separation)", own}};
  for (const auto& part : parts) {
    std::printf("| %s | %.3f | %.1f%% |\n", part.part, part.time, 100.0 * part.time / total);
  }
  return 0;
}

}  // namespace ica

int main(int argc, char** argv) {
  return ica::own_time_main(argc, argv);
}
