// Standard output checked at the end of every program: what did not reach it (a full disk, a
// device error) makes the program fail with the reason, never end as if it had succeeded.
#pragma once

#include <memory>
#include <streambuf>

namespace ica {

// Watches std::cout from its creation to its end, which is meant to be the end of main.
class StandardOutputWatch {
 public:
  StandardOutputWatch();
  ~StandardOutputWatch();  // std::cout writes through its own buffer again
  StandardOutputWatch(const StandardOutputWatch&) = delete;
  StandardOutputWatch& operator=(const StandardOutputWatch&) = delete;

  // Flushes standard output. Returns `status` when everything written to it arrived; otherwise
  // tells on standard error "PROGRAM: cannot write standard output: REASON" and returns
  // kExitFailure (or `status`, when that already tells a failure).
  int checked(const char* program, int status);

 private:
  class RecordingBuffer;
  std::unique_ptr<RecordingBuffer> buffer_;
  std::streambuf* original_;
};

}  // namespace ica
