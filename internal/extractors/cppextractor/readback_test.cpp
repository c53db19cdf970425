#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "internal/extractors/cppextractor/cpp_ast.h"
#include "internal/extractors/cppextractor/kinds.h"
#include "internal/extractors/cppextractor/walker.h"

namespace tarvo::cppextractor {
namespace {

// "name kind" of every symbol, in emission order.
std::vector<std::string> symbols(std::string_view src, std::string_view file, std::string_view lang) {
  static const macroTable none;
  std::vector<std::string> out;
  for (const facts::Fact& f : extractFileAST(src, file, lang, none)) {
    if (f.kind != "symbol") continue;
    out.push_back(std::string(f.name) + " " + std::string(f.PropString("symbol_kind")) + " " + std::to_string(f.line));
  }
  return out;
}

struct Case {
  const char* name;
  const char* lang;
  std::string src;
  std::vector<std::string> want;
};

// Each case keeps its declarations and, read back, parses whole.
void expectSymbols(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(symbols(c.src, std::string("x.") + (std::string_view(c.lang) == "c" ? "c" : "hpp"), c.lang), c.want);
    EXPECT_FALSE(parseCppSource(grammarFor(c.lang), c.src, c.lang).damaged());
  }
}

// A macro that stands between a variable's type and its name (a restrict
// qualifier, a reference or nothing once expanded) is no name: the variable
// keeps its own, and the declarations after it stay.
TEST(CppReadBack, MacroBetweenTypeAndVariableName) {
  expectSymbols({
      {"members of a class", "cpp",
       "template <typename Scalar>\nclass M {\npublic:\n  int f() const { return 1; }\nprotected:\n"
       "  Scalar* EIGEN_RESTRICT m_data;\n  const Device EIGEN_DEVICE_REF m_device;\n  const Index m_stride;\n"
       "  T& EIGEN_Z a;\n  static const int EIGEN_X value = 3;\n  Scalar EIGEN_Y arr[4];\n};\n",
       {"..M class 2", "..M::f method 4", "..M::m_data variable 6", "..M::m_device constant 7",
        "..M::m_stride constant 8", "..M::a variable 9", "..M::value constant 10", "..M::arr variable 11"}},
      {"C variables at file scope", "c",
       "static sqlite3_vfs * SQLITE_WSD vfsList = 0;\nstatic LONG SQLITE_WIN32_VOLATILE winMutex_lock = 0;\n"
       "static BtShared *SQLITE_WSD sqlite3SharedCacheList = 0;\nint EXPORT_V g_x[2] = {1, 2};\nint after = 1;\n",
       {"..vfsList variable 1", "..winMutex_lock variable 2", "..sqlite3SharedCacheList variable 3",
        "..g_x variable 4", "..after variable 5"}},
      // A lowercase macro after a name that ends the declaration is the one
      // left out; a name in capitals is the macro before an initialised
      // name.
      {"a macro after the name", "c",
       "long int __x86_data_cache_size attribute_hidden = 32 * 1024;\n"
       "static LONG SQLITE_WIN32_VOLATILE sqlite3_os_type = 0;\n"
       "extern const struct expression GERMANIC_PLURAL attribute_hidden;\nint after = 1;\n",
       {"..__x86_data_cache_size variable 1", "..sqlite3_os_type variable 2", "..after variable 4"}},
  });
}

// A called macro that stands for a typedef's or a variable's type,
// whatever its arguments, reads as that type: each keeps its name, and the
// declarations after them stay.
TEST(CppReadBack, CalledMacroForADeclarationsType) {
  expectSymbols({
      {"typedefs, a member and a method in a class", "cpp",
       "template <typename Derived>\nclass M {\n public:\n"
       "  typedef EIGEN_EXPR_BINARYOP_SCALAR_RETURN_TYPE(ConstStartMinusOne,Scalar,quotient) HNormalizedReturnType;\n"
       "  inline const HNormalizedReturnType hnormalized() const;\n  typedef EIGEN_X(A) One;\n"
       "  typedef const EIGEN_X(A, B)* Ptr;\n  typedef EIGEN_X(A,\n                  B)\n      Wrapped;\n"
       "  EIGEN_X(A, B) m_member;\n  BOOST_SCOPED_ENUM(skip_flag) const post_skip;\n  int after;\n};\n",
       {"..M class 2", "..M::HNormalizedReturnType type 4", "..M::hnormalized method 5", "..M::One type 6",
        "..M::Ptr type 7", "..M::Wrapped type 8", "..M::m_member variable 11", "..M::post_skip variable 12",
        "..M::after variable 13"}},
  });
}

// A ">=" in a template argument is one token to a compiler, a list's end
// to the grammar: the typedef keeps its name, and a comparison in a
// function body stays as it is.
TEST(CppReadBack, GreaterOrEqualInATemplateArgument) {
  expectSymbols({
      {"typedefs in a class template", "cpp",
       "template <int taken>\nstruct R {\n  static const int rem = 4 - taken;\n"
       "  typedef typename conditional<rem>=4, A, B>::type type;\n"
       "  typedef typename conditional<\n    s == 0 || s >= m,\n    D<G, Gs...>,\n    typename h::type\n"
       "  >::type root_type;\n  bool f(int a, int b) const { return a >= b && x<a>::v >= 2; }\n  int after;\n};\n",
       {"..R struct 2", "..R::rem constant 3", "..R::type type 4", "..R::root_type type 5", "..R::f method 10",
        "..R::after variable 11"}},
  });
}

// `typename` before a dependent type called as a function (a functional
// cast in a trailing return type or a body) costs no declaration.
TEST(CppReadBack, TypenameBeforeAFunctionalCast) {
  expectSymbols({
      {"casts in a trailing return type and a body, under conditionals", "cpp",
       "namespace Eigen {\nnamespace internal {\ntemplate<typename T> struct cleanup_seq_incr { typedef T type; };\n}\n"
       "#ifdef EIGEN_PARSED_BY_DOXYGEN\ntemplate<typename F, typename L>\nauto seq(F f, L l);\n#else\n#if EIGEN_HAS_CXX11\n"
       "template<typename F, typename L, typename I>\nauto seq(F f, L l, I incr)\n"
       "  -> decltype(seqN(typename internal::cleanup_index_type<F>::type(f),\n"
       "                   (typename internal::cleanup_index_type<L>::type(l)\n"
       "                   ) / typename internal::cleanup_seq_incr<I>::type(incr),\n"
       "                   typename internal::cleanup_seq_incr<I>::type{incr}))\n{\n"
       "  return seqN(typename internal::cleanup_index_type<F>::type(f),\n"
       "              (typename internal::cleanup_index_type<L>::type(l)\n"
       "               - typename internal::cleanup_index_type<F>::type(f) + C(incr)) / C(incr), C(incr));\n}\n"
       "#endif\n#endif\ntemplate<typename S>\nauto lastN(S size) -> decltype(seqN(last + fix<1>() - size, size))\n{\n"
       "  typedef typename internal::cleanup_seq_incr<S>::type T;\n  return seqN(last + fix<1>() - size, size);\n}\n"
       "struct Vectorwise {\n  template<typename O> typename E<O>::Type extendedTo(const O& other) const {\n"
       "    return typename E<O>::Type\n        (other.derived(), 1);\n  }\n  int after;\n};\n}\n",
       {"..Eigen::internal::cleanup_seq_incr struct 3", "..Eigen::internal::cleanup_seq_incr::type type 3",
        "..Eigen::seq function 7", "..Eigen::seq function 11", "..Eigen::lastN function 24", "..Eigen::Vectorwise struct 29",
        "..Eigen::Vectorwise::extendedTo method 30", "..Eigen::Vectorwise::after variable 34"}},
  });
}

// A file of members that a class includes into its body begins with an
// access label outside any class: the label costs no declaration, and a
// label in a class body stays one.
TEST(CppReadBack, AccessLabelOutsideAClassBody) {
  expectSymbols({
      {"a plugin included into a class body", "cpp",
       "#ifndef EIGEN_INDEXED_VIEW_METHOD_2ND_PASS\nprotected:\n\n// aliases\n\ntemplate<typename Indices>\n"
       "struct IvcRowType : public internal::IndexedViewCompatibleType<Indices,RowsAtCompileTime> {};\n\n"
       "typedef typename internal::IndexedViewCompatibleType<Index,1>::type IvcIndex;\n\npublic:\n\n#endif\n"
       "class Inner {\n private:\n  int x;\n};\n",
       {"..IvcRowType struct 7", "..IvcIndex type 9", "..Inner class 14", "..Inner::x variable 16"}},
  });
}

// A directive inside a list, where no grammar reads one, costs neither the
// declaration the list belongs to nor those after it.
TEST(CppReadBack, DirectivesInsideLists) {
  expectSymbols({
      {"a macro defined inside an argument list", "c",
       "static int x = f (1,\n#define TWO 2\n                  TWO);\nint after (void);\n",
       {"..x variable 1", "..after function 4"}},
      {"a local table's conditional", "c",
       "int f (void)\n{\n  static const int t[] =\n    {\n#ifdef A\n      1,\n#else\n      2,\n#endif\n    };\n"
       "  return t[0];\n}\nint after (void);\n",
       {"..f function 1", "..after function 13"}},
  });
}


// A large file's read-back finders run on several threads, a small file's
// on one; the two give the same tree, also where a finder reads what the
// finders before it found (a type macro's argument, a called type macro),
// where the directives are scanned and where a second round finds more.
TEST(CppReadBack, FindersOnSeveralThreadsGiveTheTreeOfOne) {
  const struct {
    const char* name;
    const char* lang;
    std::string src;
  } cases[] = {
      {"a type macro's argument after a parameter type macro", "cpp",
       "template <typename Packet>\nEIGEN_STRONG_INLINE Packet pload_common(const __UNPACK_TYPE__(Packet)* from)\n"
       "{\n  return vec_ld(0, from);\n}\ntemplate <typename Packet>\n"
       "EIGEN_STRONG_INLINE void pstore_common(__UNPACK_TYPE__(Packet)* to, const Packet& from) {\n"
       "  vec_st(from, 0, to);\n}\nstruct T { int x; };\n"},
      {"called type macros and an attribute after a parameter list", "cpp",
       "namespace testing {\nDEFINE_DEFAULT_(void, );  // NOLINT\nDEFINE_DEFAULT_(bool, false);\n"
       "DEFINE_DEFAULT_(unsigned char, '\\0');\n}\nint f(a, b) attribute_hidden;\n"
       "static _EIGEN_DECLARE_CONST_FAST_Packet4f(ZERO, 0);\nstruct T { int x; };\n"},
      {"directives, macros and a broken class", "cpp",
       "class EXPORT_API Status {\n public:\n  Q_OBJECT\n  int code() const;\n#ifdef A\n  int a;\n#else\n"
       "  int b; }\n#endif\n};\nFMT_BEGIN_NAMESPACE\nFMT_API void f();\nint g(const char *fmt, ...) "
       "CURL_TEMP_PRINTF(1, 2);\nstatic const int t[] = {\n#ifdef A\n 1,\n#endif\n};\nint after(void);\n"},
      {"C system header shapes", "c",
       "extern FILE *fopen (const char *__restrict __filename) __wur __nonnull ((1));\n"
       "libc_hidden_proto (fopen)\nstatic sqlite3_vfs * SQLITE_WSD vfsList = 0;\n"
       "long int __x86_data_cache_size attribute_hidden = 32 * 1024;\nint (f)(int x) { return x +; }\n"
       "int after (void);\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first round meets an error, so its finders share out.
    EXPECT_TRUE(tsutil::Parse(grammarFor(c.lang).language, c.src).damaged());
    const tsutil::ParsedSource one = parseCppSource(grammarFor(c.lang), c.src, c.lang, SIZE_MAX);
    const tsutil::ParsedSource several = parseCppSource(grammarFor(c.lang), c.src, c.lang, 0);
    ASSERT_TRUE(one.ok() && several.ok());
    char* a = ts_node_string(one.root());
    char* b = ts_node_string(several.root());
    EXPECT_STREQ(a, b);
    free(a);
    free(b);
    ASSERT_EQ(one.cut().size(), several.cut().size());
    for (size_t i = 0; i < one.cut().size(); ++i) {
      EXPECT_EQ(one.cut()[i].first, several.cut()[i].first);
      EXPECT_EQ(one.cut()[i].last, several.cut()[i].last);
    }
  }
}

}  // namespace
}  // namespace tarvo::cppextractor
