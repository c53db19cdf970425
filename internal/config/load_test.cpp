#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "internal/base/path.h"
#include "internal/base/scoped_env.h"
#include "internal/base/temp_tree_test.h"
#include "internal/config/config.h"
#include "internal/intent/declaration.h"

namespace tarvo::config {
namespace {

// A fresh directory per test, for configuration files written inline.
class ConfigFiles : public ::testing::Test {
 protected:
  std::string Write(const std::string& text, const std::string& name = "tarvo.yaml") {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  Config MustLoad(const std::string& text) {
    auto c = Load(Write(text));
    EXPECT_TRUE(c.ok()) << text << "\n-> " << c.error().message();
    return c.ok() ? *c : Default();
  }

  const base::TempTree tmp_{"config_load"};
  const std::string dir_ = tmp_.path();
};

using ConfigLoad = ConfigFiles;

TEST_F(ConfigLoad, EmptyOrCommentOnlyFileGivesTheDefaults) {
  for (const char* text : {"", "# nothing\n  # here either\n", "---\n"}) {
    std::string path = Write(text);
    auto c = Load(path);
    ASSERT_TRUE(c.ok()) << c.error().message();
    EXPECT_EQ(c->source_path, path);
    EXPECT_FALSE(c->extractors_explicit);
    EXPECT_EQ(c->ignore, Default().ignore);
    EXPECT_EQ(c->extractors, Default().extractors);
    EXPECT_EQ(c->output.dir, ".tarvo");
  }
}

TEST_F(ConfigLoad, EveryKeyReachesItsField) {
  auto loaded = Load(TARVO_TESTDATA "/full.yaml");
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  const Config& c = *loaded;
  EXPECT_EQ(c.source_path, TARVO_TESTDATA "/full.yaml");
  EXPECT_EQ(c.repo, "services/api");
  EXPECT_EQ(c.repos, (std::vector<std::string>{"../billing", "/srv/payments"}));
  EXPECT_EQ(c.ignore, (std::vector<std::string>{"**/*.gen.go", "snapshots/arch/**", "**/snapshots/arch/**",
                                                "**/.claude/rules/**/tarvo.md", "**/.cursor/rules/**/tarvo.mdc",
                                                "**/.github/instructions/**/tarvo.instructions.md",
                                                "**/.opencode/**/tarvo.md", "**/.opencode/plugin/**/tarvo.js",
                                                "**/.pi/extensions/**/tarvo.js"}));
  EXPECT_EQ(c.test_globs, std::vector<std::string>{"**/*_check.go"});
  EXPECT_TRUE(c.extractors_explicit);
  EXPECT_TRUE(c.IsExtractorEnabled("dotnet"));
  EXPECT_FALSE(c.IsExtractorEnabled("typescript"));
  EXPECT_EQ(c.explainers, std::vector<std::string>{"cycles"});
  EXPECT_TRUE(c.renderers.empty());
  EXPECT_EQ(c.output.dir, "snapshots/arch");
  EXPECT_EQ(c.output.max_context_tokens, 8000);

  ASSERT_EQ(c.providers.size(), 2u);
  EXPECT_EQ(c.providers[0].name, "rubydex");
  EXPECT_TRUE(c.providers[0].command.empty());
  EXPECT_EQ(c.providers[1].command, (std::vector<std::string>{"bin/lint", "--facts"}));
  EXPECT_EQ(c.providers[1].expected_version, "1.2");
  EXPECT_EQ(c.providers[1].files, "per-file");
  EXPECT_EQ(c.providers[1].extensions, (std::vector<std::string>{".rb", ".rake"}));

  ASSERT_TRUE(c.linking.has_value());
  EXPECT_EQ(c.linking->generic_path_segments.add, std::vector<std::string>{"v2"});
  EXPECT_EQ(c.linking->generic_path_segments.remove, std::vector<std::string>{"api"});
  EXPECT_EQ(c.linking->convention_suffixes.add, std::vector<std::string>{"Gateway"});
  EXPECT_TRUE(c.linking->generic_type_names.add.empty());
  EXPECT_EQ(c.linking->topic_owner_separator, "::");
  EXPECT_EQ(c.linking->match_literal_against_params, false);
  EXPECT_EQ(c.linking->thresholds.min_shared_segments, 3);
  EXPECT_EQ(c.linking->thresholds.max_vocab_repo_share, 0.75);
  EXPECT_EQ(c.linking->thresholds.min_file_similarity, 1.0);  // an integer is a number too
  EXPECT_FALSE(c.linking->thresholds.max_samples.has_value());

  // Clients arrive normalised.
  ASSERT_EQ(c.clients.size(), 1u);
  EXPECT_EQ(c.clients[0].language, "typescript");
  EXPECT_EQ(c.clients[0].receiver_types, std::vector<std::string>{"BillingClient"});
  ASSERT_EQ(c.clients[0].methods.size(), 1u);
  const clientspec::Method& m = c.clients[0].methods[0];
  EXPECT_EQ(m.name, "call");
  EXPECT_EQ(m.path_arg, 1);
  EXPECT_EQ(m.service_arg, 0);
  EXPECT_EQ(m.options_arg, 2);
  EXPECT_EQ(m.verb_option, "method");
  EXPECT_EQ(m.default_verb, "POST");

  EXPECT_EQ(c.service_aliases, (std::map<std::string, std::string>{{"pay", "payments"}}));
  EXPECT_EQ(c.dashboard.port, -1);
  EXPECT_EQ(c.history.enabled, true);
  EXPECT_EQ(c.history.dir, "hist");
  EXPECT_EQ(c.history.shared_dir, "/shared/hist");
  EXPECT_EQ(c.history.working_keep, 5);
  EXPECT_EQ(c.history.revision_keep, -1);
  EXPECT_EQ(c.history.blob_keep, 7);
  EXPECT_TRUE(c.HistoryEnabled());
  EXPECT_FALSE(c.HistoryBlobsEnabled());
  EXPECT_FALSE(c.IncrementalEnabled());
}

TEST_F(ConfigLoad, IntentEntriesAreDecodedNormalizedAndNullEntriesStay) {
  auto loaded = Load(TARVO_TESTDATA "/full.yaml");
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  const auto& intent = loaded->intent;
  ASSERT_EQ(intent.size(), 2u);
  ASSERT_TRUE(intent.contains("legacy"));
  EXPECT_FALSE(intent.at("legacy").has_value());

  const auto& billing = intent.at("billing");
  ASSERT_TRUE(billing.has_value());
  EXPECT_EQ(billing->source, "cluster-config");
  EXPECT_FALSE(billing->overridden);
  EXPECT_EQ(billing->service.name, "billing");
  EXPECT_EQ(billing->service.description, "Bills customers");
  ASSERT_EQ(billing->layers.size(), 1u);
  EXPECT_EQ(billing->layers[0].paths, std::vector<std::string>{"src/domain"});  // normalised
  ASSERT_EQ(billing->components.size(), 2u);
  ASSERT_TRUE(billing->components[1].where.has_value());
  EXPECT_EQ(billing->components[1].where->at("tier"), (intent::WhereValue{intent::WhereValue::Kind::kInteger, "2"}));
  ASSERT_EQ(billing->rules.size(), 1u);
  EXPECT_EQ(billing->rules[0].forbid, "domain");
  EXPECT_EQ(billing->rules[0].via, "calls");
  EXPECT_FALSE(billing->use_recipe);
}

// The default file is looked for under a relative name; messages about its
// content name it absolutely.
TEST_F(ConfigLoad, IntentEntriesAreCheckedBeforeUseAndNameTheFileAbsolutely) {
  struct Case {
    const char* text;
    const char* want;  // after the file's absolute path
  } cases[] = {
      {"intent:\n"
       "  web:\n"
       "    components: [{name: jobs, match: [app/jobs/**]}, {name: controllers, match: [app/controllers/**]}]\n"
       "    rules: [{id: no-jobs, forbid: jobs, to: controllers, because: jobs have no request}]\n",
       ", intent entry \"web\": invalid intent declaration: rules[0] (no-jobs): via \"\" is not a rule edge kind "
       "(allowed: calls, depends_on, implements, imports)"},
      {"intent:\n"
       "  web:\n"
       "    components: [{name: jobs, match: [app/jobs/**]}]\n"
       "    rules:\n"
       "      - id: few-jobs\n"
       "        max_members: many\n",
       ": line 6: intent.web.rules[0].max_members: expected an integer, got \"many\""},
  };
  const std::string cwd = std::filesystem::current_path();
  for (const Case& tc : cases) {
    const std::string path = Write(tc.text, "skelda.yaml");
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    auto c = Load("skelda.yaml");
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    ASSERT_FALSE(c.ok()) << tc.text;
    const std::string verb = std::string(tc.want).starts_with(":") ? "parsing config " : "in config ";
    EXPECT_EQ(c.error().message(), verb + path + tc.want);
  }
}

TEST_F(ConfigLoad, AbsentNullAndEmptyValuesDiffer) {
  struct Case {
    const char* text;
    bool explicit_flag;
    size_t extractors;
  } cases[] = {
      {"repo: .\n", false, 20},
      {"extractors:\n", false, 0},
      {"extractors: ~\n", false, 0},
      {"extractors: []\n", true, 0},
      {"extractors: [go]\n", true, 1},
  };
  for (const Case& tc : cases) {
    Config c = MustLoad(tc.text);
    EXPECT_EQ(c.extractors_explicit, tc.explicit_flag) << tc.text;
    EXPECT_EQ(c.extractors.size(), tc.extractors) << tc.text;
  }

  // Null keeps a text, a number or a block, and clears a list, a map or an
  // optional switch.
  Config nulls = MustLoad(
      "repo: ~\noutput:\ndashboard: {port: ~}\nignore:\nservice_aliases:\nintent:\nincremental:\nlinking:\n"
      "history: {enabled: ~, dir: ~}\n");
  EXPECT_EQ(nulls.repo, ".");
  EXPECT_EQ(nulls.output.dir, ".tarvo");
  EXPECT_EQ(nulls.output.max_context_tokens, 16000);
  EXPECT_EQ(nulls.ignore.size(), 8u);  // only what normalisation adds back
  EXPECT_TRUE(nulls.service_aliases.empty());
  EXPECT_TRUE(nulls.intent.empty());
  EXPECT_FALSE(nulls.incremental.has_value());
  EXPECT_FALSE(nulls.linking.has_value());
  EXPECT_TRUE(nulls.HistoryEnabled());

  // Empty values are values: an empty text, an empty overlay.
  Config empties = MustLoad("repo: \"\"\noutput: {dir: ''}\nlinking: {}\n");
  EXPECT_EQ(empties.repo, "");
  EXPECT_EQ(empties.output.dir, ".tarvo");
  EXPECT_TRUE(empties.linking.has_value());
}

TEST_F(ConfigLoad, BlocksKeepTheKeysTheyLeaveOutAndListsAreReplacedWhole) {
  Config c = MustLoad("output:\n  dir: reports/arch\n");
  EXPECT_EQ(c.output.max_context_tokens, 16000);
  ASSERT_EQ(c.ignore.size(), 118u);
  EXPECT_EQ(c.ignore[116], "reports/arch/**");
  EXPECT_EQ(c.ignore[117], "**/reports/arch/**");

  Config one = MustLoad("ignore: ['*.tmp']\n");
  ASSERT_EQ(one.ignore.size(), 9u);
  EXPECT_EQ(one.ignore[0], "*.tmp");
  EXPECT_EQ(one.ignore[1], ".tarvo/**");

  Config history = MustLoad("history:\n  enabled: false\n  blobs: true\n");
  EXPECT_FALSE(history.HistoryEnabled());
  EXPECT_FALSE(history.HistoryBlobsEnabled());
}

TEST_F(ConfigLoad, UnknownKeysAreIgnored) {
  Config c = MustLoad("explainer: [cycles]\noutput: {colour: red}\nclients: []\nproviders: [{name: rubydex, x: 1}]\n");
  EXPECT_EQ(c.explainers, DefaultExplainers());
  EXPECT_EQ(c.providers.size(), 1u);
}

TEST_F(ConfigLoad, ErrorsNameTheFileAndTheKey) {
  struct Case {
    const char* text;
    const char* want;  // after "parsing config <path>: "
  } cases[] = {
      {"hello\n", "line 1: expected a map of settings, got \"hello\""},
      {"ignore: '*.tmp'\n", "line 1: ignore: expected a list, got \"*.tmp\""},
      {"repo: [a]\n", "line 1: repo: expected a text, got a list"},
      {"output: [a]\n", "line 1: output: expected a map, got a list"},
      {"incremental: yes\n", "line 1: incremental: expected true or false, got \"yes\""},
      {"incremental: True\n", "line 1: incremental: expected true or false, got \"True\""},
      {"incremental: 'true'\n", "line 1: incremental: expected true or false, got \"true\""},
      {"history:\n  blobs: off\n", "line 2: history.blobs: expected true or false, got \"off\""},
      {"output:\n  max_context_tokens: many\n",
       "line 2: output.max_context_tokens: expected an integer, got \"many\""},
      {"output: {max_context_tokens: '12'}\n",
       "line 1: output.max_context_tokens: expected an integer, got \"12\""},
      {"dashboard: {port: 99999999999999999999}\n",
       "line 1: dashboard.port: expected an integer, got \"99999999999999999999\""},
      {"clients:\n  - name: a\n    methods:\n      - {name: get, path_arg: 1.5}\n",
       "line 4: clients[0].methods[0].path_arg: expected an integer, got \"1.5\""},
      {"providers: [{name: a, command: bin/a}]\n", "line 1: providers[0].command: expected a list, got \"bin/a\""},
      {"linking:\n  thresholds:\n    min_file_similarity: most\n",
       "line 3: linking.thresholds.min_file_similarity: expected a number, got \"most\""},
      {"linking: {match_literal_against_params: no}\n",
       "line 1: linking.match_literal_against_params: expected true or false, got \"no\""},
      {"intent:\n  web: [a]\n", "line 2: intent.web: expected a map, got a list"},
      {"service_aliases: {pay: [a]}\n", "line 1: service_aliases.pay: expected a text, got a list"},
      {"repo: a\nrepo: b\n", "line 2: repo: given twice (first on line 1)"},
      {"output:\n  dir: a\n  dir: b\n", "line 3: output.dir: given twice (first on line 2)"},
      {"? [a]\n: b\n", "line 1: a key must be a text, got a list"},
  };
  for (const Case& tc : cases) {
    std::string path = Write(tc.text);
    auto c = Load(path);
    ASSERT_FALSE(c.ok()) << tc.text;
    EXPECT_EQ(c.error().message(), "parsing config " + path + ": " + tc.want) << tc.text;
  }
}

TEST_F(ConfigLoad, SyntaxErrorsCarryTheReadersLine) {
  std::string path = Write("ignore:\n  - a\n  - [b\n");
  auto c = Load(path);
  ASSERT_FALSE(c.ok());
  EXPECT_TRUE(c.error().message().starts_with("parsing config " + path + ": line ")) << c.error().message();
}

// One bound holds for the whole document, the declarations inside it too:
// a where value that contains itself, and rules that repeat one list through
// aliases (200 rules of 1,000 targets from a file of a few kilobytes).
TEST_F(ConfigLoad, IntentAliasesThatExpandWithoutBoundFail) {
  std::string targets = "[t0";
  for (int i = 1; i < 1000; ++i) targets += ", t" + std::to_string(i);
  targets += "]";
  std::string repeated = "intent:\n  web:\n    x-rule: &r {id: r, forbid: a, to_name: " + targets + "}\n    rules: [*r";
  for (int i = 1; i < 200; ++i) repeated += ", *r";
  repeated += "]\n";
  struct Case {
    std::string text, want;
  } cases[] = {
      {"intent:\n  web:\n    components:\n      - name: a\n        where: &w {k: *w}\n",
       ": line 5: intent.web.components[0].where.k.k.k"},
      {"intent:\n  web:\n    components:\n      - name: a\n        where: &w {k: *w}\n", "nested more than 200 levels deep"},
      {repeated, ": line 3: intent.web.rules[99].to_name[596]: more than 100000 values (through aliases?)"},
  };
  for (const Case& tc : cases) {
    auto c = Load(Write(tc.text));
    ASSERT_FALSE(c.ok());
    EXPECT_NE(c.error().message().find(tc.want), std::string::npos) << c.error().message();
  }
}

TEST_F(ConfigLoad, MissingFileAndRefusedSettings) {
  std::string missing = dir_ + "/none.yaml";
  auto read = Load(missing);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message(), "reading config " + missing + ": open " + missing + ": no such file or directory");
  EXPECT_TRUE(read.error().is(base::ErrorKind::NotFound));

  struct Case {
    const char* text;
    const char* want;  // after "in config <path>: "
  } cases[] = {
      {"output: {dir: /var/out}\n",
       "output.dir \"/var/out\" must be a path inside the repository, not an absolute one (it is joined to the "
       "repository path, so an absolute value would nest the whole path inside the repo)"},
      {"output: {dir: ../out}\n", "output.dir \"../out\" must name a subdirectory of the repository"},
      {"output: {dir: .git}\n", "output.dir \".git\" must not be .git or a path inside it"},
      {"output: {dir: out/../.GIT/tarvo}\n", "output.dir \"out/../.GIT/tarvo\" must not be .git or a path inside it"},
      {"output: {dir: \"out\\0x\"}\n", "output.dir \"out\\x00x\" holds a NUL byte, which no path can"},
      {"providers: [{name: tool}]\n",
       "providers[0] (tool): missing command, and no built-in provider has that name (built-ins: rubydex)"},
      {"clients: [~]\n",
       "clients[0]: missing name\n"
       "clients[0]: language \"\" is not a language tarvo reads (client readers: typescript)\n"
       "clients[0]: receiver_types is empty; a spec is keyed on the receiver's declared type\n"
       "clients[0]: methods is empty"},
      {"clients:\n  - {name: a, language: ts, receiver_types: [A], methods: [{name: get, path_arg: ~}]}\n",
       "clients[0] (a).methods[0]: path_arg is required"},
      {"service_aliases: {pay: }\n", "service_aliases: \"pay\" maps to an empty repository label"},
  };
  for (const Case& tc : cases) {
    std::string path = Write(tc.text);
    auto c = Load(path);
    ASSERT_FALSE(c.ok()) << tc.text;
    EXPECT_EQ(c.error().message(), "in config " + path + ": " + tc.want) << tc.text;
  }
}

TEST_F(ConfigLoad, AFileOfTheRepositoryIsReadOnlyInsideItAndNoErrorEchoesAForeignFile) {
  namespace fs = std::filesystem;
  const std::string secret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
  fs::create_directories(dir_ + "/outside");
  const std::string credentials = Write(
      "aws_access_key_id = AKIAIOSFODNN7EXAMPLE\naws_secret_access_key = " + secret + "\n", "outside/credentials");
  fs::create_directories(dir_ + "/repo/.git");
  fs::create_directories(dir_ + "/repo/sub");
  fs::create_directories(dir_ + "/folder");
  fs::create_symlink("../outside/credentials", dir_ + "/repo/skelda.yaml");
  fs::create_symlink("../../outside/credentials", dir_ + "/repo/sub/tarvo.yaml");
  fs::create_symlink("../outside/credentials", dir_ + "/folder/cluster.yaml");
  ASSERT_EQ(::mkfifo((dir_ + "/repo/fifo.yaml").c_str(), 0600), 0);
  Write("output: {dir: out}\n", "repo/real.yaml");
  fs::create_symlink("real.yaml", dir_ + "/repo/inside.yaml");

  struct Case {
    std::string path;
    bool found;  // looked for in its directory rather than named
    std::string why;
  } refused[] = {
      {dir_ + "/repo/skelda.yaml", false, "path leads outside the repository"},
      {dir_ + "/repo/sub/tarvo.yaml", false, "path leads outside the repository"},
      {dir_ + "/repo/skelda.yaml", true, "path leads outside the repository"},
      {dir_ + "/folder/cluster.yaml", true, "path leads outside the repository"},
      {dir_ + "/repo/fifo.yaml", false, "not a regular file"},
  };
  for (const Case& c : refused) {
    auto loaded = c.found ? LoadFound(c.path) : Load(c.path);
    ASSERT_FALSE(loaded.ok()) << c.path;
    EXPECT_THAT(loaded.error().message(), ::testing::HasSubstr("reading config " + c.path + ": "));
    EXPECT_THAT(loaded.error().message(), ::testing::HasSubstr(c.why));
  }

  // A link that stays inside the repository is followed.
  auto inside = Load(dir_ + "/repo/inside.yaml");
  ASSERT_TRUE(inside.ok()) << inside.error().message();
  EXPECT_EQ(inside->output.dir, "out");

  // Named outside any repository the file is read, and the error shows
  // only the first 40 bytes of what it holds.
  auto named = Load(credentials);
  ASSERT_FALSE(named.ok());
  EXPECT_EQ(named.error().message(), "parsing config " + credentials +
                                         ": line 1: expected a map of settings, got \"aws_access_key_id = "
                                         "AKIAIOSFODNN7EXAMPLE…\"");
  EXPECT_THAT(named.error().message(), ::testing::Not(::testing::HasSubstr(secret)));
}

// A file looked for in a repository is the repository's own: its repositories
// and history directories must stay inside it (or under ~/.tarvo), while the
// file a user names keeps every path.
TEST_F(ConfigLoad, AFoundFileNamesNoDirectoryOutsideItsRepository) {
  namespace fs = std::filesystem;
  const std::string repo = dir_ + "/repo";
  fs::create_directories(repo + "/.git");
  fs::create_directories(repo + "/api");
  fs::create_directories(dir_ + "/victim");
  fs::create_symlink("../victim", repo + "/out");
  const base::ScopedEnv home("HOME", (dir_ + "/home").c_str());

  struct Case {
    std::string text;
    std::string why;  // the refusal of the found file; empty when it loads
  } cases[] = {
      {"repos: [api, web]\n", ""},
      {"repo: .\n", ""},
      {"repos: [api, ../victim]\n", "repos entry \"../victim\" in config " + repo + "/skelda.yaml leads outside"},
      {"repos: [" + dir_ + "/victim]\n", "repos entry"},
      {"repos: [out]\n", "(to " + dir_ + "/victim)"},
      {"repo: " + dir_ + "/victim\n", "repo \"" + dir_ + "/victim\" in config"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = Write(c.text, "repo/skelda.yaml");
    auto found = LoadFound(path);
    if (c.why.empty()) {
      ASSERT_TRUE(found.ok()) << found.error().message();
      EXPECT_EQ(found->confined_to, repo);
    } else {
      ASSERT_FALSE(found.ok());
      EXPECT_THAT(found.error().message(), ::testing::HasSubstr(c.why));
    }
    auto named = Load(path);
    ASSERT_TRUE(named.ok()) << named.error().message();
    EXPECT_EQ(named->confined_to, "");
  }

  // The history keys are held at their use, where the Parts' own failure
  // paths report them; the shared store's is resolved here.
  const std::string path = Write("history:\n  dir: /elsewhere\n  shared_dir: ../victim\n", "repo/skelda.yaml");
  auto found = LoadFound(path);
  ASSERT_TRUE(found.ok()) << found.error().message();
  auto shared = found->SharedDir(repo);
  ASSERT_FALSE(shared.ok());
  EXPECT_THAT(shared.error().message(), ::testing::HasSubstr("history.shared_dir \"../victim\" in config " + path));
  auto named = Load(path);
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(named->SharedDir(repo).value(), dir_ + "/victim");
  EXPECT_EQ(named->history.dir, "/elsewhere");
}

// The provider programs of a found file run only with the user's leave,
// which the environment can give but the file itself cannot.
TEST_F(ConfigLoad, AFoundFileRunsProviderCommandsOnlyWithLeave) {
  std::filesystem::create_directories(dir_ + "/repo/.git");
  const std::string path =
      Write("providers: [{name: x, command: [sh]}]\nprovider_commands_allowed: true\n", "repo/skelda.yaml");
  struct Case {
    const char* env;  // TARVO_ALLOW_PROVIDER_COMMANDS; null: unset
    bool found_runs;
  } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"yes", false}, {"1", true}, {"true", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env ? c.env : "unset");
    const base::ScopedEnv env(std::string(kAllowProviderCommandsEnv).c_str(), c.env);
    auto found = LoadFound(path);
    ASSERT_TRUE(found.ok()) << found.error().message();
    EXPECT_EQ(found->RunsProviderCommands(), c.found_runs);
    auto named = Load(path);
    ASSERT_TRUE(named.ok());
    EXPECT_TRUE(named->RunsProviderCommands());
  }
  EXPECT_TRUE(Default().RunsProviderCommands());
}

TEST_F(ConfigLoad, InvalidLinkingThresholdsDoNotStopLoading) {
  Config c = MustLoad("linking:\n  thresholds: {min_repos_for_vocab_filter: 1, max_vocab_repo_share: 2.5}\n");
  ASSERT_TRUE(c.linking.has_value());
  EXPECT_EQ(c.linking->thresholds.min_repos_for_vocab_filter, 1);
}

TEST_F(ConfigLoad, RelativePathIsMadeAbsoluteInSourcePath) {
  std::string path = Write("repo: x\n");
  std::string cwd = std::filesystem::current_path();
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  auto c = Load("tarvo.yaml");
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->source_path, path);
}

using ConfigRepoPaths = ConfigFiles;

TEST_F(ConfigRepoPaths, ClusterEntriesResolveBesideTheFileOnce) {
  Config c = MustLoad("repos: [api, '', ./api, web, /abs/svc]\n");
  auto paths = c.RepoPaths();
  ASSERT_TRUE(paths.ok()) << paths.error().message();
  EXPECT_EQ(*paths, (std::vector<std::string>{dir_ + "/api", dir_ + "/web", "/abs/svc"}));

  Config blank = MustLoad("repos: ['', '  ']\n");
  auto none = blank.RepoPaths();
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "repos is set but contains no usable paths");
}

// A quoted scalar keeps its blanks, and so does the entry: the directory
// " api " is another directory than "api". A plain scalar has none to keep.
TEST_F(ConfigRepoPaths, EntriesKeepTheBlanksOfTheirScalar) {
  const std::string blanked = dir_ + "/ api ";
  ASSERT_TRUE(std::filesystem::create_directory(blanked));
  ASSERT_TRUE(std::filesystem::create_directory(dir_ + "/api"));
  Config c = MustLoad("repos:\n  - ' api '\n  -   api  \n  - \"\\tapi\"\n  - ' '\n");
  EXPECT_EQ(c.repos, (std::vector<std::string>{" api ", "api", "\tapi", " "}));
  auto paths = c.RepoPaths();
  ASSERT_TRUE(paths.ok()) << paths.error().message();
  ASSERT_EQ(*paths, (std::vector<std::string>{blanked, dir_ + "/api", dir_ + "/\tapi"}));
  EXPECT_TRUE(std::filesystem::equivalent((*paths)[0], blanked));
  EXPECT_FALSE(std::filesystem::equivalent((*paths)[0], dir_ + "/api"));

  Config absolute = Default();  // an absolute entry is taken as written too
  absolute.repos = {blanked};
  auto abs_paths = absolute.RepoPaths();
  ASSERT_TRUE(abs_paths.ok());
  EXPECT_EQ(*abs_paths, std::vector<std::string>{blanked});
}

TEST_F(ConfigRepoPaths, RepoResolvesAgainstTheWorkingDirectoryNotTheFile) {
  Config c = MustLoad("repo: svc\n");
  auto paths = c.RepoPaths();
  ASSERT_TRUE(paths.ok()) << paths.error().message();
  EXPECT_EQ(*paths, std::vector<std::string>{base::path::join(std::filesystem::current_path().string(), "svc")});

  Config defaults = Default();  // no file: repos entries resolve against the working directory
  defaults.repos = {"a"};
  auto rel = defaults.RepoPaths();
  ASSERT_TRUE(rel.ok());
  EXPECT_EQ(*rel, std::vector<std::string>{base::path::join(std::filesystem::current_path().string(), "a")});
}

}  // namespace
}  // namespace tarvo::config
