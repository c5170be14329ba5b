#include "batch_texts.h"

#include <regex>

namespace ica {

std::vector<AttemptText> logged_attempts(const std::string& log) {
  static const std::regex block(
      "Number of ICs : (-?[0-9]+)\nSeparate ICA\nCompute Error\n"
      "Total Error Sum : ([-0-9.a-z]+)\tError Sum : ([-0-9.a-z]+)\t#Error : ([0-9]+)\n\n");
  std::vector<AttemptText> attempts;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), block); it != std::sregex_iterator();
       ++it) {
    const std::smatch& match = *it;
    attempts.push_back({std::stoi(match[1]), match[2], match[3], std::stoi(match[4])});
  }
  return attempts;
}

std::string expected_console_attempts(const std::vector<AttemptText>& attempts) {
  std::string text;
  for (const AttemptText& attempt : attempts) {
    text += "Number of ICs : " + std::to_string(attempt.component_count) + "\n";
    text += "separate ica : \nCompute Error\n";
    text += std::string(static_cast<size_t>(attempt.error_count), '.');
    text += attempt.total_error_sum + "  " + attempt.error_sum + "//\n";
  }
  return text;
}

std::string expected_log(const std::string& input_name, int nonlinearity,
                         const std::vector<AttemptText>& attempts) {
  std::string text = "ICA log file of [ " + input_name + " ]\n\n";
  text += "nonlinearity function : " + std::to_string(nonlinearity) + "\n";
  for (const AttemptText& attempt : attempts) {
    text += "Number of ICs : " + std::to_string(attempt.component_count) + "\n";
    text += "Separate ICA\nCompute Error\n";
    text += "Total Error Sum : " + attempt.total_error_sum + "\tError Sum : " + attempt.error_sum +
            "\t#Error : " + std::to_string(attempt.error_count) + "\n\n";
  }
  return text;
}

}  // namespace ica
