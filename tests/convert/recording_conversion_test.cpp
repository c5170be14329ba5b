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
#include "support/program_run.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

ProgramRun convert(const fs::path& directory, const std::vector<std::string>& arguments) {
  return run_program(ICA_CONVERT_PATH, directory, "", arguments);
}

// Three channels at 8 Hz, three records of a second.
EdfFixture recording() {
  EdfFixture fixture;
  std::vector<long> fp1, fp2, ecg;
  for (int i = 0; i < 24; ++i) {
    fp1.push_back(100 * i - 1200);
    fp2.push_back(i % 2 ? 2000 : -2000);
    ecg.push_back(i * i);
  }
  fixture.signals = {
      {"Fp1", "uV", "-3276.8", "3276.7", -32768, 32767, 8, fp1, "AgAgCl electrode"},
      {"Fp2", "uV", "-3276.8", "3276.7", -32768, 32767, 8, fp2},
      {"ECG", "mV", "-1", "1", -1000, 1000, 8, ecg},
  };
  return fixture;
}

itpp::mat matrix_of(const fs::path& path) {
  const MatrixText read = parse_matrix_text(read_file(path));
  EXPECT_EQ(read.fault, "");
  return read.matrix;
}

TEST(RecordingConversion, EdfToTextWithLabelsAndBackLikeTheRecording) {
  ScratchDirectory scratch;
  const EdfFixture fixture = recording();
  write_file(scratch.path / "rec.edf", edf_fixture(fixture));
  ProgramRun run = convert(scratch.path, {"--labels=labels.txt", "rec.edf", "X_1.txt"});
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.console, "rec.edf -> X_1.txt: 3 channels x 24 samples at 8 Hz (Fp1, Fp2, ECG)\n");
  EXPECT_EQ(read_file(scratch.path / "labels.txt"), "Fp1\nFp2\nECG\n");
  const itpp::mat x = matrix_of(scratch.path / "X_1.txt");
  ASSERT_EQ(x.rows(), 3);
  ASSERT_EQ(x.cols(), 24);
  EXPECT_NEAR(x(0, 0), -120, 1e-9);  // -1200 steps of 0.1 uV
  EXPECT_NEAR(x(1, 1), 200, 1e-9);
  EXPECT_NEAR(x(2, 5), 0.025, 1e-12);  // 25 steps of 0.001 mV

  // Half of every value, written back with the recording's header.
  std::string half = "3 24\n";
  for (int c = 0; c < 3; ++c) {
    for (int s = 0; s < 24; ++s) half += (s ? " " : "") + std::to_string(x(c, s) / 2);
    half += "\n";
  }
  write_file(scratch.path / "half.txt", half);
  run = convert(scratch.path, {"--like=rec.edf", "half.txt", "half.edf"});
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.console, "half.txt -> half.edf: 3 channels x 24 samples at 8 Hz (Fp1, Fp2, ECG)\n");
  const std::string original = read_file(scratch.path / "rec.edf");
  const std::string written = read_file(scratch.path / "half.edf");
  // Version, patient, recording, start date and time as they were; the labels, transducers and
  // units of the signals too.
  EXPECT_EQ(written.substr(0, 184), original.substr(0, 184));
  EXPECT_EQ(written.substr(256, 3 * (16 + 80 + 8)), original.substr(256, 3 * (16 + 80 + 8)));
  run = convert(scratch.path, {"half.edf", "back.txt"});
  EXPECT_EQ(run.exit_status, 0);
  const itpp::mat back = matrix_of(scratch.path / "back.txt");
  ASSERT_EQ(back.rows(), 3);
  ASSERT_EQ(back.cols(), 24);
  for (int c = 0; c < 3; ++c) {
    double lowest = x(c, 0) / 2, highest = x(c, 0) / 2;
    for (int s = 0; s < 24; ++s) {
      lowest = std::min(lowest, x(c, s) / 2);
      highest = std::max(highest, x(c, s) / 2);
    }
    const double step = 1.01 * (highest - lowest) / 65535;
    for (int s = 0; s < 24; ++s) EXPECT_NEAR(back(c, s), x(c, s) / 2, step) << c << ", " << s;
  }
}

TEST(RecordingConversion, RatesAndLabelsWithoutALikeRecording) {
  ScratchDirectory scratch;
  write_file(scratch.path / "x.txt", "2 4\n1 2 3 4\n-1 -2 -3 -4\n");
  ProgramRun run = convert(scratch.path, {"x.txt", "x.bdf"});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.errors.rfind("ica_convert: recording output needs --rate=HZ or --like=RECORDING: "
                             "'x.txt' has no sample rate\n",
                             0),
            0u);
  run = convert(scratch.path, {"--rate=4", "x.txt", "x.bdf"});
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.console, "x.txt -> x.bdf: 2 channels x 4 samples at 4 Hz (1, 2)\n");
  run = convert(scratch.path, {"x.bdf", "x.gdf"});
  EXPECT_EQ(run.console, "x.bdf -> x.gdf: 2 channels x 4 samples at 4 Hz (1, 2)\n");
  run = convert(scratch.path, {"x.gdf", "x.csv"});
  EXPECT_EQ(run.console, "x.gdf -> x.csv: 2 channels x 4 samples at 4 Hz (1, 2)\n");
  // Labels that read as numbers would make the header a row of data.
  EXPECT_EQ(read_file(scratch.path / "x.csv").substr(0, 21), "channel_1,channel_2\r\n");

  // A CSV time column is the time axis and gives the rate; the names are the labels.
  write_file(scratch.path / "t.csv", "time,Cz,\"Pz, left\"\n0,1,2\n0.004,3,4\n0.008,5,6\n");
  run = convert(scratch.path, {"--labels=l.txt", "t.csv", "t.edf"});
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.console, "t.csv -> t.edf: 2 channels x 3 samples at 250 Hz (Cz, Pz, left)\n");
  EXPECT_EQ(read_file(scratch.path / "l.txt"), "Cz\nPz, left\n");
  run = convert(scratch.path, {"t.edf", "t2.csv"});
  EXPECT_EQ(run.console, "t.edf -> t2.csv: 2 channels x 3 samples at 250 Hz (Cz, Pz, left)\n");
  EXPECT_EQ(read_file(scratch.path / "t2.csv").substr(0, 15), "Cz,\"Pz, left\"\r\n");

  write_file(scratch.path / "uneven.csv", "t,a\n0,1\n1,2\n3,4\n");
  run = convert(scratch.path, {"uneven.csv", "u.txt"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.errors,
            "ica_convert: uneven.csv: line 4, field 1: the time column steps by 2 here, by 1 at "
            "first: its samples are not evenly spaced\n");
}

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
  EdfFixture mixed = recording();
  mixed.signals[2].samples_per_record = 4;
  mixed.signals[2].digital.resize(12);
  std::string cut = edf_fixture(recording());
  cut.resize(cut.size() - 10);
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> arguments;
    std::string errors;
    int status;
  };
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
       "ica_convert: --like needs a recording (.edf .bdf .gdf .vhdr), not 'two.txt'\n",
       2},
      {"BrainVision out without a rate",
       edf_fixture(recording()),
       {"two.txt", "out.vhdr"},
       "ica_convert: recording output needs --rate=HZ or --like=RECORDING: 'two.txt' has no "
       "sample rate\n",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    write_file(scratch.path / "rec.edf", c.input);
    write_file(scratch.path / "two.txt", "2 3\n1 2 3\n4 5 6\n");
    const ProgramRun run = convert(scratch.path, c.arguments);
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(run.errors.substr(0, c.errors.size()), c.errors);
    EXPECT_EQ(run.console, "");
    EXPECT_EQ(directory_entries(scratch.path), (std::vector<std::string>{"rec.edf", "two.txt"}));
  }
}

}  // namespace

}  // namespace ica
