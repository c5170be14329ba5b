// The channels a user picks from a recording or matrix: by label or 1-based number, one by one or
// as ranges ("Fp1,Fp2,5-8,O1-O2"), in the order given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <itpp/base/mat.h>

#include "formats/recording_header.h"

namespace ica {

struct ChannelChoice {
  std::vector<int> channels;  // 0-based, in the order given
  std::string fault;          // "'Fp9' names none of its channels (Fp1, Fp2, ...)"
};

// Picks from the channels of `labels` (empty strings for channels without a label) by `list`,
// items separated by commas. An item that is a label is that channel, a number the channel at
// that place; "A-B" every channel from A to B in file order (backwards when B comes first), A and
// B each a label or number. A label that holds a dash is taken whole before any range. A label
// borne by two channels, a number that is another channel's label, and a channel picked twice
// are refused, as the matrix would not be what the user meant.
ChannelChoice choose_channels(std::string_view list, const std::vector<std::string>& labels);

// Why a reader refused the channels of a recording, for the advice its caller adds.
enum class ChannelRefusal {
  none,
  rates_differ,  // the channels, or those chosen, have different sample rates
  not_chosen,    // the list of channels names none of them or another matrix
};

// The labels of `channels`, in their order.
std::vector<std::string> chosen_labels(const std::vector<std::string>& labels,
                                       const std::vector<int>& channels);

// Keeps `channels` of a recording, in their order: their rows of `matrix` and their entries of
// each text of `header` that has one a channel (labels, units, transducers, prefilterings). The
// channels are the rows of `matrix`, or, when it holds no values (a header read alone), the
// labels.
void keep_channels(const std::vector<int>& channels, itpp::mat& matrix, RecordingHeader& header);

}  // namespace ica
