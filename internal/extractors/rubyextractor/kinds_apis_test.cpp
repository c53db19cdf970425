// The node kinds and fields that the jsonapi-resources declarations visit
// and the Grape walk compare.
#include "internal/extractors/rubyextractor/kinds_test.h"

namespace tarvo::rubyextractor {
namespace {

TEST(RubyKinds, JsonapiDeclarations) { kindcheck::ExpectRubyKinds({"call"}, {"method", "arguments"}); }

TEST(RubyKinds, GrapeWalk) {
  kindcheck::ExpectRubyKinds({"class", "module", "call"}, {"name", "body", "method", "arguments", "block"});
}

}  // namespace
}  // namespace tarvo::rubyextractor
