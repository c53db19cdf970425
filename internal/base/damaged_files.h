// The files an extraction read with syntax errors, handed from the
// extractor to the engine that runs it. The engine opens a collector on its
// thread around one extractor's run; what the extractor reports on that
// thread lands there, and a report without an open collector (a benchmark,
// a test that calls the extractor alone) goes nowhere.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarvo::base {

struct DamagedFile {
  std::string file;
  // The lines left out so that the rest read (1-based, first and last).
  std::vector<std::pair<uint32_t, uint32_t>> left_out;
  // The head lines (1-based) of the declarations whose body was left out.
  std::vector<uint32_t> bodies;
  // The first line the tree still holds an error on; 0 when none.
  uint32_t error_line = 0;
  // The first line of the code nested deeper than nesting_limit levels,
  // which was not read; 0 when none.
  uint32_t too_deep_line = 0;
  uint32_t nesting_limit = 0;
  // The search for the errors' declarations stopped at its budget.
  bool budget_spent = false;
};

// While one lives, ReportDamagedFile on its thread appends to `into`.
// Collectors nest: the inner one is open until it goes.
class CollectDamagedFiles {
 public:
  explicit CollectDamagedFiles(std::vector<DamagedFile>& into);
  ~CollectDamagedFiles();
  CollectDamagedFiles(const CollectDamagedFiles&) = delete;
  CollectDamagedFiles& operator=(const CollectDamagedFiles&) = delete;

 private:
  std::vector<DamagedFile>* previous_;
};

void ReportDamagedFile(DamagedFile file);

}  // namespace tarvo::base
