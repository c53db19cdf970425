// Grammar access shared by every file of the Scala extractor: the kind bits
// and field ids read once from the pinned grammar, a parse that owns its
// tree, the texts nearly every fact repeats, and the small node helpers.
//
// Nodes are compared through one set of kind bits per grammar kind
// (scalaK()) and fields through ids read once (scalaF()). No walk of this
// package recurses on the tree: each keeps an explicit stack or a cursor.
#pragma once

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/base/str.h"
#include "internal/extractors/tsutil/kinds.h"
#include "internal/extractors/tsutil/contain.h"
#include "internal/extractors/tsutil/parse.h"
#include "internal/facts/fact.h"

namespace tarvo::scalaextractor {

using FactVec = std::vector<facts::Fact>;
using StringList = std::vector<std::string>;
// Hashed, searched by string_view; only looked up, never walked, so their
// order cannot reach the output.
using HashSet = std::unordered_set<std::string, base::StrHash, base::StrEq>;
using HashMap = std::unordered_map<std::string, std::string, base::StrHash, base::StrEq>;

// Every node kind the package compares against; the kinds table test checks
// each against the pinned grammar.
#define TARVO_SCALA_KINDS(X)                                                                                  \
  X(compilation_unit) X(package_clause) X(import_declaration) X(namespace_wildcard) X(namespace_selectors)    \
  X(arrow_renamed_identifier) X(as_renamed_identifier) X(class_definition) X(object_definition)             \
  X(package_object) X(trait_definition) X(enum_definition) X(full_enum_case) X(simple_enum_case)             \
  X(function_definition) X(function_declaration) X(val_definition) X(val_declaration) X(var_definition)      \
  X(var_declaration) X(type_definition) X(given_definition) X(extension_definition) X(modifiers)             \
  X(identifier) X(type_identifier) X(stable_identifier) X(stable_type_identifier) X(projected_type)          \
  X(generic_type) X(type_arguments) X(compound_type) X(annotated_type) X(singleton_type) X(block)            \
  X(template_body) X(indented_block) X(with_template_body) X(call_expression) X(field_expression)           \
  X(instance_expression) X(generic_function) X(operator_identifier) X(arguments) X(for_expression)           \
  X(enumerators) X(while_expression) X(do_while_expression) X(if_expression) X(guard) X(case_clause)         \
  X(case_block) X(infix_expression) X(lambda_expression) X(parameters) X(class_parameters)                   \
  X(parameter_types) X(parameter) X(class_parameter) X(parenthesized_expression) X(string)                   \
  X(interpolated_string_expression) X(infix_pattern) X(case_class_pattern) X(annotation)                    \
  X(ascription_expression) X(function_type) X(self_type)

// Every field the package reads.
#define TARVO_SCALA_FIELDS(X) X(name) X(body) X(extend) X(arguments) X(pattern) X(type) X(return_type) X(value)

// Every anonymous token the package compares a node's kind with.
#define TARVO_SCALA_TOKENS(X) X("case") X("yield")

struct scalaKindSets {
#define TARVO_SCALA_KIND_MEMBER(k) tsutil::KindSet k;
  TARVO_SCALA_KINDS(TARVO_SCALA_KIND_MEMBER)
#undef TARVO_SCALA_KIND_MEMBER
};

struct scalaFieldIds {
#define TARVO_SCALA_FIELD_MEMBER(f) TSFieldId f = 0;
  TARVO_SCALA_FIELDS(TARVO_SCALA_FIELD_MEMBER)
#undef TARVO_SCALA_FIELD_MEMBER
};

// The Scala grammar (never null) and its tables, built once and shared by
// every thread.
const TSLanguage* scalaLanguage();
const tsutil::KindTable& scalaKinds();
const scalaKindSets& scalaK();
const scalaFieldIds& scalaF();
std::vector<std::string_view> scalaKindNames();
std::vector<std::string_view> scalaFieldNames();
std::vector<std::string_view> scalaTokenNames();

// The source parsed afresh with the Scala grammar, the shapes it misreads
// read back and a syntax error kept inside its declaration; not ok() when
// the parser refuses the grammar or gives no tree. src must outlive the
// tree.
tsutil::ParsedSource parseScala(std::string_view src);
// The identifier is the name of a declaration in procedure syntax that
// parseScala read without the rest of its head (a type body's statement
// with `def` before it in the source).
bool isProcedureName(TSNode identifier, std::string_view src);

inline std::string_view kindOf(TSNode node) { return scalaKinds().Of(node); }
// The node's source bytes (the end clamped to the source); "" for an absent
// node.
std::string_view scalaText(TSNode node, std::string_view src);
// The name an identifier node declares or uses: its text without the
// backticks that quote it (`type`, `reads a value`).
std::string_view scalaName(TSNode node, std::string_view src);
// The child in the field, or an absent node.
TSNode scalaField(TSNode node, TSFieldId field);
std::vector<TSNode> scalaChildren(TSNode node);
std::vector<TSNode> scalaNamedChildren(TSNode node);
// The first or last named child in child order, or an absent node.
TSNode firstNamedChild(TSNode node);
TSNode lastNamedChild(TSNode node);
// Some child, named or not, has the kind (an anonymous token's kind is its
// text, such as "case" or "yield").
bool hasTokenChild(TSNode node, std::string_view kind);
// The 1-based row the node starts on.
inline int scalaLine(TSNode node) { return static_cast<int>(ts_node_start_point(node).row) + 1; }
// The slash directory of a relative path; "." for a file at the root.
std::string scalaDir(std::string_view rel);
// The first byte is an ASCII capital letter.
inline bool startsUpper(std::string_view s) { return !s.empty() && s[0] >= 'A' && s[0] <= 'Z'; }

// Texts nearly every fact repeats, made once per thread so that a fact
// shares them instead of holding copies of its own.
struct scalaTexts {
  base::Str symbol{"symbol"}, dependency{"dependency"}, module{"module"}, route{"route"}, storage{"storage"},
      testRef{"test_ref"};
  base::Str declares{"declares"}, calls{"calls"}, implements{"implements"}, instantiates{"instantiates"},
      imports{"imports"};
  base::Str language{"language"}, scala{"scala"}, symbolKind{"symbol_kind"}, exported{"exported"},
      source{"source"}, moduleRole{"module_role"}, jvmModule{"jvm_module"};
  // The declaration and body walk's keys and values.
  base::Str classKind{"class"}, interfaceKind{"interface"}, enumKind{"enum"}, constant{"constant"},
      variable{"variable"}, typeKind{"type"}, method{"method"}, function{"function"}, stdlib{"stdlib"},
      external{"external"}, receiver{"receiver"}, fqn{"fqn"}, importKey{"import"}, wildcard{"wildcard"},
      scalaObject{"scala_object"}, scalaPackageObject{"scala_package_object"}, caseClass{"case_class"},
      dataHolder{"data_holder"}, sealed{"sealed"}, abstract{"abstract"}, enumCase{"enum_case"},
      scalaExtension{"scala_extension"}, implicitKey{"implicit"}, scalaGiven{"scala_given"},
      anonymous{"anonymous"}, cyclomatic{"cyclomatic"}, recursiveSelf{"recursive_self"}, ioDirect{"io_direct"},
      loopDepth{"loop_depth"}, loopCount{"loop_count"}, scalingLoopDepth{"scaling_loop_depth"},
      callsInLoop{"calls_in_loop"}, callsInScalingLoop{"calls_in_scaling_loop"};
};
const scalaTexts& scalaT();

inline void scalaSetProp(facts::Fact& f, const base::Str& key, base::Value value) {
  f.props.mut().set(key, std::move(value));
}

}  // namespace tarvo::scalaextractor
