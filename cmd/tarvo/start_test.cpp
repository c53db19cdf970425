/*
 * Tests the start-up at three depths: ScanTopLevel alone, Main called inside the test process, and
 * the built program as a child process. The fixture's Run gives Main in-memory files for its two
 * streams and captures the real standard error, so command output and log lines can be checked
 * apart. Its files live in a temporary directory that also holds the home directory. Expected help
 * texts are mostly built with the same rendering functions the program uses, while a few literal
 * fragments pin the wording and layout.
 */
#include "cmd/tarvo/start.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/format.h"
#include "internal/base/io.h"
#include "internal/base/process.h"
#include "internal/base/version.h"
#include "internal/engine/testutil.h"
#include "pkg/bootstrap/testutil.h"
#include "pkg/cli/help.h"
#include "pkg/cli/tools.h"
#include "pkg/command/runner.h"

namespace tarvo::cmd {
namespace {

namespace fs = std::filesystem;
using engine::testing::Git;
using engine::testing::TempDir;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The length of the logger's time stamp with its trailing space: sizeof also counts the closing
// null character, so 21 - 1 = 20.
constexpr size_t kLogStamp = sizeof("2025/01/02 03:04:05 ") - 1;

struct Outcome {
  // Starts at a value the tests never expect, so an outcome that was not filled in cannot pass for
  // success.
  int code = -1;
  std::string out;
  std::string err;
  std::string log;  // what went to the process's standard error: the log
};

class Start : public ::testing::Test {
 protected:
  // Calls Main in this process with a fresh context, so nothing cancels the run.
  Outcome Run(std::vector<std::string> args) {
    bootstrap::testing::MemFile out;
    bootstrap::testing::MemFile err;
    Outcome o;
    ::testing::internal::CaptureStderr();
    // Main's own output goes to the two memory files, which leaves only what is written to the
    // process's standard error, such as log lines, for the capture.
    o.code = Main(std::move(args), base::Context(), {out.get(), err.get()});
    // This also ends the capture; googletest allows just one at a time, so each run has to close
    // its own before the next begins.
    o.log = ::testing::internal::GetCapturedStderr();
    o.out = out.text();
    o.err = err.text();
    return o;
  }
  // The message of the one log line the run wrote (it may span lines).
  static std::string LogMessage(const Outcome& o) {
    // A failed EXPECT does not leave the function, so the early return below is what keeps substr
    // from starting past the end. For a 20-character stamp followed by "boom" and a newline, 25
    // characters in all, the result is the 4 characters from position 20.
    EXPECT_GT(o.log.size(), kLogStamp) << o.log;
    if (o.log.size() <= kLogStamp) return "";
    EXPECT_THAT(o.log, EndsWith("\n"));
    return o.log.substr(kLogStamp, o.log.size() - kLogStamp - 1);
  }
  // A repository with one source file.
  std::string Repo(const std::string& rel, bool git = false) {
    const std::string dir = t_.Mkdir(rel);
    t_.Write(rel + "/src/main.ts", "export const x = 1;\n");
    // The branch is named so that the repository does not depend on the machine's default branch
    // setting.
    if (git) Git(dir, {"init", "-q", "-b", "main"});
    return dir;
  }

  // Must stay above home_, whose initializer creates a directory in it; members are initialized in
  // the order they are declared.
  TempDir t_;
  bootstrap::testing::ScopedHome home_{t_.Mkdir("home")};
};

TEST_F(Start, TopLevelScan) {
  const std::string a = t_.Mkdir("a");
  const std::string b = t_.Mkdir("b");
  const std::string one = t_.Write("one.yaml", "");
  const std::string two = t_.Write("two.yaml", "");
  // Only a path: nothing is created there, so the scan finds neither a directory nor a file.
  const std::string missing = t_.path() + "/missing.yaml";

  struct Case {
    std::string name;
    std::vector<std::string> args;
    ScanStop stop;
    std::string unknown;
    std::string repo;
    std::string config;
    bool json;
  };
  // Rows that name no file expect the default "skelda.yaml". The rows that stop early also check
  // that values left of the stop are kept and those right of it are not.
  const Case cases[] = {
      {"a directory is the repository", {a}, ScanStop::kNone, "", a, "skelda.yaml", false},
      {"an existing file is the configuration", {one}, ScanStop::kNone, "", "", one, false},
      {"the last directory wins", {a, "--generate", b}, ScanStop::kNone, "", b, "skelda.yaml", false},
      {"the last file wins", {one, two}, ScanStop::kNone, "", "", two, false},
      {"a missing file is unknown", {a, missing, one}, ScanStop::kUnknown, missing, a, "skelda.yaml", false},
      {"a word is unknown", {"chek"}, ScanStop::kUnknown, "chek", "", "skelda.yaml", false},
      {"an unknown flag is unknown", {"--generat"}, ScanStop::kUnknown, "--generat", "", "skelda.yaml", false},
      {"unknown before help ends the scan", {"nope", "--help"}, ScanStop::kUnknown, "nope", "", "skelda.yaml",
       false},
      {"help before unknown ends the scan", {"--help", "nope"}, ScanStop::kHelp, "", "", "skelda.yaml", false},
      {"-h is help", {"-h"}, ScanStop::kHelp, "", "", "skelda.yaml", false},
      {"list", {"--list", "nope"}, ScanStop::kList, "", "", "skelda.yaml", false},
      {"--json after --version", {"--version", "--json"}, ScanStop::kVersion, "", "", "skelda.yaml", true},
      {"--json before --version", {"--json", a, "--version"}, ScanStop::kVersion, "", a, "skelda.yaml", true},
      {"--json alone changes nothing", {"--json", "--generate"}, ScanStop::kNone, "", "", "skelda.yaml", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScanResult r = ScanTopLevel(c.args);
    EXPECT_EQ(r.stop, c.stop);
    EXPECT_EQ(r.unknown, c.unknown);
    EXPECT_EQ(r.args.repo_arg, c.repo);
    EXPECT_EQ(r.args.config_arg, c.config);
    EXPECT_EQ(r.args.json, c.json);
  }

  // The scan only collects flags and does not judge combinations, so all of these can be given at
  // once; Main decides later which one wins.
  const ScanResult flags =
      ScanTopLevel({"--status", "--all", "--explain", "--refresh", "--generate", "--no-cluster", "--no-dashboard"});
  EXPECT_EQ(flags.stop, ScanStop::kNone);
  EXPECT_TRUE(flags.args.status && flags.args.all && flags.args.explain && flags.args.refresh &&
              flags.args.generate && flags.args.no_cluster && flags.args.no_dashboard);
}

TEST_F(Start, UnknownArgumentEndsWithItsHelpAndExitOne) {
  // Serves as the reference: its UnknownArgHelp gives the text that Main's own runner is expected
  // to log.
  command::Runner runner;
  struct Case {
    std::vector<std::string> args;
    std::string arg;
  };
  // The row with a directory in front shows that a valid argument before the unknown one does not
  // help, and that the --help after it is never reached.
  const Case cases[] = {
      {{"chek"}, "chek"},
      {{"Check"}, "Check"},
      {{"upgrad"}, "upgrad"},
      {{t_.Mkdir("repo"), "missing.yaml", "--help"}, "missing.yaml"},
      {{"--frobnicate"}, "--frobnicate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    // Main's runner lists the same command, and the suggestions depend on it, so both must agree
    // for the texts to match.
    runner.own = {"upgrade"};
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(LogMessage(o), runner.UnknownArgHelp(c.arg));
    EXPECT_THAT(o.out, IsEmpty());
    EXPECT_THAT(o.err, IsEmpty());
  }
  // The suggestions name the subcommand that was meant.
  EXPECT_THAT(LogMessage(Run({"Check"})), StartsWith("unknown command \"Check\" \u2014 did you mean \"check\"?"));
  EXPECT_THAT(LogMessage(Run({"upgrad"})), StartsWith("unknown command \"upgrad\" \u2014 did you mean \"upgrade\"?"));
}

TEST_F(Start, VersionOnItsStreams) {
  const std::string text = "tarvo version " + std::string(base::kProductVersion) + "\n";
  // The extractor version is written out here and in the last test of this file, so changing it in
  // the engine means updating both places.
  const std::string json =
      "{\"version\":\"" + std::string(base::kProductVersion) + "\",\"extractor_version\":\"v332\"}\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  // Plain text belongs on the error stream and JSON on the output stream, so each row expects one
  // of the two to be empty.
  const Case cases[] = {
      {{"--version"}, "", text},
      {{"--version", "--json"}, json, ""},
      {{"--json", "--version"}, json, ""},
      {{"--version", "not-looked-at"}, "", text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
    EXPECT_THAT(o.log, IsEmpty());
  }
}

TEST_F(Start, HelpAndListOnStandardError) {
  std::string help;
  base::StringSink sink(help);
  cli::RenderHelp(sink, TopLevelHelp());
  for (const char* flag : {"--help", "-h"}) {
    // The extra "nope" would be unknown on its own; exit code 0 shows that the scan stopped at the
    // help flag.
    const Outcome o = Run({flag, "nope"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.err, help);
    EXPECT_THAT(o.out, IsEmpty());
  }
  // The self-upgrade closes the usage lines and the command table.
  EXPECT_THAT(help, StartsWith("tarvo \u2014 MCP server for architectural snapshots\n"));
  // Running on into the COMMANDS heading proves that the upgrade line is the last usage line, not
  // just present.
  EXPECT_THAT(help, HasSubstr(" [--targets=\u2026] [repo_path]\n  tarvo upgrade\n\nCOMMANDS\n"));
  // The description holds a line break, and the renderer has to start its second line under the
  // first word of the description.
  EXPECT_THAT(help, HasSubstr("never at snapshot time.\n"
                              "  upgrade             Download and install the latest tarvo release, replacing the\n"
                              "                      running binary in place.\n\nFLAGS\n"));
  EXPECT_THAT(help, HasSubstr("-DTARVO_VERSION=0.1.0 -DTARVO_OUTPUT_NAME=tarvo && cmake --build build --target "
                              "cmd/tarvo/all\n"));

  const Outcome list = Run({"--list"});
  EXPECT_EQ(list.code, 0);
  EXPECT_EQ(list.err, cli::RenderToolList());
  EXPECT_THAT(list.err, StartsWith("Available tools:\n\n  generate_snapshot "));
  EXPECT_THAT(list.out, IsEmpty());
}

TEST_F(Start, StatusReadsNoConfiguration) {
  // The file has to exist, or the scan would stop at it as unknown. It does not parse, so reading
  // it would fail the run.
  const std::string broken = t_.Write("broken.yaml", "repo: [unclosed\n");
  for (const auto& args : {std::vector<std::string>{"--status", broken}, {"--status", "--all", broken}}) {
    const Outcome o = Run(args);
    EXPECT_EQ(o.code, 0);
    EXPECT_THAT(o.err, Not(IsEmpty()));
    // An empty log is the sign that the configuration was not loaded, since a parse error would
    // have been logged.
    EXPECT_THAT(o.log, IsEmpty());
  }
}

TEST_F(Start, ConfigurationErrorsEndWithTheEngineContextOnce) {
  const std::string repo = Repo("repo");
  struct Case {
    std::string name;
    std::string config;
  };
  // One error comes from reading the file and the other from checking a value that was read; both
  // have to end up with the same context in front.
  const Case cases[] = {
      {"the configuration does not parse", "repo: [unclosed\n"},
      {"a setting is refused", "output:\n  dir: /abs\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = t_.Write("bad.yaml", c.config);
    const Outcome o = Run({"--generate", path, repo});
    EXPECT_EQ(o.code, 1);
    const std::string message = LogMessage(o);
    EXPECT_THAT(message, StartsWith("failed to create engine: "));
    // Dropping the first character breaks the match at the start, so a hit here can only be a
    // second copy of the context.
    EXPECT_THAT(message.substr(1), Not(HasSubstr("failed to create engine")));
    // A refused setting has to be named by its key, and a file that does not parse by its file
    // name.
    EXPECT_THAT(message, HasSubstr(c.config.starts_with("output") ? "output.dir" : "bad.yaml"));
  }
}

// The skelda.yaml of the working directory is the repository's own file: it
// cannot send a run's output into another directory. Named on the command
// line, the same file is the user's and may.
TEST_F(Start, TheConfigurationFoundInARepositoryWritesNothingOutsideIt) {
  const std::string repo = Repo("repo", true);
  const std::string victim = Repo("victim");
  // The second entry leads out of the repository to its sibling, which is the directory the found
  // configuration must not write to.
  t_.Write("repo/skelda.yaml", "repos:\n  - .\n  - ../victim\n");
  // The default configuration path is relative, so the test has to work from inside the
  // repository. The working directory belongs to the whole process and is put back before the
  // checks.
  const fs::path was = fs::current_path();
  fs::current_path(repo);
  const Outcome found = Run({"--generate", "--no-dashboard"});
  // Has to be read between the two runs, because the second one is expected to create this
  // directory.
  const bool written_when_found = fs::exists(victim + "/.tarvo");
  // Same file and same content as before; naming it on the command line is the only difference.
  const Outcome named = Run({"--generate", "--no-dashboard", "skelda.yaml"});
  fs::current_path(was);

  EXPECT_EQ(found.code, 1);
  EXPECT_THAT(LogMessage(found), HasSubstr("repos entry \"../victim\" in config " + repo + "/skelda.yaml"));
  EXPECT_FALSE(written_when_found);
  EXPECT_EQ(named.code, 0) << named.log;
  EXPECT_TRUE(fs::is_regular_file(victim + "/.tarvo/facts.jsonl"));
}

TEST_F(Start, GenerateWritesTheSnapshotAndPrintsTheSummary) {
  const std::string repo = Repo("repo");
  const Outcome o = Run({"--generate", repo});
  // An ASSERT, because the checks below mean nothing without a finished run; the log is printed to
  // show why it failed.
  ASSERT_EQ(o.code, 0) << o.log;
  EXPECT_TRUE(fs::is_regular_file(repo + "/.tarvo/facts.jsonl"));
  EXPECT_TRUE(fs::is_regular_file(repo + "/.tarvo/snapshot.meta.json"));
  EXPECT_THAT(o.err, HasSubstr("\nSnapshot complete:\n  Repository:  " + repo + "\n  Facts:       "));
  EXPECT_THAT(o.err, HasSubstr("  Output:      " + repo + "/.tarvo\n"));
  EXPECT_THAT(o.out, IsEmpty());
}

TEST_F(Start, ExplainWritesNothingIntoTheRepository) {
  const std::string repo = Repo("repo");
  const Outcome o = Run({repo, "--explain"});
  ASSERT_EQ(o.code, 0) << o.log;
  EXPECT_THAT(o.err, HasSubstr("Analyzing " + repo + " \u2026\n"));
  // The exit code alone would not tell --explain from --generate; the absent facts file does.
  EXPECT_FALSE(fs::exists(repo + "/.tarvo/facts.jsonl"));
}

TEST_F(Start, ServerModeEndsWithItsInput) {
  // The program's standard input is empty: the server starts, restores
  // nothing, reads the end of the input and ends normally.
  const std::string repo = Repo("repo");
  // The real program is started because the server reads the process's standard input, which Run
  // does not replace. It runs with and without the dashboard, and both must end by themselves.
  for (const auto& args : {std::vector<std::string>{TARVO_BIN, repo, "--no-dashboard"}, {TARVO_BIN, repo}}) {
    // The child gets the temporary home directory explicitly, so it does not use the one of the
    // person running the tests.
    auto run = base::run_process(args, {"HOME=" + t_.path() + "/home"});
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->exit_code, 0);
    EXPECT_EQ(run->out, "");  // standard output carries protocol messages only
  }
}

TEST_F(Start, SubcommandsRunTheirHandlers) {
  const std::string folder = t_.Mkdir("team");
  // Both folders are git repositories; the message below has to count and name the two.
  Repo("team/a", true);
  Repo("team/b", true);
  const Outcome init = Run({"cluster", "init", folder});
  EXPECT_EQ(init.code, 0) << init.err;
  EXPECT_TRUE(fs::is_regular_file(folder + "/cluster.yaml"));
  EXPECT_THAT(init.out, StartsWith("wrote " + folder + "/cluster.yaml with 2 repositories: a, b\n"));

  // The hidden memory flags are stripped before dispatching.
  const Outcome watched = Run({"--memstats", "doctor", "/no/such/repo"});
  // The code and the message are the doctor command's own, so it was found although a memory flag
  // stood in front of it.
  EXPECT_EQ(watched.code, 2);
  EXPECT_EQ(watched.err, "tarvo doctor: \"/no/such/repo\" is not a directory\n");

  // This build names no release repository: the upgrade ends before any
  // request, through the logger.
  const Outcome upgrade = Run({"upgrade"});
  EXPECT_EQ(upgrade.code, 1);
  EXPECT_EQ(LogMessage(upgrade), "upgrade failed: resolving latest version: this build names no release repository");
  EXPECT_THAT(upgrade.err, IsEmpty());

  // Help and stray arguments print the usage and never reach the upgrade.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"upgrade", "--help"},
                                               std::vector<std::string>{"upgrade", "-h"},
                                               std::vector<std::string>{"upgrade", "now"}}) {
    // Run starts Main in this process, so a call that did get through to the upgrade would show up
    // in the captured log.
    const Outcome o = Run(args);
    EXPECT_EQ(o.code, args[1] == "now" ? 2 : 0);  // a help request is no error
    EXPECT_THAT(o.err, HasSubstr("Usage: tarvo upgrade\n"));
    EXPECT_THAT(o.log, IsEmpty());  // no "upgrade failed": nothing was tried
    EXPECT_THAT(o.out, IsEmpty());
  }
}

// Whether the text shows names as printable text only: no raw escape, and
// no line a hostile name starts as a GitHub Actions workflow command.
void ExpectPrintable(const std::string& text) {
  // The escape byte is searched for in the whole text, while "::" counts only at the start of a
  // line, where a workflow command is recognized.
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  for (std::string_view line : base::split_views(text, '\n')) EXPECT_FALSE(line.starts_with("::")) << text;
}

// A repository names its files and folders: show, diff and cluster init
// print them through the printable form, as every other text output does.
TEST_F(Start, HostileNamesArePrintedAsPrintableText) {
  // Combines a line break that would put "::error" at the start of a line with a terminal colour
  // sequence.
  const std::string hostile = "new\n::error file=x,line=1::INJECTED\x1b[31m";
  const std::string repo = Repo("repo", true);
  // The first snapshot is taken before the hostile file exists, so the second differs from it by
  // that file and diff has the name to print.
  ASSERT_EQ(Run({"--generate", repo}).code, 0);
  t_.Write("repo/app/" + hostile + ".py", "def injected():\n    return 1\n");
  const Outcome second = Run({"--generate", repo});
  ASSERT_EQ(second.code, 0) << second.log;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"show", repo}, std::vector<std::string>{"diff", "..", repo}}) {
    SCOPED_TRACE(args.front());
    const Outcome o = Run(args);
    EXPECT_EQ(o.code, 0) << o.err;
    // The line break and the escape byte must appear as the visible characters \n and \x1b, which
    // keeps the whole name on one line.
    EXPECT_THAT(o.out, HasSubstr("app/new\\n::error file=x,line=1::INJECTED\\x1b[31m.py"));
    ExpectPrintable(o.out);
  }

  // Here the folder carries the hostile name too, so the path that cluster init reports is covered
  // as well as the repository names.
  const std::string folder = t_.Mkdir("team" + hostile);
  Repo("team" + hostile + "/a", true);
  Repo("team" + hostile + "/b" + hostile, true);
  const Outcome init = Run({"cluster", "init", folder});
  EXPECT_EQ(init.code, 0) << init.err;
  EXPECT_THAT(init.out, HasSubstr("repositories: a, b" + base::printable_text(hostile)));
  ExpectPrintable(init.out);
}

TEST_F(Start, MemprofileWithoutAPathEndsBeforeDispatching) {
  // The flag stands last, so no path follows it. The memory flags are read before dispatching, so
  // the valid "cluster init" in front must not run, and the empty output below confirms it.
  const Outcome o = Run({"cluster", "init", t_.path(), "--memprofile"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(LogMessage(o), "--memprofile needs a path, e.g. --memprofile heap.pb.gz");
  EXPECT_THAT(o.out, IsEmpty());
}

// Goes through the built program instead of calling Main, so that main() is covered too: it has to
// pass on the exit code and use the real standard streams.
TEST(Program, AnswersOnItsStandardOutputAndExitCode) {
  auto version = base::run_process({TARVO_BIN, "--version", "--json"});
  ASSERT_TRUE(version.ok());
  EXPECT_EQ(version->exit_code, 0);
  EXPECT_EQ(version->out,
            "{\"version\":\"" + std::string(base::kProductVersion) + "\",\"extractor_version\":\"v332\"}\n");

  // The name ends like a configuration file, but no such file exists, so the scan treats it as
  // unknown and the help goes to the log, leaving standard output empty.
  auto unknown = base::run_process({TARVO_BIN, "no-such-thing.yaml"});
  ASSERT_TRUE(unknown.ok());
  EXPECT_EQ(unknown->exit_code, 1);
  EXPECT_EQ(unknown->out, "");
}

}  // namespace
}  // namespace tarvo::cmd
