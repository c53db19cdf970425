// Node kinds of a tree-sitter grammar, compared by symbol id.
//
// Every extractor built on tree-sitter asks "what kind is this node?" for
// nearly every node it visits. A KindTable answers with the grammar's own
// names from a prebuilt list indexed by symbol id, so the answer allocates
// nothing and never calls into the parsing library; a KindSet answers "is
// this node one of these kinds?" with one bit test, which is what hot loops
// should use instead of comparing names.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace tarvo::tsutil {

// A set of node kinds of one grammar, as symbol ids. Several symbols of a
// grammar may share one name (aliases, a named and an anonymous "identifier"):
// the set holds all of them. "ERROR" also matches error nodes, whose id lies
// past the grammar's symbols. Empty by default (it matches nothing).
class KindSet {
 public:
  KindSet() = default;
  // Always inlined: the walkers ask this at nearly every node, often in
  // functions too large for the compiler to inline it by itself.
  [[gnu::always_inline]] bool Has(TSSymbol symbol) const {
    if (symbol < bits_.size() * 64) return (bits_[symbol >> 6] >> (symbol & 63)) & 1;
    return error_ && symbol == kErrorSymbol;
  }
  // False for an absent node.
  [[gnu::always_inline]] bool Has(TSNode node) const { return !ts_node_is_null(node) && Has(ts_node_symbol(node)); }
  bool empty() const { return !error_ && !any_; }

 private:
  friend class KindTable;
  static constexpr TSSymbol kErrorSymbol = static_cast<TSSymbol>(-1);
  std::vector<uint64_t> bits_;
  bool error_ = false;
  bool any_ = false;
};

// The node-kind names of one grammar, indexed by symbol id. Read-only once
// built; get it from KindsFor, which shares one table per grammar.
class KindTable {
 public:
  explicit KindTable(const TSLanguage* language);

  // One entry per symbol of the grammar; the texts are the grammar's own
  // static strings.
  std::vector<std::string_view> names;

  // The kind name of the node: "" for an absent node, tree-sitter's own name
  // for a node whose id lies past the table (an error node), else names[id].
  std::string_view Of(TSNode node) const {
    if (ts_node_is_null(node)) return {};
    TSSymbol id = ts_node_symbol(node);
    if (id < names.size()) return names[id];
    return ts_node_type(node);
  }

  // The symbols carrying any of the names. Names the grammar lacks are left
  // out (they can never match a node of this grammar).
  KindSet Set(std::initializer_list<std::string_view> kinds) const {
    return Set(std::span<const std::string_view>(kinds.begin(), kinds.size()));
  }
  KindSet Set(std::span<const std::string_view> kinds) const;
};

// The kind table of the grammar, built on first use and kept for the life of
// the process. Safe to call from any number of threads; every caller gets
// the very same table for one language handle. A null language gets an
// empty table.
const KindTable& KindsFor(const TSLanguage* language);

}  // namespace tarvo::tsutil
