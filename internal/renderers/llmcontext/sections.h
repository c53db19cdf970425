// The section builders of the context document and what they share. Each
// builder renders its whole section without regard to the budget; the frame
// places the texts. The facts are read in place: one pass over the
// snapshot's facts, in stored order, sorts pointers to them by kind.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "internal/facts/fact.h"
#include "internal/facts/snapshot.h"

namespace tarvo::llmcontext {

// Facts read in place: pointers into the snapshot's fact list.
using FactRefs = std::vector<const facts::Fact*>;

// One import of a module holding production code by a file outside the
// tests: the importing file's directory and the module's name.
struct ModuleImport {
  std::string from;
  std::string_view target;
};

// The production modules and their imports, as the dependency rules and the
// critical modules both read them.
struct ModuleImports {
  std::unordered_set<std::string_view> modules;
  // Every "imports" relation of a dependency fact whose target is one of
  // modules, in stored order, repeats included.
  std::vector<ModuleImport> imports;
};

// The snapshot and its facts of the kinds the sections read, each list in
// stored order. The sections are built at once on the workers and only read
// it.
struct Input {
  explicit Input(const facts::Snapshot& s);

  // Worked out by the first section that asks; the others wait for it.
  const ModuleImports& moduleImports() const;

  const facts::Snapshot& snapshot;
  FactRefs modules;
  FactRefs symbols;
  FactRefs dependencies;
  FactRefs routes;
  FactRefs storage;

 private:
  mutable std::once_flag imports_once_;
  mutable ModuleImports imports_;
};

// Calls visit(fact) for each fact in order, asking memory ahead for what a
// builder reads of a fact: its name's bytes, its props and its relations.
// Over a large snapshot the builders mostly wait for those blocks, which lie
// apart from the facts; asked for some facts ahead, they arrive in time.
template <class Visit>
void forEachAhead(const FactRefs& list, Visit&& visit) {
  constexpr size_t kAhead = 8;
  const size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    if (i + 2 * kAhead < n) {
      const facts::Fact& far = *list[i + 2 * kAhead];
      __builtin_prefetch(far.name.data());
      __builtin_prefetch(far.props.get());
      __builtin_prefetch(far.relations.get());
    }
    if (i + kAhead < n) {
      const facts::Fact& near = *list[i + kAhead];
      if (const base::ValueMap* props = near.props.get(); props != nullptr && !props->empty()) {
        __builtin_prefetch(&*props->begin());
      }
      if (const facts::RelationList* rels = near.relations.get(); rels != nullptr && !rels->empty()) {
        __builtin_prefetch(rels->data());
      }
    }
    visit(*list[i]);
  }
}

// Module sections.
std::string renderRepoMap(const Input& in);
std::string renderDependencyRules(const Input& in);
std::string renderCriticalModules(const Input& in);

// Edge, entry-point, route and storage sections.
std::string renderCrossRepo(const Input& in);
std::string renderEntryPoints(const Input& in);
std::string renderRoutes(const Input& in);
std::string renderStorage(const Input& in);

// Up to three samples joined by ", ", followed by ", …" when there are more.
std::string samplePreview(const std::vector<std::string_view>& samples);
// The group of a route in the route summary: "/" and the first segment
// after one leading "/"; a first segment that would be empty keeps the
// rest whole ("//x" stays "//x"), and nothing left gives "/".
std::string pathPrefix(std::string_view path);

// Quality, pattern, feature and risk sections.
std::string renderExtractionQuality(const Input& in);
std::string renderArchPattern(const Input& in);
std::string renderFeatureGuide(const Input& in);
std::string renderRiskZones(const Input& in);

// The closing metadata line; never empty.
std::string renderMeta(const Input& in);

// Prop readers: a value of another type than the one asked for reads as
// empty. A number is an integer or a float truncated toward zero; a list of
// texts is one, or the texts of a list of mixed values, in order.
std::string_view propStr(const facts::Fact& f, std::string_view key);
std::optional<int64_t> numberAsInt(const base::Value& v);
int64_t propInt(const facts::Fact& f, std::string_view key);
std::vector<std::string_view> propStrSlice(const facts::Fact& f, std::string_view key);

// texts joined by sep.
std::string joinTexts(const std::vector<std::string_view>& texts, std::string_view sep);

}  // namespace tarvo::llmcontext
