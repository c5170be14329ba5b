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

// The rows and every text of a channel go together; a header read alone has its labels for
// channels, and a text that is not one a channel (no units known) stays as it is.
TEST(ChannelChoice, KeptChannelsTakeTheirRowsAndTexts) {
  RecordingHeader header;
  header.labels = {"Fp1", "Fp2", "ECG"};
  header.units = {"uV", "mV", "V"};
  header.transducers = {"AgCl", "", "patch"};
  header.prefilterings = {"HP:0.1Hz", "HP:1Hz", "LP:40Hz"};
  const itpp::mat values("1 2; 3 4; 5 6");

  itpp::mat matrix = values;
  RecordingHeader read = header;
  keep_channels({2, 0}, matrix, read);
  EXPECT_EQ(matrix, itpp::mat("5 6; 1 2"));
  EXPECT_EQ(read.labels, (std::vector<std::string>{"ECG", "Fp1"}));
  EXPECT_EQ(read.units, (std::vector<std::string>{"V", "uV"}));
  EXPECT_EQ(read.transducers, (std::vector<std::string>{"patch", "AgCl"}));
  EXPECT_EQ(read.prefilterings, (std::vector<std::string>{"LP:40Hz", "HP:0.1Hz"}));

  itpp::mat none;
  RecordingHeader header_alone = header;
  keep_channels({1}, none, header_alone);
  EXPECT_EQ(none.size(), 0);
  EXPECT_EQ(header_alone.labels, (std::vector<std::string>{"Fp2"}));
  EXPECT_EQ(header_alone.units, (std::vector<std::string>{"mV"}));

  matrix = values;
  RecordingHeader unitless = header;
  unitless.units.clear();
  keep_channels({1, 2}, matrix, unitless);
  EXPECT_EQ(matrix, itpp::mat("3 4; 5 6"));
  EXPECT_EQ(unitless.labels, (std::vector<std::string>{"Fp2", "ECG"}));
  EXPECT_TRUE(unitless.units.empty());
}

}  // namespace

}  // namespace ica
