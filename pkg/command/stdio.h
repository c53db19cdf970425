// The process's standard output and standard error as byte sinks. Writes are
// unbuffered (one write loop per call), so they never sit behind the log
// lines that go to standard error directly.
#pragma once

#include "internal/base/io.h"

namespace tarvo::command {

base::ByteSink& Stdout();
base::ByteSink& Stderr();

// A sink over an open file descriptor that it does not own.
class FdSink : public base::ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  base::Result<void> Write(std::string_view bytes) override;

 private:
  int fd_;
};

}  // namespace tarvo::command
