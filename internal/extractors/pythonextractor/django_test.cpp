/*
 * Checks how Django models get their app labels and default table names, and how include()
 * prefixes end up in the patterns they include. The first test hands over apps.py text directly
 * and then asks for labels by model path. The second builds route facts and router topologies side
 * by side, tied together by fact index, runs the composition over both and compares the resulting
 * paths in order.
 */
#include "internal/extractors/pythonextractor/django.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarvo::pythonextractor {
namespace {

TEST(PyDjango, AppLabelsAndDefaultTables) {
  pyDjangoApps apps;
  apps.AddAppsFile("shop/orders", "class OrdersConfig(AppConfig):\n    name = 'shop.orders'\n");
  // A declared label must win over the name, and the trailing Python comment must not end up in
  // it.
  apps.AddAppsFile("auth2", "class C(AppConfig):\n    name = \"auth2\"\n    label = \"accounts\"  # clash\n");
  // With neither label nor name declared, the label falls back to the directory's own name,
  // "plain".
  apps.AddAppsFile("plain", "class C(AppConfig):\n    verbose_name = 'Plain'\n");
  struct Case {
    std::string_view file;
    std::string_view label;
  } cases[] = {
      {"shop/orders/models.py", "orders"},     {"shop/orders/models/line.py", "orders"},
      {"auth2/models.py", "accounts"},         {"plain/models/a/b.py", "plain"},
      {"netbox/dcim/models/device.py", "dcim"}, {"models.py", ""},
      {"models/item.py", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(apps.LabelFor(c.file), c.label) << c.file;

  // The class name is lower-cased without splitting its words, so InventoryItem gives
  // inventoryitem and not inventory_item.
  EXPECT_EQ(djangoTableName({}, "dcim", "InventoryItem"), "dcim_inventoryitem");
  EXPECT_EQ(djangoTableName({}, "", "Item"), "item");
  // The Meta's app_label replaces the label passed in and keeps its capital; only the class name
  // is lowered.
  EXPECT_EQ(djangoTableName({false, "", "Billing"}, "dcim", "Invoice"), "Billing_invoice");
  EXPECT_EQ(djangoTableName({false, "legacy_invoices", "billing"}, "dcim", "Invoice"), "legacy_invoices");
}

TEST(PyDjango, IncludesComposeTheirPrefixesIntoTheIncludedPatterns) {
  std::vector<pyRouterTopology> topos;
  FactVec facts;
  // Appends a route fact and returns its index, which is what a pyRouteRef holds; facts must
  // therefore only grow while the topologies are built.
  auto route = [&](std::string_view rel, std::string_view path, std::string_view framework) {
    facts::Fact f;
    f.kind = "route";
    f.name = facts::Str(framework == "django" ? "* " + std::string(path) : std::string(path));
    f.file = facts::Str(rel);
    f.SetProp("path", path);
    f.SetProp("framework", framework);
    facts.push_back(std::move(f));
    return static_cast<int>(facts.size()) - 1;
  };
  // The paths of a file, in urlpatterns unless written "list:path".
  auto file = [&](std::string rel, std::vector<pyDjangoInclude> includes, std::vector<std::string> paths) {
    pyRouterTopology t;
    t.relFile = rel;
    for (pyDjangoInclude& inc : includes) {
      if (inc.from.empty()) inc.from = "urlpatterns";
    }
    t.djangoIncludes = std::move(includes);
    for (std::string p : paths) {
      std::string list = "urlpatterns";
      // "item_patterns:^edit/$" splits at its first colon into the list item_patterns and the path
      // ^edit/$, so a path that itself holds a colon would be cut here.
      if (const size_t colon = p.find(':'); colon != std::string::npos) {
        list = p.substr(0, colon);
        p.erase(0, colon + 1);
      }
      t.djangoPatterns.push_back(pyRouteRef{route(rel, p, "django"), list});
    }
    topos.push_back(std::move(t));
  };
  file("config/urls.py",
       {{"api/", "shop.urls"}, {"store/", "shop.urls"}, {"^legacy/", "blog.urls"}, {"pkg/", "pkg.urls"},
        {"gone/", "missing.urls"}, {"views/", "shop.views"}},
       {"api/", "store/", "^legacy/", "pkg/", "gone/", "views/"});
  // The include with an empty module points at a list of this same file, here item_patterns.
  file("src/shop/urls.py", {{"v2/", "shop.v2.urls"}, {"^(?P<id>\\d+)/", "", "item_patterns"}},
       {"items/", "v2/", "^(?P<id>\\d+)/", "item_patterns:^edit/$"});
  file("src/shop/v2/urls.py", {}, {"orders/"});
  file("blog/urls.py", {}, {"^posts/$"});
  file("shop/views.py", {}, {});
  // Two files the module could be: neither is chosen.
  file("x/pkg/urls.py", {}, {"a/"});
  file("y/pkg/urls.py", {}, {"b/"});
  // A cycle nobody else includes keeps its paths.
  file("c1/urls.py", {{"two/", "c2.urls"}}, {"one/"});
  file("c2/urls.py", {{"one/", "c1.urls"}}, {"two/"});
  // Added last, this route has index 16 before composition; the included lists grow by five facts,
  // so its reference must move to 21.
  topos[1].routes.push_back(pyRouteRef{route("src/shop/urls.py", "/items", "flask"), "bp"});

  std::vector<std::string> got;
  const FactVec out = composeDjangoIncludes(facts, topos);
  for (const facts::Fact& f : out) {
    // The name and the path prop must be rewritten together; only the "* " of Django names may set
    // them apart.
    EXPECT_EQ(f.name.view().substr(f.name.view().starts_with("* ") ? 2 : 0), f.PropString("path").view());
    got.push_back(f.file.str() + " " + f.PropString("path").str());
  }
  // The flask route's reference follows it.
  EXPECT_EQ(out[static_cast<size_t>(topos[1].routes[0].idx)].name, "/items");
  // Order counts: the composed copies stand where the original route stood, api/ before store/. A
  // "^" opening an included pattern is dropped when joined, while one opening the prefix stays, as
  // in ^legacy/posts/$.
  EXPECT_THAT(got, ::testing::ElementsAre(
                       "config/urls.py api/", "config/urls.py store/", "config/urls.py ^legacy/",
                       "config/urls.py pkg/", "config/urls.py gone/", "config/urls.py views/",
                       "src/shop/urls.py api/items/", "src/shop/urls.py store/items/", "src/shop/urls.py api/v2/",
                       "src/shop/urls.py store/v2/", "src/shop/urls.py api/(?P<id>\\d+)/",
                       "src/shop/urls.py store/(?P<id>\\d+)/", "src/shop/urls.py api/(?P<id>\\d+)/edit/$",
                       "src/shop/urls.py store/(?P<id>\\d+)/edit/$", "src/shop/v2/urls.py api/v2/orders/",
                       "src/shop/v2/urls.py store/v2/orders/", "blog/urls.py ^legacy/posts/$", "x/pkg/urls.py a/",
                       "y/pkg/urls.py b/", "c1/urls.py one/", "c2/urls.py two/", "src/shop/urls.py /items"));
}

}  // namespace
}  // namespace tarvo::pythonextractor
