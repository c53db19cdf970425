/*
 * Drives Install and Uninstall over temporary trees and checks what becomes of the clients' hook
 * configuration, then checks the preview lines and the quoting of the hook command on their own.
 * The merge cases write a settings file, install twice, uninstall once, and compare the parsed
 * document after each change, so white space and key order play no part here. The last test ties
 * quoting to installing: a command that double quotes cannot protect must cost only the hook
 * entries, not the rest of the run.
 */
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/json_reader.h"
#include "internal/base/json_writer.h"
#include "pkg/install/testutil.h"

namespace tarvo::install {
namespace {

using testing::ReadOr;
using testing::TempTree;

// The file's document in compact form with sorted keys, or "<missing>".
std::string Compact(const std::string& path) {
  // Unparsable text comes back behind a marker instead of failing here, so the caller's comparison
  // shows the bad content in its message.
  auto text = base::read_file(path);
  if (!text) return "<missing>";
  auto v = base::parse_json(*text);
  if (!v) return "<invalid> " + *text;
  std::string out;
  base::JsonWriter w(out);
  w.value(*v);
  return out;
}

// Expected texts are compared as strings with Compact's output, so their keys have to be spelled
// in sorted order and without spaces. The 60 has to follow kHookTimeoutSeconds.
const std::string kStart =
    R"({"command":"/usr/local/bin/tarvo hook session-start","source":"tarvo","timeout":60,"type":"command"})";
const std::string kStop = R"({"command":"/usr/local/bin/tarvo hook stop","source":"tarvo","timeout":60,"type":"command"})";
// It carries no "source" key, so every merge has to keep it.
const std::string kUser = R"({"command":"my-linter","type":"command"})";
// Holds two object members without the braces around them, so that a case can splice it into a
// larger document. The Stop group has no "matcher" because its hook spec leaves the matcher empty.
const std::string kOurs = R"("SessionStart":[{"hooks":[)" + kStart + R"(],"matcher":"startup|resume"}],"Stop":[{"hooks":[)" +
                          kStop + "]}]";

// Uninstall is not a strict inverse of install, which is why each case spells out both results.
// With the groups "x" (empty list) and "y" ("bad"), the merge keeps nothing from either and drops
// both; uninstall then takes out the added entries, "hooks" becomes empty and is erased, and the
// emptied document means the file is deleted although the user's file was there before.
TEST(HookEntries, MergeIntoAndOutOfTheUsersConfiguration) {
  struct Case {
    std::string name;
    std::string before;
    std::string installed;
    std::string uninstalled;  // "<missing>": the file is deleted
  } cases[] = {
      {"other keys, no hooks", R"({"model":"x"})", R"({"hooks":{)" + kOurs + R"(},"model":"x"})", R"({"model":"x"})"},
      {"the user's group of the same matcher takes the entry at its end",
       R"({"hooks":{"SessionStart":[{"matcher":"startup|resume","hooks":[)" + kUser + "]}]}}",
       R"({"hooks":{"SessionStart":[{"hooks":[)" + kUser + "," + kStart +
           R"(],"matcher":"startup|resume"}],"Stop":[{"hooks":[)" + kStop + "]}]}}",
       R"({"hooks":{"SessionStart":[{"hooks":[)" + kUser + R"(],"matcher":"startup|resume"}]}})"},
      {"a group of another matcher stays before the new one",
       R"({"hooks":{"SessionStart":[{"matcher":"clear","hooks":[)" + kUser + "]}]}}",
       R"({"hooks":{"SessionStart":[{"hooks":[)" + kUser + R"(],"matcher":"clear"},{"hooks":[)" + kStart +
           R"(],"matcher":"startup|resume"}],"Stop":[{"hooks":[)" + kStop + "]}]}}",
       R"({"hooks":{"SessionStart":[{"hooks":[)" + kUser + R"(],"matcher":"clear"}]}})"},
      {"an entry without the mark is the user's, whatever it runs",
       R"({"hooks":{"Stop":[{"hooks":[{"command":"/usr/local/bin/tarvo hook stop","type":"command"}]}]}})",
       R"({"hooks":{"SessionStart":[{"hooks":[)" + kStart +
           R"(],"matcher":"startup|resume"}],"Stop":[{"hooks":[{"command":"/usr/local/bin/tarvo hook stop","type":"command"},)" +
           kStop + "]}]}}",
       R"({"hooks":{"Stop":[{"hooks":[{"command":"/usr/local/bin/tarvo hook stop","type":"command"}]}]}})"},
      {"a group left without hooks goes",
       R"({"hooks":{"SessionStart":[{"matcher":"x","hooks":[]},{"matcher":"y","hooks":"bad"}]}})",
       R"({"hooks":{)" + kOurs + "}}", "<missing>"},
      {"an event that is not a list", R"({"hooks":{"SessionStart":"bogus"},"k":1})",
       R"({"hooks":{)" + kOurs + R"(},"k":1})", R"({"k":1})"},
      {"hooks that are not an object", R"({"hooks":5})", R"({"hooks":{)" + kOurs + "}}", "<missing>"},
      {"an own entry standing in the event's list",
       R"({"hooks":{"Stop":[{"type":"command","command":"old","source":"tarvo"},"text"]}})",
       R"({"hooks":{"SessionStart":[{"hooks":[)" + kStart + R"(],"matcher":"startup|resume"}],"Stop":["text",{"hooks":[)" +
           kStop + "]}]}}",
       R"({"hooks":{"Stop":["text"]}})"},
      {"every group of the matcher takes the entry",
       R"({"hooks":{"SessionStart":[{"matcher":"startup|resume","hooks":[)" + kUser +
           R"(]},{"matcher":"startup|resume","hooks":[)" + kUser + "]}]}}",
       R"({"hooks":{"SessionStart":[{"hooks":[)" + kUser + "," + kStart + R"(],"matcher":"startup|resume"},{"hooks":[)" +
           kUser + "," + kStart + R"(],"matcher":"startup|resume"}],"Stop":[{"hooks":[)" + kStop + "]}]}}",
       R"({"hooks":{"SessionStart":[{"hooks":[)" + kUser + R"(],"matcher":"startup|resume"},{"hooks":[)" + kUser +
           R"(],"matcher":"startup|resume"}]}})"},
      {"a moved executable is replaced in place",
       R"({"hooks":{"Stop":[{"hooks":[{"command":"/old/tarvo hook stop","source":"tarvo","timeout":60,"type":"command"}]}]}})",
       R"({"hooks":{)" + kOurs + "}}", "<missing>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    const std::string path = t.Write(".claude/settings.json", c.before);
    Options o = testing::LocalOptions(t.path());
    o.hooks = true;
    o.targets = {"claude"};
    auto installed = Install(o);
    ASSERT_TRUE(installed.ok()) << installed.error().message();
    // Index 1 is the settings file's row, behind the target's first one. The file already exists,
    // so the action is an update and not a creation.
    EXPECT_EQ((*installed)[1].action, kUpdated);
    EXPECT_EQ(Compact(path), c.installed);
    // A second install takes the marked entries out and appends them again at the same places. The
    // document comes out equal, so a rerun must neither duplicate entries nor report a change.
    EXPECT_EQ((*Install(o))[1].action, kUnchanged);
    ASSERT_TRUE(Uninstall(o).ok());
    EXPECT_EQ(Compact(path), c.uninstalled);
  }
  // Uninstall leaves hooks that are not an object alone.
  TempTree t;
  // On removal mutateHooks returns before touching such a document, whereas the install case above
  // replaces the same 5 with a fresh object.
  t.Write(".claude/settings.json", R"({"hooks":5})");
  Options o = testing::LocalOptions(t.path());
  o.targets = {"claude"};
  auto r = Uninstall(o);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)[1].action, kUnchanged);
}

// Codex entries differ from Claude's in two keys: "async" is written out as false, and the limit
// is named "timeoutSec" instead of "timeout".
TEST(HookEntries, CodexGetsItsOwnEntryShape) {
  TempTree t;
  Options o = testing::LocalOptions(t.path());
  o.hooks = true;
  o.targets = {"codex"};
  auto r = Install(o);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(testing::PlanText(*r, t.path()),
            "skipped (codex)\n"
            "    locally, codex reads the repository's AGENTS.md, which the `agents` target already writes\n"
            "created <root>/.codex/hooks.json\n");
  EXPECT_THAT(Compact(t.At(".codex/hooks.json")),
              ::testing::HasSubstr(
                  R"({"async":false,"command":"/usr/local/bin/tarvo hook stop","source":"tarvo","timeoutSec":60,"type":"command"})"));
  // Install created both the file and its directory, so once the entries are out and the document
  // is empty, neither may stay behind.
  ASSERT_TRUE(Uninstall(o).ok());
  EXPECT_FALSE(std::filesystem::exists(t.At(".codex")));
}

// HookSummary reads only the hooks flag and the targets, so no tree is needed. An empty target
// list means all of them, which gives two session lines plus the opencode line, three in total;
// cursor alone has no hooks and gives none.
TEST(HookEntries, SummaryLines) {
  Options o;
  o.targets = {"opencode"};
  EXPECT_TRUE(HookSummary(o).empty());
  o.hooks = true;
  ASSERT_EQ(HookSummary(o).size(), 1u);
  EXPECT_THAT(HookSummary(o)[0], ::testing::StartsWith("in opencode, the first grep/glob/list"));
  o.targets = {};
  ASSERT_EQ(HookSummary(o).size(), 3u);
  EXPECT_THAT(HookSummary(o)[0], ::testing::StartsWith("at the start of a session"));
  EXPECT_THAT(HookSummary(o)[1], ::testing::StartsWith("at the end of a turn"));
  o.targets = {"cursor"};
  EXPECT_TRUE(HookSummary(o).empty());
}

TEST(HookCommand, QuotedUnlessPlainAndRefusedWhereQuotesDoNotProtect) {
  struct Case {
    const char* path;
    const char* command;
    bool shell_safe;
  } cases[] = {
      {"/usr/local/bin/tarvo", "/usr/local/bin/tarvo", true},
      {"/opt/v1.2_x+y,z@h%=:-/tarvo", "/opt/v1.2_x+y,z@h%=:-/tarvo", true},
      {"/home/me/my tools/tarvo", "\"/home/me/my tools/tarvo\"", true},
      {"/tmp/a;rm -rf ~/tarvo", "\"/tmp/a;rm -rf ~/tarvo\"", true},
      {"/tmp/x&y|z(1)*/tarvo", "\"/tmp/x&y|z(1)*/tarvo\"", true},
      {"/tmp/$(id)/tarvo", "\"/tmp/$(id)/tarvo\"", false},
      {"/tmp/`id`/tarvo", "\"/tmp/`id`/tarvo\"", false},
      {"/tmp/a\"b/tarvo", "\"/tmp/a\"b/tarvo\"", false},
      {"/tmp/a\\b/tarvo", "\"/tmp/a\\b/tarvo\"", false},
      {"/tmp/a\nb/tarvo", "\"/tmp/a\nb/tarvo\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(HookCommandFor(c.path), c.command);
    // Quoting adds an outer pair and escapes nothing inside, so removing one pair must restore
    // every path, even one holding a quote itself: /tmp/a"b/tarvo survives the round trip.
    EXPECT_EQ(BarePath(HookCommandFor(c.path)), c.path);
    // The check receives the command already quoted, so it must not count the outer pair: the path
    // with a space is wrapped in quotes and still has to pass.
    EXPECT_EQ(ShellUnsafeReason(HookCommandFor(c.path)).empty(), c.shell_safe);
  }
}

// writeHooksAt returns the skipped row before it opens the JSON for editing, so no settings file
// appears. The refusal is a row of the plan and not an error, which lets the remaining targets
// run.
TEST(HookCommand, AnUnsafeCommandGetsNoHookEntriesButTheRest) {
  TempTree t;
  Options o = testing::LocalOptions(t.path());
  o.hooks = true;
  o.command = HookCommandFor("/tmp/$(touch pwned)/tarvo");
  o.targets = {"claude", "codex", "pi", "opencode"};
  auto r = Install(o);
  ASSERT_TRUE(r.ok()) << r.error().message();
  const std::string plan = testing::PlanText(*r, t.path());
  EXPECT_THAT(plan, ::testing::HasSubstr("skipped <root>/.claude/settings.json\n    the hook command "
                                         "\"/tmp/$(touch pwned)/tarvo\" holds a character that a shell interprets"));
  EXPECT_THAT(plan, ::testing::HasSubstr("skipped <root>/.codex/hooks.json\n"));
  EXPECT_FALSE(std::filesystem::exists(t.At(".claude/settings.json")));
  // The MCP entry and the extension start the path directly, with no shell.
  EXPECT_THAT(ReadOr(t.At(".opencode/opencode.json")), ::testing::HasSubstr("\"/tmp/$(touch pwned)/tarvo\""));
  // The quotes expected here delimit the script's string literal. The shell quotes that
  // HookCommandFor added must be gone, since they would otherwise become part of the path being
  // started.
  EXPECT_THAT(ReadOr(t.At(".pi/extensions/tarvo.js")),
              ::testing::HasSubstr("const TARVO = \"/tmp/$(touch pwned)/tarvo\";"));
}

}  // namespace
}  // namespace tarvo::install
