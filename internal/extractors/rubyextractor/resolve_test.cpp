/*
 * Checks how Ruby constants and requires are turned into coupling edges between directories, and
 * how model table names are adjusted afterwards. Small builders make facts by hand, so no Ruby
 * source is parsed. The path, name and index functions are tested directly, while resolveImports
 * is run as a whole and its returned edges are compared as name and kind pairs. The passes also
 * write props such as source and table into the facts they are given. Those checks read the input
 * list back by position, so the order in which facts are pushed matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "internal/extractors/rubyextractor/passes.h"
#include "internal/extractors/rubyextractor/resolve.h"

namespace tarvo::rubyextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// A symbol fact declared in dir.
facts::Fact resolveSym(std::string_view name, std::string_view symbolKind, std::string_view dir) {
  facts::Fact f;
  f.kind = "symbol";
  f.name = name;
  // The file sits directly in dir, so the file's parent and the declares target name the same
  // directory. A test about one of them is not disturbed by the other.
  f.file = std::string(dir) + "/x.rb";
  f.SetProp("symbol_kind", symbolKind);
  f.AddRelation("declares", dir);
  return f;
}

// A module fact whose name and file are both the directory path. The directories a relative
// require may land in come from such facts, so a test about requires has to add one for each
// directory it expects to be found.
facts::Fact resolveModule(std::string_view name) {
  facts::Fact f;
  f.kind = "module";
  f.name = name;
  f.file = name;
  return f;
}

// A dependency fact with a single relation. It carries no source prop, which leaves the
// classification to the pass, and the directory of file is the end the edge starts from.
facts::Fact resolveDep(std::string_view file, std::string_view relKind, std::string_view target) {
  facts::Fact f;
  f.kind = "dependency";
  f.name = std::string(file) + ":" + std::string(target);
  f.file = file;
  f.AddRelation(relKind, target);
  return f;
}

// The coupling facts as "name kind" pairs.
std::vector<std::pair<std::string, std::string>> resolveEdges(const FactVec& out) {
  std::vector<std::pair<std::string, std::string>> edges;
  // Keeps the order of the output, so an ElementsAre on the result also checks how the pass sorts
  // its edges.
  for (const auto& f : out) edges.emplace_back(f.name.str(), f.PropString("coupling_kind").str());
  return edges;
}

// Pins the edge cases of the path helpers. A path without a slash has the parent ".", which stands
// for the repository root, and so do the empty path and "." itself. The first segment of an empty
// path stays empty.
TEST(ResolvePathsTest, PureFunctions) {
  struct {
    std::string_view in;
    std::string parent, first;
  } paths[] = {
      {"", ".", ""}, {".", ".", "."}, {"app", ".", "app"}, {"app/models/x.rb", "app/models", "app"},
  };
  for (const auto& c : paths) {
    EXPECT_EQ(parentDir(c.in), c.parent) << c.in;
    EXPECT_EQ(firstPathSeg(c.in), c.first) << c.in;
  }

  struct {
    std::string_view target;
    std::string constant;
  } calls[] = {
      {"Admin::Report.generate", "Admin::Report"},
      {"::Billing::Invoice.find", "Billing::Invoice"},
      {"Time.now", "Time"},
      {"where.pluck", ""},
      {"user.update", ""},
      {".x", ""},
      {"Report", ""},
      {"Report.", "Report"},
  };
  // The constant is what stands before the dot, without a leading "::", so
  // "::Billing::Invoice.find" gives "Billing::Invoice". A lower-case receiver such as "user" gives
  // nothing, and neither does a target without a dot. "Report." still counts, since the dot is
  // there even though no method name follows.
  for (const auto& c : calls) EXPECT_EQ(constFromCall(c.target), c.constant) << c.target;

  // Length decides before the alphabet: "lib" precedes "app/models" although it sorts after it as
  // text. Equal paths must compare false in both directions, as a strict ordering for sorting
  // requires.
  EXPECT_TRUE(shorter("lib", "app/models"));
  EXPECT_TRUE(shorter("app/a", "app/b"));
  EXPECT_FALSE(shorter("app/b", "app/a"));
  EXPECT_FALSE(shorter("app/a", "app/a"));
  StringList dirs{"b/c", "a", "b", "a", "a/z"};
  // The second "a" is dropped, and "b" comes before "a/z" because the shorter path goes first.
  // Plain text order would have put "a/z" between them.
  sortDedupDirs(dirs);
  EXPECT_THAT(dirs, ElementsAre("a", "b", "a/z", "b/c"));

  // Whole segments are counted, not characters: app and models match, admin and billing differ, so
  // the result is 2. Identical paths count all their segments, and a path that is a prefix of the
  // other counts its own length.
  EXPECT_EQ(commonPrefixSegments("app/models/admin", "app/models/billing"), 2);
  EXPECT_EQ(commonPrefixSegments("app/models", "app/models"), 2);
  EXPECT_EQ(commonPrefixSegments("app", "lib"), 0);
  EXPECT_EQ(commonPrefixSegments("app/models", "app"), 1);

  // Without a declares relation the directory is taken from the file path, so "lib/x.rb" gives
  // "lib" and a file in the root gives ".".
  facts::Fact noDeclares;
  noDeclares.file = "lib/x.rb";
  EXPECT_EQ(declaresTarget(noDeclares), "lib");
  noDeclares.file = "x.rb";
  EXPECT_EQ(declaresTarget(noDeclares), ".");
}

// Covers each step of the lookup order: the qualified name, the only bare candidate, then the
// closest of several candidates. An ambiguous name must come back empty, because a guessed
// directory would create an edge that does not exist.
TEST(ResolveConstIndexTest, QualifiedBareAndAmbiguousNames) {
  FactVec facts = {
      resolveSym("Billing::Invoice", "class", "app/models/billing"),
      resolveSym("::Util", "interface", "lib/util"),
      resolveSym("API_URL", "constant", "config"),
      resolveSym("Admin::Report", "class", "app/admin/reports"),
      resolveSym("Ops::Report", "class", "app/ops"),
      resolveSym("Report#run", "method", "elsewhere"),  // methods are not constants
      resolveSym("Tie", "class", "x/a"),
      resolveSym("Other::Tie", "class", "x/b"),
      resolveSym("Cop::Base", "class", "lib/cop"),
      resolveSym("Branch::Base", "class", "lib/cop/force"),
  };
  constIndex idx = buildConstIndex(facts);
  struct {
    std::string_view name, from;
    std::string want;
  } cases[] = {
      {"Billing::Invoice", "anywhere", "app/models/billing"},
      {"::Billing::Invoice", "anywhere", "app/models/billing"},
      {"Util", "app", "lib/util"},  // a bare name declared once resolves from anywhere
      {"Invoice", "far/away", "app/models/billing"},
      {"API_URL", "app", "config"},
      {"Report", "app/admin/x", "app/admin/reports"},  // shares two segments, the other one
      {"Report", "app/x", ""},                           // one each: a tie
      {"Report", "lib", ""},                             // nothing shared
      {"Tie", "x/c", "x/a"},                             // qualified hit wins before the bare tie
      {"Base", "lib/cop/bundler", "lib/cop"},  // as long a prefix, but the enclosing one
      {"Base", "lib/cop/force/x", "lib/cop/force"},
      {"Missing", "app", ""},
      {"", "app", ""},
  };
  // For "Report" from "app/admin/x", app/admin/reports shares app and admin while app/ops shares
  // only app, so 2 beats 1. For "Base" from "lib/cop/bundler" both candidates share two segments,
  // and lib/cop wins because it encloses the referring directory. From "lib/cop/force/x" the count
  // is 3 against 2, so the deeper directory wins without that rule.
  for (const auto& c : cases) EXPECT_EQ(idx.resolve(c.name, c.from), c.want) << c.name << " from " << c.from;
  // app/admin/reports was declared first but is listed second, so the order comes from the path
  // length and not from the facts. The directory "elsewhere" is missing because Report#run is a
  // method.
  EXPECT_THAT(idx.bare["Report"], ElementsAre("app/ops", "app/admin/reports"));
}

// One directory pair is coupled in up to four ways, and the single edge that comes out must carry
// the strongest kind. The order of the facts and the way they are split over workers must not
// change it.
TEST(ResolveImportsTest, StrongestCouplingWinsWhateverTheOrder) {
  // Level 0 records only a reference, and each higher level adds one stronger coupling:
  // inheritance, then require, then packwerk. The same facts are returned in two orders.
  auto build = [](int level, size_t gapFacts) {
    FactVec facts = {resolveModule("app/controllers"), resolveModule("app/models")};
    facts.push_back(resolveSym("User", "class", "app/models"));
    facts::Fact ctrl = resolveSym("UsersController", "class", "app/controllers");
    ctrl.AddRelation("calls", "User.find");
    ctrl.AddRelation("calls", "User");  // no dot: not a constant receiver
    facts::Fact base = resolveSym("AdminController", "class", "app/controllers");
    if (level >= 1) base.AddRelation("implements", "User");
    // From app/controllers the path "../models/user" leads to app/models/user, whose nearest
    // module is app/models. The require therefore ends in the same directory pair as the other
    // couplings.
    facts::Fact req = resolveDep("app/controllers/users_controller.rb", "imports", "../models/user");
    req.SetProp("require_relative", true);
    facts::Fact pack = resolveModule("app/controllers");
    pack.AddRelation("depends_on", "app/models");
    // Strongest last, so a recorder that kept the latest would also pass;
    // then strongest first, so only one that keeps the strongest passes.
    // With a gap, each recording lands in another chunk of the facts the
    // pass spreads over its workers.
    auto gap = [&](FactVec& v) {
      // The filler must not add an edge of its own, or the single-element match below would fail.
      // Its target "Gap" is declared by no fact.
      for (size_t i = 0; i < gapFacts; ++i) v.push_back(resolveDep("lib/gap.rb", "names", "Gap"));
    };
    // Both lists start with the modules and the User class, so resolution has the same
    // declarations to work with and only the order of the couplings differs.
    FactVec order1 = facts, order2 = facts;
    order1.push_back(ctrl);
    gap(order1);
    order1.push_back(base);
    gap(order1);
    if (level >= 2) order1.push_back(req);
    gap(order1);
    if (level >= 3) order1.push_back(pack);
    if (level >= 3) order2.push_back(pack);
    gap(order2);
    if (level >= 2) order2.push_back(req);
    gap(order2);
    order2.push_back(base);
    gap(order2);
    order2.push_back(ctrl);
    return std::make_pair(order1, order2);
  };
  // Indexed by level, from the weakest kind to the strongest.
  const char* want[] = {"reference", "inheritance", "require", "packwerk"};
  // Each list calls gap three times, so a size of 700 adds 2100 filler facts, while 0 keeps the
  // couplings next to each other.
  for (size_t gapFacts : {size_t{0}, size_t{700}}) {
    for (int level = 0; level < 4; ++level) {
      auto [a, b] = build(level, gapFacts);
      EXPECT_THAT(resolveEdges(resolveImports(a, false)),
                  ElementsAre(Pair("app/controllers -> app/models", want[level])))
          << level << " gap " << gapFacts;
      EXPECT_THAT(resolveEdges(resolveImports(b, false)),
                  ElementsAre(Pair("app/controllers -> app/models", want[level])))
          << level << " gap " << gapFacts;
    }
  }
}

// Two edges leave app/jobs, and the call to Order is recorded before the one to Mailer. The output
// still lists app/mailers first, because edges are ordered by their directory pair and not by when
// they were found.
TEST(ResolveImportsTest, CouplingFactShapeAndOrder) {
  FactVec facts = {resolveSym("Order", "class", "app/models"), resolveSym("Mailer", "class", "app/mailers")};
  facts::Fact a = resolveSym("Job", "class", "app/jobs");
  a.AddRelation("calls", "Order.find");
  a.AddRelation("calls", "Mailer.deliver");
  facts::Fact self = resolveSym("Item", "class", "app/models");
  self.AddRelation("calls", "Order.where");  // same directory: no edge
  facts.push_back(a);
  facts.push_back(self);

  FactVec out = resolveImports(facts, true);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].name, "app/jobs -> app/mailers");
  EXPECT_EQ(out[1].name, "app/jobs -> app/models");
  const facts::Fact& f = out[1];
  EXPECT_EQ(f.kind, "dependency");
  EXPECT_EQ(f.file, "app/jobs/_coupling.rb");
  EXPECT_EQ(f.line, 0);
  EXPECT_EQ(f.PropString("language"), "ruby");
  EXPECT_EQ(f.PropString("source"), "internal");
  EXPECT_TRUE(f.PropBool("synthetic_coupling"));
  EXPECT_EQ(f.PropString("framework"), "rails");
  EXPECT_THAT(f.Rels(), ElementsAre(facts::Relation{"imports", "app/models"}));

  FactVec plain = resolveImports(facts, false);
  // Outside Rails the prop is left out altogether rather than set to an empty value.
  EXPECT_EQ(plain[0].Prop("framework"), nullptr);
}

// Checks the source prop each require gets and that, of all the requires here, only one yields an
// edge. A library name is judged by its first segment, a relative path by its leading dot or by
// the require_relative prop.
TEST(ResolveImportsTest, RequireClassification) {
  FactVec facts = {resolveModule("app/lib"), resolveModule("app/models"), resolveModule("lib")};
  struct {
    std::string_view file, target;
    bool relativeProp;
    std::string source;
  } cases[] = {
      {"app/models/a.rb", "json", false, "stdlib"},
      {"app/models/a.rb", "net/http/persistent", false, "stdlib"},  // first segment "net"
      {"app/models/a.rb", "io/console/size", false, "external"},
      {"app/models/a.rb", "rails/all", false, "external"},
      {"app/models/a.rb", "../lib/tasks/util", false, "internal"},  // relative by its leading "."
      {"app/models/a.rb", "helper", true, "internal"},              // require_relative into its own directory
      {"app/models/b.rb", "./lib/x", false, "internal"},
  };
  for (const auto& c : cases) {
    facts::Fact d = resolveDep(c.file, "imports", c.target);
    // "helper" has no leading dot, so without this prop nothing would mark it as relative. It
    // resolves to the directory of its own file, which gives no edge.
    if (c.relativeProp) d.SetProp("require_relative", true);
    facts.push_back(d);
  }
  // A source that is already set must survive the pass: "json" would otherwise become "stdlib", as
  // the first case shows.
  facts::Fact kept = resolveDep("app/models/c.rb", "imports", "json");
  kept.SetProp("source", "vendored");
  facts.push_back(kept);

  FactVec out = resolveImports(facts, false);
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The three module facts take positions 0 to 2, so case i is found at 3 + i. The pass writes
    // the prop into these input facts, not into the list it returns.
    EXPECT_EQ(facts[3 + i].PropString("source"), cases[i].source) << cases[i].target;
  }
  EXPECT_EQ(facts.back().PropString("source"), "vendored");
  // ../lib/tasks/util from app/models: app/lib/tasks is no module, app/lib is.
  // ./lib/x from app/models lands in app/models/lib, whose nearest module is
  // app/models itself: no edge.
  EXPECT_THAT(resolveEdges(out), ElementsAre(Pair("app/models -> app/lib", "require")));
}

// The target is joined to the directory, its last segment is dropped and the nearest enclosing
// module is taken. "../lib/tasks/util" from app/models becomes app/lib/tasks/util, then
// app/lib/tasks, and ends at app/lib.
TEST(ResolveImportsTest, RelativeRequirePaths) {
  StringSet modules{"app/lib", "lib", "."};
  EXPECT_EQ(resolveRequireRelative("../lib/tasks/util", "app/models", modules), "app/lib");
  EXPECT_EQ(resolveRequireRelative("../../lib/x.rb", "app/models", modules), "lib");
  // Climbs further than app/models is deep. The path stops at the root, which resolves here only
  // because "." is in the set of modules.
  EXPECT_EQ(resolveRequireRelative("../../../../x", "app/models", modules), ".");
  EXPECT_EQ(resolveRequireRelative("x", "", modules), ".");
  StringSet none{"app/lib"};
  // The path leads to app/tasks, and neither it nor a directory above it is in the set, so the
  // result is empty. The sibling app/lib does not count as enclosing.
  EXPECT_EQ(resolveRequireRelative("../tasks/util", "app/models", none), "");
  EXPECT_EQ(nearestModule("app/lib/tasks/deep", modules), "app/lib");
  // The root package's module fact is named "root": a require that lands in
  // the root directory resolves to nothing.
  StringSet packwerk{"root", "packs/a"};
  EXPECT_EQ(resolveRequireRelative("../x", "packs", packwerk), "");
}

// In a packwerk dependency the module named "root" stands for the root directory, so its edges are
// written with ".". The test also checks the source prop of association and mixin dependencies,
// which depends on whether the constant is declared in the repository.
TEST(ResolveImportsTest, PackwerkRootAndDependencySources) {
  facts::Fact root = resolveModule("root");
  root.AddRelation("depends_on", "packs/a");
  facts::Fact a = resolveModule("packs/a");
  a.AddRelation("depends_on", "root");
  FactVec facts = {root, a, resolveSym("Tagging", "class", "packs/a/app/models"),
                   resolveSym("Taggable", "interface", "packs/a/app/models/concerns")};
  facts.push_back(resolveDep("app/models/post.rb", "depends_on", "Tagging"));
  facts.push_back(resolveDep("app/models/post.rb", "implements", "Taggable"));
  facts.push_back(resolveDep("app/models/post.rb", "implements", "Unknown"));
  facts::Fact both = resolveDep("app/models/x.rb", "implements", "Unknown");
  // Taggable would resolve, but Unknown comes first and has already made the source "external".
  both.AddRelation("implements", "Taggable");  // the first outcome wins
  facts.push_back(both);

  FactVec out = resolveImports(facts, false);
  // Two modules and two symbols come first, so the dependency facts start at position 4.
  EXPECT_EQ(facts[4].PropString("source"), "internal");
  EXPECT_EQ(facts[5].PropString("source"), "internal");
  EXPECT_EQ(facts[6].PropString("source"), "external");
  EXPECT_EQ(facts[7].PropString("source"), "external");
  EXPECT_THAT(resolveEdges(out), ElementsAre(Pair(". -> packs/a", "packwerk"),
                                             Pair("app/models -> packs/a/app/models", "association"),
                                             Pair("app/models -> packs/a/app/models/concerns", "mixin"),
                                             Pair("packs/a -> .", "packwerk")));
  EXPECT_EQ(out[0].file, "./_coupling.rb");
}

// A model's storage fact. The source says whether the table name was derived from the class name
// or declared in the code; the naming passes may rewrite only derived ones.
facts::Fact resolveModelStorage(std::string_view name, std::string_view table, std::string_view source,
                                std::string_view framework = "rails") {
  facts::Fact f;
  f.kind = "storage";
  f.name = name;
  f.SetProp("storage_kind", "model");
  f.SetProp("table", table);
  f.SetProp("table_source", source);
  f.SetProp("framework", framework);
  return f;
}

// A derived table takes its prefix from the enclosing namespace, or from the enclosing model if
// there is one. Declared tables stay as they are but still serve as the parent of nested models.
TEST(ResolveTableNamePrefixTest, EnclosingNamespacePrefixesDerivedTables) {
  auto prefixed = [](std::string_view name, std::string_view prefix) {
    facts::Fact f = resolveSym(name, "interface", "app/models");
    f.SetProp("table_name_prefix", prefix);
    return f;
  };
  FactVec facts = {
      prefixed("Admin", "admin_"),
      prefixed("Billing", "billing_"),
      prefixed("Billing", "bill_"),  // conflicting prefixes: none applies
      prefixed("Billing", "billing_"),
      prefixed("Deep::Inner", "inner_"),
      prefixed("Own", "own_"),
      resolveModelStorage("Admin::User", "users", "derived"),
      resolveModelStorage("Admin::Role", "roles", "declared"),
      resolveModelStorage("Billing::Invoice", "invoices", "derived"),
      resolveModelStorage("Deep::Inner::Thing", "things", "derived"),
      resolveModelStorage("Deep::Other", "others", "derived"),
      resolveModelStorage("Own", "owns", "derived"),  // a class's own prefix does not apply to it
      resolveModelStorage("Import", "imports", "derived"),
      resolveModelStorage("Import::Mapping", "mappings", "derived"),
      resolveModelStorage("Import::Mapping::Row", "rows", "derived"),
      resolveModelStorage("Admin::User::Key", "keys", "derived"),
      resolveModelStorage("Billing::Invoice::Line", "lines", "derived"),
      resolveModelStorage("Admin::Role::Grant", "grants", "derived"),
  };
  applyTableNamePrefixes(facts);
  // A model nested in a model takes the parent's table, singular, before its
  // own (and no module prefix further out).
  const std::vector<std::pair<size_t, std::string_view>> want = {
      {6, "admin_users"},      {7, "roles"},           {8, "invoices"},        {9, "inner_things"},
      {10, "others"},          {11, "owns"},           {13, "import_mappings"}, {14, "import_mapping_rows"},
      {15, "admin_user_keys"}, {16, "invoice_lines"},  {17, "role_grants"},
  };
  // The six prefix facts come first, so the models start at position 6. Admin::User::Key builds on
  // its parent's finished table: users becomes admin_users, and its singular plus keys gives
  // admin_user_keys. Import::Mapping::Row chains the same way through import_mappings to
  // import_mapping_rows, so a parent has to be settled before its children.
  for (const auto& [i, table] : want) EXPECT_EQ(facts[i].PropString("table"), table) << facts[i].name.view();

  // Neither a prefix nor a parent model is known for the namespace A, so the derived name stays as
  // it was.
  FactVec noPrefixes = {resolveModelStorage("A::B", "bs", "derived")};
  applyTableNamePrefixes(noPrefixes);
  EXPECT_EQ(noPrefixes[0].PropString("table"), "bs");
}

// An acronym changes how a class name is split into words: OAuthApp is "o_auth_app" without one
// and "oauth_app" once "OAuth" is known.
TEST(ResolveTableNamePrefixTest, AcronymsRenameDerivedActiveRecordTables) {
  FactVec facts = {
      resolveModelStorage("Auth::OAuthApp", "o_auth_apps", "derived"),
      resolveModelStorage("OAuthGrant", "grants", "declared"),
      resolveModelStorage("OAuthToken", "tokens", "derived", "sequel"),  // Sequel::Model(:tokens)
  };
  railsnames::Acronyms acronyms;
  // With no acronyms registered the pass must leave the table alone. The same facts are then used
  // again, so the change seen below comes from the added acronym only.
  applyAcronymTableNames(facts, acronyms);
  EXPECT_EQ(facts[0].PropString("table"), "o_auth_apps");
  railsnames::addAcronym(acronyms, "OAuth");
  applyAcronymTableNames(facts, acronyms);
  EXPECT_EQ(facts[0].PropString("table"), "oauth_apps");
  // A declared table is kept even though its class name contains the acronym. The Sequel model is
  // kept as well: its table is marked derived, but its framework is not rails.
  EXPECT_EQ(facts[1].PropString("table"), "grants");
  EXPECT_EQ(facts[2].PropString("table"), "tokens");
}

}  // namespace
}  // namespace tarvo::rubyextractor
