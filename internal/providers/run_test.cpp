/*
 * Sends providers made of shell scripts and small test programs through RunWith, and checks the
 * records, merged facts and log text that come back. The fixture gives each test a temporary
 * directory with a repository folder in it, limits the test may tighten, and helpers that build
 * specs and inputs. The per-file program writes its runs and the files handed to it into a log, so
 * the caching tests can tell real work from reuse. Records come back sorted by provider name,
 * which is why tests index them in that order and not in the order of declaration.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "internal/base/process.h"
#include "internal/base/scoped_env.h"
#include "internal/base/temp_tree_test.h"
#include "internal/providers/cache_testutil.h"
#include "internal/providers/protocol.h"
#include "internal/providers/providers.h"
#include "internal/providers/run.h"

namespace tarvo::providers {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

const std::string kScripts = TARVO_TESTDATA;

using testing::MemoryCache;

class ProviderRun : public ::testing::Test {
 protected:
  ProviderRun() {
    std::filesystem::create_directories(repo_);
    limits_.term_grace = std::chrono::milliseconds(200);
  }

  // A file that is missing or cannot be opened gives an empty string. Tests use that as a result:
  // no log means no run, and no /proc entry means the process is gone.
  std::string Slurp(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // A provider whose program is a shell script: "$1" is "--version" for the
  // probe, else the repository path.
  static providerspec::Spec Script(std::string name, std::string script) {
    // With sh -c, the word after the script becomes "$0". Without the trailing "provider", the
    // first appended argument would land there and "$1" would be off by one.
    return {std::move(name), {"sh", "-c", std::move(script), "provider"}, "", "", {}};
  }
  static providerspec::Spec Program(std::string name, std::string file, std::vector<std::string> env = {}) {
    // Starting through env lets NAME=value words stand before the program path, so each spec sets
    // variables for its own program only and the test process keeps its environment.
    providerspec::Spec spec{std::move(name), {"env"}, "", "", {}};
    spec.command.insert(spec.command.end(), env.begin(), env.end());
    spec.command.push_back(kScripts + "/" + file);
    return spec;
  }
  // Adds the log variable to the caller's own, and reads only .rb files, so a README.md in the
  // input is passed over.
  providerspec::Spec PerFile(std::vector<std::string> env = {}) {
    env.push_back("PROVIDER_LOG=" + log());
    providerspec::Spec spec = Program("pf", "perfile-provider", env);
    spec.files = "per-file";
    spec.extensions = {".rb"};
    return spec;
  }
  std::string log() const { return dir_ + "/runs.log"; }

  // Copies the limits as they are now, so a test has to change limits_ before it calls this. The
  // cache, the digests and the two filters stay unset until the test fills them in.
  Input In(providerspec::SpecList specs) const {
    Input in;
    in.providers = std::move(specs);
    in.repo_path = repo_;
    in.limits = limits_;
    return in;
  }

  Output Run(const Input& in, std::string* logged = nullptr) {
    ::testing::internal::CaptureStderr();
    // RunWith joins its tasks before it returns, so the captured text holds the log lines of the
    // whole run.
    Output out = RunWith(base::Context(), in);
    const std::string text = ::testing::internal::GetCapturedStderr();
    if (logged) *logged = text;
    return out;
  }

  // Members are initialised in the order of declaration, and each of these three paths is built
  // from the one before, so their order must stay.
  const base::TempTree tmp_{"tarvo-providers"};
  const std::string dir_ = tmp_.path();
  const std::string repo_ = dir_ + "/repo";
  Limits limits_;
};

std::vector<std::string> NamesOf(const std::vector<facts::Fact>& facts) {
  std::vector<std::string> out;
  for (const auto& f : facts) out.push_back(f.name.str());
  return out;
}

TEST_F(ProviderRun, RecordsAndFactsComeInNameOrderStampedAndSorted) {
  const std::string fact_a = R"({"kind":"module","name":"from-a","props":{"resolution_level":"resolved"}})";
  // Provider b is listed first and a sleeps for 0.2 seconds, so neither the order of declaration
  // nor that of finishing would put a first.
  Input in = In({Program("b", "good-provider"), Script("a", "[ \"$1\" = --version ] && echo 7 && exit 0; sleep 0.2; "
                                                             "echo '" + fact_a + "'")});
  std::string logged;
  Output out = Run(in, &logged);
  ASSERT_EQ(out.records.size(), 2u);
  EXPECT_EQ(out.records[0].name, "a");
  EXPECT_EQ(out.records[1].name, "b");
  // By name alone "Lint#check" would come before "lib/lint", since uppercase sorts first bytewise;
  // the kind is compared before the name.
  EXPECT_THAT(NamesOf(out.facts), ElementsAre("from-a", "lib/lint", "Lint#check"));  // module before symbol

  const facts::ProviderRecord& b = out.records[1];
  EXPECT_FALSE(b.skipped) << b.reason;
  EXPECT_EQ(b.version, "1.2.0");  // the probe's answer trimmed
  EXPECT_EQ(b.fact_count, 2);
  ASSERT_TRUE(b.census);
  EXPECT_EQ(b.census->files_seen, 1);
  EXPECT_EQ(b.census->declarations_parsed, 2);
  EXPECT_FALSE(out.records[0].census);
  EXPECT_EQ(out.facts[2].PropString("provider"), "b");
  EXPECT_EQ(out.facts[2].PropString("provider_version"), "1.2.0");
  EXPECT_THAT(logged, HasSubstr("[providers] b (1.2.0): merged 2 facts\n"));
  EXPECT_THAT(logged, HasSubstr("[providers] a (7): merged 1 facts\n"));
}

TEST_F(ProviderRun, EveryFailureOfTheProbeIsASkipWithItsReason) {
  // 1 << 10 is 1024 bytes, which the message shows as 1 KiB. The script running yes prints without
  // end, so it is sure to pass the limit.
  limits_.probe_output = 1 << 10;
  providerspec::Spec mismatch = Program("mismatch", "good-provider");
  // A prefix of the reported 1.2.0, to show that a prefix is not enough.
  mismatch.expected_version = "1.2";
  providerspec::Spec missing{"missing", {"tarvo-no-such-provider-xyz"}, "", "", {}};
  Output out = Run(In({missing, mismatch, Script("failing", "exit 3"), Script("silent", "printf ' \\n'"),
                       Script("chatty", "exec yes")}));
  // Shortened only after the first run, so the other probes keep their normal time and cannot fail
  // by timeout on a busy machine.
  limits_.probe_timeout = std::chrono::milliseconds(200);
  Output slow = Run(In({Script("slow", "exec sleep 600")}));
  // Appended behind the five sorted records chatty, failing, mismatch, missing and silent, so
  // mismatch keeps index 2.
  out.records.push_back(slow.records[0]);
  std::map<std::string, std::string> reasons;
  for (const auto& r : out.records) {
    EXPECT_TRUE(r.skipped) << r.name;
    EXPECT_EQ(r.fact_count, 0) << r.name;
    reasons[r.name] = r.reason;
  }
  EXPECT_EQ(reasons["missing"], "command not found: tarvo-no-such-provider-xyz");
  EXPECT_EQ(reasons["mismatch"], "version mismatch: reported 1.2.0, expected 1.2");
  EXPECT_EQ(reasons["failing"], "version probe failed: exit status 3");
  EXPECT_EQ(reasons["silent"], "provider reported no version");
  EXPECT_EQ(reasons["slow"], "version probe failed: timed out after 200ms");
  EXPECT_EQ(reasons["chatty"], "version probe failed: standard output exceeded 1 KiB");
  EXPECT_TRUE(out.facts.empty());
  // A mismatched provider still shows what it reported.
  EXPECT_EQ(out.records[2].name, "mismatch");
  EXPECT_EQ(out.records[2].version, "1.2.0");
  EXPECT_EQ(out.records.size(), 6u);
}

TEST_F(ProviderRun, AFailedRunContributesNothingAndSaysWhy) {
  limits_.run_timeout = std::chrono::seconds(1);  // time enough to start, under load too
  // 64 << 10 is 65536 bytes, the 64 KiB named in the flood message.
  limits_.run_output = 64 << 10;
  const std::string child_file = dir_ + "/child";
  Input in = In({Program("crash", "crash-provider"), Program("flood", "flood-provider"),
                 Program("garbage", "garbage-provider"),
                 Program("hang", "hang-provider", {"PROVIDER_CHILD_FILE=" + child_file}),
                 Script("census", "[ \"$1\" = --version ] && echo 1 && exit 0; "
                                  "echo 'tarvo-provider-census: {\"files\":1}' >&2"),
                 // A failed run is told before what it printed.
                 Script("failed", "[ \"$1\" = --version ] && echo 1 && exit 0; echo nonsense; exit 2")});
  std::string logged;
  Output out = Run(in, &logged);
  std::map<std::string, std::string> reasons;
  for (const auto& r : out.records) {
    EXPECT_TRUE(r.skipped) << r.name;
    EXPECT_FALSE(r.census) << r.name;
    reasons[r.name] = r.reason;
  }
  EXPECT_TRUE(out.facts.empty());
  // The stderr text keeps no credentials.
  EXPECT_EQ(reasons["crash"],
            "provider run failed: signal: segmentation fault (could not reach https://registry.example.com/index)");
  // The parentheses hold the program's stderr text and stay in the message when there is none.
  EXPECT_EQ(reasons["flood"], "provider run failed: standard output exceeded 64 KiB ()");
  EXPECT_EQ(reasons["garbage"], "invalid output: line 2: kind \"extraction\" is not a provider-emittable fact kind "
                                "(allowed: association, dependency, file_ref, lint, module, route, storage, symbol, "
                                "test_ref)");
  EXPECT_EQ(reasons["hang"], "provider run failed: timed out after 1s (working on " + repo_ + ")");
  // The census line goes to stderr, apart from the facts on stdout. One that is refused skips the
  // provider, though its script ended with status 0.
  EXPECT_THAT(reasons["census"], StartsWith("invalid census: "));
  EXPECT_EQ(reasons["failed"], "provider run failed: exit status 2 ()");
  EXPECT_THAT(logged, HasSubstr("[providers] garbage skipped: invalid output: line 2: "));

  // The hung provider's own child was ended with it.
  const int64_t child = std::atoll(Slurp(child_file).c_str());
  // atoll gives 0 for an empty or missing file, so this stops the test before it looks up a
  // process that was never recorded.
  ASSERT_GT(child, 0);
  std::string state;
  // The child may take a moment to go, so this polls for up to 200 times 10 ms, about 2 seconds.
  // An empty text means the entry has left /proc; ") Z" is a zombie, which has ended but is not
  // yet reaped. The state letter follows the command name, which stands in parentheses.
  for (int i = 0; i < 200; ++i) {
    state = Slurp("/proc/" + std::to_string(child) + "/stat");
    if (state.empty() || state.find(") Z") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(state.empty() || state.find(") Z") != std::string::npos) << state;
}

TEST_F(ProviderRun, CancellingTheSnapshotEndsAProviderRun) {
  base::Context ctx = base::Context::background().child();
  std::thread canceller([ctx] {
    // The second gives the version probe time to finish. Cancelled during the probe, the provider
    // would be skipped with a probe failure and not the run failure expected below.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ctx.cancel();
  });
  ::testing::internal::CaptureStderr();
  Output out = RunWith(ctx, In({Program("hang", "hang-provider")}));
  ::testing::internal::GetCapturedStderr();
  // Joined before the ASSERT, which can return from the test early; destroying a thread that is
  // still joinable would terminate the process.
  canceller.join();
  ASSERT_EQ(out.records.size(), 1u);
  EXPECT_TRUE(out.records[0].skipped);
  EXPECT_THAT(out.records[0].reason, StartsWith("provider run failed: context canceled ("));
}

TEST_F(ProviderRun, FactsAboutIgnoredFilesOrOwnedIdentitiesAreDropped) {
  const std::string lines =
      R"({"kind":"module","name":"kept","file":"src/a.rb","props":{"resolution_level":"resolved"}})" "\n"
      R"({"kind":"module","name":"no-file","props":{"resolution_level":"resolved"}})" "\n"
      R"({"kind":"module","name":"vendored","file":"vendor/x.rb","props":{"resolution_level":"resolved"}})" "\n"
      R"({"kind":"symbol","name":"Owned","file":"src/a.rb","props":{"resolution_level":"resolved"}})" "\n"
      R"({"kind":"module","name":"Owned","file":"src/a.rb","props":{"resolution_level":"resolved"}})" "\n";
  Input in = In({Script("p", "[ \"$1\" = --version ] && echo 1 && exit 0; printf '%s' '" + lines + "'")});
  // Answers true for an empty path as well, so "no-file" can only survive because RunWith does not
  // ask about facts without a file.
  in.ignored = [](std::string_view path) { return path.starts_with("vendor/") || path.empty(); };
  // Both kind and name have to match: the symbol "Owned" goes, and the module of the same name
  // stays.
  in.taken = [](std::string_view kind, std::string_view name) { return kind == "symbol" && name == "Owned"; };
  std::string logged;
  Output out = Run(in, &logged);
  EXPECT_THAT(NamesOf(out.facts), ElementsAre("Owned", "kept", "no-file"));
  EXPECT_EQ(out.records[0].excluded_by_ignore, 1);  // the owned one is not counted there
  // Five facts come in, one is ignored and one is owned, which leaves three.
  EXPECT_EQ(out.records[0].fact_count, 3);
  EXPECT_THAT(logged, HasSubstr("[providers] p: skipped 1 fact(s) whose name+kind identity an extractor already owns"));
  EXPECT_THAT(logged,
              HasSubstr("[providers] p: dropped 1 fact(s) about files this repository's ignore globs exclude"));
}

TEST_F(ProviderRun, ASpecWithoutACommandIsABuiltInOne) {
  // RunWith does not call Validate, so a name that Validate would refuse still gets here and has
  // to end as a skipped record.
  Output out = Run(In({{"foo", {}, "", "", {}}}));
  ASSERT_EQ(out.records.size(), 1u);
  EXPECT_TRUE(out.records[0].skipped);
  EXPECT_EQ(out.records[0].reason, "no command and no built-in provider named \"foo\" (built-ins: [rubydex])");
}

// Withheld commands start no program, neither the probe nor a per-file
// run; a built-in provider still takes its own way.
TEST_F(ProviderRun, WithheldCommandsStartNoProgram) {
  const std::string marker = dir_ + "/started";
  // The script writes the marker before anything else, so even a version probe would leave the
  // file behind.
  Input in = In({Script("whole", "echo x >> " + marker + "; echo 1"), PerFile(), {"foo", {}, "", "", {}}});
  in.commands_withheld = "not run: withheld";
  MemoryCache cache;
  in.cache = &cache;
  std::string logged;
  Output out = Run(in, &logged);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_FALSE(std::filesystem::exists(log()));
  ASSERT_EQ(out.records.size(), 3u);
  // In name order foo comes first, then pf and whole, the two that have commands.
  EXPECT_EQ(out.records[0].reason, "no command and no built-in provider named \"foo\" (built-ins: [rubydex])");
  for (size_t i : {1u, 2u}) {
    EXPECT_TRUE(out.records[i].skipped);
    EXPECT_EQ(out.records[i].reason, "not run: withheld");
  }
  EXPECT_THAT(logged, HasSubstr("[providers] pf skipped: not run: withheld\n"));
  EXPECT_THAT(logged, HasSubstr("[providers] whole skipped: not run: withheld\n"));
}

TEST_F(ProviderRun, PerFileResultsAreCachedByContentAndUnchangedFilesNeverRerun) {
  MemoryCache cache;
  Input in = In({PerFile()});
  // The cache is what makes the run per file; with a null one runOne reads the whole repository,
  // whatever the spec says.
  in.cache = &cache;
  in.files = {"a.rb", "README.md", "lib/b.rb", "lib/c.rb"};
  in.hashes = {{"a.rb", "aaa"}, {"lib/b.rb", "bbb"}, {"README.md", "rrr"}};  // c.rb has no digest

  Output first = Run(in);
  ASSERT_FALSE(first.records[0].skipped) << first.records[0].reason;
  const std::string runs = Slurp(log());
  // The first line holds the arguments, among them the generated name of the listing, so only
  // parts of it are checked. The rest is compared in full and shows which files were handed over,
  // and in what order.
  const std::string first_line = runs.substr(0, runs.find('\n'));
  EXPECT_THAT(first_line, StartsWith("run " + repo_ + " --files /"));
  EXPECT_THAT(first_line, HasSubstr("/tarvo-provider-files-"));
  EXPECT_EQ(runs.substr(first_line.size()), "\nfile a.rb\nfile lib/b.rb\nfile lib/c.rb\n");
  EXPECT_THAT(NamesOf(first.facts), ElementsAre("in a.rb", "in lib/b.rb", "in lib/c.rb"));
  ASSERT_TRUE(first.records[0].reuse);
  // The three .rb files are computed. README.md has a digest but not the extension, so it is not
  // counted.
  EXPECT_EQ(first.records[0].reuse->computed, 3);
  EXPECT_EQ(first.records[0].reuse->files_computed, 3);
  EXPECT_EQ(first.records[0].reuse->reused, 0);
  EXPECT_EQ(cache.puts, 2);  // a file without a digest has no key

  // Unchanged: the digested files come from the cache, stamped as then.
  cache.Turn();
  std::filesystem::remove(log());
  // Leaves out lib/c.rb: without a digest it cannot come from the cache and would start the
  // program again.
  in.files = {"a.rb", "lib/b.rb"};
  Output second = Run(in);
  EXPECT_EQ(Slurp(log()), "");  // no process at all
  EXPECT_THAT(NamesOf(second.facts), ElementsAre("in a.rb", "in lib/b.rb"));
  EXPECT_EQ(second.facts[0].PropString("provider"), "pf");
  EXPECT_EQ(second.records[0].reuse->reused, 2);
  EXPECT_EQ(second.records[0].reuse->files_reused, 2);
  EXPECT_EQ(second.records[0].reuse->computed, 0);
  EXPECT_FALSE(second.records[0].census);
  EXPECT_EQ(cache.next.size(), 2u);  // the hits carried forward

  // One file changed: only it is handed over again.
  cache.Turn();
  in.hashes["lib/b.rb"] = "b2";
  Output third = Run(in);
  // The log was removed before the second run, which wrote none, so what it holds now comes from
  // the third run alone.
  EXPECT_THAT(Slurp(log()), HasSubstr("\nfile lib/b.rb\n"));
  EXPECT_THAT(Slurp(log()), ::testing::Not(HasSubstr("file a.rb")));
  EXPECT_EQ(third.records[0].reuse->reused, 1);
  EXPECT_EQ(third.records[0].reuse->files_reused, 1);
  EXPECT_EQ(third.records[0].reuse->computed, 1);

  // Two files of the same content keep facts of their own, run after run.
  cache.Turn();
  in.files = {"a.rb", "copy.rb"};
  // The same digest as a.rb. If the content alone chose the cached result, copy.rb would be given
  // the fact "in a.rb". The second of the two runs checks what the first one left in the cache.
  in.hashes["copy.rb"] = "aaa";
  EXPECT_THAT(NamesOf(Run(in).facts), ElementsAre("in a.rb", "in copy.rb"));
  cache.Turn();
  EXPECT_THAT(NamesOf(Run(in).facts), ElementsAre("in a.rb", "in copy.rb"));
  in.files = {"a.rb", "lib/b.rb"};

  // A new provider version computes every file again.
  cache.Turn();
  std::filesystem::remove(log());
  in.providers = {PerFile({"PROVIDER_VERSION=2.0"})};
  Output fourth = Run(in);
  // The run just before used a.rb with this same digest, so its being computed again comes from
  // the version alone.
  EXPECT_EQ(fourth.records[0].reuse->files_computed, 2);
  EXPECT_EQ(fourth.facts[0].PropString("provider_version"), "2.0");
}

TEST_F(ProviderRun, PerFileEdgeCases) {
  MemoryCache cache;
  {
    // No file has its extension: nothing runs.
    Input in = In({PerFile()});
    in.cache = &cache;
    in.files = {"README.md"};
    Output out = Run(in);
    EXPECT_EQ(Slurp(log()), "");
    // The reuse counts are present though nothing ran, which tells a per-file run with no work
    // from a whole-repository run, where they are absent.
    ASSERT_TRUE(out.records[0].reuse);
    EXPECT_EQ(out.records[0].reuse->reused, 0);
    EXPECT_EQ(out.records[0].reuse->computed, 0);
    EXPECT_FALSE(out.records[0].census);
    EXPECT_EQ(out.records[0].fact_count, 0);
    EXPECT_FALSE(out.records[0].skipped);
  }
  {
    // A fact about a file it was not handed is dropped and counted.
    Input in = In({PerFile({"PROVIDER_OUTSIDE=1"})});
    in.cache = &cache;
    in.files = {"a.rb"};
    in.hashes = {{"a.rb", "aaa"}};
    std::string logged;
    Output out = Run(in, &logged);
    EXPECT_THAT(NamesOf(out.facts), ElementsAre("in a.rb"));
    // Only the stray fact is lost; the provider is not skipped and its fact about a.rb stays.
    EXPECT_EQ(out.records[0].reuse->outside_scope, 1);
    EXPECT_THAT(logged, HasSubstr("[providers] pf: dropped 1 fact(s) about files it was not handed"));
  }
  {
    // Without a cache the provider reads the whole repository.
    std::filesystem::remove(log());
    Input in = In({PerFile()});
    in.files = {"a.rb"};
    Output out = Run(in);
    // The whole line is compared, so it also shows that no --files argument was passed, although
    // the spec still says per-file.
    EXPECT_EQ(Slurp(log()), "run " + repo_ + "\n");
    EXPECT_THAT(NamesOf(out.facts), ElementsAre("whole-repo"));
    EXPECT_FALSE(out.records[0].reuse);
  }
  {
    // A skipped per-file provider leaves nothing in the cache.
    cache.Turn();
    // The blocks share one cache, so what an earlier one stored is cleared before this one checks
    // that nothing was added.
    cache.prev.clear();
    providerspec::Spec garbage = Program("g", "garbage-provider");
    garbage.files = "per-file";
    garbage.extensions = {".rb"};
    Input in = In({garbage});
    in.cache = &cache;
    in.files = {"a.rb"};
    in.hashes = {{"a.rb", "aaa"}};
    Output out = Run(in);
    EXPECT_TRUE(out.records[0].skipped);
    EXPECT_EQ(cache.puts, 0);
    EXPECT_THAT(cache.next, IsEmpty());
  }
}

TEST_F(ProviderRun, TheListingHoldsThePathsAndIsRemovedOnEveryWayOut) {
  // A temporary directory of the test's own, so that finding it empty says something about the
  // listings alone.
  const std::string tmp = dir_ + "/tmp";
  std::filesystem::create_directories(tmp);
  base::ScopedEnv tmpdir("TMPDIR", tmp.c_str());
  {
    auto listing = writeFileListing({"a.rb", "lib/b.rb"});
    ASSERT_TRUE(listing.ok()) << listing.error().message();
    EXPECT_EQ(Slurp(listing->path()), "a.rb\nlib/b.rb\n");
    EXPECT_THAT(listing->path(), StartsWith(tmp + "/tarvo-provider-files-"));
    EXPECT_TRUE(listing->path().ends_with(".txt"));
    struct stat st;
    ASSERT_EQ(::stat(listing->path().c_str(), &st), 0);
    // The mask strips the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // The listing object went out of scope at the brace above, and its file went with it.
  EXPECT_TRUE(std::filesystem::is_empty(tmp));

  // After a run that succeeded and one that failed.
  MemoryCache cache;
  providerspec::Spec failing = PerFile();
  failing.name = "failing";
  // Replaces the whole command but keeps the per-file settings. The probe still answers, so the
  // failure comes in the run itself, when the listing has already been written.
  failing.command = {"sh", "-c", "[ \"$1\" = --version ] && echo 1 && exit 0; exit 1", "provider"};
  Input in = In({PerFile(), failing});
  in.cache = &cache;
  in.files = {"a.rb"};
  in.hashes = {{"a.rb", "aaa"}};
  Output out = Run(in);
  // "failing" sorts before "pf", so the run that succeeded is at index 1.
  EXPECT_FALSE(out.records[1].skipped);
  EXPECT_TRUE(out.records[0].skipped);
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

TEST_F(ProviderRun, AListingThatCannotBeWrittenSkipsTheProvider) {
  // The directory is never created, so no temporary file can be made in it.
  base::ScopedEnv tmpdir("TMPDIR", (dir_ + "/no-such-dir").c_str());
  MemoryCache cache;
  Input in = In({PerFile()});
  in.cache = &cache;
  in.files = {"a.rb"};
  in.hashes = {{"a.rb", "aaa"}};
  Output out = Run(in);
  EXPECT_TRUE(out.records[0].skipped);
  EXPECT_THAT(out.records[0].reason,
              StartsWith("could not write the file listing: createtemp " + dir_ + "/no-such-dir/tarvo-provider-files-*"
                                                                                   ".txt: "));
  // The probe has already run by now but writes nothing to the log, so an empty log means that the
  // run itself did not start.
  EXPECT_EQ(Slurp(log()), "");
}

}  // namespace
}  // namespace tarvo::providers
