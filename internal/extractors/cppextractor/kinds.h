// Grammar access of the C and C++ extractor: the two pinned grammars, the
// kind table of each, the field ids read once per grammar and the node
// helpers every walk uses. A file whose language is "c" is parsed with the
// C grammar, every other with the C++ grammar.
//
// Node kinds are compared by their grammar names through the kind table.
// No walk of this package recurses on the tree: each keeps an explicit
// stack or a cursor.
#pragma once

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/tsutil/kinds.h"

namespace tarvo::cppextractor {

// Every node kind the package compares against, with the grammars that
// have it (C, C++). The kinds test checks each against both pinned
// grammars: a kind listed as absent must be absent, so that a grammar
// update that adds or drops one shows.
#define TARVO_CPP_KINDS(X)                                                                            \
  X(ERROR, 1, 1) X(translation_unit, 1, 1) X(preproc_if, 1, 1) X(preproc_ifdef, 1, 1)                 \
  X(preproc_elif, 1, 1) X(preproc_elifdef, 1, 1) X(preproc_else, 1, 1) X(preproc_include, 1, 1)       \
  X(preproc_def, 1, 1) X(preproc_function_def, 1, 1) X(namespace_definition, 0, 1)                   \
  X(linkage_specification, 1, 1) X(declaration_list, 1, 1) X(class_specifier, 0, 1)                   \
  X(struct_specifier, 1, 1) X(union_specifier, 1, 1) X(enum_specifier, 1, 1) X(type_definition, 1, 1) \
  X(alias_declaration, 0, 1) X(function_definition, 1, 1) X(template_declaration, 0, 1)               \
  X(declaration, 1, 1) X(static_assert_declaration, 0, 1) X(compound_statement, 1, 1)                 \
  X(expression_statement, 1, 1) X(field_declaration, 1, 1) X(friend_declaration, 0, 1)                \
  X(string_literal, 1, 1) X(system_lib_string, 1, 1) X(identifier, 1, 1) X(type_identifier, 1, 1)    \
  X(field_identifier, 1, 1) X(operator_name, 0, 1) X(destructor_name, 0, 1) X(operator_cast, 0, 1)   \
  X(qualified_identifier, 0, 1) X(init_declarator, 1, 1) X(array_declarator, 1, 1)                    \
  X(pointer_declarator, 1, 1) X(function_declarator, 1, 1) X(reference_declarator, 0, 1)              \
  X(abstract_function_declarator, 1, 1) X(sized_type_specifier, 1, 1) X(type_descriptor, 1, 1)                             \
  X(parenthesized_declarator, 1, 1) X(template_type, 0, 1) X(template_method, 0, 1)                   \
  X(template_function, 0, 1) X(base_class_clause, 0, 1) X(qualified_type, 0, 0)                       \
  X(macro_type_specifier, 1, 0) X(comment, 1, 1) X(variadic_parameter, 1, 0)                          \
  X(optional_parameter_declaration, 0, 1) X(variadic_parameter_declaration, 0, 1)                     \
  X(parameter_declaration, 1, 1) X(parameter_list, 1, 1) X(template_parameter_list, 0, 1)         \
  X(type_qualifier, 1, 1) X(if_statement, 1, 1) X(catch_clause, 0, 1) X(case_statement, 1, 1)                \
  X(conditional_expression, 1, 1) X(binary_expression, 1, 1) X(for_statement, 1, 1) X(for_range_loop, 0, 1) \
  X(while_statement, 1, 1) X(do_statement, 1, 1) X(call_expression, 1, 1) X(lambda_expression, 0, 1)         \
  X(assignment_expression, 1, 1) X(compound_literal_expression, 1, 1) X(field_expression, 1, 1)              \
  X(this, 0, 1) X(number_literal, 1, 1) X(initializer_list, 1, 1) X(argument_list, 1, 1)        \
  X(preproc_arg, 1, 1) X(pointer_expression, 1, 1) X(char_literal, 1, 1) X(concatenated_string, 1, 1)        \
  X(field_designator, 1, 1) X(subscript_designator, 1, 1) X(initializer_pair, 1, 1) X(attribute_specifier, 1, 1) \
  X(switch_statement, 1, 1) X(structured_binding_declarator, 0, 1) X(lambda_capture_initializer, 0, 1)

// Every field the package reads (member, grammar name), with the grammars
// that have it.
#define TARVO_CPP_FIELDS(X)                                                                                \
  X(declarator, "declarator", 1, 1) X(type, "type", 1, 1) X(parameters, "parameters", 1, 1)                \
  X(name, "name", 1, 1) X(body, "body", 1, 1) X(path, "path", 1, 1) X(scope, "scope", 0, 1)                \
  X(condition, "condition", 1, 1) X(value, "value", 1, 1) X(function, "function", 1, 1)                    \
  X(arguments, "arguments", 1, 1) X(field, "field", 1, 1) X(argument, "argument", 1, 1)                    \
  X(initializer, "initializer", 1, 1) X(right, "right", 1, 1) X(op, "operator", 1, 1) X(left, "left", 1, 1) \
  X(defaultValue, "default_value", 0, 1)

// Every anonymous token the package compares a node's kind with.
#define TARVO_CPP_TOKENS(X)                                                                           \
  X("class", 0, 1) X("struct", 1, 1) X("&&", 1, 1) X("||", 1, 1) X("<", 1, 1) X(">", 1, 1) X("!=", 1, 1) \
  X("<=", 1, 1) X(">=", 1, 1)

struct cppFieldIds {
#define TARVO_CPP_FIELD_MEMBER(f, name, c, cpp) TSFieldId f = 0;
  TARVO_CPP_FIELDS(TARVO_CPP_FIELD_MEMBER)
#undef TARVO_CPP_FIELD_MEMBER
};

// One grammar and the tables built for it once.
struct cppGrammar {
  const TSLanguage* language = nullptr;
  const tsutil::KindTable* kinds = nullptr;
  cppFieldIds fields;
};

// The grammar for a file language: C for "c", C++ for anything else.
const cppGrammar& grammarFor(std::string_view lang);
// The kind table of that grammar.
const tsutil::KindTable& kindsFor(std::string_view lang);

struct cppNameEntry {
  std::string_view name;
  bool inC;
  bool inCpp;
};
std::vector<cppNameEntry> cppKindNames();
std::vector<cppNameEntry> cppFieldNames();
std::vector<cppNameEntry> cppTokenNames();

// The child in the field, or an absent node (also for a field id of 0, a
// field the grammar lacks).
TSNode fieldOf(TSNode node, TSFieldId field);
std::string_view nodeText(TSNode node, std::string_view src);
// The 1-based row the node starts on.
inline int nodeLine(TSNode node) { return static_cast<int>(ts_node_start_point(node).row) + 1; }
TSNode firstNamedChild(TSNode node);
// The first direct child of the kind, or an absent node.
TSNode findChildByKind(const tsutil::KindTable& kinds, TSNode node, std::string_view kind);

}  // namespace tarvo::cppextractor
