// Every program under the limits a cluster sets on address space and data (ulimit -v, ulimit -d),
// with every BLAS build the setup can get: each run ends within its time-out, and either does its
// work as it does without the limit or exits at once naming the limit and what it needs, under
// which it then runs. OpenBLAS's own start-up used to spin forever under such a limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/batch_programs.h"
#include "support/mixtures.h"
#include "support/program_run.h"
#include "support/scratch_directory.h"

namespace ica {

namespace {

namespace fs = std::filesystem;

// The limits of the cases, in KiB as ulimit takes them: 100 MB, 400 MB and 1.6 GB.
constexpr std::uint64_t kLimits[] = {100000, 400000, 1600000};
// A run of these programs takes well under a second; one that spins is ended after this.
constexpr int kTimeOutSeconds = 30;
constexpr int kTimedOut = 124;  // timeout's status for a command it ended

struct Program {
  const char* name;
  const char* path;
};
const Program kPrograms[] = {
    {"ica_batch", ICA_BATCH_PATH},     {"ica_coord_batch", ICA_COORD_BATCH_PATH},
    {"ica_convert", ICA_CONVERT_PATH}, {"ica_summary", ICA_SUMMARY_PATH},
    {"ica_plot", ICA_PLOT_PATH},       {"ica_components", ICA_COMPONENTS_PATH},
    {"ica_clean", ICA_CLEAN_PATH},
};

// A BLAS build: the LD_LIBRARY_PATH that selects it, or why it is not to be had.
struct BlasBuild {
  std::string library_path;
  std::string missing;
};

// "installed" is what Debian's alternatives chose; the others are unpacked into the build tree
// by scripts/blas_builds.sh, which the test fixture runs.
BlasBuild blas_build_named(const std::string& name) {
  if (name == "installed") return {};
  const fs::path folder = ICA_BLAS_BUILDS_FOLDER;
  auto first_line = [](const fs::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
  };
  if (fs::exists(folder / (name + ".path"))) return {first_line(folder / (name + ".path")), ""};
  if (fs::exists(folder / (name + ".missing"))) {
    return {"", first_line(folder / (name + ".missing"))};
  }
  return {"", "scripts/blas_builds.sh has not run"};
}

// `program` with `arguments` under `ulimit FLAG KIB`, its time bounded.
ProgramRun run_limited(const BlasBuild& build, const char* flag, std::uint64_t kib,
                       const std::string& program, const fs::path& directory,
                       const std::string& answers, const std::vector<std::string>& arguments) {
  std::vector<std::string> shell = {"-c",
                                    std::string("ulimit ") + flag + " " + std::to_string(kib) +
                                        " && exec timeout -k 5 " + std::to_string(kTimeOutSeconds) +
                                        " \"$0\" \"$@\"",
                                    program};
  shell.insert(shell.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment;
  if (!build.library_path.empty()) environment.push_back("LD_LIBRARY_PATH=" + build.library_path);
  RunningProgram running =
      start_program("/bin/sh", directory, answers, RunAs::test_user, shell, environment);
  return finish_program(running);
}

// The limit a refusal at the start names as needed, in KiB; nullopt for any other run.
std::optional<std::uint64_t> needed_limit(const ProgramRun& run, const std::string& name,
                                          const char* flag) {
  const std::regex refusal(
      name + ": the (address space|data segment) limit of [0-9]+ MiB \\(ulimit " + flag +
      " [0-9]+\\) is too small: .*needs at least [0-9]+ MiB \\(ulimit " + flag + " ([0-9]+)\\)\n");
  std::smatch match;
  if (run.exit_status != 1 || !std::regex_match(run.errors, match, refusal)) return std::nullopt;
  return std::stoull(match[2]);
}

// The dynamic loader's refusal, before any code of the program runs: the libraries themselves
// do not fit (ica_convert's, BioSig's and OpenBLAS's, about 120 MB, under 100 MB).
bool refused_by_the_loader(const ProgramRun& run) {
  return run.exit_status == 127 && contains(run.errors, "error while loading shared libraries") &&
         contains(run.errors, "failed to map segment");
}

class ProcessLimits : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory: no program of this build "
                    "starts under ulimit -v or ulimit -d";
#endif
    build_ = blas_build_named(GetParam());
    if (!build_.missing.empty()) GTEST_SKIP() << GetParam() << ": " << build_.missing;
  }
  BlasBuild build_;
};

// Under 400 MB and more every program starts; under 100 MB one that links OpenBLAS cannot, and
// says what it needs, which is then enough.
TEST_P(ProcessLimits, EveryProgramStartsOrSaysWhatItNeeds) {
  ScratchDirectory scratch;
  for (const Program& program : kPrograms) {
    for (const std::uint64_t limit : kLimits) {
      SCOPED_TRACE(std::string(program.name) + " under ulimit -v " + std::to_string(limit));
      const ProgramRun run =
          run_limited(build_, "-v", limit, program.path, scratch.path, "", {"--version"});
      ASSERT_NE(run.exit_status, kTimedOut) << "still running after " << kTimeOutSeconds << " s";
      if (run.exit_status == 0) {
        EXPECT_EQ(run.console.rfind(std::string(program.name) + " ", 0), 0u) << run.console;
        EXPECT_EQ(run.errors, "");
        continue;
      }
      EXPECT_LT(limit, 400000u) << "exit " << run.exit_status << ": " << run.errors;
      if (refused_by_the_loader(run)) continue;
      const std::optional<std::uint64_t> needed = needed_limit(run, program.name, "-v");
      ASSERT_TRUE(needed) << "exit " << run.exit_status << ": " << run.errors;
      EXPECT_GT(*needed, limit);
      const ProgramRun again =
          run_limited(build_, "-v", *needed, program.path, scratch.path, "", {"--version"});
      EXPECT_EQ(again.exit_status, 0) << "under the limit it named: " << again.errors;
      EXPECT_EQ(again.console.rfind(std::string(program.name) + " ", 0), 0u);
    }
  }
}

// A small batch on eight jobs under each limit writes what --jobs 1 writes without one, or is
// refused at once with a figure under which it then does.
TEST_P(ProcessLimits, SmallBatchFinishesAsJobsOneDoesOrSaysWhatItNeeds) {
  for (const TestedBatchProgram* program : {&kTestedIcaBatch, &kTestedIcaCoordBatch}) {
    ScratchDirectory inputs;
    for (int index = 1; index <= 3; ++index) {
      write_file(inputs.path / file_name(*program, "X", index),
                 matrix_file_text(mixture(4, 3, 400, index)));
    }
    const std::string answers = range_answers(*program, "1", "3") + "1 4 20\n\n";
    auto fresh_copy = [&inputs](const ScratchDirectory& into) {
      for (const auto& [name, text] : directory_contents(inputs.path)) {
        write_file(into.path / name, text);
      }
    };
    ScratchDirectory unlimited;
    fresh_copy(unlimited);
    RunningProgram sequential =
        start_program(program->path, unlimited.path, answers, RunAs::test_user, {"--jobs", "1"},
                      build_.library_path.empty()
                          ? std::vector<std::string>{}
                          : std::vector<std::string>{"LD_LIBRARY_PATH=" + build_.library_path});
    const ProgramRun expected = finish_program(sequential);
    ASSERT_EQ(expected.exit_status, 0) << expected.errors;
    const std::map<std::string, std::string> expected_files = directory_contents(unlimited.path);
    auto expect_as_jobs_one = [&](const ProgramRun& run, const ScratchDirectory& directory) {
      EXPECT_EQ(run.exit_status, 0) << run.errors;
      EXPECT_EQ(run.console, expected.console);
      EXPECT_EQ(directory_contents(directory.path), expected_files);
    };
    for (const char* flag : {"-v", "-d"}) {
      for (const std::uint64_t limit : kLimits) {
        SCOPED_TRACE(std::string(program->name) + " under ulimit " + flag + " " +
                     std::to_string(limit));
        ScratchDirectory limited;
        fresh_copy(limited);
        const ProgramRun run =
            run_limited(build_, flag, limit, program->path, limited.path, answers, {"--jobs", "8"});
        ASSERT_NE(run.exit_status, kTimedOut) << "still running after " << kTimeOutSeconds << " s";
        if (run.exit_status == 0) {
          expect_as_jobs_one(run, limited);
          continue;
        }
        EXPECT_LT(limit, 400000u) << "exit " << run.exit_status << ": " << run.errors;
        const std::optional<std::uint64_t> needed = needed_limit(run, program->name, flag);
        ASSERT_TRUE(needed) << "exit " << run.exit_status << ": " << run.errors;
        EXPECT_EQ(run.console, "") << "refused before the dialogue";
        ScratchDirectory again;
        fresh_copy(again);
        expect_as_jobs_one(
            run_limited(build_, flag, *needed, program->path, again.path, answers, {"--jobs", "8"}),
            again);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BlasBuilds, ProcessLimits,
                         ::testing::Values("installed", "openblas-pthread", "openblas-serial",
                                           "reference"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace

}  // namespace ica
