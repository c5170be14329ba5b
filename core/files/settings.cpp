/*
 * Keeps the settings of a search and of its output as rows of one table, and turns their values
 * from text into ChosenSettings and back. A row's rule holds a pointer to the member it governs;
 * the functions visit that pointer, and the type ValueOf gives for it picks at compile time how a
 * value is parsed, spelled and described in a refusal. Command-line values enter through
 * read_setting_options and logged ones through read_setting_text, both ending in set_value.
 * setting_text goes the other way and yields nothing for a setting at its default. The table is
 * built on first use and is constant afterwards.
 */
#include "files/settings.h"

#include <cmath>
#include <cstddef>
#include <type_traits>

#include "files/reconstruction_error.h"
#include "files/text.h"

namespace ica {

namespace {

// Lets setting_text tell a member that must be dereferenced from one that holds its value
// directly.
template <typename Value>
struct IsOptional : std::false_type {};
template <typename Value>
struct IsOptional<std::optional<Value>> : std::true_type {};

// A choice is kept as an enum, or as a bool for on and off.
template <typename Value>
constexpr bool kIsChoice = std::is_enum_v<Value> || std::is_same_v<Value, bool>;

// The class in the member pointer's type selects the overload, so a visitor can reach a field
// without knowing whether it lies in the search or the output half. The const overloads serve the
// reading side.
template <typename Value>
Value& member(ChosenSettings& settings, Value SearchOptions::*field) {
  return settings.search.*field;
}
template <typename Value>
const Value& member(const ChosenSettings& settings, Value SearchOptions::*field) {
  return settings.search.*field;
}
template <typename Value>
Value& member(ChosenSettings& settings, Value OutputSettings::*field) {
  return settings.output.*field;
}
template <typename Value>
const Value& member(const ChosenSettings& settings, Value OutputSettings::*field) {
  return settings.output.*field;
}

// The type of the value a field keeps, without its optional.
template <typename Field>
struct ValueOf;
// The primary template has no definition, so a field of a new kind in the rule's variant stops the
// build until it gets a specialization here.
template <typename Value, typename Owner>
struct ValueOf<std::optional<Value> Owner::*> {
  using type = Value;
};
// A plain bool is a flag, set by its presence, whereas an optional<bool> yields bool above and so
// is an on/off choice. The visitors test for void to tell the two apart.
template <typename Owner>
struct ValueOf<bool Owner::*> {
  using type = void;  // a flag has no value
};
template <typename Owner>
struct ValueOf<int Owner::*> {
  using type = int;
};

bool is_flag(const Setting& setting) {
  return std::holds_alternative<bool OutputSettings::*>(setting.rule.field);
}

// "a", "a or b", "a, b or c"
std::string alternatives(const std::vector<const char*>& names, const std::string& before,
                         const std::string& after) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // With three names the separator is ", " at i = 1 and " or " at i = 2; with two it is " or "
    // at once.
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += before + names[i] + after;
  }
  return text;
}

template <typename Value>
std::string value_text(const SettingRule& rule, const Value& value) {
  if constexpr (std::is_same_v<Value, double>) {
    return shortest_text(value);
  } else if constexpr (kIsChoice<Value>) {
    // The enum's number is the index of its name, so the names must stand in the order of the
    // enum's values; at() throws for a value without a name. For a bool, false is index 0 and true
    // index 1.
    return rule.choices.at(static_cast<std::size_t>(value));
  } else {
    return std::to_string(value);
  }
}

// The inverse of the lookup in value_text: the position of the name becomes the value, so "on" in
// {"off", "on"} gives true. The match is exact, with no abbreviations and no folding of case.
template <typename Value>
std::optional<Value> choice_of(const SettingRule& rule, std::string_view text) {
  for (std::size_t i = 0; i < rule.choices.size(); ++i) {
    if (text == rule.choices[i]) return static_cast<Value>(i);
  }
  return std::nullopt;
}

// What a refusal says the option needs.
std::string rule_words(const Setting& setting) {
  const SettingRule& rule = setting.rule;
  return std::visit(
      [&](auto field) -> std::string {
        using Value = typename ValueOf<decltype(field)>::type;
        if constexpr (std::is_same_v<Value, double>) {
          // Without an upper bound and with a lower one of 0, the short wording says it all.
          // Otherwise the lower bound is named, and the upper one too when it is finite, as for
          // the step with its at_most of 1.
          if (rule.above == 0 && std::isinf(rule.at_most)) return "needs a positive number";
          std::string words = "needs a number above " + fixed_text(rule.above);
          if (!std::isinf(rule.at_most)) words += " and at most " + fixed_text(rule.at_most);
          return words;
        } else if constexpr (kIsChoice<Value>) {
          return "is " + alternatives(rule.choices, "", "");
        } else if constexpr (std::is_void_v<Value>) {
          // Never shown by read_setting_options, since set_value refuses no typed flag.
          return "";
        } else {
          if (rule.most) {
            return "needs a whole number from " + std::to_string(rule.least) + " to " +
                   std::to_string(*rule.most);
          }
          if (rule.least == 0) return "needs a whole number of 0 or more";
          return "needs a whole number of at least " + std::to_string(rule.least);
        }
      },
      rule.field);
}

// A value typed on the command line, when the option takes it.
template <typename Value>
std::optional<Value> typed_value(const SettingRule& rule, std::string_view text) {
  if constexpr (std::is_same_v<Value, double>) {
    const std::optional<double> value = parse_number<double>(text);
    // When at_most is infinite, an infinite value would pass both comparisons, so isfinite has to
    // refuse it.
    if (!value || !std::isfinite(*value) || !(*value > rule.above) || !(*value <= rule.at_most)) {
      return std::nullopt;
    }
    return value;
  } else if constexpr (kIsChoice<Value>) {
    return choice_of<Value>(rule, text);
  } else {
    const std::optional<Value> value = parse_number<Value>(text);
    if (!value) return std::nullopt;
    // Compared as long double, which holds every value of both types exactly.
    const long double number = static_cast<long double>(*value);
    if (number < static_cast<long double>(rule.least)) return std::nullopt;
    // An absent upper limit leaves the range of Value itself as the only one.
    if (rule.most && number > static_cast<long double>(*rule.most)) return std::nullopt;
    return value;
  }
}

// A value as setting_text writes it: "%d" for an int, as a log has always been read.
template <typename Value>
std::optional<Value> written_value(const SettingRule& rule, std::string_view text) {
  // Only the form is checked here: least, most, above and at_most are applied to typed values
  // alone, so code using a value read back can't count on them.
  if constexpr (kIsChoice<Value>) {
    return choice_of<Value>(rule, text);
  } else if constexpr (std::is_same_v<Value, int>) {
    return parse_printed_int(text);
  } else {
    return parse_number<Value>(text);
  }
}

// How a value is spelled: typed on the command line, or as setting_text writes it into a log.
enum class Spelling { typed, written };

// Sets the value `text` spells for `setting`; false when it is refused. A flag is set by being
// given; its line in a log holds no value.
bool set_value(const Setting& setting, Spelling spelling, std::string_view text,
               ChosenSettings& settings) {
  return std::visit(
      [&](auto field) {
        using Value = typename ValueOf<decltype(field)>::type;
        // A reference into the caller's settings, assigned only once the text has been accepted; a
        // refused text leaves the member as it was.
        auto& kept = member(settings, field);
        if constexpr (std::is_void_v<Value>) {
          // After a flag's label a log line must end, so any further text is refused. Text that
          // comes with a typed flag is ignored.
          if (spelling == Spelling::written && !text.empty()) return false;
          kept = true;
          return true;
        } else {
          const std::optional<Value> value = spelling == Spelling::typed
                                                 ? typed_value<Value>(setting.rule, text)
                                                 : written_value<Value>(setting.rule, text);
          if (!value) return false;
          kept = *value;
          return true;
        }
      },
      setting.rule.field);
}

// The row with its help filled in from its rule.
Setting described(Setting setting) {
  // The rule must be complete by now, because the placeholders are replaced once, while the table
  // is being built.
  setting.help = with_rule_values(setting, setting.help);
  return setting;
}

// `shown_default` only feeds the help text. The default that takes effect is the member's value in
// a fresh ChosenSettings, so changing one does not change the other.
SettingRule positive_number(std::optional<double> SearchOptions::*field,
                            std::optional<double> shown_default = std::nullopt) {
  SettingRule rule;
  rule.field = field;
  if (shown_default) rule.shown_default = fixed_text(*shown_default);
  return rule;
}

// A number above 0 and at most `at_most`.
SettingRule bounded_number(std::optional<double> SearchOptions::*field, double at_most,
                           double shown_default) {
  // Starts from positive_number so that both kinds share the same lower bound; only the upper one
  // is added.
  SettingRule rule = positive_number(field, shown_default);
  rule.at_most = at_most;
  return rule;
}

// A template over the field because it serves both the optionals of SearchOptions and the plain
// int of OutputSettings. An empty `most` means no upper limit.
template <typename Field>
SettingRule whole_number(Field field, long long least, std::optional<long long> most,
                         std::optional<long long> shown_default = std::nullopt) {
  SettingRule rule;
  rule.field = field;
  rule.least = least;
  rule.most = most;
  if (shown_default) rule.shown_default = std::to_string(*shown_default);
  return rule;
}

// `shown_default`, when the help names one, is the value of the default, an enum's or a bool's.
template <typename Field, typename Value = int>
SettingRule choice(Field field, std::vector<const char*> names,
                   std::optional<Value> shown_default = std::nullopt) {
  SettingRule rule;
  rule.field = field;
  rule.choices = std::move(names);
  // Looked up in rule.choices, as `names` has been moved from by now. A default of true picks
  // index 1, "on"; a default beyond the list throws while the table is built.
  if (shown_default) rule.shown_default = rule.choices.at(static_cast<std::size_t>(*shown_default));
  return rule;
}

SettingRule flag(bool OutputSettings::*field) {
  SettingRule rule;
  rule.field = field;
  return rule;
}

}  // namespace

// Works on its own copy of the text. For the approach, "{choices}" becomes "symmetric or
// deflation". Where the rule has no upper limit, "{most}" or "{at_most}" stays in the text as it
// stands, so a help text should name only limits its rule has.
std::string with_rule_values(const Setting& setting, std::string text) {
  const SettingRule& rule = setting.rule;
  text = replaced_all(text, "{default}", rule.shown_default);
  text = replaced_all(text, "{least}", std::to_string(rule.least));
  if (rule.most) text = replaced_all(text, "{most}", std::to_string(*rule.most));
  text = replaced_all(text, "{choices}", alternatives(rule.choices, "", ""));
  text = replaced_all(text, "{above}", fixed_text(rule.above));
  if (!std::isinf(rule.at_most)) text = replaced_all(text, "{at_most}", fixed_text(rule.at_most));
  return text;
}

const std::vector<Setting>& setting_table() {
  // Built once, on the first call, so references to rows stay valid afterwards. The order of the
  // rows is also the order of the checkpoint text. The names of a choice follow the numbers of its
  // values, which is why "off" precedes "on". An exclusion needs to stand in just one of the two
  // rows, as read_setting_options checks whether both options were given.
  static const std::vector<Setting> table = {
      described({"threshold", "X", "threshold",
                 positive_number(&SearchOptions::threshold, kErrorThreshold), "error threshold : ",
                 "flag elements the reconstruction misses by more than X,\n"
                 "in the data's units (default: {default})"}),
      described({"approach", "NAME", "approach",
                 choice(&SearchOptions::approach, {"symmetric", "deflation"}),
                 "approach : ", "{choices} (default: the program's own)"}),
      described({"seed", "N", "seed", whole_number(&SearchOptions::seed, 0, std::nullopt),
                 "seed : ",
                 "start every input's generator from N and the input's\n"
                 "place, so that its results depend on nothing else"}),
      described(
          {"max-iterations", "N", "iteration cap",
           whole_number(&SearchOptions::max_iterations, 1, std::nullopt, kLibraryMaxIterations),
           "maximum iterations : ", "the library's iteration cap (default: {default})"}),
      described({"tolerance", "X", "tolerance",
                 positive_number(&SearchOptions::tolerance, kLibraryTolerance),
                 "tolerance : ", "the library's convergence tolerance (default: {default})"}),
      described({"relative-threshold", "F", "relative threshold",
                 positive_number(&SearchOptions::relative_threshold), "relative threshold : ",
                 "flag the elements of a row the reconstruction misses\n"
                 "by more than F times the row's standard deviation\n"
                 "(instead of --threshold; follows the data's units)",
                 "threshold"}),
      described(
          {"fine-tune", "on|off", "fine tuning",
           choice(&SearchOptions::fine_tune, {"off", "on"}, std::optional<bool>(kLibraryFineTune)),
           "fine tuning : ",
           "the library's fine tuning after convergence, on or off\n"
           "(default: {default})"}),
      described({"stabilization", "on|off", "stabilization",
                 choice(&SearchOptions::stabilization, {"off", "on"},
                        std::optional<bool>(kLibraryStabilization)),
                 "stabilization : ",
                 "the library's stabilized iteration, which halves the\n"
                 "step when the iteration swings, on or off (default: {default})"}),
      described({"step", "MU", "step", bounded_number(&SearchOptions::step, 1, kLibraryStep),
                 "step : ",
                 "the library's step size mu, above {above} and at most {at_most}\n"
                 "(default: {default})"}),
      described({"sample-size", "FRACTION", "sample size",
                 bounded_number(&SearchOptions::sample_size, 1, kLibrarySampleSize),
                 "sample size : ",
                 "the fraction of the samples each iteration takes, above\n"
                 "{above} and at most {at_most} (default: {default})"}),
      described({"max-fine-tune", "N", "fine tuning cap",
                 whole_number(&SearchOptions::max_fine_tune, 1, std::nullopt),
                 "maximum fine tuning : ", "the library's cap on the iterations of fine tuning"}),
      described({"unmixing", nullptr, "", flag(&OutputSettings::unmixing), nullptr,
                 "also write the separating matrix, the W file"}),
      described({"decimals", "N", "decimal count",
                 whole_number(&OutputSettings::decimals, 1, kMostDecimals, kDefaultDecimals),
                 nullptr,
                 "write A, S and W with N decimals, {least} to {most} (default {default})"}),
  };
  return table;
}

// Decided by the member pointer's type, not by a mark in the row: an OutputSettings member of a
// type other than bool or int would have to be added here.
bool is_output_setting(const Setting& setting) {
  return std::holds_alternative<bool OutputSettings::*>(setting.rule.field) ||
         std::holds_alternative<int OutputSettings::*>(setting.rule.field);
}

std::optional<std::string> setting_text(const Setting& setting, const ChosenSettings& settings) {
  // What counts as default is a freshly made ChosenSettings.
  static const ChosenSettings defaults;
  return std::visit(
      [&](auto field) -> std::optional<std::string> {
        using Value = typename ValueOf<decltype(field)>::type;
        const auto& kept = member(settings, field);
        // An optional set to the very value the library uses by default still differs from an
        // empty one and is reported. A plain int such as `decimals` can't show that: given its
        // default value, it counts as not chosen.
        if (kept == member(defaults, field)) return std::nullopt;
        if constexpr (std::is_void_v<Value>) {
          // Empty text, not nullopt: the flag is set but has no value to spell. Callers must test
          // the optional itself, not whether the text is empty.
          return "";
        } else if constexpr (IsOptional<std::decay_t<decltype(kept)>>::value) {
          // The dereference relies on the default being an empty optional, so that a member
          // differing from it holds a value.
          return value_text(setting.rule, *kept);
        } else {
          return value_text(setting.rule, kept);
        }
      },
      setting.rule.field);
}

bool read_setting_text(const Setting& setting, std::string_view text, ChosenSettings& settings) {
  return set_value(setting, Spelling::written, text, settings);
}

// Describes the line a log reader expects, for use in a message. With the label "approach : " the
// result is "approach : symmetric" or "deflation", each in quotes: the label goes before the first
// name only.
std::string expected_setting_text(const Setting& setting, const std::string& label) {
  return std::visit(
      [&](auto field) -> std::string {
        using Value = typename ValueOf<decltype(field)>::type;
        if constexpr (std::is_void_v<Value>) {
          return "\"" + label + "\"";
        } else if constexpr (kIsChoice<Value>) {
          // A copy, because its first entry is replaced and the table's row must stay as it is.
          std::vector<const char*> names = setting.rule.choices;
          // Must live until alternatives returns, since names.front() points into its characters.
          const std::string first = label + names.front();
          names.front() = first.c_str();
          return alternatives(names, "\"", "\"");
        } else if constexpr (std::is_same_v<Value, int>) {
          return "\"" + label + "COUNT\"";
        } else {
          return "\"" + label + "NUMBER\"";
        }
      },
      setting.rule.field);
}

// Applies the options in the order of the table, not of the command line, so that order decides
// which of several invalid values is reported. Names the table lacks are passed over. On failure,
// the values accepted before it are already stored in `settings`.
Status read_setting_options(const std::vector<Setting>& table,
                            const std::vector<std::pair<std::string, std::string>>& options,
                            ChosenSettings& settings) {
  auto given = [&](const std::string& name) -> const std::string* {
    // Searched from the back, so a repeated option counts with its last value: of seed "x"
    // followed by seed "5" only "5" is looked at, and the "x" is not reported.
    for (auto it = options.rbegin(); it != options.rend(); ++it) {
      if (it->first == name) return &it->second;
    }
    return nullptr;
  };
  for (const Setting& setting : table) {
    const std::string* const value = given(setting.option);
    if (value == nullptr) continue;
    if (!set_value(setting, Spelling::typed, *value, settings)) {
      return failure("invalid " + std::string(setting.what) + " '" + *value + "': --" +
                     setting.option + " " + rule_words(setting));
    }
  }
  // Runs after all values have been read, so an invalid value is reported ahead of a forbidden
  // combination.
  for (const Setting& setting : table) {
    if (setting.excludes != nullptr && given(setting.option) && given(setting.excludes)) {
      return failure(std::string("cannot combine --") + setting.option + " and --" +
                     setting.excludes);
    }
  }
  return {};
}

// Spells the chosen settings that are marked for the checkpoint on one line, separated by blanks
// and in table order. Equal settings thus give equal text, however they were ordered on the
// command line.
std::string checkpoint_settings_text(const ChosenSettings& settings) {
  std::string text;
  for (const Setting& setting : setting_table()) {
    if (!setting.in_checkpoint) continue;
    const std::optional<std::string> value = setting_text(setting, settings);
    // Settings at their defaults are left out, so the text does not tell what those defaults are.
    if (!value) continue;
    // A flag appears by its name alone, other settings as name=value: a seed of 7 gives "seed=7".
    text += (text.empty() ? "" : " ") + std::string(setting.option) +
            (is_flag(setting) ? "" : "=" + *value);
  }
  // A word in place of empty text when nothing was chosen.
  return text.empty() ? "none" : text;
}

// Derives a column name from the option's: "max-fine-tune" becomes "max_fine_tune". Renaming an
// option therefore renames its column too.
std::string setting_column(const Setting& setting) {
  std::string column = setting.option;
  for (char& c : column) {
    if (c == '-') c = '_';
  }
  return column;
}

}  // namespace ica
