/*
 * Joins buffered chunks into one line until a newline, the end of input or an error stops it.
 */
#include "internal/linescan/linescan.h"

#include <cstring>

#include "internal/base/bom.h"

namespace tarvo::linescan {

bool Scanner::Scan() {
  if (done_) return false;
  line_.clear();
  bool newline = false;
  while (!newline) {
    if (pos_ == len_) {
      base::Result<size_t> n = source_->Read(buf_.data(), buf_.size());
      if (!n.ok()) {
        done_ = true;
        err_ = n.error();
        line_.clear();
        return false;
      }
      if (*n == 0) {
        // Text left without a newline is still returned now; done_ makes the next call return
        // false.
        done_ = true;
        if (line_.empty()) return false;
        break;
      }
      pos_ = 0;
      len_ = *n;
    }
    const char* start = buf_.data() + pos_;
    const void* nl = std::memchr(start, '\n', len_ - pos_);
    size_t take = nl ? static_cast<const char*>(nl) - start + 1 : len_ - pos_;
    line_.append(start, take);
    pos_ += take;
    newline = nl != nullptr;
  }
  // The mark goes before the line end does: a mark followed by "\n" leaves "\n", an empty line
  // that still counts.
  if (first_) {
    first_ = false;
    base::strip_bom(line_);
    if (line_.empty()) return false;  // the mark was all there was
  }
  if (!line_.empty() && line_.back() == '\n') line_.pop_back();
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  return true;
}

base::Status Scanner::Err() const {
  if (err_) return *err_;
  return {};
}

}  // namespace tarvo::linescan
