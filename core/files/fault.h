// How the project's code tells that something could not be done: every operation that can fail
// returns a struct with a `fault` member, empty when it succeeded and otherwise what went wrong,
// in words fit for the console, a log or standard error. Structs with a result of their own carry
// it beside the fault (MatrixText, RunLogReading); Status is the one for operations without; a
// small owning type tells the resource it could not have by its fault() (RunLog). Nothing is
// thrown across the project's own code.
#pragma once

#include <string>

namespace ica {

struct Status {
  std::string fault;
  std::string file;  // the file the fault concerns, when it concerns one

  bool ok() const { return fault.empty(); }
};

inline Status failure(std::string fault, std::string file = "") {
  return {std::move(fault), std::move(file)};
}

}  // namespace ica
