// Every program's manual page, its --help and its option table agree: the page holds what the
// table makes, --help lists the table's options, and the synopsis names every option and no
// other.
#include "man/manual_pages.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "files/text.h"
#include "support/program_run.h"
#include "support/scratch_directory.h"

namespace ica {

namespace {

const std::string kFolder = ICA_MANUAL_FOLDER;

std::string program_path(const std::string& name) {
  return std::string(ICA_PROGRAM_FOLDER "/") + name;
}

TEST(ManualPages, HoldWhatTheOptionTablesMake) {
  for (const ProgramOptions& program : program_options()) {
    SCOPED_TRACE(program.name);
    const std::optional<std::string> page = read_text_file(kFolder + "/" + program.name + ".1");
    ASSERT_TRUE(page.has_value());
    const ManualText made = made_page(kFolder, program.name);
    EXPECT_EQ(made.fault, "");
    EXPECT_EQ(made.text, *page) << "run make man";
  }
}

TEST(ManualPages, AFaultNamesThePageAndWhatItLacks) {
  ScratchDirectory scratch;
  const std::string folder = scratch.path.string();
  EXPECT_EQ(made_page(folder, "ica_plot").fault, "cannot read " + folder + "/ica_plot.1");
  // The grid program's page comes from the index program's.
  EXPECT_EQ(made_page(folder, "ica_coord_batch").fault, "cannot read " + folder + "/ica_batch.1");
  write_file(scratch.path / "ica_plot.1", ".Sh OPTIONS\n");
  EXPECT_EQ(made_page(folder, "ica_plot").fault, folder + "/ica_plot.1: no lines \"" +
                                                     made_part_begin("the options") + "\" and \"" +
                                                     kMadePartEnd + "\" after it");
}

TEST(ManualPages, HelpListsTheOptionsOfTheTable) {
  for (const ProgramOptions& program : program_options()) {
    SCOPED_TRACE(program.name);
    ScratchDirectory scratch;
    const ProgramRun help = run_program(program_path(program.name), scratch.path, "", {"--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_NE(help.console.find("\nOptions:\n" + help_option_lines(program.options) + "\n"),
              std::string::npos)
        << help.console;
  }
}

// The options the SYNOPSIS names: "Fl -csv" and "| -help" by their long names, "Fl q" by letter.
std::set<std::string> synopsis_options(const std::string& page) {
  const std::size_t from = page.find("\n.Sh SYNOPSIS\n");
  const std::size_t to = page.find("\n.Sh ", from + 1);
  std::istringstream words(page.substr(from, to - from));
  std::set<std::string> named;
  std::string before;
  for (std::string word; words >> word; before = word) {
    // mdoc's Fl puts a dash before its word, and an alternative after "|" stays a flag.
    if (before == "Fl" || before == ".Fl" || (before == "|" && word[0] == '-')) {
      named.insert("-" + word);
    }
  }
  return named;
}

TEST(ManualPages, TheSynopsisNamesEveryOptionOfTheTableAndNoOther) {
  for (const ProgramOptions& program : program_options()) {
    SCOPED_TRACE(program.name);
    const std::optional<std::string> page = read_text_file(kFolder + "/" + program.name + ".1");
    ASSERT_TRUE(page.has_value());
    std::set<std::string> options = {"--help", "-h", "--version"};
    for (const OptionSpec& option : program.options) {
      options.insert(std::string("--") + option.name);
      if (option.short_name != 0) options.insert(std::string("-") + option.short_name);
    }
    std::set<std::string> named = synopsis_options(*page);
    // A short option's long name stands in the entries alone, where the synopsis has no room.
    for (const OptionSpec& option : program.options) {
      if (option.short_name != 0) named.insert(std::string("--") + option.name);
    }
    EXPECT_EQ(named, options);
  }
}

}  // namespace

}  // namespace ica
