// What the files of the query-loops explainer share: the search's own
// finding, the execution surface of a file, the candidate search and the
// per-repository cap.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "internal/facts/fact.h"

namespace tarvo::facts {
class Store;
}

namespace tarvo::explainers::queryloops {

// One loop call of one method. The texts are views into the facts of the
// FactList the search was made over, which must outlive the finding.
struct qlFinding {
  std::string_view symbol;
  std::string_view file;
  std::string_view repo;
  std::string_view call;
  int depth = 0;
  std::string_view element;  // empty for a class-level query
  std::string_view target;   // for an element read only
  bool write = false;
  bool weak = false;  // the element's model comes from a parameter's name alone
};

// Where code runs, from its file path alone.
struct qlSurface {
  std::string_view kind;
  std::string_view note;
  bool oneOff = false;
  bool excluded = false;
};

qlSurface surfaceOf(std::string_view path);

// 0.5 for one-off code or a weak finding, 0.8 otherwise.
double qlConfidence(const qlFinding& f, const qlSurface& surface);

// The facts a search reads, held so that the findings' views stay valid.
struct qlSearch {
  facts::FactList facts;
  std::vector<qlFinding> found;  // deepest first, then by symbol
};

// Every candidate finding of the store, sorted.
qlSearch candidates(const facts::Store& store);

// The candidates left after the excluded surfaces and the cap of
// kPerRepoCap per repository, and the number the cap cut.
inline constexpr size_t kPerRepoCap = 50;
struct qlReportable {
  std::vector<const qlFinding*> listed;
  size_t cut = 0;
};
qlReportable reportable(const qlSearch& search);

}  // namespace tarvo::explainers::queryloops
