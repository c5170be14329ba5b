// What a run stopped while it replaced an input's results left of them, and putting them back
// whole: the previous results, or the new ones once all of them were complete.
//
// The replacement (write_results) goes in steps that tell on disk how far it got. Every new result
// is complete under its partial name before any result is touched. Then, result by result in
// order, the one in place is linked aside under its replaced name (the partial file itself when
// there was none, so that a result new to the directory is told from an old one), and the partial
// file is renamed over it; the last result is renamed without a link. The replaced names go last,
// the first result's at the very end. So the first result's replaced name exists exactly while
// every new result is complete and not all are in place: the replacement is then completed, and
// otherwise undone. Undoing takes that name away first, by putting the first result back.
#pragma once

#include <string>
#include <vector>

#include "files/fault.h"
#include "files/file_names.h"

namespace ica {

// What is in place of an input's results, in the order they are written (A, S and W).
enum class ResultsLeft {
  whole,           // nothing of a replacement left: the results are those of one run
  previous_whole,  // partial files only: the previous results are all in place
  new_whole,       // the new results are all in place, the previous ones still kept aside
  half_replaced,   // some results are new and some previous
};

// Looks, without changing anything; a name that is not a regular file is no leftover.
ResultsLeft results_left(const std::vector<std::string>& results);

// What recover_results found and made of it.
struct ResultsRecovery {
  ResultsLeft found = ResultsLeft::whole;
  bool completed = false;  // the new results were put in place; else the previous ones stay
  Status status;           // the step that failed, when one did: then neither may be whole
};

// Puts the results back whole: completes a replacement whose new results were all complete,
// and undoes any other. Names under a partial or replaced name that are not regular files are
// no leftovers of ours: removed, unless they are directories.
ResultsRecovery recover_results(const std::vector<std::string>& results);

// Completes a replacement whose new results are all complete under their partial names, from
// whatever step it reached; when a step fails, undoes it, and returns that failure.
Status complete_replacement(const std::vector<std::string>& results);

// Undoes a replacement from whatever step it reached: the previous results are in place again,
// and no partial or replaced name is left. Stops at a step that fails, and returns that failure.
Status undo_replacement(const std::vector<std::string>& results);

// The inputs, of either program, whose results have a partial or replaced name in the working
// directory, in walk order, each once.
std::vector<InputIndex> inputs_with_leftovers();

}  // namespace ica
