/*
 * Checks editing of JSON in place at two levels. The parameterized suite copies a case's user
 * files into a temporary tree, installs with hooks for three targets, compares the result with
 * golden files, then uninstalls with the same options and compares bytes with the originals. The
 * table test calls the editor directly on short strings, where a failure points to one kind of
 * change.
 */
#include "pkg/install/json_edit.h"

#include <filesystem>
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/base/golden_test.h"
#include "pkg/install/testutil.h"

namespace tarvo::install {
namespace {

using nlohmann::json;
using testing::FilesBelow;
using testing::ReadOr;
using testing::TempTree;

// A user's own JSON files, in their own formatting, through an install
// with hooks and the uninstall after it: the installed files match the
// golden ones under testdata/json-edit/<case>/installed/ (rewritten by
// TARVO_UPDATE_GOLDEN=1), and the uninstall gives back every byte of
// testdata/json-edit/<case>/user/.
class UsersJson : public ::testing::TestWithParam<std::string> {};

TEST_P(UsersJson, InstallEditsInPlaceAndUninstallGivesEveryByteBack) {
  const std::string dir = std::string(TARVO_TESTDATA) + "/json-edit/" + GetParam();
  TempTree t;
  std::map<std::string, std::string> user;
  // Keys are paths relative to the case's user directory and values are the paths of the copies,
  // so one map finds the copy, its golden file and its original.
  for (const std::string& f : FilesBelow(dir + "/user")) user[f] = t.Write(f, ReadOr(dir + "/user/" + f));
  // With an empty map both loops below would pass without a single comparison.
  ASSERT_FALSE(user.empty());

  Options o = testing::LocalOptions(t.path());
  o.hooks = true;
  o.targets = {"claude", "codex", "opencode"};
  ASSERT_TRUE(Install(o).ok());
  for (const auto& [f, path] : user) base::testing::ExpectGoldenFile(dir + "/installed/" + f, ReadOr(path));

  ASSERT_TRUE(Uninstall(o).ok());
  for (const auto& [f, path] : user) EXPECT_EQ(ReadOr(path), ReadOr(dir + "/user/" + f)) << f;
}

INSTANTIATE_TEST_SUITE_P(Cases, UsersJson,
                         ::testing::Values("claude-four-spaces", "claude-one-member", "codex-tabs",
                                           "opencode-one-line"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "codex-tabs" becomes "codex_tabs". Two cases must not
                           // differ only in that character, since the names have to be unique.
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

TEST(EditJSONInPlace, TouchesOnlyWhatChanged) {
  struct Case {
    std::string name, text, after, want;
  } cases[] = {
      {"unchanged", "{ \"a\" :1 }", R"({"a":1})", "{ \"a\" :1 }"},
      {"remove the first", "{\n  \"a\": 1,\n  \"b\": 2\n}\n", R"({"b":2})", "{\n  \"b\": 2\n}\n"},
      {"remove the last", "{\n  \"a\": 1,\n  \"b\": 2\n}\n", R"({"a":1})", "{\n  \"a\": 1\n}\n"},
      {"remove the middle", "{\"a\":1, \"b\":2, \"c\":3}", R"({"a":1,"c":3})", "{\"a\":1, \"c\":3}"},
      {"remove the only one", "{\n  \"o\": {\n    \"a\": 1\n  },\n  \"k\": 0\n}", R"({"o":{},"k":0})",
       "{\n  \"o\": {},\n  \"k\": 0\n}"},
      {"append after the last", "{\n\t\"b\": 1\n}", R"({"b":1,"a":[1]})", "{\n\t\"b\": 1,\n\t\"a\": [\n\t\t1\n\t]\n}"},
      {"append into an empty object", "{\n    \"o\": {}\n}", R"({"o":{"k":true}})",
       "{\n    \"o\": {\n        \"k\": true\n    }\n}"},
      {"append on one line", "{\"l\":[1]}", R"({"l":[1,{"x":2}]})", "{\"l\":[1,{\"x\":2}]}"},
      {"insert into an array", "[\n  1,\n  3\n]", "[1,2,3]", "[\n  1,\n  2,\n  3\n]"},
      {"edit a nested element", "[ {\"k\": [\"a\"], \"z\": 1} ]", R"([{"k":["a","b"],"z":1}])",
       "[ {\"k\": [\"a\",\"b\"], \"z\": 1} ]"},
      {"a changed scalar", "{\"a\": 1.50, \"b\": \"x\\u0026\"}", R"({"a":2,"b":"x&"})", "{\"a\": 2, \"b\": \"x\\u0026\"}"},
      {"a key written twice", "{\"a\": 1, \"a\": 2, \"b\": 0}", R"({"a":3,"b":0})", "{\"a\": 1, \"a\": 3, \"b\": 0}"},
  };
  for (const Case& c : cases) {
    // The first document is parsed from the very text being edited, as the editor requires. Where
    // "a" is written twice the parser keeps the last value, 2, so the change to 3 must land on the
    // second member while the first keeps its 1.
    auto got = editJSONInPlace(c.text, json::parse(c.text), json::parse(c.after));
    ASSERT_TRUE(got.ok()) << c.name;
    // Compared as text, because a comparison of parsed values would miss a lost space or escape.
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

}  // namespace
}  // namespace tarvo::install
