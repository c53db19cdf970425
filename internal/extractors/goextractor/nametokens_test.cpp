// The names filter: a text it turns away holds no identifier of the names.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/goextractor/kinds_test.h"
#include "internal/extractors/goextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::goextractor {
namespace {

TEST(GoNameFilter, WordsOfTheText) {
  const goNameFilter names(StringSet{"run", "Get", "x1"});
  struct Case {
    std::string_view text;
    bool may;
  };
  const Case cases[] = {
      {"s.run()", true},
      {"c.Get(ctx, req)", true},
      {"use(x1)", true},
      {"// run\n", true},  // comments and strings count too: the filter only turns away
      {"\"Get\"", true},
      {"runner(rerun, Run, GET, get, x11)", false},
      {"a.b.c(d)", false},
      {"", false},
      // A number ends where Go stops reading it, and a name may follow.
      {"0x1Frun", true},
      {"1e5Get", true},
      {"123", false},
      // Outside ASCII the bytes cannot tell where a name ends.
      {"caf\xc3\xa9", true},
      {"\xe2\x80\x8brun", true},
  };
  for (const Case& c : cases) EXPECT_EQ(names.MayName(c.text), c.may) << c.text;

  EXPECT_FALSE(goNameFilter(StringSet{}).MayName("run()"));
  // Without names given, and with the empty name (a missing node's), every
  // text may.
  EXPECT_TRUE(goNameFilter().MayName("a"));
  EXPECT_TRUE(goNameFilter(StringSet{""}).MayName("a"));
}

// Every identifier of a tree is found by the filter of its own name in its
// enclosing declaration's text, and a tree with an error is never turned away.
TEST(GoNameFilter, EveryIdentifierOfATreeIsFound) {
  const std::string src =
      "package p\n\n"
      "import (\n\tfmt \"fmt\"\n\tcx \"context\"\n)\n\n"
      "type T[K comparable] struct{ a, b int; c map[K]string `json:\"c\"` }\n\n"
      "func (t *T[K]) M(ctx cx.Context, xs ...int) (n int, err error) {\n"
      "\tv := 0x1F + 1e3 + 0o7 + 2i + 'q' + len(\"s\\x41\")\n"
      "\tfor i, x := range xs { n += i * x }\n"
      "\tgo func() { fmt.Println(t.a, v) }()\n"
      "L:\n\tselect { case <-ctx.Done(): break L }\n"
      "\treturn n, nil\n}\n";
  auto file = testutil::ParseGo(src);
  const tsutil::KindSet ids = goKinds().Set({"identifier", "field_identifier", "type_identifier",
                                             "package_identifier", "label_name"});
  size_t seen = 0;
  for (TSNode decl : goNamedChildren(file->root())) {
    tsutil::Preorder(decl, [&](TSNode n) {
      if (ids.Has(n)) {
        ++seen;
        const std::string name(goText(n, src));
        EXPECT_TRUE(goNameFilter(StringSet{name}).MayName(decl, src)) << name;
      }
      return tsutil::Visit::kDescend;
    });
  }
  EXPECT_GT(seen, 40u);

  auto broken = parseGoFile("pkg/b.go", "package p\n\nfunc F() { x := ; y(\n}\n");
  ASSERT_TRUE(ts_node_has_error(broken->root()));
  const goNameFilter none(StringSet{"zzz"});
  EXPECT_FALSE(none.MayName(goNamedChildren(file->root()).back(), src));
  EXPECT_TRUE(none.MayName(broken->root(), broken->src));
}

}  // namespace
}  // namespace tarvo::goextractor
