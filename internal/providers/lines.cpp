#include <fmt/format.h>

#include "internal/base/process.h"
#include "internal/providers/check.h"

namespace tarvo::providers {
namespace {

// Spare bytes kept readable after a held line, so that a JSON reader that
// needs them can read it in place.
constexpr size_t kLineSpare = 64;

}  // namespace

void LineSplitter::Emit(std::string_view line, size_t readable) {
  ++number_;
  if (line.ends_with('\r')) line.remove_suffix(1);
  sink_(number_, line, readable);
}

void LineSplitter::Feed(std::string_view chunk) {
  while (!chunk.empty() && !err_) {
    const size_t end = chunk.find('\n');
    const size_t have = end == std::string_view::npos ? chunk.size() : end;
    if (pending_.size() + have > max_line_) {
      err_ = base::Error(fmt::format("line {} is longer than {}", number_ + 1, base::format_byte_size(max_line_)));
      pending_ = std::string();
      return;
    }
    if (end == std::string_view::npos) {
      pending_.append(chunk);
      return;
    }
    if (pending_.empty()) {
      // The usual case: the whole line lies in the chunk, read in place.
      Emit(chunk.substr(0, end), chunk.size());
    } else {
      pending_.append(chunk.substr(0, end));
      pending_.reserve(pending_.size() + kLineSpare);
      Emit(pending_, pending_.capacity());
      pending_.clear();
    }
    chunk.remove_prefix(end + 1);
  }
}

void LineSplitter::Finish() {
  if (err_ || pending_.empty()) return;
  pending_.reserve(pending_.size() + kLineSpare);
  Emit(pending_, pending_.capacity());
  pending_ = std::string();
}

}  // namespace tarvo::providers
