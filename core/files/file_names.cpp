#include "files/file_names.h"

#include <unistd.h>

#include <tuple>

#include "files/text.h"

namespace ica {

namespace {

const char* const kLogPrefix = "Log_";
const char* const kTextSuffix = ".txt";

std::string numbers_of(const InputIndex& where) {
  return where.coord ? format_text("%d_%d", where.index, *where.coord)
                     : format_text("%d", where.index);
}

}  // namespace

InputNames input_names(const InputIndex& where) {
  const std::string numbers = numbers_of(where);
  return {"X_" + numbers + kTextSuffix, kLogPrefix + numbers + kTextSuffix,
          "A_" + numbers + kTextSuffix, "S_" + numbers + kTextSuffix, "W_" + numbers + kTextSuffix};
}

std::string partial_name(const std::string& result_name) {
  return result_name + ".partial";
}

std::string unique_partial_name(const std::string& output_name, int attempt) {
  const std::string name = partial_name(output_name) + "-" + std::to_string(::getpid());
  return attempt == 0 ? name : name + "-" + std::to_string(attempt);
}

std::string replaced_name(const std::string& result_name) {
  return result_name + ".replaced";
}

std::string checkpoint_name(int start, int end) {
  return format_text("Checkpoint_%d_%d.txt", start, end);
}

std::vector<std::string> result_names(const InputNames& names) {
  return {names.mixing_result, names.component_result, names.unmixing_result};
}

std::vector<std::string> unfinished_names(const std::string& result_name) {
  return {partial_name(result_name), replaced_name(result_name)};
}

std::vector<std::string> every_file_of(const InputNames& names) {
  std::vector<std::string> files = {names.input_matrix, names.run_log};
  for (const std::string& result : result_names(names)) {
    files.push_back(result);
    for (const std::string& left : unfinished_names(result)) files.push_back(left);
  }
  return files;
}

std::optional<InputIndex> input_of_log_name(const std::string& log_name) {
  const std::string prefix = kLogPrefix;
  const std::string suffix = kTextSuffix;
  if (log_name.size() <= prefix.size() + suffix.size() ||
      log_name.compare(0, prefix.size(), prefix) != 0 ||
      log_name.compare(log_name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  const std::string numbers =
      log_name.substr(prefix.size(), log_name.size() - prefix.size() - suffix.size());
  // A minus sign follows the underscore only as the sign of the coordinate.
  const std::size_t separator = numbers.find('_');
  InputIndex where;
  const std::optional<int> index = parse_printed_int(numbers.substr(0, separator));
  if (!index) return std::nullopt;
  where.index = *index;
  if (separator != std::string::npos) {
    where.coord = parse_printed_int(numbers.substr(separator + 1));
    if (!where.coord) return std::nullopt;
  }
  if (input_names(where).run_log != log_name) return std::nullopt;
  return where;
}

bool comes_before(const InputIndex& left, const InputIndex& right) {
  return std::make_tuple(left.coord.has_value(), left.index, left.coord.value_or(0)) <
         std::make_tuple(right.coord.has_value(), right.index, right.coord.value_or(0));
}

}  // namespace ica
