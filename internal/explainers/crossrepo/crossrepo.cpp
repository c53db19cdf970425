/*
 * Turns the stored cross-repository links into at most two insights, one for real dependencies and
 * one for repo pairs that merely share code. For each kind, the facts are queried by their type
 * property, capped, sorted by name, and handed to a builder that makes one evidence entry and one
 * listing item per fact. The total number of matches travels beside the capped list, so titles can
 * count links that the listing leaves out. Nothing is written back to the store.
 */
#include "internal/explainers/crossrepo/crossrepo.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace tarvo::explainers::crossrepo {
namespace {

// The store's query reads at most this many facts of one type.
constexpr int kQueryLimit = 500;

struct Dependencies {
  std::vector<facts::Fact> facts;  // the first kQueryLimit, sorted by name
  int64_t total = 0;               // every match, also those not read
};

// The query applies the limit before this sort, so the order within the store decides which facts
// are kept and the name only decides how they are listed.
Dependencies queryByType(const facts::Store& store, std::string_view type) {
  auto [found, total] = store.QueryAdvanced(
      {.kind = "dependency", .prop = "type", .prop_value = std::string(type), .limit = kQueryLimit});
  // Sorting makes the output independent of insertion order, and the stable sort keeps facts of
  // equal name in query order.
  std::stable_sort(found.begin(), found.end(),
                   [](const facts::Fact& a, const facts::Fact& b) { return a.name.view() < b.name.view(); });
  return {std::move(found), total};
}

// A count written by a run (an integer) or read back (a float, truncated);
// 0 for anything else.
int64_t Count(const facts::Fact& f, std::string_view key) {
  const base::Value* v = f.Prop(key);
  if (!v) return 0;
  if (const int64_t* i = v->as_int()) return *i;
  if (const double* d = v->as_float()) return static_cast<int64_t>(*d);
  return 0;
}

// A list of texts, or the text elements of a list of values.
std::vector<std::string_view> Strings(const facts::Fact& f, std::string_view key) {
  // The views borrow the characters held by the fact's property, so they must be used while f is
  // alive and unchanged.
  std::vector<std::string_view> out;
  const base::Value* v = f.Prop(key);
  if (!v) return out;
  if (const base::StringList* l = v->as_string_list()) {
    for (const base::Str& s : *l) out.push_back(s.view());
  } else if (const base::ValueList* l = v->as_list()) {
    for (const base::Value& e : *l) {
      // Elements that are not text are passed over, so a mixed list still yields its usable
      // entries.
      if (const base::Str* s = e.as_string()) out.push_back(s->view());
    }
  }
  return out;
}

// Parts appear in a fixed order and missing or zero counts drop out. A via list of http and import
// with two endpoints and one import gives "via http+import, 2 endpoint(s), 1 import(s)".
std::string edgeDetail(const facts::Fact& f) {
  std::vector<std::string> pieces;
  if (const auto via = Strings(f, "via"); !via.empty()) pieces.push_back("via " + fmt::format("{}", fmt::join(via, "+")));
  if (const int64_t n = Count(f, "endpoint_count"); n > 0) pieces.push_back(fmt::format("{} endpoint(s)", n));
  if (const int64_t n = Count(f, "import_count"); n > 0) pieces.push_back(fmt::format("{} import(s)", n));
  if (const int64_t n = Count(f, "symbol_count"); n > 0) pieces.push_back(fmt::format("{} shared symbol(s)", n));
  // Keeps the parentheses in the listing from being empty when the fact carries no detail at all.
  if (pieces.empty()) return "cross-repo dependency";
  return fmt::format("{}", fmt::join(pieces, ", "));
}

facts::Evidence EvidenceFor(const facts::Fact& f, const std::string& detail) {
  facts::Evidence e;
  e.fact = f.name;
  e.detail = detail;
  return e;
}

std::optional<facts::Insight> dependencyInsight(const Dependencies& deps) {
  if (deps.facts.empty()) return std::nullopt;
  facts::Insight insight;
  // The evidence list is optional and must be engaged before the loop pushes into it.
  insight.evidence.emplace();
  std::vector<std::string> listing;
  for (const facts::Fact& f : deps.facts) {
    const std::string detail = edgeDetail(f);
    insight.evidence->push_back(EvidenceFor(f, detail));
    listing.push_back(f.name.str() + " (" + detail + ")");
  }
  // The title uses the full match count, so with 600 matches it says 600 while the evidence stops
  // at 500.
  insight.title = fmt::format("Cross-repo dependencies ({} edges)", deps.total);
  insight.description = "These service-to-service dependencies span repositories: " +
                        fmt::format("{}", fmt::join(listing, "; ")) +
                        ". Traverse from a repo label (service node) to follow requests across repos.";
  insight.confidence = 0.9;
  return insight;
}

std::optional<facts::Insight> sharedCodeInsight(const Dependencies& pairs) {
  if (pairs.facts.empty()) return std::nullopt;
  facts::Insight insight;
  insight.evidence.emplace();
  std::vector<std::string> listing;
  bool verified = false;
  for (const facts::Fact& f : pairs.facts) {
    const int64_t shared = Count(f, "symbol_count");
    const int64_t matched = Count(f, "name_match_count");
    std::string detail;
    // More matching names than shared types means some names were discarded: 4 shared out of 6
    // matched reads "4 of 6". Equal counts, or a missing name_match_count, take the plain wording.
    if (matched > shared) {
      detail = fmt::format("{} of {} shared type name(s) backed by near-identical files", shared, matched);
      // One such pair is enough to switch the closing sentence and the confidence of the whole
      // insight, whatever the other pairs hold.
      verified = true;
    } else {
      detail = fmt::format("{} shared type(s)", shared);
    }
    insight.evidence->push_back(EvidenceFor(f, detail));
    listing.push_back(f.name.str() + " (" + detail + ")");
  }
  insight.title = fmt::format("Shared code between repos ({} pair(s))", pairs.total);
  insight.description =
      "These repo pairs declare the same distinctive types, which usually means copied or vendored code, "
      "or a common ancestor: " +
      fmt::format("{}", fmt::join(listing, "; ")) +
      ". This is NOT a dependency \u2014 neither repo imports or calls the other \u2014 so these pairs carry no "
      "graph edge and do not appear in traverse, find_path or impact_analysis. Treat it as a maintenance "
      "signal: a fix in one may be needed in the other. " +
      (verified ? "Counts are verified by comparing the declaring files, not by name alone; names that matched "
                  "without matching code were dropped."
                : "Matching names do not prove the code is still shared, so diff the declarations before "
                  "relying on it.");
  insight.confidence = verified ? 0.8 : 0.5;
  return insight;
}

}  // namespace

// Dependencies come before shared code, and the tests index the result by that order. A kind
// without facts adds no entry, so the second kind may stand first.
base::Result<plugin::InsightList> CrossRepoExplainer::Explain(const base::Context&, facts::Store& store) {
  plugin::InsightList out;
  if (auto i = dependencyInsight(queryByType(store, "cross_repo"))) out.push_back(std::move(*i));
  if (auto i = sharedCodeInsight(queryByType(store, "cross_repo_shared_code"))) out.push_back(std::move(*i));
  return out;
}

}  // namespace tarvo::explainers::crossrepo
