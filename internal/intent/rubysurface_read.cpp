/*
 * Parses Ruby source with tree-sitter and reads names, strings, lists and maps straight from the
 * syntax nodes, evaluating nothing. RubyTree owns the parser and the tree; SurfaceReader looks up
 * the grammar's kind and field ids once, at construction, and tests nodes against them from then
 * on. The readers build on each other: text feeds symbolOrString, which feeds the list and map
 * readers. String views point into the source buffer and nodes into the tree, so both must outlive
 * them, while the lists and maps hold copies. A value that cannot be read comes back empty without
 * a report; only fail adds to problems.
 */
#include "internal/intent/rubysurface_read.h"

#include <fmt/format.h>

#include "internal/base/utf8.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::intent {
namespace {

// One table row, pairing an enum value with the grammar's spelling. The id is stored only so that
// the order check below can compare it with the row's position.
template <class Enum>
struct RubyGrammarName {
  Enum id;
  std::string_view name;
};

// Indexed by the enum: each row's id must equal its index.
template <class Enum, std::size_t N>
constexpr bool rubyNamesInOrder(const std::array<RubyGrammarName<Enum>, N>& names) {
  // A forgotten row still compiles as an array initializer: the tail is zero-filled, so its id is
  // 0. That differs from its index, and this loop catches it.
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(names[i].id) != i) return false;
  }
  // Relies on kCount staying the last enumerator, so that its value is the number of real ones.
  return N == static_cast<std::size_t>(Enum::kCount);
}

constexpr std::array<RubyGrammarName<RubyKind>, static_cast<std::size_t>(RubyKind::kCount)> kRubyKindNames{{
    {RubyKind::kCall, "call"},
    {RubyKind::kIdentifier, "identifier"},
    {RubyKind::kConstant, "constant"},
    {RubyKind::kInteger, "integer"},
    {RubyKind::kFloat, "float"},
    {RubyKind::kTrue, "true"},
    {RubyKind::kFalse, "false"},
    {RubyKind::kUnary, "unary"},
    {RubyKind::kString, "string"},
    {RubyKind::kStringContent, "string_content"},
    {RubyKind::kBareString, "bare_string"},
    {RubyKind::kBareSymbol, "bare_symbol"},
    {RubyKind::kSimpleSymbol, "simple_symbol"},
    {RubyKind::kHashKeySymbol, "hash_key_symbol"},
    {RubyKind::kArray, "array"},
    {RubyKind::kStringArray, "string_array"},
    {RubyKind::kSymbolArray, "symbol_array"},
    {RubyKind::kHash, "hash"},
    {RubyKind::kPair, "pair"},
    {RubyKind::kBlock, "block"},
    {RubyKind::kDoBlock, "do_block"},
    {RubyKind::kBodyStatement, "body_statement"},
    {RubyKind::kBlockBody, "block_body"},
    {RubyKind::kComment, "comment"},
}};
// Swapped or missing rows stop the build here; otherwise is() would silently test for the wrong
// kind.
static_assert(rubyNamesInOrder(kRubyKindNames));

constexpr std::array<RubyGrammarName<RubyField>, static_cast<std::size_t>(RubyField::kCount)> kRubyFieldNames{{
    {RubyField::kMethod, "method"},
    {RubyField::kReceiver, "receiver"},
    {RubyField::kArguments, "arguments"},
    {RubyField::kKey, "key"},
    {RubyField::kValue, "value"},
    {RubyField::kOperator, "operator"},
    {RubyField::kOperand, "operand"},
}};
static_assert(rubyNamesInOrder(kRubyFieldNames));

}  // namespace

// Indexes without a bounds check, so kCount itself must not be passed.
std::string_view rubyKindName(RubyKind kind) { return kRubyKindNames[static_cast<std::size_t>(kind)].name; }
std::string_view rubyFieldName(RubyField field) { return kRubyFieldNames[static_cast<std::size_t>(field)].name; }

// A refused grammar leaves tree_ null, which is what ok() reports; the parser exists either way
// and is freed by the destructor. Broken Ruby still yields a tree, with error nodes in it, so ok()
// says nothing about syntax.
RubyTree::RubyTree(const TSLanguage* language, std::string_view source) : parser_(ts_parser_new()) {
  if (language == nullptr || !ts_parser_set_language(parser_, language)) return;
  tree_ = ts_parser_parse_string(parser_, nullptr, source.data(), static_cast<uint32_t>(source.size()));
}

RubyTree::~RubyTree() {
  if (tree_ != nullptr) ts_tree_delete(tree_);
  ts_parser_delete(parser_);
}

// A zeroed TSNode is tree-sitter's null node, so callers can pass the result on without testing
// ok() first.
TSNode RubyTree::root() const { return tree_ != nullptr ? ts_tree_root_node(tree_) : TSNode{}; }

SurfaceReader::SurfaceReader(const TSLanguage* language, std::string_view source_bytes, std::string file_path)
    : source(source_bytes), path(std::move(file_path)) {
  const tsutil::KindTable& table = tsutil::KindsFor(language);
  // Slot i holds the ids for enum value i, which is why the name tables must follow enum order.
  for (std::size_t i = 0; i < kinds_.size(); ++i) kinds_[i] = table.Set({kRubyKindNames[i].name});
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const std::string_view name = kRubyFieldNames[i].name;
    // Tree-sitter answers 0 for a field name it does not know. A null language is given the same
    // 0, so field() has one value to treat as absent.
    fields_[i] = language != nullptr
                     ? ts_language_field_id_for_name(language, name.data(), static_cast<uint32_t>(name.size()))
                     : 0;
  }
}

bool SurfaceReader::is(TSNode node, RubyKind kind) const { return kinds_[static_cast<std::size_t>(kind)].Has(node); }

TSNode SurfaceReader::field(TSNode node, RubyField f) const {
  const TSFieldId id = fields_[static_cast<std::size_t>(f)];
  if (ts_node_is_null(node) || id == 0) return TSNode{};
  return ts_node_child_by_field_id(node, id);
}

std::vector<TSNode> SurfaceReader::namedChildren(TSNode node) const {
  std::vector<TSNode> out;
  // Leaves return before a cursor is set up.
  if (ts_node_is_null(node) || ts_node_named_child_count(node) == 0) return out;
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      const TSNode child = ts_tree_cursor_current_node(&cursor);
      // The cursor also stops at anonymous tokens such as commas and brackets, which are dropped
      // here. Comments are named nodes and stay in.
      if (ts_node_is_named(child)) out.push_back(child);
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  // The cursor owns heap memory that the tree does not release.
  ts_tree_cursor_delete(&cursor);
  return out;
}

std::vector<TSNode> SurfaceReader::statements(TSNode node) const {
  std::vector<TSNode> out = namedChildren(node);
  std::erase_if(out, [this](TSNode n) { return is(n, RubyKind::kComment); });
  return out;
}

std::string_view SurfaceReader::text(TSNode node) const {
  if (ts_node_is_null(node)) return {};
  const std::size_t start = ts_node_start_byte(node);
  const std::size_t end = ts_node_end_byte(node);
  // substr throws when start lies past the end, hence the first test. Zero-width nodes, such as
  // tokens the parser inserted as missing, read as empty.
  if (start >= source.size() || end <= start) return {};
  return source.substr(start, end - start);
}

// A bare word without arguments or receiver parses as an identifier, not a call, so both forms
// have to be accepted for a statement such as `rails` to have a name.
std::string_view SurfaceReader::methodName(TSNode node) const {
  if (is(node, RubyKind::kIdentifier)) return text(node);
  if (is(node, RubyKind::kCall)) return text(field(node, RubyField::kMethod));
  return {};
}

// For `a.b(c)` this gives "a"; for `a.b.c` the receiver is itself a call, so the result is empty.
std::string_view SurfaceReader::receiverName(TSNode node) const {
  if (!is(node, RubyKind::kCall)) return {};
  const TSNode receiver = field(node, RubyField::kReceiver);
  return is(receiver, RubyKind::kIdentifier) ? text(receiver) : std::string_view{};
}

TSNode SurfaceReader::blockBody(TSNode node) const {
  for (const TSNode child : namedChildren(node)) {
    if (!is(child, RubyKind::kBlock) && !is(child, RubyKind::kDoBlock)) continue;
    // A brace block holds its statements in block_body just as a do-end
    // block does in body_statement: both forms read alike.
    for (const TSNode inner : namedChildren(child)) {
      if (is(inner, RubyKind::kBodyStatement) || is(inner, RubyKind::kBlockBody)) return inner;
    }
    // An empty block has no body node. Returning the block itself keeps that case distinct from a
    // call with no block, which gives the null node.
    return child;
  }
  return TSNode{};
}

std::vector<TSNode> SurfaceReader::argumentNodes(TSNode node) const {
  if (!is(node, RubyKind::kCall)) return {};
  // A call without an argument list has a null arguments field, which passes through as an empty
  // vector.
  return statements(field(node, RubyField::kArguments));
}

TSNode SurfaceReader::firstOrNil(const std::vector<TSNode>& arguments) const {
  for (const TSNode argument : arguments) {
    if (!is(argument, RubyKind::kPair) && !is(argument, RubyKind::kHash)) return argument;
  }
  return TSNode{};
}

// `f(a: 1)` and `f({a: 1})` give the same pairs. Repeated keys are all kept; choosing between them
// is left to the caller.
std::vector<KeywordPair> SurfaceReader::keywordPairs(const std::vector<TSNode>& arguments) const {
  std::vector<KeywordPair> out;
  const auto add = [&](TSNode pair) { out.push_back({field(pair, RubyField::kKey), field(pair, RubyField::kValue)}); };
  for (const TSNode argument : arguments) {
    if (is(argument, RubyKind::kPair)) {
      add(argument);
    } else if (is(argument, RubyKind::kHash)) {
      for (const TSNode entry : namedChildren(argument)) {
        if (is(entry, RubyKind::kPair)) add(entry);
      }
    }
  }
  return out;
}

std::string_view stringContent(std::string_view text) {
  std::string_view s = base::trim_space(text);
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    s = s.substr(1, s.size() - 2);
  }
  return s;
}

// An empty result means either an empty value or a kind not handled here; the list readers drop
// both.
std::string_view SurfaceReader::symbolOrString(TSNode node) const {
  if (is(node, RubyKind::kString) || is(node, RubyKind::kBareString)) return stringContent(text(node));
  if (is(node, RubyKind::kInteger) || is(node, RubyKind::kConstant) || is(node, RubyKind::kIdentifier) ||
      is(node, RubyKind::kStringContent) || is(node, RubyKind::kHashKeySymbol) || is(node, RubyKind::kBareSymbol)) {
    return text(node);
  }
  // With the colon removed, `:to => x` and `to: x` give the same key, because a hash_key_symbol
  // carries no colon in its text.
  if (is(node, RubyKind::kSimpleSymbol)) {
    std::string_view s = text(node);
    if (!s.empty() && s.front() == ':') s.remove_prefix(1);
    return s;
  }
  return {};
}

bool SurfaceReader::isListNode(TSNode node) const {
  return is(node, RubyKind::kArray) || is(node, RubyKind::kStringArray) || is(node, RubyKind::kSymbolArray);
}

std::vector<std::string> SurfaceReader::stringList(TSNode node) const {
  std::vector<std::string> out;
  if (isListNode(node)) {
    for (const TSNode element : namedChildren(node)) {
      // Only one level is opened: an array inside the array reads as empty and is dropped.
      if (const std::string_view s = symbolOrString(element); !s.empty()) out.emplace_back(s);
    }
  } else if (const std::string_view s = symbolOrString(node); !s.empty()) {
    out.emplace_back(s);
  }
  return out;
}

// Stricter than partList: for `"a", :b, ["c", :d]` this keeps a and c, while partList keeps all
// four.
std::vector<std::string> SurfaceReader::literalList(const std::vector<TSNode>& arguments) const {
  std::vector<std::string> out;
  const auto add = [&](TSNode node) {
    if (!is(node, RubyKind::kString) && !is(node, RubyKind::kBareString)) return;
    if (const std::string_view s = symbolOrString(node); !s.empty()) out.emplace_back(s);
  };
  for (const TSNode argument : arguments) {
    if (isListNode(argument)) {
      for (const TSNode element : namedChildren(argument)) add(element);
    } else {
      add(argument);
    }
  }
  return out;
}

std::vector<std::string> SurfaceReader::partList(const std::vector<TSNode>& arguments) const {
  std::vector<std::string> out;
  for (const TSNode argument : arguments) {
    if (is(argument, RubyKind::kPair) || is(argument, RubyKind::kHash)) continue;
    if (isListNode(argument)) {
      for (std::string& name : stringList(argument)) out.push_back(std::move(name));
    } else if (const std::string_view s = symbolOrString(argument); !s.empty()) {
      out.emplace_back(s);
    }
  }
  return out;
}

// An array argument reads as empty here, so `:a, [:b], c: 1` gives only a.
std::vector<std::string> SurfaceReader::symbolList(const std::vector<TSNode>& arguments) const {
  std::vector<std::string> out;
  for (const TSNode argument : arguments) {
    if (is(argument, RubyKind::kPair)) continue;
    if (const std::string_view s = symbolOrString(argument); !s.empty()) out.emplace_back(s);
  }
  return out;
}

std::vector<std::string> SurfaceReader::partsNamedBy(const std::vector<TSNode>& arguments, std::string_view key) const {
  std::vector<std::string> out;
  for (const KeywordPair& pair : keywordPairs(arguments)) {
    // Keys are compared after symbolOrString, so symbol and string spellings match alike. If the
    // key is repeated, the names from each occurrence are appended.
    if (symbolOrString(pair.key) != key) continue;
    for (std::string& name : stringList(pair.value)) out.push_back(std::move(name));
  }
  return out;
}

std::optional<WhereValue> SurfaceReader::whereValue(TSNode node) const {
  using Kind = WhereValue::Kind;
  // Booleans and numbers are selectors as much as words are: dropping them
  // would quietly widen what a map selects.
  if (is(node, RubyKind::kTrue) || is(node, RubyKind::kFalse))
    return WhereValue{Kind::kBoolean, std::string(text(node))};
  // The number tests must come before symbolOrString, which also accepts integers and would record
  // 5 as text. Digits are kept as written, so `1_000` stays "1_000".
  if (is(node, RubyKind::kInteger)) return WhereValue{Kind::kInteger, std::string(text(node))};
  if (is(node, RubyKind::kFloat)) return WhereValue{Kind::kFloat, std::string(text(node))};
  // The sign and the number are separate nodes, so the text is rebuilt from the two: `-5` and `-
  // 5` both give "-5". A minus before anything else, as in `-x`, has no value.
  if (is(node, RubyKind::kUnary) && text(field(node, RubyField::kOperator)) == "-") {
    const TSNode operand = field(node, RubyField::kOperand);
    if (is(operand, RubyKind::kInteger)) return WhereValue{Kind::kInteger, fmt::format("-{}", text(operand))};
    if (is(operand, RubyKind::kFloat)) return WhereValue{Kind::kFloat, fmt::format("-{}", text(operand))};
    return std::nullopt;
  }
  if (const std::string_view s = symbolOrString(node); !s.empty()) return WhereValue{Kind::kText, std::string(s)};
  return std::nullopt;
}

std::optional<WhereMap> SurfaceReader::hash(TSNode node) const {
  if (!is(node, RubyKind::kHash)) return std::nullopt;
  WhereMap map;
  for (const TSNode entry : namedChildren(node)) {
    if (!is(entry, RubyKind::kPair)) continue;
    const std::string_view key = symbolOrString(field(entry, RubyField::kKey));
    std::optional<WhereValue> value = whereValue(field(entry, RubyField::kValue));
    if (key.empty() || !value) continue;
    // The last readable value for a key wins: `{a: 1, a: 2}` gives 2, but `{a: 1, a: nil}` keeps
    // 1, since the nil entry was skipped above.
    map.insert_or_assign(std::string(key), std::move(*value));
  }
  // An empty map therefore looks the same to the caller as a node that is no map.
  if (map.empty()) return std::nullopt;
  return map;
}

TSNode SurfaceReader::firstSyntaxError(TSNode root) const {
  TSNode found{};
  tsutil::Preorder(root, [&](TSNode node) {
    // has_error covers the node and everything below it, so subtrees without errors are pruned and
    // the walk follows only paths leading to one. An outer error node is met before those nested
    // in it.
    if (!ts_node_has_error(node)) return tsutil::Visit::kSkipChildren;
    if (ts_node_is_error(node) || ts_node_is_missing(node)) {
      found = node;
      return tsutil::Visit::kStop;
    }
    return tsutil::Visit::kDescend;
  });
  return found;
}

void SurfaceReader::fail(TSNode node, std::string_view message) {
  const uint32_t line = ts_node_is_null(node) ? 0 : ts_node_start_point(node).row + 1;
  problems.push_back(fmt::format("{}:{}: {}", path, line, message));
}

}  // namespace tarvo::intent
