// Cargo.toml headers and values, and the reader over small trees with and
// without a Cargo.lock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/engine/testutil.h"
#include "internal/extractors/manifestextractor/cargo.h"
#include "internal/extractors/manifestextractor/manifest.h"

namespace tarvo::manifestextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// name constraint resolved dev, one text per entry.
std::vector<std::string> cargoTRows(const DepList& deps) {
  // Flattens each entry into one string, so a failed match shows all compared fields at once. An
  // empty constraint or version still prints its brackets, as in "shared [] []".
  std::vector<std::string> out;
  for (const pkgDep& d : deps) {
    EXPECT_EQ(d.Ecosystem, "cargo");
    out.push_back(d.Name + " [" + d.Constraint + "] [" + d.Resolved + "]" + (d.Dev ? " dev" : ""));
  }
  return out;
}

// Checks kind, name and dev together, since cargoDepSection leaves name empty and dev false unless
// a branch sets them.
TEST(CargoDepSection, ClassifiesHeaders) {
  struct Case {
    const char* header;
    CargoSection::Kind kind;
    const char* name;
    bool dev;
  };
  // The two quoted target headers have dots or other quotes inside their quotes; splitting there
  // would break the path apart. The quoted dependency name shows that quotes are kept in the name.
  const Case cases[] = {
      {"[dependencies]", CargoSection::kTable, "", false},
      {"[dev-dependencies]", CargoSection::kTable, "", true},
      {"[build-dependencies]", CargoSection::kTable, "", true},
      {"[workspace.dependencies]", CargoSection::kTable, "", false},
      {"[target.'cfg(target_os = \"linux\")'.dependencies]", CargoSection::kTable, "", false},
      {"[target.\"x86_64.pc\".dev-dependencies]", CargoSection::kTable, "", true},
      {"[dependencies.serde]", CargoSection::kSingle, "serde", false},
      {"[dev-dependencies.tempfile]", CargoSection::kSingle, "tempfile", true},
      {"[target.x.dependencies.winapi]", CargoSection::kSingle, "winapi", false},
      {"[dependencies.\"quoted.name\"]", CargoSection::kSingle, "\"quoted.name\"", false},
      // The last dependency key decides; more than one part after it is nothing.
      {"[dependencies.serde.features]", CargoSection::kNone, "", false},
      {"[dev-dependencies.x.dependencies]", CargoSection::kTable, "", false},
      {"[package]", CargoSection::kNone, "", false},
      {"[[bin]]", CargoSection::kNone, "", false},
  };
  for (const Case& c : cases) {
    CargoSection s = cargoDepSection(c.header);
    // The header is streamed into the failure message, because the loop would otherwise not tell
    // which case failed.
    EXPECT_EQ(s.kind, c.kind) << c.header;
    EXPECT_EQ(s.name, c.name) << c.header;
    EXPECT_EQ(s.dev, c.dev) << c.header;
  }
}

TEST(CargoTOMLPath, SplitsAtDotsOutsideQuotes) {
  EXPECT_THAT(splitTOMLPath("target.'cfg(a.b)'.dependencies"),
              ElementsAre("target", "'cfg(a.b)'", "dependencies"));
  // The path ends in a dot and a space, so the last part is trimmed down to an empty string and
  // still counted.
  EXPECT_THAT(splitTOMLPath(" a . \"b.c\" . "), ElementsAre("a", "\"b.c\"", ""));
  // Even an empty path gives one part, which is what the code after the loop in splitTOMLPath
  // adds.
  EXPECT_THAT(splitTOMLPath(""), ElementsAre(""));
}

TEST(CargoTOMLVersion, ReadsStringsAndInlineTables) {
  struct Case {
    const char* value;
    const char* want;
  };
  // The cases cover three ways through tomlVersion: quoted strings that end at their own quote
  // character, bare or unclosed text handed to unquote, and inline tables, where a missing version
  // gives an empty constraint.
  const Case cases[] = {
      {" \"1.0\"", "1.0"},
      {"'=2.1.3'", "=2.1.3"},
      {"1.2", "1.2"},
      // A comment after the closing quote is not part of the requirement.
      {"\"1.0\" # note", "1.0"},
      {"'0.3' # pinned \"for now\"", "0.3"},
      {"\"1.0", "\"1.0"},
      {"{ version = \"1.0\", features = [\"derive\"] }", "1.0"},
      {"{ features = [\"x\"], version = \"0.5\" } # c", "0.5"},
      {"{ path = \"../core\" }", ""},
      {"{ git = \"https://example.com/x.git\", branch = \"main\" }", ""},
      {"{ workspace = true }", ""},
      {"{ version = '1.0' }", ""},
      {"{ version = \"1.0", "1.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(tomlVersion(c.value), c.want) << c.value;
}

TEST(CargoLock, FirstVersionOfAPackageWins) {
  // The input packs four cases: a top-level version before any package, syn listed twice, a
  // package without a name, and a block with CRLF line ends.
  auto got = cargoLock(
      "version = 3\n\n[[package]]\nname = \"syn\"\nversion = \"1.0.109\"\n\n"
      "[[package]]\nname = \"syn\"\nversion = \"2.0.48\"\n\n"
      "[[package]]\nversion = \"9.9\"\n\n"
      "[[package]]\r\nname = \"libc\"\r\nversion = \"0.2.150\"\r\n");
  ASSERT_TRUE(got.has_value());
  // Comparing the whole map also proves that 9.9 was not filed under syn and that 3 was not taken
  // for a package version.
  EXPECT_EQ(*got, (VersionMap{{"libc", "0.2.150"}, {"syn", "1.0.109"}}));
}

// Besides real entries it holds lines that must yield nothing: the name and version of [package],
// a commented-out dependency, and the key under [dependencies.serde_json.features].
constexpr const char* kCargoTToml = R"([package]
name = "app"
version = "0.1.0"

[dependencies]
serde = { version = "1.0", features = ["derive"] }
anyhow = "1.0" # keep in step with the workspace
# commented = "9"
local = { path = "../local" }
shared = { workspace = true }

[dependencies.tokio]
features = ["full"]
version = "1.35"

[dependencies.serde_json.features]
ignored = "1"

[dev-dependencies]
tempfile = "3"

[build-dependencies]
cc = "1.0"

[target.'cfg(target_os = "linux")'.dependencies]
nix = "0.27"

[dev-dependencies.proptest]
version = "1.4" # at the end of the file
)";

TEST(CargoReader, ReadsEveryDependencyTableInLineOrder) {
  engine::testing::TempDir dir;
  // The manifest sits two directories below the lock, so the versions are found only if the search
  // climbs from crates/app through crates to the root.
  dir.Write("crates/app/Cargo.toml", kCargoTToml);
  dir.Write("Cargo.lock",
            "[[package]]\nname = \"serde\"\nversion = \"1.0.195\"\n\n"
            "[[package]]\nname = \"local\"\nversion = \"0.1.0\"\n\n"
            "[[package]]\nname = \"tokio\"\nversion = \"1.35.1\"\n");
  readCtx ctx(dir.path());
  DepList got = readCargoToml(ctx, "crates/app/Cargo.toml");
  // The rows follow the manifest's lines. local has no constraint but is resolved through the
  // lock, shared has neither, and tokio's version is read although features comes first. proptest
  // comes last and depends on the flush after the loop.
  EXPECT_THAT(cargoTRows(got), ElementsAre("serde [1.0] [1.0.195]", "anyhow [1.0] []", "local [] [0.1.0]",
                                           "shared [] []", "tokio [1.35] [1.35.1]", "tempfile [3] [] dev",
                                           "cc [1.0] [] dev", "nix [0.27] []", "proptest [1.4] [] dev"));
  for (const pkgDep& d : got) EXPECT_EQ(d.Manifest, "crates/app/Cargo.toml");
}

TEST(CargoReader, MissingManifestOrLockYieldsWhatIsThere) {
  engine::testing::TempDir dir;
  dir.Write("Cargo.toml", "[dependencies]\nrand = \"0.8\"\n");
  readCtx ctx(dir.path());
  // Without a lock the entry is still reported, with its constraint and an empty resolved version.
  EXPECT_THAT(cargoTRows(readCargoToml(ctx, "Cargo.toml")), ElementsAre("rand [0.8] []"));
  // An unreadable manifest reads as empty text, which holds no header and so gives no entries
  // instead of an error.
  EXPECT_THAT(readCargoToml(ctx, "absent/Cargo.toml"), IsEmpty());
}

// Through the whole extractor: dev dependencies come out as dev facts, and a
// Cargo.lock pins what it resolves.
TEST(CargoReader, DevDependenciesBecomeDevFacts) {
  engine::testing::TempDir dir;
  dir.Write("Cargo.toml", "[dependencies]\nlog = \"0.4\"\n\n[dev-dependencies]\ncriterion = \"^0.5\"\n");
  dir.Write("Cargo.lock", "[[package]]\nname = \"log\"\nversion = \"0.4.20\"\n");
  ManifestExtractor ex;
  // The file list is left empty on purpose of the call's shape: Extract walks the root itself and
  // does not use that argument.
  auto got = ex.Extract(base::Context(), dir.path(), {});
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(got->size(), 2u);
  // Indexing relies on factsFor keeping the order in which packages are first seen, here the line
  // order of the one manifest.
  const facts::Fact& log = (*got)[0];
  const facts::Fact& crit = (*got)[1];
  EXPECT_EQ(log.name, "pkg:cargo/log");
  EXPECT_EQ(log.PropString("resolved_version"), "0.4.20");
  // The constraint is 0.4, but the version from the lock is already enough for pinned to be true.
  EXPECT_TRUE(log.PropBool("pinned"));
  EXPECT_FALSE(log.PropBool("dev"));
  EXPECT_EQ(crit.name, "pkg:cargo/criterion");
  EXPECT_TRUE(crit.PropBool("dev"));
  // The property must be present and false, not absent: props leaves it out only when an unread
  // lock is recorded, and here there is no such lock.
  ASSERT_NE(crit.Prop("pinned"), nullptr);
  EXPECT_FALSE(crit.PropBool("pinned"));
}

}  // namespace
}  // namespace tarvo::manifestextractor
