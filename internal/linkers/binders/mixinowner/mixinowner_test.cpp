/*
 * Checks the mixin-owner binder from two sides: its name helpers on their own, and the whole bind
 * over stores of Ruby facts. Small builders make the module, class, method and mixin facts;
 * BindOnce runs the stages over them and hands back the outcome together with the captured log;
 * Owned then flattens the facts of one name into text that a test can compare. The log and the
 * facts are checked side by side because they say different things: the log counts relations newly
 * appended, Owned shows the final state.
 */
#include "internal/linkers/binders/mixinowner/mixinowner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/facts/graph_testutil.h"
#include "internal/facts/store.h"
#include "internal/linkers/linktest/linktest.h"

namespace tarvo::binders::mixinowner {
namespace {

using facts::testing::F;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The kind "interface" together with the language "ruby" is what makes a symbol a module to the
// binder; ProjectionRules changes the language alone and the projection stops.
F RubyModule(std::string_view repo, std::string_view name) {
  return F("symbol", name, "lib/m.rb", repo).Prop("language", "ruby").Prop("symbol_kind", "interface");
}
F RubyClass(std::string_view repo, std::string_view name, std::string_view file = "app/c.rb") {
  return F("symbol", name, file, repo).Prop("language", "ruby").Prop("symbol_kind", "class");
}
F RubyMethod(std::string_view repo, std::string_view name) {
  return F("symbol", name, "lib/m.rb", repo).Prop("language", "ruby").Prop("symbol_kind", "method");
}
// The kind is a base::Value rather than text so that a test can also pass a number or an empty
// string, neither of which makes the fact a mixin.
F Mixin(std::string_view repo, std::string_view name, base::Value kind) {
  return F("dependency", name, "app/c.rb", repo).Prop("language", "ruby").Prop("mixin_kind", std::move(kind));
}

struct MixinRun {
  linktest::Outcome out;
  std::string log;
};

// Stderr is captured around the stage run alone, and the capture is ended before anything is
// checked. GoogleTest allows one stderr capture at a time, so calls must follow one another and
// not nest.
MixinRun BindOnce(const facts::Store& store) {
  linktest::Plugins plugins;
  plugins.binders = {std::make_shared<Binder>()};
  ::testing::internal::CaptureStderr();
  auto out = linktest::RunStages(store, plugins);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(out.ok()) << out.error().message();
  return MixinRun{std::move(*out), std::move(log)};
}

// The store built here ends with the call, so tests look at the result through the outcome's own
// store pointer.
MixinRun BindOnce(std::vector<facts::Fact> facts) {
  facts::Store store;
  store.Add(std::move(facts));
  return BindOnce(store);
}

// "repo: has_method targets in order | member=kind ..." of each fact of the name.
std::vector<std::string> Owned(const facts::Store& store, std::string_view name) {
  std::vector<std::string> out;
  // One line of text per fact, not per name: a reopened class or a name shared by two repositories
  // gives several entries, and the tests rely on their order.
  for (const facts::Fact& f : store.ByName(name)) {
    std::string s = f.repo.str() + ":";
    for (const facts::Relation& r : f.Rels()) {
      // Relations are printed in stored order, unsorted, so an expectation also pins where the
      // binder appended its own.
      if (r.kind == "has_method") s += " " + r.target.str();
    }
    s += " |";
    // The property may be held as a string map or as a general value map; both print alike, so
    // expectations don't depend on the form. In the second form each value must be text, because
    // as_string() is dereferenced. A fact without the property ends at the bar, as in "app: |".
    const base::Value& prop = f.PropAny("mixin_members");
    if (const base::StringMap* m = prop.as_string_map()) {
      for (const auto& [member, kind] : *m) s += " " + member.str() + "=" + kind.str();
    } else if (const base::ValueMap* m = prop.as_map()) {
      for (const auto& [member, kind] : *m) s += " " + member.str() + "=" + kind.as_string()->str();
    }
    out.push_back(s);
  }
  return out;
}

TEST(MixinOwner, ProjectsConcernMembersOntoTheIncluderAndASecondRunAddsNothing) {
  auto fixture = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/concerns.jsonl");
  ASSERT_TRUE(fixture.ok()) << fixture.error().message();
  MixinRun first = BindOnce(**fixture);
  // Auditing resolves to Admin::Auditing from inside Admin, and its singleton
  // method comes along; Comparable is a library module the store lacks.
  EXPECT_THAT(first.log, HasSubstr("[mixin-owner] 1 includer(s) own 3 projected member(s) through 3 mixin(s); "
                                   "1 mixin(s) name no module fact\n"));
  const std::vector<std::string> want = {
      "shop: Admin::Auditing.log_access Authentication#current_user Authentication#sign_in |"
      " Admin::Auditing.log_access=extend Authentication#current_user=include Authentication#sign_in=include"};
  // The class's own index method is absent here although the graph lists it below: Owned reads the
  // relations stored on the fact, not the graph's edges.
  EXPECT_EQ(Owned(*first.out.store, "Admin::UsersController"), want);
  ASSERT_NE(first.out.graph, nullptr);
  std::vector<std::string> methods;
  for (const facts::Edge& e : first.out.graph->ForwardEdges("Admin::UsersController")) {
    if (e.rel_kind == "has_method") methods.push_back(e.target.str());
  }
  // The graph's own method edge and the projected ones, side by side.
  EXPECT_THAT(methods, ElementsAre("Admin::Auditing.log_access", "Admin::UsersController#index",
                                   "Authentication#current_user", "Authentication#sign_in"));

  // Append mode binds the kept facts again: same prop, no second relation.
  MixinRun second = BindOnce(*first.out.store);
  // The count falls from 3 to 0 because the relations are already on the fact, while the includer
  // and its 3 mixins are still counted.
  EXPECT_THAT(second.log, HasSubstr("[mixin-owner] 1 includer(s) own 0 projected member(s) through 3 mixin(s); "
                                    "1 mixin(s) name no module fact\n"));
  EXPECT_EQ(Owned(*second.out.store, "Admin::UsersController"), want);
}

TEST(MixinOwner, HelpersFollowRubyNaming) {
  struct OwnerCase {
    std::string_view name, owner;
  };
  // "A#b.c" shows why the order of separators matters: cutting at the last "." first would give
  // "A#b" instead of "A".
  for (const OwnerCase& c : std::vector<OwnerCase>{
           {"Authentication#sign_in", "Authentication"},
           {"A::B.helper", "A::B"},
           {"app/models.helper", "app/models"},
           {"A#b.c", "A"},  // "#" first
           {"A.b::C", ""},  // a "::" after the last "." is no singleton method
           {"#x", ""},      // nothing before the separator
           {".x", ""},
           {"Plain", ""},
       }) {
    EXPECT_EQ(memberOwner(c.name), c.owner) << c.name;
  }

  struct SplitCase {
    std::string_view name, includer, module;
  };
  // The first arrow splits, so "A -> B -> C" leaves "B -> C" as the module text. The spaces around
  // the arrow are part of the separator, hence "User->Taggable" gives two empty texts, while an
  // empty includer still keeps its module.
  for (const SplitCase& c : std::vector<SplitCase>{
           {"User -> Taggable", "User", "Taggable"},
           {"  User  ->  ::Taggable ", "User", "::Taggable"},
           {"A -> B -> C", "A", "B -> C"},
           {"User->Taggable", "", ""},
           {"User", "", ""},
           {" -> Taggable", "", "Taggable"},
       }) {
    const auto [includer, module] = splitMixin(c.name);
    EXPECT_EQ(includer, c.includer) << c.name;
    EXPECT_EQ(module, c.module) << c.name;
  }

  // "Admin::Users" is left out on purpose of the lookup: "Helpers" still resolves through it, so
  // an enclosing scope need not itself be a module in the set.
  const ModuleSet modules = {"Authentication", "Admin::Authentication", "Admin::Users::Helpers", "Admin"};
  struct ResolveCase {
    std::string_view text, includer, want;
  };
  // "Users::Helpers" from "Admin::Other" misses as "Admin::Other::Users::Helpers" and then matches
  // one scope further out as "Admin::Users::Helpers". The includer itself is the innermost scope,
  // which is how "Helpers" is found from "Admin::Users".
  for (const ResolveCase& c : std::vector<ResolveCase>{
           {"Authentication", "Admin::UsersController", "Admin::Authentication"},  // shadows the top level
           {"Authentication", "UsersController", "Authentication"},
           {"::Authentication", "Admin::UsersController", "Authentication"},  // top level only
           {"::Helpers", "Admin::Users", ""},
           {"Helpers", "Admin::Users", "Admin::Users::Helpers"},
           {"Users::Helpers", "Admin::Other", "Admin::Users::Helpers"},
           {"Comparable", "Admin::UsersController", ""},
           {"Authentication", "", "Authentication"},
       }) {
    EXPECT_EQ(resolveLexically(c.text, c.includer, modules), c.want) << c.text << " from " << c.includer;
  }
}

TEST(MixinOwner, ProjectionRules) {
  MixinRun run = BindOnce({
      RubyModule("app", "Trackable"),
      RubyMethod("app", "Trackable#track"),
      RubyMethod("app", "Trackable.config"),
      RubyModule("app", "Sorting"),
      RubyMethod("app", "Sorting#sort_key"),
      // Included first, extended later: the first mixin decides the kind.
      RubyClass("app", "Order").Rel("has_method", "Trackable#track"),
      Mixin("app", "Order -> Trackable", "include"),
      Mixin("app", "Order -> Trackable", "extend"),
      // A reopened class: both facts own the members.
      RubyClass("app", "Invoice", "app/invoice.rb"),
      RubyClass("app", "Invoice", "app/invoice_print.rb"),
      Mixin("app", "Invoice -> Sorting", "prepend"),
      // A module whose language is not Ruby is no module; a non-text kind is no mixin.
      F("symbol", "Widget", "w.ts", "app").Prop("language", "typescript").Prop("symbol_kind", "interface"),
      RubyMethod("app", "Widget#draw"),
      RubyClass("app", "Cart"),
      Mixin("app", "Cart -> Widget", "include"),
      Mixin("app", "Cart -> Sorting", 1),
  });
  // Members are counted per fact and only when newly appended: Order gains Trackable.config (1)
  // and the two Invoice facts gain Sorting#sort_key each (2), making 3. The mixins are Order's
  // two, Invoice's one and Cart's Widget; Cart's numeric kind is left out, and Widget is the one
  // naming no module.
  EXPECT_THAT(run.log, HasSubstr("[mixin-owner] 2 includer(s) own 3 projected member(s) through 4 mixin(s); "
                                 "1 mixin(s) name no module fact\n"));
  // The relation Order already had is not appended again.
  EXPECT_THAT(Owned(*run.out.store, "Order"), ElementsAre("app: Trackable#track Trackable.config |"
                                                          " Trackable#track=include Trackable.config=include"));
  EXPECT_THAT(Owned(*run.out.store, "Invoice"), ElementsAre("app: Sorting#sort_key | Sorting#sort_key=prepend",
                                                            "app: Sorting#sort_key | Sorting#sort_key=prepend"));
  EXPECT_THAT(Owned(*run.out.store, "Cart"), ElementsAre("app: |"));
}

TEST(MixinOwner, IncludersAreOneRepositorysWhileModulesResolveAcrossTheStore) {
  // The gem repository defines the module; only web mixes it into its
  // Account, so billing's Account of the same name stays as it was.
  MixinRun run = BindOnce({
      RubyModule("gem", "Auditable"),
      RubyMethod("gem", "Auditable#audit"),
      RubyClass("web", "Account"),
      RubyClass("billing", "Account"),
      Mixin("web", "Account -> Auditable", "include"),
  });
  // One includer, not two: the name Account alone is not enough, the repository of the mixin fact
  // has to match as well.
  EXPECT_THAT(run.log, HasSubstr("[mixin-owner] 1 includer(s) own 1 projected member(s) through 1 mixin(s)"));
  EXPECT_THAT(Owned(*run.out.store, "Account"),
              ElementsAre("web: Auditable#audit | Auditable#audit=include", "billing: |"));
}

// The projections and what each fact lacks are worked out on the workers:
// an includer among hundreds, its facts far apart in the store, owns what it
// owns alone.
TEST(MixinOwner, ProjectionsWorkedOutApartOwnAsAlone) {
  // Sorting#track and Trackable#track share a short name. Both must be owned, since members are
  // told apart by their full names.
  const auto modules = [] {
    return std::vector<facts::Fact>{RubyModule("app", "Trackable"), RubyMethod("app", "Trackable#track"),
                                    RubyMethod("app", "Trackable.config"), RubyModule("app", "Sorting"),
                                    RubyMethod("app", "Sorting#sort_key"), RubyMethod("app", "Sorting#track")};
  };
  // The first class fact already has one of the four members and the reopened one has none, so the
  // two facts lack different sets and each must be worked out separately.
  const auto includer = [](const std::string& name) {
    return std::vector<facts::Fact>{RubyClass("app", name).Rel("has_method", "Trackable#track"),
                                    Mixin("app", name + " -> Sorting", "prepend"),
                                    Mixin("app", name + " -> Trackable", "include"),
                                    RubyClass("app", name, "app/reopened.rb")};
  };
  // The includer bound by itself is the reference that the crowded store is compared with.
  std::vector<facts::Fact> alone = modules();
  for (facts::Fact& f : includer("Order")) alone.push_back(std::move(f));
  const MixinRun one = BindOnce(alone);

  std::vector<facts::Fact> many = modules();
  for (int i = 0; i < 300; ++i) {
    for (facts::Fact& f : includer(i == 150 ? "Order" : "C" + std::to_string(i))) {
      many.push_back(std::move(f));
      // Twenty unrelated facts follow each includer fact, so the two class facts of one includer
      // lie 63 positions apart. Multiplying by 100 keeps the filler names of different includers
      // distinct, as k stays below 20.
      for (int k = 0; k < 20; ++k) many.push_back(F("file_ref", "fill" + std::to_string(i * 100 + k), "x.rb", "app"));
    }
  }
  const MixinRun all = BindOnce(many);
  // Each includer gains 3 members on its first fact and 4 on the reopened one, so 300 times 7 is
  // 2100; two mixins each make 600.
  EXPECT_THAT(all.log, HasSubstr("[mixin-owner] 300 includer(s) own 2100 projected member(s) through 600 mixin(s)"));
  EXPECT_EQ(Owned(*all.out.store, "Order"), Owned(*one.out.store, "Order"));
  // On the first fact the relation it already had stays in front and the other three follow; the
  // reopened fact shows the order when all four are appended. The property names all four members
  // on both facts, including the one that needed no new relation.
  EXPECT_THAT(Owned(*one.out.store, "Order"),
              ElementsAre("app: Trackable#track Sorting#sort_key Sorting#track Trackable.config | Sorting#sort_key=prepend "
                          "Sorting#track=prepend Trackable#track=include Trackable.config=include",
                          "app: Sorting#sort_key Sorting#track Trackable#track Trackable.config | Sorting#sort_key=prepend "
                          "Sorting#track=prepend Trackable#track=include Trackable.config=include"));
  // The printed text never contains the includer's name, so another includer of the same shape
  // must compare equal.
  EXPECT_EQ(Owned(*all.out.store, "C7"), Owned(*one.out.store, "Order"));
}

TEST(MixinOwner, LogsWhenNothingIsProjected) {
  struct Case {
    std::string_view what;
    std::vector<facts::Fact> facts;
    std::string log;  // empty: no line of this binder at all
  };
  // "C ->" lacks the space after the arrow, so it splits into two empty texts: it is among the 2
  // mixins but not the 1 naming no module. In the last case the module exists, yet the empty kind
  // keeps the fact from counting as a mixin, so nothing is logged.
  const std::vector<Case> cases = {
      {"no mixins", {RubyModule("a", "M"), RubyMethod("a", "M#x"), RubyClass("a", "C")}, ""},
      // A malformed name counts as a mixin, not as one naming no module.
      {"unresolved and malformed",
       {RubyClass("a", "C"), Mixin("a", "C -> ActiveModel::Validations", "include"), Mixin("a", "C ->", "include")},
       "[mixin-owner] 2 mixin(s), 1 naming no module fact, nothing projected\n"},
      {"empty kind", {RubyModule("a", "M"), RubyClass("a", "C"), Mixin("a", "C -> M", "")}, ""},
  };
  for (const Case& c : cases) {
    MixinRun run = BindOnce(c.facts);
    // Silence needs its own check, because every text contains the empty string and HasSubstr
    // would pass whatever was logged.
    if (c.log.empty()) {
      EXPECT_THAT(run.log, Not(HasSubstr("[mixin-owner]"))) << c.what;
    } else {
      EXPECT_THAT(run.log, HasSubstr(c.log)) << c.what;
    }
    // Each case holds exactly one fact named C, in repository "a", and it must come out with no
    // has_method relation and no member listed.
    EXPECT_THAT(Owned(*run.out.store, "C"), ElementsAre("a: |")) << c.what;
  }
}

}  // namespace
}  // namespace tarvo::binders::mixinowner
