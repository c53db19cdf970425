// A syntax error costs at most the declaration it sits in, in every
// tree-sitter extractor: a file of three declarations whose middle one holds
// a line of garbage keeps the first and the third, and so does a class whose
// middle member holds it, the members keeping their class.
#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/damaged_files.h"
#include "internal/base/temp_tree_test.h"
#include "internal/extractors/cppextractor/cpp.h"
#include "internal/extractors/dartextractor/driver.h"
#include "internal/extractors/dotnetextractor/dotnet.h"
#include "internal/extractors/goextractor/go.h"
#include "internal/extractors/javaextractor/java.h"
#include "internal/extractors/kotlinextractor/kotlin.h"
#include "internal/extractors/phpextractor/php.h"
#include "internal/extractors/pythonextractor/python.h"
#include "internal/extractors/rubyextractor/extractor.h"
#include "internal/extractors/rustextractor/rust.h"
#include "internal/extractors/scalaextractor/scala.h"
#include "internal/extractors/swiftextractor/swift.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::bootstrap {
namespace {

// The parentheses close nothing and the two braces are left open. In a language with braces, the
// closing braces that follow in the fixture are then two short, and a parser that merely paired
// them would take the next declarations for part of the broken one. That is the damage the
// extractors have to contain.
constexpr std::string_view kGarbage = "@@@ ))) {{";

// The fixture's text with every "GARBAGE" replaced by the line of garbage,
// or by another line.
std::string WithGarbage(std::string_view text, std::string_view garbage = kGarbage) {
  // The text is copied in runs between markers, with the replacement put where each marker stood.
  // For "a GARBAGE b" the first round appends "a " and the replacement and moves at to 9; the
  // second finds no marker, appends " b" and stops. Inserted text is not searched again, so it may
  // hold anything, the marker included.
  std::string out;
  // A marker at the very end leaves at equal to the size, which ends the loop with nothing left to
  // copy. An empty text does not enter it at all and gives an empty result.
  for (size_t at = 0; at < text.size();) {
    const size_t hit = text.find("GARBAGE", at);
    if (hit == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, hit - at));
    out.append(garbage);
    // Seven is the length of the marker, and the two have to change together. The indentation
    // before the marker and the line break after it are part of the surrounding text and stay,
    // which matters for the Python fixture.
    at = hit + 7;
  }
  return out;
}

// One language's fixture, with the extractor to run on it and the symbols that must survive. The
// file is relative to the repository root; it is both the place the text is written to and the
// only file Extract is given. The character pointers refer to string literals, so copying a case
// does not leave them dangling.
struct Case {
  const char* language;
  std::shared_ptr<plugin::Extractor> extractor;
  const char* file;
  // Holds the marker instead of broken code, so one fixture serves two tests: the first puts in
  // kGarbage, the second an assignment with a very deep expression.
  const char* source;
  // Names the symbols end with: the declarations around the broken one,
  // members written Owner.member.
  std::vector<std::string> kept;
};

// Whether a symbol's name ends with the want, after a separator: "." (the
// JVM languages, Go, Python, TypeScript, Dart), "::" (C++, Rust, PHP) or
// "#" (Ruby's instance methods); "." in want stands for any of them.
bool NameEndsWith(std::string_view name, std::string_view want) {
  // The want is tried once for each separator, with all its dots replaced by that one: "C.a" is
  // tried as "C.a", "C::a", "C#a" and "C/a". Inside one try the separators are therefore alike,
  // while the character in front of the match may be any of them. A want written with "::" from
  // the start has no dots and is the same in each round.
  for (const std::string_view sep : {".", "::", "#", "/"}) {
    std::string w(want);
    // The search resumes behind the separator just put in. In the round for "." the replacement is
    // itself a dot, and looking again from the same place would find it without end.
    for (size_t dot = w.find('.'); dot != std::string::npos; dot = w.find('.', dot + sep.size())) {
      w.replace(dot, 1, sep);
    }
    if (name == w) return true;
    // The name has to be longer than the want, or there would be no character in front to look at
    // and the index would wrap around. "N::C::a" against "C::a" has sizes 7 and 4, so index 2, a
    // colon, and matches. "ABC::a" has a B at index 1 and is refused, so a want is not met by a
    // longer identifier that happens to end the same way.
    if (name.size() > w.size() && name.ends_with(w)) {
      const char before = name[name.size() - w.size() - 1];
      if (before == '.' || before == ':' || before == '#' || before == '/') return true;
    }
  }
  return false;
}

// Builds the list anew on each call, extractors included, so the two tests that use it do not
// share an extractor. Within one test an extractor is reused only by the rounds of its own case.
std::vector<Case> Cases() {
  // A function or method with ordinary statements around the marker is itself wanted, such as
  // second, Java's C.b and C#'s A.Second. A method b whose body is nothing but the marker is left
  // out of kept, so an extractor may lose it but not its neighbours a and c. The Java and C#
  // fixtures put their functions inside one class, and the C fixture has functions only.
  return {
      {"TypeScript", std::make_shared<tsextractor::TSExtractor>(), "src/a.ts",
       "function first() {\n  return 1;\n}\n\nfunction second() {\n  const x = 1;\n  GARBAGE\n  return x;\n}\n\n"
       "function third() {\n  return 3;\n}\n\nexport class C {\n  a() {\n    return 1;\n  }\n\n  b() {\n    GARBAGE\n"
       "  }\n\n  c() {\n    return 3;\n  }\n}\n",
       {"first", "second", "third", "C", "C.a", "C.c"}},
      {"Python", std::make_shared<pythonextractor::PythonExtractor>(), "app/a.py",
       "def first():\n    return 1\n\n\ndef second():\n    x = 1\n    GARBAGE\n    return x\n\n\n"
       "def third():\n    return 3\n\n\nclass C:\n    def a(self):\n        return 1\n\n    def b(self):\n"
       "        GARBAGE\n\n    def c(self):\n        return 3\n",
       {"first", "second", "third", "C", "C.a", "C.c"}},
      {"Ruby", std::make_shared<rubyextractor::RubyExtractor>(), "lib/a.rb",
       "def first\n  1\nend\n\ndef second\n  x = 1\n  GARBAGE\n  x\nend\n\ndef third\n  3\nend\n\n"
       "class C\n  def a\n    1\n  end\n\n  def b\n    GARBAGE\n  end\n\n  def c\n    3\n  end\nend\n",
       {"first", "second", "third", "C", "C.a", "C.c"}},
      {"Go", std::make_shared<goextractor::GoExtractor>(), "p/a.go",
       "package p\n\nfunc first() int {\n\treturn 1\n}\n\nfunc second() int {\n\tx := 1\n\tGARBAGE\n\treturn x\n}\n\n"
       "func third() int {\n\treturn 3\n}\n\ntype C struct{}\n\nfunc (c C) a() int {\n\treturn 1\n}\n\n"
       "func (c C) b() {\n\tGARBAGE\n}\n\nfunc (c C) c() int {\n\treturn 3\n}\n",
       {"first", "second", "third", "C", "C.a", "C.c"}},
      {"Java", std::make_shared<javaextractor::JavaExtractor>(), "src/main/java/p/C.java",
       "package p;\n\nclass C {\n    int a() {\n        return 1;\n    }\n\n    int b() {\n        int x = 1;\n"
       "        GARBAGE\n        return x;\n    }\n\n    int c() {\n        return 3;\n    }\n}\n",
       {"C", "C.a", "C.b", "C.c"}},
      {"Kotlin", std::make_shared<kotlinextractor::KotlinExtractor>(), "src/main/kotlin/p/A.kt",
       "package p\n\nfun first(): Int {\n    return 1\n}\n\nfun second(): Int {\n    val x = 1\n    GARBAGE\n"
       "    return x\n}\n\nfun third(): Int {\n    return 3\n}\n\nclass C {\n    fun a() = 1\n\n    fun b() {\n"
       "        GARBAGE\n    }\n\n    fun c() = 3\n}\n",
       {"first", "second", "third", "C", "C.a", "C.c"}},
      {"Scala", std::make_shared<scalaextractor::ScalaExtractor>(), "src/main/scala/p/A.scala",
       "package p\n\nobject O {\n  def first(): Int = {\n    1\n  }\n\n  def second(): Int = {\n    val x = 1\n"
       "    GARBAGE\n    x\n  }\n\n  def third(): Int = {\n    3\n  }\n}\n\nclass C {\n  def a(): Int = 1\n\n"
       "  def b(): Unit = {\n    GARBAGE\n  }\n\n  def c(): Int = 3\n}\n",
       {"O.first", "O.second", "O.third", "C", "C.a", "C.c"}},
      {"Swift", std::make_shared<swiftextractor::SwiftExtractor>(), "Sources/App/A.swift",
       "func first() -> Int {\n    return 1\n}\n\nfunc second() -> Int {\n    let x = 1\n    GARBAGE\n"
       "    return x\n}\n\nfunc third() -> Int {\n    return 3\n}\n\nclass C {\n    func a() -> Int { return 1 }\n\n"
       "    func b() {\n        GARBAGE\n    }\n\n    func c() -> Int { return 3 }\n}\n",
       {"first", "second", "third", "C", "C.a", "C.c"}},
      {"Dart", std::make_shared<dartextractor::DartExtractor>(), "lib/a.dart",
       "int first() {\n  return 1;\n}\n\nint second() {\n  var x = 1;\n  GARBAGE\n  return x;\n}\n\n"
       "int third() {\n  return 3;\n}\n\nclass C {\n  int a() => 1;\n\n  void b() {\n    GARBAGE\n  }\n\n"
       "  int c() => 3;\n}\n",
       {"first", "second", "third", "C", "C.a", "C.c"}},
      {"C#", std::make_shared<dotnetextractor::CSharpExtractor>(), "src/A.cs",
       "namespace N\n{\n    class A\n    {\n        int First()\n        {\n            return 1;\n        }\n\n"
       "        int Second()\n        {\n            int x = 1;\n            GARBAGE\n            return x;\n"
       "        }\n\n        int Third()\n        {\n            return 3;\n        }\n    }\n}\n",
       {"A", "A.First", "A.Second", "A.Third"}},
      {"PHP", std::make_shared<phpextractor::PHPExtractor>(), "src/a.php",
       "<?php\n\nfunction first() {\n    return 1;\n}\n\nfunction second() {\n    $x = 1;\n    GARBAGE\n"
       "    return $x;\n}\n\nfunction third() {\n    return 3;\n}\n\nclass C {\n"
       "    public function a() { return 1; }\n\n    public function b() {\n        GARBAGE\n    }\n\n"
       "    public function c() { return 3; }\n}\n",
       {"first", "second", "third", "C", "C.a", "C.c"}},
      {"C", std::make_shared<cppextractor::CppExtractor>(), "src/a.c",
       "int first(void) {\n    return 1;\n}\n\nint second(void) {\n    int x = 1;\n    GARBAGE\n    return x;\n}\n\n"
       "int third(void) {\n    return 3;\n}\n",
       {"first", "second", "third"}},
      {"C++", std::make_shared<cppextractor::CppExtractor>(), "src/a.cpp",
       "int first() {\n    return 1;\n}\n\nint second() {\n    int x = 1;\n    GARBAGE\n    return x;\n}\n\n"
       "int third() {\n    return 3;\n}\n\nclass C {\npublic:\n    int a() { return 1; }\n\n    void b() {\n"
       "        GARBAGE\n    }\n\n    int c() { return 3; }\n};\n",
       {"first", "second", "third", "C", "C.a", "C.c"}},
      {"Rust", std::make_shared<rustextractor::RustExtractor>(), "src/lib.rs",
       "fn first() -> i32 {\n    1\n}\n\nfn second() -> i32 {\n    let x = 1;\n    GARBAGE\n    x\n}\n\n"
       "fn third() -> i32 {\n    3\n}\n\nstruct C;\n\nimpl C {\n    fn a(&self) -> i32 { 1 }\n\n    fn b(&self) {\n"
       "        GARBAGE\n    }\n\n    fn c(&self) -> i32 { 3 }\n}\n",
       {"first", "second", "third", "C", "C.a", "C.c"}},
  };
}

// Every symbol the case keeps is among the facts.
void ExpectKept(const Case& c, const plugin::FactList& facts) {
  // Collected before the comparison so that a failure can print all the names the extractor did
  // find, which usually shows whether a symbol is gone or has merely lost its owner. Facts of
  // other kinds are left out, so a module or dependency of the same name cannot stand in for a
  // declaration.
  std::vector<std::string> symbols;
  for (const facts::Fact& f : facts) {
    if (f.kind == "symbol") symbols.emplace_back(f.name);
  }
  for (const std::string& want : c.kept) {
    bool found = false;
    for (const std::string& name : symbols) found = found || NameEndsWith(name, want);
    // An expectation and not an assertion, so one run reports all the lost symbols of a case and
    // the caller goes on with its own checks.
    EXPECT_TRUE(found) << want << " is lost; symbols: " << ::testing::PrintToString(symbols);
  }
}

// Each language gets a tree of its own with one broken file. Two things are then required: the
// symbols in kept are among the facts, and the log names the file. The trace puts the language in
// front of a failure, since the symbol names are nearly the same in all the fixtures.
TEST(Containment, AGarbageLineCostsAtMostTheDeclarationItSitsIn) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.language);
    const base::TempTree repo("containment");
    repo.Write(c.file, WithGarbage(c.source));
    ::testing::internal::CaptureStderr();
    // The extraction must succeed as a whole: a syntax error is something to report on the side,
    // not a failed result.
    auto facts = c.extractor->Extract(base::Context(), repo.path(), {c.file});
    // The capture ends before the first assertion, because an assertion that fails returns from
    // the test. GoogleTest allows only one capture of stderr at a time, so leaving with it open
    // would abort the process at the next one.
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Without facts there is no list to look into, so a failure here ends the test and the
    // languages after this one are not tried.
    ASSERT_TRUE(facts.ok());
    ExpectKept(c, *facts);
    // Keeping the symbols is not enough: part of the file was not understood, and the log has to
    // say which file that was. Only the path is looked for, so the wording of the message may
    // change freely.
    EXPECT_NE(log.find(c.file), std::string::npos) << "the file is named among those with syntax errors: " << log;
  }
}

// Hostile depth in every tree-sitter extractor, where the garbage line
// stood: 5,000 nested parentheses (past the nesting the parse reads, so the
// statement is left out and the file reported as read in part) and a sum of
// 20,000 terms (a tree as deep without a bracket but the one around it).
// Every worker thread runs on a 512 KiB stack, so a walk that recursed on
// either would overflow it; every declaration around them is kept.
TEST(Containment, DeepNestingCostsNoDeclarationAroundItAndNoStack) {
  // A line break follows each fortieth parenthesis, at i = 39, 79 and so on up to 4,999. The 5,000
  // openers thus fill 125 lines of 40, the 1 begins the line after them, and the closers are laid
  // out the same way. The breaks among the openers lie inside brackets, where Python does not end
  // a statement.
  std::string parens;
  for (int i = 0; i < 5'000; ++i) parens += i % 40 == 39 ? "(\n" : "(";
  parens += "1";
  for (int i = 0; i < 5'000; ++i) parens += i % 40 == 39 ? ")\n" : ")";
  // Addition groups from the left: 1 + 1 + 1 is (1 + 1) + 1. Each of the 20,000 additions
  // therefore puts one more level on the tree, while the text opens a single parenthesis, so a
  // limit that counts brackets does not catch it and the walk over the tree has to cope with the
  // full depth.
  std::string sum = "(1";
  // A term that wraps leaves its plus sign at the end of the line, first at i = 39. Go and Ruby,
  // where a line break can end a statement, then see that an operand is still to come; for Python
  // the enclosing parenthesis has the same effect.
  for (int i = 0; i < 20'000; ++i) sum += i % 40 == 39 ? " +\n        1" : " + 1";
  sum += ")";
  pthread_attr_t small;
  // This call and its setting counterpart are GNU extensions for the attributes that threads get
  // when they are created without any of their own. The setting holds for the whole process but
  // only for threads started later; those already running, the test's own among them, keep their
  // stacks. It therefore has to be in place before the first extraction.
  ASSERT_EQ(pthread_getattr_default_np(&small), 0);
  // Keeps the default size in force before the test, so that it can be put back after the last
  // case.
  size_t was = 0;
  pthread_attr_getstacksize(&small, &was);
  // 512 shifted left by 10 is 524,288 bytes. This changes only the local attribute object; new
  // threads are affected once the next line has made it the default, which is checked because the
  // test would prove nothing on ordinary stacks.
  pthread_attr_setstacksize(&small, size_t{512} << 10);
  ASSERT_EQ(pthread_setattr_default_np(&small), 0);
  for (const Case& c : Cases()) {
    // Both texts go through each extractor in turn, each in a tree of its own. The same extractor
    // object takes the second text after the first, so the trace names the text as well as the
    // language.
    for (const bool deepParens : {true, false}) {
      SCOPED_TRACE(std::string(c.language) + (deepParens ? ": nested parentheses" : ": a long sum"));
      // PHP variables begin with a dollar sign. A bare y would make the statement wrong for a
      // reason that has nothing to do with its depth.
      const std::string var = std::string(c.language) == "PHP" ? "$y" : "y";
      // Python and Ruby end the statement at the line break. The languages of the C family, Rust
      // and PHP need the semicolon, and Go, Kotlin, Scala and Swift accept it. The comparison goes
      // through std::string because comparing the character pointers would compare addresses.
      const std::string semi = std::string(c.language) == "Python" || std::string(c.language) == "Ruby" ? "" : ";";
      const base::TempTree repo("deep");
      // The assignment takes the marker's place inside second and inside b, so the deep expression
      // sits twice in most fixtures. The string put together here is a temporary that WithGarbage
      // sees through a view; it lives until the whole statement is done, and the result is a
      // string of its own.
      repo.Write(c.file, WithGarbage(c.source, var + " = " + (deepParens ? parens : sum) + semi));
      std::vector<base::DamagedFile> damaged;
      // Has to exist before Extract runs in order to gather the files that it reports. It is
      // declared after the vector it was given, so it is destroyed first and does not outlive it.
      base::CollectDamagedFiles collect(damaged);
      ::testing::internal::CaptureStderr();
      // Returning at all is part of the check: a walk that ran out of stack would kill the process
      // instead of failing an expectation. What goes to stderr is caught and dropped, since the
      // report is read from damaged here.
      auto facts = c.extractor->Extract(base::Context(), repo.path(), {c.file});
      ::testing::internal::GetCapturedStderr();
      ASSERT_TRUE(facts.ok());
      // The list is the same as for the garbage line, so second has to survive although the
      // statement in its middle may be missing.
      ExpectKept(c, *facts);
      // Only the parentheses must lead to a report. For the sum nothing is required beyond the
      // kept symbols, so this test does not settle whether a file with such a sum counts as
      // damaged.
      if (deepParens) {
        // An assertion, because front() on an empty vector is undefined and the two lines below
        // depend on it.
        ASSERT_FALSE(damaged.empty()) << "the file is reported as read in part";
        EXPECT_EQ(damaged.front().file, c.file);
        // Zero is refused, so the report has to carry the position of the part that was too deep.
        // The exact line is left open, since it differs between the fixtures and depends on the
        // depth at which the reading stops.
        EXPECT_GT(damaged.front().too_deep_line, 0u);
      }
    }
  }
  // The earlier size goes back into the same attribute object and then becomes the default again,
  // so tests that run later in this process start their threads with the stacks they would have
  // had. The object is destroyed last because both calls before still use it.
  pthread_attr_setstacksize(&small, was);
  pthread_setattr_default_np(&small);
  pthread_attr_destroy(&small);
}

// Shapes met in real code that the pinned grammars cannot read (newer
// syntax, macros, idioms the grammar misplaces): each file keeps every
// declaration it holds, members with their owners; calls listed must be
// there and calls named after what the grammar misread must not.
struct ShapeCase {
  // Goes into the trace of a failure. Many cases share an extractor and several share wanted names
  // such as after, so the text names the language and the construct.
  const char* what;
  std::shared_ptr<plugin::Extractor> extractor;
  // Relative to the repository root. A name that ends with .h also makes the test add a small C
  // source next to it.
  const char* file;
  const char* source;
  // Matched by NameEndsWith, so outer namespaces and packages may be left off: "spirit::attribute"
  // is met by a symbol that has boost in front. The C and C++ cases write "::" themselves, for
  // struct members too, and the other languages use dots. An empty list is allowed, as in the
  // TypeScript case, which is about imports only.
  std::vector<std::string> kept;
  // The initializers here and below let a case stop after the last list it needs. A case that
  // needs a later list writes {} for those in between, as the Dart case does for calls to reach
  // noCalls.
  std::vector<std::pair<std::string, std::string>> calls = {};  // symbol, call target
  // Compared as whole targets, unlike calls: "all" forbids a call of the bare name but says
  // nothing about one that is qualified with a type.
  std::vector<std::string> noCalls = {};
  // Compared as whole targets as well, after relative paths have been resolved. In
  // src/fp/eachDayOfInterval.d.ts, "./types.js" is src/fp/types.js and "../fp.js" is src/fp.js.
  std::vector<std::string> imports = {};  // targets of the file's dependency facts
};

// An inspection of a real Kotlin code base: the anonymous function with an
// untyped parameter does not parse, and error recovery then lexes strings
// out of step ('Sequence' in a string) until the end of the file.
constexpr const char* kChainInspection = R"kt(package p

class ConvertCallChainIntoSequenceInspection : AbstractKotlinInspection() {

    private val defaultCallChainLength = 5

    private var callChainLength = defaultCallChainLength

    var callChainLengthText = defaultCallChainLength.toString()
        set(value) {
            field = value
            callChainLength = value.toIntOrNull() ?: defaultCallChainLength
        }

    override fun buildVisitor(holder: ProblemsHolder, isOnTheFly: Boolean) =
        qualifiedExpressionVisitor(fun(expression) {
            val (qualified, firstCall, callChainLength) = expression.findCallChain() ?: return
            val rangeInElement = firstCall.calleeExpression?.textRange?.shiftRight(-qualified.startOffset) ?: return
            val highlightType = if (callChainLength >= this.callChainLength)
                ProblemHighlightType.GENERIC_ERROR_OR_WARNING
            else
                ProblemHighlightType.INFORMATION

            holder.registerProblemWithoutOfflineInformation(
                qualified,
                "Call chain on collection could be converted into 'Sequence' to improve performance",
                isOnTheFly,
                highlightType,
                rangeInElement,
                ConvertCallChainIntoSequenceFix()
            )
        })

    override fun createOptionsPanel(): JPanel = OptionsPanel(this)

    private class OptionsPanel(owner: ConvertCallChainIntoSequenceInspection) : JPanel() {
        init {
            layout = BorderLayout()
            val regexField = EditorTextField(owner.callChainLengthText).apply { setOneLineMode(true) }
            regexField.document.addDocumentListener(object : DocumentListener {
                override fun documentChanged(e: DocumentEvent) {
                    owner.callChainLengthText = regexField.text
                }
            })
            val labeledComponent = LabeledComponent.create(regexField, "Call chain length to transform:", BorderLayout.WEST)
            add(labeledComponent, BorderLayout.NORTH)
        }
    }
}

private class ConvertCallChainIntoSequenceFix : LocalQuickFix {
    override fun getName() = "Convert call chain into 'Sequence'"

    override fun getFamilyName() = name

    override fun applyFix(project: Project, descriptor: ProblemDescriptor) {
        val expression = descriptor.psiElement as? KtQualifiedExpression ?: return
        val context = expression.analyze(BodyResolveMode.PARTIAL)
        val calls = expression.collectCallExpression(context).reversed()
        val firstCall = calls.firstOrNull() ?: return
        val lastCall = calls.lastOrNull() ?: return
        val first = firstCall.getQualifiedExpressionForSelector() ?: firstCall
        val last = lastCall.getQualifiedExpressionForSelector() ?: return
        val endWithTermination = lastCall.isTermination(context)

        val psiFactory = KtPsiFactory(expression)
        val dot = buildString {
            if (first is KtQualifiedExpression
                && first.receiverExpression.siblings().filterIsInstance<PsiWhiteSpace>().any { it.textContains('\n') }
            ) append("\n")
            if (first is KtSafeQualifiedExpression) append("?")
            append(".")
        }

        val firstCommentSaver = CommentSaver(first)
        val firstReplaced = first.replaced(
            psiFactory.buildExpression {
                if (first is KtQualifiedExpression) {
                    appendExpression(first.receiverExpression)
                    appendFixedText(dot)
                }
                appendExpression(psiFactory.createExpression("asSequence()"))
                appendFixedText(dot)
                appendExpression(firstCall)
            }
        )
        firstCommentSaver.restore(firstReplaced)

        if (!endWithTermination) {
            val lastCommentSaver = CommentSaver(last)
            val lastReplaced = last.replace(
                psiFactory.buildExpression {
                    appendExpression(last)
                    appendFixedText(dot)
                    appendExpression(psiFactory.createExpression("toList()"))
                }
            )
            lastCommentSaver.restore(lastReplaced)
        }
    }
}

private data class CallChain(
    val qualified: KtQualifiedExpression,
    val firstCall: KtCallExpression,
    val callChainLength: Int
)

private val transformations = listOf(
    "zipWithNext"
).associate { it to FqName("kotlin.collections.$it") }

)kt";

// Builds the table that RealCodeShapesKeepEveryDeclaration runs. A new shape is one more entry
// here and needs no change in the test, provided its expectations fit the four lists. These
// sources are written to disk as they stand, since the constructs themselves are the trouble and
// no marker is replaced in them.
std::vector<ShapeCase> ShapeCases() {
  // One Kotlin extractor serves all the Kotlin cases. Several of these shapes can be read in two
  // ways: the line that begins get("/users") after a delegated local looks like the getter of a
  // property, and the private set after a semicolon belongs to the property before it. The
  // declarations behind such a line are wanted as well, with their class in front, so that a body
  // that ends too early is noticed.
  const auto kotlin = std::make_shared<kotlinextractor::KotlinExtractor>();
  // Two Scala cases also list calls. In Users, the names UserRepo and ExecutionContext occur only
  // in the parameter lists behind the annotation, so the targets UserRepo.all and
  // ExecutionContext.run can come out only if both lists were read and repo and ec were traced to
  // their types. Finding the class alone would not show that.
  const auto scala = std::make_shared<scalaextractor::ScalaExtractor>();
  // The test functions named by raw identifiers are wanted without their backquotes but with
  // spaces and parentheses as written, as in "WorkletsTests.install fails (not a crash)". In
  // Loader.load, the call of use sits in the body under the tried and awaited condition, so it
  // shows that this body was read too.
  const auto swift = std::make_shared<swiftextractor::SwiftExtractor>();
  // The Dart case has both kinds of expectation. The external fields must appear under their
  // class, as Point.x and Point.y, and the shorthands .center, .start and .all(8) must not turn
  // into calls of center, start and all, names that are not declared anywhere in the fixture.
  const auto dart = std::make_shared<dartextractor::DartExtractor>();
  // Reads the cases marked C as well as those marked C++. Where a conditional splits a
  // declaration, names from both branches may be wanted: struct stat must have st_atim from the
  // first branch and st_atime from the #else branch. Macros such as FMT_CONSTEXPR or __BEGIN_DECLS
  // are not defined in the fixtures, so they have to be recognised by their place in the text.
  const auto cpp = std::make_shared<cppextractor::CppExtractor>();
  // Entries are filled in the order of the fields of ShapeCase. Many fixtures end with a plain
  // declaration such as after, last or Later.m, which has nothing unusual about it: it is there to
  // be lost if the trouble spreads beyond its construct to the end of the file.
  return {
      {"TypeScript: type arguments after an import type's member", std::make_shared<tsextractor::TSExtractor>(),
       "src/fp/eachDayOfInterval.d.ts",
       "export declare const eachDayOfInterval: import(\"./types.js\").FPFn1<\n  Date[],\n"
       "  import(\"../fp.js\").Interval<Date>\n>;\n",
       {},
       {},
       {},
       {"src/fp/types.js", "src/fp.js"}},
      {"Kotlin: annotations, then a modifier, then fun", kotlin, "src/main/kotlin/p/Preview.kt",
       "package p\n\n@Preview\n@Composable\nprivate fun FooPreview() {\n    Foo()\n}\n\n@Preview\n@Composable\n"
       "internal fun BarPreview() {\n    Bar()\n}\n\nfun after() {}\n",
       {"FooPreview", "BarPreview", "after"}},
      {"Kotlin: a delegated local, then a call that begins get(", kotlin, "src/main/kotlin/p/Routes.kt",
       "package p\n\nfun Route.userRoutes() {\n    val service: UserService by inject()\n    get(\"/users\") {\n"
       "        call.respond(service.all())\n    }\n}\n\nfun other() {}\n\nclass Later {\n    fun m() {}\n}\n",
       {"userRoutes", "other", "Later", "Later.m"}},
      {"Kotlin: an explicit backing field", kotlin, "src/main/kotlin/p/Field.kt",
       "package p\n\nclass Vm {\n    val state: StateFlow<Int>\n        field = MutableStateFlow(0)\n\n"
       "    fun inc() {}\n}\n\nfun after() {}\n",
       {"Vm", "Vm.inc", "after"}},
      {"Kotlin: an annotation with a named argument before constructor", kotlin, "src/main/kotlin/p/Ctor.kt",
       "package p\n\nclass Foo\n@Inject(name = \"x\")\nconstructor(private val a: A) {\n    fun bar() {}\n}\n\n"
       "fun after() {}\n",
       {"Foo", "Foo.bar", "after"}},
      {"Kotlin: a property line the grammar cannot end, before functions whose strings hold templates", kotlin,
       "src/main/kotlin/p/Ctx.kt",
       "package p\n\nclass Ctx(val n: Node) {\n    val a = listOf<Int>()\n    var ok: Boolean = true; private set\n\n"
       "    init {\n        check(a.isEmpty()) { \"bad at ${n.index}\" }\n    }\n\n    private fun visit(x: Node) {\n"
       "        check(x.ok) { \"${x.index}: bad\" }\n    }\n\n    private fun other(x: Node) {\n"
       "        check(x.ok) { \"${x.index}: worse\" }\n    }\n\n    fun last() = n\n}\n",
       {"Ctx", "Ctx.visit", "Ctx.other", "Ctx.last"}},
      {"Kotlin: one annotation with arguments, then modifiers, on a declaration's line", kotlin,
       "src/main/kotlin/p/Aliases.kt",
       "package p\n\n@SinceKotlin(\"1.1\") public actual fun f1() = 1\n@SinceKotlin(\"1.1\") public actual class C1\n"
       "@SinceKotlin(\"1.1\") public val v1 = 1\n@SinceKotlin(\"1.1\") @Suppress(\"x\") public actual typealias E2 = "
       "java.lang.Error\n@SinceKotlin(\"1.1\") public actual typealias E3 = java.lang.Exception\n\nfun after() = 1\n",
       {"f1", "C1", "v1", "E2", "E3", "after"}},
      {"Kotlin: a primary constructor, or its annotations, on the line after the class name", kotlin, "src/main/kotlin/p/Config.kt",
       "package p\n\nabstract class Config\n(\n        val project: Project?,\n        private val name: String\n)"
       " : Description() {\n    override fun kinds(): Set<Kind> = setOf()\n\n    fun finish(m: Module) {\n"
       "        println(\"done ${m.name}\")\n    }\n}\n\nclass Later\n(val a: Int) {\n    fun m() = a\n}\n\n"
       "public actual class Regex\n@PublishedApi\ninternal constructor(private val p: Pattern) : Serializable {\n"
       "    public actual constructor(s: String) : this(Pattern.compile(s))\n"
       "    fun matches(i: CharSequence): Boolean = p.matcher(i).matches()\n"
       "    override fun toString(): String = \"${p}\"\n}\n",
       {"Config", "Config.kinds", "Config.finish", "Later", "Later.m", "Regex", "Regex.matches", "Regex.toString"}},
      {"Kotlin: comments inside the error before the line that broke it", kotlin, "src/main/kotlin/p/Builder.kt",
       "package p\n\nclass Builder(val c: C) {\n    private var name: String? = null\n    fun name(v: String?) =\n"
       "        apply { name = v }\n\n    // the output directory is a hack to tell whether a class is from the same"
       " module\n    // during partial compilation\n    private var out: File? = null\n    fun out(v: File?) =\n"
       "        apply { out = v }\n\n    var resolver: Resolver = Resolver(c); private set\n"
       "    fun resolver(v: Resolver) =\n        apply { resolver = v }\n\n    fun build() = State(name, out)\n}\n\n"
       "fun last() = 2\n",
       {"Builder", "Builder.name", "Builder.out", "Builder.resolver", "Builder.build", "last"}},
      {"Kotlin: an anonymous function with an untyped parameter in a class the rest of the file breaks", kotlin,
       "src/main/kotlin/p/ChainInspection.kt", kChainInspection,
       {"ConvertCallChainIntoSequenceInspection", "ConvertCallChainIntoSequenceInspection.buildVisitor",
        "ConvertCallChainIntoSequenceInspection.createOptionsPanel", "ConvertCallChainIntoSequenceInspection.OptionsPanel",
        "ConvertCallChainIntoSequenceFix.getName", "ConvertCallChainIntoSequenceFix.getFamilyName",
        "ConvertCallChainIntoSequenceFix.applyFix", "CallChain"}},
      {"Scala: a braced lambda whose parameter has a generic type", scala, "src/main/scala/p/Home.scala",
       "package p\n\nclass HomeController @Inject()(cc: ControllerComponents) extends AbstractController(cc) {\n"
       "  def index() = Action.async { implicit request: Request[AnyContent] =>\n    Future.successful(Ok(\"x\"))\n"
       "  }\n\n  def other() = Action { Ok(\"y\") }\n\n  def third(): Int = 3\n}\n",
       {"HomeController", "HomeController.index", "HomeController.other", "HomeController.third"},
       {{"HomeController.index", "Future.successful"}}},
      {"Scala: class parameters and an implicit list after a constructor annotation", scala,
       "src/main/scala/p/Users.scala",
       "package p\n\nclass Users @Inject() (repo: UserRepo, cc: ControllerComponents)(implicit ec: ExecutionContext)"
       " extends AbstractController(cc) {\n  def list() = Action {\n    repo.all()\n    ec.run()\n    Ok(\"\")\n  }\n}\n",
       {"Users", "Users.list"},
       {{"Users.list", "UserRepo.all"}, {"Users.list", "ExecutionContext.run"}}},
      {"Scala: procedure syntax before an abstract def", scala, "src/main/scala/p/V.scala",
       "package p\n\ntrait V {\n  def validate(p: P)\n  def check(q: Q): Boolean\n  def last(): Int\n}\n",
       {"V", "V.validate", "V.check", "V.last"}},
      {"Scala: a self type before an empty body, then case classes", scala, "src/main/scala/p/Msg.scala",
       "package p\n\nsealed trait Message extends Serializable\n\nsealed trait Marker { self: Message => }\n"
       "\ncase class Hot(code: ActorRef => Actor.Receive, discardOld: Boolean = true)\n  extends Marker with"
       " Message {\n\n  def this(code: akka.japi.Function[ActorRef, Procedure[Any]], discardOld: Boolean) =\n"
       "    this((self: ActorRef) => {\n      val behavior = code(self)\n      val result: Actor.Receive = {"
       " case msg => behavior(msg) }\n      result\n    }, discardOld)\n\n  def this(code: akka.japi.Functio"
       "n[ActorRef, Procedure[Any]]) = this(code, true)\n}\n\ncase object RevertHot extends Marker with Mess"
       "age\n\ncase class Restart(reason: Throwable) extends Marker with Message\n\ncase class Exit(dead: Ac"
       "torRef, killer: Throwable) extends Marker with Message\n\ncase class Link(child: ActorRef) extends M"
       "arker with Message\n",
       {"Message", "Marker", "Hot", "RevertHot", "Restart", "Exit", "Link"}},
      {"Swift: nonisolated(unsafe), a type alias on & lines, a tried and awaited condition", swift,
       "Sources/App/Shapes.swift",
       "nonisolated(unsafe) var shared = Cache()\n\nstruct Deps {\n    typealias All = HasA\n        & HasB\n"
       "        & HasC\n    func a() {}\n    func b() {}\n}\n\nfinal class Loader {\n    func load() async {\n"
       "        if let x: Item = try? await fetch() {\n            use(x)\n        }\n    }\n\n    func m1() {}\n"
       "    func m2() {}\n}\n\nfunc after() {}\n",
       {"shared", "Deps", "Deps.All", "Deps.a", "Deps.b", "Loader", "Loader.load", "Loader.m1", "Loader.m2", "after"},
       {{"Loader.load", "use"}}},
      {"Swift: test functions named by raw identifiers", swift, "Tests/AppTests/WorkletsTests.swift",
       "import Testing\n\n@Suite(\"Worklets\", .serialized)\n@MainActor\nstruct WorkletsTests {\n  @Test\n"
       "  func `converting a worklet reports that worklets are missing`() throws {\n    let ctx = Context()\n"
       "    #expect(throws: Missing.self) { try ctx.convert() }\n  }\n\n  @Test\n  func `install fails (not a crash)`()"
       " {\n    let x = 1\n  }\n\n  func helper() -> Int { 1 }\n}\n",
       {"WorkletsTests", "WorkletsTests.helper", "WorkletsTests.install fails (not a crash)",
        "WorkletsTests.converting a worklet reports that worklets are missing"}},
      {"Dart: dot shorthands and external fields", dart, "lib/shorthand.dart",
       "import 'package:flutter/material.dart';\n\nclass Title extends StatelessWidget {\n"
       "  Widget build(BuildContext context) {\n    return Text('x', textAlign: .center);\n  }\n\n"
       "  void other() {}\n}\n\nclass Col {\n  Widget build() => Column(mainAxisAlignment: .start, padding: "
       ".all(8), children: []);\n}\n\nfinal class Point extends Struct {\n  @Int32()\n  external int x;\n\n"
       "  @Int32()\n  external int y;\n}\n\nvoid after() {}\n",
       {"Title", "Title.build", "Title.other", "Col", "Col.build", "Point", "Point.x", "Point.y", "after"},
       {},
       {"all", "center", "start"}},
      {"C#: an extension block", std::make_shared<dotnetextractor::CSharpExtractor>(), "src/Ext.cs",
       "namespace N\n{\n    public static class Ext\n    {\n        extension(HttpContext c)\n        {\n"
       "            public Guid GetId() { return Guid.Empty; }\n\n            public string Name => \"x\";\n"
       "        }\n\n        public static void After() { }\n    }\n}\n",
       {"Ext", "Ext.GetId", "Ext.Name", "Ext.After"}},
      {"Go: new(expr)", std::make_shared<goextractor::GoExtractor>(), "p/m.go",
       "package p\n\nimport \"time\"\n\ntype M struct{ mark *time.Time }\n\nfunc (m *M) Mark() {\n"
       "\tm.mark = new(time.Now())\n}\n\nfunc After() {}\n",
       {"M", "M.Mark", "After"}},
      {"C++: lone macro lines in a class body", cpp, "src/tab.hpp",
       "#pragma once\n#include <memory>\n\nnamespace ui {\n\nclass TabPrivate;\nclass Tab : public QTabWidget {\n"
       "  Q_OBJECT\n\nprotected:\n  DECLARE_PRIVATE(TabPrivate)\n\n  std::unique_ptr<TabPrivate> const p_ptr;\n\n"
       "public:\n  virtual void setClose(bool close);\n  virtual bool close() const;\n};\n\n}\n",
       {"ui::Tab", "ui::Tab::p_ptr", "ui::Tab::setClose", "ui::Tab::close"}},
      {"C++: a namespace macro, a macro before a constructor, a directive in a class head, a returned reference",
       cpp, "src/args.h",
       "#include \"core.h\"\n\nFMT_BEGIN_NAMESPACE\n\nnamespace detail {\n\n"
       "template <typename T> const T& unwrap(const T& v) { return v; }\n\n"
       "class arg_list {\n  template <typename T> struct typed_node {\n    T value;\n\n"
       "    template <typename Arg>\n    FMT_CONSTEXPR typed_node(const Arg& arg) : value(arg) {}\n  };\n\n"
       " public:\n  template <typename T> const T& push(const T& arg) { return arg; }\n};\n}  // namespace detail\n\n"
       "template <typename Context>\nclass arg_store\n#if FMT_GCC_VERSION && FMT_GCC_VERSION < 409\n"
       "    : public basic_args<Context>\n#endif\n{\n public:\n  constexpr arg_store() = default;\n\n"
       "  void reserve(size_t n) { data_.reserve(n); }\n};\n\nFMT_END_NAMESPACE\n",
       {"detail::unwrap", "detail::arg_list", "detail::arg_list::typed_node", "detail::arg_list::push", "arg_store",
        "arg_store::reserve"}},
      {"C++: a lone macro call whose arguments run on over lines", cpp, "src/gtest-like.h",
       "#include \"port.h\"\n\nMSC_WARNINGS_PUSH_(4251 \\\n/* class A needs a dll-interface */)\n\n"
       "GTEST_DISABLE_MSC_WARNINGS_PUSH_(\n    4251 MAYBE_5046_ /* class A needs to have dll-interface to be used by\n"
       "                              clients of class B */\n"
       "    /* Symbol involving type with internal linkage not defined */)\n\nnamespace testing {\n\n"
       "class Matcher {\n public:\n  bool Matches(int x) const;\n};\n\n"
       "template <typename T>\nbool Value(const T& value) { return true; }\n\n}  // namespace testing\n\n"
       "GTEST_DISABLE_MSC_WARNINGS_POP_()\n",
       {"testing::Matcher", "testing::Matcher::Matches", "testing::Value"}},
      {"C: conditionals that split a declaration and an initializer", cpp, "src/init.c",
       "static const char version[] = VERSION;\n\n#ifdef SHARED\nstatic\n#else\nextern\n#endif\n"
       "void set_robust (struct pthread *);\n\nstatic size_t sizes[] =\n{\n#if defined(HASH_MAP_BUCKETS)\n"
       "  HASH_MAP_BUCKETS\n#else\n  3, 13, 23, 53\n#endif\n};\n\nstruct table {\n  int size;\n};\n\n"
       "int table_size(struct table *t) { return t->size; }\n",
       {"version", "set_robust", "sizes", "table", "table_size"}},
      {"C++: a base clause written in both branches of a conditional, attribute macros in a row, after a "
       "template head and after inline",
       cpp, "src/DenseBase.h",
       "namespace Eigen {\n\ntemplate<typename Derived> class DenseBase\n#ifndef EIGEN_PARSED_BY_DOXYGEN\n"
       "  : public DenseCoeffsBase<Derived, internal::accessors_level<Derived>::value>\n#else\n"
       "  : public DenseCoeffsBase<Derived,DirectWriteAccessors>\n#endif // not EIGEN_PARSED_BY_DOXYGEN\n{\n"
       "  public:\n    EIGEN_DEVICE_FUNC EIGEN_CONSTEXPR\n    inline Index nonZeros() const { return size(); }\n\n"
       "    template<typename CustomNullaryOp> EIGEN_DEVICE_FUNC\n"
       "    static const CwiseNullaryOp<CustomNullaryOp, PlainObject>\n"
       "    NullaryExpr(Index rows, Index cols, const CustomNullaryOp& func);\n\n"
       "    template<typename ThenDerived>\n    inline EIGEN_DEVICE_FUNC const Select<Derived,ThenDerived>\n"
       "    select(const DenseBase<ThenDerived>& thenMatrix) const;\n\n"
       "    EIGEN_DEVICE_FUNC void resize(Index newSize);\n};\n\n}  // namespace Eigen\n",
       {"Eigen::DenseBase", "Eigen::DenseBase::nonZeros", "Eigen::DenseBase::NullaryExpr", "Eigen::DenseBase::select",
        "Eigen::DenseBase::resize"}},
      {"C: members under a conditional after code lines that end in comments", cpp, "src/struct_stat.h",
       "struct stat\n  {\n    __dev_t st_dev;\t\t/* Device.  */\n"
       "    __field64(__ino_t, __ino64_t, st_ino);  /* File serial number. */\n#ifdef __USE_XOPEN2K8\n"
       "    /* Nanosecond resolution timestamps, equivalent to\n       'struct timespec'.  */\n"
       "    struct timespec st_atim;\t\t/* Time of last access.  */\n#else\n"
       "    __time_t st_atime;\t\t\t/* Time of last access.  */\n#endif\n    int __glibc_reserved[2];\n  };\n\n"
       "extern int stat_file (const char *path, struct stat *buf);\n",
       {"stat::st_dev", "stat::st_atim", "stat::st_atime", "stat::__glibc_reserved", "stat_file"}},
      {"C++: a conditional inside a constructor's initializer list and in a class head", cpp, "src/core.h",
       "template <typename Context, typename... Args>\nclass format_arg_store\n"
       "#if FMT_GCC_VERSION && FMT_GCC_VERSION < 409\n"
       "    // Workaround a GCC template argument substitution bug.\n"
       "    : public basic_format_args<Context>\n#endif\n{\n public:\n  template <typename... T>\n"
       "  format_arg_store(T&&... args)\n      :\n#if FMT_GCC_VERSION && FMT_GCC_VERSION < 409\n"
       "        basic_format_args<Context>(*this),\n#endif\n        data_{args...} {\n  }\n  int data_;\n"
       "};\n\nenum class presentation_type : unsigned char { none, dec };\n\nstruct auto_id {};\n\n",
       {"format_arg_store", "format_arg_store::format_arg_store", "format_arg_store::data_", "presentation_type",
        "auto_id"}},
      {"C: an include guard around a conditional whose #else branch ends with a declarations macro, a form "
       "feed before a directive",
       cpp, "src/fmtstream.h",
       "#ifndef _FS_H\n#define _FS_H\n\n#include <stdio.h>\n\n#ifdef USE_LINEWRAP\ntypedef FILE *fs_t;\n#else\n"
       "struct fs\n{\n  FILE *stream;\n};\ntypedef struct fs *fs_t;\n\n__BEGIN_DECLS\n\n"
       "extern fs_t fs_open (int __fd);\n\f\n#ifdef __OPTIMIZE__\nARGP_FS_EI size_t\n"
       "fs_write (fs_t __fs, const char *__str)\n{\n  return 0;\n}\n#endif\n\n__END_DECLS\n\n#endif\n\n#endif\n",
       {"fs_t", "fs", "fs::stream", "fs_open", "fs_write"}},
      {"C: an include guard closed after a declarations macro", cpp, "src/yp.h",
       "#ifndef YP_H\n#define YP_H\n\n#include <rpc/rpc.h>\n\ntypedef char *domainname;\n\n"
       "typedef struct {\n  u_int keydat_len;\n  char *keydat_val;\n} keydat;\n\n__BEGIN_DECLS\n\n"
       "extern bool_t xdr_domainname (XDR *, domainname*);\nextern bool_t xdr_keydat (XDR *, keydat*);\n\n"
       "__END_DECLS\n\n#endif /* !YP_H */\n",
       {"domainname", "keydat", "xdr_domainname", "xdr_keydat"}},
      {"C: attribute macros before the name and after the parameters", cpp, "src/multi.h",
       "#ifndef MULTI_H\n#define MULTI_H\n\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n\ntypedef void CURLM;\n\n"
       "CURL_EXTERN int CURL_DEPRECATED(7.19.5, \"Use curl_multi_poll\") curl_multi_socket(CURLM *m, int s);\n\n"
       "CURL_EXTERN int curl_mprintf(const char *format, ...) CURL_TEMP_PRINTF(1, 2);\n\n"
       "#if defined(__STDC__) && \\\n    !defined(CURL_NO_OLDIES)\ntypedef int curl_old;\n#endif\n\n"
       "CURL_EXTERN CURLM *curl_multi_init(void);\n\n#ifdef __cplusplus\n}\n#endif\n\n#endif\n",
       {"CURLM", "curl_multi_socket", "curl_mprintf", "curl_old", "curl_multi_init"}},
      {"C++: conditionals inside a template argument list", cpp, "src/tuples.hpp",
       "namespace phoenix {\n\nstruct nil_t {};\n\ntemplate <typename A>\nstruct tuple<A, nil_t, nil_t,\n"
       "#if PHOENIX_LIMIT > 3\n    nil_t, nil_t, nil_t,\n#if PHOENIX_LIMIT > 6\n    nil_t, nil_t, nil_t,\n#endif\n#endif\n"
       "    nil_t   //  Unused\n>\n:   public tuple_base<tuple<A> > {\n\n    typedef A a_type;\n\n    tuple() {}\n\n"
       "    A a;\n};\n\ntemplate <typename T>\nstruct function_ptr_action<T,\n#if PHOENIX_LIMIT > 3\n    nil_t,\n#endif\n"
       "    nil_t\n> {\n    typedef T result_type;\n};\n\nint after(int x);\n\n}  // namespace phoenix\n",
       {"phoenix::tuple", "phoenix::tuple::a_type", "phoenix::tuple::tuple", "phoenix::tuple::a",
        "phoenix::function_ptr_action::result_type", "phoenix::after"}},
      {"C++: a macro alone in a body of one line", cpp, "src/char_class.hpp",
       "#include \"is_spirit_tag.hpp\"\n\nnamespace spirit { namespace tag\n{\n    struct char_ { BOOST_SPIRIT_IS_TAG() };\n"
       "    struct string { BOOST_SPIRIT_IS_TAG() };\n    struct alnum { SPIRIT_TAG TAG_OF(alnum) };\n}}\n\n"
       "namespace spirit { namespace char_class\n{\n    template <typename CharEncoding>\n    struct classify\n    {\n"
       "        typedef typename CharEncoding::classify_type char_type;\n    };\n}}\n",
       {"spirit::tag::char_", "spirit::tag::string", "spirit::tag::alnum", "spirit::char_class::classify",
        "spirit::char_class::classify::char_type"}},
      {"C++: attribute macros after a function's parameters, a conditional inside an initializer list", cpp,
       "src/buffer.hpp",
       "namespace boost {\nnamespace asio {\n\nclass mutable_buffer\n{\npublic:\n  mutable_buffer() BOOST_ASIO_NOEXCEPT\n"
       "    : data_(0),\n      size_(0)\n  {\n  }\n\n  void* data() const BOOST_ASIO_NOEXCEPT\n  {\n    return data_;\n  }\n\n"
       "  mutable_buffer(const mutable_buffer&) BOOST_ASIO_DELETED;\n\nprivate:\n  void* data_;\n  std::size_t size_;\n};\n\n"
       "class const_buffer\n{\npublic:\n  const_buffer(const mutable_buffer& b) BOOST_ASIO_NOEXCEPT\n"
       "    : data_(b.data()),\n      size_(b.size())\n#if defined(BOOST_ASIO_ENABLE_BUFFER_DEBUGGING)\n"
       "      , debug_check_(b.get_debug_check())\n#endif // BOOST_ASIO_ENABLE_BUFFER_DEBUGGING\n  {\n  }\n\n"
       "  std::size_t size() const BOOST_ASIO_NOEXCEPT\n  {\n    return size_;\n  }\n\nprivate:\n  std::size_t size_;\n};\n\n"
       "inline const_buffer operator+(const const_buffer& b,\n    std::size_t n) BOOST_ASIO_NOEXCEPT\n{\n  return b;\n}\n\n"
       "} // namespace asio\n} // namespace boost\n",
       {"boost::asio::mutable_buffer::mutable_buffer", "boost::asio::mutable_buffer::data",
        "boost::asio::mutable_buffer::size_", "boost::asio::const_buffer::const_buffer", "boost::asio::const_buffer::size",
        "boost::asio::const_buffer::size_", "boost::asio::operator+"}},
      {"C++: called macros that stand for parameters' types", cpp, "src/coro.hpp",
       "namespace boost {\nnamespace detail {\n\nstruct coro_cancellation_source\n{\n"
       "  cancellation_slot slot;\n  cancellation_state state;\n  bool throw_if_cancelled_ = true;\n\n"
       "  void reset_cancellation_state()\n  {\n    state = cancellation_state(slot);\n  }\n\n"
       "  template <typename Filter>\n  void reset_cancellation_state(BOOST_ASIO_MOVE_ARG(Filter) filter)\n"
       "  {\n    state = cancellation_state(slot, BOOST_ASIO_MOVE_CAST(Filter)(filter));\n  }\n\n"
       "  template <typename InFilter, typename OutFilter>\n"
       "  void reset_cancellation_state(BOOST_ASIO_MOVE_ARG(InFilter) in_filter,\n"
       "      BOOST_ASIO_MOVE_ARG(OutFilter) out_filter)\n  {\n    state = cancellation_state(slot,\n"
       "        BOOST_ASIO_MOVE_CAST(InFilter)(in_filter),\n"
       "        BOOST_ASIO_MOVE_CAST(OutFilter)(out_filter));\n  }\n\n  template <typename Token>\n  auto async_resume(BOOST_ASIO_MOVE_ARG(Token) token\n      BOOST_ASIO_DEFAULT_COMPLETION_TOKEN(Executor), int n);\n\n  bool throw_if_cancelled() const\n"
       "  {\n    return throw_if_cancelled_;\n  }\n\n  void throw_if_cancelled(bool value)\n  {\n"
       "    throw_if_cancelled_ = value;\n  }\n};\n\n\n} // namespace detail\n\nstruct coro_error\n{\n"
       "  static int invalid();\n};\n\n} // namespace boost\n",
       {"boost::detail::coro_cancellation_source::reset_cancellation_state",
        "boost::detail::coro_cancellation_source::async_resume",
        "boost::detail::coro_cancellation_source::throw_if_cancelled", "boost::detail::coro_cancellation_source::state",
        "boost::coro_error::invalid"}},
      {"C++: an attribute with arguments under a conditional before a member", cpp, "src/basic_file.hpp",
       "template <typename Executor>\nclass basic_file\n  : public file_base\n{\npublic:\n  typedef Executor executor_type;\n\n"
       "  void close()\n  {\n  }\n\n  /// Release ownership of the underlying native file.\n"
       "#if defined(BOOST_ASIO_MSVC) && (BOOST_ASIO_MSVC >= 1400) \\\n  && (!defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0603)\n"
       "  __declspec(deprecated(\"This function always fails with \"\n        \"operation_not_supported when used on Windows \"\n"
       "        \"versions prior to Windows 8.1.\"))\n#endif\n  native_handle_type release()\n  {\n    return s;\n  }\n\n"
       "  native_handle_type native_handle()\n  {\n    return impl_.native_handle();\n  }\n\nprivate:\n  int impl_;\n};\n",
       {"basic_file", "basic_file::executor_type", "basic_file::close", "basic_file::release", "basic_file::native_handle",
        "basic_file::impl_"}},
      {"C++: a macro called as a class body's statement, a long macro call alone at file scope", cpp,
       "src/context.hpp",
       "namespace boost { namespace spirit\n{\n    template <int>\n    struct attribute;\n}}\n\n"
       "BOOST_PHOENIX_DEFINE_CUSTOM_TERMINAL(\n    template <int N>\n  , boost::spirit::attribute<N>\n"
       "  , mpl::false_                 // is not nullary\n  , v2_eval(\n        proto::make<\n"
       "            boost::spirit::attribute<N>()\n        >\n      , proto::call<\n"
       "            functional::env(proto::_state)\n        >\n    )\n)\n\n"
       "namespace boost { namespace spirit\n{\n    template <int N>\n    struct attribute\n    {\n"
       "        template <typename Env>\n        struct result\n        {\n            typedef typename\n"
       "                fusion::result_of::size<attributes_type>::type\n            attributes_size;\n\n"
       "            BOOST_SPIRIT_ASSERT_MSG(\n                (N < attributes_size::value),\n"
       "                index_is_out_of_bounds, ());\n\n            typedef typename\n"
       "                fusion::result_of::at_c<attributes_type, N>::type\n            type;\n        };\n\n"
       "        template <typename Env>\n        typename result<Env>::type\n        eval(Env const& env) const\n"
       "        {\n            return fusion::at_c<N>(env.args());\n        }\n    };\n}}\n",
       {"spirit::attribute", "spirit::attribute::result", "spirit::attribute::result::attributes_size",
        "spirit::attribute::result::type", "spirit::attribute::eval"}},
      {"C++: a block comment in a macro's body continued over lines", cpp, "src/numeric_utils.hpp",
       "namespace boost { namespace spirit { namespace traits\n{\n    template <typename T>\n    struct absolute_value\n"
       "    {\n        typedef T type;\n    };\n\n"
       "#define BOOST_SPIRIT_ABSOLUTE_VALUE(signedtype, unsignedtype)                 \\\n"
       "        template <>                                                           \\\n"
       "        struct absolute_value<signedtype>                                     \\\n"
       "        {                                                                     \\\n"
       "            static unsignedtype call(signedtype n)                            \\\n"
       "            {                                                                 \\\n"
       "                /* implementation is well-defined for one's complement, */    \\\n"
       "                return (n >= 0) ?  static_cast<unsignedtype>(n)               \\\n"
       "                                : -static_cast<unsignedtype>(n);              \\\n"
       "            }                                                                 \\\n"
       "        }                                                                     \\\n"
       "    /**/\n\n    template <typename T>\n    struct is_negative\n    {\n        static bool call(T n)\n"
       "        {\n            return (n < 0) ? true : false;\n        }\n    };\n}}}\n",
       {"spirit::traits::absolute_value", "spirit::traits::absolute_value::type", "spirit::traits::is_negative",
        "spirit::traits::is_negative::call"}},
      {"C++: a macro called as a class body's statement where the error took the class's braces", cpp,
       "src/rule.hpp",
       "namespace karma {\n    template <typename OutputIterator, typename T1>\n    struct rule\n"
       "      : proto::extends<\n"
       "            typename proto::terminal<reference<rule<OutputIterator, T1> const> >::type\n"
       "          , rule<OutputIterator, T1>\n        >\n    {\n"
       "        typedef OutputIterator iterator_type;\n        typedef typename\n"
       "            spirit::detail::attr_from_sig<sig_type>::type\n        attr_type;\n"
       "        BOOST_STATIC_ASSERT_MSG(\n"
       "            !is_reference<attr_type>::value && !is_const<attr_type>::value,\n"
       "            \"Const/reference qualifiers on Karma rule attribute are meaningless\");\n"
       "        typedef attr_type const& attr_reference_type;\n\n"
       "        explicit rule(std::string const& name = \"unnamed-rule\")\n"
       "          : base_type(terminal::make(reference_(*this)))\n          , name_(name)\n        {\n"
       "        }\n        std::string name_;\n    };\n}\n",
       {"karma::rule", "karma::rule::iterator_type", "karma::rule::attr_type", "karma::rule::attr_reference_type",
        "karma::rule::rule", "karma::rule::name_"}},
      {"C++: a macro called as a class body's statement, the class's template parameters with defaults", cpp,
       "src/subrule.hpp",
       "namespace qi {\n    template <\n        int ID_\n      , typename T1 = unused_type\n    >\n    struct subrule\n"
       "      : proto::extends<\n            typename proto::terminal<reference<subrule<ID_, T1> const> >::type\n"
       "          , subrule<ID_, T1>\n        >\n    {\n        typedef mpl::int_<ID_> id_type;\n"
       "        typedef typename\n            spirit::detail::attr_from_sig<sig_type>::type\n        attr_type;\n"
       "        BOOST_STATIC_ASSERT_MSG(\n            !is_reference<attr_type>::value,\n"
       "            \"Reference qualifier on Qi subrule attribute type is meaningless\");\n"
       "        typedef attr_type& attr_reference_type;\n\n        static size_t const params_size =\n"
       "            fusion::result_of::size<parameter_types>::type::value;\n    };\n}\n",
       {"qi::subrule", "qi::subrule::id_type", "qi::subrule::attr_type", "qi::subrule::attr_reference_type",
        "qi::subrule::params_size"}},
      {"C++: a local's braced initializer over lines in a method's body", cpp, "src/parallel_group.hpp",
       "namespace boost {\nnamespace asio {\n\ntemplate <typename Allocator>\nstruct group\n{\n"
       "  template <std::size_t... I>\n  void invoke(index_sequence<I...>)\n  {\n"
       "    vectors_type vectors{\n"
       "        typename std::tuple_element<I, vectors_type>::type(\n"
       "          BOOST_ASIO_REBIND_ALLOC(Allocator, int)(allocator_))...};\n"
       "    use(vectors);\n  }\n\n  Allocator allocator_;\n};\n\n"
       "void after() {}\n\n} // namespace asio\n} // namespace boost\n",
       {"boost::asio::group", "boost::asio::group::invoke", "boost::asio::group::allocator_", "boost::asio::after"}},
  };
}

// Each shape goes through its extractor in a tree of its own, and its facts are checked against
// four lists: symbols that must exist, calls that must exist, dependencies that must exist and
// calls that must not. The first three look for one match, the last goes over all the relations.
// Nothing is required of the log, because a shape may be read in full without any complaint.
TEST(Containment, RealCodeShapesKeepEveryDeclaration) {
  for (const ShapeCase& c : ShapeCases()) {
    SCOPED_TRACE(c.what);
    const base::TempTree repo("containment-shapes");
    repo.Write(c.file, c.source);
    // Starts with the file under test. What else is written to the tree has to be added here too,
    // because Extract is given this list of files.
    std::vector<std::string> files{c.file};
    // Headers are extracted together with a C source, so the repository holds more than a lone
    // header. A name ending in .hpp does not match. Write returns the full path, from which the
    // root and the slash after it are cut: for a root of /t/r that is 5 characters, leaving
    // src/main.c of /t/r/src/main.c. The added main is in no kept list.
    if (std::string_view(c.file).ends_with(".h")) files.push_back(repo.Write("src/main.c", "int main(void) { return 0; }\n").substr(repo.path().size() + 1));
    ::testing::internal::CaptureStderr();
    auto facts = c.extractor->Extract(base::Context(), repo.path(), files);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(facts.ok());
    // Used only for the failure message. The checks themselves go through symbolEnding, which
    // returns the fact and not just its name.
    std::vector<std::string> symbols;
    // Gives the first symbol that matches, or null. The pointer leads into facts, which is not
    // changed afterwards, so it stays valid for the rest of the round. The return type is spelled
    // out because the two returns, an address and nullptr, would otherwise be deduced as different
    // types.
    auto symbolEnding = [&](std::string_view want) -> const facts::Fact* {
      for (const facts::Fact& f : *facts) {
        if (f.kind == "symbol" && NameEndsWith(f.name, want)) return &f;
      }
      return nullptr;
    };
    for (const facts::Fact& f : *facts) {
      if (f.kind == "symbol") symbols.emplace_back(f.name);
    }
    // One match satisfies a want. For an overloaded name such as reset_cancellation_state, which
    // the fixture declares three times, the check is that the name is there under its class, not
    // how many times.
    for (const std::string& want : c.kept) {
      EXPECT_NE(symbolEnding(want), nullptr) << want << " is lost; symbols: " << ::testing::PrintToString(symbols);
    }
    for (const auto& [symbol, target] : c.calls) {
      // Only the first symbol that matches is examined for the call, so the name in calls should
      // be specific enough to pick one declaration, as "Users.list" is.
      const facts::Fact* f = symbolEnding(symbol);
      // An assertion, since the loop below reads through the pointer. A symbol missing here ends
      // the test, and the cases after it are not run.
      ASSERT_NE(f, nullptr) << symbol;
      bool found = false;
      // The target is matched by its ending, so an extractor may put a package or module in front
      // of UserRepo.all. Relations of other kinds with the same target do not count.
      for (const facts::Relation& r : f->Rels()) found = found || (r.kind == "calls" && NameEndsWith(r.target, target));
      EXPECT_TRUE(found) << symbol << " does not call " << target;
    }
    // For dependencies neither the name of the fact nor the kind of the relation matters: it is
    // enough that some dependency fact has a relation with exactly this target.
    for (const std::string& want : c.imports) {
      bool found = false;
      for (const facts::Fact& f : *facts) {
        for (const facts::Relation& r : f.Rels()) found = found || (f.kind == "dependency" && r.target == want);
      }
      EXPECT_TRUE(found) << "no dependency on " << want;
    }
    // Goes over the facts of all kinds and not only the symbols, so a misread name is caught
    // wherever the call was recorded. For cases with an empty noCalls list the innermost loop has
    // nothing to do.
    for (const facts::Fact& f : *facts) {
      for (const facts::Relation& r : f.Rels()) {
        // The comparison is exact on purpose of the fixture: a bare "all" is the misreading, while
        // a target that merely ends in all after a type name would be a legitimate call.
        for (const std::string& bad : c.noCalls) EXPECT_FALSE(r.kind == "calls" && r.target == bad) << std::string(f.name) << " calls " << bad;
      }
    }
  }
}

}  // namespace
}  // namespace tarvo::bootstrap
