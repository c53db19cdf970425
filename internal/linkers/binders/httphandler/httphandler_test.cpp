#include "internal/linkers/binders/httphandler/httphandler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/facts/store.h"
#include "internal/linkers/linktest/linktest.h"

namespace tarvo::binders::httphandler {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct HandlerRun {
  linktest::Outcome out;
  std::string log;
};

HandlerRun BindOnce(const facts::Store& store) {
  linktest::Plugins plugins;
  plugins.binders = {std::make_shared<Binder>()};
  ::testing::internal::CaptureStderr();
  auto out = linktest::RunStages(store, plugins);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(out.ok()) << out.error().message();
  return HandlerRun{std::move(*out), std::move(log)};
}

// "repo route" -> its handled_by targets in relation order, for every route.
std::map<std::string, std::vector<std::string>> HandledBy(const facts::Store& store) {
  std::map<std::string, std::vector<std::string>> out;
  for (const facts::Fact& f : store.ByKind("route")) {
    std::vector<std::string>& targets = out[f.repo.str() + " " + f.name.str()];
    for (const facts::Relation& r : f.Rels()) {
      if (r.kind == "handled_by") targets.push_back(r.target.str());
    }
  }
  return out;
}

TEST(HttpHandler, BindsRoutesWithinTheirRepositoryAndASecondRunAddsNothing) {
  auto fixture = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/handlers.jsonl");
  ASSERT_TRUE(fixture.ok()) << fixture.error().message();

  struct RouteCase {
    std::string route;
    std::vector<std::string> targets;
  };
  const std::vector<RouteCase> cases = {
      // handler_target names a function: bound although two handlers share getUser.
      {"shop /users/{id}", {"cmd/web.getUser"}},
      // An ambiguous short name binds nothing.
      {"shop /admin/users/{id}", {}},
      {"shop /orders", {}},
      // handler_target names a method: no exact binding, the short name decides.
      {"shop /health", {"cmd/web.Server.health"}},
      // A leading dot gives no exact candidate; the short name still binds.
      {"shop /healthz", {"cmd/web.Server.health"}},
      // A string "true" is no handler mark; non-string handler props are absent.
      {"shop /stringly", {}},
      {"shop /numeric", {}},
      // The qualified type name leads to the type's symbol, then its method.
      {"shop /api/orders", {"orders.OrdersController.list"}},
      // A trailing dot gives no candidate, though a symbol of that name exists.
      {"shop /api/orders/blank", {}},
      // The member must be a method.
      {"shop /api/orders/audit", {}},
      // Two differently named symbols with one fqn: the fqn is unknown.
      {"shop /dup", {}},
      // One type spread over two files keeps its fqn.
      {"shop /cart", {"Shop.Cart.Add"}},
      // An extractor's relation stays; the new one goes beside it.
      {"shop /legacy", {"legacy.Handler", "cmd/web.getUser"}},
      // gRPC and middleware routes, and routes without props, are left alone.
      {"shop /shop.api.Orders/Get", {}},
      {"shop /auth", {}},
      {"shop /bare", {}},
      // A handler_target of another repository is no exact match; the
      // repository's own short name binds.
      {"billing /users/{id}", {"api.getUser"}},
      // Each repository's one List handler serves its own routes.
      {"billing /invoices", {"h.Invoices.List"}},
      {"crm /contacts", {"h.Contacts.List"}},
      // The same fqn in another repository names that repository's type only.
      {"crm /cart", {}},
  };

  HandlerRun first = BindOnce(**fixture);
  EXPECT_THAT(first.log, HasSubstr("[binder:http-handler] bound 9 HTTP route(s) to their handler\n"));
  const auto bound = HandledBy(*first.out.store);
  ASSERT_EQ(bound.size(), cases.size());
  for (const RouteCase& c : cases) {
    const auto it = bound.find(c.route);
    ASSERT_NE(it, bound.end()) << c.route;
    EXPECT_EQ(it->second, c.targets) << c.route;
  }
  ASSERT_NE(first.out.graph, nullptr);
  EXPECT_THAT(first.out.graph->ForwardEdges("/api/orders"),
              testing::Contains(testing::Field(&facts::Edge::target, facts::Str("orders.OrdersController.list"))));

  // Append mode runs the binder again over facts it already bound.
  HandlerRun second = BindOnce(*first.out.store);
  EXPECT_THAT(second.log, Not(HasSubstr("[binder:http-handler]")));
  EXPECT_EQ(HandledBy(*second.out.store), bound);
}

}  // namespace
}  // namespace tarvo::binders::httphandler
