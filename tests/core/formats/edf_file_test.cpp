// EDF, EDF+ and BDF read here: files composed the way acquisition systems and exporters lay them
// out (BioSemi ActiView's BDF with its Status channel, EDF+C with an annotation signal of another
// sample count, first or last, with a record start within a second), the events they hold, the
// damaged files refused by cut point and by field value, Latin-1 text fields, and the events
// written back as EDF+ annotations. Where MNE-Python is installed, it reads the same files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "files/text.h"
#include "formats/edf_file.h"
#include "support/format_fixtures.h"
#include "support/mne_python.h"
#include "support/scratch_directory.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

// The time-keeping list that opens each data record.
std::string record_start(const std::string& seconds) {
  // The onset ends at the first 0x14, the second ends an empty text, and the NUL closes the list.
  // The NUL is added as a string of length one because a C string would end before it.
  // record_start("0") is thus 5 bytes long, which the byte positions expected below count on.
  return "+" + seconds + "\x14\x14" + std::string(1, '\0');
}

// The onset brings its own sign, and 0x15 is written only when there is a duration:
// annotation("+0.5", "a") is +0.5, 0x14, a, 0x14, NUL. A 0x14 inside the text splits it into
// several texts of one list.
std::string annotation(const std::string& onset, const std::string& text,
                       const std::string& duration = "") {
  return onset + (duration.empty() ? "" : "\x15" + duration) + "\x14" + text + "\x14" +
         std::string(1, '\0');
}

// Values have to stay in the signal's digital range: ramp(24, 2047, -170) ends at -1863, still
// above the -2048 of its channel.
std::vector<long> ramp(int count, long from, long step) {
  std::vector<long> values;
  for (int i = 0; i < count; ++i) values.push_back(from + i * step);
  return values;
}

// EDF+C as EDFbrowser writes it: the channels, then "EDF Annotations" with more samples a record
// than they have; three records of a second at 8 Hz.
EdfFixture edf_plus(const std::vector<std::string>& lists, bool annotations_first = false,
                    int annotation_samples = 30) {
  EdfFixture fixture;
  fixture.reserved = "EDF+C";
  fixture.patient = "X F 02-MAY-1951 Haagse_Harry";
  fixture.recording = "Startdate 02-MAR-2002 EMG561 BK/JOP Sony. MNC R Median Nerve.";
  // 24 samples at 8 a record make the three records, so the callers pass three lists, one for
  // each.
  fixture.signals = {
      {"EEG Fpz-Cz", "uV", "-3000", "3000", -32768, 32767, 8, ramp(24, -1200, 100)},
      {"EEG Pz-Oz", "uV", "-500", "500", -2048, 2047, 8, ramp(24, 2047, -170)},
  };
  const EdfFixtureSignal annotations = {"EDF Annotations",
                                        "",
                                        "-1",
                                        "1",
                                        -32768,
                                        32767,
                                        annotation_samples,
                                        edf_annotation_samples(lists, annotation_samples)};
  // In front, the annotations push the two channels to signals 1 and 2, which a test comparing
  // samples with the fixture has to allow for.
  if (annotations_first) {
    fixture.signals.insert(fixture.signals.begin(), annotations);
  } else {
    fixture.signals.push_back(annotations);
  }
  return fixture;
}

// BioSemi ActiView's BDF: 24-bit samples, "24BIT" as the format's version, records of a second,
// the Status channel last with the 16 trigger lines and the amplifier's status bits.
EdfFixture biosemi(const std::vector<long>& status) {
  EdfFixture fixture;
  fixture.bdf = true;
  fixture.patient = "Subject 12";
  fixture.recording = "Oddball run 2";
  fixture.reserved = "24BIT";
  // The status decides the length of the two electrodes too, so all three signals fill the same
  // records. Its size should be a multiple of 8, the samples in a record.
  const int samples = static_cast<int>(status.size());
  // The electrodes start at the two ends of the 24-bit range, so both extremes pass through the
  // reader.
  fixture.signals = {
      {"A1", "uV", "-262144", "262143", -8388608, 8388607, 8, ramp(samples, -8388608, 700001),
       "Active Electrode", "HP: DC; LP: 417 Hz"},
      {"A2", "uV", "-262144", "262143", -8388608, 8388607, 8, ramp(samples, 8388607, -350000),
       "Active Electrode", "HP: DC; LP: 417 Hz"},
      {"Status", "Boolean", "-8388608", "8388607", -8388608, 8388607, 8, status,
       "Triggers and Status", "No filtering"},
  };
  return fixture;
}

// Status samples: the idle status bits (CMS in range, speed mode, battery, MK2: the top byte set,
// so the samples are negative as 24-bit numbers) with `codes` on the trigger lines.
std::vector<long> status_of(const std::vector<long>& codes, long status_bits = 0xF00000) {
  std::vector<long> status;
  for (const long code : codes) {
    const long raw = status_bits | code;
    // Values from 0x800000 up are negative in 24-bit two's complement: code 5 with the idle bits
    // is 0xF00005, or 15728645, and less 0x1000000 it becomes -1048571. Its low sixteen bits are
    // still 5.
    status.push_back(raw >= 0x800000 ? raw - 0x1000000 : raw);
  }
  return status;
}

// read_edf takes a path, so the bytes go through a real file. The name depends only on the
// variant: a second call in the same directory replaces the first file, and the MNE-Python test
// finds the recording under this name.
EdfRead read_bytes(const ScratchDirectory& scratch, const std::string& bytes, bool bdf = false,
                   bool header_only = false, const std::string& channels = "") {
  const fs::path path = scratch.path / (bdf ? "rec.bdf" : "rec.edf");
  write_file(path, bytes);
  return read_edf(path.string(), bdf ? EdfVariant::bdf : EdfVariant::edf, header_only, channels);
}

// The stream prints six significant digits, enough for the short times compared this way.
// 1.0000001 would print as 1, so a test of exact times has to compare the numbers themselves.
std::string events_text(const std::vector<RecordingEvent>& events) {
  std::ostringstream text;
  for (const RecordingEvent& event : events) {
    text << event.onset << " " << event.duration << " " << event.description << "\n";
  }
  return text.str();
}

TEST(EdfFile, EdfPlusAnnotationsAsExportersWriteThemAreTheEvents) {
  struct Case {
    const char* exporter;
    EdfFixture fixture;
    std::string events;  // "onset duration description" a line
  };
  // Onsets are expected relative to the start of the first record and in order of time. In the
  // last case that record starts at 0.25, so +1.75 becomes 1.5 and -0.25 becomes -0.5. A list with
  // two texts gives two events that share its onset and duration.
  const Case cases[] = {
      {"annotations last, each in the record of its onset",
       edf_plus({record_start("0") + annotation("+0.5", "Eyes closed", "0.25"), record_start("1"),
                 record_start("2") + annotation("+2.125", "Blink")}),
       "0.5 0.25 Eyes closed\n2.125 0 Blink\n"},
      {"annotations first, all in the first record, several texts to a list",
       edf_plus({record_start("0.000000") +
                     annotation("+1.5",
                                "A\x14"
                                "B",
                                "10") +
                     annotation("+0.75", "Lights off"),
                 record_start("1.000000"), record_start("2.000000")},
                true, 40),
       "0.75 0 Lights off\n1.5 10 A\n1.5 10 B\n"},
      {"a first record that starts within a second of the start time",
       edf_plus({record_start("0.25") + annotation("+1.75", "stimulus \xC3\xA9"),
                 record_start("1.25"), record_start("2.25") + annotation("-0.25", "before")}),
       "-0.5 0 before\n1.5 0 stimulus \xC3\xA9\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exporter);
    ScratchDirectory scratch;
    const EdfRead read = read_bytes(scratch, edf_fixture(c.fixture));
    ASSERT_EQ(read.fault, "");
    EXPECT_EQ(events_text(read.header.events), c.events);
    // The annotation signal is no channel: it is missing from the labels and the matrix wherever
    // it stood in the file, and its own sample count does not upset the common rate of 8 Hz.
    EXPECT_EQ(read.header.labels, (std::vector<std::string>{"EEG Fpz-Cz", "EEG Pz-Oz"}));
    EXPECT_EQ(read.header.sample_rate, 8);
    ASSERT_EQ(read.matrix.rows(), 2);
    ASSERT_EQ(read.matrix.cols(), 24);
    // Finds the first channel in the fixture, whose signals still include the annotations that the
    // matrix lacks.
    const int first_data = c.fixture.signals[0].label == "EDF Annotations" ? 1 : 0;
    for (int r = 0; r < 2; ++r) {
      const EdfFixtureSignal& signal = c.fixture.signals[first_data + r];
      for (int s = 0; s < 24; ++s) {
        const double value = edf_physical(signal, signal.digital[s]);
        // The tolerance is relative for large values and absolute near zero: about 3e-9 at 3000 uV
        // and 1e-12 at 0.
        ASSERT_NEAR(read.matrix(r, s), value, 1e-12 * (1 + std::fabs(value))) << r << ", " << s;
      }
    }
    EXPECT_EQ(read.note, "");
    // The events come with the header alone, for --like.
    EXPECT_EQ(events_text(read_bytes(scratch, edf_fixture(c.fixture), false, true).header.events),
              c.events);
  }
}

TEST(EdfFile, BioSemiStatusIsLeftOutAndItsTriggerCodesAreTheEvents) {
  // Codes 5 and 12 with an epoch bit (16) that toggles on its own, and a held code that starts
  // the recording.
  std::vector<long> status = status_of({3, 3, 0, 0, 5, 5, 5, 0, 0, 0, 0, 12, 12, 0, 0, 0});
  // Sample 9 differs from its neighbours only in bit 16, above the sixteen trigger lines, so it
  // must add no event.
  status[9] = status_of({0}, 0xF10000)[0];
  const EdfFixture fixture = biosemi(status);
  ScratchDirectory scratch;
  const EdfRead read = read_bytes(scratch, edf_fixture(fixture), true);
  ASSERT_EQ(read.fault, "");
  EXPECT_EQ(read.header.labels, (std::vector<std::string>{"A1", "A2"}));
  EXPECT_EQ(read.header.units, (std::vector<std::string>{"uV", "uV"}));
  EXPECT_EQ(read.header.transducers,
            (std::vector<std::string>{"Active Electrode", "Active Electrode"}));
  EXPECT_EQ(read.header.sample_rate, 8);
  ASSERT_EQ(read.matrix.rows(), 2);
  ASSERT_EQ(read.matrix.cols(), 16);
  for (int r = 0; r < 2; ++r) {
    for (int s = 0; s < 16; ++s) {
      const double value = edf_physical(fixture.signals[r], fixture.signals[r].digital[s]);
      ASSERT_NEAR(read.matrix(r, s), value, 1e-12 * (1 + std::fabs(value)));
    }
  }
  // At 8 Hz code 5 begins at sample 4, or 0.5 s, and code 12 at sample 11, or 1.375 s. The 3 held
  // from the first sample is no event, nor is a return to 0.
  EXPECT_EQ(events_text(read.header.events), "0.5 0 5\n1.375 0 12\n");
  EXPECT_EQ(read.note,
            "Status (BioSemi's trigger channel) is left out of the matrix; its 2 trigger codes are "
            "kept as the recording's events");
  // Status in an EDF file is a channel like any other.
  EdfFixture edf = fixture;
  edf.bdf = false;
  // EDF samples have 16 bits, so the range and the values shrink by 256: -8388608 becomes -32768.
  // The status still changes, from -4096 when idle to -4095 at a code, so the lack of events below
  // is due to the format and not to a flat channel.
  for (EdfFixtureSignal& signal : edf.signals) {
    signal.digital_minimum = -32768;
    signal.digital_maximum = 32767;
    for (long& value : signal.digital) value = value / 256;
  }
  const EdfRead plain = read_bytes(scratch, edf_fixture(edf));
  ASSERT_EQ(plain.fault, "");
  EXPECT_EQ(plain.matrix.rows(), 3);
  EXPECT_TRUE(plain.header.events.empty());
}

TEST(EdfFile, TriggerCodesAreChangesOfTheLowSixteenBits) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> status;
    std::string events;
  };
  // The rate is 2 Hz, so sample i is at i / 2 seconds. In {0, 1, 2, 0} the codes at samples 1 and
  // 2 are events at 0.5 and 1 s, while the final 0 is none. -8388608 has sixteen zero low bits, so
  // adding 65535 gives exactly that code.
  const Case cases[] = {
      {"a code at a sample", {0, 7, 0}, "0.5 0 7\n"},
      {"a code held is one event", {0, 9, 9, 9, 0}, "0.5 0 9\n"},
      {"a change of code is a new one", {0, 1, 2, 0}, "0.5 0 1\n1 0 2\n"},
      {"status bits alone are none", {0, 0x10000, 0x20000, 0x7F0000, 0}, ""},
      {"negative samples keep their low bits",
       {-8388608, -8388608 + 65535, -8388608},
       "0.5 0 65535\n"},
      {"the first sample's code is where the recording starts", {4, 4, 0, 4}, "1.5 0 4\n"},
      {"no samples", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(events_text(trigger_events(c.status, 2)), c.events);
  }
}

TEST(EdfFile, DamagedAnnotationListsAreRefusedWithTheirPlace) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string fault;
  };
  const std::string nul(1, '\0');
  // Positions are counted from the start of the bytes and point at the part at fault: the second
  // list after a 5-byte record start is at byte 5, and a duration after "+1" and 0x15 is at byte
  // 3. "\x14" and "Blink" are separate literals because a hex escape takes every hex digit after
  // it, and B is one.
  const Case cases[] = {
      {"no sign", "12\x14x\x14" + nul,
       "byte 0: '12' is not the onset of an annotation list (+ or -, then seconds)"},
      {"an exponent", "+1e3\x14x\x14" + nul,
       "byte 0: '+1e3' is not the onset of an annotation list (+ or -, then seconds)"},
      {"a second point", record_start("0") + "+1.2.3\x14x\x14" + nul,
       "byte 5: '+1.2.3' is not the onset of an annotation list (+ or -, then seconds)"},
      {"a duration of letters", "+1\x15long\x14x\x14" + nul,
       "byte 3: 'long' is not the duration of an annotation (seconds)"},
      {"no end of the onset", "+1.5", "byte 0: an annotation list without the end of its onset"},
      {"no end of the text",
       "+1\x14"
       "Blink",
       "byte 3: an annotation's text without its end"},
      {"no closing NUL",
       "+1\x14"
       "Blink\x14",
       "byte 9: an annotation list without its closing NUL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EdfRecordAnnotations read = parse_edf_annotations(c.bytes, true);
    EXPECT_EQ(read.fault, c.fault);
    // One bad list refuses the whole record: the good record start before "+1.2.3" does not save
    // it.
    EXPECT_TRUE(read.events.empty());
  }
  // What follows the first NUL where a list would start is the record's unused rest.
  const EdfRecordAnnotations rest =
      parse_edf_annotations(record_start("3") + nul + "junk\x14", true);
  EXPECT_EQ(rest.fault, "");
  // The record start is reported apart from the events, as a time of 3 seconds.
  EXPECT_TRUE(rest.has_start);
  EXPECT_EQ(rest.start, 3);

  ScratchDirectory scratch;
  // The same fault within a file gains the record and the signal, both counted from 1, while the
  // byte stays relative to that record's annotations. The channels are intact, yet no matrix comes
  // back.
  const EdfRead read = read_bytes(
      scratch, edf_fixture(edf_plus({record_start("0"), record_start("1") + "+x\x14y\x14" + nul,
                                     record_start("2")})));
  EXPECT_EQ(read.fault,
            "data record 2, signal 3 (EDF Annotations), byte 5: '+x' is not the onset of an "
            "annotation list (+ or -, then seconds)");
  EXPECT_EQ(read.matrix.size(), 0);
}

TEST(EdfFile, EdfPlusDIsReadWhenItsRecordsFollowEachOtherAndRefusedWithGaps) {
  ScratchDirectory scratch;
  EdfFixture contiguous =
      edf_plus({record_start("0") + annotation("+0.5", "a"), record_start("1"), record_start("2")});
  // Only the reserved field changes. Each record lasts a second, so starts of 0, 1 and 2 leave no
  // gap.
  contiguous.reserved = "EDF+D";
  const EdfRead read = read_bytes(scratch, edf_fixture(contiguous));
  EXPECT_EQ(read.fault, "");
  EXPECT_EQ(read.matrix.cols(), 24);
  EXPECT_EQ(events_text(read.header.events), "0.5 0 a\n");

  EdfFixture gap = edf_plus({record_start("0"), record_start("1"), record_start("7.5")});
  gap.reserved = "EDF+D";
  EXPECT_EQ(read_bytes(scratch, edf_fixture(gap)).fault,
            "data record 3 starts at 7.5 s, where the record before it ends at 2 s: an EDF+D "
            "recording with gaps is not read, as a matrix would close them up");
  // The empty string gives record 2 no time-keeping list. Without it nothing shows whether the
  // record follows the one before, so EDF+D refuses it.
  EdfFixture untimed = edf_plus({record_start("0"), std::string(), record_start("2")});
  untimed.reserved = "EDF+D";
  EXPECT_EQ(read_bytes(scratch, edf_fixture(untimed)).fault,
            "data record 2 of this EDF+D recording does not say when it starts");
  // EDF+C promises what D does not: its record starts are not held against it.
  gap.reserved = "EDF+C";
  EXPECT_EQ(read_bytes(scratch, edf_fixture(gap)).fault, "");
}

TEST(EdfFile, EveryCutOfAFileIsRefused) {
  const EdfFixture fixtures[] = {
      edf_plus({record_start("0") + annotation("+0.5", "a"), record_start("1"), record_start("2")}),
      biosemi(status_of(std::vector<long>(16, 0))),
  };
  for (const EdfFixture& fixture : fixtures) {
    SCOPED_TRACE(fixture.bdf ? "BDF" : "EDF+");
    ScratchDirectory scratch;
    const std::string whole = edf_fixture(fixture);
    // The whole file has to be accepted first; otherwise the refusals below would say nothing
    // about the cuts.
    ASSERT_EQ(read_bytes(scratch, whole, fixture.bdf).fault, "");
    // Runs from the empty file to one byte short of the whole, through the header, the middle of
    // samples and the ends of records. A cut between two records leaves well-formed data and is
    // caught only by the record count in the header.
    for (std::size_t length = 0; length < whole.size(); ++length) {
      const EdfRead read = read_bytes(scratch, whole.substr(0, length), fixture.bdf);
      ASSERT_NE(read.fault, "") << "cut at " << length;
      ASSERT_EQ(read.matrix.size(), 0);
      ASSERT_TRUE(read.header.events.empty());
    }
  }
}

TEST(EdfFile, LengthsAndFieldsThatDisagreeWithTheDataAreRefused) {
  // 3 signals: 1024 header bytes; records of 8 + 8 + 30 samples, 92 bytes; 3 of them.
  const std::string good =
      edf_fixture(edf_plus({record_start("0"), record_start("1"), record_start("2")}));
  // The header takes 256 bytes for the file and 256 for each of 3 signals, and 46 samples of two
  // bytes make a record of 92. The offsets patched below hold only for this shape, so it is
  // asserted first.
  ASSERT_EQ(good.size(), 1024u + 3 * 92);
  // The samples per record of the first signal at 904, of the third at 920; the physical minimum
  // of the first at 568.
  EdfFixture each_199 = edf_plus({record_start("0"), record_start("1"), record_start("2")});
  // A single record of 199 samples in each signal, so the samples and the annotation list are made
  // anew for one record. The header is then changed to claim 200.
  for (EdfFixtureSignal& signal : each_199.signals) signal.samples_per_record = 199;
  each_199.signals[2].digital = edf_annotation_samples({record_start("0")}, 199);
  each_199.signals[0].digital = ramp(199, 0, 1);
  each_199.signals[1].digital = ramp(199, 0, 1);
  std::string header_of_200 = edf_fixture(each_199);
  // The sample counts of the signals stand side by side in fields of eight characters, so the text
  // is padded to that width.
  for (int s = 0; s < 3; ++s) header_of_200 = patched(header_of_200, 904 + 8 * s, "200     ");
  struct Case {
    const char* what;
    std::string bytes;
    std::string fault;
  };
  // The sums behind the messages: 31 annotation samples make records of 94 bytes, and three need
  // 282 where 276 are there, so the file ends inside the third. 199 samples in 3 signals are 1194
  // bytes, which puts the end at 1024 + 1194 = 2218. With the record count unknown, the size must
  // divide evenly, and 226 is two records of 92 and 42 bytes over.
  const Case cases[] = {
      {"a byte appended", good + "x",
       "the file holds 277 bytes after its header, where 3 data records of 92 bytes take 276: its "
       "header does not describe its data"},
      {"a record appended", good + good.substr(1024, 92),
       "the file holds 368 bytes after its header, where 3 data records of 92 bytes take 276: its "
       "header does not describe its data"},
      {"a record count one too low", patched(good, 236, "2       "),
       "the file holds 276 bytes after its header, where 2 data records of 92 bytes take 184: its "
       "header does not describe its data"},
      {"an annotation signal a sample longer in the header", patched(good, 920, "31      "),
       "the file ends at byte 1300, within data record 3 of the 3 its header names (94 bytes "
       "each)"},
      {"an annotation signal a sample shorter in the header", patched(good, 920, "29      "),
       "the file holds 276 bytes after its header, where 3 data records of 90 bytes take 270: its "
       "header does not describe its data"},
      {"every channel 199 samples where the header says 200", header_of_200,
       "the file ends at byte 2218, within data record 1 of the 1 its header names (1200 bytes "
       "each)"},
      {"a record count unknown and a record cut", patched(good, 236, "-1      ").substr(0, 1250),
       "the file holds 226 bytes after its header, not a whole number of data records of 92 "
       "bytes"},
      {"records of 1e-300 seconds", patched(good, 244, "1e-300  "),
       "header byte 244 (duration of a data record): records of 1e-300 seconds give signal 1 a "
       "rate of 7.999999999999999e+300 Hz; rates from 0.001 to 1000000 Hz are read"},
      {"records of 99999999 seconds", patched(good, 244, "99999999"),
       "header byte 244 (duration of a data record): records of 99999999 seconds give signal 1 a "
       "rate of 8.00000008e-08 Hz; rates from 0.001 to 1000000 Hz are read"},
      {"a physical range in Latin-1",
       patched(good, 568,
               "\xB5"
               "5      "),
       "header byte 568 (physical minimum): '\xC2\xB5"
       "5' is not a number"},
      {"a NUL in a label", patched(good, 256, std::string(1, '\0')),
       "header byte 256 (label): not printable ASCII text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    const EdfRead read = read_bytes(scratch, c.bytes);
    EXPECT_EQ(read.fault, c.fault);
    EXPECT_EQ(read.matrix.size(), 0);
  }
}

TEST(EdfFile, AFifoOrADirectoryIsRefusedAtOnce) {
  ScratchDirectory scratch;
  // Opening a FIFO to read normally waits until something opens it to write, and nothing does
  // here, so a reader that did not look at the kind of file first could hang this test.
  ASSERT_EQ(::mkfifo((scratch.path / "fifo.edf").c_str(), 0644), 0);
  EXPECT_EQ(read_edf((scratch.path / "fifo.edf").string(), EdfVariant::edf).fault,
            "cannot read: not a regular file");
  // The extension of a recording does not make a directory one; the message differs from that for
  // the FIFO.
  fs::create_directory(scratch.path / "folder.bdf");
  EXPECT_EQ(read_edf((scratch.path / "folder.bdf").string(), EdfVariant::bdf).fault,
            "cannot read: is a directory");
}

TEST(EdfFile, Latin1FieldsAreReadAsLatin1AndWrittenBackAsTheyWere) {
  EdfFixture fixture;
  fixture.patient = "X M 01-JAN-1970 M\xFCller";
  fixture.signals = {
      {"Fp1\xE9", "\xB5V", "-100", "100", -100, 100, 4, {-100, 0, 50, 100}, "\xE9lectrode"},
      {"T\xF6n", "mV", "-1", "1", -1000, 1000, 4, {1, 2, 3, 4}},
  };
  ScratchDirectory scratch;
  const std::string original = edf_fixture(fixture);
  const EdfRead read = read_bytes(scratch, original);
  ASSERT_EQ(read.fault, "");
  // Each Latin-1 byte above 0x7F becomes two bytes of UTF-8 in the header: 0xE9 is read as C3 A9.
  // The file keeps one byte a character, so writing has to turn them back.
  EXPECT_EQ(read.header.labels, (std::vector<std::string>{"Fp1\xC3\xA9", "T\xC3\xB6n"}));
  EXPECT_EQ(read.header.units, (std::vector<std::string>{"\xC2\xB5V", "mV"}));
  EXPECT_EQ(read.header.transducers[0], "\xC3\xA9lectrode");
  EXPECT_EQ(read.header.patient, "X M 01-JAN-1970 M\xC3\xBCller");

  const EdfWrite written = format_edf(read.matrix, read.header, EdfVariant::edf);
  ASSERT_EQ(written.fault, "");
  // The patient, the labels and the transducers as they were; the unit as EDF+ spells it.
  EXPECT_EQ(written.bytes.substr(8, 80), original.substr(8, 80));
  // The header stores one field for all signals before the next: two labels of 16 bytes, then two
  // transducers of 80, together 192 bytes from 256. The units follow at 448, 8 bytes each.
  EXPECT_EQ(written.bytes.substr(256, 2 * (16 + 80)), original.substr(256, 2 * (16 + 80)));
  EXPECT_EQ(written.bytes.substr(256 + 2 * 96, 16), "uV      mV      ");
  // A character beyond Latin-1 has no byte of its own.
  RecordingHeader greek = read.header;
  greek.labels[1] = "\xCE\xB1-wave";
  // The second label starts at 256 + 16. The two UTF-8 bytes of the Greek letter become a single
  // underscore, since the replacement is made by character and not by byte.
  EXPECT_EQ(format_edf(read.matrix, greek, EdfVariant::edf).bytes.substr(256 + 16, 16),
            "_-wave          ");
}

TEST(EdfFile, EventsAreWrittenAsEdfPlusAnnotationsAndReadBack) {
  itpp::mat matrix(2, 37);
  for (int s = 0; s < 37; ++s) {
    matrix(0, s) = std::sin(0.3 * s);
    matrix(1, s) = 100.0 * s;
  }
  RecordingHeader header;
  header.sample_rate = 16;
  header.labels = {"C3", "C4"};
  header.units = {"uV", "uV"};
  // Given out of order and partly outside the 37 samples: one event lies before the start and one
  // long after the end, and both must survive. 1.0000001 and 1e-5 show whether onsets are written
  // with enough digits and without an exponent, which annotation lists do not allow.
  header.events = {
      {-0.125, 0, "before the start"},
      {0, 0, "start"},
      {0.3125, 0.5, "Eyes closed"},
      {0.3125, 0, "a second at the same time"},
      {1.0000001, 0, "St\xC3\xADmulus \x14 with a separator"},
      {1e-5, 0, "early"},
      {99, 2.25, "after the end"},
  };
  for (const EdfVariant variant : {EdfVariant::edf, EdfVariant::bdf}) {
    const bool bdf = variant == EdfVariant::bdf;
    SCOPED_TRACE(bdf ? "BDF" : "EDF");
    const EdfWrite written = format_edf(matrix, header, variant);
    ASSERT_EQ(written.fault, "");
    EXPECT_EQ(written.bytes.substr(192, 5), bdf ? "BDF+C" : "EDF+C");
    // The number of signals in the header: the two channels and the annotation signal that the
    // writer adds to hold the events.
    EXPECT_EQ(written.bytes.substr(252, 4), "3   ");
    ScratchDirectory scratch;
    const EdfRead read = read_bytes(scratch, written.bytes, bdf);
    ASSERT_EQ(read.fault, "");
    EXPECT_EQ(read.header.labels, header.labels);
    EXPECT_EQ(read.matrix.rows(), 2);
    ASSERT_EQ(read.header.events.size(), header.events.size());
    for (std::size_t e = 0; e < header.events.size(); ++e) {
      const RecordingEvent& event = read.header.events[e];
      // In onset order, those of one onset as they were given.
      const std::size_t order[] = {0, 1, 5, 2, 3, 4, 6};
      // The sixth event given, at 1e-5, comes back third, between 0 and 0.3125. The two at 0.3125
      // keep their order, so the sort has to be stable.
      const RecordingEvent& expected = header.events[order[e]];
      SCOPED_TRACE(expected.description);
      // Compared exactly: the decimal text in the file has to read back as the same double.
      EXPECT_EQ(event.onset, expected.onset);
      EXPECT_EQ(event.duration, expected.duration);
    }
    // 0x14 would end the text early, so it is written as a blank; with the blanks on either side
    // that makes three in a row.
    EXPECT_EQ(read.header.events[5].description, "St\xC3\xADmulus   with a separator");
    EXPECT_EQ(read.header.events[2].description, "early");
  }
  // A NaN has no decimal form and no place in the order of onsets, so the whole recording is
  // refused. It joins the shared header only after both round trips are done.
  header.events.push_back({NAN, 0, "nowhere"});
  EXPECT_EQ(format_edf(matrix, header, EdfVariant::edf).fault,
            "the event 'nowhere' at nan s has no onset or duration an annotation can hold");
}

TEST(EdfFile, ChannelsOfOneRateAreChosenFromARecordingOfSeveral) {
  EdfFixture fixture;
  // Two records: 16 samples for the channels of 8 a record and 2 for those of one. The digital and
  // physical ranges agree except for Pleth, so the expected values can be read off the samples.
  fixture.signals = {
      {"Fp1", "uV", "-100", "100", -100, 100, 8, ramp(16, -50, 5)},
      {"SpO2", "%", "0", "100", 0, 100, 1, {97, 96}},
      {"Fp2", "uV", "-100", "100", -100, 100, 8, ramp(16, 50, -5)},
      {"Pleth", "", "0", "1", 0, 1000, 1, {10, 20}},
  };
  ScratchDirectory scratch;
  const std::string bytes = edf_fixture(fixture);
  const EdfRead eeg = read_bytes(scratch, bytes, false, false, "Fp2,Fp1");
  ASSERT_EQ(eeg.fault, "");
  // The rows follow the order of the choice, not of the file: Fp2 comes first although it is the
  // third signal.
  EXPECT_EQ(eeg.header.labels, (std::vector<std::string>{"Fp2", "Fp1"}));
  EXPECT_EQ(eeg.header.sample_rate, 8);
  ASSERT_EQ(eeg.matrix.rows(), 2);
  ASSERT_EQ(eeg.matrix.cols(), 16);
  for (int s = 0; s < 16; ++s) {
    EXPECT_EQ(eeg.matrix(0, s), 50 - 5 * s);
    EXPECT_EQ(eeg.matrix(1, s), -50 + 5 * s);
  }
  // Channels can also be chosen by number, counted from 1. SpO2 and Pleth share a rate of 1 Hz, so
  // the faster channels left out do not matter.
  const EdfRead slow = read_bytes(scratch, bytes, false, false, "2,4");
  ASSERT_EQ(slow.fault, "");
  EXPECT_EQ(slow.header.sample_rate, 1);
  EXPECT_EQ(slow.header.units, (std::vector<std::string>{"%", ""}));
  ASSERT_EQ(slow.matrix.cols(), 2);
  EXPECT_EQ(slow.matrix(0, 1), 96);
  // Pleth maps 0 to 1000 onto 0 to 1, so its second sample, 20, is 0.02. That is no exact binary
  // fraction, hence the comparison with a small tolerance.
  EXPECT_DOUBLE_EQ(slow.matrix(1, 1), 0.02);

  // A dash between two names chooses the channels from one to the other. Only these two are named
  // in the fault, while with no choice all four are listed, grouped by rate. channels_refused
  // gives the kind of refusal apart from the text.
  const EdfRead mixed = read_bytes(scratch, bytes, false, false, "Fp1-SpO2");
  EXPECT_EQ(mixed.channels_refused, ChannelRefusal::rates_differ);
  EXPECT_EQ(mixed.fault,
            "the channels chosen have different sample rates (Fp1 at 8 Hz; SpO2 at 1 Hz); the "
            "channels of a matrix share one");
  const EdfRead all = read_bytes(scratch, bytes);
  EXPECT_EQ(all.channels_refused, ChannelRefusal::rates_differ);
  EXPECT_EQ(all.fault,
            "its channels have different sample rates (Fp1, Fp2 at 8 Hz; SpO2, Pleth at 1 Hz); the "
            "channels of a matrix share one");
  const EdfRead unknown = read_bytes(scratch, bytes, false, false, "Status");
  EXPECT_EQ(unknown.channels_refused, ChannelRefusal::not_chosen);
  EXPECT_EQ(unknown.fault, "'Status' names none of its channels (Fp1, SpO2, Fp2, Pleth)");
}

// The Python that prints what MNE-Python reads of `name`: labels, rate, every value in the
// file's units and the annotations, one item a line, its name before a tab.
std::string mne_reading(const std::string& name, bool bdf) {
  // MNE-Python holds voltages in volts, so the values are divided by the scale of the file's unit;
  // a unit not in the table is divided by 1. repr prints enough digits to restore the same double.
  // Status is skipped by name because read_edf leaves it out of a BDF matrix, and the rows have to
  // match.
  return "import warnings, mne, numpy\n"
         "warnings.simplefilter('ignore')\n"
         "mne.set_log_level('ERROR')\n"
         "raw = mne.io.read_raw_" +
         std::string(bdf ? "bdf" : "edf") + "('" + name +
         "', preload=True, stim_channel=None)\n"
         "scale = {'uV': 1e-6, '\\u00b5V': 1e-6, 'mV': 1e-3}\n"
         "for name in raw.ch_names:\n"
         "    if name.lower() == 'status': continue\n"
         "    unit = scale.get(raw._orig_units.get(name, ''), 1)\n"
         "    values = raw.get_data(picks=[name])[0] / unit\n"
         "    print(name + '\\t' + ' '.join(repr(float(v)) for v in values))\n"
         "print('rate\\t' + repr(raw.info['sfreq']))\n"
         "for a in raw.annotations:\n"
         "    print('event\\t' + repr(float(a['onset'])), repr(float(a['duration'])), "
         "a['description'])\n";
}

TEST(EdfFile, ReadAsMnePythonReadsTheSameFiles) {
  // GTEST_SKIP leaves the test at once, so without MNE-Python it counts as skipped, with the
  // reason shown, and not as failed.
  if (const std::string why = mne_python_unavailable(); !why.empty()) GTEST_SKIP() << why;
  EdfFixture units;
  // Temp has its physical minimum above its maximum, so the scale runs downwards: digital -1 is
  // 30.5, 0 is 10.25 and 1 is -10.
  units.signals = {
      {"Fp1", "uV", "-3276.8", "3276.7", -32768, 32767, 4, {0, 1, -1, 100, 32767, -32768, 7, -7}},
      {"ECG", "mV", "0", "2", 0, 2000, 4, {0, 2000, 1000, 1, 2, 3, 4, 5}},
      {"Temp", "degC", "30.5", "-10", -1, 1, 4, {-1, 1, 0, 0, 1, 1, -1, -1}},
  };
  struct Case {
    const char* what;
    EdfFixture fixture;
  };
  const Case cases[] = {
      {"EDF of three units, one range upside down", units},
      {"EDF+C with annotations",
       edf_plus({record_start("0") + annotation("+0.5", "Eyes closed", "0.25"), record_start("1"),
                 record_start("2") + annotation("+2.125", "Blink")})},
      {"BioSemi BDF with Status", biosemi(status_of({0, 0, 5, 5, 0, 0, 0, 12}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    const EdfRead read = read_bytes(scratch, edf_fixture(c.fixture), c.fixture.bdf);
    ASSERT_EQ(read.fault, "");
    // Reads the file that read_bytes has just left in the directory, so the name here has to match
    // the one it chose.
    const ProgramRun mne = run_mne_python(
        scratch.path, mne_reading(c.fixture.bdf ? "rec.bdf" : "rec.edf", c.fixture.bdf));
    ASSERT_EQ(mne.exit_status, 0) << mne.errors;
    const MneRecording mne_read = parse_mne_recording(mne.console);
    EXPECT_EQ(mne_read.rate, read.header.sample_rate);
    // The values are looked up by row, so the labels must agree in number and order before any are
    // compared.
    ASSERT_EQ(mne_read.labels, read.header.labels);
    for (int row = 0; row < read.matrix.rows(); ++row) {
      const std::vector<double>& values = mne_read.values[row];
      ASSERT_EQ(static_cast<int>(values.size()), read.matrix.cols());
      for (int s = 0; s < read.matrix.cols(); ++s) {
        EXPECT_NEAR(values[s], read.matrix(row, s), 1e-12 * (1 + std::fabs(values[s])))
            << mne_read.labels[row] << " sample " << s;
      }
    }
    // MNE-Python takes no events from a Status channel; it finds them itself.
    if (!c.fixture.bdf) {
      // Both sides are put into the same short text, such as "0.5 0.25 Eyes closed", and the lists
      // compared whole, so a missing, extra or misplaced event shows too. The file of three units
      // has no annotations, and both lists are then empty.
      std::vector<std::string> ours;
      for (const RecordingEvent& event : read.header.events) {
        std::ostringstream text;
        text << shortest_text(event.onset) << " " << shortest_text(event.duration) << " "
             << event.description;
        ours.push_back(text.str());
      }
      std::vector<std::string> theirs;
      for (const MneAnnotation& annotation : mne_read.annotations) {
        theirs.push_back(shortest_text(annotation.onset) + " " +
                         shortest_text(annotation.duration) + " " + annotation.description);
      }
      EXPECT_EQ(theirs, ours);
    }
  }
}

}  // namespace

}  // namespace ica
