/*
 * Runs the file operations on real files in temporary trees and checks the reported action
 * together with the bytes, modes and directories left on disk. The tests cover marked sections,
 * wholly owned files and JSON edits in turn, the first two partly through tables of before and
 * after texts with a fresh tree for each case. Several later steps within one test build on the
 * file an earlier step left, so their order matters.
 */
#include "pkg/install/files.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "pkg/install/testutil.h"

namespace tarvo::install {
namespace {

using nlohmann::json;
using testing::ModeOf;
using testing::ReadOr;
using testing::TempTree;
using ::testing::HasSubstr;

// Carries both markers, as UpsertSection expects, and no final newline: the operation adds one
// when it creates the file or appends, while a replacement keeps whatever followed the old end
// marker.
constexpr std::string_view kSection = "<!-- tarvo:begin -->\nTEXT\n<!-- tarvo:end -->";

// For the skipped and unchanged cases the before and after texts are equal, so the content check
// also proves that the file was left alone.
TEST(Sections, InsertAndReplaceKeepTheUsersText) {
  struct Case {
    const char* name;
    const char* before;
    const char* after;
    std::string_view action;
  } cases[] = {
      {"appended after one empty line", "# Notes\n\n\n\n", "# Notes\n\n<!-- tarvo:begin -->\nTEXT\n<!-- tarvo:end -->\n",
       kUpdated},
      {"empty file", "", "\n\n<!-- tarvo:begin -->\nTEXT\n<!-- tarvo:end -->\n", kUpdated},
      {"replaced in place, a later pair untouched",
       "a\n<!-- tarvo:begin -->\nold\n<!-- tarvo:end -->\nb\n<!-- tarvo:begin -->x<!-- tarvo:end -->\n",
       "a\n<!-- tarvo:begin -->\nTEXT\n<!-- tarvo:end -->\nb\n<!-- tarvo:begin -->x<!-- tarvo:end -->\n", kUpdated},
      {"already there", "a\n\n<!-- tarvo:begin -->\nTEXT\n<!-- tarvo:end -->\n",
       "a\n\n<!-- tarvo:begin -->\nTEXT\n<!-- tarvo:end -->\n", kUnchanged},
      {"end before begin", "<!-- tarvo:end -->\n<!-- tarvo:begin -->\n", "<!-- tarvo:end -->\n<!-- tarvo:begin -->\n",
       kSkipped},
      {"begin alone", "x\n<!-- tarvo:begin -->\n", "x\n<!-- tarvo:begin -->\n", kSkipped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    const std::string path = t.Write("AGENTS.md", c.before);
    auto r = Files(t.path(), false).UpsertSection(path, kSection);
    // Stops the test before r is dereferenced, since a failed operation holds an error and no
    // action.
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->action, c.action);
    EXPECT_EQ(ReadOr(path), c.after);
    if (c.action == kSkipped) {
      EXPECT_THAT(r->reason, HasSubstr("markers are unbalanced or out of order"));
    }
  }
  TempTree t;
  // The directory "deep" does not exist yet, so this also covers the creation of parents, and the
  // missing file shows the default mode.
  auto created = Files(t.path(), false).UpsertSection(t.At("deep/AGENTS.md"), kSection);
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(created->action, kCreated);
  EXPECT_EQ(ReadOr(t.At("deep/AGENTS.md")), std::string(kSection) + "\n");
  EXPECT_EQ(ModeOf(t.At("deep/AGENTS.md")), 0644u);
}

// With text on neither side the file goes. With text after the section alone, the joining empty
// line is still written, which is why "at the top" expects "\n\nrest\n": an empty front, two
// newlines, then the rest.
TEST(Sections, RemovalCutsTheSectionAndDeletesAFileLeftBlank) {
  struct Case {
    const char* name;
    const char* before;
    const char* after;  // nullptr: the file is deleted
    std::string_view action;
  } cases[] = {
      {"between texts", "a\n\n<!-- tarvo:begin -->\nT\n<!-- tarvo:end -->\n\n\nb\n", "a\n\nb\n", kUpdated},
      {"at the top", "<!-- tarvo:begin -->\nT\n<!-- tarvo:end -->\nrest\n", "\n\nrest\n", kUpdated},
      {"at the end", "a\n\n<!-- tarvo:begin -->\nT\n<!-- tarvo:end -->\n", "a\n", kUpdated},
      {"alone with blank lines", "\n\n<!-- tarvo:begin -->\nT\n<!-- tarvo:end -->\n\n", nullptr, kRemoved},
      {"end before begin", "<!-- tarvo:end --><!-- tarvo:begin -->", "<!-- tarvo:end --><!-- tarvo:begin -->",
       kUnchanged},
      {"no section", "plain\n", "plain\n", kUnchanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    const std::string path = t.Write("a/b/AGENTS.md", c.before);
    // The stop is "a", so pruning takes the emptied "a/b" and ends there, although "a" is empty by
    // then too.
    auto r = Files(t.path(), false).RemoveSection(path, t.At("a"));
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->action, c.action);
    if (c.after == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(path));
      EXPECT_FALSE(std::filesystem::exists(t.At("a/b")));
      EXPECT_TRUE(std::filesystem::exists(t.At("a")));  // the stop stays
    } else {
      EXPECT_EQ(ReadOr(path), c.after);
    }
  }
}

// Walks one file through its life: created, unchanged on a repeat, restored over a user's edit,
// removed, and unchanged when removed again.
TEST(OwnedFiles, WriteAndRemoveWhole) {
  TempTree t;
  const Files files(t.path(), false);
  const std::string path = t.At("x/rules/tarvo.md");
  EXPECT_EQ(files.WriteOwned(path, "one\n")->action, kCreated);
  EXPECT_EQ(files.WriteOwned(path, "one\n")->action, kUnchanged);
  // The program owns this file whole, so the next write is expected to replace the edit instead of
  // merging it.
  t.Write("x/rules/tarvo.md", "edited by the user\n");
  EXPECT_EQ(files.WriteOwned(path, "one\n")->action, kUpdated);
  EXPECT_EQ(ReadOr(path), "one\n");

  // Gives "x" another entry, so pruning removes "x/rules" but then fails on "x", well before the
  // stop at the root.
  t.Write("x/keep.txt");
  EXPECT_EQ(files.RemoveOwned(path, t.path())->action, kRemoved);
  EXPECT_FALSE(std::filesystem::exists(t.At("x/rules")));
  EXPECT_TRUE(std::filesystem::exists(t.At("x/keep.txt")));
  EXPECT_EQ(files.RemoveOwned(path, t.path())->action, kUnchanged);
}

// Each call uses a new Files object, so the results depend on the disk alone and not on anything
// noted by an earlier call.
TEST(OwnedFiles, DryRunReportsTheSameAndWritesNothing) {
  TempTree t;
  const std::string path = t.At("x/tarvo.md");
  EXPECT_EQ(Files(t.path(), true).WriteOwned(path, "a")->action, kCreated);
  EXPECT_FALSE(std::filesystem::exists(t.At("x")));
  ASSERT_TRUE(Files(t.path(), false).WriteOwned(path, "a").ok());
  EXPECT_EQ(Files(t.path(), true).WriteOwned(path, "a")->action, kUnchanged);
  // The action is "removed" although nothing was deleted, which the read below confirms.
  EXPECT_EQ(Files(t.path(), true).RemoveOwned(path, t.path())->action, kRemoved);
  EXPECT_EQ(ReadOr(path), "a");
}

TEST(OwnedFiles, AFailedWriteLeavesTheFileAndNoTemporary) {
  TempTree t;
  const std::string path = t.Write("x/tarvo.md", "old");
  // A placeholder, so that the outcome can be assigned inside the block and checked after the
  // guard has ended.
  base::Result<Result> r = Result{};
  {
    workspace::testing::NoFileGrowth no_growth;
    r = Files(t.path(), false).WriteOwned(path, "new content");
  }
  ASSERT_FALSE(r.ok());
  // The word "writing" comes from writeStep, so the failure is known to have struck after the
  // temporary file was made, not while making it.
  EXPECT_THAT(r.error().message(), ::testing::StartsWith("writing " + path + ": "));
  EXPECT_EQ(ReadOr(path), "old");
  // A full listing of the tree, so a leftover temporary under whatever name would make this fail.
  EXPECT_EQ(testing::FilesBelow(t.path()), std::vector<std::string>{"x/tarvo.md"});
}

// A mutation that sets one key, or removes it.
Files::Mutation setKey(const char* key, json value) {
  // Captures by value because the mutation runs after this function has returned; key is a copied
  // pointer, so it must outlive the mutation, as a string literal does.
  return [=](json& doc) { doc[key] = value; };
}
Files::Mutation eraseKey(const char* key) {
  // Erasing a key that is absent does nothing, so such a mutation leaves the document unchanged.
  return [=](json& doc) { doc.erase(key); };
}

TEST(JsonFiles, UnchangedFilesKeepTheirBytesAndChangedOnesAreEditedInPlace) {
  TempTree t;
  const Files files(t.path(), false);
  // Uneven spacing, unsorted keys and an integer one above 2^53, which a double cannot hold: a
  // rewrite from the parsed document would lose the layout.
  const std::string own = "{ \"z\": 1,   \"a\": [1,2],\n \"big\": 9007199254740993 }";
  const std::string path = t.Write("s.json", own);
  // Sets "a" to the value it already has; the compact encodings match, so the file is not
  // rewritten.
  EXPECT_EQ(files.MutateJSON(path, t.path(), setKey("a", json::array({1, 2})))->action, kUnchanged);
  EXPECT_EQ(ReadOr(path), own);

  EXPECT_EQ(files.MutateJSON(path, t.path(), setKey("m", "<a&b>"))->action, kUpdated);
  // The new member follows the last one after the same three spaces that separate "z" and "a", and
  // its angle brackets and ampersand are written as escapes.
  EXPECT_EQ(ReadOr(path), "{ \"z\": 1,   \"a\": [1,2],\n \"big\": 9007199254740993,   \"m\": \"\\u003ca\\u0026b\\u003e\" }");
  EXPECT_EQ(files.MutateJSON(path, t.path(), eraseKey("m"))->action, kUpdated);
  // Adding a member and taking it out again must give back the first text exactly.
  EXPECT_EQ(ReadOr(path), own);
}

TEST(JsonFiles, NewFilesAreMadeOnlyWithContentAndEmptiedOnesAreDeleted) {
  TempTree t;
  const Files files(t.path(), false);
  const std::string path = t.At("d/e/s.json");
  // The mutation leaves the empty starting object empty, so neither the file nor its parents may
  // appear.
  EXPECT_EQ(files.MutateJSON(path, t.path(), [](json&) {})->action, kUnchanged);
  EXPECT_FALSE(std::filesystem::exists(t.At("d")));
  EXPECT_EQ(files.MutateJSON(path, t.path(), setKey("k", true))->action, kCreated);
  EXPECT_EQ(ReadOr(path), "{\n  \"k\": true\n}\n");
  EXPECT_EQ(ModeOf(path), 0644u);
  // Erasing the sole key empties the document, so the file is deleted and "d/e" and "d", which the
  // earlier write created, are pruned up to the root.
  EXPECT_EQ(files.MutateJSON(path, t.path(), eraseKey("k"))->action, kRemoved);
  EXPECT_FALSE(std::filesystem::exists(t.At("d")));
}

// The zero-byte case matters because a file that exists but is empty must not be treated like a
// missing one, which would be created afresh.
TEST(JsonFiles, UnparsableFilesAreSkippedWithACopy) {
  struct Case {
    const char* name;
    const char* text;
    const char* why;
  } cases[] = {
      {"zero bytes", "", "syntax error"},
      {"a list", "[1]", "the top level is array, not an object"},
      {"null", "null", "the top level is null, not an object"},
      {"malformed", "{\"a\":", "syntax error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    const std::string path = t.Write(".claude/settings.json", c.text);
    ::chmod(path.c_str(), 0600);
    // The dry run goes first, while no copy exists, so the check after it shows that it saved
    // none.
    auto dry = Files(t.path(), true).MutateJSON(path, t.path(), setKey("k", 1));
    ASSERT_TRUE(dry.ok());
    EXPECT_FALSE(std::filesystem::exists(path + ".tarvo-backup"));
    auto r = Files(t.path(), false).MutateJSON(path, t.path(), setKey("k", 1));
    ASSERT_TRUE(r.ok());
    // Compares the whole result, reason included, so a dry run must foretell the same message.
    EXPECT_EQ(*r, *dry);
    EXPECT_EQ(r->action, kSkipped);
    EXPECT_THAT(r->reason, ::testing::StartsWith("not valid JSON ("));
    EXPECT_THAT(r->reason, HasSubstr(c.why));
    EXPECT_THAT(r->reason, ::testing::EndsWith("); left untouched, copy saved to settings.json.tarvo-backup"));
    EXPECT_EQ(ReadOr(path), c.text);
    EXPECT_EQ(ReadOr(path + ".tarvo-backup"), c.text);
    // The copy of a file only its owner may read is only its owner's too.
    EXPECT_EQ(ModeOf(path + ".tarvo-backup"), 0600u);
  }
  TempTree t;
  // 5000 nested lists exceed the limit of 1000. The top level is a list as well, so the expected
  // reason also shows that depth is checked before the kind of value.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  const std::string path = t.Write("s.json", deep);
  auto r = Files(t.path(), false).MutateJSON(path, t.path(), setKey("k", 1));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->action, kSkipped);
  EXPECT_THAT(r->reason, HasSubstr("nested deeper than 1000 levels"));
}

TEST(JsonFiles, RewritesKeepTheUsersMode) {
  TempTree t;
  const std::string path = t.Write(".claude/settings.json", R"({"env":{"TOKEN":"secret"}})");
  ::chmod(path.c_str(), 0600);
  // A new file would get 0644, so finding 0600 afterwards shows that the mode came from the file
  // being replaced.
  ASSERT_EQ(Files(t.path(), false).MutateJSON(path, t.path(), setKey("k", 1))->action, kUpdated);
  EXPECT_EQ(ModeOf(path), 0600u);
}

}  // namespace
}  // namespace tarvo::install
