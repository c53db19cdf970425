// The node kinds and fields the conventional-route scan compares against.
#include <gtest/gtest.h>

#include "internal/extractors/dotnetextractor/kinds_test.h"

namespace tarvo::dotnetextractor {
namespace {

TEST(CsKinds, ConventionalRoutes) {
  kindcheck::ExpectCsKinds({"invocation_expression", "member_access_expression", "argument", "argument_list",
                            "anonymous_object_creation_expression", "identifier", "string_literal"},
                           {"function", "name", "arguments"});
}

}  // namespace
}  // namespace tarvo::dotnetextractor
