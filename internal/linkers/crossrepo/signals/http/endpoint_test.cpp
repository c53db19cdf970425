/*
 * Runs the endpoint analysis on a small store and checks which routes and callers it reports for a
 * query of method and path.
 */
#include "internal/linkers/crossrepo/signals/http/endpoint.h"

#include <gtest/gtest.h>

#include "internal/linkers/crossrepo/signals/http/fakes_test.h"

namespace tarvo::signals::http {
namespace {

using namespace httptest;

TEST(AnalyzeEndpoint, ListsTheClientsThatCallTheRoute) {
  facts::Store store;
  store.Add({Route("svc", "/api/users", "GET", {{"framework", "express"}}, "svc/src/server.ts", 4),
             Route("svc", "/api/orders", "GET", {}, "svc/src/server.ts", 9),
             Client("web", "/api/users", "GET", {}, "web/src/users.ts", 12),
             Client("web", "/api/users", "GET", {}, "web/src/users.ts", 30),
             Client("web", "/api/orders", "GET", {}, "web/src/orders.ts", 2),
             Client("mock", "/api/users", "GET", {{"test_double", true}}, "mock/server.ts", 1)});
  endpoint::Impact got = AnalyzeEndpoint(store, vocab::Default(), "GET /api/users", 0);
  EXPECT_EQ(got.query, "GET /api/users");
  ASSERT_EQ(got.routes.size(), 1u);
  EXPECT_EQ(got.routes[0].path, "/api/users");
  ASSERT_EQ(got.callers.size(), 1u);
  EXPECT_EQ(got.callers[0].file, "web/src/users.ts");
}

}  // namespace
}  // namespace tarvo::signals::http
