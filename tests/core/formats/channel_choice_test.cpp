// Choosing channels by label, number and range: the orders a user writes, labels that hold
// dashes or read as numbers, and the lists that would give another matrix than the one meant.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/channel_choice.h"

namespace ica {

namespace {

TEST(ChannelChoice, LabelsNumbersAndRangesInTheOrderGiven) {
  const std::vector<std::string> labels = {"Fp1", "Fp2", "EEG Fpz-Cz", "EEG Pz-Oz",
                                           "",    "O1",  "O2",         "EOG-L"};
  struct Case {
    const char* list;
    std::vector<int> channels;
  };
  const Case cases[] = {
      {"Fp1", {0}},
      {"O2,Fp1", {6, 0}},
      {" Fp2 , 1 ", {1, 0}},
      {"5", {4}},
      {"2-4", {1, 2, 3}},
      {"4-2", {3, 2, 1}},
      {"Fp1-EEG Fpz-Cz", {0, 1, 2}},
      // Whole labels first: these dashes are no ranges.
      {"EEG Fpz-Cz,EEG Pz-Oz", {2, 3}},
      {"EOG-L", {7}},
      {"O1-8", {5, 6, 7}},
      {"6-O2,Fp2", {5, 6, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    const ChannelChoice choice = choose_channels(c.list, labels);
    EXPECT_EQ(choice.fault, "");
    EXPECT_EQ(choice.channels, c.channels);
  }
}

TEST(ChannelChoice, ListsThatNameNoOrAnotherMatrixAreRefused) {
  const std::vector<std::string> labels = {"Fp1", "Cz", "Cz", "2", "A-B", "A", "B"};
  struct Case {
    const char* list;
    const char* fault;
  };
  const Case cases[] = {
      {"Fp9", "'Fp9' names none of its channels (Fp1, Cz, Cz, 2, A-B, A, B)"},
      {"Cz", "'Cz' is the label of channels 2 and 3: name them by number"},
      {"2", "'2' is the label of channel 4 and the number of another: name it by its place"},
      {"9", "there is no channel 9: its channels are 1 to 7"},
      {"0", "there is no channel 0: its channels are 1 to 7"},
      {"Fp1,,A", "an empty item in the list of channels"},
      {"", "an empty item in the list of channels"},
      {"1,Fp1", "channel 1 (Fp1) is chosen twice"},
      {"1-6,A", "channel 6 (A) is chosen twice"},
      {"Fp1-9", "there is no channel 9: its channels are 1 to 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    const ChannelChoice choice = choose_channels(c.list, labels);
    EXPECT_EQ(choice.fault, c.fault);
    EXPECT_TRUE(choice.channels.empty());
  }
  // "A-B" is a label; spelled as a range of its own neighbours it reads both ways.
  EXPECT_EQ(choose_channels("A-B", labels).channels, (std::vector<int>{4}));
  const std::vector<std::string> dashed = {"A", "A-B", "B-C", "C"};
  EXPECT_EQ(choose_channels("A-B-C", dashed).fault, "'A-B-C' reads as more than one range");
}

TEST(ChannelChoice, UnlabelledChannelsAreChosenByNumber) {
  const std::vector<std::string> unlabelled(4);
  EXPECT_EQ(choose_channels("4,1-2", unlabelled).channels, (std::vector<int>{3, 0, 1}));
  EXPECT_EQ(choose_channels("x", unlabelled).fault,
            "'x' names none of its channels (they have no labels: give numbers from 1 to 4)");
}

}  // namespace

}  // namespace ica
