// Every node kind, field name and anonymous token the package compares
// against must exist in both pinned grammars: a misspelt or renamed kind
// would otherwise match nothing, silently.
#include <gtest/gtest.h>

#include <tree_sitter/api.h>

#include <string>
#include <string_view>

#include "internal/extractors/tsutil/kinds.h"
#include "internal/grammars/grammars.h"

namespace tarvo::tsextractor {
namespace {

// Named node kinds. Append the kinds your code compares against.
constexpr std::string_view kNodeKinds[] = {
    // pipeline, per-file extraction, file and test references
    "program", "export_statement", "export_clause", "export_specifier", "import_statement", "import_clause",
    "named_imports", "import_specifier", "namespace_import", "string", "identifier", "type_identifier",
    "lexical_declaration", "variable_declaration", "variable_declarator", "call_expression", "object_pattern",
    "shorthand_property_identifier_pattern", "member_expression", "nested_identifier", "object", "arguments",
    // body walker, loop scopes, IO detection, call resolution
    "arrow_function", "method_definition", "generator_function", "function_expression", "function_declaration",
    "generator_function_declaration", "switch_case", "catch_clause", "if_statement", "ternary_expression",
    "binary_expression", "assignment_expression", "augmented_assignment_expression", "for_statement",
    "for_in_statement", "while_statement", "do_statement", "new_expression", "subscript_expression",
    "parenthesized_expression", "as_expression", "await_expression", "non_null_expression", "satisfies_expression",
    "this", "property_identifier", "pair_pattern", "assignment_pattern", "object_assignment_pattern",
    "type_annotation", "number", "array", "true", "formal_parameters", "required_parameter", "optional_parameter",
    "public_field_definition", "generic_type", "class_heritage", "extends_clause", "comment", "class_body",
    "accessibility_modifier", "override_modifier",
    // imports, node walk, web roles
    "import", "class", "class_declaration", "abstract_class_declaration", "expression_statement",
    "interface_declaration", "type_alias_declaration", "enum_declaration", "internal_module", "module",
    "implements_clause", "decorator",
    // ORM entities, decorator routes, decorators, object-literal members,
    // wrapper bodies, Kafka topics
    "pair", "template_string", "unary_expression", "statement_block", "return_statement",
    "shorthand_property_identifier",
    // configured clients, caller attribution, GraphQL clients and servers
    "template_substitution",
    // Angular router files
    "enum_body", "enum_assignment",
    // Ember import maps, class records, template bindings and router maps
    "import_statement", "import_clause", "named_imports", "import_specifier", "class", "class_declaration",
    "abstract_class_declaration", "class_body", "public_field_definition", "decorator", "lexical_declaration",
    "variable_declaration", "variable_declarator", "arrow_function", "function_expression", "object", "pair",
    "string", "template_string",
    // Vue and Nuxt
    "call_expression", "identifier", "import_statement", "string", "import_clause", "named_imports",
    "import_specifier", "interface_declaration", "type_alias_declaration", "variable_declarator", "array", "object",
    "pair", "shorthand_property_identifier", "import",
    // Svelte, SvelteKit, React Navigation and Stimulus
    "export_statement", "class", "class_declaration", "abstract_class_declaration", "type_identifier",
    "function_declaration", "generator_function_declaration", "identifier", "lexical_declaration",
    "variable_declaration", "variable_declarator", "public_field_definition",
};

// Named node kinds that only the TSX grammar has (JSX).
constexpr std::string_view kTSXOnlyKinds[] = {
    "jsx_opening_element", "jsx_self_closing_element",
    // web roles
    "jsx_element",
    // Vue and Nuxt
    // Svelte, SvelteKit, React Navigation and Stimulus
};

// Field names. Append the fields your code reads.
constexpr std::string_view kFieldNames[] = {
    // pipeline, per-file extraction, file and test references
    "source", "name", "alias", "value", "function", "arguments", "object", "property", "declaration",
    // body walker, loop scopes, IO detection, call resolution
    "constructor", "initializer", "condition", "increment", "left", "right", "parameters", "parameter", "pattern",
    "operator", "index", "return_type",
    // ORM entities, decorator routes, decorators, object-literal members,
    // wrapper bodies, Kafka topics
    "key", "body", "argument",
    // configured clients, GraphQL clients and servers
    "type",
    // Ember import maps, class records and router maps
    "name", "alias", "value", "function", "arguments", "property", "key",
    // Vue and Nuxt
    "function", "arguments", "name", "alias", "value", "key",
    // Svelte, SvelteKit, React Navigation and Stimulus
};

// Anonymous tokens (keywords, punctuation) compared by kind.
constexpr std::string_view kTokens[] = {
    "import", "export", "default",
    // body walker, loop scopes, call resolution
    "of", "readonly", "&&", "||", "??", "(", ")", ",",
    // getters
    "get",
    // Ember default exports
    "default",
    // Vue and Nuxt
    // Svelte, SvelteKit, React Navigation and Stimulus
    "static",
};

bool HasKind(const tsutil::KindTable& kinds, const TSLanguage* language, std::string_view name, bool named) {
  for (size_t id = 0; id < kinds.names.size(); ++id) {
    if (kinds.names[id] != name) continue;
    TSSymbolType type = ts_language_symbol_type(language, static_cast<TSSymbol>(id));
    if (named ? type == TSSymbolTypeRegular : type == TSSymbolTypeAnonymous) return true;
  }
  return false;
}

struct Grammar {
  const char* label;
  const TSLanguage* language;
};

TEST(GrammarKinds, EveryNamedKindExistsInBothGrammars) {
  for (Grammar g : {Grammar{"typescript", grammars::typescript()}, Grammar{"tsx", grammars::tsx()}}) {
    const tsutil::KindTable& kinds = tsutil::KindsFor(g.language);
    for (std::string_view kind : kNodeKinds) {
      EXPECT_TRUE(HasKind(kinds, g.language, kind, true)) << g.label << " lacks the node kind " << kind;
    }
  }
}

TEST(GrammarKinds, EveryJSXKindExistsInTheTSXGrammar) {
  const tsutil::KindTable& kinds = tsutil::KindsFor(grammars::tsx());
  for (std::string_view kind : kTSXOnlyKinds) {
    EXPECT_TRUE(HasKind(kinds, grammars::tsx(), kind, true)) << "tsx lacks the node kind " << kind;
  }
}

TEST(GrammarKinds, EveryFieldExistsInBothGrammars) {
  for (Grammar g : {Grammar{"typescript", grammars::typescript()}, Grammar{"tsx", grammars::tsx()}}) {
    for (std::string_view field : kFieldNames) {
      EXPECT_NE(ts_language_field_id_for_name(g.language, field.data(), static_cast<uint32_t>(field.size())), 0)
          << g.label << " lacks the field " << field;
    }
  }
}

TEST(GrammarKinds, EveryTokenExistsInBothGrammars) {
  for (Grammar g : {Grammar{"typescript", grammars::typescript()}, Grammar{"tsx", grammars::tsx()}}) {
    const tsutil::KindTable& kinds = tsutil::KindsFor(g.language);
    for (std::string_view token : kTokens) {
      EXPECT_TRUE(HasKind(kinds, g.language, token, false)) << g.label << " lacks the token " << token;
    }
  }
}

}  // namespace
}  // namespace tarvo::tsextractor
