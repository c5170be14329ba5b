/*
 * Exercises the life of a batch's checkpoint file: resuming from it, rewriting it after inputs,
 * and removing it at the end. Each case builds a fresh batch in its own scratch directory, puts a
 * file (or something else) under the checkpoint's name, and calls the function under test. Two
 * results are watched together: the returned fault or resume point, and the flag `ours`, which
 * turns true once the batch has resumed from the file or written it. Refusals must also leave the
 * directory as it was.
 */
#include "batch/batch_checkpoint.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "search/generator.h"
#include "support/scratch_directory.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

// Only the program varies; the next input, 5, lies inside the range 1 to 8 that Batch::resume
// accepts. Tests change one field of the result, so that a refusal can be traced to that field.
Checkpoint checkpoint_of(const std::string& program) {
  Checkpoint checkpoint;
  checkpoint.program = program;
  checkpoint.answers = "1 8 1 4 20";
  checkpoint.settings = "none";
  checkpoint.next = {5, {}};
  checkpoint.state = generator_state();
  return checkpoint;
}

// The record holds what the running batch is, while the file under its name holds what an earlier
// one left. A test sets them apart by writing a changed checkpoint to the file and leaving the
// record alone.
struct Batch {
  ScratchDirectory scratch;
  BatchCheckpoint record;

  Batch() {
    record.name = (scratch.path / "Checkpoint_1_8.txt").string();
    record.checkpoint = checkpoint_of("ica_batch");
  }
  // The predicate stands for the batch's own range: a plain index from 1 to 8 without a
  // coordinate. Index 5 passes and 9 is refused.
  ResumePoint resume() {
    return resume_point(record, [](const InputIndex& where) {
      return !where.coord && where.index >= 1 && where.index <= 8;
    });
  }
};

TEST(ResumePoint, GoesOnFromAWholeCheckpointOfTheSameBatch) {
  Batch batch;
  write_file(batch.record.name, checkpoint_text(batch.record.checkpoint));
  const ResumePoint point = batch.resume();
  EXPECT_EQ(point.fault, "");
  ASSERT_TRUE(point.next);
  EXPECT_EQ(point.next->index, 5);
  ASSERT_TRUE(point.state);
  EXPECT_EQ(*point.state, batch.record.checkpoint.state);
  // Resuming makes the file the batch's own, without a write of its own.
  EXPECT_TRUE(batch.record.ours);
}

// A missing file is no fault: the empty `next` together with an empty fault means a fresh start.
TEST(ResumePoint, WithoutACheckpointTheBatchStartsFromItsFirstInput) {
  Batch batch;
  const ResumePoint point = batch.resume();
  EXPECT_EQ(point.fault, "");
  EXPECT_FALSE(point.next);
  EXPECT_FALSE(batch.record.ours);
}

// Every damage is refused, naming why, and nothing of the directory changes.
TEST(ResumePoint, RefusesEveryDamageAndTouchesNothing) {
  const std::string whole = checkpoint_text(checkpoint_of("ica_batch"));
  const std::size_t state_at = whole.find("generator state : ");
  ASSERT_NE(state_at, std::string::npos);
  Checkpoint short_state = checkpoint_of("ica_batch");
  // The altered checkpoints go through checkpoint_text after the change, so their checksum fits
  // and the refusal has to come from the check of the contents.
  short_state.state = "1 2 3";
  Checkpoint long_state = checkpoint_of("ica_batch");
  // The second argument keeps the existing numbers, so the state is a good one followed by two
  // more.
  long_state.state.set_size(long_state.state.size() + 2, true);
  long_state.state(long_state.state.size() - 1) = 7;
  Checkpoint outside_block = checkpoint_of("ica_batch");
  outside_block.state(outside_block.state.size() - 1) = 100000;
  Checkpoint other_program = checkpoint_of("ica_coord_batch");
  Checkpoint other_answers = checkpoint_of("ica_batch");
  other_answers.answers = "1 8 1 3 20";
  Checkpoint other_settings = checkpoint_of("ica_batch");
  other_settings.settings = "seed=3";
  Checkpoint outside_range = checkpoint_of("ica_batch");
  // The first index past the end of the range 1 to 8.
  outside_range.next = {9, {}};
  std::string edited = whole;
  // The label is 18 characters long, so this is the first character of the state itself. It
  // becomes '1', or '2' where it was '1' already, so the text differs whatever the state is, and
  // the old checksum stays.
  edited[state_at + 18] = edited[state_at + 18] == '1' ? '2' : '1';
  // Without its checksum line a text headed "checkpoint 2" counts as cut short, as the second case
  // below shows; the changed number in the heading is what makes it an earlier version.
  std::string earlier = whole.substr(0, whole.rfind("checksum : "));
  earlier.replace(earlier.find("checkpoint 2"), 12, "checkpoint 1");

  struct Case {
    const char* what;
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {"cut in the middle", whole.substr(0, whole.size() / 2), "cut short"},
      {"cut before the checksum line", whole.substr(0, whole.rfind("checksum : ")), "cut short"},
      {"cut in the checksum", whole.substr(0, whole.size() - 3), "cut short"},
      {"empty", "", "not a checkpoint"},
      {"a state number changed by hand", edited, "checksum does not match"},
      {"three state numbers", checkpoint_text(short_state), "has 3 numbers"},
      {"state numbers appended", checkpoint_text(long_state), "numbers, where the library's has"},
      {"a position outside the block", checkpoint_text(outside_block), "outside the generator's"},
      {"of the other program", checkpoint_text(other_program), "checkpoint of ica_coord_batch"},
      {"of other answers", checkpoint_text(other_answers), "answers 1 8 1 3 20"},
      {"of other settings", checkpoint_text(other_settings), "settings seed=3"},
      {"a next input outside the range", checkpoint_text(outside_range), "not in the range"},
      {"of the earlier version, without a checksum", earlier, "earlier version"},
      {"not a checkpoint", "hello\n", "not a checkpoint"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Batch batch;
    write_file(batch.record.name, c.text);
    // Taken after the damaged file is written, so the comparison below covers that file's contents
    // as well as any file added beside it.
    const std::map<std::string, std::string> before = directory_contents(batch.scratch.path);
    const ResumePoint point = batch.resume();
    // Searching backwards from position 0 can match only at the start, so this demands the prefix,
    // not just its presence.
    EXPECT_EQ(point.fault.rfind("cannot resume from " + batch.record.name + ": ", 0), 0u)
        << point.fault;
    EXPECT_NE(point.fault.find(c.reason), std::string::npos) << point.fault;
    EXPECT_FALSE(point.next);
    EXPECT_FALSE(batch.record.ours);
    EXPECT_EQ(directory_contents(batch.scratch.path), before);
  }
}

// Opening a FIFO for reading normally blocks until a writer comes, and none does here: a resume
// that opened it that way would hang the test instead of failing it.
TEST(ResumePoint, RefusesWhatIsNoRegularFileWithoutWaitingOnIt) {
  struct Case {
    const char* what;
    void (*plant)(const fs::path& name);
    const char* reason;
  };
  const Case cases[] = {
      {"a FIFO", [](const fs::path& name) { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); },
       "not a regular file"},
      {"a directory", [](const fs::path& name) { fs::create_directory(name); },
       "not a regular file"},
      {"a link to a whole checkpoint",
       [](const fs::path& name) {
         // The target is a checkpoint this batch would accept, so only the link itself can be the
         // reason for the refusal.
         write_file(name.string() + ".elsewhere", checkpoint_text(checkpoint_of("ica_batch")));
         // A relative target is resolved from the link's own directory, hence the bare file name.
         fs::create_symlink(name.filename().string() + ".elsewhere", name);
       },
       "symbolic link"},
      {"a dangling link", [](const fs::path& name) { fs::create_symlink("nowhere", name); },
       "symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Batch batch;
    c.plant(batch.record.name);
    const std::map<std::string, std::string> before = directory_contents(batch.scratch.path);
    const ResumePoint point = batch.resume();
    EXPECT_NE(point.fault.find(c.reason), std::string::npos) << point.fault;
    EXPECT_FALSE(batch.record.ours);
    EXPECT_EQ(directory_contents(batch.scratch.path), before);
  }
}

// `next` is empty for a missing checkpoint too; only the fault keeps the batch from starting over
// at its first input.
TEST(ResumePoint, AnUnreadableCheckpointIsRefusedNotTakenForNone) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file, so unreadable cannot be shown";
  Batch batch;
  write_file(batch.record.name, checkpoint_text(batch.record.checkpoint));
  fs::permissions(batch.record.name, fs::perms::none);
  const ResumePoint point = batch.resume();
  EXPECT_NE(point.fault.find("Permission denied"), std::string::npos) << point.fault;
  EXPECT_FALSE(point.next);
  fs::permissions(batch.record.name, fs::perms::owner_all);
}

TEST(RecordAfterInput, WritesAtMostOncePerIntervalAndNothingAfterTheLastInput) {
  Batch batch;
  int writes = 0;
  // Counts the calls but still writes the real file, which the resume at the end reads back.
  batch.record.writer = [&writes](const std::string& name, const Checkpoint& checkpoint) {
    ++writes;
    return write_checkpoint(name, checkpoint);
  };
  batch.record.interval = std::chrono::hours(1);
  std::ostringstream console;
  const GeneratorState state = generator_state();
  EXPECT_EQ(record_after_input(batch.record, InputIndex{2, {}}, state, console), "");
  EXPECT_EQ(writes, 1) << "the first complete input is recorded at once";
  EXPECT_TRUE(batch.record.ours);
  EXPECT_EQ(record_after_input(batch.record, InputIndex{3, {}}, state, console), "");
  EXPECT_EQ(writes, 1);
  // With no interval to wait for, only the missing next input can hold back the following write.
  batch.record.interval = std::chrono::milliseconds(0);
  EXPECT_EQ(record_after_input(batch.record, std::nullopt, state, console), "");
  EXPECT_EQ(writes, 1) << "after the last input nothing is left to resume";
  EXPECT_EQ(record_after_input(batch.record, InputIndex{4, {}}, state, console), "");
  EXPECT_EQ(writes, 2);
  const ResumePoint point = batch.resume();
  ASSERT_TRUE(point.next);
  // Of the inputs 2, 3 and 4 passed in, 2 and 4 were written, and the later one replaced the
  // earlier.
  EXPECT_EQ(point.next->index, 4);
}

// The second failure returns no message although the writer was called again: the batch keeps
// trying but does not repeat itself. `ours` stays false, as nothing was written.
TEST(RecordAfterInput, AFailedWriteIsToldOnceAndTheBatchGoesOn) {
  Batch batch;
  int writes = 0;
  batch.record.interval = std::chrono::milliseconds(0);
  batch.record.writer = [&writes](const std::string& name, const Checkpoint&) {
    ++writes;
    return failure("No space left on device", name);
  };
  std::ostringstream console;
  const GeneratorState state = generator_state();
  EXPECT_EQ(record_after_input(batch.record, InputIndex{2, {}}, state, console),
            "ica_batch: cannot write the checkpoint " + batch.record.name +
                ": No space left on device\n");
  EXPECT_EQ(record_after_input(batch.record, InputIndex{3, {}}, state, console), "");
  EXPECT_EQ(writes, 2);
  EXPECT_FALSE(batch.record.ours);
}

// When `ours` is false the file's text decides: program and answers must match the record, while
// settings may differ. A file too damaged to show whose it is stays.
TEST(RemoveFinishedCheckpoint, GoesWhenItIsTheBatchsOwnOrAStaleOneOfItsInputs) {
  struct Case {
    const char* what;
    bool ours;
    std::string text;
    bool removed;
  };
  Checkpoint other_settings = checkpoint_of("ica_batch");
  other_settings.settings = "seed=3";
  Checkpoint other_answers = checkpoint_of("ica_batch");
  other_answers.answers = "1 8 1 3 20";
  const Case cases[] = {
      {"its own", true, checkpoint_text(checkpoint_of("ica_batch")), true},
      {"a stopped one of the same answers", false, checkpoint_text(checkpoint_of("ica_batch")),
       true},
      {"a stopped one of other settings", false, checkpoint_text(other_settings), true},
      {"of other answers", false, checkpoint_text(other_answers), false},
      {"of the other program", false, checkpoint_text(checkpoint_of("ica_coord_batch")), false},
      {"damaged", false, "ICA batch checkpoint 2\nprog", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Batch batch;
    // Set by hand, in place of a resume or a write that would have set it.
    batch.record.ours = c.ours;
    write_file(batch.record.name, c.text);
    remove_finished_checkpoint(batch.record);
    EXPECT_EQ(!fs::exists(batch.record.name), c.removed);
  }
  // With no file there, removal must neither fail nor leave anything behind.
  Batch none;
  remove_finished_checkpoint(none.record);
  EXPECT_TRUE(fs::is_empty(none.scratch.path));
}

}  // namespace

}  // namespace ica
