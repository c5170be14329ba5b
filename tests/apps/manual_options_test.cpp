/*
 * Checks the option text of the manual pages against the table of settings it is made from. The
 * first cases take the made entries and the made synopsis by themselves, the middle ones put them
 * between the marker lines of a page, and the last one remakes the pages in the manual folder and
 * compares. The expected strings are exact roff text, so a changed word or line break shows here
 * as much as a setting left out.
 */
#include "apps/manual_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "apps/batch_programs.h"
#include "files/settings.h"
#include "files/text.h"

namespace ica {

namespace {

// The table of settings is one for both programs, but the entries made from it differ between
// them, so each page is checked.
const BatchProgram* const kPrograms[] = {&kIcaBatch, &kIcaCoordBatch};

// The start of a setting's entry, up to its value, which the cases below spell out.
std::string entry_line(const Setting& setting) {
  // An option without a value ends in a newline, so it cannot match a longer option that begins
  // the same way; one with a value is closed by the macro text after its name.
  return std::string(".It Fl -") + setting.option +
         (setting.value_name != nullptr ? " Ns = Ns " : "\n");
}

// Runs through the table once for each program and group, keeping the place of the last entry
// found: the next one must not come before it.
TEST(ManualSettingEntries, EverySettingOnceInItsGroupInTableOrder) {
  for (const BatchProgram* program : kPrograms) {
    SCOPED_TRACE(program->text.name);
    for (const bool output : {false, true}) {
      const std::string entries = manual_setting_entries(*program, output);
      std::size_t after = 0;
      for (const Setting& setting : setting_table()) {
        SCOPED_TRACE(setting.option);
        const std::size_t at = entries.find(entry_line(setting));
        if (is_output_setting(setting) != output) {
          // A setting of the other group must be absent here, so the two passes together place
          // each setting in exactly one group.
          EXPECT_EQ(at, std::string::npos);
          continue;
        }
        // Ends the test at the first entry missing, since npos kept in `after` would fail each
        // later setting too.
        ASSERT_NE(at, std::string::npos);
        EXPECT_GE(at, after);
        // Starting one character past the first match finds a second entry, if there is one.
        EXPECT_EQ(entries.find(entry_line(setting), at + 1), std::string::npos);
        after = at;
      }
      EXPECT_EQ(entries.find('{'), std::string::npos) << "a placeholder left:\n" << entries;
      // Text lines within 80 columns, as the manual's lint asks; a macro line may be longer.
      std::istringstream lines(entries);
      for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 matches only at the start of the line, so this picks the lines
        // that are not macros.
        if (line.rfind('.', 0) != 0) {
          EXPECT_LE(line.size(), 80u) << line;
        }
      }
    }
  }
}

TEST(ManualSettingSynopsis, EverySettingOnceAnAlternativeBesideTheOneItExcludes) {
  const std::string synopsis = manual_setting_synopsis();
  for (const Setting& setting : setting_table()) {
    SCOPED_TRACE(setting.option);
    const std::string option = entry_line(setting).substr(4);  // after ".It "
    // A setting that excludes another stands behind a bar in the other's brackets, as " | Fl
    // -relative-threshold"; one that excludes none opens its own ".Op".
    const std::string shown = setting.excludes != nullptr ? " | " + option : ".Op " + option;
    // The last character, a space or the newline, is left out of the search, so that what follows
    // the option is open.
    EXPECT_NE(synopsis.find(shown.substr(0, shown.size() - 1)), std::string::npos) << synopsis;
    std::istringstream words(synopsis);
    int count = 0;
    // Whole words are compared: a plain search for -threshold would also count the end of
    // -relative-threshold.
    for (std::string word; words >> word;) count += word == std::string("-") + setting.option;
    EXPECT_EQ(count, 1) << synopsis;
  }
  for (const char* line :
       {"\n.Op Fl -threshold Ns = Ns Ar x | Fl -relative-threshold Ns = Ns Ar f\n"
        ".Op Fl -approach Ns = Ns Ar name\n",
        "\n.Op Fl -unmixing\n.Op Fl -decimals Ns = Ns Ar N\n",
        "\n.Op Fl -fine-tune Ns = Ns Cm on | off\n"}) {
    // The newline put in front lets a pattern that begins with one match the first line of the
    // synopsis too.
    EXPECT_NE(("\n" + synopsis).find(line), std::string::npos) << line;
  }
}

TEST(ManualSettingEntries, SayWhatSetsTheProgramApart) {
  struct Case {
    const BatchProgram* program;
    bool output;
    const char* text;
  };
  // The paired rows look for the same sentence in both programs, with the words that must differ
  // between them.
  const Case cases[] = {
      {&kIcaBatch, false, "the default is the program's own,\n.Cm symmetric\n"},
      {&kIcaCoordBatch, false, "the default is the program's own,\n.Cm deflation\n"},
      {&kIcaBatch, false, "and the input's\nindex, so that"},
      {&kIcaCoordBatch, false, "and the input's\nindex and coordinate, so that"},
      {&kIcaBatch, true, "\n.Pa W_ Ns Ar index Ns Pa .txt ,\n"},
      {&kIcaCoordBatch, true, "\n.Pa W_ Ns Ar index Ns Pa _ Ns Ar coord Ns Pa .txt ,\n"},
      {&kIcaBatch, false, "the default is 0.1666666716337204.\n"},
      {&kIcaBatch, false, "the library's 100000.\n"},
      {&kIcaBatch, false, ".Ql \"maximum iterations \\&:\" Ar N .\n"},
      {&kIcaBatch, true, "decimals, 1 to 17; the default is 6.\n"},
      {&kIcaBatch, false, "\n.It Fl -fine-tune Ns = Ns Cm on | off\n"},
      {&kIcaBatch, false, "the default is the library's\n.Cm on .\n"},
      {&kIcaBatch, false, "the default is the library's\n.Cm off .\n"},
      {&kIcaBatch, false, "\n.It Fl -seed Ns = Ns Ar N\n"},
      {&kIcaBatch, false, "\n.It Fl -approach Ns = Ns Ar name\n"},
      {&kIcaBatch, false, "above 0 and at most 1; the default is the library's 1,"},
      {&kIcaBatch, false, "on an input of more than 1000\nsamples"},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.text);
    EXPECT_NE(manual_setting_entries(*test_case.program, test_case.output).find(test_case.text),
              std::string::npos);
  }
}

const std::string kSynopsisBegin = std::string(kManualSynopsisBegin) + "\n";
const std::string kSearchBegin = std::string(kManualSearchBegin) + "\n";
const std::string kOutputBegin = std::string(kManualOutputBegin) + "\n";
const std::string kEnd = std::string(kManualEnd) + "\n";

TEST(WithMadeEntries, ReplacesOnlyWhatLiesBetweenTheLines) {
  // The first two parts hold old text and the third is empty. The lines .Op Fl q and .It Fl C look
  // like made ones but lie outside the markers, so they must stay.
  const std::string page = ".Nm\n" + kSynopsisBegin + ".Op Fl -old\n" + kEnd + ".Op Fl q\n" +
                           ".Sh OPTIONS\n" + kSearchBegin + ".It Fl -old\nstale\n" + kEnd +
                           ".Ss Files written\n" + kOutputBegin + kEnd + ".It Fl C\n";
  const ManualPage made = with_made_entries(page, kIcaBatch);
  EXPECT_EQ(made.fault, "");
  EXPECT_EQ(made.text, ".Nm\n" + kSynopsisBegin + manual_setting_synopsis() + kEnd +
                           ".Op Fl q\n.Sh OPTIONS\n" + kSearchBegin +
                           manual_setting_entries(kIcaBatch, false) + kEnd + ".Ss Files written\n" +
                           kOutputBegin + manual_setting_entries(kIcaBatch, true) + kEnd +
                           ".It Fl C\n");
  // Making a page a second time must change nothing; the check of the manual folder's pages rests
  // on this.
  EXPECT_EQ(with_made_entries(made.text, kIcaBatch).text, made.text);
}

TEST(WithMadeEntries, APageWithoutThePartsLinesIsRefused) {
  const std::string synopsis = kSynopsisBegin + kEnd;
  // In turn: an empty page, no synopsis part, no output part, an output part without its end, the
  // parts in the wrong order, and a search part whose end is missing before the output part
  // begins.
  const std::string pages[] = {
      "",
      kSearchBegin + kEnd + kOutputBegin + kEnd,
      synopsis + kSearchBegin + kEnd,
      synopsis + kSearchBegin + kEnd + kOutputBegin,
      synopsis + kOutputBegin + kEnd + kSearchBegin,
      synopsis + kEnd + kSearchBegin + kOutputBegin + kEnd,
  };
  for (const std::string& page : pages) {
    SCOPED_TRACE(page);
    const ManualPage made = with_made_entries(page, kIcaCoordBatch);
    EXPECT_EQ(made.fault.rfind("no lines \"", 0), 0u) << made.fault;
    EXPECT_NE(made.fault.find(kManualEnd), std::string::npos) << made.fault;
  }
}

// The committed pages, so that a changed row of the table cannot leave them behind.
TEST(ManualPages, HoldWhatTheTableOfSettingsMakes) {
  for (const BatchProgram* program : kPrograms) {
    const std::string name = std::string(ICA_MANUAL_FOLDER "/") + program->text.name + ".1";
    SCOPED_TRACE(name);
    // An unreadable page ends the test here, before the optional is used.
    const std::optional<std::string> page = read_text_file(name);
    ASSERT_TRUE(page.has_value());
    const ManualPage made = with_made_entries(*page, *program);
    EXPECT_EQ(made.fault, "");
    EXPECT_EQ(made.text, *page) << "run make man";
  }
}

}  // namespace

}  // namespace ica
