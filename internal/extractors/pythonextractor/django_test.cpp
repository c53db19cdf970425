#include "internal/extractors/pythonextractor/django.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tarvo::pythonextractor {
namespace {

TEST(PyDjango, AppLabelsAndDefaultTables) {
  pyDjangoApps apps;
  apps.AddAppsFile("shop/orders", "class OrdersConfig(AppConfig):\n    name = 'shop.orders'\n");
  apps.AddAppsFile("auth2", "class C(AppConfig):\n    name = \"auth2\"\n    label = \"accounts\"  # clash\n");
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

  EXPECT_EQ(djangoTableName({}, "dcim", "InventoryItem"), "dcim_inventoryitem");
  EXPECT_EQ(djangoTableName({}, "", "Item"), "item");
  EXPECT_EQ(djangoTableName({false, "", "Billing"}, "dcim", "Invoice"), "Billing_invoice");
  EXPECT_EQ(djangoTableName({false, "legacy_invoices", "billing"}, "dcim", "Invoice"), "legacy_invoices");
}

}  // namespace
}  // namespace tarvo::pythonextractor
