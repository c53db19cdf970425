// Configurable plug-ins for the engine's tests. Each records how often it was
// called, so a test can tell a cache hit from a run.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/damaged_files.h"
#include "internal/base/error.h"
#include "internal/facts/fact.h"
#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::engine::testing {

inline facts::Fact MakeFact(std::string_view kind, std::string_view name, std::string_view file = "",
                            int64_t line = 0) {
  facts::Fact f;
  f.kind = kind;
  f.name = name;
  f.file = file;
  f.line = line;
  return f;
}

// An extractor that owns the files its predicate accepts (all when none is
// set) and emits one "module" fact per owned file, or the facts it is given.
class FakeExtractor : public plugin::Extractor,
                      public plugin::FileOwner,
                      public plugin::TestRefExtractor {
 public:
  explicit FakeExtractor(std::string name) : name_(std::move(name)) {}

  std::string Name() override { return name_; }
  base::Result<bool> Detect(std::string_view) override {
    if (detect_error) return *detect_error;
    return detected;
  }
  base::Result<plugin::FactList> Extract(const base::Context&, std::string_view,
                                         const plugin::FileList& files) override {
    ++extract_calls;
    if (on_extract) on_extract();
    if (error) return *error;
    for (const base::DamagedFile& d : damaged) base::ReportDamagedFile(d);
    if (facts) return *facts;
    plugin::FactList out;
    for (const auto& f : files) {
      if (OwnsFile(f)) out.push_back(MakeFact("module", name_ + ":" + f, f, 1));
    }
    return out;
  }
  bool OwnsFile(std::string_view path) override { return !owns || owns(path); }
  base::Result<plugin::FactList> ExtractTestRefs(const base::Context&, std::string_view,
                                                 const plugin::FileList& test_files,
                                                 const plugin::FileList&) override {
    ++test_ref_calls;
    test_files_seen = test_files;
    plugin::FactList out;
    for (const auto& f : test_files) out.push_back(MakeFact("test_ref", name_ + ":" + f, f, 1));
    return out;
  }

  bool detected = true;
  std::optional<base::Error> detect_error;
  std::optional<base::Error> error;              // returned by Extract
  std::optional<plugin::FactList> facts;         // returned by Extract instead of one per file
  std::vector<base::DamagedFile> damaged;        // reported by Extract as read with syntax errors
  std::function<bool(std::string_view)> owns;    // null: owns every file
  std::function<void()> on_extract;              // called as Extract begins
  std::atomic<int> extract_calls{0};
  std::atomic<int> test_ref_calls{0};
  plugin::FileList test_files_seen;

 private:
  std::string name_;
};

class FakeExplainer : public plugin::Explainer {
 public:
  explicit FakeExplainer(std::string name, std::vector<facts::Insight> insights = {})
      : name_(std::move(name)), insights_(std::move(insights)) {}
  std::string Name() override { return name_; }
  base::Result<plugin::InsightList> Explain(const base::Context&, facts::Store&) override {
    ++calls;
    if (before_explain) before_explain();
    if (error) return *error;
    return insights_;
  }
  std::optional<base::Error> error;
  std::function<void()> on_explain;  // called as Explain begins
  int calls = 0;
  std::function<void()> before_explain;  // runs at the start of each call

 private:
  std::string name_;
  std::vector<facts::Insight> insights_;
};

class FakeRenderer : public plugin::Renderer {
 public:
  explicit FakeRenderer(std::string name, std::vector<facts::Artifact> artifacts = {})
      : name_(std::move(name)), artifacts_(std::move(artifacts)) {}
  std::string Name() override { return name_; }
  base::Result<plugin::ArtifactList> Render(const base::Context&, const facts::Snapshot& snapshot) override {
    ++calls;
    seen_id = snapshot.meta.snapshot_id;
    seen_facts = snapshot.facts ? snapshot.facts->size() : 0;
    seen_insights = snapshot.insights ? snapshot.insights->size() : 0;
    if (on_render) on_render();
    if (error) return *error;
    return artifacts_;
  }
  std::optional<base::Error> error;
  std::function<void()> on_render;  // called as Render begins
  int calls = 0;
  // What the last call was given.
  std::string seen_id;
  size_t seen_facts = 0, seen_insights = 0;

 private:
  std::string name_;
  std::vector<facts::Artifact> artifacts_;
};

// A binder that runs the given edit on the store.
class FakeBinder : public plugin::Binder {
 public:
  FakeBinder(std::string name, std::string stage, std::function<base::Status(facts::Store&)> edit = {})
      : name_(std::move(name)), stage_(std::move(stage)), edit_(std::move(edit)) {}
  std::string Name() override { return name_; }
  plugin::BindStage Stage() override { return stage_; }
  base::Status Bind(const base::Context&, facts::Store& store) override {
    ++calls;
    if (edit_) return edit_(store);
    return {};
  }
  int calls = 0;

 private:
  std::string name_;
  std::string stage_;
  std::function<base::Status(facts::Store&)> edit_;
};

// A FakeExtractor that counts its detections and, when given the walked
// names, decides from them through list_detect (FileListDetector).
class FakeListExtractor : public FakeExtractor, public plugin::FileListDetector {
 public:
  using FakeExtractor::FakeExtractor;
  base::Result<bool> Detect(std::string_view root) override {
    ++detect_calls;
    return FakeExtractor::Detect(root);
  }
  base::Result<bool> DetectFiles(std::string_view, const plugin::FileList& names) override {
    ++detect_files_calls;
    return list_detect ? list_detect(names) : false;
  }
  std::function<bool(const plugin::FileList&)> list_detect;
  int detect_calls = 0;
  int detect_files_calls = 0;
};

// An extractor without FileOwner: it has no cache key and its test-reference
// pass receives every test file.
class FakePlainExtractor : public plugin::Extractor, public plugin::TestRefExtractor {
 public:
  explicit FakePlainExtractor(std::string name) : name_(std::move(name)) {}
  std::string Name() override { return name_; }
  base::Result<bool> Detect(std::string_view) override { return true; }
  base::Result<plugin::FactList> Extract(const base::Context&, std::string_view,
                                         const plugin::FileList&) override {
    ++extract_calls;
    return plugin::FactList{MakeFact("module", name_ + ":all")};
  }
  base::Result<plugin::FactList> ExtractTestRefs(const base::Context&, std::string_view,
                                                 const plugin::FileList& test_files,
                                                 const plugin::FileList&) override {
    ++test_ref_calls;
    test_files_seen = test_files;
    if (test_ref_error) return *test_ref_error;
    return plugin::FactList{MakeFact("test_ref", name_ + ":refs")};
  }
  std::optional<base::Error> test_ref_error;
  int extract_calls = 0;
  int test_ref_calls = 0;
  plugin::FileList test_files_seen;

 private:
  std::string name_;
};

// An explainer that also annotates; both calls append "annotate:<name>" or
// "explain:<name>" to the shared trace.
// The explainers of a run are called at once, so the trace they share is
// guarded.
class FakeAnnotator : public plugin::Explainer, public plugin::Annotator {
 public:
  FakeAnnotator(std::string name, std::shared_ptr<std::vector<std::string>> trace)
      : name_(std::move(name)), trace_(std::move(trace)) {}
  std::string Name() override { return name_; }
  base::Status Annotate(const base::Context&, facts::Store&) override {
    Trace("annotate:" + name_);
    if (annotate_error) return *annotate_error;
    return {};
  }
  base::Result<plugin::InsightList> Explain(const base::Context&, facts::Store&) override {
    Trace("explain:" + name_);
    return plugin::InsightList{};
  }
  std::optional<base::Error> annotate_error;

 private:
  void Trace(std::string item) {
    static std::mutex mu;
    std::lock_guard lock(mu);
    trace_->push_back(std::move(item));
  }
  std::string name_;
  std::shared_ptr<std::vector<std::string>> trace_;
};

// An annotator that appends its name to the "trail" prop of every fact: a
// staged one in its edit, after noting the trail its analysis saw; a plain
// one in Annotate, noting what it saw first. before_prepare, when set, runs
// at the start of the analysis.
class FakeTrailAnnotator : public plugin::Explainer, public plugin::Annotator, public plugin::StagedAnnotator {
 public:
  explicit FakeTrailAnnotator(std::string name) : name_(std::move(name)) {}
  std::string Name() override { return name_; }
  base::Result<plugin::InsightList> Explain(const base::Context&, facts::Store&) override {
    return plugin::InsightList{};
  }
  base::Status Annotate(const base::Context& ctx, facts::Store& store) override {
    return plugin::AnnotateInTurn(*this, ctx, store, nullptr);
  }
  base::Result<plugin::StoreEdit> Prepare(const base::Context&, const facts::Store& store,
                                          const plugin::WalkedSources*) override {
    if (before_prepare) before_prepare();
    const facts::FactList facts = store.FactsRef();
    seen = facts.empty() ? "" : std::string(facts[0].PropString("trail").view());
    if (error) return *error;
    return plugin::StoreEdit([name = name_](facts::Store& target) { AppendTrail(target, name); });
  }
  static void AppendTrail(facts::Store& store, const std::string& name) {
    store.UpdateWhere([&](facts::Fact& f) {
      std::string trail(f.PropString("trail").view());
      f.SetProp("trail", base::Value(trail.empty() ? name : trail + "," + name));
    });
  }
  std::string seen;
  std::optional<base::Error> error;
  std::function<void()> before_prepare;

 private:
  std::string name_;
};

// A plain annotator of the same trail.
class FakePlainTrailAnnotator : public plugin::Explainer, public plugin::Annotator {
 public:
  explicit FakePlainTrailAnnotator(std::string name) : name_(std::move(name)) {}
  std::string Name() override { return name_; }
  base::Result<plugin::InsightList> Explain(const base::Context&, facts::Store&) override {
    return plugin::InsightList{};
  }
  base::Status Annotate(const base::Context&, facts::Store& store) override {
    const facts::FactList facts = store.FactsRef();
    seen = facts.empty() ? "" : std::string(facts[0].PropString("trail").view());
    FakeTrailAnnotator::AppendTrail(store, name_);
    return {};
  }
  std::string seen;

 private:
  std::string name_;
};

// An explainer that wants the walked names; Explain must not be called.
class FakeWalkAwareExplainer : public plugin::Explainer, public plugin::WalkAware {
 public:
  explicit FakeWalkAwareExplainer(std::string name) : name_(std::move(name)) {}
  std::string Name() override { return name_; }
  base::Result<plugin::InsightList> Explain(const base::Context&, facts::Store&) override {
    ++explain_calls;
    return plugin::InsightList{};
  }
  base::Result<plugin::InsightList> ExplainFiles(const base::Context&, facts::Store&,
                                                 const plugin::FileList& walked) override {
    walked_seen = walked;
    facts::Insight insight;
    insight.title = "walked " + std::to_string(walked.size());
    return plugin::InsightList{insight};
  }
  int explain_calls = 0;
  plugin::FileList walked_seen;

 private:
  std::string name_;
};

}  // namespace tarvo::engine::testing
