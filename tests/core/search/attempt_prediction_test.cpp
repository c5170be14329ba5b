#include "search/attempt_prediction.h"

#include <gtest/gtest.h>

#include <itpp/base/random.h>
#include <itpp/signal/fastica.h>

#include "search/library_scale.h"
#include "search/search_settings.h"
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
    EXPECT_EQ(*state_after_uniform_draws(start, c.kept_count), end);
    EXPECT_NE(*state_after_uniform_draws(start, c.kept_count + 1), end);
  }
}

// From any position in the generator's block, also where the draws need the next block, the
// state is the one the library's own draws leave.
TEST(StateAfterUniformDraws, IsTheLibrarysFromAnyPositionOfItsBlock) {
  itpp::RNG_reset(kLibraryDefaultSeed);
  itpp::Uniform_RNG uniform;
  uniform.sample();  // the first block made
  GeneratorState start;
  itpp::RNG_get_state(start);
  // The doubles of a block; the state ends in the position of the next one to draw.
  const int block = 2 * ((start.size() - 1) / 4 - 1);
  ASSERT_EQ(start(start.size() - 1), 1);
  int positions_tried = 0;
  for (int position = 1; position <= block; ++position) {
    if (position > 40 && position < block - 40) {
      uniform.sample();
      continue;
    }
    itpp::RNG_get_state(start);
    ASSERT_EQ(start(start.size() - 1), position);
    ++positions_tried;
    for (int kept = 0; kept <= 7; ++kept) {
      SCOPED_TRACE("position " + std::to_string(position) + ", " + std::to_string(kept) + " kept");
      itpp::RNG_set_state(start);
      for (int draw = 0; draw < kept * kept; ++draw) uniform.sample();
      GeneratorState expected;
      itpp::RNG_get_state(expected);
      EXPECT_EQ(*state_after_uniform_draws(start, kept), expected);
    }
    itpp::RNG_set_state(start);
    uniform.sample();
  }
  EXPECT_EQ(positions_tried, 81);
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
        c.x, input_spread(c.x), c.first, c.last, std::vector<double>(c.x.rows(), kErrorThreshold));
    EXPECT_EQ(forecast.stop_count, c.stop);
    EXPECT_EQ(forecast.rank, c.rank);
  }
}

// The forecast follows the data the library is handed, scaled to order one: an input in volts or
// tesla has the rank and the stop count it has at scale one, with the threshold in its units or
// relative to its rows.
TEST(PrincipalComponentForecast, FollowsTheScaledDataAndTheRowThresholds) {
  const Rows rows = mixture(5, 4, 400);
  const itpp::mat x = matrix_of(rows);
  const double threshold = 0.08;
  const SearchForecast at_one =
      principal_component_forecast(x, input_spread(x), 1, 5, std::vector<double>(5, threshold));
  ASSERT_EQ(at_one.rank, 4);
  ASSERT_EQ(at_one.stop_count, 4);
  itpp::mat louder = x;
  for (int c = 0; c < louder.cols(); ++c) louder(2, c) *= 1000.0;
  for (double factor : {1e-13, 1e-5, 1.0, 1e4, 3e6}) {
    SCOPED_TRACE(factor);
    const itpp::mat scaled = x * factor;
    const SearchForecast absolute = principal_component_forecast(
        scaled, input_spread(scaled), 1, 5, std::vector<double>(5, threshold * factor));
    EXPECT_EQ(absolute.rank, at_one.rank);
    EXPECT_EQ(absolute.stop_count, at_one.stop_count);
    for (const itpp::mat& data : {scaled, itpp::mat(louder * factor)}) {
      SearchSettings settings;
      settings.options.relative_threshold = 0.01;
      const SearchForecast relative =
          principal_component_forecast(data, input_spread(data), 1, 5,
                                       row_thresholds(settings, input_spread(data).row_deviations));
      EXPECT_EQ(relative.rank, 4);
      EXPECT_EQ(relative.stop_count, 4);
    }
  }
}

}  // namespace

}  // namespace ica
