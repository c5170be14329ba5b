#include "input_processing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include <itpp/base/random.h>
#include <itpp/signal/fastica.h>

#include "program_run.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

InputNames names_in(const fs::path& directory, const fs::path& log_directory) {
  return {(directory / "X.txt").string(), (log_directory / "Log.txt").string(),
          (directory / "A.txt").string(), (directory / "S.txt").string()};
}

// The log is created before the search and reopened for every attempt; when a reopen fails the
// search reports it and ends without results instead of writing unlogged ones.
TEST(SearchComponentCount, ALogThatCannotBeReopenedEndsTheSearchWithoutResults) {
  ScratchDirectory scratch;
  const InputNames names = names_in(scratch.path, scratch.path / "gone");
  const itpp::mat x = "1 2 3 4; 2 1 0 5; 0 3 1 1";
  RunParameters parameters;
  parameters.min_component_count = 1;
  parameters.max_component_count = 3;
  parameters.nonlinearity = 20;
  std::ostringstream console;
  search_component_count(x, x.cols(), names, parameters, 1, console);
  EXPECT_EQ(console.str(), "cannot create log  [ " + names.run_log + " ]\n");
  EXPECT_FALSE(fs::exists(names.mixing_result));
  EXPECT_FALSE(fs::exists(names.component_result));
}

TEST(SearchComponentCount, TheLargestMaximumEndsTheSearchAtTheColumnCount) {
  ScratchDirectory scratch;
  const InputNames names = names_in(scratch.path, scratch.path);
  write_file(names.run_log, "");
  const itpp::mat x = "1 2 3 4; 2 1 0 5; 0 3 1 1";
  RunParameters parameters;
  parameters.min_component_count = 2147483647;
  parameters.max_component_count = 2147483647;
  parameters.nonlinearity = 20;
  std::ostringstream console;
  search_component_count(x, 2147483647, names, parameters, 1, console);
  // One attempt at the largest count, the only one the bounds allow, and no overflow past it.
  const std::string text = console.str();
  EXPECT_EQ(text.rfind("Number of ICs : 2147483647\nseparate ica : \nCompute Error\n", 0), 0u)
      << text;
  EXPECT_EQ(text.find("Number of ICs", 1), std::string::npos) << text;
  EXPECT_TRUE(fs::exists(names.component_result));
}

// The search hands the library at most the row count, which must not change what it finds.
TEST(FastICA, ACountAboveTheRowCountSeparatesLikeTheRowCount) {
  const itpp::mat x = "1 2 3 4 0 2; 2 1 0 5 1 1; 0 3 1 1 4 2";
  for (int approach : {FICA_APPROACH_SYMM, FICA_APPROACH_DEFL}) {
    SCOPED_TRACE(approach);
    itpp::mat components[2];
    const int counts[2] = {3, 6};
    for (int i = 0; i < 2; ++i) {
      itpp::RNG_reset(4257);
      itpp::Fast_ICA solver(x);
      solver.set_non_linearity(FICA_NONLIN_TANH);
      solver.set_approach(approach);
      solver.set_nrof_independent_components(counts[i]);
      solver.separate();
      components[i] = solver.get_independent_components();
    }
    ASSERT_EQ(components[0].rows(), 3);
    EXPECT_EQ(components[0], components[1]);
  }
}

}  // namespace

}  // namespace ica
