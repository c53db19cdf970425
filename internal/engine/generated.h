// Marking the facts of generated source files: a file is generated when the
// comment block at its head carries a generator marker ("Code generated ...
// DO NOT EDIT", "@generated", ...). The mark is the prop "generated" = true.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/facts/store.h"

namespace tarvo::engine {

// At most this many bytes of a file's head are examined.
inline constexpr size_t kGeneratedHeadSize = 2048;

// Whether each file under root looks generated, judged once and kept by
// its path as the facts name it. A file whose path is absolute, climbs out
// of root or leads out of it through a link counts as not generated. Safe on
// several threads at once.
class GeneratedVerdicts {
 public:
  explicit GeneratedVerdicts(std::string root);
  // Judges the files not judged yet, on the workers.
  void Judge(const std::vector<std::string>& files);
  // Judges the files of facts[0, count): an extractor's output may be
  // judged while its facts are added to the store.
  void JudgeFilesOf(const std::vector<facts::Fact>& facts, size_t count);
  // The verdict on a file judged; false for one never judged.
  bool Generated(const std::string& file) const;

 private:
  std::string root_;
  std::string real_root_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, bool> known_;
};

// Sets "generated" = true on the facts from position start onward whose file
// (under root) looks generated, reading each distinct file at most once (not
// at all for one known judged already), and logs "[engine] flagged N facts
// from M generated file(s)" when it set any. Returns the number of facts set.
int64_t MarkGeneratedFacts(facts::Store& store, const std::string& root, size_t start,
                           GeneratedVerdicts* known = nullptr);

// Whether the file's leading comment block holds a generator marker. A file
// that cannot be opened, is empty, or is not a regular file is not
// generated; FIFOs and devices are never read.
bool LooksGenerated(const std::string& abs_path);

// The lower-cased leading comment block of a file's head: comment lines and
// docstring lines, blank lines passed over, each added line ended by "\n";
// the first other line ends it.
std::string LeadingCommentBlock(std::string_view head);

}  // namespace tarvo::engine
