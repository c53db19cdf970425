// The dashboard's findings: the insights of the current snapshot grouped by
// the explainer that produced them, each row with its confidence band, and
// the label table and evidence rule that the change summary shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/facts/fact.h"

namespace tarvo::dashboard {

// Explainer name → group label. Only the explainers it names have groups.
using LabelTable = std::map<std::string_view, std::string_view, std::less<>>;

// The fixed table of the 19 labelled explainers.
const LabelTable& sourceLabels();

// The finding's evidence as one text: of the first evidence item with a
// file, a symbol or a fact name, its file, else its symbol, else its fact
// name; empty when no item has any of the three.
std::string evidenceText(const facts::Insight& in);

struct insightRow {
  std::string Title;
  int64_t Confidence = 0;  // percent, rounded half away from zero
  std::string_view Band;   // "structural", "high", "medium", "low" or "informational"
  bool Structural = false;
  bool Informational = false;
  std::string Evidence;
  std::string Action;  // the first suggested action, or empty
};

// The rows of a group the page shows before "+N more".
inline constexpr size_t kShownRows = 5;

struct insightGroup {
  std::string Source;
  std::string Label;
  int64_t Count = 0;
  int64_t BarPct = 0;  // Count against the largest group, in percent
  bool HasStructural = false;
  std::vector<insightRow> Items;  // by confidence, highest first, then title
  int64_t Hidden = 0;             // rows not in Shown()

  // The first rows: five when the group holds six or more, else all.
  std::span<const insightRow> Shown() const;
};

struct insightDetailsResult {
  std::vector<insightGroup> Groups;  // structural groups first, then by size, then label
  int64_t Structural = 0;
  int64_t Candidate = 0;  // high, medium and low rows
};

// Groups the insights of the labelled explainers; all others are left out.
insightDetailsResult insightDetails(const std::vector<facts::Insight>& insights, const LabelTable& labels);

}  // namespace tarvo::dashboard
