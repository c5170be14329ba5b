// The entries of the batch programs' manual pages that the table of settings makes, and the
// pages with them put in place, so that the pages say what the options do.
#pragma once

#include <string>

#include "apps/batch_main.h"

namespace ica {

// The comment lines around each made part of a page: a part begins with the line of its group
// and ends with kManualEnd.
inline constexpr const char* kManualSynopsisBegin =
    ".\\\" Made from the table of settings (make man): the synopsis";
inline constexpr const char* kManualSearchBegin =
    ".\\\" Made from the table of settings (make man): the search";
inline constexpr const char* kManualOutputBegin =
    ".\\\" Made from the table of settings (make man): the files written";
inline constexpr const char* kManualEnd = ".\\\" End of what the table of settings made";

// The ".Op" lines of every setting in the synopsis.
std::string manual_setting_synopsis();

// The ".It" entries of the settings of the search (`output` false) or of the files written, for
// `program`'s page.
std::string manual_setting_entries(const BatchProgram& program, bool output);

// A manual page, or the fault that it lacks a part's lines.
struct ManualPage {
  std::string text;
  std::string fault;
};

// `page` with each made part replaced by what the table makes of it now.
ManualPage with_made_entries(const std::string& page, const BatchProgram& program);

}  // namespace ica
