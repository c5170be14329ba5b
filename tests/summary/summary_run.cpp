/*
 * Starts the ica_summary binary through run_with_search_path and copies its console text, error
 * text and exit status into a SummaryRun.
 */
#include "summary_run.h"

#include "program_run.h"

namespace ica {

SummaryRun run_summary(const std::filesystem::path& directory,
                       const std::vector<std::string>& arguments, const std::string& search_path) {
  const ProgramRun run = run_with_search_path(ICA_SUMMARY_PATH, directory, arguments, search_path);
  return {run.console, run.errors, run.exit_status};
}

}  // namespace ica
