/*
 * Runs the install and uninstall dialogue from arguments to exit status against a temporary tree,
 * and checks the printed text, the files left behind and the recorded hook state. InstallRunner
 * supplies the output sinks, the directories and the executable's path, and AnswerSource plays the
 * user at the prompt. Each Run clears the captured output but keeps the tree, so consecutive calls
 * in a test build on what earlier ones wrote. The last test checks wrapWords by itself.
 */
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/fs.h"
#include "internal/hookstate/hookstate.h"
#include "internal/workspace/testtree.h"
#include "pkg/command/install_cmd.h"
#include "pkg/install/install.h"
#include "pkg/install/testutil.h"

namespace tarvo::command {
namespace {

using Args = std::vector<std::string>;
using workspace::testing::TempTree;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// An answer on standard input; before it is read, a hook may change files
// (as a user editing while the question waits).
class AnswerSource : public base::ByteSource {
 public:
  AnswerSource(std::string text, std::function<void()> before) : text_(std::move(text)), before_(std::move(before)) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    // Counts calls, not bytes, so that zero shows the input was not touched.
    reads++;
    // The exchange empties before_ ahead of the call, so it runs once, on the first read. Run has
    // computed its preview by then and not yet applied anything, which is the moment a test needs
    // for a change in between.
    if (before_) std::exchange(before_, nullptr)();
    // Once the text is used up k is 0, which readLine takes as the end of input; an empty answer
    // does so on the first read.
    const size_t k = std::min(n, text_.size() - pos_);
    text_.copy(buf, k, pos_);
    pos_ += k;
    return k;
  }
  int reads = 0;

 private:
  std::string text_;
  size_t pos_ = 0;
  std::function<void()> before_;
};

// The order of members matters: the sinks refer to the strings, and repo and home are made inside
// t. The runner points at the sinks of this very object, so a copy would still write to the
// original's.
struct InstallRunner {
  std::string out, err;
  base::StringSink out_sink{out}, err_sink{err};
  Runner r;
  TempTree t;
  std::string repo = t.Mkdir("repo");
  std::string home = t.Mkdir("home");
  std::string exe = "/usr/local/bin/tarvo";

  InstallRunner() {
    r.out = &out_sink;
    r.err = &err_sink;
    r.spawn_update_refresh = nullptr;
  }
  // A full run with a fresh environment. The defaults, an empty answer and no callback, stand for
  // an input that ends at once, so a test that reaches the question without an answer gets status
  // 1.
  int Run(bool removing, const Args& args, const std::string& answer = "", std::function<void()> before = nullptr) {
    AnswerSource in(answer, std::move(before));
    InstallEnv env;
    env.input = &in;
    env.working_dir = [this]() -> base::Result<std::string> { return repo; };
    env.home_dir = [this]() -> base::Result<std::string> { return home; };
    // Reads exe when called, so a test may change it between construction and Run.
    env.hook_binary = [this] { return install::HookCommandFor(exe); };
    out.clear();
    err.clear();
    const int status = RunInstall(r, args, removing, env);
    // Copied out because the source is gone when this function returns.
    reads = in.reads;
    return status;
  }
  int Install(const Args& args, const std::string& answer = "") { return Run(false, args, answer); }
  int Uninstall(const Args& args, const std::string& answer = "") { return Run(true, args, answer); }
  // The dialogue with the temporary directory written as "/tmp/x".
  std::string Out() const {
    std::string s = out;
    // Searches from the start again after each replacement, until no occurrence is left. This lets
    // tests compare whole dialogues although the directory's real name is not fixed.
    for (size_t at; (at = s.find(t.path())) != std::string::npos;) s.replace(at, t.path().size(), "/tmp/x");
    return s;
  }
  bool Exists(const std::string& rel) const { return std::filesystem::exists(repo + "/" + rel); }
  int reads = 0;
};

// Pins the complete local dialogue, including the two skipped targets with their reasons.
// "Aborted" follows the prompt directly because the answer's line break comes from the input and
// is not part of the captured output.
TEST(InstallCommand, DefaultDialogueAsksAndAnEmptyAnswerWritesNothing) {
  InstallRunner ir;
  // An existing file, so that its entry reads "updated" among the created ones.
  ir.t.Write("repo/AGENTS.md", "# Agents\n");
  EXPECT_EQ(ir.Install({}, "\n"), 1);
  EXPECT_EQ(ir.Out(),
            "Install\n"
            "Target:     /tmp/x/repo   (current directory)\n"
            "            Pass a path to configure a different repository.\n"
            "Hooks:      no — instructions only. Re-run with --hooks to automate the loop.\n"
            "\n"
            "  created   /tmp/x/repo/.claude/rules/tarvo.md\n"
            "  created   /tmp/x/repo/.cursor/rules/tarvo.mdc\n"
            "  updated   /tmp/x/repo/AGENTS.md\n"
            "  skipped   (codex)\n"
            "            locally, codex reads the repository's AGENTS.md, which the `agents` target already writes\n"
            "  created   /tmp/x/repo/.github/instructions/tarvo.instructions.md\n"
            "  created   /tmp/x/repo/.pi/extensions/tarvo.js\n"
            "  skipped   /tmp/x/repo/.opencode/tarvo.md\n"
            "            opencode reads this repository's AGENTS.md, where the `agents` target in this run writes "
            "the same text\n"
            "  created   /tmp/x/repo/.opencode/opencode.json\n"
            "\n"
            "Apply these changes? [y/N] Aborted; nothing was written.\n");
  EXPECT_EQ(ir.err, "");
  // The preview listed this file as updated, so its unchanged text shows that the preview did not
  // write.
  EXPECT_EQ(install::testing::ReadOr(ir.repo + "/AGENTS.md"), "# Agents\n");
  EXPECT_FALSE(ir.Exists(".claude"));
}

// The refused cases include "yes please", which is not an exact match, and "y" without a line
// break, where the input ends before the answer is complete.
TEST(InstallCommand, OnlyYesOrYAgree) {
  struct Case {
    const char* answer;
    bool agrees;
  } cases[] = {
      {"", false}, {"\n", false}, {"n\n", false}, {"yes please\n", false}, {"y", false},
      {"Y\n", true}, {"  YES  \n", true}, {"yes\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // A new tree for each case; otherwise the files of an agreeing case would leave the next one
    // with nothing to do and no question.
    InstallRunner ir;
    const int status = ir.Install({"--targets", "claude"}, c.answer);
    EXPECT_EQ(status, c.agrees ? 0 : 1);
    EXPECT_EQ(ir.Exists(".claude/rules/tarvo.md"), c.agrees);
    if (c.agrees) {
      // The line break after the prompt is the one Run writes once the changes are applied. One
      // file also checks the singular.
      EXPECT_THAT(ir.out, HasSubstr("[y/N] \nWritten — 1 file as previewed.\n"));
    }
  }
}

TEST(InstallCommand, HooksDialogueRecordsTheInstallationAndNamesTheNextSteps) {
  InstallRunner ir;
  // The blank in the path forces the quoted form of the hook command.
  ir.exe = "/opt/my tools/tarvo";
  // The blanks around opencode check that the target list is trimmed.
  EXPECT_EQ(ir.Install({"--hooks", "--yes", "--targets", "claude,codex, opencode ,pi", ir.repo}), 0);
  // The status is 0 with nothing read, so --yes went past the question.
  EXPECT_EQ(ir.reads, 0);
  const std::string out = ir.Out();
  // The first line holds 57 bytes; "baseline," would make it 57+1+9=67, one over the limit of 66,
  // so it moves to the next line under the bullet's text.
  EXPECT_THAT(out, StartsWith("Install\n"
                              "Target:     /tmp/x/repo   (from the path you gave)\n"
                              "Hooks:      yes\n"
                              "            · at the start of a session the architecture is frozen as a\n"
                              "              baseline, in the background — session start is never delayed,\n"
                              "              and a baseline you pinned yourself is never replaced\n"
                              "            · at the end of a turn, the architectural delta is reported only if\n"));
  EXPECT_THAT(out, HasSubstr("            · in opencode, the first grep/glob/list of a session is refused with\n"
                             "              the tarvo tool that answers it from the index instead — bounded\n"));
  EXPECT_THAT(out, HasSubstr("            Never blocks, and never interrupts on failure.\n\n  created   "));
  // All the next steps at once, in their fixed order: restart, doctor, Codex, opencode, Pi. Each
  // client's file was written by this run, which is what brings up its advice.
  EXPECT_THAT(out, HasSubstr("\nWritten — 7 files as previewed.\n"
                             "\n"
                             "Restart your agent session for the hooks to take effect.\n"
                             "Then `tarvo doctor` will tell you whether they are actually firing.\n"
                             "Codex also requires you to approve a new hook once before it runs — inside Codex, "
                             "run `/hooks`.\n"
                             "\n"
                             "opencode loads its configuration once at startup — quit and restart it for these to "
                             "take effect.\n"
                             "\n"
                             "Pi loads a project's extensions only once the project is trusted: start Pi here and\n"
                             "accept the trust prompt, run `/trust` inside it, or start it with `pi --approve`.\n"));

  // A path with a blank: quoted in the hook commands, bare in the MCP entry.
  EXPECT_THAT(install::testing::ReadOr(ir.repo + "/.claude/settings.json"),
              HasSubstr("\"command\": \"\\\"/opt/my tools/tarvo\\\" hook stop\""));
  EXPECT_THAT(install::testing::ReadOr(ir.repo + "/.opencode/opencode.json"), HasSubstr("\"/opt/my tools/tarvo\"\n"));

  // No skelda.yaml exists here, so the state is in the default output directory.
  const hookstate::State state = hookstate::Load(ir.repo + "/.tarvo");
  EXPECT_FALSE(state.installed_at.IsZero());
  EXPECT_EQ(state.hook_command, "\"/opt/my tools/tarvo\"");

  // Again: nothing to do, nothing asked.
  EXPECT_EQ(ir.Install({"--hooks", "--targets", "claude,codex,opencode,pi", ir.repo}), 0);
  // This run had neither --yes nor an answer, so reaching the question would have ended it with
  // status 1.
  EXPECT_THAT(ir.out, ::testing::EndsWith("\nNothing to do.\n"));
  EXPECT_THAT(ir.out, Not(HasSubstr("Apply these changes?")));
  EXPECT_EQ(ir.reads, 0);
}

// Results for "." begin with ".pi/" and ".opencode/" without a leading slash, and the advice must
// still recognise them.
TEST(InstallCommand, ARelativePathGetsTheSameNextSteps) {
  InstallRunner ir;
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(ir.repo);
  const int status = ir.Install({"--yes", "--targets", "pi,opencode", "."});
  // The working directory belongs to the whole process, so it is put back before the checks and
  // before the temporary tree goes away.
  std::filesystem::current_path(cwd);
  EXPECT_EQ(status, 0);
  EXPECT_THAT(ir.out, HasSubstr("  created   .pi/extensions/tarvo.js\n"));
  EXPECT_THAT(ir.out, HasSubstr("\nopencode loads its configuration once at startup"));
  EXPECT_THAT(ir.out, HasSubstr("\nPi loads a project's extensions only once the project is trusted"));
}

// This wording needs a choice of targets with opencode's plugin and without session hooks; adding
// claude would select the general line. The dry run answers 0 although no input is given, because
// it returns before the question.
TEST(InstallCommand, OpencodeAloneWithoutHooksNamesItsPlugin) {
  InstallRunner ir;
  EXPECT_EQ(ir.Install({"--dry-run", "--targets", "opencode"}), 0);
  EXPECT_THAT(ir.Out(),
              HasSubstr("Hooks:      no — instructions only, which an agent is free to ignore.\n"
                        "            Re-run with --hooks for opencode's plugin, which points a\n"
                        "            session's first searches at the index instead.\n\n"));
  EXPECT_THAT(ir.out, ::testing::EndsWith("\nDry run — nothing was written.\n"));
  EXPECT_FALSE(ir.Exists(".opencode"));
}

TEST(InstallCommand, AFolderOfRepositoriesGetsInstructionsOnly) {
  InstallRunner ir;
  // Two children with a .git and none in repo itself make it a folder of repositories.
  ir.t.Mkdir("repo/api/.git");
  ir.t.Mkdir("repo/web/.git");
  EXPECT_EQ(ir.Install({"--hooks", "--yes", "--targets", "claude"}), 0);
  // The notice stands ahead of the heading because the hooks are switched off before the preview
  // is made.
  EXPECT_THAT(ir.Out(), StartsWith("Not installing hooks: /tmp/x/repo is a folder of repositories, not a repository, and\n"
                                   "the hooks would snapshot all of them as one. Run `install --hooks` inside each\n"
                                   "repository you want graded. Instructions and the MCP setup are still installed.\n"
                                   "\n"
                                   "Install\n"));
  EXPECT_THAT(ir.out, HasSubstr("Hooks:      no — a folder of repositories (see above).\n"));
  EXPECT_TRUE(ir.Exists(".claude/rules/tarvo.md"));
  // The hooks for claude go into settings.json, so its absence shows that --hooks was really
  // dropped, while the rules file above was still written.
  EXPECT_FALSE(ir.Exists(".claude/settings.json"));
}

TEST(InstallCommand, UninstallRemovesEverythingAndClearsTheHookState) {
  InstallRunner ir;
  ASSERT_EQ(ir.Install({"--hooks", "--yes"}), 0);
  // Asserted so that the absence checked at the end means the uninstall removed it.
  ASSERT_TRUE(ir.Exists(".tarvo/hooks.json"));
  // Passing --hooks here shows that uninstall accepts the flag and ignores it: no "Hooks:" line
  // and no restart advice appear.
  EXPECT_EQ(ir.Uninstall({"--hooks"}, "y\n"), 0);
  EXPECT_THAT(ir.out, StartsWith("Uninstall\nTarget:     "));
  EXPECT_THAT(ir.out, Not(HasSubstr("Hooks:")));
  EXPECT_THAT(ir.out, HasSubstr("\nRemoved — 9 files as previewed.\n"));
  EXPECT_THAT(ir.out, Not(HasSubstr("Restart your agent")));
  // Files that the install created are deleted, not left behind empty.
  EXPECT_TRUE(install::testing::FilesBelow(ir.repo).empty());
  // The directory goes too, since clearing the state left it empty.
  EXPECT_FALSE(ir.Exists(".tarvo"));
}

TEST(InstallCommand, TheHookStateFollowsTheConfiguredOutputDirectory) {
  InstallRunner ir;
  ir.t.Write("repo/skelda.yaml", "output:\n  dir: build/arch\n");
  // Given without --hooks: the state is recorded because claude is a target with session hooks.
  ASSERT_EQ(ir.Install({"--yes", "--targets", "claude"}), 0);
  EXPECT_TRUE(ir.Exists("build/arch/hooks.json"));
  EXPECT_FALSE(ir.Exists(".tarvo"));

  // A configuration that does not load leaves the defaults.
  InstallRunner bad;
  // The unclosed bracket makes the file invalid YAML, so loading fails and the install goes on
  // with the default directory.
  bad.t.Write("repo/skelda.yaml", "output: [\n");
  ASSERT_EQ(bad.Install({"--yes", "--targets", "claude"}), 0);
  EXPECT_TRUE(bad.Exists(".tarvo/hooks.json"));
  // Instructions alone for clients without session hooks record nothing.
  InstallRunner cursor;
  ASSERT_EQ(cursor.Install({"--yes", "--targets", "cursor"}), 0);
  EXPECT_FALSE(cursor.Exists(".tarvo"));
}

// The preview finds no AGENTS.md and says "created". The callback writes the file while the answer
// is read, the real pass then reports "updated", and the two lists differ. The entries come in the
// order given to --targets.
TEST(InstallCommand, AChangeBetweenPreviewAndApplyIsShown) {
  InstallRunner ir;
  const int status = ir.Run(false, {"--targets", "agents,claude"}, "y\n", [&] { ir.t.Write("repo/AGENTS.md", "# new\n"); });
  EXPECT_EQ(status, 0);
  EXPECT_THAT(ir.Out(), HasSubstr("\nApplied (differs from the preview):\n"
                                  "  updated   /tmp/x/repo/AGENTS.md\n"
                                  "  created   /tmp/x/repo/.claude/rules/tarvo.md\n"));
}

TEST(InstallCommand, ErrorsEndWithTheInstallPrefix) {
  InstallRunner ir;
  // A regular file where a repository directory is expected.
  const std::string file = ir.t.Write("repo/README.md");
  EXPECT_EQ(ir.Install({file}), 2);
  EXPECT_EQ(ir.err, "tarvo install: \"" + file + "\" is not a directory\n");
  EXPECT_EQ(ir.Uninstall({file}), 2);
  EXPECT_EQ(ir.err, "tarvo install: \"" + file + "\" is not a directory\n");
  // The path is checked before the preview and the heading, so standard output stays empty.
  EXPECT_EQ(ir.out, "");

  // The flag set prints its own message first and then calls the usage function.
  EXPECT_EQ(ir.Install({"--bogus"}), 2);
  EXPECT_THAT(ir.err, StartsWith("flag provided but not defined: -bogus\nUsage: tarvo install [flags] [repo_path]\n"));
}

// Both texts go to standard error even though asking for help succeeds with 0. The flags are
// listed by name, not in the order Run declares them.
TEST(InstallCommand, UsageTexts) {
  InstallRunner ir;
  EXPECT_EQ(ir.Install({"-h"}), 0);
  EXPECT_EQ(ir.err,
            "Usage: tarvo install [flags] [repo_path]\n"
            "\n"
            "Write tarvo's instructions into the files your coding agents read.\n"
            "\n"
            "By default this writes INSTRUCTIONS ONLY: inert context that tells the agent\n"
            "the tools exist. --hooks also runs the loop automatically: a baseline pinned\n"
            "at session start, and the architectural delta reported at the end if the\n"
            "change introduced a regression. Hooks run commands, so they are opt-in.\n"
            "\n"
            "Flags:\n"
            "  -dry-run\n"
            "    \tshow what would change, write nothing\n"
            "  -global\n"
            "    \tconfigure this user (all projects) instead of this repository\n"
            "  -hooks\n"
            "    \talso install the session-start and stop hooks (install only)\n"
            "  -targets string\n"
            "    \tcomma-separated subset of: claude, cursor, agents, codex, copilot, pi, opencode\n"
            "  -yes\n"
            "    \tskip the confirmation prompt\n");
  EXPECT_EQ(ir.Uninstall({"--help"}), 0);
  EXPECT_THAT(ir.err, StartsWith("Usage: tarvo uninstall [flags] [repo_path]\n\n"
                                 "Remove everything `tarvo install` wrote, leaving the rest of each file untouched.\n\n"
                                 "Flags:\n"));
}

// Builds its own environment because the one InstallRunner makes has a home directory that
// resolves.
TEST(InstallCommand, GlobalScopeNeedsAHomeDirectory) {
  InstallRunner ir;
  AnswerSource in("", nullptr);
  InstallEnv env;
  env.input = &in;
  env.working_dir = [&]() -> base::Result<std::string> { return ir.repo; };
  env.home_dir = []() -> base::Result<std::string> { return base::Error("resolving home dir: $HOME is not defined"); };
  env.hook_binary = [] { return std::string("tarvo"); };
  // These calls bypass InstallRunner::Run, so the captured text is not cleared between them; the
  // error must be checked before the second call.
  EXPECT_EQ(RunInstall(ir.r, {"--global"}, false, env), 2);
  EXPECT_EQ(ir.err, "tarvo install: cannot determine the home directory: resolving home dir: $HOME is not defined\n");
  // Locally the home directory is not needed.
  EXPECT_EQ(RunInstall(ir.r, {"--dry-run"}, false, env), 0);
}

// The cases cover empty and blank texts, which give no lines, a word of 12 bytes that overflows a
// width of 5 uncut, and "ab cd", whose 2+1+2=5 bytes just fit.
TEST(InstallCommand, WordsWrapAtTheWidth) {
  struct Case {
    const char* text;
    size_t width;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 10, {}},
      {"   ", 10, {}},
      {"a bb  ccc\tdddd", 6, {"a bb", "ccc", "dddd"}},
      {"abcdefghijkl x", 5, {"abcdefghijkl", "x"}},
      {"ab cd", 5, {"ab cd"}},
  };
  for (const auto& c : cases) EXPECT_EQ(wrapWords(c.text, c.width), c.lines) << c.text;
}

}  // namespace
}  // namespace tarvo::command
