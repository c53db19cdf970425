/*
 * Checks how facts in a store become symbol inputs and when such a symbol counts as used. Most
 * tests build facts with Sym or MakeFact, add them to a facts::Store, run collect over it and read
 * the merged inputs by name through InputNamed. The question of use goes to referencedByOther,
 * either with the index and sources or with an input's position, and Referenced wraps both for one
 * symbol. Two tests skip the store and check the key builders directly, since the names they
 * produce are what definitions and uses meet on. Stores are local to their test, so cases share no
 * state.
 */
#include "internal/orphans/collect.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/facts/store.h"
#include "internal/linkers/linktest/linktest.h"
#include "internal/orphans/testutil.h"

namespace tarvo::orphans {
namespace {

using testing::MakeFact;
using testing::Sym;

// Scans in input order and returns a pointer into c.inputs, so the result is usable only while the
// collected object lives and its inputs stay put. An absent name gives null, which callers have to
// check before reading a field.
const symInput* InputNamed(const collected& c, std::string_view name) {
  for (const symInput& in : c.inputs) {
    if (in.Name == name) return &in;
  }
  return nullptr;
}

// Whether the named symbol of a store made of the facts is referenced by
// something other than itself.
bool Referenced(std::vector<facts::Fact> fs, std::string_view name) {
  // The facts arrive by value and are moved on into the store, so a caller can pass the same
  // vector again or go on using its own copy.
  facts::Store store;
  store.Add(std::move(fs));
  const collected c = collect(store);
  const symInput* in = InputNamed(c, name);
  // EXPECT_NE records the failure but lets the function run on, hence the separate return below
  // before the pointer is used. A misspelt symbol therefore fails even a case that expects false.
  EXPECT_NE(in, nullptr) << name;
  if (in == nullptr) return false;
  // The same question is asked in two ways: by looking up the input's names in the index, and
  // below by the input's position, which is its pointer's distance from the start of c.inputs. The
  // two answers must agree for whichever rule a caller is testing.
  const bool byKey = referencedByOther(c.index, c.sources, *in);
  // The finder's own pass reads the entries each input remembers.
  EXPECT_EQ(referencedByOther(c, static_cast<size_t>(in - c.inputs.data())), byKey) << name;
  return byKey;
}

// The kind decides whether the name qualified by its owner is added: Server.Start appears for a
// method but not for a function of the same name. A setter also yields its name without the "=",
// because a read such as email may be the only visible use.
TEST(CandidateNames, CoverQualifiedMembersSettersAndNamespaces) {
  struct Case {
    std::string name, kind;
    std::vector<std::string> want;
  };
  // The vectors are compared in order, so the sequence of names matters as well as the set. The
  // last rows are the edges: "=" alone is not stripped down to an empty name, and a name that ends
  // in a separator leaves nothing to look up and gives an empty list.
  const std::vector<Case> cases = {
      {"pkg/srv.Server.Start", "method", {"Start", "Server.Start"}},
      {"pkg/srv.Server.Start", "function", {"Start"}},
      {"Account#email=", "method", {"email=", "Account.email=", "email", "Account.email"}},
      {"Billing::Invoice#total", "method", {"total", "Billing::Invoice.total"}},
      {"Billing::Invoice", "class", {"Billing::Invoice", "Invoice"}},
      {"a/b/.::Foo", "class", {"Foo"}},
      {"=", "method", {"="}},
      {"dir/", "function", {}},
      {"..#", "function", {}},
  };
  // The message carries the kind too, because one name appears twice in the table with different
  // kinds.
  for (const Case& c : cases) EXPECT_EQ(candidateNames(c.name, c.kind), c.want) << c.name << " " << c.kind;
}

// Both helpers take a reference as written in a call and cut out the part worth looking up: the
// constant before the last separator, or the member after a self-like receiver. An empty view
// means there is nothing to look up.
TEST(ReceiverKeys, ConstantAndSelfReceivers) {
  using Pair = std::array<std::string_view, 2>;
  // The last separator here is the dot, so the receiver is Billing::Invoice, and its last segment
  // Invoice comes second as a shorter form. A receiver with a single segment leaves the second
  // slot empty.
  EXPECT_EQ(constReceiverRefs("Billing::Invoice.total"), (Pair{"Billing::Invoice", "Invoice"}));
  EXPECT_EQ(constReceiverRefs("Invoice.total"), (Pair{"Invoice", ""}));
  // With no dot, the "::" is the separator and only the part before it is the receiver; Invoice is
  // the thing being reached.
  EXPECT_EQ(constReceiverRefs("Billing::Invoice"), (Pair{"Billing", ""}));
  // A lower-case receiver is taken for a variable and not a constant, so both slots stay empty.
  // The next two lines do the same for an empty receiver and for a name with no separator.
  EXPECT_EQ(constReceiverRefs("invoice.total"), (Pair{}));
  EXPECT_EQ(constReceiverRefs(".total"), (Pair{}));
  EXPECT_EQ(constReceiverRefs("Total"), (Pair{}));

  EXPECT_EQ(selfReceiverRefs("self::render_row"), "render_row");
  EXPECT_EQ(selfReceiverRefs("this.render"), "render");
  // The receiver may be a chain: self.class and self.singleton_class still lead to a member of the
  // same type, so what follows the last dot is returned, here build.
  EXPECT_EQ(selfReceiverRefs("self.class.build"), "build");
  EXPECT_EQ(selfReceiverRefs("self.singleton_class.x"), "x");
  EXPECT_EQ(selfReceiverRefs("cls."), "");  // nothing follows the dot, nor a "::"
  // A receiver that is not one of the self forms gives an empty view, and so does a bare name,
  // which has no receiver to strip.
  EXPECT_EQ(selfReceiverRefs("other.render"), "");
  EXPECT_EQ(selfReceiverRefs("render"), "");
}

// The first fact of a name supplies its identity (kind, file, line, repo, package), while flags,
// language and outgoing use may come from a later one. The two facts are made to disagree on the
// first group so that a mix-up would show.
TEST(Collect, MergesSameNamedSymbolsAcrossRepositories) {
  facts::Fact first = Sym("pkg.Run", "function", "a/run.go", {{"declares", "a"}});
  first.repo = "one";
  first.line = 3;
  // The call to pkg.Other exists only on this second fact, so UsageOut below can be true only if
  // relations are gathered from both.
  facts::Fact second = Sym("pkg.Run", "method", "b/run.go", {{"declares", "b"}, {"calls", "pkg.Other"}});
  second.repo = "two";
  second.line = 9;
  second.SetProp("exported", true);
  second.SetProp("language", "go");
  second.SetProp("override", "true");  // text, not a flag
  facts::Store store;
  store.Add({first, second, Sym("pkg.Other", "function")});
  const collected c = collect(store);
  // Three facts make two inputs, as the two named pkg.Run become one. The check is fatal because
  // the lines after it index into the vector.
  ASSERT_EQ(c.inputs.size(), 2u);
  const symInput& in = c.inputs[0];
  EXPECT_EQ(in.Name, "pkg.Run");
  EXPECT_EQ(in.Kind, "function");
  EXPECT_EQ(in.File, "a/run.go");
  EXPECT_EQ(in.Line, 3);
  EXPECT_EQ(in.Repo, "one");
  EXPECT_EQ(in.Package, "a");
  // The first fact has no language, so the second fact's value fills the gap, although kind and
  // file stay with the first.
  EXPECT_EQ(in.Language, "go");
  EXPECT_TRUE(in.Exported);
  EXPECT_TRUE(in.UsageOut);
  // The override prop was set as the string "true", and only a real boolean raises the flag.
  EXPECT_FALSE(in.Override);
  EXPECT_EQ(c.inputs[1].Name, "pkg.Other");
}


// A TypeScript class and the namespace merged with it share a name; which
// fact comes first differs between a run and a snapshot read back, and the
// name must be judged the same both ways: as the class, which its members'
// uses reach.
TEST(Collect, ANamespaceMergedWithADeclarationIsThatDeclarationInEitherOrder) {
  // The two facts carry different lines, 10 and 90, so the check on Line tells which declaration
  // supplied the position, whichever comes first.
  facts::Fact cls = Sym("ui.Part", "class", "ui/part.ts");
  cls.line = 10;
  facts::Fact ns = Sym("ui.Part", "namespace", "ui/part.ts");
  ns.line = 90;
  const facts::Fact member = Sym("ui.Part.collapse", "method", "ui/part.ts");
  // The call names only collapse. It reaches ui.Part.collapse by its short name and, as the caller
  // belongs to ui.Shell, counts as use of the owning type ui.Part too.
  const facts::Fact user = Sym("ui.Shell.layout", "method", "ui/shell.ts", {{"calls", "collapse"}});
  for (const bool namespaceFirst : {false, true}) {
    SCOPED_TRACE(namespaceFirst ? "namespace first" : "class first");
    std::vector<facts::Fact> fs = namespaceFirst ? std::vector{ns, cls} : std::vector{cls, ns};
    fs.push_back(member);
    fs.push_back(user);
    // Referenced takes a copy, so fs is still whole when it is moved into the store two lines
    // further on.
    EXPECT_TRUE(Referenced(fs, "ui.Part"));
    facts::Store store;
    store.Add(std::move(fs));
    const collected c = collect(store);
    const symInput* in = InputNamed(c, "ui.Part");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->Kind, "class");
    EXPECT_EQ(in->Line, 10);
  }
  // Nothing uses the pair: it stays a candidate, as the class.
  EXPECT_THAT(Listed({ns, cls}), ::testing::ElementsAre("ui.Part"));
}
// A store far larger than one range of the passes that run on the
// workers, with the facts of one name far apart: each name is merged from
// its facts in store order, inputs come in order of first appearance, and
// what reads several inputs at once (overrides, the orphans listed) sees
// them all.
TEST(Collect, AStoreOfManyRangesMergesEachNameInStoreOrder) {
  // Besides being far more facts than a small store holds, 70000 ends the chain neatly: the last
  // filler is 69999, a multiple of three, so it calls nothing and no call points at a filler that
  // does not exist.
  constexpr int kFillers = 70000;
  std::vector<facts::Fact> fs;
  const auto filler = [&](int i) {
    // Filler i calls the next one unless i is a multiple of three.
    const std::string name = "pkg.f" + std::to_string(i), next = "pkg.f" + std::to_string(i + 1);
    // Fifty fillers share a file, so fillers 0 to 49 are in pkg/f0.go and filler 50 opens
    // pkg/f1.go.
    const std::string file = "pkg/f" + std::to_string(i / 50) + ".go";
    fs.push_back(Sym(name.c_str(), "function", file.c_str()));
    if (i % 3 != 0) fs.back().AddRelation("calls", next);
  };
  facts::Fact ns = Sym("ui.Part", "namespace", "ui/ns.ts");
  // Made with MakeFact instead of Sym and given no symbol kind, so the kind has to come from the
  // fact of the same name added 29980 fillers later.
  facts::Fact untyped = MakeFact("symbol", "app.Shared.run", "app/first.py");
  untyped.line = 4;
  facts::Fact flagged = Sym("pkg.flagged", "function", "pkg/first.go");
  flagged.line = 7;
  facts::Fact again = Sym("pkg.flagged", "function", "pkg/second.go");
  again.line = 70;
  again.SetProp("exported", true);
  for (int i = 0; i < kFillers; ++i) {
    // Extra facts go in before the filler of the same number. Ten fillers, 0 to 9, precede this
    // one, which is why ui.Part is expected at input 10.
    if (i == 10) fs.push_back(ns);
    if (i == 20) fs.push_back(untyped);
    if (i == 30) fs.push_back(flagged);
    if (i == 40) {
      fs.push_back(Sym("app.Base", "class", "app/base.java"));
      fs.push_back(Sym("app.Base.handle", "method", "app/base.java"));
    }
    if (i == 25000) fs.push_back(Sym("ui.Part", "class", "ui/part.ts"));
    if (i == 30000) fs.push_back(Sym("app.Shared.run", "method", "app/second.py"));
    if (i == 68000) fs.push_back(again);
    // The implementing class comes almost 66000 fillers after app.Base, so finding that
    // app.Impl.handle overrides needs the inputs of distant ranges together.
    if (i == 66000) {
      fs.push_back(Sym("app.Impl", "class", "app/impl.java", {{"implements", "app.Base"}}));
      fs.push_back(Sym("app.Impl.handle", "method", "app/impl.java"));
      fs.push_back(Sym("app.Impl.other", "method", "app/impl.java"));
    }
    filler(i);
  }
  facts::Store store;
  store.Add(fs);
  const collected c = collect(store);
  // Eleven facts are added besides the fillers, but ui.Part, app.Shared.run and pkg.flagged appear
  // twice each, which leaves eight further names.
  ASSERT_EQ(c.inputs.size(), static_cast<size_t>(kFillers) + 8);
  // The source id of an input is its own position, and code that moves between c.sources and
  // c.inputs by number depends on this holding throughout.
  for (size_t i = 0; i < c.inputs.size(); ++i) ASSERT_EQ(c.sources.text(static_cast<uint32_t>(i)), c.inputs[i].Name);
  EXPECT_EQ(c.inputs[0].Name, "pkg.f0");
  // The class fact arrives at filler 25000, yet the input keeps the place where its name first
  // appeared, as a namespace. Only its contents come from the later fact.
  EXPECT_EQ(c.inputs[10].Name, "ui.Part");
  EXPECT_EQ(c.inputs[c.inputs.size() - 1].Name, "pkg.f69999");

  const symInput* part = InputNamed(c, "ui.Part");
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->Kind, "class");
  EXPECT_EQ(part->File, "ui/part.ts");
  // The later fact gives the kind, and with it the member's qualified key.
  const symInput* run = InputNamed(c, "app.Shared.run");
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->Kind, "method");
  EXPECT_EQ(run->File, "app/first.py");
  const size_t at = static_cast<size_t>(run - c.inputs.data());
  // keyBegin holds offsets, so the keys of input i run from keyBegin[i] up to keyBegin[i + 1]. A
  // method has two here, run and Shared.run; without the later fact's kind there would be just the
  // short one.
  EXPECT_EQ(c.keyBegin[at + 1] - c.keyBegin[at], 2u);
  const symInput* flag = InputNamed(c, "pkg.flagged");
  ASSERT_NE(flag, nullptr);
  EXPECT_TRUE(flag->Exported);
  EXPECT_EQ(flag->File, "pkg/first.go");
  EXPECT_EQ(flag->Line, 7);
  EXPECT_TRUE(InputNamed(c, "app.Impl.handle")->Override);
  // app.Base has no member called other, so implementing the type is not enough to make a method
  // an override.
  EXPECT_FALSE(InputNamed(c, "app.Impl.other")->Override);

  std::vector<std::string> want;
  for (int i = 0; i < kFillers; ++i) {
    // Filler i is called by filler i - 1 unless i - 1 is a multiple of three. So f1 is an orphan
    // because f0 calls nothing, f2 and f3 are called, and f4 is an orphan again. Filler 0 has no
    // predecessor and needs its own test, as -1 % 3 is -1 in C++ and not 0.
    if (i == 0 || (i - 1) % 3 == 0) want.push_back("pkg.f" + std::to_string(i));
  }
  std::vector<std::string> listed;
  for (const Orphan& o : Detect(store)) {
    // pkg.flagged also starts with pkg.f, so the prefix alone would let it in among the fillers.
    if (o.Name.view().starts_with("pkg.f") && o.Name != "pkg.flagged") listed.push_back(o.Name.str());
  }
  // want was built in numeric order, while strings sort by character, putting pkg.f10 before
  // pkg.f4. Sorting both lists makes the comparison one of contents only, not of the order Detect
  // reports.
  std::sort(want.begin(), want.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, want);
}

TEST(Collect, GeneratedPathsAreNeitherInputsNorReferences) {
  facts::Store store;
  store.Add({Sym("gen.Client", "function", "web/node_modules/x/client.js", {{"calls", "pkg.OnlyFromGen"}}),
             Sym("pkg.OnlyFromGen", "function")});
  const collected c = collect(store);
  // The node_modules path drops gen.Client as an input, and the next check shows that its call is
  // dropped with it, leaving pkg.OnlyFromGen without a use.
  ASSERT_EQ(c.inputs.size(), 1u);
  EXPECT_FALSE(referencedByOther(c.index, c.sources, c.inputs[0]));
  // An empty store is valid input and gives no inputs.
  EXPECT_TRUE(collect(facts::Store()).inputs.empty());
}

// The annotation types are gathered alone, from every fact of their
// names: a later fact's flag and language, the first fact's position (a
// namespace yielding to the declaration), a generated file's fact left
// out, as the whole gathering has them.
TEST(Collect, AnnotationTypesAloneAreMergedAsTheWholeGatheringMergesThem) {
  // A null language leaves the prop unset instead of storing an empty one, so a test can tell
  // which fact of a name supplied it.
  const auto annotationType = [](const char* name, const char* file, bool flag, const char* language) {
    facts::Fact f = Sym(name, "annotation", file);
    if (flag) f.SetProp("annotation_class", true);
    if (language != nullptr) f.SetProp("language", language);
    return f;
  };
  facts::Fact ns = Sym("acme.Marker", "namespace", "src/marker_ns.kt");
  ns.line = 90;
  facts::Fact later = annotationType("acme.Marker", "src/Marker.kt", true, "kotlin");
  later.line = 3;
  later.SetProp("inert_marker", true);
  facts::Store store;
  // The facts of a name are spread out and each lacks something: acme.Flag has its language on the
  // first fact and its flag on the second, while acme.Marker starts as a namespace. The only
  // flagged fact of acme.Gen lies under node_modules, so what remains of that name is no
  // annotation type.
  store.Add({annotationType("acme.Gen", "web/node_modules/x/gen.kt", true, "kotlin"), ns,
             Sym("acme.Plain", "class", "src/plain.kt"), annotationType("acme.Flag", "src/Flag.java", false, "java"),
             later, annotationType("acme.Flag", "src/Flag2.java", true, nullptr),
             annotationType("acme.Gen", "src/gen.kt", false, nullptr)});
  const collected whole = collect(store);
  const collected types = collectAnnotationTypes(store);
  std::vector<std::string> names;
  for (const symInput& in : types.inputs) {
    names.push_back(in.Name.str());
    SCOPED_TRACE(in.Name.view());
    // The full gathering is the reference: the narrow one must agree with it field by field, so a
    // change to the merge rules has to reach both.
    const symInput* want = InputNamed(whole, in.Name.view());
    ASSERT_NE(want, nullptr);
    EXPECT_TRUE(in.AnnotationType);
    EXPECT_EQ(in.Kind, want->Kind);
    EXPECT_EQ(in.File, want->File);
    EXPECT_EQ(in.Line, want->Line);
    EXPECT_EQ(in.Repo, want->Repo);
    EXPECT_EQ(in.Language, want->Language);
    EXPECT_EQ(in.InertMarker, want->InertMarker);
  }
  // The order is that of first appearance, so acme.Marker leads through its namespace fact even
  // though its flag comes later. acme.Plain was never flagged and acme.Gen lost its flagged fact.
  EXPECT_EQ(names, (std::vector<std::string>{"acme.Marker", "acme.Flag"}));
  EXPECT_EQ(InputNamed(types, "acme.Marker")->File, "src/Marker.kt");
  EXPECT_TRUE(InputNamed(types, "acme.Marker")->InertMarker);
  EXPECT_EQ(InputNamed(types, "acme.Flag")->Language, "java");
}

// The model is named by the target prop and not by a relation, so these cases reach a reference
// that a walk over relations alone would miss.
facts::Fact association(const char* target) {
  facts::Fact a = MakeFact("association", "Post#comments", "app/models/post.rb");
  a.SetProp("macro", "has_many");
  a.SetProp("target", target);
  return a;
}

// The object_member flag says the symbol sits in an object literal, which lets a use of the
// object's name count for the member.
facts::Fact objectMember(const char* name) {
  facts::Fact f = Sym(name, "function", "src/s.js");
  f.SetProp("object_member", true);
  return f;
}

// Each row is a small store of its own, with one symbol to judge. Many rules come in pairs that
// differ in one detail, such as a sibling as caller against another type, so that a rule made too
// wide fails as surely as one made too narrow.
TEST(Collect, ReferenceRules) {
  struct Case {
    std::string what;
    std::vector<facts::Fact> facts;
    std::string symbol;
    bool want;
  };
  const std::vector<Case> cases = {
      {"recursion alone", {Sym("pkg.Loop", "function", "pkg/a.go", {{"calls", "pkg.Loop"}})}, "pkg.Loop", false},
      {"method through a short name",
       {Sym("pkg.Server.Start", "method"), Sym("pkg.main", "function", "pkg/a.go", {{"calls", "srv.Start"}})},
       "pkg.Server.Start",
       true},
      {"setter through its plain name",
       {Sym("Account#email=", "method", "a.rb"), Sym("X#y", "method", "x.rb", {{"calls", "email"}})},
       "Account#email=",
       true},
      {"setter through a qualified read",
       {Sym("Account#email=", "method", "a.rb"), Sym("X#y", "method", "x.rb", {{"names", "Account.email"}})},
       "Account#email=",
       true},
      {"member used only by a sibling",
       {Sym("pkg.Invoice", "class"), Sym("pkg.Invoice.total", "method"),
        Sym("pkg.Invoice.render", "method", "pkg/a.go", {{"calls", "pkg.Invoice.total"}})},
       "pkg.Invoice",
       false},
      {"member used from another type",
       {Sym("pkg.Invoice", "class"), Sym("pkg.Invoice.total", "method"),
        Sym("pkg.Invoice.render", "method", "pkg/a.go", {{"calls", "pkg.Invoice.total"}}),
        Sym("pkg.Report.build", "method", "pkg/a.go", {{"calls", "total"}})},
       "pkg.Invoice",
       true},
      // Members written after "#" (a Ruby instance method) or "::" (PHP,
      // C++) have their type as owner as "." members do.
      {"Ruby instance method used from another type",
       {Sym("AdminHelper", "interface", "app/helpers/admin_helper.rb"),
        Sym("AdminHelper#crumbs", "method", "app/helpers/admin_helper.rb"),
        Sym("Views#show", "method", "app/views.rb", {{"calls", "crumbs"}})},
       "AdminHelper",
       true},
      {"Ruby instance method used only by a sibling",
       {Sym("StaleHelper", "interface", "a.rb"), Sym("StaleHelper#a", "method", "a.rb"),
        Sym("StaleHelper#b", "method", "a.rb", {{"calls", "a"}})},
       "StaleHelper",
       false},
      {"PHP and C++ members used from another type",
       {Sym("rcube_config", "class", "a.php"), Sym("rcube_config::get", "method", "a.php"),
        Sym("src.ns::Timer", "class", "t.h"), Sym("src.ns::Timer::stop", "method", "t.h"),
        Sym("app.run", "function", "b.php", {{"calls", "get"}, {"calls", "stop"}})},
       "rcube_config",
       true},
      {"member use does not mark a function owner",
       {Sym("pkg.Helper", "function"), Sym("pkg.Helper.part", "method"),
        Sym("pkg.Report.build", "method", "pkg/a.go", {{"calls", "part"}})},
       "pkg.Helper",
       false},
      {"constant receiver",
       {Sym("Invoice", "class", "a.rb"), Sym("X#y", "method", "x.rb", {{"calls", "Invoice.total"}})},
       "Invoice",
       true},
      {"lower-case receiver",
       {Sym("Invoice", "class", "a.rb"), Sym("X#y", "method", "x.rb", {{"calls", "invoice.total"}})},
       "Invoice",
       false},
      {"self receiver",
       {Sym("Foo#render_row", "method", "a.rb"), Sym("Foo#x", "method", "a.rb", {{"calls", "self::render_row"}})},
       "Foo#render_row",
       true},
      {"route bound without a handler prop",
       {Sym("Ctl#show", "method", "a.rb"), MakeFact("route", "GET /x", "routes.rb", {{"handled_by", "Ctl.show"}})},
       "Ctl#show",
       true},
      // A type nested in a module needs it; a method or constant does not.
      {"module holding a type",
       {Sym("Api::V1", "interface", "a.rb"), Sym("Api::V1::UsersController", "class", "a.rb")},
       "Api::V1",
       true},
      {"outer module of a nested type", {Sym("Api", "interface", "a.rb"), Sym("Api::V1::Users", "class", "a.rb")},
       "Api",
       true},
      {"module holding a constant only",
       {Sym("Api::V1", "interface", "a.rb"), Sym("Api::V1::VERSION", "constant", "a.rb"),
        Sym("Api::V1.helper", "method", "a.rb")},
       "Api::V1",
       false},
      {"a nested type is not used by its module",
       {Sym("Api::V1", "interface", "a.rb"), Sym("Api::V1::Stale", "class", "a.rb")},
       "Api::V1::Stale",
       false},
      {"class of a routed Ruby action",
       {Sym("ArticlesController", "class", "a.rb"), Sym("ArticlesController#index", "method", "a.rb"),
        MakeFact("route", "/articles", "routes.rb", {{"handled_by", "ArticlesController#index"}})},
       "ArticlesController",
       true},
      {"class of a routed PHP action",
       {Sym("App\\Http\\ArticleController", "class", "a.php"),
        MakeFact("route", "/articles", "routes/api.php", {{"handled_by", "App\\Http\\ArticleController::store"}})},
       "App\\Http\\ArticleController",
       true},
      {"a route's path-qualified handler",
       {Sym("src/users.create_user", "function", "src/users.rs"),
        [] {
          // The handler is a prop here, not a handled_by relation, and its path users::create_user
          // has to meet the symbol src/users.create_user. The lambda is there because SetProp
          // needs a named fact inside the initializer.
          facts::Fact r = MakeFact("route", "/api/users", "src/main.rs");
          r.SetProp("handler", "users::create_user");
          return r;
        }()},
       "src/users.create_user",
       true},
      {"top-level code instantiates",
       {Sym("Infra.ErrorMiddleware", "class", "Infra/E.cs"),
        MakeFact("file_ref", "Program.cs", "Program.cs", {{"instantiates", "ErrorMiddleware"}})},
       "Infra.ErrorMiddleware",
       true},
      {"module names a symbol",
       {Sym("pkg.Used", "function"), MakeFact("module", "pkg", "pkg", {{"names", "pkg.Used"}})},
       "pkg.Used",
       true},
      {"test_ref with a self receiver",
       {Sym("pkg.Tested", "function"), MakeFact("test_ref", "t", "t_test.go", {{"calls", "self.Tested"}})},
       "pkg.Tested",
       true},
      {"dependency implements",
       {Sym("pkg.Plugin", "interface"), MakeFact("dependency", "dep", "go.mod", {{"implements", "x.Plugin"}})},
       "pkg.Plugin",
       true},
      {"unrelated relation kinds",
       {Sym("pkg.Lonely", "function"), Sym("pkg.X", "function", "pkg/a.go", {{"imports", "pkg.Lonely"}})},
       "pkg.Lonely",
       false},
      {"model reached through an association", {Sym("Comment", "class", "app/models/comment.rb"), association("Comment")},
       "Comment", true},
      {"namespaced model through an association",
       {Sym("Billing::Invoice", "class", "app/models/billing/invoice.rb"), association("Billing::Invoice")},
       "Billing::Invoice", true},
      {"an association names no other model", {Sym("Tag", "class", "app/models/tag.rb"), association("Comment")},
       "Tag", false},
      {"member of an object literal through the object",
       {objectMember("src.operators.eq"), Sym("src.install", "function", "src/s.js", {{"names", "operators"}})},
       "src.operators.eq", true},
      {"member of an object nothing names", {objectMember("src.operators.eq")}, "src.operators.eq", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Referenced(c.facts, c.symbol), c.want) << c.what;

  facts::Fact route = MakeFact("route", "GET /x", "routes.rb", {{"handled_by", "Ctl.show"}});
  // The prop and the relation name different handlers. The relation must still count, so a handler
  // prop does not replace handled_by.
  route.SetProp("handler", "Other#index");
  EXPECT_TRUE(Referenced({Sym("Ctl#show", "method", "a.rb"), route}, "Ctl#show"));
  // A route that names nothing references nothing.
  EXPECT_FALSE(Referenced({Sym("Ctl", "class", "a.rb"), MakeFact("route", "GET /y", "routes.rb")}, "Ctl"));

  // List props written natively (the read-back forms are the fixture's).
  facts::Fact dep = MakeFact("dependency", "lib", "package.json");
  dep.SetProp("reexports", base::StringList{"Reexported"});
  EXPECT_TRUE(Referenced({Sym("lib.Reexported", "function", "lib/i.ts"), dep}, "lib.Reexported"));
  facts::Fact refs = MakeFact("file_ref", "app/o.rb", "app/o.rb");
  refs.SetProp("dynamic_send_prefixes", base::StringList{"handle_"});
  EXPECT_TRUE(Referenced({Sym("O#handle_x", "method", "app/o.rb"), refs}, "O#handle_x"));
  // This overwrites the list set above with a plain string. The same symbol is then unreferenced,
  // which shows that the type of the prop decides and not its text.
  refs.SetProp("dynamic_send_prefixes", "handle_");  // a text is no list
  EXPECT_FALSE(Referenced({Sym("O#handle_x", "method", "app/o.rb"), refs}, "O#handle_x"));
  facts::Fact suffixes = MakeFact("file_ref", "app/setting.rb", "app/setting.rb");
  suffixes.SetProp("dynamic_send_suffixes", base::StringList{"_from_params"});
  EXPECT_TRUE(Referenced({Sym("Setting.twofa_from_params", "function", "app/setting.rb"), suffixes},
                         "Setting.twofa_from_params"));
  // The text from_params is in this name as well, but at the front, and a suffix has to match at
  // the end.
  EXPECT_FALSE(Referenced({Sym("Setting.from_params_twofa", "function", "app/setting.rb"), suffixes},
                          "Setting.from_params_twofa"));
}

// A class that implements or extends a type no symbol declares (other than
// a core type of its language) may be found by a framework through it.
TEST(Collect, MarksClassesOfAnOutsideBase) {
  // Only the first base counts as outside. App.Base is declared in this store, and Exception and
  // object are core types. The generic arguments on IRequestHandler are part of the recorded name,
  // as a real relation may carry them.
  facts::Store store;
  store.Add({Sym("App.Ping", "class", "App/Ping.cs", {{"implements", "MediatR.IRequestHandler<Ping, Pong>"}}),
             Sym("App.Local", "class", "App/Local.cs", {{"implements", "App.Base"}}),
             Sym("App.Base", "class", "App/Base.cs"),
             Sym("App.Failure", "class", "App/Failure.cs", {{"implements", "Exception"}}),
             Sym("app.Step", "class", "app/step.py", {{"implements", "object"}})});
  const collected c = collect(store);
  std::vector<std::string> outside;
  for (const symInput& in : c.inputs) {
    if (in.OutsideBase) outside.push_back(in.Name.str());
  }
  EXPECT_EQ(outside, std::vector<std::string>{"App.Ping"});
}

// A type that holds a member a framework calls (a registering annotation
// or the program's entry point among them) is the framework's; one whose
// members are merely public or overrides is not, and neither is the
// member's container when it is no type. A Dagger module or component is
// the framework's by its own mark.
TEST(Collect, TypesHoldingWhatAFrameworkCallsAreRegistered) {
  const auto member = [](const char* name, const char* prop) {
    facts::Fact f = Sym(name, "method", "app/di.kt");
    f.SetProp(prop, true);
    return f;
  };
  // A variable that holds a registered member, added below as app.routes.index. It is the
  // counterexample for containers that are no type.
  facts::Fact routes = Sym("app.routes", "variable", "app/routes.ts");
  facts::Fact module = Sym("app.StorageModule", "class", "app/di.kt");
  module.SetProp("di_module", true);
  facts::Fact converter = Sym("app.Converters.fromTimestamp", "method", "app/db.kt");
  converter.SetProp("language", "kotlin");
  // Two annotated members differ only in their annotation: TypeConverter marks a method that a
  // framework calls, while Deprecated, on app.Legacy.format, is inert and leaves its class alone.
  converter.SetProp("annotations", base::StringList{base::Str("TypeConverter")});
  facts::Fact inert = Sym("app.Legacy.format", "method", "app/db.kt");
  inert.SetProp("language", "kotlin");
  inert.SetProp("annotations", base::StringList{base::Str("Deprecated")});
  // No prop marks this method as registered; its name Main and the language csharp are what make
  // it an entry point, and through it app.Program is kept.
  facts::Fact entry = Sym("app.Program.Main", "method", "app/Program.cs");
  entry.SetProp("language", "csharp");
  facts::Store store;
  store.Add({Sym("app.Converters", "class", "app/db.kt"), converter, Sym("app.Legacy", "class", "app/db.kt"), inert,
             Sym("app.Program", "class", "app/Program.cs"), entry});
  store.Add({Sym("app.NetworkModule", "class", "app/di.kt"), member("app.NetworkModule.provideClient", "di_provider"),
             Sym("app.BindingAdapters", "class", "app/ui.kt"), member("app.BindingAdapters.loadImage", "framework_registered"),
             Sym("app.Shapes", "class", "app/shapes.kt"), member("app.Shapes.area", "override"),
             member("app.Shapes.draw", "exported"), routes, member("app.routes.index", "framework_registered"), module});
  const collected c = collect(store);
  std::vector<std::string> registered;
  for (const symInput& in : c.inputs) {
    // The kind filter keeps members out of the list, since the question is which containers were
    // marked. The variable app.routes is therefore checked separately at the end.
    if (in.FrameworkReg && in.Kind == "class") registered.push_back(in.Name.str());
  }
  EXPECT_EQ(registered, (std::vector<std::string>{"app.Converters", "app.Program", "app.NetworkModule",
                                                   "app.BindingAdapters", "app.StorageModule"}));
  EXPECT_FALSE(InputNamed(c, "app.routes")->FrameworkReg);
}

// A Ruby class that adds or registers itself from its body is in a
// registry's hands; a call of another name is not.
TEST(Collect, RubyClassesThatRegisterThemselves) {
  // The call sits on the class fact itself, as a call made from the class body does, and not on
  // one of its methods.
  const auto rubyClass = [](const char* name, const char* call) {
    facts::Fact f = Sym(name, "class", "lib/formats.rb", {{"calls", call}});
    f.SetProp("language", "ruby");
    return f;
  };
  facts::Store store;
  // Both add and a longer name such as register_format count as registering, while validates is an
  // ordinary call in a class body and must not.
  store.Add({rubyClass("Formats::BoolFormat", "add"), rubyClass("Formats::Json", "register_format"),
             rubyClass("Formats::Plain", "validates")});
  const collected c = collect(store);
  std::vector<std::string> registered;
  for (const symInput& in : c.inputs) {
    if (in.FrameworkReg) registered.push_back(in.Name.str());
  }
  EXPECT_EQ(registered, (std::vector<std::string>{"Formats::BoolFormat", "Formats::Json"}));
}

// A class whose base registers its subclasses (Ruby's self.inherited,
// Python's __init_subclass__) is registered; Ruby's base is found in the
// class's namespace or an enclosing one, never in another namespace.
TEST(Collect, SubclassesOfARegisteringBaseAreRegistered) {
  const auto in = [](const char* name, const char* kind, const char* file, const char* language,
                     testing::Rels rels = {}) {
    facts::Fact f = Sym(name, kind, file, rels);
    f.SetProp("language", language);
    return f;
  };
  facts::Store store;
  // Both Ruby namespaces have a Base, but only Redmine's has inherited as a function, which is how
  // self.inherited is recorded; the one in Exporters is an instance method and no hook. Csv must
  // find its own Base and stay unregistered. The Python base is matched through plugins.Plugin,
  // and io.RawIOBase has no symbol here at all.
  store.Add({in("Redmine::Twofa::Base", "class", "lib/twofa/base.rb", "ruby"),
             in("Redmine::Twofa::Base.inherited", "function", "lib/twofa/base.rb", "ruby"),
             in("Redmine::Twofa::Totp", "class", "lib/twofa/totp.rb", "ruby", {{"implements", "Base"}}),
             in("Redmine::Twofa::Sms", "class", "lib/twofa/sms.rb", "ruby", {{"implements", "::Redmine::Twofa::Base"}}),
             in("Exporters::Csv", "class", "lib/exporters/csv.rb", "ruby", {{"implements", "Base"}}),
             in("Exporters::Base", "class", "lib/exporters/base.rb", "ruby"),
             in("Exporters::Base#inherited", "method", "lib/exporters/base.rb", "ruby"),
             in("app/plugins.Plugin", "class", "app/plugins.py", "python"),
             in("app/plugins.Plugin.__init_subclass__", "method", "app/plugins.py", "python"),
             in("app/csv.CsvPlugin", "class", "app/csv.py", "python", {{"implements", "plugins.Plugin"}}),
             in("app/csv.Reader", "class", "app/csv.py", "python", {{"implements", "io.RawIOBase"}})});
  const collected c = collect(store);
  std::vector<std::string> registered;
  for (const symInput& i : c.inputs) {
    if (i.FrameworkReg) registered.push_back(i.Name.str());
  }
  // The bases that define the hooks are not in the list: a hook registers the subclasses, not the
  // class that holds it.
  EXPECT_EQ(registered, (std::vector<std::string>{"Redmine::Twofa::Totp", "Redmine::Twofa::Sms", "app/csv.CsvPlugin"}));
}

// The read-back forms of a restored snapshot: lists of generic values and
// dynamic-send prefixes from a file_ref.
TEST(Collect, ReadsListPropsInTheirReadBackForms) {
  // The fixture goes through the loader instead of SetProp, so list props arrive in the form a
  // snapshot gives them, which may differ from a native StringList.
  auto store = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/readback.jsonl");
  ASSERT_TRUE(store.ok()) << store.error().message();
  // The first star unwraps the load result and the second the pointer inside it, so the check for
  // success above has to come first.
  const collected c = collect(**store);
  const auto referenced = [&c](std::string_view name) {
    const symInput* in = InputNamed(c, name);
    EXPECT_NE(in, nullptr) << name;
    return in != nullptr && referencedByOther(c.index, c.sources, *in);
  };
  EXPECT_TRUE(referenced("lib.Reexported"));
  EXPECT_TRUE(referenced("Orders#handle_create"));  // dynamic send prefix handle_
  // Orders#create lacks the handle_ prefix, so the dynamic send that reaches handle_create does
  // not reach it.
  EXPECT_FALSE(referenced("Orders#create"));
  EXPECT_FALSE(referenced("Orders::Handler"));  // a class does not match by prefix
  EXPECT_TRUE(InputNamed(c, "lib.Reexported")->Exported);
  EXPECT_EQ(InputNamed(c, "lib.Reexported")->Line, 4);
}

}  // namespace
}  // namespace tarvo::orphans
