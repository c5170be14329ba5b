// The settings a batch's options change, each described once in one table: its option and
// value, what it takes and refuses, its help, its line in the run log and how that reads back,
// its place in the checkpoint and its column in the summary.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "files/fault.h"
#include "files/matrix_file.h"

namespace ica {

// The library's own iteration cap and convergence tolerance, which it does not export: what
// holds when the options leave them unset.
inline constexpr int kLibraryMaxIterations = 100000;
inline constexpr double kLibraryTolerance = 0.0001;
inline constexpr bool kLibraryFineTune = true;
inline constexpr bool kLibraryStabilization = false;
inline constexpr double kLibraryStep = 1;        // the plain fixed-point iteration
inline constexpr double kLibrarySampleSize = 1;  // every sample in each iteration

// The library's sampling (a sample size below 1) ends the process on inputs of more samples
// than this: such an input is not separated.
inline constexpr int kMostSampledColumns = 1000;

enum class Approach { symmetric, deflation };

// The settings of the search that options change; unset, the default holds.
struct SearchOptions {
  std::optional<double> threshold;    // of the check; kErrorThreshold when unset
  std::optional<Approach> approach;   // set only when not the program's own
  std::optional<std::uint64_t> seed;  // each input's generator starts from it and its place
  std::optional<int> max_iterations;
  std::optional<double> tolerance;
  // F: the elements of each row are flagged beyond F times the row's standard deviation.
  std::optional<double> relative_threshold;
  // The library's other settings, as FastICA's users know them.
  std::optional<bool> fine_tune;
  std::optional<bool> stabilization;
  std::optional<double> step;         // the library's mu
  std::optional<double> sample_size;  // the fraction of the samples each iteration takes
  std::optional<int> max_fine_tune;
};

// What is shown and written beside the search's results.
struct OutputSettings {
  bool show_dots = true;  // a dot on the console for each flagged element
  bool unmixing = false;  // the separating matrix is written too
  int decimals = kDefaultDecimals;
};

// Everything the settings' options set.
struct ChosenSettings {
  SearchOptions search;
  OutputSettings output;
};

// Where a setting's value is kept. Its type says what the option takes: a number, a whole
// number, one of the names of a choice, or nothing (a flag).
using SettingField =
    std::variant<std::optional<double> SearchOptions::*, std::optional<int> SearchOptions::*,
                 std::optional<std::uint64_t> SearchOptions::*,
                 std::optional<Approach> SearchOptions::*, std::optional<bool> SearchOptions::*,
                 bool OutputSettings::*, int OutputSettings::*>;

// What a setting's option takes, and the default --help names.
struct SettingRule {
  SettingField field;
  double above = 0;  // a number: more than this, finite, and at most `at_most`
  double at_most = std::numeric_limits<double>::infinity();
  long long least = 0;  // a whole number: from `least` to `most`
  std::optional<long long> most;
  std::vector<const char*> choices;  // a choice: the name of each value, in the enum's order
  std::string shown_default;         // empty when the help names none
};

// One row of the table. A setting is recorded, in the log and the checkpoint, only when it is
// not at its default: an optional that is set, a flag that is given, a value other than that of
// a default-made struct. So the files of a run that sets nothing stay as they always were.
struct Setting {
  const char* option;      // the long option without "--"; also its name in the checkpoint
  const char* value_name;  // the value in --help ("X", "N"); nullptr for a flag
  const char* what;        // what a refusal calls the value: "iteration cap"
  SettingRule rule;
  const char* log_label;  // its line in the run log: "maximum iterations : "; nullptr for none
  // --help, with_rule_values filled in.
  std::string help;
  const char* excludes = nullptr;  // an option it cannot be given with
  bool in_checkpoint = true;       // a stopped batch resumes only with the value it had
};

// Every setting, in the order of --help, the log, the checkpoint and the summary's columns.
const std::vector<Setting>& setting_table();

// `text` with "{default}", "{least}", "{most}", "{choices}", "{above}" and "{at_most}" filled in
// from the setting's rule, so that what describes the setting says what the rule holds.
std::string with_rule_values(const Setting& setting, std::string text);

// Whether the setting belongs to the output rather than the search.
bool is_output_setting(const Setting& setting);

// The setting's value as the log, the checkpoint and the summary write it ("" for a flag that is
// given); nullopt when it is at its default and not recorded.
std::optional<std::string> setting_text(const Setting& setting, const ChosenSettings& settings);

// Reads a value as setting_text writes it into `settings`; false when `text` is none.
bool read_setting_text(const Setting& setting, std::string_view text, ChosenSettings& settings);

// The text a value of the setting's line may have after `label`, quoted for a fault: "\"seed :
// NUMBER\"", or "\"approach : symmetric\" or \"deflation\"".
std::string expected_setting_text(const Setting& setting, const std::string& label);

// Sets the value given last for each option of `table` among `options` (long name and value, in
// the order given) into `settings`. A fault names the first value refused, and the option.
Status read_setting_options(const std::vector<Setting>& table,
                            const std::vector<std::pair<std::string, std::string>>& options,
                            ChosenSettings& settings);

// Every setting the checkpoint holds that is not at its default, "name=value" (a flag by its name
// alone) in table order, separated by blanks; "none" when there is none. The same whatever way
// the options were typed.
std::string checkpoint_settings_text(const ChosenSettings& settings);

// The column of a logged setting in the summary's CSV: its option with "_" for "-".
std::string setting_column(const Setting& setting);

}  // namespace ica
