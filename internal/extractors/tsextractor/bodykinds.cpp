/*
 * Turns the names of node kinds and fields into sets and numeric ids, once for each grammar. The
 * constructor fills the tables, and Of picks those that belong to a node's language, remembering
 * the last pair on each thread before it asks the shared store. Kind and field numbers differ
 * between grammars, so tables must be taken from a node of the tree being tested and not carried
 * over to a tree of another grammar.
 */
#include "internal/extractors/tsextractor/bodykinds.h"

#include <cstring>

#include "internal/extractors/tsutil/pergrammar.h"

namespace tarvo::tsextractor {

namespace {

// Tree-sitter answers 0 for a name the grammar does not have. Field turns a 0 into a null node, so
// a missing field reads as absent instead of failing.
TSFieldId FieldId(const TSLanguage* language, const char* name) {
  return ts_language_field_id_for_name(language, name, static_cast<uint32_t>(std::strlen(name)));
}

}  // namespace

tsBodyKinds::tsBodyKinds(const TSLanguage* language) {
  const tsutil::KindTable& k = tsutil::KindsFor(language);
  // Wider than callback_function, which leaves out methods, declarations and generators.
  function_boundary = k.Set({"arrow_function", "method_definition", "generator_function", "function_expression",
                             "function_declaration", "generator_function_declaration"});
  // Loops and boolean operators raise the complexity too but have sets of their own, loop and
  // tok_boolean_op. A default branch is a separate kind in the grammar, which keeps it out of
  // switch_case.
  decision = k.Set({"switch_case", "catch_clause", "if_statement", "ternary_expression"});
  assignment = k.Set({"assignment_expression", "augmented_assignment_expression"});
  loop = k.Set({"for_statement", "for_in_statement", "while_statement", "do_statement"});
  callback_function = k.Set({"arrow_function", "function_expression"});
  element_wrapper = k.Set({"as_expression", "await_expression", "non_null_expression", "satisfies_expression",
                           "parenthesized_expression"});
  // These wrappers leave the value as it is at run time. An await does not: it replaces a promise
  // by its result, so it stays out of this set.
  iterable_wrapper =
      k.Set({"as_expression", "non_null_expression", "satisfies_expression", "parenthesized_expression"});
  parameter = k.Set({"required_parameter", "optional_parameter"});
  declaration_list = k.Set({"lexical_declaration", "variable_declaration"});
  // Holds the same kinds as callback_function but serves variable initialisers, as in const f = ()
  // => 1.
  function_value = k.Set({"arrow_function", "function_expression"});

  for_statement = k.Set({"for_statement"});
  for_in_statement = k.Set({"for_in_statement"});
  while_statement = k.Set({"while_statement"});
  do_statement = k.Set({"do_statement"});
  variable_declarator = k.Set({"variable_declarator"});
  binary_expression = k.Set({"binary_expression"});
  call_expression = k.Set({"call_expression"});
  new_expression = k.Set({"new_expression"});
  member_expression = k.Set({"member_expression"});
  subscript_expression = k.Set({"subscript_expression"});
  parenthesized_expression = k.Set({"parenthesized_expression"});
  // The suffix is needed because this is a C++ keyword; the same goes for true_kind.
  this_kind = k.Set({"this"});
  identifier = k.Set({"identifier"});
  property_identifier = k.Set({"property_identifier"});
  shorthand_property_identifier_pattern = k.Set({"shorthand_property_identifier_pattern"});
  pair_pattern = k.Set({"pair_pattern"});
  assignment_pattern = k.Set({"assignment_pattern"});
  object_assignment_pattern = k.Set({"object_assignment_pattern"});
  type_annotation = k.Set({"type_annotation"});
  number = k.Set({"number"});
  array = k.Set({"array"});
  object = k.Set({"object"});
  true_kind = k.Set({"true"});
  lexical_declaration = k.Set({"lexical_declaration"});
  formal_parameters = k.Set({"formal_parameters"});
  arguments = k.Set({"arguments"});
  method_definition = k.Set({"method_definition"});
  public_field_definition = k.Set({"public_field_definition"});
  generic_type = k.Set({"generic_type"});
  type_identifier = k.Set({"type_identifier"});
  function_declaration = k.Set({"function_declaration"});
  export_statement = k.Set({"export_statement"});
  class_heritage = k.Set({"class_heritage"});
  extends_clause = k.Set({"extends_clause"});
  comment = k.Set({"comment"});
  import_statement = k.Set({"import_statement"});
  import_clause = k.Set({"import_clause"});
  namespace_import = k.Set({"namespace_import"});
  string = k.Set({"string"});
  // readonly is missing here because it is an anonymous token; isParameterProperty tests
  // tok_readonly beside this set.
  modifier = k.Set({"accessibility_modifier", "override_modifier"});
  tok_of = k.Set({"of"});
  tok_readonly = k.Set({"readonly"});
  // An anonymous token's kind name is its own text, so operators can be recognised without reading
  // the source.
  tok_boolean_op = k.Set({"&&", "||", "??"});
  tok_paren_or_comma = k.Set({"(", ")", ","});

  f_value = FieldId(language, "value");
  f_name = FieldId(language, "name");
  f_constructor = FieldId(language, "constructor");
  f_object = FieldId(language, "object");
  f_property = FieldId(language, "property");
  f_function = FieldId(language, "function");
  f_arguments = FieldId(language, "arguments");
  f_initializer = FieldId(language, "initializer");
  f_condition = FieldId(language, "condition");
  f_increment = FieldId(language, "increment");
  f_left = FieldId(language, "left");
  f_right = FieldId(language, "right");
  f_parameters = FieldId(language, "parameters");
  f_parameter = FieldId(language, "parameter");
  f_pattern = FieldId(language, "pattern");
  f_operator = FieldId(language, "operator");
  f_index = FieldId(language, "index");
  f_return_type = FieldId(language, "return_type");
  f_declaration = FieldId(language, "declaration");
}

const tsBodyKinds& tsBodyKinds::Of(TSNode node) {
  // One walk asks for every node; the last grammar seen on this thread
  // answers without taking the lock.
  thread_local const TSLanguage* last_language = nullptr;
  // Keeping a bare pointer is fine because the tables last as long as the process.
  thread_local const tsBodyKinds* last = nullptr;
  const TSLanguage* language = ts_node_language(node);
  // The null test covers a thread's first call. A thread that alternates between two grammars
  // misses each time and still gets the right tables, just more slowly.
  if (language != last_language || last == nullptr) {
    last = &tsutil::ForGrammar<tsBodyKinds>(language);
    last_language = language;
  }
  return *last;
}

TSNode tsFirstNamedChild(TSNode node) {
  if (ts_node_is_null(node) || ts_node_named_child_count(node) == 0) return TSNode{};
  return ts_node_named_child(node, 0);
}

}  // namespace tarvo::tsextractor
