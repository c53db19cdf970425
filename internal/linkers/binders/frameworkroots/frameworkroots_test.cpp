#include "internal/linkers/binders/frameworkroots/frameworkroots.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/facts/graph_testutil.h"
#include "internal/facts/store.h"
#include "internal/linkers/linktest/linktest.h"

namespace tarvo::binders::frameworkroots {
namespace {

using facts::testing::F;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

struct SplitCase {
  std::string name, owner, member;
  bool singleton;
};

TEST(FrameworkRootsNames, SplitMemberFindsTheOwnerOfInstanceAndSingletonMethods) {
  for (const SplitCase& c : {
           SplitCase{"Admin::UsersController#index", "Admin::UsersController", "index", false},
           SplitCase{"Billing::Rounding.clamp", "Billing::Rounding", "clamp", true},
           SplitCase{"Widget.build#call", "Widget.build", "call", false},  // the last "#" decides
           SplitCase{"app/models.helper", "app/models", "helper", true},   // a top-level method
           SplitCase{"lib.Foo::Bar", "", "", false},                       // a namespace after the dot
           SplitCase{"#index", "", "", false},
           SplitCase{".hidden", "", "", false},
           SplitCase{"Plain", "", "", false},
       }) {
    const member m = splitMember(c.name);
    EXPECT_EQ(m.owner, c.owner) << c.name;
    EXPECT_EQ(m.name, c.member) << c.name;
    EXPECT_EQ(m.singleton, c.singleton) << c.name;
  }
}

// "root=..." or "reached_from=..." (or "-") of each Ruby symbol, keyed by
// "repo name"; every fact of a repeated name is listed.
std::multimap<std::string, std::string> Marks(const facts::Store& store) {
  std::multimap<std::string, std::string> out;
  for (const facts::Fact& f : store.ByKind("symbol")) {
    std::string mark = "-";
    if (!f.PropString("root").empty()) mark = "root=" + f.PropString("root").str();
    if (!f.PropString("reached_from").empty()) {
      mark = (mark == "-" ? "" : mark + " ") + "reached_from=" + f.PropString("reached_from").str();
    }
    out.emplace(f.repo.str() + " " + f.name.str(), mark);
  }
  return out;
}

// "file name root handled_by..." of each route.
std::vector<std::string> Routes(const facts::Store& store) {
  std::vector<std::string> out;
  for (const facts::Fact& f : store.ByKind("route")) {
    std::string s = f.file.str() + " " + f.name.str() + " root=" + f.PropString("root").str();
    for (const facts::Relation& r : f.Rels()) {
      if (r.kind == "handled_by") s += " handled_by>" + r.target.str();
    }
    out.push_back(s);
  }
  return out;
}

struct Bound {
  linktest::Outcome outcome;
  std::string log;
};

Bound RunOver(const facts::Store& store) {
  linktest::Plugins plugins;
  plugins.binders = {std::make_shared<Binder>()};
  ::testing::internal::CaptureStderr();
  auto out = linktest::RunStages(store, plugins);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(out.ok()) << out.error().message();
  return {std::move(*out), std::move(log)};
}

std::shared_ptr<facts::Store> Fixture(const std::string& name) {
  auto store = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/" + name);
  EXPECT_TRUE(store.ok()) << store.error().message();
  return *store;
}

TEST(FrameworkRoots, MarksEachMechanismsRootsAndWhatTheyReach) {
  const Bound run = RunOver(*Fixture("rails.jsonl"));
  EXPECT_THAT(run.log,
              HasSubstr("[framework-roots] 16 root(s) (route 1, job 5, mailer 1, hook 4, task 1, callback 4); 1 route "
                        "handler(s) name no known action; 3 symbol(s) reached, 4 method(s) unreached\n"));

  const std::multimap<std::string, std::string> want = {
      {"shop ApplicationController", "-"},
      // Named by a before_action in a class with a superclass.
      {"shop ApplicationController#authenticate_user!", "root=callback"},
      {"shop UsersController", "-"},
      // A root that calls itself and another root carries no reached_from.
      {"shop UsersController#index", "root=route"},
      // Its route handler is a class name, and a Grape route never roots.
      {"shop UsersController#show", "-"},
      {"shop UsersController#pundit_user", "root=hook"},
      {"shop UsersController#load_user", "reached_from=route"},
      // The reopened class's last fact decides which names it holds.
      {"shop ReportsController", "-"},
      {"shop ReportsController", "-"},
      {"shop ReportsController#old_filter", "-"},
      {"shop ReportsController#new_filter", "root=callback"},
      {"shop InvoiceJob", "-"},
      {"shop InvoiceJob#perform", "root=job"},  // ApplicationJob is not defined here
      {"shop SyncWorker", "-"},
      {"shop SyncWorker#perform", "root=job"},  // includes Sidekiq::Job
      {"shop BaseJob", "-"},
      {"shop ChildJob", "-"},
      {"shop ChildJob#perform", "root=job"},  // an ancestor is a job
      {"shop UserMailer", "-"},
      {"shop UserMailer#welcome", "root=mailer"},
      {"shop UserMailer#set_greeting", "root=callback"},  // private, but named by a before_action
      {"shop UserMailer#footer", "-"},
      {"shop ChatChannel", "-"},
      {"shop ChatChannel#subscribed", "root=hook"},
      // Reached through a dependency fact whose source is the hook.
      {"shop ChatChannel#speak", "reached_from=hook"},
      {"shop Scim::UsersController", "-"},
      {"shop Scim::UsersController#storage_scope", "root=hook"},
      {"shop Scim::AdminUsersController", "-"},
      {"shop Scim::AdminUsersController#storage_class", "root=hook"},  // inherited from its parent
      {"shop CreateUsers", "-"},
      {"shop CreateUsers#change", "root=task"},
      // A plain class: named, but not bound to a framework.
      {"shop Billing::Ledger", "-"},
      {"shop Billing::Ledger#post", "reached_from=job,route"},
      {"shop Billing::Ledger#unused", "-"},
      {"shop Billing::Ledger.open", "-"},
      // A superclass cycle ends the chain walk, and what one class of the
      // cycle brings (CycleB's Sidekiq::Job) holds for all of them and for
      // a subclass.
      {"shop CycleA", "-"},
      {"shop CycleB", "-"},
      {"shop CycleA#perform", "root=job"},
      {"shop CycleA#tick", "root=callback"},
      {"shop CycleC", "-"},
      {"shop CycleC#perform", "root=job"},
  };
  EXPECT_EQ(Marks(*run.outcome.store), want);

  const std::vector<std::string> routes = {
      "config/routes.rb /users root=route handled_by>UsersController#index",
      "config/routes/legacy.rb /users root=route handled_by>UsersController#index",
      "config/routes.rb /users/:id root=",
      "config/routes.rb /callback root=",
      "config/routes.rb /scoped root=",
      "config/routes.rb /health root=",
      "app/api/users.rb /api/users/:id root=",
  };
  EXPECT_EQ(Routes(*run.outcome.store), routes);

  // Append mode binds the same facts again: the same marks, no second relation.
  const Bound again = RunOver(*run.outcome.store);
  EXPECT_EQ(Marks(*again.outcome.store), want);
  EXPECT_EQ(Routes(*again.outcome.store), routes);
}

// An application that declares the acronym API names its controllers
// API::V1::...; the route's handled_by, written with the acronyms, finds
// the action where the handler's default inflection (Api::V1::...) would not.
// The edges are found a range of facts at a time: with the fixture's facts
// spread far apart, every root and mark comes out as in one pass.
TEST(FrameworkRoots, EdgesFoundInRangesMarkAsOnePass) {
  const Bound plain = RunOver(*Fixture("rails.jsonl"));
  const std::vector<facts::Fact> fixture = Fixture("rails.jsonl")->All();
  std::vector<facts::Fact> spread;
  for (size_t i = 0; i < fixture.size(); ++i) {
    spread.push_back(fixture[i]);
    for (int k = 0; k < 3000; ++k) {
      spread.push_back(F("symbol", "fill" + std::to_string(i) + "_" + std::to_string(k)).Repo("shop").File("x.ts")
                           .Prop("language", "typescript").Rel("calls", "save"));
    }
  }
  facts::Store store;
  store.Add(std::move(spread));
  const Bound run = RunOver(store);
  std::multimap<std::string, std::string> marks = Marks(*run.outcome.store);
  std::erase_if(marks, [](const auto& m) { return m.first.starts_with("shop fill"); });
  EXPECT_EQ(marks, Marks(*plain.outcome.store));
  EXPECT_EQ(Routes(*run.outcome.store), Routes(*plain.outcome.store));
  EXPECT_THAT(run.log, HasSubstr("[framework-roots] 16 root(s) (route 1, job 5, mailer 1, hook 4, task 1, callback 4)"));
}

TEST(FrameworkRoots, ARouteFindsItsActionAsTheRoutesReaderNamedIt) {
  facts::Store store;
  const auto ruby = [](std::string_view name, std::string_view kind) {
    return F("symbol", name).Repo("r").File("app/controllers/api/v1/users_controller.rb").Prop("language", "ruby")
        .Prop("symbol_kind", facts::Value(std::string(kind)));
  };
  store.Add({ruby("API::V1::UsersController", "class"), ruby("API::V1::UsersController#index", "method"),
             ruby("API::V1::UsersController#show", "method"),
             F("route", "/api/v1/users").Repo("r").File("config/routes.rb").Prop("framework", "rails")
                 .Prop("handler", "api/v1/users#index").Rel("handled_by", "API::V1::UsersController#index"),
             F("route", "/api/v1/users/:id").Repo("r").File("config/routes.rb").Prop("framework", "rails")
                 .Prop("handler", "api/v1/users#show")});
  const Bound run = RunOver(store);
  EXPECT_THAT(run.log, HasSubstr("1 route handler(s) name no known action"));
  const std::multimap<std::string, std::string> want = {
      {"r API::V1::UsersController", "-"},
      {"r API::V1::UsersController#index", "root=route"},
      {"r API::V1::UsersController#show", "-"},
  };
  EXPECT_EQ(Marks(*run.outcome.store), want);
}

TEST(FrameworkRoots, RepositoriesOfAClusterKeepTheirOwnRootsClassesAndCalls) {
  // Repository a holds the route and a job; b holds the action the route
  // names and a plain class of the job's name, later in the store.
  const Bound run = RunOver(*Fixture("cluster.jsonl"));
  EXPECT_THAT(run.log,
              HasSubstr("[framework-roots] 1 root(s) (route 0, job 1, mailer 0, hook 0, task 0, callback 0); 1 route "
                        "handler(s) name no known action; 1 symbol(s) reached, 3 method(s) unreached\n"));
  const std::multimap<std::string, std::string> want = {
      {"a InvoiceJob", "-"},
      {"a InvoiceJob#perform", "root=job"},
      {"a InvoiceJob#helper", "reached_from=job"},
      {"b UsersController", "-"},
      {"b UsersController#index", "-"},
      {"b InvoiceJob", "-"},
      {"b InvoiceJob#perform", "-"},
      {"b InvoiceJob#helper", "-"},
  };
  EXPECT_EQ(Marks(*run.outcome.store), want);
  EXPECT_EQ(Routes(*run.outcome.store), std::vector<std::string>{"a/config/routes.rb /users root="});
}

TEST(FrameworkRoots, StoresWithoutRubyRootsAreLeftAloneAndSilent) {
  Binder b;
  // No Ruby symbol at all: even a Rails route is left untouched.
  facts::Store store;
  store.Add({F("symbol", "UsersController#index").Repo("web").File("src/users.ts").Prop("language", "typescript"),
             F("route", "/users").Repo("web").File("config/routes.rb").Prop("framework", "rails")
                 .Prop("handler", "users#index")});
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(b.Bind(base::Context(), store).ok());
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), IsEmpty());
  for (const facts::Fact& f : store.All()) {
    EXPECT_EQ(f.Prop("root"), nullptr) << f.name.str();
    EXPECT_EQ(f.Prop("reached_from"), nullptr) << f.name.str();
    EXPECT_FALSE(f.HasRelation("handled_by", "UsersController#index")) << f.name.str();
  }

  // Ruby symbols but no root, and props of the wrong type read as absent:
  // a numeric component, a list superclass and a text `exported`.
  facts::Store ruby;
  ruby.Add({F("symbol", "UserMailer").Repo("r").File("app/mailers/m.rb").Prop("language", "ruby")
                .Prop("symbol_kind", "class").Prop("rails_component", 3)
                .Prop("superclass", facts::Value(base::StringList{"ApplicationJob"})),
            F("symbol", "UserMailer#perform").Repo("r").File("app/mailers/m.rb").Prop("language", "ruby")
                .Prop("symbol_kind", "method").Prop("exported", "true"),
            F("route", "/x").Repo("r").File("config/routes.rb").Prop("framework", "rails").Prop("handler", 7)});
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(b.Bind(base::Context(), ruby).ok());
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), Not(HasSubstr("[framework-roots]")));
  for (const facts::Fact& f : ruby.All()) EXPECT_EQ(f.Prop("root"), nullptr) << f.name.str();
}

}  // namespace
}  // namespace tarvo::binders::frameworkroots
