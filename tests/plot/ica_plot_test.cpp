// The ica_plot program in a scratch directory: the picture, the command line and the faults.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/mixtures.h"
#include "support/program_run.h"

namespace ica {

namespace {

// Runs the built ica_plot as a process of its own and judges it from outside: its exit status, its
// two output streams and the files it leaves in a scratch directory. A test first writes its input
// with write_input (for --plot) or write_scalp_input (for --topography). Where the directory must
// stay unchanged it then lists the entries, so files added after that listing would make the
// comparison fail. Runs go through run_plot, which searches the system's PATH unless a test passes
// another one. In the fault tables, status 2 stands for a command line that is refused and 1 for
// input or a drawing that fails, and the error text is compared whole.
ProgramRun run_plot(const std::filesystem::path& directory,
                    const std::vector<std::string>& arguments,
                    const std::string& search_path = system_path()) {
  return run_with_search_path(ICA_PLOT_PATH, directory, arguments, search_path);
}

// Three components of 2500 samples, the first with a spike, and two mixtures of them.
void write_input(const std::filesystem::path& directory) {
  // Written as S_1.txt (3 rows) and X_1.txt (2 rows), one row per component or channel; the
  // expected messages rely on the 2500 columns and on X having 2 channels.
  std::vector<std::vector<double>> components(3, std::vector<double>(2500));
  for (int i = 0; i < 2500; ++i) {
    components[0][i] = std::sin(i / 40.0);
    // Integer division makes a square wave that changes sign every 300 samples: samples 0 to 299
    // give -1, 300 to 599 give 1.
    components[1][i] = (i / 300) % 2 == 0 ? -1 : 1;
    // The remainder runs from 0 to 100, so the values run from -1 to 1. Since 101 is prime, 101
    // samples in a row take every one of these values once, in a scattered order that looks like
    // noise but is the same in each run.
    components[2][i] = (i * 37 % 101) / 50.0 - 1;
  }
  // The other values lie within -1 and 1, so this one sample dominates its row. It must be set
  // before the mixtures are summed, which makes the first channel 0.5 * 8 + 0.5 * -1 = 3.5 here.
  // The picture of samples 1200 to 1299 includes it.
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
  // The picture exists before the listing is taken, so a run that replaces it leaves the same
  // entries, while a partial file under another name would show up as an extra one.
  write_file(scratch.path / "input1.svg", "an older picture");
  const std::vector<std::string> before = directory_entries(scratch.path);
  const ProgramRun svg = run_plot(scratch.path, {"S_1.txt", "X_1.txt", "--plot", "input1.svg"});
  EXPECT_EQ(svg.exit_status, 0);
  EXPECT_EQ(svg.errors, "") << "gnuplot warns of nothing";
  EXPECT_EQ(svg.console, "");
  EXPECT_EQ(directory_entries(scratch.path), before);  // no partial picture left
  const std::string picture = read_file(scratch.path / "input1.svg");
  // Searching backwards from position 0 can match at the start alone, so this asks whether the
  // picture begins with the XML declaration.
  EXPECT_EQ(picture.rfind("<?xml", 0), 0u);
  EXPECT_TRUE(contains(picture, "</svg>"));
  EXPECT_TRUE(contains(picture, "width=\"1000\""));
  // The angle brackets tie a text to the whole content of an SVG element, so that "channel 2"
  // can't match inside a longer label. There are more samples (2500) than the picture is wide
  // (1000), hence the caption about the minimum and maximum per column.
  for (const char* text : {">mixtures: X_1.txt<", ">components: S_1.txt<", ">channel 2<", ">IC 3<",
                           ">sample, 0 to 2499 of 2500, as the minimum and maximum per "
                           "column<"}) {
    EXPECT_TRUE(contains(picture, text)) << text;
  }
  // X_1.txt has two rows, so a third channel label would mean that a component was drawn as a
  // mixture.
  EXPECT_FALSE(contains(picture, ">channel 3<"));

  // Here the options come before the operand, --plot takes its value after an equals sign, and
  // S_FILE stands without X_FILE; the run above has it the other way round in all three.
  const ProgramRun png =
      run_plot(scratch.path, {"--samples=1200:1300", "--plot=part.png", "S_1.txt"});
  EXPECT_EQ(png.exit_status, 0);
  EXPECT_EQ(png.errors, "");
  const std::string part = read_file(scratch.path / "part.png");
  // These eight bytes are the signature every PNG file starts with. IEND, checked below, is the
  // type of its closing chunk, so a picture cut short fails.
  EXPECT_EQ(part.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_TRUE(contains(part, "IEND"));
}

// -C takes the input files and the picture from the directory it names.
TEST(IcaPlot, DirectoryOptionDrawsThere) {
  ScratchDirectory scratch;
  std::filesystem::create_directory(scratch.path / "input");
  write_input(scratch.path / "input");
  const ProgramRun run =
      run_plot(scratch.path, {"-C", "input", "--plot=input1.svg", "S_1.txt", "X_1.txt"});
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_TRUE(contains(read_file(scratch.path / "input" / "input1.svg"), ">mixtures: X_1.txt<"));
  // The starting directory holds the input folder and nothing else, so neither the picture nor a
  // temporary file was put beside it.
  EXPECT_EQ(directory_entries(scratch.path), std::vector<std::string>{"input"});
}

TEST(IcaPlot, ShowsSecondsAndChannelLabelsWhenGiven) {
  ScratchDirectory scratch;
  write_input(scratch.path);
  // One label per line, in the order of the rows of X_1.txt; the two lines match its two channels,
  // and a different count is refused.
  write_file(scratch.path / "labels.txt", "Fp1\nECG\n");
  const ProgramRun run =
      run_plot(scratch.path, {"--rate=250", "--labels=labels.txt", "--samples=500:1000",
                              "--plot=a.svg", "S_1.txt", "X_1.txt"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.errors, "");
  const std::string picture = read_file(scratch.path / "a.svg");
  // At 250 Hz sample 500 is at 2 s. TO is excluded, so the last sample drawn is 999, at 999 / 250
  // = 3.996 s, and the 2500 samples last 10 s. Components keep their IC numbers, as the labels
  // name channels.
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
  // Several cases name files that write_input doesn't make, such as X_2.txt or labels.txt, and
  // still expect the command-line message: these faults are reported ahead of any missing file. In
  // the second case -h takes effect before the unknown option after it is looked at, and after
  // "--" the text --plot=a.svg counts as an operand.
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
      {{"-C", "missing", "S_1.txt", "--plot=a.svg"},
       "cannot change to missing: No such file or directory"},
      {{"--topography=m.svg", "--labels=labels.txt"}, "missing A_FILE operand"},
      {{"--topography=m.svg", "--labels=labels.txt", "A_1.txt", "X_1.txt"},
       "--topography takes A_FILE alone or with both X_FILE and S_FILE"},
      {{"--topography=m.svg", "--labels=labels.txt", "A_1.txt", "X_1.txt", "S_1.txt", "S_2.txt"},
       "extra operand 'S_2.txt'"},
      {{"--topography=m.pdf", "--labels=labels.txt", "A_1.txt"},
       "--topography: m.pdf does not end in .svg or .png"},
      {{"--topography=m.svg", "A_1.txt"},
       "--topography needs --labels=FILE, the names of the channels"},
      {{"--topography=m.svg", "--plot=a.svg", "--labels=labels.txt", "A_1.txt"},
       "--plot and --topography draw different files"},
      {{"--topography=m.svg", "--samples=0:9", "--labels=labels.txt", "A_1.txt"},
       "--samples applies to --plot, not --topography"},
      {{"--topography=m.svg", "--rate=250", "--labels=labels.txt", "A_1.txt"},
       "--rate applies to --plot, not --topography"},
      {{"--plot=a.svg", "--positions=cap.txt", "S_1.txt"},
       "--positions applies to --topography only"},
  };
  ScratchDirectory scratch;
  write_input(scratch.path);
  // One directory serves all cases, so none of them may leave a file behind; the listing is
  // compared after each run, for help and version too.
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
      // The text must start with one of these two heads, the usage line of --help or the version
      // line; which of the two a case should print is not told apart.
      EXPECT_TRUE(
          run.console.rfind("Usage: ica_plot [OPTION]... --plot=FILE S_FILE [X_FILE]\n", 0) == 0 ||
          run.console.rfind("ica_plot " ICA_PROJECT_VERSION "\nBuilt against IT++ ", 0) == 0)
          << run.console;
    } else {
      // Both streams are pinned down: nothing on standard output, and on standard error the
      // message with the program's name, the usage line and the hint, with no further text.
      EXPECT_EQ(run.exit_status, 2);
      EXPECT_EQ(run.console, "");
      EXPECT_EQ(run.errors, "ica_plot: " + c.message +
                                "\nUsage: ica_plot [OPTION]... --plot=FILE S_FILE [X_FILE]\n"
                                "Try 'ica_plot --help' for more information.\n");
    }
  }
  const ProgramRun help = run_plot(scratch.path, {"--help"});
  for (const char* part :
       {"  -h, --help ", "      --version ", "      --plot=FILE ", "  -C, --directory=DIR ",
        "      --topography=FILE\n", "      --positions=FILE ", "A_FILE [X_FILE S_FILE]",
        "--samples=FROM:TO", "TO excluded", "1000", "gnuplot-nox", "Exit status:\n  0 ", "\n  1 ",
        "\n  2  command-line error\n"}) {
    EXPECT_TRUE(contains(help.console, part)) << part;
  }
  std::istringstream lines(help.console);
  // Keeps the help readable on a terminal of 80 columns. The size counts bytes, so a character
  // outside ASCII would count more than once.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(IcaPlot, RefusesWhatItCannotDrawAndLeavesThePictureAsItWas) {
  // A directory apart from the one the program runs in, so that its empty folder is missing from
  // the listings compared below. With that folder as the whole PATH, no gnuplot can be found.
  ScratchDirectory tools;
  std::filesystem::create_directory(tools.path / "none");
  struct FaultCase {
    const char* what;
    std::vector<std::string> arguments;
    std::string errors;
    std::string search_path = "";  // empty: the system's
  };
  // Ranges exclude TO, so 2500 is the highest TO for 2500 samples and 2501 is one too many. An
  // open range "2500:" is completed to 2500:2500, which starts past the last sample, 2499.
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
  // The header promises one row of two columns and the second value is no number, which is what
  // the message counts as value 2, row 1, column 2.
  write_file(scratch.path / "S_2.txt", "1 2\n1.5 x\n");
  // A well-formed header of no rows and no columns: the file can be read, and the refusal is about
  // having nothing to draw.
  write_file(scratch.path / "S_0.txt", "0 0\n");
  write_file(scratch.path / "X_2.txt", "1 3\n1 2 3\n");
  write_file(scratch.path / "three.txt", "Fp1\nFp2\nECG\n");
  write_file(scratch.path / "a.svg", "an older picture");
  // The target is relative and so resolves beside the link, to a.svg. Writing through the link
  // would change a.svg's text, and replacing the link would turn it into a regular file; the
  // checks after each run catch both.
  std::filesystem::create_symlink("a.svg", scratch.path / "link.svg");
  // Opening a FIFO normally waits for the other end, and no one opens it here, so a program that
  // tried to write the picture into it would hang instead of failing.
  ASSERT_EQ(::mkfifo((scratch.path / "fifo.svg").c_str(), 0644), 0);
  const std::vector<std::string> before = directory_entries(scratch.path);
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty search_path in a case stands for the system's PATH; the case of the missing gnuplot
    // alone sets its own.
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

// Four sources of variance 1 (by default), uncorrelated (square waves of different periods, each of
// mean 0), mixed into the channels `labels` by `mixing`: X = A S.
struct ScalpInput {
  // One name per row of mixing, in the same order: write_scalp_input takes the number of channels
  // from here and reads four values from each row, so a shorter mixing would be read beyond its
  // end.
  std::vector<std::string> labels;
  std::vector<std::vector<double>> mixing;  // a row per channel, a column per source
};

// The sources are of variance 4^`source_exponent`.
void write_scalp_input(const std::filesystem::path& directory, const ScalpInput& input,
                       int source_exponent = 0) {
  const int samples = 64;
  // A square wave of plus and minus 2^e has variance 4^e. ldexp makes the level exact, also for an
  // exponent of -1018.
  const double level = std::ldexp(1, source_exponent);
  std::vector<std::vector<double>> sources(4, std::vector<double>(samples));
  for (int k = 0; k < 4; ++k) {
    // Source k changes sign every 2^k samples, so its period is 2, 4, 8 or 16. All of these divide
    // the 64 samples, which makes each mean and each product of two sources sum to exactly 0;
    // another sample count could break that, and the variance shares with it.
    for (int i = 0; i < samples; ++i) sources[k][i] = (i >> k) % 2 == 0 ? level : -level;
  }
  // The rows start at zero and the loop adds one source after another, which gives X = A S.
  std::vector<std::vector<double>> mixtures(input.labels.size(), std::vector<double>(samples));
  for (std::size_t c = 0; c < input.labels.size(); ++c) {
    for (int i = 0; i < samples; ++i) {
      for (int k = 0; k < 4; ++k) mixtures[c][i] += input.mixing[c][k] * sources[k][i];
    }
  }
  std::string labels;
  for (const std::string& label : input.labels) labels += label + "\n";
  write_file(directory / "labels.txt", labels);
  write_file(directory / "A_1.txt", matrix_file_text(input.mixing));
  write_file(directory / "S_1.txt", matrix_file_text(sources));
  write_file(directory / "X_1.txt", matrix_file_text(mixtures));
}

// The first nine channels carry electrode names between a prefix and a reference suffix, and the
// maps must still place them. The ECG has no place on the scalp, yet it holds nearly all of source
// 4: 25 of the 25.32 in that column's sum of squares.
const ScalpInput kScalpInput = {
    {"EEG Fp1-Ref", "EEG Fp2-Ref", "EEG C3-Ref", "EEG C4-Ref", "EEG T3-Ref", "EEG T4-Ref",
     "EEG O1-Ref", "EEG O2-Ref", "EEG Cz-Ref", "ECG"},
    {{3, 0.1, 0.2, 0},
     {3, -0.1, 0.1, 0},
     {0.2, 1, 0, 0.3},
     {0.1, -1, 0, 0.2},
     {0, 0.5, 0.1, 0.1},
     {0.1, -0.5, 0, 0.4},
     {0, 0.2, 2, 0.1},
     {0.2, 0, 2, 0},
     {0.5, 0, 0.3, 0.1},
     {0, 0, 0, 5}},
};

TEST(IcaPlot, DrawsAScalpMapPerComponentWithItsVarianceShare) {
  ScratchDirectory scratch;
  write_scalp_input(scratch.path, kScalpInput);
  write_file(scratch.path / "maps.svg", "an older picture");
  const std::vector<std::string> before = directory_entries(scratch.path);
  const ProgramRun svg = run_plot(scratch.path, {"--topography=maps.svg", "--labels=labels.txt",
                                                 "A_1.txt", "X_1.txt", "S_1.txt"});
  EXPECT_EQ(svg.exit_status, 0);
  // Leaving a channel out is reported on standard error but is no fault, so the status stays 0.
  // Channels are counted from 1 here.
  EXPECT_EQ(svg.errors,
            "ica_plot: left out of the scalp maps, of no known position: ECG (channel 10)\n");
  EXPECT_EQ(svg.console, "");
  EXPECT_EQ(directory_entries(scratch.path), before);
  const std::string picture = read_file(scratch.path / "maps.svg");
  EXPECT_EQ(picture.rfind("<?xml", 0), 0u);
  EXPECT_TRUE(contains(picture, "</svg>"));
  EXPECT_TRUE(contains(
      picture, ">scalp maps: the columns of A_1.txt, each scaled to its largest magnitude<"));
  // With sources of variance 1 and uncorrelated, the share of component k is its column's sum of
  // squares over the sum of all of them, the ECG channel's too.
  double total = 0;
  // The columns' sums of squares are 18.35, 2.56, 8.15 and 25.32, together 54.38, so the titles
  // read 33.7, 4.71, 15 and 46.6 %. Without the ECG row the fourth would fall to about 1 %, so the
  // titles show whether that channel is counted.
  std::vector<double> weights(4);
  for (const std::vector<double>& row : kScalpInput.mixing) {
    for (int k = 0; k < 4; ++k) weights[k] += row[k] * row[k];
  }
  for (const double weight : weights) total += weight;
  for (int k = 0; k < 4; ++k) {
    char title[64];
    std::snprintf(title, sizeof title, ">IC %d, %.3g %%<", k + 1, 100 * weights[k] / total);
    EXPECT_TRUE(contains(picture, title)) << title;
  }
  // Each map is embedded as one image element, so the count must equal the four columns of A.
  int maps = 0;
  for (std::size_t at = picture.find("<image"); at != std::string::npos;
       at = picture.find("<image", at + 1)) {
    ++maps;
  }
  EXPECT_EQ(maps, 4);

  // The mixing matrix alone: the same maps, without their shares, as the console says.
  const ProgramRun png =
      run_plot(scratch.path, {"--topography=maps.png", "--labels=labels.txt", "A_1.txt"});
  EXPECT_EQ(png.exit_status, 0);
  EXPECT_EQ(png.errors,
            "ica_plot: left out of the scalp maps, of no known position: ECG (channel 10)\n"
            "ica_plot: the maps show no variance shares: they need X_FILE and S_FILE\n");
  const std::string part = read_file(scratch.path / "maps.png");
  EXPECT_EQ(part.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_TRUE(contains(part, "IEND"));
}

// Maps scaled to their largest magnitude do not depend on A's scale: a 64-channel A by 2^1018
// (near the largest doubles) and S by 2^-1018 give the picture of A and S, shares included,
// where the spline's sums ran beyond the doubles and left the maps blank.
TEST(IcaPlot, ScalpMapsOfAnyScaleAreTheSame) {
  ScalpInput cap;
  for (const char* row : {"Fp", "AF", "F", "FC", "C", "CP", "P", "PO"}) {
    for (const char* column : {"1", "2", "3", "4", "5", "6", "7", "8"}) {
      cap.labels.push_back(std::string(row) + column);
    }
  }
  // The label of row r and column number n sits at index 8 r + n - 1, so indices 2 to 7 replace
  // Fp3 to Fp8, and 38 and 39 replace C7 and C8. FC7, FC8, CP7 and CP8 stay as they are and are
  // the ones reported as unknown, at index 30 and so on, which is channel 31 counted from 1.
  cap.labels[2] = "Fpz";  // the Fp row has 1, z and 2 only
  cap.labels[3] = "Oz";
  cap.labels[4] = "O1";
  cap.labels[5] = "O2";
  cap.labels[6] = "Iz";
  cap.labels[7] = "T7";
  cap.labels[38] = "T8";  // C7, C8: the row ends at T7, T8
  cap.labels[39] = "Cz";
  for (std::size_t c = 0; c < cap.labels.size(); ++c) {
    cap.mixing.push_back({});
    // The values stay within -4 and 4. Scaled by 2^1018 they stay within 2^1020, below the limit
    // of a double near 2^1024, but a sum of 64 of that size could reach 2^1026 and overflow.
    for (int k = 0; k < 4; ++k) cap.mixing.back().push_back(4 * std::sin(1 + 0.7 * c * (k + 1)));
  }
  // Two directories let both runs use the same file names. The names appear in the picture, so
  // other ones would make the pictures differ whatever the maps look like.
  ScratchDirectory near_one, near_largest;
  write_scalp_input(near_one.path, cap);
  ScalpInput scaled = cap;
  for (std::vector<double>& row : scaled.mixing) {
    for (double& value : row) value = std::ldexp(value, 1018);
  }
  // The source level 2^-1018 cancels the factor in A exactly, so X comes out the same as in the
  // unscaled input and the shares must agree.
  write_scalp_input(near_largest.path, scaled, -1018);
  const std::vector<std::string> arguments = {"--topography=maps.svg", "--labels=labels.txt",
                                              "A_1.txt", "X_1.txt", "S_1.txt"};
  const ProgramRun one = run_plot(near_one.path, arguments);
  const ProgramRun largest = run_plot(near_largest.path, arguments);
  EXPECT_EQ(one.exit_status, 0);
  EXPECT_EQ(largest.exit_status, 0);
  EXPECT_EQ(largest.errors, one.errors);
  EXPECT_EQ(one.errors,
            "ica_plot: left out of the scalp maps, of no known position: FC7 (channel 31), FC8 "
            "(channel 32), CP7 (channel 47), CP8 (channel 48)\n");
  const std::string picture = read_file(near_largest.path / "maps.svg");
  EXPECT_FALSE(contains(picture, "nan")) << "no map of undefined values";
  // The comparison is made inside EXPECT_TRUE, so a mismatch prints this short message and not two
  // whole pictures.
  EXPECT_TRUE(picture == read_file(near_one.path / "maps.svg")) << "the pictures differ";
}

// A cap of other names, placed by its position file: the standard names are then not looked up.
TEST(IcaPlot, PlacesTheChannelsOfAPositionFile) {
  ScratchDirectory scratch;
  ScalpInput input = kScalpInput;
  // Cz is a standard name that the position file doesn't hold. It must be reported as unplaced,
  // which shows that the file replaces the standard positions and doesn't add to them.
  input.labels = {"E1", "E2", "E3", "E4", "E5", "E6", "E7", "E8", "E9", "Cz"};
  write_scalp_input(scratch.path, input);
  write_file(scratch.path / "cap.csv",
             "label,x,y,z\n"
             "E1,-31,95,-3\nE2,31,95,-3\nE3,-65,-8,64\nE4,65,-8,64\nE5,-84,-16,-10\n"
             "E6,84,-16,-10\nE7,-30,-115,-10\nE8,30,-115,-10\nE9,0,-9,100\n");
  const ProgramRun run =
      run_plot(scratch.path, {"--topography=cap.svg", "--labels=labels.txt", "--positions=cap.csv",
                              "A_1.txt", "X_1.txt", "S_1.txt"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.errors,
            "ica_plot: left out of the scalp maps, of no known position: Cz (channel 10)\n");
  // The comma after the number belongs to the variance share, so this also shows that the fourth
  // map has one.
  EXPECT_TRUE(contains(read_file(scratch.path / "cap.svg"), ">IC 4, "));
}

TEST(IcaPlot, RefusesScalpMapsItCannotDrawAndLeavesThePictureAsItWas) {
  struct FaultCase {
    const char* what;
    std::vector<std::string> arguments;
    std::string errors;
  };
  // For --topography the operands are A, X, S, where --plot takes S, X. In the case of too few
  // channels the warnings about left-out channels come first and the fault last, all of it
  // compared as one text.
  const FaultCase cases[] = {
      {"a refused position file",
       {"--positions=bad.txt", "A_1.txt"},
       "ica_plot: bad.txt: line 2: 'north' is not a finite number (y of Fp2)\n"},
      {"a missing position file",
       {"--positions=none.txt", "A_1.txt"},
       "ica_plot: none.txt: cannot be read\n"},
      {"labels of another input",
       {"--labels=three.txt", "A_1.txt"},
       "ica_plot: three.txt: 3 labels for the 10 channels of A_1.txt\n"},
      {"too few known channels",
       {"--labels=unknown.txt", "A_1.txt"},
       "ica_plot: left out of the scalp maps, of no known position: EMG (channel 3), Resp "
       "(channel 4), E5 (channel 5), E6 (channel 6), E7 (channel 7), E8 (channel 8), Fp1-F3 "
       "(channel 9), ECG (channel 10)\n"
       "ica_plot: left out of the scalp maps, at the place of another channel: T3 (channel 2)\n"
       "ica_plot: unknown.txt: 1 channel has a known position: a scalp map needs 3\n"},
      {"mixtures of another input",
       {"A_1.txt", "X_2.txt", "S_1.txt"},
       "ica_plot: the matrices do not fit together: X_2.txt is 1 x 3, A_1.txt 10 x 4, S_1.txt 4 x "
       "64; a separation of C channels x N samples into K components has X C x N, A C x K and S "
       "K x N\n"},
      {"a mixing matrix that is none",
       {"notes.txt"},
       "ica_plot: cannot read notes.txt: header is not a row and a column count\n"},
  };
  ScratchDirectory scratch;
  write_scalp_input(scratch.path, kScalpInput);
  write_file(scratch.path / "bad.txt", "Fp1 -30 90 0\nFp2 30 north 0\n");
  write_file(scratch.path / "three.txt", "Fp1\nFp2\nCz\n");
  // Ten labels, as many as A_1.txt has channels, so the count is accepted and the positions
  // decide. T3 is the older name of T7's place, so the second label adds no new point and one
  // channel is left of the 3 needed.
  write_file(scratch.path / "unknown.txt", "T7\nT3\nEMG\nResp\nE5\nE6\nE7\nE8\nFp1-F3\nECG\n");
  write_file(scratch.path / "X_2.txt", "1 3\n1 2 3\n");
  write_file(scratch.path / "notes.txt", "not a matrix\n");
  write_file(scratch.path / "maps.svg", "an older picture");
  const std::vector<std::string> before = directory_entries(scratch.path);
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments = {"--topography=maps.svg", "--labels=labels.txt"};
    // A case's own arguments follow the common ones, so a second --labels overrides labels.txt:
    // the last one given counts.
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProgramRun run = run_plot(scratch.path, arguments);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.console, "");
    EXPECT_EQ(read_file(scratch.path / "maps.svg"), "an older picture");
    EXPECT_EQ(directory_entries(scratch.path), before);
  }
}

TEST(IcaPlot, AFifoInputIsRefusedAtOnce) {
  ScratchDirectory scratch;
  write_input(scratch.path);
  // Nothing ever writes to this FIFO, so a program that opened it for reading in the usual way
  // would wait for good and the test would never end.
  ASSERT_EQ(::mkfifo((scratch.path / "fifo.txt").c_str(), 0644), 0);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"fifo.txt", "--plot=a.svg"},
        std::vector<std::string>{"S_1.txt", "fifo.txt", "--plot=a.svg"}}) {
    const ProgramRun run = run_plot(scratch.path, arguments, system_path());
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors, "ica_plot: cannot open fifo.txt: not a regular file\n");
    // No picture existed before the run, so the refusal must not even have created an empty one.
    EXPECT_FALSE(std::filesystem::exists(scratch.path / "a.svg"));
  }
}

}  // namespace

}  // namespace ica
