// The GDF files we write, read back through the biosignal library as read_biosignal reads them
// and, where it is installed, by MNE-Python; the refusals of what GDF cannot hold.
#include "formats/gdf_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "files/text.h"
#include "formats/biosignal_file.h"
#include "support/mne_python.h"
#include "support/scratch_directory.h"

namespace ica {

namespace {

// Three channels of three units; the events name a standard GDF code, a code by number and two
// texts of their own, one of them twice.
RecordingHeader clinical_header(double rate) {
  RecordingHeader header;
  header.sample_rate = rate;
  header.labels = {"Fp1", "ECG", "Resp"};
  // The micro sign in UTF-8. It reads back as "uV", so the first unit is not compared with this
  // text.
  header.units = {"\xC2\xB5V", "mV", "V"};
  header.transducers = {"AgAgCl electrode", "", "thermistor"};
  header.patient = "X F 02-MAR-1981 Subject_12";
  header.recording = "Startdate 05-APR-2024 X X X";
  header.start_date = "05.04.24";
  header.start_time = "13.07.59";
  // Onsets and durations are whole samples divided by the rate, so tests at any rate can multiply
  // back and expect the same sample numbers.
  header.events = {{0, 0, "Eyes closed"},
                   {2 / rate, 3 / rate, "class1, Left hand"},
                   {5 / rate, 0, "7"},
                   {9 / rate, 0, "Eyes closed"},
                   {11 / rate, 1 / rate, "Stimulus/S  1"}};
  return header;
}

// Three rows of very different size, to go with the three units. The last jumps between -1e-7 and
// 2.5e5, a ratio of 2.5e12, which scaled 32-bit integers could not hold exactly. A read that gives
// back equal values therefore needs the samples stored as doubles.
itpp::mat clinical_signals(int samples) {
  itpp::mat matrix(3, samples);
  for (int s = 0; s < samples; ++s) {
    matrix(0, s) = 45.5 * std::sin(0.3 * s) - 3.25;
    matrix(1, s) = 1.2e-3 * std::cos(0.11 * s);
    matrix(2, s) = s % 5 == 0 ? -1e-7 : 2.5e5;
  }
  return matrix;
}

// Formats and, only if there is no fault, writes the file. On a fault nothing reaches the disk, so
// callers must check the fault before they read the file.
GdfWrite write_gdf(const std::string& name, const itpp::mat& matrix,
                   const RecordingHeader& header) {
  GdfWrite written = format_gdf(matrix, header);
  if (written.fault.empty()) write_file(name, written.bytes);
  return written;
}

TEST(GdfFile, WrittenReadsBackThroughTheLibraryAtEveryRate) {
  // Whole rates, a rate that is a fraction of whole numbers and slow ones, each stated exactly.
  for (const double rate : {256.0, 250.0, 1e6 / 333, 0.5, 1000.0 / 3, 2048.0, 44100.0}) {
    SCOPED_TRACE(shortest_text(rate) + " Hz");
    ScratchDirectory scratch;
    const std::string name = (scratch.path / "rec.gdf").string();
    // 37 samples is an odd, short length that fills no whole second at most of these rates, and
    // the last event, at samples 11 and 12, still lies inside it.
    const itpp::mat matrix = clinical_signals(37);
    const GdfWrite written = write_gdf(name, matrix, clinical_header(rate));
    ASSERT_EQ(written.fault, "");
    // Free codes are given out from 1 in the order in which texts first appear. "Eyes closed"
    // occurs twice and takes one code; "class1, Left hand" and "7" have codes already and are not
    // mentioned.
    EXPECT_EQ(written.warning,
              "GDF keeps no text of an event that MNE-Python reads: the events are written with "
              "codes, 1 for 'Eyes closed', 2 for 'Stimulus/S  1'");
    // No tagged fields after the channels' headers, which MNE-Python does not read past.
    EXPECT_EQ(written.bytes.substr(0, 8), "GDF 2.20");
    // The header's length in blocks of 256 bytes, little-endian: one for the fixed part and one
    // for each of the three channels make 4. A larger number would mean tagged fields follow. The
    // explicit length 2 is needed because the literal holds a zero byte.
    EXPECT_EQ(written.bytes.substr(184, 2), std::string("\x04\0", 2));

    const BiosignalRead read = read_biosignal(name, BiosignalFormat::gdf);
    ASSERT_EQ(read.fault, "");
    // Equality, not nearness: 1e6 / 333 Hz must come back as the same double, which works only if
    // the file states the rate as a fraction.
    EXPECT_EQ(read.header.sample_rate, rate);
    ASSERT_EQ(read.matrix.rows(), 3);
    ASSERT_EQ(read.matrix.cols(), 37);
    for (int c = 0; c < 3; ++c) {
      for (int s = 0; s < 37; ++s) ASSERT_EQ(read.matrix(c, s), matrix(c, s)) << c << ", " << s;
    }
    EXPECT_EQ(read.header.labels, clinical_header(rate).labels);
    EXPECT_EQ(read.header.units, (std::vector<std::string>{"uV", "mV", "V"}));
    EXPECT_EQ(read.header.transducers, clinical_header(rate).transducers);
    // Spaces in the patient field come back as underscores, while the recording field below keeps
    // its spaces.
    EXPECT_EQ(read.header.patient, "X_F_02-MAR-1981_Subject_12");
    EXPECT_EQ(read.header.recording, "Startdate 05-APR-2024 X X X");
    EXPECT_EQ(read.header.start_date, "05.04.24");
    EXPECT_EQ(read.header.start_time, "13.07.59");
    std::vector<std::string> events;
    for (const RecordingEvent& event : read.header.events) {
      // The events' rate is a float, as GDF stores it.
      const float event_rate = static_cast<float>(rate);
      // Turns seconds back into sample numbers. Rounding takes up the small difference between the
      // float rate and the double one, which would otherwise show in rates such as 1e6 / 333.
      events.push_back(shortest_text(std::round(event.onset * event_rate)) + " " +
                       shortest_text(std::round(event.duration * event_rate)) + " " +
                       event.description);
    }
    // Both "Eyes closed" events come back as 1 and the stimulus as 2, matching the warning. The
    // standard code comes back as its text, and "7" as itself.
    EXPECT_EQ(events, (std::vector<std::string>{"0 0 1", "2 3 class1, Left hand", "5 0 7", "9 0 1",
                                                "11 1 2"}));
  }
}

// A header with only a rate and labels. Everything left out must read back as empty, not as filler
// text or a made-up date, and without events there is no warning about codes.
TEST(GdfFile, RecordingFieldsLeftOutAreWrittenAsNone) {
  ScratchDirectory scratch;
  const std::string name = (scratch.path / "rec.gdf").string();
  RecordingHeader header;
  header.sample_rate = 100;
  header.labels = {"1", "2", "3"};
  const GdfWrite written = write_gdf(name, clinical_signals(10), header);
  ASSERT_EQ(written.fault, "");
  EXPECT_EQ(written.warning, "");
  const BiosignalRead read = read_biosignal(name, BiosignalFormat::gdf);
  ASSERT_EQ(read.fault, "");
  // One empty unit for each channel, though the header given to the writer had no units at all.
  EXPECT_EQ(read.header.units, (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(read.header.patient, "");
  EXPECT_EQ(read.header.start_date, "");
  EXPECT_TRUE(read.header.events.empty());
}

TEST(GdfFile, WhatGdfCannotHoldIsRefused) {
  std::vector<RecordingEvent> texts;
  // 255 different texts would just use up the 255 codes. The event "12" added below names a code
  // by number and so takes one away, leaving 254 for 255 texts: the smallest excess there can be.
  for (int k = 0; k < 255; ++k) texts.push_back({0, 0, "condition " + std::to_string(k)});
  texts.push_back({0, 0, "12"});
  struct Case {
    const char* what;
    itpp::mat matrix;
    double rate;
    std::vector<RecordingEvent> events;
    std::string fault;
  };
  itpp::mat infinite = clinical_signals(4);
  // Indices (1, 2) are row 2, column 3. The fault counts row by row from 1: one full row of 4 and
  // then 3 more give value 7.
  infinite(1, 2) = INFINITY;
  // The faults are compared whole, so the wording is fixed here. In the duration case, 1e9 s at
  // 100 Hz is 1e11 samples, where 32 bits end at about 4.3e9. The early event starts at -0.5 s,
  // which is sample -50.
  const Case cases[] = {
      {"no samples", itpp::mat(3, 0), 100, {}, "there are no samples to write"},
      {"an infinite value",
       infinite,
       100,
       {},
       "value 7 (row 2, column 3) is not finite: GDF is written with finite values only"},
      {"no rate", clinical_signals(4), 0, {}, "a GDF file needs a sample rate"},
      {"a rate of no small fraction",
       clinical_signals(4),
       1000 + 1e-10,
       {},
       "the sample rate of 1000.0000000001 Hz is no fraction that GDF states exactly for 4 "
       "samples"},
      {"an event before the recording",
       clinical_signals(4),
       100,
       {{-0.5, 0, "early"}},
       "event 1 (early): its onset or duration is beyond what a GDF event table holds"},
      {"a duration beyond 32 bits",
       clinical_signals(4),
       100,
       {{0, 1e9, "long"}},
       "event 1 (long): its onset or duration is beyond what a GDF event table holds"},
      {"more texts than codes", clinical_signals(4), 100, texts,
       "the events hold more texts than GDF has codes for (255, less those that events name by "
       "number): EDF+, BrainVision and EEGLAB files keep their texts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingHeader header = clinical_header(c.rate);
    // Replaces all the events of clinical_header. This matters for the case with rate 0, where
    // dividing by the rate has given onsets that are infinite or NaN.
    header.events = c.events;
    const GdfWrite written = format_gdf(c.matrix, header);
    EXPECT_EQ(written.fault, c.fault);
    // A refusal leaves no bytes behind, so a caller cannot write half a file by mistake.
    EXPECT_EQ(written.bytes, "");
  }
}

// The other side: MNE-Python reads what we write, in SI units, at its rate, with the codes as
// the annotations' descriptions and the start as its measurement date.
TEST(GdfFile, MnePythonReadsTheFilesWritten) {
  if (const std::string why = mne_python_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // One whole rate, and one that is only a fraction of whole numbers, where another reader's
  // arithmetic may differ in the last digits.
  for (const double rate : {256.0, 1e6 / 333}) {
    SCOPED_TRACE(shortest_text(rate) + " Hz");
    ScratchDirectory scratch;
    const itpp::mat matrix = clinical_signals(37);
    ASSERT_EQ(write_gdf((scratch.path / "rec.gdf").string(), matrix, clinical_header(rate)).fault,
              "");
    // The script prints the start on its first line and then tab-separated lines for channels,
    // rate and events, the form that parse_mne_recording takes. The first line has to be cut off
    // before that call.
    const ProgramRun mne = run_mne_python(scratch.path, R"(
import warnings, mne
warnings.simplefilter('ignore')
mne.set_log_level('ERROR')
raw = mne.io.read_raw_gdf('rec.gdf', preload=True)
print(raw.info['meas_date'].strftime('%Y-%m-%d %H:%M:%S'))
for name, values in zip(raw.ch_names, raw.get_data()):
    print(name + '\t' + ' '.join(repr(float(v)) for v in values))
print('rate\t' + repr(raw.info['sfreq']))
for a in raw.annotations:
    print('event\t%r %r %s' % (a['onset'], a['duration'], a['description']))
)");
    ASSERT_EQ(mne.exit_status, 0) << mne.errors;
    const std::size_t start_end = mne.console.find('\n');
    // The header's 05.04.24 is day, month and year, so the date is 5 April 2024 and not 4 May.
    EXPECT_EQ(mne.console.substr(0, start_end), "2024-04-05 13:07:59");
    const MneRecording read = parse_mne_recording(mne.console.substr(start_end + 1));
    EXPECT_NEAR(read.rate, rate, 1e-12 * rate);
    EXPECT_EQ(read.labels, clinical_header(rate).labels);
    ASSERT_EQ(read.values.size(), 3u);
    // One factor for each row, from microvolts, millivolts and volts to volts. The written units
    // must reach MNE-Python for the values below to agree.
    const double to_si[] = {1e-6, 1e-3, 1};
    for (int c = 0; c < 3; ++c) {
      ASSERT_EQ(read.values[c].size(), 37u);
      for (int s = 0; s < 37; ++s) {
        const double ours = matrix(c, s) * to_si[c];
        // A relative tolerance, because the rows differ by many orders of magnitude and a fixed
        // one would hide errors in the smallest values.
        EXPECT_NEAR(read.values[c][s], ours, 1e-12 * std::fabs(ours)) << c << ", " << s;
      }
    }
    std::vector<std::string> events;
    for (const MneAnnotation& a : read.annotations) {
      // Back to sample numbers, rounded as the times are quotients by the rate. Here "class1, Left
      // hand" appears as its number, 769, while our own reader gives its text. Events of duration
      // 0 come back 1 sample long, but the one of 3 samples keeps its length.
      events.push_back(shortest_text(std::round(a.onset * rate)) + " " +
                       shortest_text(std::round(a.duration * rate)) + " " + a.description);
    }
    // MNE-Python gives every event a sample at least, and names it by its code.
    EXPECT_EQ(events, (std::vector<std::string>{"0 1 1", "2 3 769", "5 1 7", "9 1 1", "11 1 2"}));
  }
}

}  // namespace

}  // namespace ica
