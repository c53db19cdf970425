/*
 * Lays the store's names out in one lower-cased buffer and answers searches with positions in the
 * store's fact list. Build fills that buffer and its end offsets in one pass while grouping
 * positions by file, then sorts the groups. The queries read this fixed data: name search scans
 * the buffer and maps byte offsets back to facts, and file search relies on the sorted file list.
 * Positions mean something just for the list held in the index, so a caller checks Covers before
 * using them in place of a store query.
 */
#include "internal/resolve/name_index.h"

#include <string.h>

#include <algorithm>

#include "internal/facts/lower.h"
#include "internal/facts/store.h"
#include "internal/resolve/text.h"

namespace tarvo::resolve {

std::shared_ptr<const NameIndex> NameIndex::Build(const facts::Store& store) {
  auto index = std::make_shared<NameIndex>();
  index->facts_ = store.FactsRef();
  const facts::FactList& list = index->facts_;
  const size_t n = list.size();
  index->ends_.reserve(n);
  size_t bytes = 0;
  for (const facts::Fact& f : list) bytes += f.name.size();
  // The extra sixteenth is room for names that take more bytes once lower-cased; the string can
  // still grow past it.
  index->lower_.reserve(bytes + bytes / 16);

  // The facts of one file come together: their file's keys are worked out
  // once per run.
  std::string_view last_file;
  // An empty first file equals the initial last_file, so without this flag file_list would still
  // be null at the push below.
  bool have_last = false;
  std::string lower_file, base_key, stem_key;
  std::unordered_map<std::string_view, std::vector<uint32_t>> by_file;
  std::vector<uint32_t>* file_list = nullptr;
  for (size_t p = 0; p < n; ++p) {
    const facts::Fact& f = list[p];
    facts::AppendLower(index->lower_, f.name);
    index->ends_.push_back(index->lower_.size());
    const auto pos = static_cast<uint32_t>(p);
    if (!have_last || f.file.view() != last_file) {
      last_file = f.file.view();
      have_last = true;
      // The pointer survives later insertions, since rehashing an unordered_map does not move its
      // elements.
      file_list = &by_file[last_file];
      lower_file = facts::ToLower(last_file);
      std::string_view base = AfterLastSlash(lower_file);
      base_key.assign(base);
      stem_key.assign(StemOf(base, false));
    }
    file_list->push_back(pos);
    if (f.kind == "symbol" && !f.file.empty()) {
      index->by_file_base_[base_key].push_back(pos);
      // "store.go" is filed under both "store.go" and "store"; when stem and base are equal the
      // position must not be listed twice.
      if (stem_key != base_key) index->by_file_base_[stem_key].push_back(pos);
    }
  }
  // A file's facts need not all come together: each list is put in order.
  std::vector<std::string_view> files;
  files.reserve(by_file.size());
  for (auto& [file, positions] : by_file) files.push_back(file);
  // FilePositions searches files_ by bisection, and the hash map yields its keys in no useful
  // order.
  std::sort(files.begin(), files.end());
  index->files_.reserve(files.size());
  index->file_positions_.reserve(files.size());
  for (std::string_view file : files) {
    std::vector<uint32_t>& positions = by_file[file];
    std::sort(positions.begin(), positions.end());
    index->files_.emplace_back(file);
    index->file_positions_.push_back(std::move(positions));
  }
  for (auto& [key, positions] : index->by_file_base_) {
    std::sort(positions.begin(), positions.end());
  }
  return index;
}

bool NameIndex::Covers(const facts::Store& store) const {
  const facts::FactList now = store.FactsRef();
  // Compares where the list begins and how long it is, not the facts, so the check is cheap enough
  // to run on each query.
  return now.begin() == facts_.begin() && now.size() == facts_.size();
}

// Names "ab" and "cab" give the buffer "abcab" with ends 2 and 5. Needle "ab" hits at 0 and 3,
// facts 0 and 1; "bc" hits at 1 but would end at 3, past 2, so it is dropped. Jumping to the
// name's end lists a fact at most once.
std::vector<uint32_t> NameIndex::NameContains(std::string_view lower_needle) const {
  std::vector<uint32_t> out;
  if (lower_needle.empty()) return out;
  const char* text = lower_.data();
  const size_t n = lower_.size();
  size_t from = 0;
  while (from < n) {
    const void* hit = memmem(text + from, n - from, lower_needle.data(), lower_needle.size());
    if (hit == nullptr) break;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - text);
    // The fact whose name holds the byte at `at`; a hit running past its end
    // straddles two names, and any later hit in the same name would too.
    const size_t p = static_cast<size_t>(std::upper_bound(ends_.begin(), ends_.end(), at) - ends_.begin());
    if (at + lower_needle.size() <= ends_[p]) out.push_back(static_cast<uint32_t>(p));
    from = ends_[p];
  }
  return out;
}

// The span points into the index and is valid only as long as the index lives.
std::span<const uint32_t> NameIndex::SymbolsWithFileBase(std::string_view key) const {
  auto it = by_file_base_.find(std::string(key));
  if (it == by_file_base_.end()) return {};
  return it->second;
}

std::vector<uint32_t> NameIndex::FilePositions(std::string_view prefix,
                                               std::span<const std::string> files) const {
  std::vector<uint32_t> out;
  std::vector<size_t> taken;
  // In byte order the files sharing a prefix are neighbours, so the walk can stop at the first
  // mismatch.
  auto first = std::lower_bound(files_.begin(), files_.end(), prefix);
  for (auto it = first; it != files_.end() && it->starts_with(prefix); ++it) {
    taken.push_back(static_cast<size_t>(it - files_.begin()));
  }
  for (const std::string& file : files) {
    if (file.empty()) continue;  // an empty file filters nothing
    auto it = std::lower_bound(files_.begin(), files_.end(), file);
    if (it != files_.end() && *it == file) taken.push_back(static_cast<size_t>(it - files_.begin()));
  }
  std::sort(taken.begin(), taken.end());
  // A file may be listed in files and also match the prefix.
  taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
  for (size_t i : taken) out.insert(out.end(), file_positions_[i].begin(), file_positions_[i].end());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace tarvo::resolve
