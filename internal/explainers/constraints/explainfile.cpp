/*
 * Explains one file or one component by joining measured facts, their relations and the declared
 * components. ExplainFile and ExplainPart both index the store, read the declarations from that
 * index, and resolve components to member facts. Those members go into a table from fact name to
 * component, which then names the part at the far end of an edge. Relations name their target by
 * bare name, so both joins go by name. The table borrows its texts from the index and the
 * declarations, which must outlive it; the results hold their own strings. The WriteJSON overloads
 * turn finished records into JSON and compute nothing.
 */
#include "internal/explainers/constraints/explainfile.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "internal/base/json_writer.h"
#include "internal/explainers/constraints/guide.h"
#include "internal/explainers/constraints/members.h"
#include "internal/explainers/constraints/selectors.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::constraints {

namespace {

// A relation of this kind is not treated as an edge: the outgoing list, the incoming groups and
// both fan counts pass over it.
constexpr std::string_view kExplainDeclares = "declares";
// Facts of this kind lie in no file for these views, and their relations are skipped in both walks
// over the edges.
constexpr std::string_view kExplainIntent = "intent";
// An incoming group names this many of its sources.
constexpr size_t kExplainSampleSources = 3;

// The caller's path with one leading "./" removed.
std::string_view explainPlainPath(std::string_view path) {
  // A bare "./" becomes the empty path, which no fact lies in. From "././a.ts" one "./" stays. The
  // result is a view into the caller's text.
  if (path.size() >= 2 && path.starts_with("./")) path.remove_prefix(2);
  return path;
}

// Whether a measured fact lies in the file: its file is the path, or its
// repository label, "/" and the path. An empty path names no file.
bool explainLiesIn(const Fact& f, std::string_view path) {
  // The test on the kind keeps declaration facts out of a file's facts and edges, even when they
  // carry that file's path.
  if (path.empty() || f.file.empty() || f.kind.view() == kExplainIntent) return false;
  const std::string_view file = f.file.view();
  if (file == path) return true;
  const std::string_view repo = f.repo.view();
  // The exact length comes first: it makes the index at the slash valid and leaves no room for
  // folders between label and path. With label "shop" and path "src/a.ts" it asks for 4 + 1 + 8 =
  // 13 characters, so "shop/src/a.ts" passes and "shop/lib/src/a.ts", with 17, does not.
  return !repo.empty() && file.size() == repo.size() + 1 + path.size() && file.starts_with(repo) &&
         file[repo.size()] == '/' && file.ends_with(path);
}

// Every declared component of every repository, ascending by name; one name
// declared by several repositories keeps their label order.
std::vector<const component*> explainAllComponents(const std::vector<declarationSet>& decls) {
  // The pointers lead into decls, so the caller must keep that vector alive and unchanged while it
  // uses them.
  std::vector<const component*> out;
  for (const declarationSet& d : decls) {
    for (const auto& [name, c] : d.components) out.push_back(&c);
  }
  // The sort has to be stable: components of equal name keep the order of their declaration sets,
  // which a plain sort could swap.
  std::stable_sort(out.begin(), out.end(), [](const component* a, const component* b) { return a->name < b->name; });
  return out;
}

// The components a fact name belongs to, once per member fact of that name.
// A source is a fact: only its own repository's facts of the name count, so
// a cluster's repositories never lend each other their parts. A target is a
// bare name and takes the parts of every repository's facts so named.
class explainNameParts {
 public:
  // Keeps a pointer to the component's name, not a copy, so callers pass the name held by the
  // declaration and not a temporary. A fact in two components is added once for each.
  void add(const Fact& member, const std::string& component) {
    by_name_[member.name.view()].push_back(entry{member.repo.view(), &component});
  }

  // The result is empty when no member of the fact's repository has its name. Two members of that
  // name in one component list the component twice, and an edge is then counted twice for it.
  std::vector<const std::string*> ofSource(const Fact& f) const {
    std::vector<const std::string*> out;
    const auto it = by_name_.find(f.name.view());
    if (it == by_name_.end()) return out;
    for (const entry& e : it->second) {
      if (e.repo == f.repo.view()) out.push_back(e.component);
    }
    return out;
  }

  std::vector<const std::string*> ofTarget(std::string_view name) const {
    std::vector<const std::string*> out;
    const auto it = by_name_.find(name);
    if (it == by_name_.end()) return out;
    out.reserve(it->second.size());
    for (const entry& e : it->second) out.push_back(e.component);
    return out;
  }

  // True exactly when ofSource would return a non-empty list, but without building it.
  bool holdsSource(const Fact& f) const {
    const auto it = by_name_.find(f.name.view());
    if (it == by_name_.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const entry& e) { return e.repo == f.repo.view(); });
  }

  bool holdsName(std::string_view name) const { return by_name_.contains(name); }

 private:
  struct entry {
    std::string_view repo;
    const std::string* component;
  };
  // Views into the store's own texts, which the factIndex keeps alive.
  std::unordered_map<std::string_view, std::vector<entry>> by_name_;
};

// Calls each with every part of the list, or with "(no part)" once when the
// list is empty.
template <class Each>
void explainEachPart(const std::vector<const std::string*>& parts, Each&& each) {
  // Counting under "(no part)" keeps an edge visible when its far end belongs to no component.
  if (parts.empty()) {
    each(kNoPart);
    return;
  }
  // An edge whose end lies in two components counts once for each, so the counts of all groups can
  // add up to more than the number of relations.
  for (const std::string* p : parts) each(std::string_view(*p));
}

// Compared by kind and then by component, in the order of the fields. The tallies sit in a map
// with this key, so this order is also the order of the incoming groups.
struct explainGroupKey {
  std::string kind;
  std::string component;
  auto operator<=>(const explainGroupKey&) const = default;
};

// The count takes in each relation, while the set keeps each source name once and in ascending
// order, from which the sample is cut.
struct explainGroupTally {
  int64_t count = 0;
  std::set<std::string, std::less<>> sources;
};

// Needs the table already filled with the members of all components; a component left out would
// have its edges filed under "(no part)".
std::vector<IncomingGroup> explainIncomingGroups(const factIndex& facts, std::string_view path,
                                                 const std::unordered_set<std::string_view>& names_in_file,
                                                 const explainNameParts& parts) {
  std::map<explainGroupKey, explainGroupTally> tallies;
  // With no names to land on, no relation could match, so the walk over all facts is saved.
  if (!names_in_file.empty()) {
    for (const Fact& f : facts.all()) {
      // Relations that start in the file itself are left out here, because they are in its
      // outgoing list.
      if (f.kind.view() == kExplainIntent || explainLiesIn(f, path)) continue;
      const facts::RelationList& rels = f.Rels();
      if (rels.empty()) continue;
      // The parts depend on the fact and not on the relation, so they are looked up at most once
      // per fact, and not before a relation hits the file. The optional tells "not looked up yet"
      // from "looked up and in no part".
      std::optional<std::vector<const std::string*>> source_parts;
      for (const facts::Relation& rel : rels) {
        if (rel.kind.view() == kExplainDeclares || !names_in_file.contains(rel.target.view())) continue;
        if (!source_parts) source_parts = parts.ofSource(f);
        explainEachPart(*source_parts, [&](std::string_view part) {
          // The first hit creates the tally at zero. An imports edge from a fact in parts a and b
          // adds one to (imports, a) and one to (imports, b).
          explainGroupTally& t = tallies[explainGroupKey{std::string(rel.kind.view()), std::string(part)}];
          ++t.count;
          t.sources.emplace(f.name.view());
        });
      }
    }
  }
  std::vector<IncomingGroup> out;
  out.reserve(tallies.size());
  for (auto& [key, tally] : tallies) {
    IncomingGroup g{key.kind, key.component, tally.count, {}};
    for (const std::string& s : tally.sources) {
      // Cuts the sample but not the count: seven relations from sources a, b, c, d and e give a
      // count of 7 and the sources a, b and c.
      if (g.sources.size() == kExplainSampleSources) break;
      g.sources.push_back(s);
    }
    out.push_back(std::move(g));
  }
  return out;
}

// By count descending, then by component name.
std::vector<PartEdges> explainPartEdges(const std::map<std::string, int64_t, std::less<>>& counts) {
  std::vector<PartEdges> out;
  out.reserve(counts.size());
  for (const auto& [name, count] : counts) out.push_back(PartEdges{name, count});
  // The map hands the names over in ascending order, and the stable sort keeps that order among
  // equal counts: api 2, db 5, web 2 becomes db 5, api 2, web 2.
  std::stable_sort(out.begin(), out.end(), [](const PartEdges& a, const PartEdges& b) { return a.count > b.count; });
  return out;
}

// An empty list is written as [] when empty_as_array is true and as null when it is false.
template <class T>
void explainWriteRecords(base::JsonWriter& w, std::string_view key, const std::vector<T>& items, bool empty_as_array) {
  w.key(key);
  base::write_list(w, items, empty_as_array);
}

}  // namespace

void WriteJSON(base::JsonWriter& w, const Origin& o) {
  w.begin_object();
  w.field_omitempty("commit", o.commit);
  // Written even when false, unlike the two texts around it, so a reader need not guess what a
  // missing key means.
  w.field("dirty", o.dirty);
  w.field_omitempty("generated_at", o.generated_at);
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const FileMembership& m) {
  w.begin_object();
  w.field("component", m.component);
  w.field("selector", m.selector);
  w.field("source", m.source);
  w.key("members");
  base::write_strings(w, m.members, true);
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const OutgoingEdge& e) {
  w.begin_object();
  w.field("from", e.from);
  w.field("kind", e.kind);
  w.field("target", e.target);
  w.field("line", e.line);
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const IncomingGroup& g) {
  w.begin_object();
  w.field("kind", g.kind);
  w.field("component", g.component);
  w.field("count", g.count);
  w.key("sources");
  base::write_strings(w, g.sources, true);
  w.end_object();
}

// The flags differ on purpose between the lists, and readers of the JSON see them: changing one
// turns null into [] or back for an empty list. ExplainFile sets neither origin nor radius, so
// both keys stay away until the caller fills them in.
void WriteJSON(base::JsonWriter& w, const FileExplanation& x) {
  w.begin_object();
  w.field("file", x.file);
  if (x.origin) {
    w.key("origin");
    WriteJSON(w, *x.origin);
  }
  w.key("facts");
  base::write_strings(w, x.facts, false);
  explainWriteRecords(w, "memberships", x.memberships, false);
  explainWriteRecords(w, "outgoing", x.outgoing, false);
  explainWriteRecords(w, "incoming", x.incoming, true);
  if (x.radius) {
    w.key("radius");
    WriteJSON(w, *x.radius);
  }
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const PartFile& f) {
  w.begin_object();
  w.field("file", f.file);
  w.key("members");
  base::write_strings(w, f.members, true);
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const PartEdges& e) {
  w.begin_object();
  w.field("component", e.component);
  w.field("count", e.count);
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const PartLaw& l) {
  w.begin_object();
  w.field("rule", l.rule);
  w.field("mode", l.mode);
  w.field("statement", l.statement);
  w.field("because", l.because);
  w.end_object();
}

// Here an empty list is [] throughout, so a part without files, edges or laws still has each of
// those keys with a list.
void WriteJSON(base::JsonWriter& w, const PartExplanation& x) {
  w.begin_object();
  w.field("part", x.part);
  if (x.origin) {
    w.key("origin");
    WriteJSON(w, *x.origin);
  }
  w.field("selector", x.selector);
  w.field("source", x.source);
  explainWriteRecords(w, "files", x.files, true);
  w.key("public_face");
  base::write_strings(w, x.public_face, true);
  explainWriteRecords(w, "fan_in", x.fan_in, true);
  explainWriteRecords(w, "fan_out", x.fan_out, true);
  explainWriteRecords(w, "laws", x.laws, true);
  w.end_object();
}

FileExplanation ExplainFile(const facts::Store& store, std::string_view path) {
  FileExplanation out;
  out.file = std::string(path);
  // Matching uses the shortened path, while out.file keeps the caller's spelling: "./src/a.ts" is
  // echoed as given but finds the facts of "src/a.ts".
  const std::string_view plain = explainPlainPath(path);
  const factIndex facts(store);

  // Collected in the same pass as the facts and used at the end to recognise the relations that
  // land on the file. The views point into the index's texts.
  std::unordered_set<std::string_view> names_in_file;
  for (const Fact& f : facts.all()) {
    if (!explainLiesIn(f, plain)) continue;
    out.facts.push_back(std::string(f.kind.view()) + " " + std::string(f.name.view()));
    names_in_file.insert(f.name.view());
    for (const facts::Relation& rel : f.Rels()) {
      if (rel.kind.view() == kExplainDeclares) continue;
      out.outgoing.push_back(OutgoingEdge{std::string(f.name.view()), std::string(rel.kind.view()),
                                          std::string(rel.target.view()), f.line});
    }
  }
  std::sort(out.facts.begin(), out.facts.end());
  // By line as a number, then by target; edges equal in both keep the order in which the facts and
  // their relations were read.
  std::stable_sort(out.outgoing.begin(), out.outgoing.end(), [](const OutgoingEdge& a, const OutgoingEdge& b) {
    if (a.line != b.line) return a.line < b.line;
    return a.target < b.target;
  });

  const std::vector<declarationSet> decls = declarations(facts);
  selectorIndexes indexes(facts);
  explainNameParts parts;
  // Goes through all components, not just those with members in this file, because the incoming
  // edges come from elsewhere and their sources need a part too.
  for (const component* c : explainAllComponents(decls)) {
    const membership m = resolveMembership(facts, *c, indexes);
    std::vector<std::string> here;
    for (const Fact* f : m.facts) {
      // Must stay ahead of the skip below: a component with nothing in this file still has to lend
      // its name to the sources of incoming edges.
      parts.add(*f, c->name);
      if (explainLiesIn(*f, plain)) here.push_back(std::string(f->name.view()));
    }
    if (here.empty()) continue;
    std::sort(here.begin(), here.end());
    out.memberships.push_back(FileMembership{c->name, selectorSummary(*c), c->source, std::move(here)});
  }

  // Runs last, since it reads both the names gathered in the first pass and the table filled by
  // the loop above.
  out.incoming = explainIncomingGroups(facts, plain, names_in_file, parts);
  return out;
}

std::pair<PartExplanation, bool> ExplainPart(const facts::Store& store, std::string_view name) {
  const factIndex facts(store);
  const std::vector<declarationSet> decls = declarations(facts);
  const declarationSet* home = nullptr;
  const component* subject = nullptr;
  // Stops at the first declaration set with the name and remembers that set as well, because the
  // laws are later read from its rules alone.
  for (const declarationSet& d : decls) {
    if (const auto it = d.components.find(name); it != d.components.end()) {
      home = &d;
      subject = &it->second;
      break;
    }
  }
  if (subject == nullptr) return {PartExplanation{}, false};

  PartExplanation out;
  out.part = subject->name;
  out.selector = selectorSummary(*subject);
  out.source = subject->source;

  selectorIndexes indexes(facts);
  const membership own = resolveMembership(facts, *subject, indexes);
  explainNameParts inside;
  // Ordered by path, so the files come out ascending without a sort of their own.
  std::map<std::string, std::vector<std::string>, std::less<>> by_file;
  for (const Fact* f : own.facts) {
    inside.add(*f, subject->name);
    by_file[std::string(f->file.view())].push_back(std::string(f->name.view()));
    // Without declared public patterns the face stays empty and the matcher is not asked.
    if (!subject->public_.empty() && matchConstraintFile(subject->public_, *f)) {
      out.public_face.push_back(std::string(f->name.view()));
    }
  }
  for (auto& [file, members] : by_file) {
    std::sort(members.begin(), members.end());
    out.files.push_back(PartFile{file, std::move(members)});
  }
  std::sort(out.public_face.begin(), out.public_face.end());

  explainNameParts others;
  for (const component* c : explainAllComponents(decls)) {
    // Compared by address and not by name: a component of the same name in another repository is a
    // part of its own and can appear in the fan counts.
    if (c == subject) continue;
    for (const Fact* f : resolveMembership(facts, *c, indexes).facts) others.add(*f, c->name);
  }

  std::map<std::string, int64_t, std::less<>> fan_in;
  std::map<std::string, int64_t, std::less<>> fan_out;
  const auto tally = [](std::map<std::string, int64_t, std::less<>>& counts, std::string_view part) {
    auto it = counts.find(part);
    if (it == counts.end()) it = counts.emplace(std::string(part), 0).first;
    ++it->second;
  };
  for (const Fact& f : facts.all()) {
    if (f.kind.view() == kExplainIntent) continue;
    const facts::RelationList& rels = f.Rels();
    if (rels.empty()) continue;
    // The source is checked by name and repository, the target further down by name alone, as the
    // table's two lookups do.
    const bool from_inside = inside.holdsSource(f);
    std::optional<std::vector<const std::string*>> source_parts;
    for (const facts::Relation& rel : rels) {
      if (rel.kind.view() == kExplainDeclares) continue;
      const bool to_inside = inside.holdsName(rel.target.view());
      // Only edges that cross the border count. For the part orders, an edge from orders to
      // billing adds one to billing in fan_out, and the reverse adds one to billing in fan_in.
      // Edges with both ends inside or both outside are passed over.
      if (from_inside && !to_inside) {
        // A target held by no other component, such as an imported package that nothing declares,
        // is counted under "(no part)".
        explainEachPart(others.ofTarget(rel.target.view()), [&](std::string_view p) { tally(fan_out, p); });
      } else if (!from_inside && to_inside) {
        if (!source_parts) source_parts = others.ofSource(f);
        explainEachPart(*source_parts, [&](std::string_view p) { tally(fan_in, p); });
      }
    }
  }
  out.fan_in = explainPartEdges(fan_in);
  out.fan_out = explainPartEdges(fan_out);

  for (const rule& r : home->rules) {
    // Laws that do not name the part are left out, even if they cover facts it shares with another
    // component.
    if (!r.names(subject->name)) continue;
    out.laws.push_back(PartLaw{r.id, r.mode.empty() ? "ratchet" : r.mode, statement(r), r.because});
  }
  std::stable_sort(out.laws.begin(), out.laws.end(),
                   [](const PartLaw& a, const PartLaw& b) { return a.rule < b.rule; });
  // The move is needed: a named local placed in a braced pair would otherwise be copied with all
  // its lists.
  return {std::move(out), true};
}

}  // namespace tarvo::explainers::constraints
