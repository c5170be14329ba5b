// ica_convert's filters end to end: what is written is what MNE-Python's filter_data and
// notch_filter make of the same recording, every filter is stated on the console, and what
// cannot be filtered is refused with OUT as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/mne_python.h"
#include "support/program_run.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

// The program and the Python script of the next test both run in the scratch folder, which is how
// they find rec.csv and out.txt by bare name.
ProgramRun convert(const fs::path& directory, const std::vector<std::string>& arguments) {
  return run_program(ICA_CONVERT_PATH, directory, "", arguments);
}

// 20 s at 256 Hz of two channels: a drift, a 10 Hz rhythm, mains hum at 50 Hz and 100 Hz, and
// a blink, as CSV with a time column.
std::string recording_csv() {
  std::string text = "time,Fp1,O1\n";
  char line[128];
  // 5120 rows, the last at 5119 / 256 s. The time step 1 / 256 = 0.00390625 s is cut to six
  // decimals in the file, so the program has to find 256 Hz from slightly rounded times.
  for (int n = 0; n < 20 * 256; ++n) {
    const double t = n / 256.0;
    // A bell curve around 7 s with a standard deviation of 0.1 s and a height of 120.
    const double blink = 120 * std::exp(-std::pow((t - 7) / 0.1, 2) / 2);
    const double hum = 8 * std::sin(2 * M_PI * 50 * t) + 2 * std::sin(2 * M_PI * 100 * t);
    std::snprintf(line, sizeof line, "%.6f,%.6f,%.6f\n", t, 30 * t + blink + hum,
                  20 * std::sin(2 * M_PI * 10 * t) - 15 * t + hum);
    text += line;
  }
  return text;
}

TEST(FilterConversion, FiltersAreStatedAndWhatIsWrittenIsMneFiltered) {
  ScratchDirectory scratch;
  write_file(scratch.path / "rec.csv", recording_csv());
  const ProgramRun run = convert(
      scratch.path, {"--highpass=1", "--lowpass=40", "--notch=50,100", "rec.csv", "out.txt"});
  EXPECT_EQ(run.errors, "");
  ASSERT_EQ(run.exit_status, 0);
  // The -6 dB points lie in the middle of the transition bands: 1 - 1 / 2 = 0.5 Hz and 40 + 10 / 2
  // = 45 Hz. The lengths are odd and follow the narrowest band: 3.3 / 1 s * 256 = 844.8 gives 845
  // taps, and 3.3 / 0.5 s * 256 = 1689.6 gives 1691.
  EXPECT_EQ(run.console,
            "rec.csv: band-pass 1-40 Hz: zero-phase FIR, Hamming-windowed sinc, transition bands "
            "1 and 10 Hz (-6 dB at 0.5 and 45 Hz), 845 taps (3.301 s)\n"
            "rec.csv: notch 50, 100 Hz: zero-phase FIR, Hamming-windowed sinc, stop bands "
            "49.875-50.125, 99.75-100.25 Hz, transition bands 0.5 Hz, 1691 taps (6.605 s)\n"
            "rec.csv -> out.txt: 2 channels x 5120 samples at 256 Hz (Fp1, O1)\n");
  // The skip comes after the checks of status and console, so those still run where MNE-Python is
  // unavailable.
  const std::string unavailable = mne_python_unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  // The script drops the header line and the time column and transposes, since MNE-Python wants a
  // row for each channel. It applies the band-pass before the notch, the order in which the
  // program states them.
  const ProgramRun mne = run_mne_python(scratch.path, R"(
import numpy as np, mne
mne.set_log_level('ERROR')
data = np.loadtxt('rec.csv', delimiter=',', skiprows=1)[:, 1:].T
mne_filtered = mne.filter.filter_data(data, 256., 1., 40.)
mne_filtered = mne.filter.notch_filter(mne_filtered, 256., [50., 100.])
with open('out.txt') as f:
    rows, columns = map(int, f.readline().split())
    ours = np.array(f.read().split(), float).reshape(rows, columns)
print('%.3g %.3g' % (np.max(np.abs(ours - mne_filtered)), np.max(np.abs(mne_filtered))))
)");
  ASSERT_EQ(mne.exit_status, 0) << mne.errors;
  double difference = 1, largest = 0;
  ASSERT_EQ(std::sscanf(mne.console.c_str(), "%lf %lf", &difference, &largest), 2) << mne.console;
  // Makes sure a real signal is left after filtering; two outputs near zero would agree without
  // proving anything. The limit below is relative to this peak.
  EXPECT_GT(largest, 10);
  EXPECT_LT(difference, 1e-9 * largest) << mne.console;
}

TEST(FilterConversion, WhatCannotBeFilteredIsRefused) {
  const struct {
    std::vector<std::string> arguments;
    int exit_status;
    const char* message;
  } cases[] = {
      {{"--highpass=0", "rec.csv", "out.txt"}, 2, "invalid frequency '0': --highpass needs"},
      {{"--lowpass=x", "rec.csv", "out.txt"}, 2, "invalid frequency 'x': --lowpass needs"},
      {{"--notch=50,,100", "rec.csv", "out.txt"}, 2, "invalid frequency '' in --notch=50,,100"},
      {{"--notch=inf", "rec.csv", "out.txt"}, 2, "invalid frequency 'inf' in --notch=inf"},
      {{"--lowpass=200", "rec.csv", "out.txt"},
       1,
       "ica_convert: rec.csv: a low-pass at 200 Hz is not below the Nyquist frequency, 128 Hz\n"},
      {{"--highpass=40", "--lowpass=10", "rec.csv", "out.txt"},
       1,
       "the high-pass, 40 Hz, is not below the low-pass, 10 Hz"},
      {{"--notch=50,50.2", "rec.csv", "out.txt"}, 1, "overlaps the one before it"},
      {{"--highpass=1", "X.txt", "out.txt"},
       1,
       "ica_convert: X.txt: it has no sample rate to filter at: give --rate=HZ\n"},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const std::string& argument : c.arguments) trace += argument + " ";
    SCOPED_TRACE(trace);
    ScratchDirectory scratch;
    write_file(scratch.path / "rec.csv", recording_csv());
    write_file(scratch.path / "X.txt", "1 4\n1 2 3 4\n");
    write_file(scratch.path / "out.txt", "previous\n");
    const ProgramRun run = convert(scratch.path, c.arguments);
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_TRUE(contains(run.errors, c.message)) << run.errors;
    EXPECT_EQ(run.console, "");
    EXPECT_EQ(read_file(scratch.path / "out.txt"), "previous\n");
    // Just the three files written above: a refused run leaves no temporary file behind.
    EXPECT_EQ(directory_entries(scratch.path).size(), 3u);
  }
  // A matrix without a rate is filtered at the one given; its 4 samples are fewer than any
  // filter's taps, which is warned about, a line for each filter.
  ScratchDirectory scratch;
  write_file(scratch.path / "X.txt", "1 4\n1 2 3 4\n");
  const ProgramRun run =
      convert(scratch.path, {"--rate=100", "--lowpass=10", "--notch=20", "X.txt", "out.txt"});
  // At 100 Hz the low-pass has a 2.5 Hz transition band, so 3.3 / 2.5 s * 100 = 132 becomes the
  // odd 133; the notch with 0.5 Hz gets 660, made 661. These are warnings only: the run still
  // succeeds and writes its output.
  EXPECT_EQ(run.errors,
            "ica_convert: warning: X.txt: low-pass 10 Hz: the filter, 133 taps, is longer than "
            "the signal, 4 samples: distortion is likely\n"
            "ica_convert: warning: X.txt: notch 20 Hz: the filter, 661 taps, is longer than the "
            "signal, 4 samples: distortion is likely\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(contains(run.console, "X.txt: low-pass 10 Hz: zero-phase FIR")) << run.console;
  // The line ends right after the sample count: the rate given for filtering is not stated for
  // this text output.
  EXPECT_TRUE(contains(run.console, "X.txt -> out.txt: 1 channel x 4 samples\n")) << run.console;
}

}  // namespace

}  // namespace ica
