// The conversion of a matrix into a file of each kind: a matrix holding a value that is not a
// finite number is refused for every kind, and the output is left as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "formats/conversion.h"
#include "support/scratch_directory.h"

namespace ica {

namespace {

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
        ScratchDirectory scratch;
        const std::string target = (scratch.path / output).string();
        if (existed) write_file(target, "previous\n");
        ConversionRequest request;
        request.input = "in.txt";
        request.output = target;
        request.input_kind = FileKind{FileFormat::matrix_text, {}, {}};
        request.output_kind = *file_kind_of(output);
        request.sample_rate = 256;
        ConversionInput input;
        input.matrix.set_size(2, 4);
        input.matrix.zeros();
        input.matrix(1, 2) = value.value;
        const Conversion conversion = convert_matrix(request, input);
        EXPECT_EQ(conversion.fault,
                  std::string("in.txt: ") + value.said + ": only finite values are written");
        EXPECT_EQ(directory_entries(scratch.path),
                  existed ? std::vector<std::string>{output} : std::vector<std::string>{});
        if (existed) {
          EXPECT_EQ(read_file(target), "previous\n");
        }
      }
    }
  }
}

TEST(Conversion, TheFirstValueThatIsNoFiniteNumberIsNamed) {
  itpp::mat matrix(2, 3);
  matrix.zeros();
  EXPECT_EQ(non_finite_value(matrix), "");
  matrix(1, 0) = std::nan("");
  matrix(1, 2) = -std::numeric_limits<double>::infinity();
  EXPECT_EQ(non_finite_value(matrix), "channel 2, sample 1 is nan");
  matrix(0, 2) = std::numeric_limits<double>::max();
  EXPECT_EQ(non_finite_value(matrix), "channel 2, sample 1 is nan");
}

}  // namespace

}  // namespace ica
