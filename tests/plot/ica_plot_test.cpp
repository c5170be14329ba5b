// The ica_plot program in a scratch directory: the picture, the command line and the faults.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/mixtures.h"
#include "support/program_run.h"

namespace ica {

namespace {

ProgramRun run_plot(const std::filesystem::path& directory,
                    const std::vector<std::string>& arguments,
                    const std::string& search_path = system_path()) {
  return run_with_search_path(ICA_PLOT_PATH, directory, arguments, search_path);
}

// Three components of 2500 samples, the first with a spike, and two mixtures of them.
void write_input(const std::filesystem::path& directory) {
  std::vector<std::vector<double>> components(3, std::vector<double>(2500));
  for (int i = 0; i < 2500; ++i) {
    components[0][i] = std::sin(i / 40.0);
    components[1][i] = (i / 300) % 2 == 0 ? -1 : 1;
    components[2][i] = (i * 37 % 101) / 50.0 - 1;
  }
  components[0][1234] = 8;
  std::vector<std::vector<double>> mixtures(2, std::vector<double>(2500));
  for (int i = 0; i < 2500; ++i) {
    mixtures[0][i] = 0.5 * components[0][i] + 0.5 * components[1][i];
    mixtures[1][i] = 0.2 * components[1][i] - 0.8 * components[2][i];
  }
  write_file(directory / "S_1.txt", matrix_file_text(components));
  write_file(directory / "X_1.txt", matrix_file_text(mixtures));
}

TEST(IcaPlot, DrawsTheComponentsBelowTheMixtures) {
  ScratchDirectory scratch;
  write_input(scratch.path);
  write_file(scratch.path / "input1.svg", "an older picture");
  const std::vector<std::string> before = directory_entries(scratch.path);
  const ProgramRun svg = run_plot(scratch.path, {"S_1.txt", "X_1.txt", "--plot", "input1.svg"});
  EXPECT_EQ(svg.exit_status, 0);
  EXPECT_EQ(svg.errors, "") << "gnuplot warns of nothing";
  EXPECT_EQ(svg.console, "");
  EXPECT_EQ(directory_entries(scratch.path), before);  // no partial picture left
  const std::string picture = read_file(scratch.path / "input1.svg");
  EXPECT_EQ(picture.rfind("<?xml", 0), 0u);
  EXPECT_TRUE(contains(picture, "</svg>"));
  EXPECT_TRUE(contains(picture, "width=\"1000\""));
  for (const char* text : {">mixtures: X_1.txt<", ">components: S_1.txt<", ">channel 2<", ">IC 3<",
                           ">sample, 0 to 2499 of 2500, as the minimum and maximum per "
                           "column<"}) {
    EXPECT_TRUE(contains(picture, text)) << text;
  }
  EXPECT_FALSE(contains(picture, ">channel 3<"));

  const ProgramRun png =
      run_plot(scratch.path, {"--samples=1200:1300", "--plot=part.png", "S_1.txt"});
  EXPECT_EQ(png.exit_status, 0);
  EXPECT_EQ(png.errors, "");
  const std::string part = read_file(scratch.path / "part.png");
  EXPECT_EQ(part.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_TRUE(contains(part, "IEND"));
}

TEST(IcaPlot, ShowsSecondsAndChannelLabelsWhenGiven) {
  ScratchDirectory scratch;
  write_input(scratch.path);
  write_file(scratch.path / "labels.txt", "Fp1\nECG\n");
  const ProgramRun run =
      run_plot(scratch.path, {"--rate=250", "--labels=labels.txt", "--samples=500:1000",
                              "--plot=a.svg", "S_1.txt", "X_1.txt"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.errors, "");
  const std::string picture = read_file(scratch.path / "a.svg");
  for (const char* text :
       {">Fp1<", ">ECG<", ">IC 3<", ">time (s), 2 to 3.996 of 10 s at 250 Hz<"}) {
    EXPECT_TRUE(contains(picture, text)) << text;
  }
  EXPECT_FALSE(contains(picture, ">channel 1<"));
  EXPECT_FALSE(contains(picture, ">sample, "));
}

TEST(IcaPlot, CommandLineFollowsTheGnuConventions) {
  struct OptionCase {
    std::vector<std::string> arguments;
    std::string message;  // empty: help or version on standard output, exit 0
  };
  const OptionCase cases[] = {
      {{"--help"}, ""},
      {{"-h", "--bogus"}, ""},
      {{"--version"}, ""},
      {{"--bogus", "S_1.txt", "--plot=a.svg"}, "unrecognized option '--bogus'"},
      {{"-x", "S_1.txt", "--plot=a.svg"}, "invalid option -- 'x'"},
      {{"--help=yes"}, "option '--help' doesn't allow an argument"},
      {{"--plot=a.svg"}, "missing S_FILE operand"},
      {{"S_1.txt", "X_1.txt", "X_2.txt", "--plot=a.svg"}, "extra operand 'X_2.txt'"},
      {{"S_1.txt", "--", "--plot=a.svg"}, "missing --plot=FILE"},
      {{"S_1.txt", "--plot"}, "option '--plot' requires an argument"},
      {{"S_1.txt", "--plot=a.pdf"}, "--plot: a.pdf does not end in .svg or .png"},
      {{"S_1.txt", "--plot=a.svg", "--samples=1-5"},
       "invalid sample range '1-5': --samples needs FROM:TO, sample numbers counted from 0, TO "
       "excluded"},
      {{"S_1.txt", "--plot=a.svg", "--samples", "9:3"},
       "empty sample range '9:3': TO must be above FROM (TO is excluded)"},
      {{"S_1.txt", "--plot=a.svg", "--rate=0"},
       "invalid sample rate '0': --rate needs a positive number of hertz"},
      {{"S_1.txt", "--plot=a.svg", "--rate=fast"},
       "invalid sample rate 'fast': --rate needs a positive number of hertz"},
      {{"S_1.txt", "--plot=a.svg", "--labels=labels.txt"}, "--labels names the channels of X_FILE"},
  };
  ScratchDirectory scratch;
  write_input(scratch.path);
  const std::vector<std::string> before = directory_entries(scratch.path);
  for (const OptionCase& c : cases) {
    std::string arguments;
    for (const std::string& argument : c.arguments) arguments += argument + " ";
    SCOPED_TRACE(arguments);
    const ProgramRun run = run_plot(scratch.path, c.arguments);
    EXPECT_EQ(directory_entries(scratch.path), before);
    if (c.message.empty()) {
      EXPECT_EQ(run.exit_status, 0);
      EXPECT_EQ(run.errors, "");
      EXPECT_TRUE(
          run.console.rfind("Usage: ica_plot [OPTION]... --plot=FILE S_FILE [X_FILE]\n", 0) == 0 ||
          run.console.rfind("ica_plot " ICA_PROJECT_VERSION "\nBuilt against IT++ ", 0) == 0)
          << run.console;
    } else {
      EXPECT_EQ(run.exit_status, 2);
      EXPECT_EQ(run.console, "");
      EXPECT_EQ(run.errors, "ica_plot: " + c.message +
                                "\nUsage: ica_plot [OPTION]... --plot=FILE S_FILE [X_FILE]\n"
                                "Try 'ica_plot --help' for more information.\n");
    }
  }
  const ProgramRun help = run_plot(scratch.path, {"--help"});
  for (const char* part : {"  -h, --help ", "      --version ", "      --plot=FILE ",
                           "--samples=FROM:TO", "TO excluded", "1000", "gnuplot-nox",
                           "Exit status:\n  0 ", "\n  1 ", "\n  2  command-line error\n"}) {
    EXPECT_TRUE(contains(help.console, part)) << part;
  }
  std::istringstream lines(help.console);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(IcaPlot, RefusesWhatItCannotDrawAndLeavesThePictureAsItWas) {
  ScratchDirectory tools;
  std::filesystem::create_directory(tools.path / "none");
  struct FaultCase {
    const char* what;
    std::vector<std::string> arguments;
    std::string errors;
    std::string search_path = "";  // empty: the system's
  };
  const FaultCase cases[] = {
      {"missing file",
       {"S_9.txt", "--plot=a.svg"},
       "ica_plot: cannot open S_9.txt: No such file or directory\n"},
      {"a directory", {"logs", "--plot=a.svg"}, "ica_plot: cannot open logs: Is a directory\n"},
      {"not a matrix",
       {"S_1.txt", "notes.txt", "--plot=a.svg"},
       "ica_plot: cannot read notes.txt: header is not a row and a column count\n"},
      {"a value the reader refuses",
       {"S_2.txt", "--plot=a.svg"},
       "ica_plot: cannot read S_2.txt: value 2 (row 1, column 2) is not a number\n"},
      {"no values", {"S_0.txt", "--plot=a.svg"}, "ica_plot: S_0.txt holds no values to draw\n"},
      {"mixtures of another input",
       {"S_1.txt", "X_2.txt", "--plot=a.svg"},
       "ica_plot: X_2.txt has 3 samples, S_1.txt 2500: they are not of one input\n"},
      {"range beyond the samples",
       {"S_1.txt", "--plot=a.svg", "--samples=2000:2501"},
       "ica_plot: S_1.txt: sample range 2000:2501 is not within the 2500 samples (0:2500)\n"},
      {"range starting at the end",
       {"S_1.txt", "--plot=a.svg", "--samples=2500:"},
       "ica_plot: S_1.txt: sample range 2500:2500 is not within the 2500 samples (0:2500)\n"},
      {"a link at the picture's name",
       {"S_1.txt", "--plot=link.svg"},
       "ica_plot: link.svg: is a symbolic link; it is left as it is\n"},
      {"a FIFO at the picture's name",
       {"S_1.txt", "--plot=fifo.svg"},
       "ica_plot: fifo.svg: is not a regular file; it is left as it is\n"},
      {"labels of another input",
       {"S_1.txt", "X_1.txt", "--labels=three.txt", "--plot=a.svg"},
       "ica_plot: three.txt: 3 labels for the 2 channels of X_1.txt\n"},
      {"labels missing",
       {"S_1.txt", "X_1.txt", "--labels=none.txt", "--plot=a.svg"},
       "ica_plot: none.txt: cannot be read\n"},
      {"gnuplot missing",
       {"S_1.txt", "--plot=a.svg"},
       "ica_plot: cannot draw a.svg: gnuplot is not installed (none in PATH); install the "
       "Debian package gnuplot-nox\n",
       (tools.path / "none").string()},
  };
  ScratchDirectory scratch;
  write_input(scratch.path);
  std::filesystem::create_directory(scratch.path / "logs");
  write_file(scratch.path / "notes.txt", "not a matrix\n");
  write_file(scratch.path / "S_2.txt", "1 2\n1.5 x\n");
  write_file(scratch.path / "S_0.txt", "0 0\n");
  write_file(scratch.path / "X_2.txt", "1 3\n1 2 3\n");
  write_file(scratch.path / "three.txt", "Fp1\nFp2\nECG\n");
  write_file(scratch.path / "a.svg", "an older picture");
  std::filesystem::create_symlink("a.svg", scratch.path / "link.svg");
  ASSERT_EQ(::mkfifo((scratch.path / "fifo.svg").c_str(), 0644), 0);
  const std::vector<std::string> before = directory_entries(scratch.path);
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run =
        run_plot(scratch.path, c.arguments, c.search_path.empty() ? system_path() : c.search_path);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.console, "");
    EXPECT_EQ(read_file(scratch.path / "a.svg"), "an older picture");
    EXPECT_EQ(directory_entries(scratch.path), before);
    EXPECT_TRUE(std::filesystem::is_symlink(scratch.path / "link.svg"));
    EXPECT_TRUE(std::filesystem::is_fifo(scratch.path / "fifo.svg"));
  }
}

}  // namespace

}  // namespace ica
