// The node kinds and fields of the route forms.
#include "internal/extractors/pythonextractor/kinds_test.h"

namespace tarvo::pythonextractor {
namespace {

using kindcheck::ExpectPyKinds;

// A string is a node with parts, not one token: the start holds the prefix and quote, and content,
// escapes and interpolations follow as children. Each part has to be known by its exact name.
TEST(PyKinds, RouteForms) {
  // "+" is checked as a token because binary_operator covers other arithmetic too, and the
  // operator alone marks a concatenation.
  ExpectPyKinds(
      {"string",
       "string_start",
       "string_content",
       "string_end",
       "escape_interpolation",
       "interpolation",
       "format_specifier",
       "type_conversion",
       "identifier",
       "attribute",
       "binary_operator",
       "concatenated_string",
       "parenthesized_expression",
       "comment",
       "keyword_argument",
       "list_splat",
       "dictionary_splat",
       "call",
       "argument_list",
       "function_definition",
       "class_definition",
       "decorated_definition",
       "decorator",
       "if_statement",
       "try_statement"},
      {"expression", "operator", "left", "right", "function", "object", "attribute", "arguments", "name", "value"},
      {"+"});
}

}  // namespace
}  // namespace tarvo::pythonextractor
