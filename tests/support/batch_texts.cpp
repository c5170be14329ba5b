#include "support/batch_texts.h"

#include <cstdio>
#include <regex>

namespace ica {

namespace {

std::string six_decimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

}  // namespace

AttemptText attempt_with_sums(int component_count, double total_error_sum, double error_sum,
                              int error_count) {
  return {component_count, true, six_decimals(total_error_sum), six_decimals(error_sum),
          error_count};
}

AttemptText attempt_without_component(int component_count) {
  return {component_count, false, "", "", 0};
}

std::vector<AttemptText> logged_attempts(const std::string& log) {
  static const std::regex block(
      "Number of ICs : (-?[0-9]+)\nSeparate ICA\nCompute Error\n"
      "(?:Total Error Sum : ([-0-9.a-z]+)\tError Sum : ([-0-9.a-z]+)\t#Error : ([0-9]+)|"
      "no independent component found)\n\n");
  std::vector<AttemptText> attempts;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), block); it != std::sregex_iterator();
       ++it) {
    const std::smatch& match = *it;
    const int count = std::stoi(match[1]);
    attempts.push_back(match[4].matched
                           ? AttemptText{count, true, match[2], match[3], std::stoi(match[4])}
                           : attempt_without_component(count));
  }
  return attempts;
}

std::string expected_console_attempts(const std::vector<AttemptText>& attempts) {
  std::string text;
  for (const AttemptText& attempt : attempts) {
    text += "Number of ICs : " + std::to_string(attempt.component_count) + "\n";
    text += "separate ica : \nCompute Error\n";
    if (attempt.component_found) {
      text += std::string(static_cast<size_t>(attempt.error_count), '.');
      text += attempt.total_error_sum + "  " + attempt.error_sum + "//\n";
    } else {
      text += "no independent component found\n";
    }
  }
  return text;
}

std::string expected_log_attempts(const std::vector<AttemptText>& attempts) {
  std::string text;
  for (const AttemptText& attempt : attempts) {
    text += "Number of ICs : " + std::to_string(attempt.component_count) + "\n";
    text += "Separate ICA\nCompute Error\n";
    if (attempt.component_found) {
      text += "Total Error Sum : " + attempt.total_error_sum +
              "\tError Sum : " + attempt.error_sum +
              "\t#Error : " + std::to_string(attempt.error_count) + "\n\n";
    } else {
      text += "no independent component found\n\n";
    }
  }
  return text;
}

std::string expected_log(const std::string& input_name, int nonlinearity,
                         const std::vector<AttemptText>& attempts) {
  return "ICA log file of [ " + input_name +
         " ]\n\nnonlinearity function : " + std::to_string(nonlinearity) + "\n" +
         expected_log_attempts(attempts);
}

}  // namespace ica
