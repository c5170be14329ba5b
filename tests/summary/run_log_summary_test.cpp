// Reading run logs back: every outcome, logs out of the format, the order and the CSV form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_log_summary.h"
#include "summary_plot.h"

namespace ica {

namespace {

const std::string kHeading = "ICA log file of [ X_7.txt ]\n\nnonlinearity function : 20\n";

std::string attempt_block(int count, double total, double sum, int flagged) {
  char totals[160];
  std::snprintf(totals, sizeof totals, "Total Error Sum : %lf\tError Sum : %lf\t#Error : %d\n\n",
                total, sum, flagged);
  return "Number of ICs : " + std::to_string(count) + "\nSeparate ICA\nCompute Error\n" + totals;
}

struct OutcomeCase {
  const char* what;
  std::string log_name;
  std::string text;
  int result_component_count;  // as the A file would give it
  Outcome outcome;
  std::string outcome_text;
  std::string csv_row;
};

TEST(RunLogSummary, ReadsEveryOutcome) {
  const OutcomeCase cases[] = {
      {"separated", "Log_7.txt",
       kHeading + attempt_block(1, 12.5, 10.25, 30) + attempt_block(2, 0.000181, 0, 0), 2,
       Outcome::separated, "separated at m = 2 with 2 components",
       "X_7.txt,Log_7.txt,separated,,2,2,2,0,0.000000"},
      {"separated with fewer components kept than asked for", "Log_7.txt",
       kHeading + attempt_block(3, 0, 0, 0), 2, Outcome::separated,
       "separated at m = 3 with 2 components", "X_7.txt,Log_7.txt,separated,,3,2,1,0,0.000000"},
      {"separated, the A file unreadable", "Log_7.txt", kHeading + attempt_block(3, 0, 0, 0), -1,
       Outcome::separated, "separated at m = 3", "X_7.txt,Log_7.txt,separated,,3,,1,0,0.000000"},
      {"maximum reached", "Log_7.txt",
       kHeading + attempt_block(1, 40, 35.5, 90) + attempt_block(2, 20, 17.125, 41), 2,
       Outcome::maximum_reached, "maximum reached at m = 2 with 41 flagged",
       "X_7.txt,Log_7.txt,maximum reached,,2,2,2,41,17.125000"},
      {"cannot open", "Log_7.txt", "ICA log file of cannot open [ X_7.txt ]\n", -1,
       Outcome::cannot_open, "cannot open", "X_7.txt,Log_7.txt,cannot open,,,,0,,"},
      {"cannot read, the reason quoted for its comma", "Log_7.txt",
       kHeading + "cannot read [ X_7.txt ] : value 3 (row 0, column 2) is not a number\n", -1,
       Outcome::cannot_read, "cannot read: value 3 (row 0, column 2) is not a number",
       "X_7.txt,Log_7.txt,cannot read,\"value 3 (row 0, column 2) is not a number\",,,0,,"},
      {"cannot separate", "Log_7.txt", kHeading + "cannot separate [ X_7.txt ] : matrix is empty\n",
       -1, Outcome::cannot_separate, "cannot separate: matrix is empty",
       "X_7.txt,Log_7.txt,cannot separate,,,,0,,"},
      {"no independent component found", "Log_7.txt",
       kHeading + attempt_block(1, 3, 2, 5) +
           "Number of ICs : 2\nSeparate ICA\nCompute Error\nno independent component found\n\n",
       -1, Outcome::no_component_found, "no independent component found at m = 2",
       "X_7.txt,Log_7.txt,no independent component found,,2,,2,,"},
      {"cannot write, the file name quoted for its quote", "Log_7.txt",
       kHeading + attempt_block(1, 0, 0, 0) + "cannot write [ S_\"7\".txt ]\n", -1,
       Outcome::cannot_write, "cannot write S_\"7\".txt",
       "X_7.txt,Log_7.txt,cannot write,\"S_\"\"7\"\".txt\",1,,1,0,0.000000"},
      {"nothing tried", "Log_7.txt", kHeading, -1, Outcome::nothing_tried, "nothing tried",
       "X_7.txt,Log_7.txt,nothing tried,,,,0,,"},
      {"unfinished inside an attempt", "Log_7.txt",
       kHeading + attempt_block(1, 3, 2, 5) + "Number of ICs : 2\nSeparate ICA\n", -1,
       Outcome::unfinished, "unfinished at m = 2", "X_7.txt,Log_7.txt,unfinished,,2,,2,,"},
      {"grid name with a negative coordinate", "Log_2_-1.txt",
       "ICA log file of [ X_2_-1.txt ]\n\nnonlinearity function : 30\n" + attempt_block(4, 0, 0, 0),
       4, Outcome::separated, "separated at m = 4 with 4 components",
       "X_2_-1.txt,Log_2_-1.txt,separated,,4,4,1,0,0.000000"},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.what);
    LogReading reading = read_run_log(c.log_name, c.text);
    ASSERT_TRUE(reading.in_format) << "line " << reading.fault_line << ": " << reading.fault;
    reading.summary.result_component_count = c.result_component_count;
    EXPECT_EQ(reading.summary.outcome, c.outcome);
    EXPECT_EQ(outcome_text(reading.summary), c.outcome_text);
    EXPECT_EQ(summary_csv({reading.summary}),
              "input,log,outcome,detail,last_component_count,result_components,attempts,"
              "flagged,error_sum\r\n" +
                  c.csv_row + "\r\n");
  }
}

struct MalformedCase {
  const char* what;
  std::string text;
  int fault_line;
  std::string fault;
};

TEST(RunLogSummary, ReportsWhereALogLeavesTheFormat) {
  const MalformedCase cases[] = {
      {"empty file", "", 1, "the log ends; expected \"ICA log file of [ X_7.txt ]\""},
      {"another program's file", "hello\n", 1, "expected \"ICA log file of [ X_7.txt ]\""},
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
      {"an attempt after no component found",
       kHeading +
           "Number of ICs : 1\nSeparate ICA\nCompute Error\nno independent component "
           "found\n\n" +
           attempt_block(2, 0, 0, 0),
       9, "unexpected text after the end of the log"},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const LogReading reading = read_run_log("Log_7.txt", c.text);
    EXPECT_FALSE(reading.in_format);
    EXPECT_EQ(reading.fault_line, c.fault_line);
    EXPECT_EQ(reading.fault, c.fault);
  }
}

TEST(RunLogSummary, OrdersLogsByIndexThenGridByIndexAndCoordinate) {
  const std::vector<std::string> names = {
      "Log_10.txt",        "Log_2_1.txt",        "Log_2.txt",  "Log_-3.txt",
      "Log_1_10.txt",      "Log_1_2.txt",        "Log_01.txt", "A_1.txt",
      "Log_x.txt",         "Log_1_-1.txt",       "Log_.txt",   "Log_-0.txt",
      "Log_1.txt.partial", "Log_2147483648.txt", "X_1.txt",    "Log_1_2_3.txt"};
  EXPECT_EQ(logs_in_index_order(names),
            (std::vector<std::string>{"Log_-3.txt", "Log_2.txt", "Log_10.txt", "Log_1_-1.txt",
                                      "Log_1_2.txt", "Log_1_10.txt", "Log_2_1.txt"}));
}

TEST(RunLogSummary, TableAlignsOneLinePerInput) {
  LogReading separated = read_run_log("Log_1.txt",
                                      "ICA log file of [ X_1.txt ]\n\n"
                                      "nonlinearity function : 20\n" +
                                          attempt_block(4, 0, 0, 0));
  separated.summary.result_component_count = 4;
  const LogReading missing =
      read_run_log("Log_12_3.txt", "ICA log file of cannot open [ X_12_3.txt ]\n");
  EXPECT_EQ(summary_table({separated.summary, missing.summary}),
            "input       outcome                               attempts   flagged     error sum\n"
            "X_1.txt     separated at m = 4 with 4 components         1         0      0.000000\n"
            "X_12_3.txt  cannot open                                  0         -             -\n");
}

TEST(RunLogSummary, ColumnCountComesFromTheMatrixHeader) {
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
  const auto batch = [](int first_flagged, int last_flagged) {
    LogReading first =
        read_run_log("Log_1.txt",
                     "ICA log file of [ X_1.txt ]\n\n"
                     "nonlinearity function : 20\n" +
                         attempt_block(1, 9, 9, first_flagged) + attempt_block(2, 0, 0, 0));
    LogReading second = read_run_log("Log_2_0.txt",
                                     "ICA log file of [ X_2_0.txt ]\n\n"
                                     "nonlinearity function : 20\n" +
                                         attempt_block(1, 9, 9, last_flagged));
    LogReading nothing = read_run_log("Log_3.txt", "ICA log file of cannot open [ X_3.txt ]\n");
    // A name from elsewhere must stay inside its string.
    second.summary.input_name = "X_2'\nset output '/tmp/elsewhere";
    return std::vector<InputSummary>{first.summary, second.summary, nothing.summary};
  };
  const std::vector<InputSummary> narrow = batch(40, 3);
  const std::vector<InputSummary> wide = batch(4000, 3);
  EXPECT_FALSE(needs_log_scale(narrow));
  EXPECT_TRUE(needs_log_scale(wide));

  const std::string linear = per_input_script(narrow, ica::PlotFormat::svg);
  EXPECT_NE(linear.find("$input_0 << EOD\n1 40\n2 0\nEOD\n$input_1 << EOD\n1 3\nEOD\n"),
            std::string::npos);
  EXPECT_NE(linear.find("set terminal svg "), std::string::npos);
  EXPECT_NE(
      linear.find("plot $input_0 with linespoints title 'X_1.txt', \\\n"
                  "     $input_1 with linespoints title 'X_2''?set output ''/tmp/elsewhere'\n"),
      std::string::npos);
  EXPECT_EQ(linear.find("$input_2"), std::string::npos);
  EXPECT_EQ(linear.find("logscale"), std::string::npos);

  const std::string logarithmic = per_input_script(wide, ica::PlotFormat::png);
  EXPECT_NE(logarithmic.find("set terminal pngcairo "), std::string::npos);
  EXPECT_NE(logarithmic.find("set logscale y\n"), std::string::npos);
  EXPECT_NE(logarithmic.find("1 4000\n2 0.5\n"), std::string::npos);

  EXPECT_EQ(per_input_script({narrow[2]}, ica::PlotFormat::svg), "");
}

}  // namespace

}  // namespace ica
