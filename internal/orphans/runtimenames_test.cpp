/*
 * Runs small source snippets through the identifier scanner and checks which name prefixes are
 * collected, then checks the two family predicates on hand-written members. For a snippet, the
 * path picks the lexing rules, the scanner hands each identifier to a sink, and the sink's scan
 * gathers prefixes until they are taken at the end. The family tests skip the scanner and compare
 * one flag per member, in input order.
 */
#include "internal/orphans/runtimenames.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/orphans/identifiers.h"

namespace tarvo::orphans {
namespace {

// Passes the whole text along with each word, because the prefix is a literal standing near the
// identifier and not part of it.
class prefixSink : public identifierSink {
 public:
  explicit prefixSink(std::string_view text) : text_(text) {}
  void identifier(std::string_view word) override { scan.identifier(text_, word); }
  prefixFilterScan scan;

 private:
  // A view, not a copy, so the source must outlive the sink.
  std::string_view text_;
};

std::vector<std::string> Prefixes(std::string_view path, std::string_view src) {
  prefixSink sink(src);
  // The rules pointer is null for a path without lexing rules, so a case must use an extension
  // that has them.
  scanIdentifiers(src, *lexRulesFor(path), sink);
  return sink.scan.take();
}

using P = std::vector<std::string>;

TEST(PrefixFilterScan, KeepsThePrefixesALoopOverANamespacesNamesTests) {
  struct Case {
    std::string what, path, src;
    // Compared as a vector, so order counts: up_ comes before down_, as in the snippet.
    P want;
  };
  // Near misses stand beside the hits: 'm0' tested over rows yields nothing, while the same
  // literal after steps.__dict__ yields m0.
  const std::vector<Case> cases = {
      {"a module's dict", "run.py",
       "for n, f in steps.__dict__.items():\n    if n.startswith(\"m0\") and callable(f): f()", {"m0"}},
      {"a tuple of prefixes", "run.py", "[n for n in dir(mod) if n.startswith(('up_', 'down_'))]", {"up_", "down_"}},
      {"underscores filter private names out", "run.py", "[n for n in vars(c) if not n.startswith('__')]", {}},
      {"a prefix test without a listing filters data", "run.py", "rows = [r for r in rows if r.startswith('m0')]", {}},
      {"a computed prefix", "run.py", "[n for n in dir(m) if n.startswith(prefix)]", {}},
      {"Ruby", "a.rb", "instance_methods.select { |m| m.to_s.start_with?(\"handle_\") }", {"handle_"}},
      {"JavaScript", "a.js", "Object.keys(mod).filter((k) => k.startsWith('m0'))", {"m0"}},
      {"a key that no Object lists", "a.js", "map.keys().filter((k) => k.startsWith('m0'))", {}},
      {"PHP's second argument", "a.php",
       "foreach (get_defined_functions()['user'] as $f) { if (str_starts_with($f, 'acme_boot_')) $f(); }",
       {"acme_boot_"}},
      // A lookup that builds the name from a literal and a value, whatever
      // the file lists.
      {"formatted and joined lookups", "a.py",
       "m = getattr(self, \"irc_%s\" % command, None)\nf = getattr(self, '_stat_' + k)\ng = getattr(self, f'visit_{t}')",
       {"irc_", "_stat_", "visit_"}},
      {"a lookup of a whole name or of a bare value", "a.py", "getattr(self, 'handler')\ngetattr(self, name)\n", {}},
      {"Ruby and PHP lookups", "a.rb",
       "send(\"export_#{f}\")\nrespond_to?(\"on_\" + e)\nrel = \"eachauto#{kind}\".to_sym\nk = \"plain\".to_sym",
       {"export_", "on_", "eachauto"}},
      {"PHP joins with a dot", "a.php",
       "call_user_func([$this, 'get' . ucfirst($x)]);\nadd_action('admin_print', array('P', 'pointer_' . $p));",
       {"get", "pointer_"}},
      {"Go's reflection", "a.go",
       "for i := 0; i < t.NumMethod(); i++ { if strings.HasPrefix(t.Method(i).Name, \"Handle\") {} }", {"Handle"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Prefixes(c.path, c.src), c.want) << c.what;
}

TEST(InPrefixFamily, TwoNamesOfOneFileMakeAFamily) {
  // In steps.py two names extend m0. In other.py only m0_lonely does, since m0 is the bare prefix,
  // so neither is flagged.
  const std::vector<familyMember> members = {
      {"steps.py", "m001_create"}, {"steps.py", "m002_email"}, {"steps.py", "orphan"},
      {"other.py", "m0_lonely"},   {"other.py", "m0"},
  };
  const std::vector<std::string> prefixes = {"m0"};
  EXPECT_EQ(inPrefixFamily(members, prefixes), (std::vector<bool>{true, true, false, false, false}));
}

// A visitor's methods named after the types it visits are a family of
// three or more in one file; snake-case names and a pair are none.
TEST(InTypeDispatchFamily, AVisitorsMethodsNamedAfterTypes) {
  // Counting is per file: visit_ has three type-named methods overall, but two in x.py and one in
  // y.py, so all stay false.
  const std::vector<familyMember> members = {
      {"pn.rb", "transform_UnfoldExpression"}, {"pn.rb", "transform_ReservedWord"}, {"pn.rb", "transform_Object"},
      {"pn.rb", "transform"},                  {"pn.rb", "transform_all"},          {"x.py", "visit_Name"},
      {"x.py", "visit_Call"},                  {"y.py", "visit_Attribute"},         {"y.py", "Visit_A"},
      {"c.py", "_dataReceived_INITIAL"},       {"c.py", "_dataReceived_BODY"},      {"c.py", "_dataReceived_DONE"},
  };
  EXPECT_EQ(inTypeDispatchFamily(members),
            (std::vector<bool>{true, true, true, false, false, false, false, false, false, true, true, true}));
}

}  // namespace
}  // namespace tarvo::orphans
