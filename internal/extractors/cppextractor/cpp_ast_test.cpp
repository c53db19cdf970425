#include "internal/extractors/cppextractor/cpp_ast.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/cppextractor/kinds.h"
#include "internal/extractors/cppextractor/walker.h"
#include "internal/extractors/tsutil/testing.h"
#include "internal/facts/testing.h"

namespace tarvo::cppextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

FactVec walk(std::string_view src, std::string_view file = "src/net/sock.cpp", std::string_view lang = "cpp") {
  static const macroTable none;
  return extractFileAST(src, file, lang, none);
}

// "name kind" of every symbol, in emission order.
std::vector<std::string> symbols(const FactVec& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    if (f.kind != "symbol") continue;
    out.push_back(std::string(f.name) + " " + std::string(f.PropString("symbol_kind")));
  }
  return out;
}

const facts::Fact& symbol(const FactVec& facts, std::string_view name) {
  return facts::testing::ExpectFact(facts, "symbol", name);
}

TEST(CppWalker, ClassInNamespaceWithBaseMethodAndMember) {
  const FactVec facts = walk(
      "namespace net::io {\n"
      "class Socket : public ns::Base<int> {\n"
      " public:\n"
      "  void open();\n"
      "  int fd;\n"
      "};\n"
      "}\n");
  EXPECT_THAT(symbols(facts), ElementsAre("src/net.net::io::Socket class", "src/net.net::io::Socket::open method",
                                          "src/net.net::io::Socket::fd variable"));
  const facts::Fact& cls = symbol(facts, "src/net.net::io::Socket");
  EXPECT_EQ(cls.line, 2);
  EXPECT_EQ(cls.file, "src/net/sock.cpp");
  EXPECT_THAT(cls.Rels(), ElementsAre(facts::Relation{"declares", "src/net"}, facts::Relation{"implements", "Base"}));
  EXPECT_EQ(cls.PropString("language"), "cpp");
  EXPECT_TRUE(cls.PropBool("exported"));
  const facts::Fact& open = symbol(facts, "src/net.net::io::Socket::open");
  EXPECT_EQ(open.PropString("receiver"), "Socket");
  EXPECT_EQ(open.Prop("has_body"), nullptr);
  EXPECT_EQ(symbol(facts, "src/net.net::io::Socket::fd").PropString("receiver"), "Socket");
}

TEST(CppWalker, DeclarationShapes) {
  struct Case {
    std::string src;
    std::vector<std::string> want;
    std::string lang = "cpp";
  };
  const std::vector<Case> cases = {
      {"int main() { return 0; }", {"..main function"}},
      {"namespace { struct A { int x; }; }", {"..A struct", "..A::x variable"}},
      {"class Fwd;\nstruct stat s;", {}},
      {"enum class Mode : int;", {"..Mode enum"}},
      {"union U { int a; float b; };", {"..U struct", "..U::a variable", "..U::b variable"}},
      {"typedef struct node { int v; } node_t;", {"..node_t type"}, "c"},
      {"typedef void (*handler_fn)(int);", {"..handler_fn type"}, "c"},
      {"typedef int A, B;", {"..A type"}, "c"},
      // Names of the C library the grammar knows as built-in types.
      {"typedef __ssize_t ssize_t;", {"..ssize_t type"}, "c"},
      {"typedef unsigned int *uint32_t;", {"..uint32_t type"}, "c"},
      {"struct ops { int (*open)(const char *); };", {"..ops struct", "..ops::open method"}, "c"},
      {"struct K { static const int kMax = 3; int const kMin; my_constant_t c; };",
       {"..K struct", "..K::kMax constant", "..K::kMin variable", "..K::c constant"}},
      {"struct P {\n#ifdef X\n  int when_x;\n#else\n  long other;\n#endif\n  int shown;\n};",
       {"..P struct", "..P::when_x variable", "..P::other variable", "..P::shown variable"}},
      {"extern \"C\" { int f(void); }", {"..f function"}, "c"},
      {"extern \"C\" int g(void);", {}},
      {"#ifdef FEATURE\nint a = 1;\n#else\nint b = 2;\n#endif", {"..a variable", "..b variable"}, "c"},
      {"using Id = long;\ntemplate <typename T> using Vec = T*;", {"..Id type", "..Vec type"}},
      {"void Foo::bar() {}\nint ::top();", {"..Foo::bar method", "..top function"}},
      {"namespace a { void B::f(); }", {"..a::B::f method"}},
      {"static int helper(void) { return 1; }", {"..helper function"}, "c"},
      // Types defined in a class body are its nested types, before the
      // members they declare.
      {"class R {\n public:\n  enum op_types { read_op, write_op };\n  struct data { int fd; };\n"
       "  union { int a; } u;\n  void run();\n};",
       {"..R class", "..R::op_types enum", "..R::data struct", "..R::data::fd variable", "..R::u variable",
        "..R::run method"}},
      {"template <typename C> class value {\n public:\n  union {\n    int int_value;\n    double double_value;\n  };\n};",
       {"..value class", "..value::int_value variable", "..value::double_value variable"}},
      // Pointers to members: the class is no name.
      {"template <typename RT, typename ClassT>\nstruct action {\n  typedef RT(ClassT::*mf)();\n"
       "  typedef RT(ClassT::*cmf)() const;\n  typedef T ClassT::*mem_ptr_t;\n  typedef int (a::B::*qualified)(int);\n"
       "  mf fptr;\n};",
       {"..action struct", "..action::mf type", "..action::cmf type", "..action::mem_ptr_t type",
        "..action::qualified type", "..action::fptr variable"}},
      // A macro called as a member names nothing.
      {"template <int N>\nstruct attribute\n{\n  typedef int size;\n  BOOST_SPIRIT_ASSERT_MSG(\n      (N < size::value),\n"
       "      index_is_out_of_bounds, ());\n  typedef int type;\n};",
       {"..attribute struct", "..attribute::size type", "..attribute::type type"}},
      // Friends defined in the class, under a template head too.
      {"struct symbols {\n  friend int swap(symbols& a) { return 0; }\n  template <typename Attr>\n"
       "  friend symbols const&\n  operator+= (symbols& sym, Attr const& attr)\n  {\n    return sym;\n  }\n"
       "  template <typename T> friend class other;\n  int size() const;\n};",
       {"..symbols struct", "..symbols::swap method", "..symbols::operator+= method", "..symbols::size method"}},
      {"struct list { struct node { int v; } head; int n; };",
       {"..list struct", "..list::node struct", "..list::node::v variable", "..list::head variable",
        "..list::n variable"}, "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    EXPECT_EQ(symbols(walk(c.src, "x.c", c.lang)), c.want);
  }
}

// An export or attribute macro before a function's name or after a
// class's is neither the function's scope nor the class's name.
TEST(CppWalker, AttributeMacrosAreNoScopesOrNames) {
  struct Case {
    std::string src;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"int EBML_DLL_API CodedSizeLength(unsigned long Length);\n"
       "namespace pugi {\nPUGI__FN std::string PUGIXML_FUNCTION as_utf8(const wchar_t* str)\n{\n  return 0;\n}\n}\n",
       {"..CodedSizeLength function", "..pugi::as_utf8 function"}},
      {"template<typename XprType>\nclass Inverse : public InverseImpl<XprType>\n{\npublic:\n"
       "  explicit EIGEN_DEVICE_FUNC Inverse(const XprType &xpr)\n    : m_xpr(xpr)\n  {\n  }\n"
       "  void EIGEN_ALWAYS_INLINE launch(int n) const {}\n};\n",
       {"..Inverse class", "..Inverse::Inverse method", "..Inverse::launch method"}},
      {"namespace socket_ops {\n\nBOOST_ASIO_DECL socket_type accept(socket_type s, void* addr,\n"
       "    std::size_t* addrlen, boost::system::error_code& ec);\n}\n",
       {"..socket_ops::accept function"}},
      {"FMT_CLASS_API\nclass FMT_API format_error : public std::runtime_error {\n public:\n  int code() const;\n};\n",
       {"..format_error class", "..format_error::code method"}},
      {"class scheduler_operation BOOST_ASIO_INHERIT_TRACKED_HANDLER\n{\npublic:\n  void complete(void* owner);\n};\n",
       {"..scheduler_operation class", "..scheduler_operation::complete method"}},
      {"#define PACKED_STRUCTURE __attribute__((__packed__))\nstruct PACKED_STRUCTURE atom_t {\n  int v0;\n"
       "  struct PACKED_STRUCTURE {\n    int samples;\n  } v1;\n};\n",
       {"..atom_t struct", "..atom_t::v0 variable", "..atom_t::v1 variable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    macroTable macros;
    collectMacros(c.src, macros);
    EXPECT_EQ(symbols(extractFileAST(c.src, "x.hpp", "cpp", macros)), c.want);
  }
}

// Macros the grammar cannot expand leave no error behind once read back, so
// the file is not counted as parsed with errors.
TEST(CppReadBack, MacroShapesParseWhole) {
  for (const char* src : {
           "template <typename To, typename From, FMT_ENABLE_IF(sizeof(To) == sizeof(From))>\n"
           "auto bit_cast(const From& from) -> To { return to; }\n",
           "template <FMT_ENABLE_IF(is_signed<T>::value), typename T>\nconstexpr bool is_negative(T v) { return v < 0; }\n",
           "FMT_CLASS_API\nclass FMT_API format_error : public std::runtime_error {\n public:\n  int code() const;\n};\n",
           "struct associator\n{\n  static BOOST_ASIO_AUTO_RETURN_TYPE_PREFIX2(\n      typename Associator<Handler>::type)\n"
           "  get(const Handler& h, const DefaultCandidate& c) BOOST_ASIO_NOEXCEPT\n"
           "    BOOST_ASIO_AUTO_RETURN_TYPE_SUFFIX((\n      Associator<Handler>::get(h, c)))\n  {\n    return c;\n  }\n};\n",
           // A called macro for a parameter's type before "&", named or not.
           "struct wrap_action\n{\n  template <typename F>\n  static void arg4_action(F* f, Iterator& start\n"
           "    , BOOST_SCOPED_ENUM(pass_flags)& pass, IdType& id\n    , Context const&)\n  {\n"
           "    void (*pf)(void(*)(F), Iterator&, BOOST_SCOPED_ENUM(pass_flags)&\n      , IdType&) = &wrap_action::arg4_action;\n"
           "    f(start, pass, id);\n  }\n  int after;\n};\n",
           // … and before a pack's "...".
           "class append_handler\n{\n  template <std::size_t... I, typename... Args>\n"
           "  void invoke(index_sequence<I...>, BOOST_ASIO_MOVE_ARG(Args)... args)\n  {\n"
           "    BOOST_ASIO_MOVE_OR_LVALUE(Handler)(handler_)(\n        BOOST_ASIO_MOVE_CAST(Args)(args)...);\n  }\n"
           "  Handler handler_;\n};\n",
       }) {
    SCOPED_TRACE(src);
    EXPECT_FALSE(parseCppSource(grammarFor("cpp"), src, "cpp").damaged());
  }
}

TEST(CppWalker, PropsOfEnumsUnionsFunctionsAndTemplates) {
  const FactVec c = walk("int add(int a, int b);\n", "lib/x.c", "c");
  EXPECT_FALSE(symbol(c, "lib.add").PropBool("static"));
  const FactVec cpp = walk(
      "enum class Mode : int;\n"
      "union U { int a; };\n"
      "struct S { virtual void run() const; static int count(); };\n"
      "template <typename T> class Box { T get() const { return v; } T v; };\n"
      "static int helper() { return 1; }\n",
      "x.cpp");
  EXPECT_TRUE(symbol(cpp, "..Mode").PropBool("scoped"));
  EXPECT_TRUE(symbol(cpp, "..U").PropBool("union"));
  const facts::Fact& run = symbol(cpp, "..S::run");
  EXPECT_TRUE(run.PropBool("virtual"));
  EXPECT_TRUE(run.PropBool("const"));
  EXPECT_TRUE(symbol(cpp, "..S::count").PropBool("static"));
  for (std::string_view name : {"..Box", "..Box::get", "..Box::v"}) {
    EXPECT_TRUE(symbol(cpp, name).PropBool("templated")) << name;
  }
  const facts::Fact& get = symbol(cpp, "..Box::get");
  EXPECT_TRUE(get.PropBool("has_body"));
  EXPECT_EQ(get.PropString("receiver"), "Box");
  EXPECT_TRUE(symbol(cpp, "..helper").PropBool("exported")) << "static keeps exported in C++";
  const FactVec inC = walk("static int helper(void) { return 1; }", "x.c", "c");
  const facts::Fact& helperC = symbol(inC, "..helper");
  EXPECT_TRUE(helperC.PropBool("static"));
  EXPECT_FALSE(helperC.PropBool("exported"));
}

TEST(CppWalker, IncludesAsWritten) {
  const FactVec facts = walk("#include \"util/log.h\"\n#include <stdio.h>\n#include HEADER\n", "src/a.c", "c");
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[0].kind, "dependency");
  EXPECT_EQ(facts[0].name, "src -> util/log.h");
  EXPECT_EQ(facts[0].line, 1);
  EXPECT_EQ(facts[0].PropString("include"), "util/log.h");
  EXPECT_EQ(facts[0].PropString("include_style"), "quoted");
  EXPECT_EQ(facts[0].PropString("source"), "internal");
  EXPECT_THAT(facts[0].Rels(), ElementsAre(facts::Relation{"imports", "util/log.h"}));
  EXPECT_EQ(facts[1].PropString("include_style"), "angle");
}

TEST(CppWalker, ErrorRegionsKeepOnlyWholeDefinitions) {
  // The stray ")" makes the grammar give up on the line; the struct and the
  // real functions after it are still definitions.
  const FactVec facts = walk(
      "int x = );\n"
      "struct Kept { int a; };\n"
      "Foo::Foo() {}\n"
      "int main(int argc, char **argv) { return 0; }\n",
      "x.cpp");
  const std::vector<std::string> got = symbols(facts);
  EXPECT_THAT(got, ::testing::Contains("..Kept struct"));
  EXPECT_THAT(got, ::testing::Contains("..Foo::Foo method"));
  EXPECT_THAT(got, ::testing::Contains("..main function"));
}

TEST(CppWalker, MisreadStatementsAreNotFunctions) {
  struct Case {
    std::string src;
    bool misread;
    std::string lang = "cpp";
  };
  const std::vector<Case> cases = {
      {"FOO(x) { y(); }", true},
      {"REGISTER(Foo, Bar) { y(); }", true},
      {"int REG(Foo /* note */, Bar) { y(); }", false},
      {"int main(int argc, char **argv) { return 0; }", false},
      {"Foo::Foo() {}", false},
      {"int old(a) int a; { return a; }", false, "c"},
      {"int bare(a) { return a; }", true, "c"},
  };
  static const macroTable none;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    const tsutil::testing::Parsed parsed = tsutil::testing::Parse(grammarFor(c.lang).language, c.src);
    const TSNode fn = tsutil::testing::FirstOfKind(kindsFor(c.lang), parsed.root, "function_definition");
    ASSERT_FALSE(ts_node_is_null(fn));
    const astWalker w(nodeReader{kindsFor(c.lang), parsed.source, c.lang == "c" ? "c" : "cpp"}, "x.cpp", none);
    EXPECT_EQ(w.isMisreadStatement(fn, false), c.misread);
  }
  const tsutil::testing::Parsed plain = tsutil::testing::Parse(grammarFor("cpp").language, "int x;");
  const astWalker w(nodeReader{kindsFor("cpp"), plain.source, "cpp"}, "x.cpp", none);
  const TSNode decl = tsutil::testing::FirstOfKind(kindsFor("cpp"), plain.root, "declaration");
  EXPECT_TRUE(w.isMisreadStatement(decl, true)) << "no function declarator gives the default";
}

TEST(CppWalker, DeepNestingDoesNotOverflow) {
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "namespace n {\n";
  deep += "struct Leaf {};\n";
  for (int i = 0; i < 20000; ++i) deep += "}\n";
  const FactVec facts = walk(deep, "x.cpp");
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_TRUE(std::string_view(facts[0].name).ends_with("n::n::Leaf"));
  std::string ifs = "void f() {\n";
  for (int i = 0; i < 20000; ++i) ifs += "if (a) {} else ";
  ifs += "{}\n}\n";
  EXPECT_THAT(symbols(walk(ifs, "x.c", "c")), ElementsAre("..f function"));
}

TEST(CppNames, CapitalisedAndTypeNamesUseUnicodeClasses) {
  struct Case {
    std::string s;
    bool capitalized, typeName;
  };
  const std::vector<Case> cases = {
      {"Foo", true, true},   {"foo", false, false}, {"", false, false},      {"Été2_x", true, true},
      {"Foo-Bar", true, false}, {"Ωmega", true, true}, {"\xff" "Foo", false, false}, {"Foo\xff", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(isCapitalized(c.s), c.capitalized);
    EXPECT_EQ(isTypeName(c.s), c.typeName);
  }
  EXPECT_EQ(simpleTypeName(" ns::Base<int> "), "Base");
  EXPECT_EQ(collapseSpace("operator  \t+"), "operator +");
}

}  // namespace
}  // namespace tarvo::cppextractor
