// The manual pages of the two batch programs: the parts their option table makes, and the grid
// program's page made from the index program's with what differs between the two.
#pragma once

#include <string>
#include <vector>

#include "apps/batch_main.h"
#include "command_line/manual_entries.h"

namespace ica {

// The ".Op" lines of every setting in the synopsis, a setting that cannot be given with another
// beside it as its alternative.
std::string batch_setting_synopsis();

// The ".It" entries of the options of `group` (batch_options.h) for `program`'s page.
ManualText batch_option_entries(const BatchProgram& program, const char* group);

// `page` with each part the option table makes replaced by what it makes for `program` now.
ManualText with_batch_parts(const std::string& page, const BatchProgram& program);

// A text of the index program's page and what stands in its place in the grid program's.
struct PageDifference {
  const char* index;
  const char* grid;
};

// `page` with the differences replaced, all in one pass: at each place the first difference whose
// index text stands there. A fault names a difference that the page does not hold, so that none
// is left stale.
ManualText with_differences(const std::string& page,
                            const std::vector<PageDifference>& differences);

// What differs between the two pages beyond the made parts.
const std::vector<PageDifference>& grid_page_differences();

// The grid program's page: `index_page` with the differences, and its parts made for the grid
// program.
ManualText grid_page(const std::string& index_page);

}  // namespace ica
