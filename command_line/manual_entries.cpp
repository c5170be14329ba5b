/*
 * Makes the mdoc option entries of a manual page from the option table and puts them into the
 * page. Each option is first worded as an ".It" line, then manual_entries joins these lines with
 * their texts, and with_made_part swaps the result in between two marker lines. A fault is handed
 * back as text beside the page, which is then unchanged.
 */
#include "command_line/manual_entries.h"

#include <cctype>
#include <cstring>
#include <utility>

namespace ica {

namespace {

// Callers must check that option.value is set, since a string cannot be made from nullptr. A
// choice keeps its case, as it is typed literally.
std::string manual_value(const OptionSpec& option) {
  if (option.manual_value != nullptr) return option.manual_value;
  std::string value = option.value;
  if (value.find('|') != std::string::npos) {
    std::string choices = "Cm ";
    for (const char c : value) choices += c == '|' ? std::string(" | ") : std::string(1, c);
    return choices;
  }
  return "Ar " + manual_argument(value);
}

bool in_group(const OptionSpec& option, const char* group) {
  // With a nullptr on either side, only two of them match. Two names are compared by content, as
  // equal literals may have different addresses.
  if (option.manual_group == nullptr || group == nullptr) return option.manual_group == group;
  return std::strcmp(option.manual_group, group) == 0;
}

}  // namespace

std::string manual_argument(std::string value) {
  if (value == "N") return value;
  // tolower is undefined for negative values, which a plain char may hold.
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return value;
}

std::string manual_long_option(const OptionSpec& option) {
  // Fl prints one dash itself, so the second one here makes "--name"; Ns removes the spaces around
  // "=".
  std::string text = std::string("Fl -") + option.name;
  if (option.value != nullptr) text += " Ns = Ns " + manual_value(option);
  return text;
}

std::string manual_option(const OptionSpec& option) {
  if (option.short_name == 0) return manual_long_option(option);
  std::string text = std::string("Fl ") + option.short_name;
  if (option.value != nullptr) text += " " + manual_value(option);
  return text + " , " + manual_long_option(option);
}

ManualText manual_entries(const std::vector<OptionSpec>& options, const char* group) {
  std::vector<std::pair<std::string, std::string>> entries;  // the ".It" line and the text
  for (const OptionSpec& option : options) {
    // Skipped before any joining, so an option without an entry joins the one before it in its own
    // group, not in the whole table.
    if (!in_group(option, group)) continue;
    const std::string name = std::string("--") + option.name;
    if (option.manual.empty()) {
      if (entries.empty()) return {"", name + " has no manual entry"};
      entries.back().first += " , " + manual_option(option);
    } else if (option.manual.back() != '\n') {
      return {"", name + ": its manual entry does not end its last line"};
    } else {
      entries.emplace_back(".It " + manual_option(option), option.manual);
    }
  }
  ManualText made;
  for (const auto& [item, text] : entries) made.text += item + "\n" + text;
  return made;
}

std::string made_part_begin(const std::string& part) {
  return ".\\\" Made from the option table (make man): " + part;
}

ManualText with_made_part(const std::string& page, const std::string& part,
                          const std::string& lines) {
  const std::string begin = made_part_begin(part) + "\n";
  const std::string end = std::string(kMadePartEnd) + "\n";
  const std::size_t first = page.find(begin);
  // The end is looked for only after this part's beginning, so the end line of an earlier part is
  // not taken.
  const std::size_t last =
      first == std::string::npos ? first : page.find(end, first + begin.size());
  if (last == std::string::npos) {
    return {page,
            "no lines \"" + made_part_begin(part) + "\" and \"" + kMadePartEnd + "\" after it"};
  }
  std::string made = page;
  const std::size_t from = first + begin.size();
  // Both marker lines stay, so the page can be made again. `lines` must end with a line end to
  // keep the end marker on its own line.
  made.replace(from, last - from, lines);
  return {made, ""};
}

ManualText with_option_entries(const std::string& page, const std::vector<OptionSpec>& options) {
  const ManualText own = manual_entries(options, nullptr);
  if (!own.fault.empty()) return {page, own.fault};
  return with_made_part(page, "the options",
                        own.text + manual_entries(standard_options(), nullptr).text);
}

}  // namespace ica
