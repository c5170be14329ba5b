// A separation the library stopped at its iteration cap, as the console trace shows it and the
// run log records it: its results are the last iterate, not a solution.
#pragma once

namespace ica {

struct NonConvergence {
  int iteration_cap = 0;
  // The deflation approach finds the components one by one and gives up on one after `starts`
  // random starts: that component, counted from 1, of the `component_count` it looked for, those
  // before it found and those from it on left at zero. All three are 0 when the components were
  // iterated together (the symmetric approach).
  int failed_component = 0;
  int component_count = 0;
  int starts = 0;
};

inline bool operator==(const NonConvergence& left, const NonConvergence& right) {
  return left.iteration_cap == right.iteration_cap &&
         left.failed_component == right.failed_component &&
         left.component_count == right.component_count && left.starts == right.starts;
}

}  // namespace ica
