/*
 * Runs the binder directly on small in-memory stores, without the other link stages. One builder
 * makes server routes and another Python client routes, and the tests compare names, props and
 * relations after the run. Several checks rely on store order, since the binder appends the client
 * routes it replaces at the end.
 */
#include "internal/linkers/binders/grpcclientfqn/grpcclientfqn.h"

#include <gtest/gtest.h>

#include "internal/facts/graph_testutil.h"
#include "internal/facts/store.h"

namespace tarvo::binders::grpcclientfqn {
namespace {

using facts::testing::F;

facts::Fact Server(std::string_view repo, std::string_view service, std::string_view method) {
  return F("route", "/" + std::string(service) + "/" + std::string(method))
      .Repo(repo)
      .File("proto/users.proto")
      .Prop("role", "server")
      .Prop("type", "grpc")
      .Prop("rpc_service", service)
      .Prop("rpc_method", method);
}

// Has no rpc_service, so finding that prop after a run shows that the binder matched the route.
// The line, the extra props and the relation are there to check that a rename carries them over.
facts::Fact PyClient(std::string_view short_name, std::string_view method) {
  return F("route", "/" + std::string(short_name) + "/" + std::string(method))
      .Repo("web")
      .File("app/client.py")
      .Line(7)
      .Prop("role", "client")
      .Prop("method", "POST")
      .Prop("framework", "grpc")
      .Prop("language", "python")
      .Prop("source", "python-grpc-client")
      .Prop("type", "grpc")
      .Prop("rpc_method", method)
      .Prop("grpc_service_short", short_name)
      .Rel("declares", "app/client.py");
}

void Bind(facts::Store& store) {
  Binder b;
  EXPECT_TRUE(b.Bind(base::Context(), store).ok());
}

// Lists names in store order, which lets the tests see a route that moved.
std::vector<std::string> Names(const facts::Store& store) {
  std::vector<std::string> out;
  for (const facts::Fact& f : store.All()) out.push_back(f.name.str());
  return out;
}

TEST(GrpcClientFqn, RenamesClientRoutesToTheOneServiceWithThatShortNameAndRpc) {
  facts::Store store;
  store.Add({PyClient("UserService", "GetUser"), Server("svc", "acme.users.UserService", "GetUser"),
             F("module", ".").Repo("web")});
  // Taken before the run, to compare with the rewritten route and to show that the old props stay
  // as they were.
  const facts::Fact before = store.ByKind("route")[0];
  Bind(store);

  // The rewritten route moves to the end of the store.
  EXPECT_EQ(Names(store), (std::vector<std::string>{"/acme.users.UserService/GetUser", ".",
                                                    "/acme.users.UserService/GetUser"}));
  const facts::Fact after = store.All().back();
  EXPECT_EQ(after.PropString("rpc_service"), "acme.users.UserService");
  EXPECT_EQ(after.file, "app/client.py");
  EXPECT_EQ(after.line, 7);
  for (const char* key : {"role", "method", "framework", "language", "source", "type", "rpc_method",
                          "grpc_service_short"}) {
    EXPECT_EQ(after.PropAny(key), before.PropAny(key)) << key;
  }
  EXPECT_EQ(after.Rels(), before.Rels());
  // A copy taken before the run still sees the old props table.
  EXPECT_EQ(before.Prop("rpc_service"), nullptr);
  EXPECT_EQ(store.ByName("/UserService/GetUser").size(), 0u);

  // A second run gives the same name again.
  Bind(store);
  // The two are the server route and the renamed client. The second run replaces the client
  // instead of adding a third route, and matches again because the lookup uses grpc_service_short
  // and rpc_method, not the route's name.
  EXPECT_EQ(store.ByName("/acme.users.UserService/GetUser").size(), 2u);
}

TEST(GrpcClientFqn, KeepsTheShortNameWhenTheServiceIsUnknownAmbiguousOrLacksTheRpc) {
  struct Case {
    const char* name;
    std::vector<facts::Fact> servers;
  };
  // Each case stops at a different condition: no entry for the short name, two full names for it,
  // an RPC missing from the service's set, and a route whose role is not server.
  const std::vector<Case> cases = {
      {"no server", {}},
      {"two services share the short name",
       {Server("svc", "acme.users.UserService", "GetUser"), Server("admin", "acme.admin.UserService", "GetUser")}},
      {"the service lacks the rpc", {Server("svc", "acme.users.UserService", "ListUsers")}},
      {"a client route is no server", {PyClient("UserService", "GetUser")}},
  };
  for (const Case& c : cases) {
    facts::Store store;
    store.Add(PyClient("UserService", "GetUser"));
    store.Add(c.servers);
    Bind(store);
    // The last fact is a client in every case, even with servers added after it, because unmatched
    // clients are also removed and appended again.
    const facts::Fact client = store.All().back();
    EXPECT_EQ(client.name, "/UserService/GetUser") << c.name;
    EXPECT_EQ(client.Prop("rpc_service"), nullptr) << c.name;
  }
}

TEST(GrpcClientFqn, LeavesAStoreWithoutPythonClientsUntouched) {
  facts::Store store;
  store.Add({Server("svc", "acme.users.UserService", "GetUser"),
             F("route", "/UserService/GetUser").Repo("web").Prop("source", "go-grpc-client")});
  // With no Python client route the binder returns before it removes or adds anything, so the
  // graph built here must still be present afterwards. The go-grpc-client route keeps its short
  // name although a matching server exists.
  store.BuildGraph();
  Bind(store);
  EXPECT_NE(store.GetGraph(), nullptr);
  EXPECT_EQ(Names(store), (std::vector<std::string>{"/acme.users.UserService/GetUser", "/UserService/GetUser"}));
}

}  // namespace
}  // namespace tarvo::binders::grpcclientfqn
