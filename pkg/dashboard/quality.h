// The quality assessment of a snapshot's extraction: parse errors, files of
// extractors that did not run, and the excluded file kinds that may hide
// architecture, judged into one status with a badge colour.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/facts/snapshot.h"

namespace tarvo::dashboard {

// A file kind outside the graph: a lower-case extension with its dot, or
// "(no extension)".
struct qualityBlindSpot {
  std::string Kind;
  std::string_view Reason;  // empty for an expected exclusion
  int64_t Count = 0;
};

struct qualityAssessment {
  std::string Status;
  std::string_view StatusClass;  // "on", "warn" or "off"
  std::string Summary;
  std::string_view CoverageLabel;
  std::vector<qualityBlindSpot> Potential;  // kinds that may matter, most files first
  std::vector<qualityBlindSpot> Expected;   // the other excluded kinds, most files first
  std::vector<facts::CensusCause> Inactive;  // causes of extractors that did not run
  std::vector<facts::CensusCause> NoFacts;   // the other skip causes
  int64_t ExpectedFiles = 0;
  int64_t ExpectedKinds = 0;
  int64_t InactiveFiles = 0;
  int64_t FilesWalked = 0;
  std::string InactiveShare;
};

// The excluded file kinds that may hold architecture, with the reason.
std::string_view extensionNote(std::string_view kind);

// "unknown share" when either is 0 or less, "<0.1%" below a tenth of a
// percent, else the percentage with one decimal ("4.2%").
std::string formatShare(int64_t part, int64_t whole);

qualityAssessment assessQuality(const facts::Receipt& receipt);

}  // namespace tarvo::dashboard
