// The node kinds and fields that the Rails macro-call visitor compares.
#include "internal/extractors/rubyextractor/kinds_test.h"

namespace tarvo::rubyextractor {
namespace {

TEST(RubyKinds, RailsCallVisitor) {
  kindcheck::ExpectRubyKinds({"call", "identifier", "body_statement", "block_body"},
                             {"method", "arguments", "block"});
}

}  // namespace
}  // namespace tarvo::rubyextractor
