#include "internal/extractors/cppextractor/cpp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/base/temp_tree_test.h"
#include "internal/extractors/cppextractor/cpp_ast.h"
#include "internal/extractors/cppextractor/merge.h"
#include "internal/facts/testing.h"

namespace tarvo::cppextractor {
namespace {

TEST(CppDriver, DetectsSourcesOrAHeaderWithABuildFile) {
  struct Case {
    std::vector<std::string> names;
    bool want;
  };
  const std::vector<Case> cases = {
      {{"src/a.c"}, true},
      {{"include/x.h"}, false},
      {{"include/x.h", "Makefile"}, true},
      {{"lib/x.hpp", "sub/meson.build"}, true},
      {{"x.h", "proj.vcxproj"}, true},
      {{"x.h", "makefile"}, false},
      {{"build/gen.c"}, false},
      {{"out/x.cpp", "cmake-build-debug/y.cc", "a/cmake-build-release/z.c"}, false},
      {{"notes.txt", "README.md"}, false},
      {{"x.h", "build/Makefile"}, false},
  };
  CppExtractor ex;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.names));
    EXPECT_EQ(ex.DetectFiles(".", c.names).value(), c.want);
  }
}

TEST(CppDriver, LanguagePerFileAndHeaderDirectory) {
  struct Case {
    std::vector<std::string> files;
    std::string path, want;
  };
  const std::vector<Case> cases = {
      {{"lib/util.h", "lib/util.cpp"}, "lib/util.h", "cpp"},
      {{"src/net/io.h", "src/main.cpp"}, "src/net/io.h", "cpp"},
      {{"a/x.h", "b/y.cpp"}, "a/x.h", "c"},
      {{"x.h", "main.cc"}, "x.h", "cpp"},
      {{"x.h", "main.c"}, "x.h", "c"},
      {{"sub/x.h", "main.cxx"}, "sub/x.h", "cpp"},
      {{"FOO.CPP"}, "FOO.CPP", "cpp"},
      {{"Foo.C"}, "Foo.C", "c"},
      {{"foo.H", "a.cpp"}, "foo.H", "cpp"},
      {{"deep/foo.hpp"}, "deep/foo.hpp", "cpp"},
      {{"notes.txt"}, "notes.txt", ""},
      {{"src/a.b/Makefile"}, "src/a.b/Makefile", ""},
      // Foo.C is parsed as C but makes its directory a C++ one.
      {{"k/Foo.C", "k/x.h"}, "k/x.h", "cpp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(parsedLanguage(c.path, buildHeaderLangIndex(c.files)), c.want);
  }
  CppExtractor ex;
  EXPECT_TRUE(ex.OwnsFile("a/b.H"));
  EXPECT_TRUE(ex.OwnsFile("a/b.ipp"));
  EXPECT_TRUE(ex.OwnsFile("a/b.c"));
  EXPECT_FALSE(ex.OwnsFile("a/b.txt"));
  EXPECT_FALSE(ex.OwnsFile("a.c/Makefile"));
}

// A scratch repository removed when the test ends.
class CppScratch : public ::testing::Test {
 protected:
  void write(const std::string& rel, const std::string& text) {
    const std::filesystem::path p = std::filesystem::path(root_) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  // The facts of the files, the log left out.
  plugin::FactList extract(const plugin::FileList& files) {
    CppExtractor ex;
    ::testing::internal::CaptureStderr();
    auto got = ex.Extract(base::Context(), root_, files);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(got.ok());
    return got.ok() ? *got : plugin::FactList{};
  }
  const base::TempTree tmp_{"cppextractor"};
  const std::string root_ = tmp_.path();
};

std::vector<std::string> callsOf(const plugin::FactList& facts, std::string_view kind, std::string_view name) {
  return facts::testing::Targets(facts::testing::ExpectFact(facts, kind, name), "calls");
}

TEST_F(CppScratch, DirectoriesMacrosAndUnreadableFiles) {
  write("mix/a.c", "int a(void) { return 0; }\n");
  write("mix/b.cpp", "int b() { return 0; }\n");
  write("empty/e.c", "");
  write("defs/one.h", "#define SHARED 1\n");
  write("defs/two.h", "#define SHARED 2\n");
  CppExtractor ex;
  ::testing::internal::CaptureStderr();
  auto got = ex.Extract(base::Context(), root_,
                        {"mix/a.c", "mix/b.cpp", "empty/e.c", "missing/gone.c", "defs/one.h", "defs/two.h"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got.ok());
  EXPECT_THAT(facts::testing::ModuleNames(*got), ::testing::ElementsAre("defs", "empty", "missing", "mix"));
  for (const char* dir : {"defs", "empty", "missing"}) {
    EXPECT_EQ(facts::testing::FindFact(*got, "module", dir)->PropString("language"), "c") << dir;
  }
  EXPECT_EQ(facts::testing::FindFact(*got, "module", "mix")->PropString("language"), "cpp");
  EXPECT_THAT(log, ::testing::HasSubstr("[cpp-extractor] error reading missing/gone.c: "));
  EXPECT_EQ(facts::testing::FindFact(*got, "symbol", "mix.a")->PropString("language"), "c");
  EXPECT_EQ(facts::testing::FindFact(*got, "symbol", "mix.b")->PropString("language"), "cpp");
}

// A plain header outside the C++ directories is C++ when its text holds a
// construct only C++ has, or when a C++ source includes it (by its path
// from the source, or by the one header the include text ends); one that
// guards plain C with extern "C", or that only C includes, stays C.
TEST_F(CppScratch, HeaderLanguageByTextAndByInclusion) {
  write("include/lib/api.h", "#pragma once\nnamespace lib {\nclass Api {\n public:\n  int size() const;\n};\n}\n");
  write("include/lib/plain.h", "#pragma once\nstruct point { int x; };\nint lib_norm(struct point p);\n");
  write("include/lib/tmpl.h", "/* template <class T> in a comment */\ntemplate <typename T>\nT lib_max(T a, T b);\n");
  write("include/lib/cguard.h",
        "#ifdef __cplusplus\nextern \"C\" {\n#endif\nint lib_c(int class_id);\n#ifdef __cplusplus\n}\n#endif\n");
  write("include/other/near.h", "int near_one(void);\n");
  write("include/other/onlyc.h", "int only_c(void);\n");
  write("src/api.cc", "#include <lib/plain.h>\n#include \"../include/other/near.h\"\n#include <stdio.h>\n"
                      "int lib_norm(struct point p) { return p.x; }\n");
  write("csrc/use.c", "#include \"../include/other/onlyc.h\"\n#include <lib/cguard.h>\nint main(void) { return 0; }\n");
  CppExtractor ex;
  auto got = ex.Extract(base::Context(), root_,
                        {"include/lib/api.h", "include/lib/plain.h", "include/lib/tmpl.h", "include/lib/cguard.h",
                         "include/other/near.h", "include/other/onlyc.h", "src/api.cc", "csrc/use.c"});
  ASSERT_TRUE(got.ok());
  const struct {
    const char* symbol;
    const char* language;
  } want[] = {
      {"include/lib.lib::Api", "cpp"},       {"include/lib.lib::Api::size", "cpp"}, {"include/lib.lib_norm", "cpp"},
      {"include/lib.lib_max", "cpp"},        {"include/lib.lib_c", "c"},           {"include/other.near_one", "cpp"},
      {"include/other.only_c", "c"},
  };
  for (const auto& w : want) {
    const facts::Fact* f = facts::testing::FindFact(*got, "symbol", w.symbol);
    ASSERT_NE(f, nullptr) << w.symbol;
    EXPECT_EQ(f->PropString("language"), w.language) << w.symbol;
  }
}

TEST_F(CppScratch, OddFilesNeverFailTheRun) {
  write("bin/blob.c", std::string("\0\xff\xfe{{{((\"unterminated", 22));
  write("bad/utf8.cpp", "class \xc3\x28 {};\nint f() { return '\xff'; }\n");
  write("deep/nest.c", std::string(100000, '{'));
  std::filesystem::create_directories(std::filesystem::path(root_) / "dir.c");
  CppExtractor ex;
  ::testing::internal::CaptureStderr();
  auto got = ex.Extract(base::Context(), root_, {"bin/blob.c", "bad/utf8.cpp", "deep/nest.c", "dir.c"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got.ok());
  EXPECT_THAT(log, ::testing::HasSubstr("error reading dir.c"));
  EXPECT_THAT(facts::testing::ModuleNames(*got), ::testing::ElementsAre(".", "bad", "bin", "deep"));
}

// A macro where the grammar expects a type or a class name, code passed as
// a macro argument and a capitalised free function: each declaration and
// call survives, and no symbol or call is named after a keyword.
TEST_F(CppScratch, MacroShapesKeepTheirDeclarationsAndCalls) {
  write("lib/status.h",
        "#define MY_EXPORT\n"
        "namespace lib {\n"
        "class MY_EXPORT Status : public Base {\n public:\n  int ok() const { return code_; }\n"
        "  class MY_EXPORT Inner { void g() {} };\n};\n"
        "struct MY_EXPORT Options final { int size() { return 1; } };\n}\n");
  write("lib/status.cc", "#include \"status.h\"\nint Foo(int x) { return x; }\nint bar(int x) { return Foo(x); }\n"
                         "struct Widget {};\nWidget make() { return Widget(); }\n");
  write("lua/lapi.c",
        "LUA_API size_t (lua_objlen) (lua_State *L);\n"
        "LUALIB_API void (luaL_register)(lua_State *L, const char *n) { helper(L); }\n"
        "JEMALLOC_EXPORT void *je_malloc(size_t size);\n"
        "JEMALLOC_FORMAT_PRINTF(3, 4)\nsize_t\nmalloc_snprintf(char *s, size_t n) { return 0; }\n"
        "void walk(dict *d) { dictForEach(d, e, if (x) { visit(e); } while (y) {}); }\n");
  CppExtractor ex;
  ::testing::internal::CaptureStderr();
  auto got = ex.Extract(base::Context(), root_, {"lib/status.cc", "lib/status.h", "lua/lapi.c"});
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got.ok());
  struct Want {
    std::string name, kind;
  };
  for (const Want& w : std::vector<Want>{{"lib.lib::Status", "class"},
                                         {"lib.lib::Status::ok", "method"},
                                         {"lib.lib::Options", "struct"},
                                         {"lib.lib::Options::size", "method"},
                                         {"lua.lua_objlen", "function"},
                                         {"lua.luaL_register", "function"},
                                         {"lua.je_malloc", "function"},
                                         {"lua.malloc_snprintf", "function"}}) {
    const facts::Fact* f = facts::testing::FindFact(*got, "symbol", w.name);
    ASSERT_NE(f, nullptr) << w.name;
    EXPECT_EQ(f->PropString("symbol_kind").view(), w.kind) << w.name;
  }
  // A nested class is a class; misread, it was a method.
  const facts::Fact* inner = facts::testing::FindFact(*got, "symbol", "lib.lib::Status::Inner");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->PropString("symbol_kind").view(), "class");
  for (const facts::Fact& f : *got) {
    if (f.kind != "symbol") continue;
    const std::string leaf = lastScopeComponent(f.name);
    EXPECT_FALSE(isReservedWord(leaf)) << f.name.view();
    for (const facts::Relation& r : f.Rels()) {
      EXPECT_FALSE(isReservedWord(lastScopeComponent(r.target))) << f.name.view() << " " << r.target.view();
    }
  }
  EXPECT_THAT(facts::testing::Targets(facts::testing::ExpectFact(*got, "symbol", "lib.bar"), "calls"),
              ::testing::ElementsAre("lib.Foo"));
  EXPECT_THAT(facts::testing::Targets(facts::testing::ExpectFact(*got, "symbol", "lib.make"), "instantiates"),
              ::testing::ElementsAre("lib.Widget"));
  EXPECT_THAT(facts::testing::Targets(facts::testing::ExpectFact(*got, "symbol", "lua.walk"), "calls"),
              ::testing::Contains("lua.visit"));
}

// A call written or expanded as `::name(...)` is one of the global function,
// never of the method around it nor of a wrapper of that name; files at the
// root resolve their calls in the file as files of any directory do.
TEST_F(CppScratch, GlobalCallsAndRootFilesResolve) {
  write("io/file.h",
        "class file {\n public:\n  long read(char* b, long n);\n  long write(const char* b, long n);\n"
        "  long seek(long p);\n  long close();\n};\n");
  write("io/file.cc",
        "#include \"file.h\"\n#include <unistd.h>\n#define POSIX_CALL(call) ::call\n#define POSIX(call) call\n"
        "long file::read(char* b, long n) { return POSIX_CALL(read(fd_, b, n)); }\n"
        "long file::write(const char* b, long n) { return ::write(fd_, b, n); }\n"
        "long file::close() { return ::POSIX(close(fd_)); }\n"
        "long seek(int fd, long p) { return p; }\nlong file::seek(long p) { return ::seek(fd_, p); }\n"
        "int shut(int s) { return ::shut(s); }\n");
  write("main.cc",
        "namespace app {\nint helper(int x) { return x + 1; }\nint run() { return helper(2); }\n}  // namespace app\n"
        "int main() { return app::run(); }\n");
  CppExtractor ex;
  ::testing::internal::CaptureStderr();
  auto got = ex.Extract(base::Context(), root_, {"io/file.cc", "io/file.h", "main.cc"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got.ok());
  for (const char* method : {"io.file::read", "io.file::write", "io.file::close", "io.shut"}) {
    const facts::Fact& f = facts::testing::ExpectFact(*got, "symbol", method);
    EXPECT_FALSE(f.PropBool("recursive_self")) << method;
    EXPECT_THAT(facts::testing::Targets(f, "calls"), ::testing::Not(::testing::Contains(method))) << method;
  }
  EXPECT_THAT(facts::testing::Targets(facts::testing::ExpectFact(*got, "symbol", "io.file::seek"), "calls"),
              ::testing::ElementsAre("io.seek"));
  EXPECT_THAT(facts::testing::Targets(facts::testing::ExpectFact(*got, "symbol", "..app::run"), "calls"),
              ::testing::ElementsAre("..app::helper"));
  EXPECT_THAT(facts::testing::Targets(facts::testing::ExpectFact(*got, "symbol", "..main"), "calls"),
              ::testing::ElementsAre("..app::run"));
  EXPECT_THAT(log, ::testing::HasSubstr(" rejected_no_include_path=0 ")) << log;
}

// A macro the calling file defines wins there over another file's of the
// name, and a source's definitions reach no other file; a header's, and a
// source's that another file includes, reach every file.
TEST_F(CppScratch, MacrosOfTheCallingFileWin) {
  write("src/unix/fs.c",
        "#define INIT(t) unix_init(req, t)\nstatic void unix_init(void *r, int t) {}\n"
        "int uv_fs_open(void *req) { INIT(1); return 0; }\n");
  write("src/win/fs.c",
        "#define INIT(t) uv__fs_req_init(req, t)\nstatic void uv__fs_req_init(void *r, int t) {}\n"
        "int uv_fs_open(void *req) { INIT(1); return 0; }\n"
        "#define XX(uc, lc) case uc: fs__##lc(req); break;\nstatic void fs__mkdtemp(void *r) {}\n"
        "void uv__fs_work(void *req, int t) { switch (t) { XX(1, mkdtemp) } }\n");
  write("src/win/unix.c", "void mkdtemp(void) {}\n");
  write("src/fs-poll.c", "#define close_pending(h) want_endgame(h)\nvoid poll_stop(void *h) { close_pending(h); }\n");
  write("src/unix/core.c", "void close_pending(void *h) {}\nvoid uv_close(void *h) { close_pending(h); }\n");
  write("src/win/handle.c", "void want_endgame(void *h) {}\n");
  write("include/api.h",
        "#define API_OPEN(x) api_open(x)\n#define Y(s) gettext(u8##s)\n"
        "#define weak_alias(name, alias) extern __typeof (alias) alias __attribute__ ((alias (#name)));\n"
        "#define USE_PORT(expr) ({ struct userlink __link; const int port = port_get (&__link); (expr); })\n"
        "#define LOG_AT(file) log_line(where(file).c_str(), file->size)\n");
  write("src/tables.c", "#define TABLE_ENTRY(x) table_##x()\n");
  write("src/use.c",
        "#include \"../include/api.h\"\n#include \"tables.c\"\nvoid api_open(int x) {}\nvoid table_a(void) {}\n"
        "void use(void) { API_OPEN(1); TABLE_ENTRY(a); }\nvoid gettext(const char *s) {}\nvoid extract(void) {}\n"
        "void say(void) { Y(\"extract the file\"); }\nint real_open(void) { return 0; }\n"
        "weak_alias (real_open, open_alias);\nvoid __link(void) {}\nint port_get(void *l) { return 0; }\n"
        "int port(void) { return 0; }\nint use_port(void) { return USE_PORT (port + 1); }\n"
        "const char *c_str(void) { return 0; }\nint size(void) { return 0; }\nvoid log_line(const char *s, int n) {}\n"
        "void *where(void *f) { return f; }\nvoid log_it(void *f) { LOG_AT(f); }\n");
  const plugin::FactList got = extract({"include/api.h", "src/fs-poll.c", "src/tables.c", "src/unix/core.c",
                                        "src/unix/fs.c", "src/use.c", "src/win/fs.c", "src/win/handle.c",
                                        "src/win/unix.c"});
  const auto calls = [&](const char* name) { return callsOf(got, "symbol", name); };
  using ::testing::Contains;
  using ::testing::EndsWith;
  using ::testing::Not;
  EXPECT_THAT(calls("src/unix.uv_fs_open"), Contains("src/unix.unix_init"));
  EXPECT_THAT(calls("src/unix.uv_fs_open"), Not(Contains(EndsWith("uv__fs_req_init"))));
  EXPECT_THAT(calls("src/win.uv_fs_open"), Contains("src/win.uv__fs_req_init"));
  // A macro's arguments are what its expansion makes of them.
  EXPECT_THAT(calls("src/win.uv__fs_work"), ::testing::ElementsAre("src/win.fs__mkdtemp"));
  EXPECT_THAT(calls("src/unix.uv_close"), Not(Contains(EndsWith("want_endgame"))));
  EXPECT_THAT(calls("src.poll_stop"), Contains(EndsWith("want_endgame")));
  EXPECT_THAT(calls("src.use"), ::testing::IsSupersetOf({"src.api_open", "src.table_a"}));
  // A word of a literal in an expansion names no function.
  EXPECT_THAT(calls("src.say"), ::testing::ElementsAre("src.gettext"));
  // A local the expansion declares is no function, nor a member it reaches.
  EXPECT_THAT(calls("src.use_port"), ::testing::ElementsAre("src.port_get"));
  EXPECT_THAT(calls("src.log_it"), ::testing::UnorderedElementsAre("src.log_line", "src.where"));
  // A name the expansion makes a string of is named still: an alias's target.
  EXPECT_THAT(callsOf(got, "module", "src"), Contains("src.real_open"));
}

// A static function is its file's own: another file's call of that name,
// one written in a merged body of another platform's file included, reaches
// it only where it is declared in a header the caller's directory includes.
TEST_F(CppScratch, StaticFunctionsAreTheirFilesOwn) {
  write("src/uv-common.h", "#include \"win/winapi.h\"\n");
  write("src/win/winapi.h", "int win_api(void);\n");
  write("src/unix/internal.h", "static inline int shared_helper(void) { return 0; }\n");
  write("src/unix/linux.c",
        "#include \"internal.h\"\nstatic int read_models(void) { return 0; }\n"
        "static int helper(void) { return read_models() + shared_helper(); }\n"
        "int uv_cpu_info(void) { return helper(); }\n");
  write("src/unix/darwin.c",
        "#include \"../uv-common.h\"\nint uv_cpu_info(void) { return read_models() + uv__static_ok(); }\n"
        "int uv_exepath(void) { return find_path(); }\n");
  write("src/unix/names.c", "int uv__static_ok(void) { return 0; }\n");
  write("src/win/process.c", "static int find_path(void) { return 0; }\nint uv_spawn(void) { return find_path(); }\n");
  const plugin::FactList got = extract({"src/unix/darwin.c", "src/unix/internal.h", "src/unix/linux.c",
                                        "src/unix/names.c", "src/uv-common.h", "src/win/process.c",
                                        "src/win/winapi.h"});
  const auto calls = [&](const char* name) { return callsOf(got, "symbol", name); };
  using ::testing::Contains;
  using ::testing::Not;
  EXPECT_THAT(calls("src/unix.uv_cpu_info"), Contains("src/unix.helper"));
  EXPECT_THAT(calls("src/unix.uv_cpu_info"), Contains("src/unix.uv__static_ok"));
  EXPECT_THAT(calls("src/unix.uv_cpu_info"), Not(Contains("src/unix.read_models")));
  EXPECT_THAT(calls("src/unix.helper"), ::testing::ElementsAre("src/unix.read_models", "src/unix.shared_helper"));
  EXPECT_THAT(calls("src/unix.uv_exepath"), Not(Contains("src/win.find_path")));
  EXPECT_THAT(calls("src/win.uv_spawn"), ::testing::ElementsAre("src/win.find_path"));
  EXPECT_FALSE(facts::testing::ExpectFact(got, "symbol", "src/unix.uv__static_ok").PropBool("static"));
}

// In a method a bare name of one of its class's data members is that member,
// also where the class is declared in a header and the method defined in a
// source: no call of a function of that name.
TEST_F(CppScratch, DataMembersAreInScopeInTheirClassMethods) {
  write("include/master.h", "namespace lib {\nclass Master {\n public:\n  void Read();\n  int Context;\n};\n}\n");
  write("lib/element.h", "namespace lib {\nclass Element {\n public:\n  int Context();\n};\n}\n");
  write("src/master.cpp",
        "#include \"../include/master.h\"\n#include \"../lib/element.h\"\n"
        "namespace lib {\nvoid Master::Read() { check(Context); }\nvoid read_all() { check(Context); }\n}\n");
  const plugin::FactList got = extract({"include/master.h", "lib/element.h", "src/master.cpp"});
  EXPECT_THAT(callsOf(got, "symbol", "src.lib::Master::Read"), ::testing::ElementsAre("src.check"));
  EXPECT_THAT(callsOf(got, "symbol", "src.lib::read_all"), ::testing::Contains("lib.lib::Element::Context"));
}

// A call that names a function by its short name alone is a guess: it
// names the one candidate of that name where the shared rule lets it stand
// (never test code from production code); two candidates are no guess, even
// where one is another file's own.
TEST_F(CppScratch, GuessesByShortNameFollowTheSharedRule) {
  write("lib/util.h", "int helper(void);\n");
  write("lib/util.c", "int helper(void) { return 0; }\nint twice(void) { return 2; }\n");
  write("other/a.c", "static int twice(void) { return 1; }\nint use_twice(void) { return twice(); }\n");
  write("tests/fixtures.h", "int make_fixture(void);\n");
  write("tests/fixtures.c", "int make_fixture(void) { return 0; }\n");
  write("tests/unit/run.c", "#include \"../fixtures.h\"\nint run(void) { return make_fixture(); }\n");
  write("src/main.c",
        "#include \"../lib/util.h\"\n#include \"../tests/fixtures.h\"\n"
        "int main(void) { return helper() + twice() + make_fixture(); }\n");
  const plugin::FactList got = extract({"lib/util.c", "lib/util.h", "other/a.c", "src/main.c", "tests/fixtures.c",
                                        "tests/fixtures.h", "tests/unit/run.c"});
  EXPECT_THAT(callsOf(got, "symbol", "src.main"),
              ::testing::ElementsAre("lib.helper", "src.twice", "src.make_fixture"));
  EXPECT_THAT(callsOf(got, "symbol", "tests/unit.run"), ::testing::ElementsAre("tests.make_fixture"));
  EXPECT_THAT(callsOf(got, "symbol", "other.use_twice"), ::testing::ElementsAre("other.twice"));
}

}  // namespace
}  // namespace tarvo::cppextractor
