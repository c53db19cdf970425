/*
 * Drives the extractor stage and the test-reference pass with fake extractors and checks what
 * reaches the store, the result lists and stderr. A test that needs an Engine builds a new one,
 * registers fakes in a chosen order and calls a stage on it; that order is what the expected used
 * lists, errors and facts follow. The fakes are held through shared pointers, so a test can alter
 * them between runs and read their call counters afterwards. The cache tests run a stage again
 * over the same engine, clearing its store first, and pass entries on through a file in a
 * temporary directory. RoundToMillis, ExtractorsBeside and Engine::Detect are also called
 * directly.
 */
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/config/config.h"
#include "internal/engine/cache.h"
#include "internal/engine/engine.h"
#include "internal/engine/stage_helpers.h"
#include "internal/engine/testfakes.h"
#include "internal/engine/testutil.h"
#include "pkg/plugin/fatal.h"

namespace tarvo::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::FakeExtractor;
using testing::FakeListExtractor;
using testing::FakePlainExtractor;
using testing::MakeFact;
using testing::Names;

// Starts from the default config and replaces just the list of enabled names. The explicit flag
// matters for names left off the list: with it set they are still asked to detect and, when they
// do, end up in shadowed; without it they are passed over.
std::unique_ptr<Engine> EngineWithExtractors(std::vector<std::string> extractors, bool is_explicit = false) {
  auto cfg = std::make_shared<config::Config>(config::Default());
  cfg->extractors = std::move(extractors);
  cfg->extractors_explicit = is_explicit;
  auto engine = Engine::New(cfg);
  EXPECT_TRUE(engine.ok());
  return std::move(*engine);
}

// The walked files most tests share. With one file per language, an extractor that owns a single
// suffix yields a single fact, which keeps the expected store contents short.
const std::vector<std::string> kFiles = {"a.go", "b.py"};
// One made-up hash per walked file. The cache keys are computed from these, so a test stands in
// for an edited file by changing a value in a copy, with no file on disk.
const std::map<std::string, std::string> kHashes = {{"a.go", "h1"}, {"b.py", "h2"}};

// Four registered extractors take four different ways through the stage: go runs, java is enabled
// but not detected, dotnet is enabled through the listed name csharp, and ruby is not listed. The
// name python is listed without being registered, which has no effect, since the stage walks the
// registered extractors and not the list.
TEST(ExtractorStage, RunsEnabledDetectedExtractorsInRegistrationOrder) {
  auto engine = EngineWithExtractors({"python", "go", "csharp", "java"});
  auto go = std::make_shared<FakeExtractor>("go");
  go->owns = [](std::string_view p) { return p.ends_with(".go"); };
  auto java = std::make_shared<FakeExtractor>("java");
  java->detected = false;
  auto dotnet = std::make_shared<FakeExtractor>("dotnet");  // enabled by its former name
  dotnet->facts = plugin::FactList{MakeFact("module", "dotnet:x")};
  auto ruby = std::make_shared<FakeExtractor>("ruby");  // detected but not listed
  engine->RegisterExtractor(go);
  engine->RegisterExtractor(java);
  engine->RegisterExtractor(dotnet);
  engine->RegisterExtractor(ruby);

  ::testing::internal::CaptureStderr();
  // With neither a cache nor a plan passed in, the stage makes its own plan, which then holds
  // detection answers and no keys.
  auto result = engine->RunExtractors({}, "/repo", kFiles, kHashes, nullptr, nullptr);
  const std::string log = ::testing::internal::GetCapturedStderr();

  ASSERT_TRUE(result.ok());
  EXPECT_THAT(result->used, ElementsAre("go", "dotnet"));
  EXPECT_THAT(result->shadowed, IsEmpty());  // the list is the default, not explicit
  EXPECT_THAT(result->parse_errors, IsEmpty());
  // The order is that of registration, go before dotnet, and not that of the config list.
  EXPECT_THAT(Names(*engine->WorkingStore()), ElementsAre("go:a.go", "dotnet:x"));
  EXPECT_EQ(java->extract_calls, 0);
  EXPECT_EQ(ruby->extract_calls, 0);
  EXPECT_THAT(log, HasSubstr("[engine] running extractor: go\n"));
  EXPECT_THAT(log, ::testing::ContainsRegex(R"(\[engine\] extractor go: emitted 1 facts in [0-9.]+m?s)"));
  EXPECT_THAT(log, HasSubstr("[engine] extractor java: not detected\n"));
  // An extractor that is not enabled is skipped before anything is logged about it, and without an
  // explicit list it is not asked to detect either.
  EXPECT_THAT(log, Not(HasSubstr("ruby")));
}

// With an explicit list, extractors left off it are still asked to detect. The ones that are found
// must be reported as shadowed, while one that is absent and one whose detection fails must leave
// no trace.
TEST(ExtractorStage, ExplicitListShadowsDetectedExtractorsItLeavesOut) {
  auto engine = EngineWithExtractors({"go"}, /*is_explicit=*/true);
  engine->RegisterExtractor(std::make_shared<FakeExtractor>("rust"));
  engine->RegisterExtractor(std::make_shared<FakeExtractor>("go"));
  auto absent = std::make_shared<FakeExtractor>("java");
  absent->detected = false;
  engine->RegisterExtractor(absent);
  auto broken = std::make_shared<FakeExtractor>("kotlin");
  broken->detect_error = base::Error("no access");
  engine->RegisterExtractor(broken);
  engine->RegisterExtractor(std::make_shared<FakeExtractor>("cpp"));

  ::testing::internal::CaptureStderr();
  auto result = engine->RunExtractors({}, "/repo", kFiles, kHashes, nullptr, nullptr);
  const std::string run_log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result.ok());
  EXPECT_THAT(result->used, ElementsAre("go"));
  // Shadowed names are collected in registration order, rust first; the alphabetical order comes
  // later, from ReportShadowed.
  EXPECT_THAT(result->shadowed, ElementsAre("rust", "cpp"));
  EXPECT_THAT(result->parse_errors, IsEmpty());  // a shadow check's detect error is silent
  EXPECT_THAT(run_log, Not(HasSubstr("kotlin")));

  // The path is read when the report is made, so setting it after the run is early enough.
  engine->Config().source_path = "/repo/tarvo.yaml";
  ::testing::internal::CaptureStderr();
  engine->ReportShadowed("/repo", result->shadowed);
  const std::string log = ::testing::internal::GetCapturedStderr();
  // ReportShadowed sorts the caller's vector in place, so the list itself has changed from rust,
  // cpp to cpp, rust.
  EXPECT_THAT(result->shadowed, ElementsAre("cpp", "rust"));
  EXPECT_THAT(log, HasSubstr("[engine] warning: extractor(s) cpp, rust detected /repo but are absent from "
                             "the extractors: list in /repo/tarvo.yaml \u2014 they contribute no facts. "
                             "An explicit extractors: list REPLACES the built-in defaults; add them to "
                             "index these languages.\n"));
}

TEST(ExtractorStage, ReportShadowedNamesYourConfigWithoutAFileAndIsSilentWhenEmpty) {
  auto engine = EngineWithExtractors({"go"}, true);
  std::vector<std::string> none;
  ::testing::internal::CaptureStderr();
  // An empty list returns before the message is built, so no warning with a blank list of names
  // appears.
  engine->ReportShadowed("/r", none);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  std::vector<std::string> one = {"rust"};
  ::testing::internal::CaptureStderr();
  engine->ReportShadowed("/r", one);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("extractor(s) rust detected /r but are absent from the extractors: list in your "
                        "config \u2014"));
}

// A failed detection and a failed extraction each cost their own extractor and no other: both
// become parse errors, and rust after them is still run and used.
TEST(ExtractorStage, FailuresAreRecordedAndTheStageGoesOn) {
  auto engine = EngineWithExtractors({"go", "python", "rust"});
  auto go = std::make_shared<FakeExtractor>("go");
  go->detect_error = base::Error("cannot stat");
  auto python = std::make_shared<FakeExtractor>("python");
  // The fake has facts to give as well as an error, so the store check below shows that nothing of
  // a failed extraction is added.
  python->facts = plugin::FactList{MakeFact("module", "half")};
  python->error = base::Error("parse failed");
  auto rust = std::make_shared<FakeExtractor>("rust");
  rust->facts = plugin::FactList{MakeFact("module", "rust:ok")};
  engine->RegisterExtractor(go);
  engine->RegisterExtractor(python);
  engine->RegisterExtractor(rust);

  ::testing::internal::CaptureStderr();
  auto result = engine->RunExtractors({}, "/repo", kFiles, kHashes, nullptr, nullptr);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result.ok());
  EXPECT_THAT(result->used, ElementsAre("rust"));
  ASSERT_EQ(result->parse_errors.size(), 2u);
  EXPECT_EQ(result->parse_errors[0].extractor, "go");
  EXPECT_EQ(result->parse_errors[0].file, "");
  // The prefix tells a detection failure from an extraction failure, whose message is recorded as
  // it is. The file stays empty in the first because the error concerns the whole extractor.
  EXPECT_EQ(result->parse_errors[0].msg, "detect: cannot stat");
  EXPECT_EQ(result->parse_errors[1].extractor, "python");
  EXPECT_EQ(result->parse_errors[1].msg, "parse failed");
  EXPECT_THAT(Names(*engine->WorkingStore()), ElementsAre("rust:ok"));
  EXPECT_THAT(log, HasSubstr("[engine] extractor go detect error: cannot stat\n"));
  EXPECT_THAT(log, HasSubstr("[engine] extractor python error: parse failed\n"));
}

// Unlike an ordinary error, a fatal one makes RunExtractors return an error. Facts of extractors
// registered before it are already in the store by then, and they stay there.
TEST(ExtractorStage, FatalErrorEndsTheStageKeepingEarlierFacts) {
  auto engine = EngineWithExtractors({"go", "ruby", "rust"});
  auto go = std::make_shared<FakeExtractor>("go");
  go->facts = plugin::FactList{MakeFact("module", "go:ok")};
  auto ruby = std::make_shared<FakeExtractor>("ruby");
  // Wrapped once more on the way out, the fatal error is still found.
  ruby->error = base::Error::wrap("gem", plugin::FatalError(base::Error("boom")));
  auto rust = std::make_shared<FakeExtractor>("rust");
  engine->RegisterExtractor(go);
  engine->RegisterExtractor(ruby);
  engine->RegisterExtractor(rust);

  ::testing::internal::CaptureStderr();
  auto result = engine->RunExtractors({}, "/repo", kFiles, kHashes, nullptr, nullptr);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(result.ok());
  // The stage wraps the error found inside the fatal marker, not the outer chain, so the gem
  // prefix is gone and the extractor's name stands directly before boom.
  EXPECT_EQ(result.error().message(), "extractor ruby: boom");
  EXPECT_EQ(base::Error::wrap("extraction", result.error()).message(), "extraction: extractor ruby: boom");
  // Registration indexes are go 0, ruby 1, rust 2. The fatal error lowers fatal_at from 3 to 1,
  // and the check for a later index then keeps rust from being started.
  EXPECT_EQ(rust->extract_calls, 0);
  EXPECT_THAT(Names(*engine->WorkingStore()), ElementsAre("go:ok"));
  EXPECT_THAT(log, Not(HasSubstr("ruby error")));
}

// Engine::Detect prefers DetectFiles when it has a name list and the extractor implements
// FileListDetector; if either is missing it falls back to Detect.
TEST(ExtractorStage, DetectionUsesTheWalkedNamesWhenItCan) {
  FakeListExtractor ex("go");
  // The two routes give opposite answers on purpose, false from the disk and true from the names,
  // so the result alone shows which one was taken.
  ex.detected = false;
  ex.list_detect = [](const plugin::FileList& names) { return names.size() == 1 && names[0] == "main.go"; };
  const std::vector<std::string> names = {"main.go"};

  auto from_names = Engine::Detect(ex, "/repo", &names);
  ASSERT_TRUE(from_names.ok());
  EXPECT_TRUE(*from_names);
  EXPECT_EQ(ex.detect_files_calls, 1);
  EXPECT_EQ(ex.detect_calls, 0);

  // A null name list means there is none to match against, so the same extractor is asked through
  // Detect.
  auto from_disk = Engine::Detect(ex, "/repo", nullptr);
  ASSERT_TRUE(from_disk.ok());
  EXPECT_FALSE(*from_disk);
  EXPECT_EQ(ex.detect_calls, 1);

  FakeExtractor plain("py");  // no FileListDetector: Detect even with names
  plain.detected = true;
  auto plain_result = Engine::Detect(plain, "/repo", &names);
  ASSERT_TRUE(plain_result.ok());
  EXPECT_TRUE(*plain_result);
}

// Three runs over one engine: the first fills the cache, the second is served from it, and the
// third has a changed hash and so misses. The call counters tell a served extractor from one that
// ran.
TEST(ExtractorStage, CacheServesUnchangedOutputWithoutExtracting) {
  testing::TempDir dir;
  const std::string dest = dir.path() + "/extractor_cache.json";
  auto engine = EngineWithExtractors({"go", "plain"});
  auto go = std::make_shared<FakeExtractor>("go");
  go->owns = [](std::string_view p) { return p.ends_with(".go"); };
  auto plain = std::make_shared<FakePlainExtractor>("plain");  // no FileOwner, so no key
  engine->RegisterExtractor(go);
  engine->RegisterExtractor(plain);

  {
    auto cache = ExtractorCache::Load(dest, true);
    auto first = engine->RunExtractors({}, "/repo", kFiles, kHashes, nullptr, cache.get());
    ASSERT_TRUE(first.ok());
    // Saving inside this block and loading again after it means the second run can be served only
    // by what went through the file.
    ASSERT_TRUE(cache->Save().ok());
  }
  EXPECT_EQ(go->extract_calls, 1);
  EXPECT_EQ(plain->extract_calls, 1);

  // Each run adds to the store, so it is emptied to leave just the next run's facts for the check.
  engine->WorkingStore()->Clear();
  auto cache = ExtractorCache::Load(dest, false);
  ::testing::internal::CaptureStderr();
  auto second = engine->RunExtractors({}, "/repo", kFiles, kHashes, nullptr, cache.get());
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(go->extract_calls, 1);     // served from the cache
  EXPECT_EQ(plain->extract_calls, 2);  // always runs
  EXPECT_THAT(second->used, ElementsAre("go", "plain"));
  EXPECT_THAT(Names(*engine->WorkingStore()), ElementsAre("go:a.go", "plain:all"));
  EXPECT_THAT(log, HasSubstr("[engine] extractor go: reused 1 cached facts\n"));
  // Just go counts as a hit. An extractor without a key is never looked up, so plain cannot add to
  // the number.
  EXPECT_EQ(cache->Hits(), 1);

  // A changed file changes the key: the extractor runs again.
  engine->WorkingStore()->Clear();
  // The shared map is const and serves other tests, so the changed hash goes into a copy.
  auto changed = kHashes;
  changed["a.go"] = "h1-new";
  auto third = engine->RunExtractors({}, "/repo", kFiles, changed, nullptr, cache.get());
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(go->extract_calls, 2);
  cache->Discard();
}

// An extractor that walks the repository itself, keyed by the digest of
// what it reads.
class FakeInputKeyedExtractor : public plugin::Extractor, public plugin::InputKeyed {
 public:
  // Must match the name the test puts in the config list, or the stage would pass this extractor
  // over as not enabled.
  std::string Name() override { return "walker"; }
  base::Result<bool> Detect(std::string_view) override { return true; }
  base::Result<plugin::FactList> Extract(const base::Context&, std::string_view, const plugin::FileList&) override {
    ++extract_calls;
    // The fact carries the digest of the moment, so the store shows which inputs the output,
    // served or new, was made from.
    return plugin::FactList{MakeFact("module", "walker:" + digest)};
  }
  // Counts before it can fail, so failed attempts to read the inputs are counted as well.
  base::Result<std::string> InputDigest(std::string_view) override {
    ++digest_calls;
    if (digest_error) return *digest_error;
    return digest;
  }
  std::string digest = "d1";
  // When set, it stands for inputs that cannot be read: PlanExtractors logs the failure and leaves
  // the extractor without a key.
  std::optional<base::Error> digest_error;
  int extract_calls = 0;
  int digest_calls = 0;
};

// This extractor does not say which walked files it owns, so its key comes from InputDigest
// instead of the file hashes. The hashes stay the same throughout; only the digest decides between
// a hit and a new run.
TEST(ExtractorStage, AnExtractorWalkingItselfIsServedByTheDigestOfItsInputs) {
  testing::TempDir dir;
  const std::string dest = dir.path() + "/extractor_cache.json";
  auto engine = EngineWithExtractors({"walker"});
  auto walker = std::make_shared<FakeInputKeyedExtractor>();
  engine->RegisterExtractor(walker);
  // One whole run: load the cache, run the stage, save. Since each call loads anew, entries pass
  // from one call to the next through the file alone. The lambda returns nothing because
  // ASSERT_TRUE can only be used in a function returning void.
  auto run = [&] {
    engine->WorkingStore()->Clear();
    auto cache = ExtractorCache::Load(dest, true);
    auto out = engine->RunExtractors({}, "/repo", kFiles, kHashes, nullptr, cache.get());
    ASSERT_TRUE(out.ok());
    EXPECT_THAT(out->used, ElementsAre("walker"));
    ASSERT_TRUE(cache->Save().ok());
  };
  run();
  run();
  EXPECT_EQ(walker->extract_calls, 1);  // the second served from the cache
  EXPECT_THAT(Names(*engine->WorkingStore()), ElementsAre("walker:d1"));

  // Other inputs, another key; inputs that cannot be read, no key at all.
  walker->digest = "d2";
  run();
  EXPECT_EQ(walker->extract_calls, 2);
  EXPECT_THAT(Names(*engine->WorkingStore()), ElementsAre("walker:d2"));
  walker->digest_error = base::Error("unreadable");
  run();
  run();
  // Two calls counted so far plus two more. Without a key the output is neither looked up nor
  // stored, so the second of these runs cannot be served by the first.
  EXPECT_EQ(walker->extract_calls, 4);

  // Without a cache its inputs are never read.
  const int asked = walker->digest_calls;
  engine->WorkingStore()->Clear();
  ASSERT_TRUE(engine->RunExtractors({}, "/repo", kFiles, kHashes, nullptr, nullptr).ok());
  // A null cache makes PlanExtractors return right after detection, before it would ask for a
  // digest.
  EXPECT_EQ(walker->digest_calls, asked);
}

// A file read with syntax errors is a parse error that says what it lost,
// named in the log on a line of its own whether lines were left out or not;
// a run served from the cache counts the same errors and names the same
// files with the same lines.
TEST(ExtractorStage, FilesReadWithSyntaxErrorsAreCountedWithWhatTheyLost) {
  testing::TempDir dir;
  const std::string dest = dir.path() + "/extractor_cache.json";
  auto engine = EngineWithExtractors({"kotlin"});
  auto kotlin = std::make_shared<FakeExtractor>("kotlin");
  kotlin->facts = plugin::FactList{MakeFact("symbol", "p.A", "a.kt", 1), MakeFact("symbol", "p.A.load", "a.kt", 4),
                                   MakeFact("symbol", "p.A.save", "a.kt", 12), MakeFact("symbol", "p.B", "b.kt", 1)};
  // As the expected texts below show, the values are the line ranges left out, the lines of
  // declarations whose body did not read, the line of an error that stays, the line where too deep
  // nesting starts, the nesting limit, and whether the search ran out of budget. A zero line means
  // there is nothing of that kind to report.
  kotlin->damaged = {{"a.kt", {{5, 7}, {20, 20}}, {4}, 0},
                     {"b.kt", {}, {}, 9},
                     {"c.kt", {{3, 3}}, {2}, 30},
                     {"d.kt", {}, {}, 0, 7, 1000},
                     {"e.kt", {}, {}, 12, 3, 1000, true}};
  engine->RegisterExtractor(kotlin);
  const std::vector<std::string> files = {"a.kt", "b.kt", "c.kt", "d.kt", "e.kt"};
  const std::map<std::string, std::string> hashes = {
      {"a.kt", "1"}, {"b.kt", "2"}, {"c.kt", "3"}, {"d.kt", "4"}, {"e.kt", "5"}};
  const std::vector<std::string> want = {
      "a.kt: parsed with syntax errors: 3 declaration(s) kept; 1 whose body did not read: p.A.load; "
      "lines 5-7, 20 left out",
      "b.kt: parsed with syntax errors: 1 declaration(s) kept; an error at line 9 stays",
      "c.kt: parsed with syntax errors: 0 declaration(s) kept; 1 whose body did not read: the declaration at "
      "line 2; line 3 left out; an error at line 30 stays",
      "d.kt: parsed in part: 0 declaration(s) kept; code nested deeper than 1000 levels from line 7 was not read",
      "e.kt: parsed with syntax errors: 0 declaration(s) kept; an error at line 12 stays; code nested deeper than "
      "1000 levels from line 3 was not read; the search for the errors' declarations stopped at its budget",
  };
  // Joins file and message so that one comparison covers both, and checks the extractor's name on
  // the way.
  auto texts = [](const std::vector<facts::ParseError>& errors) {
    std::vector<std::string> out;
    for (const facts::ParseError& e : errors) out.push_back(e.file + ": " + e.msg);
    for (const facts::ParseError& e : errors) EXPECT_EQ(e.extractor, "kotlin");
    return out;
  };

  auto cache = ExtractorCache::Load(dest, true);
  ::testing::internal::CaptureStderr();
  auto first = engine->RunExtractors({}, "/repo", files, hashes, nullptr, cache.get());
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(cache->Save().ok());
  EXPECT_EQ(texts(first->parse_errors), want);
  for (const std::string& w : want) EXPECT_THAT(log, HasSubstr("[engine] extractor kotlin: " + w + "\n"));
  // Four facts and no more: the error records are appended to the output for the cache entry,
  // while the store gets a copy of the facts before them.
  EXPECT_EQ(engine->WorkingStore()->Count(), 4u);

  engine->WorkingStore()->Clear();
  auto again = ExtractorCache::Load(dest, false);
  ::testing::internal::CaptureStderr();
  auto second = engine->RunExtractors({}, "/repo", files, hashes, nullptr, again.get());
  const std::string cached_log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(kotlin->extract_calls, 1);
  EXPECT_EQ(texts(second->parse_errors), want);
  // Picks out the lines about damaged files, because the rest of the two logs differs: one run
  // reports extracting, the other reports reuse.
  auto damaged_lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      // From the tag on: the time before it is the clock's.
      if (line.find("parsed with syntax errors") != std::string::npos || line.find("parsed in part") != std::string::npos) {
        out.push_back(line.substr(line.find("[engine]")));
      }
    }
    return out;
  };
  EXPECT_THAT(cached_log, HasSubstr("reused"));
  EXPECT_EQ(damaged_lines(cached_log), damaged_lines(log));
  // Two empty lists would also compare equal, so this makes sure all five lines were really there.
  EXPECT_EQ(damaged_lines(log).size(), want.size());
  EXPECT_EQ(engine->WorkingStore()->Count(), 4u);  // the records never enter the store
  again->Discard();
}

// Checks the choice by itself, without threads. The largest of those that run leads, and another
// goes beside it when eight times its files are at most the leader's.
TEST(ExtractorsBeside, OnlyThoseWithAnEighthOfTheLargestsFiles) {
  // Both owned and want are indexed by registration index, while runs lists the indexes that are
  // to run.
  struct Case {
    const char* name;
    std::vector<size_t> owned;
    std::vector<size_t> runs;
    std::vector<bool> want;
  };
  // With a leader of 100 files, 12 goes beside it since 12 * 8 = 96, but 13 does not since 13 * 8
  // = 104. In a tie the first keeps the lead, as only a strictly larger count replaces it. With no
  // files anywhere, 0 <= 0 puts all but the first beside. In the last case index 0 is small enough
  // but does not run, so it stays false.
  const Case cases[] = {
      {"one runs", {0, 100}, {1}, {false, false}},
      {"an eighth and less, before and after the largest", {12, 100, 13, 0}, {0, 1, 2, 3}, {true, false, false, true}},
      {"of two the size, the first leads", {5, 5}, {0, 1}, {false, false}},
      {"none owns files: the first leads", {0, 0, 0}, {0, 1, 2}, {false, true, true}},
      {"only those that run", {1, 100, 1}, {1, 2}, {false, false, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtractorsBeside(c.owned, c.runs), c.want) << c.name;
}

// Extractors with few files run on a thread of their own while the largest
// runs on the caller's; what each gives is taken in registration order.
TEST(ExtractorStage, ExtractorsRunBesideGiveWhatARunInTurnGives) {
  // The counts are 16 go files, 1 md and 2 yml, so go leads and both others run beside it: 1 * 8 =
  // 8 and 2 * 8 = 16 are at most 16. The yml count sits exactly on the limit, so one go file fewer
  // would move yml to the caller's thread.
  std::vector<std::string> files;
  for (int i = 0; i < 16; ++i) files.push_back("f" + std::to_string(i) + ".go");
  files.insert(files.end(), {"a.md", "b.yml", "c.yml"});
  std::map<std::string, std::string> hashes;
  for (const std::string& f : files) hashes[f] = "h";
  // The returned predicate keeps a view of the suffix and not a copy. The arguments here are
  // string literals, which outlive it.
  auto ext = [](std::string_view suffix) { return [suffix](std::string_view p) { return p.ends_with(suffix); }; };
  const std::thread::id caller = std::this_thread::get_id();

  // Keeps the fakes next to the engine they are registered with, so each scenario below can set
  // errors or hooks on them before the run.
  struct Stage {
    std::shared_ptr<FakeExtractor> docs, go, yml;
    std::unique_ptr<Engine> engine;
  };
  // Each scenario gets its own stage, since the store keeps its facts and the fakes keep the
  // errors set on them.
  auto stage = [&] {
    Stage s;
    s.engine = EngineWithExtractors({"docs", "go", "yml"});
    s.docs = std::make_shared<FakeExtractor>("docs");  // 1 file: beside, before the largest
    s.docs->owns = ext(".md");
    s.docs->damaged = {{"a.md", {}, {}, 3}};
    s.go = std::make_shared<FakeExtractor>("go");
    s.go->owns = ext(".go");
    s.yml = std::make_shared<FakeExtractor>("yml");  // 2 files: beside, after it
    s.yml->owns = ext(".yml");
    s.engine->RegisterExtractor(s.docs);
    s.engine->RegisterExtractor(s.go);
    s.engine->RegisterExtractor(s.yml);
    return s;
  };

  {
    Stage s = stage();
    // One of these is written on the side thread. Reading it afterwards needs no lock, because
    // RunExtractors waits for that thread before it returns.
    std::thread::id docs_on, go_on;
    s.docs->on_extract = [&] { docs_on = std::this_thread::get_id(); };
    s.go->on_extract = [&] { go_on = std::this_thread::get_id(); };
    s.yml->error = base::Error("bad yaml");
    ::testing::internal::CaptureStderr();
    auto result = s.engine->RunExtractors({}, "/repo", files, hashes, nullptr, nullptr);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(go_on, caller);
    EXPECT_NE(docs_on, caller);
    EXPECT_THAT(result->used, ElementsAre("docs", "go"));
    // The errors follow registration order, docs at index 0 and yml at index 2, whichever thread
    // finished first. A damaged file does not make docs a failure, so docs is also in used.
    ASSERT_EQ(result->parse_errors.size(), 2u);
    EXPECT_EQ(result->parse_errors[0].extractor, "docs");
    EXPECT_EQ(result->parse_errors[0].file, "a.md");
    EXPECT_EQ(result->parse_errors[1].msg, "bad yaml");
    std::vector<std::string> want = {"docs:a.md"};
    for (int i = 0; i < 16; ++i) want.push_back("go:f" + std::to_string(i) + ".go");
    EXPECT_EQ(Names(*s.engine->WorkingStore()), want);
  }
  {
    // A fatal error beside, before the largest: nothing is taken, though
    // the largest ran meanwhile.
    Stage s = stage();
    // With docs at index 0, taking the outputs stops at the first one. Whether go was started
    // before the error was seen depends on timing, so the test checks only what was taken.
    s.docs->error = plugin::FatalError(base::Error("boom"));
    ::testing::internal::CaptureStderr();
    auto result = s.engine->RunExtractors({}, "/repo", files, hashes, nullptr, nullptr);
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "extractor docs: boom");
    EXPECT_EQ(s.engine->WorkingStore()->Count(), 0u);
  }
  {
    // A fatal error of the largest keeps what came before it only.
    Stage s = stage();
    // The fatal index is 1. The docs extractor at index 0 is not past it and so is run in any
    // case, while whatever yml gives on the side thread is never taken.
    s.go->error = plugin::FatalError(base::Error("boom"));
    ::testing::internal::CaptureStderr();
    auto result = s.engine->RunExtractors({}, "/repo", files, hashes, nullptr, nullptr);
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "extractor go: boom");
    EXPECT_THAT(Names(*s.engine->WorkingStore()), ElementsAre("docs:a.md"));
  }
}

// Six extractors cover the conditions for being given test files: enabled, detected, and owning at
// least one of them. An extractor that cannot say what it owns is given all of them.
TEST(TestRefStage, GivesEachExtractorItsOwnTestFiles) {
  auto engine = EngineWithExtractors({"go", "py", "plain", "broken", "gone"});
  auto go = std::make_shared<FakeExtractor>("go");
  go->owns = [](std::string_view p) { return p.ends_with("_test.go"); };
  auto py = std::make_shared<FakeExtractor>("py");  // owns none of the test files
  py->owns = [](std::string_view p) { return p.ends_with(".py"); };
  auto plain = std::make_shared<FakePlainExtractor>("plain");
  auto broken = std::make_shared<FakePlainExtractor>("broken");
  broken->test_ref_error = base::Error("bad test");
  auto gone = std::make_shared<FakeExtractor>("gone");
  gone->detect_error = base::Error("x");
  auto unlisted = std::make_shared<FakeExtractor>("unlisted");
  // The element type is spelled out because the fakes are of different classes, so a bare braced
  // list would have no common type to deduce.
  for (auto e : std::vector<std::shared_ptr<plugin::Extractor>>{go, py, plain, broken, gone, unlisted}) {
    engine->RegisterExtractor(e);
  }
  // Neither go nor py owns the spec file, so it reaches just the extractors that do not say which
  // files they own.
  const std::vector<std::string> tests = {"a_test.go", "b_test.go", "c.spec.ts"};
  const std::vector<std::string> files = {"a.go"};

  ::testing::internal::CaptureStderr();
  engine->RunTestRefExtractors({}, "/repo", tests, files, nullptr);
  const std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_THAT(go->test_files_seen, ElementsAre("a_test.go", "b_test.go"));
  // An empty share of the test files ends the matter before the pass is called, even though py is
  // enabled.
  EXPECT_EQ(py->test_ref_calls, 0);
  EXPECT_THAT(plain->test_files_seen, ElementsAre("a_test.go", "b_test.go", "c.spec.ts"));
  EXPECT_EQ(broken->test_ref_calls, 1);
  EXPECT_EQ(gone->test_ref_calls, 0);
  EXPECT_EQ(unlisted->test_ref_calls, 0);
  EXPECT_THAT(Names(*engine->WorkingStore()), ElementsAre("go:a_test.go", "go:b_test.go", "plain:refs"));
  EXPECT_THAT(log, HasSubstr("[engine] extractor go: emitted 2 test-ref facts from 2 files\n"));
  EXPECT_THAT(log, HasSubstr("[engine] extractor plain: emitted 1 test-ref facts from 3 files\n"));
  // A failed test-reference pass is only logged. It has no list of parse errors to go to, and the
  // outputs of the others are still added.
  EXPECT_THAT(log, HasSubstr("[engine] extractor broken test-ref error: bad test\n"));
  // In this pass a failed detection is skipped without a word, unlike in RunExtractors, which logs
  // and records it.
  EXPECT_THAT(log, Not(HasSubstr("gone")));
}

TEST(TestRefStage, WithoutTestFilesNothingIsAskedAtAll) {
  auto engine = EngineWithExtractors({"go"});
  auto go = std::make_shared<FakeListExtractor>("go");
  engine->RegisterExtractor(go);
  const std::vector<std::string> names = {"a.go"};
  engine->RunTestRefExtractors({}, "/repo", {}, {"a.go"}, &names);
  // Both ways of detecting are summed, because with a name list this fake would be asked through
  // DetectFiles and not Detect.
  EXPECT_EQ(go->detect_calls + go->detect_files_calls, 0);
  EXPECT_EQ(go->test_ref_calls, 0);
  EXPECT_EQ(engine->WorkingStore()->Count(), 0u);
}

// The cache serves a test-reference output that ran and succeeded over the
// same walked files, test files and names; a pass that failed is asked
// again, and a changed hash of a walked or a test file runs the pass again.
TEST(TestRefStage, CacheServesUnchangedOutputsOnly) {
  testing::TempDir dir;
  const std::string dest = dir.path() + "/extractor_cache.json";
  auto engine = EngineWithExtractors({"go", "broken"});
  auto go = std::make_shared<FakeExtractor>("go");
  go->owns = [](std::string_view p) { return p.ends_with(".go"); };
  auto broken = std::make_shared<FakePlainExtractor>("broken");
  broken->test_ref_error = base::Error("bad test");
  engine->RegisterExtractor(go);
  engine->RegisterExtractor(broken);
  const std::vector<std::string> tests = {"a_test.go", "c.spec.ts"};
  // Left non-const because the stage lambda below reads it by reference, so a value changed later
  // in the test takes effect in the next call.
  std::map<std::string, std::string> test_hashes = {{"a_test.go", "t1"}, {"c.spec.ts", "t2"}};
  const std::vector<std::string> names = {"a.go", "b.py", "a_test.go", "c.spec.ts"};

  // One stage as a run has it: plan, extract what is not served, join.
  auto stage = [&](const std::map<std::string, std::string>& hashes, ExtractorCache& cache) {
    // The order matters: the plan finds what the cache can serve, extraction skips those names,
    // and joining stores the new successes and puts everything in registration order. The plan is
    // moved only at the last step, after extraction has read its served outputs.
    engine->WorkingStore()->Clear();
    TestRefPlan plan = engine->PlanTestRefs(tests, kFiles, hashes, test_hashes, &names, &cache);
    auto extracted = engine->ExtractTestRefs({}, "/repo", tests, kFiles, &names, &plan.served);
    ::testing::internal::CaptureStderr();
    engine->AddTestRefs(engine->JoinTestRefs(std::move(plan), std::move(extracted), &cache));
    return ::testing::internal::GetCapturedStderr();
  };
  {
    auto cache = ExtractorCache::Load(dest, true);
    stage(kHashes, *cache);
    ASSERT_TRUE(cache->Save().ok());
  }
  // Kept as the reference for the later runs, which must give the same facts in the same order
  // whether served or extracted.
  const std::vector<std::string> first = Names(*engine->WorkingStore());
  EXPECT_EQ(go->test_ref_calls, 1);

  auto cache = ExtractorCache::Load(dest, false);
  const std::string log = stage(kHashes, *cache);
  EXPECT_EQ(go->test_ref_calls, 1);      // served
  // JoinTestRefs stores only outputs that succeeded, so the failing pass finds no entry and is
  // asked on every run.
  EXPECT_EQ(broken->test_ref_calls, 2);  // its failure was never kept
  EXPECT_EQ(Names(*engine->WorkingStore()), first);
  // The file count is worked out again from the test files go owns, here a_test.go alone, and is
  // not read from the cache entry.
  EXPECT_THAT(log, HasSubstr("[engine] extractor go: reused 1 cached test-ref facts from 1 files\n"));
  EXPECT_THAT(log, HasSubstr("[engine] extractor broken test-ref error: bad test\n"));

  // A changed walked file that no test names still changes the key.
  auto changed = kHashes;
  changed["b.py"] = "h2-new";
  stage(changed, *cache);
  EXPECT_EQ(go->test_ref_calls, 2);
  EXPECT_EQ(Names(*engine->WorkingStore()), first);
  // And so does a changed test file.
  test_hashes["a_test.go"] = "t1-new";
  // The walked hashes are back to their first values, so the new hash of the test file is all that
  // can cause this miss.
  stage(kHashes, *cache);
  EXPECT_EQ(go->test_ref_calls, 3);
  cache->Discard();
}

// Covers the values on either side of each half millisecond, for both signs.
TEST(StageSpans, RoundToTheMillisecondHalvesAwayFromZero) {
  using std::chrono::nanoseconds;
  // Input and expected result, both in nanoseconds.
  struct Case {
    int64_t in, want;
  } cases[] = {{0, 0},
               {499'999, 0},
               {500'000, 1'000'000},
               {1'499'999, 1'000'000},
               {1'500'000, 2'000'000},
               {-1'500'000, -2'000'000},
               {-1'499'999, -1'000'000}};
  // Half a millisecond is added before a division that drops the remainder: 1,499,999 + 500,000 =
  // 1,999,999 gives 1, and 1,500,000 + 500,000 gives 2. A negative value is negated first and the
  // sign put back afterwards, so -1,500,000 becomes -2 milliseconds, the mirror of the positive
  // case.
  for (const auto& c : cases) EXPECT_EQ(RoundToMillis(nanoseconds(c.in)), nanoseconds(c.want)) << c.in;
}

}  // namespace
}  // namespace tarvo::engine
