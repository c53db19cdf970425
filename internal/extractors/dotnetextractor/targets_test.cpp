/*
 * Checks how type names, calls and usings written in C# source are bound to the symbols and
 * directories of a repository. Small fact lists, built by hand or parsed from inline C# text, go
 * through resolveCSharpTargets, which rewrites relation targets and using sources in place; the
 * tests then read the same facts back by name or by index. Since a run changes its input, facts
 * that were resolved once cannot serve as fresh input for a second check. The type index, the
 * single-name lookup, the classification of one using and the project graph are also tested on
 * their own, so a failure there points to the step behind a wrong end result.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "internal/extractors/dotnetextractor/crossfile.h"
#include "internal/facts/testing.h"

namespace tarvo::dotnetextractor {
namespace {

using facts::Relation;
using facts::testing::FindFact;
using ::testing::ElementsAre;

// Builds a fact by hand with just the parts resolving needs. The line is fixed at 1, as no test
// here compares it.
facts::Fact ttestFact(std::string kind, std::string name, std::string file, base::ValueMap props,
                      std::vector<Relation> rels = {}) {
  facts::Fact f;
  f.kind = kind;
  f.name = name;
  f.file = file;
  f.line = 1;
  f.props = facts::Props(std::move(props));
  // Without relations the member keeps its default state, as opposed to being assigned an empty
  // list.
  if (!rels.empty()) f.relations = facts::Relations(std::move(rels));
  return f;
}

// The two names differ in form: the symbol name joins directory and type with a dot (src/A.Order),
// the fqn joins namespace and type (Shop.A.Order). Lookups go in by the second form and come out
// with the first, so tests must pass both.
facts::Fact ttestType(std::string name, std::string file, std::string ns, std::string fqn,
                      std::string symbolKind = "class") {
  return ttestFact("symbol", name, file, {{"symbol_kind", symbolKind}, {"namespace", ns}, {"fqn", fqn}});
}

// A method carries no fqn, so it is not reachable as a type. Its namespace is the scope in which
// the names in its relations are looked up.
facts::Fact ttestMethod(std::string name, std::string file, std::string ns, std::vector<Relation> rels) {
  return ttestFact("symbol", name, file, {{"symbol_kind", "method"}, {"namespace", ns}}, std::move(rels));
}

// Two Order types in two directories and namespaces, a Customer, and an Item
// declared in two namespaces of one directory (one symbol name).
FactVec ttestShop() {
  FactVec f;
  f.push_back(ttestType("src/A.Order", "src/A/Order.cs", "Shop.A", "Shop.A.Order"));
  // Agrees with the next fact in name, file, namespace and fqn and differs only in the kind.
  // Lookups of Shop.B.Order therefore give src/B.Order by way of the struct, whatever becomes of
  // this one.
  f.push_back(ttestType("src/B.Order", "src/B/Order.cs", "Shop.B", "Shop.B.Order", "record_is_not_a_type"));
  f.push_back(ttestType("src/B.Order", "src/B/Order.cs", "Shop.B", "Shop.B.Order", "struct"));
  f.push_back(ttestType("src/A.Customer", "src/A/Customer.cs", "Shop.A", "Shop.A.Customer", "interface"));
  // Both Item facts give the symbol src/C.Item although their fqns are X.Item and Y.Item.
  // Ambiguity is judged by symbol name, so the bare name Item still resolves.
  f.push_back(ttestType("src/C.Item", "src/C/Item.cs", "X", "X.Item", "enum"));
  f.push_back(ttestType("src/C.Item", "src/C/Item2.cs", "Y", "Y.Item", "type"));
  return f;
}

TEST(ResolveTypeName, NamespaceThenUnambiguousSimpleNameThenFullName) {
  const csTypeIndexes idx = buildTypeIndexes(ttestShop());
  struct Case {
    const char* written;
    const char* ns;
    std::optional<std::string> want;
  } cases[] = {
      {"Order", "Shop.A", "src/A.Order"},
      {"Order", "Shop.B", "src/B.Order"},
      {"Order", "Shop", std::nullopt},  // ambiguous, enclosing namespaces not tried
      {"Order", "", std::nullopt},
      {"Customer", "Elsewhere", "src/A.Customer"},
      {"Item", "", "src/C.Item"},  // two fqns, one symbol name: not ambiguous
      {"Shop.B.Order", "Shop.A", "src/B.Order"},
      {"B.Order", "Shop", "src/B.Order"},    // below the holder's namespace
      {"A.Order", "Shop.B", "src/A.Order"},  // below an enclosing namespace
      {"B.Order", "", std::nullopt},
      {"Missing", "Shop.A", std::nullopt},
  };
  for (const Case& c : cases) {
    // The written name and namespace are streamed out because several cases share the same written
    // name and would look alike in a failure.
    EXPECT_EQ(resolveTypeName(idx, c.written, c.ns), c.want) << c.written << " in " << c.ns;
  }
}

// Pins down which fact wins when two claim one key, and which malformed props are ignored. The
// maps disagree on purpose: the full name goes to the later fact, the simple name to the earlier
// one.
TEST(BuildTypeIndexes, FirstAndLastWinsAndAmbiguity) {
  FactVec f = ttestShop();
  f.push_back(ttestType("src/D.Order", "src/D/Order.cs", "Shop.A", "Shop.A.Order"));  // same fqn later
  // A numeric fqn is not turned into text, so neither "42" nor the simple name Bad is indexed. The
  // fact still counts as an existing symbol, which symbolNames shows below.
  f.push_back(ttestFact("symbol", "src/E.Bad", "src/E/Bad.cs", {{"symbol_kind", "class"}, {"fqn", 42}}));
  // A namespace that is not text does not cost the type its fqn entry or its partial mark.
  f.push_back(ttestFact("symbol", "src/F.P", "src/F/P.cs",
                        {{"symbol_kind", "class"}, {"fqn", "F.P"}, {"partial", true}, {"namespace", 1}}));
  // Only a boolean true marks a type as partial; the text "yes" does not, so src/F.Q is absent
  // from partialTypes.
  f.push_back(ttestFact("symbol", "src/F.Q", "src/F/Q.cs", {{"symbol_kind", "class"}, {"partial", "yes"}}));
  // Kind "function" counts as a method too. Only the last segment is kept: src/F.P.Run gives Run.
  f.push_back(ttestFact("symbol", "src/F.P.Run", "src/F/P.cs", {{"symbol_kind", "function"}}));
  // A dependency fact is no symbol even when its props say method, so neither its name nor Go may
  // enter the symbol and method sets.
  f.push_back(ttestFact("dependency", "src/F -> X.Go", "src/F/P.cs", {{"symbol_kind", "method"}}));
  // Cart and Line share one directory and one namespace, so src/G must be listed once for Shop.B,
  // not twice.
  f.push_back(ttestType("src/G.Cart", "src/G/Cart.cs", "Shop.B", "Shop.B.Cart"));
  f.push_back(ttestType("src/G.Line", "src/G/Line.cs", "Shop.B", "Shop.B.Line"));
  const csTypeIndexes idx = buildTypeIndexes(f);
  // Shop.A.Order is declared in src/A and again in src/D. Full name and directory follow the later
  // fact, while the simple name Order stays with src/A.Order, the first one seen.
  EXPECT_EQ(idx.fullName.at("Shop.A.Order"), "src/D.Order");
  EXPECT_EQ(idx.simpleName.at("Order"), "src/A.Order");
  EXPECT_THAT(idx.ambiguousSimple, ElementsAre("Order"));
  EXPECT_EQ(idx.typeDir.at("Shop.A.Order"), "src/D");
  // The directories of a namespace add up over all its types, unlike typeDir, which holds one
  // directory per full name.
  EXPECT_THAT(idx.namespaceDirs.at("Shop.A"), ElementsAre("src/A", "src/D"));
  EXPECT_THAT(idx.namespaceDirs.at("X"), ElementsAre("src/C"));
  EXPECT_THAT(idx.namespaceDirs.at("Shop.B"), ElementsAre("src/B", "src/G"));
  EXPECT_FALSE(idx.fullName.contains("42"));
  EXPECT_FALSE(idx.simpleName.contains("Bad"));
  EXPECT_TRUE(idx.fullName.contains("F.P"));
  EXPECT_THAT(idx.partialTypes, ElementsAre("src/F.P"));
  EXPECT_TRUE(idx.symbolNames.contains("src/E.Bad"));
  EXPECT_FALSE(idx.symbolNames.contains("src/F -> X.Go"));
  EXPECT_THAT(idx.methodNames, ElementsAre("Run"));
}

// Each call target is split into receiver and member, and the receiver is resolved in the caller's
// namespace. Rewritten calls keep their places in the list; the types reached are appended behind
// them, so the order in the expected list matters.
TEST(ResolveCSharpTargets, CallsThroughTheHoldersNamespace) {
  FactVec f = ttestShop();
  f.push_back(ttestMethod("src/A.Svc.Place", "src/A/Svc.cs", "Shop.A",
                          {{"declares", "src/A"}, {"calls", "Order.Create"}, {"calls", "Order.Check"},
                           {"calls", "Customer.Find"}, {"calls", "Unknown.Go"}}));
  // From Other, Order could be src/A.Order or src/B.Order, so the call must stay as written rather
  // than pick one.
  f.push_back(ttestMethod("src/Z.Job.Run", "src/Z/Job.cs", "Other", {{"calls", "Order.Create"}}));
  resolveCSharpTargets(f);
  // Order.Create and Order.Check share a receiver, so src/A.Order is appended once for both.
  // Unknown.Go resolves to nothing and adds no type.
  EXPECT_THAT(FindFact(f, "symbol", "src/A.Svc.Place")->Rels(),
              ElementsAre(Relation{"declares", "src/A"}, Relation{"calls", "src/A.Order.Create"},
                          Relation{"calls", "src/A.Order.Check"}, Relation{"calls", "src/A.Customer.Find"},
                          Relation{"calls", "Unknown.Go"}, Relation{"calls", "src/A.Order"},
                          Relation{"calls", "src/A.Customer"}));
  EXPECT_THAT(FindFact(f, "symbol", "src/Z.Job.Run")->Rels(), ElementsAre(Relation{"calls", "Order.Create"}));
}

// A call to a member also counts as a call to its type, so the type is appended to the caller's
// relations. Two exceptions are checked: the type is there already, or the caller is that type.
TEST(ResolveCSharpTargets, CallingAResolvedTypeAddsTheTypeOnceExceptOnItself) {
  FactVec f;
  f.push_back(ttestType("x.B", "x/B.cs", "N", "N.B"));
  f.push_back(ttestMethod("x.B.Run", "x/B.cs", "N", {}));
  f.push_back(ttestMethod("x.A.Go", "x/A.cs", "N", {{"calls", "B.Run"}}));
  // A method of B calling B.Run still gets x.B appended. The exception for itself compares the
  // caller's own name, here x.B.Loop, with the type's name.
  f.push_back(ttestMethod("x.B.Loop", "x/B.cs", "N", {{"calls", "B.Run"}}));
  // Already calling the type: not added again.
  f.push_back(ttestMethod("x.A.Both", "x/A.cs", "N", {{"calls", "x.B"}, {"calls", "B.Run"}, {"calls", "N.B.Run"}}));
  f[0].relations = facts::Relations(facts::RelationList{{"calls", "B.Run"}});  // the type's own fact
  resolveCSharpTargets(f);
  EXPECT_THAT(FindFact(f, "symbol", "x.A.Go")->Rels(), ElementsAre(Relation{"calls", "x.B.Run"}, Relation{"calls", "x.B"}));
  EXPECT_THAT(FindFact(f, "symbol", "x.B.Loop")->Rels(),
              ElementsAre(Relation{"calls", "x.B.Run"}, Relation{"calls", "x.B"}));
  // B.Run and N.B.Run are two spellings of one target and both become x.B.Run. Repeated calls are
  // not merged; only the appended type is held to one entry, here the one the caller had from the
  // start.
  EXPECT_THAT(FindFact(f, "symbol", "x.A.Both")->Rels(),
              ElementsAre(Relation{"calls", "x.B"}, Relation{"calls", "x.B.Run"}, Relation{"calls", "x.B.Run"}));
  // The caller here is x.B itself, so appending x.B would make the type call itself.
  EXPECT_THAT(f[0].Rels(), ElementsAre(Relation{"calls", "x.B.Run"}));
}

// Two sorts of call are removed instead of being left unresolved: an unqualified name that no
// method in the facts bears, and a member missing from a partial type that the call names by its
// symbol name. Everything else survives, resolved or not.
TEST(ResolveCSharpTargets, DropsUnknownUnqualifiedCallsAndMissingPartialMembers) {
  FactVec f;
  f.push_back(ttestFact("symbol", "ui.Form", "ui/Form.cs",
                        {{"symbol_kind", "class"}, {"namespace", "App"}, {"fqn", "App.Form"}, {"partial", true}}));
  f.push_back(ttestMethod("ui.Form.Init", "ui/Form.cs", "App",
                          {{"calls", "InitializeComponent"},  // only in the generated part: no method anywhere
                           {"calls", "Save"},                 // a method of some type
                           {"calls", ".Save"},
                           {"calls", "ui.Form.InitializeComponent"},
                           {"calls", "ui.Form.Init"},
                           {"calls", "Form.Init"},  // resolves to the partial type's member
                           {"calls", "Form.Gone"},  // resolves, but the receiver as written is no partial name
                           {"uses", "Save2"}}));
  // Its only role is to put Save among the known method names. That keeps the unqualified Save
  // call in ui.Form.Init, although the method belongs to an unrelated type in another namespace.
  f.push_back(ttestMethod("data.Repo.Save", "data/Repo.cs", "Data", {}));
  resolveCSharpTargets(f);
  // Eight relations go in. InitializeComponent, .Save and ui.Form.InitializeComponent are dropped,
  // five remain in their order, and the called type ui.Form is appended. The uses relation stays
  // although no method is named Save2, since the removal concerns calls.
  EXPECT_THAT(FindFact(f, "symbol", "ui.Form.Init")->Rels(),
              ElementsAre(Relation{"calls", "Save"}, Relation{"calls", "ui.Form.Init"},
                          Relation{"calls", "ui.Form.Init"}, Relation{"calls", "ui.Form.Gone"},
                          Relation{"uses", "Save2"}, Relation{"calls", "ui.Form"}));
}

// Relations that name a type are resolved as a whole, without splitting off a member, and append
// nothing. The references relation carries the same text as the first one, Order, to show that the
// kind decides and not the name.
TEST(ResolveCSharpTargets, TypeRelationsResolveOthersStay) {
  FactVec f = ttestShop();
  f.push_back(ttestFact("symbol", "src/A.Svc", "src/A/Svc.cs",
                        {{"symbol_kind", "class"}, {"namespace", "Shop.A"}},
                        {{"injects", "Order"},
                         {"implements", "Shop.B.Order"},
                         {"instantiates", "Customer"},
                         {"injects", "ILogger"},
                         {"references", "Order"}}));
  resolveCSharpTargets(f);
  // ILogger is unknown to the facts and stays as written, so a reader of the result still sees the
  // injected type.
  EXPECT_THAT(FindFact(f, "symbol", "src/A.Svc")->Rels(),
              ElementsAre(Relation{"injects", "src/A.Order"}, Relation{"implements", "src/B.Order"},
                          Relation{"instantiates", "src/A.Customer"}, Relation{"injects", "ILogger"},
                          Relation{"references", "Order"}));
}

// MediatR-style features: the handlers' namespace class List and the nested
// queries, beside generic types of the repository.
TEST(ResolveCSharpTargets, GenericsKeepTheirArityAndDottedNamesReachNestedTypes) {
  // The sources are chosen to collide with library names. The repository's List takes no type
  // parameter while the controller uses List<int> and List<string>, and its IHandler takes one
  // while the controller passes two. Going by the name alone would bind each of them to the wrong
  // type.
  const std::pair<const char*, const char*> files[] = {
      {"Features/Articles/List.cs",
       "namespace Conduit.Features.Articles;\npublic class List { public class Query { } }\n"},
      {"Features/Profiles/Details.cs",
       "namespace Conduit.Features.Profiles;\npublic class Details { public record Query(string Slug); }\n"},
      {"Infrastructure/Envelope.cs",
       "namespace Conduit.Infrastructure;\npublic class Envelope<T> { }\npublic interface IHandler<T> { }\n"},
      {"Features/Profiles/ProfilesController.cs",
       "namespace Conduit.Features.Profiles;\nusing System.Collections.Generic;\nusing Conduit.Infrastructure;\n"
       "public class ProfilesController : IHandler<string, int>, IEquatable<ProfilesController> {\n"
       "  public ProfilesController(Envelope<string> e, List<int> l) { }\n"
       "  public object Get(string slug) {\n"
       "    var tags = new List<string>();\n"
       "    var q = new Details.Query(slug);\n"
       "    var s = new Articles.List.Query();\n"
       "    return new Envelope<List<string>>();\n"
       "  }\n}\n"},
  };
  // The facts come from the real parser, since the hand-built ones carry no arity. All files must
  // be gathered before resolving, because the controller refers to types of the other three.
  FactVec facts;
  for (const auto& [path, src] : files) {
    for (facts::Fact& f : extractFileASTFull(src, path).first) facts.push_back(std::move(f));
  }
  // Details.Query is found below the controller's own namespace, Conduit.Features.Profiles.
  // Articles.List.Query is found below the enclosing one, as Conduit.Features.Articles.List.Query.
  resolveCSharpTargets(facts);
  const facts::Fact* controller = FindFact(facts, "symbol", "Features/Profiles.ProfilesController");
  ASSERT_NE(controller, nullptr);
  std::vector<std::string> implements;
  for (const Relation& r : controller->Rels()) {
    if (r.kind == "implements") implements.emplace_back(r.target.view());
  }
  // The repository's IHandler takes one type parameter, not two.
  EXPECT_THAT(implements, ElementsAre("IHandler", "IEquatable"));
  // Object creations belong to the method that contains them, not to the controller, so this half
  // reads the Get symbol.
  const facts::Fact* get = FindFact(facts, "symbol", "Features/Profiles.ProfilesController.Get");
  ASSERT_NE(get, nullptr);
  std::vector<std::string> instantiates;
  for (const Relation& r : get->Rels()) {
    if (r.kind == "instantiates") instantiates.emplace_back(r.target.view());
  }
  // List<string> has one type argument and the repository's List has none, so it stays the bare
  // List. Envelope<List<string>> has one argument as well, matching Envelope<T>, and resolves; the
  // List inside the brackets adds no entry of its own.
  EXPECT_THAT(instantiates, ElementsAre("List", "Features/Profiles.Details.Query", "Features/Articles.List.Query",
                                        "Infrastructure.Envelope"));
  std::vector<std::string> injects;
  for (const Relation& r : controller->Rels()) {
    if (r.kind == "injects") injects.emplace_back(r.target.view());
  }
  // The constructor parameters follow the same arity rule: Envelope<string> resolves and List<int>
  // does not. They are recorded on the class, not on a method.
  EXPECT_THAT(injects, ElementsAre("Infrastructure.Envelope", "List"));
  // These two props serve the matching of generics and must not reach the output, so every fact is
  // checked and not just the controller's.
  for (const facts::Fact& f : facts) {
    EXPECT_EQ(f.Prop(kGenericRefsProp), nullptr) << f.name.view();
    EXPECT_EQ(f.Prop(kTypeArityProp), nullptr) << f.name.view();
  }
}

// Each using ends up as internal, stdlib or external. A namespace or type of the repository gives
// its directory; other usings keep their text. System counts as a prefix only up to a dot, so
// Systemic.Tools is external. A listed package takes its own namespace and those below it away
// from the standard library, but not the parent: System.IdentityModel.Tokens stays stdlib.
TEST(ResolveCSharpTargets, ClassifiesUsings) {
  struct Case {
    const char* import;
    const char* wantSource;
    const char* wantTarget;
  } cases[] = {
      {"Shop.A", "internal", "src/A"},
      {"Shop.A.Order", "internal", "src/A"},  // a using that names a type
      {"Shop.Shared", "internal", "lib/one"},  // declared in two directories: both (see below)
      {"System.IdentityModel.Tokens.Jwt", "external", "System.IdentityModel.Tokens.Jwt"},  // a package's
      {"System.IdentityModel.Tokens.Jwt.Extra", "external", "System.IdentityModel.Tokens.Jwt.Extra"},
      {"System.IdentityModel.Tokens", "stdlib", "System.IdentityModel.Tokens"},
      {"System", "stdlib", "System"},
      {"System.Text.Json", "stdlib", "System.Text.Json"},
      {"Microsoft.Win32", "stdlib", "Microsoft.Win32"},
      {"Microsoft.CSharp", "stdlib", "Microsoft.CSharp"},
      {"Microsoft.Win32.SafeHandles", "external", "Microsoft.Win32.SafeHandles"},
      {"Systemic.Tools", "external", "Systemic.Tools"},
      {"Newtonsoft.Json", "external", "Newtonsoft.Json"},
  };
  FactVec f = ttestShop();
  f.push_back(ttestType("lib/one.S", "lib/one/S.cs", "Shop.Shared", "Shop.Shared.S"));
  f.push_back(ttestType("lib/two.T", "lib/two/T.cs", "Shop.Shared", "Shop.Shared.T"));
  // The facts of the cases follow in one block from here, so case i is found at first + i. This
  // relies on resolving leaving the facts in their places.
  const size_t first = f.size();
  for (const Case& c : cases) {
    // Each using starts as external, so the results internal and stdlib can only come from the
    // resolving step.
    f.push_back(ttestFact("dependency", std::string("app -> ") + c.import, "app/P.cs",
                          {{"import", c.import}, {"source", "external"}},
                          {{"declares", "app"}, {"imports", c.import}}));
  }
  resolveCSharpTargets(f, {"System.IdentityModel.Tokens.Jwt", "Newtonsoft.Json"});
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const facts::Fact& d = f[first + i];
    // Only the relation target and the source prop change. The fact's name keeps the namespace as
    // written, even for an internal using.
    EXPECT_EQ(d.name, std::string("app -> ") + c.import);
    EXPECT_EQ(d.PropString("source"), c.wantSource) << c.import;
    // One imports relation becomes two here, one for each declaring directory, in the place of the
    // original. With no project graph given, nothing narrows the choice.
    if (std::string_view(c.import) == "Shop.Shared") {
      EXPECT_THAT(d.Rels(), ElementsAre(Relation{"declares", "app"}, Relation{"imports", "lib/one"},
                                        Relation{"imports", "lib/two"}));
      continue;
    }
    EXPECT_THAT(d.Rels(), ElementsAre(Relation{"declares", "app"}, Relation{"imports", c.wantTarget})) << c.import;
  }
}

// A using is classified by its import prop, which has to be text that is not empty. Null, the
// empty text and a number all leave the source and the relations as they were.
TEST(ClassifyUsing, LeavesFactsWithoutATextImportAlone) {
  csTypeIndexes idx;
  // Namespace A is known to the index, so an unchanged relation shows that the relation's own
  // target was not used as a substitute for the prop.
  idx.namespaceDirs["A"] = {"a"};
  for (base::Value import : {base::Value(), base::Value(""), base::Value(7)}) {
    facts::Fact d = ttestFact("dependency", "x -> A", "x/P.cs", {{"import", import}, {"source", "external"}},
                              {{"imports", "A"}});
    classifyUsing(d, idx, {});
    EXPECT_EQ(d.PropString("source"), "external");
    EXPECT_THAT(d.Rels(), ElementsAre(Relation{"imports", "A"}));
  }
}

}  // namespace
}  // namespace tarvo::dotnetextractor

namespace tarvo::dotnetextractor {
namespace {

// Parses each path and source pair and joins the facts in file order. Names can then be resolved
// across files, which needs the types of all of them in one list.
FactVec ttestParse(const std::vector<std::pair<std::string, std::string>>& files) {
  FactVec facts;
  for (const auto& [path, src] : files) {
    for (facts::Fact& f : extractFileASTFull(src, path).first) facts.push_back(std::move(f));
  }
  return facts;
}

// Collects the targets of one relation kind in the order the fact holds them. A missing symbol
// yields a marker text instead of an empty list, so a mistyped symbol name cannot pass for a
// symbol without such relations.
std::vector<std::string> ttestTargets(const FactVec& facts, std::string_view symbol, std::string_view kind) {
  std::vector<std::string> out;
  const facts::Fact* f = FindFact(facts, "symbol", std::string(symbol));
  if (f == nullptr) return {"<no symbol>"};
  for (const Relation& r : f->Rels()) {
    if (r.kind.view() == kind) out.emplace_back(r.target.view());
  }
  return out;
}

// A bare name means what C# would bind it to: a nested type only inside its
// owner, a type of another namespace only through a using, and nothing of
// the repository where the file's usings name an outside namespace.
TEST(ResolveCSharpTargets, BareNamesBindToWhatTheFileSees) {
  // Only one Order and one Migration exist here, so matching on the simple name alone would bind
  // every use. The files differ in what they may see: Init and Job import just an outside
  // namespace, the controller imports App.Domain, and Plain imports nothing.
  std::vector<std::pair<std::string, std::string>> files = {
      {"Billing/PlanTier.cs",
       "namespace App.Billing;\npublic class PlanTier {\n  public record Migration(string From, string To);\n"
       "  public Migration Next() => new Migration(\"a\", \"b\");\n}\n"},
      {"Data/Migrations/Init.cs",
       "using Microsoft.EntityFrameworkCore.Migrations;\nnamespace App.Data.Migrations;\n"
       "public partial class Init : Migration { }\n"},
      {"Domain/Order.cs", "namespace App.Domain;\npublic class Order { }\n"},
      {"Api/OrdersController.cs",
       "using App.Domain;\nusing Microsoft.AspNetCore.Mvc;\nnamespace App.Api;\n"
       "public class OrdersController : ControllerBase { public Order Get() => new Order(); }\n"},
      {"Jobs/Job.cs",
       "using Microsoft.Extensions.Hosting;\nnamespace App.Jobs;\n"
       "public class Job : BackgroundService { public object Run() => new Order(); }\n"},
      {"Domain/Sub/Line.cs", "namespace App.Domain.Sub;\npublic class Line { public object M() => new Order(); }\n"},
      {"Tools/Plain.cs", "namespace Tools;\npublic class Plain { public object M() => new Order(); }\n"},
  };
  FactVec facts = ttestParse(files);
  resolveCSharpTargets(facts);
  // Migration is nested in PlanTier, so Init does not see it and its base keeps the written name.
  // Inside PlanTier the same bare name does bind, as the next check shows.
  EXPECT_THAT(ttestTargets(facts, "Data/Migrations.Init", "implements"), ElementsAre("Migration"));
  EXPECT_THAT(ttestTargets(facts, "Billing.PlanTier.Next", "instantiates"), ElementsAre("Billing.PlanTier.Migration"));
  EXPECT_THAT(ttestTargets(facts, "Api.OrdersController.Get", "instantiates"), ElementsAre("Domain.Order"));
  // Job names an outside namespace and not App.Domain, so Order may come from outside the
  // repository and is left alone. The same expression in Tools/Plain.cs, which has no usings, does
  // resolve.
  EXPECT_THAT(ttestTargets(facts, "Jobs.Job.Run", "instantiates"), ElementsAre("Order"));
  // From a namespace inside App.Domain, and from a file without usings.
  EXPECT_THAT(ttestTargets(facts, "Domain/Sub.Line.M", "instantiates"), ElementsAre("Domain.Order"));
  EXPECT_THAT(ttestTargets(facts, "Tools.Plain.M", "instantiates"), ElementsAre("Domain.Order"));

  // A global using anywhere brings the namespace into every file.
  files.emplace_back("GlobalUsings.cs", "global using App.Domain;\n");
  // Parsed again from the start, because the first run has already rewritten the targets in the
  // old list.
  facts = ttestParse(files);
  resolveCSharpTargets(facts);
  EXPECT_THAT(ttestTargets(facts, "Jobs.Job.Run", "instantiates"), ElementsAre("Domain.Order"));
  // The global using opens App.Domain and nothing else, so the nested Migration stays out of reach
  // for Init.
  EXPECT_THAT(ttestTargets(facts, "Data/Migrations.Init", "implements"), ElementsAre("Migration"));
}

// Both arguments are directories, each counted to the project whose directory encloses it.
// References are followed over several steps, so src/Api reaches src/Shared through src/Core, but
// not backwards: src/Core does not see src/Api.
TEST(CsProjectGraph, SeesItsOwnProjectAndWhatItReferences) {
  const csProjectGraph graph({{"src/Api", {"src/Core"}},
                              {"src/Core", {"src/Shared"}},
                              {"src/Shared", {"src/Core"}},  // a cycle ends
                              {"src/Tools", {}},
                              {".", {}}});
  struct Case {
    const char* from;
    const char* to;
    bool want;
  } cases[] = {
      {"src/Api/Controllers", "src/Api", true},  {"src/Api", "src/Core/Data", true},
      {"src/Api", "src/Shared", true},           {"src/Core", "src/Api", false},
      {"src/Tools", "src/Core", false},          {"docs", "src/Core", false},  // the root project's
      {"src/Api", "docs/samples", false},        {"src/Shared", "src/Core", true},
  };
  for (const Case& c : cases) EXPECT_EQ(graph.Sees(c.from, c.to), c.want) << c.from << " -> " << c.to;
  // Without project data there is nothing to restrict, so an empty graph lets every directory see
  // every other.
  EXPECT_TRUE(csProjectGraph().Sees("a", "b"));
  const std::vector<std::pair<std::string, StringList>> one = {{"src/Api", {}}};
  // With no root project, a directory can lie outside all projects. Such a directory and a project
  // do not see each other in either direction, while two directories outside are visible to one
  // another.
  EXPECT_FALSE(csProjectGraph(one).Sees("loose", "src/Api"));
  EXPECT_FALSE(csProjectGraph(one).Sees("src/Api", "loose"));
  EXPECT_TRUE(csProjectGraph(one).Sees("loose", "other"));
}

// A namespace that several projects extend is imported from those the
// using file's project references, or from none.
TEST(ResolveCSharpTargets, ANamespaceOfSeveralProjectsIsImportedFromTheVisibleOnes) {
  FactVec f;
  const char* ns = "Microsoft.Extensions.DependencyInjection";
  f.push_back(ttestType("src/A/Extensions.AExtensions", "src/A/Extensions/AExtensions.cs", ns,
                        std::string(ns) + ".AExtensions"));
  f.push_back(ttestType("src/B/Extensions.BExtensions", "src/B/Extensions/BExtensions.cs", ns,
                        std::string(ns) + ".BExtensions"));
  // A second type in B's directory; src/E must still import src/B/Extensions once.
  f.push_back(ttestType("src/B/Extensions.More", "src/B/Extensions/More.cs", ns, std::string(ns) + ".More"));
  // Pairs each using file with its expected import targets, joined by commas. A file inside src/A
  // sees its own project without any reference, and src/E, which references both, gets both
  // directories.
  const std::pair<const char*, const char*> usings[] = {
      {"src/C/Startup.cs", "src/A/Extensions"},  // C references A
      {"src/D/Program.cs", ""},                  // D references neither
      {"src/A/Extensions/Use.cs", "src/A/Extensions"},
      {"src/E/Both.cs", "src/A/Extensions,src/B/Extensions"},
  };
  const size_t first = f.size();
  for (const auto& [file, want] : usings) {
    // All these facts share one name, so a lookup by name could not tell them apart; the checks go
    // by index.
    f.push_back(ttestFact("dependency", "d -> ns", file, {{"import", ns}, {"source", "external"}}, {{"imports", ns}}));
  }
  resolveCSharpTargets(f, {},
                       csProjectGraph({{"src/A", {}},
                                       {"src/B", {}},
                                       {"src/C", {"src/A"}},
                                       {"src/D", {}},
                                       {"src/E", {"src/A", "src/B"}}}));
  for (size_t i = 0; i < std::size(usings); ++i) {
    const facts::Fact& d = f[first + i];
    std::string got;
    for (const Relation& r : d.Rels()) got += (got.empty() ? "" : ",") + r.target.str();
    // An empty expectation stands for a using that stays as it was: the namespace itself is the
    // target and the source remains external.
    const std::string want = *usings[i].second != '\0' ? usings[i].second : ns;
    EXPECT_EQ(got, want) << usings[i].first;
    EXPECT_EQ(d.PropString("source"), *usings[i].second != '\0' ? "internal" : "external") << usings[i].first;
  }
}

// A namespace one project declares, in one directory or several, is imported
// from its directories even where the project files do not reference it (a
// reference to a path the checkout lays out otherwise), unless the standard
// library may provide it.
TEST(ResolveCSharpTargets, ANamespaceOfOneProjectIsImportedFromItsDirectories) {
  // The using file never sees the declaring directories through the graph, which is what separates
  // these cases from the test above. The source defaults to internal; only the standard namespace
  // case overrides it.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> types;  // file, full name
    const char* ns;
    const char* user;
    csProjectGraph projects;
    const char* want;
    const char* source = "internal";
  };
  // In the first case TrlUtil references ../KeePass while the project sits in App; in the second
  // the reference differs from the directory in letter case. Both still import the directories, as
  // there is just one candidate. System.Web also has one declaring project, but as a standard
  // namespace it keeps its text and becomes stdlib.
  const Case cases[] = {
      {"one directory",
       {{"App/AppDefs.cs", "KeePass.App.AppDefs"}},
       "KeePass.App",
       "TrlUtil/MainForm.cs",
       csProjectGraph({{"App", {}}, {"TrlUtil", {"../KeePass"}}}),
       "App"},
      {"two directories of one project",
       {{"src/Catalog.API/Apis/CatalogApi.cs", "Shop.Catalog.API.CatalogApi"},
        {"src/Catalog.API/Extensions/Extensions.cs", "Shop.Catalog.API.Extensions"}},
       "Shop.Catalog.API",
       "tests/Catalog.FunctionalTests/CatalogApiTests.cs",
       csProjectGraph({{"src/Catalog.API", {}}, {"tests/Catalog.FunctionalTests", {"src/Catalog.Api"}}}),
       "src/Catalog.API/Apis,src/Catalog.API/Extensions"},
      {"two directories outside every project",
       {{"lib/a/A.cs", "Shop.Lib.A"}, {"lib/b/B.cs", "Shop.Lib.B"}},
       "Shop.Lib",
       "src/Api/Program.cs",
       csProjectGraph(std::vector<std::pair<std::string, StringList>>{{"src/Api", {}}}),
       "lib/a,lib/b"},
      {"a standard namespace that another project implements",
       {{"mcs/class/System.Web/System.Web/HttpContext.cs", "System.Web.HttpContext"},
        {"mcs/class/System.Web/System.Web.Util/Helpers.cs", "System.Web.Helpers"}},
       "System.Web",
       "external/aspnetwebstack/src/Mvc/Controller.cs",
       csProjectGraph({{"mcs/class/System.Web", {}}, {"external/aspnetwebstack/src/Mvc", {}}}),
       "System.Web",
       "stdlib"},
  };
  for (const Case& c : cases) {
    FactVec f;
    for (const auto& [file, fqn] : c.types) {
      const std::string dir = csDirOf(file);
      // The type's short name is the part after the last dot: KeePass.App.AppDefs gives AppDefs.
      const std::string_view fqnView(fqn);
      f.push_back(ttestType(dir + "/" + std::string(fqnView.substr(fqnView.rfind('.') + 1)), file, c.ns, fqn));
    }
    // Added last, so that back() finds it after resolving.
    f.push_back(ttestFact("dependency", "d -> ns", c.user, {{"import", c.ns}, {"source", "external"}},
                          {{"imports", c.ns}}));
    resolveCSharpTargets(f, {}, c.projects);
    std::string got;
    // Directories are joined in relation order, so the check covers their order as well as their
    // number.
    for (const Relation& r : f.back().Rels()) got += (got.empty() ? "" : ",") + r.target.str();
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(f.back().PropString("source").view(), c.source) << c.name;
  }
}

}  // namespace
}  // namespace tarvo::dotnetextractor
