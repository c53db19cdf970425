// The stages after the graph build: annotators, explainers and the source
// positions of their evidence, then the renderers.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/base/log.h"
#include "internal/engine/engine.h"
#include "internal/parallel/map_files.h"
#include "pkg/plugin/optional.h"

namespace tarvo::engine {
namespace {

// An evidence item's file and symbol, or a fact's file and name.
using PositionKey = std::pair<std::string_view, std::string_view>;

struct PositionKeyHash {
  size_t operator()(const PositionKey& k) const {
    const size_t a = std::hash<std::string_view>{}(k.first);
    const size_t b = std::hash<std::string_view>{}(k.second);
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

struct Span {
  int32_t line = 0, end_line = 0, column = 0, end_column = 0;
};

}  // namespace

namespace {

// One selected plug-in of the explain stage and what its call gave.
struct AnnotatorCall {
  std::string name;
  plugin::Annotator* annotator = nullptr;
  plugin::StagedAnnotator* staged = nullptr;
  plugin::SourceAware* source_aware = nullptr;  // only when the run has its walk
  base::Result<plugin::StoreEdit> prepared = plugin::StoreEdit();
};

struct ExplainerCall {
  std::string name;
  plugin::Explainer* explainer = nullptr;
  base::Result<plugin::InsightList> result = plugin::InsightList();
};

}  // namespace

void Engine::RunAnnotators(const base::Context& ctx, const plugin::WalkedSources* sources,
                           const std::function<void()>& beside) {
  std::vector<AnnotatorCall> calls;
  for (const auto& explainer : explainers_.All()) {
    auto* annotator = dynamic_cast<plugin::Annotator*>(explainer.get());
    if (!annotator) continue;
    std::string name = explainer->Name();
    if (!cfg_->IsExplainerEnabled(name)) continue;
    AnnotatorCall call{std::move(name), annotator, dynamic_cast<plugin::StagedAnnotator*>(explainer.get())};
    if (sources != nullptr) call.source_aware = dynamic_cast<plugin::SourceAware*>(explainer.get());
    calls.push_back(std::move(call));
  }
  // What runs beside reads the store as linked: with the analyses of the
  // staged annotators that come first, or alone before a plain one edits.
  if (beside && (calls.empty() || calls.front().staged == nullptr)) beside();
  // A plain annotator runs alone, in its turn; the staged ones between two
  // plain ones analyse the store at once, then edit it in their order.
  for (size_t i = 0; i < calls.size();) {
    if (calls[i].staged == nullptr) {
      AnnotatorCall& call = calls[i++];
      base::logf("[engine] running annotator: {}", call.name);
      auto st = call.source_aware ? call.source_aware->AnnotateSources(ctx, *store_, *sources)
                                  : call.annotator->Annotate(ctx, *store_);
      if (!st.ok()) base::logf("[engine] annotator {} error: {}", call.name, st.error());
      continue;
    }
    size_t end = i;
    while (end < calls.size() && calls[end].staged != nullptr) ++end;
    const std::span<AnnotatorCall> group(calls.begin() + static_cast<std::ptrdiff_t>(i),
                                         calls.begin() + static_cast<std::ptrdiff_t>(end));
    for (const AnnotatorCall& call : group) base::logf("[engine] running annotator: {}", call.name);
    const facts::Store& linked = *store_;
    const bool with_beside = i == 0 && beside;
    parallel::ForEachTask(group.size() + (with_beside ? 1 : 0), [&](size_t k) {
      if (k == group.size()) {
        beside();
        return;
      }
      AnnotatorCall& call = group[k];
      call.prepared = call.staged->Prepare(ctx, linked, call.source_aware ? sources : nullptr);
    });
    for (AnnotatorCall& call : group) {
      if (!call.prepared.ok()) {
        base::logf("[engine] annotator {} error: {}", call.name, call.prepared.error());
      } else if (*call.prepared) {
        (*call.prepared)(*store_);
      }
    }
    i = end;
  }
}

std::pair<std::vector<facts::Insight>, std::vector<std::string>> Engine::RunExplainers(
    const base::Context& ctx, const std::vector<std::string>& all_names, const plugin::WalkedSources* sources,
    const std::function<void()>& build_graph) {
  std::vector<ExplainerCall> calls;
  for (const auto& explainer : explainers_.All()) {
    std::string name = explainer->Name();
    if (!cfg_->IsExplainerEnabled(name)) continue;
    calls.push_back({std::move(name), explainer.get()});
  }
  // An explainer that reads nothing an annotator writes works on the store
  // as linked, beside the annotators' analyses, which read no graph, and
  // beside the graph's build: one that asks for the graph waits in the
  // store until it is built. An annotator's own (unless it reads only
  // what linking left) and those that read annotations run once every edit
  // is made. Explainers only read the store: those of one turn run at once,
  // and their results are taken in registration order.
  std::vector<size_t> early, late;
  for (size_t k = 0; k < calls.size(); ++k) {
    plugin::Explainer* e = calls[k].explainer;
    const bool annotator_own = dynamic_cast<plugin::Annotator*>(e) != nullptr &&
                               dynamic_cast<plugin::ExplainsLinkedStore*>(e) == nullptr;
    const bool after = annotator_own || dynamic_cast<plugin::ReadsAnnotations*>(e) != nullptr;
    (after ? late : early).push_back(k);
  }
  const auto explainAll = [&](const std::vector<size_t>& which) {
    parallel::ForEachTask(which.size(), [&](size_t n) {
      ExplainerCall& call = calls[which[n]];
      auto* walk_aware = dynamic_cast<plugin::WalkAware*>(call.explainer);
      call.result =
          walk_aware ? walk_aware->ExplainFiles(ctx, *store_, all_names) : call.explainer->Explain(ctx, *store_);
    });
  };
  for (const ExplainerCall& call : calls) base::logf("[engine] running explainer: {}", call.name);
  RunAnnotators(ctx, sources, [&] {
    if (!build_graph) {
      explainAll(early);
      return;
    }
    // build_graph must not read the graph itself: the promise holds its
    // readers until build_graph returns.
    std::optional<facts::Store::GraphPromise> promise(std::in_place, *store_);
    parallel::ForEachTask(2, [&](size_t k) {
      if (k == 1) {
        explainAll(early);
        return;
      }
      // Whatever becomes of the build, the readers waiting go on after it.
      const struct Kept {
        std::optional<facts::Store::GraphPromise>& p;
        ~Kept() { p.reset(); }
      } kept{promise};
      build_graph();
    });
  });
  explainAll(late);
  std::vector<facts::Insight> insights;
  std::vector<std::string> names;
  for (ExplainerCall& call : calls) {
    if (!call.result.ok()) {
      base::logf("[engine] explainer {} error: {}", call.name, call.result.error());
      continue;
    }
    const size_t n = call.result->size();
    for (auto& insight : *call.result) {
      insight.source = call.name;
      insights.push_back(std::move(insight));
    }
    names.push_back(call.name);
    base::logf("[engine] explainer {}: produced {} insights", call.name, n);
  }
  return {std::move(insights), std::move(names)};
}

void Engine::PositionInsights(std::vector<facts::Insight>& insights, const facts::Store& store) {
  // The places asked for: evidence with a symbol and no line. Far fewer
  // than the facts, so the facts are looked up in them, not indexed.
  std::unordered_map<PositionKey, size_t, PositionKeyHash> wanted;
  for (const auto& insight : insights) {
    if (!insight.evidence) continue;
    for (const auto& ev : *insight.evidence) {
      if (ev.line == 0 && !ev.symbol.empty()) wanted.try_emplace(PositionKey(ev.file, ev.symbol), wanted.size());
    }
  }
  if (wanted.empty()) return;
  // A place's span is its first fact with the smallest line: each run of
  // facts finds its own first, and the runs are taken in store order.
  const facts::FactList facts = store.FactsRef();
  constexpr size_t kFactsPerRun = 8192;
  const size_t runs = (facts.size() + kFactsPerRun - 1) / kFactsPerRun;
  std::vector<std::vector<std::pair<size_t, Span>>> found(runs);
  parallel::ForEachChunk(facts.size(), kFactsPerRun, [&](size_t begin, size_t end) {
    std::unordered_map<size_t, Span> best;
    for (size_t i = begin; i < end; ++i) {
      const facts::Fact& f = facts[i];
      if (f.line == 0 || f.name.empty()) continue;
      const auto it = wanted.find(PositionKey(f.file, f.name));
      if (it == wanted.end()) continue;
      const Span span{f.line, f.end_line, f.column, f.end_column};
      auto [at, inserted] = best.try_emplace(it->second, span);
      if (!inserted && f.line < at->second.line) at->second = span;
    }
    found[begin / kFactsPerRun].assign(best.begin(), best.end());
  });
  std::vector<std::optional<Span>> spans(wanted.size());
  for (const auto& run : found) {
    for (const auto& [id, span] : run) {
      if (!spans[id] || span.line < spans[id]->line) spans[id] = span;
    }
  }
  for (auto& insight : insights) {
    if (!insight.evidence) continue;
    for (auto& ev : *insight.evidence) {
      if (ev.line != 0 || ev.symbol.empty()) continue;
      const std::optional<Span>& span = spans[wanted.at(PositionKey(ev.file, ev.symbol))];
      if (!span) continue;
      ev.line = span->line;
      ev.end_line = span->end_line;
      ev.column = span->column;
      ev.end_column = span->end_column;
    }
  }
}

std::vector<std::string> Engine::RunRenderers(const base::Context& ctx, facts::Snapshot& snapshot) {
  std::vector<std::string> names;
  for (const auto& renderer : renderers_.All()) {
    const std::string name = renderer->Name();
    if (!cfg_->IsRendererEnabled(name)) continue;
    base::logf("[engine] running renderer: {}", name);
    auto result = renderer->Render(ctx, snapshot);
    if (!result.ok()) {
      base::logf("[engine] renderer {} error: {}", name, result.error());
      continue;
    }
    if (!snapshot.artifacts) snapshot.artifacts.emplace();
    for (auto& artifact : *result) snapshot.artifacts->push_back(std::move(artifact));
    names.push_back(name);
  }
  return names;
}

}  // namespace tarvo::engine
