// Shapes the grammar cannot read, each between declarations: the file is
// read again with a few bytes left out or spelled as a plain identifier,
// so the whole file reads (no line cut to contain an error) and every
// declaration keeps its name (the source's own), kind, owner and line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/kotlinextractor/testutil.h"

namespace tarvo::kotlinextractor {
namespace {

// Each symbol as "name kind line", in order; the parse must have read the
// whole file, nothing cut and no error left.
std::vector<std::string> readbackSymbols(std::string_view src) {
  // The directory of the path becomes the prefix of each name, so `class Eval` in `src/K.kt` comes
  // back as `src.Eval`. The expected lists in the table below depend on this path; another
  // directory would change all of them.
  const kotlinFileFacts r = testutil::FileFacts(src, "src/K.kt");
  // A non-fatal check lets the function go on to return its list, so a failing case reports the
  // parse damage together with the symbols that were still found. The ASSERT macros could not
  // stand here anyway, because they need a function that returns void.
  EXPECT_FALSE(r.syntaxErrors) << "lines left out: " << r.syntaxErrors.left_out.size()
                               << ", error at line " << r.syntaxErrors.error_line;
  std::vector<std::string> out;
  for (const facts::Fact& f : r.facts) {
    // Facts of other kinds are passed over, since the callers compare the whole list and an extra
    // entry would fail them.
    if (f.kind != "symbol") continue;
    // `fun run()` on the second line of `class Eval` becomes "src.Eval.run method 2". Owner, kind
    // and line sit in one string, so a declaration that lost its class or moved by a line no
    // longer matches.
    out.push_back(std::string(f.name.view()) + " " + std::string(f.PropString("symbol_kind").view()) + " " +
                  std::to_string(f.line));
  }
  return out;
}

// Each source puts a hard shape next to ordinary declarations, mostly with a class or function
// after it. Damage that spreads past the shape then shows up as a missing, renamed or wrongly
// owned symbol, even where the shape itself yields none. Properties are not in the expected lists:
// `var doc` and `fun doc` in one class give the single entry "src.Builder.doc method 3".
TEST(KotlinReadBack, EveryDeclarationAroundAGrammarGapKeepsItsPlace) {
  struct Case {
    // Serves only as the label printed with a failure.
    std::string name;
    std::string src;
    // The complete list in source order, a class before its members. A symbol too many fails the
    // case just as a missing one does.
    std::vector<std::string> symbols;
  };
  const std::vector<Case> cases = {
      {"a second catch on the line after the first's block",
       "class Eval {\n"
       "    fun run() {\n"
       "        try {\n"
       "            go()\n"
       "        }\n"
       "        catch (e: IllegalStateException) {\n"
       "            log(e)\n"
       "        }\n"
       "        catch (e: Throwable) {\n"
       "            log(e)\n"
       "        }\n"
       "        finally {\n"
       "            done()\n"
       "        }\n"
       "    }\n"
       "    fun after() {}\n"
       "}\n"
       "class Next\n",
       {"src.Eval class 1", "src.Eval.run method 2", "src.Eval.after method 16", "src.Next class 18"}},
      {"an accessor after a semicolon on the property's line",
       "class Builder {\n"
       "    var doc: String? = null; private set\n"
       "    fun doc(text: String) { doc = text }\n"
       "}\n"
       "class Next\n",
       {"src.Builder class 1", "src.Builder.doc method 3", "src.Next class 5"}},
      {"an anonymous function with untyped parameters",
       "class Inspection {\n"
       "    fun visitor() = visit(fun(expression, holder): Boolean = check(expression))\n"
       "    fun other() {}\n"
       "}\n"
       "class Next\n",
       {"src.Inspection class 1", "src.Inspection.visitor method 2", "src.Inspection.other method 3",
        "src.Next class 5"}},
      {"an annotated getter on the line after an untyped property",
       "abstract class Task {\n"
       "    val processTests\n"
       "        @Input get() = compilation.isTest\n"
       "    fun compile() {}\n"
       "}\n"
       "class Next\n",
       {"src.Task class 1", "src.Task.compile method 4", "src.Next class 6"}},
      {"a constructor's modifiers on the line after a class with type parameters",
       "@PublishedApi\n"
       "internal actual class SafeContinuation<in T>\n"
       "internal actual constructor(\n"
       "    private val delegate: Continuation<T>,\n"
       "    initialResult: Any?\n"
       ") : Continuation<T> {\n"
       "    fun resumeWith(result: Result<T>) {}\n"
       "}\n"
       "fun after() {}\n",
       {"src.SafeContinuation class 1", "src.SafeContinuation.resumeWith method 7", "src.after function 9"}},
      {"a constructor's modifiers beginning the line after a class's name, no blank between",
       "public actual open class Bytes\n"
       "internal actual constructor(\n"
       "    internal actual val data: ByteArray,\n"
       ") : Comparable<Bytes> {\n"
       "    actual open fun base64(): String = \"\"\n"
       "}\n"
       "class Plain\n"
       "constructor(val x: Int) {\n"
       "    fun get() = x\n"
       "}\n"
       "class Injected\n"
       "internal @Inject constructor(val y: Int) {\n"
       "    fun get() = y\n"
       "}\n",
       {"src.Bytes class 1", "src.Bytes.base64 method 5", "src.Plain class 7", "src.Plain.get method 9",
        "src.Injected class 11", "src.Injected.get method 13"}},
      {"a comment between the annotations of a type alias",
       "@SinceKotlin(\"1.1\") public actual typealias Appendable = java.lang.Appendable\n"
       "\n"
       "@Suppress(\"ACTUAL_WITHOUT_EXPECT\") // some supertypes are missing\n"
       "@SinceKotlin(\"1.1\") public actual typealias StringBuilder = java.lang.StringBuilder\n",
       {"src.Appendable type 1", "src.StringBuilder type 4"}},
      {"a function named by a modifier word",
       "class Refs {\n"
       "    fun <T> suspend(block: suspend () -> T) = block\n"
       "    fun test() {\n"
       "        val bad = suspend { 1 }\n"
       "    }\n"
       "}\n"
       "public inline fun <R> suspend(noinline block: suspend () -> R): suspend () -> R = block\n",
       {"src.Refs class 1", "src.Refs.suspend method 2", "src.Refs.test method 3", "src.suspend function 7"}},
      {"modifier words called or used as variables in a body",
       "object Ops : TemplateGroupBase() {\n"
       "    val f_last = fn(\"last\") {\n"
       "        inline()\n"
       "        infix(true)\n"
       "        body { \"x\" }\n"
       "    }\n"
       "    fun fix() {\n"
       "        val (external, params) = bounds.partition { it.isExternal }\n"
       "        external.forEach { fixVariable(it) }\n"
       "    }\n"
       "    fun more() {}\n"
       "}\n"
       "class Next\n",
       {"src.Ops class 1", "src.Ops.fix method 7", "src.Ops.more method 11", "src.Next class 13"}},
      {"a variable named set or dynamic",
       "class SetTest {\n"
       "    fun plusAssign() {\n"
       "        var set = setOf(\"a\")\n"
       "        set += \"foo\"\n"
       "        val dynamic = Processor()\n"
       "        run(listOf(dynamic))\n"
       "    }\n"
       "    fun minus() {}\n"
       "}\n",
       {"src.SetTest class 1", "src.SetTest.plusAssign method 2", "src.SetTest.minus method 8"}},
      {"modifier words as names of parameters, properties and arguments",
       "sealed class Visibility {\n"
       "    open val flexible get() = false\n"
       "    open val dynamic get() = false\n"
       "    abstract class InternalOrPackage protected constructor(internal: Boolean) : Visibility(\n"
       "            if (internal) \"internal\" else \"public\"\n"
       "    ) {\n"
       "        fun relation() = 1\n"
       "    }\n"
       "}\n"
       "class Next\n",
       {"src.Visibility class 1", "src.Visibility.InternalOrPackage class 4",
        "src.Visibility.InternalOrPackage.relation method 7", "src.Next class 10"}},
      {"set, get and constructor as variables or calls after a property",
       "class Transformer {\n"
       "    fun rewrite() {\n"
       "        val insn = next()\n"
       "        set(insn, JumpInsnNode(opcode, insn.label))\n"
       "        val constructor = find()\n"
       "        constructor ?: return\n"
       "        val set3 = mutableSetOf(1)\n"
       "        set3 -= arrayOf(2)\n"
       "    }\n"
       "    var size = 0\n"
       "        private set\n"
       "    var value = 1\n"
       "        set(v) { field = v }\n"
       "    fun more() {}\n"
       "}\n",
       {"src.Transformer class 1", "src.Transformer.rewrite method 2", "src.Transformer.more method 14"}},
      {"an empty collection literal as a parameter's default",
       "public annotation class Metadata(\n"
       "    val kind: Int = 1,\n"
       "    val metadataVersion: IntArray = [],\n"
       "    val data: Array<String> = [ ]\n"
       ")\n"
       "class Next\n",
       {"src.Metadata class 1", "src.Next class 6"}},
  };
  // Several of these shapes are handled by the respelling in softwords.cpp, which keeps the length
  // of the text so that positions hold. Inside the damage `inline()` becomes `inlinE()`, `set3 -=
  // ...` becomes `Set3 -= ...`, and the default `[ ]` becomes `{ }`. Newlines are never touched
  // there, which is why the line numbers can be compared directly with those of the original
  // source.
  for (const Case& c : cases) {
    // The trace also covers the syntax check inside readbackSymbols, which could not otherwise
    // tell which case it was reading.
    SCOPED_TRACE(c.name);
    // A non-fatal comparison, so one broken shape does not hide the results of the cases after it.
    EXPECT_EQ(readbackSymbols(c.src), c.symbols);
  }
}

// A word read back as a plain identifier is read from the source: its
// references keep their spelling, and an annotation's names reach the
// declaration after it.
TEST(KotlinReadBack, RespelledWordsKeepTheSourcesSpelling) {
  // `inline` is a property, a method, an assigned name and a call on a line of its own here. Where
  // such a word is respelled, the parsed copy holds `inlinE`, so names taken from the copy rather
  // than the source would give `src.Builder.inlinE` and fail the checks below.
  const kotlinFileFacts r = testutil::FileFacts(
      "class Builder {\n"
      "    var inline: Boolean = false; private set\n"
      "    fun inline(value: Boolean = true) { inline = value }\n"
      "    fun build() {\n"
      "        inline()\n"
      "    }\n"
      "}\n",
      "src/K.kt");
  const facts::Fact* build = testutil::Find(r.facts, "symbol", "src.Builder.build");
  // Stops the test here, as the next check dereferences the pointer.
  ASSERT_NE(build, nullptr);
  // An exact match: the bare call must resolve to the method of the enclosing class, and `build`
  // may record no other call.
  EXPECT_THAT(testutil::Targets(*build, "calls"), ::testing::ElementsAre("src.Builder.inline"));
  EXPECT_NE(testutil::Find(r.facts, "symbol", "src.Builder.inline"), nullptr);
}

// Kotlin 2.1 and 2.2 syntax newer than the grammar: a `when` entry's
// guard keeps the entry's calls (the guard's too), and a function whose
// string has a multi-dollar prefix is declared.
TEST(KotlinReadBack, WhenGuardsAndMultiDollarStringsRead) {
  // The `package app` line does not enter the names; they still take the directory, as in
  // `src.same`. `compare`, `ready`, `verify` and `late` are not declared in this source, yet as
  // unqualified calls they are expected under the same prefix.
  const kotlinFileFacts r = testutil::FileFacts(
      "package app\n"
      "fun same(item: Item, other: Item): Boolean = when (item) {\n"
      "    is Item.Podcast if other.matches(item) -> compare(item, other)\n"
      "    !is Item.Song if ready() -> verify(item)\n"
      "    else if late() -> verify(other)\n"
      "    else -> false\n"
      "}\n"
      "fun money(amount: Int) = $$\"price: $$amount\"\n"
      "fun after() = money(1)\n",
      "src/K.kt");
  EXPECT_FALSE(r.syntaxErrors) << "error at line " << r.syntaxErrors.error_line;
  const facts::Fact* same = testutil::Find(r.facts, "symbol", "src.same");
  ASSERT_NE(same, nullptr);
  // `src.ready` and `src.late` are called only in guards, one on an `is` entry and one on `else
  // if`, so they prove that the guards were read; `src.compare` and `src.verify` come from the
  // entry bodies. `matches` stays bare because it is called on a receiver. A superset is enough,
  // so further targets do not fail the test.
  EXPECT_THAT(testutil::Targets(*same, "calls"),
              ::testing::IsSupersetOf({"matches", "src.compare", "src.ready", "src.verify", "src.late"}));
  EXPECT_NE(testutil::Find(r.facts, "symbol", "src.money"), nullptr);
  const facts::Fact* after = testutil::Find(r.facts, "symbol", "src.after");
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->line, 9);
}

}  // namespace
}  // namespace tarvo::kotlinextractor
