/*
 * Runs two checks on every entry of kCases: the runtime accepts the grammar's ABI version, and the
 * sample parses into an error-free tree with the expected root. The first separates a version
 * mismatch from a parsing problem. Tests share only the constant table; each creates its own
 * parser, so they can run in any order. A new grammar is covered by adding an entry to the table.
 */
#include "internal/grammars/grammars.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

namespace tarvo::grammars {
namespace {

// One sample per grammar, written to reach the external scanner where the
// grammar has one (template and raw strings, heredocs, indentation, `try!`),
// so that a broken pin or a scanner fault shows here first.
struct Case {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores, as GoogleTest requires.
  std::string name;
  // Kept as a function pointer and called inside the test, so building the table calls no grammar
  // code.
  const TSLanguage* (*language)();
  // The type of the tree's top node, which the grammar chooses: "module" for Python, "source_file"
  // for Go.
  std::string root_kind;
  std::string source;
};

// A grammar may appear more than once under different names, as Kotlin does. Line feeds and
// indentation in the samples matter, since some grammars derive tokens from them.
const Case kCases[] = {
    {"typescript", typescript, "program",
     "import { readFile } from \"fs\";\n"
     "interface Point { x: number; y: number }\n"
     "export function norm(p: Point): number {\n"
     "  const label = `x=${p.x}`;\n"
     "  return Math.sqrt(p.x * p.x + p.y * p.y);\n"
     "}\n"},
    {"tsx", tsx, "program",
     "export const App = ({ name }: { name: string }) => (\n"
     "  <div className=\"app\">{`hi ${name}`}</div>\n"
     ");\n"},
    {"ruby", ruby, "program",
     "class Greeter\n"
     "  def greet(name)\n"
     "    text = <<~EOS\n"
     "      Hello, #{name}!\n"
     "    EOS\n"
     "    puts text\n"
     "  end\n"
     "end\n"},
    {"python", python, "module",
     "import os\n"
     "\n"
     "def main(args):\n"
     "    if args:\n"
     "        return f\"{args[0]}\"\n"
     "    return None\n"},
    {"java", java, "program",
     "package demo;\n"
     "public class Main {\n"
     "  public static void main(String[] args) {\n"
     "    System.out.println(\"hi\");\n"
     "  }\n"
     "}\n"},
    {"kotlin", kotlin, "source_file",
     "package demo\n"
     "\n"
     "fun greet(name: String): String {\n"
     "    val raw = \"\"\"raw $name\"\"\"\n"
     "    return \"Hello, ${name}! $raw\"\n"
     "}\n"
     "\n"
     "class Point(val x: Int, val y: Int)\n"},
    // Bodies closed on the line of their last member, which the scanner
    // ends before the "}".
    {"kotlin_one_line_bodies", kotlin, "source_file",
     "class A { val x = 1 }\n"
     "object O { const val X = \"a\"; fun g() = 2 }\n"
     "interface I { fun a(); fun b() }\n"
     "class C { init { x() } }\n"
     "fun f() { if (ok) { run() } }\n"},
    {"scala", scala, "compilation_unit",
     "object Main {\n"
     "  def main(args: Array[String]): Unit = {\n"
     "    val name = \"world\"\n"
     "    println(s\"hello $name\")\n"
     "  }\n"
     "}\n"},
    {"swift", swift, "source_file",
     "import Foundation\n"
     "\n"
     "struct Point {\n"
     "    let x: Int\n"
     "    let y: Int\n"
     "}\n"
     "\n"
     "func load(p: Point) throws -> Data {\n"
     "    let data = try! Data(contentsOf: URL(fileURLWithPath: \"/tmp/x\"))\n"
     "    let raw = #\"a \"raw\" string\"#\n"
     "    if p.x != p.y { print(raw) }\n"
     "    return data\n"
     "}\n"},
    {"dart", dart, "program",
     "import 'dart:io';\n"
     "\n"
     "class Greeter {\n"
     "  final String name;\n"
     "  Greeter(this.name);\n"
     "  String greet() => 'Hello, $name!';\n"
     "}\n"
     "\n"
     "void main() {\n"
     "  print(Greeter('world').greet());\n"
     "}\n"
     "\n"
     "sealed class Shape {}\n"
     "final class Square extends Shape { final double side; Square(this.side); }\n"
     "extension type UserId(int id) {}\n"
     "double area(Shape s) => switch (s) {\n"
     "  Square(side: var x) when x > 0 && x < 10 => x * x,\n"
     "  _ => 0,\n"
     "};\n"
     "String raw = r'''a \"raw\" string''';\n"},
    {"c", c, "translation_unit",
     "#include <stdio.h>\n"
     "static int add(int a, int b) { return a + b; }\n"
     "int main(void) { printf(\"%d\\n\", add(1, 2)); return 0; }\n"},
    {"cpp", cpp, "translation_unit",
     "#include <string>\n"
     "namespace demo {\n"
     "template <typename T> T twice(T v) { return v + v; }\n"
     "auto raw = R\"(a \"raw\" string)\";\n"
     "}\n"},
    {"c_sharp", c_sharp, "compilation_unit",
     "using System;\n"
     "namespace Demo {\n"
     "  public class Program {\n"
     "    public static void Main(string[] args) {\n"
     "      var name = \"world\";\n"
     "      Console.WriteLine($\"Hello, {name}!\");\n"
     "    }\n"
     "  }\n"
     "}\n"},
    {"php", php, "program",
     "<html><?php\n"
     "function greet(string $name): string {\n"
     "    $text = <<<EOT\n"
     "Hello, $name!\n"
     "EOT;\n"
     "    return $text;\n"
     "}\n"
     "echo greet('world');\n"
     "?></html>\n"},
    {"php_only", php_only, "program",
     "function greet($name) { return \"Hello, {$name}\"; }\n"
     "echo greet('world');\n"},
    {"rust", rust, "source_file",
     "use std::fmt;\n"
     "pub struct Point { x: i32, y: i32 }\n"
     "impl Point {\n"
     "    pub fn raw() -> &'static str { r#\"a \"raw\" string\"# }\n"
     "}\n"
     "/* outer /* nested */ comment */\n"},
    {"go", go, "source_file",
     "package main\n"
     "\n"
     "import \"fmt\"\n"
     "\n"
     "func main() {\n"
     "\tfmt.Println(`raw`)\n"
     "}\n"},
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Tree-sitter objects come from a C interface and must go back through its own delete functions.
// Holding them in a unique_ptr also frees them when an ASSERT leaves the test early.
struct ParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
struct TreeDeleter {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};

// The fixture holds nothing itself; it only supplies GetParam, and a fresh instance is made for
// every test and case.
class Grammar : public testing::TestWithParam<Case> {};

TEST_P(Grammar, AbiVersionIsAcceptedByTheRuntime) {
  const TSLanguage* language = GetParam().language();
  // Must stop the test on failure, because the version query below reads through the pointer.
  ASSERT_NE(language, nullptr);
  uint32_t abi = ts_language_abi_version(language);
  // Both ends of the range are inclusive: a grammar generated for an older ABI still passes while
  // the runtime supports that version.
  EXPECT_GE(abi, static_cast<uint32_t>(TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION));
  EXPECT_LE(abi, static_cast<uint32_t>(TREE_SITTER_LANGUAGE_VERSION));
  std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
  // Asks the runtime itself as well, since this call returns false for a language whose version it
  // does not accept.
  EXPECT_TRUE(ts_parser_set_language(parser.get(), language));
}

TEST_P(Grammar, ParsesSampleWithoutErrors) {
  const Case& c = GetParam();
  std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
  // Without a language the parser yields no tree, so going on after a failure would only hide the
  // cause.
  ASSERT_TRUE(ts_parser_set_language(parser.get(), c.language()));
  // The null argument means there is no earlier tree to reuse, so the whole sample is parsed
  // afresh. The length is passed explicitly, in bytes.
  std::unique_ptr<TSTree, TreeDeleter> tree(ts_parser_parse_string(
      parser.get(), nullptr, c.source.data(), static_cast<uint32_t>(c.source.size())));
  ASSERT_NE(tree, nullptr);
  // The node is a small value that refers into the tree, so tree must stay alive for as long as
  // root is used.
  TSNode root = ts_tree_root_node(tree.get());
  // The node type is a C string, but the other side is a std::string, so the contents are compared
  // and not the pointers.
  EXPECT_EQ(ts_node_type(root), c.root_kind);
  // An empty tree would have no error nodes either; requiring a named child shows that the sample
  // was really recognised.
  EXPECT_GT(ts_node_named_child_count(root), 0u);
  // Tree-sitter recovers from syntax errors and still returns a tree, so a non-null result alone
  // proves nothing about the sample.
  if (ts_node_has_error(root)) {
    // The printed tree is allocated with malloc and belongs to the caller, hence free below and
    // not delete. It is built only on failure, to show where the error sits.
    char* sexp = ts_node_string(root);
    ADD_FAILURE() << "syntax tree has an error node:\n" << sexp;
    free(sexp);
  }
}

// The last argument names each instance after its case, which gives names such as
// AllLanguages/Grammar.ParsesSampleWithoutErrors/ruby in place of a bare index, so one language
// can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(AllLanguages, Grammar, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace tarvo::grammars
