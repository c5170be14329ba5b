// Reading run logs back: every outcome, logs out of the format, the order and the CSV form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/file_names.h"
#include "summary/run_log_summary.h"
#include "summary/summary_plot.h"
#include "support/batch_texts.h"

namespace ica {

namespace {

// With no attempts, `expected_log` gives just the heading. Cases append raw lines to it to build
// logs that end early or with a failure.
const std::string kHeading = expected_log("X_7.txt", 20, {});

// The summary of the log `log_name` with `text`, its A file giving `result_components`.
InputSummary summary_of(const std::string& log_name, const std::string& text,
                        int result_components = -1) {
  // The log name is dereferenced without a check, so it must be one that `input_of_log_name`
  // accepts. The input name derived from it, such as X_7.txt for Log_7.txt, is handed to the
  // reader along with the text.
  const RunLogReading reading =
      read_run_log(input_names(*input_of_log_name(log_name)).input_matrix, text);
  // A fault is reported with EXPECT because ASSERT cannot be used in a function that returns a
  // value. The caller therefore goes on with whatever content was read.
  EXPECT_EQ(reading.fault, "");
  return {log_name, reading.content, result_components};
}

// `result_component_count` is -1 where no count could be had from the A file. `csv_row` holds the
// row without its line ending, which the test adds.
struct OutcomeCase {
  const char* what;
  std::string log_name;
  std::string text;
  int result_component_count;  // as the A file would give it
  std::string outcome_text;
  std::string csv_row;
};

// Each log is read back and checked in two forms, the short outcome text and the CSV row. The
// flagged count and both sums come from the last attempt alone: a log that breaks off inside its
// second attempt leaves them blank, although the first attempt had 5 flagged, while one cut right
// after its totals keeps them.
TEST(RunLogSummary, TellsEveryOutcome) {
  // The arguments of `attempt_with_sums` are the component count, the total error sum, the flagged
  // error sum and the flagged count, so (2, 20, 17.125, 41) ends up in the row as
  // 41,17.125000,20.000000. The last column counts every attempt that did not converge, but the
  // outcome says "not converged" only when the last one did not: a failed first attempt followed
  // by a converged second gives a plain "maximum reached" and a count of 1.
  const OutcomeCase cases[] = {
      {"separated", "Log_7.txt",
       expected_log("X_7.txt", 20,
                    {attempt_with_sums(1, 12.5, 10.25, 30), attempt_with_sums(2, 0.000181, 0, 0)}),
       2, "separated at m = 2 with 2 components",
       "X_7.txt,Log_7.txt,separated,,2,2,2,0,0.000000,0.000181,20,,,,,,,,,,,,0"},
      {"separated with fewer components kept than asked for", "Log_7.txt",
       expected_log("X_7.txt", 20, {attempt_with_sums(3, 0, 0, 0)}), 2,
       "separated at m = 3 with 2 components",
       "X_7.txt,Log_7.txt,separated,,3,2,1,0,0.000000,0.000000,20,,,,,,,,,,,,0"},
      {"separated, the A file unreadable", "Log_7.txt",
       expected_log("X_7.txt", 20, {attempt_with_sums(3, 0, 0, 0)}), -1, "separated at m = 3",
       "X_7.txt,Log_7.txt,separated,,3,,1,0,0.000000,0.000000,20,,,,,,,,,,,,0"},
      {"maximum reached", "Log_7.txt",
       expected_log("X_7.txt", 20,
                    {attempt_with_sums(1, 40, 35.5, 90), attempt_with_sums(2, 20, 17.125, 41)}),
       2, "maximum reached at m = 2 with 41 flagged",
       "X_7.txt,Log_7.txt,maximum reached,,2,2,2,41,17.125000,20.000000,20,,,,,,,,,,,,0"},
      {"cannot open", "Log_7.txt", "ICA log file of cannot open [ X_7.txt ]\n", -1, "cannot open",
       "X_7.txt,Log_7.txt,cannot open,,,,0,,,,,,,,,,,,,,,,0"},
      {"cannot read, the reason quoted for its comma", "Log_7.txt",
       kHeading + "cannot read [ X_7.txt ] : value 3 (row 1, column 3) is not a number\n", -1,
       "cannot read: value 3 (row 1, column 3) is not a number",
       "X_7.txt,Log_7.txt,cannot read,\"value 3 (row 1, column 3) is not a "
       "number\",,,0,,,,20,,,,,,,,,,,,0"},
      {"cannot separate", "Log_7.txt", kHeading + "cannot separate [ X_7.txt ] : matrix is empty\n",
       -1, "cannot separate: matrix is empty",
       "X_7.txt,Log_7.txt,cannot separate,,,,0,,,,20,,,,,,,,,,,,0"},
      {"cannot separate, too long to sample", "Log_7.txt",
       kHeading +
           "cannot separate [ X_7.txt ] : more than 1000 samples for a sample size below 1\n",
       -1, "cannot separate: more than 1000 samples for a sample size below 1",
       "X_7.txt,Log_7.txt,cannot separate,more than 1000 samples for a sample size below "
       "1,,,0,,,,20,,,,,,,,,,,,0"},
      {"cannot separate for want of memory", "Log_7.txt",
       expected_log("X_7.txt", 20, {attempt_with_sums(1, 3, 2, 5)}) +
           "Number of ICs : 2\nSeparate ICA\ncannot separate [ X_7.txt ] : not enough memory\n",
       -1, "cannot separate at m = 2: not enough memory",
       "X_7.txt,Log_7.txt,cannot separate,not enough memory,2,,2,,,,20,,,,,,,,,,,,0"},
      {"no independent component found", "Log_7.txt",
       expected_log("X_7.txt", 20, {attempt_with_sums(1, 3, 2, 5), attempt_without_component(2)}),
       -1, "no independent component found at m = 2",
       "X_7.txt,Log_7.txt,no independent component found,,2,,2,,,,20,,,,,,,,,,,,0"},
      {"cannot write, the file name quoted for its quote", "Log_7.txt",
       expected_log("X_7.txt", 20, {attempt_with_sums(1, 0, 0, 0)}) +
           "cannot write [ S_\"7\".txt ]\n",
       -1, "cannot write S_\"7\".txt",
       "X_7.txt,Log_7.txt,cannot "
       "write,\"S_\"\"7\"\".txt\",1,,1,0,0.000000,0.000000,20,,,,,,,,,,,,0"},
      {"nothing tried", "Log_7.txt", kHeading, -1, "nothing tried",
       "X_7.txt,Log_7.txt,nothing tried,,,,0,,,,20,,,,,,,,,,,,0"},
      {"unfinished inside an attempt", "Log_7.txt",
       expected_log("X_7.txt", 20, {attempt_with_sums(1, 3, 2, 5)}) +
           "Number of ICs : 2\nSeparate ICA\n",
       -1, "unfinished at m = 2", "X_7.txt,Log_7.txt,unfinished,,2,,2,,,,20,,,,,,,,,,,,0"},
      {"grid name with a negative coordinate", "Log_2_-1.txt",
       expected_log("X_2_-1.txt", 30, {attempt_with_sums(4, 0, 0, 0)}), 4,
       "separated at m = 4 with 4 components",
       "X_2_-1.txt,Log_2_-1.txt,separated,,4,4,1,0,0.000000,0.000000,30,,,,,,,,,,,,0"},
      {"separated by an attempt that did not converge", "Log_7.txt",
       expected_log(
           "X_7.txt", 20,
           {attempt_with_sums(1, 12.5, 10.25, 30),
            not_converged(attempt_with_sums(2, 0.5, 0, 0), "not converged within 300 iterations")}),
       2, "separated at m = 2 with 2 components, not converged",
       "X_7.txt,Log_7.txt,\"separated, not converged\",,2,2,2,0,0.000000,0.500000,20,,,,,,,,,,,,1"},
      {"at the maximum after attempts that did not converge", "Log_7.txt",
       expected_log("X_7.txt", 20,
                    {not_converged(attempt_with_sums(1, 40, 35.5, 90),
                                   "not converged within 20 iterations (component 1 of 1, after "
                                   "6 starts)"),
                     not_converged(attempt_with_sums(2, 20, 17.125, 41),
                                   "not converged within 20 iterations")}),
       2, "maximum reached at m = 2 with 41 flagged, not converged",
       "X_7.txt,Log_7.txt,\"maximum reached, not converged\",,2,2,2,41,17.125000,20.000000,20,,,"
       ",,,,,,,,,2"},
      {"at the maximum, converged after one that did not", "Log_7.txt",
       expected_log(
           "X_7.txt", 20,
           {not_converged(attempt_with_sums(1, 40, 35.5, 90), "not converged within 20 iterations"),
            attempt_with_sums(2, 20, 17.125, 41)}),
       2, "maximum reached at m = 2 with 41 flagged",
       "X_7.txt,Log_7.txt,maximum reached,,2,2,2,41,17.125000,20.000000,20,,,,,,,,,,,,1"},
      // A kill leaves the log of a search without the line that closes its last attempt.
      {"cut after the totals of an attempt", "Log_7.txt",
       kHeading + "Number of ICs : 1\nSeparate ICA\nCompute Error\n"
                  "Total Error Sum : 3.000000\tError Sum : 2.000000\t#Error : 5\n",
       -1, "unfinished at m = 1",
       "X_7.txt,Log_7.txt,unfinished,,1,,1,5,2.000000,3.000000,20,,,,,,,,,,,,0"},
      {"cut in the line of an attempt that did not converge", "Log_7.txt",
       kHeading + "Number of ICs : 4\nSeparate ICA\nnot converged wit", -1, "unfinished at m = 4",
       "X_7.txt,Log_7.txt,unfinished,,4,,1,,,,20,,,,,,,,,,,,0"},
      {"cut in the heading", "Log_7.txt", "ICA log file of [ X_7", -1, "unfinished",
       "X_7.txt,Log_7.txt,unfinished,,,,0,,,,,,,,,,,,,,,,0"},
      {"created, nothing written", "Log_7.txt", "", -1, "not started",
       "X_7.txt,Log_7.txt,not started,,,,0,,,,,,,,,,,,,,,,0"},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The component count from the A file may be lower than the one tried: an attempt at 3 that
    // kept 2 reads "separated at m = 3 with 2 components". With -1 the text stops after "m = 3"
    // and the CSV column stays empty.
    const InputSummary input = summary_of(c.log_name, c.text, c.result_component_count);
    EXPECT_EQ(outcome_text(input), c.outcome_text);
    // The whole output is compared, heading included, so a new, renamed or moved column fails
    // every case. Lines end in CRLF. Fields with a comma or a quote are quoted and inner quotes
    // doubled, which is why "separated, not converged" needs quotes while "separated" does not.
    // Settings absent from the log are empty fields, not zeros.
    EXPECT_EQ(summary_csv({input}),
              "input,log,outcome,detail,last_component_count,result_components,attempts,"
              "flagged,flagged_error_sum,total_error_sum,nonlinearity,threshold,approach,seed,"
              "max_iterations,tolerance,relative_threshold,fine_tune,stabilization,step,sample_"
              "size,max_fine_tune,"
              "not_converged\r\n" +
                  c.csv_row + "\r\n");
  }
}

TEST(RunLogSummary, OrdersLogsByIndexThenGridByIndexAndCoordinate) {
  // The names are shuffled, and nine of the sixteen must be dropped: other prefixes, a non-number,
  // an empty index, a third index, a further suffix, the spellings 01 and -0, and 2147483648,
  // which is one more than a 32-bit int holds.
  const std::vector<std::string> names = {
      "Log_10.txt",        "Log_2_1.txt",        "Log_2.txt",  "Log_-3.txt",
      "Log_1_10.txt",      "Log_1_2.txt",        "Log_01.txt", "A_1.txt",
      "Log_x.txt",         "Log_1_-1.txt",       "Log_.txt",   "Log_-0.txt",
      "Log_1.txt.partial", "Log_2147483648.txt", "X_1.txt",    "Log_1_2_3.txt"};
  // Plain indices come first, then grid names by index and coordinate. The order is numeric:
  // sorted as text, Log_10 would come before Log_2 and Log_1_10 before Log_1_2.
  EXPECT_EQ(logs_in_index_order(names),
            (std::vector<std::string>{"Log_-3.txt", "Log_2.txt", "Log_10.txt", "Log_1_-1.txt",
                                      "Log_1_2.txt", "Log_1_10.txt", "Log_2_1.txt"}));
}

TEST(RunLogSummary, TableAlignsOneLinePerInput) {
  const InputSummary separated =
      summary_of("Log_1.txt", expected_log("X_1.txt", 20, {attempt_with_sums(4, 0, 0, 0)}), 4);
  // This input never got as far as an attempt, so its row shows 0 attempts and dashes for the
  // flagged figures. A 0 there would read as a clean separation.
  const InputSummary missing =
      summary_of("Log_12_3.txt", "ICA log file of cannot open [ X_12_3.txt ]\n");
  // Text columns are left-aligned and as wide as their longest cell, here X_12_3.txt and the 36
  // characters of the separated outcome, with two spaces after them. Numbers are right-aligned
  // under their headings.
  EXPECT_EQ(summary_table({separated, missing}),
            "input       outcome                               attempts   flagged   flagged sum\n"
            "X_1.txt     separated at m = 4 with 4 components         1         0      0.000000\n"
            "X_12_3.txt  cannot open                                  0         -             -\n");
  // The count of attempts that did not converge has its column when there is one to count.
  const InputSummary not_converged_twice = summary_of(
      "Log_2.txt",
      expected_log(
          "X_2.txt", 20,
          {not_converged(attempt_with_sums(1, 9, 8, 3), "not converged within 9 iterations"),
           not_converged(attempt_with_sums(2, 0, 0, 0), "not converged within 9 iterations")}),
      2);
  // One input with such attempts adds the column for the whole table, so the others show 0 in it.
  // The longer outcome text also widens the outcome column for every row, which is why the first
  // and last lines differ from the table above.
  EXPECT_EQ(summary_table({separated, not_converged_twice, missing}),
            "input       outcome                                              attempts   flagged"
            "   flagged sum  not converged\n"
            "X_1.txt     separated at m = 4 with 4 components                        1         0"
            "      0.000000              0\n"
            "X_2.txt     separated at m = 2 with 2 components, not converged         2         0"
            "      0.000000              2\n"
            "X_12_3.txt  cannot open                                                 0         -"
            "             -              0\n");
}

// A batch with a relative threshold shows it beside the flagged elements it measured.
TEST(RunLogSummary, TableShowsARelativeThreshold) {
  // The log is built without the setting, and its line is then put in by hand directly after the
  // nonlinearity line.
  const std::string log = expected_log("X_1.txt", 20, {attempt_with_sums(4, 0, 0, 0)});
  const std::string heading = "nonlinearity function : 20\n";
  std::string relative_log = log;
  // The searched text includes its newline, so the inserted setting starts on a line of its own.
  // The search has to succeed, because its result is used as a position without a check.
  relative_log.insert(relative_log.find(heading) + heading.size(), "relative threshold : 0.05\n");
  const InputSummary relative = summary_of("Log_1.txt", relative_log, 4);
  const InputSummary absolute =
      summary_of("Log_2.txt", expected_log("X_2.txt", 20, {attempt_with_sums(4, 0, 0, 0)}), 4);
  const InputSummary missing =
      summary_of("Log_12_3.txt", "ICA log file of cannot open [ X_12_3.txt ]\n");
  // The column appears as soon as one input has a relative threshold. Inputs without one get a
  // dash, whether their log was complete or could not even name its settings.
  EXPECT_EQ(summary_table({relative, absolute, missing}),
            "input       outcome                               attempts   flagged   flagged sum"
            "  relative threshold\n"
            "X_1.txt     separated at m = 4 with 4 components         1         0      0.000000"
            "                0.05\n"
            "X_2.txt     separated at m = 4 with 4 components         1         0      0.000000"
            "                   -\n"
            "X_12_3.txt  cannot open                                  0         -             -"
            "                   -\n");
}

TEST(RunLogSummary, ColumnCountComesFromTheMatrixHeader) {
  // The second number is the column count, so "4 3" gives 3, with or without a newline. Zero is a
  // valid count and differs from no answer: a missing, negative, non-numeric or third number gives
  // `nullopt`.
  const std::pair<std::string, std::optional<int>> cases[] = {{"4 3\n", 3},
                                                              {"4 3", 3},
                                                              {"0 0\n", 0},
                                                              {"", std::nullopt},
                                                              {"4\n", std::nullopt},
                                                              {"four 3\n", std::nullopt},
                                                              {"4 -3\n", std::nullopt},
                                                              {"4 3 1\n", std::nullopt}};
  for (const auto& [text, columns] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(column_count_of_header(text), columns);
  }
}

TEST(SummaryPlot, ScriptHasOneQuotedLinePerInputAndLogScaleOnlyForWideCounts) {
  // The batch has one input with two points, one with a single point and one with none. Only the
  // flagged counts vary, so the same three inputs serve both the linear and the logarithmic
  // script.
  const auto batch = [](int first_flagged, int last_flagged) {
    const InputSummary first = summary_of(
        "Log_1.txt",
        expected_log("X_1.txt", 20,
                     {attempt_with_sums(1, 9, 9, first_flagged), attempt_with_sums(2, 0, 0, 0)}));
    InputSummary second = summary_of(
        "Log_2_0.txt", expected_log("X_2_0.txt", 20, {attempt_with_sums(1, 9, 9, last_flagged)}));
    const InputSummary nothing =
        summary_of("Log_3.txt", "ICA log file of cannot open [ X_3.txt ]\n");
    // A name from elsewhere must stay inside its string.
    second.log.input_name = "X_2'\nset output '/tmp/elsewhere";
    return std::vector<InputSummary>{first, second, nothing};
  };
  const std::vector<InputSummary> narrow = batch(40, 3);
  const std::vector<InputSummary> wide = batch(4000, 3);
  // Counts from 0 to 40 stay on a linear axis, while a 4000 beside a 3 and a 0 calls for the
  // logarithmic one.
  EXPECT_FALSE(needs_log_scale(narrow));
  EXPECT_TRUE(needs_log_scale(wide));

  const std::string linear = per_input_script(narrow, PlotFormat::svg);
  // Every input with totals gets its own data block, numbered from 0, with one row per attempt:
  // component count, then flagged count.
  EXPECT_NE(linear.find("$input_0 << EOD\n1 40\n2 0\nEOD\n$input_1 << EOD\n1 3\nEOD\n"),
            std::string::npos);
  EXPECT_NE(linear.find("set terminal svg "), std::string::npos);
  // Inside a single-quoted gnuplot string a doubled quote stands for one quote, and the newline in
  // the name is replaced by a question mark. The hostile name thus stays a title, and its "set
  // output" never becomes a command of its own.
  EXPECT_NE(
      linear.find("plot $input_0 with linespoints title 'X_1.txt', \\\n"
                  "     $input_1 with linespoints title 'X_2''?set output ''/tmp/elsewhere'\n"),
      std::string::npos);
  // The third input could not be opened and has no point, so it gets neither a data block nor an
  // entry in the plot command.
  EXPECT_EQ(linear.find("$input_2"), std::string::npos);
  EXPECT_EQ(linear.find("logscale"), std::string::npos);

  const std::string logarithmic = per_input_script(wide, PlotFormat::png);
  EXPECT_NE(logarithmic.find("set terminal pngcairo "), std::string::npos);
  EXPECT_NE(logarithmic.find("set logscale y\n"), std::string::npos);
  // A log axis has no place for 0, so the second attempt of the first input, with nothing flagged,
  // is written as 0.5. That lies below 1, the smallest count that can occur otherwise, and keeps
  // the two apart.
  EXPECT_NE(logarithmic.find("1 4000\n2 0.5\n"), std::string::npos);

  // An input without points yields an empty script when it is alone, not a plot command with
  // nothing to plot.
  EXPECT_EQ(per_input_script({narrow[2]}, PlotFormat::svg), "");
}

}  // namespace

}  // namespace ica
