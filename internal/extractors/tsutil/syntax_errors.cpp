#include "internal/extractors/tsutil/syntax_errors.h"

#include "internal/base/log.h"

namespace tarvo::tsutil {

namespace {

constexpr size_t kNamedFiles = 3;

}  // namespace

void SyntaxErrorFiles::Note(std::string_view file, TSNode root) {
  if (ts_node_is_null(root) || !ts_node_has_error(root)) return;
  NoteFile(file);
}

void SyntaxErrorFiles::Note(std::string_view file, const ParsedSource& parsed) {
  if (parsed.damaged()) NoteFile(file);
}

void SyntaxErrorFiles::NoteFile(std::string_view file) {
  const std::lock_guard<std::mutex> lock(mu_);
  files_.emplace(file);
}

size_t SyntaxErrorFiles::count() const {
  const std::lock_guard<std::mutex> lock(mu_);
  return files_.size();
}

std::string SyntaxErrorFiles::Message(std::string_view extractor) const {
  const std::lock_guard<std::mutex> lock(mu_);
  if (files_.empty()) return {};
  std::string out = "[";
  out.append(extractor);
  out.append("] ");
  out.append(std::to_string(files_.size()));
  out.append(" file(s) parsed with syntax errors; declarations inside them may be missing: ");
  size_t named = 0;
  for (const std::string& f : files_) {
    if (named == kNamedFiles) break;
    if (named++ > 0) out.append(", ");
    out.append(f);
  }
  return out;
}

void SyntaxErrorFiles::Log(std::string_view extractor) const {
  if (const std::string line = Message(extractor); !line.empty()) base::log_line(line);
}

}  // namespace tarvo::tsutil
