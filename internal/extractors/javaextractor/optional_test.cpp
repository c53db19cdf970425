// The names of the methods a file declares, by return type: the walk passes
// over what cannot declare a method, so each row puts declarations where a
// brace-free stretch or an enum's declarations hold them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "internal/extractors/javaextractor/walker.h"
#include "internal/extractors/tsutil/parse.h"

namespace tarvo::javaextractor {
namespace {

// Parses small Java sources and compares the names of their methods, split by whether the return
// type is Optional, with the expected sets. The table test hands each parsed tree to
// collectReturnKinds, which fills two hash sets, and sorted copies these into ordered sets, so
// that neither the comparison nor a failure's printout depends on hash order.
std::set<std::string> sorted(const HashSet& s) { return {s.begin(), s.end()}; }

// Both sets are compared whole, so a method put in the wrong one fails both checks. Void and
// primitive return types count as other, as close and size do in the first row.
TEST(ReturnKinds, EveryDeclaredMethodWhereverItLies) {
  struct row {
    std::string_view name;
    std::string_view src;
    std::set<std::string> optional, other;
  } rows[] = {
      {"members of classes, interfaces and records",
       "class A { Optional<A> find() { return null; } int size() { return 0; } }\n"
       "interface B { java.util.Optional<B> first(); void close(); }\n"
       "record R(int x) { Optional<R> self() { return null; } }\n",
       {"find", "first", "self"}, {"close", "size"}},
      {"an enum's methods after its constants, with no brace of their own",
       "enum E { ONE, TWO; Optional<E> next(); abstract int rank(); }\n", {"next"}, {"rank"}},
      {"an enum constant's body",
       "enum E { ONE { Optional<E> up() { return null; } }; }\n", {"up"}, {}},
      {"anonymous and local classes deep in bodies and initialisers",
       "class A {\n"
       "  Runnable r = new Runnable() { public void run() {} };\n"
       "  void m() {\n"
       "    int x = 1 + f(new Object() { Optional<String> inner() { return null; } });\n"
       "    class Local { long local() { return 0; } }\n"
       "    list.forEach(e -> new Thread() { public void start() {} });\n"
       "  }\n"
       "}\n",
       {"inner"}, {"local", "m", "run", "start"}},
      {"braces in strings and comments only",
       "class A { String s = \"{\"; /* { */ void m() { g(\"}\"); } }\n", {}, {"m"}},
      {"a method at the file's top level, in a file without a brace",
       "Optional<String> top();\n", {"top"}, {}},
      {"a file with syntax errors is read whole",
       "enum E ; Optional<E> f(); }\nclass A { int x = ; long g(); }\n", {"f"}, {"g"}},
  };
  for (const row& r : rows) {
    const tsutil::ParsedSource tree = tsutil::Parse(javaLanguage(), r.src);
    ASSERT_TRUE(tree.ok()) << r.name;
    // Fresh sets for each row: collectReturnKinds only inserts, so the names of an earlier row
    // would otherwise stay in.
    HashSet optional, other;
    // Nodes carry byte positions, not text, so the source that was parsed has to go along with
    // them.
    collectReturnKinds(tree.root(), r.src, optional, other);
    EXPECT_EQ(sorted(optional), r.optional) << r.name;
    EXPECT_EQ(sorted(other), r.other) << r.name;
  }
}

}  // namespace
}  // namespace tarvo::javaextractor
