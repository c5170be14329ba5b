// What the programs' tanh changes against the C library's: for each input the search from MIN to
// MAX components (symmetric approach, tanh) runs once with each, both from the library's initial
// generator state, and the results are compared: where each search stops, the library's
// iterations in each attempt, the largest difference of A and of S where both stop at one count
// (over the largest magnitude of the matrix). With RUNS above 0, the attempt at which the first
// input's search stops is then timed with each, side by side, RUNS times.
// Usage: tanh_effect MIN MAX RUNS X_FILE...
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <itpp/signal/fastica.h>

#include "batch/freed_memory.h"
#include "process/blas_library.h"
#include "search/generator.h"
#include "search/hyperbolic_tangent.h"
#include "search/loaded_input.h"
#include "search/search_settings.h"
#include "search/separation_attempt.h"

namespace {

using CTangent = double (*)(double);

std::atomic<bool> use_ours{true};
// Read and written by the calling thread only, the one that separates.
std::atomic<long long> calls{0};

CTangent c_library_tangent() {
  static const auto found = reinterpret_cast<CTangent>(dlsym(RTLD_NEXT, "tanh"));
  return found;
}

}  // namespace

// The library's calls come here (exported, as the programs export theirs) and are counted.
extern "C" double tanh(double x) noexcept {
  calls.store(calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  return use_ours.load(std::memory_order_relaxed) ? ica::hyperbolic_tangent(x)
                                                  : c_library_tangent()(x);
}

namespace ica {

namespace {

using Clock = std::chrono::steady_clock;

struct Attempt {
  AttemptOutcome outcome;
  long long iterations = 0;
  double seconds = 0.0;
};

Attempt attempt(const itpp::mat& x, int count, const InputSettings& settings, bool ours) {
  use_ours = ours;
  calls = 0;
  const Clock::time_point start = Clock::now();
  Attempt made{separate_and_check(x, count, settings)};
  made.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Each iteration takes tanh of every sample of every component the library kept once.
  const long long per_iteration = static_cast<long long>(made.outcome.kept_count) * x.cols();
  made.iterations = per_iteration > 0 ? calls / per_iteration : 0;
  return made;
}

// The search as a sequential run makes it, from the generator's current state.
std::vector<Attempt> search(const itpp::mat& x, const InputSettings& settings, bool ours) {
  std::vector<Attempt> attempts;
  for (int count = settings.search.min_component_count;
       count <= settings.search.max_component_count; ++count) {
    attempts.push_back(attempt(x, count, settings, ours));
    if (attempts.back().outcome.ends_search) break;
  }
  return attempts;
}

double largest_difference(const itpp::mat& a, const itpp::mat& b) {
  if (a.rows() != b.rows() || a.cols() != b.cols()) return INFINITY;
  double difference = 0.0;
  double magnitude = 0.0;
  for (int i = 0; i < a.size(); ++i) {
    difference = std::max(difference, std::fabs(a(i) - b(i)));
    magnitude = std::max(magnitude, std::fabs(b(i)));
  }
  return magnitude > 0.0 ? difference / magnitude : difference;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int tanh_effect_main(int argc, char** argv) {
  if (argc < 5 || c_library_tangent() == nullptr) {
    std::fprintf(stderr, "usage: tanh_effect MIN MAX RUNS X_FILE...\n");
    return 2;
  }
  InputSettings settings;
  settings.search.min_component_count = std::atoi(argv[1]);
  settings.search.max_component_count = std::atoi(argv[2]);
  settings.search.nonlinearity = FICA_NONLIN_TANH;
  const int runs = std::atoi(argv[3]);
  reuse_freed_matrix_memory();  // as the programs do
  use_one_blas_thread();
  const GeneratorState initial = generator_state();

  int inputs = 0;
  int attempts = 0;
  int other_iterations = 0;
  long long iterations[2] = {0, 0};
  std::vector<std::string> other_stops;
  double mixing_difference = 0.0;
  double component_difference = 0.0;
  int first_stop = 0;
  itpp::mat first_x;
  for (int file = 4; file < argc; ++file) {
    const LoadedInput input = load_input(argv[file]);
    if (!input.open_fault.empty() || !input.x.fault.empty()) {
      std::fprintf(stderr, "tanh_effect: cannot read %s\n", argv[file]);
      return 1;
    }
    std::vector<Attempt> searches[2];
    for (int way = 0; way < 2; ++way) {
      use_generator_state(initial);
      searches[way] = search(input.x.matrix, settings, way == 1);
    }
    ++inputs;
    const std::size_t common = std::min(searches[0].size(), searches[1].size());
    for (std::size_t i = 0; i < common; ++i) {
      ++attempts;
      other_iterations += searches[0][i].iterations != searches[1][i].iterations;
    }
    for (int way = 0; way < 2; ++way) {
      for (const Attempt& made : searches[way]) iterations[way] += made.iterations;
    }
    const int stop = settings.search.min_component_count + static_cast<int>(searches[0].size()) - 1;
    if (searches[0].size() != searches[1].size()) {
      other_stops.push_back(std::string(argv[file]) + " (" + std::to_string(stop) + " and " +
                            std::to_string(stop + static_cast<int>(searches[1].size()) -
                                           static_cast<int>(searches[0].size())) +
                            ")");
    } else {
      const AttemptOutcome& c = searches[0].back().outcome;
      const AttemptOutcome& ours = searches[1].back().outcome;
      mixing_difference = std::max(mixing_difference, largest_difference(ours.mixing, c.mixing));
      component_difference =
          std::max(component_difference, largest_difference(ours.components, c.components));
    }
    if (file == 4) {
      first_stop = stop;
      first_x = input.x.matrix;
    }
  }
  std::printf("inputs: %d, searches %d..%d\n", inputs, settings.search.min_component_count,
              settings.search.max_component_count);
  std::printf("searches stopping at another count: %zu", other_stops.size());
  for (std::size_t i = 0; i < std::min<std::size_t>(other_stops.size(), 5); ++i) {
    std::printf("%s %s", i == 0 ? ":" : ",", other_stops[i].c_str());
  }
  std::printf(
      "\nattempts with other iteration counts: %d of %d; iterations in all: %lld with "
      "the C library's tanh, %lld with ours\n",
      other_iterations, attempts, iterations[0], iterations[1]);
  std::printf("largest difference where both stop at one count: A %.3g, S %.3g\n",
              mixing_difference, component_difference);
  if (runs <= 0) return 0;

  // The first input's stopping attempt alone, from the state it started from, both side by side.
  use_generator_state(initial);
  for (int count = settings.search.min_component_count; count < first_stop; ++count) {
    attempt(first_x, count, settings, false);
  }
  const GeneratorState before = generator_state();
  std::vector<double> times[2];
  for (int run = 0; run < runs; ++run) {
    for (int way = 0; way < 2; ++way) {
      use_generator_state(before);
      times[way].push_back(attempt(first_x, first_stop, settings, way == 1).seconds);
    }
  }
  std::printf(
      "attempt of %d components, medians of %d side by side: %.4f s with the C library's tanh, "
      "%.4f s with ours, %.2fx\n",
      first_stop, runs, median(times[0]), median(times[1]), median(times[0]) / median(times[1]));
  return 0;
}

}  // namespace

}  // namespace ica

int main(int argc, char** argv) {
  return ica::tanh_effect_main(argc, argv);
}
