// ica_convert end to end on biosignal recordings and on what keeps channel names and rates: EDF
// laid out by hand in and out with --like, --labels, CSV time columns, --transpose, and the
// refusals of recordings that cannot be converted (exit status 1, nothing written).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "formats/biosignal_file.h"
#include "formats/matrix_text.h"
#include "support/format_fixtures.h"
#include "support/mne_python.h"
#include "support/program_run.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

// Runs the converter with the scratch directory as the place where bare file names are looked up.
// The tests pass names without a path for that reason, and the expected messages can then be
// compared letter for letter, with no temporary path in them.
ProgramRun convert(const fs::path& directory, const std::vector<std::string>& arguments) {
  return run_program(ICA_CONVERT_PATH, directory, "", arguments);
}

// Three channels at 8 Hz, three records of a second.
EdfFixture recording() {
  EdfFixture fixture;
  std::vector<long> fp1, fp2, ecg;
  // 24 samples are the 3 records of 8 that the fixture needs. Each channel gets a different shape,
  // a ramp from -1200 to 1100, an alternation and squares up to 529, so that swapped rows or
  // shifted samples show up in the comparisons.
  for (int i = 0; i < 24; ++i) {
    fp1.push_back(100 * i - 1200);
    fp2.push_back(i % 2 ? 2000 : -2000);
    ecg.push_back(i * i);
  }
  // The digital and physical ranges set the value of a step. For Fp1 and Fp2, 6553.5 uV over 65535
  // steps is 0.1 uV, so the digital value 2000 reads as 200 uV. For ECG, 2 mV over 2000 steps is
  // 0.001 mV.
  fixture.signals = {
      {"Fp1", "uV", "-3276.8", "3276.7", -32768, 32767, 8, fp1, "AgAgCl electrode"},
      {"Fp2", "uV", "-3276.8", "3276.7", -32768, 32767, 8, fp2},
      {"ECG", "mV", "-1", "1", -1000, 1000, 8, ecg},
  };
  return fixture;
}

// A fault is only an EXPECT here, because ASSERT cannot be used in a function that returns a
// value. The test goes on with whatever matrix was read, so callers assert the rows and columns
// before they index into it.
itpp::mat matrix_of(const fs::path& path) {
  const MatrixText read = parse_matrix_text(read_file(path));
  EXPECT_EQ(read.fault, "");
  return read.matrix;
}

// Goes round in three runs: EDF to text, halved text back to EDF under the header of the first
// recording, and that EDF to text again. The header bytes are compared directly and the samples
// through the last text file.
TEST(RecordingConversion, EdfToTextWithLabelsAndBackLikeTheRecording) {
  ScratchDirectory scratch;
  const EdfFixture fixture = recording();
  write_file(scratch.path / "rec.edf", edf_fixture(fixture));
  ProgramRun run = convert(scratch.path, {"--labels=labels.txt", "rec.edf", "X_1.txt"});
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.exit_status, 0);
  // The unit of most channels comes first, and the channels with another unit are named after
  // theirs. Two of the three are in uV, so only ECG is listed.
  EXPECT_EQ(run.console,
            "rec.edf -> X_1.txt: 3 channels x 24 samples in uV and mV (1 channel: ECG) at 8 Hz "
            "(Fp1, Fp2, ECG)\n");
  EXPECT_EQ(read_file(scratch.path / "labels.txt"), "Fp1\nFp2\nECG\n");
  const itpp::mat x = matrix_of(scratch.path / "X_1.txt");
  ASSERT_EQ(x.rows(), 3);
  ASSERT_EQ(x.cols(), 24);
  EXPECT_NEAR(x(0, 0), -120, 1e-9);  // -1200 steps of 0.1 uV
  EXPECT_NEAR(x(1, 1), 200, 1e-9);
  EXPECT_NEAR(x(2, 5), 0.025, 1e-12);  // 25 steps of 0.001 mV

  // Half of every value, written back with the recording's header.
  std::string half = "3 24\n";
  // std::to_string writes six decimals, which is enough here. The smallest step is half of 0.001
  // mV, written as 0.000500, so the text adds no error that the tolerance below would have to
  // cover.
  for (int c = 0; c < 3; ++c) {
    for (int s = 0; s < 24; ++s) half += (s ? " " : "") + std::to_string(x(c, s) / 2);
    half += "\n";
  }
  write_file(scratch.path / "half.txt", half);
  run = convert(scratch.path, {"--like=rec.edf", "half.txt", "half.edf"});
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.console,
            "half.txt -> half.edf: 3 channels x 24 samples in uV and mV (1 channel: ECG) at 8 Hz "
            "(Fp1, Fp2, ECG)\n");
  const std::string original = read_file(scratch.path / "rec.edf");
  const std::string written = read_file(scratch.path / "half.edf");
  // Version, patient, recording, start date and time as they were; the labels, transducers and
  // units of the signals too.
  EXPECT_EQ(written.substr(0, 184), original.substr(0, 184));
  // Signal headers start at byte 256 and are stored field by field: the 16-byte labels of all
  // three signals, then their 80-byte transducers, then their 8-byte units, 312 bytes in all. The
  // comparison stops there because the physical ranges that follow may change with the values.
  EXPECT_EQ(written.substr(256, 3 * (16 + 80 + 8)), original.substr(256, 3 * (16 + 80 + 8)));
  run = convert(scratch.path, {"half.edf", "back.txt"});
  EXPECT_EQ(run.exit_status, 0);
  const itpp::mat back = matrix_of(scratch.path / "back.txt");
  ASSERT_EQ(back.rows(), 3);
  ASSERT_EQ(back.cols(), 24);
  for (int c = 0; c < 3; ++c) {
    // The range is taken for each channel on its own, since the tolerance must fit ECG's fractions
    // of a millivolt as well as the hundreds of microvolts of Fp2.
    double lowest = x(c, 0) / 2, highest = x(c, 0) / 2;
    for (int s = 0; s < 24; ++s) {
      lowest = std::min(lowest, x(c, s) / 2);
      highest = std::max(highest, x(c, s) / 2);
    }
    // One 16-bit step over the channel's own range, with 1% to spare for rounding. Halved ECG runs
    // from 0 to 0.2645 mV, which allows about 0.000004 mV. Writing with the old step of 0.001 mV
    // would fail, as the second sample, 0.0005 mV, falls between two steps.
    const double step = 1.01 * (highest - lowest) / 65535;
    for (int s = 0; s < 24; ++s) EXPECT_NEAR(back(c, s), x(c, s) / 2, step) << c << ", " << s;
  }
}

// Follows one small matrix through BDF, GDF and CSV, each run reading what the one before wrote,
// so the order of the runs matters. A CSV file with a time column then takes the same kind of path
// through EDF.
TEST(RecordingConversion, RatesAndLabelsWithoutALikeRecording) {
  ScratchDirectory scratch;
  write_file(scratch.path / "x.txt", "2 4\n1 2 3 4\n-1 -2 -3 -4\n");
  ProgramRun run = convert(scratch.path, {"x.txt", "x.bdf"});
  // Status 2 marks a command that cannot be carried out as given, here for want of a rate. Status
  // 1, further down, marks an input whose contents stop the conversion.
  EXPECT_EQ(run.exit_status, 2);
  // rfind with position 0 can match only at the start, so this checks that the message comes first
  // and leaves open what the program prints after it.
  EXPECT_EQ(run.errors.rfind("ica_convert: recording output needs --rate=HZ or --like=RECORDING: "
                             "'x.txt' has no sample rate\n",
                             0),
            0u);
  run = convert(scratch.path, {"--rate=4", "x.txt", "x.bdf"});
  EXPECT_EQ(
      run.errors,
      "ica_convert: warning: x.bdf: no unit is known for the channels, and none is written, which "
      "MNE-Python reads as volts: give --unit=UNIT (uV for microvolts)\n");
  EXPECT_EQ(run.console,
            "x.txt -> x.bdf: 2 channels x 4 samples in no stated unit at 4 Hz (1, 2)\n");
  // No --rate is needed now, because the BDF input carries its own 4 Hz. The unit is still unknown
  // after the round through a file, so the warning must appear again.
  run = convert(scratch.path, {"x.bdf", "x.gdf"});
  EXPECT_EQ(
      run.errors,
      "ica_convert: warning: x.gdf: no unit is known for the channels, and none is written, which "
      "MNE-Python reads as volts: give --unit=UNIT (uV for microvolts)\n");
  EXPECT_EQ(run.console,
            "x.bdf -> x.gdf: 2 channels x 4 samples in no stated unit at 4 Hz (1, 2)\n");
  // CSV is not recording output, so the unknown unit is stated on the report line but brings no
  // warning.
  run = convert(scratch.path, {"x.gdf", "x.csv"});
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.console,
            "x.gdf -> x.csv: 2 channels x 4 samples in no stated unit at 4 Hz (1, 2)\n");
  // Labels that read as numbers would make the header a row of data.
  EXPECT_EQ(read_file(scratch.path / "x.csv").substr(0, 21), "channel_1,channel_2\r\n");

  // A CSV time column is the time axis and gives the rate; the names are the labels.
  write_file(scratch.path / "t.csv", "time,Cz,\"Pz, left\"\n0,1,2\n0.004,3,4\n0.008,5,6\n");
  // The step of 0.004 s gives 1 / 0.004 = 250 Hz, so no --rate is needed. The time column is not
  // counted as a channel, which leaves two.
  run = convert(scratch.path, {"--labels=l.txt", "t.csv", "t.edf"});
  EXPECT_EQ(
      run.errors,
      "ica_convert: warning: t.edf: no unit is known for the channels, and none is written, which "
      "MNE-Python reads as volts: give --unit=UNIT (uV for microvolts)\n");
  EXPECT_EQ(run.console,
            "t.csv -> t.edf: 2 channels x 3 samples in no stated unit at 250 Hz (Cz, Pz, left)\n");
  // The labels file holds one label a line, so the comma in the second label needs no quotes. On
  // the report line the same label looks like two names, though the count before it says 2
  // channels.
  EXPECT_EQ(read_file(scratch.path / "l.txt"), "Cz\nPz, left\n");
  run = convert(scratch.path, {"t.edf", "t2.csv"});
  EXPECT_EQ(run.console,
            "t.edf -> t2.csv: 2 channels x 3 samples in no stated unit at 250 Hz (Cz, Pz, left)\n");
  // In CSV the label with a comma must be quoted again, or the header would have three fields over
  // two columns of data. The header starts with Cz: the time column does not come back.
  EXPECT_EQ(read_file(scratch.path / "t2.csv").substr(0, 15), "Cz,\"Pz, left\"\r\n");

  write_file(scratch.path / "uneven.csv", "t,a\n0,1\n1,2\n3,4\n");
  run = convert(scratch.path, {"uneven.csv", "u.txt"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.errors,
            "ica_convert: uneven.csv: line 4, field 1: the time column steps by 2 here, by 1 at "
            "first: its samples are not evenly spaced\n");
}

// The same 4 by 2 file is converted without and with --transpose. The first run still succeeds,
// since a matrix with more channels than samples is unusual but allowed; turned to 2 by 4 it no
// longer meets the condition of the warning.
TEST(RecordingConversion, TransposeSwapsRowsAndColumnsAndSilencesTheWarning) {
  ScratchDirectory scratch;
  write_file(scratch.path / "tall.txt", "4 2\n1 2\n3 4\n5 6\n7 8\n");
  ProgramRun run = convert(scratch.path, {"tall.txt", "same.txt"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.errors,
            "ica_convert: warning: tall.txt: 4 channels x 2 samples: more channels than samples; "
            "if its rows are samples (as numpy and pandas lay them out), convert it with "
            "--transpose\n");
  run = convert(scratch.path, {"--transpose", "tall.txt", "wide.txt"});
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.console, "tall.txt -> wide.txt: 2 channels x 4 samples\n");
  EXPECT_EQ(read_file(scratch.path / "wide.txt"), "2 4\n1 3 5 7\n2 4 6 8\n");
}

TEST(RecordingConversion, RecordingsThatCannotBeConvertedLeaveNothing) {
  // ECG drops to 4 samples a record. Its data must shrink with it, to 4 x 3 records = 12 samples,
  // or the fixture's records would not agree with its header.
  EdfFixture mixed = recording();
  mixed.signals[2].samples_per_record = 4;
  mixed.signals[2].digital.resize(12);
  std::string cut = edf_fixture(recording());
  // The header takes 256 x (3 + 1) = 1024 bytes and the data 3 records of 24 two-byte samples, 144
  // bytes. Cutting 10 from the total of 1168 leaves 1158, which is inside the third record, as
  // that begins at byte 1120.
  cut.resize(cut.size() - 10);
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> arguments;
    std::string errors;
    int status;
  };
  // Each case gives the content of rec.edf, the command and the start of the expected message. The
  // status is 1 where the files' contents are the obstacle and 2 where the command could be
  // refused from its arguments.
  const Case cases[] = {
      {"rates differ",
       edf_fixture(mixed),
       {"rec.edf", "out.txt"},
       "ica_convert: rec.edf: its channels have different sample rates (Fp1, Fp2 at 8 Hz; ECG at "
       "4 Hz); the channels of a matrix share one\n",
       1},
      {"data cut",
       cut,
       {"--labels=l.txt", "rec.edf", "out.txt"},
       "ica_convert: rec.edf: the file ends at byte 1158, within data record 3 of the 3 its "
       "header names (48 bytes each)\n",
       1},
      {"like of other channels",
       edf_fixture(recording()),
       {"--like=rec.edf", "two.txt", "out.edf"},
       "ica_convert: rec.edf: it has 3 channels, two.txt 2: --like takes a recording of the same "
       "channels\n",
       1},
      {"not a recording to be like",
       edf_fixture(recording()),
       {"--like=two.txt", "two.txt", "out.edf"},
       "ica_convert: --like needs a recording (.edf .bdf .gdf .vhdr .set), not 'two.txt'\n",
       2},
      {"BrainVision out without a rate",
       edf_fixture(recording()),
       {"two.txt", "out.vhdr"},
       "ica_convert: recording output needs --rate=HZ or --like=RECORDING: 'two.txt' has no "
       "sample rate\n",
       2},
  };
  // Each case gets a new scratch directory, so a file left behind by one cannot be taken for the
  // output of another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    write_file(scratch.path / "rec.edf", c.input);
    write_file(scratch.path / "two.txt", "2 3\n1 2 3\n4 5 6\n");
    const ProgramRun run = convert(scratch.path, c.arguments);
    EXPECT_EQ(run.exit_status, c.status);
    // Only the beginning is compared, so a case does not fail over text that follows the message.
    EXPECT_EQ(run.errors.substr(0, c.errors.size()), c.errors);
    EXPECT_EQ(run.console, "");
    // The inputs must be the only files left. This covers the side files as well as the output:
    // the case of the cut recording asks for l.txt, which must not appear although the header with
    // the labels could be read.
    EXPECT_EQ(directory_entries(scratch.path), (std::vector<std::string>{"rec.edf", "two.txt"}));
  }
}

// A sleep recording of channels at two rates: EEG at 8 Hz, oximetry at 1 Hz, and annotations
// last, as EDFbrowser writes EDF+C; two records of a second.
EdfFixture sleep_recording() {
  EdfFixture fixture;
  fixture.reserved = "EDF+C";
  std::vector<long> fpz, pz;
  // The EEG ranges are -100 to 100 in both digital and physical terms, so a step is exactly 1 uV.
  // That is what lets the test below compare values with EXPECT_EQ and no tolerance.
  for (int i = 0; i < 16; ++i) {
    fpz.push_back(10 * i - 80);
    pz.push_back(i % 3);
  }
  // The NUL is built as a string of length 1, because a literal holding \0 would end there when it
  // is turned into a std::string.
  const std::string nul(1, '\0');
  // One annotation list for each record. Each opens with the record's start time and an empty
  // text, which EDF+ requires for timekeeping, and then holds an event: onset, optional duration
  // after \x15, text between \x14 marks. The literals are split after \x15 and \x14 because a hex
  // escape would otherwise swallow the 1 of 1.5 or the A of Arousal.
  const std::vector<std::string> lists = {"+0\x14\x14" + nul +
                                              "+0.25\x15"
                                              "1.5\x14Lights off\x14" +
                                              nul,
                                          "+1\x14\x14" + nul +
                                              "+1.625\x14"
                                              "Arousal, \"short\"\x14" +
                                              nul};
  // SpO2 stands between the EEG channels, so choosing the EEG means skipping a signal in each
  // record. The annotation signal has 20 samples a record, 40 bytes, and the longer of the two
  // lists takes 30.
  fixture.signals = {
      {"EEG Fpz-Cz", "uV", "-100", "100", -100, 100, 8, fpz},
      {"SpO2", "%", "0", "100", 0, 100, 1, {97, 95}},
      {"EEG Pz-Oz", "uV", "-100", "100", -100, 100, 8, pz},
      {"EDF Annotations", "", "-1", "1", -32768, 32767, 20, edf_annotation_samples(lists, 20)},
  };
  return fixture;
}

// The events expected from sleep_recording(): onsets count from the start of the recording, an
// event with no duration gets 0, and the timekeeping entries give no rows. Quotes in a description
// are doubled and the field quoted, as CSV needs.
const char* const kSleepEvents =
    "onset,duration,description\r\n"
    "0.25,1.5,Lights off\r\n"
    "1.625,0,\"Arousal, \"\"short\"\"\"\r\n";

TEST(RecordingConversion, ChannelsOfOneRateAreConvertedFromARecordingOfSeveral) {
  ScratchDirectory scratch;
  write_file(scratch.path / "psg.edf", edf_fixture(sleep_recording()));
  // Rows follow the order of the list, not that of the file. The hyphen in EEG Pz-Oz must not be
  // read as a range, since the whole text is a label, and the number 1 picks the first channel,
  // EEG Fpz-Cz.
  ProgramRun run = convert(scratch.path, {"--channels=EEG Pz-Oz,1", "--labels=l.txt",
                                          "--events=events.csv", "psg.edf", "X_1.txt"});
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.console,
            "psg.edf -> X_1.txt: 2 channels x 16 samples in uV at 8 Hz (EEG Pz-Oz, EEG Fpz-Cz)\n");
  EXPECT_EQ(read_file(scratch.path / "l.txt"), "EEG Pz-Oz\nEEG Fpz-Cz\n");
  EXPECT_EQ(read_file(scratch.path / "events.csv"), kSleepEvents);
  const itpp::mat x = matrix_of(scratch.path / "X_1.txt");
  ASSERT_EQ(x.rows(), 2);
  ASSERT_EQ(x.cols(), 16);
  for (int s = 0; s < 16; ++s) {
    EXPECT_EQ(x(0, s), s % 3);
    EXPECT_EQ(x(1, s), 10 * s - 80);
  }
  // Alone, SpO2 has a single rate and can be converted: one sample in each of two records gives 2
  // samples at 1 Hz.
  run = convert(scratch.path, {"--channels=SpO2", "psg.edf", "spo2.csv"});
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.console, "psg.edf -> spo2.csv: 1 channel x 2 samples in % at 1 Hz (SpO2)\n");
  EXPECT_EQ(read_file(scratch.path / "spo2.csv"), "SpO2\r\n97\r\n95\r\n");

  // Any input with several channels: labels of a CSV header, numbers of a matrix text file.
  write_file(scratch.path / "t.csv", "time,Cz,Pz,Oz\n0,1,2,3\n0.5,4,5,6\n");
  // Here the hyphen does make a range, as no channel is called Oz-Pz. It runs backwards from the
  // third channel to the second, and the output keeps that order. The time step of 0.5 s gives the
  // 2 Hz.
  run =
      convert(scratch.path, {"--channels=Oz-Pz", "--unit=uV", "--labels=t.txt", "t.csv", "t.edf"});
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.console, "t.csv -> t.edf: 2 channels x 2 samples in uV at 2 Hz (Oz, Pz)\n");
  EXPECT_EQ(read_file(scratch.path / "t.txt"), "Oz\nPz\n");
  write_file(scratch.path / "x.txt", "3 2\n1 2\n3 4\n5 6\n");
  run = convert(scratch.path, {"--channels=3,1", "x.txt", "y.txt"});
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(read_file(scratch.path / "y.txt"), "2 2\n5 6\n1 2\n");
  // The channels are those of the matrix after --transpose.
  run = convert(scratch.path, {"--transpose", "--channels=2", "x.txt", "z.txt"});
  EXPECT_EQ(run.errors, "");
  // Transposed, x.txt has the rows 1 3 5 and 2 4 6, and channel 2 is the second of them. Choosing
  // before transposing would have given 3 and 4.
  EXPECT_EQ(read_file(scratch.path / "z.txt"), "1 3\n2 4 6\n");
}

// Checks that a refused choice of channels or events names the obstacle and, for differing rates,
// the option that helps. The lists of channels in the messages leave out the annotation signal,
// which is not a channel to choose.
TEST(RecordingConversion, ChoicesThatCannotBeConvertedSayWhyAndTheWayOn) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string errors;
    int status;
  };
  // In each case just one thing stands in the way. The last one chooses channel 1, for example, so
  // that the clash of file names is reported and not the differing rates.
  const Case cases[] = {
      {"rates differ",
       {"psg.edf", "out.txt"},
       "ica_convert: psg.edf: its channels have different sample rates (EEG Fpz-Cz, EEG Pz-Oz at "
       "8 Hz; SpO2 at 1 Hz); the channels of a matrix share one\n"
       "ica_convert: psg.edf: choose channels of one rate with --channels=LIST\n",
       1},
      {"the chosen rates differ",
       {"--channels=1-2", "psg.edf", "out.txt"},
       "ica_convert: psg.edf: the channels chosen have different sample rates (EEG Fpz-Cz at 8 "
       "Hz; SpO2 at 1 Hz); the channels of a matrix share one\n"
       "ica_convert: psg.edf: choose channels of one rate in --channels=LIST\n",
       1},
      {"a label of none",
       {"--channels=Fpz", "psg.edf", "out.txt"},
       "ica_convert: psg.edf: --channels: 'Fpz' names none of its channels (EEG Fpz-Cz, SpO2, "
       "EEG Pz-Oz)\n",
       1},
      {"a number beyond a text file's rows",
       {"--channels=4", "x.txt", "out.txt"},
       "ica_convert: x.txt: --channels: there is no channel 4: its channels are 1 to 3\n",
       1},
      {"a channel twice",
       {"--channels=1,1-2", "x.txt", "out.txt"},
       "ica_convert: x.txt: --channels: channel 1 is chosen twice\n",
       1},
      {"no list",
       {"--channels=", "x.txt", "out.txt"},
       "ica_convert: --channels needs a list of channels\n",
       2},
      {"events of a matrix",
       {"--events=e.csv", "x.txt", "out.txt"},
       "ica_convert: --events applies to recordings (.edf .bdf .gdf .vhdr .set), and 'x.txt' is "
       "none\n",
       2},
      {"events over the output",
       {"--channels=1", "--events=out.txt", "psg.edf", "out.txt"},
       "ica_convert: --events=out.txt would write over another file of the command\n",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    write_file(scratch.path / "psg.edf", edf_fixture(sleep_recording()));
    write_file(scratch.path / "x.txt", "3 2\n1 2\n3 4\n5 6\n");
    const ProgramRun run = convert(scratch.path, c.arguments);
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(run.errors.substr(0, c.errors.size()), c.errors);
    // Failures over the contents must print exactly the expected text and nothing more, while for
    // refusals of the command only the start is fixed.
    if (c.status == 1) {
      EXPECT_EQ(run.errors, c.errors);
    }
    EXPECT_EQ(run.console, "");
    EXPECT_EQ(directory_entries(scratch.path), (std::vector<std::string>{"psg.edf", "x.txt"}));
  }
}

// BioSemi ActiView's BDF: two electrodes and Status, whose trigger lines carry 3 and 250 under
// the amplifier's status bits.
EdfFixture biosemi_recording() {
  EdfFixture fixture;
  fixture.bdf = true;
  fixture.reserved = "24BIT";
  std::vector<long> status;
  // One code for each of the 16 samples at 8 Hz. Code 3 begins at sample 2, which is 0.25 s, and
  // code 250 at sample 9, which is 1.125 s; both are held for two samples.
  for (const long code : {0, 0, 3, 3, 0, 0, 0, 0, 0, 250, 250, 0, 0, 0, 0, 0}) {
    // Sets the top four of the 24 bits over the code, then subtracts 2^24 to get the negative
    // number that a signed 24-bit sample with those bits stands for. Code 3 becomes 0xF00003,
    // stored as -1048573.
    status.push_back((0xF00000 | code) - 0x1000000);
  }
  fixture.signals = {
      {"A1", "uV", "-262144", "262143", -8388608, 8388607, 8, std::vector<long>(16, 1000),
       "Active Electrode"},
      {"A2", "uV", "-262144", "262143", -8388608, 8388607, 8, std::vector<long>(16, -1000),
       "Active Electrode"},
      {"Status", "Boolean", "-8388608", "8388607", -8388608, 8388607, 8, status,
       "Triggers and Status"},
  };
  return fixture;
}

TEST(RecordingConversion, BioSemiTriggersAreEventsAndGoBackAsEdfPlusAnnotations) {
  ScratchDirectory scratch;
  write_file(scratch.path / "rec.bdf", edf_fixture(biosemi_recording()));
  ProgramRun run = convert(scratch.path, {"--events=triggers.csv", "rec.bdf", "X_1.txt"});
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.console,
            "rec.bdf -> X_1.txt: 2 channels x 16 samples in uV at 8 Hz (A1, A2)\n"
            "rec.bdf: Status (BioSemi's trigger channel) is left out of the matrix; its 2 trigger "
            "codes are kept as the recording's events\n");
  // A code held over two samples is a single event at its first sample, with duration 0. The
  // return to 0 is no event, and the status bits do not show in the descriptions.
  EXPECT_EQ(read_file(scratch.path / "triggers.csv"),
            "onset,duration,description\r\n0.25,0,3\r\n1.125,0,250\r\n");
  // Quiet leaves out the note with the report.
  run = convert(scratch.path, {"-q", "rec.bdf", "X_2.txt"});
  EXPECT_EQ(run.console, "");
  EXPECT_EQ(run.errors, "");

  // Cleaned values go back with the recording's header and its events, in BDF and in EDF.
  write_file(scratch.path / "clean.txt",
             "2 16\n" + std::string("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n") +
                 "0 0 0 0 0 0 0 0 1 1 1 1 1 1 1 1\n");
  for (const std::string out : {"clean.bdf", "clean.edf"}) {
    SCOPED_TRACE(out);
    // clean.txt has two rows and rec.bdf three signals, yet --like accepts it: Status does not
    // count among the channels that must match.
    run = convert(scratch.path, {"--like=rec.bdf", "clean.txt", out});
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.console,
              "clean.txt -> " + out + ": 2 channels x 16 samples in uV at 8 Hz (A1, A2)\n");
    run = convert(scratch.path, {"--events=back.csv", out, "back.txt"});
    EXPECT_EQ(run.errors, "");
    // There is no note about Status this time, so the events did not come back through a trigger
    // channel. The line below checks that they are nonetheless the same.
    EXPECT_EQ(run.console, out + " -> back.txt: 2 channels x 16 samples in uV at 8 Hz (A1, A2)\n");
    EXPECT_EQ(read_file(scratch.path / "back.csv"), read_file(scratch.path / "triggers.csv"));
  }
}

TEST(RecordingConversion, EventsWrittenBackAreReadByMnePython) {
  if (const std::string why = mne_python_unavailable(); !why.empty()) GTEST_SKIP() << why;
  ScratchDirectory scratch;
  write_file(scratch.path / "psg.edf", edf_fixture(sleep_recording()));
  ProgramRun run = convert(scratch.path, {"--channels=EEG Fpz-Cz,EEG Pz-Oz", "psg.edf", "x.txt"});
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  // The rate of the EEG channels alone, and their labels, with the recording's events.
  write_file(scratch.path / "eeg.edf", edf_fixture([] {
               EdfFixture eeg = sleep_recording();
               // Removes SpO2, the second signal. What is left is two EEG channels at 8 Hz,
               // matching the two rows of x.txt, with the annotations still in place.
               eeg.signals.erase(eeg.signals.begin() + 1);
               return eeg;
             }()));
  run = convert(scratch.path, {"--like=eeg.edf", "x.txt", "clean.edf"});
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  write_file(scratch.path / "rec.bdf", edf_fixture(biosemi_recording()));
  // The same x.txt serves again, since the BioSemi recording also has two channels at 8 Hz once
  // Status is set aside.
  run = convert(scratch.path, {"--like=rec.bdf", "x.txt", "clean.bdf"});
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  // Events are read both from the opened recording and by read_annotations, which reads them from
  // the file by itself. Converting to float before repr keeps the printed numbers plain, whatever
  // numeric type the library returns.
  const ProgramRun mne = run_mne_python(
      scratch.path,
      "import warnings, mne\n"
      "warnings.simplefilter('ignore')\n"
      "mne.set_log_level('ERROR')\n"
      "for name, read in (('clean.edf', mne.io.read_raw_edf), ('clean.bdf', "
      "mne.io.read_raw_bdf)):\n"
      "    raw = read(name, preload=True)\n"
      "    print(name, raw.ch_names, raw.info['sfreq'], raw.n_times)\n"
      "    for a in raw.annotations:\n"
      "        print(repr(float(a['onset'])), repr(float(a['duration'])), a['description'])\n"
      "    for a in mne.read_annotations(name):\n"
      "        print('read_annotations', repr(float(a['onset'])), a['description'])\n");
  ASSERT_EQ(mne.exit_status, 0) << mne.errors;
  EXPECT_EQ(mne.console,
            "clean.edf ['EEG Fpz-Cz', 'EEG Pz-Oz'] 8.0 16\n"
            "0.25 1.5 Lights off\n"
            "1.625 0.0 Arousal, \"short\"\n"
            "read_annotations 0.25 Lights off\n"
            "read_annotations 1.625 Arousal, \"short\"\n"
            "clean.bdf ['A1', 'A2'] 8.0 16\n"
            "0.25 0.0 3\n"
            "1.125 0.0 250\n"
            "read_annotations 0.25 3\n"
            "read_annotations 1.125 250\n");
}

}  // namespace

}  // namespace ica
