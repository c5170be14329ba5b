// ica_components end to end: the report of a separation whose components have known figures,
// as a table, CSV and a picture, and what it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <itpp/base/algebra/inv.h>

#include "formats/matrix_text.h"
#include "support/artefact_recording.h"
#include "support/mixtures.h"
#include "support/program_run.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

// Runs ica_components on small matrix files written to a scratch directory and checks its exit
// status, report, messages and picture. Most tests start from write_separation, whose three
// sources have figures known in closed form, and split the CSV report with csv_fields to compare
// single figures. The artefact test goes one step further and hands the report to ica_clean, so
// the CSV layout is tied to both programs. The refusal tests also check that standard output stays
// empty.
ProgramRun report(const fs::path& directory, const std::vector<std::string>& arguments) {
  return run_with_search_path(ICA_COMPONENTS_PATH, directory, arguments, system_path());
}

// At 64 Hz for 4 s: a spike (a blink), a sine of 8 Hz (a rhythm) and a square wave of 32 Hz, the
// blink mostly in the first channel, the rhythm in the second.
void write_separation(const fs::path& directory) {
  // 256 samples at 64 Hz hold 32 whole periods of the 8 Hz sine, so its excess kurtosis is -1.5
  // and its frequency falls on a bin of the spectrum: bins are 64 / 256 = 0.25 Hz apart, and 8 Hz
  // is bin 32.
  const int count = 256;
  Rows s(3, std::vector<double>(count, 0));
  for (int n = 0; n < count; ++n) {
    s[1][n] = std::sin(2 * M_PI * 8 * n / 64.0);
    // The sign changes at each sample, so a period is two samples: 32 Hz, half the rate and the
    // highest frequency there is.
    s[2][n] = n % 2 ? -0.5 : 0.5;
  }
  // A single 16 among 256 samples gives a mean square of 256 / 256 = 1, so the spike's variance is
  // close to 1, beside 0.5 for the sine and 0.25 for the square wave.
  s[0][100] = 16;
  // Rows are channels and columns are components: the 0.05 in the second row is how much of the
  // blink reaches the second channel.
  const Rows a = {{1, 0.1, 0.2}, {0.05, 1, 0.1}, {0, 0.3, 1}};
  Rows x(3, std::vector<double>(count, 0));
  for (int c = 0; c < 3; ++c) {
    for (int n = 0; n < count; ++n) {
      for (int k = 0; k < 3; ++k) x[c][n] += a[c][k] * s[k][n];
    }
  }
  write_file(directory / "X_1.txt", matrix_file_text(x));
  write_file(directory / "A_1.txt", matrix_file_text(a));
  write_file(directory / "S_1.txt", matrix_file_text(s));
  // One label a line, in the order of the channels, so Cz names row 2.
  write_file(directory / "labels.txt", "Fp1\nCz\nO1\n");
}

itpp::mat matrix_of(const fs::path& path) {
  const MatrixText read = parse_matrix_text(read_file(path));
  // ASSERT_EQ returns without a value and so cannot stand in a function that returns a matrix. A
  // bad file is recorded as a failure and the caller goes on.
  EXPECT_EQ(read.fault, "") << path;
  return read.matrix;
}

// Splits at each comma and knows nothing of quotes, so it suits only reports whose labels hold no
// comma. An empty last field is kept: "1,50," gives "1", "50" and "", which is how an unmarked
// component reads.
std::vector<std::string> csv_fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = line.find(',', at);
    // Without a further comma the length is huge, and substr cuts it to the rest of the line.
    fields.push_back(line.substr(at, comma - at));
    if (comma == std::string::npos) return fields;
    at = comma + 1;
  }
}

TEST(IcaComponents, CsvNamesTheFiguresAndFindsTheBlinkByItsChannel) {
  ScratchDirectory scratch;
  write_separation(scratch.path);
  // One reference is given by label and the other by row number. The header expected below shows
  // both by label, so row 2 must come out as Cz.
  const ProgramRun run =
      report(scratch.path, {"--csv", "--rate=64", "--labels=labels.txt", "--reference=Fp1",
                            "--reference=2", "X_1.txt", "A_1.txt", "S_1.txt"});
  EXPECT_EQ(run.errors, "");
  ASSERT_EQ(run.exit_status, 0);
  std::vector<std::vector<std::string>> rows;
  std::size_t at = 0;
  while (at < run.console.size()) {
    const std::size_t end = run.console.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << run.console;
    rows.push_back(csv_fields(run.console.substr(at, end - at)));
    at = end + 2;
  }
  ASSERT_EQ(rows.size(), 4u) << run.console;
  EXPECT_EQ(rows[0], (std::vector<std::string>{"component", "variance share (%)", "excess kurtosis",
                                               "peak frequency (Hz)", "correlation with Fp1",
                                               "correlation with Cz"}));
  // The spike is a Bernoulli sample of p = 1/256, and its height does not affect the kurtosis.
  // Here p (1 - p) is 255/65536, so the figure is 65536/255 - 6, about 251.004.
  const double p = 1.0 / 256;
  const double spike_kurtosis = (1 - 6 * p * (1 - p)) / (p * (1 - p));
  const struct {
    double kurtosis;
    // A peak of -1 means that none is expected: the spectrum of a single spike is flat apart from
    // its mean, so no bin stands out and the field is not compared.
    double peak;
  } known[] = {{spike_kurtosis, -1}, {-1.5, 8}, {-2, 32}};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k + 1);
    const std::vector<std::string>& row = rows[k + 1];
    ASSERT_EQ(row.size(), 6u);
    EXPECT_EQ(row[0], std::to_string(k + 1));
    EXPECT_GT(std::stod(row[1]), 0);
    // The tolerance is relative, as the figures run from -1.5 to 251 and the CSV holds them
    // rounded.
    EXPECT_NEAR(std::stod(row[2]), known[k].kurtosis, 1e-4 * std::fabs(known[k].kurtosis));
    if (known[k].peak > 0) {
      EXPECT_DOUBLE_EQ(std::stod(row[3]), known[k].peak);
    }
  }
  // The blink follows Fp1 closely, the rhythm Cz; neither follows the other's channel.
  EXPECT_GT(std::stod(rows[1][4]), 0.9);
  EXPECT_GT(std::stod(rows[2][5]), 0.9);
  // Both cross terms are about 0.07 by the mixing matrix: the blink enters Cz with weight 0.05,
  // the rhythm enters Fp1 with weight 0.1.
  EXPECT_LT(std::fabs(std::stod(rows[1][5])), 0.3);
  EXPECT_LT(std::fabs(std::stod(rows[2][4])), 0.3);
}

// With --unmixing, the components are W X of the X given: the report is that of S = W X, for X
// other than the one the separation was found on (here with a drift on its first channel).
TEST(IcaComponents, TheUnmixingMatrixGivesTheComponentsOfOtherMixtures) {
  ScratchDirectory scratch;
  write_separation(scratch.path);
  const itpp::mat x = matrix_of(scratch.path / "X_1.txt");
  Rows drifted(x.rows(), std::vector<double>(x.cols()));
  for (int c = 0; c < x.rows(); ++c) {
    // The drift climbs to 2.55 at the last sample, more than the variance of the sources, so it
    // changes the figures visibly.
    for (int n = 0; n < x.cols(); ++n) drifted[c][n] = x(c, n) + (c == 0 ? 0.01 * n : 0);
  }
  // Close to the inverse of the mixing matrix but not equal to it. The test needs no exact
  // inverse, only the same W in the file and in the product computed here.
  const Rows w = {{1.02, -0.1, -0.19}, {-0.05, 1.03, -0.1}, {0.01, -0.31, 1.03}};
  Rows s(3, std::vector<double>(x.cols(), 0));
  for (int k = 0; k < 3; ++k) {
    for (int n = 0; n < x.cols(); ++n) {
      for (int c = 0; c < 3; ++c) s[k][n] += w[k][c] * drifted[c][n];
    }
  }
  write_file(scratch.path / "raw.txt", matrix_file_text(drifted));
  write_file(scratch.path / "W_1.txt", matrix_file_text(w));
  write_file(scratch.path / "S_raw.txt", matrix_file_text(s));
  const std::vector<std::string> options = {"--csv", "--rate=64", "--labels=labels.txt",
                                            "--reference=Fp1"};
  // Two routes to one report: the program forms W X itself, or reads the product computed above.
  // With --unmixing only two operands are left, X and A.
  const ProgramRun unmixed =
      report(scratch.path, with(options, {"--unmixing=W_1.txt", "raw.txt", "A_1.txt"}));
  const ProgramRun given = report(scratch.path, with(options, {"raw.txt", "A_1.txt", "S_raw.txt"}));
  EXPECT_EQ(unmixed.errors, "");
  ASSERT_EQ(unmixed.exit_status, 0);
  ASSERT_EQ(given.exit_status, 0);
  EXPECT_EQ(unmixed.console, given.console);
  // The report of the original files must differ. Otherwise the equality above would also hold for
  // a program whose figures did not depend on the matrices given.
  const ProgramRun other = report(scratch.path, with(options, {"X_1.txt", "A_1.txt", "S_1.txt"}));
  EXPECT_NE(unmixed.console, other.console);

  const ProgramRun refused =
      report(scratch.path, {"--unmixing=W_1.txt", "X_1.txt", "A_1.txt", "S_1.txt"});
  EXPECT_EQ(refused.exit_status, 2);
  EXPECT_TRUE(
      contains(refused.errors, "extra operand 'S_1.txt': --unmixing=W takes the place of S"));
  // Three rows by two columns: three components from two channels. The columns must match the
  // channels of X, which is known only once both files are read, hence status 1 here and 2 for the
  // extra operand above.
  write_file(scratch.path / "W_2.txt", "3 2\n1 0\n0 1\n1 1\n");
  const ProgramRun other_channels =
      report(scratch.path, {"--unmixing=W_2.txt", "X_1.txt", "A_1.txt"});
  EXPECT_EQ(other_channels.exit_status, 1);
  EXPECT_EQ(other_channels.errors,
            "ica_components: W_2.txt unmixes 2 channels, X_1.txt has 3 channels: a decomposition "
            "applies to recordings of its own channels\n");
  EXPECT_EQ(other_channels.console, "");
}

// A recording whose blink, heartbeat and muscle bursts are components 1 to 3: --find marks them
// in the column "marked", and ica_clean --exclude-from removes what the report marks, as
// --exclude=1-3 does.
TEST(IcaComponents, TheArtefactRulesMarkAndTheMarksAreRemoved) {
  ScratchDirectory scratch;
  const ArtefactRecording recording = artefact_recording(11, false);
  write_file(scratch.path / "X_1.txt", format_matrix_text(recording.mixtures));
  write_file(scratch.path / "S_1.txt", format_matrix_text(recording.components));
  // A by least squares, as the separation would give it: X S' (S S')^-1.
  const itpp::mat s = recording.components;
  // S S' has an inverse only while the rows of S are linearly independent.
  write_file(scratch.path / "A_1.txt",
             format_matrix_text(recording.mixtures * s.transpose() * itpp::inv(s * s.transpose())));
  // Fp1, E2 to E19 and ECG make 20 labels, one for each channel. A label file of any other length
  // would be refused.
  std::string labels = "Fp1\n";
  for (int c = 2; c < 20; ++c) labels += "E" + std::to_string(c) + "\n";
  write_file(scratch.path / "labels.txt", labels + "ECG\n");
  const std::vector<std::string> files = {"X_1.txt", "A_1.txt", "S_1.txt"};
  const ProgramRun run =
      report(scratch.path, with({"--csv", "--rate=256", "--labels=labels.txt", "--find=eog:Fp1",
                                 "--find=ecg:ECG", "--find=muscle"},
                                files));
  EXPECT_EQ(run.errors, "");
  ASSERT_EQ(run.exit_status, 0);
  std::vector<std::string> marks;
  // The marks are read from the last field of each line, header included, so marks[k] belongs to
  // component k.
  for (std::size_t at = 0, end; (end = run.console.find("\r\n", at)) != std::string::npos;
       at = end + 2) {
    const std::vector<std::string> fields = csv_fields(run.console.substr(at, end - at));
    marks.push_back(fields.back());
  }
  // The header and 20 components.
  ASSERT_EQ(marks.size(), 21u) << run.console;
  EXPECT_EQ(marks[0], "marked");
  EXPECT_EQ(std::vector<std::string>(marks.begin() + 1, marks.begin() + 4),
            (std::vector<std::string>{"eog", "ecg", "muscle"}));
  // The rules must also leave the others alone: a mark on components 4 to 20 would take a good
  // source out of the recording.
  for (std::size_t k = 4; k < marks.size(); ++k) EXPECT_EQ(marks[k], "") << k;
  // The same column is expected in the table. Only the header line is searched, as the word could
  // stand elsewhere.
  const ProgramRun table =
      report(scratch.path, with({"--rate=256", "--labels=labels.txt", "--find=eog:Fp1"}, files));
  EXPECT_TRUE(contains(table.console.substr(0, table.console.find('\n')), "  marked"));

  // The report is saved just as it was printed, so ica_clean reads what ica_components writes and
  // a change of format in one of them shows here.
  write_file(scratch.path / "report.csv", run.console);
  const ProgramRun from =
      run_program(ICA_CLEAN_PATH, scratch.path, "",
                  with({"--exclude-from=report.csv"}, with(files, {"from.txt"})));
  const ProgramRun listed = run_program(ICA_CLEAN_PATH, scratch.path, "",
                                        with({"--exclude=1-3"}, with(files, {"listed.txt"})));
  EXPECT_EQ(from.errors, "");
  ASSERT_EQ(from.exit_status, 0);
  ASSERT_EQ(listed.exit_status, 0);
  EXPECT_EQ(from.console,
            "X_1.txt less components 1,2,3 (marked in report.csv) -> from.txt: 20 "
            "channels x 7680 samples\n");
  // Equal to the last byte: the marks and the list must lead to the same removal, and the console
  // line alone would not show that.
  EXPECT_EQ(read_file(scratch.path / "from.txt"), read_file(scratch.path / "listed.txt"));

  // A report with a "marked" column and no mark in it is valid. It removes nothing and still
  // succeeds, unlike a report without the column, which is refused.
  write_file(scratch.path / "none.csv",
             "component,variance share (%),marked\r\n1,50,\r\n2,50,\r\n");
  const ProgramRun none = run_program(ICA_CLEAN_PATH, scratch.path, "",
                                      with({"--exclude-from=none.csv"}, with(files, {"none.txt"})));
  ASSERT_EQ(none.exit_status, 0) << none.errors;
  EXPECT_EQ(none.console,
            "X_1.txt less no component, as none is marked in none.csv -> none.txt: 20 channels x "
            "7680 samples\n");
}

TEST(IcaComponents, RulesThatCannotRunAreRefused) {
  ScratchDirectory scratch;
  write_separation(scratch.path);
  // Three reports that ica_clean must refuse, each for one fault: no "marked" column, a row of
  // three fields under a header of two, and a component that is not a number.
  write_file(scratch.path / "plain.csv", "component,variance share (%)\r\n1,50\r\n");
  write_file(scratch.path / "ragged.csv", "component,marked\r\n1,eog,x\r\n");
  write_file(scratch.path / "numbered.csv", "component,marked\r\nfirst,eog\r\n");
  const std::vector<std::string> files = {"X_1.txt", "A_1.txt", "S_1.txt"};
  // The rows with status 2 fail on an option's value or on what it names. The last is well formed
  // but asks for a spectrum up to 45 Hz, while a rate of 64 Hz reaches only 32 Hz, and gives
  // status 1.
  const struct {
    std::vector<std::string> arguments;
    int exit_status;
    const char* errors;  // a part of them
  } cases[] = {
      {with({"--rate=64", "--find=eog"}, files), 2, "--find=eog needs channels"},
      {with({"--rate=64", "--find=eog:"}, files), 2, "--find=eog: needs channels"},
      {with({"--rate=64", "--find=eog:Fp1,"}, files), 2, "--find=eog:Fp1, needs channels"},
      {with({"--rate=64", "--find=blink:1"}, files), 2, "invalid rule 'blink:1'"},
      {with({"--find=eog:1"}, files), 2, "--find needs the sample rate: give --rate=HZ"},
      {with({"--rate=64", "--find=ecg:Fz", "--labels=labels.txt"}, files), 2,
       "--find=ecg:Fz names no channel of X_1.txt (rows 1 to 3, or a label of labels.txt)"},
      {with({"--rate=64", "--find=eog:1", "--threshold=0"}, files), 2, "invalid threshold '0'"},
      {with({"--rate=64", "--find=muscle"}, files), 1,
       "--find=muscle fits the spectrum up to 45 Hz, which needs a sample rate above 90 Hz"},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const std::string& argument : c.arguments) trace += argument + " ";
    SCOPED_TRACE(trace);
    const ProgramRun run = report(scratch.path, c.arguments);
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_TRUE(contains(run.errors, c.errors)) << run.errors;
    EXPECT_EQ(run.console, "");
  }
  // Three components cannot stand out by a z-score of 3: said, and nothing is marked.
  const ProgramRun few = report(scratch.path, with({"--csv", "--rate=64", "--find=eog:1"}, files));
  // Among n values no z-score exceeds sqrt(n - 1) when the deviation divides by n. For 1, 0, 0 the
  // mean is 0.333 and the deviation 0.471, so the largest is 0.667 / 0.471 = 1.41. The 20
  // components of the artefact test allow 4.36, above the threshold of 3. This is a warning and
  // not a refusal, so the status stays 0.
  EXPECT_EQ(few.exit_status, 0);
  EXPECT_EQ(few.errors,
            "ica_components: warning: no z-score of 3 correlations can exceed 1.41, and the "
            "threshold is 3: --find=eog and --find=ecg mark nothing (fit more components, or "
            "lower --threshold)\n");
  // The first pair spells out its type so that the element type of the list can be deduced; the
  // others follow it. missing.csv is deliberately not written above.
  for (const auto& [report_file, fault] :
       {std::pair<const char*, const char*>{"plain.csv",
                                            "plain.csv: its header has no column "
                                            "'marked': not a report of "
                                            "ica_components --csv --find"},
        {"ragged.csv", "ragged.csv: line 2: not as many fields as the header"},
        {"numbered.csv", "numbered.csv: line 2: 'first' is no component number"},
        {"missing.csv", "missing.csv: cannot be read"}}) {
    const ProgramRun clean =
        run_program(ICA_CLEAN_PATH, scratch.path, "",
                    with({std::string("--exclude-from=") + report_file}, with(files, {"out.txt"})));
    EXPECT_EQ(clean.exit_status, 1);
    EXPECT_EQ(clean.errors, std::string("ica_clean: ") + fault + "\n");
    // The exclusions must be read and found good before the output is opened, or a refused run
    // would leave a file behind.
    EXPECT_FALSE(fs::exists(scratch.path / "out.txt"));
  }
}

TEST(IcaComponents, TableByDefaultAndAPictureTitledWithTheFigures) {
  ScratchDirectory scratch;
  write_separation(scratch.path);
  const ProgramRun run = report(scratch.path, {"--plot=ics.svg", "--rate=64", "--reference=1",
                                               "X_1.txt", "A_1.txt", "S_1.txt"});
  EXPECT_EQ(run.errors, "");
  ASSERT_EQ(run.exit_status, 0);
  // Without labels the reference goes by its row number, and without --find there is no "marked"
  // column.
  EXPECT_EQ(run.console.substr(0, run.console.find('\n') + 1),
            "component  variance share (%)  excess kurtosis  peak frequency (Hz)  "
            "correlation with 1\n");
  // The header and one line for each of the three components.
  EXPECT_EQ(std::count(run.console.begin(), run.console.end(), '\n'), 4);
  const std::string picture = read_file(scratch.path / "ics.svg");
  EXPECT_TRUE(contains(picture, "</svg>"));
  // The angle brackets tie a title to the start or end of a text element. The last sample is
  // number 255, at 255 / 64 = 3.984375 s, shown to six digits as 3.98438, while the recording
  // lasts 4 s.
  for (const char* title :
       {">IC 1: ", ">IC 2: ", ">IC 3: ", "% of the variance, kurtosis -1.5, peak 8 Hz, r(1) ",
        ">time (s), 0 to 3.98438 of 4 s at 64 Hz<"}) {
    EXPECT_TRUE(contains(picture, title)) << title;
  }
}

TEST(IcaComponents, RefusesWhatItCannotReport) {
  struct Case {
    std::vector<std::string> arguments;
    int exit_status;
    const char* message;  // a part of standard error
  };
  // Status 2 goes with a wrong command line, including a reference that names no channel, and
  // status 1 with files that cannot be used. With A and S swapped, the supposed mixing matrix has
  // 256 columns for 3 components, so the shapes disagree. 1e308 is a finite double and is refused
  // all the same.
  const Case cases[] = {
      {{"X_1.txt", "A_1.txt"}, 2, "missing operand S"},
      {{"X_1.txt", "A_1.txt", "S_1.txt", "T.txt"}, 2, "extra operand 'T.txt'"},
      {{"--rate=0", "X_1.txt", "A_1.txt", "S_1.txt"}, 2, "invalid sample rate '0'"},
      {{"--rate=1e308", "X_1.txt", "A_1.txt", "S_1.txt"}, 2, "invalid sample rate '1e308'"},
      {{"--rate=inf", "X_1.txt", "A_1.txt", "S_1.txt"}, 2, "invalid sample rate 'inf'"},
      {{"--reference=0", "X_1.txt", "A_1.txt", "S_1.txt"},
       2,
       "--reference=0 names no channel of X_1.txt (rows 1 to 3)"},
      {{"--reference=4", "X_1.txt", "A_1.txt", "S_1.txt"}, 2, "--reference=4 names no channel"},
      {{"--reference=Fp1", "X_1.txt", "A_1.txt", "S_1.txt"}, 2, "--reference=Fp1 names no channel"},
      {{"--labels=labels.txt", "--reference=Fz", "X_1.txt", "A_1.txt", "S_1.txt"},
       2,
       "(rows 1 to 3, or a label of labels.txt)"},
      {{"--plot=ics.pdf", "X_1.txt", "A_1.txt", "S_1.txt"}, 2, "ics.pdf"},
      {{"--labels=two.txt", "X_1.txt", "A_1.txt", "S_1.txt"},
       1,
       "two.txt: 2 labels for the 3 channels of X_1.txt"},
      {{"X_1.txt", "S_1.txt", "A_1.txt"}, 1, "the matrices do not fit together"},
      {{"X_1.txt", "A_1.txt", "missing.txt"}, 1, "missing.txt: cannot be read"},
      {{"flat.txt", "A_1.txt", "S_1.txt"}, 1, "every channel of the mixtures is constant"},
  };
  ScratchDirectory scratch;
  write_separation(scratch.path);
  write_file(scratch.path / "two.txt", "Fp1\nCz\n");
  // The same shape as X_1.txt, so the flat file passes the check of sizes and is refused for its
  // constant channels alone.
  std::string flat = "3 256\n";
  for (int c = 0; c < 3; ++c) {
    for (int n = 0; n < 256; ++n) flat += n ? " 1" : "1";
    flat += "\n";
  }
  write_file(scratch.path / "flat.txt", flat);
  // Taken once all the inputs are written. Each case must leave the list as it is, so a refused
  // run may not create a picture, not even an empty one.
  const std::vector<std::string> before = directory_entries(scratch.path);
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& argument : c.arguments) trace += argument + " ";
    SCOPED_TRACE(trace);
    const ProgramRun run = report(scratch.path, c.arguments);
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_TRUE(contains(run.errors, c.message)) << run.errors;
    EXPECT_EQ(run.console, "");
    EXPECT_EQ(directory_entries(scratch.path), before);
  }
}

// Values whose sums run beyond the doubles: the figures come out as for the same values near 1,
// and a share that cannot be a double shows as '-', never as inf or nan.
TEST(IcaComponents, FiguresBeyondTheDoublesAreShownOrDashed) {
  const int count = 64;
  Rows s(2, std::vector<double>(count, 0));
  for (int n = 0; n < count; ++n) {
    s[0][n] = std::sin(2 * M_PI * 4 * n / 32.0) + (n == 9 ? 3 : 0);
    s[1][n] = n % 3 ? 1 : -2;
  }
  const Rows a = {{1, 0.5}, {0.25, 1}};
  // Takes the rows by value: the shared matrices stay as they are for the next case.
  const auto scaled = [](Rows rows, double factor) {
    for (auto& row : rows) {
      for (double& value : row) value *= factor;
    }
    return rows;
  };
  // The parameters hide the outer matrices of the same names, so the product is of what is passed
  // in, scaled or not.
  const auto product = [](const Rows& a, const Rows& s) {
    Rows x(a.size(), std::vector<double>(s[0].size(), 0));
    for (std::size_t c = 0; c < a.size(); ++c) {
      for (std::size_t k = 0; k < s.size(); ++k) {
        for (std::size_t n = 0; n < s[0].size(); ++n) x[c][n] += a[c][k] * s[k][n];
      }
    }
    return x;
  };
  const auto csv_rows = [](const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos;
         at = end + 2) {
      rows.push_back(csv_fields(text.substr(at, end - at)));
    }
    return rows;
  };
  struct Case {
    const char* name;
    double mixing_factor;     // on A, and on X when `shares_defined`
    double component_factor;  // on S and X
    bool shares_defined;
  };
  // A double ends near 1.8e308 and its smallest positive value is about 4.9e-324. The square of
  // 1e200 is therefore infinite, that of 1e-200 is zero and that of 1e160, 1e320, is infinite too,
  // although the values themselves are ordinary doubles.
  const Case cases[] = {
      {"near 1", 1, 1, true},
      {"components of 1e200, whose variances overflow", 1, 1e200, true},
      {"components of 1e-200, whose variances vanish", 1, 1e-200, true},
      {"a mixing matrix of 1e160", 1e160, 1, true},
      {"a mixing matrix 1e200 times that of X: shares of 1e400 %", 1e200, 1, false},
  };
  // Filled by the first case and compared with in the later ones, so "near 1" must stay at the
  // head of the list.
  std::vector<std::vector<std::string>> near_one;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    const Rows mixing = scaled(a, c.mixing_factor);
    const Rows components = scaled(s, c.component_factor);
    // When the shares are defined, X is built from the scaled matrix and the factor cancels out of
    // them. In the last case X keeps the plain one, so each share grows by the square of 1e200.
    const Rows x = product(c.shares_defined ? mixing : a, components);
    write_file(scratch.path / "X_1.txt", matrix_file_text(x));
    write_file(scratch.path / "A_1.txt", matrix_file_text(mixing));
    write_file(scratch.path / "S_1.txt", matrix_file_text(components));
    const ProgramRun run = report(
        scratch.path, {"--csv", "--rate=32", "--reference=1", "X_1.txt", "A_1.txt", "S_1.txt"});
    EXPECT_EQ(run.errors, "");
    ASSERT_EQ(run.exit_status, 0);
    const std::vector<std::vector<std::string>> rows = csv_rows(run.console);
    ASSERT_EQ(rows.size(), 3u) << run.console;
    if (near_one.empty()) near_one = rows;
    for (std::size_t k = 1; k < rows.size(); ++k) {
      ASSERT_EQ(rows[k].size(), 5u) << run.console;
      // In CSV a share that cannot be told is an empty field; the table shows a dash instead.
      EXPECT_EQ(rows[k][1].empty(), !c.shares_defined) << run.console;
      // Without defined shares the comparison starts after that column: kurtosis, peak and
      // correlation do not depend on the scale of A and must still match. The fields are compared
      // as text, so the printed digits must agree.
      for (std::size_t f = c.shares_defined ? 1 : 2; f < rows[k].size(); ++f) {
        EXPECT_EQ(rows[k][f], near_one[k][f]);
      }
      for (const std::string& field : rows[k]) {
        // Any one of the letters a, i and n gives away "inf" or "nan", while a number in exponent
        // form has only an e. The header, which does contain them, is row 0 and is not visited.
        EXPECT_EQ(field.find_first_of("ain"), std::string::npos) << field;
      }
    }
    const ProgramRun table =
        report(scratch.path, {"--rate=32", "--reference=1", "X_1.txt", "A_1.txt", "S_1.txt"});
    ASSERT_EQ(table.exit_status, 0);
    // The spaces on both sides tell the dash from the minus sign of a negative figure.
    EXPECT_EQ(contains(table.console, " - "), !c.shares_defined) << table.console;
    EXPECT_FALSE(contains(table.console, "inf") || contains(table.console, "nan"));
  }
}

// -C reports on the files of the directory it names, and draws the picture there.
TEST(IcaComponentsCommandLine, DirectoryOptionReportsThere) {
  ScratchDirectory scratch;
  const fs::path data = scratch.path / "data";
  fs::create_directory(data);
  write_separation(data);
  // The same report made from inside the directory, as the standard for the run with -C.
  const ProgramRun there = report(data, {"--csv", "X_1.txt", "A_1.txt", "S_1.txt"});
  ASSERT_EQ(there.exit_status, 0) << there.errors;
  const ProgramRun run = report(
      scratch.path, {"-C", "data", "--csv", "--plot=ics.svg", "X_1.txt", "A_1.txt", "S_1.txt"});
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  // The picture adds nothing to standard output, so the two reports are equal although only one
  // run draws.
  EXPECT_EQ(run.console, there.console);
  EXPECT_TRUE(contains(read_file(data / "ics.svg"), "</svg>"));
  // The picture was found in data, and nothing may appear beside it in the directory where the
  // program was started.
  EXPECT_EQ(directory_entries(scratch.path), std::vector<std::string>{"data"});
  const ProgramRun missing =
      report(scratch.path, {"-C", "missing", "X_1.txt", "A_1.txt", "S_1.txt"});
  EXPECT_EQ(missing.exit_status, 2);
  EXPECT_EQ(missing.errors.rfind(
                "ica_components: cannot change to missing: No such file or directory\n", 0),
            0u)
      << missing.errors;
}

}  // namespace

}  // namespace ica
