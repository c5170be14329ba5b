/*
 * Turns a typed list of component numbers into a sorted set and computes the mixtures without, or
 * with only, what those components contribute. The parser checks the form of the list but cannot
 * know how many components exist, so a caller has to pass the list through component_beyond before
 * without_components, which uses the numbers as matrix indices unchecked.
 */
#include "clean/component_removal.h"

#include <algorithm>
#include <optional>

#include "files/text.h"

namespace ica {

namespace {

// A component number: decimal digits only, as the user counts them.
std::optional<int> component_number(const std::string& text) {
  // Digits only, so a sign or a space is refused, and so is the empty item that "1,,2" or a
  // trailing comma leaves.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return parse_number<int>(text);
}

}  // namespace

ComponentList parse_component_list(const std::string& text) {
  ComponentList list;
  const auto fail = [&list](std::string fault) {
    // Drops the numbers gathered so far, so that a fault never comes with half a list.
    list.components.clear();
    list.fault = std::move(fault);
    return list;
  };
  if (text.empty()) return fail("an empty list of components");
  std::size_t at = 0;
  // The bound includes text.size(), so that "1," gives a last, empty item and is refused; after
  // "1" alone, at is 2 and the loop ends.
  while (at <= text.size()) {
    std::size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(at, end - at);
    const std::size_t dash = item.find('-');
    const std::optional<int> from = component_number(item.substr(0, dash));
    // A single number is the range from itself to itself. Only the first dash splits, so "1-2-3"
    // leaves "2-3" as the end and is refused.
    const std::optional<int> to =
        dash == std::string::npos ? from : component_number(item.substr(dash + 1));
    if (!from || !to) {
      return fail("'" + item + "' in '" + text +
                  "' is not a component number or a range FROM-TO of them");
    }
    if (*from == 0 || *to == 0)
      return fail("component 0 in '" + text + "': components count from 1");
    if (*to < *from) return fail("range '" + item + "' in '" + text + "' runs backwards");
    if (*to - *from > 1000000)
      return fail("range '" + item + "' names more components than any S has");
    for (int k = *from; k <= *to; ++k) list.components.push_back(k);
    at = end + 1;
  }
  // "3,1-3" gathers 3,1,2,3 and becomes 1,2,3; a number left in twice would have its share
  // subtracted twice.
  std::sort(list.components.begin(), list.components.end());
  list.components.erase(std::unique(list.components.begin(), list.components.end()),
                        list.components.end());
  return list;
}

int component_beyond(const ComponentList& list, int count) {
  for (int k : list.components) {
    if (k > count) return k;
  }
  return 0;
}

itpp::mat without_components(const Separation& separation, const std::vector<int>& components,
                             bool keep) {
  const itpp::mat& a = separation.mixing;
  const itpp::mat& s = separation.components;
  itpp::mat share(a.rows(), s.cols());
  share.zeros();
  // With no components the share stays zero, so X comes back unchanged, or a zero matrix with
  // keep.
  for (int k : components) {
    for (int c = 0; c < a.rows(); ++c) {
      const double weight = a(c, k - 1);
      for (int n = 0; n < s.cols(); ++n) share(c, n) += weight * s(k - 1, n);
    }
  }
  return keep ? share : separation.mixtures - share;
}

}  // namespace ica
