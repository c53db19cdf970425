// The explainers' findings as the agent reads them: query_insights filters
// the loaded snapshot's insights by explainer, repository and confidence and
// renders them in three levels of detail. Other tools show the insights that
// concern one name with InsightsFor and WriteInsightList. coverage_report
// tells a genuinely isolated service from one whose edges were not resolved.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/facts/fact.h"
#include "internal/facts/snapshot.h"
#include "internal/facts/store.h"
#include "internal/mcp/mcp.h"

namespace tarvo::server {

class Server;

mcp::Tool QueryInsightsTool(Server& s);
// Per service of a union: connected, isolated, or only looking isolated
// because its outbound calls could not be resolved.
mcp::Tool CoverageReportTool(Server& s);

// "name (description)" for every explainer that has a one-line description,
// in the explainers' default order, joined by ", ".
std::string ExplainerHintList();

// The insights, in their order, that pass all three filters: the explainer
// (empty as typed: any; else the trimmed text equals the source ignoring
// case), the minimum confidence, and the repository (trimmed, lower-cased;
// empty: any). multi_repo: the store holds more than one repository label.
std::vector<facts::Insight> FilterInsights(const std::vector<facts::Insight>& insights,
                                           std::string_view explainer, std::string_view repo,
                                           bool multi_repo, double min_confidence);

// Whether a path, trimmed and lower-cased, is repo or lies under repo/.
bool PathInRepo(std::string_view path, std::string_view lower_repo);

// Whether the insight concerns the repository: an evidence file or fact in
// it; in a single-repository snapshot also the repository's name anywhere in
// the title or an evidence file or fact.
bool InsightBelongsToRepo(std::string_view lower_repo, bool multi_repo, const facts::Insight& insight);

// The distinct non-empty sources of the snapshot's insights, byte order.
std::vector<std::string> ProducingExplainers(const facts::Snapshot& snapshot);

// What the agent reads when no insight passed the filters.
std::string NoMatchInsightsMessage(std::string_view explainer, std::string_view repo,
                                   const facts::Snapshot& snapshot, const facts::Store& store,
                                   double min_confidence);

// The Markdown answers for a non-empty list.
std::string RenderInsightsSummary(const std::vector<facts::Insight>& insights);
std::string RenderInsightsCompact(const std::vector<facts::Insight>& insights);

// The fact, symbol and file of an evidence item, then " — " and its detail.
std::string FormatEvidence(const facts::Evidence& e);

// A text fit for one table cell: line breaks become blanks, "|" becomes "\|".
std::string OneLine(std::string_view s);

// The loaded snapshot's insights whose title or description, or failing
// those an evidence item's fact, file or symbol, contains name (case
// sensitive); each once, in order. Empty for an empty name or with nothing
// loaded.
std::vector<facts::Insight> InsightsFor(const Server& s, std::string_view name);

// "## <heading> (<n>)", one line per insight and a blank line; nothing for
// an empty list.
void WriteInsightList(std::string& out, std::string_view heading, const std::vector<facts::Insight>& insights);

}  // namespace tarvo::server
