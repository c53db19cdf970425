// The node kinds and tokens that the broadcast stream reader compares.
#include "internal/extractors/rubyextractor/kinds_test.h"

namespace tarvo::rubyextractor {
namespace {

TEST(RubyKinds, BroadcastStreamArgument) {
  kindcheck::ExpectRubyKinds({"string", "string_content", "simple_symbol", "comment"}, {}, {"(", ")", ","});
}

}  // namespace
}  // namespace tarvo::rubyextractor
