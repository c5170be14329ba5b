/*
 * Pairs each program with its option table and rebuilds a manual page from the copy on disk. Batch
 * pages go through with_batch_parts, the others through with_option_entries with their own table.
 * The new text is returned and the file left untouched.
 */
#include "man/manual_pages.h"

#include <optional>

#include "apps/batch_manual.h"
#include "apps/batch_options.h"
#include "apps/batch_programs.h"
#include "clean/clean_options.h"
#include "components/components_options.h"
#include "convert/convert_command_line.h"
#include "files/text.h"
#include "plot/plot_options.h"
#include "summary/summary_options.h"

namespace ica {

std::vector<ProgramOptions> program_options() {
  return {
      {kIcaBatch.text.name, batch_options(kIcaBatch.questions)},
      {kIcaCoordBatch.text.name, batch_options(kIcaCoordBatch.questions)},
      {kConvertProgram.name, kConvertOptions},
      {kCleanProgram.name, kCleanOptions},
      {kComponentsProgram.name, kComponentOptions},
      {kPlotProgram.name, kPlotOptions},
      {summary_program().name, kSummaryOptions},
  };
}

ManualText made_page(const std::string& folder, const std::string& name) {
  // The grid program's page is made from the index program's.
  const bool grid = name == kIcaCoordBatch.text.name;
  const std::string file = folder + "/" + (grid ? kIcaBatch.text.name : name) + ".1";
  const std::optional<std::string> page = read_text_file(file);
  if (!page) return {"", "cannot read " + file};
  ManualText made;
  if (name == kIcaBatch.text.name || grid) {
    made = with_batch_parts(*page, kIcaBatch);
    if (grid && made.fault.empty()) made = grid_page(made.text);
  } else {
    // A name in none of the tables leaves made as it started, without a fault.
    for (const ProgramOptions& program : program_options()) {
      if (program.name == name) made = with_option_entries(*page, program.options);
    }
  }
  // The prefix is the file that was read, so a fault in the grid page names the index program's
  // page.
  if (!made.fault.empty()) made.fault = file + ": " + made.fault;
  return made;
}

}  // namespace ica
