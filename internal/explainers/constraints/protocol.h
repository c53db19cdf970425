// The protocol rule form, and the edge-class census that lets it and the
// require_edge form tell a missing edge from an edge kind the snapshot
// cannot see.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/explainers/constraints/forms.h"

namespace tarvo::explainers::constraints {

// Member name -> the first member fact of that name.
using memberFactIndex = std::unordered_map<base::Str, const Fact*, base::StrHash, base::StrEq>;
// Later facts of a name already indexed are ignored.
memberFactIndex indexMemberFacts(const FactRefs& member_facts);

// File -> every relation of the carrier facts standing at that file, fact by
// fact in list order.
using carriedRelations =
    std::unordered_map<base::Str, std::vector<const facts::Relation*>, base::StrHash, base::StrEq>;
carriedRelations carriedRelationsByFile(const FactRefs& carriers);

// The fact's repository and the lower-cased extension of its file: from the
// last "." after the last "/" to the end, dot included; empty when there is
// none.
edgeClass edgeClassOf(const Fact& fact);
// ".rb files in api", "extensionless files", ".ts files".
std::string describeEdgeClass(const edgeClass& c);

// Census look-ups by fact. Facts are keyed by their repository and
// extension as written, so facts sharing one pay a single lower-casing and
// census search.
class censusLookup {
 public:
  explicit censusLookup(const edgeCensus& census) : census_(&census) {}
  // The kinds the fact's class sources; null when the class has no entry.
  const edgeCensus::mapped_type* kindsOf(const Fact& fact);
  // Whether the fact's class sources the kind somewhere in the snapshot.
  bool measures(const Fact& fact, std::string_view kind);

 private:
  const edgeCensus* census_;
  std::unordered_map<std::string, const edgeCensus::mapped_type*, base::StrHash, base::StrEq> by_raw_;
  std::string key_;
};

// The sorted descriptions of the distinct classes among the sources whose
// census entry names other rule edge kinds but not this one. A class with
// no entry at all is never blind.
std::vector<std::string> blindSourceClasses(const FactRefs& sources, const edgeCensus& census,
                                            std::string_view kind);

// The evidence of a visibility skip: the rule's own item, then one item per
// skipped member name in the given order.
std::vector<facts::Evidence> visibilitySkipEvidence(const std::vector<std::string>& names,
                                                    const memberFactIndex& member_index, const rule& r);

// The one advisory listing the members whose file kinds never source the
// rule's via edges.
Insight protocolSkipInsight(const NameSet& skipped, const memberFactIndex& member_index, const rule& r);

}  // namespace tarvo::explainers::constraints
