// The node kinds and fields of the driver and the declarations walker.
#include "internal/extractors/rubyextractor/kinds_test.h"

namespace tarvo::rubyextractor {
namespace {

using kindcheck::ExpectRubyKinds;
using kindcheck::RubyHasKind;

TEST(RubyKinds, DeclarationsWalker) {
  ExpectRubyKinds(
      {"program", "call", "class", "module", "method", "singleton_method", "singleton_class", "assignment",
       "comment", "identifier", "constant", "scope_resolution", "superclass", "body_statement", "block_body",
       "block", "do_block", "instance_variable", "string", "string_content", "operator_assignment",
       "left_assignment_list", "block_parameters", "method_parameters", "self", "true"},
      {"name", "body", "superclass", "block", "receiver", "method", "arguments", "left", "right", "parameters",
       "scope"});
}

// The checker itself: a name the grammar lacks must be told apart, and a
// keyword is a token, not a node kind.
TEST(RubyKinds, CheckerTellsMissingNames) {
  EXPECT_FALSE(RubyHasKind("method_call", true));
  EXPECT_FALSE(RubyHasKind("no_such_kind", true));
  EXPECT_TRUE(RubyHasKind("def", false));
  EXPECT_FALSE(RubyHasKind("def", true));
}

}  // namespace
}  // namespace tarvo::rubyextractor
