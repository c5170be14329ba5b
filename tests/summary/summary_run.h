// Running ica_summary in a scratch directory with arguments and a chosen PATH.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ica {

struct SummaryRun {
  std::string output;  // standard output
  std::string errors;  // standard error
  int exit_status = -1;
};

SummaryRun run_summary(const std::filesystem::path& directory,
                       const std::vector<std::string>& arguments, const std::string& search_path);

}  // namespace ica
