// The node kinds and field ids that the body walker, the loop scopes, the IO
// tests and call resolution compare against, resolved once per grammar.
//
// These run for every node of every function body, so a kind test is one
// bit test and a field read never looks a field name up by text.
#pragma once

#include <tree_sitter/api.h>

#include <type_traits>

#include "internal/extractors/tsutil/kinds.h"

namespace tarvo::tsextractor {

struct tsBodyKinds {
  explicit tsBodyKinds(const TSLanguage* language);

  // The tables of the node's grammar (built on first use, kept for the life
  // of the process, shared by all threads). The node must not be null.
  static const tsBodyKinds& Of(TSNode node);

  // False for a null node.
  bool Is(const tsutil::KindSet& set, TSNode node) const { return set.Has(node); }
  // For the names that are also anonymous keywords of the grammar
  // ("number", "string", "object"): the named node only.
  bool IsNamed(const tsutil::KindSet& set, TSNode node) const {
    return set.Has(node) && ts_node_is_named(node);
  }

  // The walker's node groups.
  tsutil::KindSet function_boundary;  // a nested function resets the loop depths
  tsutil::KindSet decision;           // switch_case, catch_clause, if_statement, ternary_expression
  tsutil::KindSet assignment;         // assignment_expression, augmented_assignment_expression
  tsutil::KindSet loop;               // for, for-in/of, while, do
  tsutil::KindSet callback_function;  // what an iteration callback may be
  tsutil::KindSet element_wrapper;    // as, await, non-null, satisfies, parentheses
  tsutil::KindSet iterable_wrapper;   // as, non-null, satisfies, parentheses (no await)
  tsutil::KindSet parameter;          // required_parameter, optional_parameter
  tsutil::KindSet declaration_list;   // lexical_declaration, variable_declaration
  tsutil::KindSet function_value;     // arrow_function, function_expression

  tsutil::KindSet for_statement, for_in_statement, while_statement, do_statement;
  tsutil::KindSet variable_declarator, binary_expression, call_expression, new_expression;
  tsutil::KindSet member_expression, subscript_expression, parenthesized_expression;
  tsutil::KindSet this_kind, identifier, property_identifier, shorthand_property_identifier_pattern;
  tsutil::KindSet pair_pattern, assignment_pattern, object_assignment_pattern, type_annotation;
  tsutil::KindSet number, array, object, true_kind;
  tsutil::KindSet lexical_declaration, formal_parameters, arguments, method_definition;
  tsutil::KindSet public_field_definition, generic_type, type_identifier, function_declaration;
  tsutil::KindSet export_statement, class_heritage, extends_clause, comment, import_statement;
  tsutil::KindSet import_clause, namespace_import, string;
  tsutil::KindSet modifier;  // accessibility_modifier, override_modifier
  // Anonymous tokens.
  tsutil::KindSet tok_of, tok_readonly, tok_boolean_op, tok_paren_or_comma;

  TSFieldId f_value = 0, f_name = 0, f_constructor = 0, f_object = 0, f_property = 0, f_function = 0;
  TSFieldId f_arguments = 0, f_initializer = 0, f_condition = 0, f_increment = 0, f_left = 0, f_right = 0;
  TSFieldId f_parameters = 0, f_parameter = 0, f_pattern = 0, f_operator = 0, f_index = 0;
  TSFieldId f_return_type = 0, f_declaration = 0;

  TSNode Field(TSNode node, TSFieldId field) const {
    if (ts_node_is_null(node) || field == 0) return TSNode{};
    return ts_node_child_by_field_id(node, field);
  }
};

// The node's first named child, or a null node.
TSNode tsFirstNamedChild(TSNode node);

// Calls f on each direct child (named or not) in order; when f returns a
// bool, false stops the iteration. A cursor steps from child to child in
// constant time, where indexing children one by one would not.
template <class F>
void tsForEachChild(TSNode node, F&& f) {
  if (ts_node_is_null(node) || ts_node_child_count(node) == 0) return;
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      TSNode child = ts_tree_cursor_current_node(&cursor);
      if constexpr (std::is_same_v<decltype(f(child)), bool>) {
        if (!f(child)) break;
      } else {
        f(child);
      }
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
}

}  // namespace tarvo::tsextractor
