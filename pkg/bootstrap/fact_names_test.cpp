// No name a fact carries (a symbol, a module, a route, any fact's name)
// holds a line feed, a tab or another control character: a reader that
// would write one has lost its place in the source. Checked over a run of
// every plug-in, as `--generate` runs them, on each fixture repository the
// extractors and the program's end-to-end tests read, and on clones of the
// bench corpora where TARVO_CORPORA names a directory holding them
// (`scripts/check-fact-names` lays them out and runs this test).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/format.h"
#include "internal/engine/testutil.h"
#include "pkg/bootstrap/engine.h"
#include "pkg/bootstrap/testutil.h"

namespace tarvo::bootstrap {
namespace {

namespace fs = std::filesystem;

// Whether the text holds a C0 control character (line feeds and tabs
// among them), DEL or a C1 control character (U+0080 to U+009F).
bool holdsControlCharacter(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return true;
    if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
      return true;
    }
  }
  return false;
}

// A client's call whose URL is a template with a conditional in a
// placeholder (`${id ? `/${id}` : ""}`) keeps the placeholder's text,
// line breaks and all, until the reader of served paths resolves it.
bool toleratedClientPlaceholder(const facts::Fact& f) {
  const std::string_view name = f.name.view();
  const size_t open = name.find("${");
  return f.kind == "route" && open != std::string_view::npos && name.find('?', open) != std::string_view::npos;
}

// One line per fact whose name holds a control character: where it was
// read and the name, escaped.
std::vector<std::string> namesWithControlCharacters(const facts::Store& store) {
  std::vector<std::string> out;
  for (const facts::Fact& f : store.All()) {
    if (!holdsControlCharacter(f.name.view()) || toleratedClientPlaceholder(f)) continue;
    out.push_back(std::string(f.file.view()) + ":" + std::to_string(f.line) + ": " + std::string(f.kind.view()) +
                  " " + base::printable_text(f.name.view()));
  }
  return out;
}

// The facts of a run of every plug-in over the repository, the extractor
// cache left unsaved (the home directory is the test's own) and nothing
// written into the repository.
std::vector<std::string> faultsOfRun(const std::string& repo, const std::string& home) {
  testing::ScopedHome scoped(home);
  auto cfg = std::make_shared<config::Config>(config::Default());
  cfg->repo = repo;
  auto e = NewEngineFromConfig(cfg);
  if (!e.ok()) return {"engine: " + e.error().message()};
  (*e)->SetPersistCache(false);
  ::testing::internal::CaptureStderr();
  auto snap = (*e)->GenerateSnapshot(base::Context(), repo, false);
  ::testing::internal::GetCapturedStderr();
  if (!snap.ok()) return {"run: " + snap.error().message()};
  return namesWithControlCharacters(*(*e)->Store());
}

std::vector<fs::path> subdirectories(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const fs::directory_entry& d : fs::directory_iterator(dir, ec)) {
    if (d.is_directory() && !d.is_symlink()) out.push_back(d.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Each fixture repository: every directory right under an extractor's
// testdata, and the end-to-end repositories of the program.
std::vector<fs::path> fixtureRepositories() {
  const fs::path source = fs::path(TARVO_TESTDATA).parent_path().parent_path().parent_path();
  std::vector<fs::path> out;
  for (const fs::path& extractor : subdirectories(source / "internal" / "extractors")) {
    for (fs::path& fixture : subdirectories(extractor / "testdata")) out.push_back(std::move(fixture));
  }
  for (fs::path& fixture : subdirectories(source / "cmd" / "tarvo" / "testdata")) out.push_back(std::move(fixture));
  return out;
}

TEST(FactNames, NoFixtureRepositoryGivesANameWithAControlCharacter) {
  engine::testing::TempDir t;
  const std::vector<fs::path> fixtures = fixtureRepositories();
  ASSERT_GT(fixtures.size(), 50u) << "the fixture repositories were not found";
  for (const fs::path& fixture : fixtures) {
    SCOPED_TRACE(fixture.string());
    for (const std::string& fault : faultsOfRun(fixture.string(), t.Mkdir("home-" + fixture.filename().string() +
                                                                        "-" + fixture.parent_path().parent_path().filename().string()))) {
      ADD_FAILURE() << fault;
    }
  }
}

// The bench corpora: each `corpus-*` directory of TARVO_CORPORA, a clone
// (never the shared bench directory, which a run must not write into).
TEST(FactNames, NoCorpusGivesANameWithAControlCharacter) {
  const char* dir = std::getenv("TARVO_CORPORA");
  if (dir == nullptr || *dir == '\0') {
    GTEST_SKIP() << "TARVO_CORPORA is not set: scripts/check-fact-names clones the bench corpora and runs this test";
  }
  engine::testing::TempDir t;
  int checked = 0;
  for (const fs::path& corpus : subdirectories(dir)) {
    if (!corpus.filename().string().starts_with("corpus-")) continue;
    SCOPED_TRACE(corpus.string());
    ++checked;
    for (const std::string& fault : faultsOfRun(corpus.string(), t.Mkdir("home-" + corpus.filename().string()))) {
      ADD_FAILURE() << fault;
    }
  }
  if (checked == 0) GTEST_SKIP() << "no corpus-* directory in " << dir;
}

}  // namespace
}  // namespace tarvo::bootstrap
