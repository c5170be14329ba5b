/*
 * Makes the parts of the batch programs' manual pages that follow from the option tables, and
 * derives the grid program's page from the index program's. The synopsis and the option entries
 * come from the same tables the programs parse with, and their placeholders are filled in for one
 * program. The grid page is made in two steps: a list of text differences is applied to the index
 * page, then the made parts are put in for the grid program. A step that fails returns a fault in
 * its ManualText, and the steps after it are not run.
 */
#include "apps/batch_manual.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "apps/batch_options.h"
#include "apps/batch_programs.h"
#include "files/settings.h"
#include "files/text.h"

namespace ica {

namespace {

// The page's name of an input's result file: ".Pa W_ Ns Ar index Ns Pa .txt".
std::string result_file(const BatchProgram& program, const char* prefix) {
  // Ns joins the pieces without a blank. For the prefix W_ the grid program gets ".Pa W_ Ns Ar
  // index Ns Pa _ Ns Ar coord Ns Pa .txt", and the other the same without the coordinate.
  return std::string(".Pa ") + prefix + " Ns Ar index" +
         (program.grid ? " Ns Pa _ Ns Ar coord" : "") + " Ns Pa .txt";
}

// The entries' names of what differs between the programs, filled in for `program`.
std::string for_program(std::string text, const BatchProgram& program) {
  text = replaced_all(text, "{approach}",
                      program.approach == Approach::symmetric ? "symmetric" : "deflation");
  text = replaced_all(text, "{place}", program.grid ? "index and coordinate" : "index");
  // The replacement begins with a macro, and roff reads a macro only at the start of a line, so
  // {W} has to open its line in an entry's text.
  text = replaced_all(text, "{W}", result_file(program, "W_"));
  // An input by its index: "{X_1.txt}", of coordinate 0 in the grid.
  for (const char* index : {"1", "-1"}) {
    // For the index -1 the text "{X_-1.txt}" becomes "X_-1.txt", or "X_-1_0.txt" in the grid. Only
    // 1 and -1 are looked for: an entry that uses another index in braces keeps the braces.
    const std::string name = std::string("X_") + index;
    text = replaced_all(text, "{" + name + ".txt}", name + (program.grid ? "_0" : "") + ".txt");
  }
  return text;
}

// The groups of options, each a part of the page, in the page's order.
const char* const kGroups[] = {kAnswerGroup,  kSearchGroup,  kFilesWrittenGroup,
                               kConsoleGroup, kThreadsGroup, kInformationGroup};

}  // namespace

// Writes one .Op line for each setting that excludes no other, in the table's order, and appends
// the settings that exclude it after " | ". If b excludes a, the line holds a | b. A setting whose
// excludes names no such leading setting would appear on no line.
std::string batch_setting_synopsis() {
  const std::vector<Setting>& table = setting_table();
  auto option = [](const Setting& setting) {
    return manual_long_option({setting.option, 0, setting.value_name, ""});
  };
  std::string lines;
  for (const Setting& setting : table) {
    // An alternative is printed on the line of the setting it excludes; a line of its own would
    // show it twice and hide that the two cannot be combined.
    if (setting.excludes != nullptr) continue;
    lines += ".Op " + option(setting);
    for (const Setting& alternative : table) {
      // The null test has to come first, as a std::string cannot be built from a null pointer.
      // Building one makes this a comparison of the texts, not of the pointers.
      if (alternative.excludes != nullptr && setting.option == std::string(alternative.excludes)) {
        lines += " | " + option(alternative);
      }
    }
    lines += "\n";
  }
  return lines;
}

ManualText batch_option_entries(const BatchProgram& program, const char* group) {
  // The information group is taken from the standard options, and the other groups from the
  // program's own table, which depends on its questions. The placeholders are filled in afterwards
  // for both, and a fault stays in the result for the caller to check.
  ManualText made = std::string(group) == kInformationGroup
                        ? manual_entries(standard_options(), nullptr)
                        : manual_entries(batch_options(program.questions), group);
  made.text = for_program(made.text, program);
  return made;
}

// Puts in the synopsis, then each group of kGroups, every step working on the page the last one
// made. If the entries of a group cannot be made, the page comes back as it was given, with no
// parts filled in.
ManualText with_batch_parts(const std::string& page, const BatchProgram& program) {
  ManualText made = with_made_part(page, "the synopsis", batch_setting_synopsis());
  for (const char* group : kGroups) {
    // Tested at the head of the loop, so that a fault of the synopsis stops it before the first
    // group; a fault of the last group leaves through the return below.
    if (!made.fault.empty()) break;
    const ManualText entries = batch_option_entries(program, group);
    if (!entries.fault.empty()) return {page, entries.fault};
    made = with_made_part(made.text, group, entries.text);
  }
  return made;
}

// Goes through the page once from left to right. At each position the first difference in the list
// that matches is applied, and its replacement goes straight to the result without being searched
// again, so a new text may contain the old text of another entry.
ManualText with_differences(const std::string& page,
                            const std::vector<PageDifference>& differences) {
  std::vector<bool> found(differences.size(), false);
  ManualText made;
  for (std::size_t at = 0; at < page.size();) {
    const auto here =
        std::find_if(differences.begin(), differences.end(), [&](const PageDifference& difference) {
          // Near the end of the page compare sees only the characters that are left, so a longer
          // text simply does not match. The index text must not be empty: it would match
          // everywhere and the position would never advance.
          return page.compare(at, std::strlen(difference.index), difference.index) == 0;
        });
    if (here == differences.end()) {
      made.text += page[at++];
      continue;
    }
    // Marked by its place in the list. A text that occurs several times is replaced each time, but
    // one that earlier entries always take first is never marked and ends in the fault below.
    found[static_cast<std::size_t>(here - differences.begin())] = true;
    made.text += here->grid;
    at += std::strlen(here->index);
  }
  for (std::size_t which = 0; which < differences.size(); ++which) {
    // A difference that matches nothing means the index page was reworded without its entry here.
    // If "These five options" were changed on the page, the grid page would silently keep the
    // wrong count, so the making stops and names the text.
    if (!found[which]) {
      return {page, std::string("the page no longer holds \"") + differences[which].index + "\""};
    }
  }
  return made;
}

// The order of the list is part of its meaning, since the first match at a position wins. An entry
// may replace a text by itself to shield it: ".ica_batch.lock" matches at its dot and is copied
// whole, so the last entry never sees the name inside it. In the same way "Xr ica_coord_batch 1"
// becomes "Xr ica_batch 1" and stays so. The list is built at the first call and lives to the end
// of the program.
const std::vector<PageDifference>& grid_page_differences() {
  // The longer texts first where a shorter one lies within them; the program's name last, after
  // the names that keep it.
  static const std::vector<PageDifference> differences = {
      {R"(.\" make man makes ica_coord_batch.1 from this page and the differences in
.\" apps/batch_manual.cpp.
)",
       R"(.\" Made by make man from ica_batch.1 and the differences in apps/batch_manual.cpp:
.\" edit those, not this page.
)"},
      {".Dt ICA_BATCH 1", ".Dt ICA_COORD_BATCH 1"},
      {R"(.Nm ica_batch
.Nd separate a numbered batch of mixture matrices with FastICA
)",
       R"(.Nm ica_coord_batch
.Nd separate a grid of mixture matrices with FastICA, deflation approach
)"},
      {R"(.Fl -end-index Ns = Ns Ar N
.Fl -min-components)",
       R"(.Fl -end-index Ns = Ns Ar N
.Fl -start-coord Ns = Ns Ar N
.Fl -end-coord Ns = Ns Ar N
.Fl -min-components)"},
      {R"(.Pa X_ Ns Ar index Ns Pa .txt
of a range of indices from the working directory, one channel per row and one
sample per column, and separates each with the FastICA algorithm of the IT++
library, by default with its symmetric approach, which finds all components at
once.
)",
       R"(.Pa X_ Ns Ar index Ns Pa _ Ns Ar coord Ns Pa .txt
of a grid of indices and coordinates from the working directory, one channel
per row and one sample per column, and separates each with the FastICA
algorithm of the IT++ library, by default with its deflation approach, which
finds the components one after the other, where
.Xr ica_batch 1
uses the symmetric approach; apart from the coordinates and the approach, the
two programs behave alike.
)"},
      {" Ns Ar index Ns Pa .", " Ns Ar index Ns Pa _ Ns Ar coord Ns Pa ."},
      {R"(The range, the component counts and the non-linearity are either all given as
options, and then nothing is asked,)",
       R"(The ranges, the component counts and the non-linearity are either all given
as options, and then nothing is asked,)"},
      {R"(For every index from the start to the end,
)",
       R"(For every index from the start to the end, and within it for every
coordinate from the start to the end,
)"},
      {"named by the index range, where", "named by the index range alone, where"},
      {"These five options", "These seven options"},
      {"ica_batch: missing --end-index,", "ica_coord_batch: missing --end-coord,"},
      {"With all five nothing", "With all seven nothing"},
      {R"(.It Li "min component count :"
)",
       R"(.It Li "start coord :"
The first coordinate of every index.
.It Li "end coord :"
The last coordinate, included.
.It Li "min component count :"
)"},
      {R"(ICA log file of [ X_3.txt ]

nonlinearity function : 30
error threshold : 0.5
approach : deflation
seed : 7
maximum iterations : 500
tolerance : 1e-05
Number of ICs : 1
Separate ICA
Compute Error
Total Error Sum : 815.534189	Error Sum : 688.848157	#Error : 700

Number of ICs : 2
Separate ICA
Compute Error
Total Error Sum : 418.670838	Error Sum : 311.205849	#Error : 377

Number of ICs : 3
Separate ICA
Compute Error
Total Error Sum : 0.000000	Error Sum : 0.000000	#Error : 0
)",
       R"(ICA log file of [ X_1_1.txt ]

nonlinearity function : 20
error threshold : 0.5
approach : symmetric
seed : 7
maximum iterations : 500
tolerance : 1e-05
Number of ICs : 1
Separate ICA
Compute Error
Total Error Sum : 214.868773	Error Sum : 6.768348	#Error : 13

Number of ICs : 2
Separate ICA
Compute Error
Total Error Sum : 121.568407	Error Sum : 0.000000	#Error : 0
)"},
      {"[ X_4.txt ]", "[ X_3_0.txt ]"},
      {"_1.txt", "_1_0.txt"},
      {R"(.Ar end
goes on with)",
       R"(.Ar end ,
whatever its coordinates, goes on with)"},
      {R"(An interactive run on indices 1 to 3, with one to four components and the tanh
non-linearity; the answers are typed after each question:)",
       R"(An interactive run on indices 1 and 2 with coordinates 0 and 1, one to four
components and the tanh non-linearity; the answers are typed after each
question:)"},
      {R"(end file endex : 3
)",
       R"(end file endex : 2
start coord : 0
end coord : 1
)"},
      {"(1095 dots)499.580526  458.664122//", "(988 dots)405.850100  355.219339//"},
      {R"($ ica_batch --start-index=1 --end-index=3 --min-components=1 \e
      --max-components=4 --nonlinearity=tanh --quiet > run.txt)",
       R"($ ica_coord_batch --start-index=1 --end-index=2 --start-coord=0 \e
      --end-coord=1 --min-components=1 --max-components=4 \e
      --nonlinearity=tanh --quiet > run.txt)"},
      {R"($ printf '1 3 1 4 20\en' | ica_batch)",
       R"($ printf '1 2 0 1 1 4 20\en' | ica_coord_batch)"},
      {".Pa /data/batch", ".Pa /data/grid"},
      {R"($ ica_batch -C /data/batch --start-index=1 --end-index=5000 \e
      --min-components=1 --max-components=8 --nonlinearity=tanh \e
      --seed=1 --unmixing --jobs=8)",
       R"($ ica_coord_batch -C /data/grid --start-index=1 --end-index=300 \e
      --start-coord=0 --end-coord=9 --min-components=1 \e
      --max-components=8 --nonlinearity=tanh --seed=1 --unmixing \e
      --jobs=8)"},
      {R"(A Slurm job array that processes indices 1 to 300, one index per array task,
all in the same shared working directory;)",
       R"(A Slurm job array that processes indices 1 to 300 with coordinates 0 to 9, one
index per array task, all in the same shared working directory;)"},
      {R"(exec ica_batch -C /shared/batch --start-index="$SLURM_ARRAY_TASK_ID" \e
    --end-index="$SLURM_ARRAY_TASK_ID" --min-components=1 \e
    --max-components=8 --nonlinearity=tanh --seed=1 \e)",
       R"(exec ica_coord_batch -C /shared/grid \e
    --start-index="$SLURM_ARRAY_TASK_ID" \e
    --end-index="$SLURM_ARRAY_TASK_ID" --start-coord=0 --end-coord=9 \e
    --min-components=1 --max-components=8 --nonlinearity=tanh --seed=1 \e)"},
      {"the next index.", "the next input."},
      {".ica_batch.lock", ".ica_batch.lock"},
      {"Xr ica_coord_batch 1", "Xr ica_batch 1"},
      {"ica_batch", "ica_coord_batch"},
  };
  return differences;
}

// The differences go first and the made parts second, so the entries written for the grid program
// are not themselves rewritten by the list. A text the index page no longer holds ends here,
// before any part is made.
ManualText grid_page(const std::string& index_page) {
  const ManualText differed = with_differences(index_page, grid_page_differences());
  if (!differed.fault.empty()) return differed;
  return with_batch_parts(differed.text, kIcaCoordBatch);
}

}  // namespace ica
