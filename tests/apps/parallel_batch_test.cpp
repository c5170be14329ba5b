// Runs with several jobs against the sequential run: console text, exit status and every file
// must be byte for byte the same, whatever the job count and the number of cores.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/batch_programs.h"
#include "support/mixtures.h"
#include "support/program_run.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

struct InputFile {
  std::string name;
  // Its text, or what the entry is instead of a regular file: "<directory>", "<fifo>",
  // "<socket>", "<link>TARGET" (a symbolic link) or "<hard link>TARGET".
  std::string text;
};

struct BatchCase {
  const char* what;
  const char* program;
  const char* answers;
  std::vector<InputFile> files;
  std::vector<std::string> options = {};  // besides the job count
};

const std::string kDirectory = "<directory>";
const std::string kFifo = "<fifo>";
const std::string kSocket = "<socket>";
const std::string kLink = "<link>";
const std::string kHardLink = "<hard link>";

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

void make_socket(const fs::path& path) {
  const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(socket, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(socket);
}

void make_entries(const std::vector<InputFile>& files, const fs::path& directory) {
  for (const InputFile& file : files) {
    const fs::path path = directory / file.name;
    if (file.text == kDirectory) {
      fs::create_directory(path);
    } else if (file.text == kFifo) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    } else if (file.text == kSocket) {
      make_socket(path);
    } else if (starts_with(file.text, kLink)) {
      fs::create_symlink(file.text.substr(kLink.size()), path);
    } else if (starts_with(file.text, kHardLink)) {
      fs::create_hard_link(directory / file.text.substr(kHardLink.size()), path);
    } else {
      write_file(path, file.text);
    }
  }
}

ProgramRun run_batch(const BatchCase& batch, const fs::path& directory,
                     const std::vector<std::string>& arguments) {
  make_entries(batch.files, directory);
  std::vector<std::string> all = batch.options;
  all.insert(all.end(), arguments.begin(), arguments.end());
  return run_program(batch.program, directory, batch.answers, all);
}

std::vector<InputFile> many_small_inputs() {
  std::vector<InputFile> files;
  for (int index = 1; index <= 40; ++index) {
    files.push_back({"X_" + std::to_string(index) + ".txt",
                     matrix_file_text(mixture(3, index % 4 == 0 ? 2 : 3, 60 + index, index))});
  }
  return files;
}

std::vector<InputFile> logs_linked_to_later_partials() {
  std::vector<InputFile> files = many_small_inputs();
  files.push_back({"Log_1.txt", kLink + "A_2.txt.partial"});
  files.push_back({"Log_3.txt", kLink + "S_40.txt.partial"});
  return files;
}

std::vector<BatchCase> batch_cases() {
  const std::string full_rank_a = matrix_file_text(mixture(3, 3, 200, 0));
  const std::string full_rank_b = matrix_file_text(mixture(3, 3, 240, 2));
  const std::string four_rows = matrix_file_text(mixture(4, 4, 300, 1));
  const std::string rank_two = matrix_file_text(mixture(4, 2, 200, 3));
  return {
      {"successes",
       ICA_BATCH_PATH,
       "1 4 1 4 20\n",
       {{"X_1.txt", full_rank_a},
        {"X_2.txt", four_rows},
        {"X_3.txt", full_rank_b},
        {"X_4.txt", full_rank_a}}},
      {"a search reaching the maximum",
       ICA_BATCH_PATH,
       "1 3 1 2 30\n",
       {{"X_1.txt", full_rank_a}, {"X_2.txt", four_rows}, {"X_3.txt", full_rank_b}}},
      {"missing and malformed inputs between good ones",
       ICA_BATCH_PATH,
       "1 6 1 4 20\n",
       {{"X_1.txt", full_rank_a},
        {"X_3.txt", "2 3\n1 2 x 4 5 6\n"},
        {"X_4.txt", full_rank_b},
        {"X_5.txt", "2 3\n1 2 3\n"},
        {"X_6.txt", four_rows}}},
      {"degenerate inputs between good ones",
       ICA_BATCH_PATH,
       "1 5 1 4 20\n",
       {{"X_1.txt", "3 4\n1 1 1 1\n2 2 2 2\n3 3 3 3\n"},
        {"X_2.txt", full_rank_a},
        {"X_3.txt", "3 1\n1\n2\n3\n"},
        {"X_4.txt", "3 0\n"},
        {"X_5.txt", full_rank_b}}},
      // Counts above the rank keep fewer components and so draw less than predicted at first.
      {"rank-deficient inputs",
       ICA_BATCH_PATH,
       "1 3 3 4 20\n",
       {{"X_1.txt", rank_two}, {"X_2.txt", full_rank_a}, {"X_3.txt", rank_two}}},
      {"results and a log that cannot be written",
       ICA_BATCH_PATH,
       "1 3 1 4 20\n",
       {{"X_1.txt", full_rank_a},
        {"S_1.txt", kDirectory},
        {"X_2.txt", full_rank_b},
        {"Log_2.txt", kDirectory},
        {"X_3.txt", four_rows}}},
      {"many small inputs", ICA_BATCH_PATH, "1 40 1 3 20\n", many_small_inputs()},
      // Nothing but regular files is read: a FIFO without a writer would block the batch for
      // ever, a device may never end.
      {"special files and links to them",
       ICA_BATCH_PATH,
       "1 7 1 4 20\n",
       {{"X_1.txt", full_rank_a},
        {"X_2.txt", kFifo},
        {"X_3.txt", kLink + "/dev/zero"},
        {"X_4.txt", kSocket},
        {"X_5.txt", kLink + "X_2.txt"},
        {"X_6.txt", kLink + "/dev/null"},
        {"X_7.txt", full_rank_b}}},
      // Each input reads what a sequential run would have left in the file at its turn.
      {"inputs that are the results and logs of other inputs",
       ICA_BATCH_PATH,
       "1 8 1 4 20\n",
       {{"X_1.txt", full_rank_a},
        {"A_1.txt", "2 2\n1 2\n3 4\n"},
        {"X_2.txt", kLink + "A_1.txt"},
        {"X_3.txt", kLink + "Log_1.txt"},
        {"X_4.txt", four_rows},
        {"Log_5.txt", kLink + "X_7.txt"},
        {"X_5.txt", full_rank_b},
        {"X_6.txt", kHardLink + "X_4.txt"},
        {"Log_6.txt", kHardLink + "X_4.txt"},
        {"X_7.txt", full_rank_a},
        {"X_8.txt", kLink + "S_4.txt.partial"}}},
      // The first log, written through its link, leaves a later input a partial result that it
      // must clear before it writes its own: the next input at once, and one listed long after
      // the first is shown.
      {"logs that are links to the partial results of later inputs", ICA_BATCH_PATH,
       "1 40 1 3 20\n", logs_linked_to_later_partials()},
      {"inputs that are separating matrices of other inputs",
       ICA_BATCH_PATH,
       "1 4 1 4 20\n",
       {{"X_1.txt", full_rank_a},
        {"X_2.txt", kLink + "W_1.txt"},
        {"X_3.txt", four_rows},
        {"X_4.txt", kLink + "A_3.txt.replaced"}},
       {"--unmixing", "--decimals=9"}},
      {"seeded inputs", ICA_BATCH_PATH, "1 5 1 4 20\n", many_small_inputs(), {"--seed=5"}},
      {"the grid program with the deflation approach",
       ICA_COORD_BATCH_PATH,
       "1 2 0 1 1 4 20\n",
       {{"X_1_0.txt", four_rows},
        {"X_1_1.txt", full_rank_a},
        {"X_2_0.txt", rank_two},
        {"X_2_1.txt", full_rank_b}}},
  };
}

// Standard error without the one line that tells of a --memory-limit below what a task needs,
// which must be there once.
std::string without_limit_note(const std::string& errors, const std::string& limit) {
  const std::regex note("ica_(coord_)?batch: the memory limit of " + limit +
                        " is below what one task needs \\(the attempts on X_[0-9_]+\\.txt of up "
                        "to [0-9]+ components, about [0-9.]+ KiB\\): going on with about "
                        "[0-9.]+ MiB\n");
  std::smatch found;
  EXPECT_TRUE(std::regex_search(errors, found, note)) << errors;
  if (found.empty()) return errors;
  const std::string rest = found.prefix().str() + found.suffix().str();
  EXPECT_FALSE(std::regex_search(rest, note)) << "told twice: " << errors;
  return rest;
}

TEST(ParallelBatch, AnyJobCountGivesTheSequentialConsoleAndFiles) {
  for (const BatchCase& batch : batch_cases()) {
    SCOPED_TRACE(batch.what);
    ScratchDirectory sequential;
    const ProgramRun expected = run_batch(batch, sequential.path, {"--jobs", "1"});
    const std::map<std::string, std::string> expected_files = directory_contents(sequential.path);
    ASSERT_EQ(expected.exit_status, 0) << expected.errors;
    ASSERT_NE(expected.console.find("[ X_"), std::string::npos);
    // More jobs than inputs too: the surplus workers must change nothing; and a budget that
    // holds a single attempt at a time.
    const std::vector<std::vector<std::string>> runs = {
        {"--jobs", "2"}, {"--jobs", "3"}, {"--jobs", "8"}, {"--jobs", "8", "--memory-limit=1K"}};
    for (const std::vector<std::string>& arguments : runs) {
      SCOPED_TRACE(arguments.back());
      ScratchDirectory parallel;
      const ProgramRun actual = run_batch(batch, parallel.path, arguments);
      EXPECT_EQ(actual.console, expected.console);
      // Below what one attempt needs, the limit is told once as such.
      EXPECT_EQ(arguments.back() == "--memory-limit=1K"
                    ? without_limit_note(actual.errors, "1.0 KiB")
                    : actual.errors,
                expected.errors);
      EXPECT_EQ(actual.exit_status, expected.exit_status);
      EXPECT_EQ(directory_contents(parallel.path), expected_files);
    }
  }
}

TEST(ParallelBatch, UnusableJobCountsEndTheProgramBeforeAnyQuestion) {
  const std::vector<std::vector<std::string>> cases = {
      {"--jobs", "0"},  {"--jobs", "-3"}, {"--jobs", "many"}, {"--jobs", "2.5"},
      {"--jobs", "3x"}, {"--jobs", ""},   {"--jobs=0"},
  };
  for (const char* program : {ICA_BATCH_PATH, ICA_COORD_BATCH_PATH}) {
    for (const std::vector<std::string>& arguments : cases) {
      SCOPED_TRACE(std::string(program) + " " + arguments.back());
      ScratchDirectory scratch;
      const ProgramRun result = run_program(program, scratch.path, "1 1 1 1 1 4 20\n", arguments);
      EXPECT_EQ(result.exit_status, 2);
      EXPECT_EQ(result.console, "");
      EXPECT_NE(result.errors.find("--jobs"), std::string::npos) << result.errors;
      EXPECT_TRUE(directory_entries(scratch.path).empty());
    }
  }
}

TEST(ParallelBatch, JobCountsAreAcceptedInBothSpellings) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--jobs", "4"}, {"--jobs=4"}}) {
    SCOPED_TRACE(arguments.front());
    ScratchDirectory scratch;
    const ProgramRun result = run_program(ICA_BATCH_PATH, scratch.path, "1 1 1 4 20\n", arguments);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_NE(result.console.find("cannot open  [ X_1.txt ]\n"), std::string::npos);
  }
}

}  // namespace

}  // namespace ica
