/*
 * Builds the names that tie matrices, logs and results to an input's numbers, and reads those
 * numbers back out of a name. Both directions go through numbers_of(), and a name is accepted only
 * when formatting its numbers again gives the same text. Nothing here touches the disk.
 */
#include "files/file_names.h"

#include <unistd.h>

#include <tuple>

#include "files/text.h"

namespace ica {

namespace {

const char* const kInputPrefix = "X_";
const char* const kLogPrefix = "Log_";
const char* const kResultPrefixes[] = {"A_", "S_", "W_"};  // mixing, components, separating
const char* const kTextSuffix = ".txt";

std::string numbers_of(const InputIndex& where) {
  return where.coord ? format_text("%d_%d", where.index, *where.coord)
                     : format_text("%d", where.index);
}

// The input of a name the programs write as `prefix`, the numbers as "%d" prints them and ".txt".
std::optional<InputIndex> input_of_name(const std::string& prefix, const std::string& name) {
  const std::string suffix = kTextSuffix;
  // The "<=" demands at least one character between prefix and suffix, so the lengths subtracted
  // below cannot wrap: "Log_.txt" has 8 characters, 4 + 4, and is turned away.
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  const std::string numbers =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // A minus sign follows the underscore only as the sign of the coordinate.
  const std::size_t separator = numbers.find('_');
  InputIndex where;
  const std::optional<int> index = parse_printed_int(numbers.substr(0, separator));
  if (!index) return std::nullopt;
  where.index = *index;
  if (separator != std::string::npos) {
    where.coord = parse_printed_int(numbers.substr(separator + 1));
    // A second number that does not parse refuses the whole name; it must not pass for the
    // single-index input.
    if (!where.coord) return std::nullopt;
  }
  // Catches a spelling that parses but is not what "%d" prints: were "07" read as 7, the rebuilt
  // "Log_7.txt" would differ from "Log_07.txt".
  if (prefix + numbers_of(where) + suffix != name) return std::nullopt;
  return where;
}

}  // namespace

InputNames input_names(const InputIndex& where) {
  const std::string numbers = numbers_of(where);
  // Filled by position in the order of the InputNames fields; all are strings, so a reordered
  // field would swap names without a compile error.
  return {kInputPrefix + numbers + kTextSuffix, kLogPrefix + numbers + kTextSuffix,
          kResultPrefixes[0] + numbers + kTextSuffix, kResultPrefixes[1] + numbers + kTextSuffix,
          kResultPrefixes[2] + numbers + kTextSuffix};
}

std::string directory_of(const std::string& file_name) {
  const std::size_t slash = file_name.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/b.txt" the substring would be empty, hence the root case; "a/b.txt" gives "a".
  return slash == 0 ? "/" : file_name.substr(0, slash);
}

std::string directory_prefix(const std::string& file_name) {
  const std::size_t slash = file_name.rfind('/');
  return slash == std::string::npos ? "" : file_name.substr(0, slash + 1);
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

std::string batch_lock_name() {
  return ".ica_batch.lock";
}

std::vector<std::string> result_names(const InputNames& names) {
  return {names.mixing_result, names.component_result, names.unmixing_result};
}

std::vector<std::string> unfinished_names(const std::string& result_name) {
  return {partial_name(result_name), replaced_name(result_name)};
}

// Gives 11 names: the matrix, the log, and three for each of the three results.
std::vector<std::string> every_file_of(const InputNames& names) {
  std::vector<std::string> files = {names.input_matrix, names.run_log};
  for (const std::string& result : result_names(names)) {
    files.push_back(result);
    for (const std::string& left : unfinished_names(result)) files.push_back(left);
  }
  return files;
}

std::optional<InputIndex> input_of_unfinished_result(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  // "A_7.txt.partial" is cut to "A_7.txt" and matches when rebuilt. A finished "A_7.txt" is cut to
  // "A_7" and does not, so it never passes for a leftover; nor does a unique_partial_name(), which
  // ends in the process id.
  const std::string result = name.substr(0, dot);
  if (name != partial_name(result) && name != replaced_name(result)) return std::nullopt;
  for (const char* prefix : kResultPrefixes) {
    const std::optional<InputIndex> where = input_of_name(prefix, result);
    if (where) return where;
  }
  return std::nullopt;
}

std::optional<InputIndex> input_of_log_name(const std::string& log_name) {
  return input_of_name(kLogPrefix, log_name);
}

bool comes_before(const InputIndex& left, const InputIndex& right) {
  // False sorts before true, so index 9 without a coordinate precedes index 1 with one. The 0
  // stands in only when both sides lack a coordinate, and so never decides the order.
  return std::make_tuple(left.coord.has_value(), left.index, left.coord.value_or(0)) <
         std::make_tuple(right.coord.has_value(), right.index, right.coord.value_or(0));
}

}  // namespace ica
