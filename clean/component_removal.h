// Removing components from mixtures: the lists of components a user names, and the mixtures
// less (or with only) the share of those components.
#pragma once

#include <string>
#include <vector>

#include <itpp/base/mat.h>

#include "formats/separation.h"

namespace ica {

struct ComponentList {
  std::vector<int> components;  // 1-based, ascending, each once
  std::string fault;            // why the text is no list, for a command-line error
};

// "1,4-5": component numbers counted from 1 and ranges FROM-TO, separated by commas.
ComponentList parse_component_list(const std::string& text);

// The first component of `list` beyond `count` components, or 0 when all are within.
int component_beyond(const ComponentList& list, int count);

// X less the sum over the listed components k of a_k s_k; with `keep`, that sum alone.
itpp::mat without_components(const Separation& separation, const std::vector<int>& components,
                             bool keep);

}  // namespace ica
