// ica_convert end to end on EEGLAB data sets: a data set in, the matrix and its decomposition
// written back like it, the events of an EDF+ recording carried into a data set, and the
// decomposition options refused where they do not apply (exit status 2) or do not fit (exit
// status 1, nothing written).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/eeglab_file.h"
#include "formats/matrix_text.h"
#include "support/eeglab_fixtures.h"
#include "support/format_fixtures.h"
#include "support/program_run.h"

namespace ica {

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// The scratch folder is the working directory, so options such as --like=rec.set name files inside
// it and messages show them without a path.
ProgramRun convert(const fs::path& directory, const std::vector<std::string>& arguments) {
  return run_program(ICA_CONVERT_PATH, directory, "", arguments);
}

// Works in steps that build on each other: X_1.txt from the first conversion is the input of the
// second, whose ica.set is then read back and finally used as the existing output that a refused
// run must not touch.
TEST(EeglabConversion, DataSetToTextAndBackWithItsDecomposition) {
  ScratchDirectory scratch;
  EeglabFixture fixture = small_eeglab_fixture(3, 6);
  fixture.samples = EeglabFixture::Samples::data_file;
  write_eeglab_fixture(scratch.path / "rec.set", fixture);
  ProgramRun run =
      convert(scratch.path, {"--labels=labels.txt", "--events=events.csv", "rec.set", "X_1.txt"});
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.console,
            "rec.set -> X_1.txt: 3 channels x 6 samples in uV at 256 Hz (Fp1, Fp2, Cz)\n");
  EXPECT_EQ(read_file(scratch.path / "labels.txt"), "Fp1\nFp2\nCz\n");
  // Latencies 1, 5 and 11.5 (samples from 1) at 256 Hz, in onset order.
  EXPECT_EQ(read_file(scratch.path / "events.csv"),
            "onset,duration,description\r\n0,0,boundary\r\n0.015625,0.015625,7\r\n"
            "0.041015625,0,S  1\r\n");
  const MatrixText x = parse_matrix_text(read_file(scratch.path / "X_1.txt"));
  ASSERT_EQ(x.fault, "");
  ASSERT_EQ(x.matrix.rows(), 3);
  ASSERT_EQ(x.matrix.cols(), 6);
  for (int c = 0; c < 3; ++c) {
    // Exact equality: the text must have enough digits to give back the same doubles.
    for (int t = 0; t < 6; ++t) EXPECT_EQ(x.matrix(c, t), fixture.data[c][t]) << c << ", " << t;
  }

  // Two components of the three channels, as ica_batch writes them.
  write_file(scratch.path / "A_1.txt", "3 2\n1 0\n0 2\n1 1\n");
  // A has a row for each channel and a column for each component, W the other way round. With
  // these numbers W A is exactly the 2 x 2 identity, which the program requires of a pair.
  write_file(scratch.path / "W_1.txt", "2 3\n1 0 0\n0 0.5 0\n");
  run = convert(scratch.path,
                {"--like=rec.set", "--mixing=A_1.txt", "--unmixing=W_1.txt", "X_1.txt", "ica.set"});
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.console,
            "X_1.txt -> ica.set: 3 channels x 6 samples in uV at 256 Hz (Fp1, Fp2, Cz)\n");
  std::size_t rows = 0;
  std::size_t cols = 0;
  // The numbers come out column by column: the columns of W are (1, 0), (0, 0.5) and (0, 0), and
  // those of A below are (1, 0, 1) and (0, 2, 1). Reading them by rows would look like a
  // transposed matrix.
  EXPECT_EQ(eeglab_numbers(scratch.path / "ica.set", "icaweights", rows, cols),
            (std::vector<double>{1, 0, 0, 0.5, 0, 0}));
  EXPECT_EQ(eeglab_numbers(scratch.path / "ica.set", "icawinv", rows, cols),
            (std::vector<double>{1, 0, 1, 0, 2, 1}));
  // Indices count from 0, and angle brackets mark a numeric field where text stands bare. X_1.txt
  // has no channel positions or events, so both fields can only come from rec.set through --like.
  // "S  1" is second here but third by onset in events.csv: the data set's events are not sorted
  // by onset.
  EXPECT_EQ(eeglab_element_field(scratch.path / "ica.set", "chanlocs", 2, "theta"), "<60>");
  EXPECT_EQ(eeglab_element_field(scratch.path / "ica.set", "event", 1, "type"), "S  1");
  run = convert(scratch.path, {"ica.set", "back.txt"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(read_file(scratch.path / "back.txt"), read_file(scratch.path / "X_1.txt"));

  // A and W of two separations (here, each other's transposes) leave the output as it was.
  write_file(scratch.path / "W_2.txt", "2 3\n0 1 0\n1 0 0\n");
  // Here W A is (0, 2; 1, 0), which differs from the identity by 1 on the diagonal and by up to 2
  // off it, the figure in the message. The sizes fit, so only the product gives the mismatch away.
  const std::string before = read_file(scratch.path / "ica.set");
  run = convert(scratch.path,
                {"--rate=256", "--mixing=A_1.txt", "--unmixing=W_2.txt", "X_1.txt", "ica.set"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.errors,
            "ica_convert: A_1.txt and W_2.txt are not of one separation: W A differs from the "
            "identity by up to 2 (written with too few decimals, or by two separations)\n");
  EXPECT_EQ(read_file(scratch.path / "ica.set"), before);
}

// Two records of 8 samples, one second apart by their time-keeping annotations, give 8 Hz. The new
// matrix has the same 16 samples, and --like supplies the rest.
TEST(EeglabConversion, EventsOfAnEdfPlusRecordingGoIntoTheDataSet) {
  ScratchDirectory scratch;
  EdfFixture fixture;
  fixture.reserved = "EDF+C";
  std::vector<long> fz;
  for (int i = 0; i < 16; ++i) fz.push_back(10 * i);
  // The literal is split after \x15 because the digits that follow would otherwise be read as part
  // of the hex escape. The s suffix keeps the zero bytes that end each annotation; a plain C
  // string would stop at the first.
  fixture.signals = {
      {"Fz", "uV", "-3276.8", "3276.7", -32768, 32767, 8, fz},
      {"EDF Annotations", "", "-1", "1", -32768, 32767, 30,
       edf_annotation_samples({"+0\x14\x14\0+0.5\x15"
                               "0.25\x14Stimulus/S  1\x14\0"s,
                               "+1\x14\x14\0"s},
                              30)},
  };
  write_file(scratch.path / "rec.edf", edf_fixture(fixture));
  write_file(scratch.path / "clean.txt",
             "1 16\n" + std::string("1 2 3 4 5 6 7 8 ") + "9 10 11 12 13 14 15 16\n");
  const ProgramRun run = convert(scratch.path, {"--like=rec.edf", "clean.txt", "clean.set"});
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.exit_status, 0);
  const fs::path out = scratch.path / "clean.set";
  // The stimulus is event 0, so the annotation that only keeps the record's time has not become an
  // event.
  EXPECT_EQ(eeglab_element_field(out, "event", 0, "type"), "Stimulus/S  1");
  // Seconds become samples counted from 1: 0.5 s * 8 Hz + 1 = 5. The duration has no such offset:
  // 0.25 s * 8 Hz = 2.
  EXPECT_EQ(eeglab_element_field(out, "event", 0, "latency"), "<5>");
  EXPECT_EQ(eeglab_element_field(out, "event", 0, "duration"), "<2>");
  EXPECT_EQ(eeglab_element_field(out, "chanlocs", 0, "labels"), "Fz");
  std::size_t rows = 0;
  std::size_t cols = 0;
  EXPECT_EQ(eeglab_numbers(out, "srate", rows, cols), std::vector<double>{8});
  // The last value is 16 from clean.txt; the recording itself ends at 150 steps of 0.1 uV, which
  // is 15. at() throws if there are too few numbers, where [] would read past the end.
  EXPECT_EQ(eeglab_numbers(out, "data", rows, cols).at(15), 16);
}

TEST(EeglabConversion, DecompositionOptionsBelongToDataSetOutput) {
  ScratchDirectory scratch;
  write_file(scratch.path / "X_1.txt", "1 3\n1 2 3\n");
  write_file(scratch.path / "A_1.txt", "1 1\n2\n");
  write_file(scratch.path / "W_1.txt", "1 1\n0.5\n");
  // The files themselves are a valid pair, since 0.5 * 2 = 1, so each refusal is due to the
  // options alone.
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{"--rate=8", "--mixing=A_1.txt", "--unmixing=W_1.txt", "X_1.txt", "out.edf"},
       "--mixing applies to .set output, and 'out.edf' is none"},
      {{"--unmixing=W_1.txt", "X_1.txt", "out.txt"},
       "--unmixing applies to .set output, and 'out.txt' is none"},
      {{"--rate=8", "--mixing=A_1.txt", "X_1.txt", "out.set"},
       "a decomposition needs both --mixing=A and --unmixing=W"},
      {{"--rate=8", "--unmixing=W_1.txt", "X_1.txt", "out.set"},
       "a decomposition needs both --mixing=A and --unmixing=W"},
      {{"--like=X_1.txt", "X_1.txt", "out.set"},
       "--like needs a recording (.edf .bdf .gdf .vhdr .set), not 'X_1.txt'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const ProgramRun run = convert(scratch.path, c.arguments);
    EXPECT_EQ(run.exit_status, 2);
    // Only the first line of the error output is compared, so text after it may change freely. If
    // there is no line break, find gives npos and the whole text is compared.
    EXPECT_EQ(run.errors.substr(0, run.errors.find('\n')), std::string("ica_convert: ") + c.error);
    EXPECT_FALSE(fs::exists(scratch.path / "out.set"));
    EXPECT_FALSE(fs::exists(scratch.path / "out.edf"));
  }
  // Of the data's channels only.
  write_file(scratch.path / "A_2.txt", "2 1\n2\n1\n");
  // W A is 0.5 * 2 + 0 * 1 = 1, so this pair passes as one separation and is refused only for its
  // channel count. That takes reading the files, hence status 1 and not 2.
  write_file(scratch.path / "W_2.txt", "1 2\n0.5 0\n");
  const ProgramRun run = convert(
      scratch.path, {"--rate=8", "--mixing=A_2.txt", "--unmixing=W_2.txt", "X_1.txt", "out.set"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.errors, "ica_convert: A_2.txt decomposes 2 channels, X_1.txt has 1\n");
  EXPECT_FALSE(fs::exists(scratch.path / "out.set"));
}

}  // namespace

}  // namespace ica
