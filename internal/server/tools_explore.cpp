// explore: registration, the handler that resolves the focus, and the
// orders the views share. The views live in tools_explore_module.cpp and
// tools_explore_views.cpp.

#include "internal/server/tools_explore.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/server/results.h"
#include "internal/server/server.h"
#include "pkg/mcputil/mcputil.h"

namespace tarvo::server {

namespace {

constexpr std::string_view kExploreDescription =
    "Primary exploration tool, the first call after generate_snapshot. For a module, file path, directory "
    "prefix or symbol it returns markdown: symbols (kinds, line numbers), direct dependencies and reverse "
    "dependents. A module is a package-level grouping (a Go package, a TypeScript file group), not a repo. "
    "Absolute paths are accepted. Use query_facts for precise filtering, traverse for multi-hop walks.";

// Runs one call in a fixed order: facts present, focus given, arguments normalised, then the
// views. A missing store is reported before a missing focus.
mcp::ToolResult HandleExplore(const Server& s, const mcp::Arguments& args) {
  const std::shared_ptr<facts::Store> store = s.Eng() ? s.Eng()->Store() : nullptr;
  if (!store || store->Count() == 0) return mcp::ErrorResult("No facts available. Run generate_snapshot first.");
  std::string focus = args.string("focus");
  if (focus.empty()) return mcp::ErrorResult("focus is required");
  // Normalised once here, so the views and the error message below work from the same form of the
  // focus.
  focus = s.NormalizeToRelative(focus);
  const std::string mode = mcputil::ResolveOutputMode(args.string("output_mode"), "summary");
  const int64_t depth_arg = args.integer("depth");
  // Values of 0 or less become 1 and larger ones stop at 2, so 7 gives 2. The module view tests
  // for exactly 2, and an unclamped 3 would lose its extra section.
  const int depth = depth_arg <= 0 ? 1 : depth_arg > 2 ? 2 : static_cast<int>(depth_arg);

  std::string page;
  // The explorer stores references to the server, the store and the page, so the page and the
  // shared pointer must stay in scope until the result is built.
  Explorer explorer(s, *store, page);
  if (!explorer.Explore(focus, depth, mode)) {
    return mcp::ErrorResult(fmt::format(
        "No facts matching focus {}. Try a module name, file path, symbol name, or directory prefix.",
        base::quote(focus)));
  }
  // The token limit is applied to the finished page; the views write without knowing about it.
  return MarkdownResult(page, args.integer("max_tokens"));
}

}  // namespace

mcp::Tool ExploreTool(Server& s) {
  mcp::Tool tool;
  tool.name = "explore";
  tool.description = std::string(kExploreDescription);
  tool.args = {
      {"focus", mcp::ArgType::String, true, "Module name, file path, directory prefix or symbol name."},
      {"depth", mcp::ArgType::Integer, false,
       "1 for direct relations (default), 2 to include relations of relations. Max 2.", {}, mcp::ArgRange{1, 2}},
      {"output_mode", mcp::ArgType::String, false,
       "Only at depth=2. 'summary' (default) returns aggregated insights (dependency hotspots, cycle and "
       "layer warnings, size metrics): what is architecturally significant. 'compact' or 'full' list "
       "per-symbol relations instead.", {"summary", "compact", "full"}},
      {"max_tokens", mcp::ArgType::Integer, false, std::string(mcputil::kMaxTokensDescription)},
  };
  tool.handler = [&s](const mcp::CallContext&, const mcp::Arguments& args) { return HandleExplore(s, args); };
  return tool;
}

bool Explorer::Explore(std::string_view focus, int depth, std::string_view mode) {
  // "." is the whole graph; no module, file or symbol view stands for it.
  if (focus == ".") return ExploreDirectory(focus);
  // The || chain stops at the first view that returns true, so its order is the precedence: a
  // focus that exactly names a module is answered as one even if it is also a directory. A view
  // may return false only while the page is untouched, or the next one would append to its
  // leftovers.
  return ExploreModule(focus, depth, mode) || ExploreModuleSubstring(focus, depth, mode) ||
         ExploreFile(focus, depth) || ExploreSymbol(focus) || ExploreDirectory(focus);
}

// The repository label takes no part, so facts from two repositories can compare equal; the stable
// sorts that use this order keep such facts in their incoming sequence.
bool BySourcePosition(const facts::Fact& a, const facts::Fact& b) {
  if (a.file != b.file) return a.file < b.file;
  if (a.line != b.line) return a.line < b.line;
  if (a.name != b.name) return a.name < b.name;
  return a.kind < b.kind;
}

bool ByName(const facts::Fact& a, const facts::Fact& b) {
  if (a.name != b.name) return a.name < b.name;
  if (a.repo != b.repo) return a.repo < b.repo;
  return BySourcePosition(a, b);
}

std::vector<facts::Relation> SortedRelations(const facts::Fact& f) {
  std::vector<facts::Relation> rels = f.Rels();
  // Works on a copy because the fact is const. Relations equal in kind and target keep their
  // recorded order.
  std::stable_sort(rels.begin(), rels.end(), [](const facts::Relation& a, const facts::Relation& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.target < b.target;
  });
  return rels;
}

std::vector<facts::Fact> AllMatching(const facts::Store& store, facts::QueryOpts opts) {
  // The options are a by-value copy, so resetting them leaves the caller's untouched; a limit set
  // by the caller is overridden here.
  opts.offset = 0;
  opts.limit = 0;
  std::vector<facts::Fact> out;
  store.QueryEach([&out](const facts::Fact& f) { out.push_back(f); }, opts);
  std::stable_sort(out.begin(), out.end(), BySourcePosition);
  return out;
}

const base::Str* TextProp(const facts::Fact& f, std::string_view key) {
  const base::Value* v = f.Prop(key);
  return v ? v->as_string() : nullptr;
}

std::string ModuleForName(std::string_view name) {
  // The slash is tried first and the dot is a fallback: "a/b.C" gives "a", "pkg.Type.Run" gives
  // "pkg.Type", and "main" stays "main". A leading separator is not a split point, so "/users" is
  // returned whole instead of as an empty grouping.
  const size_t slash = name.rfind('/');
  if (slash != std::string_view::npos && slash > 0) return std::string(name.substr(0, slash));
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) return std::string(name.substr(0, dot));
  return std::string(name);
}

}  // namespace tarvo::server
