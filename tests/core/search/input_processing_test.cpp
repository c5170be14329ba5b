#include "search/input_processing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_texts.h"
#include "support/program_run.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

InputNames names_in(const fs::path& directory, const fs::path& log_directory) {
  return {(directory / "X.txt").string(), (log_directory / "Log.txt").string(),
          (directory / "A.txt").string(), (directory / "S.txt").string(),
          (directory / "W.txt").string()};
}

// An input whose header promises more columns than any search reaches: one attempt at the
// largest count, the only one the bounds allow, and no overflow past it.
TEST(ProcessInput, TheLargestMaximumEndsTheSearchAtTheColumnCount) {
  ScratchDirectory scratch;
  const InputNames names = names_in(scratch.path, scratch.path);
  InputSettings parameters;
  parameters.search.min_component_count = 2147483647;
  parameters.search.max_component_count = 2147483647;
  parameters.search.nonlinearity = 20;
  InputWork work = work_on_the_spot(names, parameters);
  work.load = [] {
    LoadedInput input;
    input.x.matrix = "1 2 3 4; 2 1 0 5; 0 3 1 1";
    input.x.row_count = 3;
    input.x.column_count = 2147483647;
    return std::make_shared<const LoadedInput>(input);
  };
  std::vector<int> counts;
  const auto separate = work.attempt;
  work.attempt = [&](const itpp::mat& x, int component_count) {
    counts.push_back(component_count);
    return separate(x, component_count);
  };
  std::ostringstream console;
  process_input(names, parameters, console, work);
  EXPECT_EQ(counts, std::vector<int>{2147483647});
  EXPECT_NE(console.str().find("Number of ICs : 2147483647\nseparate ica : \nCompute Error\n"),
            std::string::npos)
      << console.str();
  EXPECT_TRUE(fs::exists(names.component_result));
}

// The log stays open through the search, so that a log deleted or replaced in between cannot
// end it half way; its content is flushed as each attempt starts and ends, as a closed log would
// be.
TEST(ProcessInput, TheLogHoldsEachAttemptOnceItIsDone) {
  ScratchDirectory scratch;
  const InputNames names = names_in(scratch.path, scratch.path);
  write_file(names.input_matrix, "3 4\n1 2 3 4\n2 1 0 5\n0 3 1 1\n");
  InputSettings parameters;
  parameters.search.min_component_count = 1;
  parameters.search.max_component_count = 3;
  parameters.search.nonlinearity = 20;
  InputWork work = work_on_the_spot(names, parameters);
  std::vector<std::string> log_before_attempt;
  const auto separate = work.attempt;
  work.attempt = [&](const itpp::mat& x, int component_count) {
    log_before_attempt.push_back(read_file(names.run_log));
    if (component_count == 2) fs::remove(names.run_log);
    return separate(x, component_count);
  };
  std::ostringstream console;
  process_input(names, parameters, console, work);
  ASSERT_EQ(log_before_attempt.size(), 3u);
  EXPECT_EQ(log_before_attempt[0],
            expected_log(names.input_matrix, 20, {}) + "Number of ICs : 1\nSeparate ICA\n");
  EXPECT_NE(log_before_attempt[1].find("#Error"), std::string::npos);
  EXPECT_NE(console.str().find("Number of ICs : 3"), std::string::npos) << console.str();
  EXPECT_TRUE(fs::exists(names.component_result));
}

}  // namespace

}  // namespace ica
