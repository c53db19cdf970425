#include "internal/extractors/cppextractor/cpp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
  void SetUp() override {
    root_ = (std::filesystem::temp_directory_path() /
             ("cppextractor-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                .string();
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void write(const std::string& rel, const std::string& text) {
    const std::filesystem::path p = std::filesystem::path(root_) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  std::string root_;
};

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

}  // namespace
}  // namespace tarvo::cppextractor
