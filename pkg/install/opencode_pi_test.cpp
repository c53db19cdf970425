/*
 * Pins down what installing and uninstalling the opencode and pi targets leaves on disk, and what
 * the returned plan says about it. A test prepares a TempTree, runs Install or Uninstall with the
 * targets narrowed to the client at hand, then compares PlanText of the results and the files read
 * back through ReadOr. Successive runs within a test share that tree, so a second Install or an
 * Uninstall acts on what the first one left. Many expectations are exact text, so changed wording,
 * member order or spacing fails here.
 */
#include <filesystem>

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

// An empty targets list means every target, so naming opencode alone keeps the other clients'
// lines out of the exact plans below.
Options opencodeOnly(const std::string& repo) {
  Options o = testing::LocalOptions(repo);
  o.targets = {"opencode"};
  return o;
}

TEST(Opencode, TheConfigurationIsTheFirstThatExists) {
  TempTree t;
  t.Write("opencode.json", R"({"model":"x"})");
  auto r = Install(opencodeOnly(t.path()));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(PlanText(*r, t.path()),
            "created <root>/.opencode/tarvo.md\n"
            "updated <root>/opencode.json\n");
  // With opencode.json at the root taken as the configuration, a second one under .opencode must
  // not appear beside it.
  EXPECT_FALSE(std::filesystem::exists(t.At(".opencode/opencode.json")));
  // The user's one line stays one line, with the program's members after it.
  EXPECT_EQ(ReadOr(t.At("opencode.json")),
            R"({"model":"x","instructions":[".opencode/tarvo.md"],"mcp":{"tarvo":{"command":["/usr/local/bin/tarvo"],)"
            R"("enabled":true,"type":"local"}}})");
}

TEST(Opencode, JsoncIsRefusedButTheInstructionsAreWritten) {
  TempTree t;
  t.Write("opencode.jsonc", "// mine\n{}");
  auto r = Install(opencodeOnly(t.path()));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(PlanText(*r, t.path()),
            "created <root>/.opencode/tarvo.md\n"
            "skipped <root>/opencode.jsonc\n"
            "    opencode.jsonc holds comments this installer cannot preserve; add the entries by hand\n");

  TempTree home;
  // This file holds no comment and is still skipped, so the refusal does not depend on finding
  // one. Writing it also creates .config/opencode, without which a global run reports opencode as
  // not installed.
  home.Write(".config/opencode/opencode.jsonc", "{}");
  Options g = testing::GlobalOptions(home.path());
  g.targets = {"opencode"};
  auto gr = Install(g);
  ASSERT_TRUE(gr.ok());
  EXPECT_THAT(PlanText(*gr, home.path(), "~"), HasSubstr("skipped ~/.config/opencode/opencode.jsonc\n"));
}

TEST(Opencode, AGENTSmdThatServesOpencodeReplacesTheInstructionFile) {
  for (bool marker : {true, false}) {
    TempTree t;
    // With the marker, the block is already in AGENTS.md and opencode runs alone. Without it, the
    // file is the user's own text and the agents target, added below, is what brings the block in
    // during the same run.
    t.Write("AGENTS.md", marker ? "<!-- tarvo:begin -->\nx\n<!-- tarvo:end -->\n" : "# mine\n");
    Options o = opencodeOnly(t.path());
    if (!marker) o.targets.push_back("agents");
    Options preview = o;
    preview.dry_run = true;
    // The preview has to come first: the real install changes the tree, and in the case without
    // the marker AGENTS.md would by then carry the block and give the other reason.
    auto previewed = Install(preview);
    auto r = Install(o);
    ASSERT_TRUE(r.ok());
    // The preview gives the reasons the run gives.
    EXPECT_EQ(*previewed, *r);
    const std::string plan = PlanText(*r, t.path());
    EXPECT_THAT(plan, HasSubstr(marker ? "skipped <root>/.opencode/tarvo.md\n    opencode reads this repository's "
                                         "AGENTS.md, which already carries tarvo's block\n"
                                       : "skipped <root>/.opencode/tarvo.md\n    opencode reads this repository's "
                                         "AGENTS.md, where the `agents` target in this run writes the same text\n"));
    EXPECT_FALSE(std::filesystem::exists(t.At(".opencode/tarvo.md")));
    // No reference to the file that was not written.
    EXPECT_THAT(ReadOr(t.At(".opencode/opencode.json")), Not(HasSubstr("instructions")));
  }
}

TEST(Opencode, TheUsersOwnServerEntryIsLeftAlone) {
  TempTree t;
  // The command is the one the install would write; the environment member is what marks the entry
  // as the user's.
  const std::string mine =
      R"({"mcp":{"tarvo":{"type":"local","command":["/usr/local/bin/tarvo"],"enabled":true,"environment":{"A":"1"}}}})";
  t.Write(".opencode/opencode.json", mine);
  Options o = opencodeOnly(t.path());
  auto r = Install(o);
  ASSERT_TRUE(r.ok());
  EXPECT_THAT(PlanText(*r, t.path()),
              HasSubstr("updated <root>/.opencode/opencode.json\n"
                        "skipped (opencode mcp: tarvo)\n"
                        "    already registered with settings tarvo did not write; left exactly as it is\n"));
  EXPECT_THAT(ReadOr(t.At(".opencode/opencode.json")), HasSubstr("\"environment\""));
  // Uninstall must recognise the entry as foreign too, although it has the program's name and
  // command.
  ASSERT_TRUE(Uninstall(o).ok());
  EXPECT_THAT(ReadOr(t.At(".opencode/opencode.json")), HasSubstr("\"environment\""));
}

TEST(Opencode, AMovedExecutableIsUpdatedInPlace) {
  TempTree t;
  Options o = opencodeOnly(t.path());
  o.command = "/old/place/tarvo";
  ASSERT_TRUE(Install(o).ok());
  // A path with a space arrives in the quoted form HookCommandFor gives. The configuration and the
  // message both carry the bare path, since the command there is a list element and not a shell
  // line.
  o.command = "\"/new place/tarvo\"";
  auto r = Install(o);
  ASSERT_TRUE(r.ok());
  EXPECT_THAT(PlanText(*r, t.path()),
              HasSubstr("updated <root>/.opencode/opencode.json\n"
                        "updated (opencode mcp: tarvo)\n"
                        "    now points at /new place/tarvo, was /old/place/tarvo\n"));
  // The newline right after the closing quote, with no comma, shows that the new path is the last
  // element of the command list.
  EXPECT_THAT(ReadOr(t.At(".opencode/opencode.json")), HasSubstr("\"/new place/tarvo\"\n"));
}

TEST(Opencode, TheInstructionsElementMovesToTheEnd) {
  TempTree t;
  // The server entry already has the expected command, type and enabled members, so the order of
  // the instructions list is what is at stake.
  t.Write(".opencode/opencode.json", R"({"instructions":[".opencode/tarvo.md","docs/a.md"],"mcp":{"tarvo":{"type":"local","command":["/usr/local/bin/tarvo"],"enabled":true}}})");
  auto r = Install(opencodeOnly(t.path()));
  ASSERT_TRUE(r.ok());
  EXPECT_THAT(PlanText(*r, t.path()), HasSubstr("updated <root>/.opencode/opencode.json\n"));
  EXPECT_THAT(ReadOr(t.At(".opencode/opencode.json")),
              HasSubstr(R"("instructions":["docs/a.md",".opencode/tarvo.md"])"));
}

TEST(Opencode, UninstallDeletesAConfigurationOnlyTheProgramFilled) {
  TempTree t;
  Options o = opencodeOnly(t.path());
  o.hooks = true;
  ASSERT_TRUE(Install(o).ok());
  // The install adds $schema to a file it creates. Uninstall must not mistake that leftover member
  // for user content, or the file would stay behind.
  EXPECT_THAT(ReadOr(t.At(".opencode/opencode.json")), HasSubstr("\"$schema\": \"https://opencode.ai/config.json\""));
  EXPECT_EQ(FilesBelow(t.path()), (std::vector<std::string>{".opencode/opencode.json", ".opencode/plugin/tarvo.js",
                                                            ".opencode/tarvo.md"}));
  auto r = Uninstall(o);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(PlanText(*r, t.path()),
            "removed <root>/.opencode/tarvo.md\n"
            "removed <root>/.opencode/opencode.json\n"
            "removed <root>/.opencode/plugin/tarvo.js\n");
  EXPECT_FALSE(std::filesystem::exists(t.At(".opencode")));
}

TEST(Opencode, ServerNameComesFromTheExecutable) {
  struct Case {
    const char* command;
    const char* name;
  } cases[] = {
      {"/usr/local/bin/tarvo", "tarvo"},
      {"\"/opt/my tools/tarvo-dev\"", "tarvo-dev"},
      {"C:/tools/tarvo.exe", "tarvo"},
      {"/x/.exe", "tarvo"},
      {"", "tarvo"},
  };
  for (const auto& c : cases) {
    // A fresh tree for each case keeps an entry written under an earlier name from satisfying the
    // check.
    TempTree t;
    Options o = opencodeOnly(t.path());
    o.command = c.command;
    ASSERT_TRUE(Install(o).ok());
    EXPECT_THAT(ReadOr(t.At(".opencode/opencode.json")), HasSubstr("\"" + std::string(c.name) + "\": {")) << c.command;
  }
}

TEST(Pi, TheExtensionCarriesTheCommandAndTheHookSwitch) {
  TempTree t;
  Options o = testing::LocalOptions(t.path());
  o.targets = {"pi"};
  // The path holds a space, quotes and a backslash, so HookCommandFor wraps it in double quotes
  // without escaping what is inside.
  o.command = HookCommandFor("/opt/a \"b\"\\c/tarvo");
  auto r = Install(o);
  ASSERT_TRUE(r.ok());
  // One line is the whole plan: piTarget computes the skipped AGENTS.md section locally too, but
  // adds it to the results in global scope alone.
  EXPECT_EQ(PlanText(*r, t.path()), "created <root>/.pi/extensions/tarvo.js\n");
  const std::string text = ReadOr(t.At(".pi/extensions/tarvo.js"));
  // The outer quotes are gone and the inner bytes are escaped for a JavaScript string: each quote
  // gains a backslash and the backslash is doubled.
  EXPECT_THAT(text, HasSubstr("const TARVO = \"/opt/a \\\"b\\\"\\\\c/tarvo\";\n"));
  EXPECT_THAT(text, HasSubstr("const HOOKS = false;\n"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("__TARVO_")));
  o.hooks = true;
  r = Install(o);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(PlanText(*r, t.path()), "updated <root>/.pi/extensions/tarvo.js\n");
  EXPECT_THAT(ReadOr(t.At(".pi/extensions/tarvo.js")), HasSubstr("const HOOKS = true;\n"));
}

}  // namespace
}  // namespace tarvo::install
