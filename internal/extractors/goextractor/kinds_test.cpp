// The node kinds and fields of the driver and the parse checks.
#include "internal/extractors/goextractor/kinds_test.h"

namespace tarvo::goextractor {
namespace {

using kindcheck::ExpectGoKinds;
using kindcheck::GoHasKind;

TEST(GoKinds, Driver) {
  ExpectGoKinds({"source_file", "package_clause", "package_identifier", "import_declaration", "function_declaration",
                 "method_declaration", "const_declaration", "type_declaration", "var_declaration", "comment",
                 "import_spec", "import_spec_list", "type_alias"});
  EXPECT_TRUE(kindcheck::GoHasField("path"));
  EXPECT_TRUE(kindcheck::GoHasField("name"));
}

// The checker itself: a name the grammar lacks must be told apart, and a
// keyword is a token, not a node kind.
TEST(GoKinds, CheckerTellsMissingNames) {
  EXPECT_FALSE(GoHasKind("no_such_kind", true));
  EXPECT_TRUE(GoHasKind("func", false));
  EXPECT_FALSE(GoHasKind("func", true));
}

}  // namespace
}  // namespace tarvo::goextractor
