/*
 * Checks the Ansible extractor on small repositories written to temporary trees, and on one stored
 * fixture with a golden file. Several tests run a whole extraction, flatten the facts to text
 * lines and compare them in exact order, so a change in fact order fails just as a wrong relation
 * does. The walk, the reading of task files and the input digest are also called directly, since
 * their handling of skipped directories, malformed YAML and cache keys hardly shows in the facts.
 */
#include "internal/extractors/ansibleextractor/ansible.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/base/golden_test.h"
#include "internal/base/temp_tree_test.h"
#include "internal/facts/testing.h"

namespace tarvo::ansibleextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kAnsTestdata = TARVO_TESTDATA;

// Each fact as "kind name" followed by its relations, " kind>target".
std::vector<std::string> ansTestShape(const plugin::FactList& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    std::string line = std::string(f.kind) + " " + std::string(f.name);
    // Relations keep the fact's own order and their repeats, so a play that names a role twice
    // shows its target twice. Properties are left out; a test that needs one looks it up on the
    // fact.
    for (const facts::Relation& r : f.Rels()) line += " " + std::string(r.kind) + ">" + std::string(r.target);
    out.push_back(std::move(line));
  }
  return out;
}

// The file list is passed empty because the extractor walks the root itself. A failed extraction
// is recorded here and turned into an empty list, so the caller's comparison still runs without
// touching a missing value.
std::vector<std::string> ansTestExtract(const std::string& root) {
  Extractor x;
  auto facts = x.Extract(base::Context(), root, {});
  EXPECT_TRUE(facts.ok());
  return facts.ok() ? ansTestShape(*facts) : std::vector<std::string>{};
}

TEST(AnsibleDetect, RolesSegmentOrConfigFile) {
  Extractor x;
  // The decision rests on the paths alone, so the root can be empty. "roles" has to be a whole
  // path segment: "myroles/" and "roles.yml" do not count, nor does a config name with a further
  // suffix.
  EXPECT_TRUE(*x.DetectFiles("", {"deploy/roles/web/tasks/main.yml"}));
  EXPECT_TRUE(*x.DetectFiles("", {"ops/ansible.cfg"}));
  EXPECT_FALSE(*x.DetectFiles("", {"myroles/web.yml", "roles.yml", "docs/ansible.cfg.bak"}));
}

TEST(AnsibleWalk, KeepsYamlAndTemplatesOutsideSkippedDirectories) {
  // Only the suffix and the directory decide here, as the files are empty. "t.J2" is there to show
  // that the suffix is matched with its case.
  const auto root_tree = base::TempTree("ans-walk", {{"b.yml", ""},
                                                     {"a/x.yaml", ""},
                                                     {"a/t.j2", ""},
                                                     {"a/t.J2", ""},
                                                     {"a/notes.txt", ""},
                                                     {".hidden/x.yml", ""},
                                                     {"dist/x.yml", ""},
                                                     {"coverage/x.yml", ""},
                                                     {"log/x.yml", ""}});
  const std::string& root = root_tree.path();
  // The untidy "/./" at the end of the root must not leak into the results, which stay relative.
  // Bytewise order puts "a/t.j2" before "a/x.yaml", and both before "b.yml".
  EXPECT_THAT(walkAnsibleFiles(root + "/./"), ElementsAre("a/t.j2", "a/x.yaml", "b.yml"));
  // The skip list is about directories inside the repository, not the
  // checkout's own place.
  const auto outer_tree = base::TempTree("ans-outer", {{"build/site.yml", ""}});
  const std::string inBuild = outer_tree.At("build");
  EXPECT_THAT(walkAnsibleFiles(inBuild), ElementsAre("site.yml"));
}

TEST(AnsibleTasks, OnlyListsOfWellShapedTasksGiveNames) {
  struct Case {
    const char* name;
    const char* yaml;
    std::vector<std::string> want;
  };
  // A null entry or a task without a role key is passed over, and so is a name that is empty or
  // not text. A scalar where a mapping belongs is different: it discards the whole file, even the
  // name "a" already seen before it.
  const Case cases[] = {
      {"both keys in order",
       "- include_role: {name: a}\n  import_role: {name: b}\n- import_role: {name: a}\n- ~\n- debug: x\n",
       {"a", "b", "a"}},
      {"non-text and empty names", "- include_role: {name: 3}\n- include_role: {name: ''}\n- include_role: {name: c}\n",
       {"c"}},
      {"top level mapping", "include_role:\n  name: a\n", {}},
      {"scalar include_role fails the file", "- include_role: {name: a}\n- include_role: b\n", {}},
      {"scalar entry fails the file", "- include_role: {name: a}\n- just text\n", {}},
      {"not yaml", "- include_role: {name: a\n", {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    const auto root_tree = base::TempTree("ans-tasks", {{"main.yml", c.yaml}});
    const std::string& root = root_tree.path();
    EXPECT_EQ(roleRefsInTasks(root, "main.yml"), c.want) << c.name;
  }
  const auto empty_tree = base::TempTree("ans-tasks", {});
  EXPECT_THAT(roleRefsInTasks(empty_tree.path(), "missing.yml"), IsEmpty());
}

// A task file nested 10,000 levels deep, and one whose aliases stand for a
// huge tree, are read without overflowing the stack or walking the tree.
TEST(AnsibleTasks, DeepAndAliasedDocumentsStayBounded) {
  const std::string deep = "- include_role: {name: a}\n- vars: " + std::string(10000, '[') + std::string(10000, ']') + "\n";
  std::string bomb = "- include_role: {name: a}\n  vars:\n    a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  // Each level lists the one before it ten times. a0 has 10 leaves and a1 stands for 100, so a8
  // stands for 10 to the power of 9, from a file of only a few hundred bytes.
  for (int i = 1; i < 9; ++i) {
    const std::string prev = "*a" + std::to_string(i - 1);
    bomb += "    a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + prev + ", " + prev + ", " + prev + ", " +
            prev + ", " + prev + ", " + prev + ", " + prev + ", " + prev + ", " + prev + ", " + prev + "]\n";
  }
  const auto root_tree = base::TempTree("ans-bounds", {{"deep.yml", deep}, {"bomb.yml", bomb}});
  const std::string& root = root_tree.path();
  const std::vector<std::string> deepNames = roleRefsInTasks(root, "deep.yml");
  // Too deep to be parsed at all: the file gives nothing.
  EXPECT_THAT(deepNames, IsEmpty());
  // The aliases sit under "vars", which holds no role name, so the include beside them must be
  // found without expanding them.
  EXPECT_THAT(roleRefsInTasks(root, "bomb.yml"), ElementsAre("a"));
}

TEST(AnsibleRoles, IndexDependenciesAndTemplates) {
  const auto root_tree = base::TempTree(
      "ans-roles", {
                       // "xroles/" is not a roles directory, even with a later "roles" segment.
                       {"xroles/a/roles/b/tasks/main.yml", "- include_role: {name: web}\n"},
                       // Two roles "db": the later path wins, the other yields nothing.
                       {"a/roles/db/tasks/main.yml", "- include_role: {name: web}\n"},
                       {"b/roles/db/tasks/main.yml", "- include_role: {name: web}\n- include_role: {name: web}\n"},
                       {"b/roles/db/templates/x.j2", ""},
                       {"a/roles/db/templates/y.j2", ""},
                       // A role nested in a role belongs to the outer one.
                       {"roles/web/roles/inner/tasks/main.yml", "- include_role: {name: db}\n"},
                       {"roles/web/meta/main.yml", "- include_role: {name: db}\n"},
                       {"roles/web/tasks/self.yml", "- include_role: {name: web}\n"},
                   });
  const std::string& root = root_tree.path();
  // Roles come in path order, each as a module followed by its symbol. The role db includes web
  // twice but gets one relation, and web's include of itself gives none. The trees "xroles/" and
  // "a/roles/db" leave no fact at all.
  EXPECT_THAT(ansTestExtract(root),
              ElementsAre("module b/roles/db", "symbol b/roles/db.db declares>b/roles/db depends_on>roles/web.web",
                          "module roles/web", "symbol roles/web.web declares>roles/web depends_on>b/roles/db.db"));
  Extractor x;
  auto facts = x.Extract(base::Context(), root, {});
  ASSERT_TRUE(facts.ok());
  // The size is asserted first because the next lines index into the list.
  ASSERT_EQ(facts->size(), 4u);
  // Only x.j2 counts: y.j2 belongs to the "db" that lost to the later path. A role with no
  // templates, like web, has no template_count property rather than a zero.
  EXPECT_EQ((*facts)[1].PropAny("template_count"), base::Value(1));
  EXPECT_EQ((*facts)[3].Prop("template_count"), nullptr);
}

TEST(AnsiblePlays, NamesReferencesAndFilesThatAreNoPlaybooks) {
  const auto root_tree = base::TempTree(
      "ans-plays", {
                       {"roles/web/tasks/main.yml", ""},
                       {"site.yml", "- hosts: all\n  roles: [web, {role: web}, {role: 7}, missing, '', 5]\n"
                                    "- import_playbook: other.yml\n- name: ''\n  hosts: ~\n"},
                       {"ops/deploy.yaml", "- name: Deploy\n  hosts: ''\n- hosts: [a, b]\n  roles: ~\n"},
                       {"ops/bad.yml", "- hosts: all\n  roles: web\n"},
                       {"ops/map.yml", "hosts: all\n"},
                       {"myroles/site.yml", "- hosts: all\n"},
                   });
  const std::string& root = root_tree.path();
  // Plays follow the roles, in file order. In site.yml, "web" and "{role: web}" each give a
  // relation, while 7, "missing", the empty text and 5 give none. An unnamed play takes its file's
  // stem, as "ops.deploy" does, and an empty hosts text still makes "ops.Deploy" a play. A scalar
  // "roles", a top-level mapping and the file under "myroles/" yield nothing.
  EXPECT_THAT(ansTestExtract(root),
              ElementsAre("module roles/web", "symbol roles/web.web declares>roles/web", "symbol ops.Deploy declares>ops",
                          "symbol ops.deploy declares>ops",
                          "symbol site depends_on>roles/web.web depends_on>roles/web.web"));
}

// A document is parsed only when it can hold the key a fact needs; a key
// spelled by escapes, or written in UTF-16, still counts.
TEST(AnsiblePlays, KeysSpelledWithoutTheirWordStillCount) {
  // The two bytes are the little-endian UTF-16 mark. The text is plain ASCII, so each character
  // becomes itself followed by a zero byte.
  std::string utf16 = "\xff\xfe";
  for (char c : std::string("- hosts: all\n  roles: [web]\n")) {
    utf16.push_back(c);
    utf16.push_back('\0');
  }
  const auto root_tree = base::TempTree(
      "ans-spelled", {
                         {"roles/web/tasks/main.yml", "- \"include\\x5frole\": {name: db}\n"},
                         {"roles/db/tasks/main.yml", "- import_role: {name: web}\n"},
                         {"escaped.yml", "- name: Esc\n  \"h\\x6fsts\": all\n"},
                         {"joined.yml", "- name: Joined\n  ? \"ho\\\n    sts\"\n  : all\n"},
                         {"unicode.yml", "- name: Uni\n  \"\\u0068osts\": all\n"},
                         {"other-escapes.yml", "- name: \"Tab\\tbed\\n\"\n  roles: [web]\n"},
                         {"wide.yml", utf16},
                         {"nohosts.yml", "- name: Skip\n  roles: [web]\n"},
                     });
  EXPECT_THAT(ansTestExtract(root_tree.path()),
              ElementsAre("module roles/db", "symbol roles/db.db declares>roles/db depends_on>roles/web.web",
                          "module roles/web", "symbol roles/web.web declares>roles/web depends_on>roles/db.db",
                          "symbol Esc", "symbol Joined", "symbol Uni", "symbol wide depends_on>roles/web.web"));
}

// The cache key covers what an extraction reads: every walked name, and the
// bytes of the task files and playbooks it decodes, but no other bytes.
TEST(AnsibleInputs, DigestFollowsWhatExtractionReads) {
  const std::vector<std::pair<std::string, std::string>> base_files = {
      {"roles/web/tasks/main.yml", "- include_role: {name: db}\n"},
      {"roles/web/defaults/main.yml", "port: 80\n"},
      {"roles/web/templates/a.j2", "x"},
      {"site.yml", "- hosts: all\n"},
      {"dist/site.yml", "- hosts: all\n"},
  };
  struct Case {
    const char* name;
    std::string file, content;
    bool changes;
  };
  // The template cases show the split between names and bytes: adding b.j2 changes the digest
  // because its path is walked, while new content in a.j2 does not. The file notes.txt is not
  // walked, so not even its name counts.
  const Case cases[] = {
      {"a task file's bytes", "roles/web/tasks/main.yml", "- include_role: {name: web}\n", true},
      {"a playbook's bytes", "site.yml", "- hosts: web\n", true},
      {"a new template", "roles/web/templates/b.j2", "", true},
      {"a role file that is not read", "roles/web/defaults/main.yml", "port: 81\n", false},
      {"a template's bytes", "roles/web/templates/a.j2", "y", false},
      {"a file in a skipped directory", "dist/site.yml", "- hosts: web\n", false},
      {"a file of another kind", "notes.txt", "x", false},
  };
  Extractor x;
  const auto base_tree = base::TempTree("ans-digest", base_files);
  const auto before = x.InputDigest(base_tree.path());
  ASSERT_TRUE(before.ok());
  // The same tree must give the same digest twice, or the comparisons below would prove nothing.
  EXPECT_EQ(*x.InputDigest(base_tree.path()), *before);
  for (const Case& c : cases) {
    auto files = base_files;
    // The old entry is removed before the new one is added, so a case replaces a file instead of
    // listing it twice. For a path not in the base set nothing is erased and the file is simply
    // new.
    std::erase_if(files, [&](const auto& f) { return f.first == c.file; });
    files.emplace_back(c.file, c.content);
    const auto tree = base::TempTree("ans-digest", files);
    const auto after = x.InputDigest(tree.path());
    ASSERT_TRUE(after.ok()) << c.name;
    EXPECT_EQ(*after != *before, c.changes) << c.name;
  }
}

TEST(AnsibleGolden, SiteFixture) {
  const std::string root = kAnsTestdata + "/site";
  Extractor x;
  // Detect is run on the real directory here, unlike the path-only checks above.
  ASSERT_TRUE(*x.Detect(root));
  auto facts = x.Extract(base::Context(), root, {});
  ASSERT_TRUE(facts.ok());
  const std::string got = facts::testing::FactLines(*facts);
  base::testing::ExpectGoldenFile(root + "/expected.jsonl", got);
  // This pins one role dependency by hand, so it is still checked if the golden file is rewritten.
  EXPECT_THAT(ansTestShape(*facts),
              ::testing::Contains("symbol roles/web.web declares>roles/web depends_on>roles/db.db"));
}

}  // namespace
}  // namespace tarvo::ansibleextractor
