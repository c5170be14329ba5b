#include "apps/manual_options.h"

#include <utility>
#include <vector>

#include "files/settings.h"
#include "files/text.h"

namespace ica {

namespace {

// The page's name of an input's result file: ".Pa W_ Ns Ar index Ns Pa .txt".
std::string result_file(const BatchProgram& program, const char* prefix) {
  return std::string(".Pa ") + prefix + " Ns Ar index" +
         (program.grid ? " Ns Pa _ Ns Ar coord" : "") + " Ns Pa .txt";
}

// "Fl -seed Ns = Ns Ar N", the option as the page spells it; a value that lists its choices
// ("on|off") is spelled as the choices: "Fl -fine-tune Ns = Ns Cm on | off".
std::string manual_option(const Setting& setting) {
  std::string option = std::string("Fl -") + setting.option;
  if (setting.value_name == nullptr) return option;
  const std::string value = setting.value_name;
  if (value.find('|') == std::string::npos)
    return option + " Ns = Ns Ar " + manual_value_name(setting);
  return option + " Ns = Ns Cm " + replaced_all(value, "|", " | ");
}

}  // namespace

std::string manual_setting_synopsis() {
  const std::vector<Setting>& table = setting_table();
  std::string lines;
  for (const Setting& setting : table) {
    // A setting that cannot be given with another is shown as its alternative, on its line.
    if (setting.excludes != nullptr) continue;
    lines += ".Op " + manual_option(setting);
    for (const Setting& alternative : table) {
      if (alternative.excludes != nullptr && setting.option == std::string(alternative.excludes)) {
        lines += " | " + manual_option(alternative);
      }
    }
    lines += "\n";
  }
  return lines;
}

std::string manual_setting_entries(const BatchProgram& program, bool output) {
  std::string entries;
  for (const Setting& setting : setting_table()) {
    if (is_output_setting(setting) != output) continue;
    entries += ".It " + manual_option(setting) + "\n";
    std::string text = setting.manual;
    text = replaced_all(text, "{approach}",
                        program.approach == Approach::symmetric ? "symmetric" : "deflation");
    text = replaced_all(text, "{place}", program.grid ? "index and coordinate" : "index");
    text = replaced_all(text, "{W}", result_file(program, "W_"));
    entries += text;
  }
  return entries;
}

ManualPage with_made_entries(const std::string& page, const BatchProgram& program) {
  const std::pair<const char*, std::string> parts[] = {
      {kManualSynopsisBegin, manual_setting_synopsis()},
      {kManualSearchBegin, manual_setting_entries(program, false)},
      {kManualOutputBegin, manual_setting_entries(program, true)},
  };
  ManualPage made{page, ""};
  for (const auto& [begin_line, lines] : parts) {
    const std::string begin = std::string(begin_line) + "\n";
    const std::string end = std::string(kManualEnd) + "\n";
    const std::size_t first = made.text.find(begin);
    const std::size_t last =
        first == std::string::npos ? first : made.text.find(end, first + begin.size());
    if (last == std::string::npos) {
      made.fault = "no lines \"" + begin.substr(0, begin.size() - 1) + "\" and \"" + kManualEnd +
                   "\" after it";
      return made;
    }
    const std::size_t from = first + begin.size();
    made.text.replace(from, last - from, lines);
  }
  return made;
}

}  // namespace ica
