/*
 * Checks the inert marker rule from its text helpers up to the list of dead-code candidates. Two
 * table tests feed short snippets to retentionIsSourceOnly and namesAnnotationOtherwise. The
 * fixture test writes real files, builds matching symbol facts by hand, and runs
 * Explainer::AnnotateSources and then Detect on the same store. The order matters, since Detect is
 * given only the store and learns of the inert markers from the props that the annotation left
 * there.
 */
#include "internal/orphans/markers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/facts/annotations.h"
#include "internal/facts/store.h"
#include "internal/orphans/orphans.h"
#include "internal/orphans/testutil.h"
#include "pkg/plugin/optional.h"

namespace tarvo::orphans {
namespace {

// The rows cover both ways of writing the policy, qualified and through a static import, and the
// defaults of both languages, where a missing @Retention must give false.
TEST(RetentionIsSourceOnly, ReadsTheHeadOfTheAnnotationType) {
  struct Case {
    std::string what, text, language;
    // Counted from 1, at the first annotation of the declaration and not at the line with the
    // type's name.
    int32_t line;
    bool want;
  };
  const std::vector<Case> cases = {
      {"Java, source", "@Retention(RetentionPolicy.SOURCE)\n@Target(METHOD)\npublic @interface Marker {}\n", "java", 1,
       true},
      {"Java, a static import", "@Documented\n@Retention(SOURCE)\n@interface Marker {}\n", "java", 1, true},
      {"Java, kept in the class file", "@Retention(RetentionPolicy.CLASS)\npublic @interface UsesJava7 {}\n", "java", 1,
       false},
      {"Java, by default", "@Target(TYPE)\npublic @interface Marker {}\n", "java", 1, false},
      {"Java, at run time", "@Retention(RetentionPolicy.RUNTIME)\npublic @interface Marker {}\n", "java", 1, false},
      {"Kotlin, source", "@Retention(AnnotationRetention.SOURCE)\nannotation class Hint\n", "kotlin", 1, true},
      {"Kotlin, by default", "@Target(AnnotationTarget.FUNCTION)\nannotation class Hint\n", "kotlin", 1, false},
      {"the next type's retention is not its own",
       "public @interface Plain {}\n@Retention(RetentionPolicy.SOURCE)\n@interface Other {}\n", "java", 1, false},
      {"a line past the text", "@interface Marker {}\n", "java", 9, false},
  };
  for (const Case& c : cases) EXPECT_EQ(retentionIsSourceOnly(c.text, c.line, c.language), c.want) << c.what;
}

// The snippets that expect false hold the name only in places that read nothing, several to a row,
// so one wrong hit fails the row. The last two hold a class literal and a string, where the
// character before the name, or before its qualifier, is not an @.
TEST(NamesAnnotationOtherwise, OnlyAnAnnotationAnImportOrTheDeclarationIsNoRead) {
  struct Case {
    std::string what, text;
    bool want;
  };
  const std::vector<Case> cases = {
      {"annotations", "@Marker\nvoid a() {}\n@acme.lang.Marker void b() {}\n", false},
      {"an import", "import acme.lang.Marker;\n", false},
      {"the declaration", "public @interface Marker {}\nannotation class Marker\n", false},
      {"another name that contains it", "@MarkerSet void a() {}\nint OldMarker;\n", false},
      {"a processor's class literal", "if (e.getAnnotation(Marker.class) != null) {}\n", true},
      {"a processor's string", "@SupportedAnnotationTypes(\"acme.lang.Marker\")\n", true},
  };
  for (const Case& c : cases) EXPECT_EQ(namesAnnotationOtherwise(c.text, "Marker"), c.want) << c.what;
}

// Builds the facts that an extractor would give for the files a test writes, so that store and
// source tree can be set up separately.
class InertMarkersTest : public testing::SourceTreeTest {
 protected:

  static facts::Fact Decl(const char* name, const char* kind, const char* file, const char* language,
                          int32_t line = 1) {
    facts::Fact f = testing::Sym(name, kind, file);
    f.repo = "app";
    f.line = line;
    f.SetProp("exported", base::Value(true));
    f.SetProp("language", language);
    return f;
  }

  static facts::Fact AnnotationType(const char* name, const char* file, const char* language) {
    facts::Fact f = Decl(name, "interface", file, language);
    f.SetProp("annotation_class", base::Value(true));
    return f;
  }

  // The annotation is stored by its bare name, without the @, and is the only thing that could
  // register the method.
  static facts::Fact Marked(const char* name, const char* file, const char* language, const char* annotation) {
    facts::Fact f = Decl(name, "method", file, language);
    facts::SetAnnotations(f, {annotation});
    return f;
  }
};

// A marker the compiler discards registers nothing, and a method it alone
// marks is listed from the facts as a snapshot keeps them; one that
// a processor of the build reads, one kept in the class file, and an
// outside one still register theirs.
TEST_F(InertMarkersTest, AMarkerTheCompilerDiscardsRegistersNothing) {
  Write("src/Marker.java", "@Retention(RetentionPolicy.SOURCE)\npublic @interface Marker {}\n");
  // Checked has the same retention as Marker and differs only in being named by a processor. The
  // hit is the string "acme.Checked"; the class name CheckedProcessor does not count, as the name
  // runs on there.
  Write("src/Checked.java", "@Retention(RetentionPolicy.SOURCE)\npublic @interface Checked {}\n");
  Write("src/CheckedProcessor.java", "@SupportedAnnotationTypes(\"acme.Checked\")\nclass CheckedProcessor {}\n");
  Write("src/UsesJava7.java", "@Retention(RetentionPolicy.CLASS)\npublic @interface UsesJava7 {}\n");
  Write("src/Hint.kt", "@Retention(AnnotationRetention.SOURCE)\nannotation class Hint\n");
  Write("src/Reader.java", "class Reader {\n  @Marker void stale() {}\n  @Checked void checked() {}\n}\n");
  facts::Store store;
  // The methods of src/Tasks.kt exist only as facts, with no file written for them: what decides
  // is the annotation on the fact and the type's own declaration.
  store.Add({AnnotationType("src.Marker", "src/Marker.java", "java"),
             AnnotationType("src.Checked", "src/Checked.java", "java"),
             AnnotationType("src.UsesJava7", "src/UsesJava7.java", "java"),
             AnnotationType("src.Hint", "src/Hint.kt", "kotlin"),
             Marked("src.Reader.stale", "src/Reader.java", "java", "Marker"),
             Marked("src.Reader.checked", "src/Reader.java", "java", "Checked"),
             Marked("src.Reader.sevenOnly", "src/Reader.java", "java", "UsesJava7"),
             Marked("src.Tasks.hinted", "src/Tasks.kt", "kotlin", "Hint"),
             Marked("src.Tasks.scheduled", "src/Tasks.kt", "kotlin", "Scheduled")});
  Explainer ex;
  // The empty prefix means that the paths in the facts are already relative to the root.
  const plugin::WalkedSources sources{root_, "app", "", files_, {}};
  ASSERT_TRUE(ex.AnnotateSources(base::Context::background(), store, sources).ok());
  std::vector<std::string> marked;
  for (const facts::Fact& f : store.ByKind("symbol")) {
    if (f.Prop(kInertMarkerPropName) != nullptr) marked.push_back(f.name.str());
  }
  // Checked is missing because a file names it, and UsesJava7 because its retention is CLASS.
  EXPECT_EQ(marked, (std::vector<std::string>{"src.Marker", "src.Hint"}));
  std::vector<std::string> listed;
  for (const Orphan& o : Detect(store)) {
    // Keeping only methods leaves the annotation types themselves out of the comparison.
    if (o.Kind == "method") listed.push_back(o.Name.str());
  }
  // One method for each inert marker is listed. The other three stay registered: Checked is read
  // by a processor, UsesJava7 stays in the class file, and Scheduled is not declared in this
  // repository, so nothing can show it to be inert.
  EXPECT_EQ(listed, (std::vector<std::string>{"src.Reader.stale", "src.Tasks.hinted"}));
}

}  // namespace
}  // namespace tarvo::orphans
