// The ica_summary program on logs in a scratch directory: order, faults, options and the plot.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/batch_texts.h"
#include "support/mixtures.h"
#include "support/program_run.h"

namespace ica {

namespace {

const char* const kSeparatedLog =
    "ICA log file of [ X_2.txt ]\n\nnonlinearity function : 20\n"
    "Number of ICs : 1\nSeparate ICA\nCompute Error\n"
    "Total Error Sum : 459.353287\tError Sum : 414.667419\t#Error : 1048\n\n"
    "Number of ICs : 2\nSeparate ICA\nCompute Error\n"
    "Total Error Sum : 0.000181\tError Sum : 0.000000\t#Error : 0\n\n";

// A batch of three logs in three outcomes, one log out of the format and files that are no logs.
void write_batch(const std::filesystem::path& directory) {
  // Index 2 next to index 10 tells numeric order from text order, in which Log_10.txt would come
  // first.
  write_file(directory / "Log_2.txt", kSeparatedLog);
  // The header says 3 columns while the last attempt had m = 2, so a summary that prints 3
  // components must have taken the number from this file and not from the log.
  write_file(directory / "A_2.txt", "4 3\n1.000000\t2.000000\t3.000000\t\n");
  write_file(directory / "Log_10.txt", "ICA log file of cannot open [ X_10.txt ]\n");
  // From earlier runs: neither is a result of the runs of these logs.
  write_file(directory / "A_10.txt", "4 4\n");
  // The log of 1_0 ends at the maximum with elements flagged, so the 4 columns of this file must
  // not turn up as its result components.
  write_file(directory / "A_1_0.txt", "4 4\n");
  // The one attempt is also the last and still has 12 flagged elements, which gives "maximum
  // reached at m = 1". The two sums differ, 9.0 in total and 8.5 flagged, to show which of them
  // lands in which column.
  write_file(directory / "Log_1_0.txt",
             "ICA log file of [ X_1_0.txt ]\n\nnonlinearity function : 20\n"
             "Number of ICs : 1\nSeparate ICA\nCompute Error\n"
             "Total Error Sum : 9.000000\tError Sum : 8.500000\t#Error : 12\n\n");
  // The third line lacks the word "function", so the fault is expected at Log_3.txt:3, with the
  // form the line should have.
  write_file(directory / "Log_3.txt", "ICA log file of [ X_3.txt ]\n\nnonlinearity : 20\n");
  write_file(directory / "notes.txt", "not a log\n");
}

TEST(IcaSummary, SummarisesTheWorkingDirectoryAndReportsLogsOutOfTheFormat) {
  ScratchDirectory scratch;
  write_batch(scratch.path);
  // A directory with the name of a log passes a check by name but cannot be read as a file, which
  // gives a second kind of fault beside the malformed log.
  std::filesystem::create_directory(scratch.path / "Log_4.txt");
  // The faulty logs do not stop the summary: the three good ones still get their rows on standard
  // output, while the faults go to standard error and turn the exit status to 1.
  const ProgramRun table = run_with_search_path(ICA_SUMMARY_PATH, scratch.path, {}, system_path());
  EXPECT_EQ(
      table.console,
      "input      outcome                                   attempts   flagged   flagged sum\n"
      "X_2.txt    separated at m = 2 with 3 components             2         0      0.000000\n"
      "X_10.txt   cannot open                                      0         -             -\n"
      "X_1_0.txt  maximum reached at m = 1 with 12 flagged         1        12      8.500000\n");
  EXPECT_EQ(table.errors,
            "ica_summary: Log_3.txt:3: not a run log: expected \"nonlinearity function : CODE\"\n"
            "ica_summary: cannot read Log_4.txt\n");
  EXPECT_EQ(table.exit_status, 1);

  const ProgramRun csv =
      run_with_search_path(ICA_SUMMARY_PATH, scratch.path, {"--csv"}, system_path());
  // A value the log does not give is an empty field and not a zero: the input that could not be
  // opened has 0 attempts but no flagged count. In the X_2.txt row, 11 empty fields stand between
  // the non-linearity 20 and the closing 0, one for each setting from threshold to max_fine_tune.
  // Lines end in CR LF, the header too.
  EXPECT_EQ(csv.console,
            "input,log,outcome,detail,last_component_count,result_components,attempts,flagged,"
            "flagged_error_sum,total_error_sum,nonlinearity,threshold,approach,seed,"
            "max_iterations,tolerance,relative_threshold,fine_tune,stabilization,step,sample_size,"
            "max_fine_tune,"
            "not_converged\r\n"
            "X_2.txt,Log_2.txt,separated,,2,3,2,0,0.000000,0.000181,20,,,,,,,,,,,,0\r\n"
            "X_10.txt,Log_10.txt,cannot open,,,,0,,,,,,,,,,,,,,,,0\r\n"
            "X_1_0.txt,Log_1_0.txt,maximum reached,,1,,1,12,8.500000,9.000000,20,,,,,,,,,,,,0\r\n");
  EXPECT_EQ(csv.exit_status, 1);

  // With both faulty entries gone the same directory gives 0, so the status of 1 came from them
  // and not from the inputs that failed to open or reached the maximum.
  std::filesystem::remove(scratch.path / "Log_3.txt");
  std::filesystem::remove(scratch.path / "Log_4.txt");
  EXPECT_EQ(run_with_search_path(ICA_SUMMARY_PATH, scratch.path, {}, system_path()).exit_status, 0);
}

// A run stopped between the renames of input 2's results: A is new, S is the previous one.
TEST(IcaSummary, AnInputAStoppedRunLeftHalfReplacedIsToldSo) {
  ScratchDirectory scratch;
  write_file(scratch.path / "Log_2.txt", kSeparatedLog);
  std::string log_3 = kSeparatedLog;
  // Only the first "X_2" is replaced, which is the one in the header line and the sole one in the
  // text. Without this the log would name input 2 under the file name of input 3.
  log_3.replace(log_3.find("X_2"), 3, "X_3");
  write_file(scratch.path / "Log_3.txt", log_3);
  // Two columns here and three in the partial file: the expected "with 2 components" shows that
  // the file in place is the one counted.
  write_file(scratch.path / "A_3.txt", "4 2\n");
  // Only partial files: the previous results are whole in place.
  write_file(scratch.path / "A_3.txt.partial", "4 3\n");
  write_file(scratch.path / "A_2.txt", "4 3\n1.000000\t2.000000\t3.000000\t\n");
  // This is what sets input 2 apart from input 3, which has a partial file but no replaced one.
  // The old A with 2 columns is kept here, the new A with 3 is in place, and the S with 3 rows
  // still waits under its partial name.
  write_file(scratch.path / "A_2.txt.replaced", "4 2\n");
  write_file(scratch.path / "S_2.txt", "2 50\n");
  write_file(scratch.path / "S_2.txt.partial", "3 50\n");
  const ProgramRun table = run_with_search_path(ICA_SUMMARY_PATH, scratch.path, {}, system_path());
  EXPECT_EQ(table.console,
            "input    outcome                                                      attempts   "
            "flagged   flagged sum\n"
            "X_2.txt  separated at m = 2 with 3 components, results half replaced         2"
            "         0      0.000000\n"
            "X_3.txt  separated at m = 2 with 2 components                                2"
            "         0      0.000000\n");
  EXPECT_EQ(table.errors, "");
  // A half replaced result is told in the outcome column alone; it is neither an error message nor
  // a failing status.
  EXPECT_EQ(table.exit_status, 0);
}

// One command line and what it should give. The two texts are compared differently: console_start
// must open standard output, while errors_part may stand anywhere in standard error, so a case can
// name just the part that matters to it.
struct OptionCase {
  const char* what;
  std::vector<std::string> arguments;
  int exit_status;
  std::string console_start;  // empty: nothing on standard output
  std::string errors_part;    // empty: nothing on standard error
};

TEST(IcaSummary, OptionsFollowTheConsoleConventions) {
  // Mistakes in the command line give 2, which keeps them apart from the 1 given for logs that
  // cannot be read.
  const OptionCase cases[] = {
      {"help", {"--help"}, 0, "Usage: ica_summary [OPTION]...\nRead the run logs", ""},
      {"short help", {"-h"}, 0, "Usage: ica_summary [OPTION]...\nRead the run logs", ""},
      {"version", {"--version"}, 0, "ica_summary " ICA_PROJECT_VERSION "\nBuilt against IT++ ", ""},
      {"unknown option",
       {"--bogus"},
       2,
       "",
       "ica_summary: unrecognized option '--bogus'\nUsage: ica_summary [OPTION]...\n"
       "Try 'ica_summary --help' for more information.\n"},
      {"stray argument", {"Log_2.txt"}, 2, "", "Usage: ica_summary"},
      {"plot without a file", {"--plot"}, 2, "", "Usage: ica_summary"},
      {"plot of another format",
       {"--plot", "batch.pdf"},
       2,
       "",
       "--plot: batch.pdf does not end in .svg or .png\n"},
      {"every line without a plot", {"--plot-each"}, 2, "", "--plot-each needs --plot FILE\n"},
      {"directory that cannot be entered",
       {"-C", "missing"},
       2,
       "",
       "ica_summary: cannot change to missing: No such file or directory\n"
       "Usage: ica_summary [OPTION]...\n"},
      {"directory without a name", {"-C"}, 2, "", "option requires an argument -- 'C'\n"},
  };
  ScratchDirectory scratch;
  // The batch holds a malformed log, so a summary would exit with 1. The status 0 of the help and
  // version cases therefore also shows that they end before the logs are judged.
  write_batch(scratch.path);
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run =
        run_with_search_path(ICA_SUMMARY_PATH, scratch.path, c.arguments, system_path());
    EXPECT_EQ(run.exit_status, c.exit_status);
    // For an empty console_start this compares two empty strings and holds for whatever was
    // printed, so the check that follows is needed to demand silence.
    EXPECT_EQ(run.console.substr(0, c.console_start.size()), c.console_start);
    if (c.console_start.empty()) {
      EXPECT_EQ(run.console, "");
    }
    if (c.errors_part.empty()) {
      EXPECT_EQ(run.errors, "");
    } else {
      EXPECT_NE(run.errors.find(c.errors_part), std::string::npos) << run.errors;
    }
  }
  const ProgramRun help =
      run_with_search_path(ICA_SUMMARY_PATH, scratch.path, {"--help"}, system_path());
  // The leading blanks belong to the search: they pin the column an option starts in, and the
  // blank after its name keeps a longer option from matching.
  for (const char* part : {"      --csv ", "      --plot=FILE ", "      --plot-each ",
                           "more than 30 inputs", "Exit status:\n  0 ", "gnuplot-nox",
                           "  -C, --directory=DIR ", "  -h, --help ", "      --version "}) {
    EXPECT_NE(help.console.find(part), std::string::npos) << part;
  }
  std::istringstream lines(help.console);
  // Checked line by line so that the help fits a terminal of 80 columns; a failure prints the line
  // that is too long.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

// -C reads the logs of another directory as a run there would, and takes the plot's file there.
TEST(IcaSummary, DirectoryOptionSummarisesTheLogsThere) {
  ScratchDirectory scratch;
  const std::filesystem::path batch = scratch.path / "batch";
  std::filesystem::create_directory(batch);
  write_batch(batch);
  for (const bool csv : {false, true}) {
    SCOPED_TRACE(csv ? "csv" : "table");
    const std::vector<std::string> format =
        csv ? std::vector<std::string>{"--csv"} : std::vector<std::string>{};
    // The run made inside the directory is the reference. Each spelling of the option is then run
    // from the parent and must give the same output, errors and status, the faults of the
    // malformed log included.
    const ProgramRun there = run_with_search_path(ICA_SUMMARY_PATH, batch, format, system_path());
    // Two runs that both printed nothing would agree as well, so the comparison is not started on
    // an empty reference.
    ASSERT_NE(there.console, "");
    for (const std::vector<std::string>& directory :
         {std::vector<std::string>{"-C", "batch"}, std::vector<std::string>{"--directory=batch"},
          std::vector<std::string>{"-Cbatch"}}) {
      std::vector<std::string> arguments = directory;
      // The format goes after the directory option, so in the --csv round the option must leave
      // the arguments that follow it alone.
      arguments.insert(arguments.end(), format.begin(), format.end());
      const ProgramRun run =
          run_with_search_path(ICA_SUMMARY_PATH, scratch.path, arguments, system_path());
      EXPECT_EQ(run.console, there.console);
      EXPECT_EQ(run.errors, there.errors);
      EXPECT_EQ(run.exit_status, there.exit_status);
    }
  }
  // The malformed log would make the status 1 whatever became of the plot; without it a status of
  // 0 can be expected.
  std::filesystem::remove(batch / "Log_3.txt");
  const ProgramRun plot = run_with_search_path(ICA_SUMMARY_PATH, scratch.path,
                                               {"-C", "batch", "--plot", "p.svg"}, system_path());
  EXPECT_EQ(plot.exit_status, 0) << plot.errors;
  // rfind with position 0 looks at the start of the text only, so this asks whether the file
  // begins with the XML declaration.
  EXPECT_EQ(read_file(batch / "p.svg").rfind("<?xml", 0), 0u);
  // The file name is relative, so it could also have been taken from the directory the program was
  // started in.
  EXPECT_FALSE(std::filesystem::exists(scratch.path / "p.svg"));
}

// Without a log there is nothing to summarise: the reason alone on standard error, neither a
// table header nor a CSV header, and no plot drawn.
TEST(IcaSummary, EmptyDirectoryHasNoSummary) {
  ScratchDirectory tools;
  // A gnuplot that would leave a picture, had it been run.
  write_file(tools.path / "gnuplot", "#!/bin/sh\ncat >/dev/null\necho picture\n");
  // Without the execute permission a search through PATH would pass this file over and the check
  // for a picture would prove nothing.
  std::filesystem::permissions(tools.path / "gnuplot", std::filesystem::perms::owner_all);
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::vector<const char*> files;  // none of them a log
  };
  // The files come close to a log in different ways: a plain text, a result and an input with a
  // valid index. None may count as a log, with or without --csv and --plot.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"files that are no logs", {}, {"notes.txt", "A_2.txt", "X_2.txt"}},
      {"csv", {"--csv"}, {}},
      {"plot", {"--plot", "p.svg"}, {}},
      {"csv and plot", {"--csv", "--plot", "p.svg"}, {"notes.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    for (const char* file : c.files) write_file(scratch.path / file, "4 4\n");
    // The tools directory stands first in PATH, so its gnuplot is found ahead of an installed one.
    const ProgramRun run = run_with_search_path(ICA_SUMMARY_PATH, scratch.path, c.arguments,
                                                tools.path.string() + ":" + system_path());
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors, "ica_summary: no run log in the working directory\n");
    EXPECT_EQ(run.console, "");
    // Checked in the cases without --plot too, where it holds trivially; in the two with it, a
    // picture here would mean that gnuplot was run.
    EXPECT_FALSE(std::filesystem::exists(scratch.path / "p.svg"));
  }
}

// A directory that cannot be listed is told alike: its reason alone.
TEST(IcaSummary, ADirectoryThatCannotBeListedHasNoSummary) {
  // Permission bits do not hold root back from reading a directory, so the run would list it and
  // the expected message would not come.
  if (::geteuid() == 0)
    GTEST_SKIP() << "root lists any directory, so a refused listing cannot be shown";
  ScratchDirectory scratch;
  std::filesystem::create_directory(scratch.path / "batch");
  write_file(scratch.path / "batch" / "Log_1.txt", kSeparatedLog);
  // Execute without read lets -C enter the directory but not list it. With both taken away the run
  // would fail earlier, at the change of directory, which is a usage error with status 2.
  std::filesystem::permissions(scratch.path / "batch", std::filesystem::perms::owner_write |
                                                           std::filesystem::perms::owner_exec);
  const ProgramRun run =
      run_with_search_path(ICA_SUMMARY_PATH, scratch.path, {"-C", "batch"}, system_path());
  // Given back before the results are checked, so that the directory can be listed again when it
  // is cleared away.
  std::filesystem::permissions(scratch.path / "batch", std::filesystem::perms::owner_all);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.errors, "ica_summary: cannot list the working directory: Permission denied\n");
  EXPECT_EQ(run.console, "");
}

// Each case draws over an older picture and looks at the content, at the directory listing and at
// the file's permissions.
TEST(IcaSummary, PlotIsDrawnByGnuplot) {
  struct PlotCase {
    const char* file;
    // A plain function pointer, which the lambdas below convert to because they capture nothing.
    // They name std::string as their return type since they would otherwise return const char* and
    // not fit. The text returned is the failure message.
    std::string (*check)(const std::string& picture);  // empty when the picture is valid
  };
  const PlotCase cases[] = {
      {"batch.svg",
       [](const std::string& picture) -> std::string {
         if (picture.rfind("<?xml", 0) != 0 || picture.find("<svg") == std::string::npos)
           return "no SVG header";
         if (picture.find("</svg>") == std::string::npos) return "no SVG end";
         // The key is checked for the two inputs that have attempts to draw. X_10.txt could not be
         // opened and has none, so nothing is asked about it.
         if (picture.find("X_2.txt") == std::string::npos) return "no key entry for X_2.txt";
         if (picture.find("X_1_0.txt") == std::string::npos) return "no key entry for X_1_0.txt";
         return "";
       }},
      {"batch.png",
       [](const std::string& picture) -> std::string {
         // The eight bytes every PNG file starts with. They include CR LF and a lone LF, so a
         // picture passed through a text conversion would fail here.
         if (picture.substr(0, 8) != std::string("\x89PNG\r\n\x1a\n", 8)) return "no PNG signature";
         // After the signature a chunk has four bytes of length and then four of type, so the type
         // of the first chunk is at 8 + 4 = 12, and it has to be IHDR.
         if (picture.substr(12, 4) != "IHDR") return "no PNG header chunk";
         if (picture.find("IEND") == std::string::npos) return "no PNG end chunk";
         return "";
       }},
  };
  for (const PlotCase& c : cases) {
    SCOPED_TRACE(c.file);
    ScratchDirectory scratch;
    write_batch(scratch.path);
    // Left in place, the malformed log would give a status of 1 even with a picture well drawn.
    std::filesystem::remove(scratch.path / "Log_3.txt");
    // With the target present beforehand, the listing must be the same before and after, so a
    // single comparison catches a leftover file. The checks on the content then show that the old
    // text was replaced.
    write_file(scratch.path / c.file, "an older picture");
    const std::vector<std::string> before = directory_entries(scratch.path);
    const ProgramRun run =
        run_with_search_path(ICA_SUMMARY_PATH, scratch.path, {"--plot", c.file}, system_path());
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(c.check(read_file(scratch.path / c.file)), "");
    EXPECT_EQ(directory_entries(scratch.path), before);  // no partial picture left
    struct stat status;
    // An assertion that stops the test, because status is not filled in when the call fails.
    ASSERT_EQ(::stat((scratch.path / c.file).c_str(), &status), 0);
    // A temporary file is often created for its owner alone and would keep that mode when renamed
    // into place. The check needs a umask that leaves others the read permission, such as 022.
    EXPECT_NE(status.st_mode & S_IROTH, 0u) << "readable as a newly created file would be";
  }
}

// A batch of 300 logs as ica_batch writes them: inputs that separate at 2 to 5 components,
// every seventh reaching the maximum of 5 with flagged elements left, and 5 it could not open.
void write_large_batch(const std::filesystem::path& directory) {
  for (int index = 1; index <= 300; ++index) {
    const bool reaches_maximum = index % 7 == 0;
    // index % 4 is 0 to 3, so the count is 2 to 5: input 1 ends at 3, input 4 at 2. Inputs such as
    // 3 separate at 5 as well, so a count of 5 alone does not mean that the maximum was reached
    // without success.
    const int last_count = reaches_maximum ? 5 : 2 + index % 4;
    std::vector<AttemptText> attempts;
    for (int m = 1; m <= last_count; ++m) {
      // Falls as m grows and is 0 only in the last attempt of an input that separates. Input 1
      // gets 11 * 5 = 55, 11 * 4 = 44 and 0; input 7 ends with 17 * 1 = 17 at m = 5. Since m is at
      // most 5, the factor 6 - m stays at 1 or more and no other attempt comes out as 0.
      const int flagged = m == last_count && !reaches_maximum ? 0 : (index % 50 + 10) * (6 - m);
      // Both sums are the same quarter of the count, so 55 flagged elements have a sum of 13.75.
      attempts.push_back(attempt_with_sums(m, flagged * 0.25, flagged * 0.25, flagged));
    }
    const std::string input = "X_" + std::to_string(index) + ".txt";
    write_file(directory / ("Log_" + std::to_string(index) + ".txt"),
               expected_log(input, 20, attempts));
  }
  // These have no attempt and so no component count to be placed under; they are the 5 that the
  // plot's title has to mention as not shown, out of 305 inputs.
  for (int index = 301; index <= 305; ++index) {
    write_file(directory / ("Log_" + std::to_string(index) + ".txt"),
               "ICA log file of cannot open [ X_" + std::to_string(index) + ".txt ]\n");
  }
}

// Returns the first fault found, or an empty text for a whole picture. The end tag is asked for
// because output that was cut short would still have a good start.
std::string svg_fault(const std::string& picture) {
  if (picture.rfind("<?xml", 0) != 0 || picture.find("<svg") == std::string::npos) {
    return "no SVG header";
  }
  if (picture.find("</svg>") == std::string::npos) return "no SVG end";
  return "";
}

TEST(IcaSummary, LargeBatchIsDrawnAsAnOverviewUnlessEveryLineIsAskedFor) {
  ScratchDirectory scratch;
  write_large_batch(scratch.path);
  // No option asks for the overview: 305 inputs are past the 30 named in the help, and that alone
  // selects it.
  const ProgramRun overview =
      run_with_search_path(ICA_SUMMARY_PATH, scratch.path, {"--plot", "batch.svg"}, system_path());
  EXPECT_EQ(overview.exit_status, 0);
  EXPECT_EQ(overview.errors, "") << "gnuplot warns of nothing";
  const std::string picture = read_file(scratch.path / "batch.svg");
  EXPECT_EQ(svg_fault(picture), "");
  // The angle brackets around the shorter texts are the ends of the neighbouring tags, so such a
  // label must be the whole text of its element and not a part of a longer one.
  for (const char* text :
       {"Batch of 305 inputs",
        "Inputs by the component count of their last attempt (5 without an attempt not shown)",
        ">separated<", ">maximum reached<", "Flagged elements per attempt across the inputs",
        ">10% to 90% of the inputs<", ">median<"}) {
    EXPECT_NE(picture.find(text), std::string::npos) << text;
  }
  // A line for each input would put its name in the key, so the name of the first input is a sign
  // that the lines were drawn after all.
  EXPECT_EQ(picture.find("X_1.txt"), std::string::npos);

  // The same logs with --plot-each must give the plot of single lines, told by its own title and
  // by the absence of the overview's.
  const ProgramRun each = run_with_search_path(
      ICA_SUMMARY_PATH, scratch.path, {"--plot", "each.svg", "--plot-each"}, system_path());
  EXPECT_EQ(each.exit_status, 0);
  EXPECT_EQ(each.errors, "");
  const std::string lines = read_file(scratch.path / "each.svg");
  EXPECT_EQ(svg_fault(lines), "");
  // The brackets matter here: the overview's title begins with the same words but goes on with
  // "across the inputs", so a search without them would match both plots.
  EXPECT_NE(lines.find(">Flagged elements per attempt<"), std::string::npos);
  EXPECT_EQ(lines.find("Batch of"), std::string::npos);
}

TEST(IcaSummary, PlotFileStaysAsItWasWithoutAWorkingGnuplot) {
  ScratchDirectory tools;
  std::filesystem::create_directory(tools.path / "none");
  std::filesystem::create_directory(tools.path / "failing");
  // It writes something before it fails, so a program that sent the output straight to batch.svg,
  // or that ignored the exit status, would destroy the older picture.
  write_file(tools.path / "failing" / "gnuplot", "#!/bin/sh\necho half a picture\nexit 1\n");
  std::filesystem::permissions(tools.path / "failing" / "gnuplot",
                               std::filesystem::perms::owner_all);
  // The cases differ in when the trouble shows: a gnuplot that cannot be found is reported before
  // the summary is printed, one that fails only after it.
  struct MissingCase {
    const char* what;
    std::string search_path;
    std::string errors;
    bool summary_printed;
  };
  // The colon at the end of the first path leaves an empty entry, which by convention means the
  // working directory. The gnuplot put there must still not be taken, and the message has to say
  // that there is none in PATH.
  const MissingCase cases[] = {
      {"gnuplot missing", (tools.path / "none").string() + ":",
       "ica_summary: cannot draw batch.svg: gnuplot is not installed (none in PATH); install "
       "the Debian package gnuplot-nox\n",
       false},
      {"gnuplot failing", (tools.path / "failing").string(),
       "ica_summary: gnuplot failed; batch.svg is left as it was\n", true},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    write_batch(scratch.path);
    std::filesystem::remove(scratch.path / "Log_3.txt");
    // An executable gnuplot in the working directory is not one from PATH.
    write_file(scratch.path / "gnuplot", "#!/bin/sh\nexit 0\n");
    // It has to be executable to be a real temptation; a file without that permission would be
    // skipped for another reason than where it lies.
    std::filesystem::permissions(scratch.path / "gnuplot", std::filesystem::perms::owner_all);
    write_file(scratch.path / "batch.svg", "an older picture");
    const std::vector<std::string> before = directory_entries(scratch.path);
    // The search path is that of the case alone, without the system's, so an installed gnuplot
    // cannot be found. The failing script needs no PATH of its own, as echo and exit are built
    // into the shell.
    const ProgramRun run = run_with_search_path(ICA_SUMMARY_PATH, scratch.path,
                                                {"--plot", "batch.svg"}, c.search_path);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.console.empty(), !c.summary_printed);
    EXPECT_EQ(read_file(scratch.path / "batch.svg"), "an older picture");
    // Neither the half picture nor a temporary file may stay behind in either case.
    EXPECT_EQ(directory_entries(scratch.path), before);
  }
}

// Every setting a batch records in its logs is read back, a column each.
TEST(IcaSummary, SettingsOfTheBatchAreReadBack) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    // Starts with the comma before the non-linearity and ends with the 0 of not_converged.
    // Settings not given to the batch are empty fields.
    std::string columns;  // from the non-linearity on
  };
  // gauss is recorded as code 30 and tanh as 20. In the first case six values are followed by six
  // empty fields, from relative_threshold to max_fine_tune. In the second, five empty fields come
  // between the 20 and 0.05, so a value that slips by one column changes the text.
  const Case cases[] = {
      {"an absolute threshold",
       {"--nonlinearity=gauss", "--threshold=0.25", "--approach=deflation", "--seed=9",
        "--max-iterations=5000", "--tolerance=1e-05"},
       ",30,0.25,deflation,9,5000,1e-05,,,,,,,0"},
      {"a relative threshold",
       {"--nonlinearity=tanh", "--relative-threshold=0.05"},
       ",20,,,,,,0.05,,,,,,0"},
      {"the library's other settings",
       {"--nonlinearity=tanh", "--fine-tune=off", "--stabilization=on", "--step=0.5",
        "--sample-size=1", "--max-fine-tune=7"},
       ",20,,,,,,,off,on,0.5,1,7,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    // Only input 1 is written although the batch runs to index 2, so the second log is one of a
    // file that cannot be opened. Its row marks where the first row ends.
    write_file(scratch.path / "X_1.txt", matrix_file_text(full_rank_mixture(50)));
    std::vector<std::string> arguments = {"--start-index=1", "--end-index=2", "--min-components=1",
                                          "--max-components=3"};
    // The batch's common arguments come first and the settings of the case after them, so the
    // range of components is the same in all cases.
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramRun batch = run_program(ICA_BATCH_PATH, scratch.path, "", arguments);
    // The input that cannot be opened does not make the batch fail. The test stops here if it does
    // fail, as there would be no dependable logs to read back.
    ASSERT_EQ(batch.exit_status, 0) << batch.errors;
    const ProgramRun csv =
        run_with_search_path(ICA_SUMMARY_PATH, scratch.path, {"--csv"}, system_path());
    EXPECT_EQ(csv.exit_status, 0) << csv.errors;
    const std::string header = csv.console.substr(0, csv.console.find("\r\n"));
    // Cutting the header from total_error_sum on pins the names and their order up to the end of
    // the line, so a column added at the end fails here and not just in the rows.
    EXPECT_EQ(header.substr(header.rfind(",total_error_sum,")),
              ",total_error_sum,nonlinearity,threshold,approach,seed,max_iterations,tolerance,"
              "relative_threshold,fine_tune,stabilization,step,sample_size,max_fine_tune,"
              "not_converged");
    // The line end and the start of the next row tie the columns to the end of the row for
    // X_1.txt. Without them the same text might match in the middle of a row with more columns.
    EXPECT_NE(csv.console.find(c.columns + "\r\nX_2.txt,Log_2.txt,cannot open,"), std::string::npos)
        << csv.console;
  }
}

}  // namespace

}  // namespace ica
