#include "apps/batch_main.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>

#include "apps/input_walk.h"
#include "apps/progress.h"
#include "batch/batch_checkpoint.h"
#include "batch/batch_lock.h"
#include "batch/freed_memory.h"
#include "batch/memory_budget.h"
#include "batch/parallel_batch.h"
#include "batch/stopped_run_recovery.h"
#include "files/checkpoint.h"
#include "files/durability.h"
#include "files/file_names.h"
#include "files/text.h"
#include "process/blas_library.h"
#include "search/generator.h"
#include "search/input_processing.h"

namespace ica {

const Question kStartFileIndexQuestion = {
    "start file index : ",
    "start file index",
    "start-index",
    "N",
    "first file index",
    &RunParameters::start_file_index,
    R"(The first index of the range; negative indices are fine:
.Pa {X_-1.txt} .
)"};
// "endex" is misspelt on purpose: the dialogue is kept byte for byte, as operators' scripts
// wait for its prompts and answer them.
const Question kEndFileIndexQuestion = {"end file endex : ",
                                        "end file endex",
                                        "end-index",
                                        "N",
                                        "last file index, included",
                                        &RunParameters::end_file_index,
                                        R"(The last index, included.
Below the start nothing is processed.
)"};
const Question kMinComponentCountQuestion = {
    "min component count : ",
    "min component count",
    "min-components",
    "N",
    "first component count tried (below 1: 1)",
    &RunParameters::min_component_count,
    R"(The first component count tried; below 1 the search starts at 1.
)"};
const Question kMaxComponentCountQuestion = {"max component count : ",
                                             "max component count",
                                             "max-components",
                                             "N",
                                             "last component count tried",
                                             &RunParameters::max_component_count,
                                             "The last component count tried.\n"};

const char* const kBatchExitStatuses =
    "  0  the batch ran; faults of single inputs are reported and skipped\n"
    "  1  an answer is not a number, does not fit a signed 32-bit integer, or names\n"
    "     an unknown non-linearity; nothing was processed\n"
    "  2  command-line error, a checkpoint that --resume cannot go on from, or\n"
    "     indices another batch in the directory is writing; nothing was processed\n";

namespace {

// Under ulimit -v or ulimit -d a worker whose BLAS buffer cannot be mapped waits forever: as many
// workers run as the limits leave room for, their buffers mapped before any input is read, and
// the calling thread alone (whose buffer the start mapped) when not two fit.
int jobs_within_process_limits(int jobs, const char* program) {
  if (jobs < 2) return jobs;
  const std::optional<MemorySize> room = room_under_process_limits();
  if (!room) return jobs;
  const MemorySize per_worker = blas_buffer_per_caller(blas_build()) + worker_thread_reserve();
  const int workers = map_blas_buffers(workers_within_room(jobs, *room, per_worker));
  if (workers >= jobs) return jobs;
  std::cerr << program << ": the process limits (ulimit -v, ulimit -d) leave room for "
            << (workers < 2 ? std::string("no two") : format_text("%d", workers))
            << " worker threads of " << memory_size_text(per_worker) << ": going on with "
            << (workers < 2 ? std::string("one job") : format_text("%d jobs", workers)) << "\n";
  return std::max(workers, 1);
}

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

// Where a batch starts: the first input with the library's state as it is, or where its
// checkpoint says a stopped run got to.
struct Start {
  std::optional<InputIndex> from;
  std::optional<GeneratorState> state;  // from the checkpoint
};

// The size of the first input's file, which stands for the batch's inputs; 0 when it is not a
// regular file.
std::uint64_t first_input_size(const Start& start) {
  if (!start.from) return 0;
  const std::string name = input_names(*start.from).input_matrix;
  std::error_code error;
  if (!std::filesystem::is_regular_file(name, error)) return 0;
  const std::uintmax_t size = std::filesystem::file_size(name, error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

// The lock of the inputs of `parameters`; prints why the batch may not run, or runs without one.
std::optional<BatchLock> lock_inputs(const RunParameters& parameters, const BatchProgram& program) {
  BatchLocking locking = lock_batch_inputs(parameters.start_file_index, parameters.end_file_index);
  if (!locking.fault.empty()) {
    std::cerr << program.text.name << ": " << locking.fault << "\n";
    return std::nullopt;
  }
  return std::move(locking.lock);
}

void walk_inputs(const InputWalk& walk, const Start& start, const InputSettings& given,
                 const BatchOptions& options, BatchCheckpoint& record, ProgressLine* progress,
                 const std::string& program_name) {
  InputSettings settings = given;
  // Lines come from the workers of a parallel batch too; each is written whole, and never into
  // the progress line, which the same stream redraws.
  auto line_lock = std::make_shared<std::mutex>();
  auto tell = [progress, line_lock](const std::string& line) {
    const std::lock_guard<std::mutex> lock(*line_lock);
    if (progress != nullptr) {
      progress->show_message(line);
    } else {
      std::cerr << line << std::flush;
    }
  };
  settings.warn = [tell, program_name](const std::string& warning) {
    tell(program_name + ": warning: " + warning + "\n");
  };
  const InputSource source = walk_source(walk, start.from, settings.search.options.seed);
  // Both walks tell of every input once, in walk order.
  std::optional<InputIndex> next = start.from;
  auto after_input = [&](const GeneratorState& state, int attempts) {
    if (progress != nullptr) progress->input_done(attempts);
    next = input_after(walk, *next);
    // What the checkpoint calls complete is on the console too.
    const Status saved = record_after_input(record, next, state, std::cout);
    if (!saved.ok()) tell(record.checkpoint.program + ": " + saved.fault + "\n");
  };
  if (start.state) use_generator_state(*start.state);
  if (options.jobs > 1) {
    BatchSettings batch;
    batch.jobs = options.jobs;
    // The default is taken of what the system has left, which excludes what the process holds.
    // Under the process limits the workers' stacks and heaps take their room as they start, and
    // what they leave bounds a budget of --memory-limit too.
    const MemorySize default_budget =
        default_memory_budget(static_cast<MemorySize>(options.jobs) * worker_thread_reserve());
    batch.memory_budget = default_budget;
    if (options.memory_limit) {
      batch.memory_limit = options.memory_limit;
      batch.memory_budget = budget_within_limit(*options.memory_limit);
      if (room_under_process_limits()) {
        batch.memory_budget = std::min(batch.memory_budget, default_budget);
      }
    }
    // One arena holds what the limit counts, and reuses the blocks of large inputs.
    if (options.memory_limit || inputs_outgrow_thread_heaps(first_input_size(start))) {
      share_freed_memory_between_threads();
    }
    batch.tell = [&](const std::string& line) {
      tell(record.checkpoint.program + ": " + line + "\n");
    };
    if (progress != nullptr) {
      batch.head_listener = [progress](const InputNames& names, int component_count,
                                       int attempts_done) {
        progress->attempt_running(names.input_matrix, component_count, attempts_done);
      };
    }
    run_parallel_batch(source, settings, std::cout, batch, [&](const FinishedInput& finished) {
      after_input(*finished.state_after, finished.attempts);
    });
    return;
  }
  WalkInput input;
  while (source(input)) {
    if (input.start) use_generator_state(*input.start);
    InputWork work = work_on_the_spot(input.names, settings);
    if (progress != nullptr) {
      work.attempt = [progress, separate = work.attempt, name = input.names.input_matrix,
                      attempts_done = 0](const itpp::mat& x, int component_count) mutable {
        progress->attempt_running(name, component_count, attempts_done);
        SharedOutcome outcome = separate(x, component_count);
        ++attempts_done;
        return outcome;
      };
    }
    const int attempts = process_input(input.names, settings, std::cout, work);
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
      "data, or every input runs to its row count. --relative-threshold follows\n"
      "each channel's own scale instead.\n"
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
  if (const std::optional<int> refused =
          enter_directory(program.text, command_line.directory, std::cerr)) {
    return *refused;
  }
  reuse_freed_matrix_memory();
  use_one_blas_thread();
  if (options.jobs > 1 && !blas_takes_calls_side_by_side()) {
    // Not refused: the batch runs, at the speed of one worker, with the right results.
    std::cerr << program.text.name << ": the BLAS in use takes no calls from threads side by "
              << "side (OpenBLAS's serial build); running one job\n";
    options.jobs = 1;
  }
  options.jobs = jobs_within_process_limits(options.jobs, program.text.name);

  // With the answers as options, a batch whose inputs another is writing stops before any output.
  std::optional<BatchLock> lock;
  if (options.answers) {
    lock = lock_inputs(*options.answers, program);
    if (!lock) return kExitUsage;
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
    lock = lock_inputs(parameters, program);
    if (!lock) return kExitUsage;
  }

  const InputSettings settings = input_settings(parameters, options, program);
  const InputWalk walk = walk_of(parameters, program.grid);
  BatchCheckpoint record;
  record.name = checkpoint_name(parameters.start_file_index, parameters.end_file_index);
  record.checkpoint.program = program.text.name;
  record.checkpoint.answers = answers_text(parameters, program);
  // Every setting that changes a file, the same however it was typed: a resumed batch must go on
  // with all of them as they were.
  record.checkpoint.settings = checkpoint_settings_text({settings.search.options, settings.output});
  Start start{first_input(walk), std::nullopt};
  if (options.resume) {
    const ResumePoint point =
        resume_point(record, [&walk](const InputIndex& where) { return walk_holds(walk, where); });
    if (!point.fault.empty()) {
      std::cerr << program.text.name << ": " << point.fault << "\n";
      return kExitUsage;
    }
    if (point.next) start = {point.next, point.state};
  }
  recover_stopped_runs(parameters.start_file_index, parameters.end_file_index, std::cout);

  {
    std::unique_ptr<ProgressLine> progress;
    if (options.progress || progress_by_default()) {
      progress = std::make_unique<ProgressLine>(std::cerr, input_count(walk),
                                                start.from ? inputs_before(walk, *start.from) : 0);
    }
    walk_inputs(walk, start, settings, options, record, progress.get(), program.text.name);
  }
  // What the batch wrote since its last checkpoint is on the disk before the checkpoint goes: a
  // batch that ended lost nothing to a power loss.
  if (const Status synced = sync_file_system_of(record.name); !synced.ok()) {
    std::cerr << program.text.name << ": cannot sync the results to the disk: " << synced.fault
              << "\n";
  } else {
    remove_finished_checkpoint(record);
  }
  // Before the closing wait: a batch waiting for Enter holds no inputs.
  lock->mark_finished();
  lock->release();
  print_closing_banner(std::cout);
  if (!options.answers) wait_for_enter(std::cin);
  return kExitSuccess;
}

}  // namespace ica
