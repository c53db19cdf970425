// The files of one extraction whose trees hold syntax errors. Where a
// grammar cannot place some code, the walk loses what that code declares;
// the run says so once, naming the first few files, instead of giving fewer
// facts without a word.
#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "internal/extractors/tsutil/parse.h"

namespace tarvo::tsutil {

class SyntaxErrorFiles {
 public:
  // Notes file when the tree under root holds an error or a missing node;
  // an absent root notes nothing. Safe to call from several threads; a file
  // noted twice counts once.
  void Note(std::string_view file, TSNode root);
  // Notes file when its parse was damaged (ParsedSource::damaged).
  void Note(std::string_view file, const ParsedSource& parsed);
  void NoteFile(std::string_view file);

  size_t count() const;
  // The line Log writes for the extractor's tag ("kotlin-extractor"), or ""
  // when no file was noted. The files named are the bytewise first few, so
  // the line is the same whatever order the workers noted them in.
  std::string Message(std::string_view extractor) const;
  // Writes Message as one log line when any file was noted.
  void Log(std::string_view extractor) const;

 private:
  mutable std::mutex mu_;
  std::set<std::string, std::less<>> files_;
};

}  // namespace tarvo::tsutil
