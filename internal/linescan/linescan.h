// A line reader for files read line by line (build files, route files,
// manifests). Lines may be of any length.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "internal/base/error.h"
#include "internal/base/io.h"

namespace tarvo::linescan {

// Reads lines from a source the caller keeps alive. A line ends at "\n";
// that "\n" and then one "\r" before it are removed, so "\r\n" endings and a
// lone final "\r" go while an inner "\r" stays. A last line without an end
// is returned too. A byte-order mark at the start of the input is no part of
// the first line. A read error ends scanning: the partial line read before
// it is dropped and Err reports the error.
class Scanner {
 public:
  static constexpr size_t kBufferSize = 4096;

  explicit Scanner(base::ByteSource& source) : source_(&source) {}

  // Reads the next line; true when one is available through Text.
  bool Scan();
  // The current line, without its line end.
  const std::string& Text() const { return line_; }
  // The read error that ended scanning; success when scanning reached the
  // end of the input (or has not ended yet).
  base::Status Err() const;

 private:
  base::ByteSource* source_;
  std::array<char, kBufferSize> buf_{};
  size_t pos_ = 0;
  size_t len_ = 0;
  std::string line_;
  std::optional<base::Error> err_;
  bool done_ = false;
  bool first_ = true;
};

inline Scanner New(base::ByteSource& source) { return Scanner(source); }

}  // namespace tarvo::linescan
