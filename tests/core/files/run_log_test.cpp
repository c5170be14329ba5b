// The run log read back: every outcome the processing logs, and where a text leaves the format.
#include "files/run_log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_texts.h"
#include "support/mixtures.h"
#include "support/scratch_directory.h"

namespace ica {

namespace {

const std::string kHeading = expected_log("X_7.txt", 20, {});

// A text that stops early is not a fault here. It reads as unfinished, or as not started when it
// is empty, and the attempts begun before the cut stay in the reading.
TEST(ReadRunLog, ReadsEveryOutcome) {
  struct Case {
    const char* what;
    std::string input_name;
    std::string text;
    InputOutcome outcome;
    std::string detail;
    std::vector<int> counts;  // of the attempts
    // The value is also -1 where no attempt was logged at all, which keeps the checks on the last
    // attempt away from an empty list.
    int last_flagged;         // -1: the last attempt has no totals
  };
  // The last attempt decides how a finished search is read: counts of 30 then 0 flagged errors
  // give separated, 90 then 41 give maximum_reached. A final line without its line end is not
  // taken as a value. "#Error : 1" could be the start of 12, so that attempt keeps its count of
  // components but gets no totals, and "Number of I" adds no attempt to the one before it.
  const Case cases[] = {
      {"separated",
       "X_7.txt",
       expected_log("X_7.txt", 20,
                    {attempt_with_sums(1, 12.5, 10.25, 30), attempt_with_sums(2, 0.000181, 0, 0)}),
       InputOutcome::separated,
       "",
       {1, 2},
       0},
      {"maximum reached",
       "X_7.txt",
       expected_log("X_7.txt", 20,
                    {attempt_with_sums(1, 40, 35.5, 90), attempt_with_sums(2, 20, 17.125, 41)}),
       InputOutcome::maximum_reached,
       "",
       {1, 2},
       41},
      {"cannot open",
       "X_7.txt",
       "ICA log file of cannot open [ X_7.txt ]\n",
       InputOutcome::cannot_open,
       "",
       {},
       -1},
      {"cannot read",
       "X_7.txt",
       kHeading + "cannot read [ X_7.txt ] : value 3 (row 1, column 3) is not a number\n",
       InputOutcome::cannot_read,
       "value 3 (row 1, column 3) is not a number",
       {},
       -1},
      {"cannot separate",
       "X_7.txt",
       kHeading + "cannot separate [ X_7.txt ] : matrix is empty\n",
       InputOutcome::cannot_separate,
       "",
       {},
       -1},
      {"no independent component found",
       "X_7.txt",
       expected_log("X_7.txt", 20, {attempt_with_sums(1, 3, 2, 5), attempt_without_component(2)}),
       InputOutcome::no_component_found,
       "",
       {1, 2},
       -1},
      {"cannot write",
       "X_7.txt",
       expected_log("X_7.txt", 20, {attempt_with_sums(1, 0, 0, 0)}) + "cannot write [ S_7.txt ]\n",
       InputOutcome::cannot_write,
       "S_7.txt",
       {1},
       0},
      {"cannot separate for want of memory",
       "X_7.txt",
       expected_log("X_7.txt", 20, {attempt_with_sums(1, 3, 2, 5)}) +
           "Number of ICs : 2\nSeparate ICA\ncannot separate [ X_7.txt ] : not enough memory\n",
       InputOutcome::cannot_separate,
       "not enough memory",
       {1, 2},
       -1},
      {"nothing tried", "X_7.txt", kHeading, InputOutcome::nothing_tried, "", {}, -1},
      {"no component at one count, separated at the next",
       "X_7.txt",
       expected_log("X_7.txt", 20, {attempt_without_component(1), attempt_with_sums(2, 0, 0, 0)}),
       InputOutcome::separated,
       "",
       {1, 2},
       0},
      {"unfinished inside an attempt",
       "X_7.txt",
       expected_log("X_7.txt", 20, {attempt_with_sums(1, 3, 2, 5)}) +
           "Number of ICs : 2\nSeparate ICA\n",
       InputOutcome::unfinished,
       "",
       {1, 2},
       -1},
      // The closing empty line of an attempt follows once the search went on or ended.
      {"unfinished after the totals of an attempt",
       "X_7.txt",
       kHeading + "Number of ICs : 1\nSeparate ICA\nCompute Error\n"
                  "Total Error Sum : 3.000000\tError Sum : 2.000000\t#Error : 5\n",
       InputOutcome::unfinished,
       "",
       {1},
       5},
      {"unfinished after an attempt without a component",
       "X_7.txt",
       kHeading +
           "Number of ICs : 1\nSeparate ICA\nCompute Error\nno independent component found\n",
       InputOutcome::unfinished,
       "",
       {1},
       -1},
      {"unfinished in the heading",
       "X_7.txt",
       "ICA log file of [ X_7.txt ]\n",
       InputOutcome::unfinished,
       "",
       {},
       -1},
      {"unfinished in the middle of a line",
       "X_7.txt",
       expected_log("X_7.txt", 20, {attempt_with_sums(1, 3, 2, 5)}) + "Number of I",
       InputOutcome::unfinished,
       "",
       {1},
       5},
      {"unfinished in the middle of the totals",
       "X_7.txt",
       kHeading + "Number of ICs : 1\nSeparate ICA\nCompute Error\n"
                  "Total Error Sum : 3.000000\tError Sum : 2.000000\t#Error : 1",
       InputOutcome::unfinished,
       "",
       {1},
       -1},
      {"not started", "X_7.txt", "", InputOutcome::not_started, "", {}, -1},
      {"not converged, symmetric",
       "X_7.txt",
       expected_log(
           "X_7.txt", 20,
           {not_converged(attempt_with_sums(8, 9, 8, 40), "not converged within 300 iterations")}),
       InputOutcome::maximum_reached,
       "",
       {8},
       40},
      {"not converged, deflation, then separated",
       "X_7.txt",
       expected_log("X_7.txt", 20,
                    {not_converged(attempt_with_sums(7, 9, 8, 40),
                                   "not converged within 300 iterations (component 3 of 7, "
                                   "after 6 starts)"),
                     attempt_with_sums(8, 0, 0, 0)}),
       InputOutcome::separated,
       "",
       {7, 8},
       0},
      {"a grid input with a negative coordinate",
       "X_2_-1.txt",
       expected_log("X_2_-1.txt", 30, {attempt_with_sums(4, 0, 0, 0)}),
       InputOutcome::separated,
       "",
       {4},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunLogReading reading = read_run_log(c.input_name, c.text);
    // ASSERT leaves the whole test, not just this case, so the cases after a faulty one do not
    // run. The content is compared only once the text was read without a fault.
    ASSERT_EQ(reading.fault, "") << "line " << reading.fault_line;
    const RunLogContent& log = reading.content;
    EXPECT_EQ(log.outcome, c.outcome);
    EXPECT_EQ(log.detail, c.detail);
    // An attempt is listed from its "Number of ICs" line on, even if the log ends before its
    // totals: an attempt with 1 component followed by "Number of ICs : 2" and "Separate ICA" gives
    // {1, 2}.
    std::vector<int> counts;
    for (const LoggedAttempt& attempt : log.attempts) counts.push_back(attempt.component_count);
    EXPECT_EQ(counts, c.counts);
    if (c.last_flagged >= 0) {
      // Calling back() on an empty vector is undefined, so this has to stop the test before the
      // next two lines use it.
      ASSERT_FALSE(log.attempts.empty());
      EXPECT_TRUE(log.attempts.back().component_found);
      EXPECT_EQ(log.attempts.back().error_count, c.last_flagged);
    }
  }
  // The sums are compared with == because 12.5 and 10.25 have exact binary values and few
  // decimals, so writing them as text and reading them again loses nothing.
  const RunLogContent separated =
      read_run_log("X_7.txt", expected_log("X_7.txt", 20, {attempt_with_sums(1, 12.5, 10.25, 30)}))
          .content;
  EXPECT_EQ(separated.settings.nonlinearity, 20);
  EXPECT_EQ(separated.attempts[0].total_error_sum, 12.5);
  EXPECT_EQ(separated.attempts[0].error_sum, 10.25);
  // An attempt whose log has no convergence line leaves the optional empty, which is how it is
  // told from one that stopped at its iteration cap.
  EXPECT_FALSE(separated.attempts[0].not_converged);
}

// The line of a separation that did not converge reads back as it was written, through the
// trace that writes it.
TEST(ReadRunLog, ReadsBackTheSeparationsThatDidNotConverge) {
  // The case with zeros after its first value is the form without a component, as in "not
  // converged within 300 iterations". The others name one, and 4 of 4 is the last that a reading
  // accepts, since 3 of 2 is refused among the malformed cases.
  const NonConvergence cases[] = {{100000, 0, 0, 0}, {20, 1, 8, 6}, {300, 6, 8, 6}, {5, 4, 4, 6}};
  for (const NonConvergence& written : cases) {
    SCOPED_TRACE(written.failed_component);
    // A new directory for each case, so a log read back cannot hold text written by the case
    // before it.
    ScratchDirectory scratch;
    const std::string log_name = (scratch.path / "Log_7.txt").string();
    std::ostringstream console;
    {
      // The inner scope ends the life of the log before its file is read, so the reading does not
      // depend on what an open log has already put on disk.
      RunLog log(log_name);
      LoggedSettings settings{20, {}};
      // The cap in the settings is 300 throughout, while the written ones are 100000, 20, 300 and
      // 5. A line that took its number from the settings would fail the comparison in three of the
      // four cases.
      settings.chosen.search.max_iterations = 300;
      // The calls follow the order of the lines in a log: heading, start of the attempt, its
      // separation, its totals, end of the search. The reader expects the convergence line between
      // "Separate ICA" and "Compute Error" and refuses it after the check.
      trace_input_opened(log, console, "X_7.txt", settings);
      trace_attempt_started(log, console, 8);
      trace_attempt_separated(log, console, written);
      // Three flagged errors in the last attempt make the outcome maximum_reached rather than
      // separated.
      trace_attempt_totals(log, console, {9, 8, 3});
      // Ending the search closes the attempt with its empty line. Without that line the log would
      // read as unfinished, although its totals are there.
      end_search(log, console);
    }
    const std::string text = read_file(log_name);
    const RunLogReading reading = read_run_log("X_7.txt", text);
    ASSERT_EQ(reading.fault, "") << text;
    // Stops the test before attempts[0] is used on a list that may be empty.
    ASSERT_EQ(reading.content.attempts.size(), 1u);
    // Wrapping the written value in an optional makes a missing record compare as unequal, with no
    // need to look into an empty optional first.
    EXPECT_EQ(reading.content.attempts[0].not_converged, std::optional<NonConvergence>(written));
    EXPECT_EQ(reading.content.outcome, InputOutcome::maximum_reached);
    // The console shows the line the log has, between the separation and the check.
    const std::string line = text.substr(text.find("not converged"));
    // The text found above runs to the end of the log, so it is cut after its first line end,
    // which stays in the wanted text. The console words the step before it differently from the
    // log, as "separate ica : ".
    EXPECT_NE(console.str().find("separate ica : \n" + line.substr(0, line.find('\n') + 1) +
                                 "Compute Error\n"),
              std::string::npos)
        << console.str();
  }
}

struct MalformedCase {
  const char* what;
  std::string text;
  int fault_line;
  std::string fault;
};

TEST(ReadRunLog, ReportsWhereALogLeavesTheFormat) {
  const MalformedCase cases[] = {
      {"another program's file", "hello\n", 1, "expected \"ICA log file of [ X_7.txt ]\""},
      {"another program's file without a line end", "hello", 1,
       "expected \"ICA log file of [ X_7.txt ]\""},
      {"heading names another input", "ICA log file of [ X_8.txt ]\n\n", 1,
       "expected \"ICA log file of [ X_7.txt ]\" or \"ICA log file of cannot open [ X_7.txt ]\""},
      {"no empty line after the heading",
       "ICA log file of [ X_7.txt ]\nnonlinearity function : 20\n", 2, "expected \"\""},
      {"non-linearity not a number", "ICA log file of [ X_7.txt ]\n\nnonlinearity function : x\n",
       3, "expected \"nonlinearity function : CODE\""},
      {"component count not a number", kHeading + "Number of ICs : two\n", 4,
       "expected \"Number of ICs : COUNT\""},
      {"a step misspelt", kHeading + "Number of ICs : 1\nSeparate ica\n", 5,
       "expected \"Separate ICA\""},
      {"negative flagged count",
       kHeading + "Number of ICs : 1\nSeparate ICA\nCompute Error\n"
                  "Total Error Sum : 1.0\tError Sum : 1.0\t#Error : -1\n\n",
       7,
       "expected \"Total Error Sum : SUM\\tError Sum : SUM\\t#Error : COUNT\" or \"no independent "
       "component found\""},
      {"totals without their empty line",
       kHeading + "Number of ICs : 1\nSeparate ICA\nCompute Error\n"
                  "Total Error Sum : 1.0\tError Sum : 1.0\t#Error : 1\nNumber of ICs : 2\n",
       8, "expected \"\""},
      {"text after cannot open", "ICA log file of cannot open [ X_7.txt ]\nmore\n", 2,
       "unexpected text after the end of the log"},
      {"the start of a line after cannot open", "ICA log file of cannot open [ X_7.txt ]\nNumber",
       2, "unexpected text after the end of the log"},
      {"a cut line after text that is no log", "hello\nNumber of", 1,
       "expected \"ICA log file of [ X_7.txt ]\""},
      {"iteration cap not a number",
       kHeading + "Number of ICs : 1\nSeparate ICA\n"
                  "not converged within many iterations\n",
       6, "expected \"not converged within COUNT iterations\""},
      {"a failed component beyond the count",
       kHeading + "Number of ICs : 1\nSeparate ICA\n"
                  "not converged within 20 iterations (component 3 of 2, after 6 starts)\n",
       6, "expected \"not converged within COUNT iterations\""},
      {"convergence told after the check",
       kHeading + "Number of ICs : 1\nSeparate ICA\nCompute Error\n"
                  "not converged within 20 iterations\n",
       7,
       "expected \"Total Error Sum : SUM\\tError Sum : SUM\\t#Error : COUNT\" or \"no independent "
       "component found\""},
      {"an attempt after a result that could not be written",
       expected_log("X_7.txt", 20, {attempt_with_sums(1, 0, 0, 0)}) + "cannot write [ S_7.txt ]\n" +
           expected_log_attempts({attempt_with_sums(2, 0, 0, 0)}),
       10, "unexpected text after the end of the log"},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const RunLogReading reading = read_run_log("X_7.txt", c.text);
    EXPECT_EQ(reading.fault_line, c.fault_line);
    // CODE, COUNT and SUM stand in the message as they are, in place of the numbers wanted there.
    // A change of wording in the reader has to be made here too.
    EXPECT_EQ(reading.fault, c.fault);
  }
}

}  // namespace

}  // namespace ica
