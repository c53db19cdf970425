/*
 * Runs the explain command through the runner on a scratch copy of the layered fixture, and calls
 * the two text renderers directly on explanations built by hand. The command tests share one setup
 * that copies the repository, generates a real snapshot and pins its generation time; each run
 * then clears the output streams, so text needed later has to be saved first. Whole layouts are
 * compared with golden files, while substring and JSON checks pin single rules. Several tests
 * change the copy after generation, to show what is read from the snapshot and what from the
 * working tree.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "internal/base/golden_test.h"
#include "internal/base/json_reader.h"
#include "internal/engine/testutil.h"
#include "pkg/command/constraints_common.h"
#include "pkg/command/constraints_fixture_test.h"

namespace tarvo::command {
namespace {

namespace ec = explainers::constraints;
using engine::testing::Slurp;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::string explainGolden(const std::string& name) { return std::string(TARVO_TESTDATA) + "/constraints/" + name; }

// Steps into a parsed JSON document; null when the step does not exist.
const base::Value* jsonKey(const base::Value* v, std::string_view key) {
  // Accepts null and values that are not maps, so lookups can be nested without a check at each
  // step; a missing step travels outward as null.
  return v != nullptr && v->as_map() != nullptr ? v->as_map()->find(key) : nullptr;
}
const base::Value* jsonAt(const base::Value* v, size_t i) {
  // The index is checked against the size, so asking for element 0 of an empty list gives null and
  // no out-of-range access.
  return v != nullptr && v->as_list() != nullptr && i < v->as_list()->size() ? &(*v->as_list())[i] : nullptr;
}
std::string jsonText(const base::Value* v) {
  // A missing value and one that is not a string both read as "<absent>", so a wrong path shows up
  // as a failed comparison and not as a crash.
  return v != nullptr && v->as_string() != nullptr ? std::string(v->as_string()->view()) : "<absent>";
}

// The layered fixture with its snapshot, whose generation time is fixed so
// that the origin line can be compared.
class ConstraintsExplainTest : public testing::ConstraintsFixture {
 protected:
  // The order matters: the copy must exist before the snapshot is generated, and the metadata file
  // exists only after that.
  void SetUp() override {
    repo_ = copyFixture();
    generate(repo_);
    const std::string meta_path = repo_ + "/.tarvo/snapshot.meta.json";
    std::string meta = Slurp(meta_path);
    const size_t key = meta.find("\"generated_at\": \"");
    ASSERT_NE(key, std::string::npos);
    // 17 is the length of the searched text, both quotes around the key, the colon, the blank and
    // the opening quote included, so from is the first character of the time. The replacement runs
    // up to the closing quote and works for a time of any length.
    const size_t from = key + 17;
    meta.replace(from, meta.find('"', from) - from, "2024-06-15T10:00:00Z");
    // The same file as meta_path, named relative to the scratch directory that holds the copy.
    t_.Write("layered-ts/.tarvo/snapshot.meta.json", meta);
  }

  // Goes through the constraints dispatcher, so the subcommand word is covered too. Flags must
  // come first in args, as on a real command line.
  int explain(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"explain"};
    all.insert(all.end(), args.begin(), args.end());
    return constraints(all);
  }

  // Absolute path of the copy, passed as the second word so that the tests do not depend on the
  // working directory.
  std::string repo_;
};

TEST_F(ConstraintsExplainTest, FileLayoutNamesFactsComponentsEdgesAndRadius) {
  EXPECT_EQ(explain({"app/models/user.ts", repo_}), 0) << err_;
  base::testing::ExpectGoldenFile(explainGolden("explain-file.txt"), out_);
  EXPECT_THAT(out_, StartsWith("app/models/user.ts\n  read from: the snapshot generated 2024-06-15T10:00:00Z\n\n"));
  EXPECT_THAT(out_, HasSubstr("\n  components:\n    models: match app/models/** (declared in tarvo-intent.yaml)\n"));
  EXPECT_THAT(out_, HasSubstr("\n  if app/models/user.ts left every part ("));

  // An absolute subject inside the repository is the same file.
  const std::string text = out_;
  // The first output had to be copied because this call clears out_. Equal text shows that the
  // absolute path was reduced to the relative one before the lookup, as the heading prints the
  // subject.
  EXPECT_EQ(explain({repo_ + "/app/models/user.ts", repo_}), 0) << err_;
  EXPECT_EQ(out_, text);

  EXPECT_EQ(explain({"--no-radius", "app/models/user.ts", repo_}), 0);
  EXPECT_THAT(out_, Not(HasSubstr("left every part")));
}

TEST_F(ConstraintsExplainTest, JSONCarriesTheSameExplanation) {
  EXPECT_EQ(explain({"--json", "app/models/user.ts", repo_}), 0) << err_;
  EXPECT_THAT(out_, StartsWith("{\n  \"file\": \"app/models/user.ts\",\n  \"origin\": {\n"));
  EXPECT_THAT(out_, EndsWith("}\n"));
  auto doc = base::parse_json(out_);
  ASSERT_TRUE(doc.ok()) << out_;
  EXPECT_EQ(jsonText(jsonKey(jsonKey(&*doc, "origin"), "generated_at")), "2024-06-15T10:00:00Z");
  // The copy has no git data, and an empty commit is left out of the JSON instead of being written
  // as an empty string.
  EXPECT_EQ(jsonKey(jsonKey(&*doc, "origin"), "commit"), nullptr);
  EXPECT_EQ(jsonText(jsonKey(jsonAt(jsonKey(&*doc, "memberships"), 0), "component")), "models");
  ASSERT_NE(jsonKey(&*doc, "radius"), nullptr);
  EXPECT_EQ(jsonText(jsonAt(jsonKey(jsonKey(&*doc, "radius"), "files"), 0)), "app/models/user.ts");

  EXPECT_EQ(explain({"--json", "--no-radius", "app/models/user.ts", repo_}), 0);
  auto bare = base::parse_json(out_);
  ASSERT_TRUE(bare.ok());
  // With --no-radius the key itself is absent, so readers can tell "not computed" from a radius
  // that found nothing.
  EXPECT_EQ(jsonKey(&*bare, "radius"), nullptr);
}

// A part name is a part unless a file (not a directory) of that name
// exists in the repository.
TEST_F(ConstraintsExplainTest, PartLayoutUnlessAFileHasTheName) {
  EXPECT_EQ(explain({"lib", repo_}), 0) << err_;  // lib/ is a directory too
  EXPECT_THAT(out_, StartsWith("part lib: match lib/** (declared in tarvo/constraints/services.yaml)\n"));
  EXPECT_EQ(explain({"models", repo_}), 0) << err_;
  base::testing::ExpectGoldenFile(explainGolden("explain-part.txt"), out_);

  EXPECT_EQ(explain({"--json", "models", repo_}), 0);
  auto doc = base::parse_json(out_);
  ASSERT_TRUE(doc.ok()) << out_;
  EXPECT_EQ(jsonText(jsonKey(&*doc, "part")), "models");
  EXPECT_EQ(jsonText(jsonKey(jsonAt(jsonKey(&*doc, "laws"), 0), "rule")), "models-stay-below-controllers");

  // A plain file named like the part switches the answer to the file layout. The snapshot predates
  // it and holds no fact for it, hence the short text. This step comes last because it changes
  // what "models" means in this copy.
  t_.Write("layered-ts/models", "not code\n");
  EXPECT_EQ(explain({"models", repo_}), 0);
  EXPECT_EQ(out_, "models\n  read from: the snapshot generated 2024-06-15T10:00:00Z\n\n"
                  "  no measured fact lives in this file\n");
}

// The declaration is removed after the snapshot was generated with it. Finding no component
// therefore shows that intent comes from the working tree and that any intent facts in the
// snapshot are ignored, while measured facts still come from it.
TEST_F(ConstraintsExplainTest, RepositoryWithoutDeclarationStillExplainsTheFile) {
  std::filesystem::remove(repo_ + "/tarvo-intent.yaml");
  std::filesystem::remove_all(repo_ + "/tarvo");
  EXPECT_EQ(explain({"app/models/user.ts", repo_}), 0) << err_;
  EXPECT_THAT(out_, HasSubstr("\n  components: none; no declared selector admits a fact in this file\n"));
  EXPECT_THAT(out_, HasSubstr("\n  measured facts:\n    symbol app/models.User\n"));
}

TEST_F(ConstraintsExplainTest, FailuresExitTwo) {
  EXPECT_EQ(explain({}), 2);
  base::testing::ExpectGoldenFile(explainGolden("explain-usage.txt"), err_);
  // Saved because the later cases expect this same text, alone or after one line naming the
  // problem.
  const std::string usage = err_;
  EXPECT_EQ(explain({"--bogus", "x"}), 2);
  EXPECT_EQ(err_, "flag provided but not defined: -bogus\n" + usage);
  // Help prints the same text to the error stream but counts as success.
  EXPECT_EQ(explain({"-h"}), 0);
  EXPECT_EQ(err_, usage);

  // A flag after the subject is refused, never taken for the repository.
  EXPECT_EQ(explain({"models", "--json"}), 2);
  EXPECT_EQ(err_, "flags go before the path; \"--json\" came after it\n" + usage);

  t_.Write("layered-ts/tarvo/constraints/bad.yaml",
           "rules:\n  - id: loose\n    forbid: models\n    to: nowhere\n    because: x\n");
  EXPECT_EQ(explain({"models", repo_}), 2);
  EXPECT_THAT(scrub(err_), StartsWith("constraints explain: DIR/layered-ts/tarvo-intent.yaml: invalid intent "
                                      "declaration: tarvo/constraints/bad.yaml: rules[0] (loose): "));
  // The declaration is loaded before anything is rendered, so a broken one leaves the standard
  // output empty.
  EXPECT_EQ(out_, "");
}

TEST(RenderExplanation, OriginLineByWhatTheSnapshotRecorded) {
  struct Case {
    std::optional<ec::Origin> origin;
    std::string want;
  } cases[] = {
      {std::nullopt, "a.ts\n\n"},
      {ec::Origin{}, "a.ts\n  read from: the current snapshot (no receipt)\n\n"},
      {ec::Origin{"", false, "2024-06-15T10:00:00Z"},
       "a.ts\n  read from: the snapshot generated 2024-06-15T10:00:00Z\n\n"},
      {ec::Origin{"0123456789abcdef0123456789abcdef01234567", true, "T"},
       "a.ts\n  read from: the snapshot at 0123456789ab with uncommitted changes, generated T\n\n"},
      {ec::Origin{"0123456789abcdef0123456789abcdef01234567", false, "T"},
       "a.ts\n  read from: the snapshot at 0123456789ab, generated T\n\n"},
  };
  // The file has no facts, so the text ends right after the origin block and the cases differ only
  // in that line.
  for (const Case& c : cases) {
    ec::FileExplanation x;
    x.file = "a.ts";
    x.origin = c.origin;
    EXPECT_EQ(RenderFileExplanation(x), c.want + "  no measured fact lives in this file\n");
  }
}

// Every block of both layouts, with names wider than their columns and
// non-ASCII names that pad by characters.
TEST(RenderExplanation, EveryBlockOfBothLayouts) {
  ec::FileExplanation file;
  file.file = "app/models/user.ts";
  file.facts = {"symbol User"};
  file.memberships = {{"models", "match app/models/**", "tarvo-intent.yaml", {"User"}}};
  file.outgoing = {{"User", "imports", "lib/db", 12345}, {"User", "calls", "query", 7}};
  // "contrôleurs" is 11 characters but 12 bytes in UTF-8, so padding to 24 must add 13 blanks;
  // counting bytes would add 12 and shift the count. The second group overflows the kind,
  // component and count columns at once.
  file.incoming = {{"calls", "contrôleurs", 3, {"a", "b"}},
                   {"a-very-long-edge-kind", "a-component-name-wider-than-24", 1234567, {"c"}}};
  ec::BlastRadius radius;
  radius.Files = {"app/models/user.ts"};
  radius.RulesRun = 2;
  // Vanish is left empty on purpose of coverage: one radius then shows both a filled list and the
  // "nothing" line.
  radius.Appear = {{"r1", "Constraint r1 violated: User", "Models stay down.", "move User", {}}};
  radius.NotComputed = {{"r2", "rule failed"}};
  file.radius = radius;

  ec::PartExplanation part;
  part.part = "models";
  part.selector = "match app/models/**";
  part.source = "tarvo-intent.yaml";
  part.files = {{"app/models/user.ts", {"User", "User.name"}}};
  part.public_face = {"User"};
  part.fan_in = {{"contrôleurs", 4}};
  // The empty reason still produces its because line, and fan_out is left unset to show the "none"
  // form beside a filled fan_in.
  part.laws = {{"r1", "strict", "models must not reach controllers via imports", ""}};

  base::testing::ExpectGoldenFile(explainGolden("render-layouts.txt"),
                                  RenderFileExplanation(file) + "----\n" + RenderPartExplanation(part) + "----\n" +
                                      RenderPartExplanation(ec::PartExplanation{"empty", std::nullopt, "", "x.yaml"}));
}

}  // namespace
}  // namespace tarvo::command
