#include "internal/engine/reuse.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/scoped_env.h"
#include "internal/config/config.h"
#include "internal/engine/cache.h"
#include "internal/engine/engine.h"
#include "internal/engine/testfakes.h"
#include "internal/engine/testutil.h"

namespace tarvo::engine {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::FakeExplainer;
using testing::FakeExtractor;
using testing::MakeFact;
using testing::Slurp;
using testing::TempDir;

const std::string kHex(64, 'a');
const std::string kDigest = "sha256:" + std::string(64, 'b');

TEST(ReuseRecord, TextReadsBackAndAnythingElseIsNoRecord) {
  const ReuseRecord record{kHex, std::string(64, 'c'), kDigest, kDigest, kDigest, {2, 0, 70000, 1}};
  const std::string text = ReuseRecordText(record);
  const auto back = ParseReuseRecordText(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->inputs_key, record.inputs_key);
  EXPECT_EQ(back->label_digest, record.label_digest);
  EXPECT_EQ(back->meta_digest, kDigest);
  EXPECT_EQ(back->order, record.order);

  const std::string line = "run " + kHex + " " + kHex + " " + kDigest + " " + kDigest + " " + kDigest;
  const std::string order1 = std::string("\x01\x00\x00\x00", 4);
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"nothing", ""},
      {"no line feed", line + " 1" + order1},
      {"another word", "ran" + line.substr(3) + " 1\n" + order1},
      {"a short key", "run abc" + line.substr(4 + 64) + " 1\n" + order1},
      {"a digest without its prefix", "run " + kHex + " " + kHex + " " + kHex + " " + kDigest + " " + kDigest + " 1\n" + order1},
      {"a field missing", "run " + kHex + " " + kHex + " " + kDigest + " " + kDigest + " 1\n" + order1},
      {"fewer positions than counted", line + " 2\n" + order1},
      {"a position cut short", line + " 1\n" + order1.substr(0, 3)},
      {"a count that is no number", line + " x\n"},
  };
  for (const Case& c : cases) EXPECT_FALSE(ParseReuseRecordText(c.text)) << c.name;
}

// An extractor without a cache key, whose facts the test chooses.
class KeylessExtractor : public plugin::Extractor {
 public:
  std::string Name() override { return "keyless"; }
  base::Result<bool> Detect(std::string_view) override { return true; }
  base::Result<plugin::FactList> Extract(const base::Context&, std::string_view, const plugin::FileList&) override {
    ++calls;
    return plugin::FactList{MakeFact("document", name)};
  }
  std::string name = "doc";
  int calls = 0;
};

// Renders the names of the snapshot's facts in the order it holds them.
class OrderRenderer : public plugin::Renderer {
 public:
  std::string Name() override { return "order"; }
  base::Result<plugin::ArtifactList> Render(const base::Context&, const facts::Snapshot& snapshot) override {
    std::string text;
    for (const facts::Fact& f : *snapshot.facts) text += f.name.str() + "\n";
    return plugin::ArtifactList{{"order.txt", text}};
  }
};

// A batch run's engine over a repository of two sources, with a home of its
// own for the records of what the runs wrote.
class Reuse : public ::testing::Test {
 protected:
  void SetUp() override {
    auto cfg = std::make_shared<config::Config>(config::Default());
    cfg->extractors = {"go", "keyless"};
    cfg->explainers = {"ex"};
    cfg->renderers = {"order"};
    go_ = std::make_shared<FakeExtractor>("go");
    // Written in another order than facts.jsonl's.
    go_->facts = plugin::FactList{MakeFact("module", "z"), MakeFact("module", "a")};
    facts::Insight insight;
    insight.title = "finding";
    ex_ = std::make_shared<FakeExplainer>("ex", std::vector{insight});
    auto e = Engine::New(cfg);
    ASSERT_TRUE(e.ok());
    engine_ = std::move(*e);
    engine_->RegisterExtractor(go_);
    engine_->RegisterExtractor(keyless_);
    engine_->RegisterExplainer(ex_);
    engine_->RegisterRenderer(std::make_shared<OrderRenderer>());
    engine_->SetBatchRun(true);
    t_.Write("repo/a.go", "package a");
    t_.Write("repo/b.go", "package b");
  }

  // A run and, unless told not to, the write of its files; the run's log.
  std::string Generate(bool write = true) {
    ::testing::internal::CaptureStderr();
    auto r = engine_->GenerateSnapshot({}, repo_, false);
    EXPECT_TRUE(r.ok()) << r.error().message();
    if (write) EXPECT_TRUE(engine_->WriteArtifacts(repo_).ok());
    return ::testing::internal::GetCapturedStderr();
  }

  std::string Out(const std::string& name) { return Slurp(repo_ + "/.tarvo/" + name); }

  // The names of the output directory that a run made for itself and left.
  std::vector<std::string> TempNames() {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(repo_ + "/.tarvo")) {
      if (entry.path().filename().string().find(".tmp-") != std::string::npos) left.push_back(entry.path());
    }
    return left;
  }

  TempDir t_;
  base::ScopedEnv home_{"HOME", t_.Mkdir("home").c_str()};
  std::string repo_ = t_.path() + "/repo";
  std::shared_ptr<FakeExtractor> go_;
  std::shared_ptr<KeylessExtractor> keyless_ = std::make_shared<KeylessExtractor>();
  std::shared_ptr<FakeExplainer> ex_;
  std::unique_ptr<Engine> engine_;
};

TEST_F(Reuse, AWarmRunThatFindsNothingChangedServesTheLastSnapshot) {
  Generate();
  const std::string facts = Out("facts.jsonl"), insights = Out("insights.json");
  ASSERT_EQ(Out("order.txt"), "z\na\ndoc\n");
  const std::string log = Generate();
  EXPECT_THAT(log, HasSubstr("[engine] nothing changed since the snapshot in " + repo_ +
                             "/.tarvo: its 3 facts and 1 insights are served again, not extracted, linked or "
                             "explained\n"));
  EXPECT_EQ(go_->extract_calls, 1);
  EXPECT_EQ(ex_->calls, 1);
  EXPECT_EQ(keyless_->calls, 2);  // without a key, its output is part of the inputs
  EXPECT_EQ(Out("facts.jsonl"), facts);
  EXPECT_EQ(Out("insights.json"), insights);
  EXPECT_EQ(Out("previous/facts.jsonl"), facts);
  // The name the run read the file under is gone with the write.
  EXPECT_THAT(TempNames(), ::testing::IsEmpty());
  // The store read back is in the order the renderers saw before.
  EXPECT_EQ(Out("order.txt"), "z\na\ndoc\n");
  // And so on, run after run.
  EXPECT_THAT(Generate(), HasSubstr("nothing changed since the snapshot"));
  EXPECT_EQ(ex_->calls, 1);
}

TEST_F(Reuse, AnythingChangedOrNotAsWrittenMakesTheRunWhole) {
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"a source changed", [&] { t_.Write("repo/a.go", "package a // edited"); }},
      {"a file added", [&] { t_.Write("repo/c.go", "package c"); }},
      {"an extractor without a key gives other facts", [&] { keyless_->name = "doc2"; }},
      {"facts.jsonl is not the one written",
       [&] { t_.Write("repo/.tarvo/facts.jsonl", R"({"kind":"module","name":"forged"})" "\n"); }},
      {"snapshot.meta.json is not the one written",
       [&] { t_.Write("repo/.tarvo/snapshot.meta.json", Out("snapshot.meta.json") + " "); }},
  };
  Generate();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int explained = ex_->calls;
    c.change();
    EXPECT_THAT(Generate(), Not(HasSubstr("nothing changed")));
    EXPECT_EQ(ex_->calls, explained + 1);
    EXPECT_THAT(Out("facts.jsonl"), Not(HasSubstr("forged")));
    // What the run read ahead under a name of its own is gone.
    EXPECT_THAT(TempNames(), ::testing::IsEmpty());
    EXPECT_THAT(Generate(), HasSubstr("nothing changed"));
  }
}

// A run whose files were never written leaves nothing to serve: the record
// of the write before names other inputs, and the cache's save took it away.
TEST_F(Reuse, ARunWhoseFilesWereNotWrittenLeavesNothingToServe) {
  Generate();
  t_.Write("repo/a.go", "package a // edited");
  Generate(/*write=*/false);
  t_.Write("repo/a.go", "package a");
  EXPECT_THAT(Generate(), Not(HasSubstr("nothing changed")));
  EXPECT_EQ(ex_->calls, 3);
}

}  // namespace
}  // namespace tarvo::engine
