/*
 * Turns the arguments of a batch program into checked BatchOptions, or into an exit status with a
 * message. The answers come first, read by the dialogue's own rules, then the job count, the
 * memory limit and the settings of the search. The first fault found ends the parsing, so a
 * command line with several faults reports the earliest check that fails. Nothing is opened or
 * processed here: the directory and the limits are only handed on for run_batch_program to apply.
 */
#include "apps/batch_command_line.h"

#include <sstream>

#include "apps/batch_options.h"
#include "batch/cpu_count.h"
#include "files/text.h"
#include "process/blas_library.h"

namespace ica {

namespace {

// A number as the dialogue reads an answer, and nothing else around it.
std::optional<int> answer_of(const std::string& text) {
  std::istringstream in(text);
  int answer = 0;
  // Reading a number is not enough: the stream must also be at its end, so text left behind the
  // number makes the whole value invalid instead of being dropped.
  if (read_answer(in, answer) != AnswerReading::ok ||
      in.peek() != std::istream::traits_type::eof()) {
    return std::nullopt;
  }
  return answer;
}

}  // namespace

CommandLine<BatchOptions> parse_batch_command_line(int argc, const char* const* argv,
                                                   const ProgramText& program,
                                                   const std::vector<Question>& questions,
                                                   std::ostream& out, std::ostream& errors) {
  std::vector<Question> every_question = questions;
  every_question.push_back(kNonlinearityQuestion);
  const Arguments arguments =
      parse_arguments(argc, argv, program, batch_options(questions), out, errors);
  if (arguments.exit_status) return ended<BatchOptions>(*arguments.exit_status);
  auto refuse = [&](const std::string& message) {
    return refused<BatchOptions>(program, message, errors);
  };
  if (!arguments.operands.empty()) return refuse("extra operand '" + arguments.operands[0] + "'");
  CommandLine<BatchOptions> command_line;
  BatchOptions& options = command_line.options;

  RunParameters answers;
  std::vector<std::string> missing;
  for (const Question& question : every_question) {
    const std::optional<std::string> value = arguments.value(question.option);
    if (!value) {
      // Not refused at once, because giving no answer at all is valid too; only the count after
      // the loop tells the two cases apart.
      missing.push_back(std::string("--") + question.option);
      continue;
    }
    // The dialogue's own checks, so that an option refuses what an answer would.
    const std::optional<int> number = question.field == &RunParameters::nonlinearity
                                          ? nonlinearity_code(*value)
                                          : answer_of(*value);
    if (!number) {
      return refuse("invalid value '" + *value + "' for --" + question.option + ": " +
                    (question.field == &RunParameters::nonlinearity
                         ? "not pow3, tanh, gauss, skew, 10, 20, 30 or 40"
                         : "not a whole number that fits a signed 32-bit integer"));
    }
    answers.*question.field = *number;
  }
  // With five questions, five missing leaves options.answers unset and the dialogue asks; none
  // missing sets it; one to four missing is refused with their names. An invalid value has already
  // been refused inside the loop, before this count.
  if (missing.size() < every_question.size()) {
    if (!missing.empty()) {
      std::string names;
      for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
      return refuse("missing " + names + ": the answers are given all as options or none");
    }
    options.answers = answers;
  }

  // Every refusal of a value says what it is, the option and what the option needs.
  auto invalid = [&](const std::string& what, const std::string& value, const std::string& option,
                     const std::string& rule) {
    return refuse("invalid " + what + " '" + value + "': --" + option + " " + rule);
  };
  command_line.directory = arguments.value("directory");
  // A BLAS that takes one call at a time has no use for more workers.
  options.jobs = blas_takes_calls_side_by_side() ? available_cpu_count() : 1;
  if (const std::optional<std::string> jobs = arguments.value("jobs")) {
    const std::optional<int> count = parse_number<int>(*jobs);
    if (!count || *count < 1) {
      return invalid("job count", *jobs, "jobs", "needs a whole number of at least 1");
    }
    // An explicit count replaces the default even with a BLAS that takes one call at a time;
    // run_batch_program then lowers it to 1 and says so.
    options.jobs = *count;
  }
  if (const std::optional<std::string> limit = arguments.value("memory-limit")) {
    options.memory_limit = parse_memory_size(*limit);
    // The parsed size is stored before it is checked, and an empty one is refused here, so an
    // unset limit in the result means that the option was not given.
    if (!options.memory_limit) {
      return invalid("memory limit", *limit, "memory-limit",
                     "needs a whole number of bytes of at least 1, or of K, M or G (KiB, MiB, "
                     "GiB)");
    }
  }
  const Status settings =
      read_setting_options(setting_table(), arguments.options, options.settings);
  if (!settings.ok()) return refuse(settings.fault);
  command_line.quiet = arguments.has("quiet");
  // Set after read_setting_options has filled the same settings, so that --quiet has the last word
  // on the dots.
  options.settings.output.show_dots = !command_line.quiet;
  options.progress = arguments.has("progress");
  options.resume = arguments.has("resume");
  return command_line;
}

}  // namespace ica
