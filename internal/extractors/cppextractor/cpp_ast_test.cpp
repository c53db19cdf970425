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

// A named source and the symbols it declares, in order.
struct shapeCase {
  const char* name;
  std::string src;
  std::vector<std::string> want;
};

void expectShapes(std::string_view file, std::string_view lang, const std::vector<shapeCase>& cases) {
  for (const shapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(symbols(walk(c.src, file, lang)), c.want);
  }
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
      // A macro before an access specifier, read without an error.
      {"class Dialog : public QDialog {\n  Q_OBJECT\nprotected:\n  std::unique_ptr<Ui::Dialog> ui;\n\npublic:\n"
       "  explicit Dialog(QWidget *parent);\n  int decision() const;\n};\n",
       {"..Dialog class", "..Dialog::ui variable", "..Dialog::decision method"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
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
    std::string src;
    std::vector<std::string> want;
  };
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
    EXPECT_FALSE(parseCppSource(grammarFor("cpp"), c.src, "cpp").damaged());
    EXPECT_EQ(symbols(walk(c.src, "x.hpp")), c.want);
  }
  // A label in a function body, and a bit-field whose width is a macro,
  // are left as they are.
  const std::string body =
      "int f(int x) {\n  if (x) goto RETRY_AGAIN;\nRETRY_AGAIN:\n  return x;\n}\n"
      "struct Bits {\n  unsigned flags : FLAG_BITS;\n  int after;\n};\n";
  EXPECT_FALSE(parseCppSource(grammarFor("cpp"), body, "cpp").damaged());
  EXPECT_EQ(symbols(walk(body, "x.hpp")),
            (std::vector<std::string>{"..f function", "..Bits struct", "..Bits::flags variable", "..Bits::after variable"}));
}

// A branch no compiler of the file's language reads, whose braces do not
// balance (the other language's linkage block, a brace an `#if 0` closes
// for editors), is read back: the file parses whole. A branch of whole
// declarations is read as ever.
TEST(CppReadBack, UnbalancedBranchesNoCompilerReads) {
  const std::string src =
      "#ifdef __cplusplus\nextern \"C\" {\n#endif\n\nstruct Db {\n  int n;\n};\n\nint f(int x);\n\n"
      "#if 0\n}  /* end of the 'extern \"C\"' block */\n#endif\n#if 0\nstatic int unused(void) { return 0; }\n#endif\n"
      "struct Schema {\n  int m;\n};\n";
  EXPECT_FALSE(parseCppSource(grammarFor("c"), src, "c").damaged());
  EXPECT_EQ(symbols(walk(src, "x.c", "c")),
            (std::vector<std::string>{"..Db struct", "..Db::n variable", "..f function", "..unused function",
                                      "..Schema struct", "..Schema::m variable"}));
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

// System headers write attribute macros after a prototype's parameters and
// calls of lowercase macros between declarations, inside an include guard
// and conditionals: the error each leaves must not take the guard, the
// conditional or the declarations around it along.
TEST(CppReadBack, GuardedHeaderShapesKeepEveryDeclaration) {
  struct Case {
    const char* name;
    std::string src;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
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
    EXPECT_EQ(symbols(walk(c.src, "x.h", "c")), c.want);
  }
}

// What GNU C writes between a function's type and its name, or a
// typedef's type and its alias: attributes, attribute macros called or
// bare, a macro wrapping the declarator; each function keeps its name.
TEST(CppReadBack, FunctionHeadAttributesAndMacros) {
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
  const std::string src =
      "struct resolv_conf_parser { char *buffer; struct resolv_conf template; };\n"
      "static int\ntry (const char *service)\n{\n  return 0;\n}\n"
      "int class = 1;\nint run (void) { return try (\"http\"); }\n";
  const FactVec facts = walk(src, "x.c", "c");
  EXPECT_THAT(symbols(facts), ElementsAre("..resolv_conf_parser struct", "..resolv_conf_parser::buffer variable",
                                          "..resolv_conf_parser::template variable", "..try function",
                                          "..class variable", "..run function"));
  EXPECT_THAT(facts::testing::Targets(symbol(facts, "..run"), "calls"), ElementsAre("..try"));
}

// Macro definitions inside an enum's or an initializer's braces (X-macro
// tables) cost neither the enum nor the variable, and an `#include` there
// is still a dependency.
TEST(CppReadBack, DefinesInBracedLists) {
  const std::string src =
      "enum nss_database\n{\n#define DEFINE_DATABASE(name) NSS_DATABASE_LITERAL (name),\n"
      "# include \"databases.def\"\n#undef DEFINE_DATABASE\n\n  NSS_DATABASE_COUNT\n};\n"
      "enum\n  {\n    MSG_OOB\t= 0x01,\n#define MSG_OOB\t\tMSG_OOB\n    MSG_PEEK\t= 0x02,\n#define MSG_PEEK\tMSG_PEEK\n  };\n"
      "struct\n  {\n    const char *name;\n    int (*func) (int number, char *key[]);\n  } databases[] =\n  {\n"
      "#define D(name) { #name, name ## _keys },\nD(ahosts)\nD(aliases)\n#undef D\n    { NULL, NULL }\n  };\n"
      "int after (void);\n";
  const FactVec facts = walk(src, "x.h", "c");
  EXPECT_THAT(symbols(facts), ElementsAre("..nss_database enum", "..databases constant", "..after function"));
  std::vector<std::string> includes;
  for (const facts::Fact& f : facts) {
    if (f.kind == "dependency") includes.push_back(std::string(f.PropString("include")) + ":" + std::to_string(f.line));
  }
  EXPECT_THAT(includes, ElementsAre("databases.def:4"));
}

// A macro the repository defines as an expression of the struct's name
// (the variable a thread reaches it by) leaves the struct its name.
TEST(CppWalker, AStructKeepsTheNameOfAnExpressionMacro) {
  const std::string src =
      "struct rpc_createerr {\n\tint cf_stat;\n\tstruct rpc_err cf_error;\n};\n"
      "extern struct rpc_createerr rpc_createerr;\n#define rpc_createerr (*__rpc_thread_createerr ())\n";
  macroTable macros;
  collectMacros(src, macros);
  EXPECT_THAT(symbols(extractFileAST(src, "x.h", "c", macros)),
              ElementsAre("..rpc_createerr struct", "..rpc_createerr::cf_stat variable",
                          "..rpc_createerr::cf_error variable"));
}

// Every prototype of a declaration of several is a function, each at its
// own line (the first at the declaration's); a variable beside them needs
// its initializer as any other.
TEST(CppWalker, EveryPrototypeOfADeclaration) {
  const FactVec facts = walk(
      "extern file_t getcwdir (void), getcrdir (void);\n"
      "extern void\n__mach_msg_destroy (mach_msg_header_t *msg),\nmach_msg_destroy (mach_msg_header_t *msg);\n"
      "extern int count, *lookup (const char *key);\n"
      "struct ops { int open (void), close (void); };\n",
      "x.h", "c");
  EXPECT_THAT(symbols(facts), ElementsAre("..getcwdir function", "..getcrdir function", "..__mach_msg_destroy function",
                                          "..mach_msg_destroy function", "..lookup function", "..ops struct",
                                          "..ops::open method", "..ops::close method"));
  EXPECT_EQ(symbol(facts, "..getcrdir").line, 1);
  EXPECT_EQ(symbol(facts, "..__mach_msg_destroy").line, 2);
  EXPECT_EQ(symbol(facts, "..mach_msg_destroy").line, 4);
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
