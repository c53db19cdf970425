/*
 * Answers filtered reads over a store's facts. EachMatch picks candidates from one kind's list,
 * one file's list, the positions of exact names or the whole store, and passes each through a
 * Matcher built from the options. QueryAdvanced and QueryEach take the shared lock first, then
 * copy one page or call back. Query applies four simpler filters by itself, and ReverseLookup
 * prefers the graph to scanning relations.
 */
#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include "internal/base/format.h"
#include "internal/facts/lower.h"
#include "internal/facts/store.h"
#include "internal/facts/graph.h"

namespace tarvo::facts {

namespace {

using ReadLock = std::shared_lock<std::shared_mutex>;

// The non-empty texts of a query's set options, sorted and deduplicated.
class TextSet {
 public:
  void Add(std::string_view s) {
    // An empty text means an option left unset, so it must not become a filter value.
    if (!s.empty()) items_.push_back(s);
  }
  // Must run between the last Add and the first Contains, whose binary search needs sorted items.
  // Dropping repeats matters to EachMatch too: kind "route" with kinds {"route"} seals to size 1
  // and can use the kind index.
  void Seal() {
    std::sort(items_.begin(), items_.end());
    items_.erase(std::unique(items_.begin(), items_.end()), items_.end());
  }
  bool Contains(std::string_view s) const {
    return std::binary_search(items_.begin(), items_.end(), s);
  }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<std::string_view> items_;
};

bool HasRelationKind(const Fact& f, std::string_view kind) {
  for (const Relation& r : f.Rels()) {
    if (r.kind == kind) return true;
  }
  return false;
}

// Whether the value's default text form is want. Texts and booleans, by far
// the most common prop values, are compared without building the text.
bool PrintsAs(const Value& v, std::string_view want) {
  if (const Str* s = v.as_string()) return *s == want;
  if (const bool* b = v.as_bool()) return want == (*b ? "true" : "false");
  return base::format_value(v) == want;
}

// The filter of the options' fields, in the order a fact is tested.
class Matcher {
 public:
  // The sets and views refer to texts held by o, so the options must outlive the matcher.
  explicit Matcher(const QueryOpts& o)
      : repo_(o.repo),
        file_prefix_(o.file_prefix),
        rel_kind_(o.rel_kind),
        prop_(o.prop),
        prop_value_(o.prop_value),
        lower_name_(ToLower(o.name)) {
    kinds_.Add(o.kind);
    for (const std::string& k : o.kinds) kinds_.Add(k);
    files_.Add(o.file);
    for (const std::string& f : o.files) files_.Add(f);
    for (const std::string& n : o.names) names_.Add(n);
    kinds_.Seal();
    files_.Seal();
    names_.Seal();
  }

  const TextSet& kinds() const { return kinds_; }
  const TextSet& files() const { return files_; }
  const TextSet& names() const { return names_; }

  // Different options narrow each other, but a file set and a prefix, or a name and exact names,
  // accept a fact that passes either.
  bool Match(const Fact& f) {
    if (!kinds_.empty() && !kinds_.Contains(f.kind)) return false;
    if (!repo_.empty() && f.repo != repo_) return false;
    if (!files_.empty() || !file_prefix_.empty()) {
      // starts_with is true for an empty prefix, so without the emptiness check an unset prefix
      // would let every file through.
      if (!files_.Contains(f.file) && (file_prefix_.empty() || !f.file.starts_with(file_prefix_))) {
        return false;
      }
    }
    if (!lower_name_.empty() || !names_.empty()) {
      if (!names_.Contains(f.name) && !NameContains(f.name)) return false;
    }
    if (!rel_kind_.empty() && !HasRelationKind(f, rel_kind_)) return false;
    if (!prop_.empty()) {
      // A prop value given without a prop name has no effect, because it is tested only inside
      // this branch.
      const Value* v = f.Prop(prop_);
      if (!v) return false;
      if (!prop_value_.empty() && !PrintsAs(*v, prop_value_)) return false;
    }
    return true;
  }

  // The lower-cased name contains the lower-cased Name option.
  bool NameContains(std::string_view name) {
    // An empty text is found in every name, which would defeat the exact names.
    if (lower_name_.empty()) return false;
    scratch_.clear();
    AppendLower(scratch_, name);
    return scratch_.find(lower_name_) != std::string::npos;
  }

 private:
  TextSet kinds_, files_, names_;
  std::string_view repo_, file_prefix_, rel_kind_, prop_, prop_value_;
  std::string lower_name_;
  std::string scratch_;
};

}  // namespace

// The caller must hold mu_. An index only narrows the candidates; each one is still tested against
// all the options.
void Store::EachMatch(const QueryOpts& opts, const std::function<void(const Fact&)>& visit) const {
  Matcher m(opts);
  const std::vector<Fact>& list = *facts_;
  const size_t n = list.size();
  const auto at = [&](int64_t p) {
    if (p < 0 || static_cast<size_t>(p) >= n) return;
    const Fact& f = list[p];
    if (m.Match(f)) visit(f);
  };

  if (m.kinds().size() == 1) {
    auto it = by_kind_.find(*m.kinds().begin());
    if (it == by_kind_.end()) return;
    for (int64_t p : it->second) at(p);
    return;
  }
  // With a prefix set, facts of other files could match too, and this one list would miss them.
  if (m.files().size() == 1 && opts.file_prefix.empty()) {
    auto it = by_file_.find(*m.files().begin());
    if (it == by_file_.end()) return;
    for (int64_t p : it->second) at(p);
    return;
  }
  if (!m.names().empty() && opts.name.empty()) {
    size_t named = 0;
    for (std::string_view name : m.names()) named += NamedCount(name);
    if (named < n) {
      // Most name queries ask for one or two names: gather them without
      // allocating.
      std::array<int64_t, 4> small{};
      std::vector<int64_t> large;
      int64_t* positions = small.data();
      if (named > small.size()) {
        large.resize(named);
        positions = large.data();
      }
      size_t k = 0;
      for (std::string_view name : m.names()) {
        int32_t single = 0;
        // The buffer was sized by NamedCount, so NamedIdxs must not yield more positions than were
        // counted.
        for (int32_t p : NamedIdxs(name, single)) positions[k++] = p;
      }
      // Positions arrive grouped by name, say 2 and 10 for n2, then 7 for n7; sorting restores the
      // store order 2, 7, 10.
      std::sort(positions, positions + k);
      for (size_t i = 0; i < k; i++) at(positions[i]);
      return;
    }
  }
  for (size_t p = 0; p < n; p++) at(static_cast<int64_t>(p));
}

std::vector<Fact> Store::Query(std::string_view kind, std::string_view file, std::string_view name,
                               std::string_view rel_kind) const {
  ReadLock lock(mu_);
  const std::vector<Fact>& list = *facts_;
  const std::string lower_name = ToLower(name);
  std::string scratch;
  std::vector<Fact> out;
  const auto test = [&](const Fact& f) {
    if (!file.empty() && f.file != file) return;
    if (!lower_name.empty()) {
      scratch.clear();
      AppendLower(scratch, f.name);
      if (scratch.find(lower_name) == std::string::npos) return;
    }
    if (!rel_kind.empty() && !HasRelationKind(f, rel_kind)) return;
    out.push_back(f);
  };
  if (!kind.empty()) {
    auto it = by_kind_.find(kind);
    if (it == by_kind_.end()) return out;
    for (int64_t p : it->second) {
      if (p >= 0 && static_cast<size_t>(p) < list.size()) test(list[p]);
    }
    return out;
  }
  for (const Fact& f : list) test(f);
  return out;
}

std::pair<std::vector<Fact>, int64_t> Store::QueryAdvanced(const QueryOpts& opts) const {
  const int64_t offset = std::max(opts.offset, 0);
  // An unset or negative limit becomes 100, and 1000 is cut to 500.
  const int64_t limit = opts.limit <= 0 ? 100 : std::min(opts.limit, 500);
  ReadLock lock(mu_);
  // Only the page is copied; the matches around it are counted.
  std::vector<Fact> page;
  int64_t total = 0;
  EachMatch(opts, [&](const Fact& f) {
    // Before the increment, total is the match's zero-based index. With 600 matches, offset 595
    // and limit 10 keep indexes 595 to 599, and total still ends at 600.
    if (total >= offset && total < offset + limit) page.push_back(f);
    total++;
  });
  return {std::move(page), total};
}

// fn runs while the shared lock is held, so it must not call back into methods that lock mu_. The
// limit option is not applied.
int64_t Store::QueryEach(const std::function<void(const Fact&)>& fn, const QueryOpts& opts) const {
  ReadLock lock(mu_);
  int64_t count = 0;
  EachMatch(opts, [&](const Fact& f) {
    count++;
    // The count is already raised here, so offset 2 starts at the third match and a negative
    // offset skips none.
    if (count > opts.offset) fn(f);
  });
  return count;
}

std::vector<Fact> Store::ReverseLookup(std::string_view target, std::string_view rel_kind) const {
  AwaitPromisedGraph();
  std::shared_ptr<const Graph> graph;
  {
    ReadLock lock(mu_);
    // The copied pointer keeps the graph alive after the lock is released, even if the store drops
    // its own.
    graph = graph_;
  }
  // The graph answers under its own lock; the store's is not held meanwhile.
  if (graph) return graph->ReverseFacts(target, rel_kind);
  ReadLock lock(mu_);
  std::vector<Fact> out;
  for (const Fact& f : *facts_) {
    for (const Relation& r : f.Rels()) {
      if (r.target == target && (rel_kind.empty() || r.kind == rel_kind)) {
        out.push_back(f);
        // One matching relation is enough; going on would add a fact twice when it both calls and
        // imports the target.
        break;
      }
    }
  }
  return out;
}

}  // namespace tarvo::facts
