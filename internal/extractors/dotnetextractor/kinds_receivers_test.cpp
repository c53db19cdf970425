#include <gtest/gtest.h>

#include "internal/extractors/dotnetextractor/kinds_test.h"

namespace tarvo::dotnetextractor {
namespace {

// Every kind, field and token the receiver typing compares against. Two
// names of the receiver rules have no node in this grammar and are mapped:
// "this" of this.repo is an anonymous token in the member access's
// expression field (no this_expression), and a declarator's initializer is
// its named child after "=" (no equals_value_clause).
TEST(KindsReceiversTest, GrammarHasEveryName) {
  kindcheck::ExpectCsKinds(
      {"parameter", "parameter_list", "array_type", "implicit_type", "variable_declaration", "variable_declarator",
       "identifier", "object_creation_expression", "field_declaration", "property_declaration",
       "local_declaration_statement", "using_statement", "foreach_statement", "member_access_expression"},
      {"name", "type", "left", "expression"}, {"this", "="});
  EXPECT_FALSE(kindcheck::CsHasKind("this_expression", true));
  EXPECT_FALSE(kindcheck::CsHasKind("equals_value_clause", true));
}

}  // namespace
}  // namespace tarvo::dotnetextractor
