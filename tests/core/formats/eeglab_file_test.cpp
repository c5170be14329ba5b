// EEGLAB data sets: read in both layouts EEGLAB has saved, with the data inside (single or
// double) or in an .fdt, MAT 5, compressed v7 and v7.3; written and read back, with a
// decomposition and like another data set; damaged and hostile data sets refused by name. Where
// MNE-Python is installed, it reads what is written, and a data set composed by SciPy (MATLAB's
// own layout of structs, written by another library) is read here.
#include "formats/eeglab_file.h"

#include <gtest/gtest.h>
#include <matio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <itpp/base/algebra/inv.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "formats/biosignal_file.h"
#include "support/eeglab_fixtures.h"
#include "support/mne_python.h"
#include "support/scratch_directory.h"

namespace ica {

namespace {

namespace fs = std::filesystem;

// Checks a full read against the fixture it was written from. The samples are compared exactly, so
// fixture values must survive storage as float32. The sizes are asserted before the loops because
// the loops index the fixture by the size of the matrix that was read. A failed ASSERT returns
// only from this helper, so the calling test goes on with its next check. The fixture needs at
// least one channel, since front() is taken.
void expect_fixture_read(const BiosignalRead& read, const EeglabFixture& fixture) {
  ASSERT_EQ(read.fault, "");
  ASSERT_EQ(read.matrix.rows(), static_cast<int>(fixture.data.size()));
  ASSERT_EQ(read.matrix.cols(), static_cast<int>(fixture.data.front().size()));
  for (int c = 0; c < read.matrix.rows(); ++c) {
    for (int t = 0; t < read.matrix.cols(); ++t) {
      ASSERT_EQ(read.matrix(c, t), fixture.data[c][t]) << "channel " << c << " sample " << t;
    }
  }
  EXPECT_EQ(read.header.labels, fixture.labels);
  // The fixture holds no units to compare with: one "uV" is expected for each label.
  EXPECT_EQ(read.header.units, std::vector<std::string>(fixture.labels.size(), "uV"));
  EXPECT_EQ(read.header.sample_rate, fixture.rate);
}

// The events of small_eeglab_fixture, in onset order: latencies count samples from 1.
void expect_fixture_events(const std::vector<RecordingEvent>& events, double rate) {
  // Asserted, not merely expected: the lines below index three events, and a shorter list would be
  // read out of range.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].description, "boundary");
  // An onset is (latency - 1) / rate seconds, so the boundary at the first sample, latency 1,
  // starts at 0.
  EXPECT_EQ(events[0].onset, 0);
  // A numeric event type comes back as its text. This event is the last of the three in the file
  // but second here, because the reader gives events by onset and not in file order.
  EXPECT_EQ(events[1].description, "7");
  EXPECT_EQ(events[1].onset, 4 / rate);
  EXPECT_EQ(events[1].duration, 4 / rate);
  EXPECT_EQ(events[2].description, "S  1");
  // Latencies may fall between samples: 11.5 in the file gives an onset of 10.5 samples, and must
  // not be rounded.
  EXPECT_EQ(events[2].onset, 10.5 / rate);
  EXPECT_EQ(events[2].duration, 0);
}

TEST(EeglabFile, ReadsEveryLayoutEeglabSaves) {
  using Layout = EeglabFixture::Layout;
  using Samples = EeglabFixture::Samples;
  // Each row picks where the fields lie, where the samples lie and the MAT container. Version 7
  // has no constant of its own here: it is MAT_FT_MAT5 with compressed set to true.
  const struct {
    const char* what;
    Layout layout;
    Samples samples;
    int version;
    bool compressed;
  } cases[] = {
      {"EEG struct, single inside, MAT 5", Layout::struct_variable, Samples::single_inside,
       MAT_FT_MAT5, false},
      {"EEG struct, double inside, v7 compressed", Layout::struct_variable, Samples::double_inside,
       MAT_FT_MAT5, true},
      {"EEG struct, .fdt", Layout::struct_variable, Samples::data_file, MAT_FT_MAT5, false},
      {"fields as variables, single inside", Layout::fields_as_variables, Samples::single_inside,
       MAT_FT_MAT5, false},
      {"fields as variables, .fdt, v7 compressed", Layout::fields_as_variables, Samples::data_file,
       MAT_FT_MAT5, true},
      {"EEG struct, single inside, v7.3", Layout::struct_variable, Samples::single_inside,
       MAT_FT_MAT73, false},
      {"fields as variables, .fdt, v7.3", Layout::fields_as_variables, Samples::data_file,
       MAT_FT_MAT73, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so that an .fdt left by one case cannot be found by the next,
    // which uses the same file name.
    ScratchDirectory scratch;
    EeglabFixture fixture = small_eeglab_fixture();
    fixture.layout = c.layout;
    fixture.samples = c.samples;
    fixture.version = c.version;
    fixture.compressed = c.compressed;
    write_eeglab_fixture(scratch.path / "sub-01.set", fixture);
    const BiosignalRead read = read_eeglab((scratch.path / "sub-01.set").string());
    expect_fixture_read(read, fixture);
    expect_fixture_events(read.header.events, fixture.rate);
    // With true as the second argument only the header is read: the matrix stays empty, while
    // labels and events must be as complete as in the full read. The .fdt cases go through this as
    // well.
    const BiosignalRead header = read_eeglab((scratch.path / "sub-01.set").string(), true);
    EXPECT_EQ(header.fault, "");
    EXPECT_EQ(header.matrix.size(), 0);
    EXPECT_EQ(header.header.labels, fixture.labels);
    EXPECT_EQ(header.header.events.size(), 3u);
  }
}

// Covers two fallbacks of the reader, for labels that are missing and for a data file whose stated
// name is out of date, and then the choice of channels through read_biosignal.
TEST(EeglabFile, ChannelsWithoutLocationsAndRenamedDataFiles) {
  ScratchDirectory scratch;
  // No chanlocs: the channels are numbered, as EEGLAB numbers them.
  EeglabFixture unnamed = small_eeglab_fixture(2, 10);
  unnamed.labels.clear();
  unnamed.events.clear();
  write_eeglab_fixture(scratch.path / "unnamed.set", unnamed);
  const BiosignalRead read = read_eeglab((scratch.path / "unnamed.set").string());
  ASSERT_EQ(read.fault, "");
  // The numbers count from 1, as text, one for each of the two channels.
  EXPECT_EQ(read.header.labels, (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(read.header.events.empty());

  // A data set renamed on disk names its old .fdt; the .fdt of its own name is read.
  EeglabFixture renamed = small_eeglab_fixture();
  renamed.samples = EeglabFixture::Samples::data_file;
  // The first write puts the .fdt beside clean.set. The second, below, rewrites only the .set,
  // which then names raw.fdt while the samples still lie in the file from this write. Without this
  // order there would be no samples to find.
  write_eeglab_fixture(scratch.path / "clean.set", renamed);
  renamed.replaced = {{"data", {FixtureValue::text, 0, "raw.fdt"}}};
  renamed.write_data_file = false;
  write_eeglab_fixture(scratch.path / "clean.set", renamed);
  // No raw.fdt exists in the folder, so equal samples prove that the other name was tried.
  expect_fixture_read(read_eeglab((scratch.path / "clean.set").string()), renamed);
  // Through the recording reader, channels picked by label.
  const BiosignalRead picked =
      read_biosignal((scratch.path / "clean.set").string(), BiosignalFormat::eeglab, false, "Cz,1");
  ASSERT_EQ(picked.fault, "");
  // The selection "Cz,1" mixes a label with a channel number counted from 1. The channels come
  // back in the order asked for and not in file order: Cz first, then channel 1, which is Fp1.
  EXPECT_EQ(picked.header.labels, (std::vector<std::string>{"Cz", "Fp1"}));
  // Row 0 of the picked matrix is Cz, the third channel of the fixture, hence index 2 there. This
  // catches labels being reordered without their samples.
  EXPECT_EQ(picked.matrix(0, 3), renamed.data[2][3]);
}

// Writes a small data set without a decomposition, reads it back, and then looks at single fields
// of the file itself, so that an error made alike in writer and reader is still seen.
TEST(EeglabFile, WrittenAndReadBack) {
  ScratchDirectory scratch;
  itpp::mat data(2, 6);
  for (int t = 0; t < 6; ++t) {
    // Both rows hold values that float32 represents exactly, such as 1.5 and -5001.25, so the
    // matrix read back can be compared for equality although samples are stored in single
    // precision.
    data(0, t) = t * 0.5 - 1;
    data(1, t) = -1000.25 * t;
  }
  RecordingHeader header;
  header.sample_rate = 512;
  header.labels = {"Fp1", "T\xC3\xA9mpora"};  // UTF-8, kept through MATLAB's UTF-16
  // The rate is a power of two, so 2.0 / 512 and 1.0 / 512 are exact in binary. Turning them into
  // samples and back loses nothing, and onsets and durations can be compared with EXPECT_EQ.
  header.events = {{0, 0, "boundary"}, {2.0 / 512, 1.0 / 512, "Stimulus/S  1"}};
  const fs::path out = scratch.path / "out.set";
  ASSERT_EQ(write_eeglab(out.string(), "out", data, header, EeglabDecomposition()).fault, "");
  const BiosignalRead read = read_eeglab(out.string());
  ASSERT_EQ(read.fault, "");
  EXPECT_EQ(read.matrix, data);
  EXPECT_EQ(read.header.labels, header.labels);
  EXPECT_EQ(read.header.sample_rate, 512);
  ASSERT_EQ(read.header.events.size(), 2u);
  for (std::size_t e = 0; e < 2; ++e) {
    EXPECT_EQ(read.header.events[e].onset, header.events[e].onset);
    EXPECT_EQ(read.header.events[e].duration, header.events[e].duration);
    EXPECT_EQ(read.header.events[e].description, header.events[e].description);
  }
  // The helper puts numbers in angle brackets and leaves text bare. The onset of 2 / 512 s is 2
  // samples, and latencies count from 1, hence 3.
  EXPECT_EQ(eeglab_element_field(out, "event", 1, "latency"), "<3>");
  EXPECT_EQ(eeglab_element_field(out, "chanlocs", 0, "labels"), "Fp1");
  std::size_t rows = 0;
  std::size_t cols = 0;
  // An empty EeglabDecomposition leaves icaweights in the file as an empty matrix. rows and cols
  // are outputs of the helper.
  EXPECT_TRUE(eeglab_numbers(out, "icaweights", rows, cols).empty());
  // xmax is the time of the last sample, not the length: six samples span (6 - 1) / 512 s.
  EXPECT_EQ(eeglab_numbers(out, "xmax", rows, cols), std::vector<double>{5.0 / 512});

  // The same inputs give the same bytes.
  std::ifstream first(out, std::ios::binary);
  // The whole file is compared byte for byte, its header included, so a time of writing anywhere
  // in it would break this. The second write goes to another path but is given the same name,
  // "out".
  const std::string bytes((std::istreambuf_iterator<char>(first)), {});
  ASSERT_EQ(write_eeglab((scratch.path / "again.set").string(), "out", data, header,
                         EeglabDecomposition())
                .fault,
            "");
  std::ifstream second(scratch.path / "again.set", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(second)), {}), bytes);
}

// Writes new samples and a decomposition into a copy of an existing data set. What follows from
// the samples or the decomposition must be new, and the rest must come from the original. The same
// is then done with an original in the other layout, and last with matrices that do not fit.
TEST(EeglabFile, DecompositionAndTheDataSetWrittenLike) {
  ScratchDirectory scratch;
  EeglabFixture original = small_eeglab_fixture(3, 20);
  // A text of its own on each event, in a field that the header's events do not carry. It shows up
  // as "code" in the output only if the writer copies events from the original file.
  original.events.front().extra = "bv1";
  original.events[1].extra = "bv2";
  original.events[2].extra = "bv3";
  // The original already has an icaweights of 3x3, so the checks below can tell a replaced
  // decomposition, which is 2x3, from one carried over.
  original.replaced = {{"icaweights", {FixtureValue::double_matrix, 9, "", 3, 3}},
                       {"BIDS", {FixtureValue::text, 0, "sub-01_task-rest"}}};
  write_eeglab_fixture(scratch.path / "rec.set", original);

  itpp::mat data(3, 8);
  // it++ stores matrices column by column, so sample t of channel c is (3t + c) / 8. Eighths are
  // exact in float32, which the comparison for equality further down relies on.
  for (int i = 0; i < data.size(); ++i) data._data()[i] = i * 0.125;
  // Three channels and two components: the mixing matrix is 3x2 and the unmixing matrix 2x3.
  // Unequal sizes make a transposed matrix show.
  const itpp::mat mixing("1 0.5; 0 2; 1 1");
  const itpp::mat unmixing("1 0 0; 0 0.5 0");
  // The header alone is enough here: the labels, rate and events are taken from it, while the
  // samples are replaced by those in data.
  const BiosignalRead like = read_eeglab((scratch.path / "rec.set").string(), true);
  ASSERT_EQ(like.fault, "");
  const fs::path out = scratch.path / "ica.set";
  ASSERT_EQ(write_eeglab(out.string(), "ica", data, like.header, {mixing, unmixing},
                         (scratch.path / "rec.set").string())
                .fault,
            "");
  std::size_t rows = 0;
  std::size_t cols = 0;
  // Values come column by column: (1, 0, 1) is the first column of the mixing matrix and (0.5, 2,
  // 1) the second.
  EXPECT_EQ(eeglab_numbers(out, "icawinv", rows, cols), (std::vector<double>{1, 0, 1, 0.5, 2, 1}));
  // Both sizes in one number: 3 rows and 2 columns give 32. A transposed matrix would give 23.
  EXPECT_EQ(rows * 10 + cols, 32u);
  EXPECT_EQ(eeglab_numbers(out, "icaweights", rows, cols),
            (std::vector<double>{1, 0, 0, 0.5, 0, 0}));
  EXPECT_EQ(rows * 10 + cols, 23u);
  // The sphere is the 3x3 identity, so that icaweights times icasphere, which is how EEGLAB
  // unmixes, equals the unmixing matrix itself.
  EXPECT_EQ(eeglab_numbers(out, "icasphere", rows, cols),
            (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  // Channel indices count from 1, as MATLAB's do.
  EXPECT_EQ(eeglab_numbers(out, "icachansind", rows, cols), (std::vector<double>{1, 2, 3}));
  // The count of the new samples, not the 20 of the original.
  EXPECT_EQ(eeglab_numbers(out, "pnts", rows, cols), std::vector<double>{8});
  // The locations, the events with every field and the data set's own fields are kept.
  EXPECT_EQ(eeglab_element_field(out, "chanlocs", 1, "theta"), "<30>");
  EXPECT_EQ(eeglab_element_field(out, "chanlocs", 2, "type"), "EEG");
  // The second event in file order. Its latency is kept as it stands, though the new matrix has
  // only 8 samples.
  EXPECT_EQ(eeglab_element_field(out, "event", 1, "latency"), "<11.5>");
  EXPECT_EQ(eeglab_element_field(out, "event", 2, "code"), "bv3");
  // The type stays a number, shown by the brackets, though the header holds it as the text "7".
  // The event written is thus the original's and not one rebuilt from the header.
  EXPECT_EQ(eeglab_element_field(out, "event", 2, "type"), "<7>");
  const BiosignalRead read = read_eeglab(out.string());
  ASSERT_EQ(read.fault, "");
  EXPECT_EQ(read.matrix, data);
  expect_fixture_events(read.header.events, original.rate);

  // A data set of fields as variables is written like as well.
  original.layout = EeglabFixture::Layout::fields_as_variables;
  original.samples = EeglabFixture::Samples::data_file;
  write_eeglab_fixture(scratch.path / "fields.set", original);
  // Overwrites the earlier output and passes no decomposition. The icaweights of the original must
  // then be emptied and not copied, since it does not belong to the new samples.
  ASSERT_EQ(write_eeglab(out.string(), "ica", data, like.header, EeglabDecomposition(),
                         (scratch.path / "fields.set").string())
                .fault,
            "");
  EXPECT_EQ(eeglab_element_field(out, "event", 0, "code"), "bv1");
  EXPECT_TRUE(eeglab_numbers(out, "icaweights", rows, cols).empty());
  EXPECT_EQ(read_eeglab(out.string()).matrix, data);

  // Matrices of other sizes are refused before anything is written.
  const Status misfit = write_eeglab((scratch.path / "misfit.set").string(), "misfit", data,
                                     like.header, {unmixing, mixing});
  EXPECT_NE(misfit.fault.find("A 3 x K and W K x 3"), std::string::npos) << misfit.fault;
  EXPECT_FALSE(fs::exists(scratch.path / "misfit.set"));
}

// What a damaged or hostile data set is refused with.
struct Refusal {
  const char* what;
  // Alters the fixture in memory before it is written. It is also given the folder, for cases that
  // must put something on disk themselves.
  std::function<void(EeglabFixture&, const fs::path&)> make;
  const char* fault;  // a part of the fault
};

// Each case spoils one thing in an otherwise good data set of 3 channels and 40 samples, writes it
// as rec.set, and expects a fault that contains the given text and no samples. The texts name the
// field and the values found, so a change of wording in the reader must be followed here.
TEST(EeglabFile, DamagedAndHostileDataSetsAreRefusedByName) {
  using Samples = EeglabFixture::Samples;
  // Builds a case that swaps one field for another value. The inner lambda outlives this call, so
  // it captures by value; field may stay a pointer because string literals last as long as the
  // program.
  const auto replace = [](const char* field, FixtureValue value) {
    return [field, value](EeglabFixture& fixture, const fs::path&) {
      fixture.replaced.emplace_back(field, value);
    };
  };
  // Builds a case whose .set names a data file that is not written, so the refusal must come from
  // the name, or from the file being absent.
  const auto outside = [](const char* name) {
    return [name](EeglabFixture& fixture, const fs::path&) {
      fixture.samples = Samples::data_file;
      fixture.data_file = name;
      fixture.write_data_file = false;
    };
  };
  const std::vector<Refusal> cases = {
      {"an .fdt up the tree", outside("../secret.fdt"), "a file in another folder"},
      {"an .fdt by absolute path", outside("/etc/passwd"), "a file in another folder"},
      {"an .fdt by Windows path", outside("C:\\eeg\\x.fdt"), "a file in another folder"},
      {"an .fdt that is not there", outside("gone.fdt"), "which is not in the .set's folder"},
      {"an .fdt that is a FIFO",
       [](EeglabFixture& fixture, const fs::path& folder) {
         fixture.samples = Samples::data_file;
         fixture.write_data_file = false;
         // A FIFO in place of the data file. Opening one to read blocks until a writer comes, so
         // the reader must look at the kind of file first, or this test would hang. The fixture
         // must not write its data file for the same reason.
         ASSERT_EQ(::mkfifo((folder / "rec.fdt").c_str(), 0600), 0);
       },
       "not a regular file"},
      {"an .fdt that is a link",
       [](EeglabFixture& fixture, const fs::path& folder) {
         fixture.samples = Samples::data_file;
         fixture.data_file = "link.fdt";
         // The link leads to a name in the same folder, so it is refused for being a link and not
         // for where it points.
         fs::create_symlink(folder / "rec.fdt", folder / "link.fdt");
       },
       "the data file link.fdt: is a symbolic link"},
      {"a short .fdt",
       [](EeglabFixture& fixture, const fs::path&) {
         fixture.samples = Samples::data_file;
         // The file holds 3 x 40 float32 samples, 480 bytes; 41 samples a channel would take 3 x
         // 41 x 4 = 492.
         fixture.replaced.emplace_back("pnts", FixtureValue{FixtureValue::number, 41});
       },
       "holds 480 bytes, where EEG.nbchan x EEG.pnts float32 samples take 492: it is cut short"},
      {"a long .fdt",
       [](EeglabFixture& fixture, const fs::path&) {
         fixture.samples = Samples::data_file;
         // Two channels take 2 x 40 x 4 = 320 bytes. One label goes too, so that chanlocs agrees
         // with nbchan and the size of the file is the only thing wrong.
         fixture.replaced.emplace_back("nbchan", FixtureValue{FixtureValue::number, 2});
         fixture.labels.pop_back();
       },
       "holds 480 bytes, where EEG.nbchan x EEG.pnts float32 samples take 320"},
      {"data of other dimensions", replace("pnts", {FixtureValue::number, 39}),
       "EEG.data is single 3x40, where EEG.nbchan and EEG.pnts say 3x39"},
      {"an epoched data set", replace("trials", {FixtureValue::number, 2}),
       "an epoched data set (EEG.trials is 2): only continuous data sets are read"},
      {"data as int16", replace("data", {FixtureValue::int16_matrix, 1, "", 3, 40}),
       "EEG.data is int16 3x40: EEGLAB keeps the samples as single or double"},
      {"data as a cell", replace("data", {FixtureValue::cell, 1}), "EEG.data is cell 1x1"},
      {"a NaN inside",
       [](EeglabFixture& fixture, const fs::path&) { fixture.data[1][7] = std::nan(""); },
       "EEG.data: channel 2, sample 8 is NaN"},
      {"an infinity in the .fdt",
       [](EeglabFixture& fixture, const fs::path&) {
         fixture.samples = Samples::data_file;
         // The last sample of the last channel, so the check must reach the end of the file.
         // Faults count from 1: indices [2][39] are channel 3, sample 40.
         fixture.data[2][39] = -INFINITY;
       },
       "the data file: channel 3, sample 40 is infinite"},
      {"no sample rate", replace("srate", {FixtureValue::number, 0}),
       "EEG.srate is 0, not a sample rate"},
      {"a rate as text", replace("srate", {FixtureValue::text, 0, "256"}),
       "EEG.srate is char 1x3, not a sample rate"},
      {"no channels", replace("nbchan", {FixtureValue::number, 0}),
       "EEG.nbchan is 0, not a whole number from 1"},
      {"half a sample", replace("pnts", {FixtureValue::number, 39.5}),
       "EEG.pnts is 39.5, not a whole number"},
      {"labels of other channels",
       [](EeglabFixture& fixture, const fs::path&) { fixture.labels.pop_back(); },
       "EEG.chanlocs describes 2 channels, EEG.nbchan says 3"},
      {"an event without latency",
       [](EeglabFixture& fixture, const fs::path&) { fixture.events[1].latency = std::nan(""); },
       "EEG.event(2).latency is nan, not a sample number"},
      {"an event of negative duration",
       [](EeglabFixture& fixture, const fs::path&) { fixture.events[2].duration = -1; },
       "EEG.event(3).duration is -1, not a number of samples"},
      {"EEG that is no struct",
       [](EeglabFixture& fixture, const fs::path&) {
         // In this layout each field is a variable of its own, so adding a field called EEG puts a
         // plain number where the reader looks for the struct.
         fixture.layout = EeglabFixture::Layout::fields_as_variables;
         fixture.replaced.emplace_back("EEG", FixtureValue{FixtureValue::number, 1});
       },
       "the variable EEG is double 1x1, not a data set's struct"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    EeglabFixture fixture = small_eeglab_fixture();
    // Has to run before the write below: the FIFO and the link must be in the folder, and the
    // changed fields in the fixture, by then.
    c.make(fixture, scratch.path);
    write_eeglab_fixture(scratch.path / "rec.set", fixture);
    const BiosignalRead read = read_eeglab((scratch.path / "rec.set").string());
    EXPECT_NE(read.fault.find(c.fault), std::string::npos) << read.fault;
    // A refused data set gives no samples at all, not those read before the fault.
    EXPECT_EQ(read.matrix.size(), 0);
  }
}

TEST(EeglabFile, FilesThatAreNoDataSetAreRefused) {
  ScratchDirectory scratch;
  // Writes the bytes and returns the fault of reading them. The stream is a temporary, destroyed
  // at the end of its statement, so the file is flushed and closed before it is read.
  const auto fault_of = [&scratch](const std::string& name, const std::string& bytes) {
    std::ofstream(scratch.path / name, std::ios::binary) << bytes;
    return read_eeglab((scratch.path / name).string()).fault;
  };
  EXPECT_NE(fault_of("text.set", "not a MATLAB file\n").find("not a MATLAB file libmatio"),
            std::string::npos);
  // A data set cut short inside its struct.
  write_eeglab_fixture(scratch.path / "whole.set", small_eeglab_fixture());
  std::ifstream whole(scratch.path / "whole.set", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(whole)), {});
  // Half of the bytes keeps the header and the start of the struct intact, so the file is taken
  // for MATLAB's and fails only where its contents run out.
  EXPECT_NE(fault_of("cut.set", bytes.substr(0, bytes.size() / 2)).find("it is cut short"),
            std::string::npos);
  // MAT files of several data sets, and of no data set.
  for (const char* variable : {"ALLEEG", "X"}) {
    SCOPED_TRACE(variable);
    const fs::path path = scratch.path / (std::string(variable) + ".set");
    mat_t* file = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
    std::size_t dims[2] = {1, 1};
    double one = 1;
    // With 0 as the last argument matio copies the value, so Mat_VarFree does not touch the local
    // variable. The file must be closed before it is read below, or its contents may not be on
    // disk.
    matvar_t* value = Mat_VarCreate(variable, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, &one, 0);
    Mat_VarWrite(file, value, MAT_COMPRESSION_NONE);
    Mat_VarFree(value);
    Mat_Close(file);
    const std::string fault = read_eeglab(path.string()).fault;
    EXPECT_NE(fault.find(std::string(variable) == "X" ? "not an EEGLAB data set" : "ALLEEG"),
              std::string::npos)
        << fault;
  }
  // A directory and a FIFO in place of the .set.
  fs::create_directory(scratch.path / "folder.set");
  // Only some fault is asked for here, with no wording fixed.
  EXPECT_NE(read_eeglab((scratch.path / "folder.set").string()).fault, "");
  // As with the data file, opening a FIFO that has no writer would block, so the kind of file has
  // to be checked before it is opened.
  ASSERT_EQ(::mkfifo((scratch.path / "fifo.set").c_str(), 0600), 0);
  EXPECT_NE(read_eeglab((scratch.path / "fifo.set").string()).fault.find("not a regular file"),
            std::string::npos);
}

// The Python that prints what MNE-Python reads of `name`: labels, rate, the data in microvolts,
// the annotations, and the largest difference of the imported decomposition's sources (in volts,
// as MNE-Python keeps EEG) from S in `sources`.
std::string mne_reading(const std::string& name, const std::string& sources) {
  // Both names go unescaped between single quotes in Python, so they must hold no quote or
  // backslash. RuntimeWarning is turned into an error, so a file that MNE-Python reads with such a
  // warning ends the script with a nonzero exit status. An empty `sources` makes the `if` false
  // and leaves the decomposition out. repr prints floats so that they read back to the same
  // double.
  return "import warnings, mne, numpy\n"
         "mne.set_log_level('ERROR')\n"
         "warnings.simplefilter('error', RuntimeWarning)\n"
         "raw = mne.io.read_raw_eeglab('" +
         name +
         "', preload=True)\n"
         "print(','.join(raw.ch_names), repr(raw.info['sfreq']))\n"
         "print(' '.join(repr(float(v)) for v in (raw.get_data() * 1e6).ravel()))\n"
         "for a in raw.annotations:\n"
         "    print(repr(float(a['onset'])), repr(float(a['duration'])), a['description'])\n"
         "if '" +
         sources +
         "':\n"
         "    ica = mne.preprocessing.read_ica_eeglab('" +
         name +
         "')\n"
         "    S = numpy.loadtxt('" +
         sources +
         "', skiprows=1, ndmin=2)\n"
         "    found = ica.get_sources(raw).get_data()\n"
         "    print(ica.n_components_, found.shape[0], "
         "float(numpy.abs(found * 1e6 - S).max() / numpy.abs(S).max()))\n";
}

// Builds data from known sources, writes them with their decomposition, and has MNE-Python compute
// the sources from the file. That checks samples, events, scaling and the ICA matrices together,
// in a reader that shares no code with the writer.
TEST(EeglabFile, MnePythonReadsWhatIsWritten) {
  if (const std::string why = mne_python_unavailable(); !why.empty()) GTEST_SKIP() << why;
  ScratchDirectory scratch;
  // Four channels, three components: X = A S, S of known sources.
  const int samples = 500;
  itpp::mat sources(3, samples);
  for (int t = 0; t < samples; ++t) {
    sources(0, t) = std::sin(t * 0.1) * 20;
    // 37t mod 23 runs through 0 to 22, so this source takes values from -16.5 to 16.5 in steps of
    // 1.5.
    sources(1, t) = ((t * 37) % 23 - 11) * 1.5;
    sources(2, t) = t % 50 == 0 ? 60 : -1.25;
  }
  const itpp::mat mixing("1 0.5 0; 0.25 2 1; 1 1 -1; 0.5 -0.5 3");
  // The left inverse of the 4x3 mixing matrix, (A'A)^-1 A'. W A is then the 3x3 identity, and W X
  // gives back the sources although there are more channels than components.
  const itpp::mat unmixing = itpp::inv(mixing.transpose() * mixing) * mixing.transpose();
  itpp::mat data = mixing * sources;
  RecordingHeader header;
  header.sample_rate = 250;
  header.labels = {"Fp1", "Fp2", "Cz", "Oz"};
  // At 250 Hz the onset of 1.25 s is 312.5 samples, a latency of 313.5, so a half sample has to
  // survive the other reader too.
  header.events = {{0.5, 0, "Stimulus/S  1"}, {1.25, 0.1, "blink"}};
  ASSERT_EQ(
      write_eeglab((scratch.path / "ica.set").string(), "ica", data, header, {mixing, unmixing})
          .fault,
      "");
  const BiosignalRead written = read_eeglab((scratch.path / "ica.set").string());
  ASSERT_EQ(written.fault, "");
  for (int i = 0; i < data.size(); ++i) {
    // Rounding to float32 changes a value by at most 2^-24 of its size, about 5.96e-8, just inside
    // the 6e-8 allowed.
    ASSERT_NEAR(written.matrix._data()[i], data._data()[i], 6e-8 * std::fabs(data._data()[i]));
  }
  // S = W X of the data before float32, as ica_batch gives it.
  const itpp::mat components = unmixing * data;
  std::ostringstream text;
  // 17 significant digits are enough to give back every double exactly, so the text adds no error
  // to the comparison.
  text.precision(17);
  // The line of sizes that the script skips with skiprows=1.
  text << components.rows() << " " << components.cols() << "\n";
  for (int k = 0; k < components.rows(); ++k) {
    for (int t = 0; t < components.cols(); ++t) text << (t ? " " : "") << components(k, t);
    text << "\n";
  }
  std::ofstream(scratch.path / "S.txt") << text.str();

  // The script names its files without a folder, so it must run in the scratch directory.
  const ProgramRun mne = run_mne_python(scratch.path, mne_reading("ica.set", "S.txt"));
  ASSERT_EQ(mne.exit_status, 0) << mne.errors;
  std::istringstream lines(mne.console);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "Fp1,Fp2,Cz,Oz 250.0");
  std::getline(lines, line);
  std::istringstream values(line);
  // ravel() flattens row by row, so all samples of the first channel come first: channels must be
  // the outer loop.
  for (int c = 0; c < 4; ++c) {
    for (int t = 0; t < samples; ++t) {
      double value = 0;
      values >> value;
      // Microvolts to volts and back.
      ASSERT_NEAR(value, written.matrix(c, t), 1e-12 * std::fabs(written.matrix(c, t)) + 1e-15);
    }
  }
  std::getline(lines, line);
  EXPECT_EQ(line, "0.5 0.0 Stimulus/S  1");
  std::getline(lines, line);
  EXPECT_EQ(line, "1.25 0.1 blink");
  std::getline(lines, line);
  std::istringstream ica(line);
  int components_found = 0;
  int rows = 0;
  // Starts at 1 so that a line ending too early leaves a value that fails the check below.
  double offset = 1;
  ica >> components_found >> rows >> offset;
  EXPECT_EQ(components_found, 3);
  EXPECT_EQ(rows, 3);
  // Relative to the largest source value. It leaves room for the float32 rounding of the samples,
  // from which MNE-Python computes its sources, while ours come from the doubles.
  EXPECT_LT(offset, 1e-6) << line;
}

// Reads the same small data set as one EEG struct and as compressed separate variables. The script
// also mixes what real files mix: text and number as event type, empty matrices for values left
// out, and events out of order.
TEST(EeglabFile, ReadsADataSetComposedBySciPy) {
  if (const std::string why = mne_python_unavailable(); !why.empty()) GTEST_SKIP() << why;
  ScratchDirectory scratch;
  // scipy.io.savemat writes structs and struct arrays as MATLAB does (MAT 5, text as UTF-8 or
  // UTF-16), and integers as int64 where EEGLAB has doubles.
  const std::string script =
      "import numpy, scipy.io\n"
      "locs = numpy.zeros((1, 2), dtype=[('labels', 'O'), ('X', 'O'), ('type', 'O')])\n"
      "locs[0, 0] = ('Fz', 80.5, 'EEG')\n"
      "locs[0, 1] = ('EOG', numpy.zeros((0, 0)), 'EOG')\n"
      "events = numpy.zeros((1, 2), dtype=[('type', 'O'), ('latency', 'O'), ('duration', "
      "'O')])\n"
      "events[0, 0] = ('rt', 3, 2)\n"
      "events[0, 1] = (12, 1.5, numpy.zeros((0, 0)))\n"
      "data = numpy.array([[1.5, -2, 3.25, 0], [0, 1, 2, 4e3]], dtype=numpy.float32)\n"
      "eeg = {'setname': 'scipy', 'nbchan': 2, 'trials': 1, 'pnts': 4, 'srate': 128.0,\n"
      "       'xmin': 0.0, 'data': data, 'chanlocs': locs, 'event': events,\n"
      "       'icaweights': numpy.zeros((0, 0))}\n"
      "scipy.io.savemat('struct.set', {'EEG': eeg}, format='5')\n"
      "scipy.io.savemat('fields.set', eeg, format='5', do_compression=True)\n";
  const ProgramRun python = run_mne_python(scratch.path, script);
  ASSERT_EQ(python.exit_status, 0) << python.errors;
  for (const char* name : {"struct.set", "fields.set"}) {
    SCOPED_TRACE(name);
    const BiosignalRead read = read_eeglab((scratch.path / name).string());
    ASSERT_EQ(read.fault, "");
    // Each value is exact in float32, so equality holds. The rows of the numpy array must come out
    // as channels, whatever the order in which they are stored.
    EXPECT_EQ(read.matrix, itpp::mat("1.5 -2 3.25 0; 0 1 2 4e3"));
    EXPECT_EQ(read.header.labels, (std::vector<std::string>{"Fz", "EOG"}));
    EXPECT_EQ(read.header.sample_rate, 128);
    ASSERT_EQ(read.header.events.size(), 2u);
    // Second in the file but first in time: latency 1.5 comes before 3. Its numeric type 12 is
    // given as text, its onset is (1.5 - 1) / 128, and its empty duration counts as 0.
    EXPECT_EQ(read.header.events[0].description, "12");
    EXPECT_EQ(read.header.events[0].onset, 0.5 / 128);
    EXPECT_EQ(read.header.events[0].duration, 0);
    EXPECT_EQ(read.header.events[1].description, "rt");
    // (3 - 1) / 128; the duration of 2 samples is divided by the rate without taking 1 off.
    EXPECT_EQ(read.header.events[1].onset, 2.0 / 128);
    EXPECT_EQ(read.header.events[1].duration, 2.0 / 128);
  }
}

}  // namespace

}  // namespace ica
