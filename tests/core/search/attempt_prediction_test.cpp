#include "search/attempt_prediction.h"

#include <gtest/gtest.h>

#include <itpp/base/random.h>
#include <itpp/signal/fastica.h>

#include "support/mixtures.h"

namespace ica {

namespace {

TEST(StateAfterUniformDraws, IsTheStateASeparationLeaves) {
  const itpp::mat x = matrix_of(mixture(3, 3, 300, 0));
  struct Case {
    int approach;
    int component_count;
    int kept_count;
  };
  // Asking for five keeps the three directions the input has.
  const Case cases[] = {{FICA_APPROACH_SYMM, 1, 1}, {FICA_APPROACH_SYMM, 2, 2},
                        {FICA_APPROACH_SYMM, 3, 3}, {FICA_APPROACH_SYMM, 5, 3},
                        {FICA_APPROACH_DEFL, 2, 2}, {FICA_APPROACH_DEFL, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.approach) + " " + std::to_string(c.component_count));
    itpp::RNG_reset(kLibraryDefaultSeed);
    GeneratorState start;
    GeneratorState end;
    itpp::RNG_get_state(start);
    itpp::Fast_ICA solver(x);
    solver.set_non_linearity(FICA_NONLIN_TANH);
    solver.set_approach(c.approach);
    solver.set_nrof_independent_components(c.component_count);
    solver.separate();
    itpp::RNG_get_state(end);
    EXPECT_EQ(state_after_uniform_draws(start, c.kept_count), end);
    EXPECT_NE(state_after_uniform_draws(start, c.kept_count + 1), end);
  }
}

TEST(PrincipalComponentForecast, FindsTheStopCountAndTheRank) {
  struct Case {
    const char* what;
    itpp::mat x;
    int first;
    int last;
    int stop;
    int rank;
  };
  itpp::mat constant(3, 50);
  constant.ones();
  const Case cases[] = {
      {"three sources in three rows", matrix_of(mixture(3, 3, 300, 0)), 1, 4, 3, 3},
      {"three sources in five rows", matrix_of(mixture(5, 3, 300, 1)), 1, 5, 3, 3},
      {"search starting above the rank", matrix_of(mixture(5, 3, 300, 1)), 4, 5, 4, 3},
      {"maximum below the rank", matrix_of(mixture(4, 3, 300, 2)), 1, 2, 2, 3},
      {"a single count", matrix_of(mixture(3, 3, 300, 0)), 2, 2, 2, 3},
      {"no variation", constant, 1, 3, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SearchForecast forecast = principal_component_forecast(
        c.x, c.first, c.last, std::vector<double>(c.x.rows(), kErrorThreshold));
    EXPECT_EQ(forecast.stop_count, c.stop);
    EXPECT_EQ(forecast.rank, c.rank);
  }
}

}  // namespace

}  // namespace ica
