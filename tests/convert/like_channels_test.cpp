// ica_convert --like=REC --like-channels=LIST end to end: a matrix of some of a mixed-rate
// recording's channels written with the header of those channels, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/text.h"
#include "formats/biosignal_file.h"
#include "support/eeglab_fixtures.h"
#include "support/format_fixtures.h"
#include "support/program_run.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

// Writes a recording of five channels, three at 64 Hz and two at 1 Hz, beside a text matrix, and
// runs the converter to give the matrix the header of the channels chosen. The first test reads
// each output back and compares its labels, units, rate and events with the expected ones, with
// the events flattened to strings so that three formats fit one table. The second test gives
// choices that cannot match the matrix and checks the message, the status and that the directory
// is unchanged.
ProgramRun convert(const fs::path& directory, const std::vector<std::string>& arguments) {
  return run_program(ICA_CONVERT_PATH, directory, "", arguments);
}

// A matrix text file of `rows` channels and `samples` samples.
std::string matrix_text(int rows, int samples) {
  std::string text = std::to_string(rows) + " " + std::to_string(samples) + "\n";
  for (int r = 0; r < rows; ++r) {
    for (int s = 0; s < samples; ++s) {
      // Row r holds values from 10r - 3 to 10r + 3, repeating every seven samples: -3 to 3 in row
      // 0, 7 to 13 in row 1. The ranges do not overlap, so a value tells its row.
      text += (s == 0 ? "" : " ") + std::to_string(10 * r + (s % 7) - 3);
    }
    text += "\n";
  }
  return text;
}

// Turns each event into "onset duration description", such as "2.25 1.5 Arousal", in the header's
// order. The shortest number text avoids padded zeros, so the strings can be compared directly
// with the literals in the table.
std::vector<std::string> events_of(const RecordingHeader& header) {
  std::vector<std::string> events;
  for (const RecordingEvent& event : header.events) {
    events.push_back(shortest_text(event.onset) + " " + shortest_text(event.duration) + " " +
                     event.description);
  }
  return events;
}

TEST(LikeChannels, TheHeaderOfTheChannelsChosenIsWritten) {
  const EdfFixture psg = polysomnography();
  // One unit for each of C3, C4 and O2, shared by the cases that choose these three.
  const std::vector<std::string> eeg_units(3, "uV");
  struct Case {
    const char* what;
    // Entries are labels, numbers from 1 or ranges of either. A range may run backwards: 3-1
    // chooses O2, C4, C3 in that order, which the expected labels follow.
    std::string list;
    int rows;
    // Four seconds in each case: 256 samples at 64 Hz or 4 at 1 Hz. The later event ends at 2.25 +
    // 1.5 = 3.75 s and so lies within the matrix.
    int samples;
    std::string output;
    std::vector<std::string> labels;
    std::vector<std::string> units;
    double rate;
    std::string console;
    // Warnings expected on standard error; the run must succeed even where this is not empty.
    std::string errors;
    // As each format keeps them: GDF as codes, BrainVision with a marker type.
    std::vector<std::string> events;
  };
  // The events as an .edf output returns them. The GDF and BrainVision rows spell out their own.
  const std::vector<std::string> events = {"0.5 0 Lights off", "2.25 1.5 Arousal"};
  const Case cases[] = {
      {"labels, as --channels took them",
       "C3,C4,O2",
       3,
       256,
       "out.edf",
       {"C3", "C4", "O2"},
       eeg_units,
       64,
       "m.txt -> out.edf: 3 channels x 256 samples in uV at 64 Hz (C3, C4, O2)\n",
       "",
       events},
      {"a range, to GDF",
       "C3-O2",
       3,
       256,
       "out.gdf",
       {"C3", "C4", "O2"},
       eeg_units,
       64,
       "m.txt -> out.gdf: 3 channels x 256 samples in uV at 64 Hz (C3, C4, O2)\n",
       "ica_convert: warning: out.gdf: GDF keeps no text of an event that MNE-Python reads: the "
       "events are written with codes, 1 for 'Lights off', 2 for 'Arousal'\n",
       {"0.5 0 1", "2.25 1.5 2"}},
      {"numbers backwards, to BrainVision",
       "3-1",
       3,
       256,
       "out.vhdr",
       {"O2", "C4", "C3"},
       eeg_units,
       64,
       "m.txt -> out.vhdr: 3 channels x 256 samples in uV at 64 Hz (O2, C4, C3)\n",
       "",
       {"0.5 0 Comment/Lights off", "2.25 1.5 Comment/Arousal"}},
      {"the slow channels",
       "SaO2,Position",
       2,
       4,
       "out.edf",
       {"SaO2", "Position"},
       {"%", ""},
       1,
       "m.txt -> out.edf: 2 channels x 4 samples in % and no stated unit (1 channel: Position) "
       "at 1 Hz (SaO2, Position)\n",
       "ica_convert: warning: out.edf: no unit is known for 1 channel (Position), and none is "
       "written, which MNE-Python reads as volts: give --unit=UNIT (uV for microvolts)\n",
       events},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    write_file(scratch.path / "psg.edf", edf_fixture(psg));
    write_file(scratch.path / "m.txt", matrix_text(c.rows, c.samples));
    const ProgramRun run =
        convert(scratch.path, {"--like=psg.edf", "--like-channels=" + c.list, "m.txt", c.output});
    // Compared before the status is asserted, so a run that fails shows its message before the
    // test stops.
    EXPECT_EQ(run.errors, c.errors);
    ASSERT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.console, c.console);
    const std::string extension = c.output.substr(c.output.find('.') + 1);
    // The format found for the extension is dereferenced unchecked, so a new row in the table
    // needs an extension that the lookup knows.
    const BiosignalRead read = read_biosignal((scratch.path / c.output).string(),
                                              *biosignal_format_of_extension(extension));
    // A file that could not be read has no header worth comparing, so the test stops here.
    ASSERT_EQ(read.fault, "");
    EXPECT_EQ(read.matrix.rows(), c.rows);
    EXPECT_EQ(read.matrix.cols(), c.samples);
    EXPECT_EQ(read.header.labels, c.labels);
    EXPECT_EQ(read.header.units, c.units);
    EXPECT_EQ(read.header.sample_rate, c.rate);
    // The recording's events, whichever channels are taken.
    EXPECT_EQ(events_of(read.header), c.events);
    if (extension == "edf") {
      EXPECT_EQ(read.header.patient, psg.patient);
      EXPECT_EQ(read.header.recording, psg.recording);
      EXPECT_EQ(read.header.start_time, psg.start_time);
      std::vector<std::string> transducers, prefilterings;
      // Looking up each chosen label in turn puts the expected texts in the order of the choice,
      // not of the recording. Labels must be unique in the fixture, or a channel would be added
      // twice.
      for (const std::string& label : c.labels) {
        for (const EdfFixtureSignal& signal : psg.signals) {
          if (signal.label != label) continue;
          transducers.push_back(signal.transducer);
          prefilterings.push_back(signal.prefiltering);
        }
      }
      EXPECT_EQ(read.header.transducers, transducers);
      EXPECT_EQ(read.header.prefilterings, prefilterings);
    }
  }
}

TEST(LikeChannels, ChoicesThatDoNotFitTheMatrixAreRefused) {
  EdfFixture eeg_only = polysomnography();
  eeg_only.reserved = "";
  // Keeps C3, C4 and O2, all at 64 Hz. With a single rate, eeg.edf gets past the check of rates
  // and reaches the one of channel counts.
  eeg_only.signals.resize(3);
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string errors;
    // 1 where the files do not fit the request, 2 where the command line is wrong in itself.
    int status;
  };
  // Some refusals add a second line that says what to give in --like-channels, and it belongs to
  // the expected text. O2-SaO2 spans the third and fourth channels, just where the rate changes
  // from 64 Hz to 1 Hz.
  const Case cases[] = {
      {"mixed rates, none chosen",
       {"--like=psg.edf", "m3.txt", "out.edf"},
       "ica_convert: psg.edf: its channels have different sample rates (C3, C4, O2 at 64 Hz; "
       "SaO2, Position at 1 Hz); the channels of a matrix share one\n"
       "ica_convert: psg.edf: take the header of the channels of one rate with "
       "--like-channels=LIST\n",
       1},
      {"mixed rates chosen",
       {"--like=psg.edf", "--like-channels=O2-SaO2", "m3.txt", "out.edf"},
       "ica_convert: psg.edf: the channels chosen have different sample rates (O2 at 64 Hz; SaO2 "
       "at 1 Hz); the channels of a matrix share one\n"
       "ica_convert: psg.edf: choose channels of one rate in --like-channels=LIST\n",
       1},
      {"a label of none",
       {"--like=psg.edf", "--like-channels=C3,Cz", "m3.txt", "out.edf"},
       "ica_convert: psg.edf: --like-channels: 'Cz' names none of its channels (C3, C4, O2, "
       "SaO2, Position)\n",
       1},
      {"fewer chosen than the matrix's rows",
       {"--like=psg.edf", "--like-channels=C3,C4", "m3.txt", "out.edf"},
       "ica_convert: psg.edf: --like-channels chooses 2 channels, m3.txt 3: --like takes a "
       "recording of the same channels\n",
       1},
      {"more channels of one rate than rows, none chosen",
       {"--like=eeg.edf", "m2.txt", "out.edf"},
       "ica_convert: eeg.edf: it has 3 channels, m2.txt 2: --like takes a recording of the same "
       "channels\n"
       "ica_convert: eeg.edf: take the header of the channels the matrix holds with "
       "--like-channels=LIST\n",
       1},
      {"a .set like a .set",
       {"--like=rec.set", "--like-channels=1-3", "m3.txt", "out.set"},
       "ica_convert: rec.set: --like-channels: a .set written like a .set keeps that data set's "
       "channel locations of all its channels, which cannot be chosen among\n",
       1},
      {"without --like",
       {"--like-channels=1", "m3.txt", "out.edf"},
       "ica_convert: --like-channels needs --like=RECORDING\n",
       2},
      {"no list",
       {"--like=psg.edf", "--like-channels=", "m3.txt", "out.edf"},
       "ica_convert: --like-channels needs a list of channels\n",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    write_file(scratch.path / "psg.edf", edf_fixture(polysomnography()));
    write_file(scratch.path / "eeg.edf", edf_fixture(eeg_only));
    // Built with the same 3 and 256 as m3.txt, and 1-3 leaves no channel out, so the case shows
    // that the option itself is refused between two .set files.
    write_eeglab_fixture(scratch.path / "rec.set", small_eeglab_fixture(3, 256));
    write_file(scratch.path / "m3.txt", matrix_text(3, 256));
    write_file(scratch.path / "m2.txt", matrix_text(2, 256));
    const std::vector<std::string> before = directory_entries(scratch.path);
    const ProgramRun run = convert(scratch.path, c.arguments);
    EXPECT_EQ(run.exit_status, c.status);
    // Status 1 requires the exact text, so that no further line can slip in.
    if (c.status == 1) {
      EXPECT_EQ(run.errors, c.errors);
    } else {
      // The usage line follows.
      EXPECT_EQ(run.errors.substr(0, c.errors.size()), c.errors);
    }
    EXPECT_EQ(run.console, "");
    // An unchanged listing means that neither an output nor a temporary file was left.
    EXPECT_EQ(directory_entries(scratch.path), before);
  }
}

}  // namespace

}  // namespace ica
