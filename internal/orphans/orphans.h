// Dead-code candidates: the symbols nothing in the fact graph references.
// The finder works on facts alone, whatever language wrote them, and is
// the explainer "dead-code" (its annotation marks high-confidence orphans
// with `orphan_class`), the MCP tool find_orphans and a summary of counts.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/base/str.h"
#include "pkg/mcputil/mcputil.h"
#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::base {
class JsonWriter;
}
namespace tarvo::facts {
class Store;
}
namespace tarvo::mcp {
class Server;
}

namespace tarvo::orphans {

// The detection filter and, for the tool, its output arguments. Values are
// never validated: one that no rule recognises filters nothing.
struct args {
  std::string Mode;
  std::string Kind;
  std::string Package;
  std::string Repo;
  std::string Visibility;
  std::string Confidence;
  bool IncludeTests = false;
  bool IncludeEntrypoints = false;
  std::string OutputMode;
  int64_t Limit = 0;
  int64_t MaxTokens = 0;
};

// The filter of the explainer, the annotation and the summary: both
// classes, every visibility, nothing else narrowed.
args DefaultFilter();

// One dead-code candidate.
struct Orphan {
  base::Str Name;
  base::Str Kind;
  base::Str Class;       // "isolated" or "unreferenced"
  base::Str Confidence;  // "high", "medium" or "low"
  base::Str Package;
  base::Str File;
  int32_t Line = 0;
  base::Str Repo;
  bool Exported = false;
  base::Str Note;

  // Whether edges track the symbol's usage (confidence other than low).
  bool UsageTracked() const { return Confidence != "low"; }
};

// {"name","kind","class","confidence","package"?,"file"?,"line"?,"repo"?,
// "exported","note"?}
void WriteJSON(base::JsonWriter& w, const Orphan& o);

// The orphans under the default filter, sorted by package then name.
std::vector<Orphan> Detect(const facts::Store& store);

// Counts for the --explain report, which shows them when Candidates > 0.
struct Summary {
  int64_t Total = 0;       // orphans found
  int64_t Candidates = 0;  // symbols that pass the exclusions and filter
  int64_t High = 0;
  int64_t Medium = 0;
  int64_t Low = 0;
  int64_t Isolated = 0;
  int64_t Unreferenced = 0;
  int64_t Exported = 0;
};

Summary Summarize(const facts::Store& store);

// Adds the tool find_orphans, which reads the store the getter returns on
// every call.
void Register(mcp::Server& server, mcputil::StoreGetter store);

class Explainer : public plugin::Explainer,
                  public plugin::Annotator,
                  public plugin::SourceAware,
                  public plugin::StagedAnnotator {
 public:
  // The high- and medium-confidence orphans, most actionable first, at
  // most 50 per repository and one roll-up for the rest. Never fails.
  base::Result<plugin::InsightList> Explain(const base::Context& ctx, facts::Store& store) override;
  // Sets `orphan_class` on the symbol facts of high-confidence orphans.
  base::Status Annotate(const base::Context& ctx, facts::Store& store) override;
  // The same, after the source guard has read the run's repository: the
  // symbols whose simple name another of its files spells as code get
  // `named_elsewhere` and are no orphans.
  base::Status AnnotateSources(const base::Context& ctx, facts::Store& store,
                               const plugin::WalkedSources& sources) override;
  // Either annotation's analysis (with the walk when sources is given); its
  // edit writes the two props.
  base::Result<plugin::StoreEdit> Prepare(const base::Context& ctx, const facts::Store& store,
                                          const plugin::WalkedSources* sources) override;
  std::string Name() override { return "dead-code"; }

 private:
  struct keptOrphans;
  // What Annotate found, for the Explain that follows it on the same store.
  std::mutex keptMu_;
  std::shared_ptr<keptOrphans> kept_;
};

}  // namespace tarvo::orphans
