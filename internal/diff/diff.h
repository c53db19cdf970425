// The snapshot diff: what changed between a baseline snapshot and a current
// one of the same repository (facts, edges and findings, the findings
// sorted into the buckets the change gate grades), and whether that delta
// can be trusted at all (the comparability warnings).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/facts/fact.h"

namespace tarvo::base {
class JsonWriter;
}
namespace tarvo::facts {
struct Snapshot;
struct SnapshotMeta;
}  // namespace tarvo::facts

namespace tarvo::diff {

using facts::Fact;
using facts::Insight;

// Why a delta might not reflect only what the change did.
using WarningKind = std::string;
inline constexpr std::string_view kRepoLabel = "repo_label";
inline constexpr std::string_view kDifferentRepo = "different_repo";
inline constexpr std::string_view kPreReceipt = "pre_receipt";
inline constexpr std::string_view kVersionMismatch = "version_mismatch";
inline constexpr std::string_view kExtractorSet = "extractor_set";
inline constexpr std::string_view kProviderSet = "provider_set";
inline constexpr std::string_view kExplainerSet = "explainer_set";
inline constexpr std::string_view kIgnoreGlobs = "ignore_globs";
inline constexpr std::string_view kInvertedPair = "inverted_pair";
inline constexpr std::string_view kStaleBaseline = "stale_baseline";
inline constexpr std::string_view kUnionMembership = "union_membership";
inline constexpr std::string_view kUnclassified = "unclassified";
inline constexpr std::string_view kOtherSession = "other_session";

struct Comparability {
  bool Comparable = false;            // "comparable", always written
  std::vector<std::string> Warnings;  // "warnings": every message, in the order added
  std::vector<WarningKind> Kinds;     // "warning_kinds": each kind once, in first-warning order

  bool HasKind(std::string_view kind) const;
  // Whether any kind is one that makes the delta meaningless.
  bool InvalidatesDelta() const;
  // Appends the message, and the kind unless listed; leaves Comparable alone.
  void add(std::string_view kind, std::string message);
};

// The paths git saw renamed between the two revisions, old path -> new
// path, as the repository's facts name them.
using FileRenames = std::map<std::string, std::string, std::less<>>;

struct FactChange {
  Fact Before;
  Fact After;
};

struct InsightChange {
  Insight Before;
  Insight After;
};

// One relation of a fact seen as an edge.
struct Edge {
  std::string Source;  // the carrying fact's name
  std::string Kind;
  std::string Target;
  std::string Repo;  // the carrying fact's repository label
};

struct SnapshotDiff {
  std::string BaselineRepo;
  std::string CurrentRepo;
  std::string BaselineGeneratedAt;
  std::string CurrentGeneratedAt;
  diff::Comparability Comparability;
  std::vector<Fact> FactsAdded;
  std::vector<Fact> FactsRemoved;
  std::vector<FactChange> FactsChanged;
  std::vector<Edge> EdgesAdded;
  std::vector<Edge> EdgesRemoved;
  std::vector<Insight> FindingsNew;
  std::vector<Insight> FindingsResolved;
  std::vector<Insight> FindingsNewIncidental;
  std::vector<Insight> FindingsResolvedIncidental;
  std::vector<Insight> FindingsSilenced;
  std::vector<Insight> FindingsUndeclared;
  std::vector<Insight> FindingsDeclared;
  std::vector<Insight> FindingsUnattributed;
  std::vector<InsightChange> FindingsChanged;
  // The renames the diff was computed with; never written.
  FileRenames Renames;

  // An empty text changes nothing; any other is an "unclassified" warning
  // and makes the diff not comparable.
  void AddWarning(std::string_view text);
  // Likewise under the given kind.
  void AddWarningKind(std::string_view kind, std::string_view text);
  // Whether all fourteen lists are empty (the warnings are not consulted).
  bool Empty() const;

  // A copy holding only the entries that mention the focus (trimmed,
  // compared lower-cased as a substring); the diff itself when the focus is
  // blank. The copy never carries FindingsChanged.
  SnapshotDiff Focused(std::string_view focus) const;
  // The non-empty names of every added, removed and changed fact and of
  // both ends of every added and removed edge.
  std::set<std::string, std::less<>> touchedNames() const;

  // The Markdown forms: the short one (the diff tool's default) and the
  // detailed one (compact mode, the change gate, show and diff).
  std::string RenderSummary() const;
  std::string RenderCompact() const;
};

// {"baseline_repo",...,"comparability",...}: every key but comparability
// left out when empty.
void WriteJSON(base::JsonWriter& w, const SnapshotDiff& d);
// Only the members, for an encoder that adds keys of its own to the object.
void WriteJSONMembers(base::JsonWriter& w, const SnapshotDiff& d);
void WriteJSON(base::JsonWriter& w, const Comparability& c);
void WriteJSON(base::JsonWriter& w, const Edge& e);

// The metadata comparison: the warnings in the order the renderers show.
Comparability CompareMeta(const facts::SnapshotMeta& baseline, const facts::SnapshotMeta& current);
// CompareMeta, then whether every repository the baseline's facts measured
// is still measured by the current ones.
Comparability compareSnapshots(const facts::Snapshot& baseline, const facts::Snapshot& current);

// The delta of two snapshots, either of which may be absent (nullptr).
// changed_files, when given, holds the repository paths of the files
// changed between the two (an empty list is not the same as none).
// renames, when given, the paths renamed between them: a constraint breach
// that only moved with its file is then no new breach.
SnapshotDiff ComputeChanged(const facts::Snapshot* baseline, const facts::Snapshot* current,
                            const std::optional<std::vector<std::string>>& changed_files,
                            const FileRenames& renames = {});
SnapshotDiff Compute(const facts::Snapshot* baseline, const facts::Snapshot* current);

// The key builders, shared with the counted delta. Keys join their parts
// with the NUL byte and compare bytewise.
// The text of a prop as a text value; empty when absent or not text.
std::string propString(const Fact& f, std::string_view key);
// route: its method; storage: operation "|" storage_kind; else empty.
std::string factDiscriminator(const Fact& f);
// kind NUL repo NUL file NUL name NUL discriminator.
std::string factKey(const Fact& f);
// Compact JSON of the props in key order; empty for no props.
std::string propsJSON(const Fact& f);
// Compact JSON of the relations in stored order; empty for none.
std::string relationsJSON(const Fact& f);
// The line zero-padded to 9 digits, NUL, props text, NUL, relations text.
std::string intraGroupOrder(const Fact& f);
// factKey NUL intraGroupOrder.
std::string factSortKey(const Fact& f);
// repo NUL source NUL kind NUL target.
std::string edgeKey(std::string_view repo, std::string_view source, std::string_view kind,
                     std::string_view target);
std::string edgeKey(const Edge& e);

// Whether the props of a pair differ (false when neither has any).
bool propsChanged(const Fact& before, const Fact& after);
// Whether a paired finding changed: title, confidence (NaN always counts),
// description or evidence.
bool insightChanged(const Insight& before, const Insight& after);
// The breach sites a constraint verdict holds beyond its paired baseline
// verdict: the evidence items naming a file whose (file, symbol, fact) occurs
// more often in after than in before, those whose line before did not hold
// first. Verdicts merge by title, so a new file breaking a rule that another
// file already broke only adds an item; an item that only moved lines is no
// new site. Empty for any other finding.
std::vector<facts::Evidence> newBreachEvidence(const Insight& before, const Insight& after);
// The split of a changed pair of findings: the breach sites after adds, as a
// copy of after holding only them (absent when there are none), and whether
// the pair changed beyond those sites.
struct BreachGrowth {
  std::optional<Insight> added;
  bool changed = false;
};
BreachGrowth splitBreachGrowth(const Insight& before, const Insight& after);
// The same split over the given sites of after (in after's order).
BreachGrowth breachGrowthOf(const Insight& before, const Insight& after, std::vector<facts::Evidence> added);
// Whether the change can account for the finding: no evidence, a
// constraints or intent finding, or evidence naming a touched name.
bool findingHasStructuralCause(const Insight& in, const std::set<std::string, std::less<>>& touched);
// The JSON of the evidence list; empty for none.
std::string evidenceJSON(const Insight& in);

}  // namespace tarvo::diff
