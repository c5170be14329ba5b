/*
 * Checks the manual text generated for the two batch programs: that the option entries cover the
 * setting and option tables, that generated parts replace only what lies between their marker
 * lines, and that the grid program's page follows from the index program's by text substitution.
 * The expected pieces are mdoc source, and line breaks inside them are part of what is checked.
 * The entry tests call batch_option_entries directly, the substitution tests use small pages made
 * in memory, and the last test runs the whole chain on the real index page from ICA_MANUAL_FOLDER.
 */
#include "apps/batch_manual.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "apps/batch_options.h"
#include "apps/batch_programs.h"
#include "files/settings.h"
#include "files/text.h"

namespace ica {

namespace {

const BatchProgram* const kPrograms[] = {&kIcaBatch, &kIcaCoordBatch};

// The start of a setting's entry, up to its value, which the cases below spell out.
std::string entry_line(const Setting& setting) {
  // The Fl macro prints one dash itself, so the dash written here makes the second of a long
  // option. A setting with a value gives ".It Fl -seed Ns = Ns ", one without ends its line at
  // once. Either ending keeps a name from matching a longer one that starts the same way.
  return std::string(".It Fl -") + setting.option +
         (setting.value_name != nullptr ? " Ns = Ns " : "\n");
}

// Settings fall into just these two groups, so the test below can demand that one missing from the
// first stands in the second.
const char* group_of(const Setting& setting) {
  return is_output_setting(setting) ? kFilesWrittenGroup : kSearchGroup;
}

// Walks the table in order and remembers where the last entry was found; an entry that stands
// before its predecessor shows that the order has changed.
TEST(BatchOptionEntries, EverySettingOnceInItsGroupInTableOrder) {
  for (const BatchProgram* program : kPrograms) {
    SCOPED_TRACE(program->text.name);
    for (const char* group : {kSearchGroup, kFilesWrittenGroup}) {
      const ManualText entries = batch_option_entries(*program, group);
      EXPECT_EQ(entries.fault, "");
      std::size_t after = 0;
      for (const Setting& setting : setting_table()) {
        SCOPED_TRACE(setting.option);
        const std::size_t at = entries.text.find(entry_line(setting));
        // A setting of the other group must be absent here. As both groups are tried, this turns
        // once in its group into once in the two together.
        if (group_of(setting) != group) {
          EXPECT_EQ(at, std::string::npos);
          continue;
        }
        ASSERT_NE(at, std::string::npos);
        // Equality is allowed because the first entry of a group may stand at position 0, where
        // the search starts.
        EXPECT_GE(at, after);
        // Searching again from one past the match finds a second copy, if there is one.
        EXPECT_EQ(entries.text.find(entry_line(setting), at + 1), std::string::npos);
        after = at;
      }
    }
  }
}

TEST(BatchOptionEntries, EveryGroupFilledInWithinEightyColumns) {
  for (const BatchProgram* program : kPrograms) {
    SCOPED_TRACE(program->text.name);
    for (const char* group : {kAnswerGroup, kSearchGroup, kFilesWrittenGroup, kConsoleGroup,
                              kThreadsGroup, kInformationGroup}) {
      SCOPED_TRACE(group);
      const ManualText entries = batch_option_entries(*program, group);
      EXPECT_EQ(entries.fault, "");
      // With a start position of 0, rfind looks at the beginning only, so this is a test for a
      // prefix. It fails on an empty text as well, which catches a group without entries.
      EXPECT_EQ(entries.text.rfind(".It Fl", 0), 0u) << entries.text;
      EXPECT_EQ(entries.text.find('{'), std::string::npos) << "a placeholder left:\n"
                                                           << entries.text;
      // Text lines within 80 columns, as the manual's lint asks; a macro line may be longer.
      std::istringstream lines(entries.text);
      for (std::string line; std::getline(lines, line);) {
        // Lines that start with a dot are macros and are let through; an empty line counts as text
        // and passes.
        if (line.rfind('.', 0) != 0) {
          EXPECT_LE(line.size(), 80u) << line;
        }
      }
    }
  }
}

// Every option of --help is in exactly one group of the page.
TEST(BatchOptionEntries, EveryOptionInOneGroup) {
  for (const BatchProgram* program : kPrograms) {
    SCOPED_TRACE(program->text.name);
    std::string all;
    for (const char* group : {kAnswerGroup, kSearchGroup, kFilesWrittenGroup, kConsoleGroup,
                              kThreadsGroup, kInformationGroup}) {
      // Joined into one string so that an option listed in two groups shows up as a second match
      // below.
      all += batch_option_entries(*program, group).text;
    }
    std::vector<OptionSpec> options = batch_options(program->questions);
    // Both calls must yield the same container, since the begin of one and the end of the other
    // form a single range.
    options.insert(options.end(), standard_options().begin(), standard_options().end());
    for (const OptionSpec& option : options) {
      SCOPED_TRACE(option.name);
      // The line break at the end makes the match cover the whole line, so an option does not
      // match an entry that merely begins like its own.
      const std::string line = ".It " + manual_option(option) + "\n";
      const std::size_t at = all.find(line);
      EXPECT_NE(at, std::string::npos);
      EXPECT_EQ(all.find(line, at + 1), std::string::npos);
    }
    // Comparing the two truth values checks both directions at once: present for the grid program,
    // absent for the index program.
    EXPECT_EQ(all.find(".It Fl -start-coord") != std::string::npos, program->grid)
        << "the coordinates are the grid program's alone";
  }
}

TEST(BatchSettingSynopsis, EverySettingOnceAnAlternativeBesideTheOneItExcludes) {
  const std::string synopsis = batch_setting_synopsis();
  for (const Setting& setting : setting_table()) {
    SCOPED_TRACE(setting.option);
    const std::string option = entry_line(setting).substr(4);  // after ".It "
    // An excluded setting follows its partner inside the same brackets. The relative threshold is
    // thus looked for as " | Fl -relative-threshold Ns = Ns", and the plain threshold as ".Op Fl
    // -threshold Ns = Ns".
    const std::string shown = setting.excludes != nullptr ? " | " + option : ".Op " + option;
    // The last character, a space or a line break, is dropped, which leaves open what follows the
    // option.
    EXPECT_NE(synopsis.find(shown.substr(0, shown.size() - 1)), std::string::npos) << synopsis;
    std::istringstream words(synopsis);
    int count = 0;
    // Counts whole words, because a search for the bare text would also find "-threshold" inside
    // "-relative-threshold".
    for (std::string word; words >> word;) count += word == std::string("-") + setting.option;
    EXPECT_EQ(count, 1) << synopsis;
  }
  for (const char* line :
       {"\n.Op Fl -threshold Ns = Ns Ar x | Fl -relative-threshold Ns = Ns Ar f\n"
        ".Op Fl -approach Ns = Ns Ar name\n",
        "\n.Op Fl -unmixing\n.Op Fl -decimals Ns = Ns Ar N\n",
        "\n.Op Fl -fine-tune Ns = Ns Cm on | off\n"}) {
    // The line break put in front lets a piece that starts with one match at the very first line
    // too.
    EXPECT_NE(("\n" + synopsis).find(line), std::string::npos) << line;
  }
}

// Each piece must stand in the entries of its own program and group. Only presence is checked, so
// a piece listed for one program may also occur in the other's text.
TEST(BatchOptionEntries, SayWhatSetsTheProgramApart) {
  struct Case {
    const BatchProgram* program;
    const char* group;
    const char* text;
  };
  const Case cases[] = {
      {&kIcaBatch, kSearchGroup, "the default is the program's own,\n.Cm symmetric\n"},
      {&kIcaCoordBatch, kSearchGroup, "the default is the program's own,\n.Cm deflation\n"},
      {&kIcaBatch, kSearchGroup, "and the input's\nindex, so that"},
      {&kIcaCoordBatch, kSearchGroup, "and the input's\nindex and coordinate, so that"},
      {&kIcaBatch, kFilesWrittenGroup, "\n.Pa W_ Ns Ar index Ns Pa .txt ,\n"},
      {&kIcaCoordBatch, kFilesWrittenGroup,
       "\n.Pa W_ Ns Ar index Ns Pa _ Ns Ar coord Ns Pa .txt ,\n"},
      {&kIcaBatch, kSearchGroup, "the default is 0.1666666716337204.\n"},
      {&kIcaBatch, kSearchGroup, "the library's 100000.\n"},
      {&kIcaBatch, kSearchGroup, ".Ql \"maximum iterations \\&:\" Ar N .\n"},
      {&kIcaBatch, kFilesWrittenGroup, "decimals, 1 to 17; the default is 6.\n"},
      {&kIcaBatch, kSearchGroup, "\n.It Fl -fine-tune Ns = Ns Cm on | off\n"},
      {&kIcaBatch, kSearchGroup, "the default is the library's\n.Cm on .\n"},
      {&kIcaBatch, kSearchGroup, "the default is the library's\n.Cm off .\n"},
      {&kIcaBatch, kSearchGroup, "\n.It Fl -seed Ns = Ns Ar N\n"},
      {&kIcaBatch, kSearchGroup, "\n.It Fl -approach Ns = Ns Ar name\n"},
      {&kIcaBatch, kSearchGroup, "above 0 and at most 1; the default is the library's 1,"},
      {&kIcaBatch, kSearchGroup, "on an input of more than 1000\nsamples"},
      {&kIcaBatch, kSearchGroup, ".Ql \"cannot separate [ X_1.txt ] : more than 1000 samples"},
      {&kIcaCoordBatch, kSearchGroup, ".Ql \"cannot separate [ X_1_0.txt ] : more than 1000"},
      {&kIcaBatch, kAnswerGroup, "negative indices are fine:\n.Pa X_-1.txt .\n"},
      {&kIcaCoordBatch, kAnswerGroup, "negative indices are fine:\n.Pa X_-1_0.txt .\n"},
      {&kIcaCoordBatch, kConsoleGroup, "elapsed; X_1_0.txt at m = 8"},
      {&kIcaBatch, kFilesWrittenGroup,
       "\n.It Fl C Ar dir , Fl -directory Ns = Ns Ar dir\nRun the batch in\n"},
      {&kIcaBatch, kThreadsGroup, "\n.It Fl -memory-limit Ns = Ns Ar size\n"},
      {&kIcaBatch, kInformationGroup, "\n.It Fl -version\n"},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.text);
    EXPECT_NE(batch_option_entries(*test_case.program, test_case.group).text.find(test_case.text),
              std::string::npos);
  }
}

// These names go into the marker lines. All but the synopsis are also passed to
// batch_option_entries as groups, so they have to be spelled as the groups are.
const char* const kParts[] = {"the synopsis",      "the answers", "the search",
                              "the files written", "the console", "threads and memory",
                              "information"};
const std::string kEnd = std::string(kMadePartEnd) + "\n";

// The opening marker as a line of its own; made_part_begin gives it without the line break.
std::string begin(const char* part) {
  return made_part_begin(part) + "\n";
}

TEST(WithBatchParts, ReplacesOnlyWhatLiesBetweenTheLines) {
  std::string page = ".Nm\n";
  std::string expected = page;
  for (const char* part : kParts) {
    // Stale lines stand between the markers and an .El after them: the first must go, the second
    // must survive.
    page += begin(part) + ".It Fl -old\nstale\n" + kEnd + ".El\n";
    const std::string made = std::string(part) == "the synopsis"
                                 ? batch_setting_synopsis()
                                 : batch_option_entries(kIcaBatch, part).text;
    expected += begin(part) + made + kEnd + ".El\n";
  }
  const ManualText made = with_batch_parts(page, kIcaBatch);
  EXPECT_EQ(made.fault, "");
  EXPECT_EQ(made.text, expected);
  // A second pass over the result changes nothing, which also shows that the markers are still
  // there for the next time.
  EXPECT_EQ(with_batch_parts(made.text, kIcaBatch).text, made.text);
}

TEST(WithBatchParts, APageWithoutAPartsLinesIsRefused) {
  for (const char* missing : kParts) {
    SCOPED_TRACE(missing);
    std::string page;
    for (const char* part : kParts) {
      // This compares pointers, not text, which is enough because both loops take their elements
      // from kParts.
      if (part != missing) page += begin(part) + kEnd;
    }
    const ManualText made = with_batch_parts(page, kIcaCoordBatch);
    // All the other parts are present, so the message has to name the one left out.
    EXPECT_EQ(made.fault, "no lines \"" + made_part_begin(missing) + "\" and \"" + kMadePartEnd +
                              "\" after it");
  }
  // The end line before the part's line does not close it.
  const ManualText made = with_batch_parts(kEnd + begin("the synopsis"), kIcaBatch);
  EXPECT_NE(made.fault.find("the synopsis"), std::string::npos) << made.fault;
}

TEST(WithDifferences, ReplacesEachInOnePassTheFirstThatStandsThereWinning) {
  // The order matters. The first pair replaces a text by itself: it matches at the dot and carries
  // the scan past the lock file's name, which the third pair would otherwise change.
  const std::vector<PageDifference> differences = {
      {".ica_batch.lock", ".ica_batch.lock"},
      {"Xr ica_coord_batch 1", "Xr ica_batch 1"},
      {"ica_batch", "ica_coord_batch"},
  };
  const ManualText made = with_differences(
      "ica_batch: .ica_batch.lock\n.Xr ica_coord_batch 1 ,\n$ ica_batch\n", differences);
  EXPECT_EQ(made.fault, "");
  // A replaced text is not looked at again: the swap does not swap back.
  EXPECT_EQ(made.text, "ica_coord_batch: .ica_batch.lock\n.Xr ica_batch 1 ,\n$ ica_coord_batch\n");
}

TEST(WithDifferences, ADifferenceThePageNoLongerHoldsIsRefused) {
  const ManualText made = with_differences(
      "the next index.\n",
      {{"the next index.", "the next input."}, {"These five options", "These seven options"}});
  EXPECT_EQ(made.fault, "the page no longer holds \"These five options\"");
  // The first pair does occur in the page, yet the text comes back as it went in: a refusal leaves
  // nothing half replaced.
  EXPECT_EQ(made.text, "the next index.\n");
}

// What names the index program's inputs, results and messages is left nowhere in the grid page.
TEST(GridPage, NamesNothingOfTheIndexProgramButWhereItPointsToIt) {
  const std::optional<std::string> page =
      read_text_file(std::string(ICA_MANUAL_FOLDER) + "/ica_batch.1");
  ASSERT_TRUE(page.has_value());
  // The parts are filled in for the index program first, so the substitutions have to cope with
  // the generated text as well as the handwritten text.
  const ManualText made = grid_page(with_batch_parts(*page, kIcaBatch).text);
  ASSERT_EQ(made.fault, "");
  // The pieces carry some context, such as a colon or a macro, because the bare name rightly
  // remains in the cross-reference and in the lock file's name.
  for (const char* left :
       {" Ns Ar index Ns Pa .txt", "X_1.txt", "S_1.txt", "Log_1.txt", "ica_batch:", "ica_batch --",
        ".Nm ica_batch\n", "ICA_BATCH", "These five"}) {
    EXPECT_EQ(made.text.find(left), std::string::npos) << left;
  }
  for (const char* kept : {".Nm ica_coord_batch\n", ".Xr ica_batch 1", ".ica_batch.lock",
                           "These seven options", "\n.It Fl -start-coord Ns = Ns Ar N\n",
                           "\n.It Li \"start coord :\"\n", ".Cm deflation\nfor\n.Nm .\n"}) {
    EXPECT_NE(made.text.find(kept), std::string::npos) << kept;
  }
  // The index page refers to the grid page; turned round, that reference must not make the grid
  // page point to itself.
  EXPECT_EQ(made.text.find(".Xr ica_coord_batch 1"), std::string::npos);
}

}  // namespace

}  // namespace ica
