// Governing intent: which compiled intent pages anchor a file, and what
// code a page's anchors cover. Intent facts have no index of their own;
// every question scans the fact list.
#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "internal/base/str.h"
#include "internal/facts/graph.h"

namespace tarvo::facts {

namespace {

// None stands for a fact that is no intent, or whose intent_kind is not a text; Other for an
// intent with a text kind not listed here. The scans below pass over both.
enum class IntentKind { None, Page, Anchor, Relation, Other };

// The fact kind is tested first, so a symbol that happens to carry intent_kind "page" is still
// None.
IntentKind IntentKindOf(const Fact& f) {
  if (f.kind != "intent") return IntentKind::None;
  const Str* k = f.PropAny("intent_kind").as_string();
  if (!k) return IntentKind::None;
  if (*k == "page") return IntentKind::Page;
  if (*k == "anchor") return IntentKind::Anchor;
  if (*k == "relation") return IntentKind::Relation;
  return IntentKind::Other;
}

// The path without a leading "<repo>/", or the path itself.
std::string_view StripRepo(std::string_view path, std::string_view repo) {
  // The slash test keeps a repository name from matching part of a longer directory: with repo
  // web, web/src/a.ts becomes src/a.ts while website/a.ts stays whole. The size test must come
  // first, as it keeps the index in range.
  if (path.size() > repo.size() && path.starts_with(repo) && path[repo.size()] == '/') {
    return path.substr(repo.size() + 1);
  }
  return path;
}

// The anchor path covers the candidate: the same path or a path below it.
bool Covers(std::string_view anchor, std::string_view candidate) {
  // The empty text is a prefix of every path, so without this test an anchor with no path would
  // cover the whole repository.
  if (anchor.empty() || !candidate.starts_with(anchor)) return false;
  // The character after the prefix decides: src/billing covers src/billing/pay.ts but not
  // src/billingx/a.ts. When the sizes differ the candidate is the longer one, so the index is in
  // range.
  return candidate.size() == anchor.size() || candidate[anchor.size()] == '/';
}

}  // namespace

// One scan gathers pages, relations and the paths of governing pages; the join comes afterwards
// because an anchor may precede its page in the fact list. GoverningIntent and
// GoverningIntentForFile turn away an empty repo or file before calling this.
std::vector<GoverningPage> Graph::GoverningForFile(std::string_view repo,
                                                   std::string_view file) const {
  const std::string_view candidates[2] = {file, StripRepo(file, repo)};

  // Keyed by path alone, with views of texts that facts_ holds. The other two maps add the
  // repository to the key.
  std::unordered_map<std::string_view, size_t> page_by_file;
  std::unordered_map<std::string, size_t> page_by_key;
  std::unordered_map<std::string, std::vector<size_t>> relations_by_key;
  std::set<Str> governing;  // page paths, ascending
  for (size_t i = 0; i < facts_.size(); ++i) {
    const Fact& f = facts_[i];
    switch (IntentKindOf(f)) {
      case IntentKind::Page:
        // Plain assignment, so of several pages with one path the last in fact order decides,
        // whatever its repository.
        page_by_file[f.file.view()] = i;
        // Entered with and without the repository prefix, so a relation may name its target either
        // way.
        page_by_key[base::pair_key(f.repo, f.file)] = i;
        page_by_key[base::pair_key(f.repo, StripRepo(f.file, f.repo))] = i;
        break;
      case IntentKind::Anchor: {
        // The owner is the repository of the governed code; f.repo is where the page lives, and
        // the two may differ.
        if (f.PropString("intent_owner") != repo) break;
        const Str& path = f.PropString("path");
        // An anchor's file is the page it stands on. The set keeps a page once even when several
        // of its anchors cover the file.
        if (Covers(path, candidates[0]) || Covers(path, candidates[1])) governing.insert(f.file);
        break;
      }
      case IntentKind::Relation:
        relations_by_key[base::pair_key(f.repo, f.file)].push_back(i);
        break;
      default:
        break;
    }
  }

  std::vector<GoverningPage> pages;
  for (const Str& path : governing) {
    GoverningPage page;
    page.page = path;
    // Stays empty when no page fact has this path. The page is then still listed, without type or
    // status.
    Str page_repo;
    if (auto it = page_by_file.find(path.view()); it != page_by_file.end()) {
      const Fact& p = facts_[it->second];
      page.type = p.PropString("page_type");
      page.status = p.PropString("status");
      page_repo = p.repo;
    }
    if (auto it = relations_by_key.find(base::pair_key(page_repo, path)); it != relations_by_key.end()) {
      for (size_t idx : it->second) {
        const Fact& r = facts_[idx];
        GoverningRelation rel;
        rel.rel = r.PropString("rel");
        rel.to = r.PropString("to");
        // The target is sought in the relation's own repository. If no page matches, the relation
        // is kept with empty to_type and to_status.
        if (auto to = page_by_key.find(base::pair_key(r.repo, rel.to)); to != page_by_key.end()) {
          const Fact& target = facts_[to->second];
          rel.to_type = target.PropString("page_type");
          rel.to_status = target.PropString("status");
        }
        page.relations.push_back(std::move(rel));
      }
      std::stable_sort(page.relations.begin(), page.relations.end(),
                       [](const GoverningRelation& a, const GoverningRelation& b) {
                         if (auto c = a.rel <=> b.rel; c != 0) return c < 0;
                         return a.to < b.to;
                       });
    }
    pages.push_back(std::move(page));
  }
  return pages;
}

std::vector<GoverningPage> Graph::GoverningIntent(std::string_view name) const {
  std::optional<size_t> idx = FactIndexFor(name, "");
  if (!idx) return {};
  const Fact& f = facts_[*idx];
  if (f.file.empty() || f.repo.empty()) return {};
  return GoverningForFile(f.repo, f.file);
}

std::vector<GoverningPage> Graph::GoverningIntentForFile(std::string_view repo,
                                                         std::string_view file) const {
  // An empty repo would otherwise match anchors whose intent_owner is empty.
  if (repo.empty() || file.empty()) return {};
  return GoverningForFile(repo, file);
}

std::optional<std::vector<AnchorCoverage>> Graph::GovernedByPage(std::string_view page) const {
  const Fact* page_fact = nullptr;
  for (const Fact& f : facts_) {
    if (IntentKindOf(f) == IntentKind::Page &&
        (f.file == page || StripRepo(f.file, f.repo) == page)) {
      // The first match in fact order is taken, whereas GoverningForFile lets the last page with a
      // path decide.
      page_fact = &f;
      break;
    }
  }
  if (!page_fact) return std::nullopt;

  std::vector<AnchorCoverage> anchors;
  for (const Fact& f : facts_) {
    // Compared with the path stored in the page fact, because the argument may lack the repository
    // prefix that the anchors' file carries.
    if (IntentKindOf(f) == IntentKind::Anchor && f.file == page_fact->file) {
      anchors.push_back(AnchorCoverage{f.PropString("intent_owner"), f.PropString("path"), 0, 0});
    }
  }
  if (!anchors.empty()) {
    // Lets each fact be tested only against anchors of its own repository. The keys are views into
    // anchors, which must therefore not grow or be reordered before this block ends; the sort
    // comes after it.
    std::unordered_map<std::string_view, std::vector<size_t>> anchors_by_repo;
    for (size_t a = 0; a < anchors.size(); ++a) anchors_by_repo[anchors[a].repo.view()].push_back(a);
    std::vector<std::unordered_set<std::string_view>> files(anchors.size());
    for (const Fact& f : facts_) {
      if (f.kind == "intent" || f.repo.empty() || f.file.empty()) continue;
      auto it = anchors_by_repo.find(f.repo.view());
      if (it == anchors_by_repo.end()) continue;
      const std::string_view stripped = StripRepo(f.file, f.repo);
      // A fact counts for every anchor that covers it, so with anchors src and src/a, a fact in
      // src/a/x.ts adds to both.
      for (size_t a : it->second) {
        const std::string_view path = anchors[a].path.view();
        if (Covers(path, f.file) || Covers(path, stripped)) {
          ++anchors[a].measured_facts;
          // Files are told apart by the path as written: src/a/x.ts and web/src/a/x.ts count as
          // two.
          files[a].insert(f.file.view());
        }
      }
    }
    for (size_t a = 0; a < anchors.size(); ++a) anchors[a].measured_files = int64_t(files[a].size());
  }
  std::stable_sort(anchors.begin(), anchors.end(), [](const AnchorCoverage& a, const AnchorCoverage& b) {
    if (auto c = a.repo <=> b.repo; c != 0) return c < 0;
    return a.path < b.path;
  });
  return anchors;
}

bool Graph::HasCompiledPages() const {
  for (const Fact& f : facts_) {
    if (IntentKindOf(f) == IntentKind::Page) return true;
  }
  return false;
}

// A missing to_type or to_status can mean that no page matched the target or that the page has
// none.
void WriteJSON(base::JsonWriter& w, const GoverningRelation& r) {
  w.begin_object();
  w.field("rel", r.rel);
  w.field("to", r.to);
  w.field_omitempty("to_type", r.to_type);
  w.field_omitempty("to_status", r.to_status);
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const GoverningPage& p) {
  w.begin_object();
  w.field("page", p.page);
  w.field_omitempty("type", p.type);
  w.field_omitempty("status", p.status);
  if (!p.relations.empty()) {
    w.key("relations");
    w.begin_array();
    for (const GoverningRelation& r : p.relations) WriteJSON(w, r);
    w.end_array();
  }
  w.end_object();
}

// Zero counts are written too, so an anchor that covers no facts remains visible.
void WriteJSON(base::JsonWriter& w, const AnchorCoverage& a) {
  w.begin_object();
  w.field("repo", a.repo);
  w.field("path", a.path);
  w.field("measured_files", a.measured_files);
  w.field("measured_facts", a.measured_facts);
  w.end_object();
}

}  // namespace tarvo::facts
