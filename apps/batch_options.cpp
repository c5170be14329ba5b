/*
 * Builds the one option list of a batch program in three runs: the answers to its questions, the
 * settings of the table of settings, and the options for how the batch runs. Each option carries
 * its --help text, its manual entry and the manual group it belongs to, so a change here reaches
 * all of these. The settings' entries are kept apart from their table and joined to it by row,
 * with the option name as a cross-check. Placeholders that depend on the setting are filled in
 * here, while those that differ between the programs, such as {place} and {W}, stay in the text
 * for the program's page.
 */
#include "apps/batch_options.h"

#include <iterator>
#include <string>

#include "command_line/manual_entries.h"
#include "files/settings.h"
#include "files/text.h"

namespace ica {

namespace {

// The manual entries of the settings, in the order of the table of settings; "{log}" is the
// setting's line in the run log.
const char* const kSettingEntries[][2] = {
    {"threshold", R"(Flag the elements the reconstruction misses by more than
.Ar x ,
a positive number in the data's units; the default is {default}.
Set it above the noise of the data, see
.Sx The check .
Recorded in the log as
{log} .
)"},
    {"approach", R"(The approach of FastICA,
.Cm symmetric
or
.Cm deflation ;
the default is the program's own,
.Cm {approach}
for
.Nm .
Another than the program's own is recorded in the log as
{log} .
)"},
    // The place on a line of its own: the grid program's is longer.
    {"seed", R"(Start the random generator of every input from a state made of
.Ar N ,
a whole number from 0 to 2\(ha64\-1, and the input's
{place}, so that its results depend on the seed and the input
alone, not on the inputs processed before it: a batch split into parts gives
the files of one run.
Without it the generator starts from the library's default state and the
separations of a run continue one random sequence.
Recorded in the log as
{log} .
)"},
    {"max-iterations",
     R"(The library's cap on the iterations of a separation, at least {least}; the default is
the library's {default}.
Recorded in the log as
{log} .
)"},
    {"tolerance", R"(The library's convergence tolerance, a positive number; the default is the
library's {default}.
Recorded in the log as
{log} .
)"},
    {"relative-threshold",
     R"(Flag the elements of each row, each channel, the reconstruction misses by
more than
.Ar f
times the standard deviation of that row of the input, a positive number,
instead of an absolute
.Fl -threshold ,
which it cannot be given with.
It follows the data's units and each channel's gain: choose it a little
above the noise-to-signal ratio of the channels, such as 0.05 for noise at 3%
of the signal.
Recorded in the log as
{log} .
)"},
    {"fine-tune", R"(Whether the library fine-tunes a separation once it has converged,
.Cm on
or
.Cm off ;
the default is the library's
.Cm {default} .
Recorded in the log as
{log} .
)"},
    {"stabilization", R"(Whether the library stabilizes its iteration, halving the step when the
iteration swings between two points and after half the iteration cap,
.Cm on
or
.Cm off ;
the default is the library's
.Cm {default} .
Recorded in the log as
{log} .
)"},
    {"step", R"(The library's step size
.Ar mu ,
above {above} and at most {at_most}; the default is the library's {default}, the plain
fixed-point iteration, and a smaller step takes the stabilized one.
Recorded in the log as
{log} .
)"},
    {"sample-size", R"(The fraction of the samples the library takes, drawn at random, in each
iteration, above {above} and at most {at_most}; the default is the library's {default}, every
sample.
Below 1 the library's sampling ends the process on an input of more than {most sampled}
samples, so such an input is not separated: its log and the console say
.Ql "cannot separate [ {X_1.txt} ] : more than {most sampled} samples for a sample size below 1" .
Recorded in the log as
{log} .
)"},
    {"max-fine-tune", R"(The library's cap on the iterations of fine tuning, at least {least}.
Recorded in the log as
{log} .
)"},
    {"unmixing", R"(Also write the separating matrix
{W} ,
components by channels: W times the input gives S.
It is written and replaced together with A and S.
Without it no W file is written, and one an earlier run wrote is left as it
is.
)"},
    {"decimals", R"(Write A, S and W with
.Ar N
decimals, {least} to {most}; the default is {default}.
)"},
};

// The setting's line in the run log, as an entry shows it: ".Ql "seed \&:" Ar N".
std::string log_line(const Setting& setting) {
  // The last character of the label is cut off before the colon is escaped, so the label has to
  // end in a single character that the page can lose, as the blank in "seed : ". That label
  // becomes "seed :" and then "seed \&:", where the zero-width \& keeps mdoc from moving the colon
  // out of the quotation.
  std::string label = setting.log_label;
  // mdoc takes a lone ":" at the end of a quoted argument for punctuation.
  label = replaced_all(label.substr(0, label.size() - 1), " :", " \\&:");
  // The quotes keep a label with blanks in it one argument, and Ar stays outside them so that mdoc
  // still reads it as a macro. No line end is added, because the entries write {log} with a
  // closing " ." on the same line, which mdoc sets as punctuation after the value.
  std::string line = ".Ql \"" + label + "\"";
  // A setting without a value name is shown by its label alone.
  if (setting.value_name != nullptr) line += " Ar " + manual_argument(setting.value_name);
  return line;
}

// The entry of the setting at `row` of the table; empty, which the page refuses, when the
// entries are not in the table's order.
std::string setting_entry(const Setting& setting, std::size_t row) {
  // The row is tested first, so a table longer than the entries never reads past their end.
  // Turning one side into a std::string makes this compare the characters and not two pointers. A
  // setting inserted at row 3 of the table without an entry at row 3 here fails the name test
  // there and on the rows after it, so both lists have to change together.
  if (row >= std::size(kSettingEntries) || setting.option != std::string(kSettingEntries[row][0]))
    return "";
  // Values that come from the setting's own rule go in first; the text is then a copy that the
  // next steps can change without touching the shared entries.
  std::string text = with_rule_values(setting, kSettingEntries[row][1]);
  // Taking the number from the constant keeps the page in step with it. The placeholder does not
  // clash with the {most} of the decimals entry, since the closing brace is part of both names.
  text = replaced_all(text, "{most sampled}", std::to_string(kMostSampledColumns));
  // Settings without a log label must skip this step, as log_line would build a string from a null
  // pointer. The entries of unmixing and decimals, for example, have no {log} to replace.
  if (setting.log_label != nullptr) text = replaced_all(text, "{log}", log_line(setting));
  return text;
}

// Turns a question of the dialogue into the option that answers it, so both share one wording. The
// fields are given by position: the 0 stands where --jobs has its 'j', so answers have no short
// form.
OptionSpec answer_option(const Question& question) {
  return {question.option, 0,       question.value, question.help,
          question.manual, nullptr, kAnswerGroup};
}

}  // namespace

// The order of the pushes is the order of --help. For ica_batch, with its four questions, places 0
// to 3 hold those, place 4 holds --nonlinearity and the settings start at place 5; the grid
// program's six questions move them to place 7. Code that needs an option should therefore look it
// up by name and not by place.
std::vector<OptionSpec> batch_options(const std::vector<Question>& questions) {
  std::vector<OptionSpec> options;
  for (const Question& question : questions) options.push_back(answer_option(question));
  options.push_back(answer_option(kNonlinearityQuestion));
  const std::vector<Setting>& settings = setting_table();
  // Counted by row and not by a range loop, because setting_entry needs the row to find the
  // matching manual entry.
  for (std::size_t row = 0; row < settings.size(); ++row) {
    // Has to be a reference: the help text is handed on below as a pointer into this setting's own
    // string, and a copy made for one turn of the loop would be gone when the turn ends.
    const Setting& setting = settings[row];
    options.push_back({setting.option, 0, setting.value_name, setting.help.c_str(),
                       setting_entry(setting, row), nullptr,
                       is_output_setting(setting) ? kFilesWrittenGroup : kSearchGroup});
  }
  // The helper takes only the two texts, so the manual group is set on the result afterwards. This
  // must happen before the list below is built, because that list copies the option.
  OptionSpec quiet =
      quiet_option("leave out the dot of each flagged element",
                   R"(Leave out the dot of each flagged element on standard output; the log is the
same.
)");
  quiet.manual_group = kConsoleGroup;
  OptionSpec directory = directory_option("run the batch in DIR", R"(Run the batch in
.Ar dir :
every file is read and written there.
)");
  // Puts the directory among the files in the manual, although --help lists it between the console
  // options and the thread options: the group decides the place in the manual, the position in the
  // list the place in --help.
  directory.manual_group = kFilesWrittenGroup;
  // A null value name marks a plain switch, as with progress and resume, while jobs and
  // memory-limit name the value they take. The line breaks inside the help texts are set by hand,
  // so a longer text needs its own.
  const std::vector<OptionSpec> run_options = {
      quiet,
      {"progress", 0, nullptr,
       "show progress on standard error (default: when it is a\n"
       "terminal and standard output is not)",
       R"(Show a progress line on standard error, redrawn a few times a second: the
inputs done of all, the attempts made, counted as they finish, the time
elapsed, an estimate of the time left once an input is done, and the attempt
the oldest unfinished input is running and for how long, as in
.Ql "0 of 1 inputs, 7 attempts, 3m05s elapsed; {X_1.txt} at m = 8 for 1m12s" .
It is shown without the option too when standard error is a terminal and
standard output is not.
Standard output is never touched by it.
)",
       nullptr, kConsoleGroup},
      {"resume", 0, nullptr, "go on with a stopped batch from its checkpoint",
       R"(Go on with a stopped batch from its checkpoint, see
.Sx Resuming a batch .
)",
       nullptr, kConsoleGroup},
      directory,
      {"jobs", 'j', "N", "worker threads (default: every CPU available)",
       R"(Run the batch on
.Ar N
worker threads, at least 1; counts above 256 run 256.
The default is the number of CPUs the process may run on.
.Fl -jobs Ns =1
is the plain sequential walk.
Every worker's BLAS computes on that worker's thread alone, whatever
.Ev OPENBLAS_NUM_THREADS
says: the workers already use the cores, and for a single separation more BLAS
threads were measured no faster.
With the serial build of OpenBLAS, which gives wrong results when threads call
it at the same time, the batch runs one worker: without
.Fl -jobs
silently, with
.Fl -jobs
above 1 after a note on standard error.
)",
       nullptr, kThreadsGroup},
      {"memory-limit", 0, "SIZE",
       "memory the process may use in a parallel batch: bytes,\n"
       "or with K, M or G (default: half of what the process may\n"
       "use)",
       R"(The memory budget of a parallel batch, see
.Sx Parallel batch :
a positive whole number of bytes, or of KiB, MiB or GiB with the suffix
.Cm K ,
.Cm M
or
.Cm G
(powers of 1024).
The default is half of what the process may use: the
.Li MemAvailable
of
.Pa /proc/meminfo ,
lowered to the room left under the memory limits of the process's cgroup and
its ancestors, the cgroup v2
.Pa memory.max
less
.Pa memory.current
and the v1
.Pa memory.limit_in_bytes
less
.Pa memory.usage_in_bytes ;
half the physical memory when none of them can be read; and lowered further to
the room the process limits
.Dv RLIMIT_AS
and
.Dv RLIMIT_DATA
leave beside the
.Li VmSize
and
.Li VmData
of
.Pa /proc/self/status .
It has no effect with
.Fl -jobs Ns =1 .
)",
       nullptr, kThreadsGroup},
  };
  options.insert(options.end(), run_options.begin(), run_options.end());
  return options;
}

}  // namespace ica
