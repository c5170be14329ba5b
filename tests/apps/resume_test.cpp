// A stopped batch loses nothing: runs killed at exact steps of their writing and then resumed
// leave every file, and show the console text from the first input not yet complete on, as a
// run never stopped does; a checkpoint of another batch is refused and nothing is touched.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "files/checkpoint.h"
#include "files/file_names.h"
#include "search/generator.h"
#include "support/batch_programs.h"
#include "support/mixtures.h"
#include "support/program_run.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

// What a test needs to start a batch, write its inputs and find its checkpoint. The program is
// held by reference, so it must outlive this.
struct ResumedBatch {
  const TestedBatchProgram& program;
  std::vector<std::string> answers;  // as options
  std::vector<std::string> inputs;   // the input file names
  const char* checkpoint;
};

// Eight inputs, X_1.txt to X_8.txt; the checkpoint's name is made of the first and last index.
ResumedBatch single_index_batch() {
  ResumedBatch batch{kTestedIcaBatch,
                     {"--start-index=1", "--end-index=8", "--min-components=1",
                      "--max-components=4", "--nonlinearity=tanh"},
                     {},
                     "Checkpoint_1_8.txt"};
  // The empty second part of the key stands for an input without a coordinate.
  for (int index = 1; index <= 8; ++index)
    batch.inputs.push_back(input_names({index, {}}).input_matrix);
  return batch;
}

// Four indices with two coordinates each are eight inputs as well. The coordinates do not show in
// the checkpoint's name, which has the indices alone.
ResumedBatch grid_batch() {
  ResumedBatch batch{kTestedIcaCoordBatch,
                     {"--start-index=1", "--end-index=4", "--start-coord=0", "--end-coord=1",
                      "--min-components=1", "--max-components=4", "--nonlinearity=tanh"},
                     {},
                     "Checkpoint_1_4.txt"};
  for (int index = 1; index <= 4; ++index) {
    // The coordinate runs fastest, so the first name is X_1_0.txt, which the test below takes as
    // the batch's first input.
    for (int coord = 0; coord <= 1; ++coord) {
      batch.inputs.push_back(input_names({index, coord}).input_matrix);
    }
  }
  return batch;
}

// The contents depend only on an input's place in the list, so two directories written for the
// same batch start out equal and their results can be compared.
void write_inputs(const ResumedBatch& batch, const fs::path& directory) {
  int variant = 0;
  for (const std::string& name : batch.inputs) {
    ++variant;
    // Variants count from 1, so the sizes alternate 4, 3, 4, 3 and neighbouring inputs differ in
    // shape.
    write_file(directory / name,
               matrix_file_text(mixture(3 + variant % 2, 3 + variant % 2, 6000, variant)));
  }
}

// Runs the batch, killed just before its `rename`-th rename; false when it ended before.
bool run_killed(const ResumedBatch& batch, const fs::path& directory,
                const std::vector<std::string>& arguments, int rename) {
  // A sanitizer's runtime wants to come first; the preloaded library does. The options the
  // sanitizer build runs with stay.
  const char* const sanitizer_options = std::getenv("ASAN_OPTIONS");
  // What the environment already sets comes first, joined by a colon: a=1 becomes
  // ASAN_OPTIONS=a=1:verify_asan_link_order=0. Without it only the last part is passed.
  const std::string asan_options =
      std::string("ASAN_OPTIONS=") +
      (sanitizer_options != nullptr ? std::string(sanitizer_options) + ":" : "") +
      "verify_asan_link_order=0";
  // The preloaded library learns from the environment at which rename to kill, so the program
  // itself needs no switch for it.
  RunningProgram running =
      start_program(batch.program.path, directory, "", RunAs::test_user, arguments,
                    {"LD_PRELOAD=" ICA_KILL_AT_RENAME_LIBRARY,
                     "ICA_KILL_AT_RENAME=" + std::to_string(rename), asan_options});
  // Only death by SIGKILL counts as killed; a run that ended by itself, even with an error, gives
  // false.
  return finish_program(running).exit_status == 128 + SIGKILL;
}

// The name of the input a checkpoint says comes next; nullopt without a checkpoint.
std::optional<std::string> next_input_of(const fs::path& checkpoint, bool grid) {
  if (!fs::exists(checkpoint)) return std::nullopt;
  const std::string text = read_file(checkpoint);
  const std::string key = "next input : ";
  const std::size_t at = text.find(key);
  EXPECT_NE(at, std::string::npos) << text;
  // Cuts out the rest of the key's line: "next input : 5" gives X_5.txt. For the grid the line
  // holds index and coordinate, and the space between them becomes an underscore, so "2 1" gives
  // X_2_1.txt.
  std::string numbers = text.substr(at + key.size());
  numbers = numbers.substr(0, numbers.find('\n'));
  if (grid) numbers.replace(numbers.find(' '), 1, "_");
  return "X_" + numbers + ".txt";
}

// For each program one run that is never stopped gives the files and console to expect. Then eight
// others, two job counts by four places of the kill, are killed, resumed with the same arguments
// and compared with it.
TEST(Resume, AKilledBatchResumedEqualsARunNeverStopped) {
  for (const ResumedBatch& batch : {single_index_batch(), grid_batch()}) {
    SCOPED_TRACE(batch.program.name);
    ScratchDirectory uninterrupted;
    write_inputs(batch, uninterrupted.path);
    // One sequential run serves for both job counts, as the files and the console must not depend
    // on the number of jobs.
    const ProgramRun reference =
        run_program(batch.program.path, uninterrupted.path, "", with(batch.answers, {"--jobs=1"}));
    ASSERT_EQ(reference.exit_status, 0) << reference.errors;
    const std::map<std::string, std::string> expected = directory_contents(uninterrupted.path);
    EXPECT_EQ(expected.count(batch.checkpoint), 0u) << "a finished batch removes its checkpoint";

    int resumed_part_way = 0;  // runs that went on from a checkpoint past the first input
    int put_back = 0;          // replacements a kill stopped, completed by the next run
    for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
      // Renames come two for each input's results, and now and then one for the checkpoint: the
      // kills fall between the results of one input, and between inputs, early and late.
      for (int rename : {2, 5, 9, 14}) {
        SCOPED_TRACE(std::string(jobs) + ", killed before rename " + std::to_string(rename));
        ScratchDirectory stopped;
        write_inputs(batch, stopped.path);
        const std::vector<std::string> arguments = with(batch.answers, {jobs});
        // A run that outlives its kill is a failure, but the other places are still tried.
        if (!run_killed(batch, stopped.path, arguments, rename)) {
          ADD_FAILURE() << "the run ended before it was killed";
          continue;
        }
        // Read before the resumed run, which removes the checkpoint when it finishes.
        const std::optional<std::string> next =
            next_input_of(stopped.path / batch.checkpoint, is_grid(batch.program));
        // A checkpoint that still names the first input would test no more than a fresh start, so
        // it is not counted.
        if (next && *next != batch.inputs.front()) ++resumed_part_way;
        const ProgramRun resumed =
            run_program(batch.program.path, stopped.path, "", with(arguments, {"--resume"}));
        EXPECT_EQ(resumed.exit_status, 0) << resumed.errors;
        EXPECT_EQ(resumed.errors, "");
        // Compares the whole directory, so a partial file, an old copy or a checkpoint left behind
        // fails too.
        EXPECT_EQ(directory_contents(stopped.path), expected);
        // The trace from the first input the checkpoint did not count as complete.
        const std::size_t from =
            next ? reference.console.find("[ " + *next + " ]") : std::string(kOpeningBanner).size();
        // Must hold before the substr below, which throws when it starts at npos.
        ASSERT_NE(from, std::string::npos);
        // Before its first input, the batch tells what it put back of a stopped replacement.
        std::string console = resumed.console;
        const std::size_t banner_end = std::string(kOpeningBanner).size();
        const std::string told = "stopped run: ";
        // Each line told is erased once checked, which moves the next one up to the same place
        // right behind the banner; the loop ends at the first line of another kind.
        while (console.compare(banner_end, told.size(), told) == 0) {
          const std::size_t line_end = console.find('\n', banner_end);
          ASSERT_NE(line_end, std::string::npos);
          const std::string line = console.substr(banner_end, line_end + 1 - banner_end);
          EXPECT_NE(line.find("  [ X_"), std::string::npos) << line;
          // Only replacements carried to their end are counted; other lines about the stopped run
          // are taken out of the console all the same.
          if (line.rfind(told + "new results completed  [ X_", 0) == 0) ++put_back;
          console.erase(banner_end, line_end + 1 - banner_end);
        }
        // A resumed run shows the banner again and then goes on where the checkpoint stood.
        // Without a checkpoint `from` is the length of the banner, so the whole reference console
        // is expected.
        EXPECT_EQ(console, kOpeningBanner + reference.console.substr(from));
      }
    }
    // These two counts keep the test from passing emptily: if the program came to rename at other
    // steps, each kill could miss the cases it is there for while every comparison above still
    // held.
    EXPECT_GT(resumed_part_way, 0) << "no run was resumed from a checkpoint";
    EXPECT_GT(put_back, 0) << "no kill fell between the renames of one input's results";
  }
}

TEST(Resume, WithoutACheckpointTheBatchStartsFromTheBeginning) {
  const ResumedBatch batch = single_index_batch();
  ScratchDirectory fresh;
  ScratchDirectory resumed;
  write_inputs(batch, fresh.path);
  write_inputs(batch, resumed.path);
  const ProgramRun expected = run_program(batch.program.path, fresh.path, "", batch.answers);
  // Asking to resume where nothing was stopped is no error: the option must make no difference to
  // the console or the files.
  const ProgramRun actual =
      run_program(batch.program.path, resumed.path, "", with(batch.answers, {"--resume"}));
  EXPECT_EQ(actual.exit_status, 0);
  EXPECT_EQ(actual.console, expected.console);
  EXPECT_EQ(directory_contents(resumed.path), directory_contents(fresh.path));
}

// The relative threshold is kept in the checkpoint: the batch goes on with it, and only with it.
TEST(Resume, ARelativeThresholdGoesOnFromTheCheckpoint) {
  const ResumedBatch batch = single_index_batch();
  // The same arguments serve the run never stopped, the killed one and the resumed one, since a
  // resume with other settings is refused.
  const std::vector<std::string> arguments =
      with(batch.answers, {"--jobs=1", "--relative-threshold=0.05"});
  ScratchDirectory uninterrupted;
  write_inputs(batch, uninterrupted.path);
  ASSERT_EQ(run_program(batch.program.path, uninterrupted.path, "", arguments).exit_status, 0);
  ScratchDirectory stopped;
  write_inputs(batch, stopped.path);
  // With two renames for each input's results, the ninth falls after several inputs are done, so
  // that a checkpoint is there to read.
  ASSERT_TRUE(run_killed(batch, stopped.path, arguments, 9));
  const std::string checkpoint = read_file(stopped.path / batch.checkpoint);
  EXPECT_NE(checkpoint.find("relative-threshold=0.05"), std::string::npos) << checkpoint;
  const ProgramRun resumed =
      run_program(batch.program.path, stopped.path, "", with(arguments, {"--resume"}));
  EXPECT_EQ(resumed.exit_status, 0) << resumed.errors;
  EXPECT_EQ(directory_contents(stopped.path), directory_contents(uninterrupted.path));
}

// One directory, left by a killed run, serves all the cases. The check at the end of each, that
// nothing changed, is also what lets the next one start from the same state.
TEST(Resume, ACheckpointOfAnotherBatchIsRefusedAndNothingIsTouched) {
  const ResumedBatch batch = single_index_batch();
  ScratchDirectory directory;
  write_inputs(batch, directory.path);
  ASSERT_TRUE(run_killed(batch, directory.path, with(batch.answers, {"--jobs=1"}), 9));
  // Without a checkpoint each run below would start afresh rather than be refused, and the cases
  // would say nothing.
  ASSERT_TRUE(fs::exists(directory.path / batch.checkpoint));
  const std::map<std::string, std::string> before = directory_contents(directory.path);
  struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> arguments;
    const char* reason;
  };
  // The rows differ from the stopped batch in one thing each: a largest count of 3 instead of 4,
  // an added threshold of either kind, or the program. The grid program is given indices 1 to 8
  // because its checkpoint then has the same name, so it comes upon the file of ica_batch.
  const Case cases[] = {
      {"other answers",
       ICA_BATCH_PATH,
       {"--start-index=1", "--end-index=8", "--min-components=1", "--max-components=3",
        "--nonlinearity=tanh"},
       "answers"},
      {"another setting", ICA_BATCH_PATH, with(batch.answers, {"--threshold=2"}), "settings"},
      {"a relative threshold", ICA_BATCH_PATH, with(batch.answers, {"--relative-threshold=0.05"}),
       "settings"},
      {"the other program",
       ICA_COORD_BATCH_PATH,
       {"--start-index=1", "--end-index=8", "--start-coord=0", "--end-coord=0",
        "--min-components=1", "--max-components=4", "--nonlinearity=tanh"},
       "ica_coord_batch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun refused =
        run_program(c.program, directory.path, "", with(c.arguments, {"--resume"}));
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_NE(refused.errors.find("cannot resume from " + std::string(batch.checkpoint)),
              std::string::npos)
        << refused.errors;
    // The message must say which part did not match, not just that the checkpoint was refused.
    EXPECT_NE(refused.errors.find(c.reason), std::string::npos) << refused.errors;
    EXPECT_EQ(directory_contents(directory.path), before);
  }
}

// Every name a stopped replacement leaves in `directory`.
std::vector<std::string> leftovers_in(const fs::path& directory) {
  std::vector<std::string> left;
  for (const std::string& name : directory_entries(directory)) {
    // The endings are 8 and 9 characters long, and a match that starts that far from the end is
    // the ending. The size test comes first because a short name would wrap: for A_1.txt, 7 - 8 is
    // npos, which is also what rfind gives when it finds nothing, so the name would count as a
    // leftover.
    if (name.size() > 8 &&
        (name.rfind(".partial") == name.size() - 8 || name.rfind(".replaced") == name.size() - 9)) {
      left.push_back(name);
    }
  }
  // In sorted order, as directory_entries gives them; the comparison with a written-out list below
  // relies on it.
  return left;
}

// A kill between the renames of input 1's results; then a batch over other inputs, of either
// program, leaves the pair as it is, and one over index 1, of either program, completes it
// before its own first input.
TEST(Resume, AReplacementStoppedBetweenRenamesIsCompletedByTheNextRunOverItsIndex) {
  const std::vector<std::string> answers = {"--start-index=1",     "--end-index=2",
                                            "--min-components=1",  "--max-components=4",
                                            "--nonlinearity=tanh", "--jobs=1"};
  const ResumedBatch batch = single_index_batch();
  ScratchDirectory uninterrupted;
  write_inputs(batch, uninterrupted.path);
  // The eight inputs are written but only the first two are run, enough to have the results of
  // input 1 to compare with.
  ASSERT_EQ(run_program(ICA_BATCH_PATH, uninterrupted.path, "", answers).exit_status, 0);

  struct Run {
    const char* program;
    std::vector<std::string> arguments;
  };
  struct Case {
    const char* what;
    Run other_range;
    Run own_index;
  };
  // Each case runs twice in the stopped directory, first over another range and then over index 1.
  // Only X_1.txt to X_8.txt are there, so the grid program finds none of its own inputs such as
  // X_1_0.txt; it must still end with status 0 and complete the pair.
  const Case cases[] = {
      {"ica_batch over 3 to 4, then over 1 to 1",
       {ICA_BATCH_PATH,
        {"--start-index=3", "--end-index=4", "--min-components=1", "--max-components=2",
         "--nonlinearity=tanh", "--jobs=4"}},
       {ICA_BATCH_PATH,
        {"--start-index=1", "--end-index=1", "--min-components=1", "--max-components=4",
         "--nonlinearity=tanh", "--jobs=4"}}},
      {"ica_coord_batch over 3 to 3, then over 1 to 1",
       {ICA_COORD_BATCH_PATH,
        {"--start-index=3", "--end-index=3", "--start-coord=0", "--end-coord=0",
         "--min-components=1", "--max-components=2", "--nonlinearity=tanh"}},
       {ICA_COORD_BATCH_PATH,
        {"--start-index=1", "--end-index=1", "--start-coord=0", "--end-coord=0",
         "--min-components=1", "--max-components=2", "--nonlinearity=tanh"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory stopped;
    write_inputs(batch, stopped.path);
    // Previous results of another search, so that a mixed pair could be told.
    std::vector<std::string> earlier = answers;
    // Element 3 is the largest component count, so this line depends on the order of `answers`. A
    // search held to one component gives another A_1.txt than the one up to four.
    earlier[3] = "--max-components=1";
    ASSERT_EQ(run_program(ICA_BATCH_PATH, stopped.path, "", earlier).exit_status, 0);
    const std::string previous_a = read_file(stopped.path / "A_1.txt");
    // If the old and new results were equal, the checks below could not tell which of them a file
    // holds.
    ASSERT_NE(previous_a, read_file(uninterrupted.path / "A_1.txt"));
    // Rename 1 puts the new A_1 in place; the kill falls before S_1's.
    ASSERT_TRUE(run_killed(batch, stopped.path, answers, 2));
    // The old A_1 is kept under .replaced while the new S_1 still waits under .partial: A_1.txt is
    // already new and S_1.txt still old.
    ASSERT_EQ(leftovers_in(stopped.path),
              (std::vector<std::string>{"A_1.txt.replaced", "S_1.txt.partial"}));
    EXPECT_EQ(read_file(stopped.path / "A_1.txt.replaced"), previous_a);
    // Kept to show that the run over another range leaves all four files of the unfinished pair as
    // they are.
    std::map<std::string, std::string> stopped_input_1;
    for (const char* name : {"A_1.txt", "A_1.txt.replaced", "S_1.txt", "S_1.txt.partial"}) {
      stopped_input_1[name] = read_file(stopped.path / name);
    }

    const ProgramRun other =
        run_program(c.other_range.program, stopped.path, "", c.other_range.arguments);
    EXPECT_EQ(other.exit_status, 0) << other.errors;
    EXPECT_EQ(other.errors, "");
    // A batch that does not cover index 1 must not mention the stopped run either.
    EXPECT_FALSE(contains(other.console, "stopped run")) << other.console;
    for (const auto& [name, text] : stopped_input_1) {
      EXPECT_EQ(read_file(stopped.path / name), text) << name << " left to a batch over index 1";
    }

    const ProgramRun own =
        run_program(c.own_index.program, stopped.path, "", c.own_index.arguments);
    EXPECT_EQ(own.exit_status, 0) << own.errors;
    EXPECT_EQ(own.errors, "");
    // Matched from the very start of the console: the line comes straight after the banner, so the
    // pair is completed before any input of this batch is told of.
    EXPECT_EQ(
        own.console.rfind(
            std::string(kOpeningBanner) + "stopped run: new results completed  [ X_1.txt ]\n", 0),
        0u)
        << own.console;
    EXPECT_EQ(leftovers_in(stopped.path), std::vector<std::string>{});
    // The grid program writes other names, so input 1's results are those the recovery
    // completed; ica_batch writes them anew from the same start.
    for (const char* result : {"A_1.txt", "S_1.txt"}) {
      EXPECT_EQ(read_file(stopped.path / result), read_file(uninterrupted.path / result)) << result;
    }
  }
}

// Takes a real checkpoint from a killed run, damages it in one way for each case, and resumes from
// a copy of that run's directory.
TEST(Resume, EveryDamageOfTheCheckpointIsRefusedWithExitTwoAndNothingTouched) {
  const ResumedBatch batch = single_index_batch();
  const std::vector<std::string> arguments = with(batch.answers, {"--jobs=1"});
  ScratchDirectory killed;
  write_inputs(batch, killed.path);
  ASSERT_TRUE(run_killed(batch, killed.path, arguments, 9));
  const std::string whole = read_file(killed.path / batch.checkpoint);
  // The checkpoint must read without a fault as it is, or the refusals below could not be put down
  // to the damage.
  const CheckpointReading reading = read_checkpoint(whole);
  ASSERT_EQ(reading.fault, "");
  // This copy and the next are written out again by checkpoint_text, so they are expected to fail
  // on the count of state numbers, while the text edited by hand is expected to fail on its
  // checksum.
  Checkpoint three_numbers = reading.checkpoint;
  three_numbers.state = "1 2 3";
  Checkpoint appended = reading.checkpoint;
  // Three numbers more than a true state has; the flag keeps those already there.
  appended.state.set_size(appended.state.size() + 3, true);
  std::string edited = whole;
  // 18 is the length of "generator state : ", so this is the first character of the first state
  // number.
  const std::size_t state_at = edited.find("generator state : ") + 18;
  // A 9 becomes an 8 and anything else a 9, so the text is sure to change while its length and the
  // count of numbers stay the same.
  edited[state_at] = edited[state_at] == '9' ? '8' : '9';

  struct Case {
    const char* what;
    std::string text;  // of the checkpoint; empty: `plant` makes it
    void (*plant)(const fs::path& checkpoint);
    RunAs user;
    const char* reason;
  };
  const Case cases[] = {
      {"cut short", whole.substr(0, whole.size() * 2 / 3), nullptr, RunAs::test_user, "cut short"},
      {"three state numbers", checkpoint_text(three_numbers), nullptr, RunAs::test_user,
       "generator state has 3 numbers"},
      {"state numbers appended", checkpoint_text(appended), nullptr, RunAs::test_user,
       "generator state has"},
      {"a state number edited by hand", edited, nullptr, RunAs::test_user,
       "checksum does not match"},
      {"a FIFO", "",
       [](const fs::path& checkpoint) { ASSERT_EQ(::mkfifo(checkpoint.c_str(), 0644), 0); },
       RunAs::test_user, "not a regular file"},
      {"unreadable", whole,
       [](const fs::path& checkpoint) { fs::permissions(checkpoint, fs::perms::none); },
       RunAs::unprivileged_user, "Permission denied"},
  };
  // Empty when the other user can be used. That user is needed because root can read a file
  // whatever its permissions are, so as root the unreadable case would not be refused.
  const std::string unavailable = unprivileged_user_unavailable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.user == RunAs::unprivileged_user && !unavailable.empty()) {
      std::cout << "skipped: " << unavailable << "\n";
      continue;
    }
    ScratchDirectory damaged;
    // The checkpoint is left out of the copy, as each case puts its own in that place.
    for (const auto& entry : fs::directory_iterator(killed.path)) {
      if (entry.path().filename() != batch.checkpoint) {
        fs::copy(entry.path(), damaged.path / entry.path().filename());
      }
    }
    const fs::path checkpoint = damaged.path / batch.checkpoint;
    // The FIFO's row has no text, so that its name is still free: mkfifo fails on a name that
    // exists.
    if (!c.text.empty()) write_file(checkpoint, c.text);
    // Comes after the writing, since the unreadable case takes the permissions from the file just
    // written.
    if (c.plant != nullptr) c.plant(checkpoint);
    if (c.user == RunAs::unprivileged_user) hand_to_unprivileged_user(damaged.path);
    // Taken after the planting and the change of owner, so that only what the program does can
    // make a difference.
    const std::map<std::string, std::string> before = directory_contents(damaged.path);
    const ProgramRun refused =
        run_program(batch.program.path, damaged.path, "", with(arguments, {"--resume"}), c.user);
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(refused.errors.rfind("ica_batch: cannot resume from Checkpoint_1_8.txt: ", 0), 0u)
        << refused.errors;
    EXPECT_NE(refused.errors.find(c.reason), std::string::npos) << refused.errors;
    EXPECT_EQ(directory_contents(damaged.path), before);
  }
}

// A batch of one input writes no checkpoint; it still removes the one a stopped batch of the
// same answers left, which its results have made stale.
TEST(Resume, AOneInputBatchLeavesNoStaleCheckpoint) {
  const std::vector<std::string> answers = {"--start-index=3", "--end-index=3",
                                            "--min-components=1", "--max-components=2",
                                            "--nonlinearity=tanh"};
  Checkpoint stale;
  stale.program = "ica_batch";
  // The answers in the order the program asks for them: indices 3 to 3, counts 1 to 2, and 20, the
  // menu's number for tanh.
  stale.answers = "3 3 1 2 20";
  stale.settings = "seed=5";
  stale.next = {3, {}};
  // A state taken from the test's own generator has the form and length of a real one, so the
  // checkpoint is not refused as damaged.
  stale.state = generator_state();
  for (const bool resume : {false, true}) {
    SCOPED_TRACE(resume ? "with --resume" : "without --resume");
    ScratchDirectory directory;
    write_file(directory.path / "X_3.txt", matrix_file_text(mixture(3, 3, 600, 1)));
    // A resume goes on only with matching settings, and the run passes none. The first round,
    // without --resume, keeps seed=5 and so shows that a checkpoint of other settings is removed
    // as well.
    if (resume) stale.settings = "none";
    write_file(directory.path / "Checkpoint_3_3.txt", checkpoint_text(stale));
    const ProgramRun run = run_program(ICA_BATCH_PATH, directory.path, "",
                                       resume ? with(answers, {"--resume"}) : answers);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_FALSE(fs::exists(directory.path / "Checkpoint_3_3.txt"));
    // Shows that the batch did its work and did not merely remove the file.
    EXPECT_TRUE(fs::exists(directory.path / "A_3.txt"));
  }
}

}  // namespace

}  // namespace ica
