// ica_clean end to end: the written mixtures against the formula, in text, CSV, EDF and
// BrainVision written like the original recording, and the refusals that leave OUT as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include <itpp/base/mat.h>

#include "formats/biosignal_file.h"
#include "formats/matrix_text.h"
#include "support/format_fixtures.h"
#include "support/program_run.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

// Runs ica_clean in `directory`, so plain file names among the arguments refer to files there. It
// is given no input text.
ProgramRun clean(const fs::path& directory, const std::vector<std::string>& arguments) {
  return run_program(ICA_CLEAN_PATH, directory, "", arguments);
}

// EXPECT, because ASSERT cannot be used in a function that returns a value. After a fault the test
// is marked as failed but goes on with whatever matrix was read, so callers assert the size before
// they index it.
itpp::mat matrix_of(const fs::path& path) {
  const MatrixText read = parse_matrix_text(read_file(path));
  EXPECT_EQ(read.fault, "") << path;
  return read.matrix;
}

// The first line of each text gives rows and columns. X is not A times S here, so a program that
// rebuilt the mixtures from the remaining components would not match the formula.
const char* const kMixtures = "3 4\n1 2 3 4\n5 6 7 8\n-1 0 1 2\n";
const char* const kMixing = "3 3\n1 0.5 -2\n0 1 1\n3 -1 0.25\n";
const char* const kComponents = "3 4\n1 -1 2 0\n0.5 4 -3 1\n2 2 -2 -1\n";

// Each TEST_F gets a new fixture, hence a fresh directory holding the three inputs; what one test
// writes there is not seen by another.
struct CleanTest : ::testing::Test {
  CleanTest() {
    write_file(scratch.path / "X_1.txt", kMixtures);
    write_file(scratch.path / "A_1.txt", kMixing);
    write_file(scratch.path / "S_1.txt", kComponents);
  }
  // X - sum over k in `components` of a_k s_k; with `keep`, the sum alone.
  itpp::mat expected(const std::vector<int>& components, bool keep) const {
    // The matrices are parsed from the files at each call, so the expected values start from the
    // same decimal text as the program, and a test that rewrote one of these files would change
    // them.
    const itpp::mat x = matrix_of(scratch.path / "X_1.txt");
    const itpp::mat a = matrix_of(scratch.path / "A_1.txt");
    const itpp::mat s = matrix_of(scratch.path / "S_1.txt");
    itpp::mat share(x.rows(), x.cols());
    share.zeros();
    for (int k : components) {
      for (int row = 0; row < x.rows(); ++row) {
        // The sum is spelled out element by element, independent of the code under test. `k - 1`
        // turns the component number, which counts from 1, into an index.
        for (int n = 0; n < x.cols(); ++n) share(row, n) += a(row, k - 1) * s(k - 1, n);
      }
    }
    return keep ? share : x - share;
  }
  ScratchDirectory scratch;
};

TEST_F(CleanTest, WritesTheMixturesLessOrWithOnlyTheListedComponents) {
  struct Case {
    const char* option;
    std::vector<int> components;
    bool keep;
    const char* console;
  };
  // The report repeats the list as it was typed, "3,1" or "1-3", while `components` holds what it
  // means in ascending order. The noun is singular for one component only.
  const Case cases[] = {
      {"--exclude=2", {2}, false, "X_1.txt less component 2 -> out.txt: 3 channels x 4 samples\n"},
      {"--exclude=1,3",
       {1, 3},
       false,
       "X_1.txt less components 1,3 -> out.txt: 3 channels x 4 samples\n"},
      {"--exclude=1-3",
       {1, 2, 3},
       false,
       "X_1.txt less components 1-3 -> out.txt: 3 channels x 4 samples\n"},
      {"--keep=3,1",
       {1, 3},
       true,
       "X_1.txt with only components 3,1 -> out.txt: 3 channels x 4 samples\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const ProgramRun run =
        clean(scratch.path, {c.option, "X_1.txt", "A_1.txt", "S_1.txt", "out.txt"});
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.console, c.console);
    const itpp::mat written = matrix_of(scratch.path / "out.txt");
    const itpp::mat want = expected(c.components, c.keep);
    ASSERT_EQ(written.rows(), 3);
    ASSERT_EQ(written.cols(), 4);
    for (int row = 0; row < 3; ++row) {
      for (int n = 0; n < 4; ++n) {
        // For --exclude=2 the first value is 1 - 0.5 * 0.5 = 0.75. The match is to a few units in
        // the last place, so the text output must carry nearly full double precision.
        EXPECT_DOUBLE_EQ(written(row, n), want(row, n)) << "row " << row << " sample " << n;
      }
    }
  }
}

// The unmixing matrix of one recording applied to another of the same channels: the components
// are W X of that X, so what is written is X - sum over k of a_k (w_k X), with or without --keep.
TEST_F(CleanTest, TheUnmixingMatrixAppliesTheSeparationToOtherMixtures) {
  // W_1.txt is not the inverse of A_1.txt, so only the stated formula fits. raw.txt has 5 samples
  // where S_1.txt has 4, so the sources have to be computed from raw.txt itself.
  write_file(scratch.path / "W_1.txt", "3 3\n0.5 -1 2\n1 0.25 0\n-3 1 1\n");
  write_file(scratch.path / "raw.txt", "3 5\n10 -2 3 0.5 7\n1 1 -4 2 0\n6 5 4 3 2\n");
  const itpp::mat w = matrix_of(scratch.path / "W_1.txt");
  const itpp::mat raw = matrix_of(scratch.path / "raw.txt");
  const itpp::mat a = matrix_of(scratch.path / "A_1.txt");
  const struct {
    const char* option;
    std::vector<int> components;
    bool keep;
  } cases[] = {
      {"--exclude=2", {2}, false}, {"--exclude=1,3", {1, 3}, false}, {"--keep=3", {3}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    // With --unmixing the operands are X, A and OUT; there is no S among them.
    const ProgramRun run =
        clean(scratch.path, {c.option, "--unmixing=W_1.txt", "raw.txt", "A_1.txt", "out.txt"});
    EXPECT_EQ(run.errors, "");
    ASSERT_EQ(run.exit_status, 0);
    EXPECT_TRUE(contains(run.console, "raw.txt ")) << run.console;
    const itpp::mat written = matrix_of(scratch.path / "out.txt");
    ASSERT_EQ(written.rows(), 3);
    ASSERT_EQ(written.cols(), 5);
    for (int row = 0; row < 3; ++row) {
      for (int n = 0; n < 5; ++n) {
        double share = 0;
        for (int k : c.components) {
          // `source` is sample n of component k, row k - 1 of W times column n of the raw
          // mixtures. For component 2 and sample 0 it is 1 * 10 + 0.25 * 1 = 10.25; row 0 of A
          // takes 0.5 of that, 5.125, leaving 10 - 5.125 = 4.875.
          double source = 0;
          for (int channel = 0; channel < 3; ++channel) {
            source += w(k - 1, channel) * raw(channel, n);
          }
          share += a(row, k - 1) * source;
        }
        const double want = c.keep ? share : raw(row, n) - share;
        // The tolerance grows with the value and keeps a floor of 1e-12 near zero, since the
        // program may add the products in another order and round differently.
        EXPECT_NEAR(written(row, n), want, 1e-12 * (1 + std::fabs(want)))
            << "row " << row << " sample " << n;
      }
    }
  }
}

TEST_F(CleanTest, CsvOutputCarriesTheLabels) {
  write_file(scratch.path / "labels.txt", "Fp1\nFp2\nECG\n");
  const ProgramRun run = clean(scratch.path, {"--exclude=1", "--labels=labels.txt", "X_1.txt",
                                              "A_1.txt", "S_1.txt", "out.csv"});
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.exit_status, 0);
  const std::string csv = read_file(scratch.path / "out.csv");
  // Only the header line is compared, with its CRLF ending. If the output had no newline, `npos +
  // 1` would wrap to 0 and give an empty string, so the check would fail, not pass by accident.
  EXPECT_EQ(csv.substr(0, csv.find('\n') + 1), "Fp1,Fp2,ECG\r\n");
}

// A recording written from text matrices has no unit but the one --unit gives; without it, the
// warning says what readers will make of it.
TEST_F(CleanTest, RecordingOutputTakesItsUnitFromTheCommandLine) {
  // Text matrices carry no sample rate either, so --rate is given as well. Without --labels the
  // channels are named by their numbers, hence "(1, 2, 3)".
  ProgramRun run = clean(scratch.path, {"--exclude=1", "--rate=4", "--unit=uV", "X_1.txt",
                                        "A_1.txt", "S_1.txt", "clean.edf"});
  EXPECT_EQ(run.errors, "");
  ASSERT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.console,
            "X_1.txt less component 1 -> clean.edf: 3 channels x 4 samples in uV at 4 Hz (1, 2, "
            "3)\n");
  const BiosignalRead read =
      read_biosignal((scratch.path / "clean.edf").string(), BiosignalFormat::edf, true);
  ASSERT_EQ(read.fault, "");
  EXPECT_EQ(read.header.units, (std::vector<std::string>{"uV", "uV", "uV"}));
  // -q drops the report but not the warning, and a missing unit does not make the run fail: the
  // exit status stays 0.
  run = clean(scratch.path,
              {"-q", "--exclude=1", "--rate=4", "X_1.txt", "A_1.txt", "S_1.txt", "bare.edf"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.errors,
            "ica_clean: warning: bare.edf: no unit is known for the channels, and none is "
            "written, which MNE-Python reads as volts: give --unit=UNIT (uV for microvolts)\n");
}

// The recording's own header, and every value within one digital step of the formula.
TEST_F(CleanTest, EdfOutputLikeTheRecording) {
  EdfFixture fixture;
  // The stored integers are ten times the values of X_1.txt: Fp1 gets 10, 20, 30, 40 for 1 to 4,
  // Fp2 50 to 80 for 5 to 8, and ECG -10, 0, 10, 20 for -1 to 2.
  std::vector<long> fp1, fp2, ecg;
  for (int i = 0; i < 4; ++i) {
    fp1.push_back(10 * (i + 1));
    fp2.push_back(50 + 10 * i);
    ecg.push_back(10 * (i - 1));
  }
  // 0.1 units a step, so X is the fixture's values above.
  fixture.signals = {
      {"Fp1", "uV", "-3276.8", "3276.7", -32768, 32767, 4, fp1},
      {"Fp2", "uV", "-3276.8", "3276.7", -32768, 32767, 4, fp2},
      {"ECG", "mV", "-3276.8", "3276.7", -32768, 32767, 4, ecg},
  };
  write_file(scratch.path / "rec.edf", edf_fixture(fixture));
  // Neither --rate nor --unit is given: the 4 Hz, the labels and the mixed units in the report
  // below have to come from rec.edf.
  const ProgramRun run = clean(scratch.path, {"--exclude=2", "--like=rec.edf", "X_1.txt", "A_1.txt",
                                              "S_1.txt", "clean.edf"});
  EXPECT_EQ(run.errors, "");
  ASSERT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.console,
            "X_1.txt less component 2 -> clean.edf: 3 channels x 4 samples in uV and mV (1 "
            "channel: ECG) at 4 Hz (Fp1, Fp2, ECG)\n");
  // Whole files are read to compare header bytes. In EDF the 80-byte patient and recording fields
  // follow 8 bytes of version, hence 160 bytes from offset 8; the 16-byte signal labels start
  // after the fixed 256 bytes.
  const std::string original = read_file(scratch.path / "rec.edf");
  const std::string written = read_file(scratch.path / "clean.edf");
  // Patient and recording fields, and the labels of the signals, as they were.
  EXPECT_EQ(written.substr(8, 160), original.substr(8, 160));
  EXPECT_EQ(written.substr(256, 3 * 16), original.substr(256, 3 * 16));
  // The file is read back by ica_convert, so another program has to accept what ica_clean wrote.
  const ProgramRun back =
      run_program(ICA_CONVERT_PATH, scratch.path, "", {"clean.edf", "back.txt"});
  ASSERT_EQ(back.exit_status, 0) << back.errors;
  const itpp::mat read = matrix_of(scratch.path / "back.txt");
  const itpp::mat want = expected({2}, false);
  ASSERT_EQ(read.rows(), 3);
  ASSERT_EQ(read.cols(), 4);
  // The digital range is chosen per channel to hold the values; a step is at most the channel's
  // span over 65535.
  for (int row = 0; row < 3; ++row) {
    // Both bounds start from the first sample, not from 0, so that they span the channel's own
    // values only.
    double low = want(row, 0), high = want(row, 0);
    for (int n = 0; n < 4; ++n) {
      low = std::min(low, want(row, n));
      high = std::max(high, want(row, n));
    }
    // Two steps of the 16-bit range are allowed. The ECG row is -0.5, 4, -2, 3, a span of 6, which
    // gives about 0.00018. The floor of 1e-3 on the span keeps the tolerance above zero for a
    // constant channel.
    const double step = std::max(high - low, 1e-3) / 65535 * 2;
    for (int n = 0; n < 4; ++n) {
      EXPECT_NEAR(read(row, n), want(row, n), step) << "row " << row << " sample " << n;
    }
  }
}

TEST_F(CleanTest, RefusalsLeaveOutAsItWas) {
  // In the cases below, status 2 goes with a command line that asks for something impossible,
  // including a component that the files lack, and 1 with files that cannot be read or whose sizes
  // do not fit together.
  struct Case {
    std::vector<std::string> arguments;
    int exit_status;
    const char* message;  // a part of standard error
  };
  const std::vector<std::string> files = {"X_1.txt", "A_1.txt", "S_1.txt", "out.txt"};
  // `options` is taken by value, so each call appends the four operands to its own copy and
  // `files` stays the same for the next case.
  auto with_files = [&files](std::vector<std::string> options) {
    options.insert(options.end(), files.begin(), files.end());
    return options;
  };
  // "1,2-9" must name component 4, the first one beyond the three of S_1.txt, not the end of the
  // range. With S and A swapped, a 3 x 4 matrix meets a 3 x 3 one, and the inner sizes 4 and 3
  // differ.
  const Case cases[] = {
      {with_files({"--exclude=4"}), 2, "component 4 is not in S_1.txt, which has 3 components"},
      {with_files({"--exclude=1,2-9"}), 2, "component 4 is not in S_1.txt"},
      {with_files({"--exclude=0"}), 2, "components count from 1"},
      {with_files({"--exclude=x"}), 2, "'x' in 'x' is not a component number"},
      {with_files({"--keep=-1"}), 2, "is not a component number"},
      {with_files({}), 2, "missing --exclude=LIST or --keep=LIST"},
      {with_files({"--exclude=1", "--keep=2"}), 2, "cannot be given together"},
      {{"--exclude=1", "X_1.txt", "A_1.txt", "S_1.txt"}, 2, "missing operand OUT"},
      {{"--exclude=1", "X_1.txt", "A_1.txt", "S_1.txt", "X_1.txt"}, 2, "is also an input"},
      {{"--exclude=1", "X_1.txt", "A_1.txt", "S_1.txt", "out.wav"}, 2, "needs --rate=HZ"},
      {{"--exclude=1", "X_1.txt", "A_1.txt", "S_1.txt", "out.xyz"},
       2,
       "cannot tell the format of 'out.xyz'"},
      {{"--exclude=1", "--like=X_1.txt", "X_1.txt", "A_1.txt", "S_1.txt", "out.edf"},
       2,
       "--like needs a recording"},
      {with_files({"--exclude=1", "--unit=uV"}), 2, "--unit applies to recording output"},
      {{"--exclude=1", "--rate=4", "--unit=microvolt", "X_1.txt", "A_1.txt", "S_1.txt", "out.edf"},
       2,
       "invalid unit 'microvolt' for out.edf: EDF and BDF hold units of 8 characters at most"},
      {{"--exclude=1", "X_1.txt", "S_1.txt", "A_1.txt", "out.txt"},
       1,
       "the matrices do not fit together"},
      {{"--exclude=1", "X_1.txt", "A_1.txt", "missing.txt", "out.txt"},
       1,
       "missing.txt: cannot be read"},
      {with_files({"--exclude=1", "--labels=missing.txt"}), 1, "missing.txt: cannot be read"},
      {with_files({"--exclude=1", "--unmixing=W_1.txt"}), 2,
       "extra operand 'out.txt': --unmixing=W takes the place of S"},
      {{"--exclude=1", "--unmixing=W_1.txt", "X_1.txt", "A_1.txt"}, 2, "missing operand OUT"},
      {{"--exclude=1", "--unmixing=", "X_1.txt", "A_1.txt", "out.txt"},
       2,
       "--unmixing needs a file name"},
      {{"--exclude=1", "--unmixing=W_2.txt", "X_1.txt", "A_1.txt", "out.txt"},
       1,
       "W_2.txt unmixes 2 channels, X_1.txt has 3 channels: a decomposition applies to "
       "recordings of its own channels"},
      {{"--exclude=1", "--unmixing=W_1.txt", "X_2.txt", "A_1.txt", "out.txt"},
       1,
       "W_1.txt unmixes 3 channels, X_2.txt has 2 channels"},
      {{"--exclude=1", "--unmixing=W_3.txt", "X_1.txt", "A_1.txt", "out.txt"},
       1,
       "A_1.txt has 3 components, W_3.txt 2 components: A and W of one separation have as many"},
      {{"--exclude=3", "--unmixing=W_3.txt", "X_1.txt", "A_3.txt", "out.txt"},
       2,
       "component 3 is not in W_3.txt, which has 2 components"},
      {{"--exclude=1", "--unmixing=missing.txt", "X_1.txt", "A_1.txt", "out.txt"},
       1,
       "missing.txt: cannot be read"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& argument : c.arguments) trace += argument + " ";
    SCOPED_TRACE(trace);
    // Each case runs twice: with no earlier output, where none may appear, and with earlier
    // outputs, whose text must survive.
    for (const char* before : {"", "previous\n"}) {
      // Each run has a directory of its own, not the fixture's, because the files in it are
      // counted at the end.
      ScratchDirectory own;
      write_file(own.path / "X_1.txt", kMixtures);
      write_file(own.path / "A_1.txt", kMixing);
      write_file(own.path / "S_1.txt", kComponents);
      write_file(own.path / "W_1.txt", kMixing);
      // The shapes single out one misfit each. W_2 takes 2 channels where X_1 has 3, and X_2 has 2
      // where W_1 takes 3. W_3 takes 3 channels but gives 2 components: it clashes with the 3
      // columns of A_1 and fits A_3, so with A_3 only the request for component 3 is wrong.
      write_file(own.path / "W_2.txt", "3 2\n1 0\n0 1\n2 2\n");
      write_file(own.path / "X_2.txt", "2 4\n1 2 3 4\n5 6 7 9\n");
      write_file(own.path / "W_3.txt", "2 3\n1 0 1\n0 1 1\n");
      write_file(own.path / "A_3.txt", "3 2\n1 0\n0 1\n1 1\n");
      const bool existed = before[0] != '\0';
      // All the output names used by the cases are prepared, whichever one the case names, so the
      // checks and the count below are the same for each of them.
      for (const char* out : {"out.txt", "out.wav", "out.edf", "out.xyz"}) {
        if (existed) write_file(own.path / out, before);
      }
      const ProgramRun run = clean(own.path, c.arguments);
      EXPECT_EQ(run.exit_status, c.exit_status);
      // Only a part of the message is compared, so the wording around it may change without
      // breaking the case.
      EXPECT_TRUE(contains(run.errors, c.message)) << run.errors;
      EXPECT_EQ(run.console, "");
      for (const char* out : {"out.txt", "out.wav", "out.edf", "out.xyz"}) {
        EXPECT_EQ(fs::exists(own.path / out), existed) << out;
        if (existed) {
          EXPECT_EQ(read_file(own.path / out), before) << out;
        }
      }
      // One case names X_1.txt as OUT too, so the input has to be intact as well.
      EXPECT_EQ(read_file(own.path / "X_1.txt"), kMixtures);
      // Eight inputs were written, and four earlier outputs in the second round. Any other count
      // means that a temporary or partial file was left behind.
      EXPECT_EQ(std::distance(fs::directory_iterator(own.path), fs::directory_iterator()),
                existed ? 12 : 8);
    }
  }
}

// A BrainVision recording of X's three channels at 4 Hz, with two markers.
void write_brainvision_recording(const fs::path& directory) {
  // The sampling interval is in microseconds, so 250000 means 4 Hz. Each stored integer counts 0.1
  // of the channel's unit. The bytes C2 B5 are the micro sign in UTF-8, which the reader is
  // expected to give as "u" in "uV".
  write_file(directory / "rec.vhdr",
             "Brain Vision Data Exchange Header File Version 1.0\r\n"
             "[Common Infos]\r\nCodepage=UTF-8\r\nDataFile=rec.eeg\r\nMarkerFile=rec.vmrk\r\n"
             "DataFormat=BINARY\r\nDataOrientation=MULTIPLEXED\r\nNumberOfChannels=3\r\n"
             "SamplingInterval=250000\r\n[Binary Infos]\r\nBinaryFormat=INT_16\r\n"
             "[Channel Infos]\r\nCh1=Fp1,,0.1,\xC2\xB5V\r\nCh2=Fp2,,0.1,\xC2\xB5V\r\n"
             "Ch3=ECG,,0.1,mV\r\n");
  // Marker positions are in samples counted from 1: the stimulus at position 2 lies 0.25 s after
  // the start. One marker has length 1 and the other 0, so both kinds of duration are carried
  // over.
  write_file(directory / "rec.vmrk",
             "Brain Vision Data Exchange Marker File, Version 1.0\r\n[Marker Infos]\r\n"
             "Mk1=Stimulus,S  1,2,1,0\r\nMk2=Response,R  3,4,0,0\r\n");
  // Multiplexed order stores the three channels of a sample side by side: 10, 50, 0 is the first
  // sample, or 1, 5 and 0 in their units. The ECG values run from 0 to 3, where X_1.txt has -1 to
  // 2; the expected results use X_1.txt, so taking samples from this recording would fail.
  write_file(directory / "rec.eeg",
             packed({10, 50, 0, 20, 60, 10, 30, 70, 20, 40, 80, 30}, 2, true));
}

// Written through the converter's BrainVision writer: the recording's labels, units, rate and
// markers, and the values as 32-bit floats.
TEST_F(CleanTest, BrainVisionOutputLikeTheRecording) {
  write_brainvision_recording(scratch.path);
  const ProgramRun run = clean(scratch.path, {"--exclude=2", "--like=rec.vhdr", "X_1.txt",
                                              "A_1.txt", "S_1.txt", "clean.vhdr"});
  EXPECT_EQ(run.errors, "");
  ASSERT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.console,
            "X_1.txt less component 2 -> clean.vhdr: 3 channels x 4 samples in uV and mV (1 "
            "channel: ECG) at 4 Hz (Fp1, Fp2, ECG)\n");
  // The recording is read by the same reader as the result, so the markers are compared with what
  // it makes of the source, not with values typed in here.
  const BiosignalRead original =
      read_biosignal((scratch.path / "rec.vhdr").string(), BiosignalFormat::brainvision);
  const BiosignalRead read =
      read_biosignal((scratch.path / "clean.vhdr").string(), BiosignalFormat::brainvision);
  ASSERT_EQ(read.fault, "");
  EXPECT_EQ(read.header.labels, (std::vector<std::string>{"Fp1", "Fp2", "ECG"}));
  EXPECT_EQ(read.header.units, (std::vector<std::string>{"uV", "uV", "mV"}));
  EXPECT_EQ(read.header.sample_rate, 4);
  // Asserted before the loop, which indexes two events.
  ASSERT_EQ(read.header.events.size(), 2u);
  for (std::size_t e = 0; e < 2; ++e) {
    EXPECT_EQ(read.header.events[e].description, original.header.events[e].description);
    EXPECT_EQ(read.header.events[e].onset, original.header.events[e].onset);
    EXPECT_EQ(read.header.events[e].duration, original.header.events[e].duration);
  }
  const itpp::mat want = expected({2}, false);
  ASSERT_EQ(read.matrix.rows(), 3);
  ASSERT_EQ(read.matrix.cols(), 4);
  for (int row = 0; row < 3; ++row) {
    for (int n = 0; n < 4; ++n) {
      // The expected value is rounded to a 32-bit float and widened again, as the file stores it,
      // which allows an exact comparison. These values are multiples of 0.25, such as 1 - 0.5 *
      // 0.5 = 0.75, so the rounding changes none of them.
      EXPECT_EQ(read.matrix(row, n), static_cast<double>(static_cast<float>(want(row, n))));
    }
  }
}

// EDF and BDF output keep the recording's events in an EDF+ annotation signal.
TEST_F(CleanTest, EdfAndBdfOutputLikeARecordingKeepItsEvents) {
  write_brainvision_recording(scratch.path);
  const BiosignalRead original =
      read_biosignal((scratch.path / "rec.vhdr").string(), BiosignalFormat::brainvision);
  ASSERT_EQ(original.fault, "");
  // Checked on the source first: if its markers were not read, the comparison below would index
  // events that do not exist.
  ASSERT_EQ(original.header.events.size(), 2u);
  const struct {
    const char* output;
    BiosignalFormat format;
  } outputs[] = {{"clean.edf", BiosignalFormat::edf}, {"clean.bdf", BiosignalFormat::bdf}};
  for (const auto& o : outputs) {
    SCOPED_TRACE(o.output);
    // The header comes from a BrainVision recording while the output is EDF or BDF, so the events
    // have to pass from one format to the other.
    const ProgramRun run = clean(scratch.path, {"--exclude=2", "--like=rec.vhdr", "X_1.txt",
                                                "A_1.txt", "S_1.txt", o.output});
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    const BiosignalRead read = read_biosignal((scratch.path / o.output).string(), o.format);
    ASSERT_EQ(read.fault, "");
    ASSERT_EQ(read.header.events.size(), 2u);
    for (std::size_t e = 0; e < 2; ++e) {
      EXPECT_EQ(read.header.events[e].description, original.header.events[e].description);
      EXPECT_EQ(read.header.events[e].onset, original.header.events[e].onset);
      EXPECT_EQ(read.header.events[e].duration, original.header.events[e].duration);
    }
  }
}

// A share a_k s_k beyond the range of doubles is refused for every kind of OUT, which is left as
// it was: nothing written reads back as -inf, nor as audio scaled by 0.
// The EEG of a sleep recording taken out, separated, cleaned of a component and written back
// with the header of its channels, as ica_clean(1) shows it; its oximetry and position channels
// have another rate, so the whole recording's header does not fit.
TEST(IcaCleanLikeChannels, TheEegOfASleepRecordingGoesBackWithTheHeaderOfItsChannels) {
  ScratchDirectory scratch;
  const EdfFixture psg = polysomnography();
  write_file(scratch.path / "psg.edf", edf_fixture(psg));
  // The channel range runs in file order from C3 to O2 and takes the three EEG channels, which
  // share 64 Hz.
  ProgramRun run =
      run_program(ICA_CONVERT_PATH, scratch.path, "", {"--channels=C3-O2", "psg.edf", "X_1.txt"});
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  // Separates X_1.txt into A_1.txt and S_1.txt. The fixed seed makes the separation repeatable,
  // and the checks below read both files back, so they do not depend on which source comes out as
  // component 1.
  run =
      run_program(ICA_BATCH_PATH, scratch.path, "",
                  {"--start-index=1", "--end-index=1", "--min-components=1", "--max-components=3",
                   "--nonlinearity=tanh", "--relative-threshold=0.5", "--decimals=9", "--seed=1"});
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  const std::vector<std::string> operands = {"X_1.txt", "A_1.txt", "S_1.txt", "clean_1.edf"};
  std::vector<std::string> arguments = {"--exclude=1", "--like=psg.edf"};
  arguments.insert(arguments.end(), operands.begin(), operands.end());
  // Without a choice of channels the 1 Hz signals rule out the header, although the matrix itself
  // holds only the EEG. The run has to fail, say which option helps, and write no file.
  run = clean(scratch.path, arguments);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.errors,
            "ica_clean: psg.edf: its channels have different sample rates (C3, C4, O2 at 64 Hz; "
            "SaO2, Position at 1 Hz); the channels of a matrix share one\n"
            "ica_clean: psg.edf: take the header of the channels of one rate with "
            "--like-channels=LIST\n");
  EXPECT_FALSE(fs::exists(scratch.path / "clean_1.edf"));

  // Position 2 lies after the two options and before the operands; the rest of the command line is
  // the one that was just refused.
  arguments.insert(arguments.begin() + 2, "--like-channels=C3-O2");
  run = clean(scratch.path, arguments);
  EXPECT_EQ(run.errors, "");
  ASSERT_EQ(run.exit_status, 0);
  // 256 samples at 64 Hz are 4 seconds, so the events checked below, at 0.5 s and 2.25 s, fall
  // inside the recording.
  EXPECT_EQ(run.console,
            "X_1.txt less component 1 -> clean_1.edf: 3 channels x 256 samples in uV at 64 Hz "
            "(C3, C4, O2)\n");
  const BiosignalRead read =
      read_biosignal((scratch.path / "clean_1.edf").string(), BiosignalFormat::edf);
  ASSERT_EQ(read.fault, "");
  EXPECT_EQ(read.header.sample_rate, 64);
  EXPECT_EQ(read.header.labels, (std::vector<std::string>{"C3", "C4", "O2"}));
  EXPECT_EQ(read.header.units, (std::vector<std::string>(3, "uV")));
  // The fields of the first signal are expected for all three channels, so this relies on the
  // fixture giving the EEG signals the same transducer and prefiltering.
  EXPECT_EQ(read.header.transducers, (std::vector<std::string>(3, psg.signals[0].transducer)));
  EXPECT_EQ(read.header.prefilterings, (std::vector<std::string>(3, psg.signals[0].prefiltering)));
  EXPECT_EQ(read.header.patient, psg.patient);
  EXPECT_EQ(read.header.recording, psg.recording);
  EXPECT_EQ(read.header.start_date, psg.start_date);
  EXPECT_EQ(read.header.start_time, psg.start_time);
  ASSERT_EQ(read.header.events.size(), 2u);
  EXPECT_EQ(read.header.events[0].description, "Lights off");
  EXPECT_EQ(read.header.events[0].onset, 0.5);
  EXPECT_EQ(read.header.events[1].description, "Arousal");
  EXPECT_EQ(read.header.events[1].onset, 2.25);
  EXPECT_EQ(read.header.events[1].duration, 1.5);

  // X - a_1 s_1, within a step of the digital range chosen for each channel.
  const itpp::mat x = matrix_of(scratch.path / "X_1.txt");
  // A and S are taken from the files that ica_clean read, so the nine-decimal rounding of the
  // separation is in the expected values too and needs no allowance.
  const itpp::mat a = matrix_of(scratch.path / "A_1.txt");
  const itpp::mat s = matrix_of(scratch.path / "S_1.txt");
  ASSERT_EQ(read.matrix.rows(), 3);
  ASSERT_EQ(read.matrix.cols(), 256);
  for (int row = 0; row < 3; ++row) {
    std::vector<double> want(256);
    for (int n = 0; n < 256; ++n) want[n] = x(row, n) - a(row, 0) * s(0, n);
    // `low` and `high` are iterators into `want`, so `want` must not be resized while they are in
    // use.
    const auto [low, high] = std::minmax_element(want.begin(), want.end());
    // Twice the channel's span over 65535. There is no floor here, so a constant channel would get
    // a tolerance of zero; the channels have to vary.
    const double step = (*high - *low) / 65535 * 2;
    for (int n = 0; n < 256; ++n) {
      // ASSERT ends the test at the first sample that is off, where EXPECT could report up to 768
      // of them.
      ASSERT_NEAR(read.matrix(row, n), want[n], step) << "row " << row << " sample " << n;
    }
  }
}

TEST(IcaCleanOverflow, ResultsBeyondTheDoublesAreNeverWritten) {
  // The product 1e300 * 1e300 exceeds the largest double, about 1.8e308, and becomes inf.
  // Excluding the component gives 1 - inf = -inf, keeping it gives inf, and the message names the
  // first value of this kind.
  const struct {
    const char* option;
    const char* said;
  } lists[] = {{"--exclude=1", "X_1.txt less 1: channel 1, sample 1 is -inf"},
               {"--keep=1", "X_1.txt with only 1: channel 1, sample 1 is inf"}};
  // One name for each kind of output, so a writer that skipped the check on the values would show
  // up.
  const char* const outputs[] = {"out.txt", "out.csv", "out.npy", "out.mat",
                                 "out.wav", "out.edf", "out.vhdr"};
  for (const auto& list : lists) {
    for (const char* output : outputs) {
      SCOPED_TRACE(std::string(list.option) + " " + output);
      for (const bool existed : {false, true}) {
        ScratchDirectory scratch;
        // One channel, two samples and one component are the smallest input that overflows; the
        // second sample overflows with the opposite sign.
        write_file(scratch.path / "X_1.txt", "1 2\n1 2\n");
        write_file(scratch.path / "A_1.txt", "1 1\n1e300\n");
        write_file(scratch.path / "S_1.txt", "1 2\n1e300 -1e300\n");
        if (existed) write_file(scratch.path / output, "previous\n");
        std::vector<std::string> arguments = {list.option, "X_1.txt", "A_1.txt", "S_1.txt", output};
        // Copied into a std::string so that == below compares the text and not the pointers.
        const std::string name = output;
        // The three recording formats need a sample rate, which text inputs do not have. Without
        // it the run would be refused for that reason and never reach the overflow.
        if (name == "out.wav" || name == "out.edf" || name == "out.vhdr")
          arguments.insert(arguments.begin(), "--rate=100");
        const ProgramRun run = clean(scratch.path, arguments);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.errors, std::string("ica_clean: ") + list.said +
                                  ", a_k s_k beyond the range of doubles: nothing is written\n");
        EXPECT_EQ(run.console, "");
        // Three inputs, plus the earlier output if there was one. The count also rules out side
        // files, such as the data and marker files that belong to a .vhdr.
        EXPECT_EQ(directory_entries(scratch.path).size(), existed ? 4u : 3u);
        if (existed) {
          EXPECT_EQ(read_file(scratch.path / output), "previous\n");
        }
      }
    }
  }
}

// -C takes every file from the directory it names; -q leaves out the report line, not the file.
TEST(IcaCleanCommandLine, DirectoryAndQuietOptions) {
  ScratchDirectory scratch;
  const fs::path data = scratch.path / "data";
  fs::create_directory(data);
  write_file(data / "X_1.txt", kMixtures);
  write_file(data / "A_1.txt", kMixing);
  write_file(data / "S_1.txt", kComponents);
  const std::vector<std::string> operands = {"X_1.txt", "A_1.txt", "S_1.txt"};
  // "data" is relative to the directory in which the program starts, while the operands carry no
  // directory and must be found inside it.
  std::vector<std::string> arguments = {"-C", "data", "--exclude=2"};
  arguments.insert(arguments.end(), operands.begin(), operands.end());
  arguments.push_back("loud.txt");
  const ProgramRun loud = clean(scratch.path, arguments);
  EXPECT_EQ(loud.exit_status, 0) << loud.errors;
  EXPECT_EQ(loud.console, "X_1.txt less component 2 -> loud.txt: 3 channels x 4 samples\n");
  // Only the output name and -q differ from the first run, so the two files can be compared byte
  // for byte.
  arguments.back() = "quiet.txt";
  arguments.insert(arguments.begin(), "-q");
  const ProgramRun quiet = clean(scratch.path, arguments);
  EXPECT_EQ(quiet.exit_status, 0) << quiet.errors;
  EXPECT_EQ(quiet.console, "");
  EXPECT_EQ(read_file(data / "quiet.txt"), read_file(data / "loud.txt"));
  // The starting directory must hold nothing but "data": an output written there and not in the
  // named directory would be listed.
  EXPECT_EQ(directory_entries(scratch.path), std::vector<std::string>{"data"});
  // A directory that cannot be entered counts as a command-line error, with status 2.
  const ProgramRun missing = clean(
      scratch.path, {"-C", "missing", "--exclude=2", "X_1.txt", "A_1.txt", "S_1.txt", "o.txt"});
  EXPECT_EQ(missing.exit_status, 2);
  // `rfind` with position 0 can match only at the very start, so the message must come first while
  // more text may follow it.
  EXPECT_EQ(
      missing.errors.rfind("ica_clean: cannot change to missing: No such file or directory\n", 0),
      0u)
      << missing.errors;
}

}  // namespace

}  // namespace ica
