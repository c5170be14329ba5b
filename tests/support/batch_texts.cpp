/*
 * Turns attempts into the text the programs should print, and parses the attempts back out of a
 * run log. A test can thus read the log of a real run with logged_attempts and rebuild from the
 * result both the console text and the log itself. The sums stay strings throughout, so that
 * comparison is exact and no rounding comes in between. The regular expression and
 * expected_log_attempts describe the same layout and have to change together.
 */
#include "support/batch_texts.h"

#include <cstdio>
#include <regex>

namespace ica {

namespace {

// 0.5 becomes "0.500000"; text beyond 63 characters would be cut by snprintf.
std::string six_decimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

}  // namespace

AttemptText attempt_with_sums(int component_count, double total_error_sum, double error_sum,
                              int error_count) {
  AttemptText attempt;
  attempt.component_count = component_count;
  attempt.total_error_sum = six_decimals(total_error_sum);
  attempt.error_sum = six_decimals(error_sum);
  attempt.error_count = error_count;
  return attempt;
}

AttemptText attempt_without_component(int component_count) {
  AttemptText attempt;
  attempt.component_count = component_count;
  attempt.component_found = false;
  return attempt;
}

AttemptText not_converged(AttemptText attempt, const std::string& line) {
  attempt.not_converged = line;
  return attempt;
}

std::vector<AttemptText> logged_attempts(const std::string& log) {
  // Groups: 1 the component count, 2 the optional line on convergence with its newline, 3 to 5 the
  // sums and the error count. The letters allowed in the sums let "nan" and "inf" through. Being
  // static, the expression is compiled once.
  static const std::regex block(
      "Number of ICs : (-?[0-9]+)\nSeparate ICA\n(not converged within [^\n]*\n)?Compute Error\n"
      "(?:Total Error Sum : ([-0-9.a-z]+)\tError Sum : ([-0-9.a-z]+)\t#Error : ([0-9]+)|"
      "no independent component found)\n\n");
  std::vector<AttemptText> attempts;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), block); it != std::sregex_iterator();
       ++it) {
    const std::smatch& match = *it;
    const int count = std::stoi(match[1]);
    AttemptText attempt = attempt_without_component(count);
    // Group 5 takes part only in the alternative with sums, so it tells the two endings apart.
    if (match[5].matched) {
      attempt.component_found = true;
      attempt.total_error_sum = match[3];
      attempt.error_sum = match[4];
      attempt.error_count = std::stoi(match[5]);
    }
    if (match[2].matched) {
      const std::string line = match[2];
      // Drops the newline that group 2 captured, since the writers below add their own.
      attempt.not_converged = line.substr(0, line.size() - 1);
    }
    attempts.push_back(attempt);
  }
  return attempts;
}

std::string expected_console_attempts(const std::vector<AttemptText>& attempts) {
  std::string text;
  for (const AttemptText& attempt : attempts) {
    text += "Number of ICs : " + std::to_string(attempt.component_count) + "\n";
    text += "separate ica : \n";
    if (!attempt.not_converged.empty()) text += attempt.not_converged + "\n";
    text += "Compute Error\n";
    if (attempt.component_found) {
      // One dot for each flagged element, then the sums: three errors give "...0.500000
      // 0.000000//". The count must not be negative, as the cast would make it a huge length.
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
    text += "Separate ICA\n";
    if (!attempt.not_converged.empty()) text += attempt.not_converged + "\n";
    text += "Compute Error\n";
    if (attempt.component_found) {
      // Unlike the console, the log gives the error count as a number and ends each attempt with a
      // blank line, which the parser requires.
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
