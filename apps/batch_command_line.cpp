#include "batch_command_line.h"

#include <vector>

#include "process_setup.h"

namespace ica {

namespace {

const std::vector<OptionSpec> kBatchOptions = {
    {"jobs", 'j', "N", "worker threads (default: every CPU available)"},
    {"memory-limit", 0, "SIZE",
     "memory the parallel batch may hold: bytes, or with K, M\n"
     "or G (default: half of what the process may use)"},
};

}  // namespace

CommandLine<BatchOptions> parse_batch_command_line(int argc, const char* const* argv,
                                                   const ProgramText& program, std::ostream& out,
                                                   std::ostream& errors) {
  const Arguments arguments = parse_arguments(argc, argv, program, kBatchOptions, out, errors);
  if (arguments.exit_status) return ended<BatchOptions>(*arguments.exit_status);
  auto refuse = [&](const std::string& message) {
    return refused<BatchOptions>(program, message, errors);
  };
  CommandLine<BatchOptions> command_line;
  if (!arguments.operands.empty()) return refuse("extra operand '" + arguments.operands[0] + "'");
  BatchOptions& options = command_line.options;
  options.jobs = available_cpu_count();
  if (const std::optional<std::string> jobs = arguments.value("jobs")) {
    const std::optional<int> count = parse_whole_number(*jobs);
    if (!count || *count < 1) {
      return refuse("invalid job count '" + *jobs + "': --jobs needs a whole number of at least 1");
    }
    options.jobs = *count;
  }
  if (const std::optional<std::string> limit = arguments.value("memory-limit")) {
    options.memory_limit = parse_memory_size(*limit);
    if (!options.memory_limit) {
      return refuse("invalid memory limit '" + *limit +
                    "': --memory-limit needs a whole number of bytes of at least 1, or of K, M "
                    "or G (KiB, MiB, GiB)");
    }
  }
  return command_line;
}

}  // namespace ica
