// The units of recordings through ica_convert and ica_clean: named on the report line as the file
// spells them, set with --unit where the input has none, warned about where they stay unknown,
// written one a line with --units, and read by MNE-Python as they were meant.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/biosignal_file.h"
#include "formats/file_kind.h"
#include "support/format_fixtures.h"
#include "support/mne_python.h"
#include "support/program_run.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

// Runs ica_convert in the scratch directory, where the cases put their inputs under the bare names
// they pass on the command line.
ProgramRun convert(const fs::path& directory, const std::vector<std::string>& arguments) {
  return run_program(ICA_CONVERT_PATH, directory, "", arguments);
}

// Channels of 8 samples a record, one record, of the labels and units given.
std::string edf_of(const std::vector<std::pair<std::string, std::string>>& channels) {
  EdfFixture fixture;
  // The samples are the same for each channel, as these tests are about units. Digital -1000 to
  // 1000 stands for -100 to 100, so a step is 0.1 of whatever unit is given, and an empty unit
  // leaves the header field blank.
  for (const auto& [label, unit] : channels) {
    fixture.signals.push_back(
        {label, unit, "-100", "100", -1000, 1000, 8, {0, 100, 200, -300, 400, -500, 600, 1000}});
  }
  return edf_fixture(fixture);
}

// Two channels in microvolts at 100 Hz, the first peaking at 109.9 uV.
const char* const kMicrovoltCsv =
    "time,Fp1,Fp2\n0,12.5,-3\n0.01,109.9,4\n0.02,-40.25,1\n0.03,0,-50\n";

// Each unit as the file spells it (Latin-1 "µV" is read as UTF-8), and the channels of the
// others than the most common named; --units beside --labels writes what the line says.
TEST(UnitConversion, TheReportLineAndTheUnitsFileNameTheUnitsOfTheRecording) {
  // In the expected units file each channel has its line, an empty one where it states no unit.
  // Line n then belongs to row n of the matrix, which would break if blank units were skipped: in
  // the last case Fp2 would move up to Mark's place.
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> channels;
    const char* line;
    const char* units_file;
  } cases[] = {
      {"one unit",
       {{"Fp1", "uV"}, {"Fp2", "uV"}},
       "rec.edf -> X.txt: 2 channels x 8 samples in uV at 8 Hz (Fp1, Fp2)\n",
       "uV\nuV\n"},
      {"Latin-1 micro sign",
       {{"Cz", "\xB5V"}},
       "rec.edf -> X.txt: 1 channel x 8 samples in \xC2\xB5V at 8 Hz (Cz)\n",
       "\xC2\xB5V\n"},
      // As a Nihon Kohden export mixes its EEG and DC channels.
      {"mixed units",
       {{"EEG Fp1-Ref", "uV"},
        {"EEG Fp2-Ref", "uV"},
        {"DC03", "mV"},
        {"EEG C3-Ref", "uV"},
        {"DC04", "mV"}},
       "rec.edf -> X.txt: 5 channels x 8 samples in uV and mV (2 channels: DC03, DC04) at 8 Hz "
       "(EEG Fp1-Ref, EEG Fp2-Ref, DC03, EEG C3-Ref, DC04)\n",
       "uV\nuV\nmV\nuV\nmV\n"},
      {"no unit",
       {{"A", ""}, {"B", ""}},
       "rec.edf -> X.txt: 2 channels x 8 samples in no stated unit at 8 Hz (A, B)\n",
       "\n\n"},
      {"some without one",
       {{"Fp1", "uV"}, {"Mark", ""}, {"Fp2", "uV"}},
       "rec.edf -> X.txt: 3 channels x 8 samples in uV and no stated unit (1 channel: Mark) at 8 "
       "Hz (Fp1, Mark, Fp2)\n",
       "uV\n\nuV\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    write_file(scratch.path / "rec.edf", edf_of(c.channels));
    // Both side files are asked for in one run, so the test also shows that neither option
    // disturbs the other or the report line.
    const ProgramRun run =
        convert(scratch.path, {"--labels=labels.txt", "--units=units.txt", "rec.edf", "X.txt"});
    EXPECT_EQ(run.errors, "");
    ASSERT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.console, c.line);
    EXPECT_EQ(read_file(scratch.path / "units.txt"), c.units_file);
    // Built from the input, so the labels must come out in file order. The report line groups
    // channels by unit, but the files and the matrix do not.
    std::string labels;
    for (const auto& channel : c.channels) labels += channel.first + "\n";
    EXPECT_EQ(read_file(scratch.path / "labels.txt"), labels);
  }
}

// What each recording format writes for a channel of no known unit, and what --unit and --like
// leave to say.
TEST(UnitConversion, ARecordingWrittenWithoutAUnitIsWarnedAbout) {
  // The errors field holds the warning without the program's prefix, and an empty one means that
  // nothing may be printed. Where two units are equally common, as in mixed.edf once Mark is given
  // uV, the line begins with the unit of the first channel and lists the other.
  const struct {
    std::vector<std::string> arguments;
    const char* errors;
    const char* line;
    std::vector<std::string> written;  // the units read back from OUT
  } cases[] = {
      {{"rec.csv", "rec.edf"},
       "rec.edf: no unit is known for the channels, and none is written, which MNE-Python reads "
       "as volts: give --unit=UNIT (uV for microvolts)",
       "rec.csv -> rec.edf: 2 channels x 4 samples in no stated unit at 100 Hz (Fp1, Fp2)\n",
       {"", ""}},
      {{"rec.csv", "rec.bdf"},
       "rec.bdf: no unit is known for the channels, and none is written, which MNE-Python reads "
       "as volts: give --unit=UNIT (uV for microvolts)",
       "rec.csv -> rec.bdf: 2 channels x 4 samples in no stated unit at 100 Hz (Fp1, Fp2)\n",
       {"", ""}},
      {{"rec.csv", "rec.gdf"},
       "rec.gdf: no unit is known for the channels, and none is written, which MNE-Python reads "
       "as volts: give --unit=UNIT (uV for microvolts)",
       "rec.csv -> rec.gdf: 2 channels x 4 samples in no stated unit at 100 Hz (Fp1, Fp2)\n",
       {"", ""}},
      {{"rec.csv", "rec.vhdr"},
       "rec.vhdr: no unit is known for the channels, written as \xC2\xB5V, BrainVision's "
       "default: give --unit=UNIT for another",
       "rec.csv -> rec.vhdr: 2 channels x 4 samples in \xC2\xB5V at 100 Hz (Fp1, Fp2)\n",
       {"uV", "uV"}},
      {{"--unit=uV", "rec.csv", "rec.edf"},
       "",
       "rec.csv -> rec.edf: 2 channels x 4 samples in uV at 100 Hz (Fp1, Fp2)\n",
       {"uV", "uV"}},
      {{"--unit=mV", "rec.csv", "rec.vhdr"},
       "",
       "rec.csv -> rec.vhdr: 2 channels x 4 samples in mV at 100 Hz (Fp1, Fp2)\n",
       {"mV", "mV"}},
      {{"--unit=\xC2\xB5V", "rec.csv", "rec.gdf"},
       "",
       "rec.csv -> rec.gdf: 2 channels x 4 samples in \xC2\xB5V at 100 Hz (Fp1, Fp2)\n",
       {"uV", "uV"}},
      // --unit fills only the channels without one; the others keep what the file said.
      {{"--unit=uV", "mixed.edf", "mixed.bdf"},
       "",
       "mixed.edf -> mixed.bdf: 2 channels x 8 samples in mV and uV (1 channel: Mark) at 8 Hz "
       "(ECG, Mark)\n",
       {"mV", "uV"}},
      {{"--unit=uV", "known.edf", "known.bdf"},
       "--unit=uV is left unused: known.edf gives every channel its unit, which is kept",
       "known.edf -> known.bdf: 2 channels x 8 samples in mV at 8 Hz (ECG, EMG)\n",
       {"mV", "mV"}},
      {{"--like=known.edf", "X.txt", "clean.edf"},
       "",
       "X.txt -> clean.edf: 2 channels x 8 samples in mV at 8 Hz (ECG, EMG)\n",
       {"mV", "mV"}},
      {{"--like=mixed.edf", "X.txt", "clean.edf"},
       "clean.edf: no unit is known for 1 channel (Mark), and none is written, which MNE-Python "
       "reads as volts: give --unit=UNIT (uV for microvolts)",
       "X.txt -> clean.edf: 2 channels x 8 samples in mV and no stated unit (1 channel: Mark) at "
       "8 Hz (ECG, Mark)\n",
       {"mV", ""}},
      // An EEGLAB data set has no unit of its own: its readers take microvolts.
      {{"rec.csv", "rec.set"},
       "rec.set: no unit is known for the channels; an EEGLAB data set states none, and EEGLAB "
       "and MNE-Python take its values as \xC2\xB5V",
       "rec.csv -> rec.set: 2 channels x 4 samples in no stated unit at 100 Hz (Fp1, Fp2)\n",
       {"uV", "uV"}},
      {{"--unit=uV", "rec.csv", "rec.set"},
       "",
       "rec.csv -> rec.set: 2 channels x 4 samples in uV at 100 Hz (Fp1, Fp2)\n",
       {"uV", "uV"}},
      {{"known.edf", "known.set"},
       "known.set: an EEGLAB data set states no unit, and EEGLAB and MNE-Python take its values "
       "as \xC2\xB5V: ECG in mV, EMG in mV",
       "known.edf -> known.set: 2 channels x 8 samples in mV at 8 Hz (ECG, EMG)\n",
       {"uV", "uV"}},
      // Known, but GDF has no code for it.
      {{"temperature.edf", "temperature.gdf"},
       "temperature.gdf: GDF has no code for the unit 'degC' of channel Temp, which is written "
       "without one",
       "temperature.edf -> temperature.gdf: 2 channels x 8 samples in mV and no stated unit (1 "
       "channel: Temp) at 8 Hz (ECG, Temp)\n",
       {"mV", ""}},
  };
  for (const auto& c : cases) {
    std::string trace;
    // The arguments are joined into the trace because the cases have no name of their own; a
    // failure then shows the command that led to it.
    for (const std::string& argument : c.arguments) trace += argument + " ";
    SCOPED_TRACE(trace);
    ScratchDirectory scratch;
    // Every input is written for every case, and each command picks the ones it needs. This keeps
    // the table to arguments and expectations.
    write_file(scratch.path / "rec.csv", kMicrovoltCsv);
    write_file(scratch.path / "mixed.edf", edf_of({{"ECG", "mV"}, {"Mark", ""}}));
    write_file(scratch.path / "known.edf", edf_of({{"ECG", "mV"}, {"EMG", "mV"}}));
    write_file(scratch.path / "temperature.edf", edf_of({{"ECG", "mV"}, {"Temp", "degC"}}));
    // Two rows, to match the two channels of known.edf and mixed.edf, since --like takes only a
    // recording of as many channels. Plain text has neither rate nor unit, so what the report line
    // shows of them comes from that recording.
    write_file(scratch.path / "X.txt", "2 8\n1 2 3 4 5 6 7 8\n8 7 6 5 4 3 2 1\n");
    const ProgramRun run = convert(scratch.path, c.arguments);
    // The whole error output is compared, so a second warning, or one where none belongs, fails
    // the case.
    EXPECT_EQ(run.errors,
              *c.errors == '\0' ? "" : "ica_convert: warning: " + std::string(c.errors) + "\n");
    // A warning does not change the status: the file is written and the run counts as a success.
    // The assertion stops here on failure, because the checks below read the output file.
    ASSERT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.console, c.line);
    // The units read back: BrainVision's reader spells the micro sign "u", GDF's library too.
    const std::string output = c.arguments.back();
    // The output is the last argument in each case, and its extension tells which reader to use.
    // The result of file_kind_of is used without a check, which holds as long as each case writes
    // a recording format.
    const BiosignalRead written =
        read_biosignal((scratch.path / output).string(), file_kind_of(output)->biosignal, true);
    ASSERT_EQ(written.fault, "");
    // The units read back can differ from those on the report line. known.set is reported in mV
    // and read back as uV, because the format cannot record the unit; the warning of that case
    // says so.
    EXPECT_EQ(written.header.units, c.written);
  }
}

// Each command here must be turned down before anything is written. A unit that the format cannot
// hold is refused when --unit asks for it, whereas the test above shows that the same unit coming
// from the input file, such as degC into GDF, only brings a warning.
TEST(UnitConversion, UnitOptionsThatCannotBeKeptAreRefused) {
  // The message is a part of the expected error output. The case with a tab in the unit gives just
  // the words that state the rule, and microvolt, with 9 characters, is one over the limit of 8.
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"--unit=uV", "rec.csv", "out.txt"},
       "--unit applies to recording output (.edf .bdf .gdf .vhdr .set), and 'out.txt' is none"},
      {{"--unit=", "rec.csv", "out.edf"}, "invalid unit '' for out.edf: a unit needs a character"},
      {{"--unit=microvolt", "rec.csv", "out.edf"},
       "invalid unit 'microvolt' for out.edf: EDF and BDF hold units of 8 characters at most"},
      {{"--unit=degC", "rec.csv", "out.gdf"},
       "invalid unit 'degC' for out.gdf: GDF has no code for the unit 'degC'"},
      {{"--unit=u\tV", "rec.csv", "out.vhdr"}, "printable ASCII characters"},
      {{"--unit=mV", "rec.csv", "out.set"},
       "invalid unit 'mV' for out.set: an EEGLAB data set states no unit: EEGLAB and MNE-Python "
       "take its values as \xC2\xB5V"},
      {{"--units=units.txt", "rec.csv", "out.txt"},
       "--units applies where IN or OUT is a recording (.edf .bdf .gdf .vhdr .set), and neither "
       "'rec.csv' nor 'out.txt' is one"},
      {{"--units=", "rec.csv", "out.edf"}, "--units needs a file name"},
      {{"--units=l.txt", "--labels=l.txt", "rec.csv", "out.edf"},
       "--units=l.txt would write over another file of the command"},
      {{"--units=out.edf", "rec.csv", "out.edf"},
       "--units=out.edf would write over another file of the command"},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const std::string& argument : c.arguments) trace += argument + " ";
    SCOPED_TRACE(trace);
    ScratchDirectory scratch;
    write_file(scratch.path / "rec.csv", kMicrovoltCsv);
    const ProgramRun run = convert(scratch.path, c.arguments);
    // All of these are refusals of the command, so the status is 2 throughout, never the 1 of an
    // input that cannot be converted.
    EXPECT_EQ(run.exit_status, 2);
    // Searches for the message anywhere in the output, so the program's prefix and any text after
    // it are left open. The full output is printed if the search fails.
    EXPECT_TRUE(contains(run.errors, c.message)) << run.errors;
    EXPECT_EQ(run.console, "");
    // Only the input may remain. In the cases where a side file would share its name with another
    // output, this shows that the clash is found before either is written.
    EXPECT_EQ(directory_entries(scratch.path), std::vector<std::string>{"rec.csv"});
  }
}

// The issue's researcher: microvolts from a CSV file reach MNE-Python as microvolts once the
// unit is said, and as volts without it, which the warning tells.
TEST(UnitConversion, MnePythonReadsTheUnitsWritten) {
  ScratchDirectory scratch;
  write_file(scratch.path / "rec.csv", kMicrovoltCsv);
  // The conversions come before the check for MNE-Python, so their exit status is tested even on a
  // machine without it. The last one leaves out the unit on purpose; -q is given there, and only
  // the status is looked at.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--unit=uV", "rec.csv", "uv.edf"},
        std::vector<std::string>{"--unit=uV", "rec.csv", "uv.bdf"},
        std::vector<std::string>{"--unit=mV", "rec.csv", "mv.vhdr"},
        std::vector<std::string>{"--unit=uV", "rec.csv", "uv.set"},
        std::vector<std::string>{"--unit=uV", "rec.csv", "uv.gdf"},
        std::vector<std::string>{"-q", "rec.csv", "none.edf"}}) {
    const ProgramRun run = convert(scratch.path, arguments);
    ASSERT_EQ(run.exit_status, 0) << run.errors;
  }
  const std::string unavailable = mne_python_unavailable();
  // Skips the rest with the reason given, instead of failing, where MNE-Python cannot be run.
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  // Prints one line for each file: its name, the maximum of Fp1, which MNE-Python gives in volts,
  // and the unit it noted for the channel. The word none fills in where it noted nothing, so that
  // each line has three fields for the parsing below.
  const ProgramRun mne = run_mne_python(scratch.path, R"(
import mne
mne.set_log_level('ERROR')
for name, read in (('uv.edf', mne.io.read_raw_edf), ('uv.bdf', mne.io.read_raw_bdf),
                   ('mv.vhdr', mne.io.read_raw_brainvision), ('uv.set', mne.io.read_raw_eeglab),
                   ('uv.gdf', mne.io.read_raw_gdf), ('none.edf', mne.io.read_raw_edf)):
    raw = read(name, preload=True)
    print('%s %.9g %s' % (name, raw.get_data()[0].max(), raw._orig_units.get('Fp1', 'none')))
)");
  ASSERT_EQ(mne.exit_status, 0) << mne.errors;
  // The peak of 109.9 means 109.9 / 10^6 = 1.099e-4 V as microvolts and 109.9 / 10^3 = 0.1099 V as
  // millivolts. Without a unit it stays 109.9, taken as volts, a million times too large. The
  // entries must keep the order of the loop in the script, as lines are matched by position.
  const struct {
    const char* name;
    double maximum;
    const char* unit;
  } expected[] = {
      {"uv.edf", 1.099e-4, "\xC2\xB5V"}, {"uv.bdf", 1.099e-4, "\xC2\xB5V"},
      {"mv.vhdr", 0.1099, "mV"},         {"uv.set", 1.099e-4, "none"},
      {"uv.gdf", 1.099e-4, "none"},      {"none.edf", 109.9, "n/a"},
  };
  // Marks the start of the next line to read; each pass moves it just past the newline it found.
  std::size_t at = 0;
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    const std::size_t end = mne.console.find('\n', at);
    // Fewer lines than expected would make find return npos. Stopping here keeps that value out of
    // the arithmetic below.
    ASSERT_NE(end, std::string::npos) << mne.console;
    const std::string line = mne.console.substr(at, end - at);
    at = end + 1;
    // %31s stores at most 31 characters and a terminating NUL, which fills these arrays of 32. The
    // two widths have to be changed together.
    char name[32], unit[32];
    double maximum = 0;
    // All three fields must be converted, or the comparisons below would use values that sscanf
    // had not set.
    ASSERT_EQ(std::sscanf(line.c_str(), "%31s %lf %31s", name, &maximum, unit), 3) << line;
    EXPECT_EQ(std::string(name), e.name);
    // Within the 16-bit EDF step of 160 uV / 65535 and 32-bit float BrainVision samples.
    EXPECT_NEAR(maximum, e.maximum, 1e-5 * e.maximum) << line;
    EXPECT_EQ(std::string(unit), e.unit);
  }
}

}  // namespace

}  // namespace ica
