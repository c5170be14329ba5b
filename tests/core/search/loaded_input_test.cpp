#include "search/loaded_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/scratch_directory.h"

namespace ica {

namespace {

namespace fs = std::filesystem;

// Only a regular file that opens is read; anything else is told by the open fault, unread.
TEST(LoadInput, AnInputThatCannotBeOpenedHasAnOpenFault) {
  ScratchDirectory scratch;
  write_file(scratch.path / "X_1.txt", "1 2\n0.5 1.5\n");
  fs::create_directory(scratch.path / "X_2.txt");
  struct Case {
    const char* name;
    bool opens;
  };
  for (const Case& c : {Case{"X_1.txt", true}, Case{"X_2.txt", false}, Case{"X_3.txt", false}}) {
    SCOPED_TRACE(c.name);
    const std::string name = (scratch.path / c.name).string();
    const LoadedInput input = load_input(name);
    EXPECT_EQ(input.open_fault, c.opens ? "" : "cannot open " + name);
    EXPECT_EQ(input.x.fault, "");
    EXPECT_EQ(input.x.matrix.cols(), c.opens ? 2 : 0);
    EXPECT_EQ(is_separable(input), c.opens);
  }
}

}  // namespace

}  // namespace ica
