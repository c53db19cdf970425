/*
 * Answers a query_facts call by turning its arguments into store filters, running them over one or
 * more file prefixes and rendering the matches as JSON, a Markdown table, a list of names or
 * counts. QueryFacts drives the work: it checks the vocabulary and normalizes paths, gets a page
 * and a total from RunQuery, may repeat an empty query once without a repository label, and then
 * picks a renderer. Lookups go through EachMatch, which uses the server's name index for a
 * substring when it can and otherwise lets the store scan. The filters line describes the
 * arguments as sent, even when the retry supplied the results.
 */
#include <algorithm>
#include <functional>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "internal/base/format.h"
#include "internal/base/json_writer.h"
#include "internal/facts/fact_json.h"
#include "internal/facts/lower.h"
#include "internal/server/resolve.h"
#include "internal/server/results.h"
#include "internal/server/server.h"
#include "internal/server/tools_query.h"
#include "internal/server/vocabulary.h"
#include "pkg/mcputil/mcputil.h"

namespace tarvo::server {
namespace {

using facts::Fact;
using facts::QueryOpts;

// Properties whose boolean true the summary counts: each marks a finding an
// explainer summarises.
constexpr std::string_view kNotableFlags[] = {"unmatched_by_clients"};

// The facts and the number of matches of one query over every expanded
// prefix, in prefix order.
struct Page {
  std::vector<Fact> facts;
  // Counts matches before paging, so it can be larger than the number of facts held here.
  int64_t total = 0;
};

// A name substring query turned into the exact names that hold it, which
// the store answers from its name index instead of lower-casing every name.
// The kinds are tested here, since one kind would make the store walk that
// whole kind. Nothing when the index does not apply.
constexpr size_t kMaxIndexedHits = 50000;

struct ExactNamesQuery {
  // The caller's filters with name, kind and kinds cleared and names filled in. File, repo,
  // relation and property filters stay for the store to apply.
  QueryOpts opts;
  std::vector<std::string> kinds;  // non-empty, sorted, distinct; empty: any
  bool nothing = false;            // no name holds the substring
};

std::optional<ExactNamesQuery> ByExactNames(const Server& s, const facts::Store& store, const QueryOpts& opts) {
  // Applies to a substring on its own. When exact names are given as well, the two are
  // alternatives, and that combination is left to the store.
  if (opts.name.empty() || !opts.names.empty()) return std::nullopt;
  const std::shared_ptr<const resolve::NameIndex> index = s.NameIndexFor(&store);
  // An index that does not cover this store could miss names, and the query would then silently
  // lose matches.
  if (!index || !index->Covers(store)) return std::nullopt;
  // The text is lower-cased first because the match ignores case.
  const std::vector<uint32_t> hits = index->NameContains(facts::ToLower(opts.name));
  // A very common substring would become a huge list of exact names, so beyond the limit the
  // store's own scan is used. Exactly 50000 hits still go through the index.
  if (hits.size() > kMaxIndexedHits) return std::nullopt;
  ExactNamesQuery q;
  q.opts = opts;
  q.opts.name.clear();
  q.opts.kind.clear();
  q.opts.kinds.clear();
  // A hit is a position in the index's fact list, so a name shared by several facts comes up
  // several times. Hits named cart.Add, cart.Add and cart.AddAll leave two names after the sort
  // and unique below.
  for (uint32_t p : hits) q.opts.names.push_back(index->Facts()[p].name.str());
  std::sort(q.opts.names.begin(), q.opts.names.end());
  q.opts.names.erase(std::unique(q.opts.names.begin(), q.opts.names.end()), q.opts.names.end());
  // An empty names list means no name filter, so running the query with one would match far too
  // much. This flag lets EachMatch answer zero instead.
  q.nothing = q.opts.names.empty();
  // The single kind and the list are alternatives, so they merge into one set. Empty entries are
  // dropped; kept, they would turn "any kind" into a test that no ordinary kind passes.
  if (!opts.kind.empty()) q.kinds.push_back(opts.kind);
  for (const std::string& k : opts.kinds) {
    if (!k.empty()) q.kinds.push_back(k);
  }
  std::sort(q.kinds.begin(), q.kinds.end());
  q.kinds.erase(std::unique(q.kinds.begin(), q.kinds.end()), q.kinds.end());
  return q;
}

// store.QueryEach(fn, opts), through the exact names when they apply.
int64_t EachMatch(const Server& s, const facts::Store& store, const QueryOpts& opts,
                  const std::function<void(const Fact&)>& fn) {
  // The return value counts all matches, including those skipped by the offset and not passed to
  // fn.
  std::optional<ExactNamesQuery> q = ByExactNames(s, store, opts);
  if (!q) return store.QueryEach(fn, opts);
  if (q->nothing) return 0;
  int64_t count = 0;
  // Kinds are tested after the store has delivered a fact, so the store must not do the skipping.
  // With offset 1, kind symbol and the facts module, symbol, symbol, the store would drop the
  // module and both symbols would get through; counting here skips the first symbol as intended.
  q->opts.offset = 0;
  store.QueryEach(
      [&](const Fact& f) {
        // The binary search relies on the sorting done in ByExactNames.
        if (!q->kinds.empty() && !std::binary_search(q->kinds.begin(), q->kinds.end(), f.kind.view())) return;
        count++;
        // Reads the caller's offset, not the zero set in q. At offset 2 the third match is the
        // first to reach fn.
        if (count > opts.offset) fn(f);
      },
      q->opts);
  return count;
}

// opts is a copy, so the prefix written in the loop does not reach the caller, which has to set
// file_prefix itself for later queries. With count_only the page keeps no facts.
Page RunQuery(const Server& s, const facts::Store& store, QueryOpts opts, const std::vector<std::string>& prefixes,
              bool count_only) {
  Page page;
  for (const std::string& prefix : prefixes) {
    // Offset and limit start afresh for each prefix while the total adds up across them, so limit
    // 100 over two prefixes can return up to 200 facts.
    opts.file_prefix = prefix;
    if (count_only) {
      page.total += EachMatch(s, store, opts, [](const Fact&) {});
      continue;
    }
    // The page of the store's QueryAdvanced: only it is copied.
    const int64_t offset = std::max(opts.offset, 0);
    // The same rule as EffectiveLimit, which reports the limit to the client: 0 becomes 100 and
    // 900 becomes 500. The two have to change together.
    const int64_t limit = opts.limit <= 0 ? 100 : std::min(opts.limit, 500);
    QueryOpts all = opts;
    // The callback must see every match to place the window and count the total, so no offset is
    // passed down.
    all.offset = 0;
    int64_t total = 0;
    EachMatch(s, store, all, [&](const Fact& f) {
      // Positions are counted from 0. With offset 10, limit 5 and 20 matches, those at 10 to 14
      // are copied and the total still reaches 20.
      if (total >= offset && total < offset + limit) page.facts.push_back(f);
      total++;
    });
    page.total += total;
  }
  return page;
}

// "label/" at the start of a name followed by more text: the label, and the
// name without it.
std::optional<std::pair<std::string, std::string>> SplitLabel(const std::vector<std::string>& labels,
                                                              std::string_view name) {
  for (const std::string& label : labels) {
    // An empty label would match any name that starts with a slash.
    if (label.empty()) continue;
    // The slash test keeps label "api" from matching "apis/x", and the length test refuses a bare
    // "api/", which would leave an empty name. "api/cart.Add" gives "api" and "cart.Add". The
    // first label that fits wins.
    if (name.size() > label.size() + 1 && name.starts_with(label) && name[label.size()] == '/') {
      return std::make_pair(label, std::string(name.substr(label.size() + 1)));
    }
  }
  return std::nullopt;
}

// ---- The summary mode ----

struct QuerySummary {
  std::map<std::string, int64_t> by_kind;
  std::map<std::string, int64_t> by_file;
  std::map<std::string, int64_t> by_flag;
  // The number of facts passed to Add, which Render compares with the total from the counting
  // pass.
  int64_t sample = 0;

  void Add(const Fact& f) {
    ++sample;
    ++by_kind[f.kind.str()];
    // Facts without a file are left out of this breakdown, so its counts may add up to less than
    // the sample.
    if (!f.file.empty()) ++by_file[f.file.str()];
    for (std::string_view flag : kNotableFlags) {
      const facts::Value* v = f.Prop(flag);
      // Only a boolean true counts. A missing property, a false one or the text "true" adds
      // nothing.
      if (v != nullptr && v->as_bool() != nullptr && *v->as_bool()) ++by_flag[std::string(flag)];
    }
  }

  std::string Render(int64_t total) const {
    std::string out = fmt::format("Found **{}** matching facts.\n\n", total);
    if (!by_kind.empty()) {
      out += "## By kind\n\n";
      // Passing the map's size asks for every kind; the file list below is cut to ten.
      for (const std::string& k : TopCounts(by_kind, by_kind.size())) {
        out += fmt::format("- {}: {}\n", k, by_kind.at(k));
      }
      out += "\n";
    }
    if (!by_flag.empty()) {
      out += "## Flags\n\n";
      for (const std::string& k : TopCounts(by_flag, by_flag.size())) {
        out += fmt::format(
            "- {}=true: {} — list with query_facts(prop={}, prop_value=true); see the summarized "
            "finding via query_insights\n",
            k, by_flag.at(k), base::quote(k));
      }
      out += "\n";
    }
    if (!by_file.empty()) {
      out += "## Top files\n\n";
      for (const std::string& k : TopCounts(by_file, 10)) out += fmt::format("- {}: {}\n", k, by_file.at(k));
      out += "\n";
    }
    // An offset can make the second pass deliver fewer facts than the total, for example 30 of 50
    // after skipping 20, and the breakdown then says that it is partial.
    if (sample < total) {
      out += fmt::format(
          "_Breakdown computed over a sample of {} of {} matches; counts are approximate. Re-run with "
          "filters to narrow, or output_mode=compact/names to list facts._\n",
          sample, total);
    }
    return out;
  }
};

// The header gives both the total and the number shown, so a reader of the list can tell that more
// can be fetched.
std::string RenderNamesOnly(const std::vector<Fact>& found, int64_t total) {
  std::string out = fmt::format("Found {} results (showing {}):\n\n", total, found.size());
  for (const Fact& f : found) out += fmt::format("{}  {}:{}\n", f.name.view(), f.file.view(), f.line);
  return out;
}

std::string RenderCompact(const std::vector<Fact>& found, int64_t total) {
  std::string out = fmt::format("Found {} results (showing {}):\n\n", total, found.size());
  out += "| Kind | Name | File | Line |\n";
  out += "|------|------|------|------|\n";
  for (const Fact& f : found) {
    out += fmt::format("| {} | {} | {} | {} |\n", f.kind.view(), f.name.view(), f.file.view(), f.line);
  }
  return out;
}

// ---- The full mode ----

// A fact in its plain JSON form followed by the facts its relation targets
// stand for.
void WriteEnrichedFact(base::JsonWriter& w, const Fact& f, const std::vector<Fact>& related) {
  // Written field by field because related_facts has to go inside the same object, before it is
  // closed. A field added to the plain form of a fact needs adding here too.
  w.begin_object();
  w.field("kind", f.kind);
  w.field("name", f.name);
  w.field_omitempty("file", f.file);
  w.field_omitempty("line", f.line);
  w.field_omitempty("end_line", f.end_line);
  w.field_omitempty("column", f.column);
  w.field_omitempty("end_column", f.end_column);
  w.field_omitempty("repo", f.repo);
  // The property map may be absent altogether, hence the null test before the empty one.
  if (const facts::ValueMap* props = f.props.get(); props != nullptr && !props->empty()) {
    w.field("props", *props);
  }
  if (const facts::RelationList& rels = f.Rels(); !rels.empty()) {
    w.key("relations");
    w.begin_array();
    for (const facts::Relation& r : rels) facts::WriteRelation(w, r);
    w.end_array();
  }
  // Missing when the fact has no relations, when no fact bears a target's name, or when an earlier
  // fact in the result already brought the targets in.
  if (!related.empty()) {
    w.key("related_facts");
    w.begin_array();
    for (const Fact& r : related) facts::WriteFact(w, r);
    w.end_array();
  }
  w.end_object();
}

// The facts as a JSON list; null when there are none, unless enriched
// (then []).
void WriteFactList(base::JsonWriter& w, const std::vector<Fact>& found,
                   const std::vector<std::vector<Fact>>* related) {
  if (found.empty() && related == nullptr) {
    w.null();
    return;
  }
  w.begin_array();
  for (size_t i = 0; i < found.size(); ++i) {
    if (related != nullptr) {
      // Both lists are read by the same index, so related must have one entry per found fact, even
      // an empty one.
      WriteEnrichedFact(w, found[i], (*related)[i]);
    } else {
      facts::WriteFact(w, found[i]);
    }
  }
  w.end_array();
}

struct QueryResponse {
  std::string filters;
  // Points into the caller's page, as related does into the caller's list, so both must outlive
  // the response. facts has to be set before writing, since WriteJSON dereferences it without a
  // test; related may stay null.
  const std::vector<Fact>* facts = nullptr;
  const std::vector<std::vector<Fact>>* related = nullptr;  // with include_related
  int64_t total = 0;
  int64_t offset = 0;
  int64_t limit = 0;
  bool has_more = false;
};

void WriteJSON(base::JsonWriter& w, const QueryResponse& r) {
  w.begin_object();
  w.field("filters", r.filters);
  w.key("facts");
  WriteFactList(w, *r.facts, r.related);
  w.field("total", r.total);
  w.field("offset", r.offset);
  w.field("limit", r.limit);
  w.field("has_more", r.has_more);
  w.end_object();
}

// For each fact, the facts of its relation targets that no earlier fact (or
// earlier relation of this one) already brought in.
std::vector<std::vector<Fact>> RelatedFacts(const facts::Store& store, const std::vector<Fact>& found) {
  // Sized up front so that a fact with nothing new to add keeps an empty list and the indexes stay
  // aligned with found.
  std::vector<std::vector<Fact>> related(found.size());
  // Shared by the whole result. If A calls X and Y, and B calls Y and Z, then A brings in X and Y
  // and B only Z.
  std::set<std::string, std::less<>> seen;
  for (size_t i = 0; i < found.size(); ++i) {
    for (const facts::Relation& rel : found[i].Rels()) {
      if (!seen.insert(rel.target.str()).second) continue;
      // One name can stand for several facts, and all of them are added. A name without facts adds
      // nothing.
      for (Fact& f : store.LookupByExactName(rel.target)) related[i].push_back(std::move(f));
    }
  }
  return related;
}

int64_t EffectiveLimit(int64_t limit) {
  if (limit < 1) return 100;
  return std::min<int64_t>(limit, 500);
}

mcp::ToolResult FullModeResult(const facts::Store& store, const mcp::Arguments& args,
                               const std::string& filter_line, const Page& page) {
  const bool include_related = args.boolean("include_related");
  const int64_t offset = args.integer("offset");
  const int64_t limit = args.integer("limit");
  // These arguments switch the answer to an object with paging fields. Single filters such as
  // kind, name, file or prop do not, and keep the filters line followed by a bare list. Clients
  // see the difference, so adding an argument here changes the shape of its replies.
  const bool as_object = include_related || offset > 0 || limit > 0 || !args.strings("names").empty() ||
                         !args.strings("files").empty() || !args.strings("kinds").empty() ||
                         !args.string("file_prefix").empty() || !args.string("repo").empty();
  const int64_t max_tokens = args.integer("max_tokens");
  const int64_t returned = static_cast<int64_t>(page.facts.size());

  if (as_object) {
    std::vector<std::vector<Fact>> related;
    if (include_related) related = RelatedFacts(store, page.facts);
    QueryResponse response;
    response.filters = filter_line;
    response.facts = &page.facts;
    // A non-null pointer marks the enriched form even when the page is empty, which makes
    // WriteFactList write [] and not null.
    response.related = include_related ? &related : nullptr;
    response.total = page.total;
    response.offset = offset;
    response.limit = EffectiveLimit(limit);
    // A negative offset skips nothing, so it must not count as facts skipped.
    response.has_more = page.total > std::max<int64_t>(offset, 0) + returned;
    return mcputil::JSONResultCapped(response, max_tokens);
  }

  std::string text = filter_line + "\n\n";
  // The writer adds to text, so the list follows the filters line in the same string.
  base::JsonWriter w(text, base::JsonStyle::Indented);
  WriteFactList(w, page.facts, nullptr);
  if (!w.ok()) return mcp::ErrorResult(fmt::format("failed to marshal results: {}", w.error()));
  // A positive offset takes the object form above, so this list starts at the first match and
  // comparing its length with the total is enough.
  if (returned < page.total) {
    text += fmt::format(
        "\n\n... (showing {} of {} results, refine your query or use offset/limit for pagination)", returned,
        page.total);
  }
  return mcp::TextResult(mcputil::CapTokens(text, max_tokens, true));
}

mcp::ToolResult QueryFacts(Server& s, const mcp::Arguments& args) {
  // One store for the whole call, whatever a generation publishes meanwhile.
  const std::shared_ptr<facts::Store> store = s.Eng() ? s.Eng()->Store() : nullptr;
  // No engine, no store and an empty store all get the same answer.
  if (!store || store->Count() == 0) return mcp::ErrorResult(std::string(kNoFacts));

  QueryOpts opts;
  // Wrapped as lists of one so that the single values go through the same check as kinds. They are
  // read back afterwards, and an empty list then means no filter.
  std::vector<std::string> kind = {args.string("kind")}, relation = {args.string("relation")};
  opts.kinds = args.strings("kinds");
  // All three checks run before the loop starts, and the first message in this order is returned,
  // so a bad kind is reported ahead of a bad relation.
  for (std::string err : {CheckVocabulary("kind", kind, false, *store, Vocabulary::FactKinds),
                          CheckVocabulary("kinds", opts.kinds, true, *store, Vocabulary::FactKinds),
                          CheckVocabulary("relation", relation, false, *store, Vocabulary::RelationKinds)}) {
    if (!err.empty()) return mcp::ErrorResult(std::move(err));
  }
  opts.kind = kind.empty() ? std::string() : kind.front();
  // Paths may arrive absolute, while the filters work on relative ones.
  if (const std::string file = args.string("file"); !file.empty()) opts.file = s.NormalizeToRelative(file);
  for (const std::string& file : args.strings("files")) opts.files.push_back(s.NormalizeToRelative(file));
  opts.name = args.string("name");
  opts.names = args.strings("names");
  opts.repo = args.string("repo");
  opts.rel_kind = relation.empty() ? std::string() : relation.front();
  opts.prop = args.string("prop");
  opts.prop_value = args.string("prop_value");
  opts.offset = ClampToInt(args.integer("offset"));
  opts.limit = ClampToInt(args.integer("limit"));

  // One empty prefix makes the loops run once without a prefix filter. An empty list would run no
  // query at all.
  std::vector<std::string> prefixes = {""};
  if (const std::string prefix = args.string("file_prefix"); !prefix.empty()) {
    prefixes = s.ExpandFilePrefix(s.NormalizeToRelative(prefix));
    // When expansion yields nothing, the prefix itself is queried, so there is still one pass and
    // the retry further down, which needs exactly one prefix, remains possible.
    if (prefixes.empty()) prefixes = {s.NormalizeToRelative(prefix)};
  }

  const std::string mode = mcputil::ResolveOutputMode(args.string("output_mode"), "full");
  const bool summary = mode == "summary";

  // In summary mode this pass only counts; the facts are tallied in a second pass and are not
  // copied.
  Page page = RunQuery(s, *store, opts, prefixes, summary);
  std::string note;

  // An agent may copy the label from a file path into a name. With label api, name "api/cart.Add"
  // finds nothing and is tried again as "cart.Add" with repo "api".
  if (page.total == 0 && prefixes.size() == 1) {
    RepoLabelRetry retry = WithoutRepoLabel(s.RepoLabels(), opts);
    if (retry.retry) {
      Page again = RunQuery(s, *store, retry.opts, prefixes, summary);
      // The second attempt replaces the first only if it found something; otherwise the reply
      // describes the original query.
      if (again.total > 0) {
        page = std::move(again);
        // The summary pass below queries again from opts, so it must use the filters that produced
        // this total.
        opts = std::move(retry.opts);
        note = fmt::format(
            "Nothing matched as given: names never carry the repo label, file paths do. Retried without {}, "
            "scoped to repo={}.",
            base::quote(retry.label + "/"), retry.label);
      }
    }
  }

  if (note.empty() && prefixes.size() == 1 && !opts.name.empty() && page.total >= 200) {
    QueryOpts broad = opts;
    // RunQuery worked on its own copy of opts, so the prefix has to be set again to make the
    // comparison cover the same files.
    broad.file_prefix = prefixes[0];
    note = BroadNameNote(*store, page.total, broad);
  }

  // With several repositories an empty result is an ordinary answer and is rendered as usual. With
  // one at most, the reply explains what is needed instead of showing an empty list.
  if (args.string("kind") == "service" && page.total == 0 && store->RepoLabels().size() <= 1) {
    return mcp::TextResult(
        "No service nodes found: query_facts(kind=\"service\") needs a multi-repo (append-mode) snapshot. "
        "Snapshot the backend, then each client with append=true.");
  }

  std::string filter_line = DescribeQueryFilters(args);
  if (!note.empty()) filter_line += "\n" + note;

  const int64_t max_tokens = args.integer("max_tokens");
  if (mode == "names" || mode == "compact") {
    const std::string body =
        mode == "names" ? RenderNamesOnly(page.facts, page.total) : RenderCompact(page.facts, page.total);
    return mcp::TextResult(mcputil::CapTokens(filter_line + "\n\n" + body, max_tokens, false));
  }
  if (summary) {
    QuerySummary sum;
    QueryOpts each = opts;
    for (const std::string& prefix : prefixes) {
      each.file_prefix = prefix;
      // Facts are tallied one at a time as they arrive, so a large result does not have to be held
      // in memory.
      EachMatch(s, *store, each, [&sum](const Fact& f) { sum.Add(f); });
    }
    return mcp::TextResult(mcputil::CapTokens(filter_line + "\n\n" + sum.Render(page.total), max_tokens, false));
  }
  return FullModeResult(*store, args, filter_line, page);
}

std::vector<mcp::ArgSpec> QueryFactsArgs() {
  using mcp::ArgType;
  // The ranges and choices here mirror the code: 1 to 500 is the clamp on limit, and QueryFacts
  // compares output_mode with these words, treating any value other than names, compact and
  // summary as full.
  return {
      {"kind", ArgType::String, false,
       "module, symbol, route, storage, dependency, or service (a whole repo, a node in the cross-repo graph)."},
      {"file", ArgType::String, false, "File path."},
      {"name", ArgType::String, false, "Name substring, case-insensitive."},
      {"relation", ArgType::String, false, "Relation kind: declares, imports, calls, implements, or depends_on."},
      {"prop", ArgType::String, false,
       "Property name, e.g. source, symbol_kind, exported, framework, storage_kind, role, method, "
       "unmatched_by_clients. output_mode=summary lists the notable boolean flags present in the result."},
      {"prop_value", ArgType::String, false, "Property value; requires prop."},
      {"names", ArgType::StringArray, false,
       "Exact fact names, which are package-qualified (e.g. internal/server.Server, not Server). OR with each "
       "other and with name."},
      {"files", ArgType::StringArray, false, "File paths, OR. Use instead of file for batch lookups."},
      {"kinds", ArgType::StringArray, false, "Kinds, OR. Use instead of kind for batch lookups."},
      {"file_prefix", ArgType::String, false, "File path prefix, e.g. internal/server for every file under it."},
      {"repo", ArgType::String, false, "Repository label (multi-repo snapshots), e.g. 'go-service'."},
      {"offset", ArgType::Integer, false, "Results to skip. Default 0.", {}, mcp::AtLeast(0)},
      {"limit", ArgType::Integer, false, "Maximum results (1-500). Default 100.", {}, mcp::ArgRange{1, 500}},
      {"include_related", ArgType::Boolean, false,
       "Inline each relation target's full fact instead of just its name."},
      {"output_mode", ArgType::String, false,
       "'full' (DEFAULT, JSON facts), 'compact' (markdown table), 'names' (names and files), or 'summary' "
       "(total plus breakdown by kind and top files; cheapest).", {"full", "compact", "names", "summary"}},
      {"max_tokens", ArgType::Integer, false, std::string(mcputil::kMaxTokensDescription)},
  };
}

}  // namespace

std::string DescribeQueryFilters(const mcp::Arguments& args) {
  std::vector<std::string> parts;
  bool filtered = false;  // a kind, name, file, relation or prop filter was sent
  // Once a part counts as a filter the flag stays set. Repo, offset and limit pass false, because
  // they limit or page the result without selecting by content.
  auto add = [&parts, &filtered](std::string part, bool filter) {
    parts.push_back(std::move(part));
    filtered = filtered || filter;
  };
  const std::string repo = args.string("repo");
  if (!repo.empty()) add("repo=" + repo, false);
  if (const std::string v = args.string("kind"); !v.empty()) add("kind=" + v, true);
  if (const auto v = args.strings("kinds"); !v.empty()) add(fmt::format("kinds={}", fmt::join(v, ",")), true);
  if (const std::string v = args.string("name"); !v.empty()) {
    add(fmt::format("name contains {} (case-insensitive substring)", base::quote(v)), true);
  }
  if (const auto v = args.strings("names"); !v.empty()) {
    add(fmt::format("names={} (exact)", fmt::join(v, ",")), true);
  }
  if (const std::string v = args.string("file"); !v.empty()) add("file=" + v, true);
  if (const auto v = args.strings("files"); !v.empty()) add(fmt::format("files={}", fmt::join(v, ",")), true);
  if (const std::string v = args.string("file_prefix"); !v.empty()) add("file_prefix=" + v, true);
  if (const std::string v = args.string("relation"); !v.empty()) add("relation=" + v, true);
  if (const std::string prop = args.string("prop"); !prop.empty()) {
    const std::string value = args.string("prop_value");
    // prop_value is mentioned only together with prop; with prop alone, the test is that the
    // property is present.
    add(value.empty() ? "has prop " + prop : prop + "=" + value, true);
  }
  if (const int64_t v = args.integer("offset"); v > 0) add(fmt::format("offset={}", v), false);
  if (const int64_t v = args.integer("limit"); v > 0) add(fmt::format("limit={}", v), false);

  std::string line =
      parts.empty() ? std::string("Filters applied: none") : fmt::format("Filters applied: {}", fmt::join(parts, ", "));
  // Repo api and limit 10 alone give "Filters applied: repo=api, limit=10" followed by the remark
  // that this is every fact in repo api.
  if (!filtered) {
    line += fmt::format(". No kind, name, file or prop filter was sent, so this is {}.",
                        repo.empty() ? std::string("the whole store") : "every fact in repo " + repo);
  }
  return line;
}

RepoLabelRetry WithoutRepoLabel(const std::vector<std::string>& labels, const QueryOpts& opts) {
  RepoLabelRetry out;
  // Labels are stripped from a copy, so the caller's query stays intact if the retry is refused or
  // finds nothing.
  out.opts = opts;
  std::string found;
  bool conflict = false;
  // Remembers the first label and flags any different one. "api/a" with "web/b" is a conflict,
  // since the retry can be scoped to one repository only.
  auto note = [&found, &conflict](const std::string& label) {
    if (found.empty()) {
      found = label;
    } else if (found != label) {
      conflict = true;
    }
  };
  if (auto split = SplitLabel(labels, opts.name)) {
    note(split->first);
    out.opts.name = std::move(split->second);
  }
  // Names without a label are left as they are and do not prevent the retry, so "api/a" with "b"
  // becomes "a" and "b" in repo api.
  for (std::string& name : out.opts.names) {
    if (auto split = SplitLabel(labels, name)) {
      note(split->first);
      name = std::move(split->second);
    }
  }
  // The refused result carries default options, not the caller's, so retry has to be tested before
  // opts is used.
  if (found.empty() || conflict) return RepoLabelRetry{};
  if (!opts.repo.empty() && opts.repo != found) return RepoLabelRetry{};
  // Copied before the next line moves found away.
  out.opts.repo = found;
  out.label = std::move(found);
  out.retry = true;
  return out;
}

std::string BroadNameNote(const facts::Store& store, int64_t total, const QueryOpts& opts) {
  QueryOpts without = opts;
  // Only the substring is dropped. The share is then measured against what the remaining filters
  // match, not against the whole store.
  without.name.clear();
  without.offset = 0;
  const int64_t all = store.QueryEach([](const Fact&) {}, without);
  // Silent below a quarter: 300 of 1500 gives 1200 against 1500 and no note, while 300 of 1000
  // gives 1200 against 1000 and a note saying 30%. The zero test also protects the division below.
  if (all == 0 || 4 * total < all) return "";
  return fmt::format(
      "name contains {} matched {} of {} facts ({}%): it is a case-insensitive substring, so a short name "
      "matches inside other words. Use a longer name, or names=[...] for exact names.",
      base::quote(opts.name), total, all, total * 100 / all);
}

mcp::Tool QueryFactsTool(Server& s) {
  // The handler captures the server by reference, so the server must outlive the tool.
  return mcp::Tool{
      "query_facts",
      "Precision filter over extracted facts, for subsets explore does not give you: all symbols in a file, all "
      "external dependencies, all routes. Filters are OR within a dimension (name with names; file with files "
      "and file_prefix; kind with kinds) and AND across dimensions. Size an unfamiliar result set with "
      "output_mode=summary first. For dependencies, prop=source with prop_value internal, external, stdlib or "
      "framework cuts the noise.",
      QueryFactsArgs(),
      [&s](const mcp::CallContext&, const mcp::Arguments& args) { return QueryFacts(s, args); },
  };
}

}  // namespace tarvo::server
