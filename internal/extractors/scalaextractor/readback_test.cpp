// Shapes the grammar misreads, read back before the walk: the Unicode
// arrows of older code and declarations in procedure syntax. Each file
// parses whole and keeps every declaration with its owner.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/scalaextractor/testutil.h"
#include "internal/facts/testing.h"

namespace tarvo::scalaextractor {
namespace {

using ::testing::Contains;
using ::testing::IsSupersetOf;
using ::testing::Not;
using testutil::Flag;
using testutil::NamesOf;

// Symbol names start with this path's directory: "src/A.scala" gives "src", so class Loader is
// "src.Loader" and its method each is "src.Loader.each". The expected names in every case depend
// on it. Package clauses in a source do not enter the names.
constexpr std::string_view kFile = "src/A.scala";

fileWalk readBackFacts(std::string_view src) { return testutil::FileFacts(src, kFile); }

// Asks two separate things: that a tree came back, and that the parser marked no damage in it. The
// extractor gives up only on the first and still walks a damaged tree, recording its syntax
// errors, so finding the right symbols does not by itself show that a shape was read whole.
bool parsesWhole(std::string_view src) {
  const tsutil::ParsedSource tree = parseScala(src);
  return tree.ok() && !tree.damaged();
}

struct shapeCase {
  const char* what;
  const char* source;
  // Full names that must be among the file's symbols. The list need not be complete: the LazyType
  // case names four members and leaves out the class itself.
  std::vector<std::string> symbols;
};

// Each source parses whole and keeps every declaration with its owner: a
// local function stays its type's member, never one of the file.
void expectEveryDeclaration(const shapeCase& c) {
  // The test loops all fail on the same lines below, so the trace is what tells which source was
  // at fault.
  SCOPED_TRACE(c.what);
  // A damaged parse does not stop the case: the checks after it still run and show which
  // declarations were lost with it.
  EXPECT_TRUE(parsesWhole(c.source));
  const fileWalk r = readBackFacts(c.source);
  EXPECT_THAT(NamesOf(r.facts, "symbol"), IsSupersetOf(c.symbols));
  // Only the Bakery source declares composeDSL. If the match before it were misread and the object
  // closed too early, the function would surface as "src.composeDSL". The superset check above
  // tolerates extra names, so the wrong owner has to be ruled out by name.
  EXPECT_THAT(NamesOf(r.facts, "symbol"), Not(Contains("src.composeDSL")));
}

TEST(ScalaReadBack, UnicodeArrowsReadAsTheirAsciiForms) {
  // The escapes are the double arrow (21d2), the left arrow (2190) and the right arrow (2192). The
  // last case mixes roles: the double arrow is syntax in the import but plain data between quotes,
  // where the two characters => would not be a valid character literal. In the last two cases
  // after() follows the arrows, so a misreading that swallows the rest of the body shows up as a
  // missing symbol.
  const shapeCase cases[] = {
      {"a case clause and a lambda, around local functions",
       "object Bakery {\n  def failureImpl(c: Context): c.Expr[Any] = {\n    def dslTrait(name: String) = {\n"
       "      names.tail.reverse match {\n        case head :: tail \u21d2\n"
       "          Select(tail.foldLeft[Tree](Ident(head))((tree, name) \u21d2 Select(tree, name)), tpeName)\n"
       "        case Nil \u21d2\n          Ident(tpeName)\n      }\n    }\n\n"
       "    def composeDSL(body: Tree) = ClassDef(body)\n  }\n}\n",
       {"src.Bakery", "src.Bakery.failureImpl", "src.Bakery.dslTrait", "src.Bakery.composeDSL"}},
      {"generators and a function type",
       "class Loader {\n  def each(f: Int \u21d2 Unit, by: \u21d2 String): Unit =\n"
       "    for (loader \u2190 loaders; clazz \u2190 classes) f(clazz)\n  def after(): Int = 1\n}\n",
       {"src.Loader", "src.Loader.each", "src.Loader.after"}},
      {"a renamed import, an ordinary operator and a character literal",
       "import java.util.concurrent.TimeUnit.{ NANOSECONDS \u21d2 NANOS }\n"
       "object O {\n  val pair = 1 \u2192 2\n  val c = '\u21d2'\n  def after(): Int = 1\n}\n",
       {"src.O", "src.O.pair", "src.O.c", "src.O.after"}},
  };
  for (const shapeCase& c : cases) expectEveryDeclaration(c);
}

TEST(ScalaReadBack, ProcedureSyntaxKeepsTheMembersAfterIt) {
  // A procedure declaration has neither a result type nor an equals sign, so nothing but the next
  // member marks its end. Each source therefore puts members right behind one. In the nested case
  // complete is declared in both Lazy and Poly, and only the owner in the name tells them apart;
  // rebind and cache must then belong to Types again.
  const shapeCase cases[] = {
      {"before a definition with modifiers",
       "abstract class LazyType extends Type {\n  override def isComplete: Boolean = false\n"
       "  override def complete(sym: Symbol)\n  override def safeToString = \"<?>\"\n"
       "  override def kind = \"LazyType\"\n}\n",
       {"src.LazyType.isComplete", "src.LazyType.complete", "src.LazyType.safeToString", "src.LazyType.kind"}},
      {"one after another, with a blank line, a comment and annotations between",
       "trait Channel {\n  def open()\n  def close()\n\n  // the last word\n  def send[T](msg: T)(implicit w: W[T])\n"
       "  @deprecated(\"use send\") private def post(msg: Any)\n  def size: Int\n}\n",
       {"src.Channel.open", "src.Channel.close", "src.Channel.send", "src.Channel.post", "src.Channel.size"}},
      {"in a nested type, with the outer type's members after it",
       "trait Types {\n  abstract class Lazy {\n    def complete(sym: Symbol)\n    def kind = \"lazy\"\n  }\n"
       "  class Poly extends Lazy {\n    def complete(sym: Symbol): Unit = ()\n  }\n"
       "  def rebind(pre: Type): Symbol = pre.sym\n  val cache = 1\n}\n",
       {"src.Types.Lazy", "src.Types.Lazy.complete", "src.Types.Lazy.kind", "src.Types.Poly",
        "src.Types.Poly.complete", "src.Types.rebind", "src.Types.cache"}},
  };
  for (const shapeCase& c : cases) expectEveryDeclaration(c);
}

TEST(ScalaReadBack, ABodyBraceOnALineOfItsOwnOpensTheBody) {
  // If the brace were taken for a block of its own, the type would end at its head and the members
  // would lose their owner. Splitter repeats the shape inside ParArray, so
  // "src.ParArray.Splitter.split" appears only when both bodies are opened.
  const shapeCase cases[] = {
      {"a trait after package clauses, its head over lines",
       "package scala\npackage collection\n\nimport generic._\n\n/** A base trait. */\ntrait GenIterable[+A]\nextends GenIterableLike[A, GenIterable[A]]\n"
       "   with GenTraversable[A]\n{\n  def seq: Iterable[A]\n  override def companion: C[GenIterable] = GenIterable\n}\n",
       {"src.GenIterable", "src.GenIterable.seq", "src.GenIterable.companion"}},
      {"an object, and a class whose body begins with a self alias",
       "package a\n\nobject Bakery\n{\n  def bake(): Int = 1\n}\n\nclass ParArray[T] private[mutable] (val seq: S[T])\n"
       "extends ParSeq[T]\n   with Serializable\n{\nself =>\n\n  @transient private var array: Array[Any] = seq.array\n"
       "  def length = seq.length\n\n  class Splitter\n  {\n    def split = 1\n  }\n}\n",
       {"src.Bakery", "src.Bakery.bake", "src.ParArray", "src.ParArray.array", "src.ParArray.length",
        "src.ParArray.Splitter", "src.ParArray.Splitter.split"}},
  };
  for (const shapeCase& c : cases) expectEveryDeclaration(c);
}

TEST(ScalaReadBack, ABracedLambdaWithATypedParameterKeepsItsFunction) {
  // These lambdas write a typed parameter without parentheses, as in {x: List[Tree] => ...}. The
  // function holding the lambda and the members after it must both survive. In Users, show has an
  // untyped implicit parameter and a nested block of cases, so the ordinary form is checked beside
  // the typed ones.
  const shapeCase cases[] = {
      {"a type with arguments, on one line",
       "class Printer {\n  def printArgs(argss: List[List[Tree]]) =\n"
       "    argss foreach {x: List[Tree] => if (!x.isEmpty) printRow(x, \"(\", \")\")}\n"
       "  def printRow(ts: List[Tree], open: String, close: String): Unit = ()\n}\n",
       {"src.Printer.printArgs", "src.Printer.printRow"}},
      {"a plain type, the body on its own line",
       "trait Rule[In, Out] {\n  def mapResult[B](f: Out => B) = rule {\n    in: In => f(apply(in))\n  }\n"
       "  def orElse(other: => Rule[In, Out]) = rule { in: In => apply(in) }\n  def last: Int\n}\n",
       {"src.Rule.mapResult", "src.Rule.orElse", "src.Rule.last"}},
      {"an implicit parameter on one line, after a body parser (Play)",
       "class Users @Inject()(cc: ControllerComponents)(implicit ec: ExecutionContext) extends AbstractController(cc) {\n"
       "  def create = Action.async(parse.json) { implicit request: Request[JsValue] => Future.successful(Ok(\"\")) }\n"
       "  def list = Action.async { implicit request: Request[AnyContent] => repo.all().map(xs => Ok(Json.toJson(xs))) }\n"
       "  def show(id: Long) = Action.async { implicit request =>\n    repo.find(id).map {\n"
       "      case Some(u) => Ok(Json.toJson(u))\n      case None => NotFound\n    }\n  }\n}\n",
       {"src.Users", "src.Users.create", "src.Users.list", "src.Users.show"}},
  };
  for (const shapeCase& c : cases) expectEveryDeclaration(c);
}

TEST(ScalaReadBack, ASelfTypeWithoutANameIsLeftOut) {
  // The underscore gives the self type no alias, unlike "self =>" in ParArray above. The operator
  // method keeps its symbolic name, so it is expected as "!?" after the owner.
  expectEveryDeclaration({"a wildcard self type opening a trait's body",
                          "trait ReactorCanReply extends ReplyReactor {\n  _: InternalReplyReactor =>\n\n"
                          "  override def !?(msg: Any): Any = 1\n  def reply(msg: Any): Unit = ()\n}\n",
                          {"src.ReactorCanReply", "src.ReactorCanReply.!?", "src.ReactorCanReply.reply"}});
}

TEST(ScalaReadBack, AProcedureDeclarationIsAnAbstractMember) {
  const fileWalk r = readBackFacts(
      "trait Channel {\n  def close()\n  @deprecated(\"x\") private def post(msg: Any)\n  def last()\n}\n");
  const facts::Fact& close = testutil::ExpectFact(r.facts, "symbol", "src.Channel.close");
  EXPECT_EQ(close.line, 2);
  EXPECT_EQ(std::string(close.PropString("symbol_kind").view()), "method");
  EXPECT_EQ(std::string(close.PropString("receiver").view()), "Channel");
  EXPECT_TRUE(Flag(close, "abstract"));
  EXPECT_TRUE(Flag(close, "exported"));
  // The private modifier stands after an annotation and must still be seen; close, with no
  // modifier, counts as exported.
  EXPECT_FALSE(Flag(testutil::ExpectFact(r.facts, "symbol", "src.Channel.post"), "exported"));
  // The last one, before the closing brace, reads as the grammar gives it.
  EXPECT_TRUE(Flag(testutil::ExpectFact(r.facts, "symbol", "src.Channel.last"), "abstract"));
  EXPECT_TRUE(Flag(testutil::ExpectFact(r.facts, "symbol", "src.Channel"), "abstract"));
  // No call is made up from the name read alone.
  for (const facts::Fact& f : r.facts) {
    // Every fact is searched, not just close, because a stray call could hang on the trait or a
    // neighbouring member. Matching a substring also catches a qualified target such as
    // "src.Channel.close".
    EXPECT_THAT(testutil::Targets(f, "calls"), Not(Contains(testing::HasSubstr("close")))) << std::string(f.name);
  }
}

}  // namespace
}  // namespace tarvo::scalaextractor
