/*
 * Checks the lexical path functions against literal inputs and expected results, so nothing here
 * touches a file. Tables drive clean, base, dir, ext, split, rel and match, while join and is_abs
 * are checked call by call. Where a function returns a Result, the test first asserts that it
 * succeeded or failed, and only then reads the value or the error. The table loops print the input
 * of a failing row, which tells the rows apart.
 */
#include "internal/base/path.h"

#include <gtest/gtest.h>

namespace tarvo::base::path {
namespace {

struct Pair {
  const char* in;
  const char* want;
};

TEST(Path, Clean) {
  // A ".." with nothing left to cancel is kept on a relative path and dropped at a root. In
  // abc/def/../../../ghi/jkl/../../../mno the third ".." stays, the next two cancel jkl and ghi,
  // and the last stays too, giving ../../mno.
  const Pair cases[] = {
      {"", "."},
      {"abc", "abc"},
      {"a/b/c", "a/b/c"},
      {".", "."},
      {"..", ".."},
      {"../../abc", "../../abc"},
      {"/", "/"},
      {"/abc", "/abc"},
      {"abc/def/", "abc/def"},
      {"./", "."},
      {"../../", "../.."},
      {"abc//def//ghi", "abc/def/ghi"},
      {"//abc//", "/abc"},
      {"abc/./def", "abc/def"},
      {"/./abc/def", "/abc/def"},
      {"abc/.", "abc"},
      {"abc/def/ghi/../jkl", "abc/def/jkl"},
      {"abc/def/../ghi/../jkl", "abc/jkl"},
      {"abc/def/../..", "."},
      {"/abc/def/../..", "/"},
      {"abc/def/../../..", ".."},
      {"/abc/def/../../..", "/"},
      {"/../a", "/a"},
      {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"},
      {"abc//./../def", "def"},
      {"abc/../../././../def", "../../def"},
      {"...", "..."},
      {".a/..b/", ".a/..b"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean(c.in), c.want) << c.in;
}

TEST(Path, JoinSkipsEmptyElementsAndCleans) {
  EXPECT_EQ(join("a", "b", "c"), "a/b/c");
  EXPECT_EQ(join("a", "", "c"), "a/c");
  EXPECT_EQ(join("", "b"), "b");
  EXPECT_EQ(join("/", "a"), "/a");
  EXPECT_EQ(join("/", ""), "/");
  EXPECT_EQ(join("a/", "b/../c/"), "a/c");
  // clean would turn an empty path into ".", so join returns "" without calling it when no element
  // has text.
  EXPECT_EQ(join("", ""), "");
  EXPECT_EQ(join(std::vector<std::string>{}), "");
  // The first ".." cancels x; the second has nothing to cancel and stays in front of y.
  EXPECT_EQ(join(std::vector<std::string>{"x", "..", "..", "y"}), "../y");
  const std::string root = "repo";
  EXPECT_EQ(join({root, std::string_view("src"), "main.go"}), "repo/src/main.go");
}

TEST(Path, BaseDirExtSplit) {
  const Pair bases[] = {{"", "."},        {".", "."},         {"/.", "."},
                        {"/", "/"},       {"////", "/"},      {"x/", "x"},
                        {"abc/def", "def"}, {"a/b/.x", ".x"}, {"a/b/c.", "c."}};
  for (const auto& c : bases) EXPECT_EQ(base(c.in), c.want) << c.in;

  // dir cleans what split leaves up to the last slash, so x/ gives x and not ".": its last element
  // is the empty one after the slash.
  const Pair dirs[] = {{"", "."},          {".", "."},         {"/.", "/"},       {"/", "/"},
                       {"////", "/"},      {"/foo", "/"},      {"x/", "x"},       {"abc", "."},
                       {"abc////def", "abc"}, {"a/b/.x", "a/b"}, {"../x", ".."}};
  for (const auto& c : dirs) EXPECT_EQ(dir(c.in), c.want) << c.in;

  // The search for a dot stops at the last slash, so the dot in a.dir does not count.
  const Pair exts[] = {{"path.go", ".go"}, {"path.pb.go", ".go"}, {"a.dir/b", ""},
                       {"a.dir/b.go", ".go"}, {"a.dir/", ""}, {".bashrc", ".bashrc"}};
  for (const auto& c : exts) EXPECT_EQ(ext(c.in), c.want) << c.in;

  struct SplitCase {
    const char* in;
    const char* dir;
    const char* file;
  } splits[] = {{"a/b", "a/", "b"}, {"a/b/", "a/b/", ""}, {"a", "", "a"}, {"/", "/", ""}, {"", "", ""}};
  for (const auto& c : splits) {
    const auto [d, f] = split(c.in);
    EXPECT_EQ(d, c.dir) << c.in;
    EXPECT_EQ(f, c.file) << c.in;
  }
  EXPECT_TRUE(is_abs("/a"));
  EXPECT_FALSE(is_abs("a/b"));
  EXPECT_FALSE(is_abs(""));
}

TEST(Path, Rel) {
  // Whole elements are compared, so ab/cd and ab/cde share only ab. From a/b/c to a/c/d the base
  // has b/c left, whose one slash gives ../.. before /c/d is added. From ".." to a it fails, since
  // the way back down would need a directory name that the path does not hold.
  struct Case {
    const char* base;
    const char* targ;
    const char* want;  // null: an error
  } cases[] = {
      {"a/b", "a/b", "."},
      {"a/b/.", "a/b", "."},
      {"./a/b", "a/b", "."},
      {"ab/cd", "ab/cde", "../cde"},
      {"ab/cd", "ab/c", "../c"},
      {"a/b", "a/b/c/d", "c/d"},
      {"a/b", "a/b/../c", "../c"},
      {"a/b/../c", "a/b", "../b"},
      {"a/b/c", "a/c/d", "../../c/d"},
      {"a/b", "c/d", "../../c/d"},
      {"a/b/c/d/", "a/b", "../.."},
      {"../../a/b", "../../a/b/c/d", "c/d"},
      {"/a/b", "/a/b/c/d", "c/d"},
      {"/a/b/c", "/a/c/d", "../../c/d"},
      {"/", "/a", "a"},
      {"/../../a/b", "/../../a/b/c/d", "c/d"},
      {".", "a/b", "a/b"},
      {".", "..", ".."},
      {"..", ".", nullptr},
      {"..", "a", nullptr},
      {"../..", "..", nullptr},
      {"a", "/a", nullptr},
      {"/a", "a", nullptr},
  };
  for (const auto& c : cases) {
    const auto got = rel(c.base, c.targ);
    if (c.want) {
      // ASSERT leaves the test on failure, so *got is not read from an error.
      ASSERT_TRUE(got.ok()) << c.base << " " << c.targ << ": " << got.error().message();
      EXPECT_EQ(*got, c.want) << c.base << " " << c.targ;
    } else {
      ASSERT_FALSE(got.ok()) << c.base << " " << c.targ;
      EXPECT_EQ(got.error().message(),
                std::string("Rel: can't make ") + c.targ + " relative to " + c.base);
    }
  }
}

TEST(Path, Match) {
  enum Want { No, Yes, Bad };
  // With *x on xxx, x matches at once but leaves xx over. The last chunk must use up the name, so
  // the star grows to two bytes before the match counts.
  struct Case {
    const char* pattern;
    // Some names are split after \xba because a hex escape takes every hex digit that follows, and
    // the b would join it.
    const char* name;
    Want want;
  } cases[] = {
      {"abc", "abc", Yes},
      {"*", "abc", Yes},
      {"*c", "abc", Yes},
      {"a*", "a", Yes},
      {"a*", "ab/c", No},
      {"a*/b", "abc/b", Yes},
      {"a*/b", "a/c/b", No},
      {"a*b*c*d*e*/f", "axbxcxdxexxx/f", Yes},
      {"a*b*c*d*e*/f", "axbxcxdxe/xxx/f", No},
      {"a*b*c*d*e*/f", "axbxcxdxexxx/fff", No},
      {"a*b?c*x", "abxbbxdbxebxczzx", Yes},
      {"a*b?c*x", "abxbbxdbxebxczzy", No},
      {"ab[b-d]", "abc", Yes},
      {"ab[e-g]", "abc", No},
      {"ab[^c]", "abc", No},
      {"ab[^e-g]", "abc", Yes},
      {"a\\*b", "a*b", Yes},
      {"a\\*b", "ab", No},
      {"a?b", "a\xe2\x98\xba" "b", Yes},
      {"a[^a]b", "a\xe2\x98\xba" "b", Yes},
      {"a???b", "a\xe2\x98\xba" "b", No},
      {"[a-\xce\xb6]*", "\xce\xb1", Yes},
      {"*[a-\xce\xb6]", "A", No},
      {"a?b", "a/b", No},
      {"a*b", "a/b", No},
      {"[\\]a]", "]", Yes},
      {"[x\\-]", "-", Yes},
      {"[\\-x]", "a", No},
      {"*x", "xxx", Yes},
      {"[]a]", "]", Bad},
      {"[-]", "-", Bad},
      {"[x-]", "x", Bad},
      {"[-x]", "a", Bad},
      {"\\", "a", Bad},
      {"[a-b-c]", "a", Bad},
      {"[", "a", Bad},
      {"[^bc", "a", Bad},
      {"a[", "ab", Bad},
      // The rest of the pattern is checked even when the name cannot match.
      {"a/b[", "x", Bad},
  };
  for (const auto& c : cases) {
    const auto got = match(c.pattern, c.name);
    if (c.want == Bad) {
      ASSERT_FALSE(got.ok()) << c.pattern << " " << c.name;
      EXPECT_TRUE(got.error().is(kErrBadPattern));
      EXPECT_EQ(got.error().message(), "syntax error in pattern");
    } else {
      ASSERT_TRUE(got.ok()) << c.pattern << " " << c.name;
      EXPECT_EQ(*got, c.want == Yes) << c.pattern << " " << c.name;
    }
  }
}

}  // namespace
}  // namespace tarvo::base::path
