// The node kinds and fields that the routes DSL walk and the resource calls
// compare.
#include "internal/extractors/rubyextractor/kinds_test.h"

namespace tarvo::rubyextractor {
namespace {

TEST(RubyKinds, RoutesDslWalk) {
  kindcheck::ExpectRubyKinds({"call", "if", "unless", "elsif", "else", "then", "case", "when", "while", "until",
                              "begin", "rescue", "ensure", "if_modifier", "unless_modifier", "body_statement",
                              "parenthesized_statements", "constant", "scope_resolution", "pair"},
                             {"method", "arguments", "block", "body", "condition", "receiver", "key", "value"});
}

}  // namespace
}  // namespace tarvo::rubyextractor
