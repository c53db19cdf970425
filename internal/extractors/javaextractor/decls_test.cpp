// The declaration walk of one Java file: fact shapes, names and fqns,
// visibility, supertypes, injection, string constants, imports and the
// declarations the walk leaves to the body walk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/javaextractor/testutil.h"
#include "internal/extractors/tsutil/nesting.h"
#include "internal/facts/testing.h"

namespace tarvo::javaextractor {
namespace {

using testutil::FileFacts;
using testutil::Find;
using testutil::Targets;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The names of the facts of one kind, in order.
std::vector<std::string> declsNames(const FactVec& facts, std::string_view kind = "symbol") {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    if (f.kind == kind) out.emplace_back(f.name.view());
  }
  return out;
}

// The symbol of the name, failing the test when it is missing.
const facts::Fact& declsSymbol(const FactVec& facts, std::string_view name) {
  const facts::Fact* f = Find(facts, "symbol", name);
  if (f == nullptr) {
    ADD_FAILURE() << "no symbol " << name;
    static const facts::Fact none;
    return none;
  }
  return *f;
}

constexpr std::string_view kDeclsRel = "src/main/java/com/acme/Outer.java";
constexpr std::string_view kDeclsDir = "src/main/java/com/acme";

// The exact lines pin the shapes: flags written only when true (exported
// always), no end positions, line of the node's first token, relations in
// order.
TEST(JavaDecls, FactShapesOfEveryDeclarationKind) {
  const std::string src =
      "package com.acme;\n"
      "import static java.util.Objects.requireNonNull;\n"
      "import java.util.*;\n"
      "import com.acme.base.Base;\n"
      "@Deprecated\n"
      "public abstract class Outer extends Base implements Api {\n"
      "  public static final String TABLE = \"orders\";\n"
      "  private int count, total;\n"
      "  Outer() {}\n"
      "  public static void run(int n) {}\n"
      "  private static class Inner {}\n"
      "}\n";
  EXPECT_EQ(facts::testing::FactLines(FileFacts(src, kDeclsRel).facts),
            R"({"kind":"dependency","name":"src/main/java/com/acme -\u003e java.util.Objects.requireNonNull","file":"src/main/java/com/acme/Outer.java","line":2,"props":{"import":"java.util.Objects.requireNonNull","language":"java","source":"external","static":true},"relations":[{"kind":"imports","target":"java.util.Objects.requireNonNull"}]}
{"kind":"dependency","name":"src/main/java/com/acme -\u003e java.util","file":"src/main/java/com/acme/Outer.java","line":3,"props":{"import":"java.util","language":"java","source":"external","wildcard":true},"relations":[{"kind":"imports","target":"java.util"}]}
{"kind":"dependency","name":"src/main/java/com/acme -\u003e com.acme.base.Base","file":"src/main/java/com/acme/Outer.java","line":4,"props":{"import":"com.acme.base.Base","language":"java","source":"external"},"relations":[{"kind":"imports","target":"com.acme.base.Base"}]}
{"kind":"symbol","name":"src/main/java/com/acme.Outer","file":"src/main/java/com/acme/Outer.java","line":5,"props":{"abstract":true,"annotations":["Deprecated"],"exported":true,"fqn":"com.acme.Outer","language":"java","symbol_kind":"class"},"relations":[{"kind":"declares","target":"src/main/java/com/acme"},{"kind":"implements","target":"com.acme.base.Base"},{"kind":"implements","target":"com.acme.Api"}]}
{"kind":"symbol","name":"src/main/java/com/acme.Outer.TABLE","file":"src/main/java/com/acme/Outer.java","line":7,"props":{"exported":true,"language":"java","symbol_kind":"constant","value":"orders"},"relations":[{"kind":"declares","target":"src/main/java/com/acme"}]}
{"kind":"symbol","name":"src/main/java/com/acme.Outer.count","file":"src/main/java/com/acme/Outer.java","line":8,"props":{"exported":false,"language":"java","symbol_kind":"variable"},"relations":[{"kind":"declares","target":"src/main/java/com/acme"}]}
{"kind":"symbol","name":"src/main/java/com/acme.Outer.total","file":"src/main/java/com/acme/Outer.java","line":8,"props":{"exported":false,"language":"java","symbol_kind":"variable"},"relations":[{"kind":"declares","target":"src/main/java/com/acme"}]}
{"kind":"symbol","name":"src/main/java/com/acme.Outer.Outer","file":"src/main/java/com/acme/Outer.java","line":9,"props":{"cyclomatic":1,"exported":false,"language":"java","receiver":"Outer","symbol_kind":"method"},"relations":[{"kind":"declares","target":"src/main/java/com/acme"}]}
{"kind":"symbol","name":"src/main/java/com/acme.Outer.run","file":"src/main/java/com/acme/Outer.java","line":10,"props":{"cyclomatic":1,"exported":true,"language":"java","receiver":"Outer","static":true,"symbol_kind":"method"},"relations":[{"kind":"declares","target":"src/main/java/com/acme"}]}
{"kind":"symbol","name":"src/main/java/com/acme.Outer.Inner","file":"src/main/java/com/acme/Outer.java","line":11,"props":{"exported":false,"fqn":"com.acme.Outer.Inner","language":"java","symbol_kind":"class"},"relations":[{"kind":"declares","target":"src/main/java/com/acme"}]}
)");
}

TEST(JavaDecls, ClassLikeKindsAndTheirFlags) {
  struct Case {
    std::string name;
    std::string src;
    std::string kind;
    bool abstract_, record, annotationClass;
  };
  const std::vector<Case> cases = {
      {"class", "class T {}", "class", false, false, false},
      {"abstract class", "public abstract class T {}", "class", true, false, false},
      {"record", "public record T(int a, String b) {}", "class", false, true, false},
      {"annotation type", "public @interface T { String value(); }", "interface", false, false, true},
      {"interface", "public interface T { void m(); }", "interface", false, false, false},
      {"abstract only when written", "public abstract interface T {}", "interface", true, false, false},
      {"enum", "public enum T { A, B }", "enum", false, false, false},
      // Modifier tests read the whole modifier text, annotations included.
      {"a word inside an annotation argument", "@Note(\"abstract\") class T {}", "class", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FactVec facts = FileFacts("package p;\n" + c.src, "src/T.java").facts;
    const facts::Fact& t = declsSymbol(facts, "src.T");
    EXPECT_EQ(t.PropString("symbol_kind"), c.kind);
    EXPECT_EQ(t.PropBool("abstract"), c.abstract_);
    EXPECT_EQ(t.Prop("abstract") != nullptr, c.abstract_) << "flags are written only when true";
    EXPECT_EQ(t.PropBool("record"), c.record);
    EXPECT_EQ(t.PropBool("annotation_class"), c.annotationClass);
    EXPECT_EQ(t.PropString("fqn"), "p.T");
  }
}

TEST(JavaDecls, ExportedFollowsModifiersThenNesting) {
  const std::string src =
      "package com.acme;\n"
      "public class Outer {\n"
      "  private static class Hidden {}\n"
      "  static class Plain {}\n"
      "  protected class Guarded {}\n"
      "  public class Open {}\n"
      "  interface Api {}\n"
      "  public int shared;\n"
      "  int packaged;\n"
      "  public void pub() {}\n"
      "  void pkg() {}\n"
      "  private void priv() {}\n"
      "}\n"
      "class Helper {}\n"
      "private class Odd {}\n";
  const FactVec facts = FileFacts(src, kDeclsRel).facts;
  const struct {
    std::string_view name;
    bool exported;
  } want[] = {
      {"Outer", true},           {"Outer.Hidden", false}, {"Outer.Plain", true},   {"Outer.Guarded", true},
      {"Outer.Open", true},      {"Outer.Api", true},     {"Outer.shared", true},  {"Outer.packaged", false},
      {"Outer.pub", true},       {"Outer.pkg", false},    {"Outer.priv", false},   {"Helper", false},
      {"Odd", false},
  };
  for (const auto& w : want) {
    const std::string name = std::string(kDeclsDir) + "." + std::string(w.name);
    ASSERT_NE(Find(facts, "symbol", name), nullptr) << name;
    EXPECT_EQ(declsSymbol(facts, name).PropBool("exported"), w.exported) << name;
    EXPECT_NE(declsSymbol(facts, name).Prop("exported"), nullptr) << name;
  }
  EXPECT_EQ(declsSymbol(facts, std::string(kDeclsDir) + ".Outer.Hidden").PropString("fqn"), "com.acme.Outer.Hidden");
}

TEST(JavaDecls, NamesWithoutAPackageOrAtTheRoot) {
  const FactVec bare = FileFacts("class A { class B { void m() {} } }", "lib/A.java").facts;
  EXPECT_THAT(declsNames(bare), ElementsAre("lib.A", "lib.A.B", "lib.A.B.m"));
  EXPECT_EQ(declsSymbol(bare, "lib.A").PropString("fqn"), "A");
  EXPECT_EQ(declsSymbol(bare, "lib.A.B").PropString("fqn"), "A.B");
  EXPECT_EQ(declsSymbol(bare, "lib.A.B.m").PropString("receiver"), "A.B");
  EXPECT_EQ(declsSymbol(bare, "lib.A.B.m").Prop("fqn"), nullptr);

  const FactVec root = FileFacts("package x.y;\nclass A { int f; }", "A.java").facts;
  EXPECT_THAT(declsNames(root), ElementsAre("..A", "..A.f"));
  EXPECT_EQ(declsSymbol(root, "..A").PropString("fqn"), "x.y.A");
  EXPECT_THAT(Targets(declsSymbol(root, "..A"), "declares"), ElementsAre("."));
}

TEST(JavaDecls, ConstructorsMethodsAndOverloadsEachMakeASymbol) {
  const FactVec facts =
      FileFacts("class C {\n  C() {}\n  void run() {}\n  void run(int n) {}\n}\n", "src/C.java").facts;
  EXPECT_THAT(declsNames(facts), ElementsAre("src.C", "src.C.C", "src.C.run", "src.C.run"));
  EXPECT_EQ(facts[1].line, 2);
  EXPECT_EQ(facts[2].line, 3);
  EXPECT_EQ(facts[3].line, 4);
}

// Enum bodies keep their members in a declarations section and interfaces
// their constants in constant declarations: the walk declares neither, and
// what they call or create is recorded on the enclosing type.
TEST(JavaDecls, EnumMembersAndInterfaceConstantsMakeNoSymbols) {
  const std::string src =
      "package p;\n"
      "enum Color {\n"
      "  RED, GREEN;\n"
      "  private final Helper helper = new Helper();\n"
      "  String label() { return name(); }\n"
      "}\n"
      "interface Api {\n"
      "  String PATH = \"/api\";\n"
      "  Holder HOLDER = new Holder();\n"
      "  void call();\n"
      "  default void twice() { call(); }\n"
      "}\n";
  const FactVec facts = FileFacts(src, "src/P.java").facts;
  EXPECT_THAT(declsNames(facts), ElementsAre("src.Color", "src.Api", "src.Api.call", "src.Api.twice"));
  EXPECT_THAT(Targets(declsSymbol(facts, "src.Color"), "instantiates"), ElementsAre("p.Helper"));
  EXPECT_THAT(Targets(declsSymbol(facts, "src.Api"), "instantiates"), ElementsAre("p.Holder"));
}

TEST(JavaDecls, LocalAndAnonymousClasses) {
  const std::string src =
      "package p;\n"
      "class Outer {\n"
      "  void work() {\n"
      "    class Local { void inner() {} }\n"
      "    Runnable r = new Runnable() { public void run() {} };\n"
      "  }\n"
      "}\n";
  const FactVec facts = FileFacts(src, "src/Outer.java").facts;
  // A local class is named after its enclosing classes only; an anonymous
  // class body declares nothing.
  EXPECT_THAT(declsNames(facts),
              ElementsAre("src.Outer", "src.Outer.work", "src.Outer.Local", "src.Outer.Local.inner"));
  EXPECT_EQ(declsSymbol(facts, "src.Outer.Local").PropString("fqn"), "p.Outer.Local");
  EXPECT_TRUE(declsSymbol(facts, "src.Outer.Local").PropBool("exported"));
  EXPECT_EQ(declsSymbol(facts, "src.Outer.Local.inner").PropString("receiver"), "Outer.Local");
}

TEST(JavaDecls, SupertypesInOrderWithTheirTargets) {
  struct Case {
    std::string name;
    std::string decl;
    std::vector<std::string> implements;
  };
  const std::vector<Case> cases = {
      {"imported superclass, same-package interface", "class T extends Base implements Api {}",
       {"com.other.Base", "p.Api"}},
      {"language types name nothing", "class T implements Comparable<T>, Runnable, AutoCloseable {}", {}},
      {"written in full stays as written", "class T implements java.io.Serializable {}", {"java.io.Serializable"}},
      {"generic arguments dropped", "class T extends Box<Order> implements Api<java.util.List<X>> {}",
       {"p.Box", "p.Api"}},
      {"outer-class path kept", "class T extends Outer.Inner {}", {"Outer.Inner"}},
      {"an interface's own supertypes", "interface T extends Api, Base {}", {"p.Api", "com.other.Base"}},
      {"an enum's interfaces", "enum T implements Api { A }", {"p.Api"}},
      {"a record's interfaces", "record T(int a) implements Api {}", {"p.Api"}},
      {"annotated supertype", "class T implements @Ann Api {}", {"p.Api"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FactVec facts = FileFacts("package p;\nimport com.other.Base;\n" + c.decl, "src/T.java").facts;
    EXPECT_EQ(Targets(declsSymbol(facts, "src.T"), "implements"), c.implements);
  }
}

TEST(JavaDecls, LaterSingleTypeImportReplacesAnEarlierOne) {
  const std::string src =
      "package p;\n"
      "import a.List;\n"
      "import b.List;\n"
      "import static c.Tools.Helper;\n"
      "import d.*;\n"
      "class T extends List implements Helper, Api {}\n";
  const FactVec facts = FileFacts(src, "src/T.java").facts;
  // Static and on-demand imports map no simple name.
  EXPECT_THAT(Targets(declsSymbol(facts, "src.T"), "implements"), ElementsAre("b.List", "p.Helper", "p.Api"));
  EXPECT_THAT(declsNames(facts, "dependency"),
              ElementsAre("src -> a.List", "src -> b.List", "src -> c.Tools.Helper", "src -> d"));
}

TEST(JavaDecls, InjectionThroughConstructorsAndGeneratedConstructors) {
  struct Case {
    std::string name;
    std::string body;
    std::string annotations;
    std::vector<std::string> injects;
  };
  const std::vector<Case> cases = {
      {"generated constructor takes the final fields",
       "private final OrderRepo orders; private final UserRepo users; private Cache cache; static final int N = 1;",
       "@RequiredArgsConstructor", {"p.OrderRepo", "p.UserRepo"}},
      {"all-args constructor takes the final fields too", "private final OrderRepo orders; Cache cache;",
       "@lombok.AllArgsConstructor", {"p.OrderRepo"}},
      {"single constructor", "OrderRepo o; T(OrderRepo o, UserRepo u, int n, String s) {}", "",
       {"p.OrderRepo", "p.UserRepo"}},
      {"single constructor with spread parameters", "T(OrderRepo o, UserRepo... rest) {}", "", {"p.OrderRepo"}},
      {"of two constructors only the annotated one",
       "T(OrderRepo o) {} @Autowired T(UserRepo u, Mailer m) {}", "", {"p.UserRepo", "p.Mailer"}},
      {"an Inject constructor", "T() {} @Inject T(Mailer m) {}", "", {"p.Mailer"}},
      {"two plain constructors inject nothing", "T() {} T(Mailer m) {}", "", {}},
      {"a generated constructor stops the single-constructor rule",
       "private final OrderRepo orders; T(UserRepo u) {}", "@RequiredArgsConstructor", {"p.OrderRepo"}},
      {"an annotated constructor beside a generated one",
       "private final OrderRepo orders; @Autowired T(UserRepo u) {}", "@RequiredArgsConstructor",
       {"p.OrderRepo", "p.UserRepo"}},
      {"injected fields", "@Autowired OrderRepo a; @Resource UserRepo b; @Inject Mailer c; @Reference Remote d; "
                          "@Autowired int n; @Autowired String s; Cache plain;",
       "", {"p.OrderRepo", "p.UserRepo", "p.Mailer", "p.Remote"}},
      {"one injection per field declaration", "@Autowired OrderRepo a, b;", "", {"p.OrderRepo"}},
      {"imported and qualified types", "T(Imported i, x.y.Z z, java.util.List<OrderRepo> l) {}", "",
       {"com.other.Imported", "x.y.Z", "java.util.List"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string src =
        "package p;\nimport com.other.Imported;\n" + c.annotations + "\nclass T {\n" + c.body + "\n}\n";
    const FactVec facts = FileFacts(src, "src/T.java").facts;
    EXPECT_EQ(Targets(declsSymbol(facts, "src.T"), "injects"), c.injects);
  }
}

TEST(JavaDecls, RecordComponentsAreInjectedOnlyWithAGeneratedConstructor) {
  const std::string plain = "package p;\nrecord T(OrderRepo orders, int n) {}\n";
  EXPECT_THAT(Targets(declsSymbol(FileFacts(plain, "src/T.java").facts, "src.T"), "injects"), IsEmpty());
  for (std::string_view annotation : {"@RequiredArgsConstructor", "@AllArgsConstructor"}) {
    SCOPED_TRACE(annotation);
    const std::string src =
        "package p;\n" + std::string(annotation) + " record T(OrderRepo orders, int n, Mailer m) {}\n";
    EXPECT_THAT(Targets(declsSymbol(FileFacts(src, "src/T.java").facts, "src.T"), "injects"),
                ElementsAre("p.OrderRepo", "p.Mailer"));
  }
}

// Relations go to the owner by its place in the list, so facts appended
// after it (nested classes, members) never take them.
TEST(JavaDecls, RelationsReachTheirOwnerAfterLaterFacts) {
  const std::string src =
      "package p;\n"
      "class A {\n"
      "  static class B { @Autowired Inner i; }\n"
      "  @Autowired Repo r;\n"
      "  Helper h = new Helper();\n"
      "}\n";
  const FactVec facts = FileFacts(src, "src/A.java").facts;
  EXPECT_THAT(Targets(declsSymbol(facts, "src.A"), "injects"), ElementsAre("p.Repo"));
  EXPECT_THAT(Targets(declsSymbol(facts, "src.A"), "instantiates"), ElementsAre("p.Helper"));
  EXPECT_THAT(Targets(declsSymbol(facts, "src.A.B"), "injects"), ElementsAre("p.Inner"));
  EXPECT_THAT(Targets(declsSymbol(facts, "src.A.r"), "injects"), IsEmpty());
}

TEST(JavaDecls, StringConstantValues) {
  struct Case {
    std::string name;
    std::string field;
    std::string kind;
    const char* value;  // nullptr: no value prop
  };
  const std::vector<Case> cases = {
      {"screaming snake literal", "public static final String TABLE_NAME = \"orders\";", "constant", "orders"},
      {"order of modifiers does not matter", "final static String T2 = \"x\";", "constant", "x"},
      {"empty literal", "static final String EMPTY = \"\";", "constant", ""},
      {"lower-case name", "static final String tableName = \"orders\";", "constant", nullptr},
      {"digits and underscores only", "static final String _1 = \"orders\";", "constant", nullptr},
      {"non-literal initialiser", "static final String TABLE = PREFIX + \"orders\";", "constant", nullptr},
      {"not static", "final String TABLE = \"orders\";", "constant", nullptr},
      {"not a String", "static final Object TABLE = \"orders\";", "constant", nullptr},
      {"qualified String", "static final java.lang.String TABLE = \"orders\";", "constant", nullptr},
      {"mutable", "static String TABLE = \"orders\";", "variable", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FactVec facts = FileFacts("class T {\n" + c.field + "\n}\n", "src/T.java").facts;
    ASSERT_EQ(declsNames(facts).size(), 2u);
    const facts::Fact& f = facts.back();
    EXPECT_EQ(f.PropString("symbol_kind"), c.kind);
    if (c.value == nullptr) {
      EXPECT_EQ(f.Prop("value"), nullptr);
    } else {
      ASSERT_NE(f.Prop("value"), nullptr);
      EXPECT_EQ(f.PropString("value"), c.value);
    }
  }
  // Each variable of a declaration is judged by its own name and value.
  const FactVec multi =
      FileFacts("class T { static final String A = \"a\", b = \"b\", C = D; }", "src/T.java").facts;
  EXPECT_EQ(declsSymbol(multi, "src.T.A").PropString("value"), "a");
  EXPECT_EQ(declsSymbol(multi, "src.T.b").Prop("value"), nullptr);
  EXPECT_EQ(declsSymbol(multi, "src.T.C").Prop("value"), nullptr);
}

TEST(JavaDecls, WrittenTypeNames) {
  const struct {
    std::string_view decl;
    std::string_view want;
  } cases[] = {
      {"Order x;", "Order"},
      {"Order[] x;", "Order"},
      {"Order[][] x;", "Order"},
      {"List<Order> x;", "List"},
      {"java.util.Map<String, List<Order>> x;", "java.util.Map"},
      {"Outer.Inner x;", "Outer.Inner"},
      {"int x;", "int"},
      {"int[] x;", "int"},
      {"List<Order>[] x;", "List"},
      {"@NonNull Order x;", "Order"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.decl);
    const testutil::ParsedJava parsed = testutil::ParseJava("class T { " + std::string(c.decl) + " }");
    const TSNode field = testutil::FirstOfKind(parsed, "field_declaration");
    ASSERT_FALSE(ts_node_is_null(field));
    EXPECT_EQ(typeFullName(javaField(field, javaF().type), parsed.source), c.want);
  }
}

TEST(JavaDecls, PrimitiveAndVarTypesAreNoTargets) {
  const std::string src =
      "package p;\nclass T { T(int a, long b, byte c, char d, float e, short f, double g, boolean h, "
      "Object o, String s, Integer i, Thread t, ClassLoader l, Order ok) {} }\n";
  EXPECT_THAT(Targets(declsSymbol(FileFacts(src, "src/T.java").facts, "src.T"), "injects"), ElementsAre("p.Order"));
}

TEST(JavaDecls, FilesWithSyntaxErrorsAreStillWalked) {
  const std::string src =
      "package p;\n"
      "class Good { void ok() {} }\n"
      "class Broken { void m( { int x = ; }\n"
      "class After {}\n";
  const FactVec facts = FileFacts(src, "src/G.java").facts;
  EXPECT_NE(Find(facts, "symbol", "src.Good"), nullptr);
  EXPECT_NE(Find(facts, "symbol", "src.Good.ok"), nullptr);
  EXPECT_THAT(FileFacts("", "src/E.java").facts, IsEmpty());
  EXPECT_THAT(FileFacts("\xff\xfe not java \x01", "src/E.java").facts, IsEmpty());
}

TEST(JavaDecls, FindPackageReadsTheDottedName) {
  const struct {
    std::string_view src;
    std::string_view want;
  } cases[] = {
      {"package com.acme.shop;\nclass A {}", "com.acme.shop"},
      {"package single;\nclass A {}", "single"},
      {"@Generated package com.acme;\n", "com.acme"},
      {"class A {}", ""},
      {"// package not.this;\nclass A {}", ""},
  };
  for (const auto& c : cases) {
    const testutil::ParsedJava parsed = testutil::ParseJava(c.src);
    EXPECT_EQ(findPackage(parsed.root, parsed.source), c.want) << c.src;
  }
}

// Each nested class stays on the walker's own stack, never the call stack.
TEST(JavaDecls, DeeplyNestedClassesAreAllDeclared) {
  // Nested past the depth a run reads: the walk itself is what is tested.
  const tsutil::ScopedNestingLimit unlimited(UINT32_MAX);
  constexpr int kDepth = 3000;
  std::string src;
  for (int i = 0; i < kDepth; ++i) src += "class C {";
  src += "void m() {}";
  for (int i = 0; i < kDepth; ++i) src += "}";
  const FactVec facts = FileFacts(src, "src/C.java").facts;
  ASSERT_EQ(facts.size(), static_cast<size_t>(kDepth + 1));
  EXPECT_EQ(facts.back().PropString("receiver").size(), static_cast<size_t>(2 * kDepth - 1));
}

}  // namespace
}  // namespace tarvo::javaextractor
