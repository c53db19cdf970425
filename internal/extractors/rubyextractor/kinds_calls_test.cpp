// The node kinds and fields of the call walk and the body metrics.
#include "internal/extractors/rubyextractor/kinds_test.h"

namespace tarvo::rubyextractor {
namespace {

using kindcheck::ExpectRubyKinds;

// Kinds go in the first list and field names in the second, so a name such as "block" or "method"
// stands in both: it is a node kind and also a field. A kind the walk starts to compare belongs
// here too, because a string comparison with a misspelled kind raises no error and just fails to
// match.
TEST(RubyKinds, CallWalkAndMetrics) {
  ExpectRubyKinds(
      {"call", "for", "while", "until", "while_modifier", "until_modifier", "super", "array", "symbol_array",
       "argument_list", "block_argument", "string", "delimited_symbol", "identifier", "constant",
       "scope_resolution", "instance_variable", "class_variable", "global_variable", "assignment",
       "operator_assignment", "class", "module", "method", "singleton_method", "singleton_class", "self",
       "simple_symbol", "bare_symbol", "pair", "string_content", "interpolation", "hash_key_symbol",
       "element_reference", "parenthesized_statements", "hash", "integer", "string_array", "if", "when",
       "elsif", "rescue", "unless", "conditional", "if_modifier", "unless_modifier", "block", "do_block",
       "block_parameters"},
      {"receiver", "method", "arguments", "block", "left", "right", "value", "parameters", "pattern", "object"});
}

}  // namespace
}  // namespace tarvo::rubyextractor
