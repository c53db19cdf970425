// Grammar access shared by every file of the Swift extractor: the kind bits
// and field ids read once from the pinned grammar, the parse of a source,
// and the small tree utilities the walks and the manifest reader share.
//
// No walk of this package recurses on the tree: each keeps an explicit
// stack or a cursor.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/base/str.h"
#include "internal/extractors/tsutil/kinds.h"
#include "internal/extractors/tsutil/parse.h"
#include "internal/facts/fact.h"

namespace tarvo::swiftextractor {

using FactVec = std::vector<facts::Fact>;
using StringList = std::vector<std::string>;
// Hashed and only looked up, never walked, so their order cannot reach the
// output.
using HashSet = std::unordered_set<std::string, base::StrHash, base::StrEq>;

// Every node kind the package compares against; the kinds table test checks
// each against the pinned grammar.
#define TARVO_SWIFT_KINDS(X)                                                                                   \
  X(source_file) X(function_declaration) X(protocol_function_declaration) X(init_declaration)                 \
  X(deinit_declaration) X(subscript_declaration) X(lambda_literal) X(computed_property) X(computed_getter)    \
  X(computed_setter) X(property_declaration) X(class_declaration) X(import_declaration)                       \
  X(protocol_declaration) X(typealias_declaration) X(class_body) X(enum_class_body) X(inheritance_specifier)  \
  X(attribute) X(modifiers) X(user_type) X(array_type) X(opaque_type) X(optional_type) X(dictionary_type)     \
  X(type_identifier) X(type_annotation) X(parameter) X(pattern) X(value_binding_pattern) X(function_body)     \
  X(willset_didset_block) X(identifier) X(simple_identifier) X(navigation_expression) X(navigation_suffix)    \
  X(self_expression) X(call_expression) X(call_suffix) X(value_arguments) X(value_argument) X(catch_block)    \
  X(if_statement) X(switch_entry) X(guard_statement) X(conjunction_expression) X(disjunction_expression)      \
  X(for_statement) X(while_statement) X(repeat_while_statement) X(infix_expression) X(prefix_expression)      \
  X(custom_operator) X(range_expression) X(integer_literal) X(array_literal) X(dictionary_literal)            \
  X(line_string_literal) X(protocol_body) X(macro_invocation) X(diagnostic) X(try_operator) X(member_modifier)   \
  X(postfix_expression) X(boolean_literal) X(real_literal) X(hex_literal) X(oct_literal) X(bin_literal)      \
  X(multi_line_string_literal) X(raw_string_literal) X(regex_literal) X(try_expression) X(await_expression)  \
  X(assignment) X(directly_assignable_expression)

// Every field the package reads.
#define TARVO_SWIFT_FIELDS(X)                                                                                  \
  X(name) X(bound_identifier) X(inherits_from) X(target) X(suffix) X(collection) X(op) X(operation)          \
  X(external_name) X(value) X(start) X(end) X(text) X(expr) X(result)

// Every anonymous token whose text the package compares (the declaration
// keywords).
#define TARVO_SWIFT_TOKENS(X) X("enum") X("actor") X("class") X("struct") X("protocol") X("extension")

// What the call walk does at a node, by its kind.
enum class callRole : uint8_t { kOther, kLambda, kDecision, kForLoop, kWhileLoop, kCall, kOperator };

struct swiftKindSets {
#define TARVO_SWIFT_KIND_MEMBER(k) tsutil::KindSet k;
  TARVO_SWIFT_KINDS(TARVO_SWIFT_KIND_MEMBER)
#undef TARVO_SWIFT_KIND_MEMBER
  // The node kinds that open a function-like body, and the declaration a
  // closure initialising a property belongs to (caller attribution).
  tsutil::KindSet functionKinds, propertyKinds;
  tsutil::KindSet identifiers;      // identifier, simple_identifier
  tsutil::KindSet anyIdentifiers;   // and type_identifier
  tsutil::KindSet typeNodes;        // firstTypeNode's kinds
  tsutil::KindSet paramTypeNodes;   // parameterTypeNode's kinds
  // The call walk's role of every symbol of the grammar, by symbol id.
  std::vector<callRole> callRoles;
  callRole roleOf(TSNode node) const {
    const TSSymbol s = ts_node_symbol(node);
    return s < callRoles.size() ? callRoles[s] : callRole::kOther;
  }
};

struct swiftFieldIds {
#define TARVO_SWIFT_FIELD_MEMBER(f) TSFieldId f = 0;
  TARVO_SWIFT_FIELDS(TARVO_SWIFT_FIELD_MEMBER)
#undef TARVO_SWIFT_FIELD_MEMBER
};

// The Swift grammar (never null) and its tables, built once and shared by
// every thread.
const TSLanguage* swiftLanguage();
const tsutil::KindTable& swiftKinds();
const swiftKindSets& swiftK();
const swiftFieldIds& swiftF();
std::vector<std::string_view> swiftKindNames();
std::vector<std::string_view> swiftFieldNames();
std::vector<std::string_view> swiftTokenNames();

inline tsutil::ParsedSource parseSwift(std::string_view src) { return tsutil::Parse(swiftLanguage(), src); }
// The source parsed, then read again without the tokens that make the
// pinned grammar lose the rest of a type or of the file (readback.cpp): the
// "#" of a macro written as a bare expression (`= #_sourceLocation`), and
// the "try" of a for-in sequence that is awaited (`in try await s() {`).
tsutil::ParsedSource parseSwiftSource(std::string_view src);

// The node's kind name (the kind function of caller attribution).
inline std::string_view kindOf(TSNode node) { return swiftKinds().Of(node); }
std::string_view swiftText(TSNode node, std::string_view src);
// The name an identifier node declares or uses: its text without the
// backticks of a raw identifier (`default`, `reads a value`).
std::string_view swiftName(TSNode node, std::string_view src);
TSNode swiftField(TSNode node, TSFieldId field);
std::vector<TSNode> swiftChildren(TSNode node);
std::vector<TSNode> swiftNamedChildren(TSNode node);
// The node's children appended to out, in order, from one cursor pass.
void appendChildren(TSNode node, std::vector<TSNode>& out);
inline int swiftLine(TSNode node) { return static_cast<int>(ts_node_start_point(node).row) + 1; }

// The tree utilities; an absent node gives an absent or empty result.
TSNode findChildByKind(TSNode node, const tsutil::KindSet& kind);
TSNode lastChildByKind(TSNode node, const tsutil::KindSet& kind);
TSNode firstNamedChild(TSNode node);
// The node itself when it is an identifier of any form, else the first one
// among its named descendants in pre-order.
TSNode findFirstIdentifier(TSNode node);
std::string_view declKeyword(TSNode decl, std::string_view src);
TSNode typeBody(TSNode decl);
StringList inheritanceNames(TSNode decl, std::string_view src);
StringList attributeNames(TSNode modifiers, std::string_view src);
std::string simpleTypeName(TSNode node, std::string_view src);
TSNode firstTypeNode(TSNode typeAnnotation);
TSNode parameterTypeNode(TSNode parameter);
TSNode propertyNameNode(TSNode decl);
HashSet collectMethodNames(TSNode body, std::string_view src);
struct typeSignature {
  std::string text;
  StringList published;
};
typeSignature computeSignature(TSNode body, std::string_view src);
std::string memberSignature(TSNode decl, std::string_view src);
std::string_view headerText(TSNode decl, TSNode body, std::string_view src);

// Text tests on names (Unicode letter classes).
bool isCapitalized(std::string_view s);
bool isOperatorToken(std::string_view s);
bool isTypeName(std::string_view s);

// The texts joined with the separator.
std::string swiftJoin(const StringList& parts, std::string_view sep);

// The slash directory of a relative path; "." for a file at the root.
std::string slashDir(std::string_view path);
// The path's last element less its last extension.
std::string_view baseStem(std::string_view path);

// Texts nearly every fact repeats, made once per thread so that facts
// share them.
struct swiftTexts {
  base::Str symbol{"symbol"}, dependency{"dependency"}, module{"module"}, route{"route"}, fileRef{"file_ref"};
  base::Str declares{"declares"}, calls{"calls"}, implements{"implements"}, instantiates{"instantiates"},
      imports{"imports"}, injects{"injects"}, dependsOn{"depends_on"}, names{"names"},
      typedCall{"typed_call_candidate"}, chainedCall{"chained_call_candidate"};
  base::Str language{"language"}, swift{"swift"}, symbolKind{"symbol_kind"}, exported{"exported"},
      source{"source"}, moduleRole{"module_role"}, receiver{"receiver"}, conditional{"conditional"};
};
const swiftTexts& swiftT();

}  // namespace tarvo::swiftextractor
