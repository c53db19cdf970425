/*
 * Runs the binder as the only one in linktest::RunStages and inspects the store, graph and log
 * that come out. Bindings and Coverage turn the resulting facts into short strings, so that a
 * whole outcome is compared with a literal list. The member table is also tested on its own, by
 * calling membersByFile on a store without running any stage.
 */
#include "internal/linkers/binders/stimulusresolver/stimulusresolver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/facts/graph_testutil.h"
#include "internal/facts/store.h"
#include "internal/linkers/linktest/linktest.h"

namespace tarvo::binders::stimulusresolver {
namespace {

using facts::testing::F;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

struct StimulusRun {
  linktest::Outcome out;
  std::string log;
};

// The given store is const and the outcome is read from out.store, so a second run must be given
// the first run's out.store to work on its output.
StimulusRun BindOnce(const facts::Store& store) {
  linktest::Plugins plugins;
  plugins.binders = {std::make_shared<Binder>()};
  ::testing::internal::CaptureStderr();
  auto out = linktest::RunStages(store, plugins);
  // The capture is ended before the outcome is checked, so a failure message is not swallowed by
  // it.
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(out.ok()) << out.error().message();
  return StimulusRun{std::move(*out), std::move(log)};
}

StimulusRun BindOnce(std::vector<facts::Fact> facts) {
  facts::Store store;
  store.Add(std::move(facts));
  return BindOnce(store);
}

// A missing value or one that is no number gives -1, which keeps it apart from a real count of 0.
// A float is cut to a whole number.
int64_t Count(const base::Value* v) {
  if (v == nullptr) return -1;
  if (const int64_t* i = v->as_int()) return *i;
  if (const double* d = v->as_float()) return static_cast<int64_t>(*d);
  return -1;
}

// "repo file detected/resolved/unresolved macros [misses=N]" per coverage fact.
std::vector<std::string> Coverage(const facts::Store& store) {
  std::vector<std::string> out;
  for (const facts::Fact& f : store.ByKind("extraction")) {
    if (f.name != "stimulus:actions") continue;
    std::string s = f.repo.str() + " " + f.file.str() + " " + f.PropString("extractor").str() + "/" +
                    f.PropString("language").str();
    // The counts are read only from a list with exactly one map in it. Any other shape leaves them
    // out of the string, and the comparison with the expected text fails.
    if (const base::ValueList* l = f.PropAny("edge_coverage").as_list(); l != nullptr && l->size() == 1) {
      const base::ValueMap* m = (*l)[0].as_map();
      if (m != nullptr) {
        const base::Value* type = m->find("edge_type");
        s += " " + (type != nullptr && type->as_string() ? type->as_string()->str() : std::string("?")) + " " +
             std::to_string(Count(m->find("detected"))) + "/" + std::to_string(Count(m->find("resolved"))) + "/" +
             std::to_string(Count(m->find("unresolved")));
      }
    }
    s += " " + f.PropString("unresolved_macros").str();
    // The property's presence is tested, not its value: a repository without misses is expected to
    // lack it altogether.
    if (f.Prop("bindings_with_misses") != nullptr)
      s += " misses=" + std::to_string(Count(f.Prop("bindings_with_misses")));
    out.push_back(s);
  }
  return out;
}

// "calls targets | unresolved" of the binding facts, in store order.
std::vector<std::string> Bindings(const facts::Store& store) {
  std::vector<std::string> out;
  for (const facts::Fact& f : store.ByKind("dependency")) {
    if (f.PropString("framework") != "stimulus") continue;
    std::string s = f.repo.str() + " " + f.name.str() + ":";
    for (const facts::Relation& r : f.Rels()) {
      if (r.kind == "calls") s += " " + r.target.str();
    }
    // The " | " part appears whenever the mark exists, even an empty one, so a mark that should
    // have been removed is seen.
    if (f.Prop("stimulus_unresolved") != nullptr) s += " | " + f.PropString("stimulus_unresolved").str();
    out.push_back(s);
  }
  return out;
}

TEST(StimulusResolver, BindsHandlersPerRepositoryAndASecondRunChangesNothing) {
  auto fixture = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/bindings.jsonl");
  ASSERT_TRUE(fixture.ok()) << fixture.error().message();
  StimulusRun first = BindOnce(**fixture);
  // The three new edges are greet and reset in shop and add in tools/admin.
  EXPECT_THAT(first.log, HasSubstr("[binder:stimulus-resolver] bound 3 Stimulus handler edge(s)\n"));
  // shop's earlier mark is gone now that reset resolves; admin's hello
  // binding finds no members in its own repository, though shop has the file.
  const std::vector<std::string> bindings = {
      "shop stimulus-binding: app/views/home/index.html.erb -> hello:"
      " shop/app/javascript/controllers.HelloController.greet shop/app/javascript/controllers.HelloController.reset",
      "tools/admin stimulus-binding: app/views/orders/index.html.erb -> cart:"
      " tools/admin/app/frontend/controllers.CartController.add | remove",
      "tools/admin stimulus-binding: app/views/orders/index.html.erb -> hello: | greet",
      "tools/admin stimulus-binding: app/views/orders/index.html.erb -> orders--list-item:",
  };
  EXPECT_EQ(Bindings(*first.out.store), bindings);
  // tools/admin has three handlers: add resolves, while remove and greet do not, and these belong
  // to two bindings, hence 3/1/2 and misses=2. The orders--list-item binding shows neither a call
  // nor a mark and takes no part in the counts. The fact's file is the last part of the label,
  // "admin".
  const std::vector<std::string> coverage = {
      "shop shop stimulus/stimulus stimulus_handler 2/2/0 unresolved_handler=0",
      "tools/admin admin stimulus/stimulus stimulus_handler 3/1/2 unresolved_handler=2 misses=2",
  };
  EXPECT_EQ(Coverage(*first.out.store), coverage);
  ASSERT_NE(first.out.graph, nullptr);
  // The relations must also reach the graph, where the binding is found by its fact name.
  EXPECT_THAT(first.out.graph->ForwardEdges("stimulus-binding: app/views/home/index.html.erb -> hello"),
              Not(IsEmpty()));

  // Append mode binds the kept facts again.
  StimulusRun second = BindOnce(*first.out.store);
  // Each resolved member already has its relation, so nothing is appended and no line is logged.
  // The coverage below is still the same, because handlers that were bound earlier count as
  // resolved again.
  EXPECT_THAT(second.log, Not(HasSubstr("[binder:stimulus-resolver]")));
  EXPECT_EQ(Bindings(*second.out.store), bindings);
  EXPECT_EQ(Coverage(*second.out.store), coverage);
}

// The repository comes first here but last in F. The receiver is what makes the symbol a class
// member for the table.
F Member(std::string_view repo, std::string_view name, std::string_view file) {
  return F("symbol", name, file, repo).Prop("receiver", "C").Prop("symbol_kind", "method");
}

TEST(StimulusResolver, MemberTableTakesClassMembersOfControllerFiles) {
  facts::Store store;
  // The rows differ in one condition at a time: suffix of the file, label prefix, receiver, or
  // file missing. The last "webx" row has an empty label, so its path must come through unchanged.
  store.Add({
      Member("web", "c.A.greet", "web/app/javascript/controllers/a_controller.js"),  // label prefix removed
      Member("web", "c.A.greet", "web/app/javascript/controllers/a_controller.js"),  // the same symbol again
      Member("web", "c.B.greet", "app/b_controller.ts"),
      Member("web", "c.B.Other.greet", "app/b_controller.ts"),  // a second "greet" of b: ambiguous
      Member("web", "c.B.save", "app/b_controller.ts"),
      Member("web", "c.D.run", "app/d_controller.rb"),  // not a Stimulus controller file
      Member("web", "c.E.run", "app/e.js"),
      Member("", "c.F.run", "webx/f_controller.js"),  // no label: nothing to remove
      F("symbol", "c.G.run", "app/g_controller.js", "web").Prop("symbol_kind", "method"),  // no receiver
      F("symbol", "c.H.run", "app/h_controller.js", "web").Prop("receiver", 3),            // receiver of a wrong type
      Member("web", "c.I.run", ""),
  });
  std::vector<std::string> got;
  for (const auto& [key, members] : membersByFile(store)) {
    for (const auto& [short_name, symbol] : members) {
      std::string k = key;
      // The key joins repository and path with a NUL character, which is replaced in a copy so
      // that the expected strings can be written and printed.
      k[k.find('\0')] = '|';
      got.push_back(k + " " + short_name + "=" + symbol);
    }
  }
  // Both containers are unordered, so the entries are compared in any order. "greet=" with nothing
  // after it is the ambiguous name of b_controller.ts, while save in the same file is unaffected.
  // The member of a_controller.js that was added twice gives one entry.
  EXPECT_THAT(got, UnorderedElementsAre("web|app/javascript/controllers/a_controller.js greet=c.A.greet",
                                        "web|app/b_controller.ts greet=", "web|app/b_controller.ts save=c.B.save",
                                        "|webx/f_controller.js run=c.F.run"));
}

TEST(StimulusResolver, UnresolvableBindings) {
  // Stands for the coverage of an earlier run. If it were kept, Coverage would list one entry too
  // many in the cases that include it.
  const facts::Fact stale = F("extraction", "stimulus:actions", "web", "web").Prop("extractor", "stimulus");
  // The binding has no "depends_on" and carries an old mark. The cases use it as it is or change a
  // copy of it.
  F binding = F("dependency", "stimulus-binding: v.erb -> hello", "v.erb", "web")
                  .Prop("framework", "stimulus")
                  .Prop("stimulus_handlers", "greet")
                  .Prop("stimulus_unresolved", "old");
  struct Case {
    std::string what;
    std::vector<facts::Fact> facts;
    std::vector<std::string> bindings;
    std::vector<std::string> coverage;
  };
  // In the second case the member greet exists, but the binding names no file to look in, so it
  // counts as 1/0/1. In the third the file is found but has only wave. Its text "  greet\tzap "
  // also tries leading, inner and trailing white space: two names, both missed, in one binding,
  // hence 2/0/2 and misses=1.
  const std::vector<Case> cases = {
      // Without any controller member nothing is bound or counted, yet the
      // earlier coverage and the earlier mark go.
      {"no members", {stale, binding}, {"web stimulus-binding: v.erb -> hello:"}, {}},
      {"no depends_on",
       {stale, Member("web", "c.Hello.greet", "app/hello_controller.js"), binding},
       {"web stimulus-binding: v.erb -> hello: | greet"},
       {"web web stimulus/stimulus stimulus_handler 1/0/1 unresolved_handler=1 misses=1"}},
      {"a controller without that member",
       {Member("web", "c.Hello.wave", "app/hello_controller.js"),
        F(binding).Prop("stimulus_handlers", "  greet\tzap ").Rel("depends_on", "app/hello_controller.js")},
       {"web stimulus-binding: v.erb -> hello: | greet zap"},
       {"web web stimulus/stimulus stimulus_handler 2/0/2 unresolved_handler=2 misses=1"}},
  };
  for (const Case& c : cases) {
    StimulusRun run = BindOnce(c.facts);
    EXPECT_EQ(Bindings(*run.out.store), c.bindings) << c.what;
    EXPECT_EQ(Coverage(*run.out.store), c.coverage) << c.what;
    // No case binds a handler, so the binder must not log, even where it does write coverage.
    EXPECT_THAT(run.log, Not(HasSubstr("[binder:stimulus-resolver]"))) << c.what;
  }
}

}  // namespace
}  // namespace tarvo::binders::stimulusresolver
