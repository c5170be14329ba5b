// Expected console and log texts of the programs, rebuilt from the attempts a run log records.
#pragma once

#include <string>
#include <vector>

namespace ica {

struct AttemptText {
  int component_count = 0;
  bool component_found = true;  // else the attempt has no sums and no count of flagged elements
  std::string total_error_sum;  // as printed, six decimals
  std::string error_sum;
  int error_count = 0;
  std::string not_converged;  // the line of a separation that did not converge, else empty
};

// An attempt that found components, its sums printed as the programs print them.
AttemptText attempt_with_sums(int component_count, double total_error_sum, double error_sum,
                              int error_count);
AttemptText attempt_without_component(int component_count);
// `attempt` with the line of a separation that did not converge, such as "not converged within
// 300 iterations".
AttemptText not_converged(AttemptText attempt, const std::string& line);

// The attempt blocks of a run log, in order; a block out of the exact layout is none of them,
// so a damaged log yields fewer attempts than it shows.
std::vector<AttemptText> logged_attempts(const std::string& log);

std::string expected_console_attempts(const std::vector<AttemptText>& attempts);
// The attempt blocks of a run log, which follow its heading.
std::string expected_log_attempts(const std::vector<AttemptText>& attempts);
std::string expected_log(const std::string& input_name, int nonlinearity,
                         const std::vector<AttemptText>& attempts);

}  // namespace ica
