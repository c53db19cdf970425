// governing_intent and constraints_for: knowledge pages to code and back,
// and the pre-edit contract of one file or fact.

#include "internal/server/tools_intent.h"

#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/json_writer.h"
#include "internal/explainers/constraints/contracts.h"
#include "internal/facts/fact_json.h"
#include "internal/server/results.h"
#include "internal/server/server.h"
#include "pkg/mcputil/mcputil.h"

namespace tarvo::server {

namespace {

constexpr std::string_view kGoverningIntentDescription =
    "Knowledge to code and back. For a fact or file: the knowledge pages whose anchors cover its file, each with "
    "type, status and outgoing relations, so the trail continues past the first hop. For a compiled page path: its "
    "anchors with measured coverage (files and facts under each). Cheaper than impact_analysis when the question is "
    "governance, not blast radius.";
constexpr std::string_view kGoverningTargetArg =
    "An exact fact name, a file path (repo-relative or label-prefixed), or a compiled page path.";
constexpr std::string_view kGoverningRepoArg = "Repo label, when the file path is measured in more than one repo.";

constexpr std::string_view kConstraintsForDescription =
    "The pre-edit contract for a file or fact; ask BEFORE editing. Returns the constraint components that contain "
    "it, every rule binding those components (in words, with its declared rationale and enforcement mode), and the "
    "current violations whose evidence names it. Guidance rules (steering, not law) come with their advice, mode, "
    "and prior-art exemplars marked present, absent or unmeasured in this snapshot. The file may not exist yet: it "
    "is matched against component patterns, so the answer covers code about to be written. Matching is exact and "
    "fail-closed, like the constraints explainer's. Returns JSON.";
constexpr std::string_view kConstraintsTargetArg =
    "A repo-relative file path (it may not exist yet) or an exact fact name.";

constexpr std::string_view kIntentNoGraph = "No graph available. Run generate_snapshot first.";
constexpr std::string_view kTargetRequired = "target is required";
// This and the next text are returned as normal answers, not errors. They say the question could
// not be put at all, which a reader must not confuse with an answer that nothing governs the
// target.
constexpr std::string_view kNoCompiledPages =
    "No knowledge pages are compiled into this snapshot \u2014 the reverse query was not asked. Pages opt in with an "
    "tarvo_intent page declaration and compile at snapshot time; see docs/INTENT.md.";
constexpr std::string_view kNoCompiledComponents =
    "No constraint components are compiled into this snapshot \u2014 the contract was not asked. Components and "
    "rules ride tarvo_intent page declarations and compile at snapshot time; see docs/INTENT.md.";
// Ends in a newline, unlike the texts above, because it is appended inside a larger markdown
// answer.
constexpr std::string_view kNoPageGoverns = "No knowledge page anchors this file \u2014 asked, none governs.\n";

// The sites governing_intent reports on; the rest are dropped.
constexpr size_t kMaxGoverningSites = 5;

// One place governing_intent reports on: a repository label and a file.
struct GoverningSite {
  std::string repo;
  std::string file;
  // AddGoverningSite relies on this comparison of both fields: the same file path under two labels
  // makes two sites.
  friend bool operator==(const GoverningSite&, const GoverningSite&) = default;
};

// Keeps the sites in the order they were first found and drops repeats, so ten facts in one file
// still yield one site. The linear search is repeated for each matching fact.
void AddGoverningSite(std::vector<GoverningSite>& sites, std::string_view repo, std::string_view file) {
  GoverningSite site{std::string(repo), std::string(file)};
  for (const GoverningSite& have : sites) {
    if (have == site) return;
  }
  sites.push_back(std::move(site));
}

// The sites of the target: the facts bearing it as their name, else every
// fact whose file is the target as recorded or below its repository label.
std::vector<GoverningSite> GoverningSitesOf(const facts::Store& store, std::string_view target,
                                            std::string_view repo) {
  // Facts found by name win: the scan over file paths runs only when no name gave a site. A given
  // repo narrows both searches, and facts of kind "intent" are skipped in both, so a page's own
  // facts never stand in for the code it governs.
  std::vector<GoverningSite> sites;
  for (const facts::Fact& f : store.LookupByExactName(target)) {
    if (f.kind == "intent") continue;
    if (!repo.empty() && f.repo != repo) continue;
    // Both parts are needed because the graph is later asked by label and file together. A fact
    // lacking either gives no site, and if all matches lack one the path search still gets its
    // turn.
    if (!f.repo.empty() && !f.file.empty()) AddGoverningSite(sites, f.repo, f.file);
  }
  if (!sites.empty()) return sites;

  const facts::FactList all = store.FactsRef();
  for (const facts::Fact& f : all) {
    if (f.kind == "intent" || f.file.empty() || f.repo.empty()) continue;
    if (!repo.empty() && f.repo != repo) continue;
    const std::string_view file = f.file.view();
    const std::string_view label = f.repo.view();
    bool match = file == target;
    // The size test keeps the index in range, and the slash keeps the label "golf" from claiming
    // "golf-ui/a.ts". For "golf/src/a.go" under "golf", the character at index 4 is the slash and
    // the rest, "src/a.go", is compared with the target.
    if (!match && file.size() > label.size() && file.starts_with(label) && file[label.size()] == '/') {
      match = file.substr(label.size() + 1) == target;
    }
    if (match) AddGoverningSite(sites, label, file);
  }
  return sites;
}

// Answers in two directions. A target that is a compiled page is answered with its anchors;
// anything else is resolved to sites, and each site is answered with the pages governing it. The
// local shared pointers keep the store and the graph alive until the text is built.
mcp::ToolResult GoverningIntent(Server& s, const mcp::Arguments& args) {
  const std::shared_ptr<facts::Store> store = s.Eng() ? s.Eng()->Store() : nullptr;
  if (!store || store->Count() == 0) return mcp::ErrorResult(std::string(kNoFacts));
  const std::shared_ptr<const facts::Graph> graph = store->GetGraph();
  if (!graph) return mcp::ErrorResult(std::string(kIntentNoGraph));
  const std::string target = args.string("target");
  if (target.empty()) return mcp::ErrorResult(std::string(kTargetRequired));
  const int64_t max_tokens = args.integer("max_tokens");

  // Has to come before the lookups: without compiled pages every target would otherwise look as if
  // it were merely ungoverned or unknown.
  if (!graph->HasCompiledPages()) return mcp::TextResult(std::string(kNoCompiledPages));
  // A page path takes precedence over a fact or file with the same name, and repo is not consulted
  // on this route.
  if (const auto anchors = graph->GovernedByPage(target)) {
    return MarkdownResult(renderGovernedCode(target, *anchors), max_tokens);
  }

  const std::string repo = args.string("repo");
  std::vector<GoverningSite> sites = GoverningSitesOf(*store, target, repo);
  if (sites.empty()) {
    return mcp::TextResult(fmt::format(
        "Nothing measured matches {} \u2014 not a compiled page, an exact fact name, or a measured file path. File "
        "paths join in the label-prefixed and repo-relative forms; pass repo= to scope one.",
        base::quote(target)));
  }
  // The first sites found are kept. The guard means resize can only shrink the list.
  if (sites.size() > kMaxGoverningSites) sites.resize(kMaxGoverningSites);

  std::string out;
  for (size_t i = 0; i < sites.size(); ++i) {
    // The leading newline leaves a blank line above the rule; markdown would otherwise read the
    // dashes as turning the text before them into a heading.
    if (i > 0) out += "\n---\n\n";
    out += fmt::format("### {} ({})\n\n", sites[i].file, sites[i].repo);
    const std::vector<facts::GoverningPage> pages = graph->GoverningIntentForFile(sites[i].repo, sites[i].file);
    // A site without pages keeps its heading and says so, which tells the reader that this file
    // was looked up.
    if (pages.empty()) {
      out += kNoPageGoverns;
    } else {
      WriteGoverningIntent(out, pages);
    }
  }
  return MarkdownResult(out, max_tokens);
}

// constraints_for's answer: the target as normalised, the components that
// hold it (null when none does) and the constraint insights naming it (left
// out when none does).
struct ConstraintsForResponse {
  std::string target;
  std::vector<explainers::constraints::ComponentBinding> components;
  std::vector<facts::Insight> violations;
};

// The two empty cases differ on purpose: no components is written as an explicit null, because the
// contract was asked and nothing holds the target, while an empty violations list leaves its key
// out.
void WriteJSON(base::JsonWriter& w, const ConstraintsForResponse& r) {
  w.begin_object();
  w.field("target", r.target);
  w.key("components");
  if (r.components.empty()) {
    w.null();
  } else {
    w.begin_array();
    for (const auto& c : r.components) explainers::constraints::WriteJSON(w, c);
    w.end_array();
  }
  if (!r.violations.empty()) {
    w.key("violations");
    w.begin_array();
    for (const auto& in : r.violations) facts::WriteInsight(w, in);
    w.end_array();
  }
  w.end_object();
}

// Compares whole strings only. With the target "src/a.go", evidence for "golf/src/a.go" does not
// count, and neither does a symbol that merely contains the target.
bool EvidenceNames(const facts::Insight& in, std::string_view target) {
  if (!in.evidence) return false;
  for (const facts::Evidence& e : *in.evidence) {
    if (e.file == target || e.symbol == target || e.fact == target) return true;
  }
  return false;
}

mcp::ToolResult ConstraintsFor(Server& s, const mcp::Arguments& args) {
  // One bundle for the whole answer: the store the contract reads and the
  // snapshot whose insights are the violations.
  const auto bundle = s.Eng() ? s.Eng()->Current() : nullptr;
  // A plain pointer is enough here because the bundle, held for the whole function, owns the
  // store.
  const facts::Store* store = bundle ? bundle->store.get() : nullptr;
  if (store == nullptr || store->Count() == 0) return mcp::ErrorResult(std::string(kNoFacts));
  const std::string raw = args.string("target");
  if (raw.empty()) return mcp::ErrorResult(std::string(kTargetRequired));

  ConstraintsForResponse response;
  // The normalised form serves three ends: it is matched against the components, compared with the
  // evidence, and returned to the caller. Using the raw text for one of them would let the parts
  // of the answer disagree.
  response.target = s.NormalizeToRelative(raw);
  explainers::constraints::Contract contract = explainers::constraints::ContractFor(*store, response.target);
  // An undeclared contract means there are no components to match against, and is answered in
  // words. A declared contract whose component list is empty goes on and becomes the JSON null.
  if (!contract.Declared) return mcp::TextResult(std::string(kNoCompiledComponents));
  response.components = std::move(contract.Components);

  if (bundle->snapshot && bundle->snapshot->insights) {
    for (const facts::Insight& in : *bundle->snapshot->insights) {
      // Insights from other explainers may name the same file, but they are not rule violations,
      // so the source is checked first.
      if (in.source == "constraints" && EvidenceNames(in, response.target)) response.violations.push_back(in);
    }
  }
  return mcputil::JSONResultCapped(response, args.integer("max_tokens"));
}

}  // namespace

// The leading space belongs to the result, so callers append it directly after a name. "decision"
// and "accepted" give " (decision, accepted)"; with the first one empty the result is "
// (accepted)", without a stray comma.
std::string PageMeta(std::string_view first, std::string_view second) {
  std::string inner;
  for (std::string_view part : {first, second}) {
    if (part.empty()) continue;
    if (!inner.empty()) inner += ", ";
    inner += part;
  }
  if (inner.empty()) return "";
  return " (" + inner + ")";
}

void WriteGoverningIntent(std::string& out, const std::vector<facts::GoverningPage>& pages) {
  if (pages.empty()) return;
  out += "## Governing intent\n\nKnowledge pages anchored to the target's file:\n\n";
  for (const facts::GoverningPage& p : pages) {
    out += "- ";
    out += p.page;
    out += PageMeta(p.type, p.status);
    out += '\n';
    // The two-space indent nests each relation under its page in the markdown list, which is how
    // the trail from page to page is shown.
    for (const facts::GoverningRelation& r : p.relations) {
      out += "  - ";
      out += r.rel;
      out += ' ';
      out += r.to;
      out += PageMeta(r.to_type, r.to_status);
      out += '\n';
    }
  }
  // Ends the list with a blank line, so that whatever a caller appends next is not drawn into the
  // last item.
  out += '\n';
}

// An empty list means a page that exists but declares no anchors. An anchor with nothing under it
// is still listed, with 0 facts in 0 files.
std::string renderGovernedCode(std::string_view page, const std::vector<facts::AnchorCoverage>& anchors) {
  std::string out = fmt::format("### {}\n\n", page);
  if (anchors.empty()) {
    out += "The page compiles but declares no anchors \u2014 it governs no code directly.\n";
    return out;
  }
  out += "Declared anchors and measured coverage:\n\n";
  for (const facts::AnchorCoverage& a : anchors) {
    out += fmt::format("- {} {} \u2014 {} measured fact(s) in {} file(s)\n", a.repo.view(), a.path.view(),
                       a.measured_facts, a.measured_files);
  }
  return out;
}

mcp::Tool GoverningIntentTool(Server& s) {
  mcp::Tool tool;
  tool.name = "governing_intent";
  tool.description = std::string(kGoverningIntentDescription);
  tool.args = {
      {"target", mcp::ArgType::String, true, std::string(kGoverningTargetArg)},
      {"repo", mcp::ArgType::String, false, std::string(kGoverningRepoArg)},
      {"max_tokens", mcp::ArgType::Integer, false, std::string(mcputil::kMaxTokensDescription)},
  };
  // The handler keeps a reference to the server, so the server has to outlive the tool. An empty
  // target is rejected again inside the handler, because the schema's required flag asks only for
  // the argument to be present.
  tool.handler = [&s](const mcp::CallContext&, const mcp::Arguments& args) { return GoverningIntent(s, args); };
  return tool;
}

mcp::Tool ConstraintsForTool(Server& s) {
  mcp::Tool tool;
  tool.name = "constraints_for";
  tool.description = std::string(kConstraintsForDescription);
  tool.args = {
      {"target", mcp::ArgType::String, true, std::string(kConstraintsTargetArg)},
      {"max_tokens", mcp::ArgType::Integer, false, std::string(mcputil::kMaxTokensDescription)},
  };
  // Captures the server by reference, with the same lifetime rule as governing_intent. There is no
  // repo argument: the target is taken through the server's own path normalisation instead.
  tool.handler = [&s](const mcp::CallContext&, const mcp::Arguments& args) { return ConstraintsFor(s, args); };
  return tool;
}

}  // namespace tarvo::server
