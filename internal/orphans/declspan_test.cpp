#include "internal/orphans/declspan.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo::orphans {
namespace {

// Hands back the code structure of a text, as the guard's scan records it.
class structureOnly : public identifierSink {
 public:
  void identifier(std::string_view) override {}
  bool wantsStructure() const override { return true; }
  void structure(char c, size_t at) override { marks.push_back({static_cast<uint32_t>(at), c}); }
  std::vector<structureMark> marks;
};

// The text of the declaration named `name` (its first spelling) reaches,
// from its name on.
std::string Reach(const std::string& path, const std::string& src, const std::string& name) {
  const lexRules* rules = lexRulesFor(path);
  structureOnly s;
  scanIdentifiers(src, *rules, s);
  const size_t at = src.find(name);
  return src.substr(at, declarationEnd(src, rules->spans, s.marks, at) - at);
}

TEST(DeclarationEnd, ReachesTheBodyOrTheEndOfAHeadWithoutOne) {
  struct Case {
    std::string path, src, name, want;
  };
  const std::vector<Case> cases = {
      // A class without a body ends at its line, not at the next one's body.
      {"a.kt", "data class Param(val x: Int)\n\nclass Next { val p: Param? = null }\n", "Param",
       "Param(val x: Int)"},
      // A head that goes on: parameters over lines, a supertype on the next
      // line, a body brace on a line of its own.
      {"a.kt", "class Repo(\n  val db: Db,\n)\n  : Base(db)\n{\n  fun a() = 1\n}\nval r = Repo(db)\n", "Repo",
       "Repo(\n  val db: Db,\n)\n  : Base(db)\n{\n  fun a() = 1\n}"},
      {"A.cs", "class Inner\n{\n  int X { get; set; }\n}\nInner i;\n", "Inner", "Inner\n{\n  int X { get; set; }\n}"},
      {"a.rs", "#[derive(Debug)]\nstruct Marker;\nfn f() -> Marker { Marker }\n", "Marker", "Marker;"},
      {"a.ts", "const onSave = (e) => {\n  return { e };\n};\nconst form = { onSave };\n", "onSave",
       "onSave = (e) => {\n  return { e };\n}"},
      // Braces in strings and comments are no structure.
      {"a.go", "func run() {\n\ts := \"}\" // }\n\t_ = s\n}\nvar _ = run\n", "run",
       "run() {\n\ts := \"}\" // }\n\t_ = s\n}"},
      // Python: the header's closing bracket may stand at the def's own
      // indentation; a docstring's lines and blank lines do not end the body.
      {"a.py", "def fetch(\n    s,\n):\n    \"\"\"Doc\nat column 0\n\"\"\"\n\n    return s\n\nfetch(1)\n", "fetch",
       "fetch(\n    s,\n):\n    \"\"\"Doc\nat column 0\n\"\"\"\n\n    return s"},
      {"a.py", "class A:\n    def m(self):\n        return 1\n    # note\n    def n(self):\n        pass\nA()\n", "m",
       "m(self):\n        return 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Reach(c.path, c.src, c.name), c.want) << c.path << ": " << c.src;
}

}  // namespace
}  // namespace tarvo::orphans
