// The node kinds and fields that the test and template reference walk
// compares against.
#include "internal/extractors/rubyextractor/kinds_test.h"

namespace tarvo::rubyextractor {
namespace {

TEST(RubyKindsResolveTest, ReferenceWalkNamesExist) {
  kindcheck::ExpectRubyKinds({"call", "identifier", "constant", "scope_resolution"}, {"receiver", "method"});
}

}  // namespace
}  // namespace tarvo::rubyextractor
