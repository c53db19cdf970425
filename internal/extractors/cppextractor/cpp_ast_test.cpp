/*
 * Checks that C and C++ source text, given as string literals, yields the expected symbol and
 * dependency facts. In most tests a source goes through walk to extractFileAST, symbols flattens
 * the facts to "name kind" strings, and the list is compared in emission order, so a lost, extra
 * or reordered declaration fails. Tests about macros fill a macroTable first, and tests about
 * reading shapes back may also ask parseCppSource whether the tree is damaged. The last tests call
 * isMisreadStatement and the name helpers directly. Cases build their own inputs, so they can run
 * in any order.
 */
#include "internal/extractors/cppextractor/cpp_ast.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "internal/extractors/cppextractor/kinds.h"
#include "internal/extractors/cppextractor/walker.h"
#include "internal/extractors/tsutil/nesting.h"
#include "internal/extractors/tsutil/testing.h"
#include "internal/facts/testing.h"

namespace tarvo::cppextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The file argument shapes the names: a symbol starts with the file's directory and a dot, so the
// default path gives "src/net." while a bare "x.cpp" has the directory "." and gives "..". The
// language is passed apart from the path and is not derived from it here. The macro table is
// empty, so a case that needs definitions from elsewhere in the repository must call
// extractFileAST with its own table.
FactVec walk(std::string_view src, std::string_view file = "src/net/sock.cpp", std::string_view lang = "cpp") {
  // Built once and const, so no call can leave definitions behind for the next, and it lives until
  // the program ends, which rules out a dangling reference to it.
  static const macroTable none;
  return extractFileAST(src, file, lang, none);
}

// "name kind" of every symbol, in emission order.
std::vector<std::string> symbols(const FactVec& facts) {
  // The result keeps the order of the facts and does not merge equal entries, so two overloads of
  // one constructor give the same string twice. The callers compare whole lists and rely on both
  // properties.
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    // Facts of other kinds, such as the "dependency" fact of an include, are passed over, so a
    // case may contain includes without listing them. Tests about includes have to read the facts
    // themselves.
    if (f.kind != "symbol") continue;
    // A name can hold spaces itself, as in "..S::operator const T& method", so the kind is the
    // word after the last space. Expected strings have to be written in exactly this form.
    out.push_back(std::string(f.name) + " " + std::string(f.PropString("symbol_kind")));
  }
  return out;
}

// A named source and the symbols it declares, in order.
struct shapeCase {
  // Shown in failure messages instead of the source, which runs over many lines in these cases. It
  // is a plain pointer, and the cases set it from string literals, which outlive the table.
  const char* name;
  std::string src;
  // Compared with == against what symbols returns, so order and repetitions count. An empty list
  // states that the source declares nothing worth a symbol.
  std::vector<std::string> want;
};

// Runs a table whose cases share one path and one language; tables that mix languages carry a lang
// field and loop on their own. The check is an EXPECT, so a failing case is reported and the later
// ones still run.
void expectShapes(std::string_view file, std::string_view lang, const std::vector<shapeCase>& cases) {
  for (const shapeCase& c : cases) {
    // The trace lasts for one pass of the loop, so a failure names the case it came from and not
    // the ones before it.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(symbols(walk(c.src, file, lang)), c.want);
  }
}

// Looks a symbol up by its full name with the directory prefix, such as "..S::run". The reference
// is meant to be used while the facts live, which is why the callers keep the result of walk in a
// local variable before they ask for a symbol.
const facts::Fact& symbol(const FactVec& facts, std::string_view name) {
  return facts::testing::ExpectFact(facts, "symbol", name);
}

// Follows one class through all the parts of a fact: name, kind, line, file, relations and
// properties. The other tests mostly look at names and kinds alone, so a change in how relations
// or receivers are written shows up here first.
TEST(CppWalker, ClassInNamespaceWithBaseMethodAndMember) {
  const FactVec facts = walk(
      "namespace net::io {\n"
      "class Socket : public ns::Base<int> {\n"
      " public:\n"
      "  void open();\n"
      "  int fd;\n"
      "};\n"
      "}\n");
  // The name is built as directory, dot, namespaces, class, member: "src/net" and
  // "net::io::Socket::open" give "src/net.net::io::Socket::open". The file's own name takes no
  // part in it. A class comes before its members, and the members follow in source order.
  EXPECT_THAT(symbols(facts), ElementsAre("src/net.net::io::Socket class", "src/net.net::io::Socket::open method",
                                          "src/net.net::io::Socket::fd variable"));
  const facts::Fact& cls = symbol(facts, "src/net.net::io::Socket");
  EXPECT_EQ(cls.line, 2);
  EXPECT_EQ(cls.file, "src/net/sock.cpp");
  // The declares relation points at the directory, not at the file or the namespace. The base is
  // written ns::Base<int> in the source and is recorded as plain "Base", without scope and
  // template arguments. ElementsAre also fixes the order of the two and that there is no third.
  EXPECT_THAT(cls.Rels(), ElementsAre(facts::Relation{"declares", "src/net"}, facts::Relation{"implements", "Base"}));
  EXPECT_EQ(cls.PropString("language"), "cpp");
  EXPECT_TRUE(cls.PropBool("exported"));
  const facts::Fact& open = symbol(facts, "src/net.net::io::Socket::open");
  // The receiver is the bare class name, without directory or namespaces, unlike the symbol's own
  // name.
  EXPECT_EQ(open.PropString("receiver"), "Socket");
  // A method that is declared without a body lacks the property altogether; it is not stored as
  // false. The test of Box::get further down shows the other side, where a body sets it to true.
  EXPECT_EQ(open.Prop("has_body"), nullptr);
  EXPECT_EQ(symbol(facts, "src/net.net::io::Socket::fd").PropString("receiver"), "Socket");
}

// A wide table of single declarations, each with the symbols it must give. It fixes the basic
// naming rules: an unnamed namespace adds no scope, so its struct A is "..A"; a forward
// declaration gives nothing; a typedef with two aliases, "typedef int A, B;", records the first;
// and a pointer to a function inside a struct counts as a method.
TEST(CppWalker, DeclarationShapes) {
  struct Case {
    std::string src;
    std::vector<std::string> want;
    // C++ unless the case says otherwise; the C cases append "c" after the expected list. The
    // choice matters, because some words, such as "private" and "try", are keywords in one
    // language and names in the other.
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
      // Words only C++ reserves are names in C.
      {"static int\ntry (const char *response)\n{\n  return 0;\n}\nstruct d { void *private; int new; };\n",
       {"..try function", "..d struct", "..d::private variable", "..d::new variable"}, "c"},
      // Names of the C library the grammar knows as built-in types.
      {"typedef __ssize_t ssize_t;", {"..ssize_t type"}, "c"},
      {"typedef unsigned int *uint32_t;", {"..uint32_t type"}, "c"},
      {"struct ops { int (*open)(const char *); };", {"..ops struct", "..ops::open method"}, "c"},
      // Words only C++ reserves are names in C.
      {"struct sem { int value; int private; };\nstruct args { void *new; };\nstatic int try (int x) { return x; }",
       {"..sem struct", "..sem::value variable", "..sem::private variable", "..args struct", "..args::new variable",
        "..try function"},
       "c"},
      {"struct K { static const int kMax = 3; int const kMin; my_constant_t c; };",
       {"..K struct", "..K::kMax constant", "..K::kMin variable", "..K::c constant"}},
      {"struct P {\n#ifdef X\n  int when_x;\n#else\n  long other;\n#endif\n  int shown;\n};",
       {"..P struct", "..P::when_x variable", "..P::other variable", "..P::shown variable"}},
      {"extern \"C\" { int f(void); }", {"..f function"}, "c"},
      {"extern \"C\" int g(void);", {}},
      {"extern \"C\" inline void* run(void* p) { return p; }\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t* d) {\n"
       "  return 0;\n}\n",
       {"..run function", "..LLVMFuzzerTestOneInput function"}},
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
      // Friends defined in the class, under a template head too: free
      // functions of the namespace around it.
      {"struct symbols {\n  friend int swap(symbols& a) { return 0; }\n  template <typename Attr>\n"
       "  friend symbols const&\n  operator+= (symbols& sym, Attr const& attr)\n  {\n    return sym;\n  }\n"
       "  template <typename T> friend class other;\n  int size() const;\n};",
       {"..symbols struct", "..swap function", "..operator+= function", "..symbols::size method"}},
      {"struct list { struct node { int v; } head; int n; };",
       {"..list struct", "..list::node struct", "..list::node::v variable", "..list::head variable",
        "..list::n variable"}, "c"},
      // A conversion operator is named by the type it converts to, as
      // written, in a class and out of it; its body is no misread statement.
      {"struct S {\n  operator int() const { return 1; }\n  explicit operator const T&() const { return t; }\n"
       "  operator basic_string_view<char_type>() const noexcept { return {}; }\n  operator std::string() const;\n};\n"
       "S::operator bool() const { return true; }\noperator ::ns::BigInt() { return 0; }",
       {"..S struct", "..S::operator int method", "..S::operator const T& method",
        "..S::operator basic_string_view<char_type> method", "..S::operator std::string method",
        "..S::operator bool method", "..operator ::ns::BigInt function"}},
      // A function a class befriends is the namespace's, also when defined
      // in the class body, and no overload of a member of its name.
      {"namespace sym {\nclass Expr {\n public:\n  Expr operator+(int a) const;\n"
       "  friend Expr operator+(int a, const Expr& b) { return b + a; }\n  friend class Other;\n  int n;\n};\n}",
       {"..sym::Expr class", "..sym::Expr::operator+ method", "..sym::operator+ function", "..sym::Expr::n variable"}},
  };
  // The source itself serves as the trace here, since most cases are short enough to read in a
  // failure message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    // The path is "x.c" for the C++ cases too. The language argument decides how the text is read,
    // so "enum class Mode : int;" is still taken as C++. With no directory in the path, the names
    // start with "..".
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
  // The sources place a macro where the grammar expects a name or a scope. In "int EBML_DLL_API
  // CodedSizeLength(...)" the result must be "..CodedSizeLength", neither named after the macro
  // nor placed under it. In "class FMT_API format_error" the class is format_error. The unnamed
  // struct behind PACKED_STRUCTURE must not take the macro as its tag, so just its variable v1 is
  // listed and not the field inside it.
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
    // A new table for each case, so that a macro defined in one source, such as PACKED_STRUCTURE,
    // cannot influence how the next one is read.
    macroTable macros;
    // The definitions have to be collected before the extraction, as the table is an input to it.
    // Most of these sources define nothing and run with an empty table, so their macros must be
    // recognised by their place and spelling alone.
    collectMacros(c.src, macros);
    EXPECT_EQ(symbols(extractFileAST(c.src, "x.hpp", "cpp", macros)), c.want);
  }
}

// A function whose name a function-like macro's call writes is named by
// the call's expansion, with the definition in force at its line: the
// file's last one before it, else the repository's. Where the expansion is
// no one plain name (an unknown or ambiguous macro, an expression), no
// function of a made-up name is recorded.
TEST(CppWalker, FunctionNamesMacroCallsWrite) {
  // The source and the rest of the repository are kept apart, because a definition in the file
  // itself, when it stands before the use, takes precedence over one from elsewhere.
  struct Case {
    std::string src;
    std::string headers;  // the other files of the repository
    std::vector<std::string> want;
    // C by default here, in contrast to most of the tables above, since functions named through a
    // macro call are mainly a habit of C libraries.
    std::string lang = "c";
  };
  // Two steps are needed because the preprocessor does not expand an argument that stands next to
  // "##". CONCAT(TABLE,_get) first becomes CONCAT1(idx_table,_get) and then idx_table_get; pasting
  // in one step would give TABLE_get. Two cases share these lines, once with one definition of
  // TABLE and once with two.
  const std::string concat = "#define CONCAT(a,b) CONCAT1(a,b)\n#define CONCAT1(a,b) a##b\n";
  // With "name##f" as the body, F(compile_test) gives compile_testf, and the same holds for a
  // prototype and for the variable F (v), which becomes vf. When the file redefines F between two
  // functions, F(cos) stays cos and F(cacos) becomes cacosl, although the repository's own F would
  // have added an "f". In the last case each macro call fails to give one plain name, and just the
  // ordinary function kept remains.
  const std::vector<Case> cases = {
      {"#define F(name) name##f\nstatic void\nF(compile_test) (void)\n{\n}\nint F(proto) (int);\n"
       "__thread int F (v) = 4;\n",
       "",
       {"..compile_testf function", "..protof function", "..vf variable"}},
      // Redefined in the file: each function takes the definition before it.
      {"#define F(name) name\nTYPE\n(F(cos)) (TYPE x)\n{\n  return x;\n}\n#undef F\n#define F(name) name##l\n"
       "complex TYPE\n(F(cacos)) (complex TYPE x)\n{\n  return x;\n}\n",
       "#define F(name) name##f\n",
       {"..cos function", "..cacosl function"}},
      {"intmax_t\n(F(fromfp)) (TYPE x, int round, unsigned int width)\n{\n  return 0;\n}\n",
       "#define F(name) name##f\n",
       {"..fromfpf function"},
       "cpp"},
      // A name in parentheses after a return type, which C++ reads as a
      // call of the type's name: the name, also where the repository
      // defines the type's name as a macro in several ways, or the name as
      // function-like macros, which the parentheses keep from expanding.
      {"template<typename T>\nEIGEN_DEVICE_FUNC\nT (floor)(const T& x)\n{\n  return x;\n}\n"
       "template<typename T> struct numeric_limits\n{\n  static T (max)() { return 0; }\n};\n",
       "#define T Tdouble\n#undef T\n#define T Tfloat\n#define max(a,b) ((a)>(b)?(a):(b))\n#undef max\n"
       "#define max(a, b) (a > b ? a : b)\n",
       {"..floor function", "..numeric_limits struct", "..numeric_limits::max method"},
       "cpp"},
      // An object-like macro in parentheses still expands; one defined in
      // several ways, or a name one of whose definitions takes arguments,
      // names nothing.
      {"int\nattribute_compat (ONE_NAME) (int a);\nint\nattribute_compat (REENTRANT_NAME) (int a);\n"
       "static inline int\nE(r_debug_address) (int d)\n{\n  return d;\n}\n",
       "#define ONE_NAME one_name\n#define REENTRANT_NAME getpwent_r\n#undef REENTRANT_NAME\n"
       "#define REENTRANT_NAME getgrent_r\n#define E(name) name##32\n#undef E\n#define E 2\n",
       {"..one_name function"},
       "cpp"},
      // Defined in another header, arguments expanded before they are pasted.
      {"static inline uint32_t\nCONCAT(TABLE,_get) (struct TABLE *t, uint32_t wc)\n{\n  return 0;\n}\n",
       concat + "#define TABLE idx_table\n",
       {"..idx_table_get function"}},
      // The repository defines TABLE in two ways, F not at all, G as no name,
      // and the file takes F back before its use.
      {"static inline uint32_t\nCONCAT(TABLE,_get) (struct TABLE *t, uint32_t wc)\n{\n  return 0;\n}\n"
       "int\nUNKNOWN_M(foo) (int x)\n{\n  return helper (x);\n}\nint\n(G(bar)) (int x)\n{\n  return x;\n}\n"
       "#undef CONCAT1\nint CONCAT1(a,b) (void);\nint kept (void) { return 0; }\n",
       concat + "#define TABLE idx_table\n#undef TABLE\n#define TABLE wcwidth_table\n#define G(n) n + 1\n",
       {"..kept function"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    // Starts with what the other headers define. These go in first, and the definitions of the
    // source under test are added to them below.
    macroTable macros;
    collectMacros(c.headers, macros);
    // The file's own definitions are collected into a separate table and then merged, so that
    // addDefinition sees each of them as an addition to what the headers gave. A macro defined in
    // both places, such as F, is thereby offered from both.
    macroTable own;
    collectMacros(c.src, own);
    // The entries are bound by non-const reference so that each definition can be moved into the
    // joint table. The table own is left with moved-from values and is not read again afterwards.
    for (auto& [name, def] : own) addDefinition(macros, name, std::move(def));
    // The extension follows the language in this table, so path and language agree. The joint
    // table carries no hint here of which definition is in force at a given line; extractFileAST
    // has to work that out from the source, as the cases that redefine or undefine a macro show.
    EXPECT_EQ(symbols(extractFileAST(c.src, c.lang == "c" ? "x.c" : "x.cpp", c.lang, macros)), c.want);
  }
}

// Words and macros the grammar cannot place in a declaration's type (a
// vector qualifier or an attribute macro before a built-in type, a called
// macro standing for a type or, after specifiers, for a declaration) are
// read back, so the declarations around them keep their names, kinds and
// namespaces.
TEST(CppReadBack, TypeWordsAndDeclarationMacros) {
  struct Case {
    std::string src;
    std::vector<std::string> want;
  };
  // Several sources end with "struct T { int x; };" as a probe. If an error before it swallowed
  // the closing brace or the namespace, T would be missing or would lose its scope, so "..E::T::x"
  // shows that the text before it was read to its proper end. The macro calls themselves, such as
  // DEFINE_DEFAULT_(void, ) and MOCK_METHOD(...), must give no symbol. The constructor that Dialog
  // declares without a body is not listed either.
  const std::vector<Case> cases = {
      {"namespace E {\ntypedef __vector float Packet4f;\ntypedef __vector unsigned int Packet4ui;\n"
       "typedef __vector __bool int Packet4bi;\n"
       "template<> EIGEN_STRONG_INLINE short int predux(const Packet8s& a) { EIGEN_ALIGN16 short int x; return x; }\n"
       "BOOST_ASIO_DECL unsigned int __stdcall thread_function(void* arg);\nstruct T { int x; };\n}\n",
       {"..E::Packet4f type", "..E::Packet4ui type", "..E::Packet4bi type", "..E::predux function",
        "..E::thread_function function", "..E::T struct", "..E::T::x variable"}},
      {"namespace E {\nstatic _EIGEN_DECLARE_CONST_FAST_Packet4f(ZERO, 0); //{ 0.0, 0.0 }\n"
       "static _EIGEN_DECLARE_CONST_FAST_Packet4i(MINUS16,-16);\nstatic Packet4f p4f_ONE = vec_ctf(p4i_ONE, 0);\n"
       "inline Packet4f shift(const Packet4f& a) {\n  const _EIGEN_DECLARE_CONST_FAST_Packet4ui(mask, N);\n"
       "  return vec_sl(a, p4ui_mask);\n}\nstruct T { int x; };\n}\n",
       {"..E::p4f_ONE variable", "..E::shift function", "..E::T struct", "..E::T::x variable"}},
      {"template <typename Packet>\nEIGEN_STRONG_INLINE Packet pload_common(const __UNPACK_TYPE__(Packet)* from)\n"
       "{\n  return vec_ld(0, from);\n}\ntemplate <typename Packet>\n"
       "EIGEN_STRONG_INLINE void pstore_common(__UNPACK_TYPE__(Packet)* to, const Packet& from) {\n"
       "  vec_st(from, 0, to);\n}\nstruct T { int x; };\n",
       {"..pload_common function", "..pstore_common function", "..T struct", "..T::x variable"}},
      // A called macro whose arguments are types or empty, one statement
      // per type, keeps its error from the declarations after it; a call
      // with expressions for arguments stays a call.
      {"namespace testing {\nDEFINE_DEFAULT_(void, );  // NOLINT\nDEFINE_DEFAULT_(bool, false);\n"
       "DEFINE_DEFAULT_(unsigned char, '\\0');\nDEFINE_DEFAULT_(signed long long, 0);\n"
       "template <typename F>\nclass Action {\n public:\n  MOCK_METHOD(int, Get, (), (const));\n  void Perform();\n};\n"
       "void f() { GTEST_FLAG_SET(color, \"yes\"); EXPECT_TRUE(ShouldUseColor(true)); }\n}\n",
       {"..testing::Action class", "..testing::Action::Perform method", "..testing::f function"}},
      // A variable's name after a macro the grammar took for its type is
      // no attribute macro.
      {"namespace boost {\nstruct allocator_t\n{\n"
       "  template <typename E, typename T = decltype(allocator_t::static_query<E>())>\n"
       "  static BOOST_ASIO_CONSTEXPR const T static_query_v\n    = allocator_t::static_query<E>();\n\n"
       "  int after;\n};\n}\n",
       {"..boost::allocator_t struct", "..boost::allocator_t::static_query_v constant",
        "..boost::allocator_t::after variable"}},
      // A macro before an access specifier, read without an error.
      {"class Dialog : public QDialog {\n  Q_OBJECT\nprotected:\n  std::unique_ptr<Ui::Dialog> ui;\n\npublic:\n"
       "  explicit Dialog(QWidget *parent);\n  int decision() const;\n};\n",
       {"..Dialog class", "..Dialog::ui variable", "..Dialog::decision method"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    // Read as C++ through the default language; the path just gives the ".." prefix. The macro
    // table is empty, so the macros in these sources have to be recognised without any definition
    // from other files.
    EXPECT_EQ(symbols(walk(c.src, "x.hpp")), c.want);
  }
}

// A macro for an access label (`JSON_PRIVATE_UNLESS_TESTED:`, which
// expands to `public` or `private`; Qt's `Q_SIGNALS:` and `public
// Q_SLOTS:`), which the grammar reads as a bit-field or an error, reads as
// a label: every member after it stays with its class, and the file parses
// whole. A goto label in a function body stays a label.
TEST(CppReadBack, MacroAccessLabels) {
  struct Case {
    const char* name;
    // Holds a whole class, because the effect of a label shows on the members after it: a label
    // read wrongly can end the class early or turn the next member into something else.
    std::string src;
    std::vector<std::string> want;
  };
  // The labels stand alone, behind a keyword as in "protected Q_SLOTS:", and with a space before
  // the colon as in "private Q_SLOTS :". After each one follows a member that must still carry the
  // class in its name, for example "..mtx::gui::Prefs::executeNow". The labels and Q_OBJECT
  // themselves leave no entry, and neither does the constructor View(), which has no body.
  const std::vector<Case> cases = {
      {"a macro alone before a using declaration and a template",
       "namespace nl {\nclass basic_json\n{\n  private:\n    using basic_json_t = NLOHMANN_BASIC_JSON_TPL;\n\n"
       "  JSON_PRIVATE_UNLESS_TESTED:\n    // aliases\n    using lexer = ::nl::detail::lexer_base<basic_json>;\n\n"
       "    template<typename InputAdapterType>\n    static ::nl::detail::parser<basic_json, InputAdapterType> parser(\n"
       "        InputAdapterType adapter, const bool allow_exceptions = true)\n    {\n"
       "        return ::nl::detail::parser<basic_json, InputAdapterType>(std::move(adapter), allow_exceptions);\n    }\n\n"
       "  JSON_PRIVATE_UNLESS_TESTED:  // for tests\n    using serializer = ::nl::detail::serializer<basic_json>;\n\n"
       "  public:\n    using value_t = detail::value_t;\n    void clear() noexcept;\n};\n}\n",
       {"..nl::basic_json class", "..nl::basic_json::basic_json_t type", "..nl::basic_json::lexer type",
        "..nl::basic_json::parser method", "..nl::basic_json::serializer type", "..nl::basic_json::value_t type",
        "..nl::basic_json::clear method"}},
      {"Qt's signal and slot labels, bare and after a keyword",
       "namespace mtx::gui {\nclass Prefs : public QWidget {\n  Q_OBJECT\n\nprotected:\n"
       "  MTX_DECLARE_PRIVATE(PrefsPrivate)\n\n  std::unique_ptr<PrefsPrivate> const p_ptr;\n\npublic:\n"
       "  QString validate() const;\n\nQ_SIGNALS:\n  void titleChanged();\n\nprotected Q_SLOTS:\n"
       "  void typeChanged(int index);\n\npublic Q_SLOTS:\n  void nameEdited();\n\nprivate Q_SLOTS :\n"
       "  void executeNow();\n\nprotected:\n  void setupUi(Util::Settings::RunProgramConfig const &cfg);\n};\n}\n",
       {"..mtx::gui::Prefs class", "..mtx::gui::Prefs::p_ptr variable", "..mtx::gui::Prefs::validate method",
        "..mtx::gui::Prefs::titleChanged method", "..mtx::gui::Prefs::typeChanged method",
        "..mtx::gui::Prefs::nameEdited method", "..mtx::gui::Prefs::executeNow method",
        "..mtx::gui::Prefs::setupUi method"}},
      {"Qt's lowercase keywords",
       "class View : public QObject {\n  Q_OBJECT\npublic:\n  View();\nsignals:\n  void changed(int n);\n"
       "public slots:\n  void refresh();\nprivate slots:\n  void onTimer();\nprivate:\n  int n_;\n};\n",
       {"..View class", "..View::changed method", "..View::refresh method", "..View::onTimer method",
        "..View::n_ variable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Asks the parser directly whether errors are left. The list of symbols alone would not tell,
    // since the right names can also come out of a tree that still holds an error.
    EXPECT_FALSE(parseCppSource(grammarFor("cpp"), c.src, "cpp").damaged());
    EXPECT_EQ(symbols(walk(c.src, "x.hpp")), c.want);
  }
  // A label in a function body, and a bit-field whose width is a macro,
  // are left as they are.
  const std::string body =
      "int f(int x) {\n  if (x) goto RETRY_AGAIN;\nRETRY_AGAIN:\n  return x;\n}\n"
      "struct Bits {\n  unsigned flags : FLAG_BITS;\n  int after;\n};\n";
  // Both shapes look like a macro access label: a word in capitals before a colon, and a colon
  // before a word in capitals. RETRY_AGAIN stands in a function body and FLAG_BITS is the width of
  // a bit-field, so neither may be rewritten, and the source must parse without an error as it
  // stands.
  EXPECT_FALSE(parseCppSource(grammarFor("cpp"), body, "cpp").damaged());
  // If the bit-field were taken for a label, flags would be lost or renamed; the member after it
  // shows that the struct goes on past it.
  EXPECT_EQ(symbols(walk(body, "x.hpp")),
            (std::vector<std::string>{"..f function", "..Bits struct", "..Bits::flags variable", "..Bits::after variable"}));
}

// A branch no compiler of the file's language reads, whose braces do not
// balance (the other language's linkage block, a brace an `#if 0` closes
// for editors), is read back: the file parses whole. A branch of whole
// declarations is read as ever.
TEST(CppReadBack, UnbalancedBranchesNoCompilerReads) {
  // For a C compiler neither the opening brace under __cplusplus nor the closing one under "#if 0"
  // exists, while a grammar that reads all branches sees both, with a struct and a prototype
  // between them. The second "#if 0" holds a complete function, which is the contrast: its braces
  // balance, so it is left in place.
  const std::string src =
      "#ifdef __cplusplus\nextern \"C\" {\n#endif\n\nstruct Db {\n  int n;\n};\n\nint f(int x);\n\n"
      "#if 0\n}  /* end of the 'extern \"C\"' block */\n#endif\n#if 0\nstatic int unused(void) { return 0; }\n#endif\n"
      "struct Schema {\n  int m;\n};\n";
  EXPECT_FALSE(parseCppSource(grammarFor("c"), src, "c").damaged());
  // The function under "#if 0" is expected in the list, because a branch is dropped for its
  // unbalanced braces and not for being inactive. Db and Schema stand on either side of the lone
  // brace, so both must come out at file level.
  EXPECT_EQ(symbols(walk(src, "x.c", "c")),
            (std::vector<std::string>{"..Db struct", "..Db::n variable", "..f function", "..unused function",
                                      "..Schema struct", "..Schema::m variable"}));
}

// A C header's section that only a C++ compiler reads, which the C grammar
// cannot parse, is read as C++: its class keeps its members and methods,
// and the C declarations around it stay C. A section that writes part of a
// function's head per language stays with the function.
TEST(CppReadBack, CppSectionOfACHeader) {
  // The class stands inside two nested conditionals, with a C prototype in the other branch.
  // Further down, SWAP has its head written twice, once per language, before one shared body. The
  // first kind of section can be read apart from the rest; the second cannot, since its text is
  // not complete without the body that follows.
  const std::string src =
      "#ifndef _P_H\n#define _P_H 1\nstruct __pthread_cleanup_frame\n{\n  int __do_it;\n};\n\n"
      "#if defined __GNUC__ && defined __EXCEPTIONS\n# ifdef __cplusplus\n"
      "/* Class to handle cancellation handler invocation.  */\nclass __pthread_cleanup_class\n{\n"
      "  void (*__cancel_routine) (void *);\n  int __do_it;\n\n public:\n"
      "  __pthread_cleanup_class (void (*__fct) (void *), void *__arg)\n"
      "    : __cancel_routine (__fct), __do_it (1) { }\n"
      "  ~__pthread_cleanup_class () { if (__do_it) __cancel_routine (0); }\n"
      "  void __setdoit (int __newval) { __do_it = __newval; }\n};\n"
      "# else\nextern void __pthread_cleanup_routine (struct __pthread_cleanup_frame *__frame);\n# endif\n#endif\n\n"
      "static inline unsigned int\n# ifdef __cplusplus\nSWAP (unsigned int i)\n# else\nSWAP (i)\n     unsigned int i;\n"
      "# endif\n{\n  return i;\n}\n\nextern int pthread_cancel (int __th);\n#endif\n";
  const FactVec facts = walk(src, "x.h", "c");
  // The class and its members come last although they stand near the top of the source: the
  // symbols of the C++ section follow those of the C text. SWAP appears once in spite of its two
  // heads, and __pthread_cleanup_routine from the "# else" branch is kept as well. The member
  // __cancel_routine is a pointer to a function and therefore a method.
  EXPECT_EQ(symbols(facts),
            (std::vector<std::string>{
                "..__pthread_cleanup_frame struct", "..__pthread_cleanup_frame::__do_it variable",
                "..__pthread_cleanup_routine function", "..SWAP function", "..pthread_cancel function",
                "..__pthread_cleanup_class class", "..__pthread_cleanup_class::__cancel_routine method",
                "..__pthread_cleanup_class::__do_it variable",
                "..__pthread_cleanup_class::__pthread_cleanup_class method",
                "..__pthread_cleanup_class::~__pthread_cleanup_class method",
                "..__pthread_cleanup_class::__setdoit method"}));
  EXPECT_EQ(symbol(facts, "..__pthread_cleanup_class").line, 11);
  // The symbol carries the language it was read in, so one file can give facts in both. The next
  // check makes sure that the C prototype after the section has not been drawn into it.
  EXPECT_EQ(symbol(facts, "..__pthread_cleanup_class").PropString("language"), "cpp");
  EXPECT_EQ(symbol(facts, "..pthread_cancel").PropString("language"), "c");
}

// Macros the grammar cannot expand leave no error behind once read back, so
// the file is not counted as parsed with errors.
TEST(CppReadBack, MacroShapesParseWhole) {
  // Each source is judged by the parse alone and no symbols are listed, so an entry may be added
  // without working out its names. The macros stand for a template parameter, for the start and
  // end of a return type, for the type of a parameter, or for the callee of a call, and none of
  // them is defined in the source.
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
    // Calls parseCppSource directly, without a macro table, so what is measured is the reading
    // back of the text and not the extraction of facts.
    EXPECT_FALSE(parseCppSource(grammarFor("cpp"), src, "cpp").damaged());
  }
}

// System headers write attribute macros after a prototype's parameters and
// calls of lowercase macros between declarations, inside an include guard
// and conditionals: the error each leaves must not take the guard, the
// conditional or the declarations around it along.
TEST(CppReadBack, GuardedHeaderShapesKeepEveryDeclaration) {
  struct Case {
    const char* name;
    // Most of these are cut to the shape of a system header: a guard, some prototypes, the odd
    // construct, and a plain declaration after it. The last one, often called after, is the probe,
    // because a wide error would take it along.
    std::string src;
    std::vector<std::string> want;
  };
  // An expected list proves two things, that the real declarations are there and that nothing was
  // invented. The calls of __m81_defun stand for whole function heads, so their bodies give no
  // symbol, and __m81_test after them must survive. A call such as libc_hidden_proto (_IO_sungetc)
  // names no new function. For __time64 the name written in the prototype counts, although the
  // other branch defines it as a macro.
  const std::vector<Case> cases = {
      // The comment ends the directive for the grammar, which then reads
      // the rest of the body as the struct's members.
      {"a comment over lines in a macro's body inside a struct",
       "struct pthread\n{\n  pid_t tid;\n#if HAVE_PREV\n  void *robust_prev;\n# define DEQUEUE(m) \\\n"
       "  do { \\\n    prev->next = m->next; \\\n"
       "    /* Remove the entry from the list before we change the \\\n"
       "       pointer, which the kernel reads.  */ \\\n    __asm (\"\" ::: \"memory\"); \\\n"
       "    m->next = NULL; \\\n  } while (0)\n#else\n  slist_t robust_list;\n# define DEQUEUE(m) \\\n"
       "  do { \\\n    if (runp == m) \\\n      runp->next = NULL; \\\n    else \\\n      { \\\n"
       "        /* Remove the entry from the list before we change the \\\n"
       "           pointer, which the kernel reads.  */ \\\n        __asm (\"\" ::: \"memory\"); \\\n"
       "      } \\\n  } while (0)\n#endif\n  int flags;\n};\nint after (void);\n",
       {"..pthread struct", "..pthread::tid variable", "..pthread::robust_prev variable",
        "..pthread::robust_list variable", "..pthread::flags variable", "..after function"}},
      // Macros that stand for a function's head take the function after
      // them into a call over the bodies.
      {"macro calls for functions' heads",
       "__inline_mathop\t(__ieee754_sqrt, sqrt,)\n\n"
       "__m81_defun (double, __ieee754_fmod, (double __x, double __y),)\n{\n  double __result;\n"
       "  __asm (\"fmod%.x %1, %0\" : \"=f\" (__result) : \"f\" (__y), \"0\" (__x));\n  return __result;\n}\n\n"
       "__m81_defun (float, __ieee754_fmodf, (float __x, float __y),)\n{\n  float __result;\n"
       "  __asm (\"fmod%.x %1, %0\" : \"=f\" (__result) : \"f\" (__y), \"0\" (__x));\n  return __result;\n}\n\n"
       "__m81_defun (long double,\n\t     __ieee754_fmodl, (long double __x, long double __y),)\n{\n"
       "  long double __result;\n"
       "  __asm (\"fmod%.x %1, %0\" : \"=f\" (__result) : \"f\" (__y), \"0\" (__x));\n  return __result;\n}\n\n"
       "/* Get the condition codes.  */\nstatic __inline__ unsigned long\n__m81_test (long double __val)\n{\n"
       "  unsigned long __fpsr;\n  return __fpsr;\n}\n",
       {"..__m81_test function"}},
      // Attribute macros and GCC attributes between a variable's
      // declarator and its initializer: the grammar made up names from
      // them; a macro's call on the line before a variable stays its own.
      {"attributes after a variable's declarator",
       "char tst_tls5modf[60] attribute_hidden = { 26 };\n"
       "static const char nptl_version[] __attribute_used__ = VERSION;\n"
       "__thread struct test_s s __attribute__ ((tls_model (\"initial-exec\"))) =\n{\n  .a = INIT_A,\n  .b = INIT_B\n};\n"
       "struct gmonparam _gmonparam attribute_hidden = { GMON_PROF_OFF };\n"
       "int __sched_fifo_min_prio = -1;\nlibc_hidden_data_def (__sched_fifo_min_prio)\n"
       "int __sched_fifo_max_prio = -1;\nlibc_hidden_data_def (__sched_fifo_max_prio)\n\n"
       "int\nafter (void)\n{\n  return 0;\n}\n",
       {"..tst_tls5modf variable", "..nptl_version constant", "..s variable", ".._gmonparam variable",
        "..__sched_fifo_min_prio variable", "..__sched_fifo_max_prio variable", "..after function"}},
      {"GCC attributes between a function's type and its name",
       "static inline char *\n__attribute ((always_inline))\nguard_position (void *mem, size_t size, struct pthread *pd)\n"
       "{\n  return mem;\n}\n\nstatic inline const char * __attribute__ ((unused))\n_hurd_tls_init (tcbhead_t *tcb)\n"
       "{\n  return 0;\n}\n\nstatic void *\n__attribute__ ((used))\ninhibit_stack_protector\nfoo_ifunc (void)\n"
       "{\n  return 0;\n}\nint after (void);\n",
       {"..guard_position function", ".._hurd_tls_init function", "..foo_ifunc function", "..after function"}},
      {"attribute macros around a typedef's name",
       "typedef int __ONCE_ALIGNMENT pthread_once_t;\ntypedef int __libc_lock_t __LIBC_LOCK_ALIGNMENT;\n"
       "typedef struct { int m; } __rtld_lock_recursive_t;\n",
       {"..pthread_once_t type", "..__libc_lock_t type", "..__rtld_lock_recursive_t type"}},
      {"a macro defined inside an initializer",
       "static struct\n{\n  const char *name;\n  void *(*tf) (void *);\n  int nb;\n  int only_early;\n} tests[] =\n{\n"
       "#define ADD_TEST(name, nbar, early) { #name, tf_##name, nbar, early }\n"
       "  ADD_TEST (read, 2, 0),\n  ADD_TEST (readv, 2, 0),\n  ADD_TEST (msgsnd, 2, 1),\n};\n"
       "#define ntest_tf (sizeof (tests) / sizeof (tests[0]))\n\nstatic int\ndo_test (void)\n{\n  return 0;\n}\n",
       {"..tests constant", "..do_test function"}},
      {"complex types",
       "struct coord\n{\n  unsigned int x;\n  _Complex double w;\n  complex double z;\n};\n"
       "static complex double top_left = -0.7 + 0.2i;\nint after (void);\n",
       {"..coord struct", "..coord::x variable", "..coord::w variable", "..coord::z variable", "..top_left variable",
        "..after function"}},
      {"trailing attribute macros in a guard",
       "#ifndef _PTY_H\n#define _PTY_H 1\n#include <features.h>\n__BEGIN_DECLS\n"
       "extern int openpty (int *__amaster, int *__aslave, char *__name,\n"
       "\t\t    const struct winsize *__winp) __THROW;\n"
       "extern int statfs (const char *__file, struct statfs *__buf)\n     __THROW __nonnull ((1, 2));\n"
       "extern size_t strlen (const char *__s) __THROW __attribute_pure__ __nonnull ((1)) __wur;\n"
       "__END_DECLS\n#endif\n",
       {"..openpty function", "..statfs function", "..strlen function"}},
      {"lowercase attribute macros, one under a conditional",
       "#ifndef P_H\n#define P_H\n"
       "extern void __pthread_unwind (int *__buf)\n     __cleanup_fct_attribute __attribute ((__noreturn__))\n"
       "#ifndef SHARED\n     weak_function\n#endif\n     ;\n"
       "extern void freeres (void) attribute_hidden;\n"
       "extern void disable (int oldtype)\n     internal_function attribute_hidden;\n"
       "extern int after (void);\n#endif\n",
       {"..__pthread_unwind function", "..freeres function", "..disable function", "..after function"}},
      {"calls of macros without a semicolon between prototypes",
       "#ifndef _LIBIOP_H\n#define _LIBIOP_H 1\n"
       "extern int _IO_switch_to_get_mode (FILE *);\nlibc_hidden_proto (_IO_switch_to_get_mode)\n"
       "extern void _IO_init_internal (FILE *, int) attribute_hidden;\n"
       "extern int _IO_sputbackc (FILE *, int) __THROW;\nlibc_hidden_proto (_IO_sputbackc)\n"
       "libc_hidden_proto (_IO_sungetc)\nextern void _IO_un_link (struct _IO_FILE_plus *) __THROW;\n#endif\n",
       {".._IO_switch_to_get_mode function", ".._IO_init_internal function", ".._IO_sputbackc function",
        ".._IO_un_link function"}},
      {"a macro call between definitions, under a conditional",
       "void\nxdr_free (xdrproc_t proc, char *objp)\n{\n  (*proc) (objp);\n}\n"
       "#ifdef EXPORT_RPC_SYMBOLS\nlibc_hidden_def (xdr_free)\n#else\n"
       "libc_hidden_nolink_sunrpc (xdr_free, GLIBC_2_0)\n#endif\n\n"
       "bool_t\nxdr_void (void)\n{\n  return TRUE;\n}\nweak_alias (__xdr_void, xdr_void)\n",
       {"..xdr_free function", "..xdr_void function"}},
      {"a return type written as a macro call",
       "ElfW(Addr)\n_dl_make_fptr (struct link_map *map, const ElfW(Sym) *sym,\n"
       "\t       ElfW(Addr) ip)\n{\n  return ip;\n}\nweak_alias (_dl_make_fptr, make_fptr)\n"
       "ElfW(Addr)\n_dl_lookup_address (const void *address)\n{\n  return 0;\n}\n",
       {".._dl_make_fptr function", ".._dl_lookup_address function"}},
      {"a macro between a function's type and its name",
       "double\nattribute_hidden\ny1l (double x)\n{\n  return x;\n}\n\n"
       "int\nattribute_compat_text_section\n__nldbl_dprintf (int d, const char *fmt, ...)\n{\n  return d;\n}\n",
       {"..y1l function", "..__nldbl_dprintf function"}},
      {"a macro after a function's type, its name on the next line",
       "int attribute_compat_text_section\n__pthread_yield (void)\n{\n  return 0;\n}\n"
       "static int attribute_hidden\nsum (int a, int b)\n{\n  return a + b;\n}\n",
       {"..__pthread_yield function", "..sum function"}},
      {"an attribute macro after a variable's name",
       "long int __x86_data_cache_size attribute_hidden = 32 * 1024;\nlong int __x86_shared_cache_size attribute_hidden = 1024 * 1024;\n",
       {"..__x86_data_cache_size variable", "..__x86_shared_cache_size variable"}},
      {"a macro for members without a semicolon, in a conditional's branch",
       "#ifndef _SYS_SOCKET_H\n#define _SYS_SOCKET_H 1\n#if defined __cplusplus\n"
       "# define __SOCKADDR_ARG struct sockaddr *__restrict\n#else\n"
       "# define __SOCKADDR_ALLTYPES \\\n  __SOCKADDR_ONETYPE (sockaddr) \\\n  __SOCKADDR_ONETYPE (sockaddr_at)\n"
       "typedef union { __SOCKADDR_ALLTYPES\n\t      } __SOCKADDR_ARG __attribute__ ((__transparent_union__));\n"
       "typedef union { __SOCKADDR_ALLTYPES\n\t      } __CONST_SOCKADDR_ARG __attribute__ ((__transparent_union__));\n"
       "#endif\n"
       "extern int socket (int __domain, int __type, int __protocol) __THROW;\n"
       "extern int bind (int __fd, __CONST_SOCKADDR_ARG __addr, socklen_t __len)\n     __THROW;\n#endif\n",
       {"..__SOCKADDR_ARG type", "..__CONST_SOCKADDR_ARG type", "..socket function", "..bind function"}},
      {"a compatibility macro around a prototype's parameters",
       "#ifndef __GMP_H__\n#define __GMP_H__\n"
       "void mpf_set _PROTO ((mpf_ptr, mpf_srcptr));\nint mpf_set_str _PROTO ((mpf_ptr, const char *, int));\n"
       "extern int deflate OF((z_streamp strm, int flush));\nchar *basename __P ((const char *));\n"
       "size_t mpf_size _PROTO ((mpf_srcptr));\n#endif\n",
       {"..mpf_set function", "..mpf_set_str function", "..deflate function", "..basename function",
        "..mpf_size function"}},
      {"GCC's __extension__ before declarations",
       "__extension__ struct sigcontext\n  {\n    int sc_mask;\n    union { int sc_gs; int gs; };\n  };\n"
       "int after (void);\n",
       {"..sigcontext struct", "..sigcontext::sc_mask variable", "..sigcontext::sc_gs variable",
        "..sigcontext::gs variable", "..after function"}},
      // One error spans the guard: its directives go, a conditional
      // whose branches each open the same brace keeps its first, and code
      // under `#if 0` goes whole.
      {"a guard an error spans whole",
       "#ifndef C1_H\n#define C1_H\nextern int first (void) __THROW;\n"
       "static int pick (int a, int b)\n{\n#ifdef A\n  if (a) {\n#else\n  if (b) {\n#endif\n"
       "    return 1;\n  }\n  return 0;\n}\n"
       "#if 0\nforeach c {d s g} {\n  scan $c %c x\n}\n#endif\n"
       "#if __TIMESIZE == 64\n# define __time64 __time\n#else\n"
       "extern int __time64 (int *timer);\nlibc_hidden_proto (__time64)\n#endif\n"
       "extern int second (void) __THROW;\n#endif\n",
       {"..first function", "..pick function", "..__time64 function", "..second function"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sources are read as C under a header's path. An EXPECT is enough here, as each case
    // stands on its own and the rest of the table should still run.
    EXPECT_EQ(symbols(walk(c.src, "x.h", "c")), c.want);
  }
}

// Library headers written for more than one compiler (Asio's, Spirit's):
// the shapes one of them reads and the grammar does not keep every
// declaration of their class and file, with nothing made up from them.
TEST(CppReadBack, CompilerSpecificShapesKeepTheirClass) {
  struct Case {
    const char* name;
    // Holds the odd construct with ordinary members or functions after it, so that damage to the
    // rest of the class or file becomes visible in the list.
    std::string src;
    std::vector<std::string> want;
  };
  // A caret can belong to a type, as in "Platform::String^ from", or be an operator, as in "a^ b"
  // and in operator^; the source mixes them so that changing one does not break the other. Where
  // two branches open one and two namespaces, the first branch counts: the struct is
  // "..std::coroutine_traits", without "experimental", and the struct after it lies outside both.
  // The operator() of the included file has no class around it and is thus a function.
  const std::vector<Case> cases = {
      {"C++/CX handle types and ref new",
       "namespace d {\nclass manager : public base<manager>\n{\npublic:\n"
       "  void sync(Windows::Foundation::IAsyncAction^ action, error_code& ec)\n  {\n"
       "    auto promise = std::make_shared<int>();\n"
       "    action->Completed = ref new AsyncActionCompletedHandler(\n"
       "      [promise](IAsyncAction^ action, AsyncStatus status) { promise->set(status); });\n  }\n\n"
       "  template <typename T>\n  T get(Windows::Foundation::IAsyncOperation<T>^ operation,\n      error_code& ec);\n\n"
       "private:\n  scheduler_impl& scheduler_;\n  atomic_count outstanding_ops_;\n};\n\n"
       "inline Platform::String^ to_string(const char* from)\n{\n  return ref new Platform::String(from);\n}\n\n"
       "inline std::string from_string(Platform::String^ from)\n{\n  return convert(from->Data());\n}\n\n"
       "inline flags operator^(flags x, flags y) { return flags(int(x) ^ int(y)); }\n"
       "inline int mix(int a, int b) { int c = a^ b; return c; }\n}\n",
       {"..d::manager class", "..d::manager::sync method", "..d::manager::get method",
        "..d::manager::scheduler_ variable", "..d::manager::outstanding_ops_ variable", "..d::to_string function",
        "..d::from_string function", "..d::operator^ function", "..d::mix function"}},
      {"a trailing return type under a conditional",
       "template <typename Executor>\nclass basic_channel\n{\npublic:\n  template <typename Token>\n"
       "  auto async_receive(Token token)\n#if !defined(GENERATING_DOCUMENTATION)\n"
       "    -> decltype(\n        this->do_async_receive(static_cast<payload_type*>(0), token))\n"
       "#endif // !defined(GENERATING_DOCUMENTATION)\n  {\n"
       "    return this->do_async_receive(static_cast<payload_type*>(0), token);\n  }\n\n"
       "private:\n  service_type* service_;\n  Executor executor_;\n};\n",
       {"..basic_channel class", "..basic_channel::async_receive method", "..basic_channel::service_ variable",
        "..basic_channel::executor_ variable"}},
      {"branches that open different numbers of braces",
       "namespace boost {\nstruct handler { int n; };\n} // namespace boost\n\n"
       "#if !defined(GENERATING_DOCUMENTATION)\n# if defined(HAS_STD_COROUTINE)\nnamespace std {\n# else\n"
       "namespace std { namespace experimental {\n# endif\n\ntemplate <typename C, typename... Args>\n"
       "struct coroutine_traits<void, C&, Args...>\n{\n  using promise_type = boost::promise<C>;\n};\n\n"
       "# if defined(HAS_STD_COROUTINE)\n} // namespace std\n# else\n}} // namespace std::experimental\n# endif\n"
       "#endif\nstruct after { int m; };\n",
       {"..boost::handler struct", "..boost::handler::n variable", "..std::coroutine_traits struct",
        "..std::coroutine_traits::promise_type type", "..after struct", "..after::m variable"}},
      {"an export macro before a class's name, a base and an empty body",
       "namespace boost { namespace spirit\n{\n    struct BOOST_SYMBOL_VISIBLE utree_exception : std::exception {};\n"
       "    struct bad_type_exception;\n    struct BOOST_SYMBOL_VISIBLE empty_exception : utree_exception {\n"
       "      int n;\n    };\n}}\n",
       {"..boost::spirit::utree_exception struct", "..boost::spirit::empty_exception struct",
        "..boost::spirit::empty_exception::n variable"}},
      {"a macro for a whole parameter list, in a file a class body includes",
       "#define N BOOST_PP_ITERATION()\n\n    template <BOOST_PP_ENUM_PARAMS(N, typename A)>\n"
       "    typename lazy_enable_if_c<\n        (params_size == N)\n      , proto::terminal<int>\n    >::type\n"
       "    operator()(BOOST_PP_ENUM_BINARY_PARAMS(N, A, const& f)) const\n    {\n"
       "        return result_type::make(f0);\n    }\n\n    int arity() const { return N; }\n#undef N\n",
       {"..operator() function", "..arity function"}},
      {"a calling convention in a function pointer's declarator",
       "class file_service\n{\n  // The type of a NtFlushBuffersFileEx function pointer.\n"
       "  typedef LONG (NTAPI *nt_flush_fn)(\n      HANDLE, ULONG, void*, ULONG, io_status_block*);\n"
       "  nt_flush_fn nt_flush_;\n  void (__stdcall *callback_)(int);\n  int after_;\n};\n"
       "typedef BOOL (PASCAL *connect_ex_fn)(SOCKET, const sockaddr*, int);\n",
       {"..file_service class", "..file_service::nt_flush_fn type", "..file_service::nt_flush_ variable",
        "..file_service::callback_ method", "..file_service::after_ variable", "..connect_ex_fn type"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Besides the members of the classes, the lists also hold what follows them, since a brace
    // lost inside a class would show in the scope of the next declaration.
    EXPECT_EQ(symbols(walk(c.src, "x.hpp")), c.want);
  }
  // A branch that opens no brace is a configuration without the block,
  // and the block the other branch opens stays.
  const std::string shared =
      "#ifndef SHARED\n# define EXTERN extern\n#else\n# define EXTERN\nstruct rtld_global\n{\n#endif\n"
      "  EXTERN int _dl_nns;\n#ifdef SHARED\n};\nextern struct rtld_global _rtld_global;\n#endif\nint after (void);\n";
  // The first branch opens no brace and the second opens the struct, so the choice goes to the
  // second: _dl_nns becomes a member of rtld_global. The closing brace stands in a later
  // conditional and has to be kept along with the opening one; otherwise after would end up inside
  // the struct. The extern variable without an initializer gives no entry.
  EXPECT_EQ(symbols(walk(shared, "x.h", "c")),
            (std::vector<std::string>{"..rtld_global struct", "..rtld_global::_dl_nns variable", "..after function"}));
}

// Test frameworks and the libraries they test write macros where the
// grammar expects code (type names as call arguments, attribute macros
// after a variable's name or a class's keyword, locking macros after a
// destructor's parameters, a macro as a conditional's value): every
// declaration around them keeps its name, kind and owner, and none is
// named after a macro.
TEST(CppReadBack, TestFrameworkShapesKeepEveryDeclaration) {
  struct Case {
    const char* name;
    // The sources are shortened pieces of test and library code, with the macros left undefined,
    // so nothing in the text itself tells that a word is a macro.
    std::string src;
    std::vector<std::string> want;
  };
  // NiceMock is listed twice because it has two constructors, and equal names are not merged. The
  // scope of on_work_started is written over two lines, yet it comes out as
  // "basic_executor_type<Allocator, Bits>", with the break and the indent reduced to one space.
  // For "int m ATTR_UNUSED;" the member is m. The constant in the last case gets its value from a
  // conditional, with the semicolon on a line of its own after "#endif".
  const std::vector<Case> cases = {
      // Error recovery holds the directive's tokens loose: its condition is
      // no attribute macro before the TEST after it.
      {"a conditional's name next to an error",
       "int before() { return 1; }\n\n#if GTEST_HAS_EXCEPTIONS\n\nTEST(StreamingAssertionsTest, Throw) {\n"
       "  EXPECT_THROW(ThrowAnInteger(), int) << \"unexpected failure\";\n"
       "  EXPECT_NONFATAL_FAILURE(EXPECT_THROW(ThrowAnInteger(), bool)\n"
       "                              << \"expected failure\",\n                          \"expected failure\");\n}\n\n"
       "#endif\n\nclass TestListener : public EmptyTestEventListener {\n public:\n"
       "  TestListener() : counter_(nullptr) {}\n private:\n  int* counter_;\n};\n\n"
       "static void FailFatally() { FAIL(); }\n",
       {"..before function", "..TEST function", "..TestListener class", "..TestListener::TestListener method",
        "..TestListener::counter_ variable", "..FailFatally function"}},
      {"an attribute macro after a variable's or a member's name",
       "static bool dummy1 GTEST_ATTRIBUTE_UNUSED_ = StaticAssertTypeEq<bool, bool>();\n"
       "static bool dummy2 GTEST_ATTRIBUTE_UNUSED_ =\n    StaticAssertTypeEq<const int, const int>();\n"
       "struct S {\n  int m ATTR_UNUSED;\n  int after;\n};\n",
       {"..dummy1 variable", "..dummy2 variable", "..S struct", "..S::m variable", "..S::after variable"}},
      {"a macro between a class's keyword and its name, a base clause over lines",
       "namespace testing {\ntemplate <class MockClass>\nclass GTEST_INTERNAL_EMPTY_BASE_CLASS NiceMock\n"
       "    : private internal::NiceMockImpl<MockClass>,\n      public MockClass {\n public:\n"
       "  NiceMock() : MockClass() {}\n  template <typename A>\n  explicit NiceMock(A&& arg) : MockClass(arg) {}\n};\n"
       "template <class MockClass>\nclass GTEST_INTERNAL_EMPTY_BASE_CLASS StrictMock\n"
       "    : private internal::StrictMockImpl<MockClass>,\n      public MockClass {\n public:\n"
       "  StrictMock() : MockClass() {}\n};\n}\n",
       {"..testing::NiceMock class", "..testing::NiceMock::NiceMock method", "..testing::NiceMock::NiceMock method",
        "..testing::StrictMock class",
        "..testing::StrictMock::StrictMock method"}},
      {"an out-of-class definition whose scope's template arguments run over lines",
       "namespace asio {\ntemplate <typename Allocator, unsigned int Bits>\n"
       "void io_context::basic_executor_type<Allocator,\n    Bits>::on_work_started() const noexcept {\n}\n}\n",
       {"..asio::io_context::basic_executor_type<Allocator, Bits>::on_work_started method"}},
      {"a called macro between a class's keyword and its name",
       "namespace fmt {\nclass FMT_VISIBILITY(\"default\") format_error : public std::runtime_error {\n public:\n"
       "  using std::runtime_error::runtime_error;\n};\nint after() { return 1; }\n}\n",
       {"..fmt::format_error class", "..fmt::after function"}},
      {"a comma expression in a trailing return type's decltype",
       "namespace detail {\ntemplate <typename Context, typename T>\nconstexpr auto has_const_formatter_impl(T*)\n"
       "    -> decltype(typename Context::template formatter_type<T>().format(\n"
       "                    std::declval<const T&>(), std::declval<Context&>()),\n"
       "                true) {\n  return true;\n}\ntemplate <typename T>\nauto get_buffer(T out) -> int { return 1; }\n}\n",
       {"..detail::has_const_formatter_impl function", "..detail::get_buffer function"}},
      {"a typedef of a called macro",
       "template <typename Container>\nclass QuantifierMatcherImpl : public MatcherInterface<Container> {\n public:\n"
       "  typedef GTEST_REMOVE_REFERENCE_AND_CONST_(Container) RawContainer;\n"
       "  typedef StlContainerView<RawContainer> View;\n  typedef typename GTEST_BIND_(TestSel, Type) TestClass;\n"
       "  int after;\n};\n",
       {"..QuantifierMatcherImpl class", "..QuantifierMatcherImpl::RawContainer type",
        "..QuantifierMatcherImpl::View type", "..QuantifierMatcherImpl::TestClass type",
        "..QuantifierMatcherImpl::after variable"}},
      {"a locking macro after an out-of-line destructor's parameters",
       "namespace testing {\nScopedTrace::~ScopedTrace() GTEST_LOCK_EXCLUDED_(&UnitTest::mutex_) {\n"
       "  UnitTest::GetInstance()->PopGTestTrace();\n}\nvoid after() {}\n}  // namespace testing\n",
       {"..testing::ScopedTrace::~ScopedTrace method", "..testing::after function"}},
      {"a macro alone as the value a conditional gives an initializer",
       "namespace pugi {\n\tstatic const size_t xpath_memory_page_size =\n\t#ifdef PUGIXML_MEMORY_XPATH_PAGE_SIZE\n"
       "\t\tPUGIXML_MEMORY_XPATH_PAGE_SIZE\n\t#else\n\t\t4096\n\t#endif\n\t\t;\n\tint after = 1;\n}\n",
       {"..pugi::xpath_memory_page_size constant", "..pugi::after variable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The path is that of a test file, "x_test.cc", and the same naming rules apply to it: no
    // directory, so the names start with "..".
    EXPECT_EQ(symbols(walk(c.src, "x_test.cc")), c.want);
  }
  // A calling convention the grammar cannot place before a prototype's name
  // takes the definition after it along, which then begins on the
  // prototype's line.
  const std::string win =
      "namespace detail {\nextern \"C\" __declspec(dllimport) int __stdcall WriteConsoleW(  //\n"
      "    void*, const void*, dword, dword*, void*);\n\nFMT_FUNC bool write_console(std::FILE* f, string_view text) {\n"
      "  return true;\n}\n}  // namespace detail\n";
  // Kept in a variable because the list of symbols and the line of one of them are both checked,
  // and the second check refers into the facts.
  const FactVec facts = walk(win, "x.h");
  // The imported prototype itself gives no symbol, which agrees with the earlier table, where a
  // single declaration after extern "C" in C++ gives none.
  EXPECT_EQ(symbols(facts), std::vector<std::string>{"..detail::write_console function"});
  EXPECT_EQ(symbol(facts, "..detail::write_console").line, 5);
}

// C sources write directives inside an initializer's braces, attributes
// and macros where the grammar expects a name, and macros that stand for a
// type or for members: each must cost no declaration of the file.
TEST(CppReadBack, InitializerAndAttributeShapesKeepEveryDeclaration) {
  struct Case {
    const char* name;
    std::string src;
    std::vector<std::string> want;
    // C is the default, and the few cases that need the other grammar name "cpp". One shape, the
    // attribute after a pointer's star, appears under both languages, since each grammar has to
    // cope with it.
    std::string lang = "c";
  };
  // When several words stand between the type and "=", the name has to be picked out: in "const
  // struct _IO_jump_t _IO_obstack_jumps libio_vtable attribute_hidden =" it is _IO_obstack_jumps.
  // A word in capitals can also be the type, as in "TST_WCSWIDTH tst_wcswidth_loc []". The
  // bit-fields that __FLT_EORDER6 writes are not listed, but the variables ieee and ieee_nan
  // around them are.
  const std::vector<Case> cases = {
      {"directives inside initializers: X-macro tables, a generated #line",
       "static char *const _nl_current_used[] =\n  {\n# define DEFINE_CATEGORY(category, category_name, items, a) \\\n"
       "    [category] = &_nl_current_##category##_used,\n# include \"categories.def\"\n# undef\tDEFINE_CATEGORY\n  };\n"
       "struct\n{\n  const char *name;\n} modules[] =\n{\n#define MODULE(Name) { .name = #Name }\n  MODULE (ISO-8859-1),\n"
       "  MODULE (EUC-JP)\n};\n"
       "const struct keyword_t *\nlocfile_hash (const char *str)\n{\n  static const struct keyword_t wordlist[] =\n"
       "    {\n      {\"\"},\n#line 30 \"locfile-kw.gperf\"\n      {\"END\", 0},\n    };\n  return wordlist;\n}\n"
       "int after (void) { return 0; }\n",
       {".._nl_current_used variable", "..modules constant", "..locfile_hash function", "..after function"}},
      {"conditionals choosing entries of a table whose type is in capitals",
       "TST_WCSWIDTH tst_wcswidth_loc [] = {\n  { 1, 2 },\n#ifdef NO_WAIVER\n  { 3, 4 },\n#else\n  { 5, 6 },\n#endif\n"
       "#if 0\n  { 7, 8 },\n#endif\n  { .is_last = 1 }\n};\nint after (void) { return 0; }\n",
       {"..tst_wcswidth_loc variable", "..after function"}},
      {"attributes after a variable's brackets or name, and after a pointer's star",
       "struct __locale_data *const _nl_C[] attribute_hidden = { 0 };\n"
       "const char _nl_default_locale_path[] attribute_hidden = COMPLOCALEDIR;\n"
       "const unsigned long long __fe_dfl_env __attribute__ ((aligned (8))) =\n0xfff8000000000000ULL;\n"
       "static inline char * __attribute__ ((unused, always_inline))\nupstr (char *dst, const char *str)\n{\n"
       "  return dst;\n}\n",
       {".._nl_C variable", ".._nl_default_locale_path constant", "..__fe_dfl_env constant", "..upstr function"}},
      {"attribute macros after a variable's name: a pointer's, several in a row, one taken for the name",
       "void *tst_tls5mod attribute_hidden = tls_registry;\n"
       "const struct _IO_jump_t _IO_obstack_jumps libio_vtable attribute_hidden =\n{\n  0\n};\n"
       "int __stack_prot attribute_hidden attribute_relro\n  = PROT_READ;\n"
       "struct gmonparam _gmonparam attribute_hidden = { GMON_PROF_OFF };\nint x attribute_hidden = 1;\n"
       "static struct dl_action_result *const dl_action_result_malloc_failed\n"
       "  __attribute__ ((unused)) = (struct dl_action_result *) (intptr_t) -1;\n",
       {"..tst_tls5mod variable", ".._IO_obstack_jumps constant", "..__stack_prot variable", ".._gmonparam variable",
        "..x variable", "..dl_action_result_malloc_failed variable"}},
      {"macros for a qualifier or a type in typedefs",
       "typedef __gmp_const __mpz_struct *mpz_srcptr;\ntypedef __mpz_struct *mpz_ptr;\n"
       "typedef\nTEX_ERRET_REC (int)\n  TEX_ISWCTYPE_REC;\n",
       {"..mpz_srcptr type", "..mpz_ptr type", "..TEX_ISWCTYPE_REC type"}},
      {"macros that write members and their semicolons, over lines",
       "union ieee854_float128\n  {\n    _Float128 d;\n\n    struct\n      {\n"
       "\t__FLT_EORDER6 (unsigned int, negative:1,\n\t\t\t\t     exponent:15,\n\t\t\t\t     mantissa0:16,\n"
       "\t\t\t\t     mantissa1:32,\n\t\t\t\t     mantissa2:32,\n\t\t\t\t     mantissa3:32)\n      } ieee;\n\n"
       "    struct\n      {\n\t__FLT_EORDER7 (unsigned int, negative:1,\n\t\t\t\t     exponent:15,\n"
       "\t\t\t\t     quiet_nan:1,\n\t\t\t\t     mantissa0:15,\n\t\t\t\t     mantissa1:32,\n"
       "\t\t\t\t     mantissa2:32,\n\t\t\t\t     mantissa3:32)\n      } ieee_nan;\n  };\n\nint after (void);\n",
       {"..ieee854_float128 struct", "..ieee854_float128::d variable", "..ieee854_float128::ieee variable",
        "..ieee854_float128::ieee_nan variable", "..after function"}},
        // The attribute's arguments are no parameter list: the reserved name
      // after them is the function's, no attribute macro.
      {"an attribute after a pointer's stars, a reserved name after it",
       "CTYPE_EXTERN_INLINE const uint16_t ** __attribute__ ((const))\n__ctype_b_loc (void)\n{\n"
       "  return __libc_tsd_address (const uint16_t *, CTYPE_B);\n}\n",
       {"..__ctype_b_loc function"}},
      {"an attribute after a pointer's star, in C++",
       "static inline char * __attribute__ ((unused, always_inline))\nupstr (char *dst, const char *str)\n{\n"
       "  return dst;\n}\n",
       {"..upstr function"}, "cpp"},
      // A word between the type in capitals and the name: the type is a
      // macro (`SQLITE_PRIVATE` for `static`).
      {"a macro before a table's type, conditionals before it and in its value",
       "#ifndef SQLITE_WASM\nconst\n#endif\nSQLITE_PRIVATE sqlite3_kvvfs_methods sqlite3KvvfsMethods = {\n"
       "#ifndef SQLITE_WASM\n  .xRcrdRead       = kvrecordRead,\n#else\n  .xRcrdRead       = 0,\n#endif\n"
       "  .nKeySize        = KVRECORD_KEY_SZ\n};\n",
       {"..sqlite3KvvfsMethods constant"}},
      // A macro before a constructor whose initializer list holds the
      // error is no variable's type.
      {"a macro before a constructor with an initializer list",
       "namespace pugi\n{\n\tPUGI__FN xml_attribute::xml_attribute(): _attr(0)\n\t{\n\t}\n}\n",
       {"..pugi::xml_attribute::xml_attribute method"}, "cpp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The path is chosen to fit the language, so a C case is read as "x.c" and a C++ one as
    // "x.cpp". Both have no directory and give the same prefix, so the expected names do not
    // depend on it.
    EXPECT_EQ(symbols(walk(c.src, c.lang == "c" ? "x.c" : "x.cpp", c.lang)), c.want);
  }
}

// The dynamic linker's and the stdio sources' own shapes: each keeps every
// declaration of its file, with its owner.
TEST(CppReadBack, LinkerAndStdioShapesKeepEveryDeclaration) {
  struct Case {
    const char* name;
    std::string src;
    // The extractor may give the right names although some of the text is still in error, so this
    // list says nothing about a clean parse. The flag below adds that demand for the cases that
    // meet it.
    std::vector<std::string> want;
    bool whole = false;  // the file then parses without an error
  };
  // EXTERN is "extern" in one branch and empty in the other, where a struct is opened, so the
  // declarations after it are members until the closing brace; _dl_after comes later and is a
  // plain variable. EXTERN_OTHER shares just the beginning of the macro's name and must keep its
  // own. In the case about labels, "f (n) :" inside a conditional expression looks like "LABEL
  // (x):" and has to stay an expression.
  const std::vector<Case> cases = {
      {"C++'s keywords as C names",
       "struct dlopen_args\n{\n  const char *file;\n  void *new;\n  const void *caller;\n};\n"
       "void try (const char *name, int value)\n{\n  printf (\"%s\", name);\n}\n"
       "int do_test (void)\n{\n  try (\"ffs\", 0);\n  return 0;\n}\n",
       {"..dlopen_args struct", "..dlopen_args::file constant", "..dlopen_args::new variable",
        "..dlopen_args::caller constant", "..try function", "..do_test function"}},
      {"an attribute after a pointer's star",
       "IMPL (memcpy, 1)\n\ntypedef void *(*proto_t) (void *, const void *, size_t);\n\n"
       "static void *\n__attribute__ ((noinline, noclone))\ndo_memcpy (parameter_t a, parameter_t b)\n{\n"
       "  return CALL (&b, a.p, b.p, a.len);\n}\n\n"
       "static inline Elf32_Addr * __attribute__ ((const))\nppc_got (void)\n{\n  Elf32_Addr *got;\n  return got;\n}\n"
       "static inline wchar_t *\n__attribute__ ((unused, always_inline))\n_itowa_word (unsigned long value)\n{\n"
       "  const wchar_t *digits = 0;\n  return 0;\n}\n",
       {"..proto_t type", "..do_memcpy function", "..ppc_got function", ".._itowa_word function"}},
      // A struct's fields when shared, globals when not.
      {"a macro the file defines as a storage class or as nothing",
       "#ifndef SHARED\n# define EXTERN extern\n#else\n# define EXTERN\nstruct rtld_global\n{\n#endif\n"
       "  EXTERN struct link_namespaces\n  {\n    struct link_map *_ns_loaded;\n    unsigned int _ns_nloaded;\n"
       "  } _dl_ns[DL_NNS];\n  EXTERN size_t _dl_nns;\n  EXTERN struct link_map *_dl_initfirst;\n"
       "  EXTERN fpu_control_t _dl_fpu_control;\n  EXTERN void (*_dl_rtld_lock_recursive) (void *);\n"
       "#ifdef SHARED\n};\n#endif\nEXTERN int _dl_after = 0;\nint EXTERN_OTHER (int x);\n",
       {"..rtld_global struct", "..rtld_global::link_namespaces struct",
        "..rtld_global::link_namespaces::_ns_loaded variable", "..rtld_global::link_namespaces::_ns_nloaded variable",
        "..rtld_global::_dl_ns variable", "..rtld_global::_dl_nns variable", "..rtld_global::_dl_initfirst variable",
        "..rtld_global::_dl_fpu_control variable", "..rtld_global::_dl_rtld_lock_recursive method", ".._dl_after variable",
        "..EXTERN_OTHER function"}},
      {"an attribute macro after a pointer variable's name",
       "int __libc_enable_secure attribute_relro = 0;\nrtld_hidden_data_def (__libc_enable_secure)\n"
       "void *__libc_stack_end attribute_relro = NULL;\nrtld_hidden_data_def(__libc_stack_end)\n"
       "void *_dl_random attribute_relro = NULL;\nint after = 1;\n",
       {"..__libc_enable_secure variable", "..__libc_stack_end variable", ".._dl_random variable", "..after variable"}},
      // The macro alone before an attribute's line is the return type,
      // the one before the name an attribute.
      {"a return type macro alone on its line",
       "#ifndef PROF\nDL_FIXUP_VALUE_TYPE\n__attribute ((noinline))\nDL_ARCH_FIXUP_ATTRIBUTE\n_dl_profile_fixup (\n"
       "#ifdef ELF_MACHINE_RUNTIME_FIXUP_ARGS\n\t\t   ELF_MACHINE_RUNTIME_FIXUP_ARGS,\n#endif\n"
       "\t\t   struct link_map *l, ElfW(Word) reloc_arg,\n\t\t   long int *framesizep)\n{\n"
       "  void (*mcount_fct) (ElfW(Addr), ElfW(Addr)) = _dl_mcount;\n  *framesizep = -1;\n  return 0;\n}\n#endif\n",
       {".._dl_profile_fixup function"}},
      {"a macro defined inside an initializer",
       "static struct\n{\n  const char *name;\n  int _SC_val;\n} sc_options[] =\n  {\n"
       "#define N(name) { \"_SC_\"#name, _SC_##name }\n    N (LEVEL1_ICACHE_LINESIZE),\n    N (LEVEL2_CACHE_LINESIZE)\n"
       "#undef N\n  };\n\nstatic int\ndo_test (void)\n{\n  return sysconf (sc_options[0]._SC_val);\n}\n",
       {"..sc_options constant", "..do_test function"}},
      {"the entries of an initializer included, their macro defined before",
       "static const struct builtin_map\n{\n  const char *name;\n} map[] =\n{\n"
       "#define BUILTIN_TRANSFORMATION(From, To, Name) \\\n  {\t\t\\\n    .name = Name,\t\\\n  },\n"
       "#define BUILTIN_ALIAS(From, To)\n\n#include <gconv_builtin.h>\n};\n\n"
       "void\n__gconv_get_builtin_trans (const char *name)\n{\n  strcmp (name, map[0].name);\n}\n",
       {"..builtin_map struct", "..builtin_map::name constant", "..map constant", "..__gconv_get_builtin_trans function"}},
      {"labels written as macro calls",
       "static int\nprintf_positional (FILE *s, int n)\n{\n  int base;\n  switch (n)\n    {\n"
       "    LABEL (form_percent):\n      outchar (L_('%'));\n      break;\n\n"
       "    LABEL (form_integer):  /* Signed decimal integer.  */\n      base = 10;\n      goto LABEL (number);\n"
       "    }\n  {\n    int x = n ? f (n) :\n      g (n);\n  }\n  return base;\n}\n\n"
       "static int\nprintf_unknown (FILE *s)\n{\n  return 0;\n}\n",
       {"..printf_positional function", "..printf_unknown function"},
       true},
      {"an attribute between a typedef's type and its name",
       "typedef char *(*proto_t) (char *, const char *, size_t);\n"
       "typedef uint32_t __attribute__ ((may_alias, aligned (1))) unaligned_uint32_t;\n\n"
       "static void\ndo_one_test (char *dst, size_t len)\n{\n  dst[0] = 0;\n}\n",
       {"..proto_t type", "..unaligned_uint32_t type", "..do_one_test function"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(symbols(walk(c.src, "x.c", "c")), c.want);
    // Parsed a second time, since the facts do not tell whether the tree held errors. Cases
    // without the flag are left unchecked rather than expected to be damaged, so a better reading
    // of them does not break the test.
    if (c.whole) EXPECT_FALSE(parseCppSource(grammarFor("c"), c.src, "c").damaged());
  }
  // A specifier macro alone on the line before a declaration stays, so the
  // declaration keeps its first line.
  const FactVec section = walk("#ifndef SECTION\n# define SECTION\n#endif\nint broken = @@@ ))) {{;\n"
                               "SECTION\ndouble\n__expm1 (double x)\n{\n  return x;\n}\n",
                               "x.c", "c");
  EXPECT_EQ(symbol(section, "..__expm1").line, 5);
  // A constructor's head before its initializer list is no label, in a
  // tree whose error a lone macro line made.
  const std::string ctor =
      "namespace boost {\nBOOST_SPIRIT_CLASSIC_NAMESPACE_BEGIN\n"
      "template<typename BaseT = action_policy>\nstruct no_actions_action_policy:\n    public BaseT\n{\n"
      "    no_actions_action_policy():\n        BaseT()\n    {}\n\n    template<typename PolicyT>\n"
      "    no_actions_action_policy(PolicyT const& other):\n        BaseT(other)\n    {}\n"
      "    void do_action() const {}\n};\nBOOST_SPIRIT_CLASSIC_NAMESPACE_END\n"
      "class BOOST_SYMBOL_VISIBLE runtime_error : public std::runtime_error\n{\npublic:\n"
      "    runtime_error (const std::string &what_arg_) :\n        std::runtime_error (what_arg_)\n    {\n    }\n};\n}\n";
  // "no_actions_action_policy():" with the base on the next line looks like a label before a new
  // declaration. If the head were taken for one, the constructor would vanish from the list. Both
  // constructors of the struct are expected, under one name, and do_action after them shows that
  // the struct was not cut short. The lone macro lines around it leave no entry.
  EXPECT_EQ(symbols(walk(ctor, "x.hpp")),
            (std::vector<std::string>{"..boost::no_actions_action_policy struct",
                                      "..boost::no_actions_action_policy::no_actions_action_policy method",
                                      "..boost::no_actions_action_policy::no_actions_action_policy method",
                                      "..boost::no_actions_action_policy::do_action method", "..boost::runtime_error class",
                                      "..boost::runtime_error::runtime_error method"}));
}

// What GNU C writes between a function's type and its name, or a
// typedef's type and its alias: attributes, attribute macros called or
// bare, a macro wrapping the declarator; each function keeps its name.
TEST(CppReadBack, FunctionHeadAttributesAndMacros) {
  // The function's name is the word directly before its own parameter list, however many macros
  // with parentheses come earlier: in "static void ATTRIBUTE_FORMAT((printf, 1, 0))" followed by
  // "verror(...)" it is verror. The last case goes the other way: __NTH (...) wraps the whole
  // declarator, and the function is left out rather than recorded as "__NTH". Its stray "static
  // int @@@;" makes sure that the source holds an error.
  expectShapes("x.c", "c", {
      {"an attribute on its own line after a pointer's \"*\"",
       "static void *\n__attribute__ ((noinline, noclone))\nallocate_zeroed (size_t a, size_t b)\n{\n"
       "  return calloc (a, b);\n}\nstatic inline char **\n__attribute ((always_inline))\n"
       "parse_list (char **linep)\n{\n  return linep;\n}\n",
       {"..allocate_zeroed function", "..parse_list function"}},
      {"an attribute between a typedef's type and its alias",
       "typedef HEADER __attribute__ ((__aligned__(1))) UHEADER;\n"
       "typedef __clock_t __attribute__ ((__aligned__ (4))) __sigchld_clock_t;\nint after (void);\n",
       {"..UHEADER type", "..__sigchld_clock_t type", "..after function"}},
      {"attribute macros called after the type",
       "static void ATTRIBUTE_FORMAT((printf, 1, 0))\nverror(const char *const string, va_list args)\n{\n"
       "  report(string);\n}\n"
       "static void _GL_ATTRIBUTE_FORMAT_PRINTF (3, 0) _GL_ARG_NONNULL ((3))\n"
       "error_tail (int status, const char *message,\n\t    unsigned int mode_flags)\n{\n  flush ();\n}\n"
       "__fortify_function __fortified_attr_access (__write_only__, 1, 2) int\n"
       "poll (struct pollfd *__fds, nfds_t __nfds, int __timeout)\n{\n  return __poll_alias (__fds, __nfds, __timeout);\n}\n",
       {"..verror function", "..error_tail function", "..poll function"}},
      {"bare attribute macros around the type",
       "__fortify_function ssize_t\nrecv (int __fd, void *__buf, size_t __n, int __flags)\n{\n  return 0;\n}\n"
       "FILE *\nattribute_compat_text_section\n_IO_old_fopencookie (void *cookie, const char *mode)\n{\n"
       "  return NULL;\n}\nint * weak_function\n__errno_location (void)\n{\n  return &rtld_errno;\n}\n"
       "CTYPE_EXTERN_INLINE const int32_t ** __attribute__ ((const))\n__ctype_toupper_loc (void)\n{\n"
       "  return table;\n}\n",
       {"..recv function", ".._IO_old_fopencookie function", "..__errno_location function",
        "..__ctype_toupper_loc function"}},
      {"a conditional's condition beside a lone macro call before a head",
       "#if SHLIB_COMPAT (libc, GLIBC_2_3_3, GLIBC_2_3_4)\nlibc_hidden_def (__sched_getaffinity_new)\n\n"
       "int\nattribute_compat_text_section\n__sched_getaffinity_old (pid_t pid, cpu_set_t *cpuset)\n{\n"
       "  return __sched_getaffinity_new (pid, 128, cpuset);\n}\n#endif\n",
       {"..__sched_getaffinity_old function"}},
      {"trailing attribute macros over lines and with a comment under a conditional",
       "extern ssize_t __recv_chk (int __fd, void *__buf, size_t __n,\n\t\t\t   int __flags)\n"
       "     __warnattr (\"recv called with bigger length than size of destination \"\n\t\t \"buffer\");\n"
       "extern void __libpthread_freeres (void)\n#if PTHREAD_IN_LIBC && defined SHARED\n/* Why.  */\n"
       "  attribute_hidden\n#else\n  __attribute__ ((weak))\n#endif\n  ;\n\n"
       "void __libc_freeres_fn_section\n__libc_freeres (void)\n{\n  run ();\n}\n",
       {"..__recv_chk function", "..__libpthread_freeres function", "..__libc_freeres function"}},
      // A prototype's trailing macro on the next line is no function's
      // name, and neither is a macro that wraps the declarator.
      {"macros that are no function's name",
       "extern int __openat (int __fd, const char *__file, int __oflag, ...)\n  __nonnull ((2));\n"
       "extern FILE *popen (const char *__command, const char *__modes)\n"
       "  __attribute_malloc__ __attr_dealloc (pclose, 1) __wur;\n"
       "__extern_always_inline long double\n__NTH (__ieee754_atan2l (long double y, long double x))\n{\n"
       "  return y;\n}\nstatic int @@@;\n",
       {"..__openat function", "..popen function"}},
  });
}

// An attribute macro after a declarator's name or bounds, before a
// declarator in parentheses or after an asm label, or a called macro for a
// tag, is no name: the member, variable, function or type keeps its own.
TEST(CppReadBack, MacrosAfterDeclarators) {
  // In "char ut_line[UT_LINESIZE] __attribute_nonstring__;" the name stands before the brackets,
  // and in "unsigned char pc_begin __flexarr;" it is the last word but one. A tag written as a
  // macro call, __ctxt(fpchip_state), gives no struct and no members, so the typedef's alias is
  // all that remains of that type. The broken prototype in the last case puts an error beside the
  // typedefs, and they must still keep their aliases.
  expectShapes("x.h", "c", {
      {"members",
       "struct utmp\n{\n  short int ut_type;\n  char ut_line[UT_LINESIZE]\n    __attribute_nonstring__;\n"
       "  char ut_id[4]\n    __attribute_nonstring__;\n  long int ut_session;\n};\n"
       "struct dwarf_fde\n{\n  unsigned char pc_begin __flexarr;\n};\n"
       "struct fde_vector\n{\n  size_t count;\n  struct dwarf_fde *array __flexarr;\n};\n",
       {"..utmp struct", "..utmp::ut_type variable", "..utmp::ut_line variable", "..utmp::ut_id variable",
        "..utmp::ut_session variable", "..dwarf_fde struct", "..dwarf_fde::pc_begin variable", "..fde_vector struct",
        "..fde_vector::count variable", "..fde_vector::array variable"}},
      {"initialised arrays",
       "const char _nl_default_default_domain[] attribute_hidden = \"messages\";\n"
       "const struct res_sym __p_rcode_syms[] attribute_hidden = {\n  {ns_r_noerror, \"NOERROR\"},\n};\n"
       "struct __locale_data *const _nl_C[] attribute_hidden =\n  {\n    NULL\n  };\n",
       {".._nl_default_default_domain constant", "..__p_rcode_syms constant", ".._nl_C variable"}},
      {"a macro before a declarator in parentheses, and after an asm label",
       "void weak_variable (*__after_morecore_hook) (void) = NULL;\nvoid (*__free_hook) (void *, const void *) = NULL;\n"
       "extern void restore_rt (void) asm (\"__restore_rt\") attribute_hidden;\n"
       "extern void restore (void) asm (\"__restore\") attribute_hidden;\n",
       {"..__after_morecore_hook variable", "..__free_hook variable", "..restore_rt function", "..restore function"}},
      {"a called macro for a nested struct's tag",
       "typedef struct\n  {\n    union\n      {\n\tstruct __ctxt(fpchip_state)\n\t  {\n\t    int __ctx(status);\n"
       "\t  } __ctx(fpchip_state);\n\tint __ctx(f_fpregs)[62];\n      } __ctx(fp_reg_set);\n"
       "    long int __ctx(f_wregs)[33];\n  } fpregset_t;\ntypedef struct\n  {\n    fpregset_t fpregs;\n  } mcontext_t;\n",
       {"..fpregset_t type", "..mcontext_t type"}},
      // A sign before a macro for the type leaves the alias the name.
      {"a type macro after a sign",
       "typedef unsigned SQLITE_INT64_TYPE sqlite_uint64;\ntypedef unsigned __int64 sqlite_u64;\n"
       "int broken (@@@);\n",
       {"..sqlite_uint64 type", "..sqlite_u64 type", "..broken function"}},
  });
}

// C++'s own keywords are names in C: a member, a function, a variable and a
// call so named are as any other.
TEST(CppWalker, CppKeywordsAreNamesInC) {
  // Uses three keywords of C++ in the places where a name can stand: template as a member, try as
  // a function and in a call, and class as a variable.
  const std::string src =
      "struct resolv_conf_parser { char *buffer; struct resolv_conf template; };\n"
      "static int\ntry (const char *service)\n{\n  return 0;\n}\n"
      "int class = 1;\nint run (void) { return try (\"http\"); }\n";
  // The language has to be given, because the default of walk is C++, where these words are
  // keywords.
  const FactVec facts = walk(src, "x.c", "c");
  EXPECT_THAT(symbols(facts), ElementsAre("..resolv_conf_parser struct", "..resolv_conf_parser::buffer variable",
                                          "..resolv_conf_parser::template variable", "..try function",
                                          "..class variable", "..run function"));
  // The call has to point at the full name of the function, "..try", the same name under which the
  // function itself is recorded. ElementsAre also fixes that run has no other call.
  EXPECT_THAT(facts::testing::Targets(symbol(facts, "..run"), "calls"), ElementsAre("..try"));
}

// Macro definitions inside an enum's or an initializer's braces (X-macro
// tables) cost neither the enum nor the variable, and an `#include` there
// is still a dependency.
TEST(CppReadBack, DefinesInBracedLists) {
  // Three braced lists with directives between their entries: a named enum with a define and an
  // include, an unnamed enum whose constants are also macros, and a table built from macro calls.
  // The prototype at the end shows whether the last list was closed properly.
  const std::string src =
      "enum nss_database\n{\n#define DEFINE_DATABASE(name) NSS_DATABASE_LITERAL (name),\n"
      "# include \"databases.def\"\n#undef DEFINE_DATABASE\n\n  NSS_DATABASE_COUNT\n};\n"
      "enum\n  {\n    MSG_OOB\t= 0x01,\n#define MSG_OOB\t\tMSG_OOB\n    MSG_PEEK\t= 0x02,\n#define MSG_PEEK\tMSG_PEEK\n  };\n"
      "struct\n  {\n    const char *name;\n    int (*func) (int number, char *key[]);\n  } databases[] =\n  {\n"
      "#define D(name) { #name, name ## _keys },\nD(ahosts)\nD(aliases)\n#undef D\n    { NULL, NULL }\n  };\n"
      "int after (void);\n";
  const FactVec facts = walk(src, "x.h", "c");
  // The unnamed enum gives no symbol, and the constants inside an enum are not listed on their
  // own. The unnamed struct type is not listed either; just the variable databases that it
  // declares.
  EXPECT_THAT(symbols(facts), ElementsAre("..nss_database enum", "..databases constant", "..after function"));
  std::vector<std::string> includes;
  for (const facts::Fact& f : facts) {
    // Picked out by hand, because symbols skips dependencies. The path and the line are joined so
    // that one comparison covers both.
    if (f.kind == "dependency") includes.push_back(std::string(f.PropString("include")) + ":" + std::to_string(f.line));
  }
  // The include is the fourth line of the source, after the enum's head, its brace and the define.
  // It must be found inside the enum and keep its line there.
  EXPECT_THAT(includes, ElementsAre("databases.def:4"));
}

// A macro the repository defines as an expression of the struct's name
// (the variable a thread reaches it by) leaves the struct its name.
TEST(CppWalker, AStructKeepsTheNameOfAnExpressionMacro) {
  // The macro bears the same name as the struct and expands to an expression, which cannot be a
  // tag. The extern variable of that name has no initializer and gives no symbol.
  const std::string src =
      "struct rpc_createerr {\n\tint cf_stat;\n\tstruct rpc_err cf_error;\n};\n"
      "extern struct rpc_createerr rpc_createerr;\n#define rpc_createerr (*__rpc_thread_createerr ())\n";
  macroTable macros;
  // Needed for the test to mean anything: without the definition in the table, there would be
  // nothing from it to replace the struct's name with. The whole source is collected up front, so
  // the macro is known although it is defined after the struct.
  collectMacros(src, macros);
  EXPECT_THAT(symbols(extractFileAST(src, "x.h", "c", macros)),
              ElementsAre("..rpc_createerr struct", "..rpc_createerr::cf_stat variable",
                          "..rpc_createerr::cf_error variable"));
}

// Every prototype of a declaration of several is a function, each at its
// own line (the first at the declaration's); a variable beside them needs
// its initializer as any other.
TEST(CppWalker, EveryPrototypeOfADeclaration) {
  // Covers two functions on one line, two on separate lines, a variable next to a function that
  // returns a pointer, and two functions as members of a struct.
  const FactVec facts = walk(
      "extern file_t getcwdir (void), getcrdir (void);\n"
      "extern void\n__mach_msg_destroy (mach_msg_header_t *msg),\nmach_msg_destroy (mach_msg_header_t *msg);\n"
      "extern int count, *lookup (const char *key);\n"
      "struct ops { int open (void), close (void); };\n",
      "x.h", "c");
  // The variable count is missing because it is declared without an initializer, while lookup
  // beside it is a prototype and is kept. Inside the struct the same form gives methods.
  EXPECT_THAT(symbols(facts), ElementsAre("..getcwdir function", "..getcrdir function", "..__mach_msg_destroy function",
                                          "..mach_msg_destroy function", "..lookup function", "..ops struct",
                                          "..ops::open method", "..ops::close method"));
  EXPECT_EQ(symbol(facts, "..getcrdir").line, 1);
  EXPECT_EQ(symbol(facts, "..__mach_msg_destroy").line, 2);
  EXPECT_EQ(symbol(facts, "..mach_msg_destroy").line, 4);
}

// Checks the properties that refine a kind. They carry what the kind does not say: a union is
// listed as a struct, and a scoped enum as an enum like any other, so a reader of the facts has to
// look at these flags to tell them apart.
TEST(CppWalker, PropsOfEnumsUnionsFunctionsAndTemplates) {
  const FactVec c = walk("int add(int a, int b);\n", "lib/x.c", "c");
  // The path "lib/x.c" gives the prefix "lib.", with a single dot after the directory; the two
  // dots in other tests come from the directory being ".".
  EXPECT_FALSE(symbol(c, "lib.add").PropBool("static"));
  const FactVec cpp = walk(
      "enum class Mode : int;\n"
      "union U { int a; };\n"
      "struct S { virtual void run() const; static int count(); };\n"
      "template <typename T> class Box { T get() const { return v; } T v; };\n"
      "static int helper() { return 1; }\n",
      "x.cpp");
  EXPECT_TRUE(symbol(cpp, "..Mode").PropBool("scoped"));
  // The kind of U is "struct", as the table of declaration shapes expects, so this flag is what
  // marks it as a union.
  EXPECT_TRUE(symbol(cpp, "..U").PropBool("union"));
  const facts::Fact& run = symbol(cpp, "..S::run");
  // Both words belong to one declaration, "virtual void run() const;", one before the type and one
  // after the parameters, and each has to be found on its own.
  EXPECT_TRUE(run.PropBool("virtual"));
  EXPECT_TRUE(run.PropBool("const"));
  EXPECT_TRUE(symbol(cpp, "..S::count").PropBool("static"));
  // The template head stands before the class alone, yet the class's methods and variables are
  // marked as well, so the flag has to be handed down to the members.
  for (std::string_view name : {"..Box", "..Box::get", "..Box::v"}) {
    EXPECT_TRUE(symbol(cpp, name).PropBool("templated")) << name;
  }
  const facts::Fact& get = symbol(cpp, "..Box::get");
  // The counterpart to the method without a body in the first test: the body stands in the class,
  // so the property is present and true.
  EXPECT_TRUE(get.PropBool("has_body"));
  EXPECT_EQ(get.PropString("receiver"), "Box");
  EXPECT_TRUE(symbol(cpp, "..helper").PropBool("exported")) << "static keeps exported in C++";
  const FactVec inC = walk("static int helper(void) { return 1; }", "x.c", "c");
  const facts::Fact& helperC = symbol(inC, "..helper");
  // The same function text gives different results by language: in C, static marks the function as
  // not exported, while the C++ version above is still expected to be exported.
  EXPECT_TRUE(helperC.PropBool("static"));
  EXPECT_FALSE(helperC.PropBool("exported"));
}

// Looks at the facts directly, since symbols would drop them. An include becomes a dependency from
// the file's directory to the path as it is written, without any lookup on disk in this test.
TEST(CppWalker, IncludesAsWritten) {
  const FactVec facts = walk("#include \"util/log.h\"\n#include <stdio.h>\n#include HEADER\n", "src/a.c", "c");
  // Two facts for three includes: "#include HEADER" names a macro and no path, so it gives none.
  // This is an ASSERT because the lines below index into the vector and would read past its end if
  // a fact were missing.
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[0].kind, "dependency");
  // The left side is the directory "src", not the file "src/a.c"; the file shows neither in the
  // name nor in the relation.
  EXPECT_EQ(facts[0].name, "src -> util/log.h");
  EXPECT_EQ(facts[0].line, 1);
  EXPECT_EQ(facts[0].PropString("include"), "util/log.h");
  EXPECT_EQ(facts[0].PropString("include_style"), "quoted");
  EXPECT_EQ(facts[0].PropString("source"), "internal");
  EXPECT_THAT(facts[0].Rels(), ElementsAre(facts::Relation{"imports", "util/log.h"}));
  EXPECT_EQ(facts[1].PropString("include_style"), "angle");
}

// A source that stays broken, unlike the shapes that can be read back. What matters is that the
// damage on the first line does not spread to the complete definitions after it.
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
  // Contains is used instead of the full list, so the test does not depend on what becomes of the
  // broken line itself. It holds as long as the struct, the constructor and main are there.
  EXPECT_THAT(got, ::testing::Contains("..Kept struct"));
  EXPECT_THAT(got, ::testing::Contains("..Foo::Foo method"));
  EXPECT_THAT(got, ::testing::Contains("..main function"));
}

// Tests the check that keeps a macro call followed by a block from being recorded as a function.
// It works on one node from the plain grammar, without the reading back that parseCppSource does,
// so each case shows the verdict on its own.
TEST(CppWalker, MisreadStatementsAreNotFunctions) {
  struct Case {
    std::string src;
    bool misread;
    std::string lang = "cpp";
  };
  // The cases come in pairs that differ in one respect. "REGISTER(Foo, Bar) { y(); }" has no
  // return type and is a call, but with "int" before it the words are unnamed parameters.
  // "Foo::Foo() {}" has no return type either, yet it is a constructor. In C, "int bare(a) {...}"
  // is misread because nothing says what a is, while "int old(a) int a; {...}" declares it in the
  // old style and is a function.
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
    // Must stay in scope while fn is in use, since a tree-sitter node refers to the tree it came
    // from and does not own it.
    const tsutil::testing::Parsed parsed = tsutil::testing::Parse(grammarFor(c.lang).language, c.src);
    const TSNode fn = tsutil::testing::FirstOfKind(kindsFor(c.lang), parsed.root, "function_definition");
    // An ASSERT, because the check below needs a real node. If the grammar gave no
    // function_definition for a source, the case would test nothing, and the test stops here
    // instead.
    ASSERT_FALSE(ts_node_is_null(fn));
    const astWalker w(nodeReader{kindsFor(c.lang), parsed.source, c.lang == "c" ? "c" : "cpp"}, "x.cpp", none);
    // The second argument is the answer for a node without a function declarator. The nodes of
    // this table have one, so false is passed and the verdict comes from the node itself.
    EXPECT_EQ(w.isMisreadStatement(fn, false), c.misread);
  }
  // "int x;" has no function declarator, so it reaches the fallback that the table above does not
  // cover. Passing true and expecting true shows that the argument is handed back.
  const tsutil::testing::Parsed plain = tsutil::testing::Parse(grammarFor("cpp").language, "int x;");
  const astWalker w(nodeReader{kindsFor("cpp"), plain.source, "cpp"}, "x.cpp", none);
  const TSNode decl = tsutil::testing::FirstOfKind(kindsFor("cpp"), plain.root, "declaration");
  EXPECT_TRUE(w.isMisreadStatement(decl, true)) << "no function declarator gives the default";
}

// Guards against recursion over the tree: with one stack frame or more per level, 20000 levels
// could exhaust the stack and crash instead of failing a check. The nesting limit is raised
// through an object that lives until the end of the test, so it covers both sources below, the
// namespaces as well as the chain of conditions.
TEST(CppWalker, DeepNestingDoesNotOverflow) {
  // Nested past the depth a run reads: the walk itself is what is tested.
  const tsutil::ScopedNestingLimit unlimited(UINT32_MAX);
  std::string deep;
  // Each namespace sits inside the one before, so the struct ends up 20000 levels deep, and the
  // loop after it closes as many braces as this one opened.
  for (int i = 0; i < 20000; ++i) deep += "namespace n {\n";
  deep += "struct Leaf {};\n";
  for (int i = 0; i < 20000; ++i) deep += "}\n";
  const FactVec facts = walk(deep, "x.cpp");
  // The namespaces give no facts of their own, so the struct is the single one. The ASSERT
  // protects the access to facts[0] on the next line.
  ASSERT_EQ(facts.size(), 1u);
  // The full name repeats "n::" 20000 times, so only its end is compared. That is enough to show
  // that the scopes were still joined at the deepest level.
  EXPECT_TRUE(std::string_view(facts[0].name).ends_with("n::n::Leaf"));
  std::string ifs = "void f() {\n";
  // An else holds the next if as its child, so a chain that looks flat in the source is as deep a
  // tree as the namespaces were. It lies in a function body, which sends the walk through
  // statements instead of declarations.
  for (int i = 0; i < 20000; ++i) ifs += "if (a) {} else ";
  ifs += "{}\n}\n";
  EXPECT_THAT(symbols(walk(ifs, "x.c", "c")), ElementsAre("..f function"));
}

// Tests the helpers for names on plain strings, without any parsing. The two predicates differ in
// reach: isCapitalized goes by the start of the string, while isTypeName needs the whole string to
// be a valid name.
TEST(CppNames, CapitalisedAndTypeNamesUseUnicodeClasses) {
  struct Case {
    std::string s;
    bool capitalized, typeName;
  };
  // "Foo-Bar" starts with a capital but holds a hyphen, so it is capitalised and no type name; the
  // stray byte at the end of "Foo\xff" has the same effect. Letters outside ASCII count, so
  // "Ωmega" passes both, and the empty string passes neither. The literal "\xff" "Foo" is written
  // in two parts because F is a hexadecimal digit and would otherwise be read as part of the
  // escape.
  const std::vector<Case> cases = {
      {"Foo", true, true},   {"foo", false, false}, {"", false, false},      {"Été2_x", true, true},
      {"Foo-Bar", true, false}, {"Ωmega", true, true}, {"\xff" "Foo", false, false}, {"Foo\xff", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(isCapitalized(c.s), c.capitalized);
    EXPECT_EQ(isTypeName(c.s), c.typeName);
  }
  // Takes off the surrounding spaces, the scope and the template arguments, which leaves the form
  // used for the target of an implements relation.
  EXPECT_EQ(simpleTypeName(" ns::Base<int> "), "Base");
  // Two spaces and a tab become a single space. Operators and scopes that are written with
  // different spacing or over several lines thus get one spelling.
  EXPECT_EQ(collapseSpace("operator  \t+"), "operator +");
}

}  // namespace
}  // namespace tarvo::cppextractor
