// Read-side views of the declared intent: the contract of one path (the
// components holding it, the laws naming them and the guidance steering
// them), the guide rules a change touches, the component table and the
// exemplar notes of the lint command. They judge no rule; they tell a reader
// which laws and which guidance apply to a place in the code.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/explainers/constraints/members.h"
#include "internal/explainers/constraints/records.h"

namespace tarvo::base {
class JsonWriter;
}

namespace tarvo::explainers::constraints {

struct ExemptionBinding {
  std::string Witness;
  std::string Owner;
  std::string Because;
  std::string Since;
  friend bool operator==(const ExemptionBinding&, const ExemptionBinding&) = default;
};

// A law naming a component, stated in one sentence.
struct RuleBinding {
  std::string Rule;
  std::string Statement;
  std::string Because;
  std::string Mode;
  std::string Source;
  std::vector<ExemptionBinding> Exemptions;
  friend bool operator==(const RuleBinding&, const RuleBinding&) = default;
};

struct ExemplarStatus {
  std::string Exemplar;
  std::string Presence;  // "present", "absent" or "unmeasured"
  friend bool operator==(const ExemplarStatus&, const ExemplarStatus&) = default;

  // The display word of the presence.
  std::string Label() const;
};

struct GuidanceBinding {
  std::string Rule;
  std::string Message;
  std::string Mode;
  std::string Because;
  std::string Source;
  std::vector<ExemplarStatus> Exemplars;
  friend bool operator==(const GuidanceBinding&, const GuidanceBinding&) = default;
};

// The contract of one component for a path.
struct ComponentBinding {
  std::string Component;
  std::string Source;
  std::vector<RuleBinding> Rules;         // non-guide rules, in rule order
  std::vector<GuidanceBinding> Guidance;  // guide rules, in rule order
  friend bool operator==(const ComponentBinding&, const ComponentBinding&) = default;
};

// One guide rule a change touches.
struct GuidanceMatch {
  std::string Rule;
  std::string Component;
  std::string Message;
  std::string Mode;
  std::string Because;
  std::string Source;
  std::vector<ExemplarStatus> Exemplars;
  std::vector<std::string> MatchedFiles;  // distinct, in byte order
  friend bool operator==(const GuidanceMatch&, const GuidanceMatch&) = default;
};

// A changed path and the repository label of the change (may be empty).
struct ChangedFile {
  std::string Path;
  std::string Repo;
};

struct ComponentCount {
  std::string Component;
  int64_t Members = 0;
  std::string Selector;
  friend bool operator==(const ComponentCount&, const ComponentCount&) = default;
};

struct ExemplarNote {
  std::string Rule;
  std::string Exemplar;
  friend bool operator==(const ExemplarNote&, const ExemplarNote&) = default;
};

// The bindings of a path, and whether any component is declared at all: a
// false Declared means no contract could be asked.
struct Contract {
  std::vector<ComponentBinding> Components;
  bool Declared = false;
};

// Keys in field order; "source", "exemptions", "guidance", "exemplars" and
// "selector" are left out when empty, other empty lists are null.
void WriteJSON(base::JsonWriter& w, const ExemptionBinding& e);
void WriteJSON(base::JsonWriter& w, const RuleBinding& r);
void WriteJSON(base::JsonWriter& w, const ExemplarStatus& s);
void WriteJSON(base::JsonWriter& w, const GuidanceBinding& g);
void WriteJSON(base::JsonWriter& w, const ComponentBinding& c);
void WriteJSON(base::JsonWriter& w, const GuidanceMatch& m);
void WriteJSON(base::JsonWriter& w, const ComponentCount& c);
void WriteJSON(base::JsonWriter& w, const ExemplarNote& n);

// Every declared component holding the path, repository by repository in
// label order and by name within one, each with the rules of its own
// repository that name it.
Contract ContractFor(const facts::Store& store, std::string_view path);
// The guide rules whose component holds one of the changed files.
std::vector<GuidanceMatch> GuidanceForFiles(const facts::Store& store, const std::vector<ChangedFile>& files);
// Every declared component's member count and selector summary.
std::vector<ComponentCount> MemberCounts(const facts::Store& store);
// The exemplars of guide rules that nothing in the store bears or holds.
std::vector<ExemplarNote> AbsentExemplars(const facts::Store& store);

// Answers exemplar and path tests over one store: a plain exemplar is a
// look-up in the store's name index and in the set of measured paths (each
// file as recorded and below its repository label), a subtree a range of
// those paths, a base-name glob a range of their distinct base names. The
// sets are built on first need, and each exemplar is answered once.
class exemplarIndex {
 public:
  explicit exemplarIndex(const factIndex& facts) : facts_(&facts) {}
  const factIndex& facts() const { return *facts_; }
  // Whether some fact bears the name, or has a file the exemplar matches
  // as a one-element pattern list.
  bool present(std::string_view exemplar);
  // Whether some fact's file is the path, as recorded or below its
  // repository label.
  bool measuredPath(std::string_view path);

 private:
  bool named(std::string_view name) const;
  bool matched(std::string_view exemplar);
  const std::vector<std::string_view>& paths();
  const std::vector<std::string_view>& basenames();

  const factIndex* facts_;
  // Distinct and ascending; views into the facts' own texts.
  std::optional<std::vector<std::string_view>> paths_;
  std::optional<std::vector<std::string_view>> basenames_;
  std::map<std::string, bool, std::less<>> answered_;
};

// The facts a target can be found through: those bearing it as their name,
// and those whose file is the target (as recorded or below their repository
// label). Copies, taken once per target.
struct targetFacts {
  std::vector<Fact> named;
  std::vector<Fact> at_file;
};
targetFacts factsAtTarget(const factIndex& facts, std::string_view target);

// Whether the component holds the target: a member name, a path its
// patterns select (for a component selected by path and service), or the
// file of a member fact (for a predicated component). A target that is
// empty, absolute or climbs with ".." lies in no component. The membership
// is resolved only when one of the target's facts could be a member.
bool containsTarget(const factIndex& facts, std::string_view target, const component& c, selectorIndexes& indexes,
                    const targetFacts& sight);
// The path test of a component's service and match patterns.
bool pathInComponent(std::string_view path, const component& c);
// The test of a changed file (path and the change's repository label) against
// a component's service and match patterns.
bool fileInComponent(std::string_view path, std::string_view repo, const component& c);
// The exemplars sorted, each "unmeasured" when the store holds only intent
// facts, else "present" or "absent".
std::vector<ExemplarStatus> exemplarStatuses(exemplarIndex& index, const std::vector<std::string>& exemplars);
bool exemplarPresent(exemplarIndex& index, std::string_view exemplar);

}  // namespace tarvo::explainers::constraints
