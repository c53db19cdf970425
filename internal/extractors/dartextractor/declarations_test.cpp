// Declarations to symbol facts: names, kinds, traits, members, supertypes,
// injected types, Flutter roles and string constants.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "internal/extractors/dartextractor/testutil.h"

namespace tarvo::dartextractor {
namespace {

using testutil::ExpectWants;
using testutil::FindFact;
using testutil::NamesOf;
using testutil::Targets;
using testutil::Walk;

// Symbols come out in source order with a type after its own members, so total precedes the
// constructor and Cart is last. The directory of the path becomes the name prefix:
// lib/models/cart.dart gives lib/models.Cart, and main.dart, which has no directory, gives plain
// Cart.
TEST(DartDeclarations, MembersComeBeforeTheirTypeAndTheTypeDeclaresThem) {
  const std::string src = "class Cart { final int total; const Cart(this.total); }\n";
  const fileResult r = Walk(src, "lib/models/cart.dart");
  EXPECT_EQ(NamesOf(r.facts, "symbol"),
            (std::vector<std::string>{"lib/models.Cart.total", "lib/models.Cart.Cart", "lib/models.Cart"}));
  // In these rows "!" asks that the property be missing, which differs from ExpectFalse, where the
  // property is present and false. No package is known to this walk, so pub_package stays unset.
  ExpectWants(r.facts, {{"symbol", "lib/models.Cart.total", "symbol_kind", "variable"},
                        {"symbol", "lib/models.Cart.total", "field", "true"},
                        {"symbol", "lib/models.Cart.Cart", "constructor", "true"},
                        {"symbol", "lib/models.Cart", "data_holder", "true"},
                        {"symbol", "lib/models.Cart", "pub_package", "!"}});
  testutil::ExpectFalse(r.facts, "lib/models.Cart", "abstract");
  // The indexes rely on the order checked above: facts[1] is the constructor and facts[2] is the
  // class. The constructor has no body, and its parameter this.total names no type, so it has
  // nothing to call or inject.
  EXPECT_TRUE(r.facts[1].Rels().empty());
  EXPECT_EQ(Targets(r.facts[2], "declares"), (std::vector<std::string>{"lib/models.Cart.total", "lib/models.Cart.Cart"}));
  EXPECT_EQ(NamesOf(Walk(src, "main.dart").facts, "symbol"),
            (std::vector<std::string>{"Cart.total", "Cart.Cart", "Cart"}));
}

// An annotation before a record return type: the grammar takes the record
// for the annotation's arguments, and the file is read again without it.
TEST(DartDeclarations, AnAnnotationBeforeARecordTypeKeepsEveryDeclaration) {
  // The record type occurs twice, once on a member and once at top level. The plain declarations h
  // and old stand behind them to show that the walk goes on past the troublesome spot.
  const std::string src =
      "class Box extends Base {\n"
      "  @override\n"
      "  (double? l, double? t) g() { return (1, 2); }\n"
      "  void h() {}\n"
      "}\n"
      "@visibleForTesting (int, int) pair() => (1, 2);\n"
      "@Deprecated('x')\n"
      "void old() {}\n";
  const fileResult r = Walk(src, "lib/box.dart");
  EXPECT_EQ(NamesOf(r.facts, "symbol"),
            (std::vector<std::string>{"lib.Box.g", "lib.Box.h", "lib.Box", "lib.pair", "lib.old"}));
  // The flag has to describe the second reading; an error left over from the first one would mark
  // a valid file as broken.
  EXPECT_FALSE(r.syntaxErrors);
  // Although the file is reread without the annotation, the fact must still carry its name.
  // Arguments are dropped from that name, so @Deprecated('x') is stored as Deprecated.
  ExpectWants(r.facts, {{"symbol", "lib.Box.g", "annotations", "override"},
                        {"symbol", "lib.pair", "annotations", "visibleForTesting"},
                        {"symbol", "lib.old", "annotations", "Deprecated"}});
}

// FFI structs through a prefixed import: every `external` field is a
// member, the import's prefix is no supertype, and nothing after the
// struct is lost.
TEST(DartDeclarations, PrefixedFfiStructsKeepTheirFields) {
  // The two fields cover both shapes: one annotated through the prefix, one whose type is itself
  // prefixed and generic. The function use follows so that a struct swallowing the rest of the
  // file would show up as a missing symbol.
  const fileResult r = Walk(
      "import 'dart:ffi' as ffi;\n"
      "final class Stats extends ffi.Struct {\n"
      "  @ffi.Int32()\n"
      "  external int counters;\n"
      "  external ffi.Pointer<Utf8> name;\n"
      "}\n"
      "void use() => print(1);\n",
      "lib/ffi.dart");
  EXPECT_FALSE(r.syntaxErrors);
  EXPECT_EQ(NamesOf(r.facts, "symbol"),
            (std::vector<std::string>{"lib.Stats.counters", "lib.Stats.name", "lib.Stats", "lib.use"}));
  // The supertype is written ffi.Struct, and just the last part is kept as the target.
  EXPECT_EQ(Targets(*FindFact(r.facts, "symbol", "lib.Stats"), "implements"), (std::vector<std::string>{"Struct"}));
}

// A null-aware element (Dart 3.8) keeps the calls of its statement.
TEST(DartDeclarations, NullAwareElementsKeepTheStatementsCalls) {
  // Null-aware elements appear in three positions: in a list, as a map key and as a map value. The
  // method after shows that the members behind them survive.
  const fileResult r = Walk(
      "class Page {\n"
      "  Widget build() {\n"
      "    return Column(children: [Text('x'), ?maybe(), align()]);\n"
      "  }\n"
      "  Map<String, int> m(String? k, int? v) => {?k: 1, 'a': ?v};\n"
      "  void after() {}\n"
      "}\n",
      "lib/page.dart");
  EXPECT_FALSE(r.syntaxErrors);
  // maybe sits behind the question mark and align comes after it, so both would go missing if the
  // statement were cut short there. Column and Text are expected to be absent from the plain
  // calls.
  EXPECT_EQ(Targets(*FindFact(r.facts, "symbol", "lib.Page.build"), "calls"),
            (std::vector<std::string>{"maybe", "align"}));
  EXPECT_NE(FindFact(r.facts, "symbol", "lib.Page.after"), nullptr);
}

// Initializer lists call on behalf of their constructor; field
// initializers on behalf of the type that owns the field.
TEST(DartDeclarations, InitializerListsAndFieldInitializersCall) {
  // Each constructor shows one form of initializer list: a plain assignment, an assignment with a
  // super call and a body, a redirection to this, and an assert. The enum repeats the field case
  // for a type that is not a class.
  const fileResult r = Walk(
      "class ScoreCard {\n"
      "  final int eval;\n"
      "  late final int n = helper();\n"
      "  final _cache = Cache();\n"
      "  ScoreCard(a) : eval = evaluate(a);\n"
      "  ScoreCard.named(a) : eval = evaluate(a), super(base()) { evaluate(a); report(); }\n"
      "  ScoreCard.again(a) : this(rescale(a));\n"
      "  const ScoreCard.fixed(a) : eval = a, assert(check(a));\n"
      "}\n"
      "enum Level { low, high; final int v = weigh(); const Level(); }\n",
      "lib/score.dart");
  // A missing symbol yields a marker entry instead of an empty list, so a lost constructor cannot
  // be mistaken for one that calls nothing.
  const auto calls = [&](std::string_view name, std::string_view kind = "calls") {
    const facts::Fact* f = FindFact(r.facts, "symbol", name);
    return f == nullptr ? std::vector<std::string>{"(no symbol)"} : testutil::Targets(*f, kind);
  };
  EXPECT_EQ(calls("lib.ScoreCard.ScoreCard"), (std::vector<std::string>{"evaluate"}));
  // Initializer calls come before those of the body, and a repeated target is listed once:
  // evaluate appears in both places, base is the argument of super, and report adds the last
  // entry.
  EXPECT_EQ(calls("lib.ScoreCard.ScoreCard.named"), (std::vector<std::string>{"evaluate", "base", "report"}));
  // Redirecting with this(...) is no call in itself; the call inside its argument is what counts.
  EXPECT_EQ(calls("lib.ScoreCard.ScoreCard.again"), (std::vector<std::string>{"rescale"}));
  EXPECT_EQ(calls("lib.ScoreCard.ScoreCard.fixed"), (std::vector<std::string>{"check"}));
  // The type gets just what its field initializers call. evaluate is left out because it belongs
  // to the constructors, and Cache() is recorded under instantiates.
  EXPECT_EQ(calls("lib.ScoreCard"), (std::vector<std::string>{"helper"}));
  EXPECT_EQ(calls("lib.ScoreCard", "instantiates"), (std::vector<std::string>{"Cache"}));
  EXPECT_EQ(calls("lib.Level"), (std::vector<std::string>{"weigh"}));
  // Metrics stay those of the body.
  const facts::Fact* named = FindFact(r.facts, "symbol", "lib.ScoreCard.ScoreCard.named");
  // These are ASSERT checks because the next line dereferences the pointer, and an EXPECT would
  // carry on with null.
  ASSERT_NE(named, nullptr);
  EXPECT_NE(named->Prop("cyclomatic"), nullptr);
  const facts::Fact* plain = FindFact(r.facts, "symbol", "lib.ScoreCard.ScoreCard");
  ASSERT_NE(plain, nullptr);
  // This constructor has a call from its initializer list but no body, so having relations must
  // not be enough to give it a complexity value.
  EXPECT_EQ(plain->Prop("cyclomatic"), nullptr);
}

// One source holds a small sample of each construct, so a single walk covers the whole table of
// kinds and traits below.
TEST(DartDeclarations, KindsAndTraits) {
  const fileResult r = Walk(
      "abstract class Repo { Future<User> load(String id); }\n"
      "class Impl { void run() {} }\n"
      "sealed class Shape {}\n"
      "mixin Loggable { void log(String m); }\n"
      "class Counter { int _count = 0; }\n"
      "class Named { Named.empty() {} final int x = 1; }\n"
      "class Ops { bool operator ==(Object o) => true; }\n"
      "class Cart { Cart._(); }\n"
      "enum Status { active, _hidden }\n"
      "typedef Json = Map<String, dynamic>;\n"
      "extension on String { int get n => 1; }\n"
      "extension type UserId(int id) { int get raw => id; }\n"
      "class Svc {\n"
      "  @override\n"
      "  int get count => 1;\n"
      "  static void s() {}\n"
      "  Future<void> a() async {}\n"
      "}\n",
      "lib/a.dart");
  // Some rows differ from what the syntax suggests. A sealed class and a mixin count as abstract,
  // and an enum has no abstract property at all. Cart._ is exported despite its underscore, while
  // the enum value _hidden is not. Counter declares _count through a relation, marked here by
  // "->", although that field gets no symbol of its own.
  ExpectWants(r.facts, {
                           {"symbol", "lib.Repo.load", "abstract_member", "true"},
                           {"symbol", "lib.Repo", "abstract", "true"},
                           {"symbol", "lib.Shape", "abstract", "true"},
                           {"symbol", "lib.Loggable", "symbol_kind", "interface"},
                           {"symbol", "lib.Loggable", "dart_construct", "mixin"},
                           {"symbol", "lib.Loggable", "abstract", "true"},
                           {"symbol", "lib.Counter", "data_holder", "true"},
                           {"symbol", "lib.Counter", "declares", "->lib.Counter._count"},
                           {"symbol", "lib.Named.Named.empty", "constructor", "true"},
                           {"symbol", "lib.Named", "data_holder", "!"},
                           {"symbol", "lib.Cart.Cart._", "exported", "true"},
                           {"symbol", "lib.Status.active", "exported", "true"},
                           {"symbol", "lib.Status", "symbol_kind", "enum"},
                           {"symbol", "lib.Status", "abstract", "!"},
                           {"symbol", "lib.Json", "dart_construct", "typedef"},
                           {"symbol", "lib.UserId", "dart_construct", "extension"},
                           {"symbol", "lib.UserId.raw", "accessor", "getter"},
                           {"symbol", "lib.Svc.count", "accessor", "getter"},
                           {"symbol", "lib.Svc.count", "override", "true"},
                           {"symbol", "lib.Svc.count", "annotations", "override"},
                           {"symbol", "lib.Svc.s", "static", "true"},
                           {"symbol", "lib.Svc.a", "async", "true"},
                       });
  // Here the property must be present and false, unlike the enum above, where it is missing.
  testutil::ExpectFalse(r.facts, "lib.Impl", "abstract");
  testutil::ExpectFalse(r.facts, "lib.UserId", "abstract");
  testutil::ExpectFalse(r.facts, "lib.Status._hidden", "exported");
  const std::vector<std::string> names = NamesOf(r.facts, "symbol");
  EXPECT_EQ(std::count(names.begin(), names.end(), "lib.Counter._count"), 0) << "a private field has no symbol";
  // The trailing dot in the prefix matters: it matches members of Ops but not lib.Ops, which is a
  // legitimate symbol.
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("lib.Ops."); }),
            0)
      << "an operator has no symbol";
  // The getter n of the unnamed extension is the one declaration in the source that could end in
  // ".n", so matching the suffix finds it whatever owner name it might be given.
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".n"); }), 0)
      << "an unnamed extension yields nothing";
}

TEST(DartDeclarations, SupertypesAndInjectedTypes) {
  // The first member mixes parameter forms to show what counts as injected: ApiClient twice, the
  // built-in String, Logger, the generic List<User>, and this.x, which names no type. ApiClient
  // and Logger remain, each listed once.
  const fileResult r = Walk(
      "class A<T> extends Base<T> with M implements I, J {\n"
      "  HomeService(ApiClient api, String name, Logger log, ApiClient other, List<User> users, this.x);\n"
      "  void save(User u, int n) { store(u); }\n"
      "}\n");
  const facts::Fact* a = FindFact(r.facts, "symbol", "lib.A");
  ASSERT_NE(a, nullptr);
  // Supertypes follow the order of the clauses, extends, with, implements, and type arguments are
  // stripped, so Base<T> becomes Base.
  EXPECT_EQ(Targets(*a, "implements"), (std::vector<std::string>{"Base", "M", "I", "J"}));
  EXPECT_EQ(Targets(*FindFact(r.facts, "symbol", "lib.A.HomeService"), "injects"),
            (std::vector<std::string>{"ApiClient", "Logger"}));
  // Kind and target are joined into one string so that a single comparison also fixes the order
  // between kinds: injected types come before calls. An ordinary method injects its parameter
  // types too, and int is left out.
  std::vector<std::string> save;
  for (const facts::Relation& rel : FindFact(r.facts, "symbol", "lib.A.save")->Rels()) {
    save.push_back(std::string(rel.kind.view()) + " " + std::string(rel.target.view()));
  }
  EXPECT_EQ(save, (std::vector<std::string>{"injects User", "calls store"}));
}

// A class declared as a mixin application (class C = S with M;) is a class
// like one with a body: its supertypes, its modifiers, its Flutter role.
TEST(DartDeclarations, AMixinApplicationIsAClass) {
  // The class After has an ordinary body and comes last, which shows that the walk carries on
  // correctly once the bodiless forms have ended at their semicolons.
  const fileResult r = Walk(
      "import 'package:flutter/widgets.dart';\n"
      "abstract class Both<T> = Base<T> with M, N implements I;\n"
      "class _Ticking = State<W> with TickerMixin;\n"
      "class After { void m() {} }\n");
  EXPECT_EQ(NamesOf(r.facts, "symbol"), (std::vector<std::string>{"lib.Both", "lib._Ticking", "lib.After.m", "lib.After"}));
  const facts::Fact* both = FindFact(r.facts, "symbol", "lib.Both");
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(Targets(*both, "implements"), (std::vector<std::string>{"Base", "M", "N", "I"}));
  ExpectWants(r.facts, {{"symbol", "lib.Both", "symbol_kind", "class"},
                        {"symbol", "lib.Both", "dart_construct", "class"},
                        {"symbol", "lib.Both", "exported", "true"},
                        {"symbol", "lib.Both", "abstract", "true"},
                        {"symbol", "lib._Ticking", "flutter_role", "widget_state"}});
  testutil::ExpectFalse(r.facts, "lib._Ticking", "exported");
  testutil::ExpectFalse(r.facts, "lib._Ticking", "abstract");
  EXPECT_FALSE(r.syntaxErrors);
}

TEST(DartDeclarations, FlutterRolesNeedAFlutterImport) {
  // The same declarations are walked with and without the import, so the import is the one thing
  // that can change the outcome. VM extends an unrelated Base, so its role has to come from the
  // mixin.
  const std::string src =
      "class W extends StatelessWidget {}\n"
      "class S extends State<W> with SingleTickerProviderStateMixin {}\n"
      "class VM extends Base with ChangeNotifier {}\n";
  const fileResult flutter = Walk("import 'package:flutter/widgets.dart';\n" + src);
  ExpectWants(flutter.facts, {{"symbol", "lib.W", "flutter_role", "widget"},
                              {"symbol", "lib.W", "framework", "flutter"},
                              {"symbol", "lib.S", "flutter_role", "widget_state"},
                              {"symbol", "lib.VM", "flutter_role", "view_model"}});
  ExpectWants(Walk(src).facts, {{"symbol", "lib.W", "flutter_role", "!"}, {"symbol", "lib.W", "framework", "!"}});
  // This source imports nothing itself; the Flutter URI is handed in from outside, as happens when
  // the driver walks a part file with its library's imports.
  ExpectWants(Walk(src, "lib/a.dart", testutil::NoPackages(), {"package:flutter/material.dart"}).facts,
              {{"symbol", "lib.W", "flutter_role", "widget"}});
}

TEST(DartDeclarations, StringConstantsOfTypeBodies) {
  // Two fields qualify, a static constant and a plain final with a literal value. The others are
  // left out: dyn is interpolated, empty has no text, home2 refers to another constant, and top
  // lies outside a type body.
  const fileResult r = Walk(
      "class Routes {\n"
      "  static const String home = '/home';\n"
      "  final detail = 'detail';\n"
      "  static const dyn = '/u/$id';\n"
      "  static const empty = '';\n"
      "  static const home2 = home;\n"
      "}\n"
      "const top = '/top';\n");
  // Keys consist of type and field name without the directory prefix that symbols carry, so
  // Routes.home rather than lib.Routes.home.
  EXPECT_EQ(r.stringConsts, (ConstMap{{"Routes.detail", "detail"}, {"Routes.home", "/home"}}));
}

}  // namespace
}  // namespace tarvo::dartextractor
