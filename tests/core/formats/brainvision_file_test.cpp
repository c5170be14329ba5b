// BrainVision recordings: headers, marker files and data files composed as several exporters
// write them, read in their units with their markers; hostile and damaged files refused with
// the line at fault; and the writer's files read back as they went.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "formats/brainvision_file.h"
#include "support/format_fixtures.h"
#include "support/mne_python.h"
#include "support/scratch_directory.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

// A read that could block ends the test by SIGALRM instead of hanging it.
struct TimeLimit {
  // SIGALRM's default action ends the whole process, so the tests after it do not run either. A
  // process has one alarm clock: a second TimeLimit inside the life of a first replaces it, and
  // whichever is destroyed first cancels both.
  explicit TimeLimit(unsigned seconds) { ::alarm(seconds); }
  // alarm(0) cancels what is left of the limit. Without it the alarm would go off later, in the
  // middle of an unrelated test.
  ~TimeLimit() { ::alarm(0); }
};

// The cast works modulo 2^64, so the low bytes keep the two's-complement pattern of the narrower
// sample: -1 ends in FF FF and -32768 in 80 00. It also lets negative samples stand in a braced
// list of unsigned values, where a bare negative constant is a narrowing error.
std::uint64_t bits(std::int64_t value) {
  return static_cast<std::uint64_t>(value);
}

// What a marker should become. Its type and description are joined by a slash, which stays when
// the description is empty ("New Segment/"). Onset and duration are in seconds, with marker
// position 1 at onset 0.
struct ExpectedEvent {
  std::string description;
  double onset;
  double duration;
};

// One recording as file contents, together with what the reader should make of it. Rows are filled
// by position, so a new field must go in the same place in each row, or at the end with a default
// as mne_reads has.
struct Exporter {
  const char* name;
  std::string header;
  std::string markers;  // written as rec.vmrk when not empty
  std::string data;
  std::vector<std::string> labels;
  // As the reader gives them: a micro sign in the header comes back as "u", and a channel without
  // a unit as "uV".
  std::vector<std::string> units;
  double sample_rate;
  // In the channel's own unit, that is the stored number times the channel's resolution: 1000
  // stored at 0.1 is expected as 100.
  std::vector<std::vector<double>> values;  // a channel per row
  std::vector<ExpectedEvent> events;
  // Taken from the date field of the New Segment marker and written day, month, two-digit year:
  // 20240115103104123456 gives 15.01.24 and 10.31.04, with the microseconds dropped. Both stay
  // empty where no marker carries a date.
  std::string start_date;
  std::string start_time;
  bool mne_reads = true;  // MNE-Python takes neither UINT_16 nor a header without a MarkerFile
};

// These lines stand inside [Channel Infos] and themselves contain "Ch", "=" and commas, so a
// reader that did not skip lines starting with a semicolon would take one for a channel entry.
const char* const kRecorderChannelComments =
    "; Each entry: Ch<Channel number>=<Name>,<Reference channel name>,\r\n"
    "; <Resolution in \"Unit\">,<Unit>, Future extensions..\r\n"
    "; Fields are delimited by commas, some fields might be omitted (empty).\r\n"
    "; Commas in channel names are coded as \"\\1\".\r\n";

// Here a comma stands between "File" and "Version", which the header files and some of the other
// marker files lack; both forms have to be recognized. The text ends inside [Marker Infos], so a
// row can append its Mk lines directly.
const char* const kRecorderMarkerStart =
    "Brain Vision Data Exchange Marker File, Version 1.0\r\n"
    "\r\n"
    "[Common Infos]\r\n"
    "Codepage=UTF-8\r\n"
    "DataFile=rec.eeg\r\n"
    "\r\n"
    "[Marker Infos]\r\n"
    "; Each entry: Mk<Marker number>=<Type>,<Description>,<Position in data points>,\r\n"
    "; <Size in data points>, <Channel number (0 = marker is related to all channels)>\r\n"
    "; Fields are delimited by commas, some fields might be omitted (empty).\r\n"
    "; Commas in type or description text are coded as \"\\1\".\r\n";

// Other tests pick rows by position: [2] for the header faults and the planted files, [5] for the
// renamed data file. Add new rows at the end. Adding or removing a header line in row [2] also
// shifts the line numbers those tests expect.
std::vector<Exporter> exporters() {
  std::vector<Exporter> all;
  // Multiplexed samples alternate between the channels: the six integers give channel 1 the values
  // -32768, 0, 1000 and channel 2 the values 32767, -1, 2, which are then scaled by 0.1 and 0.5.
  // The coded comma in "HEOG\1left" comes back as a real one. The set-up table under [Comment]
  // must not be parsed as entries. At 1000 Hz marker position 2 is an onset of (2 - 1) / 1000 =
  // 0.001 s.
  all.push_back(
      {"BrainVision Recorder 1.0, its amplifier set-up in [Comment]",
       std::string("Brain Vision Data Exchange Header File Version 1.0\r\n"
                   "; Data created by the Vision Recorder\r\n"
                   "\r\n"
                   "[Common Infos]\r\n"
                   "Codepage=UTF-8\r\n"
                   "DataFile=rec.eeg\r\n"
                   "MarkerFile=rec.vmrk\r\n"
                   "DataFormat=BINARY\r\n"
                   "; Data orientation: MULTIPLEXED=ch1,pt1, ch2,pt1 ...\r\n"
                   "DataOrientation=MULTIPLEXED\r\n"
                   "NumberOfChannels=2\r\n"
                   "; Sampling interval in microseconds\r\n"
                   "SamplingInterval=1000\r\n"
                   "\r\n"
                   "[Binary Infos]\r\n"
                   "BinaryFormat=INT_16\r\n"
                   "\r\n"
                   "[Channel Infos]\r\n") +
           kRecorderChannelComments +
           "Ch1=Fp1,,0.1,\xC2\xB5V\r\n"
           "Ch2=HEOG\\1left,,0.5,\xC2\xB5V\r\n"
           "\r\n"
           "[Comment]\r\n"
           "\r\n"
           "A m p l i f i e r  S e t u p\r\n"
           "============================\r\n"
           "Number of channels: 2\r\n"
           "Sampling Rate [Hz]: 1000\r\n"
           "Sampling Interval [\xC2\xB5S]: 1000\r\n"
           "\r\n"
           "Channels\r\n"
           "--------\r\n"
           "#     Name      Phys. Chn.    Resolution / Unit   Low Cutoff [s]   High Cutoff [Hz]\r\n"
           "1     Fp1         1                0.1 \xC2\xB5V             10               1000\r\n"
           "2     HEOG,left   2                0.5 \xC2\xB5V             10               1000\r\n"
           "\r\n"
           "Impedance [kOhm] at 10:31:04 :\r\n"
           "Fp1:          3\r\n"
           "HEOG,left:    5\r\n",
       std::string(kRecorderMarkerStart) + "Mk1=New Segment,,1,1,0,20240115103104123456\r\n"
                                           "Mk2=Stimulus,S  1,2,1,0\r\n"
                                           "Mk3=Response,R  2,3,1,0\r\n",
       packed({bits(-32768), 32767, 0, bits(-1), 1000, 2}, 2, true),
       {"Fp1", "HEOG,left"},
       {"uV", "uV"},
       1000,
       {{-32768 * 0.1, 0, 1000 * 0.1}, {32767 * 0.5, -1 * 0.5, 2 * 0.5}},
       {{"New Segment/", 0, 0.001},
        {"Stimulus/S  1", 0.001, 0.001},
        {"Response/R  2", 0.002, 0.001}},
       "15.01.24",
       "10.31.04"});
  // Vectorized data hold one channel after the other, so the nine floats are three runs of three.
  // Ch1 leaves its resolution empty, which counts as 1, while Ch3's 0.5 turns 2, 4, -8 into 1, 2,
  // -4. The rate is 1000000 / 3906.25 = 256 Hz. [Coordinates] uses the keys Ch1 to Ch3 again, so a
  // key may be called a duplicate only within its own section.
  all.push_back({"Version 2.0 (no blank in BrainVision), vectorized floats, units and coordinates",
                 "BrainVision Data Exchange Header File Version 2.0\n"
                 "; Data created by the Vision Recorder\n"
                 "\n"
                 "[Common Infos]\n"
                 "Codepage=UTF-8\n"
                 "DataFile=rec.eeg\n"
                 "MarkerFile=rec.vmrk\n"
                 "DataFormat=BINARY\n"
                 "DataOrientation=VECTORIZED\n"
                 "DataType=TIMEDOMAIN\n"
                 "NumberOfChannels=3\n"
                 "DataPoints=3\n"
                 "SamplingInterval=3906.25\n"
                 "SegmentationType=NOTSEGMENTED\n"
                 "\n"
                 "[Binary Infos]\n"
                 "BinaryFormat=IEEE_FLOAT_32\n"
                 "\n"
                 "[Channel Infos]\n"
                 "Ch1=Cz,FCz,,mV\n"
                 "Ch2=EMG,,1,V\n"
                 "Ch3=Pz,FCz,0.5,nV\n"
                 "\n"
                 "[Coordinates]\n"
                 "Ch1=1,0,0\n"
                 "Ch2=0,0,0\n"
                 "Ch3=1,45,90\n",
                 "BrainVision Data Exchange Marker File Version 2.0\n"
                 "\n"
                 "[Common Infos]\n"
                 "Codepage=UTF-8\n"
                 "DataFile=rec.eeg\n"
                 "\n"
                 "[Marker Infos]\n"
                 "Mk1=Stimulus,S 10,3,0,0\n",
                 packed_floats({0.25f, -1.5f, 3, 1e-3f, 0, -2, 2, 4, -8}),
                 {"Cz", "EMG", "Pz"},
                 {"mV", "V", "nV"},
                 256,
                 {{0.25, -1.5, 3}, {static_cast<double>(1e-3f), 0, -2}, {1, 2, -4}},
                 {{"Stimulus/S 10", 2 / 256.0, 0}},
                 "",
                 ""});
  // The byte-order mark comes before the identification line and must not keep it from being
  // recognized, and section names have to match whatever their case. The extremes of the 32-bit
  // range show that samples are not cut to 16 bits or scaled in integers. At 500 Hz position 3
  // gives an onset of 2 / 500 = 0.004 s.
  all.push_back(
      {"NeurOne: byte-order mark, CRLF, [Common infos] in lower case, 32-bit integers",
       "\xEF\xBB\xBF"
       "Brain Vision Data Exchange Header File Version 1.0\r\n"
       "; Data created by NeurOne Version 1.4.1.64\r\n"
       "[Common infos]\r\n"
       "Codepage=UTF-8\r\n"
       "DataFile=rec.eeg\r\n"
       "MarkerFile=rec.vmrk\r\n"
       "DataFormat=BINARY\r\n"
       "; Data orientation: VECTORIZED=ch1,pt1, ch1,pt2..., MULTIPLEXED=ch1,pt1, ch2,pt1 ...\r\n"
       "DataOrientation=MULTIPLEXED\r\n"
       "DataType=TIMEDOMAIN\r\n"
       "NumberOfChannels=2\r\n"
       "; Sampling interval in microseconds\r\n"
       "SamplingInterval=2000\r\n"
       "[Binary Infos]\r\n"
       "BinaryFormat=INT_32\r\n"
       "[Channel Infos]\r\n"
       "; Each entry: Ch<Channel number>=<Name>,<Reference channel name>,\r\n"
       "; <Resolution in \"Unit\">,<Unit>\r\n"
       "Ch1=Fp1,,0.001,\xC2\xB5V\r\n"
       "Ch2=Oz,,0.001,\xC2\xB5V\r\n",
       "\xEF\xBB\xBF"
       "Brain Vision Data Exchange Marker File, Version 1.0\r\n"
       "; Data created by NeurOne Version 1.4.1.64\r\n"
       "[Common infos]\r\n"
       "Codepage=UTF-8\r\n"
       "DataFile=rec.eeg\r\n"
       "[Marker Infos]\r\n"
       "Mk1=Stimulus,S  1,1,1,0\r\n"
       "Mk2=Out,Ä,3,1,0\r\n",
       packed({bits(std::numeric_limits<std::int32_t>::min()),
               bits(std::numeric_limits<std::int32_t>::max()), 0, bits(-1), 1, 123456789},
              4, true),
       {"Fp1", "Oz"},
       {"uV", "uV"},
       500,
       {{std::numeric_limits<std::int32_t>::min() * 0.001, 0, 0.001},
        {std::numeric_limits<std::int32_t>::max() * 0.001, -0.001, 123456789 * 0.001}},
       {{"Stimulus/S  1", 0, 0.002}, {"Out/Ä", 0.004, 0.002}},
       "",
       ""});
  // The line "Ch3=not a channel" stands under [Comment]; read as an entry it would be refused as
  // beyond NumberOfChannels=2. The second marker codes a comma as \1 in its description, and its
  // size of 2 samples at 100 Hz lasts 0.02 s.
  all.push_back(
      {"MNE-Python's export through pybv: LF, a [Comment] of its own",
       "Brain Vision Data Exchange Header File Version 1.0\n"
       "; Data created by pybv 0.7.5\n"
       "\n"
       "[Common Infos]\n"
       "Codepage=UTF-8\n"
       "DataFile=rec.eeg\n"
       "MarkerFile=rec.vmrk\n"
       "DataFormat=BINARY\n"
       "; DataOrientation: MULTIPLEXED=ch1,pt1, ch2,pt1 ...\n"
       "DataOrientation=MULTIPLEXED\n"
       "NumberOfChannels=2\n"
       "; Sampling interval in microseconds\n"
       "SamplingInterval=10000\n"
       "\n"
       "[Binary Infos]\n"
       "BinaryFormat=IEEE_FLOAT_32\n"
       "\n"
       "[Channel Infos]\n"
       "; Each entry: Ch<Channel number>=<Name>,<Reference channel name>,\n"
       "; <Resolution in \"Unit\">,<Unit>, Future extensions..\n"
       "Ch1=F3,,0.1,\xC2\xB5V\n"
       "Ch2=F4,,0.1,\xC2\xB5V\n"
       "\n"
       "[Comment]\n"
       "\n"
       "This file was created by pybv.\n"
       "Ch3=not a channel\n",
       "Brain Vision Data Exchange Marker File Version 1.0\n"
       "\n"
       "[Common Infos]\n"
       "Codepage=UTF-8\n"
       "DataFile=rec.eeg\n"
       "\n"
       "[Marker Infos]\n"
       "; <Date (YYYYMMDDhhmmssuuuuuu)>\n"
       "Mk1=New Segment,,1,1,0,20000101120000000000\n"
       "Mk2=Comment,eyes\\1closed,2,2,0\n"
       "Mk3=Stimulus,S  1,3,1,0\n",
       packed_floats({10, 20, -2.5f, 1e-3f, 0, -7}),
       {"F3", "F4"},
       {"uV", "uV"},
       100,
       {{10 * 0.1, -2.5 * 0.1, 0}, {20 * 0.1, static_cast<double>(1e-3f) * 0.1, -7 * 0.1}},
       {{"New Segment/", 0, 0.01},
        {"Comment/eyes,closed", 0.01, 0.02},
        {"Stimulus/S  1", 0.02, 0.01}},
       "01.01.00",
       "12.00.00"});
  // Byte 80 has to become the euro sign, so ANSI means Windows-1252 here; in Latin-1 that byte is
  // a control character. The stored 65535 must stay 65535 and not turn into -1. The literal is
  // split after \xFC because a hex escape takes in as many hex digits as follow, and the "be" of
  // "ber" would be swallowed.
  all.push_back({"Recorder on Windows: Codepage=ANSI, unsigned 16-bit samples",
                 "Brain Vision Data Exchange Header File Version 1.0\r\n"
                 "; Data created by the Vision Recorder\r\n"
                 "\r\n"
                 "[Common Infos]\r\n"
                 "Codepage=ANSI\r\n"
                 "DataFile=rec.eeg\r\n"
                 "MarkerFile=rec.vmrk\r\n"
                 "DataFormat=BINARY\r\n"
                 "DataOrientation=MULTIPLEXED\r\n"
                 "NumberOfChannels=2\r\n"
                 "SamplingInterval=4000\r\n"
                 "\r\n"
                 "[Binary Infos]\r\n"
                 "BinaryFormat=UINT_16\r\n"
                 "\r\n"
                 "[Channel Infos]\r\n"
                 "Ch1=M\xE4nnlich,,1,\xB5V\r\n"
                 "Ch2=GSR,,0.25\r\n",
                 "Brain Vision Data Exchange Marker File, Version 1.0\r\n"
                 "\r\n"
                 "[Common Infos]\r\n"
                 "Codepage=ANSI\r\n"
                 "DataFile=rec.eeg\r\n"
                 "\r\n"
                 "[Marker Infos]\r\n"
                 "Mk1=Comment,\xFC"
                 "ber,1,0,0\r\n"
                 "Mk2=Comment,5 \x80,2,0,0\r\n",
                 packed({0, 65535, 65535, 0}, 2, true),
                 {"M\xC3\xA4nnlich", "GSR"},
                 {"uV", "uV"},
                 250,
                 {{0, 65535}, {65535 * 0.25, 0}},
                 {{"Comment/\xC3\xBC"
                   "ber",
                   0, 0},
                  {"Comment/5 \xE2\x82\xAC", 0.004, 0}},
                 "",
                 "",
                 false});
  // The lone byte B5 is not valid UTF-8, yet the unit has to come out as "uV" without any Codepage
  // to explain it. The header has no MarkerFile entry, so the missing rec.vmrk is no fault and the
  // event list is simply empty.
  all.push_back({"an old header without Codepage in Latin-1, and without a marker file",
                 "Brain Vision Data Exchange Header File Version 1.0\r\n"
                 "[Common Infos]\r\n"
                 "DataFile=rec.eeg\r\n"
                 "DataFormat=BINARY\r\n"
                 "DataOrientation=MULTIPLEXED\r\n"
                 "NumberOfChannels=1\r\n"
                 "SamplingInterval=5000\r\n"
                 "[Binary Infos]\r\n"
                 "BinaryFormat=INT_16\r\n"
                 "[Channel Infos]\r\n"
                 "Ch1=Fz,,0.1,\xB5V\r\n",
                 "",
                 packed({bits(-32768), 32767}, 2, true),
                 {"Fz"},
                 {"uV"},
                 200,
                 {{-32768 * 0.1, 32767 * 0.1}},
                 {},
                 "",
                 "",
                 false});
  return all;
}

TEST(BrainVisionFile, ReadsHeadersAsTheirExportersWriteThem) {
  for (const Exporter& exporter : exporters()) {
    SCOPED_TRACE(exporter.name);
    ScratchDirectory scratch;
    write_file(scratch.path / "rec.vhdr", exporter.header);
    // A row without marker text gets no rec.vmrk at all, so its header has to be readable with no
    // such file in the folder.
    if (!exporter.markers.empty()) write_file(scratch.path / "rec.vmrk", exporter.markers);
    write_file(scratch.path / "rec.eeg", exporter.data);
    const BiosignalRead read = read_brainvision((scratch.path / "rec.vhdr").string());
    // An empty fault means success. ASSERT leaves the whole test, so the rows after a failing one
    // are not tried in that run.
    ASSERT_EQ(read.fault, "");
    EXPECT_EQ(read.header.labels, exporter.labels);
    EXPECT_EQ(read.header.units, exporter.units);
    // Compared exactly: the rates come from dividing 1000000 by the interval, and each interval in
    // the table divides to a whole rate, such as 1000000 / 3906.25 = 256.
    EXPECT_EQ(read.header.sample_rate, exporter.sample_rate);
    // The size checks have to be ASSERTs, since the loops below index the expected values by the
    // matrix's own dimensions.
    ASSERT_EQ(read.matrix.rows(), static_cast<int>(exporter.values.size()));
    for (int c = 0; c < read.matrix.rows(); ++c) {
      ASSERT_EQ(read.matrix.cols(), static_cast<int>(exporter.values[c].size()));
      for (int s = 0; s < read.matrix.cols(); ++s) {
        // A few units in the last place are allowed, because the expected value is itself a
        // rounded product such as -32768 * 0.1.
        EXPECT_DOUBLE_EQ(read.matrix(c, s), exporter.values[c][s])
            << "channel " << c << " sample " << s;
      }
    }
    ASSERT_EQ(read.header.events.size(), exporter.events.size());
    for (std::size_t e = 0; e < exporter.events.size(); ++e) {
      EXPECT_EQ(read.header.events[e].description, exporter.events[e].description);
      EXPECT_DOUBLE_EQ(read.header.events[e].onset, exporter.events[e].onset);
      EXPECT_DOUBLE_EQ(read.header.events[e].duration, exporter.events[e].duration);
    }
    EXPECT_EQ(read.header.start_date, exporter.start_date);
    EXPECT_EQ(read.header.start_time, exporter.start_time);

    // With the second argument true the samples are left out and the matrix stays empty, but the
    // marker file is still read: the events must be there in the same number.
    const BiosignalRead header_only = read_brainvision((scratch.path / "rec.vhdr").string(), true);
    EXPECT_EQ(header_only.fault, "");
    EXPECT_EQ(header_only.matrix.size(), 0);
    EXPECT_EQ(header_only.header.labels, exporter.labels);
    EXPECT_EQ(header_only.header.events.size(), exporter.events.size());
  }
}

// What a unit is in volts, as MNE-Python gives every channel.
double volts_per(const std::string& unit) {
  // "V" has no branch of its own and reaches the final 1, as any unit not listed here would. A
  // table row with a new unit needs a branch, or the comparison is off by its factor.
  return unit == "uV" ? 1e-6 : unit == "mV" ? 1e-3 : unit == "nV" ? 1e-9 : 1;
}

// The other side of the table: MNE-Python reads the same labels, rate, values and annotations.
TEST(BrainVisionFile, ReadsAsMnePythonReadsTheSameFiles) {
  // The function returns the reason why the library cannot be used, or nothing when it can. A
  // machine without it reports a skipped test with that reason, not a failure.
  if (const std::string why = mne_python_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The output is one tab-separated line for the rate, one per channel and one per annotation, and
  // parse_mne_recording takes it apart again, so the two must change together. repr prints enough
  // digits for a double to come back unchanged. The header is named without a folder, which works
  // because the script is run in the scratch directory.
  const char* const script =
      "import mne\n"
      "raw = mne.io.read_raw_brainvision('rec.vhdr', preload=True, verbose='error')\n"
      "print('rate\\t%r' % raw.info['sfreq'])\n"
      "for name, row in zip(raw.ch_names, raw.get_data()):\n"
      "    print(name + '\\t' + ' '.join(repr(float(v)) for v in row))\n"
      "for a in raw.annotations:\n"
      "    print('event\\t%r\\t%r\\t%s' % (float(a['onset']), float(a['duration']),\n"
      "                                    a['description']))\n";
  for (const Exporter& exporter : exporters()) {
    if (!exporter.mne_reads) continue;
    SCOPED_TRACE(exporter.name);
    ScratchDirectory scratch;
    write_file(scratch.path / "rec.vhdr", exporter.header);
    // Written without looking whether it is empty: the one row without marker text is also marked
    // as not read by MNE-Python and has been skipped above.
    write_file(scratch.path / "rec.vmrk", exporter.markers);
    write_file(scratch.path / "rec.eeg", exporter.data);
    const BiosignalRead read = read_brainvision((scratch.path / "rec.vhdr").string());
    ASSERT_EQ(read.fault, "");
    const ProgramRun mne = run_mne_python(scratch.path, script);
    ASSERT_EQ(mne.exit_status, 0) << mne.errors;
    const MneRecording theirs = parse_mne_recording(mne.console);
    EXPECT_EQ(theirs.rate, read.header.sample_rate);
    // Matching labels also guarantee a unit and a matrix row for each line of the other reader's
    // output, which the loop below indexes by the same number.
    ASSERT_EQ(theirs.labels, read.header.labels);
    for (std::size_t row = 0; row < theirs.labels.size(); ++row) {
      const std::vector<double>& values = theirs.values[row];
      ASSERT_EQ(static_cast<int>(values.size()), read.matrix.cols()) << theirs.labels[row];
      const double scale = volts_per(read.header.units[row]);
      for (int s = 0; s < read.matrix.cols(); ++s) {
        // The tolerance is relative, one part in 10^12, because the two readers multiply by
        // resolution and unit in their own order. For a sample of 0 it is 0 too, so zeros must
        // agree exactly.
        EXPECT_NEAR(values[s], read.matrix(static_cast<int>(row), s) * scale,
                    1e-12 * std::fabs(values[s]))
            << theirs.labels[row] << " sample " << s;
      }
    }
    ASSERT_EQ(theirs.annotations.size(), read.header.events.size());
    // Rounding to microseconds moves a time by half a microsecond at most. The second row needs
    // that much: its marker at 2 / 256 = 0.0078125 s lies halfway between two microseconds.
    for (std::size_t e = 0; e < theirs.annotations.size(); ++e) {
      const MneAnnotation& annotation = theirs.annotations[e];
      const RecordingEvent& ours = read.header.events[e];
      // MNE-Python keeps annotations to the microsecond.
      EXPECT_NEAR(annotation.onset, ours.onset, 5e-7);
      EXPECT_NEAR(annotation.duration, ours.duration, 5e-7);
      EXPECT_EQ(annotation.description, ours.description);
    }
  }
}

// The stored values a header's byte order and sample type give, and the ones refused.
TEST(BrainVisionFile, StoredValuesInEveryTypeAndByteOrder) {
  // The binary text is pasted into the [Binary Infos] section of a minimal header. An empty fault
  // means that the data must decode to the given values.
  struct Case {
    const char* binary;
    std::string data;
    std::vector<double> values;  // one channel
    std::string fault;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The integers are chosen so that a wrong byte order shows: 258 is 01 02 and would read as 513,
  // and 16909060 is 01 02 03 04 and would read as 67305985. The floats cover negative zero, the
  // smallest subnormal and a value close to the largest float. Keys, format names and the YES of
  // UseBigEndianOrder are accepted in either case. Faults count samples and channels from 1.
  const Case cases[] = {
      {"BinaryFormat=INT_16\nUseBigEndianOrder=YES",
       packed({bits(-32768), 258}, 2, false),
       {-32768, 258},
       ""},
      {"BinaryFormat=INT_32\nUseBigEndianOrder=yes",
       packed({bits(-2), 16909060}, 4, false),
       {-2, 16909060},
       ""},
      {"BinaryFormat=IEEE_FLOAT_32\nUseBigEndianOrder=NO",
       packed_floats({-0.0f, 1e-45f, 3.4e38f}),
       {-0.0, static_cast<double>(1e-45f), static_cast<double>(3.4e38f)},
       ""},
      {"BinaryFormat=IEEE_FLOAT_32",
       packed_floats({1, nan}),
       {},
       "sample 2 of channel 1 (Fp1) is not a finite number"},
      {"binaryformat=ieee_float_32\n",
       packed_floats({1, std::numeric_limits<float>::infinity()}),
       {},
       "sample 2 of channel 1 (Fp1) is not a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binary);
    // The header is parsed from memory and no file is opened, although it names rec.eeg. Ch1 gives
    // neither resolution nor unit, so the decoded values are the stored numbers themselves.
    const BrainVisionHeader header = parse_brainvision_header(
        std::string("Brain Vision Data Exchange Header File Version 1.0\n[Common Infos]\n"
                    "DataFile=rec.eeg\nNumberOfChannels=1\nSamplingInterval=1000\n"
                    "[Binary Infos]\n") +
        c.binary + "\n[Channel Infos]\nCh1=Fp1\n");
    ASSERT_EQ(header.fault, "");
    const MatrixText read = decode_brainvision_samples(header, c.data);
    EXPECT_EQ(read.fault, c.fault);
    // One value that is not finite refuses the whole recording: not even the good first sample is
    // handed back.
    if (!c.fault.empty()) {
      EXPECT_EQ(read.matrix.size(), 0);
      continue;
    }
    ASSERT_EQ(read.matrix.cols(), static_cast<int>(c.values.size()));
    for (int s = 0; s < read.matrix.cols(); ++s) {
      EXPECT_EQ(read.matrix(0, s), c.values[s]);
      // Negative and positive zero compare equal, so the line above would not notice a lost sign.
      EXPECT_EQ(std::signbit(read.matrix(0, s)), std::signbit(c.values[s]));
    }
  }
}

// The NeurOne header of the table, changed one line at a time: the message names the line as an
// editor counts it, byte-order mark and CRLF notwithstanding.
// A unit as the header spells it, with either micro sign as "u", also where a Windows code page
// took the UTF-8 bytes of "µ" apart; "uV" where it gives none.
TEST(BrainVisionFile, UnitsWithTheMicroSignInEverySpelling) {
  // C2 B5 is the micro sign and CE BC the Greek letter mu in UTF-8, while B5 alone is the micro
  // sign in the Windows code page. Read as ANSI, the pair C2 B5 becomes two characters, "Â" and
  // "µ", and still has to end up as plain "u".
  const struct {
    const char* code_page;
    const char* unit;
    const char* read;
  } cases[] = {
      {"UTF-8", "\xC2\xB5V", "uV"}, {"UTF-8", "\xCE\xBCV", "uV"}, {"ANSI", "\xB5V", "uV"},
      {"ANSI", "\xC2\xB5V", "uV"},  {"UTF-8", "mV", "mV"},        {"UTF-8", "", "uV"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code_page) + " " + c.unit);
    const BrainVisionHeader header = parse_brainvision_header(
        std::string("Brain Vision Data Exchange Header File Version 1.0\n[Common Infos]\n"
                    "Codepage=") +
        c.code_page +
        "\nDataFile=rec.eeg\nNumberOfChannels=1\nSamplingInterval=1000\n"
        "[Binary Infos]\nBinaryFormat=INT_16\n[Channel Infos]\nCh1=Fp1,,0.1," +
        c.unit + "\n");
    ASSERT_EQ(header.fault, "");
    ASSERT_EQ(header.channels.size(), 1u);
    EXPECT_EQ(header.channels[0].unit, c.read);
  }
}

TEST(BrainVisionFile, HeaderFaultsNameTheirLine) {
  const std::string good = exporters()[2].header;
  struct Case {
    const char* from;
    const char* to;
    const char* fault;
  };
  const Case cases[] = {
      {"NumberOfChannels=2", "NumberOfChannels=0",
       "line 11: NumberOfChannels needs a whole number from 1 to 4096"},
      {"Ch1=Fp1,,0.001,", "Ch1=Fp1,,0,",
       "line 19: Ch1's resolution '0' needs a number other than 0"},
      {"Ch2=Oz,,0.001,", "Ch2=Oz,,abc,",
       "line 20: Ch2's resolution 'abc' needs a number other than 0"},
      {"Ch2=Oz,,0.001,", "Ch2=Oz,,inf,",
       "line 20: Ch2's resolution 'inf' needs a number other than 0"},
      {"BinaryFormat=INT_32", "BinaryFormat=IEEE_FLOAT_64",
       "line 15: BinaryFormat 'IEEE_FLOAT_64': INT_16, UINT_16, INT_32 and IEEE_FLOAT_32 are read"},
      {"DataFormat=BINARY", "DataFormat=ASCII",
       "line 7: DataFormat=ASCII: only BINARY data is read"},
      {"DataOrientation=MULTIPLEXED", "DataOrientation=ROWS",
       "line 9: DataOrientation=ROWS: MULTIPLEXED and VECTORIZED are read"},
      {"DataType=TIMEDOMAIN", "DataType=FREQUENCYDOMAIN",
       "line 10: DataType=FREQUENCYDOMAIN: only TIMEDOMAIN data is read"},
      {"Codepage=UTF-8", "Codepage=Shift_JIS",
       "line 4: Codepage=Shift_JIS: UTF-8, ANSI and Latin-1 are read"},
      {"SamplingInterval=2000", "SamplingInterval=0.5",
       "line 13: SamplingInterval=0.5 gives 2000000 Hz; rates from 0.001 to 1000000 Hz are read"},
      {"SamplingInterval=2000", "SamplingInterval=-2000",
       "line 13: SamplingInterval needs a positive number of microseconds"},
      {"Version 1.0", "Version 3.0", "line 1: version 3: versions 1.0 and 2.0 are read"},
      {"DataType=TIMEDOMAIN", "DataPoints=many",
       "line 10: DataPoints needs a whole number of samples"},
      {"DataType=TIMEDOMAIN", "datafile=other.eeg",
       "line 10: datafile is given again (first on line 5)"},
      {"Ch2=Oz,,0.001,\xC2\xB5V\r\n", "Ch2=Oz,,0.001,\xC2\xB5V\r\nCh3=Cz\r\n",
       "line 21: Ch3 is beyond NumberOfChannels=2"},
      {"DataFile=rec.eeg", "DataFile=", "line 5: DataFile is missing"},
      {"DataFile=rec.eeg", "DataFile=..\\rec.eeg",
       "line 5: '..\\rec.eeg' names a file in another folder; the data and marker files are read "
       "from the header's own folder only"},
      {"MarkerFile=rec.vmrk", "MarkerFile=..",
       "line 6: '..' names a file in another folder; the data and marker files are read from the "
       "header's own folder only"},
      {"[Channel Infos]", "[Channels]", "line 21: Ch1 is missing from [Channel Infos]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    std::string text = good;
    // Guards the table against edits of the shared header: text that is no longer in it stops the
    // test here, before replace is called with npos and throws.
    ASSERT_NE(text.find(c.from), std::string::npos);
    // Changes the first occurrence only, so the text to replace must not appear earlier in the
    // header than in the line that is meant.
    text.replace(text.find(c.from), std::string(c.from).size(), c.to);
    const BrainVisionHeader header = parse_brainvision_header(text);
    EXPECT_EQ(header.fault, c.fault);
    // A refused header hands back no channels, even when the fault lies behind entries that were
    // already read in order.
    EXPECT_TRUE(header.channels.empty());
  }
}

// Files planted where the header names its companions, each refused at once with its reason.
TEST(BrainVisionFile, HostileCompanionsAreRefusedWithoutBlocking) {
  ScratchDirectory outside;
  // Four 16-bit values make 8 bytes, exactly one sample of the header's two 4-byte channels.
  // Followed through the link, the file would pass the size check, so the refusal has to come from
  // the link itself.
  write_file(outside.path / "secret.eeg", packed({1, 2, 3, 4}, 2, true));
  // Each plant function gets the folder of a complete, readable recording and replaces or changes
  // one file in it.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
    std::string fault;
  };
  // Opening a FIFO for reading normally waits until someone opens it for writing, and here nobody
  // does. The reader therefore has to find out what kind of file it is without such an open.
  const auto fifo = [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); };
  // The start of a fault tells where to look: a companion that cannot be used is reported at the
  // header line naming it (5 for the data, 6 for the markers), a bad marker file by its own name
  // and line, and the header itself with neither. In the case of the short file, 3 bytes are less
  // than one sample of 2 * 4 = 8 bytes.
  const Case cases[] = {
      {"a FIFO as the data file",
       [&](const fs::path& d) { fs::remove(d / "rec.eeg"), fifo(d / "rec.eeg"); },
       "line 5: rec.eeg: cannot read: not a regular file"},
      {"a FIFO as the marker file",
       [&](const fs::path& d) { fs::remove(d / "rec.vmrk"), fifo(d / "rec.vmrk"); },
       "line 6: rec.vmrk: cannot read: not a regular file"},
      {"a link out of the folder",
       [&](const fs::path& d) {
         // The regular file has to go first, because create_symlink fails on a name that is
         // already taken.
         fs::remove(d / "rec.eeg");
         fs::create_symlink(outside.path / "secret.eeg", d / "rec.eeg");
       },
       "line 5: rec.eeg: is a symbolic link; the data and marker files are read from the header's "
       "own folder only"},
      {"a link to a device",
       [&](const fs::path& d) {
         fs::remove(d / "rec.vmrk");
         // Reading /dev/zero brings no end of file, so a reader that followed this link and read
         // to the end would not finish.
         fs::create_symlink("/dev/zero", d / "rec.vmrk");
       },
       "line 6: rec.vmrk: is a symbolic link; the data and marker files are read from the "
       "header's own folder only"},
      {"a directory as the data file",
       [&](const fs::path& d) { fs::remove(d / "rec.eeg"), fs::create_directory(d / "rec.eeg"); },
       "line 5: rec.eeg: cannot read: is a directory"},
      {"a sparse data file",
       [&](const fs::path& d) {
         // Emptying the file and then extending it leaves a hole of 8 * 1048576 = 8388608 bytes
         // with no disk blocks behind it. That size is a whole number of 8-byte samples, so the
         // size check alone would accept it. The expected 0 bytes on the disk need a file system
         // that supports sparse files.
         write_file(d / "rec.eeg", "");
         fs::resize_file(d / "rec.eeg", 8 << 20);
       },
       "line 5: rec.eeg: a sparse file of 8388608 bytes, of which 0 are on the disk: not a "
       "recording"},
      {"a short data file", [&](const fs::path& d) { fs::resize_file(d / "rec.eeg", 3); },
       "line 5: the data file holds 3 bytes, not a whole number of samples of 2 channels of 4 "
       "bytes"},
      {"a marker file of another format",
       [&](const fs::path& d) { write_file(d / "rec.vmrk", "Mk1=Stimulus,S  1,1,1,0\r\n"); },
       "rec.vmrk: line 1: not 'BrainVision Data Exchange Marker File': not a BrainVision marker "
       "file"},
      {"the header itself a FIFO",
       [&](const fs::path& d) { fs::remove(d / "rec.vhdr"), fifo(d / "rec.vhdr"); },
       "cannot read: not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    const Exporter neurone = exporters()[2];
    write_file(scratch.path / "rec.vhdr", neurone.header);
    write_file(scratch.path / "rec.vmrk", neurone.markers);
    write_file(scratch.path / "rec.eeg", neurone.data);
    // Runs after the three good files are written, because several plants begin by removing one of
    // them.
    c.plant(scratch.path);
    // One limit of 20 seconds covers both reads of a case, and its end at the close of the loop
    // body clears the alarm before the next case sets its own.
    const TimeLimit limit(20);
    // Reading just the header must give the same refusals: the data file is examined in that mode
    // too, though its samples are not wanted.
    for (const bool header_only : {false, true}) {
      const BiosignalRead read =
          read_brainvision((scratch.path / "rec.vhdr").string(), header_only);
      EXPECT_EQ(read.fault, c.fault);
      EXPECT_EQ(read.matrix.size(), 0);
      EXPECT_TRUE(read.header.labels.empty());
    }
  }
}

// The data file is the one the header names, never <header name>.eeg beside it.
TEST(BrainVisionFile, ReadsTheDataFileTheHeaderNames) {
  ScratchDirectory scratch;
  std::string header = exporters()[5].header;
  // 16 is the length of "DataFile=rec.eeg". The new name has a blank and another extension, and
  // both must be kept as they are.
  header.replace(header.find("DataFile=rec.eeg"), 16, "DataFile=session 2.dat");
  write_file(scratch.path / "rec.vhdr", header);
  write_file(scratch.path / "session 2.dat", packed({7, 8}, 2, true));
  // A FIFO waits under the name that would be guessed from rec.vhdr. A reader that tried it would
  // block and run into the time limit, so a wrong choice cannot pass unnoticed.
  ASSERT_EQ(::mkfifo((scratch.path / "rec.eeg").c_str(), 0644), 0);
  const TimeLimit limit(20);
  const BiosignalRead read = read_brainvision((scratch.path / "rec.vhdr").string());
  ASSERT_EQ(read.fault, "");
  ASSERT_EQ(read.matrix.cols(), 2);
  EXPECT_DOUBLE_EQ(read.matrix(0, 0), 7 * 0.1);
  EXPECT_DOUBLE_EQ(read.matrix(0, 1), 8 * 0.1);
}

TEST(BrainVisionFile, DataPointsMustBeWhatTheDataFileHolds) {
  const std::string header =
      "Brain Vision Data Exchange Header File Version 1.0\n[Common Infos]\nDataFile=rec.eeg\n"
      "DataOrientation=VECTORIZED\nNumberOfChannels=2\nDataPoints=3\nSamplingInterval=1000\n"
      "[Binary Infos]\nBinaryFormat=INT_16\n[Channel Infos]\nCh1=A\nCh2=B\n";
  // Parsing succeeds whatever DataPoints says, since the parser sees the header text alone. The
  // count can be checked only when the data are decoded, which is why one parsed header serves all
  // the cases.
  const BrainVisionHeader parsed = parse_brainvision_header(header);
  ASSERT_EQ(parsed.fault, "");
  struct Case {
    std::size_t samples;
    std::string fault;
  };
  // Each case holds whole samples for both channels, so the size check has nothing to object to
  // and the mismatch with DataPoints=3 is what gets reported, for too few samples as for too many.
  const Case cases[] = {
      {3, ""},
      {2, "line 6: DataPoints=3, where the data file holds 2 samples of each channel"},
      {4, "line 6: DataPoints=3, where the data file holds 4 samples of each channel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    std::vector<std::uint64_t> stored;
    // The stored values count up from 0, so a value tells its own place in the file. With 3
    // samples, channel A is 0, 1, 2 and channel B is 3, 4, 5; read as multiplexed, the two
    // elements checked below would be 4 and 1.
    for (std::size_t k = 0; k < 2 * c.samples; ++k) stored.push_back(k);
    const MatrixText read = decode_brainvision_samples(parsed, packed(stored, 2, true));
    EXPECT_EQ(read.fault, c.fault);
    if (c.fault.empty()) {
      // A channel after the other.
      ASSERT_EQ(read.matrix.cols(), 3);
      EXPECT_EQ(read.matrix(0, 2), 2);
      EXPECT_EQ(read.matrix(1, 0), 3);
    }
  }
}

TEST(BrainVisionFile, MarkerFaultsNameTheirLine) {
  const std::string start =
      "Brain Vision Data Exchange Marker File, Version 1.0\n[Marker Infos]\nMk1=Stimulus,S  "
      "1,1,1,0\n";
  struct Case {
    const char* line;
    const char* fault;
  };
  const Case cases[] = {
      {"Mk2=Stimulus,S  2,x,1,0", "line 4: Mk2's position 'x' is not a whole number of samples"},
      {"Mk2=Stimulus,S  2,5,-1,0", "line 4: Mk2's size '-1' is not a whole number of samples"},
      {"Mk2=Stimulus,S  2", "line 4: Mk2 needs a type, a description, a position and a size"},
      {"mk1=Stimulus,S  2,5,1,0", "line 4: mk1 is given again (first on line 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const BrainVisionMarkers markers = parse_brainvision_markers(start + c.line + "\n", 100);
    EXPECT_EQ(markers.fault, c.fault);
    // The good Mk1 is dropped as well: one bad marker leaves no events at all.
    EXPECT_TRUE(markers.events.empty());
  }
}

TEST(BrainVisionFile, MarkersComeInOnsetOrderWithAnEmptySizeAsAPoint) {
  // At 10 Hz position 31 is (31 - 1) / 10 = 3 s, 21 is 2 s and 11 is 1 s, and a size of 20 samples
  // lasts 2 s. Mk2 and Mk1 share an onset and must come out with Mk1 first although it is listed
  // second, so a stable sort by onset alone would not do. An event tied to a single channel is
  // kept like the others.
  const BrainVisionMarkers markers = parse_brainvision_markers(
      "Brain Vision Data Exchange Marker File, Version 1.0\n[Marker Infos]\n"
      "Mk10=Stimulus,S  3,31,,0\nMk2=Stimulus,S  2,21,1,0\nMk1=Stimulus,S  1,21,1,0\n"
      "Mk3=Bad Interval,,11,20,2\n",
      10);
  ASSERT_EQ(markers.fault, "");
  std::vector<std::string> order;
  for (const RecordingEvent& event : markers.events) order.push_back(event.description);
  EXPECT_EQ(order, (std::vector<std::string>{"Bad Interval/", "Stimulus/S  1", "Stimulus/S  2",
                                             "Stimulus/S  3"}));
  ASSERT_EQ(markers.events.size(), 4u);
  EXPECT_DOUBLE_EQ(markers.events[0].duration, 2);
  EXPECT_DOUBLE_EQ(markers.events[3].onset, 3);
  EXPECT_EQ(markers.events[3].duration, 0);
}

// A header with one of each thing the writer must handle: a comma and a non-ASCII letter in the
// labels, an empty unit, a comma inside an event description and an event without a type. At 300
// Hz the onsets and durations all fall on whole samples, 1.25 s being sample 375, so storing them
// as positions loses nothing.
RecordingHeader written_header() {
  RecordingHeader header;
  header.sample_rate = 300;
  header.labels = {"Fp1", "EOG,left", "Tr\xC3\xA4ger"};
  header.units = {"uV", "mV", ""};
  header.transducers.resize(3);
  header.prefilterings.resize(3);
  header.start_date = "02.03.02";
  header.start_time = "14.27.00";
  header.events = {{0, 1 / 300.0, "New Segment/"},
                   {0.5, 0, "Stimulus/S  1"},
                   {1, 2, "Comment/a, b"},
                   {1.25, 0.01, "Eyes closed"}};
  return header;
}

TEST(BrainVisionFile, WrittenFilesReadBackAsTheyWent) {
  ScratchDirectory scratch;
  itpp::mat matrix(3, 400);
  // The rows differ widely in size: a sine, a ramp through zero, and values of at most 1 mixed
  // with -3.4e38, near the limit of a 32-bit float. One scale for a whole channel stored as
  // integers could not hold the last row.
  for (int s = 0; s < 400; ++s) {
    matrix(0, s) = std::sin(s * 0.1) * 50;
    matrix(1, s) = s * 1e-3 - 0.2;
    matrix(2, s) = s % 7 == 0 ? -3.4e38 : 1.0 / (s + 1);
  }
  const RecordingHeader header = written_header();
  // The two names are written into the header, so the texts must be saved under exactly these
  // names or the read below will not find its companions.
  const BrainVisionFiles files = format_brainvision(matrix, header, "out.eeg", "out.vmrk");
  ASSERT_EQ(files.fault, "");
  write_file(scratch.path / "out.vhdr", files.header);
  write_file(scratch.path / "out.vmrk", files.markers);
  write_file(scratch.path / "out.eeg", files.data);
  const BiosignalRead read = read_brainvision((scratch.path / "out.vhdr").string());
  ASSERT_EQ(read.fault, "");
  EXPECT_EQ(read.header.sample_rate, 300);
  EXPECT_EQ(read.header.labels, header.labels);
  // An empty unit does not survive the trip: it comes back as "uV", which is what a header without
  // a unit means.
  EXPECT_EQ(read.header.units, (std::vector<std::string>{"uV", "mV", "uV"}));
  ASSERT_EQ(read.matrix.rows(), 3);
  ASSERT_EQ(read.matrix.cols(), 400);
  for (int c = 0; c < 3; ++c) {
    for (int s = 0; s < 400; ++s) {
      // The rounding to a 32-bit float is the one loss allowed. Any scaling on the way out or back
      // that changed a last digit would fail here.
      ASSERT_EQ(read.matrix(c, s), static_cast<double>(static_cast<float>(matrix(c, s))))
          << "channel " << c << " sample " << s;
    }
  }
  ASSERT_EQ(read.header.events.size(), header.events.size());
  for (std::size_t e = 0; e < header.events.size(); ++e) {
    // "Eyes closed" has no slash and so no marker type. The writer files it under Comment, and it
    // comes back with that prefix.
    const std::string expected = e == 3 ? "Comment/Eyes closed" : header.events[e].description;
    EXPECT_EQ(read.header.events[e].description, expected);
    EXPECT_DOUBLE_EQ(read.header.events[e].onset, header.events[e].onset);
    // A size is a whole number of samples, so a duration may move by half a sample, 0.5 / 300 s.
    EXPECT_NEAR(read.header.events[e].duration, header.events[e].duration, 0.5 / 300);
  }
  EXPECT_EQ(read.header.start_date, "02.03.02");
  EXPECT_EQ(read.header.start_time, "14.27.00");

  // Once read, written again the same.
  const BrainVisionFiles again =
      format_brainvision(read.matrix, read.header, "out.eeg", "out.vmrk");
  // The second writing starts from "uV" and "Comment/Eyes closed" where the first had an empty
  // unit and no type, and from values already rounded to float. Identical files show that these
  // changes happen once and do not pile up with each saving.
  EXPECT_EQ(again.header, files.header);
  EXPECT_EQ(again.markers, files.markers);
  EXPECT_EQ(again.data, files.data);
}

TEST(BrainVisionFile, SamplingIntervalsReadBackAsTheSameRate) {
  // 300 and 3 Hz have intervals without a finite decimal form (3333.33... and 333333.33...
  // microseconds), so the writer must print enough digits for the division to return the same
  // double. 0.001 and 1e6 are the two ends of the accepted range, with intervals of 1000000000 and
  // 1 microseconds.
  for (const double rate : {256.0, 300.0, 1000.0, 3.0, 0.001, 1e6, 1024.5, 1 / 3.0}) {
    SCOPED_TRACE(rate);
    RecordingHeader header;
    // Rate and labels are enough: the writer has to manage with the lists of units and events left
    // empty.
    header.sample_rate = rate;
    header.labels = {"x"};
    const BrainVisionFiles files = format_brainvision(itpp::mat("1 2"), header, "x.eeg", "x.vmrk");
    ASSERT_EQ(files.fault, "");
    const BrainVisionHeader read = parse_brainvision_header(files.header);
    ASSERT_EQ(read.fault, "");
    // Exact on purpose. A rate off by its last bit would change again with further savings and
    // would no longer equal the rate of the recording it came from.
    EXPECT_EQ(read.sample_rate, rate);
  }
}

TEST(BrainVisionFile, WriterRefusesWhatTheFormatCannotHold) {
  // Each change spoils one thing in a matrix and header that could otherwise be written, so the
  // fault can have no other cause.
  struct Case {
    const char* what;
    std::function<void(itpp::mat&, RecordingHeader&)> change;
    std::string fault;
  };
  // Values are numbered along the rows from 1: row 2, column 3 of a matrix with three columns is
  // (2 - 1) * 3 + 3 = 6. The largest 32-bit float is about 3.4e38, so 1e39 would become infinite.
  // Both formats are made of lines, so a break inside a label or description would cut an entry in
  // two.
  const Case cases[] = {
      {"a value beyond float", [](itpp::mat& m, RecordingHeader&) { m(1, 2) = 1e39; },
       "value 6 (row 2, column 3) is beyond the range of the 32-bit floats: BrainVision data are "
       "written as finite 32-bit floats"},
      {"no number", [](itpp::mat& m, RecordingHeader&) { m(0, 0) = std::nan(""); },
       "value 1 (row 1, column 1) is not finite: BrainVision data are written as finite 32-bit "
       "floats"},
      {"a line break in a label", [](itpp::mat&, RecordingHeader& h) { h.labels[1] = "a\nb"; },
       "the label or unit of channel 2 holds a line break, which a BrainVision header cannot"},
      {"a line break in an event",
       [](itpp::mat&, RecordingHeader& h) { h.events[1].description = "Comment/x\r\ny"; },
       "event 2 (Comment/x\r\ny) holds a line break, which a marker file cannot"},
      {"no rate", [](itpp::mat&, RecordingHeader& h) { h.sample_rate = 0; },
       "a sample rate of 0 Hz: BrainVision recordings are written at 0.001 to 1000000 Hz"},
      {"an event beyond any position",
       [](itpp::mat&, RecordingHeader& h) { h.events[0].onset = 1e300; },
       "event 1 (New Segment/): its onset or duration is beyond what a marker file holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Three rows, to match the three labels of written_header. Matrix and header are made anew for
    // each case, so that no change carries over to the next.
    itpp::mat matrix("1 2 3; 4 5 6; 7 8 9");
    RecordingHeader header = written_header();
    c.change(matrix, header);
    const BrainVisionFiles files = format_brainvision(matrix, header, "o.eeg", "o.vmrk");
    EXPECT_EQ(files.fault, c.fault);
    // A refusal comes with empty texts, so a caller has no half-written recording to save.
    EXPECT_EQ(files.header, "");
    EXPECT_EQ(files.data, "");
  }
}

}  // namespace

}  // namespace ica
