// The plain string literal and positional argument readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/phpextractor/hooks.h"
#include "internal/extractors/phpextractor/testutil.h"

namespace tarvo::phpextractor {
namespace {

using namespace testutil;

// Interpolation, escapes, heredocs, numbers, constants, concatenations and variables all read as
// empty text. The literal '' does too, so a caller cannot tell it from an argument that is no
// plain literal.
TEST(PHPLiterals, OnlyPlainLiteralsGiveText) {
  struct Case {
    const char* expr;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{{"'users'", "users"},
                                         {"\"users\"", "users"},
                                         {"\"user $id\"", ""},
                                         {"\"a\\nb\"", ""},
                                         {"''", ""},
                                         {"<<<EOT\nx\nEOT", ""},
                                         {"42", ""},
                                         {"USERS", ""},
                                         {"'a' . 'b'", ""},
                                         {"$v", ""}}) {
    SCOPED_TRACE(c.expr);
    // The expression becomes the only argument of a call, so it is read at position 0 of the first
    // arguments node.
    const ParsedPHP p = ParsePHP(std::string("<?php f(") + c.expr + ");");
    EXPECT_EQ(positionalString(FirstOfKind(p.root, "arguments"), 0, p.source), c.want);
  }
}

// A named argument takes up no position: 'first' is second in the source but has index 0, and
// CURLOPT_URL has index 1. Past the end, or on a null arguments node, the result is a null node.
TEST(PHPLiterals, PositionalArgumentsSkipNamedOnes) {
  const ParsedPHP p = ParsePHP("<?php f(name: 'n', 'first', CURLOPT_URL);");
  const TSNode args = FirstOfKind(p.root, "arguments");
  EXPECT_EQ(positionalString(args, 0, p.source), "first");
  EXPECT_EQ(positionalText(args, 1, p.source), "CURLOPT_URL");
  EXPECT_TRUE(ts_node_is_null(positionalArg(args, 2)));
  EXPECT_EQ(positionalText(args, 2, p.source), "");
  EXPECT_TRUE(ts_node_is_null(positionalArg(TSNode{}, 0)));
}

}  // namespace
}  // namespace tarvo::phpextractor
