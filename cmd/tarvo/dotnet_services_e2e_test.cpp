// What a user sees after a full snapshot of an ASP.NET Core service with its
// desktop, VB.NET and F# neighbours: attribute, minimal-API and conventional
// routes bound to their handlers, the storage of an EF Core context and its
// entities, HTTP client routes, a Blazor component with its page route and
// code members, a XAML window folded with its code-behind, the scanned types
// of the other languages, and the test reference of the test project.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cmd/tarvo/e2e_util.h"
#include "internal/engine/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::cmd {
namespace {

using engine::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The store reads JSON numbers back as floats; -1 when the prop is missing.
double dnSvcNumber(const facts::Fact& f, std::string_view key) {
  const base::Value* v = f.Prop(key);
  if (v == nullptr) return -1;
  if (v->as_int() != nullptr) return static_cast<double>(*v->as_int());
  return v->as_float() != nullptr ? *v->as_float() : -1;
}

// One line per route of the name, what a reader checks at a glance:
// method, framework, role or routing, and the handled_by target.
std::vector<std::string> dnSvcRouteLines(const facts::Store& store, std::string_view name) {
  std::vector<std::string> out;
  for (const facts::Fact& f : e2e::FactsOf(store, "route", name)) {
    const std::vector<std::string> handled = e2e::Targets(f, "handled_by");
    std::string line = f.PropString("method").str() + " " + f.PropString("framework").str();
    if (f.Prop("role") != nullptr) line += " role=" + f.PropString("role").str();
    if (f.Prop("routing") != nullptr) line += " routing=" + f.PropString("routing").str();
    line += " => " + (handled.size() == 1 ? handled.front() : handled.empty() ? "-" : "?");
    out.push_back(std::move(line));
  }
  return out;
}

TEST(DotnetServicesEndToEnd, ASnapshotOfAServiceCarriesRoutesStorageClientsViewsOtherLanguagesAndTestRefs) {
  TempDir t;
  const std::string repo =
      e2e::CopyFixture(std::string(TARVO_DOTNET_FIXTURES) + "/aspnet", t.path() + "/repo");
  const e2e::Generated run = e2e::Generate(repo, t.path() + "/home");
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_THAT(run.log, HasSubstr("[dotnet-extractor] parsed 2 razor file(s) of 2"));
  EXPECT_THAT(run.log,
              HasSubstr("[dotnet-extractor] conventional routing: 2 registration(s) resolved, 1 left generic"));

  facts::Store store;
  ASSERT_TRUE(store.ReadJSONLFile(repo + "/.tarvo/facts.jsonl").ok());

  EXPECT_THAT(dnSvcRouteLines(store, "/api/Users/{id}"),
              ElementsAre("GET aspnetcore => Controllers.UsersController.Get"));
  EXPECT_THAT(dnSvcRouteLines(store, "/api/shop/orders"), ElementsAre("POST aspnetcore => Api.Endpoints.Create"));
  EXPECT_THAT(dnSvcRouteLines(store, "/blog/{*article}"),
              ElementsAre("GET aspnetcore routing=conventional => Controllers.BlogController.Article"));
  EXPECT_THAT(dnSvcRouteLines(store, "/catalog/users"), ElementsAre("GET httpclient role=client => -"));
  EXPECT_THAT(dnSvcRouteLines(store, "/counter"), ElementsAre("GET blazor => Pages.Counter"));
  if (const auto blog = e2e::OneFact(store, "route", "/blog/{*article}")) {
    EXPECT_EQ(blog->PropString("controller").view(), "Blog");
    EXPECT_EQ(blog->PropString("action").view(), "Article");
    EXPECT_EQ(blog->PropString("handler").view(), "Controllers.BlogController.Article");
  }

  if (const auto context = e2e::OneFact(store, "storage", "Data.ShopContext")) {
    EXPECT_EQ(context->PropString("storage_kind").view(), "context");
    EXPECT_EQ(context->PropString("entities").view(), "Customer,Order");
    EXPECT_THAT(e2e::Targets(*context, "depends_on"), ElementsAre("Data.Customer", "Data.Order"));
  }
  if (const auto order = e2e::OneFact(store, "storage", "Data.Order")) {
    EXPECT_EQ(order->PropString("framework").view(), "efcore");
    EXPECT_EQ(order->PropString("table").view(), "orders");
  }

  if (const auto counter = e2e::OneFact(store, "symbol", "Pages.Counter")) {
    EXPECT_EQ(counter->PropString("framework").view(), "blazor");
  }
  // The first @code block's members keep the lines of the .razor file.
  if (const auto inc = e2e::OneFact(store, "symbol", "Pages.Counter.IncrementCount")) {
    EXPECT_EQ(inc->file, "Pages/Counter.razor");
    EXPECT_EQ(inc->line, 11);
  }
  if (const auto window = e2e::OneFact(store, "symbol", "Desktop.MainWindow")) {
    EXPECT_TRUE(e2e::Flag(*window, "xaml_view"));
    EXPECT_EQ(dnSvcNumber(*window, "partial_declarations"), 2);
  }

  struct Scanned {
    const char* name;
    double cyclomatic;
    double loops;  // -1: no loop_count prop
  };
  for (const Scanned& s : {Scanned{"Legacy.Billing.Total", 4, 1}, Scanned{"Fun.Pricing.totals", 2, 1},
                           Scanned{"Fun.Basket.Total", 3, -1}}) {
    if (const auto member = e2e::OneFact(store, "symbol", s.name)) {
      EXPECT_EQ(dnSvcNumber(*member, "cyclomatic"), s.cyclomatic) << s.name;
      EXPECT_EQ(dnSvcNumber(*member, "loop_count"), s.loops) << s.name;
    }
  }
  for (const char* type : {"Legacy.Billing", "Legacy.Invoice", "Fun.Pricing", "Fun.Basket"}) {
    EXPECT_EQ(e2e::FactsOf(store, "symbol", type).size(), 1u) << type;
  }

  if (const auto refs = e2e::OneFact(store, "test_ref", "tests/Web.Tests/OrderServiceTests.cs")) {
    EXPECT_THAT(e2e::Targets(*refs, "calls"), ElementsAre("OrderService", "Place", "repo.Count", "svc.Place"));
  }
}

}  // namespace
}  // namespace tarvo::cmd
