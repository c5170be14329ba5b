// The files the programs write: what may stand at an output name, a file written in place and
// one written beside its target and renamed over it, and faults that give the writer's own
// reason.
#include "files/output_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "files/durability.h"
#include "files/file_names.h"
#include "support/scratch_directory.h"

namespace ica {

namespace {

namespace fs = std::filesystem;

struct Entry {
  const char* what;
  void (*make)(const fs::path& at, const fs::path& outside);
  bool accepted;
};

const Entry kEntries[] = {
    {"nothing", [](const fs::path&, const fs::path&) {}, true},
    {"a regular file", [](const fs::path& at, const fs::path&) { write_file(at, "old\n"); }, true},
    {"a hard link to a file outside",
     [](const fs::path& at, const fs::path& outside) {
       fs::create_hard_link(outside / "victim.txt", at);
     },
     true},
    {"a link to a file outside",
     [](const fs::path& at, const fs::path& outside) {
       fs::create_symlink(outside / "victim.txt", at);
     },
     false},
    {"a dangling link",
     [](const fs::path& at, const fs::path& outside) {
       fs::create_symlink(outside / "not-there.txt", at);
     },
     false},
    {"a FIFO",
     [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }, false},
    {"a directory", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, false},
    {"a link to a device",
     [](const fs::path& at, const fs::path&) { fs::create_symlink("/dev/null", at); }, false},
};

// Writes `text` through `descriptor` and closes it.
void write_and_close(int descriptor, const std::string& text) {
  EXPECT_EQ(::write(descriptor, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  EXPECT_EQ(::close(descriptor), 0);
}

TEST(OutputFile, OnlyNothingOrARegularFileOfItsOwnIsWritten) {
  // In place also by a caller that takes the name to be free: what is there after all holds.
  enum class Writing { in_place, in_place_taken_for_absent, beside_and_renamed };
  for (const Writing writing :
       {Writing::in_place, Writing::in_place_taken_for_absent, Writing::beside_and_renamed}) {
    for (const Entry& entry : kEntries) {
      SCOPED_TRACE(std::string(entry.what) + (writing == Writing::in_place ? ", in place"
                                              : writing == Writing::in_place_taken_for_absent
                                                  ? ", in place, taken for absent"
                                                  : ", renamed over"));
      ScratchDirectory directory;
      ScratchDirectory outside;
      write_file(outside.path / "victim.txt", "not the program's\n");
      const fs::path target = directory.path / "out.txt";
      entry.make(target, outside.path);
      const std::map<std::string, std::string> before = directory_contents(directory.path);
      const std::map<std::string, std::string> outside_before = directory_contents(outside.path);

      EXPECT_EQ(check_output_name(target).ok(), entry.accepted);
      Status status;
      if (writing != Writing::beside_and_renamed) {
        const OpenedOutput opened =
            open_output_in_place(target, writing == Writing::in_place_taken_for_absent);
        status = opened.status;
        EXPECT_EQ(opened.descriptor >= 0, status.ok());
        if (opened.descriptor >= 0) write_and_close(opened.descriptor, "new\n");
      } else {
        ReplacementFile file(target, TemporaryName::fixed);
        status = file.status();
        if (status.ok()) status = file.write("new\n");
        if (status.ok()) status = file.finish(Durability::immediate);
        if (status.ok()) status = file.replace_target(Durability::immediate);
      }
      EXPECT_EQ(status.ok(), entry.accepted) << status.fault;
      // A hard link's other name keeps what it held; the program's name gets a file of its own.
      EXPECT_EQ(directory_contents(outside.path), outside_before);
      if (entry.accepted) {
        EXPECT_EQ(read_file(target), "new\n");
        EXPECT_EQ(directory_entries(directory.path), std::vector<std::string>{"out.txt"});
      } else {
        EXPECT_EQ(status.file, target.string());
        EXPECT_EQ(directory_contents(directory.path), before);
      }
    }
  }
}

TEST(ReplacementFile, IsRemovedUnlessItReplacedTheTarget) {
  ScratchDirectory directory;
  const fs::path target = directory.path / "out.txt";
  write_file(target, "old\n");
  {
    ReplacementFile abandoned(target, TemporaryName::unique);
    ASSERT_TRUE(abandoned.status().ok());
    EXPECT_TRUE(abandoned.write("half").ok());
    EXPECT_TRUE(fs::exists(abandoned.temporary_name()));
  }
  {
    ReplacementFile finished(target, TemporaryName::fixed);
    EXPECT_EQ(finished.temporary_name(), partial_name(target));
    EXPECT_TRUE(finished.write("whole\n").ok());
    EXPECT_TRUE(finished.finish(Durability::deferred).ok());
    // The target became a link since it was looked at: the rename would replace the link, which
    // is not the program's to remove.
    fs::remove(target);
    fs::create_symlink("/dev/null", target);
    EXPECT_FALSE(finished.replace_target(Durability::deferred).ok());
  }
  EXPECT_TRUE(fs::is_symlink(target));
  EXPECT_EQ(directory_entries(directory.path), std::vector<std::string>{"out.txt"});
}

TEST(ReplacementFile, ASecondWriterOfAFixedNameFails) {
  ScratchDirectory directory;
  const fs::path target = directory.path / "out.txt";
  ReplacementFile first(target, TemporaryName::fixed);
  ASSERT_TRUE(first.status().ok());
  ReplacementFile second(target, TemporaryName::fixed);
  EXPECT_EQ(second.status().fault, std::strerror(EEXIST));
  EXPECT_EQ(second.descriptor(), -1);
  EXPECT_TRUE(fs::exists(partial_name(target)));  // the first writer's, still
}

// A write the file cannot take in full gives the reason of the write that failed, whatever errno
// held before; here a file size limit stands for a disk that fills up.
TEST(ReplacementFile, AShortWriteGivesTheWritersOwnReason) {
  ScratchDirectory directory;
  const fs::path target = directory.path / "out.txt";
  write_file(target, "old\n");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    // Ended before _exit, which runs no destructor.
    const int outcome = [&] {
      ReplacementFile file(target, TemporaryName::fixed);
      if (!file.status().ok()) return 4;
      errno = ENOENT;
      const Status written = file.write(std::string(1000, 'x'));
      if (written.fault != std::strerror(EFBIG)) return 5;
      if (written.file != partial_name(target)) return 6;
      return 0;
    }();
    ::_exit(outcome);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no limit, 4: not created, 5: another reason, 6: name";
  EXPECT_EQ(read_file(target), "old\n");
  EXPECT_EQ(directory_entries(directory.path), std::vector<std::string>{"out.txt"});
}

TEST(Durability, SyncsWhatWasWrittenAndTheDirectory) {
  ScratchDirectory directory;
  const fs::path file = directory.path / "out.txt";
  ReplacementFile replacement(file, TemporaryName::fixed);
  ASSERT_TRUE(replacement.write("text\n").ok());
  EXPECT_TRUE(sync_file(replacement.descriptor(), replacement.temporary_name()).ok());
  EXPECT_TRUE(replacement.finish(Durability::immediate).ok());
  EXPECT_TRUE(replacement.replace_target(Durability::immediate).ok());
  EXPECT_TRUE(sync_file_system_of(file.string()).ok());
  const Status closed = sync_file(-1, "nowhere");
  EXPECT_EQ(closed.fault, std::strerror(EBADF));
  EXPECT_EQ(closed.file, "nowhere");
  EXPECT_FALSE(sync_directory_of((directory.path / "missing" / "out.txt").string()).ok());
}

}  // namespace

}  // namespace ica
