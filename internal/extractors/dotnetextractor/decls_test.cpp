// The declaration walk of one C# file: names, fact shapes, visibility,
// namespaces, records, injected dependencies, usings and the file_ref fact.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/damaged_files.h"
#include "internal/extractors/dotnetextractor/testutil.h"
#include "internal/extractors/tsutil/nesting.h"
#include "internal/extractors/tsutil/syntax_errors.h"
#include "internal/facts/testing.h"

namespace tarvo::dotnetextractor {
namespace {

using facts::testing::FactLines;
using facts::testing::FindFact;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

FactVec Extract(std::string_view src, std::string_view path = "src/App/A.cs") {
  return extractFileASTFull(src, path).first;
}

// Keeps the order of the facts and any duplicates, so an ElementsAre on the result pins the walk
// order and the number of overloads too. Facts of other kinds are skipped without failing the
// test.
std::vector<std::string> Names(const FactVec& facts, std::string_view kind = "symbol") {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    if (f.kind == kind) out.emplace_back(f.name.view());
  }
  return out;
}

using facts::testing::Targets;

// The exact lines pin the shapes: "exported" always written, other flags
// only when true, "namespace" only inside one, no end positions.
TEST(CsDecls, FactShapesOfBodilessDeclarations) {
  const std::string src =
      "using System.Text;\n"
      "namespace Shop.Core {\n"
      "  public class Order : Base, IThing {\n"
      "    public const int Max = 5;\n"
      "  }\n"
      "  enum Color { Red }\n"
      "  public delegate void Handler(int x);\n"
      "}\n";
  EXPECT_EQ(FactLines(Extract(src, "src/Core/Order.cs")),
            R"({"kind":"dependency","name":"src/Core -\u003e System.Text","file":"src/Core/Order.cs","line":1,"props":{"import":"System.Text","language":"csharp","source":"external"},"relations":[{"kind":"imports","target":"System.Text"}]}
{"kind":"symbol","name":"src/Core.Order","file":"src/Core/Order.cs","line":3,"props":{"data_holder":true,"exported":true,"fqn":"Shop.Core.Order","language":"csharp","namespace":"Shop.Core","symbol_kind":"class"},"relations":[{"kind":"declares","target":"src/Core"},{"kind":"implements","target":"Base"},{"kind":"implements","target":"IThing"}]}
{"kind":"symbol","name":"src/Core.Order.Max","file":"src/Core/Order.cs","line":4,"props":{"exported":true,"language":"csharp","namespace":"Shop.Core","receiver":"Order","symbol_kind":"constant"},"relations":[{"kind":"declares","target":"src/Core"}]}
{"kind":"symbol","name":"src/Core.Color","file":"src/Core/Order.cs","line":6,"props":{"exported":false,"fqn":"Shop.Core.Color","language":"csharp","namespace":"Shop.Core","symbol_kind":"enum"},"relations":[{"kind":"declares","target":"src/Core"}]}
{"kind":"symbol","name":"src/Core.Color.Red","file":"src/Core/Order.cs","line":6,"props":{"exported":false,"language":"csharp","namespace":"Shop.Core","receiver":"Color","symbol_kind":"constant"},"relations":[{"kind":"declares","target":"src/Core"}]}
{"kind":"symbol","name":"src/Core.Handler","file":"src/Core/Order.cs","line":7,"props":{"delegate":true,"exported":true,"fqn":"Shop.Core.Handler","language":"csharp","namespace":"Shop.Core","symbol_kind":"type"},"relations":[{"kind":"declares","target":"src/Core"}]}
)");
}

TEST(CsDecls, NamespacesNameTheFqnAndPopWhenTheirBlockEnds) {
  FactVec block = Extract("namespace A.B { class C { void M() {} } }", "src/x.cs");
  const facts::Fact* c = FindFact(block, "symbol", "src.C");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->PropString("fqn"), "A.B.C");
  EXPECT_EQ(c->PropString("namespace"), "A.B");
  // "declares" points at the directory of the file, not at the namespace, so the target is "src"
  // although the class lives in A.B. The method below has the same target rather than its class.
  EXPECT_THAT(Targets(*c, "declares"), ElementsAre("src"));
  const facts::Fact* m = FindFact(block, "symbol", "src.C.M");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->PropString("receiver"), "C");
  EXPECT_EQ(m->PropString("namespace"), "A.B");
  EXPECT_THAT(Targets(*m, "declares"), ElementsAre("src"));

  // Each class sits one level further out than the one before. D follows the end of B and must
  // read A.D, which shows that only the inner name was popped; E follows the end of A and must
  // have no namespace at all.
  FactVec nested = Extract("namespace A { namespace B { class C {} } class D {} }\nclass E {}");
  EXPECT_EQ(FindFact(nested, "symbol", "src/App.C")->PropString("fqn"), "A.B.C");
  EXPECT_EQ(FindFact(nested, "symbol", "src/App.D")->PropString("fqn"), "A.D");
  const facts::Fact* e = FindFact(nested, "symbol", "src/App.E");
  EXPECT_EQ(e->PropString("fqn"), "E");
  // Tests that the property is absent, which a comparison with an empty string would not show.
  EXPECT_EQ(e->Prop("namespace"), nullptr);

  // A file-scoped namespace has no block and holds until the end of the file. Closing the block of
  // X must therefore return to A.B and not to the empty namespace, which is what A.B.D for the
  // last class proves.
  FactVec scoped = Extract("namespace A.B;\nclass C {}\nnamespace X { }\nclass D {}");
  EXPECT_EQ(FindFact(scoped, "symbol", "src/App.C")->PropString("namespace"), "A.B");
  EXPECT_EQ(FindFact(scoped, "symbol", "src/App.D")->PropString("fqn"), "A.B.D");
}

// A file without a directory gets "." as its directory. Joined to the type name with another dot,
// that gives "." + "." + "Program", hence "..Program", while the "declares" target is the bare
// ".".
TEST(CsDecls, RootFileNamesBeginWithTwoDots) {
  FactVec facts = Extract("class Program { static void Main() {} }", "Program.cs");
  EXPECT_THAT(Names(facts), ElementsAre("..Program", "..Program.Main"));
  EXPECT_THAT(Targets(facts[0], "declares"), ElementsAre("."));
}

TEST(CsDecls, NestedTypesCarryTheTypePathAndPopBeforeLaterMembers) {
  FactVec facts = Extract(
      "class Outer {\n"
      "  public class Inner { public void M() {} }\n"
      "  public void After() {}\n"
      "  public enum Kind { A }\n"
      "}\n"
      "class Next { public void N() {} }\n");
  // Emission is depth first: Inner and its method come before After, although both Inner and After
  // are members of Outer. After and Next would carry a longer path if Inner or Outer were left on
  // the type stack.
  EXPECT_THAT(Names(facts), ElementsAre("src/App.Outer", "src/App.Outer.Inner", "src/App.Outer.Inner.M",
                                        "src/App.Outer.After", "src/App.Outer.Kind", "src/App.Outer.Kind.A",
                                        "src/App.Next", "src/App.Next.N"));
  const facts::Fact* inner = FindFact(facts, "symbol", "src/App.Outer.Inner");
  // With no namespace the fqn is just the type path joined with dots. Members use that same path
  // as their receiver, so M belongs to "Outer.Inner" and not to "Inner".
  EXPECT_EQ(inner->PropString("fqn"), "Outer.Inner");
  EXPECT_EQ(inner->Prop("namespace"), nullptr);
  EXPECT_THAT(Targets(*inner, "declares"), ElementsAre("src/App"));
  EXPECT_EQ(FindFact(facts, "symbol", "src/App.Outer.Inner.M")->PropString("receiver"), "Outer.Inner");
  EXPECT_EQ(FindFact(facts, "symbol", "src/App.Outer.After")->PropString("receiver"), "Outer");
  EXPECT_EQ(FindFact(facts, "symbol", "src/App.Outer.Kind.A")->PropString("receiver"), "Outer.Kind");
  EXPECT_EQ(FindFact(facts, "symbol", "src/App.Next.N")->PropString("receiver"), "Next");
}

TEST(CsDecls, Visibility) {
  struct Case {
    std::string src;
    std::string name;
    bool exported;
  };
  // Without a modifier a declaration is not exported, except for a member directly in an
  // interface, which is exported even when the interface is not. Only the innermost type counts,
  // so I.C.M is false. "protected" and "protected internal" export while "private protected" does
  // not, so finding the word "protected" is not enough to decide. Enum members follow their enum.
  const std::vector<Case> cases = {
      {"internal class A {}", "A", false},
      {"class A {}", "A", false},
      {"public class A {}", "A", true},
      {"protected class A {}", "A", true},
      {"file class A {}", "A", false},
      {"public sealed class A {}", "A", true},
      {"interface I { void M(); }", "I.M", true},
      {"class A { void M() {} }", "A.M", false},
      {"public class A { private protected void M() {} }", "A.M", false},
      {"public class A { protected internal void M() {} }", "A.M", true},
      {"public class A { internal void M() {} }", "A.M", false},
      {"public class A { public class B { void M() {} } }", "A.B.M", false},
      {"interface I { class C { void M() {} } }", "I.C.M", false},
      {"public interface I { int P { get; } }", "I.P", true},
      {"public enum E { X }", "E.X", true},
      {"enum E { X }", "E.X", false},
      {"delegate void D();", "D", false},
  };
  for (const Case& c : cases) {
    FactVec facts = Extract(c.src);
    const facts::Fact* f = FindFact(facts, "symbol", "src/App." + c.name);
    // Stops the test before the null pointer is used below; the streamed source tells which case
    // failed.
    ASSERT_NE(f, nullptr) << c.src;
    const facts::Value* v = f->Prop("exported");
    // Presence is checked on its own, because the flag must be written even when it is false. The
    // value check alone would not make that clear for the false cases.
    ASSERT_NE(v, nullptr) << c.src;
    EXPECT_EQ(f->PropBool("exported"), c.exported) << c.src;
  }
}

TEST(CsDecls, TypeAndMethodFlags) {
  FactVec facts = Extract(
      "public abstract partial class A : IA {\n"
      "  public static async Task S() {}\n"
      "  public abstract void Ab();\n"
      "  public virtual void V() {}\n"
      "  public override string ToString() => \"\";\n"
      "  public partial void P();\n"
      "}\n"
      "public static class Ext { public static int Count(this IEnumerable<Order> xs) => 0;\n"
      "  public static int Plain(int x) => x; }\n"
      "public record struct Point(int X);\n");
  const facts::Fact* a = FindFact(facts, "symbol", "src/App.A");
  EXPECT_TRUE(a->PropBool("abstract"));
  EXPECT_TRUE(a->PropBool("partial"));
  // A flag that does not hold is left out rather than written as false, so these look for a
  // missing property and not for a false one.
  EXPECT_EQ(a->Prop("sealed"), nullptr);
  EXPECT_EQ(a->Prop("static"), nullptr);
  EXPECT_EQ(a->Prop("record"), nullptr);
  const facts::Fact* s = FindFact(facts, "symbol", "src/App.A.S");
  EXPECT_TRUE(s->PropBool("static"));
  EXPECT_TRUE(s->PropBool("async"));
  EXPECT_EQ(s->PropString("symbol_kind"), "method");
  // Being static is not enough for an extension method. The first parameter needs "this", which S
  // here and Plain further down both lack.
  EXPECT_EQ(s->Prop("extension_method"), nullptr);
  EXPECT_TRUE(FindFact(facts, "symbol", "src/App.A.Ab")->PropBool("abstract"));
  EXPECT_TRUE(FindFact(facts, "symbol", "src/App.A.V")->PropBool("virtual"));
  EXPECT_TRUE(FindFact(facts, "symbol", "src/App.A.ToString")->PropBool("override"));
  EXPECT_TRUE(FindFact(facts, "symbol", "src/App.A.P")->PropBool("partial"));
  const facts::Fact* ext = FindFact(facts, "symbol", "src/App.Ext");
  EXPECT_TRUE(ext->PropBool("static"));
  const facts::Fact* count = FindFact(facts, "symbol", "src/App.Ext.Count");
  EXPECT_TRUE(count->PropBool("extension_method"));
  // Type arguments are dropped from the extended type: "this IEnumerable<Order> xs" gives
  // "IEnumerable".
  EXPECT_EQ(count->PropString("extends_type"), "IEnumerable");
  EXPECT_EQ(FindFact(facts, "symbol", "src/App.Ext.Plain")->Prop("extension_method"), nullptr);
  const facts::Fact* point = FindFact(facts, "symbol", "src/App.Point");
  // A record struct keeps the kind "struct", and the separate "record" flag is what sets it apart
  // from a plain struct.
  EXPECT_EQ(point->PropString("symbol_kind"), "struct");
  EXPECT_TRUE(point->PropBool("record"));
}

TEST(CsDecls, MemberNamesAndOverloads) {
  FactVec facts = Extract(
      "public class T {\n"
      "  public T(int a) {}\n"
      "  ~T() {}\n"
      "  public static T operator +(T a, T b) => a;\n"
      "  public static implicit operator Ns.Money(T t) => null;\n"
      "  public void F(int a) {}\n"
      "  public void F(string s) {}\n"
      "}\n");
  // A constructor repeats the type name, a destructor keeps its tilde, and an operator is named
  // without the space before its symbol. A conversion operator is named after the last part of its
  // target type, so Ns.Money gives "operator Money". Overloads get no suffix and simply share a
  // name.
  EXPECT_THAT(Names(facts), ElementsAre("src/App.T", "src/App.T.T", "src/App.T.~T", "src/App.T.operator+",
                                        "src/App.T.operator Money", "src/App.T.F", "src/App.T.F"));
  // Both overloads are called src/App.T.F, so a lookup by name cannot tell them apart. They are
  // taken by position, after the type and four other members, and the line shows which is which.
  EXPECT_EQ(facts[5].line, 6);
  EXPECT_EQ(facts[6].line, 7);
}

TEST(CsDecls, FieldsAndEvents) {
  FactVec facts = Extract(
      "public class T {\n"
      "  private int _x;\n"
      "  int _y;\n"
      "  public const int Max = 5;\n"
      "  public static readonly Cache Shared = new Cache();\n"
      "  public int A,\n"
      "    B;\n"
      "  public event EventHandler Changed;\n"
      "}\n"
      "interface I { event EventHandler E; }\n");
  EXPECT_THAT(Names(facts), ElementsAre("src/App.T", "src/App.T.Max", "src/App.T.Shared", "src/App.T.A",
                                        "src/App.T.B", "src/App.T.Changed", "src/App.I", "src/App.I.E"));
  EXPECT_EQ(FindFact(facts, "symbol", "src/App.T.Max")->PropString("symbol_kind"), "constant");
  const facts::Fact* shared = FindFact(facts, "symbol", "src/App.T.Shared");
  // "static readonly" counts as a constant just as "const" does, while A and B are plain
  // variables. The "static" flag is still written beside that kind.
  EXPECT_EQ(shared->PropString("symbol_kind"), "constant");
  EXPECT_TRUE(shared->PropBool("static"));
  const facts::Fact* b = FindFact(facts, "symbol", "src/App.T.B");
  EXPECT_EQ(b->PropString("symbol_kind"), "variable");
  EXPECT_EQ(b->line, 7);
  EXPECT_EQ(b->Prop("static"), nullptr);
  EXPECT_TRUE(FindFact(facts, "symbol", "src/App.T.Changed")->PropBool("event"));
  EXPECT_EQ(FindFact(facts, "symbol", "src/App.T.A")->Prop("event"), nullptr);
}

TEST(CsDecls, PropertiesAndIndexers) {
  FactVec facts = Extract(
      "public class T {\n"
      "  int Total { get { return 1; } }\n"
      "  public required string Name { get; init; }\n"
      "  public int this[int i] => items[i];\n"
      "  public static virtual int S { get; }\n"
      "}\n");
  // Total has no modifier, so it is not exported and yields no symbol, as with fields. An indexer
  // has no name in the source and is always called "this[]".
  EXPECT_THAT(Names(facts), ElementsAre("src/App.T", "src/App.T.Name", "src/App.T.this[]", "src/App.T.S"));
  const facts::Fact* name = FindFact(facts, "symbol", "src/App.T.Name");
  EXPECT_EQ(name->PropString("symbol_kind"), "variable");
  EXPECT_TRUE(name->PropBool("property"));
  EXPECT_TRUE(name->PropBool("required"));
  EXPECT_EQ(name->PropString("receiver"), "T");
  const facts::Fact* s = FindFact(facts, "symbol", "src/App.T.S");
  EXPECT_TRUE(s->PropBool("static"));
  EXPECT_TRUE(s->PropBool("virtual"));
  EXPECT_TRUE(FindFact(facts, "symbol", "src/App.T.this[]")->PropBool("property"));
}

TEST(CsDecls, RecordsGivePositionalProperties) {
  FactVec facts = Extract(
      "public record Person(string Name,\n"
      "  int Age);\n"
      "public record Box(int W) { public int Area() => W; }\n");
  // Positional properties come straight after their record and before the members of its body, so
  // W precedes Area.
  EXPECT_THAT(Names(facts), ElementsAre("src/App.Person", "src/App.Person.Name", "src/App.Person.Age",
                                        "src/App.Box", "src/App.Box.W", "src/App.Box.Area"));
  const facts::Fact* person = FindFact(facts, "symbol", "src/App.Person");
  EXPECT_EQ(person->PropString("symbol_kind"), "class");
  EXPECT_TRUE(person->PropBool("record"));
  const facts::Fact* age = FindFact(facts, "symbol", "src/App.Person.Age");
  EXPECT_EQ(age->line, 2);
  EXPECT_EQ(age->PropString("symbol_kind"), "variable");
  EXPECT_TRUE(age->PropBool("property"));
  EXPECT_TRUE(age->PropBool("positional"));
  EXPECT_EQ(age->PropString("receiver"), "Person");
}

TEST(CsDecls, DataHolderOnlyOutsideInterfaces) {
  // Dto and Svc differ in what they hold besides the property: a constructor leaves the type a
  // data holder, an ordinary method such as Run does not. IDto has nothing but a property and
  // still gets no flag, since it is an interface.
  FactVec facts = Extract(
      "public class Dto { public int A { get; set; } public Dto() {} }\n"
      "public class Svc { public int A { get; set; } public void Run() {} }\n"
      "public interface IDto { int A { get; set; } }\n");
  EXPECT_TRUE(FindFact(facts, "symbol", "src/App.Dto")->PropBool("data_holder"));
  EXPECT_EQ(FindFact(facts, "symbol", "src/App.Svc")->Prop("data_holder"), nullptr);
  EXPECT_EQ(FindFact(facts, "symbol", "src/App.IDto")->Prop("data_holder"), nullptr);
}

TEST(CsDecls, ConstructorParametersBecomeInjects) {
  struct Case {
    std::string src;
    std::vector<std::string> injects;
  };
  // Built-in types and arrays are skipped, type arguments are dropped, and a repeated type is
  // listed once, so the first case gives IRepo and ILogger from four parameters. A qualified name
  // stays whole. As soon as a body holds two constructors nothing is injected, and a static
  // constructor counts as one of them. A constructor inside an #if region counts like any other.
  const std::vector<Case> cases = {
      {"public class Svc(IRepo repo, ILogger<Svc> log, int n, IRepo again) {}", {"IRepo", "ILogger"}},
      {"public class Svc { public Svc(IRepo r, string s) {} }", {"IRepo"}},
      {"public class Svc { public Svc(IRepo r) {} public Svc() {} }", {}},
      {"public class Svc { public Svc(IRepo r) {} static Svc() {} }", {}},
      {"public class Svc { #if DEBUG\n public Svc(IRepo r) {}\n#endif\n }", {"IRepo"}},
      {"public class Svc { public Svc(Ns.Clock c, Ns.Clock again, int[] xs) {} }", {"Ns.Clock"}},
      {"public record R(IRepo Repo);", {"IRepo"}},
  };
  for (const Case& c : cases) {
    FactVec facts = Extract(c.src);
    // The sources have no using directives and a type is emitted before its members, so the type
    // under test is the first fact. An empty result becomes a null pointer for the assertion
    // below.
    const facts::Fact* svc = facts.empty() ? nullptr : &facts[0];
    ASSERT_NE(svc, nullptr) << c.src;
    // Compares whole lists, so the order of the parameters is checked along with the types.
    EXPECT_EQ(Targets(*svc, "injects"), c.injects) << c.src;
  }
  // A nested type's constructor injects into that type, not the outer one.
  FactVec nested = Extract("public class O { public O(IA a) {} public class I { public I(IB b) {} } }");
  // The nested constructor must not count towards the outer type either. If it did, O would have
  // two constructors and, as in the cases above, would inject nothing.
  EXPECT_THAT(Targets(*FindFact(nested, "symbol", "src/App.O"), "injects"), ElementsAre("IA"));
  EXPECT_THAT(Targets(*FindFact(nested, "symbol", "src/App.O.I"), "injects"), ElementsAre("IB"));
}

TEST(CsDecls, UsingDirectives) {
  struct Case {
    std::string src;
    std::string import;
    bool isStatic;
    bool isGlobal;
    std::string alias;
  };
  // The import is the text as written, including type arguments and a leading "global::". For an
  // alias it is the part after the equals sign, and the alias name goes into a property of its
  // own.
  const std::vector<Case> cases = {
      {"using System;", "System", false, false, ""},
      {"using static System.Math;", "System.Math", true, false, ""},
      {"global using System.Linq;", "System.Linq", false, true, ""},
      {"global using static System.Console;", "System.Console", true, true, ""},
      {"using Json = Newtonsoft.Json;", "Newtonsoft.Json", false, false, "Json"},
      {"using L = System.Collections.Generic.List<int>;", "System.Collections.Generic.List<int>", false, false, "L"},
      {"using global::System.IO;", "global::System.IO", false, false, ""},
  };
  for (const Case& c : cases) {
    FactVec facts = Extract(c.src);
    // A file of one directive must give exactly one fact, so neither a symbol nor a file_ref may
    // appear beside the dependency.
    ASSERT_EQ(facts.size(), 1u) << c.src;
    const facts::Fact& f = facts[0];
    EXPECT_EQ(f.kind, "dependency") << c.src;
    EXPECT_EQ(f.name, "src/App -> " + c.import) << c.src;
    EXPECT_EQ(f.PropString("import"), c.import) << c.src;
    EXPECT_EQ(f.PropString("source"), "external") << c.src;
    // Like other flags, these two are written only when they hold, so presence alone is compared.
    EXPECT_EQ(f.Prop("static") != nullptr, c.isStatic) << c.src;
    EXPECT_EQ(f.Prop("global") != nullptr, c.isGlobal) << c.src;
    EXPECT_EQ(f.PropString("alias"), c.alias) << c.src;
    EXPECT_THAT(Targets(f, "imports"), ElementsAre(c.import)) << c.src;
  }
}

TEST(CsDecls, UsingAliasRewritesLaterTypeTargets) {
  FactVec facts = Extract(
      "using Repo = App.Data.OrderRepository;\n"
      "public class Svc(Repo r) : Repo {}\n");
  const facts::Fact* svc = FindFact(facts, "symbol", "src/App.Svc");
  ASSERT_NE(svc, nullptr);
  // Both uses of Repo, as a constructor parameter and as a base type, must come out as the name
  // the alias stands for. This relies on the directive being walked before the class that uses it.
  EXPECT_THAT(Targets(*svc, "injects"), ElementsAre("App.Data.OrderRepository"));
  EXPECT_THAT(Targets(*svc, "implements"), ElementsAre("App.Data.OrderRepository"));
}

TEST(CsDecls, ConditionalRegionsAreWalked) {
  FactVec facts = Extract(
      "#if DEBUG\n"
      "public class Dbg {}\n"
      "#endif\n"
      "public class T {\n"
      "#if DEBUG\n"
      "  public void A() {}\n"
      "#elif TRACE\n"
      "  public void B() {}\n"
      "#else\n"
      "  public void C() {}\n"
      "#endif\n"
      "  public void D() {}\n"
      "}\n");
  // No condition is evaluated. When the directives enclose whole declarations, each branch is
  // walked, so A, B and C are all listed although a build would keep just one of them. D shows
  // that the members after #endif still belong to T.
  EXPECT_THAT(Names(facts),
              ElementsAre("src/App.Dbg", "src/App.T", "src/App.T.A", "src/App.T.B", "src/App.T.C", "src/App.T.D"));
}

TEST(CsDecls, TopLevelErrorNodeIsWalkedWithTheRest) {
  // An #if region splitting a class header leaves the class inside an error
  // node of the compilation unit: the declarations it holds are read as the
  // file's own, and so are those around it.
  const std::string src =
      "using System;\n"
      "public class Before { public void B() {} }\n"
      "#if X\n"
      "class Split {\n"
      "#else\n"
      "class Split : Base {\n"
      "#endif\n"
      "  public void M() {}\n"
      "}\n";
  testutil::ParsedCs parsed = testutil::ParseCs(src);
  // Makes sure the source really produces an error node. Without this check the test would go on
  // passing, and prove nothing, if the grammar came to parse the split header cleanly.
  ASSERT_FALSE(ts_node_is_null(testutil::FirstOfKind(parsed, "ERROR")));
  FactVec facts = Extract(src);
  // The header is written twice, once for each branch, but Split must appear only once and M must
  // still have it as its owner.
  EXPECT_THAT(Names(facts), ElementsAre("src/App.Before", "src/App.Before.B", "src/App.Split", "src/App.Split.M"))
      << FactLines(facts);
  EXPECT_THAT(Names(facts, "dependency"), ElementsAre("src/App -> System"));
}

// A conditional whose directives split a declaration or a statement is
// read with its first branch, as a preprocessor would: every declaration
// around it keeps its name, owner and line, and the file is noted with the
// lines left out. Left to the grammar, a split property head reads twice
// and a split nested class head takes its class and the members before it
// along; a split call or field value takes the members after it.
TEST(CsDecls, ConditionalsThatSplitAConstructReadTheirFirstBranch) {
  // Each symbol is written as name@line. The pairs in leftOut are first and last line, both
  // included, so {7, 7} is a single line. The names start with ".." because the files are passed
  // without a directory.
  struct shape {
    const char* file;
    std::vector<std::string> symbols;
    std::vector<std::pair<uint32_t, uint32_t>> leftOut;
  };
  const std::vector<shape> shapes = {
      {"property.cs",
       {"..Comparer@3", "..Comparer.Adapters@8", "..Comparer.AreEqual@16", "..Comparer.Detector@21",
        "..Comparer.Detector.Pair@24", "..Comparer.Detector.Pair.Pair@29"},
       {{7, 7}, {9, 11}, {23, 23}, {25, 27}}},
      {"statement.cs",
       {"..Initializer@3", "..Initializer.CreateInstance@7", "..Initializer.InitializeDomain@23",
        "..Initializer.OnDomainUnload@52"},
       {{9, 9}, {12, 14}}},
      {"field.cs",
       {"..PlatformHelper@3", "..PlatformHelper.OSPlatforms@14", "..PlatformHelper.RuntimePlatforms@24",
        "..PlatformHelper.PlatformHelper@26"},
       {{15, 15}, {17, 19}}},
  };
  for (const shape& s : shapes) {
    SCOPED_TRACE(s.file);
    // Opened as binary so that the bytes, line endings included, reach the extractor unchanged.
    std::ifstream in(testutil::kTestdata + "/split_conditionals/" + s.file, std::ios::binary);
    const std::string src{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that cannot be opened reads as empty text, so this catches a missing test file before
    // the comparisons below fail in a confusing way.
    ASSERT_FALSE(src.empty());
    tsutil::SyntaxErrorFiles noted;
    FactVec facts = extractFileASTFull(src, s.file, &noted).first;
    std::vector<std::string> symbols;
    for (const facts::Fact& f : facts) {
      if (f.kind == "symbol") symbols.push_back(std::string(f.name.view()) + "@" + std::to_string(f.line));
    }
    EXPECT_EQ(symbols, s.symbols) << FactLines(facts);
    std::vector<base::DamagedFile> damaged;
    {
      // The collector has to be alive while Log runs, since that is how the noted files reach
      // "damaged". The inner block ends it before the results are read.
      const base::CollectDamagedFiles collect(damaged);
      noted.Log("dotnet-extractor");
    }
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_EQ(damaged[0].left_out, s.leftOut);
    // Zero is not a line of the file: the entry is there for the lines left out, not for a syntax
    // error.
    EXPECT_EQ(damaged[0].error_line, 0u);
  }
}

TEST(CsDecls, UnnamedDeclarationsYieldNothing) {
  // No tree errors are needed for this: a parse that drops the name gives a
  // declaration node without a name field, which must not emit or walk.
  FactVec facts = Extract("");
  EXPECT_THAT(facts, IsEmpty());
  // Calls the extractor directly, as Extract would, but with a class whose name is missing. Only
  // symbols are checked, and none may be made up for the unnamed class.
  auto [none, scaffold] = extractFileASTFull("class { }", "a.cs");
  EXPECT_THAT(Names(none), IsEmpty());
}

// Relations of code outside members: top-level statements go to the one
// file_ref fact, field initialisers and non-exported properties to the type.
TEST(CsDecls, RelationsOutsideMembersFindTheirOwner) {
  FactVec top = Extract("var app = builder.Build();\napp.Run();\nclass Helper {}\n", "src/Api/Program.cs");
  EXPECT_THAT(Names(top, "file_ref"), ElementsAre("src/Api/Program.cs"));
  const facts::Fact* ref = FindFact(top, "file_ref", "src/Api/Program.cs");
  ASSERT_NE(ref, nullptr);
  // Nothing in this file declares Build or Run, so the targets stay bare method names without the
  // receiver expression.
  EXPECT_THAT(Targets(*ref, "calls"), ElementsAre("Build", "Run"));
  EXPECT_EQ(top[0].kind, "file_ref") << "placed where its first relation arose";
  FactVec member = Extract("class A { void M() { x.Run(); } }");
  // The file_ref is made only on demand. Here the one call lies inside a method, so no such fact
  // may exist.
  EXPECT_THAT(Names(member, "file_ref"), IsEmpty());
  const facts::Fact* m = FindFact(member, "symbol", "src/App.A.M");
  ASSERT_NE(m, nullptr);
  EXPECT_THAT(Targets(*m, "calls"), ElementsAre("Run"));
  EXPECT_NE(m->Prop("cyclomatic"), nullptr) << "the body walk wrote its metrics on the member";
  // A relation goes to the innermost open symbol alone and is not repeated on the enclosing type.
  EXPECT_THAT(Targets(*FindFact(member, "symbol", "src/App.A"), "calls"), IsEmpty());

  FactVec typed = Extract(
      "public class T {\n"
      "  public static readonly Cache Shared = new Cache();\n"
      "  int Total { get { return Sum(); } }\n"
      "  public int Sum() => 0;\n"
      "}\n");
  const facts::Fact* t = FindFact(typed, "symbol", "src/App.T");
  ASSERT_NE(t, nullptr);
  // Shared has a symbol of its own, but the object its initialiser creates is still credited to
  // the type.
  EXPECT_THAT(Targets(*t, "instantiates"), ElementsAre("Cache"));
  // Total yields no symbol, so the call in its getter falls to T. The target is the full name
  // because T itself declares Sum, even though that declaration comes after the call.
  EXPECT_THAT(Targets(*t, "calls"), ElementsAre("src/App.T.Sum"));
}

TEST(CsDecls, InvalidBytesNeverCrash) {
  // The byte 0xff never occurs in UTF-8, and 0xc3 starts a two-byte sequence that the following
  // space does not complete. Class B is left unchecked; what matters is that the declarations
  // before and after the bad bytes are still found.
  const std::string bad = "public class A { public string S = \"x\xffy\"; }\n"
                          "public class B\xc3 { }\npublic class C { public void M() {} }\n";
  FactVec facts = Extract(bad);
  EXPECT_NE(FindFact(facts, "symbol", "src/App.A.S"), nullptr) << FactLines(facts);
  EXPECT_NE(FindFact(facts, "symbol", "src/App.C.M"), nullptr) << FactLines(facts);
  // A NUL byte between declarations is passed over; one inside a literal
  // leaves the parser's recovery to decide, and never crashes the walk.
  const std::string nul = std::string("public class D { public void M() {} }\n", 38) + std::string(1, '\0') +
                          "public class E {}\n";
  // The NUL is appended as a counted string, since a plain literal would end at it. E stands
  // behind that byte, so finding it shows that the walk does not stop there.
  FactVec cut = Extract(nul);
  EXPECT_NE(FindFact(cut, "symbol", "src/App.D.M"), nullptr) << FactLines(cut);
  EXPECT_NE(FindFact(cut, "symbol", "src/App.E"), nullptr) << FactLines(cut);
  // The result is deliberately not looked at: coming back from the call is all that is tested.
  Extract(std::string("public class F { string s = \"a", 30) + std::string(1, '\0') + "b\"; }\n");
}

TEST(CsDecls, AddEdgeOwnersAndDeduplication) {
  testutil::ParsedCs parsed = testutil::ParseCs("");
  // Drives the walker by hand over an empty source, so each fact and relation below comes from the
  // calls made here and not from a walk.
  astWalker w = testutil::WalkerFor(parsed, "src/App/Program.cs");
  w.addEdge("calls", "");
  EXPECT_THAT(w.facts, IsEmpty()) << "an empty target makes no file_ref";
  // With no symbol open, the first real edge creates the file_ref and the later ones reuse it.
  // Duplicates are judged by kind and target together, so "Build" stays once under "calls" and
  // once under "instantiates". The edge to the file's own path is dropped as a reference to
  // itself.
  w.addEdge("calls", "Build");
  w.addEdge("calls", "Build");
  w.addEdge("instantiates", "Build");
  w.addEdge("calls", "src/App/Program.cs");
  ASSERT_EQ(w.facts.size(), 1u);
  EXPECT_EQ(w.fileRefIndex, 0);
  const facts::Fact& ref = w.facts[0];
  EXPECT_EQ(ref.kind, "file_ref");
  EXPECT_EQ(ref.name, "src/App/Program.cs");
  EXPECT_EQ(ref.file, "src/App/Program.cs");
  EXPECT_EQ(ref.PropString("language"), "csharp");
  // The fact stands for the file as a whole and so has no line of its own.
  EXPECT_EQ(ref.line, 0);
  EXPECT_THAT(Targets(ref, "calls"), ElementsAre("Build"));
  EXPECT_THAT(Targets(ref, "instantiates"), ElementsAre("Build"));

  // An open symbol receives the relations; those it was made with count as
  // present, and its own name is never a target.
  facts::Fact sym;
  sym.kind = "symbol";
  sym.name = "src/App.T";
  sym.AddRelation(facts::Str("declares"), facts::Str("src/App"));
  sym.AddRelation(facts::Str("implements"), facts::Str("IT"));
  w.facts.push_back(sym);
  // The stack holds indexes into the facts. The file_ref is at 0, so the symbol just pushed is at
  // 1, and from here on edges go to it.
  w.symbolStack.push_back(1);
  w.addEdge("declares", "src/App");
  w.addEdge("implements", "IT");
  w.addEdge("calls", "src/App.T");
  w.addEdge("calls", "Run");
  w.addEdge("calls", "Run");
  // Of the five edges only the first call to Run is added: two repeat relations the symbol was
  // made with, one names the symbol itself and one is a repeat. That leaves declares, implements
  // and calls.
  EXPECT_EQ(w.facts[1].Rels().size(), 3u);
  EXPECT_THAT(Targets(w.facts[1], "calls"), ElementsAre("Run"));
  // The file_ref must be unchanged while a symbol is open. It is looked up again because "ref" was
  // bound before the push_back, which may move the facts.
  EXPECT_THAT(Targets(w.facts[0], "calls"), ElementsAre("Build"));
}

TEST(CsDecls, InjectParamsIgnoresAnIndexOutsideTheFacts) {
  testutil::ParsedCs parsed = testutil::ParseCs("class S(IRepo r) {}");
  astWalker w = testutil::WalkerFor(parsed);
  TSNode params = testutil::FirstOfKind(parsed, "parameter_list");
  ASSERT_FALSE(ts_node_is_null(params));
  // The walker has no facts yet, so 0 is already one past the end, and -1 lies below the start.
  // Both must return without adding anything or touching a fact.
  w.injectParams(params, 0);
  w.injectParams(params, -1);
  EXPECT_THAT(w.facts, IsEmpty());
}

TEST(CsDecls, RecordSymbolKind) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"record R(int X);", "class"},
      {"record class R(int X);", "class"},
      {"record struct R(int X);", "struct"},
      {"readonly record struct R(int X);", "struct"},
  };
  // The kind hangs on the "struct" keyword alone: a bare "record" and "record class" are both
  // classes, and a leading "readonly" changes nothing.
  for (const auto& [src, want] : cases) {
    // The node points into the parsed tree and its text is read from the parsed source, so
    // "parsed" has to outlive both uses below.
    testutil::ParsedCs parsed = testutil::ParseCs(src);
    TSNode rec = testutil::FirstOfKind(parsed, "record_declaration");
    ASSERT_FALSE(ts_node_is_null(rec)) << src;
    EXPECT_EQ(recordSymbolKind(rec, parsed.source), want) << src;
  }
}

// Deep nesting costs heap, never call stack.
TEST(CsDecls, DeepNestingDoesNotOverflow) {
  // Nested past the depth a run reads: the walk itself is what is tested.
  const tsutil::ScopedNestingLimit unlimited(UINT32_MAX);
  // Deep enough that a walk calling itself once or more per level would be likely to exhaust the
  // call stack.
  constexpr int kNamespaces = 20000;
  std::string src;
  for (int i = 0; i < kNamespaces; ++i) src += "namespace N {\n";
  src += "public class Deep {}\n";
  for (int i = 0; i < kNamespaces; ++i) src += "}\n";
  FactVec facts = Extract(src);
  const facts::Fact* deep = FindFact(facts, "symbol", "src/App.Deep");
  ASSERT_NE(deep, nullptr);
  // Each level adds the two characters "N." and the class adds the four of "Deep", so 20000 levels
  // give 40004. The length alone shows that no level was lost.
  EXPECT_EQ(deep->PropString("fqn").size(), static_cast<size_t>(kNamespaces) * 2 + 4);

  // Fewer levels than above, because each type emits a fact carrying its whole path. The text
  // grows with the square of the depth: 2000 levels already make about four million characters of
  // type paths.
  constexpr int kTypes = 2000;
  std::string types;
  for (int i = 0; i < kTypes; ++i) types += "public class C {\n";
  types += "public void M() {}\n";
  for (int i = 0; i < kTypes; ++i) types += "}\n";
  FactVec typeFacts = Extract(types);
  // One fact for each class and one for the method M, 2001 in all.
  EXPECT_EQ(typeFacts.size(), static_cast<size_t>(kTypes) + 1);
  // M is innermost and so comes last. Its receiver is 2000 times "C" joined by 1999 dots, which
  // makes 3999 characters.
  EXPECT_EQ(typeFacts.back().PropString("receiver").size(), static_cast<size_t>(kTypes) * 2 - 1);
}

}  // namespace
}  // namespace tarvo::dotnetextractor
