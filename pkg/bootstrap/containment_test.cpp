// A syntax error costs at most the declaration it sits in, in every
// tree-sitter extractor: a file of three declarations whose middle one holds
// a line of garbage keeps the first and the third, and so does a class whose
// middle member holds it, the members keeping their class.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/cancel.h"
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

constexpr std::string_view kGarbage = "@@@ ))) {{";

// The fixture's text with every "GARBAGE" replaced by the line of garbage.
std::string WithGarbage(std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t hit = text.find("GARBAGE", at);
    if (hit == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, hit - at));
    out.append(kGarbage);
    at = hit + 7;
  }
  return out;
}

struct Case {
  const char* language;
  std::shared_ptr<plugin::Extractor> extractor;
  const char* file;
  const char* source;
  // Names the symbols end with: the declarations around the broken one,
  // members written Owner.member.
  std::vector<std::string> kept;
};

// Whether a symbol's name ends with the want, after a separator: "." (the
// JVM languages, Go, Python, TypeScript, Dart), "::" (C++, Rust, PHP) or
// "#" (Ruby's instance methods); "." in want stands for any of them.
bool NameEndsWith(std::string_view name, std::string_view want) {
  for (const std::string_view sep : {".", "::", "#", "/"}) {
    std::string w(want);
    for (size_t dot = w.find('.'); dot != std::string::npos; dot = w.find('.', dot + sep.size())) {
      w.replace(dot, 1, sep);
    }
    if (name == w) return true;
    if (name.size() > w.size() && name.ends_with(w)) {
      const char before = name[name.size() - w.size() - 1];
      if (before == '.' || before == ':' || before == '#' || before == '/') return true;
    }
  }
  return false;
}

std::vector<Case> Cases() {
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

TEST(Containment, AGarbageLineCostsAtMostTheDeclarationItSitsIn) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.language);
    const base::TempTree repo("containment");
    repo.Write(c.file, WithGarbage(c.source));
    ::testing::internal::CaptureStderr();
    auto facts = c.extractor->Extract(base::Context(), repo.path(), {c.file});
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(facts.ok());
    std::vector<std::string> symbols;
    for (const facts::Fact& f : *facts) {
      if (f.kind == "symbol") symbols.emplace_back(f.name);
    }
    for (const std::string& want : c.kept) {
      bool found = false;
      for (const std::string& name : symbols) found = found || NameEndsWith(name, want);
      EXPECT_TRUE(found) << want << " is lost; symbols: " << ::testing::PrintToString(symbols);
    }
    EXPECT_NE(log.find(c.file), std::string::npos) << "the file is named among those with syntax errors: " << log;
  }
}

}  // namespace
}  // namespace tarvo::bootstrap
