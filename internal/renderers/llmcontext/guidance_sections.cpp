// The sections that turn the metadata and the findings into guidance: how
// complete the extraction was, the detected layering, the order in which a
// feature is built, and the most confident risks. The first three are the
// reserved sections of the document.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/markdown.h"
#include "internal/base/value.h"
#include "internal/renderers/llmcontext/sections.h"

namespace tarvo::llmcontext {
namespace {

// The prefix has no trailing space, so a title such as "Architecture pattern:X" counts as a
// pattern too. renderFeatureGuide strips only the form with a space after the colon.
constexpr std::string_view kPatternPrefix = "Architecture pattern:";
// Applies to each pattern separately. Assemble writes this reserved section whole, so the evidence
// list has to be limited here and not by the budget.
constexpr size_t kLayerMappingShown = 12;
constexpr size_t kRisksShown = 25;

bool isPattern(const facts::Insight& in) { return std::string_view(in.title).starts_with(kPatternPrefix); }

// The result is a reference, so the empty case needs a vector that outlives the call: hence the
// static. Sections are built in parallel, and C++ initialises a function-local static once even
// when threads race to it. Otherwise the reference is into the snapshot, which must outlive its
// use.
const std::vector<facts::Insight>& insightsOf(const Input& in) {
  static const std::vector<facts::Insight> none;
  return in.snapshot.insights ? *in.snapshot.insights : none;
}

// The level of a layer when the level map gives it a number.
std::optional<int64_t> layerLevel(const base::ValueMap* levels, std::string_view layer) {
  if (levels == nullptr) return std::nullopt;
  const base::Value* v = levels->find(layer);
  return v == nullptr ? std::nullopt : numberAsInt(*v);
}

// The numbered steps of one pattern: runs of ordered layers with an
// example and one level (layers without an example are passed over
// wherever they stand), each shown with its first layer's example.
void writeFeatureSteps(std::string& out, const std::vector<base::Str>& ordered, const base::StringMap& examples,
                       const base::ValueMap* levels) {
  // A missing example and an empty one both come back as an empty view, so the loops below need
  // one test for both. The view points into the examples map.
  const auto example = [&](const base::Str& layer) -> std::string_view {
    const base::Str* e = examples.find(layer.view());
    return e == nullptr ? std::string_view() : e->view();
  };
  int step = 0;
  size_t i = 0;
  while (i < ordered.size()) {
    // A layer skipped here uses up no step number.
    if (example(ordered[i]).empty()) {
      ++i;
      continue;
    }
    const std::optional<int64_t> level = layerLevel(levels, ordered[i].view());
    std::string names = base::md_text(ordered[i].view());
    const std::string_view first_example = example(ordered[i]);
    size_t next = i + 1;
    // With A at level 0, B without an example, C at level 0 and D at level 1, the first pass names
    // "A, C" and stops at D, which becomes step 2. Only neighbouring layers merge: levels 0, 1, 0
    // give three steps.
    for (; next < ordered.size(); ++next) {
      if (example(ordered[next]).empty()) continue;
      // Two layers without a level compare equal, and a layer without one differs from any number.
      // With no level map at all, every layer that has an example therefore lands in a single
      // step.
      if (layerLevel(levels, ordered[next].view()) != level) break;
      names += ", ";
      names += base::md_text(ordered[next].view());
    }
    fmt::format_to(std::back_inserter(out), "{}. **{}** \u2014 e.g. {}\n", ++step, names, base::md_code(first_example));
    // next is past i, so the loop advances; it stands at the layer that broke the run or at the
    // end.
    i = next;
  }
}

}  // namespace

std::string renderExtractionQuality(const Input& in) {
  const facts::SnapshotMeta& m = in.snapshot.meta;
  const std::optional<facts::CoverageSummary>& coverage = m.coverage;
  // With nothing measured the section is empty, and Assemble then skips it. A coverage summary
  // alone is enough to write it, even when its counts are zero.
  if (m.files_seen == 0 && m.parse_errors == 0 && !coverage) return "";
  std::string out = "## Extraction Quality\n\n";
  // The iterator appends to the string it refers to and holds no position, so it stays usable
  // between the direct += calls below.
  auto it = std::back_inserter(out);
  fmt::format_to(it,
                 "- Files parsed: **{}** / {} seen ({} file(s) + {} directory tree(s) skipped by ignore globs)\n",
                 m.files_parsed, m.files_seen, m.files_skipped, m.dirs_skipped);
  if (m.parse_errors > 0) {
    fmt::format_to(it,
                   "- \u26a0\ufe0f Parse errors: **{}** \u2014 some sources failed to extract; the graph may be "
                   "missing symbols here\n",
                   m.parse_errors);
  } else {
    out += "- Parse errors: 0\n";
  }
  if (coverage) {
    if (coverage->coverage_gaps > 0) {
      fmt::format_to(it,
                     "- \u26a0\ufe0f Cross-repo coverage gaps: **{}** service(s) with no resolved outbound edges "
                     "\u2014 their outbound links could not be resolved to a loaded repo\n",
                     coverage->coverage_gaps);
    }
    if (coverage->unresolved_edges > 0) {
      fmt::format_to(it,
                     "- \u26a0\ufe0f Unresolved outbound edges: **{}** \u2014 call site(s) that did not resolve to "
                     "a loaded repo (an unloaded repo, or an extractor blind spot)\n",
                     coverage->unresolved_edges);
    }
    if (coverage->external_edges > 0) {
      fmt::format_to(it,
                     "- Outbound edges to external hosts: **{}** \u2014 third-party APIs, expected (not a coverage "
                     "blind spot)\n",
                     coverage->external_edges);
    }
  }
  // External edges alone do not bring this note, since they are reported as expected. Its leading
  // newline sets it apart from the list above.
  if (m.parse_errors > 0 || (coverage && (coverage->coverage_gaps > 0 || coverage->unresolved_edges > 0))) {
    out +=
        "\n_These are extraction limits, not code defects \u2014 verify against source, and consider whether an "
        "extractor, detection, or ignore glob needs improving._\n";
  }
  if (!coverage) {
    out +=
        "- Cross-repo analysis: not run (single-repo snapshot \u2014 append client/backend repos to enable "
        "unused-routes and coverage)\n";
  }
  out += "\n";
  return out;
}

// Unlike the other sections here this one is never empty: without a pattern it keeps its heading
// and says that none was found.
std::string renderArchPattern(const Input& in) {
  std::string out = "## Architecture Pattern\n\n";
  auto it = std::back_inserter(out);
  bool any = false;
  for (const facts::Insight& insight : insightsOf(in)) {
    if (!isPattern(insight)) continue;
    any = true;
    // Confidence is a fraction shown as a whole percentage: 0.85 becomes 85%.
    fmt::format_to(it, "**{}** (confidence: {:.0f}%)\n\n", base::printable_text(insight.title),
                   insight.confidence * 100);
    out += base::printable_text(insight.description);
    out += "\n\n";
    // The blank line after the description is already written, so a pattern without evidence can
    // end here.
    if (!insight.evidence || insight.evidence->empty()) continue;
    const std::vector<facts::Evidence>& evidence = *insight.evidence;
    out += "Layer mapping:\n";
    for (size_t i = 0; i < evidence.size() && i < kLayerMappingShown; ++i) {
      fmt::format_to(it, "- {}\n", base::printable_text(evidence[i].detail.view()));
    }
    // With 15 pieces of evidence, 12 are listed and this line says "and 3 more"; with exactly 12
    // it is left out.
    if (evidence.size() > kLayerMappingShown) {
      fmt::format_to(it, "- \u2026 and {} more (query_insights(explainer=\"layers\") for all)\n",
                     evidence.size() - kLayerMappingShown);
    }
    out += "\n";
  }
  if (!any) out += "_No specific architecture pattern detected._\n\n";
  return out;
}

std::string renderFeatureGuide(const Input& in) {
  std::string out = "## How to Add a Feature\n\n";
  bool written = false;
  for (const facts::Insight& insight : insightsOf(in)) {
    if (!isPattern(insight)) continue;
    // A pattern whose layer order is absent or empty has no steps to give, so it is passed over
    // before anything is written for it.
    const std::vector<base::Str> ordered = insight.MetricStrings("layers_ordered").value_or(std::vector<base::Str>{});
    if (ordered.empty()) continue;
    const base::StringMap examples = insight.MetricStringMap("layer_examples").value_or(base::StringMap{});
    // Levels count only as a map of numbers; any other form is no levels.
    const base::Value* levels_value = insight.metrics.find("layer_levels");
    const base::ValueMap* levels = levels_value == nullptr ? nullptr : levels_value->as_map();

    // The separating blank line goes only between patterns that are written, which is why the flag
    // is set after the check for an empty order.
    if (written) out += "\n";
    written = true;
    std::string_view pattern = insight.title;
    if (pattern.starts_with("Architecture pattern: ")) pattern.remove_prefix(std::string_view("Architecture pattern: ").size());
    fmt::format_to(std::back_inserter(out),
                   "This code is laid out as **{}**. A dependency runs from an outer layer to an inner one, so a "
                   "feature is built inward:\n\n",
                   base::printable_text(pattern));
    writeFeatureSteps(out, ordered, examples, levels);

    std::vector<std::string_view> outside;
    for (const base::Str& layer : insight.MetricStrings("layers_unordered").value_or(std::vector<base::Str>{})) {
      const base::Str* e = examples.find(layer.view());
      if (e != nullptr && !e->empty()) outside.push_back(layer.view());
    }
    if (!outside.empty()) {
      fmt::format_to(std::back_inserter(out),
                     "\nOutside that order: {} \u2014 classified, but in no dependency direction, so nothing that "
                     "touches them is a layer violation.\n",
                     base::md_text(joinTexts(outside, ", ")));
    }
  }
  // The heading is already in the text by now; returning an empty string drops it, so no bare
  // heading takes up reserved room.
  if (!written) return "";
  out += "\n";
  return out;
}

std::string renderRiskZones(const Input& in) {
  // The line is formatted while collecting; the confidence is kept beside it only as the sort key.
  struct risk {
    std::string line;
    double confidence;
  };
  std::vector<risk> risks;
  for (const facts::Insight& insight : insightsOf(in)) {
    const std::string_view title = insight.title;
    // Findings are chosen by these exact, case-sensitive phrases anywhere in the title. Rewording
    // such a title where the insight is made would silently drop it from this section.
    if (title.find("Cyclic dependency") == std::string_view::npos &&
        title.find("Layer violation") == std::string_view::npos &&
        title.find("Coverage gap") == std::string_view::npos &&
        title.find("Partial coverage") == std::string_view::npos) {
      continue;
    }
    risks.push_back({fmt::format("- **{}** (confidence: {:.0f}%): {}", base::printable_text(insight.title),
                                 insight.confidence * 100, base::printable_text(insight.description)),
                     insight.confidence});
  }
  if (risks.empty()) return "";
  std::string out = "## Risk Zones\n\n";
  // Sorting must come before the cut to kRisksShown, or the most confident findings could be lost.
  // Being stable, it leaves findings of equal confidence in snapshot order, so the same input
  // gives the same document.
  std::stable_sort(risks.begin(), risks.end(), [](const risk& a, const risk& b) { return a.confidence > b.confidence; });
  // The count is of all the findings collected, not of those shown: 30 findings give "30 findings,
  // the 25 most confident shown", while exactly 25 give no such line.
  if (risks.size() > kRisksShown) {
    fmt::format_to(std::back_inserter(out), "{} findings, the {} most confident shown. query_insights() for all.\n\n",
                   risks.size(), kRisksShown);
  }
  for (size_t i = 0; i < risks.size() && i < kRisksShown; ++i) {
    out += risks[i].line;
    out += "\n";
  }
  out += "\n";
  return out;
}

}  // namespace tarvo::llmcontext
