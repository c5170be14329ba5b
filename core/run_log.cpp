/*
 * Sends the progress and failure messages of a run to a console stream and to a log file that
 * RunLog owns. Most trace functions format a console wording and a log wording and pass both to
 * the local trace helper, which prints one and hands the other to RunLog::write. Log text may sit
 * in the stdio buffer until flush_reporting or the destructor pushes it out. A log without a file
 * drops its text silently, and only flush makes that visible.
 */
#include "run_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <utility>

#include "text.h"

namespace ica {

namespace {

void trace(RunLog& log, std::ostream& console, const std::string& console_text,
           const std::string& log_text) {
  console << console_text;
  log.write(log_text);
}

void trace(RunLog& log, std::ostream& console, const std::string& text) {
  trace(log, console, text, text);
}

}  // namespace

// name_ must be declared before file_ in the class, since the open reads name_ and members
// initialise in declaration order. Mode "w" empties an existing log.
RunLog::RunLog(std::string name) : name_(std::move(name)), file_(std::fopen(name_.c_str(), "w")) {
  write("ICA log file of ");
}

RunLog::~RunLog() {
  if (file_ != nullptr) std::fclose(file_);
}

// The source is left with a null file, so only one of the two destructors closes it.
RunLog::RunLog(RunLog&& other) noexcept
    : name_(std::move(other.name_)), file_(std::exchange(other.file_, nullptr)) {}

RunLog& RunLog::operator=(RunLog&& other) noexcept {
  // Self-assignment would otherwise close the file and then keep the dead pointer.
  if (this != &other) {
    if (file_ != nullptr) std::fclose(file_);
    name_ = std::move(other.name_);
    file_ = std::exchange(other.file_, nullptr);
  }
  return *this;
}

// The length is passed because a string_view need not end in a null character. A short write is
// not noticed here but through the error flag in flush.
void RunLog::write(std::string_view text) {
  if (file_ != nullptr) std::fwrite(text.data(), 1, text.size(), file_);
}

bool RunLog::flush() {
  if (file_ == nullptr) return false;
  // Buffered writes fail only when flushed, so the error flag is read after the flush.
  const bool written = std::fflush(file_) == 0 && !std::ferror(file_);
  // The error flag is sticky: left set, one failure would make every later flush return false.
  std::clearerr(file_);
  return written;
}

void trace_log_not_created(std::ostream& console, const std::string& log_name) {
  console << format_text("cannot create log  [ %s ]\n", log_name.c_str());
}

void trace_log_not_written(std::ostream& console, const std::string& log_name) {
  console << format_text("cannot write log  [ %s ]\n", log_name.c_str());
}

void trace_input_missing(RunLog& log, std::ostream& console, const std::string& input_name) {
  trace(log, console, format_text("cannot open  [ %s ]\n", input_name.c_str()),
        format_text("cannot open [ %s ]\n", input_name.c_str()));
}

void trace_input_opened(RunLog& log, std::ostream& console, const std::string& input_name,
                        int nonlinearity) {
  trace(log, console, format_text("[ %s ]\n", input_name.c_str()),
        format_text("[ %s ]\n\nnonlinearity function : %d\n", input_name.c_str(), nonlinearity));
}

void trace_input_unreadable(RunLog& log, std::ostream& console, const std::string& input_name,
                            const std::string& fault) {
  trace(log, console, format_text("cannot read  [ %s ] : %s\n", input_name.c_str(), fault.c_str()),
        format_text("cannot read [ %s ] : %s\n", input_name.c_str(), fault.c_str()));
}

void trace_input_empty(RunLog& log, std::ostream& console, const std::string& input_name) {
  trace(log, console,
        format_text("cannot separate  [ %s ] : matrix is empty\n", input_name.c_str()),
        format_text("cannot separate [ %s ] : matrix is empty\n", input_name.c_str()));
}

void trace_attempt_started(RunLog& log, std::ostream& console, int component_count) {
  trace(log, console, format_text("Number of ICs : %d\n", component_count));
  trace(log, console, "separate ica : \n", "Separate ICA\n");
}

void trace_attempt_separated(RunLog& log, std::ostream& console) {
  trace(log, console, "Compute Error\n");
}

void trace_no_component(RunLog& log, std::ostream& console) {
  trace(log, console, "no independent component found\n", "no independent component found\n\n");
}

// The count must not be negative, as it becomes the length of the dot string. With 3 flagged
// elements, a total of 0.5 and a flagged sum of 0.25, the console shows "...0.500000  0.250000//".
void trace_attempt_totals(RunLog& log, std::ostream& console, const ReconstructionError& error) {
  // One dot per flagged element, then the sums on the same line.
  trace(log, console,
        std::string(static_cast<std::size_t>(error.error_count), '.') +
            format_text("%f  %f//\n", error.total_error_sum, error.error_sum),
        format_text("Total Error Sum : %lf\tError Sum : %lf\t#Error : %d\n\n",
                    error.total_error_sum, error.error_sum, error.error_count));
}

void trace_result_not_written(RunLog& log, std::ostream& console, const std::string& result_name) {
  trace(log, console, format_text("cannot write  [ %s ]\n", result_name.c_str()),
        format_text("cannot write [ %s ]\n", result_name.c_str()));
}

// The failure goes to the console alone, as the log is what could not be written.
void flush_reporting(RunLog& log, std::ostream& console) {
  if (!log.flush()) trace_log_not_written(console, log.name());
}

}  // namespace ica
