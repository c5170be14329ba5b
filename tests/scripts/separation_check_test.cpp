// scripts/separation_check.awk, the check of make run-cocktail that the components of a separation
// are the sources that were mixed, run by awk on small matrices written here.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/mixtures.h"
#include "support/program_run.h"

namespace ica {

namespace {

using Signal = std::vector<double>;
using Rows = std::vector<Signal>;

// Divisible by 1, 2 and 3, so one period of each sine and cosine below takes a whole number of
// samples: 240, 120 and 80. The zero means and zero correlations rest on this.
constexpr int kSamples = 240;

// Whole periods of a sine, of twice its frequency and a cosine of three times: zero mean, equal
// spread and exactly uncorrelated, so every correlation of a combination is known.
Rows sources() {
  const double pi = std::acos(-1.0);
  Rows rows(3, Signal(kSamples));
  for (int i = 0; i < kSamples; ++i) {
    rows[0][i] = std::sin(2 * pi * i / kSamples);
    rows[1][i] = std::sin(4 * pi * i / kSamples);
    rows[2][i] = std::cos(6 * pi * i / kSamples);
  }
  return rows;
}

// a * x + b * y + offset
Signal combine(double a, const Signal& x, double b, const Signal& y, double offset = 0) {
  Signal result(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) result[i] = a * x[i] + b * y[i] + offset;
  return result;
}

// Writes both texts under fixed names and runs awk inside the scratch directory with relative
// paths, so the expected faults can name sources.txt and S_1.txt without a directory.
ProgramRun run_check(const std::string& sources_text, const std::string& components_text,
                     const std::vector<std::string>& options = {}) {
  ScratchDirectory scratch;
  write_file(scratch.path / "sources.txt", sources_text);
  write_file(scratch.path / "S_1.txt", components_text);
  // The three names travel as one argument, blanks included, because no shell splits it.
  std::vector<std::string> arguments = {"-v", "names=voice_1 voice_2 hum"};
  // The extra options go in ahead of -f and the file names, since awk would take a -v after its
  // first operand for a file.
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.insert(arguments.end(), {"-f", ICA_SEPARATION_CHECK_PATH, "sources.txt", "S_1.txt"});
  return run_program(ICA_AWK_PATH, scratch.path, "", arguments);
}

TEST(SeparationCheck, MatchesComponentsToSourcesWhateverTheirOrderSignScaleAndOffset) {
  const Rows s = sources();
  // The third component has length sqrt(1 + 0.05 * 0.05) = 1.00125 in units of a source, so its
  // correlations are -1 / 1.00125 = -0.9988 and 0.05 / 1.00125 = 0.0499. The factor -3 and the
  // offset 5 of the first leave only the sign in r = -1.
  const Rows components = {combine(-3, s[2], 0, s[2], 5), combine(0.5, s[0], 0, s[0]),
                           combine(-1, s[1], 0.05, s[2])};
  const ProgramRun run = run_check(matrix_file_text(s), matrix_file_text(components));
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.errors, "");
  // Compared whole, so column widths, four decimals and the closing line are all part of what is
  // tested.
  EXPECT_EQ(run.console,
            "          voice_1    voice_2        hum\n"
            "IC 1       0.0000     0.0000    -1.0000   hum\n"
            "IC 2       1.0000     0.0000     0.0000   voice_1\n"
            "IC 3       0.0000    -0.9988     0.0499   voice_2\n"
            "each IC matches one source with |r| > 0.9\n");
}

TEST(SeparationCheck, RefusesComponentsThatAreNotTheSourcesOneToOne) {
  const Rows s = sources();
  struct Case {
    const char* what;
    Rows components;
    std::vector<std::string> options;
    std::string fault;  // empty: accepted
  };
  // With equal, uncorrelated sources, a * x + b * y has r = a / sqrt(a * a + b * b) with x. Thus
  // 0.6 and 0.8 give 0.6 and 0.8 themselves: no match above 0.9, two above 0.5. The weights 1 and
  // 0.5 give 1 / 1.118 = 0.894, refused at 0.9 and accepted at 0.85.
  const Case cases[] = {
      {"a component still a mixture",
       {s[0], combine(0.6, s[1], 0.8, s[2]), s[2]},
       {},
       "IC 2 matches no source: its largest |r| is 0.800, with hum"},
      {"a component just below the threshold",
       {s[0], combine(1, s[1], 0.5, s[2]), s[2]},
       {},
       "IC 2 matches no source: its largest |r| is 0.894, with voice_2"},
      {"the same component above a lower threshold",
       {s[0], combine(1, s[1], 0.5, s[2]), s[2]},
       {"-v", "threshold=0.85"},
       ""},
      {"a component like two sources above a low threshold",
       {s[0], combine(0.6, s[1], 0.8, s[2]), s[2]},
       {"-v", "threshold=0.5"},
       "IC 2 matches 2 sources above 0.5"},
      {"two components of one source",
       {s[0], s[1], combine(-2, s[0], 0, s[0])},
       {},
       "IC 1 and IC 3 both match voice_1"},
      {"a source not found", {s[1], s[0]}, {}, "2 components for 3 sources"},
      {"a constant component", {s[0], Signal(kSamples, 0.25), s[2]}, {}, "IC 2 is constant"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const ProgramRun run =
        run_check(matrix_file_text(s), matrix_file_text(test.components), test.options);
    if (test.fault.empty()) {
      EXPECT_EQ(run.exit_status, 0);
      EXPECT_EQ(run.errors, "");
    } else {
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_EQ(run.errors, "separation check: " + test.fault + "\n");
    }
  }
}

TEST(SeparationCheck, RefusesFilesThatAreNotMatchesOfEachOther) {
  // Two rows of four samples with zero mean and zero product sum, 1 - 1 - 1 + 1, so they are
  // uncorrelated.
  const std::string two_sources = "2 4\n1 -1 1 -1\n1 1 -1 -1\n";
  struct Case {
    std::string components;
    std::string fault;
  };
  // Values are counted across the whole matrix, not by row: the nan is second in row two, so it is
  // value 4 + 2 = 6, and a second row cut after two values ends at 6 of 8.
  const Case cases[] = {
      {"2 3\n1 -1 1\n1 1 -1\n", "sources.txt has 4 samples, S_1.txt 3"},
      {"2 4\n1 -1 1 -1\n1 1\n", "S_1.txt: file ends after 6 of 8 values"},
      {"2 four\n", "S_1.txt: header is not a row and a column count"},
      {"-2 4\n", "S_1.txt: header is not a row and a column count"},
      {"2 4\n1 -1 1 -1\n1 nan -1 -1\n", "S_1.txt: value 6 is not a number"},
      {"0 4\n", "S_1.txt: the matrix is empty"},
      {"", "needs two files, the sources and the components, with values in both"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.components);
    const ProgramRun run = run_check(two_sources, test.components);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors, "separation check: " + test.fault + "\n");
    EXPECT_EQ(run.console, "") << "no table for files that do not fit";
  }
  // The same layout-free grammar as the programs' matrix files: any white space, exponents.
  const ProgramRun run = run_check(two_sources, "2\t4 1e0 -1 1 -1.0\r\n\n 1 1 -1 -.1e1\n");
  // The header shares its line with the first row and -.1e1 reads as -1, so the matrix equals
  // two_sources and each component has r = 1 with its own source.
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.errors, "");
}

}  // namespace

}  // namespace ica
