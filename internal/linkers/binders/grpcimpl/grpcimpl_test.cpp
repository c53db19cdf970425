#include "internal/linkers/binders/grpcimpl/grpcimpl.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/facts/store.h"
#include "internal/linkers/linktest/linktest.h"

namespace tarvo::binders::grpcimpl {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct BindRun {
  linktest::Outcome outcome;
  std::string log;
};

BindRun BindOver(const facts::Store& store) {
  linktest::Plugins plugins;
  plugins.binders = {std::make_shared<Binder>(DefaultServerBases())};
  ::testing::internal::CaptureStderr();
  auto out = linktest::RunStages(store, plugins);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(out.ok()) << out.error().message();
  return {std::move(*out), std::move(log)};
}

std::shared_ptr<facts::Store> Fixture() {
  auto store = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/servers.jsonl");
  EXPECT_TRUE(store.ok()) << store.error().message();
  return *store;
}

// "repo file name" -> "handler=<prop> handled_by=<targets in order>" for every route.
std::map<std::string, std::string> RouteBindings(const facts::Store& store) {
  std::map<std::string, std::string> out;
  for (const facts::Fact& f : store.ByKind("route")) {
    std::string s = "handler=" + f.PropString("handler").str() + " handled_by=";
    for (const facts::Relation& r : f.Rels()) {
      if (r.kind == "handled_by") s += "[" + r.target.str() + "]";
    }
    out[f.repo.str() + " " + f.file.str() + " " + f.name.str()] = s;
  }
  return out;
}

constexpr const char* kUnbound = "handler= handled_by=";

TEST(GrpcImpl, BindsServerRoutesToTheImplementingMethodOfTheirOwnRepository) {
  const BindRun run = BindOver(*Fixture());
  EXPECT_THAT(run.log, HasSubstr("[binder:grpc-impl] bound 8 gRPC server route(s) to their handler\n"));

  const std::map<std::string, std::string> want = {
      // An embedded Unimplemented<Service>Server; a second fact of the same
      // struct name is no rival.
      {"shop shop/api/orders.proto /shop.api.Orders/Get",
       "handler=internal/grpcsrv.Server.Get handled_by=[internal/grpcsrv.Server.Get]"},
      // Another package's service of the same short name meets the same struct.
      {"shop shop/api/admin.proto /shop.admin.Orders/Get",
       "handler=internal/grpcsrv.Server.Get handled_by=[internal/grpcsrv.Server.Get]"},
      // The struct has no method for this RPC.
      {"shop shop/api/orders.proto /shop.api.Orders/Delete", kUnbound},
      // Already bound: one relation, and its handler text stays.
      {"shop shop/api/orders.proto /shop.api.Orders/List",
       "handler=listOrders handled_by=[internal/grpcsrv.Server.List]"},
      // The first embedded type is no server base, the second is.
      {"shop shop/api/billing.proto /shop.api.Billing/Charge",
       "handler=internal/billing.Charger.Charge handled_by=[internal/billing.Charger.Charge]"},
      // A struct that embeds the bases of two services serves both.
      {"shop shop/api/alpha.proto /shop.api.Alpha/Start",
       "handler=internal/multi.Server.Start handled_by=[internal/multi.Server.Start]"},
      {"shop shop/api/beta.proto /shop.api.Beta/Stop",
       "handler=internal/multi.Server.Stop handled_by=[internal/multi.Server.Stop]"},
      // An unqualified base and a service without a package.
      {"shop shop/api/ping.proto /Ping/Check", "handler=health.Checker.Check handled_by=[health.Checker.Check]"},
      // Two structs implement Users in shop: nothing is guessed there, while
      // the other repository binds its own.
      {"shop shop/api/users.proto /shop.api.Users/Find", kUnbound},
      {"other other/api/users.proto /shop.api.Users/Find", "handler=UsersImpl.Find handled_by=[UsersImpl.Find]"},
      // Shop's Orders implementation never serves the other repository.
      {"other other/api/orders.proto /shop.api.Orders/Get", kUnbound},
      // A Python servicer subclass.
      {"billing billing/protos/users.proto /acme.users.UserService/GetUser",
       "handler=app.servicer.UserService.GetUser handled_by=[app.servicer.UserService.GetUser]"},
      // Only a class or struct implements.
      {"shop shop/api/probe.proto /shop.api.Probe/Run", kUnbound},
      // A client route, an HTTP route and an RPC name of the wrong type.
      {"shop shop/cmd/cli/main.go /shop.api.Orders/Get", kUnbound},
      {"shop shop/cmd/web/main.go /orders/Get", kUnbound},
      {"shop shop/api/legacy.proto /shop.api.Orders/Get", kUnbound},
  };
  EXPECT_EQ(RouteBindings(*run.outcome.store), want);
}

// The symbols are read a range of facts at a time: with the fixture's facts
// spread far apart (rival implementers and their methods in different
// ranges), every route is bound as in one pass.
TEST(GrpcImpl, SymbolsReadInRangesBindAsOnePass) {
  const BindRun plain = BindOver(*Fixture());
  const std::vector<facts::Fact> fixture = Fixture()->All();
  std::vector<facts::Fact> spread;
  for (size_t i = 0; i < fixture.size(); ++i) {
    spread.push_back(fixture[i]);
    for (int k = 0; k < 5000; ++k) {
      facts::Fact fill;
      fill.kind = "symbol";
      fill.name = "fill" + std::to_string(i) + "_" + std::to_string(k);
      fill.repo = "shop";
      fill.SetProp("symbol_kind", k % 2 == 0 ? "method" : "struct");
      spread.push_back(std::move(fill));
    }
  }
  facts::Store store;
  store.Add(std::move(spread));
  const BindRun run = BindOver(store);
  EXPECT_THAT(run.log, HasSubstr("[binder:grpc-impl] bound 8 gRPC server route(s) to their handler\n"));
  EXPECT_EQ(RouteBindings(*run.outcome.store), RouteBindings(*plain.outcome.store));
}

TEST(GrpcImpl, ASecondRunChangesNothingAndSaysNothing) {
  const BindRun first = BindOver(*Fixture());
  const BindRun second = BindOver(*first.outcome.store);
  EXPECT_THAT(second.log, Not(HasSubstr("[binder:grpc-impl]")));
  const std::vector<facts::Fact> before = first.outcome.store->All();
  const std::vector<facts::Fact> after = second.outcome.store->All();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); i++) {
    EXPECT_EQ(after[i].name, before[i].name);
    EXPECT_EQ(after[i].Rels(), before[i].Rels()) << before[i].name.str();
    EXPECT_EQ(after[i].PropAny("handler"), before[i].PropAny("handler")) << before[i].name.str();
  }
}

}  // namespace
}  // namespace tarvo::binders::grpcimpl
