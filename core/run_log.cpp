#include "run_log.h"

#include "text.h"

namespace ica {

std::FILE* create_run_log(const std::string& name) {
  std::FILE* log = std::fopen(name.c_str(), "w");
  if (log != nullptr) write_log_text(log, "ICA log file of ");
  return log;
}

std::FILE* reopen_run_log(const std::string& name) {
  return std::fopen(name.c_str(), "a");
}

void write_log_text(std::FILE* log, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), log);
}

bool close_run_log(std::FILE* log) {
  // Buffered writes fail only when flushed, so the error flag is read after the flush.
  const bool written = std::fflush(log) == 0 && !std::ferror(log);
  return std::fclose(log) == 0 && written;
}

std::string log_totals_line(const ReconstructionError& error) {
  return format_text("Total Error Sum : %lf\tError Sum : %lf\t#Error : %d\n\n",
                     error.total_error_sum, error.error_sum, error.error_count);
}

}  // namespace ica
