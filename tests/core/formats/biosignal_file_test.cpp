// Biosignal recordings through their one entry, read_biosignal: files laid out by hand from the
// formats' descriptions (EDF, BDF and BrainVision read by our own readers, GDF by the library),
// round trips of the writers within one digital step, and the refusals of damaged and hostile
// files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "files/text.h"
#include "formats/biosignal_file.h"
#include "formats/edf_file.h"
#include "formats/gdf_file.h"
#include "support/format_fixtures.h"
#include "support/scratch_directory.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

// Two EEG channels and an ECG at 4 Hz, two records of a second.
EdfFixture small_recording(bool bdf = false) {
  EdfFixture fixture;
  fixture.bdf = bdf;
  // The ends of the 24-bit range for BDF and of the 16-bit range for EDF.
  const long low = bdf ? -8388608 : -32768;
  const long high = bdf ? 8388607 : 32767;
  // Eight digital values at 4 samples a record make the two records. In the EDF, Fp1 spreads
  // 6553.5 uV over 65535 steps, so one step is 0.1 uV and a digital 100 is 10 uV. Fp2 also has 0.1
  // uV a step, and the ECG 2 / 2000 = 0.001 mV. The extreme digital values are included, so both
  // ends of the ranges are tried.
  fixture.signals = {
      {"Fp1", "uV", "-3276.8", "3276.7", low, high, 4, {0, 1, -1, 100, high, low, 7, -7}},
      {"Fp2", "uV", "-100", "100", -1000, 1000, 4, {-1000, 1000, 0, 500, 1, 2, 3, 4}},
      {"ECG", "mV", "0", "2", 0, 2000, 4, {0, 2000, 1000, 1, 2, 3, 4, 5}},
  };
  return fixture;
}

// The GDF file of `matrix`, written as ica_convert writes it.
GdfWrite write_gdf(const std::string& name, const itpp::mat& matrix,
                   const RecordingHeader& header) {
  GdfWrite written = format_gdf(matrix, header);
  // The file is written only if formatting succeeded. After a fault there is no file under this
  // name, and the caller has to look at the returned fault before reading it.
  if (written.fault.empty()) write_file(name, written.bytes);
  return written;
}

// The format is passed in rather than taken from the name, so a BDF may be read from a file called
// out.edf, as the round trip below does.
BiosignalRead read_fixture(const fs::path& path, const std::string& bytes, BiosignalFormat format) {
  write_file(path, bytes);
  return read_biosignal(path.string(), format);
}

TEST(BiosignalFile, ReadsAnEdfAndABdfLaidOutByHandInPhysicalUnits) {
  for (const bool bdf : {false, true}) {
    SCOPED_TRACE(bdf ? "BDF" : "EDF");
    ScratchDirectory scratch;
    const EdfFixture fixture = small_recording(bdf);
    const BiosignalRead read =
        read_fixture(scratch.path / (bdf ? "rec.bdf" : "rec.edf"), edf_fixture(fixture),
                     bdf ? BiosignalFormat::bdf : BiosignalFormat::edf);
    ASSERT_EQ(read.fault, "");
    ASSERT_EQ(read.matrix.rows(), 3);
    ASSERT_EQ(read.matrix.cols(), 8);
    for (int c = 0; c < 3; ++c) {
      for (int s = 0; s < 8; ++s) {
        const EdfFixtureSignal& signal = fixture.signals[c];
        // The expected value is worked out from the texts and limits of the fixture's own header,
        // so a reader that swapped two fields or two channels would miss it.
        EXPECT_NEAR(read.matrix(c, s), edf_physical(signal, signal.digital[s]), 1e-9)
            << "channel " << c << " sample " << s;
      }
    }
    // Four samples in a record of one second.
    EXPECT_EQ(read.header.sample_rate, 4);
    EXPECT_EQ(read.header.labels, (std::vector<std::string>{"Fp1", "Fp2", "ECG"}));
    EXPECT_EQ(read.header.units, (std::vector<std::string>{"uV", "uV", "mV"}));
    EXPECT_EQ(read.header.patient, fixture.patient);
    EXPECT_EQ(read.header.recording, fixture.recording);
    EXPECT_EQ(read.header.start_date, "02.03.02");
  }
}

TEST(BiosignalFile, AnEdfPlusAnnotationSignalIsNoChannel) {
  ScratchDirectory scratch;
  EdfFixture fixture = small_recording();
  fixture.reserved = "EDF+C";
  // "+0\x14\x14\0": the record's time-keeping annotation, as EDF+ requires in every record.
  std::vector<long> annotations;
  for (int record = 0; record < 2; ++record) {
    const std::string text = std::string("+") + std::to_string(record) + "\x14\x14" +
                             std::string(11 - std::to_string(record).size(), '\0');
    // Two bytes of the text make one 16-bit sample, the low byte first, as EDF stores its samples.
    // The casts to unsigned char keep a byte from being widened with a sign.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
      annotations.push_back(static_cast<unsigned char>(text[i]) |
                            static_cast<unsigned char>(text[i + 1]) << 8);
    }
  }
  // This signal has 6 samples a record where the channels have 4. Channels of different rates are
  // refused, so the annotations have to be set aside before the rates are compared, or the file
  // would not be read at all.
  fixture.signals.push_back({"EDF Annotations", "", "-1", "1", -32768, 32767, 6, annotations});
  const BiosignalRead read =
      read_fixture(scratch.path / "plus.edf", edf_fixture(fixture), BiosignalFormat::edf);
  ASSERT_EQ(read.fault, "");
  EXPECT_EQ(read.matrix.rows(), 3);
  EXPECT_EQ(read.matrix.cols(), 8);
  EXPECT_EQ(read.header.labels, (std::vector<std::string>{"Fp1", "Fp2", "ECG"}));
  EXPECT_EQ(read.header.sample_rate, 4);
}

// Values across five orders of magnitude, as volts, microvolts and a flat channel.
itpp::mat test_signals(int samples) {
  itpp::mat matrix(4, samples);
  for (int s = 0; s < samples; ++s) {
    matrix(0, s) = 3.5e-5 * std::sin(0.1 * s) + 1e-6;
    matrix(1, s) = 120.25 * std::cos(0.37 * s) - 7;
    // A flat channel has equal lowest and highest values, so the writer must choose a range of
    // some width itself: a physical range of no width cannot be scaled.
    matrix(2, s) = 0.25;
    // The rare spikes of -4321.5 set the range of this channel, while the other samples stay
    // within 17 of zero. The step therefore is coarse against most of the values.
    matrix(3, s) = s % 7 == 0 ? -4321.5 : 17 * std::sin(0.05 * s * s);
  }
  return matrix;
}

// Labels and units for the four rows of test_signals, in their order. The two are used together,
// so a row added there needs a label and a unit here.
RecordingHeader test_header() {
  RecordingHeader header;
  header.sample_rate = 256;
  header.labels = {"Fp1", "Cz", "flat", "EOG"};
  // The last unit is spelt with the UTF-8 micro sign, which the EDF and GDF tests expect to come
  // back as plain "uV".
  header.units = {"V", "uV", "mV", "\xC2\xB5V"};
  header.patient = "X M 01-JAN-1970 Subject_7";
  header.recording = "Startdate 31-DEC-2026 X X X";
  header.start_date = "31.12.26";
  header.start_time = "09.15.00";
  return header;
}

TEST(BiosignalFile, EdfAndBdfWrittenReadBackWithinOneDigitalStep) {
  for (const EdfVariant variant : {EdfVariant::edf, EdfVariant::bdf}) {
    // At 256 Hz, 512 samples last 2 seconds and 1000 last 3.90625, which fits the eight characters
    // of the duration field. 37 samples last 0.14453125 seconds, which does not fit.
    for (const int samples : {512, 1000, 37}) {
      const bool bdf = variant == EdfVariant::bdf;
      SCOPED_TRACE(std::string(bdf ? "BDF, " : "EDF, ") + std::to_string(samples) + " samples");
      ScratchDirectory scratch;
      const itpp::mat matrix = test_signals(samples);
      const EdfWrite written = format_edf(matrix, test_header(), variant);
      ASSERT_EQ(written.fault, "");
      // The same file name serves both variants, and the format argument alone tells the reader
      // which one it gets.
      const BiosignalRead read = read_fixture(scratch.path / "out.edf", written.bytes,
                                              bdf ? BiosignalFormat::bdf : BiosignalFormat::edf);
      ASSERT_EQ(read.fault, "");
      ASSERT_EQ(read.matrix.rows(), 4);
      // 37 samples have no record of an exact duration at 256 Hz: the last record is filled.
      ASSERT_EQ(read.matrix.cols(), samples + written.padded_samples);
      // For 37 samples the record is filled up to a whole second: 256 - 37 = 219 samples are
      // added. The writer reports them, so the longer matrix read back can be explained.
      EXPECT_EQ(written.padded_samples, samples == 37 ? 256 - 37 : 0);
      // The number of steps between the lowest and highest digital value, 2^24 - 1 or 2^16 - 1. A
      // channel that spans 240.5 uV has steps of about 0.0037 uV in an EDF.
      const double steps = bdf ? 16777215.0 : 65535.0;
      for (int c = 0; c < 4; ++c) {
        double lowest = matrix(c, 0), highest = matrix(c, 0);
        for (int s = 0; s < samples; ++s) {
          lowest = std::min(lowest, matrix(c, s));
          highest = std::max(highest, matrix(c, s));
        }
        // A flat channel has no span to divide. Twice its magnitude is taken instead, 0.5 for the
        // value 0.25, so the tolerance does not become zero.
        const double span = lowest == highest ? 2 * std::fabs(lowest) : highest - lowest;
        // The range is rounded outward to 8 characters: a step is at most a little wider.
        const double step = 1.01 * span / steps;
        for (int s = 0; s < samples; ++s) {
          ASSERT_NEAR(read.matrix(c, s), matrix(c, s), step) << "channel " << c << ", sample " << s;
        }
        // The filling repeats the last real sample of the channel, so the end of the recording has
        // no jump to zero.
        for (int s = samples; s < read.matrix.cols(); ++s) {
          ASSERT_NEAR(read.matrix(c, s), matrix(c, samples - 1), step);
        }
      }
      EXPECT_EQ(read.header.sample_rate, 256);
      EXPECT_EQ(read.header.labels, test_header().labels);
      EXPECT_EQ(read.header.units, (std::vector<std::string>{"V", "uV", "mV", "uV"}));
      EXPECT_EQ(read.header.patient, test_header().patient);
      EXPECT_EQ(read.header.recording, test_header().recording);
      EXPECT_EQ(read.header.start_time, "09.15.00");
    }
  }
}

TEST(BiosignalFile, GdfWrittenReadsBackExactly) {
  ScratchDirectory scratch;
  const itpp::mat matrix = test_signals(300);
  const std::string name = (scratch.path / "out.gdf").string();
  ASSERT_EQ(write_gdf(name, matrix, test_header()).fault, "");
  const BiosignalRead read = read_biosignal(name, BiosignalFormat::gdf);
  ASSERT_EQ(read.fault, "");
  ASSERT_EQ(read.matrix.rows(), 4);
  ASSERT_EQ(read.matrix.cols(), 300);
  for (int c = 0; c < 4; ++c) {
    // Compared with ==, so not even one rounding step is allowed, unlike in the EDF and BDF round
    // trip. This holds for the small volts of the first channel as well as for the spikes of the
    // last.
    for (int s = 0; s < 300; ++s) ASSERT_EQ(read.matrix(c, s), matrix(c, s));
  }
  EXPECT_EQ(read.header.sample_rate, 256);
  EXPECT_EQ(read.header.labels, test_header().labels);
  EXPECT_EQ(read.header.units[1], "uV");
  // The UTF-8 micro sign, which the library's table lacks, is coded as "u".
  EXPECT_EQ(read.header.units, (std::vector<std::string>{"V", "uV", "mV", "uV"}));
  // GDF keeps the patient's identification without blanks.
  EXPECT_EQ(read.header.patient, "X_M_01-JAN-1970_Subject_7");
}

// A unit GDF has no code for is read back as none, not as the library's "?".
TEST(BiosignalFile, GdfUnitsCodedAndUncoded) {
  EXPECT_TRUE(gdf_codes_unit("uV"));
  // The micro sign has two UTF-8 forms, U+00B5 here and the Greek letter U+03BC in the next line,
  // and both count as "u". Case does matter: "uv" has no code.
  EXPECT_TRUE(gdf_codes_unit("\xC2\xB5V"));
  EXPECT_TRUE(gdf_codes_unit("\xCE\xBCV"));
  EXPECT_TRUE(gdf_codes_unit("mmHg"));
  EXPECT_FALSE(gdf_codes_unit(""));
  EXPECT_FALSE(gdf_codes_unit("degC"));
  EXPECT_FALSE(gdf_codes_unit("uv"));
  ScratchDirectory scratch;
  const std::string name = (scratch.path / "out.gdf").string();
  RecordingHeader header = test_header();
  // Neither an empty unit nor "Boolean" has a code, and neither stops the writing. Both read back
  // as empty, and the coded "mV" between them must keep its own channel.
  header.units = {"", "Boolean", "mV", ""};
  ASSERT_EQ(write_gdf(name, test_signals(20), header).fault, "");
  const BiosignalRead read = read_biosignal(name, BiosignalFormat::gdf);
  ASSERT_EQ(read.fault, "");
  EXPECT_EQ(read.header.units, (std::vector<std::string>{"", "", "mV", ""}));
}

// These texts become the limits of a physical range. A limit rounded inward would leave the
// extreme samples outside the range, so the upper one may only grow and the lower one may only
// shrink.
TEST(BiosignalFile, NumberFieldsRoundOutwardWithinEightCharacters) {
  struct Case {
    double value;
    // The direction of rounding is along the number line, not away from zero: a negative value
    // rounded down gets a larger magnitude.
    bool up;
    const char* text;
  };
  const Case cases[] = {
      {100, true, "100"},
      {-100, false, "-100"},
      {3.5e-5, true, "3.5e-5"},
      {-3.4999999e-5, false, "-3.5e-5"},
      {1.23456789, true, "1.234568"},
      {1.23456789, false, "1.234567"},
      {-4321.5, false, "-4321.5"},
      {99999998.5, true, "99999999"},
      {-1.0000001e-7, false, "-1.01e-7"},
      {0, true, "0"},
  };
  for (const Case& c : cases) {
    const std::string text = edf_number_text(c.value, c.up);
    EXPECT_LE(text.size(), 8u) << c.value;
    // The text is turned back into a number, so the bounds are tested on what a reader of the file
    // would get.
    const double back = std::stod(text);
    if (c.up) {
      EXPECT_GE(back, c.value) << text;
    } else {
      EXPECT_LE(back, c.value) << text;
    }
    // The tolerance is a hundredth of the value because few digits may be left. For -1.0000001e-7
    // the sign, the point and the exponent take five of the eight characters, so three digits
    // remain and the next limit outward is almost one percent away.
    EXPECT_NEAR(back, c.value, std::fabs(c.value) * 1e-2 + 1e-300) << text;
  }
  EXPECT_EQ(edf_number_text(100, true), "100");
  EXPECT_EQ(edf_number_text(3.5e-5, true), "3.5e-5");
  // The same value gives two texts that differ in the last digit, 1.234568 upward and 1.234567
  // downward, and both use the full eight characters.
  EXPECT_EQ(edf_number_text(1.23456789, true), "1.234568");
  EXPECT_EQ(edf_number_text(1.23456789, false), "1.234567");
}

TEST(BiosignalFile, WriterRefusesWhatTheFormatCannotHold) {
  itpp::mat matrix = test_signals(8);
  RecordingHeader header = test_header();
  // The other header fields stay valid, so the rate is what the writer has to object to.
  header.sample_rate = 250.5;
  EXPECT_NE(format_edf(matrix, header, EdfVariant::edf).fault.find("not a positive whole"),
            std::string::npos);
  header.sample_rate = 256;
  // Values are counted row by row from 1: with 8 samples in a row, index (2, 5) is 2 * 8 + 5 + 1 =
  // 22.
  matrix(2, 5) = NAN;
  EXPECT_EQ(format_edf(matrix, header, EdfVariant::edf).fault,
            "value 22 (row 3, column 6) is not finite: EDF and BDF hold finite values only");
  // A finite number replaces the NaN, or the refusal above would come first again. Channel 3 is
  // otherwise flat at 0.25, so this one sample alone stretches its range.
  matrix(2, 5) = 1e9;
  EXPECT_NE(format_edf(matrix, header, EdfVariant::bdf).fault.find("channel 3 ranges from"),
            std::string::npos);
}

TEST(BiosignalFile, DamagedAndHostileFilesAreRefusedNamingThePlace) {
  // The whole file has 1072 bytes: a header of 256 + 3 * 256 = 1024 and two records of 3 signals *
  // 4 samples * 2 bytes = 24. The byte numbers in the faults below follow from this.
  const std::string good = edf_fixture(small_recording());
  // Signal fields start at 256, each for the 3 signals in turn: the physical minima at 568, the
  // maxima at 592, the digital minima at 616 and the samples per record at 904.
  struct Case {
    const char* what;
    std::string bytes;
    const char* fault;
  };
  EdfFixture mixed = small_recording();
  mixed.signals[2].samples_per_record = 2;
  // The third signal now has 2 samples a record, so 4 values still fill two records. The file
  // stays complete, and the differing rates are its one flaw.
  mixed.signals[2].digital.resize(4);
  // Numbers are patched in with blanks up to the width of their field, so the fields after them
  // keep their place and one thing is wrong at a time. The duration 1e-320 is greater than zero
  // and passes that test, but 4 samples divided by it overflow a double, so no rate comes of it.
  const Case cases[] = {
      {"empty", "", "the file ends at byte 0, within the 256 bytes of the header"},
      {"not EDF", "GDF 2.20" + good.substr(8),
       "header byte 0 (version): not '0' and 7 blanks: not an EDF file"},
      {"header cut", good.substr(0, 600),
       "the file ends at byte 600, within the header of 1024 bytes"},
      {"data cut", good.substr(0, good.size() - 1),
       "the file ends at byte 1071, within data record 2 of the 2 its header names (24 bytes "
       "each)"},
      {"records beyond the file", patched(good, 236, "99999999"),
       "the file ends at byte 1072, within data record 3 of the 99999999 its header names (24 "
       "bytes each)"},
      {"no records", patched(good, 236, "0       "),
       "header byte 236 (number of data records): 0: a recording of samples has at least one "
       "data record (or -1: unknown)"},
      {"signal count beyond the header", patched(good, 252, "9999"),
       "header byte 252 (number of signals): 9999 signals: at least 1 and at most 4096 are read"},
      {"no signal", patched(good, 252, "0   "),
       "header byte 252 (number of signals): 0 signals: at least 1 and at most 4096 are read"},
      {"header length wrong", patched(good, 184, "768     "),
       "header byte 184 (header bytes): 768 where 3 signals make a header of 1024 bytes"},
      {"count not a number", patched(good, 252, "3x  "),
       "header byte 252 (number of signals): '3x' is not a whole number"},
      {"duration zero", patched(good, 244, "0       "),
       "header byte 244 (duration of a data record): 0 seconds: a recording of samples needs "
       "records of a positive duration"},
      {"duration too short for a rate", patched(good, 244, "1e-320  "), "it gives no sample rate"},
      {"samples per record negative", patched(good, 904, "-5      "),
       "header byte 904 (number of samples in each data record): -5 of signal 1: at least 1 and "
       "at most 16777216 samples are read"},
      {"control character", patched(good, 8, "\x01"),
       "header byte 8 (patient): not printable ASCII text"},
      {"digital range upside down", patched(good, 624, "5000    "),
       "header byte 624 (digital minimum): digital range 5000 to 1000 of signal 2 is not an "
       "increasing range within -32768 to 32767"},
      {"physical range empty", patched(good, 592, "-3276.8 "),
       "header byte 568 (physical minimum): physical minimum and maximum of signal 1 are the "
       "same, -3276.8: its values cannot be scaled"},
      {"rates differ", edf_fixture(mixed),
       "its channels have different sample rates (Fp1, Fp2 at 4 Hz; ECG at 2 Hz); the channels "
       "of a matrix share one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    const BiosignalRead read =
        read_fixture(scratch.path / "bad.edf", c.bytes, BiosignalFormat::edf);
    // The whole message is compared, with the byte and the field it names, as that is what leads a
    // user to the damage.
    EXPECT_EQ(read.fault, c.fault);
    // A refused file must not hand over a matrix that was partly filled before the fault was
    // found.
    EXPECT_EQ(read.matrix.size(), 0);
  }
  ScratchDirectory scratch;
  EXPECT_EQ(read_biosignal((scratch.path / "missing.edf").string(), BiosignalFormat::edf).fault,
            "cannot open: No such file or directory");
  // A directory can exist under any name, so it is reported as such and not as a damaged
  // recording.
  EXPECT_EQ(read_biosignal(scratch.path.string(), BiosignalFormat::gdf).fault,
            "cannot read: is a directory");
  // Unknown record count (-1) is counted from the file's size.
  const BiosignalRead unknown = read_fixture(scratch.path / "unknown.edf",
                                             patched(good, 236, "-1      "), BiosignalFormat::edf);
  // With -1 in the header the count comes from the size: (1072 - 1024) / 24 = 2 records of 4
  // samples, which gives the 8 columns.
  EXPECT_EQ(unknown.fault, "");
  EXPECT_EQ(unknown.matrix.cols(), 8);
}

// A BrainVision header with its data file of 16-bit samples, 2 channels multiplexed.
struct BrainVisionFixture {
  std::string header =
      "Brain Vision Data Exchange Header File Version 1.0\r\n"
      "; written by hand for a test\r\n"
      "[Common Infos]\r\n"
      "Codepage=UTF-8\r\n"
      "DataFile=rec.eeg\r\n"
      "MarkerFile=rec.vmrk\r\n"
      "DataFormat=BINARY\r\n"
      "DataOrientation=MULTIPLEXED\r\n"
      "NumberOfChannels=2\r\n"
      "SamplingInterval=2000\r\n"
      "\r\n"
      "[Binary Infos]\r\n"
      "BinaryFormat=INT_16\r\n"
      "\r\n"
      "[Channel Infos]\r\n"
      "Ch1=Fp1,,0.5,\xC2\xB5V\r\n"
      "Ch2=Oz,,0.1,\xC2\xB5V\r\n";
  std::string markers =
      "Brain Vision Data Exchange Marker File, Version 1.0\r\n"
      "[Common Infos]\r\n"
      "DataFile=rec.eeg\r\n"
      "[Marker Infos]\r\n"
      "Mk1=New Segment,,1,1,0,20260101000000000000\r\n";
  // Samples of the two channels alternate: 10, 30, 50 belong to Fp1 and -20, 40, 60 to Oz. The
  // cast keeps the two's complement bits of -20, and its low two bytes are the 16-bit -20 that
  // goes into the file.
  std::vector<std::uint64_t> samples = {10, static_cast<std::uint64_t>(-20), 30, 40, 50, 60};

  // The three names are fixed and match DataFile and MarkerFile in the unchanged header. A test
  // that changes a name in the header thereby points it at a file that is not written here.
  void write(const fs::path& folder) const {
    write_file(folder / "rec.vhdr", header);
    write_file(folder / "rec.vmrk", markers);
    write_file(folder / "rec.eeg", packed(samples, 2, true));
  }
};

TEST(BiosignalFile, ReadsABrainVisionRecordingInItsUnits) {
  ScratchDirectory scratch;
  BrainVisionFixture().write(scratch.path);
  const BiosignalRead read =
      read_biosignal((scratch.path / "rec.vhdr").string(), BiosignalFormat::brainvision);
  ASSERT_EQ(read.fault, "");
  ASSERT_EQ(read.matrix.rows(), 2);
  ASSERT_EQ(read.matrix.cols(), 3);
  // Digital values times the resolution of their channel: 10, 30, 50 by 0.5 for Fp1 and -20, 40,
  // 60 by 0.1 for Oz.
  const double expected[2][3] = {{5, 15, 25}, {-2, 4, 6}};
  for (int c = 0; c < 2; ++c) {
    for (int s = 0; s < 3; ++s) EXPECT_NEAR(read.matrix(c, s), expected[c][s], 1e-12);
  }
  // The interval is given in microseconds: 1000000 / 2000 = 500 Hz.
  EXPECT_EQ(read.header.sample_rate, 500);
  EXPECT_EQ(read.header.labels, (std::vector<std::string>{"Fp1", "Oz"}));
  EXPECT_EQ(read.header.units, (std::vector<std::string>{"uV", "uV"}));
}

TEST(BiosignalFile, BrainVisionHeadersAreHeldToTheirOwnFolder) {
  struct Case {
    const char* what;
    // Changes a fresh fixture in place before it is written, so a case can alter the header or the
    // samples without touching the other cases.
    std::function<void(BrainVisionFixture&)> change;
    const char* fault;
  };
  const auto replace = [](std::string& text, const std::string& from, const std::string& to) {
    // The text to replace must be present. If find gives npos, replace throws, so a change of the
    // fixture's header that a case relies on does not pass unnoticed.
    text.replace(text.find(from), from.size(), to);
  };
  const Case cases[] = {
      {"data file elsewhere",
       [&](BrainVisionFixture& f) {
         replace(f.header, "DataFile=rec.eeg", "DataFile=/etc/passwd");
       },
       "line 5: '/etc/passwd' names a file in another folder; the data and marker files are read "
       "from the header's own folder only"},
      {"marker file above",
       [&](BrainVisionFixture& f) {
         replace(f.header, "MarkerFile=rec.vmrk", "MarkerFile=../x.vmrk");
       },
       "line 6: '../x.vmrk' names a file in another folder; the data and marker files are read "
       "from the header's own folder only"},
      {"data file missing",
       [&](BrainVisionFixture& f) { replace(f.header, "DataFile=rec.eeg", "DataFile=gone.eeg"); },
       "line 5: gone.eeg: cannot open: No such file or directory"},
      {"ragged data", [](BrainVisionFixture& f) { f.samples.pop_back(); },
       "line 5: the data file holds 10 bytes, not a whole number of samples of 2 channels of 2 "
       "bytes"},
      {"text data",
       [&](BrainVisionFixture& f) { replace(f.header, "DataFormat=BINARY", "DataFormat=ASCII"); },
       "line 7: DataFormat=ASCII: only BINARY data is read"},
      {"too many channels",
       [&](BrainVisionFixture& f) {
         replace(f.header, "NumberOfChannels=2", "NumberOfChannels=99999");
       },
       "line 9: NumberOfChannels needs a whole number from 1 to 4096"},
      {"a channel not described",
       [&](BrainVisionFixture& f) {
         replace(f.header, "NumberOfChannels=2", "NumberOfChannels=3");
       },
       "line 18: Ch3 is missing from [Channel Infos]"},
      {"no interval",
       [&](BrainVisionFixture& f) {
         replace(f.header, "SamplingInterval=2000", "SamplingInterval=0");
       },
       "line 10: SamplingInterval needs a positive number of microseconds"},
      {"not a header",
       [&](BrainVisionFixture& f) { f.header = "[Common Infos]\nDataFile=rec.eeg\n"; },
       "line 1: not 'BrainVision Data Exchange Header File': not a BrainVision header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    BrainVisionFixture fixture;
    // The change has to come before write, which puts the fixture's texts on disk as they are at
    // that moment.
    c.change(fixture);
    fixture.write(scratch.path);
    const BiosignalRead read =
        read_biosignal((scratch.path / "rec.vhdr").string(), BiosignalFormat::brainvision);
    EXPECT_EQ(read.fault, c.fault);
  }
}

TEST(BiosignalFile, GdfHeadersAreCheckedBeforeTheLibrarySeesThem) {
  ScratchDirectory scratch;
  const std::string name = (scratch.path / "ok.gdf").string();
  // Twenty samples of 4 channels at 8 bytes each make one record of 640 bytes, the size the faults
  // below speak of.
  ASSERT_EQ(write_gdf(name, test_signals(20), test_header()).fault, "");
  const std::string good = read_file(name);
  struct Case {
    const char* what;
    std::string bytes;
    std::string fault;
  };
  // The binary numbers are little-endian, and the strings with zero bytes are given their length,
  // since they would otherwise end at the first zero. The header length counts blocks of 256
  // bytes: ff 7f is 32767, and 32767 * 256 = 8388352. The channel types start at 256 + 220 * 4 =
  // 1136 for 4 channels, and the bytes 1f 01 make type 287.
  const Case cases[] = {
      {"cut in the header", good.substr(0, 100),
       "the file ends at byte 100, within the 256 bytes of the header"},
      {"old version", patched(good, 0, "GDF 1.25"),
       "header byte 0 (version): 'GDF 1.25': versions 2 and 3 are read (convert older files with "
       "the library's save2gdf)"},
      {"records beyond the file", patched(good, 236, std::string("\x10\0\0\0\0\0\0\0", 8)),
       "header byte 236 (number of records): 16 records of 640 bytes, where the file holds 1 "
       "whole ones"},
      {"no channel", patched(good, 252, std::string("\0\0", 2)),
       "header byte 252 (number of channels): 0 channels"},
      {"header longer than the file", patched(good, 184, std::string("\xff\x7f", 2)),
       "the file ends at byte " + std::to_string(good.size()) +
           ", within the header of 8388352 bytes"},
      {"bit type", patched(good, 256 + 220 * 4, std::string("\x1f\x01", 2)),
       "header byte 1136 (channel type): type 287 of channel 1 is not a whole-byte integer or "
       "float type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BiosignalRead read =
        read_fixture(scratch.path / "bad.gdf", c.bytes, BiosignalFormat::gdf);
    EXPECT_EQ(read.fault, c.fault);
  }
}

std::string double_bytes(double value) {
  // The eight bytes of one double, ready to be patched over a range limit or a duration.
  return packed_doubles({value});
}

TEST(BiosignalFile, GdfRangesRatesAndWhatFollowsTheDataAreChecked) {
  ScratchDirectory scratch;
  const std::string name = (scratch.path / "ok.gdf").string();
  ASSERT_EQ(write_gdf(name, test_signals(20), test_header()).fault, "");
  const std::string good = read_file(name);
  // 4 channels: the physical minima at 256 + 104 * 4, the maxima at 704, the digital minima at
  // 736, the maxima at 768; the record's duration at 244, a fraction of two 32-bit numbers up to
  // version 2.20 as written, a double from version 2.21.
  const std::string version_3 = patched(good, 0, "GDF 3.00");
  // Reads a limit back out of the good file and words it as a fault does. The expected texts then
  // follow whatever range the writer chose, instead of repeating its numbers here. The copy by
  // memcpy avoids reading a double at an address that may not be aligned.
  const auto stored = [&good](std::size_t at) {
    double value = 0;
    std::memcpy(&value, good.data() + at, sizeof value);
    return shortest_text(value);
  };
  const std::string nothing = std::string(8, '\0');
  // The start of an event table: mode 1, the number of events, 2, in three bytes, and the event
  // rate as a float, together 8 bytes.
  const std::string table_head = std::string("\x01\x02\0\0", 4) + packed_floats({256});
  struct Case {
    const char* what;
    std::string bytes;
    std::string fault;
  };
  // A record holds 20 samples a channel, so a duration of 2^-20 seconds gives 20 * 1048576 =
  // 20971520 Hz, and the fraction 1/20971520 gives 20 times that number. The cut table has 8 bytes
  // of head, 8 of positions and 2 for one type, 18 in all, where two events need two types and so
  // 20 bytes.
  const Case cases[] = {
      {"a physical range of no width", patched(good, 672, good.substr(704, 8)),
       "header byte 672 (physical minimum): physical range " + stored(704) + " to " + stored(704) +
           " of channel 1: its values cannot be scaled"},
      {"a physical range to no number", patched(good, 704, double_bytes(NAN)),
       "header byte 672 (physical minimum): physical range " + stored(672) +
           " to nan of channel 1: its values cannot be scaled"},
      {"a digital range to infinity",
       patched(patched(good, 736, double_bytes(1e300)), 768, double_bytes(INFINITY)),
       "header byte 736 (digital minimum): digital range 1e+300 to inf of channel 1 is not an "
       "increasing range that scales to the physical one"},
      {"a digital range upside down", patched(good, 768, double_bytes(-1e9)),
       "header byte 736 (digital minimum): digital range " + stored(736) +
           " to -1e+09 of channel 1 is not an increasing range that scales to the physical one"},
      {"records far too short", patched(version_3, 244, double_bytes(std::ldexp(1.0, -20))),
       "header byte 244 (duration of a data record): records of 9.5367431640625e-07 seconds give "
       "channel 1 a rate of 20971520 Hz; rates from 0.001 to 1000000 Hz are read"},
      {"records of no duration", patched(version_3, 244, nothing),
       "header byte 244 (duration of a data record): 0 seconds: a recording of samples needs "
       "records of a positive duration"},
      {"records of no duration as a fraction", patched(good, 244, packed({0, 1}, 4, true)),
       "header byte 244 (duration of a data record): 0/1 seconds: a recording of samples needs "
       "records of a positive duration"},
      {"records far too short as a fraction", patched(good, 244, packed({1, 20971520}, 4, true)),
       "header byte 244 (duration of a data record): records of 1/20971520 seconds give channel "
       "1 a rate of 419430400 Hz; rates from 0.001 to 1000000 Hz are read"},
      {"a byte appended", good + "x",
       "the file holds 1 bytes after its 1 data records of 640 bytes, which are no event table: "
       "its header does not describe its data"},
      {"an event table cut", good + table_head + packed({2, 4}, 4, true) + packed({1}, 2, true),
       "the file holds 18 bytes after its 1 data records of 640 bytes, which are no event table: "
       "its header does not describe its data"},
      {"an event table of an unknown mode", good + "\x07" + table_head.substr(1),
       "the file holds 8 bytes after its 1 data records of 640 bytes, which are no event table: "
       "its header does not describe its data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BiosignalRead read =
        read_fixture(scratch.path / "bad.gdf", c.bytes, BiosignalFormat::gdf);
    EXPECT_EQ(read.fault, c.fault);
    // No samples are handed over, even where the data itself is whole and only what follows it
    // does not fit.
    EXPECT_EQ(read.matrix.size(), 0);
  }
}

TEST(BiosignalFile, GdfEventTablesAreTheRecordingsEvents) {
  ScratchDirectory scratch;
  const std::string name = (scratch.path / "ok.gdf").string();
  ASSERT_EQ(write_gdf(name, test_signals(20), test_header()).fault, "");
  const std::string good = read_file(name);
  // Mode 3: positions (from 1), types, channels and durations, at 128 events a second.
  const std::string table = std::string("\x03\x02\0\0", 4) + packed_floats({128}) +
                            packed({2, 11}, 4, true) + packed({0x0301, 0x7ffe}, 2, true) +
                            packed({0, 0}, 2, true) + packed({64, 1}, 4, true);
  const BiosignalRead read =
      read_fixture(scratch.path / "events.gdf", good + table, BiosignalFormat::gdf);
  ASSERT_EQ(read.fault, "");
  // The table comes after the data records and must not be counted as samples: the 20 columns
  // stay.
  EXPECT_EQ(read.matrix.cols(), 20);
  ASSERT_EQ(read.header.events.size(), 2u);
  // Positions count from 1, so position 2 at 128 a second is 1/128 of a second after the start and
  // position 11 is 10/128. The duration 64 gives 0.5 seconds. These fractions are exact in binary,
  // so == is right.
  EXPECT_EQ(read.header.events[0].onset, 1.0 / 128);
  EXPECT_EQ(read.header.events[0].duration, 0.5);
  // The numeric types of the table, 0x0301 and 0x7ffe, come back as words.
  EXPECT_EQ(read.header.events[0].description, "class1, Left hand");
  EXPECT_EQ(read.header.events[1].onset, 10.0 / 128);
  EXPECT_EQ(read.header.events[1].description, "start of a new segment (after a break)");
}

TEST(BiosignalFile, AFifoIsRefusedAtOnceInEveryFormat) {
  ScratchDirectory scratch;
  for (const char* name : {"fifo.edf", "fifo.bdf", "fifo.gdf"}) {
    SCOPED_TRACE(name);
    // Opening a FIFO for reading blocks until someone opens it for writing, and nobody does here.
    // Without a look at the kind of file before the open, this test would hang rather than fail.
    ASSERT_EQ(::mkfifo((scratch.path / name).c_str(), 0644), 0);
    // The extension starts after the five characters of "fifo.", which gives "edf", "bdf" and
    // "gdf".
    const BiosignalRead read =
        read_biosignal((scratch.path / name).string(),
                       *biosignal_format_of_extension(std::string(name).substr(5)));
    EXPECT_EQ(read.fault, "cannot read: not a regular file");
  }
}

TEST(BiosignalFile, HeaderOnlyReadsNoSamples) {
  ScratchDirectory scratch;
  const std::string name = (scratch.path / "rec.edf").string();
  write_file(name, edf_fixture(small_recording()));
  // The last argument asks for the header alone. The labels and the rate are still filled in,
  // while the matrix stays empty without this being a fault, so a caller must not take an empty
  // matrix as a sign of failure.
  const BiosignalRead read = read_biosignal(name, BiosignalFormat::edf, true);
  EXPECT_EQ(read.fault, "");
  EXPECT_EQ(read.matrix.size(), 0);
  EXPECT_EQ(read.header.labels.size(), 3u);
  EXPECT_EQ(read.header.sample_rate, 4);
}

}  // namespace

}  // namespace ica
