/*
 * Builds the text keys that identify and order findings; findingKey is the base from which both
 * the sort key and the hashed identity are derived.
 */
#include "internal/diff/identity.h"

#include <re2/re2.h>

#include <algorithm>
#include <vector>

#include "internal/base/sha256.h"

namespace tarvo::diff {
namespace {

// The length is explicit because a view made from the literal alone would stop at the NUL and be
// empty.
constexpr std::string_view kKeyNul("\0", 1);

const RE2& numberMask() {
  static const RE2 mask("[0-9]+(?:\\.[0-9]+)?");
  return mask;
}

}  // namespace

// "3.5 of 12" becomes "# of #", so a changed count keeps the key.
std::string normalizeTitle(std::string_view title) {
  std::string out(title);
  RE2::GlobalReplace(&out, numberMask(), "#");
  return out;
}

// The view points into e, which must outlive it.
std::string_view firstNonEmpty(const facts::Evidence& e) {
  if (!e.fact.empty()) return e.fact;
  if (!e.symbol.empty()) return e.symbol;
  return e.file;
}

std::string sortedEvidenceEntities(const facts::Insight& in) {
  std::vector<std::string_view> entities;
  if (in.evidence) {
    for (const facts::Evidence& e : *in.evidence) {
      if (std::string_view entity = firstNonEmpty(e); !entity.empty()) entities.push_back(entity);
    }
  }
  // Sorting makes the result independent of evidence order; duplicates stay.
  std::sort(entities.begin(), entities.end());
  std::string out;
  for (size_t i = 0; i < entities.size(); ++i) {
    if (i > 0) out.push_back('\x1f');
    out.append(entities[i]);
  }
  return out;
}

// Cycles are keyed by their members, so a reworded title does not matter.
std::string findingKey(const facts::Insight& in) {
  std::string key = in.source;
  key.append(kKeyNul);
  key.append(in.source == "cycles" ? sortedEvidenceEntities(in) : normalizeTitle(in.title));
  return key;
}

std::string intraInsightOrder(const facts::Insight& in) {
  std::string out = sortedEvidenceEntities(in);
  out.append(kKeyNul).append(in.title);
  return out;
}

std::string findingSortKey(const facts::Insight& in) {
  std::string key = findingKey(in);
  key.append(kKeyNul).append(intraInsightOrder(in));
  return key;
}

// Sixteen hex digits keep 64 bits of the hash.
std::string FindingIdentity(const facts::Insight& in) { return base::sha256_hex(findingKey(in)).substr(0, 16); }

}  // namespace tarvo::diff
