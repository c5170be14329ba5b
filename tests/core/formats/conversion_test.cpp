// The conversion of a matrix into a file of each kind: a matrix holding a value that is not a
// finite number is refused for every kind, and the output is left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "formats/conversion.h"
#include "support/scratch_directory.h"

namespace ica {

namespace {

// Three values, eight outputs and both states of the target make 48 conversions. Each must give
// the exact fault text and leave the directory as it was before the call, so a refusal that comes
// only after the output has been opened would fail here.
TEST(Conversion, NonFiniteValuesAreNeverWritten) {
  const double infinity = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* said;
  } values[] = {{infinity, "channel 2, sample 3 is inf"},
                {-infinity, "channel 2, sample 3 is -inf"},
                {std::nan(""), "channel 2, sample 3 is nan"}};
  const char* const outputs[] = {"out.txt", "out.csv", "out.npy", "out.mat",
                                 "out.wav", "out.edf", "out.bdf", "out.gdf"};
  for (const auto& value : values) {
    for (const char* output : outputs) {
      SCOPED_TRACE(std::string(output) + " " + value.said);
      for (const bool existed : {false, true}) {
        // Built anew in the innermost loop, so that a file written in one pass can't show up in
        // the listing of the next.
        ScratchDirectory scratch;
        const std::string target = (scratch.path / output).string();
        if (existed) write_file(target, "previous\n");
        ConversionRequest request;
        request.input = "in.txt";
        request.output = target;
        // No in.txt is ever created: the matrix is handed over in memory, and the input's name
        // serves only as the start of the expected fault.
        request.input_kind = FileKind{FileFormat::matrix_text, {}, {}};
        // The result is dereferenced unchecked, so a name added to the outputs needs an ending
        // that file_kind_of knows.
        request.output_kind = *file_kind_of(output);
        request.sample_rate = 256;
        ConversionInput input;
        input.matrix.set_size(2, 4);
        input.matrix.zeros();
        // Indices count from 0 and the message from 1: row 1, column 2 is channel 2, sample 3.
        input.matrix(1, 2) = value.value;
        const Conversion conversion = convert_matrix(request, input);
        EXPECT_EQ(conversion.fault,
                  std::string("in.txt: ") + value.said + ": only finite values are written");
        // Comparing the whole listing also catches a temporary or partial file left beside the
        // target.
        EXPECT_EQ(directory_entries(scratch.path),
                  existed ? std::vector<std::string>{output} : std::vector<std::string>{});
        if (existed) {
          // The listing holds names alone; only the contents show that an existing file was not
          // overwritten.
          EXPECT_EQ(read_file(target), "previous\n");
        }
      }
    }
  }
}

// With two bad values in channel 2, the one at sample 1 is named rather than the one at sample 3.
TEST(Conversion, TheFirstValueThatIsNoFiniteNumberIsNamed) {
  itpp::mat matrix(2, 3);
  matrix.zeros();
  EXPECT_EQ(non_finite_value(matrix), "");
  matrix(1, 0) = std::nan("");
  matrix(1, 2) = -std::numeric_limits<double>::infinity();
  EXPECT_EQ(non_finite_value(matrix), "channel 2, sample 1 is nan");
  // The largest double is still finite, so it must not be named although its channel comes before
  // the bad one.
  matrix(0, 2) = std::numeric_limits<double>::max();
  EXPECT_EQ(non_finite_value(matrix), "channel 2, sample 1 is nan");
}

}  // namespace

// The unit of the report line: one for all, the channels of each other unit named, or none.
TEST(ConversionReport, NamesTheUnitsAndTheChannelsOfTheLessCommon) {
  // An empty string among the units is a channel with no stated unit, while an empty list drops
  // the unit from the line altogether. With mV, uV, uV, "" and uV, the three uV channels put that
  // unit first without a count; mV and the unstated unit follow, each with its count and channels.
  const struct {
    const char* what;
    std::vector<std::string> units;
    std::vector<std::string> labels;
    const char* line;
  } cases[] = {
      {"one unit",
       {"uV", "uV"},
       {"Fp1", "Fp2"},
       "r.edf -> x.txt: 2 channels x 10 samples in uV at 256 Hz (Fp1, Fp2)\n"},
      {"as the file spells it",
       {"\xC2\xB5V"},
       {"Cz"},
       "r.edf -> x.txt: 1 channel x 10 samples in \xC2\xB5V at 256 Hz (Cz)\n"},
      {"mixed, the fewer named",
       {"uV", "mV", "uV", "mV", "uV"},
       {"Fp1", "ECG", "Cz", "EMG", "Pz"},
       "r.edf -> x.txt: 5 channels x 10 samples in uV and mV (2 channels: ECG, EMG) at 256 Hz "
       "(Fp1, ECG, Cz, EMG, Pz)\n"},
      {"the most common first, wherever it comes",
       {"mV", "uV", "uV", "", "uV"},
       {"ECG", "Fp1", "Cz", "Status", "Pz"},
       "r.edf -> x.txt: 5 channels x 10 samples in uV, mV (1 channel: ECG) and no stated unit (1 "
       "channel: Status) at 256 Hz (ECG, Fp1, Cz, Status, Pz)\n"},
      {"a tie goes to the first",
       {"mV", "uV"},
       {"A", "B"},
       "r.edf -> x.txt: 2 channels x 10 samples in mV and uV (1 channel: B) at 256 Hz (A, B)\n"},
      {"channels without labels by number",
       {"uV", "mV"},
       {},
       "r.edf -> x.txt: 2 channels x 10 samples in uV and mV (1 channel: 2) at 256 Hz\n"},
      {"no unit",
       {"", ""},
       {"1", "2"},
       "r.edf -> x.txt: 2 channels x 10 samples in no stated unit at 256 Hz (1, 2)\n"},
      {"no recording",
       {},
       {"a", "b"},
       "r.edf -> x.txt: 2 channels x 10 samples at 256 Hz (a, b)\n"},
  };
  ConversionRequest request;
  request.input = "r.edf";
  request.output = "x.txt";
  request.output_kind.format = FileFormat::matrix_text;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Conversion conversion;
    // Either list may be empty, so the longer one gives the channel count: two units without
    // labels still make 2 rows.
    conversion.rows = static_cast<int>(std::max(c.units.size(), c.labels.size()));
    conversion.columns = 10;
    // For these text outputs the printed rate comes from this field; the audio case below sets
    // sample_rate instead.
    conversion.recording_rate = 256;
    conversion.units = c.units;
    conversion.labels = c.labels;
    EXPECT_EQ(conversion_report(request, conversion), c.line);
  }
  // Audio is scaled out of its unit, which the line then leaves out.
  request.output = "x.wav";
  request.output_kind.format = FileFormat::audio;
  Conversion audio;
  audio.rows = 1;
  audio.columns = 10;
  audio.sample_rate = 8000;
  audio.scale = 0.5;
  // Set so that its absence from the expected line shows the unit being dropped, not merely
  // unknown.
  audio.units = {"uV"};
  EXPECT_EQ(conversion_report(request, audio),
            "r.edf -> x.wav: 1 channel x 10 samples at 8000 Hz, scaled by 0.5\n");
}

TEST(UnitRefusal, WhatEachRecordingFormatHolds) {
  const FileKind edf{FileFormat::biosignal, {}, BiosignalFormat::edf};
  const FileKind bdf{FileFormat::biosignal, {}, BiosignalFormat::bdf};
  const FileKind gdf{FileFormat::biosignal, {}, BiosignalFormat::gdf};
  const FileKind brainvision{FileFormat::biosignal, {}, BiosignalFormat::brainvision};
  // Length counts characters, not bytes: seven two-byte micro signs and a V are 15 bytes but 8
  // characters, and pass. Both UTF-8 spellings of the micro sign are accepted, but a lone B5 byte
  // is not. The degree sign's literal is split before the C because a hex escape would take that
  // letter in as a further digit.
  const struct {
    std::string unit;
    FileKind output;
    const char* refusal;  // a part of it; empty for none
  } cases[] = {
      {"uV", edf, ""},
      {"\xC2\xB5V", bdf, ""},
      {"\xCE\xBCV", edf, ""},
      {"mmHg/min", edf, ""},
      {"mmHg/min2", edf, "EDF and BDF hold units of 8 characters at most"},
      {"\xC2\xB5\xC2\xB5\xC2\xB5\xC2\xB5\xC2\xB5\xC2\xB5\xC2\xB5V", bdf, ""},
      {"", edf, "a unit needs a character at least"},
      {"u\nV", brainvision, "printable ASCII characters"},
      {"\xC2\xB0"
       "C",
       brainvision, "printable ASCII characters"},
      {"\xB5V", edf, "printable ASCII characters"},
      {" uV", brainvision, "no blank at either end"},
      {"deg C", brainvision, ""},
      {"mV", gdf, ""},
      {"\xC2\xB5V", gdf, ""},
      {"degC", gdf, "GDF has no code for the unit 'degC'"},
      {"degC", edf, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    const std::string refusal = unit_refusal(c.unit, c.output);
    // An empty text is found in every string, so a search could not prove that nothing was
    // refused; these cases compare exactly.
    if (*c.refusal == '\0') {
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    }
  }
}

}  // namespace ica
