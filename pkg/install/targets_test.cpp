/*
 * Runs whole installs and uninstalls over several targets in temporary trees and checks the plan,
 * the files and the directories that result. The central promise is the round trip: what a user
 * had before an install is there byte for byte after the uninstall, and nothing of the program's
 * remains. Tests record the tree or its texts first, run one or more steps against it, then
 * compare. Option errors and target selection are covered too, partly without touching a disk.
 */
#include <filesystem>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pkg/install/testutil.h"

namespace tarvo::install {
namespace {

using testing::FilesBelow;
using testing::PlanText;
using testing::ReadOr;
using testing::TempTree;
using ::testing::HasSubstr;
using ::testing::Not;

// Keeps the outcomes and drops paths and reasons, for checks where the sequence of actions is the
// point.
std::vector<std::string> Actions(const std::vector<Result>& results) {
  std::vector<std::string> out;
  for (const Result& r : results) out.push_back(r.action);
  return out;
}

// Each case passes the checks before the one it aims at. "Local" fails although a directory is
// given, because scopes are compared exactly; the empty scope becomes local and then lacks a
// repository; the global one has a repository, which does not stand in for a home directory.
TEST(Run, ScopeAndDirectoryErrorsComeFirst) {
  struct Case {
    const char* scope;
    const char* repo_dir;
    const char* error;
  } cases[] = {
      {"Local", ".", "unknown scope \"Local\" (want \"local\" or \"global\")"},
      {"", "", "local scope needs a repository directory"},
      {"global", ".", "global scope needs a home directory"},
  };
  for (const auto& c : cases) {
    Options o;
    o.scope = c.scope;
    o.repo_dir = c.repo_dir;
    auto r = Install(o);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.error);
  }
}

TEST(Run, TargetsRunInTheirOrder) {
  struct Case {
    std::vector<std::string> targets;
    std::vector<std::string> want;
  } cases[] = {
      {{}, {"claude", "cursor", "agents", "codex", "copilot", "pi", "opencode"}},
      {{"cursor", "claude"}, {"claude", "cursor"}},
      {{"opencode", "agents", "agents"}, {"agents", "opencode"}},
      {{"Claude", "vim"}, {}},
  };
  for (const auto& c : cases) {
    Options o;
    o.targets = c.targets;
    // SelectedTargets itself is lenient: the doubled agents comes back once, and "Claude" and
    // "vim" match nothing, since names are case-sensitive. Refusing such names is left to the run,
    // as checked next.
    EXPECT_EQ(o.SelectedTargets(), c.want);
  }
  // A name that selects nothing is refused, never a run that does nothing.
  TempTree t;
  Options o = testing::LocalOptions(t.path());
  // One valid name beside a mistyped one: the run must be refused as a whole and not carry out the
  // valid half.
  o.targets = {"claude", "claud"};
  for (bool remove : {false, true}) {
    auto r = remove ? Uninstall(o) : Install(o);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(),
              "unknown target \"claud\" (valid targets: claude, cursor, agents, codex, copilot, pi, opencode)");
  }
  // Still empty after both attempts, so the names were checked before claude could write its rule.
  EXPECT_TRUE(FilesBelow(t.path()).empty());
}

TEST(Run, LocalInstallWritesTheRepositoryFilesAndLeavesAGENTSmdToItsOwner) {
  TempTree t;
  Options o = testing::LocalOptions(t.path());
  auto r = Install(o);
  ASSERT_TRUE(r.ok()) << r.error().message();
  const std::string plan = PlanText(*r, t.path());
  // The agents target is selected here, yet AGENTS.md does not exist and is not created. That is
  // also why opencode gets its own .opencode/tarvo.md in the list below.
  EXPECT_THAT(plan, HasSubstr("skipped <root>/AGENTS.md\n    does not exist; tarvo will not create it."));
  EXPECT_THAT(plan, HasSubstr("skipped (codex)\n"));
  // In local scope piTarget leaves its skipped AGENTS.md section out of the results, while codex
  // reports the same kind of skip.
  EXPECT_THAT(plan, Not(HasSubstr("(pi)")));
  EXPECT_EQ(FilesBelow(t.path()),
            (std::vector<std::string>{".claude/rules/tarvo.md", ".cursor/rules/tarvo.mdc",
                                      ".github/instructions/tarvo.instructions.md", ".opencode/opencode.json",
                                      ".opencode/tarvo.md", ".pi/extensions/tarvo.js"}));

  // Again: nothing changes; the skips are the same.
  auto again = Install(o);
  ASSERT_TRUE(again.ok());
  for (const Result& res : *again) EXPECT_NE(res.action, kCreated) << res.path;
  // Eight actions for seven targets, because opencode reports its instruction file and its
  // configuration separately. The two skips are agents, whose file is still missing, and codex,
  // which reads the repository's file.
  EXPECT_EQ(Actions(*again), (std::vector<std::string>{"unchanged", "unchanged", "skipped", "skipped", "unchanged",
                                                       "unchanged", "unchanged", "unchanged"}));
}

TEST(Run, InstallingWithoutHooksAfterHooksKeepsTheEntriesUntilUninstall) {
  TempTree t;
  Options o = testing::LocalOptions(t.path());
  o.hooks = true;
  o.targets = {"claude", "codex"};
  ASSERT_TRUE(Install(o).ok());
  // The same options continue with hooks off, also for the uninstall at the end.
  o.hooks = false;
  auto plain = Install(o);
  ASSERT_TRUE(plain.ok());
  // The exact plan shows that settings.json and hooks.json are not touched at all. The rule file
  // is updated because its text depends on the hooks switch.
  EXPECT_EQ(PlanText(*plain, t.path()),
            "updated <root>/.claude/rules/tarvo.md\n"
            "skipped (codex)\n"
            "    locally, codex reads the repository's AGENTS.md, which the `agents` target already writes\n");
  EXPECT_THAT(ReadOr(t.At(".claude/settings.json")), HasSubstr("hook stop"));
  EXPECT_THAT(ReadOr(t.At(".codex/hooks.json")), HasSubstr("hook stop"));
  EXPECT_THAT(ReadOr(t.At(".claude/rules/tarvo.md")), Not(HasSubstr("hook is installed")));

  // The hooks option is still false, so this holds only because uninstall looks for hook entries
  // regardless of it.
  ASSERT_TRUE(Uninstall(o).ok());
  EXPECT_TRUE(FilesBelow(t.path()).empty());
}

TEST(Run, UninstallOfANeverInstalledRepositoryRemovesNothing) {
  TempTree t;
  t.Write("AGENTS.md", "# Agents\n");
  // The user's files sit exactly where the program would add its section and its hooks, but hold
  // nothing of it. The one-line layout would reveal a file that was parsed and written back
  // without need.
  t.Write(".claude/settings.json", "{\"model\": \"x\"}\n");
  auto r = Uninstall(testing::LocalOptions(t.path()));
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Any other action, such as removed or updated, would mean the uninstall claimed something it
  // had not installed.
  for (const Result& res : *r) {
    EXPECT_TRUE(res.action == kUnchanged || res.action == kSkipped) << res.path << " " << res.action;
  }
  EXPECT_EQ(ReadOr(t.At("AGENTS.md")), "# Agents\n");
  EXPECT_EQ(ReadOr(t.At(".claude/settings.json")), "{\"model\": \"x\"}\n");
}

TEST(Run, InstallThenUninstallGivesTheUsersFilesBack) {
  TempTree t;
  t.Write("AGENTS.md", "# Agents\n\nBe brief.\n");
  t.Write(".claude/settings.json", "{\n  \"model\": \"opus\"\n}\n");
  // The user's own Stop hook has to survive the removal of the program's entries from the same
  // file.
  t.Write(".codex/hooks.json", "{\n  \"hooks\": {\n    \"Stop\": [\n      {\n        \"hooks\": [\n          {\n"
                               "            \"command\": \"notify-send done\",\n            \"type\": \"command\"\n"
                               "          }\n        ]\n      }\n    ]\n  }\n}\n");
  // The instructions list already has an element of the user's, so uninstall must take out its own
  // element and leave the list in place.
  t.Write("opencode.json", "{\n  \"instructions\": [\n    \"docs/style.md\"\n  ],\n  \"model\": \"x\"\n}\n");
  t.Write(".cursor/rules/style.mdc", "own rule\n");
  // The list of files catches leftovers and deletions, the saved texts catch edits.
  const auto before = FilesBelow(t.path());
  std::map<std::string, std::string> texts;
  for (const std::string& f : before) texts[f] = ReadOr(t.At(f));

  Options o = testing::LocalOptions(t.path());
  o.hooks = true;
  ASSERT_TRUE(Install(o).ok());
  // Guards against an empty success: the round trip proves something only if the install changed a
  // file.
  EXPECT_NE(ReadOr(t.At("AGENTS.md")), texts["AGENTS.md"]);
  ASSERT_TRUE(Uninstall(o).ok());
  EXPECT_EQ(FilesBelow(t.path()), before);
  for (const auto& [f, text] : texts) EXPECT_EQ(ReadOr(t.At(f)), text) << f;
}

TEST(Run, GlobalScopeSkipsWhatHasNoUserLevelFile) {
  TempTree t;
  Options o = testing::GlobalOptions(t.path());
  auto r = Install(o);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The home directory is empty, so claude alone writes. Codex and pi look for their directories
  // and skip, cursor, agents and copilot have no user-level file, and opencode reports one skip
  // for its whole directory.
  EXPECT_EQ(PlanText(*r, t.path(), "~"),
            "created ~/.claude/rules/tarvo.md\n"
            "skipped (cursor)\n"
            "    Cursor has no user-level rules directory; install locally instead\n"
            "skipped (agents)\n"
            "    AGENTS.md is a per-repository convention; see the codex and pi targets for their user-level files\n"
            "skipped ~/.codex/AGENTS.md\n"
            "    .codex not found in your home directory, so codex does not appear to be installed\n"
            "skipped ~/.codex/hooks.json\n"
            "    .codex not found in your home directory, so codex does not appear to be installed\n"
            "skipped (copilot)\n"
            "    Copilot's user-level instructions live in IDE/account settings, not a file tarvo can write\n"
            "skipped ~/.pi/agent/AGENTS.md\n"
            "    .pi not found in your home directory, so pi does not appear to be installed\n"
            "skipped ~/.config/opencode\n"
            "    .config/opencode not found in your home directory, so opencode does not appear to be installed\n");

  // Uninstall does not stop at the missing opencode directory: it names its three files and finds
  // each unchanged, where the install gave a single skip.
  auto removed = Uninstall(o);
  ASSERT_TRUE(removed.ok()) << removed.error().message();
  EXPECT_THAT(PlanText(*removed, t.path(), "~"),
              HasSubstr("unchanged ~/.config/opencode/tarvo.md\n"
                        "unchanged ~/.config/opencode/opencode.json\n"
                        "unchanged ~/.config/opencode/plugin/tarvo.js\n"));
  EXPECT_TRUE(FilesBelow(t.path()).empty());
}

TEST(Run, GlobalCodexAndPiWriteTheirUserLevelSections) {
  TempTree t;
  // These directories are what globalAgentsSection probes for; without them both clients would be
  // skipped as not installed.
  t.Mkdir(".codex");
  t.Mkdir(".pi");
  Options o = testing::GlobalOptions(t.path());
  o.targets = {"codex", "pi"};
  auto r = Install(o);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(PlanText(*r, t.path(), "~"),
            "created ~/.codex/AGENTS.md\n"
            "created ~/.pi/agent/AGENTS.md\n"
            "created ~/.pi/agent/extensions/tarvo.js\n");
  // In a file the install creates, the section starts at the first byte, with no blank line before
  // the begin marker.
  EXPECT_THAT(ReadOr(t.At(".codex/AGENTS.md")), ::testing::StartsWith("<!-- tarvo:begin -->\n## tarvo"));
  ASSERT_TRUE(Uninstall(o).ok());
  // The clients' own directories stay.
  EXPECT_TRUE(std::filesystem::is_directory(t.At(".codex")));
  EXPECT_TRUE(std::filesystem::is_directory(t.At(".pi")));
  // .pi/agent was made by the install, so it goes, while pruning stops at .pi. The next test
  // covers an agent directory that was there before.
  EXPECT_FALSE(std::filesystem::exists(t.At(".pi/agent")));
}

// An empty directory looks the same whoever made it, so uninstall depends on what earlier runs
// recorded. In the global case .pi/agent belongs to the user and must stay, although it is as
// empty as the extensions directory removed from inside it.
TEST(Run, UninstallRemovesOnlyTheDirectoriesTheInstallMade) {
  struct Case {
    bool global;
    std::vector<std::string> own_empty, made;  // the user's empty directories; ones the install makes
  } cases[] = {
      {true, {".pi", ".pi/agent", ".claude"}, {".pi/agent/extensions", ".claude/rules"}},
      {false, {".cursor"}, {".cursor/rules", ".claude", ".github"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.global ? "global" : "local");
    TempTree t;
    for (const std::string& dir : c.own_empty) t.Mkdir(dir);
    Options o = c.global ? testing::GlobalOptions(t.path()) : testing::LocalOptions(t.path());
    ASSERT_TRUE(Install(o).ok());
    // Makes sure the directories were really created, so that their absence after the uninstall
    // means something.
    for (const std::string& dir : c.made) EXPECT_TRUE(std::filesystem::is_directory(t.At(dir))) << dir;
    ASSERT_TRUE(Uninstall(o).ok());
    for (const std::string& dir : c.own_empty) EXPECT_TRUE(std::filesystem::is_directory(t.At(dir))) << dir;
    for (const std::string& dir : c.made) EXPECT_FALSE(std::filesystem::exists(t.At(dir))) << dir;
    // The record of the user's directories goes with the last of the program's files.
    EXPECT_TRUE(FilesBelow(t.path()).empty()) << ::testing::PrintToString(FilesBelow(t.path()));
    EXPECT_FALSE(std::filesystem::exists(t.At(".tarvo")));
  }
}

// Every directory (as "dir/") and file (with its bytes) below root.
std::map<std::string, std::string> TreeBelow(const std::string& root) {
  std::map<std::string, std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    // Relative names let trees be compared without regard to where the temporary directory lies.
    const std::string rel = std::filesystem::relative(it->path(), root).string();
    if (it->is_directory()) {
      // The trailing slash keeps a directory apart from a file of the same name, and listing
      // directories makes a lost or leftover empty one visible, which FilesBelow would not show.
      out[rel + "/"] = "";
    } else {
      out[rel] = ReadOr(it->path().string());
    }
  }
  return out;
}

// Stricter than the comparison of files above: directories count too, and a case can spread the
// work over several runs. The third case installs and uninstalls two targets separately, so
// neither uninstall covers every target and the record still has to be gone at the end.
TEST(Run, InstallAndUninstallLeaveTheUsersTreeAsItWas) {
  struct Step {
    bool remove;
    std::vector<std::string> targets;
  };
  struct Case {
    const char* name;
    bool global;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> empty_dirs;
    // Carried out in order on one tree; an empty targets list in a step means every target.
    std::vector<Step> steps;
    const char* uninstall_note;  // a reason the last uninstall gives, or ""
    bool relative = false;       // the directory named relative to the working one
  };
  const std::string opencode = ".config/opencode/opencode.json";
  const Case cases[] = {
      {"the user's own empty objects and lists stay",
       true,
       {{opencode, "{\n  \"theme\": \"dark\",\n  \"mcp\": {},\n  \"instructions\": [],\n  \"agent\": {\"plan\": {}}\n}\n"},
        {".claude/settings.json", "{\"hooks\": {}, \"model\": \"x\"}\n"}},
       {},
       {{false, {}}, {true, {}}},
       ""},
      {"a configuration with comments keeps no copy",
       false,
       {{"opencode.json", "{\n  // mine\n  \"theme\": \"dark\"\n}\n"}},
       {},
       {{false, {"opencode"}}, {false, {"opencode"}}, {true, {"opencode"}}},
       "the copy opencode.json.tarvo-backup removed"},
      {"targets taken out one by one leave no record",
       false,
       {},
       {".opencode", ".claude"},
       {{false, {"opencode"}}, {false, {"claude"}}, {true, {"opencode"}}, {true, {"claude"}}},
       ""},
      {"a user's empty directory under a relative repository path stays",
       false,
       {},
       {".github"},
       {{false, {"copilot"}}, {true, {"copilot"}}},
       "",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    // A global run treats opencode as not installed unless this directory exists.
    if (c.global) t.Mkdir(".config/opencode");
    for (const auto& [rel, text] : c.files) t.Write(rel, text);
    for (const std::string& dir : c.empty_dirs) t.Mkdir(dir);
    // Taken after the whole setup, so the user's empty directories are part of what must come
    // back.
    const auto before = TreeBelow(t.path());
    // A relative root checks that directories noted by one run are recognised by the next when the
    // path is not absolute.
    const std::string dir = c.relative ? std::filesystem::relative(t.path()).string() : t.path();
    std::string last_plan;
    for (const Step& step : c.steps) {
      // Options are built anew for each step, so what one run knows of an earlier one comes from
      // the tree alone.
      Options o = c.global ? testing::GlobalOptions(dir) : testing::LocalOptions(dir);
      o.hooks = true;
      o.targets = step.targets;
      auto r = step.remove ? Uninstall(o) : Install(o);
      ASSERT_TRUE(r.ok()) << r.error().message();
      // Result paths begin with the root as it was given, so the plan is shortened by dir, which
      // may be relative, and not by the tree's own path.
      last_plan = PlanText(*r, dir);
    }
    EXPECT_EQ(TreeBelow(t.path()), before);
    // The plan of the last step is the one checked. An empty note is found in any text, so those
    // cases assert nothing here.
    EXPECT_THAT(last_plan, HasSubstr(c.uninstall_note));
  }
}

TEST(Options, Predicates) {
  Options o;
  // Default options name no target, which selects all of them, and the predicate holds although
  // hooks were not switched on.
  EXPECT_TRUE(o.InstallsSessionHooks());
  EXPECT_TRUE(o.InstallsPiExtension());
  o.scope = "global";
  EXPECT_FALSE(o.InstallsPiExtension());
  o.targets = {"opencode", "cursor"};
  // Neither opencode nor cursor is among claude, codex and pi, the targets this predicate asks
  // about.
  EXPECT_FALSE(o.InstallsSessionHooks());
  EXPECT_TRUE(o.InstallsOpencodePlugin());
  // No command was set, so the bare program name is used.
  EXPECT_EQ(o.HookCommand(), "tarvo");
}

}  // namespace
}  // namespace tarvo::install
