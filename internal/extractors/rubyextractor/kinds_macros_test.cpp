// The node kinds and fields of the class-body macros, the call-argument
// readers and the route DSL option readers.
#include "internal/extractors/rubyextractor/kinds_test.h"

namespace tarvo::rubyextractor {
namespace {

TEST(RubyKinds, MacrosAndRouteOptions) {
  kindcheck::ExpectRubyKinds(
      {"call", "pair", "simple_symbol", "string", "string_content", "interpolation", "constant", "scope_resolution",
       "bare_string", "bare_symbol"},
      {"receiver", "method", "arguments", "key", "value"});
}

}  // namespace
}  // namespace tarvo::rubyextractor
