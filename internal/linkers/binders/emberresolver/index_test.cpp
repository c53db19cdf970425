/*
 * Checks how Ember names are turned into files and symbols, using small fact lists built in
 * memory. The first test covers the pure string functions. The others send their facts through
 * IndexOf and compare the index's answers with tables of expected values, where an empty string
 * means no answer. They climb in layers: finding one file for a path, choosing a file's symbol or
 * following its re-exports, then resolving whole invocations, services, models and template
 * owners. The last test also adds yield hashes to the built index, which must happen before its
 * table is filled.
 */
#include "internal/linkers/binders/emberresolver/index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/facts/graph_testutil.h"
#include "internal/facts/store.h"

namespace tarvo::binders::emberresolver {
namespace {

using facts::testing::F;

// A default-exported class of a file: what a resolver lookup answers with.
F Class(std::string_view name, std::string_view file, std::string_view repo = "web") {
  // The default-export mark is the one property that Exported does not set. It lets this symbol
  // win in a file that also exports helpers, as in a.js below.
  return F("symbol", name, file, repo)
      .Prop("symbol_kind", "class")
      .Prop("exported", true)
      .Prop("ember_default_export", true);
}

// Returns the builder without a default-export mark, so callers can chain what makes a case
// special, such as web_component or receiver.
F Exported(std::string_view name, std::string_view file, std::string_view kind, std::string_view repo = "web") {
  return F("symbol", name, file, repo).Prop("symbol_kind", kind).Prop("exported", true);
}

// The fact belongs to the forwarding file, and the target goes in as an import path without
// extension. The index therefore has to probe for the real file before it can follow the forward.
F Reexport(std::string_view file, std::string_view target, std::string_view repo = "web") {
  return F("dependency", "reexport", file, repo).Prop("reexport", true).Rel("imports", target);
}

// The path serves as both name and file. No symbol comes with it, so a template-only component can
// be found as a file although it has no class.
F Template(std::string_view path, std::string_view repo = "web") {
  return F("file_ref", path, path, repo).Prop("ember_template", true);
}

// Models are storage facts, not symbols, so a model lookup is tested apart from the default-export
// rules.
F Model(std::string_view name, std::string_view file, std::string_view repo = "web") {
  return F("storage", name, file, repo).Prop("framework", "ember-data").Prop("storage_kind", "model");
}

// The store is a local and is destroyed on return, while the tests go on querying the index. An
// index that kept references into the store would dangle here.
Index IndexOf(std::vector<facts::Fact> facts) {
  facts::Store store;
  store.Add(std::move(facts));
  return buildIndex(store);
}

TEST(EmberIndex, NamesAndTrees) {
  EXPECT_EQ(dasherize("UserCard"), "user-card");
  // A run of capitals is not treated as one word: each ASCII capital after the first character
  // gets its own dash. A name already in dashed form comes back unchanged.
  EXPECT_EQ(dasherize("XMLParser"), "x-m-l-parser");
  EXPECT_EQ(dasherize("user-card"), "user-card");
  EXPECT_EQ(dasherize("ÉtatCard"), "État-card");  // only ASCII capitals change
  EXPECT_EQ(dasherize(""), "");

  // The tree is the path up to and including lib/<one segment>/addon, and the rest is cut off. It
  // may start below other directories, and the path may end at addon itself.
  EXPECT_EQ(engineTreeOf("apps/web/lib/billing/addon/templates/index.hbs"), "apps/web/lib/billing/addon");
  EXPECT_EQ(engineTreeOf("lib/billing/addon"), "lib/billing/addon");
  EXPECT_EQ(engineTreeOf("lib/billing/app/routes.js"), "");
  // Two segments, x and y, stand between lib and addon, so this is no engine tree.
  EXPECT_EQ(engineTreeOf("app/lib/x/y/addon/z.js"), "");
  EXPECT_EQ(engineTreeOf(""), "");
}

// The lookup takes a path without root or extension and must give exactly one file or nothing. The
// order of probing decides which of several files wins.
TEST(EmberIndex, UniqueFileProbesExtensionsIndexFormsAndRoots) {
  // Most names here have a rival: card in two extensions, panel as a file and as an index form,
  // dup under two app roots, invoice in an engine and in the app. Removing one of a pair would
  // leave its row passing without testing the choice.
  const Index index = IndexOf({
      Class("app/components.Ts", "app/components/card.ts"),
      Class("app/components.Js", "app/components/card.js"),
      Class("app/components/panel.Index", "app/components/panel/index.ts"),
      Class("app/components.Panel", "app/components/panel.js"),
      Class("app/components.Dup", "app/components/dup.js"),
      Class("admin/app/components.Dup", "admin/app/components/dup.js"),
      Class("app/components/dup.Index", "app/components/dup/index.js"),
      Class("frontend/app/components.Nested", "frontend/app/components/nested.js"),
      Template("app/components/only.hbs"),
      Class("lib/billing/addon/components.Invoice", "lib/billing/addon/components/invoice.js"),
      Class("app/components.Invoice", "app/components/invoice.js"),
      Class("app/components.Other", "app/components/other.js", "other"),
  });
  // rel is the path looked up and near is the file that asks, empty when there is none.
  struct Case {
    std::string rel, near, want;
  };
  // For invoice, near decides. From lib/billing/addon/templates/index.hbs the engine's own
  // invoice.js answers; from app/templates/index.hbs the app's does, and the engine's file does
  // not make that lookup ambiguous.
  const std::vector<Case> cases = {
      {"components/card", "", "app/components/card.ts"},          // .ts before .js
      {"components/panel", "", "app/components/panel/index.ts"},  // each extension's index form before the next extension
      // Two matches end the lookup, though dup/index.js would be unique.
      {"components/dup", "", ""},
      {"components/nested", "", "frontend/app/components/nested.js"},  // an app in a subdirectory
      {"components/only", "", "app/components/only.hbs"},
      {"components/only", "app/components/only.hbs", ""},  // near is never its own answer
      {"components/invoice", "lib/billing/addon/templates/index.hbs", "lib/billing/addon/components/invoice.js"},
      {"components/invoice", "app/templates/index.hbs", "app/components/invoice.js"},
      {"components/other", "", ""},  // another repository's file
      {"components/absent", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(index.uniqueFile("web", c.rel, c.near), c.want) << c.rel << " near " << c.near;
}

// A file's own symbols are judged first, and a re-export is followed only from a file that has
// none. The chase must also stop on long chains and rings.
TEST(EmberIndex, PrimarySymbolPassesAndReexportChase) {
  // For the addon case, shared/components/x names no path in the repository: shared stands for
  // lib/shared/addon, which gives lib/shared/addon/components/x.js and its class X.
  const Index index = IndexOf({
      // A default-exported class beats a named exported helper.
      Exported("app/components.helper", "app/components/a.js", "function"),
      Class("app/components.A", "app/components/a.js"),
      // Two exported classes, no default export: no answer.
      Exported("app/components.B1", "app/components/b.js", "class"),
      Exported("app/components.B2", "app/components/b.js", "class"),
      // An exported component beats an exported class; members never count.
      Exported("app/components.Plain", "app/components/c.js", "class"),
      Exported("app/components.C", "app/components/c.js", "function").Prop("web_component", "component"),
      Exported("app/components.C.render", "app/components/c.js", "method").Prop("receiver", "C").Prop(
          "ember_default_export", true),
      // Only members: the file has symbols, so its re-export is not followed.
      F("symbol", "app/components.D.x", "app/components/d.js", "web").Prop("receiver", "D"),
      Reexport("app/components/d.js", "app/components/a"),
      // An addon's app tree forwarding to the addon by its package name.
      Reexport("lib/shared/app/components/x.js", "shared/components/x"),
      Class("lib/shared/addon/components.X", "lib/shared/addon/components/x.js"),
      // r1 -> r2 -> r3 -> r4 -> a.js: four hops; r2 is three hops from a.js.
      Reexport("app/r1.js", "app/r2"),
      Reexport("app/r2.js", "app/r3"),
      Reexport("app/r3.js", "app/r4"),
      Reexport("app/r4.js", "app/components/a"),
      // A ring ends.
      Reexport("app/ring1.js", "app/ring2"),
      Reexport("app/ring2.js", "app/ring1"),
      // The first candidate is known but yields nothing: the index form is tried.
      Reexport("app/dirfwd.js", "app/dir"),
      F("symbol", "app.dir.x", "app/dir.ts", "web").Prop("receiver", "Dir"),
      Class("app/dir.Dir", "app/dir/index.ts"),
      Reexport("app/web-only.js", "app/components/a", "other"),
  });
  struct Case {
    std::string repo, file, want;
  };
  // From r2 the hops are r3, r4 and a.js, so the third still reaches class A. From r1 the same
  // file is a fourth hop away, and the answer is empty.
  const std::vector<Case> cases = {
      {"web", "app/components/a.js", "app/components.A"},
      {"web", "app/components/b.js", ""},
      {"web", "app/components/c.js", "app/components.C"},
      {"web", "app/components/d.js", ""},
      {"web", "lib/shared/app/components/x.js", "lib/shared/addon/components.X"},
      {"web", "app/r2.js", "app/components.A"},
      {"web", "app/r1.js", ""},
      {"web", "app/ring1.js", ""},
      {"web", "app/dirfwd.js", "app/dir.Dir"},
      {"other", "app/web-only.js", ""},  // a.js is known only in web
      {"web", "app/unknown.js", ""},
  };
  // The rows share the same last argument, so r1 and r2 differ by the length of their chains
  // alone.
  for (const Case& c : cases) EXPECT_EQ(index.primarySymbolChase(c.repo, c.file, 0), c.want) << c.repo << " " << c.file;
}

// Covers the lookups by kind, each with its folder form and, for components, services and routes,
// its pods form.
TEST(EmberIndex, Resolutions) {
  // Not const, because addYieldHash changes the index after it is built.
  Index index = IndexOf({
      Class("app/components/ui.DatePicker", "app/components/ui/date-picker.js"),
      Class("app/pods/card.Card", "app/pods/card/component.js"),
      Class("app/components.Dup", "app/components/dup.js"),
      Class("admin/app/components.Dup", "admin/app/components/dup.js"),
      Class("app/pods/dup.Dup", "app/pods/dup/component.js"),
      Class("app/helpers.formatDate", "app/helpers/format-date.js"),
      Class("app/modifiers.autofocus", "app/modifiers/autofocus.js"),
      Class("app/services.Session", "app/services/session.ts"),
      Class("app/pods/cart.CartService", "app/pods/cart/service.js"),
      Class("app/transforms.Money", "app/transforms/money.js"),
      Model("app/models.User", "app/models/user.js"),
      Model("app/models.Pair1", "app/models/pair.js"),
      Model("app/models.Pair2", "app/models/pair.js"),
      Class("app/routes.Posts", "app/routes/posts.js"),
      Class("app/controllers.Posts", "app/controllers/posts.js"),
      Class("app/controllers.Settings", "app/controllers/settings.js"),
      Class("app/pods/about.AboutRoute", "app/pods/about/route.js"),
      Class("lib/billing/addon/routes.Index", "lib/billing/addon/routes/index.js"),
      Class("app/components/ui.Panel", "app/components/ui/panel.js"),
      Class("app/components/ui.PanelHeader", "app/components/ui/panel-header.js"),
  });
  // got holds a finished answer, not a query: the lookups run while the table is being filled.
  // Anything they depend on must be set up before that.
  struct Case {
    std::string what, got, want;
  };
  // Both lambdas hold the index by reference, so they see the yield hashes added after them. The
  // empty last argument means that no calling file steers the choice.
  const auto invoke = [&](std::string_view name) { return index.resolveInvocation("web", name, ""); };
  const auto owner = [&](std::string_view path) { return index.resolveRouteOwner("web", path); };
  // Entries have the form key=value. Here ui/missing has no fact behind it, and "bad" has no
  // equals sign, so it offers no key.
  index.addYieldHash("web", "app/components/ui.Panel", {"Body=ui/missing", "Header=ui/panel-header", "bad"});
  // A second call for the same component replaces the first hash instead of merging, so Body is
  // gone. The @ marks a value that is already a symbol: no fact declares app/components.Foot, yet
  // it is returned as it stands.
  index.addYieldHash("web", "app/components/ui.Panel", {"Header=ui/panel-header", "Foot=@app/components.Foot", "Empty="});
  // Ui::Panel#Header takes two steps: the owner resolves to app/components/ui.Panel, then its hash
  // maps Header to ui/panel-header, which resolves to PanelHeader. For template owners,
  // posts-loading is shortened to posts, and the route is taken although a controller of that name
  // exists.
  const std::vector<Case> cases = {
      {"angle brackets dasherized", invoke("Ui::DatePicker"), "app/components/ui.DatePicker"},
      {"component literal as written", invoke("component:ui/date-picker"), "app/components/ui.DatePicker"},
      {"pods component", invoke("Card"), "app/pods/card.Card"},
      {"ambiguous component, then pods", invoke("component:dup"), "app/pods/dup.Dup"},
      {"dashed name finds a helper", invoke("format-date"), "app/helpers.formatDate"},
      {"helper literal", invoke("helper:format-date"), "app/helpers.formatDate"},
      {"helper literal is not a component", invoke("helper:ui/date-picker"), ""},
      {"modifier literal", invoke("modifier:autofocus"), "app/modifiers.autofocus"},
      {"no prefix: every folder", invoke("autofocus"), "app/modifiers.autofocus"},
      {"empty", invoke(""), ""},
      {"another repository", index.resolveInvocation("other", "format-date", ""), ""},
      {"service", index.resolveService("web", "session"), "app/services.Session"},
      {"pods service", index.resolveService("web", "cart"), "app/pods/cart.CartService"},
      {"transform", index.resolveTransform("web", "money"), "app/transforms.Money"},
      {"model", index.resolveModel("web", "user"), "app/models.User"},
      {"two models in one file", index.resolveModel("web", "pair"), ""},
      {"route before controller", owner("app/templates/posts.hbs"), "app/routes.Posts"},
      {"index shortened", owner("app/templates/posts/index.hbs"), "app/routes.Posts"},
      {"loading shortened", owner("app/templates/posts-loading.hbs"), "app/routes.Posts"},
      {"error shortened", owner("frontend/app/templates/posts-error.hbs"), "app/routes.Posts"},
      {"controller", owner("app/templates/settings.gts"), "app/controllers.Settings"},
      {"pods route", owner("app/templates/about.hbs"), "app/pods/about.AboutRoute"},
      {"engine template", owner("lib/billing/addon/app/templates/index.hbs"), "lib/billing/addon/routes.Index"},
      {"component template", owner("app/templates/components/posts.hbs"), ""},
      {"not at a segment", owner("myapp/templates/posts.hbs"), ""},
      {"nothing named", owner("app/templates/.hbs"), ""},
      {"contextual through the latest yield hash", index.resolveContextual("web", "Ui::Panel#Header", ""),
       "app/components/ui.PanelHeader"},
      {"a replaced yield hash keeps no old key", index.resolveContextual("web", "Ui::Panel#Body", ""), ""},
      {"an owner already a symbol", index.resolveContextual("web", "app/components/ui.Panel#Header", ""),
       "app/components/ui.PanelHeader"},
      {"a resolved value", index.resolveContextual("web", "Ui::Panel#Foot", ""), "app/components.Foot"},
      {"an empty value", index.resolveContextual("web", "Ui::Panel#Empty", ""), ""},
      {"no hash sign", index.resolveContextual("web", "Ui::Panel", ""), ""},
      {"an owner that does not resolve", index.resolveContextual("web", "Nope#Header", ""), ""},
  };
  // The label is printed on failure because got and want alone do not show which query was made.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

}  // namespace
}  // namespace tarvo::binders::emberresolver
