// The replacement of an input's results stopped at every step of its writing and of its putting
// back, as a killed run stops it: ica_summary tells the input half replaced exactly while its
// results are of two runs, and a recovery, itself stopped at any step and run again, leaves them
// whole, with nothing lost that was complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <itpp/base/mat.h>

#include "files/file_names.h"
#include "files/result_files.h"
#include "files/result_recovery.h"
#include "summary/run_log_summary.h"
#include "support/batch_texts.h"
#include "support/scratch_directory.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

const itpp::mat kNewA = "1 2; 3 4";
const itpp::mat kNewS = "5 6 7; 8 9 10";
const itpp::mat kNewW = "1 0; 0 1";

// What the results of input 1 were before the replacement.
struct Previous {
  const char* what;
  std::vector<bool> existed;  // A, S and W
};

// The step of the writer that the system refuses, if any.
struct Refusal {
  const char* what;
  const char* result;  // its rename into place fails, or its link aside; empty: none does
  const char* action;
  // Then another program removes the refused result's partial file as the writer puts back the
  // previous results: with a stop on top of that, no names could tell that it was one of them,
  // so the writer runs to its end.
  bool partial_removed = false;
};

struct Replacement {
  ScratchDirectory scratch;
  std::vector<std::string> names;
  std::vector<std::string> previous;  // contents; empty where there was none
  std::vector<std::string> next;

  explicit Replacement(const Previous& before) {
    const InputNames input = input_names({1, {}});
    write_file(scratch.path / input.run_log,
               expected_log(input.input_matrix, 20, {attempt_with_sums(2, 0.5, 0, 0)}));
    for (const std::string& name : result_names(input)) {
      names.push_back((scratch.path / name).string());
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      previous.push_back(before.existed[i] ? "previous " + std::to_string(i) + "\n" : "");
      if (!previous.back().empty()) write_file(names[i], previous.back());
    }
  }

  // The contents of A, S and W as they are now; empty where there is none.
  std::vector<std::string> visible() const {
    std::vector<std::string> contents;
    for (const std::string& name : names) {
      contents.push_back(fs::is_regular_file(fs::symlink_status(name)) ? read_file(name) : "");
    }
    return contents;
  }

  // Some results are of the new run and some of the previous one (a missing one included).
  bool mixed() const {
    const std::vector<std::string> now = visible();
    return now != previous && now != next;
  }

  bool told_half_replaced() const {
    const BatchSummary summary = read_batch_summary(scratch.path.string());
    EXPECT_EQ(summary.faults, std::vector<std::string>{});
    if (summary.inputs.size() != 1) {
      ADD_FAILURE() << "no summary of input 1";
      return false;
    }
    return summary.inputs.front().results_half_replaced &&
           outcome_text(summary.inputs.front()).find(", results half replaced") !=
               std::string::npos;
  }

  // Nothing but the log and whole results is left.
  std::size_t entry_count() const { return directory_entries(scratch.path).size(); }
};

// Stops before the `stop_at`-th step (from 0; none beyond the last) and fails the rename of
// `refused` into place, once.
struct Stopper {
  explicit Stopper(int stop, std::string refused_name = "", std::string refused_action = "",
                   bool removed = false)
      : stop_at(stop),
        refused(std::move(refused_name)),
        action(std::move(refused_action)),
        partial_removed(removed) {}

  int stop_at;
  std::string refused;
  std::string action;
  bool partial_removed;
  int seen = 0;
  bool stopped = false;
  std::string to_remove;

  StepHook hook() {
    return [this](const ReplacementStep& step) {
      if (!to_remove.empty()) fs::remove(std::exchange(to_remove, ""));
      if (seen++ == stop_at) {
        stopped = true;
        return AtStep::stop;
      }
      if (!refused.empty() && step.action == action && step.name == refused) {
        if (partial_removed) to_remove = partial_name(refused);
        refused.clear();  // putting the previous result back is a rename to that name too
        return AtStep::fail;
      }
      return AtStep::go_on;
    };
  }
};

// Writes the new results of `replacement`, stopped before the `stop`-th step and with the rename
// as `refusal` has it. Tells whether it was stopped, and whether a step was refused.
struct Written {
  bool stopped;
  bool refused;
};
Written write_stopped(Replacement& replacement, int stop, const Refusal& refusal) {
  std::vector<ResultFile> files;
  const itpp::mat* matrices[] = {&kNewA, &kNewS, &kNewW};
  for (std::size_t i = 0; i < replacement.names.size(); ++i) {
    files.push_back({replacement.names[i], matrices[i]});
  }
  std::string refused = refusal.result;
  if (!refused.empty()) refused = (replacement.scratch.path / refused).string();
  if (!refused.empty() && std::string(refusal.action) == "link") refused = replaced_name(refused);
  Stopper stopper(stop, refused, refusal.action, refusal.partial_removed);
  write_results(files, 6, {}, stopper.hook());
  return {stopper.stopped, !refused.empty() && stopper.refused.empty()};
}

std::size_t present(const std::vector<std::string>& contents) {
  return static_cast<std::size_t>(std::count_if(contents.begin(), contents.end(),
                                                [](const std::string& c) { return !c.empty(); }));
}

TEST(StoppedReplacement, EveryStopIsToldWhileHalfReplacedAndRecoveredWhole) {
  const Previous befores[] = {
      {"A, S and W replaced", {true, true, true}},
      {"all new to the directory", {false, false, false}},
      {"A and S replaced, W new", {true, true, false}},
  };
  const Refusal refusals[] = {
      {"every step made", "", "rename"},
      {"the rename of S refused", "S_1.txt", "rename"},
      {"the rename of W refused", "W_1.txt", "rename"},
      {"the link of S aside refused", "S_1.txt", "link"},
      {"the rename of W refused, then its partial file removed", "W_1.txt", "rename", true},
  };
  int stops_told_half = 0;
  for (const Previous& before : befores) {
    // The new results as a whole replacement leaves them.
    std::vector<std::string> next;
    {
      Replacement whole(before);
      write_stopped(whole, -1, refusals[0]);
      next = whole.visible();
      EXPECT_EQ(whole.entry_count(), 4u) << before.what;
    }
    for (const Refusal& refusal : refusals) {
      for (int stop = refusal.partial_removed ? std::numeric_limits<int>::max() : 0;; ++stop) {
        SCOPED_TRACE(std::string(before.what) + ", " + refusal.what + ", stopped before step " +
                     std::to_string(stop));
        Replacement written(before);
        written.next = next;
        const Written outcome = write_stopped(written, stop, refusal);
        if (!outcome.stopped) {
          // Past the last step: the writer ended by itself, with the new results or the previous.
          const std::vector<std::string> ended = outcome.refused ? written.previous : next;
          EXPECT_EQ(written.visible(), ended);
          EXPECT_EQ(written.entry_count(), 1 + present(ended)) << "the log and the results only";
          break;
        }
        const std::vector<std::string> at_stop = written.visible();
        const bool half = written.told_half_replaced();
        EXPECT_EQ(half, written.mixed());
        if (half) ++stops_told_half;

        // The recovery stopped at each of its own steps, then run again.
        std::vector<std::string> recovered;
        for (int recovery_stop = 0;; ++recovery_stop) {
          SCOPED_TRACE("recovery stopped before step " + std::to_string(recovery_stop));
          Replacement again(before);
          again.next = next;
          write_stopped(again, stop, refusal);
          ASSERT_EQ(again.visible(), at_stop) << "the same stop leaves the same";
          Stopper recovery(recovery_stop);
          const ResultsRecovery first = recover_results(again.names, recovery.hook());
          EXPECT_EQ(again.told_half_replaced(), again.mixed());
          if (!recovery.stopped) {
            EXPECT_TRUE(first.status.ok()) << first.status.fault;
          }
          const ResultsRecovery second = recover_results(again.names);
          EXPECT_TRUE(second.status.ok()) << second.status.fault;
          EXPECT_FALSE(again.told_half_replaced());
          const std::vector<std::string> now = again.visible();
          EXPECT_TRUE(now == again.previous || now == next);
          EXPECT_EQ(again.entry_count(), 1 + present(now)) << "the log and the results only";
          if (recovered.empty()) recovered = now;
          // However the recovery was stopped, it ends where an unstopped one does.
          EXPECT_EQ(now, recovered);
          if (!recovery.stopped) break;
        }
        // A replacement stopped after a new result was in place, before anything failed, is
        // completed: every new result was complete.
        if (at_stop != written.previous && !outcome.refused) {
          EXPECT_EQ(recovered, next);
        }
      }
    }
  }
  EXPECT_GT(stops_told_half, 0) << "no stop fell where the results were of two runs";
}

}  // namespace

}  // namespace ica
