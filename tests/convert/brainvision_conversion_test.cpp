// ica_convert end to end on BrainVision: a recording as BrainVision Recorder writes it taken to
// text and back with --like, its markers through the round trip, the three files written only
// when all of them can be, and MNE-Python reading what is written.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

// Runs ica_convert with the given folder as its working directory, so the tests can pass bare file
// names and expect the same bare names in the console and error texts.
ProgramRun convert(const fs::path& directory, const std::vector<std::string>& arguments) {
  return run_program(ICA_CONVERT_PATH, directory, "", arguments);
}

// Three channels at 500 Hz, six samples, 16-bit steps of 0.1 uV (0.5 uV, 0.01 mV), with markers.
void write_recording(const fs::path& folder) {
  // The sampling interval is in microseconds, so 2000 gives 1e6 / 2000 = 500 Hz. In the channel
  // lines a comma separates the fields, so a comma inside a name is written as \1, and the third
  // channel is read as "EOG,left". The bytes C2 B5 are the UTF-8 micro sign, which the reader
  // turns into the "uV" expected below.
  write_file(folder / "rec.vhdr",
             "Brain Vision Data Exchange Header File Version 1.0\r\n"
             "; Data created by the Vision Recorder\r\n"
             "\r\n"
             "[Common Infos]\r\n"
             "Codepage=UTF-8\r\n"
             "DataFile=rec.eeg\r\n"
             "MarkerFile=rec.vmrk\r\n"
             "DataFormat=BINARY\r\n"
             "DataOrientation=MULTIPLEXED\r\n"
             "NumberOfChannels=3\r\n"
             "SamplingInterval=2000\r\n"
             "\r\n"
             "[Binary Infos]\r\n"
             "BinaryFormat=INT_16\r\n"
             "\r\n"
             "[Channel Infos]\r\n"
             "Ch1=Fp1,,0.1,\xC2\xB5V\r\n"
             "Ch2=Fp2,,0.5,\xC2\xB5V\r\n"
             "Ch3=EOG\\1left,,0.01,mV\r\n"
             "\r\n"
             "[Comment]\r\n"
             "Impedance [kOhm] at 10:31:04 :\r\n");
  // Marker positions count samples from 1 and lengths are in samples: at 500 Hz the stimulus at
  // position 3 starts at 2 / 500 = 0.004 s, and the comment at position 4 with 2 points starts at
  // 0.006 s and lasts 0.004 s. The New Segment marker also carries the recording's date and time
  // in its last field.
  write_file(folder / "rec.vmrk",
             "Brain Vision Data Exchange Marker File, Version 1.0\r\n"
             "\r\n"
             "[Common Infos]\r\n"
             "Codepage=UTF-8\r\n"
             "DataFile=rec.eeg\r\n"
             "\r\n"
             "[Marker Infos]\r\n"
             "Mk1=New Segment,,1,1,0,20240115103104000000\r\n"
             "Mk2=Stimulus,S  1,3,1,0\r\n"
             "Mk3=Comment,eyes\\1closed,4,2,0\r\n");
  std::vector<std::uint64_t> stored;
  // Samples outside, channels inside, which is the MULTIPLEXED order the header declares. The
  // values run from -32768 to -32768 + 65500 + 2 = 32734, so they span nearly the whole 16-bit
  // range without leaving it; a larger step or more samples would overflow.
  for (int s = 0; s < 6; ++s) {
    for (int c = 0; c < 3; ++c)
      stored.push_back(static_cast<std::uint64_t>(-32768 + 13100 * s + c));
  }
  write_file(folder / "rec.eeg", packed(stored, 2, true));
}

// A parse fault is reported with EXPECT because ASSERT cannot be used in a function that returns a
// value. The matrix comes back even after a fault, so a caller has to assert its size before
// indexing it.
itpp::mat matrix_of(const fs::path& path) {
  const MatrixText read = parse_matrix_text(read_file(path));
  EXPECT_EQ(read.fault, "");
  return read.matrix;
}

// Compares the markers in order, so the same events in another order fail. The size assertion
// protects the indexing below, but it only leaves this helper: the calling test goes on after it.
void expect_same_events(const RecordingHeader& got, const RecordingHeader& expected) {
  ASSERT_EQ(got.events.size(), expected.events.size());
  for (std::size_t e = 0; e < expected.events.size(); ++e) {
    EXPECT_EQ(got.events[e].description, expected.events[e].description);
    EXPECT_DOUBLE_EQ(got.events[e].onset, expected.events[e].onset);
    EXPECT_DOUBLE_EQ(got.events[e].duration, expected.events[e].duration);
  }
  EXPECT_EQ(got.start_date, expected.start_date);
  EXPECT_EQ(got.start_time, expected.start_time);
}

TEST(BrainVisionConversion, ToTextAndBackLikeTheRecordingWithItsMarkers) {
  ScratchDirectory scratch;
  write_recording(scratch.path);
  const BiosignalRead original =
      read_biosignal((scratch.path / "rec.vhdr").string(), BiosignalFormat::brainvision);
  ASSERT_EQ(original.fault, "");
  // Without this check the later comparisons would also pass if no marker were read on either
  // side.
  ASSERT_EQ(original.header.events.size(), 3u);

  ProgramRun run = convert(scratch.path, {"--labels=labels.txt", "rec.vhdr", "X_1.txt"});
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.exit_status, 0);
  // The unit most channels share comes first and the exceptions are listed after it by label. The
  // comma in "EOG,left" is printed as it is, also within the comma-separated list of labels.
  EXPECT_EQ(
      run.console,
      "rec.vhdr -> X_1.txt: 3 channels x 6 samples in uV and mV (1 channel: EOG,left) at 500 Hz "
      "(Fp1, Fp2, EOG,left)\n");
  EXPECT_EQ(read_file(scratch.path / "labels.txt"), "Fp1\nFp2\nEOG,left\n");
  const itpp::mat x = matrix_of(scratch.path / "X_1.txt");
  ASSERT_EQ(x.rows(), 3);
  ASSERT_EQ(x.cols(), 6);
  // The text holds physical values in each channel's own unit, not stored steps and not one common
  // unit: the first is -32768 * 0.1 = -3276.8 uV, the last of the EOG channel 32734 * 0.01 =
  // 327.34 mV.
  EXPECT_DOUBLE_EQ(x(0, 0), -32768 * 0.1);
  EXPECT_DOUBLE_EQ(x(2, 5), (-32768 + 13100 * 5 + 2) * 0.01);

  // The cleaned matrix goes back with the recording's labels, units, rate and markers.
  itpp::mat cleaned = x;
  // Only Fp2 changes, to values such as -1/3 that are no multiple of its 0.5 uV step. They come
  // back right only if the output does not reuse the 16-bit format and resolution of the recording
  // given to --like.
  for (int s = 0; s < 6; ++s) cleaned(1, s) = 0.125 * s - 1.0 / 3;
  write_file(scratch.path / "clean.txt", format_matrix_text(cleaned));
  run = convert(scratch.path, {"--like=rec.vhdr", "clean.txt", "clean.vhdr"});
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(
      run.console,
      "clean.txt -> clean.vhdr: 3 channels x 6 samples in uV and mV (1 channel: EOG,left) at 500 "
      "Hz (Fp1, Fp2, EOG,left)\n");
  const BiosignalRead back =
      read_biosignal((scratch.path / "clean.vhdr").string(), BiosignalFormat::brainvision);
  ASSERT_EQ(back.fault, "");
  EXPECT_EQ(back.header.labels, original.header.labels);
  EXPECT_EQ(back.header.units, (std::vector<std::string>{"uV", "uV", "mV"}));
  EXPECT_EQ(back.header.sample_rate, 500);
  expect_same_events(back.header, original.header);
  ASSERT_EQ(back.matrix.rows(), 3);
  ASSERT_EQ(back.matrix.cols(), 6);
  for (int c = 0; c < 3; ++c) {
    for (int s = 0; s < 6; ++s) {
      // The output holds 32-bit floats, so the expected value is the one sent, rounded to float
      // and widened again. After that rounding the match has to be exact, with no tolerance.
      EXPECT_EQ(back.matrix(c, s), static_cast<double>(static_cast<float>(cleaned(c, s))));
    }
  }

  // A recording converted to another keeps its markers without --like.
  run = convert(scratch.path, {"-q", "rec.vhdr", "copy.vhdr"});
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.exit_status, 0);
  const BiosignalRead copy =
      read_biosignal((scratch.path / "copy.vhdr").string(), BiosignalFormat::brainvision);
  ASSERT_EQ(copy.fault, "");
  expect_same_events(copy.header, original.header);
  // The full listing shows that each .vhdr output brings a .eeg and a .vmrk of the same stem, and
  // that no temporary file stays behind. Upper case sorts before lower case, hence X_1.txt first.
  EXPECT_EQ(directory_entries(scratch.path),
            (std::vector<std::string>{"X_1.txt", "clean.eeg", "clean.txt", "clean.vhdr",
                                      "clean.vmrk", "copy.eeg", "copy.vhdr", "copy.vmrk",
                                      "labels.txt", "rec.eeg", "rec.vhdr", "rec.vmrk"}));
}

// Its data and marker files are outputs too: one that may not be replaced keeps all three as
// they were.
TEST(BrainVisionConversion, OutputWhoseCompanionCannotBeReplacedLeavesEverything) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing; they get the
    // scratch folder as their argument.
    void (*plant)(const fs::path&);
    std::vector<std::string> arguments;
    std::string errors;
  };
  // The link points to a file that does not exist, so a check that follows links would miss it.
  // The last case fails on the data instead of on a file: 4e39 is finite as a double but above the
  // largest 32-bit float, about 3.4e38. Text input has no rate of its own, hence --rate.
  const Case cases[] = {
      {"a link as the data file",
       [](const fs::path& d) { fs::create_symlink("elsewhere.eeg", d / "out.eeg"); },
       {"--rate=100", "two.txt", "out.vhdr"},
       "ica_convert: out.eeg: is a symbolic link; it is left as it is\n"},
      {"a directory as the marker file",
       [](const fs::path& d) { fs::create_directory(d / "out.vmrk"); },
       {"--rate=100", "two.txt", "out.vhdr"},
       "ica_convert: out.vmrk: is a directory\n"},
      {"a value beyond 32-bit floats",
       [](const fs::path& d) { write_file(d / "two.txt", "2 2\n1 2\n3 4e39\n"); },
       {"--rate=100", "two.txt", "out.vhdr"},
       "ica_convert: out.vhdr: value 4 (row 2, column 2) is beyond the range of the 32-bit "
       "floats: BrainVision data are written as finite 32-bit floats\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    // The inputs are written before the case plants its obstacle, because the last case replaces
    // two.txt. The earlier out.vhdr could itself be replaced, so a program that wrote the header
    // before checking its companions would be caught.
    write_file(scratch.path / "two.txt", "2 3\n1 2 3\n4 5 6\n");
    write_file(scratch.path / "out.vhdr", "earlier\n");
    c.plant(scratch.path);
    // Taken after planting, so that the link, the directory or the changed input counts as part of
    // the state to be kept.
    const auto before = directory_contents(scratch.path);
    const ProgramRun run = convert(scratch.path, c.arguments);
    EXPECT_NE(run.exit_status, 0);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.console, "");
    EXPECT_EQ(directory_contents(scratch.path), before);
  }
}

// The other side: MNE-Python's read_raw_brainvision gives the same data, labels, rate and
// annotations as went out.
TEST(BrainVisionConversion, MnePythonReadsWhatIsWritten) {
  // Ends the test as skipped, with the reason, where MNE-Python cannot be used.
  if (const std::string why = mne_python_unavailable(); !why.empty()) GTEST_SKIP() << why;
  ScratchDirectory scratch;
  write_recording(scratch.path);
  // 250 samples against the recording's 6: --like supplies labels, units, rate and markers, while
  // the length comes from the matrix. All marker positions lie within the new data.
  itpp::mat x(3, 250);
  for (int s = 0; s < 250; ++s) {
    x(0, s) = 80 * std::sin(s * 0.05) + 1e-3 * s;
    x(1, s) = -3.25 + s % 17;
    x(2, s) = 1.0 / (s + 3);
  }
  write_file(scratch.path / "X.txt", format_matrix_text(x));
  const ProgramRun run = convert(scratch.path, {"-q", "--like=rec.vhdr", "X.txt", "out.vhdr"});
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  const BiosignalRead like =
      read_biosignal((scratch.path / "rec.vhdr").string(), BiosignalFormat::brainvision, true);
  ASSERT_EQ(like.fault, "");

  // One tab-separated line for the rate, one for each channel and one for each annotation, the
  // form that parse_mne_recording takes apart. The values go through float() first, since repr of
  // a NumPy scalar can include its type name; repr of a Python float keeps every digit needed to
  // get the same double back.
  const ProgramRun mne = run_mne_python(
      scratch.path,
      "import mne\n"
      "raw = mne.io.read_raw_brainvision('out.vhdr', preload=True, verbose='error')\n"
      "print('rate\\t%r' % raw.info['sfreq'])\n"
      "for name, row in zip(raw.ch_names, raw.get_data()):\n"
      "    print(name + '\\t' + ' '.join(repr(float(v)) for v in row))\n"
      "for a in raw.annotations:\n"
      "    print('event\\t%r\\t%r\\t%s' % (float(a['onset']), float(a['duration']),\n"
      "                                    a['description']))\n");
  ASSERT_EQ(mne.exit_status, 0) << mne.errors;
  // MNE-Python returns volts, so the two uV channels are scaled by 1e-6 and the mV channel by
  // 1e-3.
  const double volts[3] = {1e-6, 1e-6, 1e-3};
  const MneRecording theirs = parse_mne_recording(mne.console);
  EXPECT_EQ(theirs.rate, 500);
  ASSERT_EQ(theirs.labels, like.header.labels);
  ASSERT_EQ(theirs.labels.size(), 3u);
  for (int row = 0; row < 3; ++row) {
    const std::vector<double>& values = theirs.values[row];
    ASSERT_EQ(values.size(), 250u) << theirs.labels[row];
    for (int s = 0; s < 250; ++s) {
      // Rounding to float comes before the comparison because its relative error, up to about
      // 6e-8, is far larger than the 1e-12 allowed, which covers only the scaling to volts. The
      // first sample of Fp1 is 0, where the tolerance is 0 too and the match must be exact.
      const double sent = static_cast<float>(x(row, s));
      EXPECT_NEAR(values[s], sent * volts[row], 1e-12 * std::fabs(values[s]))
          << theirs.labels[row] << " " << s;
    }
  }
  ASSERT_EQ(theirs.annotations.size(), 3u);
  ASSERT_EQ(like.header.events.size(), 3u);
  for (std::size_t e = 0; e < 3; ++e) {
    const MneAnnotation& annotation = theirs.annotations[e];
    const RecordingEvent& sent = like.header.events[e];
    // Half a microsecond absorbs rounding in the conversion to seconds and is far below the 2 ms
    // between samples, so a marker shifted by one sample still fails.
    EXPECT_NEAR(annotation.onset, sent.onset, 5e-7);
    EXPECT_NEAR(annotation.duration, sent.duration, 5e-7);
    EXPECT_EQ(annotation.description, sent.description);
  }
}

}  // namespace

}  // namespace ica
