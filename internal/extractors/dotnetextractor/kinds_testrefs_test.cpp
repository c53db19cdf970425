// The node kinds and fields the test-reference walk compares against,
// checked in the pinned C# grammar.
#include "internal/extractors/dotnetextractor/kinds_test.h"

namespace tarvo::dotnetextractor {
namespace {

TEST(CsKindsTestRefs, TestReferenceWalk) {
  kindcheck::ExpectCsKinds(
      {"invocation_expression", "member_access_expression", "object_creation_expression", "identifier",
       "generic_name"},
      {"function", "arguments", "expression", "name", "type"});
}

}  // namespace
}  // namespace tarvo::dotnetextractor
