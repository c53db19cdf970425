// Parsing one source with a grammar: the parser and the tree are owned, so
// both are released on every way out of the caller.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo::tsutil {

// A tree parsed afresh from a source that the caller keeps alive while the
// tree is read (node texts are read from it). Move-only.
class ParsedSource {
 public:
  ParsedSource() = default;
  // Absent when the grammar is refused, the source is longer than the
  // parser's 32-bit lengths, or the parser gives no tree.
  bool ok() const { return tree_ != nullptr; }
  TSNode root() const { return ok() ? ts_tree_root_node(tree_.get()) : TSNode{}; }
  // Hands the tree to a caller that keeps trees of its own kind; the
  // caller deletes it with ts_tree_delete.
  TSTree* release() { return tree_.release(); }

  // The source lines (0-based, both ends included) that a contained parse
  // (ParseContained) left out of this tree to keep a syntax error from
  // spreading; empty for every other parse.
  struct CutLines {
    uint32_t first = 0;
    uint32_t last = 0;
    // The line before the cut, the head of the declaration whose body was
    // cut, stays in the tree; otherwise the cut took a whole unit.
    bool head_kept = false;
  };
  const std::vector<CutLines>& cut() const { return cut_; }
  // The first line (0-based) of the code that nests deeper than
  // kMaxNestingDepth (tsutil/nesting.h), which the parse left out; absent
  // when the file nests no deeper.
  std::optional<uint32_t> too_deep() const { return too_deep_; }
  // A contained parse stopped at its budget: the tree is the last one it
  // kept, and its errors may stay where a longer search would have cut them.
  bool budget_spent() const { return budget_spent_; }
  // The tree still holds an error or a missing node, or lines were cut to
  // keep one from spreading, or code nested too deep was left out: the file
  // did not parse whole.
  bool damaged() const { return !cut_.empty() || too_deep_ || (ok() && ts_node_has_error(root())); }

 private:
  friend ParsedSource Parse(const TSLanguage* language, std::string_view src);
  friend class Containment;
  friend class SourceParses;
  struct TreeDeleter {
    void operator()(TSTree* tree) const { ts_tree_delete(tree); }
  };
  std::unique_ptr<TSTree, TreeDeleter> tree_;
  std::vector<CutLines> cut_;
  std::optional<uint32_t> too_deep_;
  bool budget_spent_ = false;
};

// Every parse leaves out the code nested deeper than kMaxNestingDepth
// (tsutil/nesting.h) and notes it in too_deep().
ParsedSource Parse(const TSLanguage* language, std::string_view src);

// The source parsed as if the bytes of the excluded ranges (in ascending
// order, not overlapping) were not there, while every node keeps its
// position in the whole source, so texts are read from src as usual. For a
// grammar that misreads a shape because of a few tokens in it (an export
// macro in a class head, annotations before a declaration): the extractor
// reads the shape again without them.
ParsedSource ParseWithout(const TSLanguage* language, std::string_view src, std::span<const TSRange> excluded);

// ParseWithout, given the tree before that the same source gave without
// the ranges before_excluded (both sets in ParseWithout's order): the parser
// takes over the subtrees of before that lie clear of every byte one set
// leaves out and the other does not, and parses only around those bytes.
// For a shape read again without a few more tokens, this costs about what
// the changed places cost instead of the whole file. Error recovery may
// place an error differently from a fresh parse where it meets a reused
// subtree, so a caller takes it only where its facts do not depend on that.
ParsedSource ParseWithoutReusing(const TSLanguage* language, std::string_view src, std::span<const TSRange> excluded,
                                 const ParsedSource& before, std::span<const TSRange> before_excluded);

// One source parsed many times without different ranges (the rounds of a
// contained parse): the code nested too deep, which every parse leaves out,
// is found in the source once. The source outlives the object.
class SourceParses {
 public:
  SourceParses(const TSLanguage* language, std::string_view src);
  // ParseWithout and ParseWithoutReusing of this source.
  ParsedSource Without(std::span<const TSRange> excluded) const;
  ParsedSource WithoutReusing(std::span<const TSRange> excluded, const ParsedSource& before,
                              std::span<const TSRange> before_excluded) const;

 private:
  const TSLanguage* language_;
  std::string_view src_;
  std::vector<TSRange> deep_;
};

// Sorts the ranges and joins those that overlap or touch, as ParseWithout
// wants them.
void MergeRanges(std::vector<TSRange>& ranges);

// The byte ranges [from, to) of src as ranges with their points, in
// ascending order, from one pass over src.
std::vector<TSRange> RangesOfBytes(std::string_view src, std::vector<std::pair<uint32_t, uint32_t>> bytes);

// The source parsed, then parsed again without the ranges that find adds
// for each tree (find(root, ranges) appends what it finds in that tree),
// until a tree yields no range or after rounds parses again; a range
// uncovered in one round may hide another that the next tree shows. The
// ranges may come in any order and overlap. The last tree that parsed.
using RangeFinder = std::function<void(TSNode root, std::vector<TSRange>& ranges)>;
ParsedSource ParseExcluding(const TSLanguage* language, std::string_view src, int rounds, const RangeFinder& find);

}  // namespace tarvo::tsutil
