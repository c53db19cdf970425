/*
 * Exercises a Runner through its public calls: routing an argument list to a subcommand, naming
 * itself, suggesting a command for a mistyped word and wording the help for an argument that fits
 * nothing. The path checks that tell a directory from a file run on a temporary tree. Each
 * dispatch gets a fixture of its own, so no refresh count or captured text carries over to the
 * next one.
 */
#include "pkg/command/runner.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/workspace/testtree.h"

namespace tarvo::command {
namespace {

using Args = std::vector<std::string>;

// A runner as the entry point makes it, writing into strings and counting
// the update refreshes it starts.
struct CountingRunner {
  // The strings come before the sinks, and members are initialised in that order, so each sink is
  // bound to a string that already exists.
  std::string out, err;
  base::StringSink out_sink{out}, err_sink{err};
  int refreshes = 0;
  Runner r;

  // The runner keeps the addresses of the sinks and a lambda holding this, so a fixture must stay
  // where it was built: the runner of a copy would still write into the first one's strings.
  CountingRunner() {
    r.own = {"upgrade"};
    r.out = &out_sink;
    r.err = &err_sink;
    r.spawn_update_refresh = [this] { ++refreshes; };
  }
};

TEST(Dispatch, LeavesEverythingButAnExactSubcommandToTheEntryPoint) {
  // Even the runner's own command, and a subcommand in second place, come back as nullopt, with
  // nothing printed and no refresh started.
  for (const Args& args : {Args{}, Args{"Check"}, Args{"upgrade"}, Args{"--help"}, Args{"./repo", "check"}}) {
    CountingRunner f;
    EXPECT_EQ(f.r.Dispatch({}, args), std::nullopt) << ::testing::PrintToString(args);
    EXPECT_EQ(f.refreshes, 0);
    EXPECT_EQ(f.out + f.err, "");
  }
}

TEST(Dispatch, EverySubcommandButHookStartsTheUpdateRefresh) {
  ASSERT_EQ(Subcommands().size(), 20u);
  for (const auto& name : Subcommands()) {
    CountingRunner f;
    // The undefined flag makes commands such as show and diff end in flag parsing, before they
    // look for a history. The presence of a status is checked, not its value.
    auto code = f.r.Dispatch({}, {name, "--whatever"});
    ASSERT_TRUE(code.has_value()) << name;
    EXPECT_EQ(f.refreshes, name == "hook" ? 0 : 1) << name;
  }
}

TEST(Dispatch, DoctorFailsWithUsageStatusAndTheHookNeverFails) {
  CountingRunner f;
  f.r.bin.name = "tv";
  EXPECT_EQ(f.r.Dispatch({}, {"doctor", "/no/such/repo"}), 2);
  EXPECT_EQ(f.err, "tv doctor: \"/no/such/repo\" is not a directory\n");
  EXPECT_EQ(f.out, "");

  CountingRunner h;  // the hook never fails the agent or the refresh that runs it
  EXPECT_EQ(h.r.Dispatch({}, {"hook", "no-such-form"}), 0);
  EXPECT_EQ(h.err, "");
  EXPECT_EQ(h.out, "");
}

TEST(Dispatch, ClusterReachesItsHandlerWithTheRemainingArguments) {
  CountingRunner f;
  EXPECT_EQ(f.r.Dispatch({}, {"cluster"}), 2);
  // rfind limited to position 0 is a prefix test: it yields 0 on a match there and npos otherwise.
  EXPECT_EQ(f.err.rfind("Usage: tarvo cluster init", 0), 0u) << f.err;
}

TEST(Runner, NamesAndOwnCommands) {
  Runner r;
  EXPECT_EQ(r.Name(), "tarvo");
  EXPECT_FALSE(r.SelfUpgrades());
  EXPECT_EQ(r.KnownSubcommands(), Subcommands());
  r.bin.name = "tv";
  r.own = {"upgrade"};
  EXPECT_EQ(r.Name(), "tv");
  EXPECT_TRUE(r.SelfUpgrades());
  // 20 shared subcommands plus the one own command, which is appended and so comes last.
  EXPECT_EQ(r.KnownSubcommands().size(), 21u);
  EXPECT_EQ(r.KnownSubcommands().back(), "upgrade");
  EXPECT_EQ(Subcommands().front(), "check");
  EXPECT_EQ(Subcommands().back(), "hook");

  std::string notice;
  base::StringSink sink(notice);
  r.UpdateNotice(sink);  // no newer release is ever known to this build
  EXPECT_EQ(notice, "");
}

TEST(ClosestSubcommand, SuggestsWithinTwoEditsEarliestFirst) {
  CountingRunner f;
  // Letter case does not count as an edit: CLUSTER would otherwise be seven away from cluster. The
  // empty word is two insertions from gc, the one two-letter name, while xyzzy is too far from
  // every name and gives an empty answer.
  struct Case {
    std::string arg, want;
  } cases[] = {
      {"chek", "check"},     {"Check", "check"},   {"CLUSTER", "cluster"}, {"upgrde", "upgrade"},
      {"", "gc"},            {"lg", "log"},         {"shw", "show"},        {"histroy", "history"},
      {"xyzzy", ""},         {"instal", "install"}, {"uninstal", "uninstall"},
      {"dif", "diff"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.r.ClosestSubcommand(c.arg), c.want) << c.arg;

  Runner plain;  // without own commands "upgrade" is no candidate
  EXPECT_EQ(plain.ClosestSubcommand("upgrde"), "");
}

TEST(UnknownArgHelp, TellsMistypedCommandsPathsAndFlagsApart) {
  CountingRunner f;
  // The shape of the word picks the answer: a leading dash, even alone, means a flag; a slash,
  // backslash or dot means a path; a plain word gets the nearest command or, with none near, the
  // whole list including own commands.
  struct Case {
    std::string arg, want;
  } cases[] = {
      {"chek",
       "unknown command \"chek\" \u2014 did you mean \"check\"?\n\n    tarvo check --help\n\nRun `tarvo --help` for "
       "all commands."},
      {"",
       "unknown command \"\" \u2014 did you mean \"gc\"?\n\n    tarvo gc --help\n\nRun `tarvo --help` for all "
       "commands."},
      {"xyzzy",
       "unknown command \"xyzzy\" (expected one of: check, cluster, constraints, plan, coverage, endpoint, impact, "
       "doctor, providers, dashboard, baseline, log, show, diff, blame, gc, history, install, uninstall, hook, "
       "upgrade), and it is not a path either.\n\nRun `tarvo --help`."},
      {"chek.yaml",
       "\"chek.yaml\" is neither a directory (a repository) nor an existing file (a config).\n\nA path naming a "
       "DIRECTORY is treated as a repository; one naming a FILE is treated as a config."},
      {"src/app", "\"src/app\" is neither a directory (a repository) nor an existing file (a config).\n\nA path "
                  "naming a DIRECTORY is treated as a repository; one naming a FILE is treated as a config."},
      {"a\\b", "\"a\\\\b\" is neither a directory (a repository) nor an existing file (a config).\n\nA path naming "
               "a DIRECTORY is treated as a repository; one naming a FILE is treated as a config."},
      {"--generat", "unknown flag \"--generat\" \u2014 run `tarvo --help` for the supported flags."},
      {"-", "unknown flag \"-\" \u2014 run `tarvo --help` for the supported flags."},
  };
  for (const auto& c : cases) EXPECT_EQ(f.r.UnknownArgHelp(c.arg), c.want) << c.arg;
}

TEST(PathTests, FollowLinksAndAnswerFalseWhenUnsure) {
  workspace::testing::TempTree t;
  t.Write("file");
  t.Mkdir("dir");
  t.Link(t.At("dir"), "to-dir");
  t.Link(t.At("file"), "to-file");
  t.Link(t.At("gone"), "dangling");
  struct Case {
    std::string rel;
    bool dir, file;
  } cases[] = {
      {"file", false, true},     {"dir", true, false},     {"to-dir", true, false},
      {"to-file", false, true},  {"dangling", false, false}, {"missing", false, false},
      {"file/below", false, false},
  };
  for (const auto& c : cases) {
    // At most one of the two is true for a path. file/below leads through a plain file, which
    // makes both false and is not raised as an error.
    EXPECT_EQ(IsDirectory(t.At(c.rel)), c.dir) << c.rel;
    EXPECT_EQ(FileExists(t.At(c.rel)), c.file) << c.rel;
  }
}

}  // namespace
}  // namespace tarvo::command
