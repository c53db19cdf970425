// Go string literals unquoted as the compiler reads them, and the constant
// text of string expressions.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "internal/extractors/goextractor/services.h"
#include "internal/extractors/goextractor/kinds_test.h"
#include "internal/extractors/tsutil/parse.h"

namespace tarvo::goextractor {
namespace {

// The value of the expression in `var x = <expr>`, read from the tree of the
// whole source: the grammar may flag a bad escape that the unquoter must
// still refuse on its own, and a contained parse would cut that line.
struct StrlitProbe {
  std::unique_ptr<goFile> file;
  TSNode expr{};
};

StrlitProbe StrlitParse(std::string_view expr) {
  StrlitProbe p;
  p.file = parseGoFile("p/a.go", "package p\n\nvar x = " + std::string(expr) + "\n");
  p.file->tree = std::shared_ptr<TSTree>(tsutil::Parse(goLanguage(), p.file->src).release(), ts_tree_delete);
  TSNode spec = testutil::FirstOfKind(*p.file, "var_spec");
  TSNode value = goField(spec, "value");
  p.expr = ts_node_named_child_count(value) > 0 ? ts_node_named_child(value, 0) : value;
  return p;
}

TEST(StringLitValue, UnquotesLiterals) {
  struct Case {
    std::string_view literal;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"("")", ""},
      {R"("\a\b\f\n\r\t\v")", "\a\b\f\n\r\t\v"},
      {R"("q\"q\\")", "q\"q\\"},
      {R"("\101\060")", "A0"},
      {R"("\377")", std::string("\xff")},
      {R"("\x41\xff")", std::string("A\xff")},
      {R"("\u00e9\U0001F600")", "\xc3\xa9\xf0\x9f\x98\x80"},
      {R"("/users/{id}")", "/users/{id}"},
      {"`raw \\n \"kept\"`", "raw \\n \"kept\""},
      {"`a\r\nb\r`", "a\nb"},
      {"``", ""},
      // Failures: bad escapes, out-of-range values, a single quote escaped
      // inside double quotes.
      {R"("\q")", std::nullopt},
      {R"("\400")", std::nullopt},
      {R"("\12")", std::nullopt},
      {R"("\x4")", std::nullopt},
      {R"("\xZZ")", std::nullopt},
      {R"("\uD800")", std::nullopt},
      {R"("\U00110000")", std::nullopt},
      {R"("\'")", std::nullopt},
      // Not string literals at all.
      {"name", std::nullopt},
      {"'a'", std::nullopt},
      {"42", std::nullopt},
      {R"(("x"))", std::nullopt},
  };
  for (const Case& c : cases) {
    StrlitProbe p = StrlitParse(c.literal);
    EXPECT_EQ(stringLitValue(p.expr, p.file->src), c.want) << c.literal;
  }
}

TEST(ExtractStringExpr, TrimsQuotesAndJoinsAdditions) {
  struct Case {
    std::string_view expr;
    std::string_view want;
  };
  const Case cases[] = {
      {R"("/a\tb")", R"(/a\tb)"},  // escapes stay as written
      {"`/raw`", "`/raw`"},
      {R"("http://h" + "/x")", "/x"},
      {R"(base + "/x")", "/x"},
      {R"("a" + "b" + "c")", "abc"},
      {R"("/a" + id)", "/a"},
      {R"("v1" + ("/x"))", "v1"},
      {"name", ""},
      {R"(fmt.Sprintf("/x"))", ""},
  };
  for (const Case& c : cases) {
    StrlitProbe p = StrlitParse(c.expr);
    EXPECT_EQ(extractStringExpr(p.expr, p.file->src), c.want) << c.expr;
  }
}

}  // namespace
}  // namespace tarvo::goextractor
