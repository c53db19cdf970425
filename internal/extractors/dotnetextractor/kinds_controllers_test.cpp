#include <gtest/gtest.h>

#include "internal/extractors/dotnetextractor/kinds_test.h"

namespace tarvo::dotnetextractor {
namespace {

// Every kind and field the attribute and string-literal readers compare
// against.
TEST(KindsControllersTest, GrammarHasEveryName) {
  kindcheck::ExpectCsKinds({"attribute_list", "attribute", "attribute_argument_list", "attribute_argument",
                            "string_literal", "verbatim_string_literal", "qualified_name", "generic_name"},
                           {"name"});
}

}  // namespace
}  // namespace tarvo::dotnetextractor
