// The process's standard streams as byte sinks and a source. Writes are
// unbuffered (one write loop per call), so they never sit behind the log
// lines that go to standard error directly; reads take only what they are
// asked for, so nothing is read ahead of what a command consumes.
#pragma once

#include "internal/base/io.h"

namespace tarvo::command {

base::ByteSink& Stdout();
base::ByteSink& Stderr();
base::ByteSource& Stdin();

// A sink over an open file descriptor that it does not own.
class FdSink : public base::ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  base::Result<void> Write(std::string_view bytes) override;

 private:
  int fd_;
};

// A source over an open file descriptor that it does not own.
class FdSource : public base::ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  base::Result<size_t> Read(char* buf, size_t n) override;

 private:
  int fd_;
};

}  // namespace tarvo::command
