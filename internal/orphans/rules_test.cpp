/*
 * Checks the rules that decide which symbols are reported as orphans, mostly with hand-made inputs
 * run through tables of cases. The first tests ask single predicates about one symbol at a time:
 * candidacy, confidence, and the operator-name check that confidence builds on. The later ones go
 * through the whole path, in which inputs are judged, matched against a reference index, turned
 * into orphans and sorted. The counting pass repeats the decisions of the listing pass in a loop
 * of its own, so one test runs both over the same fixture and compares them filter by filter.
 */
#include "internal/orphans/rules.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/facts/store.h"
#include "internal/linkers/linktest/linktest.h"
#include "internal/orphans/testutil.h"

namespace tarvo::orphans {
namespace {

// Fields not given here keep their defaults, so a case built from this alone has no flags, no
// package and no repo. With the language left empty, rules that ask for Language do not fire,
// while those that look at the file's ending (.rb, .php) or its directories still do. That is how
// app/user.rb without a language is still judged by the Ruby method names.
symInput Input(const char* name, const char* kind, const char* file, const char* language = "") {
  symInput in;
  in.Name = name;
  in.Kind = kind;
  in.File = file;
  in.Language = language;
  return in;
}

// Starts from DefaultFilter, so Mode is "both" and Visibility "all" unless edit changes them, and
// a case states just what it varies.
args With(const std::function<void(args&)>& edit) {
  args a = DefaultFilter();
  edit(a);
  return a;
}

// A false can come from an exclusion or from the filter, so a case should differ from an accepted
// symbol in one respect. Many cases come in pairs on either side of a boundary. For example,
// "_____" has five characters and counts as a dunder, "____" has four and does not. The directory
// apollo-testing-support splits into apollo, testing, support and matches, whereas ab-testing has
// no piece after testing. In app/old_migrations.py the file's own name is left out of the split,
// so it stays a candidate.
TEST(IsCandidate, ExclusionAndFilterRules) {
  const args none = DefaultFilter();
  // Lifts both test rules at once, the one on paths and the one on name prefixes such as Test and
  // test_.
  const args tests = With([](args& a) { a.IncludeTests = true; });
  // Lifts just the last group of rules: entry points, benchmarks and library API. Tests and
  // generated code are judged before that group, so app.TestParse stays excluded under this
  // filter.
  const args entry = With([](args& a) { a.IncludeEntrypoints = true; });
  // A package filter acts twice. It switches off the exclusions for framework-loaded trees,
  // migrations and generated code, and it requires the input's Package to contain "app" as a
  // substring, so "src/app/x" passes and an empty package fails.
  const args pkg = With([](args& a) { a.Package = "app"; });
  struct Case {
    // Printed when the expectation fails, since the loop below gives no other hint of which row it
    // was.
    std::string what;
    symInput in;
    // Filter texts are compared exactly. A Visibility of "Exported" or a Confidence of "HIGH"
    // matches no known value, so that part of the filter is ignored and the symbol passes.
    args filter;
    bool want;
  };
  // Takes the input by value, so editing it leaves the shared fn untouched for the rows that
  // follow.
  const auto set = [](symInput in, const std::function<void(symInput&)>& edit) {
    edit(in);
    return in;
  };
  // The accepted baseline: no rule excludes it and its confidence is "high". A row that sets one
  // flag on it and expects false therefore shows the effect of that flag. Its Package and Repo are
  // empty, which is why the plain fn fails the package and repo filters.
  const symInput fn = Input("app.Run", "function", "app/run.go", "go");
  // Kind matters for some names: render is excluded as a TypeScript method but kept as a function.
  // Variables are dropped unless the filter names a kind, so asking for "variable" brings them
  // back. A nested Python Meta needs an owner and a module before it: tags/models.Tag.Meta leaves
  // "models.Tag" before the last dot, which holds another dot, while tags/models.Meta leaves just
  // "models" and is kept.
  const std::vector<Case> cases = {
      {"plain function", fn, none, true},
      {"document", Input("README", "document", "README.md"), none, false},
      {"dunder", Input("app.Model.__repr__", "method", "app/m.py", "python"), none, false},
      {"five underscores", Input("app._____", "function", "app/m.py", "python"), none, false},
      {"four underscores", Input("app.____", "function", "app/m.py", "python"), none, true},
      {"model scope", Input("scope:active", "method", "app/user.rb", "ruby"), none, false},
      {"ruby hook", Input("User#initialize", "method", "app/user.rb", "ruby"), none, false},
      {"ruby framework method", Input("Types::User.authorized?", "method", "app/user.rb"), none, false},
      {"rails generator", Input("PluginGenerator", "class", "lib/generators/plugin/plugin_generator.rb"), none, false},
      {"generators tree outside ruby", Input("gen.Make", "function", "lib/generators/make.go", "go"), none, true},
      {"initialize outside ruby", Input("app.initialize", "function", "app/m.py", "python"), none, true},
      {"php magic", Input("App\\User::__toString", "method", "src/User.php"), none, false},
      {"c++ destructor", Input("src.ns::Buffer::~Buffer", "method", "src/buffer.cpp", "cpp"), none, false},
      {"c# finalizer", Input("Web.Identity.~Identity", "method", "Web/Identity.cs", "csharp"), none, false},
      {"php magic name elsewhere", Input("App::__toString", "method", "src/user.cpp"), none, true},
      {"python nested Meta", Input("tags/models.Tag.Meta", "class", "tags/models.py", "python"), none, false},
      {"python nested Config", Input("api/schemas.User.Config", "class", "api/schemas.py", "python"), none, false},
      {"python module-level Meta", Input("tags/models.Meta", "class", "tags/models.py", "python"), none, true},
      {"python nested other class", Input("tags/models.Tag.Cache", "class", "tags/models.py", "python"), none,
       true},
      {"variable", Input("app.x", "variable", "app/x.go"), none, false},
      {"variable asked for", Input("app.x", "variable", "app/x.go"), With([](args& a) { a.Kind = "variable"; }),
       true},
      {"migration tree", Input("AddUsers#change", "method", "db/migrate/1_add.rb"), none, false},
      {"scripts tree under a package filter",
       set(Input("app.tool", "function", "app/scripts/t.go"), [](symInput& i) { i.Package = "app"; }), pkg, true},
      {"ts tasks tree", Input("app.job", "function", "app/tasks/job.ts", "typescript"), none, false},
      {"go tasks tree", Input("app.job", "function", "app/tasks/job.go", "go"), none, true},
      {"python dev tree", Input("dev.tool", "function", "dev/tool.py", "python"), none, false},
      {"python docs tree", Input("docs.conf", "function", "x/docs/conf.py", "python"), none, false},
      {"python developer file", Input("developer.x", "function", "developer/x.py", "python"), none, true},
      {"generated", set(fn, [](symInput& i) { i.Generated = true; }), none, false},
      {"generated under a package filter", set(fn, [](symInput& i) {
         i.Generated = true;
         // Needed for the row to come out true: without a package containing "app" the filter
         // itself would reject the symbol, whatever became of the generated rule.
         i.Package = "app";
       }),
       pkg, true},
      {"test function", Input("app.TestParse", "function", "app/parse.go"), none, false},
      {"test function included", Input("app.TestParse", "function", "app/parse.go"), tests, true},
      {"test path", Input("app.helper", "function", "app/testdata/h.go"), none, false},
      {"python test_ function", Input("app.test_parse", "function", "app/p.py", "python"), none, false},
      {"main", Input("main.main", "function", "cmd/main.go"), none, false},
      {"main as entry point", Input("main.main", "function", "cmd/main.go"), entry, true},
      {"C# Main", Input("App.Program.Main", "method", "App/Program.cs", "csharp"), none, false},
      {"Main elsewhere", Input("app.Menu.Main", "method", "app/menu.go", "go"), none, true},
      {"entry points keep tests out", Input("app.TestParse", "function", "app/parse.go"), entry, false},
      {"entry points keep generated out", set(fn, [](symInput& i) { i.Generated = true; }), entry, false},
      {"override", set(fn, [](symInput& i) { i.Override = true; }), none, false},
      {"found by its type (a Scala implicit)", set(fn, [](symInput& i) { i.Implicit = true; }), none, false},
      {"registered by an annotation", set(fn, [](symInput& i) { i.Annotated = true; }), none, false},
      {"registered by an annotation, as entry point", set(fn, [](symInput& i) { i.Annotated = true; }), entry, true},
      {"android activity", set(fn, [](symInput& i) { i.AndroidComponent = "activity"; }), none, false},
      {"android activity as entry point", set(fn, [](symInput& i) { i.AndroidComponent = "activity"; }), entry, true},
      {"android other", set(fn, [](symInput& i) { i.AndroidComponent = "adapter"; }), none, true},
      {"swiftui app", set(fn, [](symInput& i) { i.IOSComponent = "swiftui_app"; }), none, false},
      {"spring component", set(fn, [](symInput& i) { i.SpringComponent = "service"; }), none, false},
      {"route handler", set(fn, [](symInput& i) { i.WebComponent = "route_handler"; }), none, false},
      {"react lifecycle", Input("app.View.render", "method", "app/v.tsx", "typescript"), none, false},
      {"render function", Input("app.render", "function", "app/v.tsx", "typescript"), none, true},
      {"python hook", Input("conf.post_fork", "function", "conf.py", "python"), none, false},
      {"rust name kept on purpose", Input("src/io._assert_kinds", "function", "src/io/mod.rs", "rust"), none, false},
      {"python private name", Input("app._helper", "function", "app/x.py", "python"), none, true},
      {"pytest hook", Input("contrib/pytest.pytest_configure", "function", "contrib/pytest.py", "python"), none, false},
      {"rails generator hook", Input("Gen.next_migration_number", "method", "lib/generators/gen.rb", "ruby"), none,
       false},
      {"cli command", set(fn, [](symInput& i) { i.CLICommand = true; }), none, false},
      {"cli command as entry point", set(fn, [](symInput& i) { i.CLICommand = true; }), entry, true},
      // Migrations that frameworks run by convention.
      {"laravel migration", Input("CreateUsers::up", "method", "database/migrations/2024_users.php"), none, false},
      {"ef core migration", Input("Db.Migrations.Init", "class", "Db/Migrations/20240101_Init.cs"), none, false},
      {"alembic revision", Input("versions.upgrade", "function", "alembic/versions/1a2b.py", "python"), none, false},
      {"versions tree elsewhere", Input("api.versions.list", "function", "api/versions/list.go"), none, true},
      {"archived migrations", Input("CreateWidgets#change", "method", "db/old_migrations/2019_w.rb", "ruby"), none,
       false},
      {"a migrations archive", Input("Init.up", "function", "db/migrations_archive/1.py", "python"), none, false},
      {"a file named after migrations", Input("app.run", "function", "app/old_migrations.py", "python"), none, true},
      // Test support a module's name announces, and benchmarks a harness
      // runs by their tree or name.
      {"test-support module", Input("support.helper", "function", "kotlinx-coroutines-test/common/src/H.kt", "kotlin"),
       none, false},
      {"testing support", Input("s.fake", "function", "libraries/apollo-testing-support/src/F.kt", "kotlin"), none,
       false},
      {"an A/B testing feature", Input("ab.assign", "function", "app/ab-testing/assign.kt", "kotlin"), none, true},
      {"contest is no test", Input("c.score", "function", "app/contest-app/s.go", "go"), none, true},
      {"jmh source set", Input("bench.Parse.run", "method", "core/src/jmh/java/Parse.java", "java"), none, false},
      {"benchmark class", Input("io.JsonParseBenchmark", "class", "src/main/java/io/JsonParseBenchmark.java", "java"),
       none, false},
      {"rust bench function", Input("benches.bench_parse", "function", "src/parse.rs", "rust"), none, false},
      {"benchmark as entry point", Input("io.JsonParseBenchmark", "class", "src/io/B.java", "java"), entry, true},
      {"benchmarking code elsewhere", Input("app.benchmarker", "function", "app/bench.go", "go"), none, true},
      // What Next.js calls by its exported name.
      {"next segment export", Input("app.generateMetadata", "function", "app/blog/page.tsx", "typescript"), none,
       false},
      {"next middleware", Input("src.middleware", "function", "src/middleware.ts", "typescript"), none, false},
      {"middleware elsewhere", Input("lib.middleware", "function", "lib/compose.ts", "typescript"), none, true},
      {"next page component", set(Input("app/blog.Page", "function", "app/blog/page.tsx", "typescript"),
                                  [](symInput& i) { i.Exported = true; }),
       none, false},
      {"page file outside a router", set(Input("ui.Page", "function", "ui/page.tsx", "typescript"),
                                         [](symInput& i) { i.Exported = true; }),
       none, true},
      {"kind filter", fn, With([](args& a) { a.Kind = "method"; }), false},
      {"package substring", set(fn, [](symInput& i) { i.Package = "src/app/x"; }), pkg, true},
      {"package missing", fn, pkg, false},
      {"repo filter", set(fn, [](symInput& i) { i.Repo = "svc"; }), With([](args& a) { a.Repo = "svc"; }), true},
      {"other repo", fn, With([](args& a) { a.Repo = "svc"; }), false},
      {"unexported asked for", set(fn, [](symInput& i) { i.Exported = true; }),
       With([](args& a) { a.Visibility = "unexported"; }), false},
      {"exported asked for", fn, With([](args& a) { a.Visibility = "exported"; }), false},
      {"visibility in capitals", fn, With([](args& a) { a.Visibility = "Exported"; }), true},
      {"confidence", fn, With([](args& a) { a.Confidence = "medium"; }), false},
      {"confidence in capitals", fn, With([](args& a) { a.Confidence = "HIGH"; }), true},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure, so one run shows all
  // wrong rows.
  for (const Case& c : cases) EXPECT_EQ(isCandidate(c.in, c.filter), c.want) << c.what;
}

// The checks run from the strongest doubt down: compile-time use or an operator name, then outside
// bases, library API and Rails helpers, then JavaScript and TypeScript, and last the kind. An
// earlier check overrides a later one, so the flagged inputs use kinds that would otherwise score
// higher.
TEST(ConfidenceFor, ByLanguageKindAndOperatorName) {
  struct Case {
    symInput in;
    std::string want;
  };
  // A Rust function would be "high"; the flag alone brings it down to "low".
  symInput compileTime = Input("lib.expand", "function", "src/lib.rs", "rust");
  compileTime.CompileTime = true;
  // A TypeScript function reaches "medium" only when it has no WebComponent and is no object
  // member. This input and the next each break one of the two conditions.
  symInput component = Input("app.Button", "function", "app/b.tsx", "typescript");
  component.WebComponent = "react_component";
  symInput member = Input("app.obj.run", "function", "app/b.js", "javascript");
  member.ObjectMember = true;
  // A class would be "medium" by its kind, but the outside base is checked first.
  symInput outside = Input("App.Handlers.Ping", "class", "Handlers/Ping.cs", "csharp");
  outside.OutsideBase = true;
  // The two Rails helpers would be "medium" and "high" by kind, and are lowered by their .rb path
  // under app/helpers/. In the last pair, "operator+" begins with a letter and so is an ordinary
  // function name, while the bare "+" is an operator name.
  const std::vector<Case> cases = {
      {Input("app.Run", "function", "a.go", "go"), "high"},
      {Input("app.Run", "function", "a.ts", "typescript"), "medium"},
      {Input("app.A.run", "method", "a.ts", "typescript"), "low"},
      {Input("app.A", "class", "a.ts", "typescript"), "low"},
      {component, "low"},
      {member, "low"},
      {compileTime, "low"},
      {Input("app.S", "struct", "a.go"), "medium"},
      {Input("app.I", "interface", "a.go"), "medium"},
      {Input("App::A", "class", "a.rb", "ruby"), "medium"},
      {Input("app.T", "type", "a.go"), "low"},
      {Input("app.X", "", "a.go"), "low"},
      // Found by a framework, not named: a class of an outside type, a Rails
      // helper.
      {outside, "low"},
      {Input("AccountHelper", "interface", "app/helpers/account_helper.rb", "ruby"), "low"},
      {Input("AccountHelper#avatar", "function", "app/helpers/account_helper.rb", "ruby"), "low"},
      {Input("geo.operator+", "function", "geo.cpp", "cpp"), "high"},
      {Input("geo.+", "function", "geo.cpp", "cpp"), "low"},
  };
  for (const Case& c : cases) EXPECT_EQ(confidenceFor(c.in), c.want) << c.in.Name.view();
}

// Just the first character after the last separator counts, and a name without a separator is its
// own member, as with "+".
TEST(IsOperatorName, FirstCharacterOfTheMember) {
  struct Case {
    std::string name;
    bool want;
  };
  // The character is decoded from UTF-8 before it is judged, so the two-byte é and the three-byte
  // 名 count as letters and give false. The lone byte \xff is no valid UTF-8 and counts as a
  // non-letter. A digit is not a letter either, so 2fa gives true. An empty member, as in "Foo.",
  // gives false before anything is decoded.
  const std::vector<Case> cases = {
      {"Foo#<=>", true}, {"Foo#[]", true},    {"Vec.==", true},       {"x.2fa", true},
      {"Foo#|", true},   {"x.\xff", true},    {"Foo#run", false},     {"x._private", false},
      {"x.\xc3\xa9t\xc3\xa9", false},         {"x.\xe5\x90\x8d", false}, {"Foo.", false},
      {"+", true},       {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isOperatorName(c.name), c.want) << c.name;
}

TEST(Classify, ClassModeNoteAndClaimedOrder) {
  symInput isolated = Input("pkg.Alone", "function", "pkg/a.go");
  symInput user = Input("pkg.Caller", "function", "pkg/a.go");
  // Outgoing usage is what separates the two classes: with it an orphan is "unreferenced", without
  // it "isolated".
  user.UsageOut = true;
  user.Exported = true;
  user.Package = "pkg";
  symInput claimed = Input("pkg.Claimed", "function", "pkg/a.go");
  // Alike in kind and file to the isolated input, so its absence from the results comes from this
  // flag.
  claimed.Claimed = true;
  // The claimed input sits in the middle, so the results also show that the others keep their
  // input order around a skipped one.
  const std::vector<symInput> inputs = {user, claimed, isolated};
  // With nothing in the index or its sources no reference can be found, which leaves the flags on
  // the inputs to decide.
  const refIndex empty;
  const refSources none;

  const auto both = classify(inputs, empty, none, DefaultFilter());
  // ASSERT stops the test here on a wrong size, because the lines below index both elements.
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].Name, "pkg.Caller");
  EXPECT_EQ(both[0].Class, "unreferenced");
  EXPECT_EQ(both[0].Note, "exported — may be used outside this snapshot; verify before removal");
  EXPECT_EQ(both[0].Package, "pkg");
  EXPECT_EQ(both[1].Class, "isolated");
  EXPECT_TRUE(both[1].Note.empty());
  EXPECT_TRUE(both[1].UsageTracked());

  // Runs classify again with another mode and returns just the names, in input order.
  const auto mode = [&](const char* m) {
    std::vector<std::string> names;
    for (const Orphan& o : classify(inputs, empty, none, With([m](args& a) { a.Mode = m; }))) {
      names.push_back(o.Name.str());
    }
    return names;
  };
  EXPECT_EQ(mode("isolated"), std::vector<std::string>{"pkg.Alone"});
  EXPECT_EQ(mode("unreferenced"), std::vector<std::string>{"pkg.Caller"});
  // Modes are compared exactly. The capitalised text is neither "isolated" nor "unreferenced", so
  // nothing is filtered and both orphans come back, as under "both".
  EXPECT_EQ(mode("Isolated").size(), 2u);

  // A copy, because both is const and sortOrphans works in place. Input order has pkg.Caller
  // first, so the sort has to move pkg.Alone ahead of it.
  std::vector<Orphan> sorted = both;
  sortOrphans(sorted);
  EXPECT_EQ(sorted[0].Name, "pkg.Alone");  // empty package first
}

// The counts in one pass agree with the list and the candidates, filter
// by filter.
TEST(Summarize, CountsWhatClassifyLists) {
  auto store = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/tool.jsonl");
  // Must hold before the store is dereferenced on the next line.
  ASSERT_TRUE(store.ok());
  // Collected once for all filters: the inputs and the index do not depend on a filter, just the
  // judgement of them does.
  const collected c = collect(**store);
  // Covers both modes as well as the default, since mode is applied at a different step from the
  // other settings: it affects Total but not Candidates.
  const std::vector<args> filters = {
      DefaultFilter(),
      With([](args& a) { a.Mode = "isolated"; }),
      With([](args& a) { a.Mode = "unreferenced"; }),
      With([](args& a) { a.Visibility = "exported"; }),
      With([](args& a) { a.Confidence = "high"; }),
      With([](args& a) { a.Kind = "method"; }),
      With([](args& a) { a.IncludeTests = true; }),
  };
  for (size_t f = 0; f < filters.size(); ++f) {
    // Must be made with the same filter as the classify call below, which trusts these bits and
    // itself applies nothing of the filter but the mode.
    const std::vector<bool> candidate = candidates(c.inputs, filters[f]);
    const std::vector<Orphan> listed = classify(c, candidate, filters[f]);
    const Summary s = countOrphans(c, filters[f]);
    // Candidates are counted before claims, references and mode are looked at, so this number can
    // be larger than Total.
    EXPECT_EQ(s.Candidates, std::count(candidate.begin(), candidate.end(), true)) << f;
    EXPECT_EQ(s.Total, static_cast<int64_t>(listed.size())) << f;
    // Recounts from the list itself, giving figures that do not rely on countOrphans.
    const auto count = [&](auto pred) { return std::count_if(listed.begin(), listed.end(), pred); };
    // Each orphan adds to exactly one of High, Medium and Low, and to exactly one of Isolated and
    // Unreferenced, so either group sums to Total. Exported is a separate tally that overlaps
    // both.
    EXPECT_EQ(s.High, count([](const Orphan& o) { return o.Confidence == "high"; })) << f;
    EXPECT_EQ(s.Medium, count([](const Orphan& o) { return o.Confidence == "medium"; })) << f;
    EXPECT_EQ(s.Low, count([](const Orphan& o) { return o.Confidence == "low"; })) << f;
    EXPECT_EQ(s.Isolated, count([](const Orphan& o) { return o.Class == "isolated"; })) << f;
    EXPECT_EQ(s.Unreferenced, count([](const Orphan& o) { return o.Class == "unreferenced"; })) << f;
    EXPECT_EQ(s.Exported, count([](const Orphan& o) { return o.Exported; })) << f;
  }
}

// A function that calls only itself is still an orphan, since its own call is no reference by
// another symbol. The call does count as outgoing usage, which is why the class is "unreferenced"
// and not "isolated".
TEST(Detect, RecursiveFunctionIsUnreferenced) {
  facts::Store store;
  store.Add({testing::Sym("pkg.Loop", "function", "pkg/a.go", {{"calls", "pkg.Loop"}})});
  // Runs the full chain under DefaultFilter: collect, candidates, classify, then the sort.
  const auto orphans = Detect(store);
  ASSERT_EQ(orphans.size(), 1u);
  EXPECT_EQ(orphans[0].Class, "unreferenced");
  EXPECT_EQ(orphans[0].Confidence, "high");
}

}  // namespace
}  // namespace tarvo::orphans
