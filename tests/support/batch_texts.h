// Expected console and log texts of the programs, rebuilt from the attempts a run log records.
#pragma once

#include <string>
#include <vector>

namespace ica {

struct AttemptText {
  int component_count = 0;
  std::string total_error_sum;  // as printed, six decimals
  std::string error_sum;
  int error_count = 0;
};

// The attempt blocks of a run log, in order; a block that does not have the exact layout stops
// the parse, so a damaged log yields fewer attempts than it shows.
std::vector<AttemptText> logged_attempts(const std::string& log);

std::string expected_console_attempts(const std::vector<AttemptText>& attempts);
std::string expected_log(const std::string& input_name, int nonlinearity,
                         const std::vector<AttemptText>& attempts);

}  // namespace ica
