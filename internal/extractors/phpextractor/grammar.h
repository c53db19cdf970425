// Grammar access shared by every file of the PHP extractor: the kind bits
// and field ids of the full PHP grammar (PHP with the HTML text around it),
// read once, the owned parse, the texts nearly every fact repeats and the
// small node helpers.
//
// Nodes are compared through one set of kind bits per grammar kind (phpK())
// and fields through ids read once (phpF()). No walk of this package
// recurses on the tree: each keeps an explicit stack or a cursor.
#pragma once

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/base/str.h"
#include "internal/extractors/tsutil/kinds.h"
#include "internal/extractors/tsutil/contain.h"
#include "internal/extractors/tsutil/parse.h"
#include "internal/facts/fact.h"

namespace tarvo::phpextractor {

using FactVec = std::vector<facts::Fact>;
using StringList = std::vector<std::string>;
// Hashed, searched by string_view; only looked up, never walked, so their
// order cannot reach the output.
using HashSet = std::unordered_set<std::string, base::StrHash, base::StrEq>;
using HashMap = std::unordered_map<std::string, std::string, base::StrHash, base::StrEq>;

// Every node kind the package compares against; the kinds table test checks
// each against the pinned grammar.
#define TARVO_PHP_KINDS(X)                                                                                     \
  X(namespace_definition) X(namespace_use_declaration) X(namespace_use_clause)                     \
  X(namespace_use_group) X(namespace_name) X(name) X(qualified_name) X(class_declaration)                     \
  X(trait_declaration) X(interface_declaration) X(enum_declaration) X(anonymous_class) X(method_declaration)   \
  X(function_definition) X(const_declaration) X(const_element) X(property_declaration) X(property_element)    \
  X(enum_case) X(use_declaration) X(base_clause) X(class_interface_clause) X(visibility_modifier)             \
  X(abstract_modifier) X(final_modifier) X(static_modifier) X(class_constant_access_expression)               \
  X(scoped_property_access_expression) X(if_statement) X(else_if_clause) X(case_statement) X(catch_clause)    \
  X(conditional_expression) X(match_conditional_expression) X(binary_expression) X(do_statement)              \
  X(for_statement) X(while_statement) X(foreach_statement) X(assignment_expression) X(variable_name)          \
  X(member_call_expression) X(nullsafe_member_call_expression) X(scoped_call_expression)                      \
  X(function_call_expression) X(object_creation_expression) X(member_access_expression)                       \
  X(nullsafe_member_access_expression) X(subscript_expression) X(parenthesized_expression)                    \
  X(argument) X(integer) X(array_creation_expression) X(named_type) X(simple_parameter)                       \
  X(property_promotion_parameter) X(string) X(encapsed_string) X(string_content)                              \
  X(include_expression) X(require_expression) X(include_once_expression) X(require_once_expression)           \
  X(anonymous_function) X(arrow_function) X(array_element_initializer) X(attribute) X(comment)                \
  X(expression_statement)

// Every field the package reads (and "default_value", where the Eloquent
// table reader finds a property's initial value): the member that holds its
// id, and its name in the grammar.
#define TARVO_PHP_FIELDS(X)                                                                                  \
  X(name, "name") X(body, "body") X(alias, "alias") X(operator_, "operator") X(left, "left")                \
  X(right, "right") X(object, "object") X(scope, "scope") X(function, "function") X(arguments, "arguments") \
  X(parameters, "parameters") X(type, "type") X(condition, "condition") X(initialize, "initialize")         \
  X(default_value, "default_value") X(attributes, "attributes")

// Every anonymous token whose text the package compares with a node's text
// (binary operators).
#define TARVO_PHP_TOKENS(X) \
  X("&&") X("||") X("??") X("and") X("or") X("xor") X("<") X(">") X("<=") X(">=") X("!=") X("<>")

// Names older grammars had that the pinned one lacks: grouped use clauses
// are plain "namespace_use_clause" nodes inside "namespace_use_group", and a
// property's initial value is the "default_value" field of
// "property_element". Nothing in the package names them.
#define TARVO_PHP_ABSENT_KINDS(X) X(namespace_use_group_clause) X(property_initializer)

struct phpKindSets {
#define TARVO_PHP_KIND_MEMBER(k) tsutil::KindSet k;
  TARVO_PHP_KINDS(TARVO_PHP_KIND_MEMBER)
#undef TARVO_PHP_KIND_MEMBER
  // Groups the walks test often.
  tsutil::KindSet classLike;   // class, trait, interface, enum declarations
  tsutil::KindSet callable;    // method declarations and function definitions
  tsutil::KindSet nameOrQual;  // "name" or "qualified_name"
};

struct phpFieldIds {
#define TARVO_PHP_FIELD_MEMBER(f, n) TSFieldId f = 0;
  TARVO_PHP_FIELDS(TARVO_PHP_FIELD_MEMBER)
#undef TARVO_PHP_FIELD_MEMBER
};

// The full PHP grammar (never null) and its tables, built once and shared by
// every thread.
const TSLanguage* phpLanguage();
const tsutil::KindTable& phpKinds();
const phpKindSets& phpK();
const phpFieldIds& phpF();
std::vector<std::string_view> phpKindNames();
std::vector<std::string_view> phpFieldNames();
std::vector<std::string_view> phpTokenNames();
std::vector<std::string_view> phpAbsentKindNames();

// The source parsed afresh; not ok() when the parser refuses the grammar or
// gives no tree. src must outlive the tree.
inline tsutil::ParsedSource parsePHP(std::string_view src) { return tsutil::ParseContained(phpLanguage(), src); }

inline std::string_view phpKindOf(TSNode node) { return phpKinds().Of(node); }
// The node's source bytes; "" for an absent node.
std::string_view phpText(TSNode node, std::string_view src);
// The child in the field, or an absent node.
TSNode phpField(TSNode node, TSFieldId field);
std::vector<TSNode> phpChildren(TSNode node);
std::vector<TSNode> phpNamedChildren(TSNode node);
// The first named child, or an absent node.
TSNode phpFirstNamed(TSNode node);
// The first direct child (named or not) of one of the kinds, or an absent
// node.
TSNode phpFirstChildOf(TSNode node, const tsutil::KindSet& kinds);
// The 1-based row the node starts on.
inline int phpLine(TSNode node) { return static_cast<int>(ts_node_start_point(node).row) + 1; }
// The slash directory of a relative path; "." for a file at the root.
std::string phpDir(std::string_view rel);
// Surrounding ASCII white space removed.
std::string_view phpTrim(std::string_view s);
// The text after the last backslash (all of it without one).
std::string_view phpShortName(std::string_view name);
inline bool phpSameSpan(TSNode a, TSNode b) {
  return !ts_node_is_null(a) && !ts_node_is_null(b) && ts_node_start_byte(a) == ts_node_start_byte(b) &&
         ts_node_end_byte(a) == ts_node_end_byte(b);
}

// Texts nearly every fact repeats, made once per thread so that a fact
// shares them instead of holding copies of its own.
struct phpTexts {
  base::Str symbol{"symbol"}, dependency{"dependency"}, module{"module"}, fileRef{"file_ref"}, testRef{"test_ref"};
  base::Str declares{"declares"}, calls{"calls"}, implements{"implements"}, instantiates{"instantiates"},
      imports{"imports"}, names{"names"}, injects{"injects"};
  base::Str language{"language"}, php{"php"}, symbolKind{"symbol_kind"}, exported{"exported"},
      visibility{"visibility"}, source{"source"}, framework{"framework"};
  base::Str classKind{"class"}, interfaceKind{"interface"}, enumKind{"enum"}, constant{"constant"},
      variable{"variable"}, method{"method"}, function{"function"}, trait{"trait"}, abstract{"abstract"},
      final{"final"}, isStatic{"static"}, enumCase{"enum_case"}, publicText{"public"};
  base::Str cyclomatic{"cyclomatic"}, loopDepth{"loop_depth"}, scalingLoopDepth{"scaling_loop_depth"},
      loopCount{"loop_count"}, callsInLoop{"calls_in_loop"}, callsInScalingLoop{"calls_in_scaling_loop"},
      callsInScalingLoopDepth{"calls_in_scaling_loop_depth"}, recursiveSelf{"recursive_self"},
      ioDirect{"io_direct"}, receiverCalls{"receiver_calls"};
};
const phpTexts& phpT();

}  // namespace tarvo::phpextractor
