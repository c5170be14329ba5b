// What a run stopped while it replaced an input's results left of them, and putting them back
// whole: the previous results, or the new ones once all of them were complete.
//
// The replacement (write_results) goes in steps that tell on disk how far it got. Every new result
// is complete under its partial name before any result is touched. Then, result by result in
// order, the one in place, if any, is linked aside under its replaced name (all but the last),
// and the partial file is renamed over it; the kept copies go last, the first result's at the
// very end. So the replacement is under way, and is completed, while the first result is kept
// aside or while its partial file is gone and a later result's partial file or kept copy is
// there; otherwise nothing was renamed, and the partial files go. Partial files are removed the
// last first, and an undoing puts the new results back under their partial names the last
// first, so that neither ever looks like a replacement under way that it is not.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "files/fault.h"
#include "files/file_names.h"

namespace ica {

// One change to the directory that a replacement, its undoing or a recovery makes: `name` is what
// it creates, renames or removes, and `action` says which ("link", "rename", "unlink").
struct ReplacementStep {
  const char* action;
  std::string name;
};

// Whether a writer makes a step, stops before it, leaving the directory as a run killed there
// would, or finds it refused (EIO) as the system may refuse any step.
enum class AtStep { go_on, stop, fail };

// Told before every step, for a test that stops the writer or makes a step fail. Empty: every
// step is made.
using StepHook = std::function<AtStep(const ReplacementStep& step)>;

// What is in place of an input's results, in the order they are written (A, S and W).
enum class ResultsLeft {
  whole,           // nothing of a replacement left: the results are those of one run
  previous_whole,  // partial files only: the previous results are all in place
  new_whole,       // the new results are all in place, the previous ones still kept aside
  half_replaced,   // some results are new and some previous
};

// Looks, without changing anything. Only a regular file of this user is a partial file, and only
// a regular file a kept copy: a link, a FIFO or a directory under such a name is no leftover.
ResultsLeft results_left(const std::vector<std::string>& results);

// What recover_results found and made of it.
struct ResultsRecovery {
  ResultsLeft found = ResultsLeft::whole;
  bool completed = false;  // the new results were put in place; else the previous ones stay
  Status status;           // the step that failed, when one did: then neither may be whole
};

// Puts the results back whole: completes a replacement under way, and undoes any other; what is
// no leftover of ours under a partial or replaced name is left as it is. When completing fails,
// the replacement is undone, and the status is a fault only when that failed too.
ResultsRecovery recover_results(const std::vector<std::string>& results, const StepHook& hook = {});

// Completes a replacement whose new results are all complete under their partial names, from
// whatever step it reached; when a step fails, undoes it, and returns that failure. Stopped by
// the hook, it returns at once with the fault "stopped".
Status complete_replacement(const std::vector<std::string>& results, const StepHook& hook = {});

// The fault of a partial file that is no longer the file its writer wrote, and whether a fault is
// one: a writer refuses the results then, and tells why beside the console's "cannot write".
std::string no_longer_written(const std::string& partial);
bool is_no_longer_written(const Status& status);

// A file as its writer made it, to tell it from one another program put under its name.
struct WrittenFile {
  dev_t device = 0;
  ino_t inode = 0;
};

// The renames of a replacement whose partial files are all complete, by the writer that made
// them (`partials`, one for each result) and knows which results are in place (`existing`): it
// looks up only each partial file before renaming it, and refuses one that is no longer the file
// written. Undoes itself when a step fails, as complete_replacement does.
Status rename_into_place(const std::vector<std::string>& results, const std::vector<bool>& existing,
                         const std::vector<WrittenFile>& partials, const StepHook& hook = {});

// Undoes a replacement from whatever step it reached: the previous results are in place again,
// and no partial or replaced name is left. Stops at a step that fails, and returns that failure.
Status undo_replacement(const std::vector<std::string>& results, const StepHook& hook = {});

// The inputs of file indices `first_index` to `last_index`, of either program, whose results have
// a partial or replaced name in the working directory, in walk order, each once.
std::vector<InputIndex> inputs_with_leftovers(int first_index, int last_index);

}  // namespace ica
