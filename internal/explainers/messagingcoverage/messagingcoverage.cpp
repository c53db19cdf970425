/*
 * Turns the marks found on storage facts into insights, grouped by repository label. Explain walks
 * the facts once and files each under up to three groups, since its three checks are independent;
 * repeats with the same key collapse. Each group then yields one insight per repository. The
 * groups are written in a fixed order and their labels in byte order, so the result does not
 * depend on the order of the facts' repositories.
 */
#include "internal/explainers/messagingcoverage/messagingcoverage.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "internal/facts/store.h"

namespace tarvo::explainers::messagingcoverage {
namespace {

// Shared by the samples text and the evidence list, so both show the same leading items; the
// counts in titles still cover everything.
constexpr size_t kMcovCap = 25;

std::string mcovRepoLabel(const facts::Fact& f) {
  return f.repo.empty() ? std::string("(unlabeled)") : f.repo.str();
}

// The texts of a list prop: a list of texts as produced, the text elements
// of a list of values as read back from facts.jsonl; nothing otherwise.
std::vector<std::string> mcovStrings(const base::Value& v) {
  // Elements that are not texts are dropped silently, so a list holding only numbers comes out
  // empty and marks no conflict.
  std::vector<std::string> out;
  if (const base::StringList* l = v.as_string_list()) {
    for (const base::Str& s : *l) out.push_back(s.str());
  } else if (const base::ValueList* l = v.as_list()) {
    for (const base::Value& e : *l) {
      if (const base::Str* s = e.as_string()) out.push_back(s->str());
    }
  }
  return out;
}

std::string mcovJoin(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); i++) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// The formats are parsed at run time, so the compiler does not check their placeholders. A title
// may use two arguments and a description three, in the order noted; asking for more makes fmt
// throw.
struct McovCase {
  const char* title;        // n, label
  const char* description;  // n, label, samples
  double confidence;
  std::vector<std::string> actions;
};

void mcovEmit(plugin::InsightList& out, const group& g, const McovCase& c) {
  for (const auto& [label, items] : g) {
    if (items.empty()) continue;
    // Sorted once, so that samples() and the evidence loop cut the same sequence at the same
    // point.
    const std::vector<item> sorted = sortedItems(items);
    facts::Insight in;
    in.title = fmt::format(fmt::runtime(c.title), sorted.size(), label);
    in.description = fmt::format(fmt::runtime(c.description), sorted.size(), label, samples(sorted));
    in.confidence = c.confidence;
    in.actions = c.actions;
    std::vector<facts::Evidence> evidence;
    for (size_t i = 0; i < sorted.size() && i < kMcovCap; i++) {
      facts::Evidence e;
      e.file = sorted[i].file;
      e.symbol = sorted[i].symbol;
      e.fact = sorted[i].name;
      e.detail = sorted[i].detail;
      evidence.push_back(std::move(e));
    }
    in.evidence = std::move(evidence);
    out.push_back(std::move(in));
  }
}

}  // namespace

void addItem(group& g, const std::string& repo, item it) {
  std::string key = it.file;
  key.push_back('\0');
  key += std::to_string(it.line);
  key.push_back('\0');
  key += it.name;
  key.push_back('\0');
  key += it.symbol;
  g[repo][std::move(key)] = std::move(it);
}

// The map's own order will not do: its keys hold the line as text, which puts 10 before 9, and
// place the line ahead of the name. Here the name comes first and lines compare as numbers.
std::vector<item> sortedItems(const std::map<std::string, item>& items) {
  std::vector<item> out;
  out.reserve(items.size());
  for (const auto& [key, it] : items) out.push_back(it);
  std::stable_sort(out.begin(), out.end(), [](const item& a, const item& b) {
    if (a.file != b.file) return a.file < b.file;
    if (a.name != b.name) return a.name < b.name;
    if (a.line != b.line) return a.line < b.line;
    return a.symbol < b.symbol;
  });
  return out;
}

// Expects items already sorted. For 30 items it joins 25 details and adds " (+5 more)"; exactly 25
// get no suffix, and none give an empty text.
std::string samples(const std::vector<item>& sorted) {
  std::string out;
  for (size_t i = 0; i < sorted.size() && i < kMcovCap; i++) {
    if (i > 0) out += "; ";
    out += sorted[i].detail;
  }
  if (sorted.size() > kMcovCap) out += fmt::format(" (+{} more)", sorted.size() - kMcovCap);
  return out;
}

base::Result<plugin::InsightList> Explainer::Explain(const base::Context&, facts::Store& store) {
  group undeclared;
  group unimplemented;
  group conflicting;
  for (const facts::Fact& f : store.ByKind("storage")) {
    const std::string label = mcovRepoLabel(f);
    const std::string_view operation = f.PropString("messaging_operation").view();
    if (f.PropString("messaging_contract_status") == "undeclared") {
      // Symbol and line are kept here, so two calls on one topic in the same file stay two items,
      // while the same site met twice is one.
      addItem(undeclared, label,
              {f.name.str(), f.file.str(), f.PropString("code_symbol").str(),
               fmt::format("{} {} has no matching AsyncAPI operation", operation, f.name.view()), f.line});
    }
    // A declaration that names a canonical file is a copy of another one and is left out, so
    // copies do not raise the count.
    if (f.PropString("messaging_implementation_status") == "unimplemented" &&
        f.PropString("messaging_canonical_file").empty()) {
      const base::Str& id = f.PropString("operationId");
      addItem(unimplemented, label,
              {f.name.str(), f.file.str(), "",
               fmt::format("AsyncAPI operation {} ({} {}) has no detected implementation",
                           id.empty() ? f.name.view() : id.view(), operation, f.name.view()),
               0});
    }
    // The mark is the list itself: a missing property or an empty list means no conflict.
    const std::vector<std::string> files = mcovStrings(f.PropAny("messaging_duplicate_of"));
    if (!files.empty()) {
      addItem(conflicting, label,
              {f.name.str(), f.file.str(), "",
               fmt::format("{} {} also declared, inconsistently, in {}", operation, f.name.view(),
                           mcovJoin(files, ", ")),
               0});
    }
  }

  plugin::InsightList out;
  mcovEmit(out, undeclared,
           {"Undeclared messaging operations: {} call site(s) in {} have no AsyncAPI contract",
            "Tarvo detected {} static messaging call site(s) in {} whose topic and direction match no AsyncAPI "
            "operation in the repository. Samples: {}.",
            0.9,
            {"Declare the operation in AsyncAPI or load the specification that owns it",
             "Remove the call if the messaging operation is obsolete"}});
  mcovEmit(out, unimplemented,
           {"Unimplemented messaging contract candidates: {} AsyncAPI operation(s) in {} have no detected code",
            "Tarvo found no supported code implementation for {} AsyncAPI operation(s) in {}. These are candidates "
            "only: wrappers, dynamic topics, unsupported client libraries, or implementations outside the snapshot "
            "may exist. Samples: {}.",
            0.65,
            {"Verify each operation against wrappers and runtime topic configuration",
             "Add the implementing repository or client library to the snapshot if it is missing"}});
  mcovEmit(out, conflicting,
           {"Conflicting messaging contracts: {} operation(s) in {} declared inconsistently across specs",
            "Tarvo found {} AsyncAPI operation(s) in {} declared more than once with different content — a "
            "different operationId, message or schema — across the specs loaded. A binding to either cannot be "
            "resolved. Samples: {}.",
            0.9,
            {"Reconcile the conflicting spec files, or remove the stale one"}});
  return out;
}

}  // namespace tarvo::explainers::messagingcoverage
