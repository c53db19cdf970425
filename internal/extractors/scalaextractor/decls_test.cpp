// The declaration walk: symbol names, kinds and props of every declaration
// form, package clauses, supertypes, imports with the import table, givens,
// enums, extensions and values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/scalaextractor/testutil.h"
#include "internal/facts/testing.h"

namespace tarvo::scalaextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testutil::Find;
using testutil::Flag;
using testutil::NamesOf;
using testutil::Targets;

// The default path puts the source in directory src, which is why most expected names start with
// "src."; the file name A takes no part in them. A test about another directory passes its own
// path.
fileWalk declsWalk(std::string_view src, std::string_view rel = "src/A.scala") { return testutil::WalkFacts(src, rel); }

// Hands back a reference, not a copy, so callers keep the walk in a named variable for as long as
// they use the fact.
const facts::Fact& declsSymbol(const fileWalk& r, std::string_view name) {
  return testutil::ExpectFact(r.facts, "symbol", name);
}

std::string declsProp(const facts::Fact& f, std::string_view key) { return std::string(f.PropString(key).view()); }

// Checks presence only, whatever the value. Together with Flag it tells a prop that was left out
// from one written as false, a difference several tests below depend on.
bool declsHas(const facts::Fact& f, std::string_view key) { return f.Prop(key) != nullptr; }

// Two naming schemes are kept apart here: the symbol name is built from directory and enclosing
// types, while the package appears only in fqn and pkg. Thus Inner is src.Outer.Inner by name and
// com.acme.Outer.Inner by fqn.
TEST(ScalaDecls, NamesFollowTheDirectoryAndTheEnclosingTypes) {
  const fileWalk r = declsWalk(
      "package com.acme\n"
      "object Outer {\n"
      "  class Inner {\n"
      "    def f(): Int = 1\n"
      "  }\n"
      "  def run(): Unit = {\n"
      "    def assist(): Unit = ()\n"
      "  }\n"
      "}\n"
      "def top(): Unit = ()\n");
  // ElementsAre also fixes the order: symbols come out in source order, an enclosing type before
  // its members. The function run adds no segment to the name of assist, which sits inside it.
  EXPECT_THAT(NamesOf(r.facts, "symbol"), ElementsAre("src.Outer", "src.Outer.Inner", "src.Outer.Inner.f",
                                                      "src.Outer.run", "src.Outer.assist", "src.top"));
  EXPECT_EQ(r.pkg, "com.acme");
  const facts::Fact& f = declsSymbol(r, "src.Outer.Inner.f");
  EXPECT_EQ(declsProp(f, "symbol_kind"), "method");
  EXPECT_EQ(declsProp(f, "receiver"), "Inner");
  EXPECT_EQ(declsProp(f, "language"), "scala");
  EXPECT_EQ(f.file, "src/A.scala");
  // Lines are counted from 1 and the package clause takes the first, so f, declared three lines
  // further down, is on 4.
  EXPECT_EQ(f.line, 4);
  EXPECT_TRUE(Flag(f, "exported"));
  EXPECT_EQ(declsProp(declsSymbol(r, "src.Outer.Inner"), "fqn"), "com.acme.Outer.Inner");
  // A function inside a function is named after the enclosing types only.
  EXPECT_EQ(declsProp(declsSymbol(r, "src.Outer.assist"), "receiver"), "Outer");
  const facts::Fact& top = declsSymbol(r, "src.top");
  EXPECT_EQ(declsProp(top, "symbol_kind"), "function");
  EXPECT_FALSE(declsHas(top, "receiver"));
  // This runs over all facts, not just symbols, so the source above must stay free of imports: a
  // dependency fact carries an "imports" relation and would fail the check for "declares". The
  // ASSERT guards the index 0 accesses that follow it.
  for (const facts::Fact& s : r.facts) {
    ASSERT_FALSE(s.Rels().empty()) << s.name.view();
    EXPECT_EQ(s.Rels()[0].kind, "declares");
    // Nested symbols are also declared by the directory, not by their enclosing type:
    // src.Outer.Inner.f points at src just as src.Outer does.
    EXPECT_EQ(s.Rels()[0].target, "src");
    EXPECT_EQ(s.end_line, 0);
  }
}

TEST(ScalaDecls, AFileAtTheRootNamesItsSymbolsFromTheDot) {
  const fileWalk r = declsWalk("import com.x.Y\nobject O { val v = 1 }\n", "O.scala");
  // The directory of O.scala is ".", and the usual dot is still put between directory and name, so
  // "." + "." + "O" gives "..O" and its member becomes "..O.v".
  EXPECT_THAT(NamesOf(r.facts, "symbol"), ElementsAre("..O", "..O.v"));
  EXPECT_THAT(Targets(declsSymbol(r, "..O"), "declares"), ElementsAre("."));
  EXPECT_NE(Find(r.facts, "dependency", ". -> com.x.Y"), nullptr);
  // Without a package clause the fqn is the type chain alone.
  EXPECT_EQ(declsProp(declsSymbol(r, "..O"), "fqn"), "O");
  EXPECT_EQ(r.pkg, "");
}

TEST(ScalaDecls, PackageClausesChainAndNestAndAreNeverRestored) {
  // A second clause further down extends the first.
  const fileWalk chained = declsWalk("package com.acme\npackage svc\nclass A\n");
  EXPECT_EQ(declsProp(declsSymbol(chained, "src.A"), "fqn"), "com.acme.svc.A");
  EXPECT_EQ(chained.pkg, "com.acme.svc");
  // Two sibling packaging blocks: the second gets both names, and so does
  // the file.
  const fileWalk nested = declsWalk("package p1 { class X }\npackage p2 { class Y }\n");
  // The fqn uses the package path as it stands when the declaration is reached. X is met while
  // only p1 has been added, so the later p2 does not alter it.
  EXPECT_EQ(declsProp(declsSymbol(nested, "src.X"), "fqn"), "p1.X");
  EXPECT_EQ(declsProp(declsSymbol(nested, "src.Y"), "fqn"), "p1.p2.Y");
  // The file's package is what has built up by the end of the walk, p1 followed by p2, although
  // the two blocks are siblings in the source.
  EXPECT_EQ(nested.pkg, "p1.p2");
  // Backquotes are dropped from the name.
  EXPECT_EQ(declsWalk("package a.`type`.b\nclass C\n").pkg, "a.type.b");
}

TEST(ScalaDecls, PropsOfTypeLikeDeclarations) {
  const fileWalk r = declsWalk(
      "object O\n"
      "case object CO\n"
      "case class CC(x: Int)\n"
      "package object po\n"
      "sealed abstract class S\n"
      "private class P\n"
      "protected[acme] class Q\n"
      "enum E { case A }\n");
  // The rows are filled by position, so a new flag has to go into the same place in the struct and
  // in each row. The CO and CC rows differ in two ways: a case object is an object and a
  // case_class but no data_holder, while a case class with parameters is both case_class and
  // data_holder.
  const struct {
    const char* name;
    const char* kind;
    bool object, packageObject, caseClass, dataHolder, sealed, abstract, exported;
  } cases[] = {
      {"src.O", "class", true, false, false, false, false, false, true},
      {"src.CO", "class", true, false, true, false, false, false, true},
      {"src.CC", "class", false, false, true, true, false, false, true},
      {"src.po", "class", true, true, false, false, false, false, true},
      {"src.S", "class", false, false, false, false, true, true, true},
      {"src.P", "class", false, false, false, false, false, false, false},
      {"src.Q", "class", false, false, false, false, false, false, false},
      {"src.E", "enum", false, false, false, false, false, false, true},
  };
  for (const auto& c : cases) {
    // All rows share the same EXPECT statements, so the trace is what tells which declaration a
    // failure belongs to.
    SCOPED_TRACE(c.name);
    const facts::Fact& f = declsSymbol(r, c.name);
    EXPECT_EQ(declsProp(f, "symbol_kind"), c.kind);
    EXPECT_EQ(Flag(f, "scala_object"), c.object);
    EXPECT_EQ(Flag(f, "scala_package_object"), c.packageObject);
    EXPECT_EQ(Flag(f, "case_class"), c.caseClass);
    EXPECT_EQ(Flag(f, "data_holder"), c.dataHolder);
    EXPECT_EQ(Flag(f, "sealed"), c.sealed);
    EXPECT_EQ(Flag(f, "abstract"), c.abstract);
    // A qualified modifier counts like a bare one: protected[acme] on Q makes it unexported, just
    // as private does for P.
    EXPECT_EQ(Flag(f, "exported"), c.exported);
    // Props that do not hold are left out, not written false.
    EXPECT_EQ(declsHas(f, "data_holder"), c.dataHolder);
    EXPECT_EQ(declsHas(f, "abstract"), c.abstract);
    // Each row expects an fqn, the private class, the package object and the enum included; the
    // value, given and enum case tests further down expect none.
    EXPECT_TRUE(declsHas(f, "fqn"));
  }
}

// What the dead-code finder reads of a member: whether it overrides, and
// the names of the annotations before its name (not a constructor's).
TEST(ScalaDecls, OverridesAndAnnotationsOfDeclarations) {
  const fileWalk r = declsWalk(
      "@deprecated(\"old\", \"1\") @SerialVersionUID(1L)\n"
      "class Users @Inject() (cc: Components) extends Base {\n"
      "  override def toString: String = \"u\"\n"
      "  @tailrec final def loop(n: Int): Int = if (n == 0) 0 else loop(n - 1)\n"
      "  def plain(): Unit = ()\n"
      "}\n"
      "@main def run(): Unit = ()\n");
  // Copies the names into strings of its own so they can be matched as a plain vector. A missing
  // annotations prop gives an empty vector, so an IsEmpty check on the result does not tell a
  // missing prop from an empty list. When the prop exists it must hold a string list, as the
  // pointer is dereferenced unchecked.
  const auto names = [&](std::string_view symbol) {
    const base::Value* v = declsSymbol(r, symbol).Prop("annotations");
    std::vector<std::string> out;
    if (v != nullptr) {
      for (const base::Str& s : *v->as_string_list()) out.push_back(s.str());
    }
    return out;
  };
  // Annotations keep source order and lose their arguments. Inject is absent because it stands
  // after the class name and belongs to the constructor.
  EXPECT_THAT(names("src.Users"), ElementsAre("deprecated", "SerialVersionUID"));
  EXPECT_THAT(names("src.Users.loop"), ElementsAre("tailrec"));
  EXPECT_THAT(names("src.run"), ElementsAre("main"));
  EXPECT_THAT(names("src.Users.plain"), IsEmpty());
  EXPECT_TRUE(Flag(declsSymbol(r, "src.Users.toString"), "override"));
  EXPECT_FALSE(declsHas(declsSymbol(r, "src.Users.plain"), "override"));
}

TEST(ScalaDecls, ATraitIsAbstractWhenItsBodyDeclaresAMember) {
  const struct {
    const char* body;
    bool abstract;
  } cases[] = {
      {"", false},
      {" { def f: Int = 1; val v = 2; type T = Int }", false},
      {" { def f: Int }", true},
      {" { val v: Int }", true},
      {" { var v: Int }", true},
      {" { type T }", true},
      {" { type T <: AnyRef }", true},
      // Other declarations are not looked into.
      {" { object Inner { def f: Int } }", false},
      {":\n  def f: Int\n", true},
  };
  for (const auto& c : cases) {
    // The body is appended straight after the trait name, so each entry brings its own leading
    // space, or the colon that opens an indented body. The empty entry leaves a bare "abstract
    // trait T", which shows that the modifier alone does not set the flag.
    const fileWalk r = declsWalk(std::string("abstract trait T") + c.body + "\n");
    const facts::Fact& t = declsSymbol(r, "src.T");
    EXPECT_EQ(declsProp(t, "symbol_kind"), "interface") << c.body;
    // Always written, the modifier word notwithstanding.
    ASSERT_TRUE(declsHas(t, "abstract")) << c.body;
    // What counts is a member without a definition: "type T = Int" is defined and leaves the flag
    // false, while "type T <: AnyRef" has only a bound and sets it, as does a def, val or var
    // without a right-hand side.
    EXPECT_EQ(Flag(t, "abstract"), c.abstract) << c.body;
  }
}

TEST(ScalaDecls, SupertypesAreResolvedOnceEachAndOnlyTheirArgumentsWalked) {
  const fileWalk r = declsWalk(
      "import com.acme.base.Base\n"
      "class A extends Base(make()) with T with T with Box[Int] with pkg.Mixin\n");
  const facts::Fact& a = declsSymbol(r, "src.A");
  // Covers four cases at once: Base is expanded through the import, the repeated T appears once,
  // Box loses its type argument, and pkg.Mixin stays as written. Order follows the extends clause.
  EXPECT_THAT(Targets(a, "implements"), ElementsAre("com.acme.base.Base", "T", "Box", "pkg.Mixin"));
  // The constructor arguments are walked with the class as owner; the
  // supertype's own name is no instantiation.
  EXPECT_THAT(Targets(a, "calls"), ElementsAre("make"));
  EXPECT_THAT(Targets(a, "instantiates"), IsEmpty());
}

TEST(ScalaDecls, ImportsBecomeDependencyFactsAndFillTheImportTable) {
  // The sources mix Scala 2 and Scala 3 spellings, "=>" renames with "_" wildcards and the "*"
  // wildcard. Class K at the end uses the resulting table: Bar, for example, is only a local name
  // and has to lead back to com.acme.Foo.
  const fileWalk r = declsWalk(
      "import scala.collection.{mutable => m, immutable, _}\n"
      "import java.util.List\n"
      "import com.acme.{Foo => Bar, Baz}\n"
      "import x.y.*\n"
      "import p.{Hidden => _, *}\n"
      "import com.sun.net.Server\n"
      "import scalaz.Monad\n"
      "import org.lib.Base\n"
      "import Base\n"
      "import a.b, c.d\n"
      "class K extends Bar with Baz with Base with m.Map\n");
  // A selector list gives one fact per selector, in source order. A wildcard is recorded under the
  // path before it, so the "_" in scala.collection.{...} becomes "src -> scala.collection" after
  // its two named neighbours.
  EXPECT_THAT(NamesOf(r.facts, "dependency"),
              ElementsAre("src -> scala.collection.mutable", "src -> scala.collection.immutable",
                          "src -> scala.collection", "src -> java.util.List", "src -> com.acme.Foo",
                          "src -> com.acme.Baz", "src -> x.y", "src -> p.Hidden", "src -> p",
                          "src -> com.sun.net.Server", "src -> scalaz.Monad", "src -> org.lib.Base", "src -> Base",
                          "src -> a.b.c.d"));
  // The source prop depends on whole path segments: scala.collection is stdlib, but scalaz.Monad
  // is external although it begins with the same letters. com.sun.net.Server counts as stdlib
  // while com.acme.Foo, also under com, does not.
  const struct {
    const char* target;
    const char* source;
    bool wildcard;
  } cases[] = {
      {"scala.collection.mutable", "stdlib", false}, {"scala.collection", "stdlib", true},
      {"java.util.List", "stdlib", false},           {"com.acme.Foo", "external", false},
      {"x.y", "external", true},                     {"p.Hidden", "external", false},
      {"p", "external", true},                       {"com.sun.net.Server", "stdlib", false},
      {"scalaz.Monad", "external", false},           {"Base", "external", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // The fact's name joins the directory and the target, whereas the import prop and the
    // "imports" relation hold the bare target. A change to one spelling must keep the other two in
    // step.
    const facts::Fact& d = testutil::ExpectFact(r.facts, "dependency", std::string("src -> ") + c.target);
    EXPECT_EQ(declsProp(d, "import"), c.target);
    EXPECT_EQ(declsProp(d, "source"), c.source);
    EXPECT_EQ(declsProp(d, "language"), "scala");
    EXPECT_EQ(Flag(d, "wildcard"), c.wildcard);
    EXPECT_EQ(declsHas(d, "wildcard"), c.wildcard);
    EXPECT_THAT(Targets(d, "imports"), ElementsAre(c.target));
    // Targets looks at one relation kind only, so the total is checked too: a dependency must
    // carry its "imports" relation and nothing else.
    EXPECT_EQ(d.Rels().size(), 1u);
    EXPECT_EQ(d.file, "src/A.scala");
  }
  EXPECT_EQ(testutil::ExpectFact(r.facts, "dependency", "src -> java.util.List").line, 2);
  // A rename maps its local name; a plain name without a dot adds no entry,
  // so the earlier org.lib.Base still serves Base; a dotted supertype is
  // never looked up.
  EXPECT_THAT(Targets(declsSymbol(r, "src.K"), "implements"),
              ElementsAre("com.acme.Foo", "com.acme.Baz", "org.lib.Base", "m.Map"));
}

TEST(ScalaDecls, TheImportTableIsFileWideAndGrowsInSourceOrder) {
  const fileWalk r = declsWalk(
      "class Early extends Repo\n"
      "class Holder {\n"
      "  import com.acme.data.Repo\n"
      "}\n"
      "class Late extends Repo\n"
      "import com.acme.lib.Service as Svc\n"
      "import scala\n"
      "class Last extends Svc\n");
  // Early is walked before any import has been seen, so its supertype stays the bare Repo; entries
  // added later do not reach back.
  EXPECT_THAT(Targets(declsSymbol(r, "src.Early"), "implements"), ElementsAre("Repo"));
  // The import sits inside Holder, yet Late, declared after that class has closed, still resolves
  // through it. Dropping entries at the end of a scope would turn this back into Repo.
  EXPECT_THAT(Targets(declsSymbol(r, "src.Late"), "implements"), ElementsAre("com.acme.data.Repo"));
  // The single-path rename of Scala 3 is the selector {Service as Svc}.
  EXPECT_NE(Find(r.facts, "dependency", "src -> com.acme.lib.Service"), nullptr);
  EXPECT_THAT(Targets(declsSymbol(r, "src.Last"), "implements"), ElementsAre("com.acme.lib.Service"));
  // The bare word scala is classified as stdlib even without a dot, unlike the bare Base in the
  // test above, which is external.
  EXPECT_EQ(declsProp(testutil::ExpectFact(r.facts, "dependency", "src -> scala"), "source"), "stdlib");
}

TEST(ScalaDecls, GivensNamedAndAnonymous) {
  const fileWalk r = declsWalk(
      "import com.acme.show.Show\n"
      "object Instances {\n"
      "  given Ordering[Int] = Ordering.Int\n"
      "  given intOrd: Ordering[Int] = Ordering.Int\n"
      "  given Show[Int] with\n"
      "    def show(x: Int): String = x.toString\n"
      "  private given Codec = new Codec\n"
      "}\n");
  // An anonymous given is named "given_" plus its type without type arguments, so Ordering[Int]
  // becomes given_Ordering. That made-up name then serves as the enclosing type of its members, as
  // in given_Show.show.
  EXPECT_THAT(NamesOf(r.facts, "symbol"),
              ElementsAre("src.Instances", "src.Instances.given_Ordering", "src.Instances.intOrd",
                          "src.Instances.given_Show", "src.Instances.given_Show.show", "src.Instances.given_Codec"));
  const facts::Fact& anon = declsSymbol(r, "src.Instances.given_Ordering");
  EXPECT_EQ(declsProp(anon, "symbol_kind"), "variable");
  EXPECT_TRUE(Flag(anon, "scala_given"));
  EXPECT_TRUE(Flag(anon, "anonymous"));
  EXPECT_TRUE(Flag(anon, "exported"));
  EXPECT_THAT(Targets(anon, "implements"), ElementsAre("Ordering"));
  // The right-hand side is walked with the given as owner, so the reference Ordering.Int is a call
  // of the given and not of the object Instances.
  EXPECT_THAT(Targets(anon, "calls"), ElementsAre("Ordering.Int"));
  EXPECT_FALSE(declsHas(anon, "fqn"));
  const facts::Fact& named = declsSymbol(r, "src.Instances.intOrd");
  EXPECT_FALSE(declsHas(named, "anonymous"));
  EXPECT_THAT(Targets(named, "implements"), ElementsAre("Ordering"));
  // The return type is resolved through the imports; functions inside a
  // given are its methods.
  EXPECT_THAT(Targets(declsSymbol(r, "src.Instances.given_Show"), "implements"),
              ElementsAre("com.acme.show.Show"));
  const facts::Fact& show = declsSymbol(r, "src.Instances.given_Show.show");
  EXPECT_EQ(declsProp(show, "symbol_kind"), "method");
  EXPECT_EQ(declsProp(show, "receiver"), "given_Show");
  const facts::Fact& codec = declsSymbol(r, "src.Instances.given_Codec");
  EXPECT_FALSE(Flag(codec, "exported"));
  // "new Codec" on the right-hand side is recorded as an instantiation, where a plain reference
  // such as Ordering.Int above is a call.
  EXPECT_THAT(Targets(codec, "instantiates"), ElementsAre("Codec"));
}

TEST(ScalaDecls, EnumsAndTheirCases) {
  const fileWalk r = declsWalk(
      "package com.acme\n"
      "enum Planet(mass: Double) {\n"
      "  case Mercury, Venus\n"
      "  case Earth extends Planet(5.9)\n"
      "  case Moon(radius: Double) extends Planet(seed()) with Orbiting\n"
      "}\n");
  // A comma list gives one symbol per name, so Mercury and Venus are separate although they share
  // a single case. The names hang off the enum like members of a class.
  EXPECT_THAT(NamesOf(r.facts, "symbol"), ElementsAre("src.Planet", "src.Planet.Mercury", "src.Planet.Venus",
                                                      "src.Planet.Earth", "src.Planet.Moon"));
  EXPECT_EQ(declsProp(declsSymbol(r, "src.Planet"), "symbol_kind"), "enum");
  EXPECT_EQ(declsProp(declsSymbol(r, "src.Planet"), "fqn"), "com.acme.Planet");
  for (const char* name : {"src.Planet.Mercury", "src.Planet.Venus", "src.Planet.Earth", "src.Planet.Moon"}) {
    const facts::Fact& c = declsSymbol(r, name);
    EXPECT_EQ(declsProp(c, "symbol_kind"), "constant") << name;
    EXPECT_TRUE(Flag(c, "enum_case")) << name;
    EXPECT_TRUE(Flag(c, "exported")) << name;
    EXPECT_FALSE(declsHas(c, "fqn")) << name;
  }
  EXPECT_EQ(declsSymbol(r, "src.Planet.Venus").line, 3);
  EXPECT_THAT(Targets(declsSymbol(r, "src.Planet.Earth"), "implements"), ElementsAre("Planet"));
  // A case's children are not walked: its arguments make no relations.
  const facts::Fact& moon = declsSymbol(r, "src.Planet.Moon");
  // Only the type names are taken from the extends clause: Planet(seed()) gives Planet, and
  // Orbiting follows from the with part. The check below confirms that seed leaves no call behind.
  EXPECT_THAT(Targets(moon, "implements"), ElementsAre("Planet", "Orbiting"));
  EXPECT_THAT(Targets(moon, "calls"), IsEmpty());
}

TEST(ScalaDecls, FunctionProps) {
  const fileWalk r = declsWalk(
      "trait Repo {\n"
      "  def find(id: Int): Option[String]\n"
      "  private def secret(): Int = 1\n"
      "  protected def guarded(): Int = 2\n"
      "  implicit def conv(x: Int): String = x.toString\n"
      "}\n"
      "extension (s: String)\n"
      "  def shout: String = s.toUpperCase\n"
      "object Syntax {\n"
      "  extension (i: Int) def twice: Int = i * 2\n"
      "  def plain(): Int = 3\n"
      "}\n");
  const facts::Fact& find = declsSymbol(r, "src.Repo.find");
  EXPECT_EQ(declsProp(find, "symbol_kind"), "method");
  // find has no body, which makes it abstract without any modifier. Its cyclomatic value is still
  // 1, the count for a function with no branches; secret has a body and so carries no abstract
  // prop at all.
  EXPECT_TRUE(Flag(find, "abstract"));
  EXPECT_EQ(testutil::Int(find, "cyclomatic"), 1);
  EXPECT_FALSE(Flag(declsSymbol(r, "src.Repo.secret"), "exported"));
  EXPECT_FALSE(declsHas(declsSymbol(r, "src.Repo.secret"), "abstract"));
  EXPECT_FALSE(Flag(declsSymbol(r, "src.Repo.guarded"), "exported"));
  EXPECT_TRUE(Flag(declsSymbol(r, "src.Repo.conv"), "implicit"));
  EXPECT_FALSE(declsHas(declsSymbol(r, "src.Repo.find"), "implicit"));
  // Extension methods: functions at the top, methods in an object; the flag
  // ends with the extension.
  const facts::Fact& shout = declsSymbol(r, "src.shout");
  EXPECT_EQ(declsProp(shout, "symbol_kind"), "function");
  EXPECT_TRUE(Flag(shout, "scala_extension"));
  const facts::Fact& twice = declsSymbol(r, "src.Syntax.twice");
  EXPECT_EQ(declsProp(twice, "symbol_kind"), "method");
  EXPECT_TRUE(Flag(twice, "scala_extension"));
  // plain stands right after the extension in the same object, so it would pick up the flag if the
  // walk did not reset it on leaving the extension.
  EXPECT_FALSE(declsHas(declsSymbol(r, "src.Syntax.plain"), "scala_extension"));
}

TEST(ScalaDecls, QuotedNamesAreNamedWithoutTheirBackticks) {
  const fileWalk r = declsWalk(
      "package p\n"
      "class ConfigSpec {\n"
      "  def `reads a value`(): Unit = helper()\n"
      "  def helper(): Unit = ()\n"
      "  val `type` = 1\n"
      "  class `Weird Name`\n"
      "  def run() = this.`type` + `helper`()\n"
      "}\n"
      "object `Obj`\n");
  // Only the quotes go; what they enclose is kept as it is, spaces included, so a symbol name may
  // contain blanks, as "reads a value" does.
  EXPECT_THAT(NamesOf(r.facts, "symbol"),
              ElementsAre("src.ConfigSpec", "src.ConfigSpec.reads a value", "src.ConfigSpec.helper", "src.ConfigSpec.type",
                          "src.ConfigSpec.Weird Name", "src.ConfigSpec.run", "src.Obj"));
  EXPECT_EQ(declsProp(declsSymbol(r, "src.Obj"), "fqn"), "p.Obj");
  EXPECT_THAT(Targets(declsSymbol(r, "src.ConfigSpec.reads a value"), "calls"), ElementsAre("src.ConfigSpec.helper"));
  // Backquotes have to be removed at the use as well as at the declaration, or `helper`() would
  // not match the plain def helper. The reference this.`type` has no parentheses and still counts
  // as a call to the value.
  EXPECT_THAT(Targets(declsSymbol(r, "src.ConfigSpec.run"), "calls"),
              ElementsAre("src.ConfigSpec.type", "src.ConfigSpec.helper"));
}

TEST(ScalaDecls, ValuesVariablesAndTypeAliases) {
  const fileWalk r = declsWalk(
      "package com.acme\n"
      "object Config {\n"
      "  val (host, port) = load()\n"
      "  val a, b = pair()\n"
      "  implicit val timeout: Int = compute()\n"
      "  private var counter = 0\n"
      "  type Id = Long\n"
      "  type Key\n"
      "}\n"
      "trait T { val name: String; var count: Int }\n");
  // A tuple (or several names) binds no symbol: its relations go to the
  // enclosing owner.
  EXPECT_EQ(Find(r.facts, "symbol", "src.Config.host"), nullptr);
  EXPECT_EQ(Find(r.facts, "symbol", "src.Config.a"), nullptr);
  // load comes from the tuple pattern and pair from the two-name val. Neither has a symbol to own
  // its call, so both land on Config in source order, while compute goes to timeout, which binds a
  // single name.
  EXPECT_THAT(Targets(declsSymbol(r, "src.Config"), "calls"), ElementsAre("load", "pair"));
  const facts::Fact& timeout = declsSymbol(r, "src.Config.timeout");
  EXPECT_EQ(declsProp(timeout, "symbol_kind"), "constant");
  EXPECT_TRUE(Flag(timeout, "implicit"));
  EXPECT_EQ(declsProp(timeout, "receiver"), "Config");
  EXPECT_THAT(Targets(timeout, "calls"), ElementsAre("compute"));
  // A value carries no fqn and no metrics of its own.
  EXPECT_FALSE(declsHas(timeout, "fqn"));
  EXPECT_FALSE(declsHas(timeout, "cyclomatic"));
  const facts::Fact& counter = declsSymbol(r, "src.Config.counter");
  EXPECT_EQ(declsProp(counter, "symbol_kind"), "variable");
  EXPECT_FALSE(Flag(counter, "exported"));
  // An alias with a right-hand side and a type member without one both get the kind "type".
  for (const char* name : {"src.Config.Id", "src.Config.Key"}) {
    const facts::Fact& t = declsSymbol(r, name);
    EXPECT_EQ(declsProp(t, "symbol_kind"), "type") << name;
    EXPECT_TRUE(Flag(t, "exported")) << name;
  }
  EXPECT_EQ(declsProp(declsSymbol(r, "src.Config.Id"), "fqn"), "com.acme.Config.Id");
  EXPECT_EQ(declsProp(declsSymbol(r, "src.T.name"), "symbol_kind"), "constant");
  EXPECT_EQ(declsProp(declsSymbol(r, "src.T.count"), "symbol_kind"), "variable");
  // A top-level value has no receiver.
  EXPECT_FALSE(declsHas(declsSymbol(declsWalk("val top = 1\n"), "src.top"), "receiver"));
}

TEST(ScalaDecls, ALocalValIsAMemberSymbolWhoseLoopsCountForTheMethod) {
  const fileWalk r = declsWalk(
      "class Svc {\n"
      "  def run(xs: List[Int]): Int = {\n"
      "    val total = xs.map { x => weigh(x) }.sum\n"
      "    total\n"
      "  }\n"
      "}\n");
  // The local value is named after the class, not after run, in line with the nested function
  // assist in the first test.
  const facts::Fact& total = declsSymbol(r, "src.Svc.total");
  EXPECT_EQ(declsProp(total, "symbol_kind"), "constant");
  EXPECT_EQ(declsProp(total, "receiver"), "Svc");
  // The outermost call comes first: sum is applied to the result of map, and weigh sits inside the
  // lambda. The declared type List[Int] of xs turns map into List.map, whereas sum, called on an
  // intermediate result, keeps its bare name.
  EXPECT_THAT(Targets(total, "calls"), ElementsAre("sum", "List.map", "weigh"));
  const facts::Fact& run = declsSymbol(r, "src.Svc.run");
  // Call relations go to the nearest symbol, here total, so run has none. The metrics below go to
  // the method instead, so one expression is split between two owners.
  EXPECT_THAT(Targets(run, "calls"), IsEmpty());
  EXPECT_EQ(testutil::Int(run, "loop_count"), 1);
  // The map over xs counts as one loop, which adds 1 to the base value of 1 and gives 2.
  EXPECT_EQ(testutil::Int(run, "cyclomatic"), 2);
  // Only weigh runs once per element. map and sum are part of the same expression but are called
  // outside the lambda, so they are not listed.
  EXPECT_THAT(testutil::Strings(run, "calls_in_scaling_loop"), ElementsAre("weigh"));
}

}  // namespace
}  // namespace tarvo::scalaextractor
