// ica_convert end to end: the real program in a scratch directory, its round trips between the
// formats, its refusals (exit status 1, the file and position named, nothing written, a previous
// output kept) and its command line (exit status 2).
#include <gtest/gtest.h>
#include <matio.h>
#include <sndfile.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "formats/audio_file.h"
#include "formats/mat_file.h"
#include "support/format_fixtures.h"
#include "support/mixtures.h"
#include "support/program_run.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

// Runs the converter binary as a separate process in a fresh scratch directory, so operands and
// messages carry bare relative names. Inputs come from literal strings or fixture writers, and
// outputs are read back and compared byte for byte or value by value, with audio allowed a
// difference of one step. Successful runs go through expect_converted, which checks status,
// warning and report together; runs that must fail call convert directly and check the streams
// themselves. The refusals and the command-line errors are tables of cases, each case in its own
// directory, with a directory listing that exposes stray files.
ProgramRun convert(const fs::path& directory, const std::vector<std::string>& arguments,
                   RunAs user = RunAs::test_user) {
  return run_program(ICA_CONVERT_PATH, directory, "", arguments, user);
}

// Runs a conversion that must succeed, with its report line on standard output.
void expect_converted(const fs::path& directory, const std::vector<std::string>& arguments,
                      const std::string& report, const std::string& warning = "") {
  // The joined arguments become the trace of a failure, so a failed check inside this helper still
  // tells which command was run.
  std::string shown;
  for (const std::string& argument : arguments) shown += " " + argument;
  SCOPED_TRACE("ica_convert" + shown);
  const ProgramRun run = convert(directory, arguments);
  EXPECT_EQ(run.exit_status, 0);
  // With no warning given, standard error must be empty, so an unexpected warning fails the test
  // as well as a missing one.
  EXPECT_EQ(run.errors, warning.empty() ? "" : "ica_convert: warning: " + warning + "\n");
  EXPECT_EQ(run.console, report);
}

// The warning of a matrix of more rows than columns.
std::string orientation_warning(const std::string& file, int rows, int columns) {
  // The text starts with the input's name, not the output's: 3 rows and 2 columns of samples.csv
  // give "samples.csv: 3 channels x 2 samples: more channels than samples; ...". The "ica_convert:
  // warning: " in front is added by expect_converted.
  return file + ": " + std::to_string(rows) + " channels x " + std::to_string(columns) +
         " samples: more channels than samples; if its rows are samples (as numpy and pandas lay "
         "them out), convert it with --transpose";
}

// Builds the exact bytes expected of a little-endian float64 .npy file in C order. The values go
// in row by row, and there must be rows * cols of them: nothing here compares the count with the
// shape.
std::string npy_doubles(int rows, int cols, const std::vector<double>& row_major) {
  return npy_file("{'descr': '<f8', 'fortran_order': False, 'shape': (" + std::to_string(rows) +
                      ", " + std::to_string(cols) + "), }",
                  packed_doubles(row_major));
}

TEST(IcaConvert, TextToNpyAndBackGivesTheSameValues) {
  ScratchDirectory scratch;
  // The values probe precision and spelling: 1e39 lies beyond float32 and would turn into infinity
  // on a detour through it, -0 has a sign to keep, and .5 has no leading zero. The output's
  // extension in capitals must select the format all the same.
  write_file(scratch.path / "X_1.txt", "2 3\n0.1 -2.5e-7 3\n1e39 -0 .5\n");
  expect_converted(scratch.path, {"X_1.txt", "x.NPY"},
                   "X_1.txt -> x.NPY: 2 channels x 3 samples\n");
  // Comparing bytes also checks the sign of zero, since -0.0 == 0.0 would hold between doubles,
  // and it pins the header's exact layout.
  EXPECT_EQ(read_file(scratch.path / "x.NPY"),
            npy_doubles(2, 3, {0.1, -2.5e-7, 3, 1e39, -0.0, 0.5}));
  expect_converted(scratch.path, {"x.NPY", "back.txt"},
                   "x.NPY -> back.txt: 2 channels x 3 samples\n");
  // The values survive but not their spelling: -2.5e-7 comes back as -2.5e-07, 1e39 as 1e+39 and
  // .5 as 0.5.
  EXPECT_EQ(read_file(scratch.path / "back.txt"), "2 3\n0.1 -2.5e-07 3\n1e+39 -0 0.5\n");
}

TEST(IcaConvert, NpyFloat64ThroughTextIsBitExact) {
  // A fixed seed gives the same 1000 values in each run, so a failure can be repeated.
  std::mt19937_64 random(17);
  std::vector<double> values;
  while (values.size() < 4 * 250) values.push_back(random_finite_double(random));
  ScratchDirectory scratch;
  const std::string original = npy_doubles(4, 250, values);
  write_file(scratch.path / "in.npy", original);
  expect_converted(scratch.path, {"in.npy", "t.txt"},
                   "in.npy -> t.txt: 4 channels x 250 samples\n");
  expect_converted(scratch.path, {"t.txt", "out.npy"},
                   "t.txt -> out.npy: 4 channels x 250 samples\n");
  // EXPECT_TRUE on the comparison, instead of EXPECT_EQ, keeps a failure from printing thousands
  // of bytes of binary data.
  EXPECT_TRUE(read_file(scratch.path / "out.npy") == original);
  // The listing also shows that no temporary file stays behind after a successful conversion.
  EXPECT_EQ(directory_entries(scratch.path),
            (std::vector<std::string>{"in.npy", "out.npy", "t.txt"}));
}

TEST(IcaConvert, CsvAndTextInBothLayouts) {
  ScratchDirectory scratch;
  // By default a CSV row is one sample, so three data lines of two fields turn into 2 channels x 3
  // samples, and the header line supplies the channel names in the report.
  write_file(scratch.path / "samples.csv", "left,right\n0.1,2\n-3,4e-300\n5,6\n");
  expect_converted(scratch.path, {"samples.csv", "x.txt"},
                   "samples.csv -> x.txt: 2 channels x 3 samples (left, right)\n");
  EXPECT_EQ(read_file(scratch.path / "x.txt"), "2 3\n0.1 -3 5\n2 4e-300 6\n");
  // A text matrix has no channel names, so the way back numbers them: left and right return as
  // channel_1 and channel_2. CSV lines end in CR LF.
  expect_converted(scratch.path, {"x.txt", "again.csv"},
                   "x.txt -> again.csv: 2 channels x 3 samples\n");
  EXPECT_EQ(read_file(scratch.path / "again.csv"),
            "channel_1,channel_2\r\n0.1,2\r\n-3,4e-300\r\n5,6\r\n");

  // With rows as channels the same file is 3 x 2 and draws the orientation warning. The names left
  // and right head columns, which are samples now, so the report leaves them out.
  expect_converted(scratch.path, {"--channels-in-rows", "samples.csv", "rows.txt"},
                   "samples.csv -> rows.txt: 3 channels x 2 samples\n",
                   orientation_warning("samples.csv", 3, 2));
  EXPECT_EQ(read_file(scratch.path / "rows.txt"), "3 2\n0.1 2\n-3 4e-300\n5 6\n");
  // The option stands after the operands here and must still count. The warning names rows.txt,
  // because it concerns the matrix as read.
  expect_converted(scratch.path, {"rows.txt", "rows.csv", "--channels-in-rows"},
                   "rows.txt -> rows.csv: 3 channels x 2 samples\n",
                   orientation_warning("rows.txt", 3, 2));
  // Channels in rows are written without a header line, so the first line is already data.
  EXPECT_EQ(read_file(scratch.path / "rows.csv"), "0.1,2\r\n-3,4e-300\r\n5,6\r\n");
}

TEST(IcaConvert, WavThroughTextIsWithinOneQuantisationStep) {
  std::mt19937 random(23);
  std::vector<std::vector<short>> channels(2, std::vector<short>(500));
  for (auto& channel : channels) {
    // The samples range from -30000 to 29999. The remainder is made an int before the subtraction
    // because the generator's type is unsigned and would wrap below zero.
    for (short& sample : channel)
      sample = static_cast<short>(static_cast<int>(random() % 60000) - 30000);
  }
  // This sample is the peak, above the 30000 the others can reach, and so fixes the scale in the
  // reports: read as 32767/32768, it is brought to 1 by 32768/32767 = 1.000030518509476. Another
  // peak would change that number.
  channels[0][10] = 32767;
  ScratchDirectory scratch;
  // The helper returns a fault text, empty on success. Without the input file nothing below could
  // run, hence ASSERT.
  ASSERT_EQ(
      write_audio_file(scratch.path / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, channels),
      "");
  expect_converted(scratch.path, {"in.wav", "x.txt"},
                   "in.wav -> x.txt: 2 channels x 500 samples\n");
  // The text keeps no rate: it is named again.
  expect_converted(scratch.path, {"--rate=16000", "x.txt", "out.wav"},
                   "x.txt -> out.wav: 2 channels x 500 samples at 16000 Hz, scaled by "
                   "1.000030518509476\n");
  int rate = 0;
  const std::vector<std::vector<short>> back = read_audio_file(scratch.path / "out.wav", rate);
  EXPECT_EQ(rate, 16000);
  // The channel and sample counts are asserted before the loops index into the result, since a
  // short file would otherwise be read past its end.
  ASSERT_EQ(back.size(), 2u);
  for (int c = 0; c < 2; ++c) {
    ASSERT_EQ(back[c].size(), 500u);
    for (int i = 0; i < 500; ++i)
      ASSERT_LE(std::abs(back[c][i] - channels[c][i]), 1) << c << ", " << i;
  }
  // Audio to audio keeps the input's rate unless --rate names another.
  expect_converted(scratch.path, {"in.wav", "copy.flac"},
                   "in.wav -> copy.flac: 2 channels x 500 samples at 16000 Hz, scaled by "
                   "1.000030518509476\n");
  read_audio_file(scratch.path / "copy.flac", rate);
  EXPECT_EQ(rate, 16000);
}

TEST(IcaConvert, MatVariablesInAndOut) {
  ScratchDirectory scratch;
  // MATLAB data lies column by column, so 0.1, 3, -2, 4 is the matrix with rows 0.1 -2 and 3 4.
  // The text variable comes first and must be passed over in favour of the one numeric matrix.
  write_mat_fixture(scratch.path / "in.mat",
                    {{"label", MatFixture::text},
                     {"recording", MatFixture::double_matrix, 2, 2, {0.1, 3, -2, 4}}},
                    MAT_FT_MAT5);
  expect_converted(scratch.path, {"in.mat", "x.txt"}, "in.mat -> x.txt: 2 channels x 2 samples\n");
  EXPECT_EQ(read_file(scratch.path / "x.txt"), "2 2\n0.1 -2\n3 4\n");
  expect_converted(scratch.path, {"x.txt", "default.mat"},
                   "x.txt -> default.mat: 2 channels x 2 samples\n");
  // Without --variable the matrix is stored under the default name, and reading it by that name
  // gives no fault.
  EXPECT_EQ(read_mat((scratch.path / "default.mat").string(), kDefaultMatVariable).fault, "");
  expect_converted(scratch.path, {"--variable", "S_1", "x.txt", "named.MAT"},
                   "x.txt -> named.MAT: 2 channels x 2 samples\n");
  const MatrixText named = read_mat((scratch.path / "named.MAT").string(), "S_1");
  ASSERT_EQ(named.fault, "");
  // An element off the diagonal tells the matrix from its transpose, which would have -2 here.
  EXPECT_EQ(named.matrix(1, 0), 3.0);
  // --variable names the variable to write when the output is a .mat file and the one to read when
  // the input is. The two runs also cover both spellings, with a space and with an equals sign.
  expect_converted(scratch.path, {"--variable=S_1", "named.MAT", "y.txt"},
                   "named.MAT -> y.txt: 2 channels x 2 samples\n");
  EXPECT_EQ(read_file(scratch.path / "y.txt"), read_file(scratch.path / "x.txt"));
}

// Every refusal: exit status 1, the file, the place and the reason on standard error, nothing on
// standard output, no file written and an existing output left as it was.
TEST(IcaConvert, RefusalsWriteNothing) {
  // Six doubles take 48 bytes, the size that six '<c8' elements of 8 bytes also need. In the dtype
  // case the data therefore fits the shape, and the dtype is the one reason to refuse.
  const std::string six = packed_doubles({1, 2, 3, 4, 5, 6});
  // The .npy header text starts at byte 10, after the magic string, the version and the length,
  // and its 118 bytes would end at byte 128; cut to 50 bytes, the file stops inside it. In the
  // dtype case, "{'descr': " takes 10 characters more, so the dtype is reported at byte 20.
  const std::string npy = npy_doubles(2, 3, {1, 2, 3, 4, 5, 6});
  std::string mat;
  {
    ScratchDirectory fixtures;
    write_mat_fixture(
        fixtures.path / "in.mat",
        {{"data", MatFixture::double_matrix, 1, 2, {1, 2}}, {"label", MatFixture::text}},
        MAT_FT_MAT5);
    // The bytes are kept in a string because the directory lasts only for this block. The file's
    // header takes 128 bytes and the first variable 72, so the text variable starts at byte 200,
    // the position the cut-short case expects.
    mat = read_file(fixtures.path / "in.mat");
  }
  std::string wav;
  {
    ScratchDirectory fixtures;
    ASSERT_EQ(write_audio_file(fixtures.path / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000,
                               {std::vector<short>(500, 7)}),
              "");
    // Cut to 100 bytes, the file keeps 56 after its 44-byte header, which is 28 mono frames of 2
    // bytes: the frame number the message gives against the 500 promised.
    wav = read_file(fixtures.path / "in.wav");
  }
  struct Case {
    const char* name;
    // An empty name means that no input is written, for cases whose input is missing or is one of
    // the directories made for each case.
    std::string input_name;
    std::string input;  // written as the input file unless empty
    std::vector<std::string> arguments;
    // Matched as the beginning of the line, so a message may stop before a part that varies, such
    // as the end of a temporary file's name.
    std::string message;  // standard error, after "ica_convert: "
    // Cases that rest on file permissions need an unprivileged user, since root may write
    // regardless of the permission bits.
    RunAs user = RunAs::test_user;
  };
  // Except for the input file, each case gets the same surroundings from the loop below. A row
  // that names sub.npy, link.txt, fifo.txt, locked.txt or closed relies on those being made there
  // under these exact names.
  const std::vector<Case> cases = {
      {"truncated .npy header",
       "in.npy",
       npy.substr(0, 50),
       {"in.npy", "out.txt"},
       "in.npy: byte 50: file ends inside the header, which promises 118 bytes from byte 10"},
      {"unsupported dtype",
       "in.npy",
       npy_file("{'descr': '<c8', 'fortran_order': False, 'shape': (2, 3), }", six),
       {"in.npy", "out.txt"},
       "in.npy: byte 20: unsupported dtype '<c8' (complex numbers); a matrix takes float32, "
       "float64 or 8- to 64-bit integers"},
      {"ragged CSV",
       "in.csv",
       "a,b\n1,2\n3\n",
       {"in.csv", "out.txt"},
       "in.csv: line 3, field 2: row ends after 1 field where line 1 has 2 (ragged rows)"},
      {"malformed text",
       "in.txt",
       "2 2\n1 2\n3 x\n",
       {"in.txt", "out.npy"},
       "in.txt: value 4 (row 2, column 2) is not a number"},
      {"empty matrix",
       "in.txt",
       "0 3\n",
       {"in.txt", "out.npy"},
       "in.txt: the matrix is empty: there is nothing to convert"},
      {"missing input",
       "",
       "",
       {"missing.txt", "out.npy"},
       "missing.txt: cannot open: No such file or directory"},
      {"input is a directory",
       "",
       "",
       {"sub.npy", "out.txt"},
       "sub.npy: cannot read: is a directory"},
      {"missing .mat input",
       "",
       "",
       {"missing.mat", "out.txt"},
       "missing.mat: cannot open: No such file or directory"},
      {".mat input is a directory",
       "",
       "",
       {"sub.mat", "out.txt"},
       "sub.mat: cannot read: is a directory"},
      {"output is a directory",
       "in.txt",
       "1 1\n5\n",
       {"in.txt", "sub.npy"},
       "sub.npy: is a directory"},
      {"output is a link",
       "in.txt",
       "1 1\n5\n",
       {"in.txt", "link.txt"},
       "link.txt: is a symbolic link; it is left as it is"},
      {"output is a dangling link",
       "in.txt",
       "1 1\n5\n",
       {"in.txt", "dangling.txt"},
       "dangling.txt: is a symbolic link; it is left as it is"},
      {"output is a FIFO",
       "in.txt",
       "1 1\n5\n",
       {"in.txt", "fifo.txt"},
       "fifo.txt: is not a regular file; it is left as it is"},
      {".mat input cut short",
       "cut.mat",
       mat.substr(0, mat.size() - 5),
       {"cut.mat", "out.npy"},
       "cut.mat: byte " + std::to_string(mat.size() - 5) +
           ": the file ends inside the element at byte 200, which states 64 bytes: it is cut "
           "short"},  // the second variable, the text
      {"WAV input cut short",
       "cut.wav",
       wav.substr(0, 100),
       {"cut.wav", "out.npy"},
       "cut.wav: frame 28: the header promises 500 frames, the file holds 28: it is cut short"},
      {"too many channels for FLAC",
       "in.txt",
       "9 1\n1\n2\n3\n4\n5\n6\n7\n8\n9\n",
       {"--rate", "8000", "in.txt", "out.flac"},
       "out.flac: libsndfile cannot write 9 channels at 8000 Hz as 16-bit FLAC"},
      {"read-only output",
       "in.txt",
       "1 1\n5\n",
       {"in.txt", "locked.txt"},
       "locked.txt: exists and is not writable; it is left as it is",
       RunAs::unprivileged_user},
      {"no temporary file can be created",
       "in.txt",
       "1 1\n5\n",
       {"in.txt", "closed/out.txt"},
       "closed/out.txt: cannot create the temporary file closed/out.txt.partial-",
       RunAs::unprivileged_user},
  };
  // Holds the reason why no unprivileged user can be used, or nothing if one can. It is asked once
  // and decides both the cases passed over and the skip at the end.
  const std::string unavailable = unprivileged_user_unavailable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Passes over this case alone: GTEST_SKIP here would return from the test and drop the cases
    // that follow.
    if (c.user == RunAs::unprivileged_user && !unavailable.empty()) continue;
    ScratchDirectory scratch;
    if (!c.input_name.empty()) write_file(scratch.path / c.input_name, c.input);
    write_file(scratch.path / "out.txt", "earlier output\n");
    fs::create_directory(scratch.path / "sub.npy");
    fs::create_directory(scratch.path / "sub.mat");
    write_file(scratch.path / "locked.txt", "locked\n");
    // Read permission alone, so that the unprivileged user may not write to the file even as its
    // owner.
    fs::permissions(scratch.path / "locked.txt", fs::perms::owner_read);
    fs::create_directory(scratch.path / "closed");
    // The link leads to out.txt, so output written through it would show as changed contents
    // there.
    fs::create_symlink("out.txt", scratch.path / "link.txt");
    // Writing through this link would create nowhere.txt, which the listing after the run would
    // reveal.
    fs::create_symlink("nowhere.txt", scratch.path / "dangling.txt");
    // Opening a FIFO for writing waits for a reader, and there is none here. The program has to
    // look at the file's type first, or this case would hang.
    ASSERT_EQ(::mkfifo((scratch.path / "fifo.txt").c_str(), 0644), 0);
    if (c.user == RunAs::unprivileged_user) hand_to_unprivileged_user(scratch.path);
    // Read and search permission without write: the directory can be listed and entered, but its
    // owner can create nothing in it, not even a temporary file.
    fs::permissions(scratch.path / "closed", fs::perms::owner_read | fs::perms::owner_exec);
    // Taken once the surroundings are complete, so that any difference afterwards comes from the
    // run.
    const std::vector<std::string> before = directory_entries(scratch.path);

    const ProgramRun run = convert(scratch.path, c.arguments, c.user);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.console, "");
    // rfind with position 0 can match only at the start, so this tests for a prefix without
    // searching the rest.
    EXPECT_EQ(run.errors.rfind("ica_convert: " + c.message, 0), 0u) << run.errors;
    // One newline means one line: a refusal brings neither a second message nor the usage text
    // that follows a command-line error.
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_EQ(directory_entries(scratch.path), before);
    // The listing of the scratch directory does not descend into subdirectories, so closed is
    // looked into separately.
    EXPECT_TRUE(directory_entries(scratch.path / "closed").empty());
    EXPECT_EQ(read_file(scratch.path / "out.txt"), "earlier output\n");
    EXPECT_EQ(read_file(scratch.path / "locked.txt"), "locked\n");
    // A file renamed onto the link would keep the name in the listing but no longer be a link, and
    // reading the link would then fail. The same holds for the dangling one.
    EXPECT_EQ(fs::read_symlink(scratch.path / "link.txt"), "out.txt");
    EXPECT_EQ(fs::read_symlink(scratch.path / "dangling.txt"), "nowhere.txt");
    // The type is checked because a regular file put in place of the FIFO would have the same name
    // in the listing.
    EXPECT_TRUE(fs::is_fifo(scratch.path / "fifo.txt"));
  }
  // Comes after the loop, so the cases that need no special user have been checked before the test
  // is reported as skipped with the reason.
  if (!unavailable.empty()) GTEST_SKIP() << "cases as an unprivileged user: " << unavailable;
}

TEST(IcaConvert, ConvertedFileReplacesTheOutput) {
  ScratchDirectory scratch;
  write_file(scratch.path / "in.txt", "1 2\n1 2\n");
  write_file(scratch.path / "out.csv", "earlier output\n");
  expect_converted(scratch.path, {"in.txt", "out.csv"},
                   "in.txt -> out.csv: 1 channel x 2 samples\n");
  // The whole contents are compared, so nothing of the earlier output may remain.
  EXPECT_EQ(read_file(scratch.path / "out.csv"), "channel_1\r\n1\r\n2\r\n");
  EXPECT_EQ(directory_entries(scratch.path), (std::vector<std::string>{"in.txt", "out.csv"}));
  // A new file is created with the permissions the umask leaves, not those of a temporary file.
  expect_converted(scratch.path, {"in.txt", "new.npy"},
                   "in.txt -> new.npy: 1 channel x 2 samples\n");
  struct stat info;
  ASSERT_EQ(::stat((scratch.path / "new.npy").c_str(), &info), 0);
  // umask can be read only by setting it, so it is set to 0 and put back at once. The program
  // inherits the same mask from this process.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a mask of 022, for example, the new file must have mode 0644.
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST(IcaConvert, CommandLineErrorsExitWithTwo) {
  // Each command-line error ends with these two lines, and the comparison below is exact, so a
  // change to either line has to be made here too.
  const std::string try_help =
      "Usage: ica_convert [OPTION]... IN OUT\n"
      "Try 'ica_convert --help' for more information.\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // Of the files named, only in.txt exists. Rows with in.wav or in.mat still expect status 2,
  // which shows that the command line is judged before an input is opened. In -xh the bad letter
  // comes before the h and wins over the help, and after -- even --help is an operand.
  const std::vector<Case> cases = {
      {{}, "missing operands IN and OUT"},
      {{"in.txt"}, "missing operand OUT after 'in.txt'"},
      {{"in.txt", "out.npy", "third.csv"}, "extra operand 'third.csv'"},
      {{"in.txt", "out.xls"},
       "cannot tell the format of 'out.xls' from its extension (known: .txt .csv .npy .mat .edf "
       ".bdf .gdf .vhdr .set .wav "
       ".flac .ogg .oga .opus .mp3 .aiff .aif .au .snd .caf .w64 .rf64)"},
      {{"in", "out.txt"},
       "cannot tell the format of 'in' from its extension (known: .txt .csv "
       ".npy .mat .edf .bdf .gdf .vhdr .set .wav .flac .ogg .oga .opus .mp3 .aiff .aif .au .snd "
       ".caf "
       ".w64 .rf64)"},
      {{"in.txt", "out.wav"}, "audio output needs --rate HZ: 'in.txt' has no sample rate"},
      {{"--rate", "8000", "in.wav", "out.txt"},
       "--rate applies to audio and recording output, and 'out.txt' is neither"},
      {{"--rate=0", "in.txt", "out.wav"},
       "invalid sample rate '0': --rate needs a whole number of hertz, at least 1"},
      {{"--rate", "44.1k", "in.txt", "out.wav"},
       "invalid sample rate '44.1k': --rate needs a whole number of hertz, at least 1"},
      {{"in.txt", "out.wav", "--rate"}, "option '--rate' requires an argument"},
      {{"--variable", "X", "in.txt", "out.npy"},
       "--variable applies to .mat files, and neither 'in.txt' nor 'out.npy' is one"},
      {{"--variable", "2x", "in.txt", "out.mat"},
       "invalid variable name '2x': MATLAB names are a letter, then letters, digits or "
       "underscores, 63 at most"},
      {{"--variable=", "in.mat", "out.txt"}, "--variable needs a name"},
      {{"--channels-in-rows", "in.txt", "out.npy"},
       "--channels-in-rows applies to CSV files, and neither 'in.txt' nor 'out.npy' is one"},
      {{"--frobnicate", "in.txt", "out.npy"}, "unrecognized option '--frobnicate'"},
      {{"-C", "missing", "in.txt", "out.npy"},
       "cannot change to missing: No such file or directory"},
      {{"-x", "in.txt", "out.npy"}, "invalid option -- 'x'"},
      {{"-xh"}, "invalid option -- 'x'"},
      {{"--help=yes"}, "option '--help' doesn't allow an argument"},
      {{"--v", "in.txt", "out.npy"},
       "option '--v' is ambiguous; possibilities: '--variable' '--version'"},
      {{"--", "--help", "out.txt"},
       "cannot tell the format of '--help' from its extension (known: "
       ".txt .csv .npy .mat .edf .bdf .gdf .vhdr .set .wav .flac .ogg .oga .opus .mp3 .aiff "
       ".aif .au .snd .caf .w64 .rf64)"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += " " + argument;
    SCOPED_TRACE("ica_convert" + shown);
    ScratchDirectory scratch;
    // A valid input is present, so the rows that use it can fail for nothing but their arguments.
    write_file(scratch.path / "in.txt", "1 1\n1\n");
    const ProgramRun run = convert(scratch.path, c.arguments);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.console, "");
    EXPECT_EQ(run.errors, "ica_convert: " + c.message + "\n" + try_help);
    EXPECT_EQ(directory_entries(scratch.path), std::vector<std::string>{"in.txt"});
  }
}

// -C takes both operands from the directory it names, as a run started there would.
TEST(IcaConvert, DirectoryOptionConvertsThere) {
  ScratchDirectory scratch;
  fs::create_directory(scratch.path / "data");
  write_file(scratch.path / "data" / "X_1.txt", "1 2\n0.5 -1\n");
  // The option is given once in its short form before the operands and once in its long form
  // between them.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-C", "data", "X_1.txt", "x.csv"},
        std::vector<std::string>{"X_1.txt", "--directory=data", "y.csv"}}) {
    // Both argument lists must end with the output's name, which the report and the comparison
    // take from here.
    const std::string output = arguments.back();
    SCOPED_TRACE(output);
    expect_converted(scratch.path, arguments, "X_1.txt -> " + output + ": 1 channel x 2 samples\n");
    // y.csv is compared with the x.csv of the first pass, so the two lists have to stay in this
    // order.
    EXPECT_EQ(read_file(scratch.path / "data" / output),
              read_file(scratch.path / "data" / "x.csv"));
  }
  // Nothing but data lies in the starting directory, so neither output was written there.
  EXPECT_EQ(directory_entries(scratch.path), std::vector<std::string>{"data"});
}

// -q leaves out the report line alone: the file is written as without it, and a refusal is told.
TEST(IcaConvert, QuietLeavesOutTheReportOnly) {
  ScratchDirectory scratch;
  write_file(scratch.path / "X_1.txt", "2 2\n1 2\n3 4\n");
  // This run without the option provides the file that the quiet outputs are compared with.
  expect_converted(scratch.path, {"X_1.txt", "loud.csv"},
                   "X_1.txt -> loud.csv: 2 channels x 2 samples\n");
  for (const char* quiet : {"-q", "--quiet"}) {
    SCOPED_TRACE(quiet);
    // The empty report requires standard output to be empty. The second pass writes over the
    // quiet.csv of the first.
    expect_converted(scratch.path, {quiet, "X_1.txt", "quiet.csv"}, "");
    EXPECT_EQ(read_file(scratch.path / "quiet.csv"), read_file(scratch.path / "loud.csv"));
    const ProgramRun refused = convert(scratch.path, {quiet, "missing.txt", "out.csv"});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.console, "");
    EXPECT_TRUE(contains(refused.errors, "ica_convert: missing.txt: cannot open"))
        << refused.errors;
  }
}

TEST(IcaConvert, AFifoInputIsRefusedAtOnce) {
  ScratchDirectory scratch;
  write_file(scratch.path / "x.txt", "1 3\n1 2 3\n");
  // Opening a FIFO for reading waits for a writer, and none comes, so a reader that opened its
  // input before checking the type would hang here. Several formats are tried so that the check is
  // proved for each extension listed.
  for (const std::string extension : {"txt", "csv", "npy", "mat", "wav", "edf", "bdf", "gdf"}) {
    SCOPED_TRACE(extension);
    const std::string input = "fifo." + extension;
    ASSERT_EQ(::mkfifo((scratch.path / input).c_str(), 0644), 0);
    ProgramRun run = convert(scratch.path, {input, "out.csv"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors, "ica_convert: " + input + ": cannot read: not a regular file\n");
    // The recording given to --like is an input too and must be refused in the same way, although
    // the matrix itself is an ordinary file. The output takes the recording's extension.
    if (extension == "edf" || extension == "bdf") {
      run = convert(scratch.path, {"--like=" + input, "x.txt", "out." + extension});
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_EQ(run.errors, "ica_convert: " + input + ": cannot read: not a regular file\n");
    }
  }
  EXPECT_FALSE(fs::exists(scratch.path / "out.csv"));
}

TEST(IcaConvert, HelpVersionAndAbbreviations) {
  ScratchDirectory scratch;
  // The unknown option after it must not matter: help is given as soon as its option is met, with
  // status 0. --he is an abbreviation that fits no other option.
  for (const char* help : {"--help", "-h", "--he"}) {
    const ProgramRun run = convert(scratch.path, {help, "--frobnicate"});
    EXPECT_EQ(run.exit_status, 0) << help;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.console.rfind("Usage: ica_convert [OPTION]... IN OUT\n", 0), 0u);
    for (const char* part : {"  -h, --help ", "      --version ", "      --channels-in-rows\n",
                             "      --variable=NAME ", "      --rate=HZ ", "Exit status:\n  0 ",
                             "\n  1 ", "\n  2  command-line error\n", "ica_convert(1)",
                             "  -C, --directory=DIR ", "  -q, --quiet "}) {
      EXPECT_TRUE(contains(run.console, part)) << part;
    }
    // The help lists the audio extensions the converter knows, all of them.
    EXPECT_TRUE(contains(run.console, "\n  audio  " + audio_extensions() + "\n"));
    std::istringstream lines(run.console);
    // Each line of the help has to fit a terminal of 80 columns.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  }
  const ProgramRun version = convert(scratch.path, {"--version"});
  EXPECT_EQ(version.exit_status, 0);
  // The project version is joined to the literal at compile time. Only the beginning is compared,
  // because the version of IT++ follows it.
  EXPECT_EQ(version.console.rfind("ica_convert " ICA_PROJECT_VERSION "\nBuilt against IT++ ", 0),
            0u);
  EXPECT_TRUE(contains(version.console, "License GPLv3+"));
  // Checked before in.csv is written, while the directory must still be empty after the help and
  // version runs.
  EXPECT_TRUE(directory_entries(scratch.path).empty());

  write_file(scratch.path / "in.csv", "1,2\n3,4\n");
  // "--chan" would name --channels as well: an abbreviation is one no other option shares.
  expect_converted(scratch.path, {"--channels-in", "in.csv", "out.txt"},
                   "in.csv -> out.txt: 2 channels x 2 samples\n");
  // A square matrix draws no orientation warning in either layout, so the order of the values is
  // the evidence: read with samples in rows, it would be 1 3 and 2 4.
  EXPECT_EQ(read_file(scratch.path / "out.txt"), "2 2\n1 2\n3 4\n");
  const ProgramRun ambiguous = convert(scratch.path, {"--chan", "in.csv", "other.txt"});
  EXPECT_EQ(ambiguous.exit_status, 2);
  EXPECT_EQ(ambiguous.errors.rfind("ica_convert: option '--chan' is ambiguous; possibilities: "
                                   "'--channels-in-rows' '--channels'\n",
                                   0),
            0u);
  // The full name of one is not taken for an abbreviation of the other.
  write_file(scratch.path / "rows.csv", "1,2,3\n4,5,6\n");
  // --channels=2 takes the second channel, which is the second line, 4 5 6, because rows are
  // channels here. Were either option taken for the other, the shape or the values would differ.
  expect_converted(scratch.path, {"--channels=2", "--channels-in-rows", "rows.csv", "row.txt"},
                   "rows.csv -> row.txt: 1 channel x 3 samples\n");
  EXPECT_EQ(read_file(scratch.path / "row.txt"), "1 3\n4 5 6\n");
}

}  // namespace

}  // namespace ica
