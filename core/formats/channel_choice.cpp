/*
 * Turns a user's list such as "Fp1,5-8" into 0-based channel indices, then cuts a matrix and its
 * header down to those channels. choose_channels() splits the list at commas and asks
 * named_channel() what an item, or an end of a range, stands for. The first fault ends the choice,
 * so a caller gets either indices or a fault. keep_channels() applies the indices, which must lie
 * within the rows and labels it is given.
 */
#include "formats/channel_choice.h"

#include <algorithm>
#include <optional>

#include "files/text.h"

namespace ica {

namespace {

constexpr std::string_view kBlanks = " \t";

// The channel one end of an item names; nullopt with `fault` set when it names none or is
// ambiguous, nullopt with `fault` empty when it is no label and no number at all.
struct Named {
  std::optional<int> channel;
  std::string fault;
};

Named named_channel(std::string_view name, const std::vector<std::string>& labels) {
  Named named;
  std::vector<int> bearers;
  for (std::size_t c = 0; c < labels.size(); ++c) {
    // An empty label is passed over, so a channel without one can be named by number alone.
    if (!labels[c].empty() && labels[c] == name) bearers.push_back(static_cast<int>(c));
  }
  const std::optional<int> number = parse_number<int>(name);
  const bool numbered = number && *number >= 1 && *number <= static_cast<int>(labels.size());
  const std::string shown = "'" + std::string(name) + "'";
  if (bearers.size() > 1) {
    named.fault = shown + " is the label of channels " + std::to_string(bearers[0] + 1) + " and " +
                  std::to_string(bearers[1] + 1) + ": name them by number";
  } else if (bearers.size() == 1 && numbered && *number - 1 != bearers[0]) {
    // With labels "2" and "1", the name "2" is the label of channel 1 and the number of channel 2,
    // and is refused. With labels "1" and "2" both readings agree and it passes.
    named.fault = shown + " is the label of channel " + std::to_string(bearers[0] + 1) +
                  " and the number of another: name it by its place";
  } else if (bearers.size() == 1) {
    named.channel = bearers[0];
  } else if (numbered) {
    named.channel = *number - 1;
  } else if (number) {
    // 0 and numbers past the last channel are faults, while a name that is no number leaves both
    // fields empty and may still be a range.
    named.fault = "there is no channel " + std::to_string(*number) + ": its channels are 1 to " +
                  std::to_string(labels.size());
  }
  return named;
}

std::string labels_shown(const std::vector<std::string>& labels) {
  std::string text;
  std::size_t shown = 0;
  for (const std::string& label : labels) {
    if (label.empty()) continue;
    if (++shown > 12) return text + ", ...";
    text += (text.empty() ? "" : ", ") + label;
  }
  return text;
}

}  // namespace

ChannelChoice choose_channels(std::string_view list, const std::vector<std::string>& labels) {
  ChannelChoice choice;
  const auto fail = [&choice](std::string fault) {
    choice.channels.clear();
    choice.fault = std::move(fault);
    return choice;
  };
  std::vector<bool> taken(labels.size(), false);
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    const std::string_view item = trimmed(
        list.substr(start, comma == std::string_view::npos ? list.npos : comma - start), kBlanks);
    // Reached by an empty list, by "1,,2" and by a trailing comma.
    if (item.empty()) return fail("an empty item in the list of channels");
    std::vector<int> picked;
    const Named whole = named_channel(item, labels);
    if (whole.channel) {
      picked.push_back(*whole.channel);
    } else if (!whole.fault.empty()) {
      return fail(whole.fault);
    } else {
      // A range: every dash is tried, as labels hold dashes too ("EEG Fpz-Cz").
      std::optional<std::pair<int, int>> range;
      // Starting at 1 and stopping short of the last character leaves text on both sides of the
      // dash, so "-5" is not split.
      for (std::size_t dash = item.find('-', 1);
           dash != std::string_view::npos && dash + 1 < item.size();
           dash = item.find('-', dash + 1)) {
        const Named first = named_channel(trimmed(item.substr(0, dash), kBlanks), labels);
        const Named last = named_channel(trimmed(item.substr(dash + 1), kBlanks), labels);
        if (!first.fault.empty() || !last.fault.empty()) {
          return fail(!first.fault.empty() ? first.fault : last.fault);
        }
        // A split with an unknown side is passed over: with labels "Fpz-Cz" and "O1", "Fpz-Cz-O1"
        // fails at its first dash and fits at its second.
        if (!first.channel || !last.channel) continue;
        // With labels "A", "B-C", "A-B" and "C", "A-B-C" splits at either dash, and neither
        // reading is preferred.
        if (range) return fail("'" + std::string(item) + "' reads as more than one range");
        range = std::make_pair(*first.channel, *last.channel);
      }
      if (!range) {
        const std::string shown = labels_shown(labels);
        return fail("'" + std::string(item) + "' names none of its channels (" +
                    (shown.empty() ? "they have no labels: give numbers from 1 to " +
                                         std::to_string(labels.size())
                                   : shown) +
                    ")");
      }
      const int step = range->first <= range->second ? 1 : -1;
      // The end is tested after the push, so it is included: "3-1" gives 2, 1, 0, and "2-2" gives
      // the one index 1.
      for (int c = range->first;; c += step) {
        picked.push_back(c);
        if (c == range->second) break;
      }
    }
    for (const int c : picked) {
      if (taken[c]) {
        return fail("channel " + std::to_string(c + 1) +
                    (labels[c].empty() ? "" : " (" + labels[c] + ")") + " is chosen twice");
      }
      taken[c] = true;
      choice.channels.push_back(c);
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return choice;
}

std::vector<std::string> chosen_labels(const std::vector<std::string>& labels,
                                       const std::vector<int>& channels) {
  std::vector<std::string> chosen;
  for (const int c : channels) chosen.push_back(labels[c]);
  return chosen;
}

void keep_channels(const std::vector<int>& channels, itpp::mat& matrix, RecordingHeader& header) {
  const std::size_t count =
      matrix.size() != 0 ? static_cast<std::size_t>(matrix.rows()) : header.labels.size();
  for (std::vector<std::string>* texts :
       {&header.labels, &header.units, &header.transducers, &header.prefilterings}) {
    // A text without one entry a channel cannot be matched to the rows, so it is left as it is.
    if (texts->size() == count) *texts = chosen_labels(*texts, channels);
  }
  if (matrix.size() == 0) return;
  itpp::mat chosen(static_cast<int>(channels.size()), matrix.cols());
  for (std::size_t r = 0; r < channels.size(); ++r) {
    chosen.set_row(static_cast<int>(r), matrix.get_row(channels[r]));
  }
  matrix = std::move(chosen);
}

}  // namespace ica
