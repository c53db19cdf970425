#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "internal/base/json_writer.h"
#include "internal/facts/store.h"
#include "internal/mcp/mcp.h"
#include "internal/orphans/orphans.h"
#include "internal/orphans/rules.h"

namespace tarvo::orphans {

namespace {

constexpr int64_t kDefaultLimit = 200;
constexpr int64_t kMaxLimit = 2000;

constexpr std::string_view kToolDescription =
    "Dead-code candidates: symbols nothing references, read from the loaded snapshot without "
    "re-indexing. class=isolated when the symbol references nothing either, class=unreferenced "
    "when it still calls others. Confidence: functions are high (TypeScript/JavaScript functions "
    "medium, operator overloads low); structs, classes and interfaces medium; the rest low. "
    "Treat medium and low as leads to verify, not safe deletions; the response says why, for the "
    "languages in the graph. Exported symbols are included but flagged, since they may be used "
    "outside this snapshot; confidence=high with visibility=unexported is the safest cleanup "
    "list. Tests and entry points (main, init) are excluded by default. For one symbol's blast "
    "radius use impact_analysis; for package-level health, package_metrics. High-confidence "
    "orphans also appear in query_insights(explainer=\"dead-code\").";

constexpr std::string_view kBaseNote =
    "References are matched by symbol short-name (the snapshot's call/implements edges are "
    "unresolved), so detection is conservative: a symbol is treated as used if its name matches "
    "any reference, avoiding false 'unused' reports at the cost of missing some orphans (common "
    "names, generated code). CONFIDENCE: 'function' findings are HIGH — plain calls are reliably "
    "tracked as edges (operator overloads, invoked through operator syntax, are LOW). "
    "'struct'/'class'/'interface' findings are MEDIUM — these are marked used via "
    "instantiates/injects/implements edges (which ARE tracked), so an unreferenced one is a "
    "strong dead-code lead, but field/param/return type usage is not edge-tracked so verify "
    "before removing. 'method'/'type'/'const'/'var' findings are LOW — methods are often reached "
    "as method values (e.g. HTTP handler registration — partially rescued via route handler "
    "metadata), via interface dispatch, or by reflection, and plain type/const/var usage is not "
    "edge-tracked. Treat medium/low findings as leads to verify, not safe deletions. Exported "
    "symbols may be consumed outside this snapshot.";

struct languageNote {
  std::vector<std::string_view> languages;
  std::string_view paragraph;
};

// Appended to the note when a candidate of one of the languages is in the
// store: how far the answer can be trusted there.
const std::vector<languageNote>& languageNotes() {
  static const std::vector<languageNote> notes = {
    {{"typescript", "javascript"},
     "TYPESCRIPT/JS: usage is only partly edge-tracked (components render through JSX, pages are "
     "wired by route tables, dynamic import() and string dispatch have no edge), so a function is "
     "MEDIUM, not HIGH, and React components and hooks, like every other TypeScript symbol, are "
     "LOW."},
    {{"python"},
     "PYTHON: call edges are now emitted for absolute intra-project imports (from pkg.mod import "
     "fn; fn()), same-module/relative calls, top-level (module-scope) calls, and decorator "
     "applications, so most functions are edge-tracked — but still treat findings as leads: "
     "registry/dynamic wiring (provider.yaml, entry_points, importlib-by-name, getattr dispatch) "
     "is not a call edge. Excluded as entry points / non-app: framework hooks loaded by name "
     "(gunicorn hooks, ASGI lifespan, Airflow cluster policies), click/Typer CLI commands, "
     "decorator-registered handlers (FastAPI exception_handler/middleware/on_event, Modal "
     "function/local_entrypoint), codegen output (files carrying a DO NOT EDIT / generated-by "
     "banner), and the docs/, sphinx_exts/, example_dags/, migrations/, examples/, evals/, "
     "benchmarks/, notebooks/, scripts/ and top-level dev/ (developer tooling) trees; test code "
     "(incl. tests_common/test_utils) is excluded by default (pass include_tests, or "
     "include_entrypoints for CLI/hooks, or package= for a tree). Dunder methods and __init__.py "
     "re-exports are treated as used; the exported flag follows the leading-underscore convention."},
    {{"ruby"},
     "RUBY: also an UPPER BOUND — Ruby is public-by-default so most symbols are 'exported' and "
     "the visibility filter is weak; metaprogramming, dynamic dispatch, view templates, and "
     "resourceful-route controller actions are not call edges. Bare method calls, Rails "
     "callback/validation symbol references (before_action :x, validate :y), mixin includes, and "
     "the constant receiver of Foo.bar calls ARE folded in. Rails migrations (db/migrate, "
     "db/post_migrate), the script/ and vendor/ trees, and `scope :name` model-scope "
     "pseudo-symbols are excluded by default (they are loaded/dispatched by the framework, never "
     "referenced by name); spec/ test trees are excluded too. Scope to one of those trees with "
     "package= to inspect it."},
    {{"scala"},
     "SCALA: every symbol inside an object or class is a METHOD, so a Scala repository emits few "
     "or no high-confidence findings and the actionable tier is class/interface (medium) — "
     "filtering confidence=high there returns almost nothing and reads as a clean bill of health. "
     "Test source sets (src/test, src/it, src/multi-jvm) are excluded, with their outbound "
     "references folded back in, so a symbol exercised only by a spec is not reported. Still NOT "
     "tracked, so verify before deleting: a type used only in a TYPE position (a DTO named solely "
     "as `f[Payload]` or a field type), a bare identifier passed as a value (a function reference "
     "handed to a callback), and a generic function reference (`fsm[IO].apply`). Implicit "
     "resolution and extension-method dispatch are not edges."},
    {{"c", "cpp"},
     "C/C++: macros are not expanded. Function-pointer wiring IS tracked — struct ops-table "
     "initializers (.read = fn), field assignments (obj->cb = fn), in-body compound-literal "
     "initializers (cfg = (struct X){ .cb = fn }), callback args (register(fn)), file-scope "
     "registration macros (module_init/*_initcall/EXPORT_SYMBOL/module_*_driver/DEVICE_ATTR, "
     "incl. qualifier-prefixed `static DEFINE_*_PM_OPS(name, suspend, resume)`), function calls "
     "or ops-table fields (.set = fn) inside #define bodies, attribute/show macros expanded with "
     "the repo's own #defines (CONFIGFS_ATTR, DEVICE_ATTR_RO/RW/WO incl. the static single-arg "
     "form, BUS_ATTR_*, SENSOR_DEVICE_ATTR, DEFINE_SHOW_ATTRIBUTE → name##_show/_store), ALL-CAPS "
     "`static inline` functions called in C, and callbacks in macro-opened structs "
     "(MACHINE_START/DT_MACHINE_START ... MACHINE_END). Still NOT tracked: macros defined only in "
     "external/system headers (not in the analyzed tree), conditional (#ifdef) macro variants "
     "(the last definition wins), macro invocations nested in an array/struct initializer (e.g. "
     "an ioctl table), and callbacks wired in a local (in-function) struct/array initializer — "
     "verify C/C++ findings before deleting."},
  };
  return notes;
}

struct kindCount {
  base::Str Kind;
  int64_t Isolated = 0;
  int64_t Unreferenced = 0;
  int64_t Exported = 0;
  int64_t HighConfidence = 0;
  int64_t MediumConfidence = 0;
  int64_t Total = 0;
};

struct summaryResponse {
  int64_t TotalSymbols = 0;
  int64_t RepoWideSymbols = 0;
  int64_t TotalOrphans = 0;
  int64_t Isolated = 0;
  int64_t Unreferenced = 0;
  std::string Mode;
  std::vector<kindCount> ByKind;
  std::string Note;
};

struct fullResponse {
  const Orphan* Orphans = nullptr;
  size_t Returned = 0;
  int64_t Total = 0;
  std::string Mode;
  std::string Note;
};

void WriteJSON(base::JsonWriter& w, const summaryResponse& r) {
  w.begin_object();
  w.field("total_symbols", r.TotalSymbols);
  w.field("repo_wide_symbols", r.RepoWideSymbols);
  w.field("total_orphans", r.TotalOrphans);
  w.field("isolated", r.Isolated);
  w.field("unreferenced", r.Unreferenced);
  w.field("mode", r.Mode);
  w.key("by_kind");
  if (r.TotalOrphans == 0) {
    w.null();
  } else {
    w.begin_array();
    for (const kindCount& k : r.ByKind) {
      w.begin_object();
      w.field("kind", k.Kind);
      w.field("isolated", k.Isolated);
      w.field("unreferenced", k.Unreferenced);
      w.field("exported", k.Exported);
      w.field("high_confidence", k.HighConfidence);
      w.field("medium_confidence", k.MediumConfidence);
      w.field("total", k.Total);
      w.end_object();
    }
    w.end_array();
  }
  w.field("note", r.Note);
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const fullResponse& r) {
  w.begin_object();
  w.key("orphans");
  w.begin_array();
  for (size_t i = 0; i < r.Returned; ++i) WriteJSON(w, r.Orphans[i]);
  w.end_array();
  w.field("total", r.Total);
  w.field("returned", static_cast<int64_t>(r.Returned));
  w.field("mode", r.Mode);
  w.field("note", r.Note);
  w.end_object();
}

summaryResponse summarize(const std::vector<Orphan>& orphans, int64_t totalSymbols, int64_t repoWide,
                          const std::string& mode) {
  summaryResponse r;
  r.TotalSymbols = totalSymbols;
  r.RepoWideSymbols = repoWide;
  r.TotalOrphans = static_cast<int64_t>(orphans.size());
  r.Mode = mode;
  std::map<std::string_view, size_t> at;
  for (const Orphan& o : orphans) {
    const bool isolated = o.Class == "isolated";
    (isolated ? r.Isolated : r.Unreferenced)++;
    auto [it, fresh] = at.try_emplace(o.Kind.view(), r.ByKind.size());
    if (fresh) r.ByKind.push_back(kindCount{o.Kind});
    kindCount& k = r.ByKind[it->second];
    ++k.Total;
    (isolated ? k.Isolated : k.Unreferenced)++;
    if (o.Exported) ++k.Exported;
    if (o.Confidence == "high") ++k.HighConfidence;
    if (o.Confidence == "medium") ++k.MediumConfidence;
  }
  std::stable_sort(r.ByKind.begin(), r.ByKind.end(), [](const kindCount& a, const kindCount& b) {
    if (a.Total != b.Total) return a.Total > b.Total;
    return a.Kind < b.Kind;
  });
  return r;
}

std::string responseNote(std::span<const symInput> inputs, const std::vector<bool>& candidate) {
  // Candidates of one language come in runs: the set sees each run once.
  std::set<std::string_view> languages;
  const base::Str* last = nullptr;
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (!candidate[i] || (last != nullptr && inputs[i].Language == *last)) continue;
    last = &inputs[i].Language;
    languages.insert(last->view());
  }
  std::string note(kBaseNote);
  for (const languageNote& row : languageNotes()) {
    const bool present = std::any_of(row.languages.begin(), row.languages.end(),
                                     [&](std::string_view l) { return languages.contains(l); });
    if (!present) continue;
    note += ' ';
    note += row.paragraph;
  }
  return note;
}

std::string renderCompact(const Orphan* orphans, size_t n, const std::string& mode) {
  std::string out = fmt::format("Orphan symbols — {} (mode={}):\n\n", n, mode);
  out += "| Kind | Name | Class | Conf | Location |\n";
  out += "|------|------|-------|------|----------|\n";
  for (size_t i = 0; i < n; ++i) {
    const Orphan& o = orphans[i];
    const std::string location = o.Line >= 1 ? fmt::format("{}:{}", o.File.view(), o.Line) : o.File.str();
    out += fmt::format("| {} | {} | {} | {} | {} |\n", mcputil::MarkdownCell(o.Kind.view()),
                       mcputil::MarkdownCell(o.Name.view()), mcputil::MarkdownCell(o.Class.view()),
                       mcputil::MarkdownCell(o.Confidence.view()), mcputil::MarkdownCell(location));
  }
  return out;
}

args toolArgs(const mcp::Arguments& a) {
  args f;
  f.Mode = a.string("mode");
  f.Kind = a.string("kind");
  f.Package = a.string("package");
  f.Repo = a.string("repo");
  f.Visibility = a.string("visibility");
  f.Confidence = a.string("confidence");
  f.IncludeTests = a.boolean("include_tests");
  f.IncludeEntrypoints = a.boolean("include_entrypoints");
  f.OutputMode = a.string("output_mode");
  f.Limit = a.integer("limit");
  f.MaxTokens = a.integer("max_tokens");
  if (f.Mode.empty()) f.Mode = "both";
  if (f.Visibility.empty()) f.Visibility = "all";
  return f;
}

mcp::ToolResult findOrphans(const collected& c, const args& filter) {
  const std::vector<bool> candidate = candidates(c.inputs, filter);
  std::vector<Orphan> orphans = classify(c, candidate, filter);
  sortOrphans(orphans);

  const std::string mode = mcputil::ResolveOutputMode(filter.OutputMode, "summary");
  if (mode != "full" && mode != "compact") {
    const int64_t total = std::count(candidate.begin(), candidate.end(), true);
    summaryResponse r = summarize(orphans, total, static_cast<int64_t>(c.inputs.size()), filter.Mode);
    r.Note = responseNote(c.inputs, candidate);
    return mcputil::JSONResultCapped(r, filter.MaxTokens);
  }
  const int64_t limit = filter.Limit < 1 ? kDefaultLimit : std::min(filter.Limit, kMaxLimit);
  const size_t n = std::min(static_cast<size_t>(limit), orphans.size());
  if (mode == "full") {
    fullResponse r{orphans.data(), n, static_cast<int64_t>(orphans.size()), filter.Mode,
                   responseNote(c.inputs, candidate)};
    return mcputil::JSONResultCapped(r, filter.MaxTokens);
  }
  return mcp::TextResult(mcputil::CapTokens(renderCompact(orphans.data(), n, filter.Mode), filter.MaxTokens, false));
}

// The published store is frozen and read by call after call with other
// filters, so what the finder gathered from it is kept for the next call
// on that store. The store is known by its owner (a freed store whose
// address comes back never matches an expired weak pointer), its fact
// count and its fact list; a store that is not frozen may still change
// and is gathered afresh every call.
class toolMemo {
 public:
  std::shared_ptr<const collected> get(const std::shared_ptr<facts::Store>& store) {
    std::unique_lock lock(mu_);
    if (!store->Frozen()) {
      // Whatever was kept is let go: another store took the frozen one's
      // place, or that store was cleared and may be filled and frozen
      // again with other facts.
      collected_.reset();
      lock.unlock();
      return std::make_shared<const collected>(collect(*store));
    }
    if (!sameStore(store)) {
      auto fresh = std::make_shared<collected>(collect(*store));
      store_ = store;
      count_ = store->Count();
      list_ = store->FactsRef().begin();
      // The texts the index views belong to the store, which every hit
      // holds: the memo does not keep an old store's facts alive.
      fresh->facts = facts::FactList();
      collected_ = std::move(fresh);
    }
    return collected_;
  }

 private:
  bool sameStore(const std::shared_ptr<facts::Store>& store) const {
    if (collected_ == nullptr || store_.expired()) return false;
    if (store_.owner_before(store) || store.owner_before(store_)) return false;
    return store_.lock().get() == store.get() && count_ == store->Count() && list_ == store->FactsRef().begin();
  }

  std::mutex mu_;
  std::weak_ptr<facts::Store> store_;
  size_t count_ = 0;
  const facts::Fact* list_ = nullptr;
  std::shared_ptr<const collected> collected_;
};

}  // namespace

void WriteJSON(base::JsonWriter& w, const Orphan& o) {
  w.begin_object();
  w.field("name", o.Name);
  w.field("kind", o.Kind);
  w.field("class", o.Class);
  w.field("confidence", o.Confidence);
  w.field_omitempty("package", o.Package);
  w.field_omitempty("file", o.File);
  w.field_omitempty("line", o.Line);
  w.field_omitempty("repo", o.Repo);
  w.field("exported", o.Exported);
  w.field_omitempty("note", o.Note);
  w.end_object();
}

Summary Summarize(const facts::Store& store) { return countOrphans(collect(store), DefaultFilter()); }

void Register(mcp::Server& server, mcputil::StoreGetter store) {
  mcp::Tool tool;
  tool.name = "find_orphans";
  tool.description = std::string(kToolDescription);
  tool.args = {
      {"mode", mcp::ArgType::String, false,
       "'both' (default), 'isolated' (no references in or out), or 'unreferenced' (referenced by "
       "nobody, still references others).", {"both", "isolated", "unreferenced"}},
      {"kind", mcp::ArgType::String, false,
       "function, method, struct, interface, type, class, constant, or variable. Default: all.",
       {"function", "method", "struct", "interface", "type", "class", "constant", "variable"}},
      {"package", mcp::ArgType::String, false,
       "Declaring package substring, e.g. 'internal/app'."},
      {"repo", mcp::ArgType::String, false,
       "Repository label (multi-repo snapshots), e.g. 'go-service'."},
      {"visibility", mcp::ArgType::String, false,
       "'all' (default), 'exported', or 'unexported' (the safer set to delete).", {"all", "exported", "unexported"}},
      {"confidence", mcp::ArgType::String, false,
       "'high' (functions outside TypeScript/JavaScript), 'medium' (structs, classes, interfaces; "
       "TypeScript/JavaScript functions), 'low' (everything else), or empty for all (default).",
       {"high", "medium", "low"}},
      {"include_tests", mcp::ArgType::Boolean, false,
       "Include *_test files, Test/Benchmark/Example/Fuzz functions and test-support packages "
       "(mocks, testutils, fixtures). Off by default: Go _test.go files are not in the snapshot, so "
       "test-support code would look dead. Default false."},
      {"include_entrypoints", mcp::ArgType::Boolean, false,
       "Include main and init, which have no callers by nature, and the exported API of a published "
       "library, which other repositories use (as low confidence). Default false."},
      {"output_mode", mcp::ArgType::String, false,
       "'summary' (DEFAULT, counts per symbol kind with isolated, unreferenced, exported and "
       "high-confidence splits), 'compact' (markdown table), or 'full' (per-symbol JSON with "
       "file:line).", {"summary", "compact", "full"}},
      {"limit", mcp::ArgType::Integer, false,
       "Maximum symbols in compact or full output (1-2000). Default 200. Ignored for summary.", {}, mcp::ArgRange{1, 2000}},
      {"max_tokens", mcp::ArgType::Integer, false, std::string(mcputil::kMaxTokensDescription)},
  };
  tool.handler = [store = std::move(store), memo = std::make_shared<toolMemo>()](
                     const mcp::CallContext&, const mcp::Arguments& a) -> mcp::ToolResult {
    const std::shared_ptr<facts::Store> current = store ? store() : nullptr;
    if (current == nullptr || current->Count() == 0) {
      return mcp::ErrorResult("No facts available. Run generate_snapshot first.");
    }
    // current keeps the store, and so the texts the gathered index views,
    // alive for the call.
    const std::shared_ptr<const collected> c = memo->get(current);
    return findOrphans(*c, toolArgs(a));
  };
  server.AddTool(std::move(tool));
}

}  // namespace tarvo::orphans
