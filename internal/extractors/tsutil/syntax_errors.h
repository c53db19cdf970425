// The files of one extraction whose trees hold syntax errors. Where a
// grammar cannot place some code, the walk loses what that code declares;
// the run says so once, naming the first few files, instead of giving fewer
// facts without a word, and hands every such file with what it lost to the
// engine (base::ReportDamagedFile), which counts them.
#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/tsutil/parse.h"

namespace tarvo::tsutil {

// What one parse lost: the lines left out to keep an error from spreading
// (1-based, first and last) and the first line the tree still holds an
// error or a missing node on (0: none). False when the file parsed whole.
struct Damage {
  std::vector<std::pair<uint32_t, uint32_t>> left_out;
  // The head lines of the declarations whose body was left out.
  std::vector<uint32_t> bodies;
  uint32_t error_line = 0;
  // The first line (1-based) of the code nested deeper than the parse reads
  // (ParsedSource::too_deep); 0: none.
  uint32_t too_deep_line = 0;
  // The contained parse stopped at its budget (ParsedSource::budget_spent).
  bool budget_spent = false;
  explicit operator bool() const { return !left_out.empty() || error_line != 0 || too_deep_line != 0; }
};

Damage DamageOf(TSNode root);
Damage DamageOf(const ParsedSource& parsed);

class SyntaxErrorFiles {
 public:
  // Notes file when the tree under root holds an error or a missing node;
  // an absent root notes nothing. Safe to call from several threads; a file
  // noted twice counts once, with what it was noted with first.
  void Note(std::string_view file, TSNode root);
  // Notes file when its parse was damaged (ParsedSource::damaged).
  void Note(std::string_view file, const ParsedSource& parsed);
  void Note(std::string_view file, Damage damage);

  size_t count() const;
  // The line Log writes for the extractor's tag ("kotlin-extractor"), or ""
  // when no file was noted. The files named are the bytewise first few, so
  // the line is the same whatever order the workers noted them in.
  std::string Message(std::string_view extractor) const;
  // Writes Message as one log line when any file was noted, and reports
  // every file noted, in byte order, to the engine's collector.
  void Log(std::string_view extractor) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, Damage, std::less<>> files_;
};

}  // namespace tarvo::tsutil
