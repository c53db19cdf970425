// The checker itself, the names the walk engine's tests lean on, and the two
// kinds other grammars have that this one lacks (the walk reads the token
// and the declarator's child instead).
#include "internal/extractors/dotnetextractor/kinds_test.h"

namespace tarvo::dotnetextractor {
namespace {

using kindcheck::CsHasField;
using kindcheck::CsHasKind;
using kindcheck::ExpectCsKinds;

TEST(CsKinds, Engine) {
  ExpectCsKinds({"compilation_unit", "class_declaration", "declaration_list", "field_declaration",
                 "method_declaration"},
                {"name"}, {"class", "{", "}"});
}

// A missing name must be told apart, and a keyword is a token, not a kind.
TEST(CsKinds, CheckerTellsMissingNames) {
  EXPECT_FALSE(CsHasKind("no_such_kind", true));
  EXPECT_FALSE(CsHasField("no_such_field"));
  EXPECT_TRUE(CsHasKind("class", false));
  EXPECT_FALSE(CsHasKind("class", true));
  EXPECT_FALSE(CsHasKind("this_expression", true));
  EXPECT_FALSE(CsHasKind("equals_value_clause", true));
  EXPECT_TRUE(CsHasKind("this", false));
}

}  // namespace
}  // namespace tarvo::dotnetextractor
