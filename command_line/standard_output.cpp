/*
 * Makes the exit status tell whether standard output arrived. While a StandardOutputWatch lives,
 * std::cout writes through a RecordingBuffer that forwards to the original buffer; checked() then
 * flushes the stream and C's stdout and combines what failed with the program's own status. The
 * destructor gives std::cout its old buffer back before the member that owns the recording one is
 * freed.
 */
#include "command_line/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "command_line/command_line.h"

namespace ica {

// Passes everything on to std::cout's own buffer and keeps the errno of the first failure: after
// it the stream writes nothing more, and by the end of the program errno is long overwritten.
class StandardOutputWatch::RecordingBuffer : public std::streambuf {
 public:
  explicit RecordingBuffer(std::streambuf* wrapped) : wrapped_(wrapped) {}

  bool failed() const { return failed_; }
  int error() const { return error_; }

 protected:
  int_type overflow(int_type ch) override {
    // An eof argument carries no character to write, so it is answered with a value that counts as
    // success.
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    // Cleared so that a failure which sets no errno is recorded as 0, not with an older, unrelated
    // reason.
    errno = 0;
    const int_type put = wrapped_->sputc(traits_type::to_char_type(ch));
    if (traits_type::eq_int_type(put, traits_type::eof())) record();
    return put;
  }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    errno = 0;
    const std::streamsize put = wrapped_->sputn(text, count);
    if (put != count) record();
    return put;
  }

  int sync() override {
    errno = 0;
    const int synced = wrapped_->pubsync();
    if (synced != 0) record();
    return synced;
  }

 private:
  void record() {
    if (failed_) return;
    failed_ = true;
    error_ = errno;
  }

  std::streambuf* wrapped_;
  bool failed_ = false;
  int error_ = 0;
};

StandardOutputWatch::StandardOutputWatch()
    : buffer_(std::make_unique<RecordingBuffer>(std::cout.rdbuf())), original_(std::cout.rdbuf()) {
  std::cout.rdbuf(buffer_.get());
}

StandardOutputWatch::~StandardOutputWatch() {
  std::cout.rdbuf(original_);
}

int StandardOutputWatch::checked(const char* program, int status) {
  // The stream goes first: its flush may hand text to stdout, which fflush then passes on.
  std::cout.flush();
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int flush_error = errno;
  if (flushed && !buffer_->failed() && !std::ferror(stdout)) return status;
  // The stream's first failure takes precedence over fflush's. When only the error flag of stdout
  // is set, no errno is known and the message ends without a reason.
  const int error = buffer_->failed() ? buffer_->error() : flushed ? 0 : flush_error;
  std::cerr << program << ": cannot write standard output"
            << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
  return status == kExitSuccess ? kExitFailure : status;
}

}  // namespace ica
