// The file names of the batch programs: an input's matrix, run log and results, for ica_batch
// ("X_7.txt") and the grid program ("X_7_2.txt"), and how a log's name tells its input back.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ica {

// Where an input stands in a walk: its file index, and its coordinate in the grid program.
struct InputIndex {
  int index = 0;
  std::optional<int> coord;
};

// The file names of one input, all relative to the working directory.
struct InputNames {
  std::string input_matrix;
  std::string run_log;
  std::string mixing_result;
  std::string component_result;
  std::string unmixing_result;  // the separating matrix, written when asked for
};

InputNames input_names(const InputIndex& where);

// The directory a file name stands in: what precedes its last slash, "/" for a file of the root,
// and "." for a name without a slash.
std::string directory_of(const std::string& file_name);

// What a file name's own name is put after to name a file beside it: all up to and including its
// last slash, "" for a name without a slash.
std::string directory_prefix(const std::string& file_name);

// The name a result is written under before it is complete; a run killed mid-write leaves only
// this name behind, and the next processing of the same input removes it.
std::string partial_name(const std::string& result_name);

// The name a program that may run side by side with others on one output writes it under:
// partial_name() with the process id ("out.csv.partial-4711"), and "-N" for the N-th other
// name tried when that one is taken.
std::string unique_partial_name(const std::string& output_name, int attempt);

// The name a replaced result is kept under until every result of its search is in place, so that
// it can be put back when a later one cannot be.
std::string replaced_name(const std::string& result_name);

// The checkpoint of the runs over the file indices `start` to `end` (of either program): runs of
// other ranges in the same directory keep their own.
std::string checkpoint_name(int start, int end);

// The file both programs lock while a batch runs, so that no two batches write the same inputs;
// hidden, as it holds nothing and goes with the last batch that ends.
std::string batch_lock_name();

// The results an input's search may write: A, S and W.
std::vector<std::string> result_names(const InputNames& names);

// What a killed run may leave of one result: its partial file and the previous result kept aside.
std::vector<std::string> unfinished_names(const std::string& result_name);

// Every name the processing of an input may write or read, partial results included.
std::vector<std::string> every_file_of(const InputNames& names);

// The input whose result a killed run's leftover is ("A_7.txt.partial", "S_7_2.txt.replaced"),
// when the name is one the programs write; nullopt for any other name.
std::optional<InputIndex> input_of_unfinished_result(const std::string& name);

// The input a log name stands for, when it is one as the programs write it ("Log_%d.txt" or
// "Log_%d_%d.txt", the numbers as "%d" prints them); nullopt for any other name.
std::optional<InputIndex> input_of_log_name(const std::string& log_name);

// The programs' order: the single-index inputs by index, then the grid by index and coordinate.
bool comes_before(const InputIndex& left, const InputIndex& right);

}  // namespace ica
