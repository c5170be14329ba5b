#include "apps/batch_main.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

#include "apps/input_walk.h"
#include "apps/progress.h"
#include "batch/memory_budget.h"
#include "batch/parallel_batch.h"
#include "batch/process_setup.h"
#include "files/checkpoint.h"
#include "files/text.h"
#include "search/generator.h"
#include "search/input_processing.h"

namespace ica {

const Question kStartFileIndexQuestion = {"start file index : ", "start file index",
                                          "start-index",         "N",
                                          "first file index",    &RunParameters::start_file_index};
const Question kEndFileIndexQuestion = {
    "end file endex : ",           "end file endex", "end-index", "N", "last file index, included",
    &RunParameters::end_file_index};
const Question kMinComponentCountQuestion = {"min component count : ",
                                             "min component count",
                                             "min-components",
                                             "N",
                                             "first component count tried (below 1: 1)",
                                             &RunParameters::min_component_count};
const Question kMaxComponentCountQuestion = {"max component count : ",
                                             "max component count",
                                             "max-components",
                                             "N",
                                             "last component count tried",
                                             &RunParameters::max_component_count};

const char* const kBatchExitStatuses =
    "  0  the batch ran; faults of single inputs are reported and skipped\n"
    "  1  an answer is not a number, does not fit a signed 32-bit integer, or names\n"
    "     an unknown non-linearity; nothing was processed\n"
    "  2  command-line error, or a checkpoint that --resume cannot go on from\n";

namespace {

// Checkpoints are written after inputs that are complete, but not more often than this: each is
// a file written and renamed, which would slow a batch of many small inputs, and a stopped run
// that resumes redoes at most what this interval held.
constexpr std::chrono::milliseconds kCheckpointInterval{10};

std::string answers_text(const RunParameters& parameters, const BatchProgram& program) {
  std::string text;
  for (const Question& question : program.questions) {
    text += std::to_string(parameters.*question.field) + " ";
  }
  return text + std::to_string(parameters.nonlinearity);
}

InputSettings input_settings(const RunParameters& parameters, const BatchOptions& options,
                             const BatchProgram& program) {
  InputSettings settings;
  SearchSettings& search = settings.search;
  search.min_component_count = parameters.min_component_count;
  search.max_component_count = parameters.max_component_count;
  search.nonlinearity = parameters.nonlinearity;
  search.program_approach = program.approach;
  search.options = options.settings.search;
  // The program's own approach, asked for, is no setting of its own: nothing records it.
  if (search.options.approach == program.approach) search.options.approach.reset();
  settings.output = options.settings.output;
  return settings;
}

// What the batch records in its checkpoint after each input that is complete.
struct CheckpointRecord {
  std::string name;
  Checkpoint checkpoint;
  std::chrono::steady_clock::time_point written;  // the first complete input is recorded at once
  bool ours = false;  // this run wrote it or resumed from it, and removes it at its end
  bool fault_told = false;

  // Returns what standard error is to show: the first fault, once.
  std::string after_input(const std::optional<InputIndex>& next, const GeneratorState& state) {
    // After the last input nothing is left to resume; the finished batch removes the file.
    if (!next) return "";
    const auto now = std::chrono::steady_clock::now();
    if (now - written < kCheckpointInterval) return "";
    checkpoint.next = *next;
    checkpoint.state = state;
    // What the checkpoint calls complete is on the console too.
    std::cout << std::flush;
    const Status saved = write_checkpoint(name, checkpoint);
    written = now;
    ours = ours || saved.ok();
    if (saved.ok() || fault_told) return "";
    fault_told = true;
    return checkpoint.program + ": cannot write the checkpoint " + name + ": " + saved.fault + "\n";
  }
};

// Where a batch starts: the first input with the library's state as it is, or where its
// checkpoint says a stopped run got to. A fault when the checkpoint is of another batch.
struct Start {
  std::optional<InputIndex> from;
  std::optional<GeneratorState> state;  // from the checkpoint
  std::string fault;
};

// Marks the record ours when the batch resumes from it.
Start resumed_start(CheckpointRecord& record, const InputWalk& walk, bool resume) {
  Start start{first_input(walk), std::nullopt, ""};
  if (!resume) return start;
  const std::optional<std::string> text = read_text_file(record.name);
  if (!text) return start;
  const CheckpointReading reading = read_checkpoint(*text);
  const Checkpoint& found = reading.checkpoint;
  const Checkpoint& expected = record.checkpoint;
  std::string reason;
  if (!reading.fault.empty()) {
    reason = reading.fault;
  } else if (found.program != expected.program) {
    reason = "it is the checkpoint of " + found.program + ", not of " + expected.program;
  } else if (found.answers != expected.answers) {
    reason = "its batch had the answers " + found.answers + ", not " + expected.answers;
  } else if (found.settings != expected.settings) {
    reason = "its batch had the settings " + found.settings + ", not " + expected.settings;
  } else if (!walk_holds(walk, found.next)) {
    reason = "its next input is not in the range";
  }
  if (!reason.empty()) {
    start.fault = "cannot resume from " + record.name + ": " + reason;
    return start;
  }
  start.from = found.next;
  start.state = found.state;
  record.ours = true;
  return start;
}

void walk_inputs(const InputWalk& walk, const Start& start, const InputSettings& settings,
                 const BatchOptions& options, CheckpointRecord& record, ProgressLine* progress) {
  const InputSource source = walk_source(walk, start.from, settings.search.options.seed);
  // Both walks tell of every input once, in walk order.
  std::optional<InputIndex> next = start.from;
  auto after_input = [&](const GeneratorState& state, int attempts) {
    if (progress != nullptr) progress->input_done(attempts);
    next = input_after(walk, *next);
    const std::string fault = record.after_input(next, state);
    if (fault.empty()) return;
    // Not written into the progress line, which the same stream redraws.
    if (progress != nullptr) {
      progress->show_message(fault);
    } else {
      std::cerr << fault;
    }
  };
  if (start.state) use_generator_state(*start.state);
  if (options.jobs > 1) {
    BatchSettings batch;
    batch.jobs = options.jobs;
    // The default is taken of what the system has left, which excludes what the process holds.
    batch.memory_budget =
        options.memory_limit ? budget_within_limit(*options.memory_limit) : default_memory_budget();
    run_parallel_batch(source, settings, std::cout, batch, [&](const FinishedInput& finished) {
      after_input(*finished.state_after, finished.attempts);
    });
    return;
  }
  WalkInput input;
  while (source(input)) {
    if (input.start) use_generator_state(*input.start);
    const int attempts = process_input(input.names, settings, std::cout);
    after_input(generator_state(), attempts);
  }
}

// What --help says after the options: the questions as asked, spelled by the dialogue, what both
// programs say of the answers and the threshold, then the program's own files and examples.
std::string help_details(const BatchProgram& program) {
  std::string text =
      "Without the answers as options the program asks on standard input, in order:\n";
  auto line = [&text](std::string question, const char* help) {
    while (!question.empty() && question.front() == ' ') question.erase(0, 1);
    while (!question.empty() && question.back() == ' ') question.pop_back();
    text += format_text("  %-23s%s\n", question.c_str(), help);
  };
  for (const Question& question : program.questions) line(question.text, question.help);
  // Typed, the answer is the menu's code; a name is for the option.
  line(kNonlinearityQuestion.text, "non-linearity: 10 pow3, 20 tanh, 30 gauss, 40 skew");
  text +=
      "Answers may stand on one line, separated by blanks; at the end the program\n"
      "waits for Enter. Given all as options, nothing is asked or waited for.\n"
      "\n"
      "The threshold is absolute, in the data's units: set it above the noise of the\n"
      "data, or every input runs to its row count.\n"
      "\n";
  return text + program.text.details;
}

}  // namespace

int run_batch_program(int argc, char** argv, const BatchProgram& program) {
  const std::string details = help_details(program);
  ProgramText text = program.text;
  text.details = details.c_str();
  const CommandLine<BatchOptions> command_line =
      parse_batch_command_line(argc, argv, text, program.questions, std::cout, std::cerr);
  if (command_line.exit_status) return *command_line.exit_status;
  BatchOptions options = command_line.options;
  if (options.directory && ::chdir(options.directory->c_str()) != 0) {
    return refuse_command_line(
        program.text, "cannot change to " + *options.directory + ": " + std::strerror(errno),
        std::cerr);
  }
  reuse_freed_matrix_memory();
  use_one_blas_thread();
  if (options.jobs > 1 && !blas_takes_calls_side_by_side()) {
    // Not refused: the batch runs, at the speed of one worker, with the right results.
    std::cerr << program.text.name << ": the BLAS in use takes no calls from threads side by "
              << "side (OpenBLAS's serial build); running one job\n";
    options.jobs = 1;
  }

  print_opening_banner(std::cout);
  RunParameters parameters;
  if (options.answers) {
    parameters = *options.answers;
  } else {
    const Answers answers = ask_questions(std::cin, std::cout, program.questions);
    if (!answers.fault.empty()) {
      std::cout << answers.fault << "\n";
      print_closing_banner(std::cout);
      wait_for_enter(std::cin);
      return kExitFailure;
    }
    parameters = answers.parameters;
  }

  const InputSettings settings = input_settings(parameters, options, program);
  const InputWalk walk = walk_of(parameters, program.grid);
  CheckpointRecord record;
  record.name = checkpoint_name(parameters.start_file_index, parameters.end_file_index);
  record.checkpoint.program = program.text.name;
  record.checkpoint.answers = answers_text(parameters, program);
  // Every setting that changes a file, the same however it was typed: a resumed batch must go on
  // with all of them as they were.
  record.checkpoint.settings = checkpoint_settings_text({settings.search.options, settings.output});
  const Start start = resumed_start(record, walk, options.resume);
  if (!start.fault.empty()) {
    std::cerr << program.text.name << ": " << start.fault << "\n";
    return kExitUsage;
  }

  {
    std::unique_ptr<ProgressLine> progress;
    if (options.progress || progress_by_default()) {
      progress = std::make_unique<ProgressLine>(std::cerr, input_count(walk),
                                                start.from ? inputs_before(walk, *start.from) : 0);
    }
    walk_inputs(walk, start, settings, options, record, progress.get());
  }
  // The checkpoint of another batch of the same range stays, unless this one replaced it.
  if (record.ours) std::remove(record.name.c_str());
  print_closing_banner(std::cout);
  if (!options.answers) wait_for_enter(std::cin);
  return kExitSuccess;
}

}  // namespace ica
