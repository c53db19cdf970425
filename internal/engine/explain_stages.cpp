// The stages after the graph build: annotators, explainers and the source
// positions of their evidence, then the renderers.
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "internal/base/log.h"
#include "internal/engine/engine.h"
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

void Engine::RunAnnotators(const base::Context& ctx, const plugin::WalkedSources* sources) {
  for (const auto& explainer : explainers_.All()) {
    auto* annotator = dynamic_cast<plugin::Annotator*>(explainer.get());
    if (!annotator) continue;
    const std::string name = explainer->Name();
    if (!cfg_->IsExplainerEnabled(name)) continue;
    base::logf("[engine] running annotator: {}", name);
    auto* source_aware = sources != nullptr ? dynamic_cast<plugin::SourceAware*>(explainer.get()) : nullptr;
    auto st = source_aware ? source_aware->AnnotateSources(ctx, *store_, *sources) : annotator->Annotate(ctx, *store_);
    if (!st.ok()) {
      base::logf("[engine] annotator {} error: {}", name, st.error());
    }
  }
}

std::pair<std::vector<facts::Insight>, std::vector<std::string>> Engine::RunExplainers(
    const base::Context& ctx, const std::vector<std::string>& all_names, const plugin::WalkedSources* sources) {
  RunAnnotators(ctx, sources);
  std::vector<facts::Insight> insights;
  std::vector<std::string> names;
  for (const auto& explainer : explainers_.All()) {
    const std::string name = explainer->Name();
    if (!cfg_->IsExplainerEnabled(name)) continue;
    base::logf("[engine] running explainer: {}", name);
    auto* walk_aware = dynamic_cast<plugin::WalkAware*>(explainer.get());
    auto result = walk_aware ? walk_aware->ExplainFiles(ctx, *store_, all_names)
                             : explainer->Explain(ctx, *store_);
    if (!result.ok()) {
      base::logf("[engine] explainer {} error: {}", name, result.error());
      continue;
    }
    const size_t n = result->size();
    for (auto& insight : *result) {
      insight.source = name;
      insights.push_back(std::move(insight));
    }
    names.push_back(name);
    base::logf("[engine] explainer {}: produced {} insights", name, n);
  }
  return {std::move(insights), std::move(names)};
}

void Engine::PositionInsights(std::vector<facts::Insight>& insights, const facts::Store& store) {
  if (insights.empty()) return;
  // The view keeps the facts alive, so the index can point into them.
  const facts::FactList facts = store.FactsRef();
  std::unordered_map<PositionKey, Span, PositionKeyHash> index;
  for (const facts::Fact& f : facts) {
    if (f.line == 0 || f.name.empty()) continue;
    const Span span{f.line, f.end_line, f.column, f.end_column};
    auto [it, inserted] = index.try_emplace(PositionKey(f.file, f.name), span);
    if (!inserted && f.line < it->second.line) it->second = span;
  }
  for (auto& insight : insights) {
    if (!insight.evidence) continue;
    for (auto& ev : *insight.evidence) {
      if (ev.line != 0 || ev.symbol.empty()) continue;
      const auto it = index.find(PositionKey(ev.file, ev.symbol));
      if (it == index.end()) continue;
      ev.line = it->second.line;
      ev.end_line = it->second.end_line;
      ev.column = it->second.column;
      ev.end_column = it->second.end_column;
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
