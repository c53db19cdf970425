// The grammar sometimes reads a declaration's annotations as an expression
// of their own on the lines above it; they still reach the declaration,
// and only when nothing else was taken in with them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/kotlinextractor/testutil.h"

namespace tarvo::kotlinextractor {
namespace {

using testutil::FileFacts;
using testutil::Find;
using testutil::Flag;

kotlinProbes carriedAndroid() {
  kotlinProbes p;
  p.android = true;
  return p;
}

TEST(KotlinCarriedAnnotations, AModuleObjectFollowedByMoreCodeKeepsItsAnnotations) {
  const std::string src =
      "package a\n"
      "\n"
      "@Module\n"
      "@InstallIn(SingletonComponent::class)\n"
      "object NetworkModule {\n"
      "  @Provides fun x(): Int = 1\n"
      "}\n"
      "\n"
      "class After\n";
  // The shape that makes the rule matter: a top-level annotated expression.
  const testutil::ParsedKotlin parsed = testutil::ParseKotlin(src);
  ASSERT_FALSE(ts_node_is_null(testutil::FirstOfKind(parsed.root, "annotated_expression")));

  const kotlinFileFacts r = FileFacts(src, "src/N.kt", carriedAndroid());
  const facts::Fact* module = Find(r.facts, "symbol", "src.NetworkModule");
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(Flag(*module, "di_module"));
  EXPECT_EQ(module->PropString("android_component").view(), "di_module");
  EXPECT_EQ(module->line, 3) << "the line of its first annotation, as when the grammar keeps them together";
  const facts::Fact* after = Find(r.facts, "symbol", "src.After");
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->Prop("framework"), nullptr) << "the annotations go to the next declaration only";
}

// After a class and a comment the grammar may read each annotation line
// as an expression of its own: all of them go to the declaration, which
// begins at the first.
TEST(KotlinCarriedAnnotations, AnnotationsReadOneALineAllReachTheDeclaration) {
  const std::string src =
      "open class Provider(val arguments: Iterable<String> = emptyList()) {\n"
      "    open fun get(): Iterable<String> = arguments\n"
      "}\n"
      "\n"
      "// no replacement yet\n"
      "@Entity(Tables.USERS)\n"
      "@Retention(AnnotationRetention.RUNTIME)\n"
      "class User(val id: Int)\n";
  const testutil::ParsedKotlin parsed = testutil::ParseKotlin(src);
  ASSERT_EQ(testutil::AllOfKind(parsed.root, "annotated_expression").size(), 2u) << ts_node_string(parsed.root);
  const kotlinFileFacts r = FileFacts(src, "src/U.kt", carriedAndroid());
  const facts::Fact* user = Find(r.facts, "symbol", "src.User");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->line, 6);
  EXPECT_NE(Find(r.facts, "storage", "src.User"), nullptr) << "the first annotation reaches the class too";
}

TEST(KotlinCarriedAnnotations, AnnotationsThatSwallowedCodeReachNothing) {
  // `annotation class Stable` is read as an expression beside its
  // annotation: the enum class after it must not take the annotation.
  const kotlinFileFacts r = FileFacts(
      "package a\n"
      "\n"
      "@Target(AnnotationTarget.CLASS)\n"
      "annotation class Stable\n"
      "\n"
      "enum class Level { LOW, HIGH }\n",
      "src/S.kt", carriedAndroid());
  const facts::Fact* level = Find(r.facts, "symbol", "src.Level");
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->line, 6);
}

// Two or more annotations before a top-level declaration that is not the
// last of its file make the grammar read the declaration as an infix
// expression (and what follows it as its operand); the file is read again
// without them, so the declaration keeps its members and annotations.
TEST(KotlinCarriedAnnotations, AnnotatedDeclarationsBeforeMoreCodeKeepTheirMembers) {
  struct Case {
    std::string name;
    std::string src;
    std::string symbol;
    int line;
    std::string kind;
    std::vector<std::string> members;
  };
  const std::vector<Case> cases = {
      {"two plain annotations", "package a\n\n@A\n@B\nclass K { fun k() {} }\nclass Z\n", "src.K", 3, "class", {"src.K.k", "src.Z"}},
      {"a test class with a runner and a configuration",
       "package a\n\n@RunWith(AndroidJUnit4::class)\n@Config(sdk = [35])\nclass T {\n  @Test fun a() { helper() }\n}\n\n"
       "fun helper() {}\n",
       "src.T", 3, "class", {"src.T.a", "src.helper"}},
      {"a class without a body before an interface", "@A(X::class)\n@B(sdk = 35)\nclass T\n\n@A\n@B(X::class)\ninterface E {\n  fun e()\n}\nclass Z\n",
       "src.T", 1, "class", {"src.E", "src.E.e", "src.Z"}},
      {"a qualifier annotation class", "@Retention(R)\n@Qualifier\nannotation class Q\n\nclass Z\n", "src.Q", 1, "class", {"src.Z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kotlinFileFacts r = FileFacts(c.src, "src/K.kt");
    const facts::Fact* sym = Find(r.facts, "symbol", c.symbol);
    ASSERT_NE(sym, nullptr);
    EXPECT_EQ(sym->line, c.line);
    EXPECT_EQ(sym->PropString("symbol_kind").view(), c.kind);
    for (const std::string& m : c.members) EXPECT_NE(Find(r.facts, "symbol", m), nullptr) << m;
    EXPECT_FALSE(r.syntaxErrors);
  }
  // The annotation names reach the declaration: an annotation class is one,
  // and a Room entity read back still makes its storage fact.
  const kotlinFileFacts q = FileFacts("@Retention(R)\n@Qualifier\nannotation class Q\n\nclass Z\n", "src/K.kt");
  EXPECT_TRUE(Flag(*Find(q.facts, "symbol", "src.Q"), "annotation_class"));
  const kotlinFileFacts room = FileFacts("@Entity(tableName = \"users\")\n@Parcelize\nclass User { val id = 1 }\nclass Z\n",
                                         "src/U.kt", carriedAndroid());
  EXPECT_NE(Find(room.facts, "storage", "src.User"), nullptr);
}

// A parameterless preview right after a block-bodied composable, with more
// code after it, is read back without its annotations (the grammar takes
// them for an expression that swallows the function): the function gets
// them back, the composable's mark and the line of its first annotation
// with them, and the next declaration gets none.
TEST(KotlinCarriedAnnotations, APreviewAfterABlockBodiedComposableKeepsItsAnnotations) {
  struct Case {
    std::string name, src, preview;
    int line;
  };
  const std::vector<Case> cases = {
      {"a private preview before a function",
       "package a\n\n@Composable\nfun Row4() {\n    Box {\n    }\n}\n\n@Preview\n@Composable\n"
       "private fun Row4Preview() {\n    Row4()\n}\n\nfun after() = 1\n",
       "src.Row4Preview", 9},
      {"a preview before another composable",
       "package a\n\n@Composable\nfun Row5(modifier: Modifier = Modifier) {\n    Box(modifier) {\n        Text(\"x\")\n"
       "    }\n}\n\n@Preview\n@Composable\nprivate fun Row5Preview() {\n    Row5()\n}\n\n@Composable\n"
       "fun Row6() {\n    Text(\"b\")\n}\n",
       "src.Row5Preview", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kotlinFileFacts r = FileFacts(c.src, "src/P.kt", carriedAndroid());
    const facts::Fact* preview = Find(r.facts, "symbol", c.preview);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->line, c.line);
    EXPECT_EQ(preview->PropString("android_component").view(), "composable");
    const base::StringList* names = preview->Prop("annotations")->as_string_list();
    ASSERT_NE(names, nullptr);
    EXPECT_THAT(*names, ::testing::ElementsAre("Preview", "Composable"));
  }
  const kotlinFileFacts r = FileFacts(cases[0].src, "src/P.kt", carriedAndroid());
  EXPECT_EQ(Find(r.facts, "symbol", "src.after")->Prop("annotations"), nullptr);
}

// Annotations of a primary constructor on its own line, which the grammar
// cannot read after a line break, are no declaration's: the file is read
// without the line break before them, so the class keeps its members, and
// taking the annotations out would only move the error and lose the
// functions after the class.
TEST(KotlinCarriedAnnotations, ConstructorAnnotationsInAnErrorStayWhereTheyAre) {
  const kotlinFileFacts r = FileFacts(R"kt(package store
@Since("1.3")
@Experimental
public inline class Packed
@Suppress("INLINE")
@PublishedApi
internal constructor(@PublishedApi internal val data: Bytes) : Collection<Item> {
    public constructor(size: Int) : this(Bytes(size))
    public operator fun get(index: Int): Item = data[index].toItem()
    public operator fun set(index: Int, value: Item) {
        data[index] = value.toRaw()
    }
    public override val size: Int get() = data.size
    public override operator fun iterator(): ItemCursor = Iterator(data)
    private class Iterator(private val array: Bytes) : ItemCursor() {
        private var index = 0
        override fun hasNext() = index < array.size
        override fun nextItem() = if (index < array.size) array[index++].toItem() else throw NoSuchElementException(index.toString())
    }
    override fun contains(element: Item): Boolean {
        if ((element as Any?) !is Item) return false
        return data.contains(element.toRaw())
    }
    override fun containsAll(elements: Collection<Item>): Boolean {
        return (elements as Collection<*>).all { it is Item && data.contains(it.toRaw()) }
    }
    override fun isEmpty(): Boolean = this.data.size == 0
}
@Since("1.3")
@Experimental
@InlineOnly
public inline fun Packed(size: Int, init: (Int) -> Item): Packed {
    return Packed(Bytes(size) { index -> init(index).toRaw() })
}
@Since("1.3")
@Experimental
@InlineOnly
public inline fun packedOf(vararg elements: Item): Packed = elements
)kt",
                                      "src/P.kt");
  std::vector<std::string> names;
  for (const facts::Fact& f : r.facts) {
    if (f.kind == "symbol") names.emplace_back(f.name.view());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"src.Packed", "src.Packed.get", "src.Packed.set", "src.Packed.iterator",
                                              "src.Packed.Iterator", "src.Packed.Iterator.hasNext",
                                              "src.Packed.Iterator.nextItem", "src.Packed.contains",
                                              "src.Packed.containsAll", "src.Packed.isEmpty", "src.Packed",
                                              "src.packedOf"}));
}

}  // namespace
}  // namespace tarvo::kotlinextractor
