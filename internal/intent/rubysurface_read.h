// The syntax-tree layer of the Ruby-syntax constraints surface: the parse,
// the reader's state, and the node readers that turn nodes into names,
// strings, lists and maps. It knows nothing of parts, laws or rule forms.
// The surface is only ever parsed, never executed.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/tsutil/kinds.h"
#include "internal/intent/declaration.h"
#include "internal/intent/rubysurface.h"

namespace tarvo::intent {

// The node kinds the readers test. Every kind here must exist, named, in
// the pinned Ruby grammar.
enum class RubyKind {
  kCall,
  kIdentifier,
  kConstant,
  kInteger,
  kFloat,
  kTrue,
  kFalse,
  kUnary,
  kString,
  kStringContent,
  kBareString,
  kBareSymbol,
  kSimpleSymbol,
  kHashKeySymbol,
  kArray,
  kStringArray,  // %w[...], words are bare_string
  kSymbolArray,  // %i[...], words are bare_symbol
  kHash,
  kPair,
  kBlock,          // a brace block
  kDoBlock,        // a do ... end block
  kBodyStatement,  // the statements of a do_block
  kBlockBody,      // the statements of a brace block
  kComment,
  kCount,
};

// The fields the readers follow.
enum class RubyField {
  kMethod,     // of a call
  kReceiver,   // of a call
  kArguments,  // of a call
  kKey,        // of a pair
  kValue,      // of a pair
  kOperator,   // of a unary
  kOperand,    // of a unary
  kCount,
};

// The grammar's own name of each kind and field, for the tables and for a
// test that holds them against the grammar.
std::string_view rubyKindName(RubyKind kind);
std::string_view rubyFieldName(RubyField field);

// One parse: a parser with the grammar set and the tree it made. The tree
// is released before the parser on every way out.
class RubyTree {
 public:
  RubyTree(const TSLanguage* language, std::string_view source);
  ~RubyTree();
  RubyTree(const RubyTree&) = delete;
  RubyTree& operator=(const RubyTree&) = delete;

  // False when the grammar could not be set, so nothing was parsed.
  bool ok() const { return tree_ != nullptr; }
  TSNode root() const;

 private:
  TSParser* parser_ = nullptr;
  TSTree* tree_ = nullptr;
};

// One keyword argument or map entry; either node may be absent.
struct KeywordPair {
  TSNode key{};
  TSNode value{};
};

// The state of one parse and the node readers over its tree. Every reader
// accepts an absent node and gives the empty result for it. Node values
// are borrowed from the tree and never kept past the parse.
class SurfaceReader {
 public:
  SurfaceReader(const TSLanguage* language, std::string_view source, std::string path);

  std::string_view source;
  std::string path;  // prefixes every problem
  std::vector<ConstraintComponent> components;
  std::vector<ConstraintRule> rules;
  NameSet declared;  // part names as written; law subjects are looked up here
  std::vector<RecipeInstantiation> recipe_uses;
  std::vector<std::string> problems;  // in the order found

  bool is(TSNode node, RubyKind kind) const;
  TSNode field(TSNode node, RubyField f) const;
  // The named children in order, stepped with a cursor so wide nodes cost
  // linear time.
  std::vector<TSNode> namedChildren(TSNode node) const;
  // namedChildren without comments: the statements of a body.
  std::vector<TSNode> statements(TSNode node) const;

  std::string_view text(TSNode node) const;
  // An identifier's own text, a call's `method` text; empty otherwise.
  std::string_view methodName(TSNode node) const;
  // The receiver of a call when it is a plain identifier; empty otherwise.
  std::string_view receiverName(TSNode node) const;
  // The statements' parent of a call's block: the block's body_statement
  // (do-end) or block_body (braces), else the block itself; absent when the
  // call has no block.
  TSNode blockBody(TSNode node) const;
  // The arguments of a call in order, comments left out (a comment between
  // arguments is never one of them).
  std::vector<TSNode> argumentNodes(TSNode node) const;
  // The first argument that is neither a keyword pair nor a braced map.
  TSNode firstOrNil(const std::vector<TSNode>& arguments) const;
  // Bare keyword arguments and the pairs of braced maps, in order.
  std::vector<KeywordPair> keywordPairs(const std::vector<TSNode>& arguments) const;

  // A name or string value: strings lose their quotes, symbols their colon;
  // identifiers, constants, integers and words of %w/%i arrays are taken as
  // written; any other kind is empty. A view into the source.
  std::string_view symbolOrString(TSNode node) const;
  // The elements of a bracketed or percent array, else the value alone;
  // empty texts dropped.
  std::vector<std::string> stringList(TSNode node) const;
  // The string arguments, and the strings inside array arguments.
  std::vector<std::string> literalList(const std::vector<TSNode>& arguments) const;
  // The plain arguments as names, arrays opened.
  std::vector<std::string> partList(const std::vector<TSNode>& arguments) const;
  // The plain arguments as names; arrays and maps are not opened.
  std::vector<std::string> symbolList(const std::vector<TSNode>& arguments) const;
  // The names given under one keyword, an array value opened.
  std::vector<std::string> partsNamedBy(const std::vector<TSNode>& arguments, std::string_view key) const;
  // A braced map of named keys to scalar values. Strings, symbols and names
  // are texts; integers, floats, true and false keep their kinds and their
  // source text. Entries whose key or value reads as nothing (nil, arrays,
  // expressions) are left out; nullopt when the node is no map or nothing
  // is left.
  std::optional<WhereMap> hash(TSNode node) const;

  // The first error or missing node under root in source order; absent in
  // a tree that parsed cleanly.
  TSNode firstSyntaxError(TSNode root) const;

  // Records "<path>:<line>: <message>" at the node's line (0 without a node).
  void fail(TSNode node, std::string_view message);

 private:
  std::array<tsutil::KindSet, static_cast<std::size_t>(RubyKind::kCount)> kinds_;
  std::array<TSFieldId, static_cast<std::size_t>(RubyField::kCount)> fields_{};

  bool isListNode(TSNode node) const;
  std::optional<WhereValue> whereValue(TSNode node) const;
};

// ParseRubySurface with the grammar given: one that cannot be set (a null
// one, or one built for another runtime) shows the grammar-load failure.
RubySurface ParseRubySurfaceWith(const TSLanguage* language, std::string_view content, std::string_view path);

// The surface text with quotes removed: trimmed, then one pair of matching
// double or single quotes dropped. Escapes and interpolations stay.
std::string_view stringContent(std::string_view text);

}  // namespace tarvo::intent
