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
      // Words only C++ reserves are names in C.
      {"static int\ntry (const char *response)\n{\n  return 0;\n}\nstruct d { void *private; int new; };\n",
       {"..try function", "..d struct", "..d::private variable", "..d::new variable"}, "c"},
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

// A function whose name a function-like macro's call writes is named by
// the call's expansion, with the definition in force at its line: the
// file's last one before it, else the repository's. Where the expansion is
// no one plain name (an unknown or ambiguous macro, an expression), no
// function of a made-up name is recorded.
TEST(CppWalker, FunctionNamesMacroCallsWrite) {
  struct Case {
    std::string src;
    std::string headers;  // the other files of the repository
    std::vector<std::string> want;
    std::string lang = "c";
  };
  const std::string concat = "#define CONCAT(a,b) CONCAT1(a,b)\n#define CONCAT1(a,b) a##b\n";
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
    macroTable macros;
    collectMacros(c.headers, macros);
    macroTable own;
    collectMacros(c.src, own);
    for (auto& [name, def] : own) addDefinition(macros, name, std::move(def));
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

// Library headers written for more than one compiler (Asio's, Spirit's):
// the shapes one of them reads and the grammar does not keep every
// declaration of their class and file, with nothing made up from them.
TEST(CppReadBack, CompilerSpecificShapesKeepTheirClass) {
  struct Case {
    const char* name;
    std::string src;
    std::vector<std::string> want;
  };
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
    EXPECT_EQ(symbols(walk(c.src, "x.hpp")), c.want);
  }
  // A branch that opens no brace is a configuration without the block,
  // and the block the other branch opens stays.
  const std::string shared =
      "#ifndef SHARED\n# define EXTERN extern\n#else\n# define EXTERN\nstruct rtld_global\n{\n#endif\n"
      "  EXTERN int _dl_nns;\n#ifdef SHARED\n};\nextern struct rtld_global _rtld_global;\n#endif\nint after (void);\n";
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
    std::string src;
    std::vector<std::string> want;
  };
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
    EXPECT_EQ(symbols(walk(c.src, "x_test.cc")), c.want);
  }
  // A calling convention the grammar cannot place before a prototype's name
  // takes the definition after it along, which then begins on the
  // prototype's line.
  const std::string win =
      "namespace detail {\nextern \"C\" __declspec(dllimport) int __stdcall WriteConsoleW(  //\n"
      "    void*, const void*, dword, dword*, void*);\n\nFMT_FUNC bool write_console(std::FILE* f, string_view text) {\n"
      "  return true;\n}\n}  // namespace detail\n";
  const FactVec facts = walk(win, "x.h");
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
    std::string lang = "c";
  };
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
    EXPECT_EQ(symbols(walk(c.src, c.lang == "c" ? "x.c" : "x.cpp", c.lang)), c.want);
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
