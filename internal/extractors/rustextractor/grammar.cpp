/*
 * Turns the grammar's names into tables that the tree walks can compare against cheaply, and holds
 * small helpers for nodes and text. The macro lists in the header drive both the tables and the
 * name lists, so one entry there reaches the struct member, its value and the test that checks it.
 * Each table is built on first use and only read afterwards. The node helpers answer an absent
 * node with an absent node, which lets callers chain lookups and test once at the end.
 */
#include "internal/extractors/rustextractor/grammar.h"

#include <cstdint>

#include "internal/base/path.h"
#include "internal/base/unicode_case.h"
#include "internal/base/utf8.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/grammars/grammars.h"

namespace tarvo::rustextractor {

const TSLanguage* rustLanguage() { return grammars::rust(); }

const tsutil::KindTable& rustKinds() {
  static const tsutil::KindTable& kinds = tsutil::KindsFor(rustLanguage());
  return kinds;
}

// Initialisation of a function-local static runs once even when several threads make the first
// call together, so no lock is needed.
const rustKindSets& rustK() {
  static const rustKindSets sets = [] {
    const tsutil::KindTable& t = rustKinds();
    rustKindSets s;
// X(mod_item, "mod_item") becomes s.mod_item = t.Set({"mod_item"}).
#define TARVO_RUST_KIND_SET(m, k) s.m = t.Set({k});
    TARVO_RUST_KINDS(TARVO_RUST_KIND_SET)
    TARVO_RUST_TOKENS(TARVO_RUST_KIND_SET)
#undef TARVO_RUST_KIND_SET
    return s;
  }();
  return sets;
}

const rustFieldIds& rustF() {
  static const rustFieldIds ids = [] {
    const TSLanguage* lang = rustLanguage();
    rustFieldIds f;
// An unknown name gives id 0, which rustField answers with an absent node, so a misspelt field
// would look like a missing child.
#define TARVO_RUST_FIELD_ID(m, n) \
  f.m = ts_language_field_id_for_name(lang, n, static_cast<uint32_t>(std::string_view(n).size()));
    TARVO_RUST_FIELDS(TARVO_RUST_FIELD_ID)
#undef TARVO_RUST_FIELD_ID
    return f;
  }();
  return ids;
}

std::vector<std::string_view> rustKindNames() {
  return {
#define TARVO_RUST_NAME(m, k) k,
      TARVO_RUST_KINDS(TARVO_RUST_NAME)
  };
}

std::vector<std::string_view> rustFieldNames() { return {TARVO_RUST_FIELDS(TARVO_RUST_NAME)}; }

std::vector<std::string_view> rustTokenNames() { return {TARVO_RUST_TOKENS(TARVO_RUST_NAME)}; }
#undef TARVO_RUST_NAME

std::string_view rustText(TSNode node, std::string_view src) { return tsutil::TextView(node, src); }

TSNode findChildByKind(TSNode node, const tsutil::KindSet& kind) {
  if (ts_node_is_null(node)) return TSNode{};
  TSTreeCursor& c = tsutil::ThreadCursorAt(node);
  if (!ts_tree_cursor_goto_first_child(&c)) return TSNode{};
  do {
    TSNode n = ts_tree_cursor_current_node(&c);
    if (kind.Has(n)) return n;
  } while (ts_tree_cursor_goto_next_sibling(&c));
  return TSNode{};
}

TSNode firstNamedChild(TSNode node) {
  if (ts_node_is_null(node) || ts_node_named_child_count(node) == 0) return TSNode{};
  return ts_node_named_child(node, 0);
}

std::string rustDir(std::string_view rel) {
  return base::path::dir(rel);
}

bool isCapitalized(std::string_view text) {
  if (text.empty()) return false;
  const unsigned char c0 = static_cast<unsigned char>(text[0]);
  // ASCII is decided without decoding; digits and "_" count as not capitalised.
  if (c0 < 0x80) return c0 >= 'A' && c0 <= 'Z';
  // An invalid byte decodes to the replacement rune, which is no letter.
  return base::IsUpperRune(base::decode_rune(text).rune);
}

// Only the six ASCII white space bytes are dropped, so multi-byte UTF-8 characters pass through
// whole.
std::string withoutSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') out += c;
  }
  return out;
}

}  // namespace tarvo::rustextractor
