// The manual entries made from an option table: how an option is named, which entries a part
// holds, and the made parts put in place between their comment lines.
#include "command_line/manual_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ica {

namespace {

// Checks the text that turns a table of options into entries of a manual page in mdoc markup. The
// tests follow the path of that text: a single option is spelled out, a group of options becomes a
// run of entries, and the run replaces what stands between two marker lines of a page. The last
// test takes the whole path in one call and expects the standard options after the program's own.
// Failures come back as a fault message beside the text, and an empty fault means success.
TEST(ManualOption, NamesTheOptionAsTheEntryLineAndTheSynopsisSpellIt) {
  struct Case {
    OptionSpec option;
    const char* entry;
    const char* synopsis;
  };
  // A short letter appears in the entry but not in the synopsis, and takes its argument after a
  // space where the long name uses "=". Words split by "|" are literal choices, hence Cm instead
  // of Ar. In the last row the markup given in the table is used in place of one made from
  // "FROM:TO".
  const Case cases[] = {
      {{"csv", 0, nullptr, ""}, "Fl -csv", "Fl -csv"},
      {{"rate", 0, "HZ", ""}, "Fl -rate Ns = Ns Ar hz", "Fl -rate Ns = Ns Ar hz"},
      {{"seed", 0, "N", ""}, "Fl -seed Ns = Ns Ar N", "Fl -seed Ns = Ns Ar N"},
      {{"quiet", 'q', nullptr, ""}, "Fl q , Fl -quiet", "Fl -quiet"},
      {{"jobs", 'j', "N", ""}, "Fl j Ar N , Fl -jobs Ns = Ns Ar N", "Fl -jobs Ns = Ns Ar N"},
      {{"directory", 'C', "DIR", ""},
       "Fl C Ar dir , Fl -directory Ns = Ns Ar dir",
       "Fl -directory Ns = Ns Ar dir"},
      {{"fine-tune", 0, "on|off", ""},
       "Fl -fine-tune Ns = Ns Cm on | off",
       "Fl -fine-tune Ns = Ns Cm on | off"},
      {{"samples", 0, "FROM:TO", "", "text\n", "Ar from : Ns Ar to"},
       "Fl -samples Ns = Ns Ar from : Ns Ar to",
       "Fl -samples Ns = Ns Ar from : Ns Ar to"},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.entry);
    EXPECT_EQ(manual_option(test_case.option), test_case.entry);
    EXPECT_EQ(manual_long_option(test_case.option), test_case.synopsis);
  }
  // Argument names become lower case, except that a single letter such as N keeps its capital.
  EXPECT_EQ(manual_argument("NAME"), "name");
  EXPECT_EQ(manual_argument("N"), "N");
}

// "lowpass" has no manual text and so shares the entry of "highpass" before it. The two options of
// group "one" stand apart, with ungrouped ones between them, so that picking a group has to skip
// rows.
const std::vector<OptionSpec> kOptions = {
    {"first", 0, "N", "", "First.\n", nullptr, "one"},
    {"second", 'x', nullptr, "", "Second.\n"},
    {"highpass", 0, "HZ", "", "Both filters.\n"},
    {"lowpass", 0, "HZ", ""},
    {"third", 0, nullptr, "", "Third.\n", nullptr, "one"},
};

// A null group selects the options that have no group, not the whole table: "first" and "third"
// are absent from the ungrouped text. A group name that no row carries gives empty text.
TEST(ManualEntries, AGroupsEntriesInTableOrderAndAnEntryWithoutTextJoinsTheOneBefore) {
  const ManualText ungrouped = manual_entries(kOptions, nullptr);
  EXPECT_EQ(ungrouped.fault, "");
  EXPECT_EQ(ungrouped.text,
            ".It Fl x , Fl -second\nSecond.\n"
            ".It Fl -highpass Ns = Ns Ar hz , Fl -lowpass Ns = Ns Ar hz\nBoth filters.\n");
  const ManualText one = manual_entries(kOptions, "one");
  EXPECT_EQ(one.fault, "");
  EXPECT_EQ(one.text, ".It Fl -first Ns = Ns Ar N\nFirst.\n.It Fl -third\nThird.\n");
  EXPECT_EQ(manual_entries(kOptions, "none").text, "");
}

// A table with a fault yields the message and no text at all, even where an earlier row was good.
TEST(ManualEntries, AnOptionWithoutAnEntryToJoinOrOneWithoutItsLineEndIsRefused) {
  struct Case {
    std::vector<OptionSpec> options;
    const char* fault;
  };
  // The help text "help" does not stand in for a manual entry. "Open" lacks its line end, and the
  // next .It would then continue that line, while a macro has to begin one.
  const Case cases[] = {
      {{{"alone", 0, nullptr, "help"}}, "--alone has no manual entry"},
      // The entry it would join is of another group.
      {{{"first", 0, nullptr, "", "First.\n", nullptr, "one"}, {"second", 0, nullptr, ""}},
       "--second has no manual entry"},
      {{{"open", 0, nullptr, "", "Open"}}, "--open: its manual entry does not end its last line"},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.fault);
    const ManualText made = manual_entries(test_case.options, nullptr);
    EXPECT_EQ(made.fault, test_case.fault);
    EXPECT_EQ(made.text, "");
  }
}

// Both markers carry their line end, so the pages below can be put together from whole lines.
const std::string kBegin = made_part_begin("the options") + "\n";
const std::string kEnd = std::string(kMadePartEnd) + "\n";

TEST(WithMadePart, ReplacesOnlyWhatLiesBetweenItsLines) {
  // A second part closed by the same end line: the replacement has to stop at the first end line
  // after its own begin line, or this part would be lost.
  const std::string other = made_part_begin("other") + "\n.It Fl -kept\n" + kEnd;
  const std::string page =
      ".Sh OPTIONS\n.Bl -tag\n" + kBegin + ".It Fl -old\nstale\n" + kEnd + ".El\n" + other;
  const ManualText made = with_made_part(page, "the options", ".It Fl -new\nText.\n");
  EXPECT_EQ(made.fault, "");
  EXPECT_EQ(made.text,
            ".Sh OPTIONS\n.Bl -tag\n" + kBegin + ".It Fl -new\nText.\n" + kEnd + ".El\n" + other);
  // Making the part again from the same lines changes nothing, so a page can be regenerated any
  // number of times.
  EXPECT_EQ(with_made_part(made.text, "the options", ".It Fl -new\nText.\n").text, made.text);
}

TEST(WithMadePart, APageWithoutThePartsLinesIsRefusedAndKeptAsItIs) {
  // In turn: an empty page, a begin line with no end, the two lines in the wrong order, the begin
  // line of another part, and a name that merely starts like the one asked for.
  const std::string pages[] = {
      "",
      kBegin,
      kEnd + kBegin,
      made_part_begin("other") + "\n" + kEnd,
      // The name is matched whole, on a line of its own.
      made_part_begin("the options list") + "\n" + kEnd,
  };
  for (const std::string& page : pages) {
    SCOPED_TRACE(page);
    const ManualText made = with_made_part(page, "the options", "lines\n");
    EXPECT_EQ(made.fault, "no lines \"" + made_part_begin("the options") + "\" and \"" +
                              kMadePartEnd + "\" after it");
    // Unlike manual_entries, which gives empty text with a fault, this hands back the page it was
    // given.
    EXPECT_EQ(made.text, page);
  }
}

TEST(WithOptionEntries, ListsTheProgramsOwnOptionsThenHelpAndVersion) {
  const std::vector<OptionSpec> options = {{"csv", 0, nullptr, "", "Print CSV.\n"}};
  const ManualText made = with_option_entries(".Bl\n" + kBegin + kEnd + ".El\n", options);
  EXPECT_EQ(made.fault, "");
  // The standard entries are taken from manual_entries, so the comparison of the whole page does
  // not repeat their wording; the two checks after this pin how the help and version entries
  // begin.
  const std::string standard = manual_entries(standard_options(), nullptr).text;
  EXPECT_EQ(standard.rfind(".It Fl h , Fl -help\nPrint the help", 0), 0u) << standard;
  EXPECT_NE(standard.find("\n.It Fl -version\nPrint the program's name and version"),
            std::string::npos)
      << standard;
  EXPECT_EQ(made.text, ".Bl\n" + kBegin + ".It Fl -csv\nPrint CSV.\n" + standard + kEnd + ".El\n");
  // A row without an entry leaves the page as it was.
  const ManualText refused = with_option_entries(kBegin + kEnd, {{"csv", 0, nullptr, "print CSV"}});
  // The fault found while making the entries comes through unchanged, though the page itself has
  // both marker lines.
  EXPECT_EQ(refused.fault, "--csv has no manual entry");
  EXPECT_EQ(refused.text, kBegin + kEnd);
}

}  // namespace

}  // namespace ica
