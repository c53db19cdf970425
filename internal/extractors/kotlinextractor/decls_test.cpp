// The declaration walk through the per-file step: symbol names and kinds,
// the exported rule, modifier words, supertypes, injection, objects and
// companions, imports, top-level properties, type aliases, and what
// survives a tree the parser could only partly place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/kotlinextractor/testutil.h"
#include "internal/extractors/kotlinextractor/walker.h"
#include "internal/facts/testing.h"

namespace tarvo::kotlinextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testutil::Find;
using testutil::Flag;
using testutil::Targets;

// The default path puts the test source in directory src, which is why the expected names below
// begin with "src.". A test passes its own path only when the directory matters, and its own
// probes only when imports must resolve. The probes are copied, but pkgIndex in them is a plain
// pointer, so the index a test points it at has to stay alive through the call.
kotlinFileFacts declsExtract(std::string_view src, std::string_view rel = "src/A.kt", kotlinProbes probes = {}) {
  return testutil::FileFacts(src, rel, probes);
}

// Returns a reference, not a copy, so callers keep the extraction result in a local variable and
// read the fact while that local is alive.
const facts::Fact& declsSymbol(const kotlinFileFacts& r, std::string_view name) {
  return facts::testing::ExpectFact(r.facts, "symbol", name);
}

// Copies the view into a string of its own, so a comparison with a literal compares text and a
// failure prints it. Tests that need a property to be missing altogether ask Prop for nullptr
// instead.
std::string declsPropText(const facts::Fact& f, std::string_view key) { return std::string(f.PropString(key).view()); }

// The names of the facts of a kind, in order.
std::vector<std::string> declsNames(const kotlinFileFacts& r, std::string_view kind) {
  std::vector<std::string> out;
  // Order and duplicates are kept. ElementsAre on the result therefore also fails on an
  // additional, repeated or moved fact, which looking up one name with Find would not notice.
  for (const facts::Fact& f : r.facts) {
    if (f.kind == kind) out.emplace_back(f.name.view());
  }
  return out;
}

TEST(KotlinDecls, NamesFollowTheDirectoryAndTheEnclosingTypes) {
  const kotlinFileFacts r = declsExtract(
      "package com.ex\n"
      "class Outer {\n"
      "  class Inner {\n"
      "    fun f() {}\n"
      "  }\n"
      "  fun run() {\n"
      "    fun assist() {}\n"
      "    class Local\n"
      "  }\n"
      "}\n"
      "fun top() {}\n");
  // The prefix is the directory of src/A.kt; the package com.ex leaves no trace in the names. The
  // function run adds no level either, so the class declared inside it is src.Outer.Local and not
  // src.Outer.run.Local. Each type comes before its members, in source order.
  EXPECT_THAT(declsNames(r, "symbol"), ElementsAre("src.Outer", "src.Outer.Inner", "src.Outer.Inner.f",
                                                   "src.Outer.run", "src.Outer.assist", "src.Outer.Local", "src.top"));
  const facts::Fact& f = declsSymbol(r, "src.Outer.Inner.f");
  EXPECT_EQ(declsPropText(f, "symbol_kind"), "method");
  EXPECT_EQ(declsPropText(f, "receiver"), "Inner");
  EXPECT_EQ(f.line, 4);
  EXPECT_EQ(f.file, "src/A.kt");
  EXPECT_EQ(declsPropText(f, "language"), "kotlin");
  // A local function is named after the enclosing classes only.
  const facts::Fact& assist = declsSymbol(r, "src.Outer.assist");
  EXPECT_EQ(declsPropText(assist, "symbol_kind"), "method");
  EXPECT_EQ(declsPropText(assist, "receiver"), "Outer");
  const facts::Fact& top = declsSymbol(r, "src.top");
  EXPECT_EQ(declsPropText(top, "symbol_kind"), "function");
  // A top-level function has no receiver property at all, so the check is for a null pointer and
  // not for empty text.
  EXPECT_EQ(top.Prop("receiver"), nullptr);
  // Every symbol declares its directory first.
  for (const facts::Fact& s : r.facts) {
    // The assertion has to come first because the next two lines index element 0. The source has
    // no imports, so the loop goes over the facts without filtering them by kind.
    ASSERT_FALSE(s.Rels().empty()) << s.name.view();
    EXPECT_EQ(s.Rels()[0].kind, "declares");
    EXPECT_EQ(s.Rels()[0].target, "src");
  }
}

TEST(KotlinDecls, AFileAtTheRootNamesItsSymbolsFromTheDot) {
  const kotlinFileFacts r = declsExtract("class Top\n", "Top.kt");
  // A file without a directory is given the directory ".". Joining that and the name with the
  // usual dot gives "." + "." + "Top", hence the two leading dots; the declares target below is
  // the single dot.
  const facts::Fact& top = declsSymbol(r, "..Top");
  EXPECT_THAT(Targets(top, "declares"), ElementsAre("."));
}

TEST(KotlinDecls, TheLineIncludesAnnotationsAndModifiers) {
  const kotlinFileFacts r = declsExtract("\n@Deprecated(\"x\")\nprivate\nfun f() {}\n");
  EXPECT_EQ(declsSymbol(r, "src.f").line, 2);
}

TEST(KotlinDecls, SymbolKindsOfEachDeclaration) {
  const kotlinFileFacts r = declsExtract(
      "class C\n"
      "interface I\n"
      "fun interface F { fun go() }\n"
      "object O\n"
      "enum class E { A }\n"
      "fun f() {}\n"
      "val k = 1\n"
      "var v = 2\n"
      "typealias Names = List<String>\n");
  const struct {
    const char* name;
    const char* kind;
  } cases[] = {
      {"src.C", "class"},    {"src.I", "interface"}, {"src.F", "interface"},  {"src.O", "class"},
      {"src.E", "class"},    {"src.f", "function"},  {"src.k", "constant"},   {"src.v", "variable"},
      {"src.Names", "type"},
  };
  for (const auto& c : cases) EXPECT_EQ(declsPropText(declsSymbol(r, c.name), "symbol_kind"), c.kind) << c.name;
  // An object has the same symbol_kind as a class, so this flag is what tells the two apart. In
  // the same way a fun interface is a plain interface, and val and var differ as constant and
  // variable.
  EXPECT_TRUE(Flag(declsSymbol(r, "src.O"), "object"));
  EXPECT_FALSE(Flag(declsSymbol(r, "src.C"), "object"));
}

TEST(KotlinDecls, ExportedUnlessTheModifiersNamePrivateOrInternalAsAWord) {
  // The words are matched at word boundaries inside the whole text, string arguments included. A
  // hyphen ends a word, so "private-api" hides the function; a letter, digit or underscore
  // continues it, so "privately", "internal2" and "not_internal" do not. protected counts as
  // exported.
  const struct {
    const char* src;
    bool exported;
  } cases[] = {
      {"fun f() {}", true},
      {"public fun f() {}", true},
      {"protected fun f() {}", true},
      {"private fun f() {}", false},
      {"internal fun f() {}", false},
      // Annotations are part of the modifiers text.
      {"@Suppress(\"internal\") fun f() {}", false},
      {"@Suppress(\"private-api\") fun f() {}", false},
      {"@Suppress(\"privately\") fun f() {}", true},
      {"@Suppress(\"not_internal\") fun f() {}", true},
      {"@Suppress(\"internal2\") fun f() {}", true},
  };
  for (const auto& c : cases) {
    const kotlinFileFacts r = declsExtract(c.src);
    EXPECT_EQ(Flag(declsSymbol(r, "src.f"), "exported"), c.exported) << c.src;
  }
  // Members' modifiers belong to the members, not to their class.
  const kotlinFileFacts r = declsExtract("class A { private fun g() {} }\nprivate class B\ninternal val x = 1\n");
  EXPECT_TRUE(Flag(declsSymbol(r, "src.A"), "exported"));
  EXPECT_FALSE(Flag(declsSymbol(r, "src.A.g"), "exported"));
  EXPECT_FALSE(Flag(declsSymbol(r, "src.B"), "exported"));
  EXPECT_FALSE(Flag(declsSymbol(r, "src.x"), "exported"));
}

TEST(KotlinDecls, ModifierWordsOfClasses) {
  const struct {
    const char* src;
    std::vector<const char*> set;
  } cases[] = {
      {"data class X(val a: Int)", {"data_class"}},
      {"sealed class X", {"sealed", "abstract"}},
      {"abstract class X", {"abstract"}},
      {"enum class X { A }", {"enum"}},
      {"annotation class X", {"annotation_class"}},
      {"sealed interface X", {"sealed", "abstract"}},
      // The words are looked for as substrings of the whole modifiers text.
      {"@Metadata class X", {"data_class"}},
      {"open class X", {}},
  };
  // Each case is checked against all five properties, not just the ones it lists, so a flag set by
  // mistake fails as well. "@Metadata class X" gets data_class because "Metadata" contains "data",
  // and sealed brings abstract with it.
  const char* all[] = {"data_class", "sealed", "abstract", "enum", "annotation_class"};
  for (const auto& c : cases) {
    const kotlinFileFacts r = declsExtract(c.src);
    const facts::Fact& x = declsSymbol(r, "src.X");
    for (const char* prop : all) {
      bool want = false;
      // One side is made a string_view so that the text is compared; comparing two const char*
      // would compare addresses, which need not be equal for equal literals.
      for (const char* s : c.set) want = want || std::string_view(s) == prop;
      EXPECT_EQ(Flag(x, prop), want) << c.src << " " << prop;
    }
  }
  // Objects take none of them.
  const kotlinFileFacts obj = declsExtract("data object X");
  // The modifier text does hold the word data here, so only the kind of declaration keeps the flag
  // away.
  EXPECT_FALSE(Flag(declsSymbol(obj, "src.X"), "data_class"));
}

TEST(KotlinDecls, EnumMethodsComeFromTheEnumBody) {
  const kotlinFileFacts r = declsExtract("enum class Color { RED, GREEN;\n  fun hex() = 1\n}\n");
  const facts::Fact& hex = declsSymbol(r, "src.Color.hex");
  EXPECT_EQ(declsPropText(hex, "receiver"), "Color");
}

TEST(KotlinDecls, FunctionModifierProps) {
  const kotlinFileFacts r = declsExtract(
      "class A {\n"
      "  override fun toString() = \"a\"\n"
      "  suspend fun load() {}\n"
      "  @Provides fun provide(): Api = Api()\n"
      "  @JvmStatic @BindingAdapter(\"imageUrl\") fun loadImage(v: ImageView, url: String) {}\n"
      "  @EventListener fun onReady(e: ApplicationReadyEvent) {}\n"
      "  @Binds abstract fun bind(x: X): Y\n"
      "  fun plain() {}\n"
      "}\n");
  EXPECT_TRUE(Flag(declsSymbol(r, "src.A.toString"), "override"));
  EXPECT_TRUE(Flag(declsSymbol(r, "src.A.load"), "suspend"));
  EXPECT_TRUE(Flag(declsSymbol(r, "src.A.provide"), "di_provider"));
  EXPECT_TRUE(Flag(declsSymbol(r, "src.A.bind"), "di_provider"));
  EXPECT_TRUE(Flag(declsSymbol(r, "src.A.loadImage"), "framework_registered"));
  EXPECT_TRUE(Flag(declsSymbol(r, "src.A.onReady"), "framework_registered"));
  const facts::Fact& plain = declsSymbol(r, "src.A.plain");
  // The properties must be absent, not present and false: a function with no such modifier or
  // annotation carries none of them, the two I/O ones included.
  for (const char* p : {"override", "suspend", "di_provider", "framework_registered", "io_direct", "performs_io"}) {
    EXPECT_EQ(plain.Prop(p), nullptr) << p;
  }
}

TEST(KotlinDecls, VerbAndQueryAnnotationsMakeAFunctionIO) {
  // The name is compared with its case: GET counts and Get does not, while Delete and DELETE are
  // both listed. Arguments are ignored, and a qualified name counts by its last part, so
  // retrofit2.http.GET is read as GET.
  const struct {
    const char* annotation;
    bool io;
  } cases[] = {
      {"@GET(\"users/{id}\")", true}, {"@POST(\"u\")", true},     {"@HTTP(method = \"X\")", true},
      {"@Query(\"SELECT 1\")", true}, {"@Insert", true},          {"@Upsert", true},
      {"@RawQuery", true},            {"@Delete", true},          {"@DELETE(\"u\")", true},
      {"@retrofit2.http.GET(\"u\")", true},
      {"@Get(\"u\")", false},         {"@Transaction", false},    {"@Path(\"id\")", false},
  };
  for (const auto& c : cases) {
    // The function has no body, so neither flag can come from a call inside it; whatever is set
    // comes from the annotation alone. The two flags are expected to be set or missing together.
    const kotlinFileFacts r = declsExtract(std::string("interface Api {\n  ") + c.annotation + "\n  fun call()\n}\n");
    const facts::Fact& call = declsSymbol(r, "src.Api.call");
    EXPECT_EQ(Flag(call, "io_direct"), c.io) << c.annotation;
    EXPECT_EQ(Flag(call, "performs_io"), c.io) << c.annotation;
  }
}

TEST(KotlinDecls, SupertypesBecomeImplementsInOrder) {
  const struct {
    const char* src;
    std::vector<std::string> supers;
  } cases[] = {
      {"class X : BaseScreen<State>(), Listener", {"BaseScreen", "Listener"}},
      {"class X : a.b.Outer.Inner<T>()", {"Inner"}},
      {"class X(d: Listener) : Listener by d", {"Listener"}},
      {"interface X : Comparable<X>, java.io.Serializable", {"Comparable", "Serializable"}},
      {"object X : Runnable { override fun run() {} }", {"Runnable"}},
      {"class X", {}},
  };
  for (const auto& c : cases) {
    const kotlinFileFacts r = declsExtract(c.src);
    // The vectors are compared whole, so order counts and a class without supertypes must give an
    // empty list. Each target is the last simple name: a.b.Outer.Inner<T>() gives Inner, with
    // qualifier, type arguments and constructor call dropped, and "Listener by d" gives Listener
    // without the delegate.
    EXPECT_EQ(Targets(declsSymbol(r, "src.X"), "implements"), c.supers) << c.src;
  }
}

TEST(KotlinDecls, SuperCandidatesAreTheTypeSymbolsTheSupertypesMayStandFor) {
  // The index maps a package to the directory that holds it, so com.lib.Base becomes lib/src.Base.
  // Remote is bound to an import the index does not know and is left out. Local has no import and
  // is taken to be in the file's own directory, as src.Local.
  const jvmsrc::PackageIndex index = {{"com.lib", "lib/src"}};
  kotlinProbes probes;
  probes.pkgIndex = &index;
  const kotlinFileFacts r = declsExtract(
      "import com.lib.Base\n"
      "import org.ext.Remote\n"
      "class X : Base(), Remote, Local\n"
      "class Y\n",
      "src/A.kt", probes);
  // The external import gives no candidate; the class of the same directory
  // and the imported repository class do.
  ASSERT_EQ(r.supers.size(), 1u);
  // The entry's fact member is an index into the facts of the same result, so it is meaningful
  // only together with r.facts and in its present order. Y has no supertypes and makes no entry,
  // which is why the size above is 1.
  EXPECT_EQ(r.facts[r.supers[0].fact].name, "src.X");
  EXPECT_THAT(r.supers[0].candidates, ElementsAre("lib/src.Base", "src.Local"));
}

TEST(KotlinDecls, ConstructorInjection) {
  const struct {
    const char* src;
    std::vector<std::string> injects;
  } cases[] = {
      // The constructor's annotation injects every parameter, property or not.
      {"class Repo @Inject constructor(val api: Api, cache: Cache)", {"Api", "Cache"}},
      // So does the class's.
      {"@Inject class Repo(val api: Api, cache: Cache?)", {"Api", "Cache"}},
      // Otherwise only the parameters annotated themselves.
      {"class Repo(@Inject val api: Api, cache: Cache)", {"Api"}},
      {"class Repo(@field:Inject val api: Api, @Inject() val db: a.b.Db<X>)", {"Api", "Db"}},
      {"class Repo(val api: Api, cache: Cache)", {}},
      {"class Repo @Named constructor(val api: Api)", {}},
  };
  for (const auto& c : cases) {
    const kotlinFileFacts r = declsExtract(c.src);
    // The targets are simple type names in parameter order: Cache? gives Cache and a.b.Db<X> gives
    // Db. On a parameter, @field:Inject and @Inject() count the same as a bare @Inject, while
    // another annotation on the constructor, such as @Named, injects nothing.
    EXPECT_EQ(Targets(declsSymbol(r, "src.Repo"), "injects"), c.injects) << c.src;
  }
}

TEST(KotlinDecls, RelationsOfAClassComeInTheWalkOrder) {
  // implements, then injects, then the parameter defaults, the body and the
  // supertype constructor arguments.
  const kotlinFileFacts r = declsExtract(
      "class Repo @Inject constructor(val api: Api = defaultApi()) : Base(seed()), Listener {\n"
      "  val cache = makeCache()\n"
      "}\n");
  // Targets returns the relations of one kind and cannot show how kinds follow each other, so kind
  // and target are joined into one list here. seed() stands before makeCache() in the source but
  // comes out last, because the supertype arguments are walked after the body.
  std::vector<std::string> rels;
  for (const facts::Relation& rel : declsSymbol(r, "src.Repo").Rels()) {
    rels.push_back(std::string(rel.kind.view()) + " " + std::string(rel.target.view()));
  }
  EXPECT_THAT(rels, ElementsAre("declares src", "implements Base", "implements Listener", "injects Api",
                                "calls src.defaultApi", "calls src.makeCache", "calls src.seed"));
}

TEST(KotlinDecls, ObjectsAndCompanions) {
  const kotlinFileFacts r = declsExtract(
      "object Registry : Base() {\n"
      "  fun lookup() = find()\n"
      "}\n"
      "class Repo {\n"
      "  companion object {\n"
      "    fun create() = Repo()\n"
      "  }\n"
      "  object Cache { fun clear() {} }\n"
      "}\n"
      "class Named { companion object Factory { fun make() {} } }\n");
  // A companion makes no symbol and adds no level to the names, even when it is named: make is
  // src.Named.make, without Factory. A nested object does both, giving src.Repo.Cache and
  // src.Repo.Cache.clear.
  EXPECT_THAT(declsNames(r, "symbol"), ElementsAre("src.Registry", "src.Registry.lookup", "src.Repo",
                                                   "src.Repo.create", "src.Repo.Cache", "src.Repo.Cache.clear",
                                                   "src.Named", "src.Named.make"));
  EXPECT_EQ(declsPropText(declsSymbol(r, "src.Registry.lookup"), "receiver"), "Registry");
  EXPECT_THAT(Targets(declsSymbol(r, "src.Registry"), "implements"), ElementsAre("Base"));
  // A companion's functions are methods of the enclosing class.
  const facts::Fact& create = declsSymbol(r, "src.Repo.create");
  EXPECT_EQ(declsPropText(create, "receiver"), "Repo");
  // Repo() is recorded as an instantiation under the bare class name, unlike an unqualified
  // function call such as load(), whose target carries the directory.
  EXPECT_THAT(Targets(create, "instantiates"), ElementsAre("Repo"));
  EXPECT_TRUE(Flag(declsSymbol(r, "src.Repo.Cache"), "object"));
}

TEST(KotlinDecls, ObjectsTakeNoInjection) {
  const kotlinFileFacts r = declsExtract("@Inject object O\n");
  // On a class this annotation injects the primary constructor's parameters. A Kotlin object
  // cannot declare a constructor, so there is nothing to inject and the relation must be missing.
  EXPECT_THAT(Targets(declsSymbol(r, "src.O"), "injects"), IsEmpty());
}

TEST(KotlinDecls, ImportsBecomeDependenciesAndBindSimpleNames) {
  const jvmsrc::PackageIndex index = {{"com.acme.util", "lib/util"}};
  kotlinProbes probes;
  probes.pkgIndex = &index;
  // The index turns com.acme.util into lib/util, so helper is the path lib/util/helper as a
  // dependency but the symbol lib/util.helper as a call target. The calls remote() and other()
  // both belong to external imports and leave no target, although other was imported under a new
  // name; only renamed() falls back to the directory.
  const kotlinFileFacts r = declsExtract(
      "package com.acme\n"
      "import com.acme.util.helper\n"
      "import com.acme.util.*\n"
      "import org.lib.remote\n"
      "import org.lib.other as renamed\n"
      "fun f() {\n"
      "  helper()\n"
      "  remote()\n"
      "  other()\n"
      "  renamed()\n"
      "}\n",
      "src/A.kt", probes);
  // An internal target is written as a path with slashes and an external one keeps its dotted
  // name. The wildcard loses its star, and the import with an alias is listed under its original
  // name.
  EXPECT_THAT(declsNames(r, "dependency"),
              ElementsAre("src -> lib/util/helper", "src -> lib/util", "src -> org.lib.remote",
                          "src -> org.lib.other"));
  const facts::Fact* internal = Find(r.facts, "dependency", "src -> lib/util/helper");
  ASSERT_NE(internal, nullptr);
  EXPECT_EQ(declsPropText(*internal, "source"), "internal");
  EXPECT_EQ(declsPropText(*internal, "language"), "kotlin");
  EXPECT_EQ(internal->line, 2);
  EXPECT_EQ(internal->file, "src/A.kt");
  EXPECT_THAT(Targets(*internal, "imports"), ElementsAre("lib/util/helper"));
  // A wildcard keeps its dependency, resolved to the package's directory.
  const facts::Fact* wildcard = Find(r.facts, "dependency", "src -> lib/util");
  ASSERT_NE(wildcard, nullptr);
  EXPECT_EQ(declsPropText(*wildcard, "source"), "internal");
  const facts::Fact* external = Find(r.facts, "dependency", "src -> org.lib.remote");
  ASSERT_NE(external, nullptr);
  EXPECT_EQ(declsPropText(*external, "source"), "external");
  EXPECT_THAT(Targets(*external, "imports"), ElementsAre("org.lib.remote"));
  // The internal import stands for its symbol; the external ones for
  // nothing; an alias is not bound, so its call is a call of the directory.
  EXPECT_THAT(Targets(declsSymbol(r, "src.f"), "calls"), ElementsAre("lib/util.helper", "src.renamed"));
}

// A quoted name's backticks are quoting, never part of the name, in every
// declaration, import and call (``fun `reads a value`()``, the usual name of
// a JUnit 5 test); a name holding a dot keeps them, as without them it
// would read as a qualified name.
TEST(KotlinDecls, QuotedNamesLoseTheirBackticks) {
  const jvmsrc::PackageIndex index = {{"com.acme.util", "lib/util"}};
  kotlinProbes probes;
  probes.pkgIndex = &index;
  const kotlinFileFacts r = declsExtract(
      "package com.acme\n"
      "import com.acme.util.`when`\n"
      "import org.lib.`fun`.Thing\n"
      "val `my value` = `make value`()\n"
      "class `Config Test` {\n"
      "  @Test fun `reads a value`() {\n"
      "    `when`()\n"
      "    this.`other call`()\n"
      "    `a.b`()\n"
      "  }\n"
      "  fun `other call`() {}\n"
      "}\n"
      "object `Keys`\n"
      "interface `Named`\n"
      "typealias `Alias` = Int\n",
      "src/A.kt", probes);
  EXPECT_THAT(declsNames(r, "symbol"),
              ElementsAre("src.my value", "src.Config Test", "src.Config Test.reads a value", "src.Config Test.other call",
                          "src.Keys", "src.Named", "src.Alias"));
  // The backticks go from a quoted package segment as well as from the last name, so
  // org.lib.`fun`.Thing becomes org.lib.fun.Thing.
  EXPECT_THAT(declsNames(r, "dependency"), ElementsAre("src -> lib/util/when", "src -> org.lib.fun.Thing"));
  EXPECT_THAT(Targets(declsSymbol(r, "src.my value"), "calls"), ElementsAre("src.make value"));
  // Three calls give four targets. The first goes through the import to lib/util.when. The call on
  // this is recorded twice, as the method of the enclosing class and as the bare name. The last
  // has no import and gets the directory, with its backticks kept because of the dot.
  EXPECT_THAT(Targets(declsSymbol(r, "src.Config Test.reads a value"), "calls"),
              ElementsAre("lib/util.when", "src.Config Test.other call", "other call", "src.`a.b`"));
  EXPECT_EQ(declsSymbol(r, "src.Config Test.other call").PropString("receiver"), "Config Test");
}

TEST(KotlinDecls, ImportsUnderTheBasePackageResolveUnderTheSourceRoot) {
  // No package index is set, so the base package alone decides. com.example.data.make begins with
  // com.example and a dot, so its dots become slashes and the source root goes in front:
  // app/src/main/kotlin/ + com/example/data/make. In com.examples.Other the base package is
  // followed by an s, so the import stays external.
  kotlinProbes probes;
  probes.sourceRoot = "app/src/main/kotlin/";
  probes.basePackage = "com.example";
  const kotlinFileFacts r = declsExtract(
      "import com.example.data.make\n"
      "import com.examples.Other\n"
      "fun g() = make()\n",
      "app/src/main/kotlin/com/example/ui/A.kt", probes);
  const facts::Fact* dep =
      Find(r.facts, "dependency", "app/src/main/kotlin/com/example/ui -> app/src/main/kotlin/com/example/data/make");
  ASSERT_NE(dep, nullptr) << facts::testing::FactLines(r.facts);
  EXPECT_EQ(declsPropText(*dep, "source"), "internal");
  // Only the base package itself followed by a dot.
  const facts::Fact* other = Find(r.facts, "dependency", "app/src/main/kotlin/com/example/ui -> com.examples.Other");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(declsPropText(*other, "source"), "external");
  // The call target is the dependency's path with the last slash turned into a dot, so
  // .../data/make is called as .../data.make.
  EXPECT_THAT(Targets(declsSymbol(r, "app/src/main/kotlin/com/example/ui.g"), "calls"),
              ElementsAre("app/src/main/kotlin/com/example/data.make"));
}

TEST(KotlinDecls, TopLevelPropertiesRecordTheirCalls) {
  const kotlinFileFacts r = declsExtract(
      "val config = load()\n"
      "val lazyOne by lazy { build() }\n"
      "val computed: Int\n  get() = compute()\n"
      "val _ = ignored()\n"
      "val (a, b) = pair()\n");
  // Calls count wherever they belong to the property: in the initializer, inside the lambda given
  // to a delegate, and in a getter written on the line after the declaration.
  EXPECT_THAT(Targets(declsSymbol(r, "src.config"), "calls"), ElementsAre("src.load"));
  EXPECT_THAT(Targets(declsSymbol(r, "src.lazyOne"), "calls"), ElementsAre("src.build"));
  EXPECT_THAT(Targets(declsSymbol(r, "src.computed"), "calls"), ElementsAre("src.compute"));
  // Outside functions no metrics are written.
  EXPECT_EQ(declsSymbol(r, "src.config").Prop("cyclomatic"), nullptr);
  // Neither an underscore nor a name from a destructuring declaration becomes a symbol, although
  // both declarations stand at the top level.
  EXPECT_EQ(Find(r.facts, "symbol", "src._"), nullptr);
  EXPECT_EQ(Find(r.facts, "symbol", "src.a"), nullptr);
}

TEST(KotlinDecls, PropertiesInsideBodiesAreNeverSymbols) {
  const kotlinFileFacts r = declsExtract("class A { val x = 1\n fun f() { val y = 2 } }\n");
  EXPECT_THAT(declsNames(r, "symbol"), ElementsAre("src.A", "src.A.f"));
}

TEST(KotlinDecls, AFileHoldingOnlyATypeAlias) {
  const kotlinFileFacts r = declsExtract("private typealias Handler = (Int) -> Unit\n");
  // The size is checked on all facts, so the function type on the right-hand side must not add a
  // symbol or dependency of its own.
  ASSERT_EQ(r.facts.size(), 1u);
  const facts::Fact& alias = declsSymbol(r, "src.Handler");
  EXPECT_EQ(declsPropText(alias, "symbol_kind"), "type");
  EXPECT_FALSE(Flag(alias, "exported"));
  EXPECT_THAT(Targets(alias, "declares"), ElementsAre("src"));
}

TEST(KotlinDecls, AnonymousFunctionArgumentsAndLateCatchesKeepTheFileFacts) {
  // An anonymous function as an argument at the top level or in a body
  // (an untyped parameter leaves an error node in the argument list), and a
  // catch on the line after the try's closing brace: the imports and every
  // declaration around them are facts.
  const char* sources[] = {
      "import a.b.C\n"
      "fun before() {}\n"
      "list.forEach(fun(x: Int) { println(x) })\n"
      "class K { fun g() {} }\n",
      "import a.b.C\n"
      "fun before() {}\n"
      "list.forEach(fun(x) { show(x) })\n"
      "class K { fun g() {} }\n",
      "import a.b.C\n"
      "fun before() {\n"
      "  list.forEach(fun(x) { show(x) })\n"
      "}\n"
      "class K { fun g() {} }\n",
      "import a.b.C\n"
      "fun before() {\n"
      "  try {\n"
      "    x()\n"
      "  }\n"
      "  catch (e: Exception) { }\n"
      "}\n"
      "class K { fun g() {} }\n",
  };
  // The sources differ only in the construct that is hard to parse; the import, before, K and g
  // are the same in each, so one pair of expectations serves all four. Exact lists also show that
  // the anonymous function does not become a symbol.
  for (const char* src : sources) {
    const kotlinFileFacts r = declsExtract(src);
    EXPECT_THAT(declsNames(r, "dependency"), ElementsAre("src -> a.b.C")) << src;
    EXPECT_THAT(declsNames(r, "symbol"), ElementsAre("src.before", "src.K", "src.K.g")) << src;
  }
  // The third source has the anonymous function inside before, so the call to show in it belongs
  // to before. forEach is called on a value and keeps its bare name, while show has no receiver
  // and gets the directory.
  const kotlinFileFacts inBody = declsExtract(sources[2]);
  EXPECT_THAT(Targets(declsSymbol(inBody, "src.before"), "calls"), ElementsAre("forEach", "src.show"));
}

// A line the grammar cannot place (a shebang after the first line) leaves
// the imports and declarations before it in an error node under the root.
constexpr const char* kDeclsBroken =
    "import a.b.C\n"
    "import c.d.*\n"
    "class A { fun g() = C() }\n"
    "#!x\n"
    "fun f(x: Int) { println(x) }\n";

TEST(KotlinDecls, DeclarationsInsideAnErrorNodeUnderTheRootSurvive) {
  const testutil::ParsedKotlin parsed = testutil::ParseKotlin(kDeclsBroken);
  // The rest of the test is worth something only if the first child of the root really is an error
  // node. Should the grammar learn to place the line, this fails and prints the tree instead of
  // letting the test pass on an ordinary parse.
  ASSERT_TRUE(ts_node_is_error(ts_node_named_child(parsed.root, 0))) << ts_node_string(parsed.root);
  const kotlinFileFacts r = declsExtract(kDeclsBroken);
  EXPECT_THAT(declsNames(r, "dependency"), ElementsAre("src -> a.b.C", "src -> c.d"));
  EXPECT_THAT(declsNames(r, "symbol"), ElementsAre("src.A", "src.A.g", "src.f"));
  EXPECT_THAT(Targets(declsSymbol(r, "src.A.g"), "instantiates"), ElementsAre("C"));
  EXPECT_EQ(declsSymbol(r, "src.f").line, 5);
}

TEST(KotlinDecls, AnErrorNodeAsTheRootIsWalkedAsTheFile) {
  const testutil::ParsedKotlin parsed = testutil::ParseKotlin(kDeclsBroken);
  const TSNode error = ts_node_named_child(parsed.root, 0);
  ASSERT_TRUE(ts_node_is_error(error));
  // The walker is given a pointer to this index, so the index has to outlive the walk. It is
  // empty, which leaves both imports external.
  static const jvmsrc::PackageIndex empty;
  astWalker w;
  w.src = parsed.source;
  w.file = "src/A.kt";
  w.dir = "src";
  // fileText and dirText are filled from the fields set just above, so file and dir have to be
  // assigned before them. parsed must also stay in scope until the walk ends, since a tree-sitter
  // node is usable only while its tree exists.
  w.fileText = w.file;
  w.dirText = w.dir;
  w.probes.pkgIndex = &empty;
  w.walkSourceFile(error);
  std::vector<std::string> names;
  for (const facts::Fact& f : w.facts) names.emplace_back(f.name.view());
  // Dependencies and symbols share this list because no kind is filtered out. f is missing, unlike
  // in the test before, as it lies outside the error node that is walked here as the root.
  EXPECT_THAT(names, ElementsAre("src -> a.b.C", "src -> c.d", "src.A", "src.A.g"));
  // Going into A and g must leave nothing behind: both containers are empty again when the walk
  // returns, even with an error node as its root.
  EXPECT_TRUE(w.owners.empty());
  EXPECT_TRUE(w.classStack.empty());
}

TEST(KotlinDecls, NodeHelpers) {
  const testutil::ParsedKotlin p = testutil::ParseKotlin(
      "@field:Named(\"x\") @Inject @a.b.Qualified class X\n"
      "val q: a.b.Outer.Inner<X>? = null\n"
      "val h: (Int) -> Unit = {}\n");
  const TSNode cls = testutil::FirstOfKind(p.root, "class_declaration");
  // Each name is reduced to its last simple part: the field: target, the arguments and the a.b.
  // qualifier are dropped, and the source order is kept.
  EXPECT_THAT(annotationNames(findChildByKind(cls, kotlinK().modifiers), p.source),
              ElementsAre("Named", "Inject", "Qualified"));
  const std::vector<TSNode> vars = testutil::AllOfKind(p.root, "variable_declaration");
  ASSERT_EQ(vars.size(), 2u);
  // For a named type the result is the last identifier, so a.b.Outer.Inner<X>? gives Inner and not
  // the type argument X. A function type has no single name, and its whole text comes back
  // instead. A null node gives empty text.
  EXPECT_EQ(lastTypeIdentifier(firstTypeChild(vars[0]), p.source), "Inner");
  EXPECT_EQ(lastTypeIdentifier(firstTypeChild(vars[1]), p.source), "(Int) -> Unit");
  EXPECT_EQ(lastTypeIdentifier(TSNode{}, p.source), "");
  EXPECT_EQ(symbolNameFromResolvedPath("app/src/main/kotlin/com/example/data/UserRepo"),
            "app/src/main/kotlin/com/example/data.UserRepo");
  // With a slash in the path, the last one becomes a dot; a path without any comes back unchanged.
  EXPECT_EQ(symbolNameFromResolvedPath("UserRepo"), "UserRepo");
  EXPECT_TRUE(kotlinHidden("@Suppress(\"internal\")"));
  EXPECT_FALSE(kotlinHidden("@Internal"));
}

}  // namespace
}  // namespace tarvo::kotlinextractor
