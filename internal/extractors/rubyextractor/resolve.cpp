// Directory coupling from constant references, mixins, associations,
// relative requires and packwerk dependencies, plus the classification of
// every require; and the per-namespace table name prefixes of derived model
// tables.
#include "internal/extractors/rubyextractor/resolve.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "internal/extractors/rubyextractor/passes.h"
#include "internal/parallel/map_files.h"
#include "internal/railsnames/railsnames.h"

namespace tarvo::rubyextractor {

namespace {

// Names are matched whole or by their first path segment. The bare "net" entry thus covers
// everything below net/, whereas "io/console" and "io/wait" match only as written, since "io" is
// not listed.
constexpr std::array<std::string_view, 72> kResolveStdlib = {
    "set",        "json",      "yaml",       "psych",      "date",       "time",         "securerandom", "digest",
    "openssl",    "net/http",  "net/https",  "net/smtp",   "net/imap",   "net/pop",      "net/ftp",      "net",
    "fileutils",  "logger",    "forwardable", "singleton", "ostruct",    "pathname",     "uri",          "base64",
    "csv",        "erb",       "tempfile",   "stringio",   "benchmark",  "monitor",      "timeout",      "thread",
    "fiber",      "socket",    "resolv",     "ipaddr",     "zlib",       "stringscanner", "strscan",     "io/console",
    "io/wait",    "pp",        "pstore",     "delegate",   "observer",   "comparable",   "enumerator",   "rational",
    "complex",    "bigdecimal", "prime",     "matrix",     "abbrev",     "shellwords",   "optparse",     "getoptlong",
    "tsort",      "weakref",   "objspace",   "coverage",   "ripper",     "readline",     "etc",          "fcntl",
    "syslog",     "open3",     "open-uri",   "tmpdir",     "find",       "rbconfig",     "mkmf",         "rubygems",
};

bool resolveIsStdlib(std::string_view name) {
  // The set is built once, on the first call, and holds views into the constant array, which lives
  // as long as the program.
  static const std::unordered_set<std::string_view> set(kResolveStdlib.begin(), kResolveStdlib.end());
  return set.contains(name);
}

// Ranks the kinds of coupling for edgeMap::record, where the higher one replaces the lower. The
// ranks must stay distinct, or the kind kept would depend on recording order. An unknown kind gets
// -1 and loses to every listed one.
int resolveStrength(std::string_view kind) {
  if (kind == "association") return 0;
  if (kind == "reference") return 1;
  if (kind == "mixin") return 2;
  if (kind == "inheritance") return 3;
  if (kind == "require") return 4;
  if (kind == "packwerk") return 5;
  return -1;
}

std::string_view resolveStripColons(std::string_view name) {
  if (name.starts_with("::")) name.remove_prefix(2);
  return name;
}

std::string_view resolveLastSegment(std::string_view name) {
  size_t i = name.rfind("::");
  return i == std::string_view::npos ? name : name.substr(i + 2);
}

// Facts per range of the scans over every fact, each read on its own.
constexpr size_t kScanChunk = 2048;

// The directory of a dependency fact's file ("." at the root).
std::string resolveFileDir(std::string_view file) {
  size_t i = file.rfind('/');
  return i == std::string_view::npos ? std::string(".") : std::string(file.substr(0, i));
}

// Writes source only when the fact has none yet: the first value wins.
void resolveSetSource(facts::Fact& fact, std::string_view source) {
  if (fact.Prop("source") != nullptr) return;
  fact.SetProp("source", source);
}

}  // namespace

// Gives "." for the root, for an empty path and for a path without a slash, so a climb through
// parents settles there instead of failing.
std::string parentDir(std::string_view path) {
  if (path.empty() || path == ".") return ".";
  size_t i = path.rfind('/');
  return i == std::string_view::npos ? std::string(".") : std::string(path.substr(0, i));
}

std::string firstPathSeg(std::string_view path) {
  size_t i = path.find('/');
  return std::string(i == std::string_view::npos ? path : path.substr(0, i));
}

// The first declares relation wins; without one, the directory of the fact's file stands in. The
// result may be empty when the relation's target is.
std::string declaresTarget(const facts::Fact& fact) {
  for (const auto& rel : fact.Rels()) {
    if (rel.kind == "declares") return rel.target.str();
  }
  return resolveFileDir(fact.file.view());
}

// Orders by number of slashes, then alphabetically: "lib" comes before "app/models". Two different
// strings never compare equal, which sortDedupDirs relies on to bring duplicates together.
bool shorter(std::string_view a, std::string_view b) {
  auto slashes = [](std::string_view s) { return std::count(s.begin(), s.end(), '/'); };
  auto na = slashes(a), nb = slashes(b);
  if (na != nb) return na < nb;
  return a < b;
}

void sortDedupDirs(StringList& dirs) {
  std::stable_sort(dirs.begin(), dirs.end(), [](const std::string& a, const std::string& b) { return shorter(a, b); });
  dirs.erase(std::unique(dirs.begin(), dirs.end()), dirs.end());
}

// Compares whole segments, so "app/mod" and "app/models" share 1, not 2, and "app/models/a" and
// "app/models/b" share 2.
int commonPrefixSegments(std::string_view a, std::string_view b) {
  int n = 0;
  for (;;) {
    size_t ia = a.find('/'), ib = b.find('/');
    std::string_view sa = a.substr(0, ia), sb = b.substr(0, ib);
    if (sa != sb) return n;
    ++n;
    if (ia == std::string_view::npos || ib == std::string_view::npos) return n;
    a.remove_prefix(ia + 1);
    b.remove_prefix(ib + 1);
  }
}

// Cuts at the last dot: "::Billing::Invoice.find" gives "Billing::Invoice". A target without a
// dot, or one whose first character is not A to Z, as in "order.total", gives an empty string.
std::string constFromCall(std::string_view target) {
  target = resolveStripColons(target);
  size_t dot = target.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  if (target[0] < 'A' || target[0] > 'Z') return {};
  return std::string(target.substr(0, dot));
}

constIndex buildConstIndex(const FactVec& facts) {
  // Which facts declare a constant, and in which directory, is read fact by
  // fact on the workers; the two maps are then filled side by side, each in
  // fact order, so that a name keeps the first of its shortest directories
  // and its bare list the order one pass gave it.
  const std::vector<size_t> at = parallel::PositionsWhere(facts.size(), kScanChunk, [&](size_t i) {
    const facts::Fact& f = facts[i];
    if (f.kind != "symbol") return false;
    const auto& kind = f.PropString("symbol_kind");
    return (kind == "class" || kind == "constant" || kind == "interface") &&
           !resolveStripColons(f.name.view()).empty();
  });
  std::vector<std::string> dirs(at.size());
  parallel::ForEachRange(at.size(), kScanChunk, [&](size_t begin, size_t end) {
    // Each range writes only its own slots of the presized vector, so the workers need no lock.
    for (size_t k = begin; k < end; ++k) dirs[k] = declaresTarget(facts[at[k]]);
  });
  constIndex idx;
  // Task 0 fills qualified and task 1 fills bare. Neither touches the other's map, and both only
  // read at and dirs.
  parallel::ForEachTask(2, [&](size_t task) {
    for (size_t k = 0; k < at.size(); ++k) {
      const std::string& dir = dirs[k];
      if (dir.empty()) continue;
      const std::string_view name = resolveStripColons(facts[at[k]].name.view());
      if (task == 1) {
        idx.bare[std::string(resolveLastSegment(name))].push_back(dir);
        continue;
      }
      auto it = idx.qualified.find(name);
      if (it == idx.qualified.end()) {
        idx.qualified.emplace(std::string(name), dir);
      } else if (shorter(dir, it->second)) {
        it->second = dir;
      }
    }
  });
  std::vector<StringList*> lists;
  // The addresses stay valid because nothing is inserted into bare from here on; the workers then
  // sort separate lists.
  lists.reserve(idx.bare.size());
  for (auto& [_, list] : idx.bare) lists.push_back(&list);
  parallel::ForEachRange(lists.size(), kScanChunk, [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) sortDedupDirs(*lists[k]);
  });
  return idx;
}

// Finds the directory of a constant as seen from the directory `from`. The full name is tried
// first, then its last segment, so an unknown "Admin::Order" may still match an "Order" declared
// elsewhere. An empty result means unknown or ambiguous.
std::string constIndex::resolve(std::string_view name, std::string_view from) const {
  name = resolveStripColons(name);
  if (name.empty()) return {};
  if (auto it = qualified.find(name); it != qualified.end()) return it->second;
  auto it = bare.find(resolveLastSegment(name));
  if (it == bare.end() || it->second.empty()) return {};
  const auto& cands = it->second;
  // A sole candidate is accepted even when it shares no directory with `from`.
  if (cands.size() == 1) return cands[0];
  // The candidate sharing the most leading directories wins; at equal
  // length, a directory that encloses `from` wins over a sibling's, as a
  // constant is looked up in the enclosing namespaces first.
  int best = 0;
  const std::string* pick = nullptr;
  bool tie = false;
  for (const auto& c : cands) {
    const int shared = commonPrefixSegments(from, c);
    const bool encloses = shared > 0 && shared == 1 + static_cast<int>(std::count(c.begin(), c.end(), '/'));
    // Doubling leaves room for the enclosing bonus without outweighing a shared segment. From
    // "app/models/billing", "app/models" scores 2 * 2 + 1 = 5 and "app/models/shipping" scores 4.
    const int score = 2 * shared + (encloses ? 1 : 0);
    if (score > best) {
      best = score;
      pick = &c;
      tie = false;
    } else if (score == best && best > 0) {
      // Equal scores cancel each other unless a later candidate beats both. The lists must hold no
      // duplicates, or a directory would tie with itself.
      tie = true;
    }
  }
  if (pick == nullptr || tie) return {};
  return *pick;
}

void edgeMap::record(std::string_view from, std::string_view to, std::string_view kind) {
  // Callers pass unresolved lookups straight in, so empty ends are dropped here, as are edges from
  // a directory to itself.
  if (from.empty() || to.empty() || from == to) return;
  auto key = std::make_pair(std::string(from), std::string(to));
  auto it = edges.find(key);
  if (it == edges.end()) {
    edges.emplace(std::move(key), std::string(kind));
  } else if (resolveStrength(it->second) < resolveStrength(kind)) {
    // Only a strictly stronger kind replaces the stored one, so "require" overrides "reference"
    // whichever came first.
    it->second = std::string(kind);
  }
}

// Climbs from dir to the closest directory that is a known module: "a/b/c" with only "a" known
// gives "a". The root is tested after the loop, and an empty result means that no module encloses
// dir.
std::string nearestModule(std::string_view dir, const StringSet& modules) {
  std::string path(dir);
  while (!path.empty() && path != ".") {
    if (modules.contains(path)) return path;
    path = parentDir(path);
  }
  return modules.contains(path) ? path : std::string();
}

// Walks the target's segments from dir without touching the disk. From "app/models",
// "../services/pay.rb" becomes "app/services/pay", and the search for a module starts at
// "app/services".
std::string resolveRequireRelative(std::string_view target, std::string_view dir, const StringSet& modules) {
  if (target.size() > 2 && target.ends_with(".rb")) target.remove_suffix(3);
  std::string path = dir.empty() ? std::string(".") : std::string(dir);
  while (!target.empty()) {
    size_t i = target.find('/');
    std::string_view seg = target.substr(0, i);
    target = i == std::string_view::npos ? std::string_view() : target.substr(i + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // At the root, parentDir returns "." again, so surplus ".." segments stay there.
      path = parentDir(path);
    } else if (path == ".") {
      // Replacing "." avoids a "./" prefix, which would not match module names written without
      // one.
      path = std::string(seg);
    } else {
      path += '/';
      path += seg;
    }
  }
  return nearestModule(parentDir(path), modules);
}

void classifyRequire(facts::Fact& fact, const facts::Relation& rel, std::string_view dir, const StringSet& modules,
                     edgeMap& edges) {
  std::string_view target = rel.target.view();
  bool relative = false;
  if (const auto* v = fact.Prop("require_relative"); v != nullptr && v->as_bool() != nullptr && *v->as_bool()) {
    relative = true;
  }
  // The relative test must precede the library lookup. A relative require is marked internal even
  // when no module is found, in which case it merely adds no edge.
  if (target.starts_with(".")) relative = true;
  if (relative) {
    std::string r = resolveRequireRelative(target, dir, modules);
    if (!r.empty()) edges.record(dir, r, "require");
    resolveSetSource(fact, "internal");
    return;
  }
  // The second test catches files inside a library: "json/add/core" is not listed, but its first
  // segment "json" is.
  if (resolveIsStdlib(target) || resolveIsStdlib(firstPathSeg(target))) {
    resolveSetSource(fact, "stdlib");
  } else {
    resolveSetSource(fact, "external");
  }
}

FactVec emitEdges(const edgeMap& edges, bool rails) {
  FactVec out;
  out.reserve(edges.edges.size());
  for (const auto& [pair, kind] : edges.edges) {
    facts::Fact f;
    f.kind = "dependency";
    f.name = pair.first + " -> " + pair.second;
    // The path is made up so that the fact's file lies in the source directory, from which
    // resolveFileDir gives back pair.first.
    f.file = pair.first + "/_coupling.rb";
    f.SetProp("language", "ruby");
    f.SetProp("source", "internal");
    f.SetProp("synthetic_coupling", true);
    f.SetProp("coupling_kind", kind);
    if (rails) f.SetProp("framework", "rails");
    f.AddRelation("imports", pair.second);
    out.push_back(std::move(f));
  }
  // Sorting by the finished name keeps the output order independent of how the map orders its
  // pairs.
  std::stable_sort(out.begin(), out.end(),
                   [](const facts::Fact& a, const facts::Fact& b) { return a.name.view() < b.name.view(); });
  return out;
}

// Derives the directory edges and fills in the missing source props of dependency facts in place.
// The constant index and the module set are finished before the workers start, which then only
// read them.
FactVec resolveImports(FactVec& facts, bool rails) {
  constIndex idx = buildConstIndex(facts);
  StringSet modules;
  for (const size_t i :
       parallel::PositionsWhere(facts.size(), kScanChunk, [&](size_t i) { return facts[i].kind == "module"; })) {
    modules.insert(facts[i].name.str());
  }
  // Packwerk names the top package "root", while the directory helpers use "."; both must meet
  // under one key.
  auto rootDot = [](std::string_view s) { return s == "root" ? std::string_view(".") : s; };
  auto record = [&](facts::Fact& f, edgeMap& edges) {
    if (f.kind == "module") {
      for (const auto& rel : f.Rels()) {
        if (rel.kind == "depends_on") edges.record(rootDot(f.name.view()), rootDot(rel.target.view()), "packwerk");
      }
    } else if (f.kind == "symbol") {
      std::string d = declaresTarget(f);
      for (const auto& rel : f.Rels()) {
        if (rel.kind == "calls") {
          std::string c = constFromCall(rel.target.view());
          // An unresolved constant yields an empty target, which record ignores.
          if (!c.empty()) edges.record(d, idx.resolve(c, d), "reference");
        } else if (rel.kind == "implements") {
          edges.record(d, idx.resolve(rel.target.view(), d), "inheritance");
        }
      }
    } else if (f.kind == "dependency") {
      std::string d = resolveFileDir(f.file.view());
      // Setting the source prop leaves the relations alone.
      for (const auto& rel : f.Rels()) {
        if (rel.kind == "imports") {
          classifyRequire(f, rel, d, modules, edges);
        } else if (rel.kind == "depends_on" || rel.kind == "implements") {
          std::string t = idx.resolve(rel.target.view(), d);
          if (!t.empty()) {
            edges.record(d, t, rel.kind == "depends_on" ? "association" : "mixin");
            // With several relations on one fact, the first to set a source decides it; later ones
            // still add their edges.
            resolveSetSource(f, "internal");
          } else {
            resolveSetSource(f, "external");
          }
        }
      }
    }
  };
  // Each fact is read and marked on its own, and an edge keeps the strongest
  // kind recorded for it in any order: the facts are spread over the
  // workers, each chunk recording into a map of its own, merged after.
  constexpr size_t kChunk = 512;
  // Rounds up, so 513 facts get 2 maps and no facts get none.
  std::vector<edgeMap> parts((facts.size() + kChunk - 1) / kChunk);
  parallel::ForEachChunk(facts.size(), kChunk, [&](size_t begin, size_t end) {
    // The index is the chunk's number, which needs every range to begin at a multiple of kChunk.
    // Each worker then writes to its own map and its own facts.
    for (size_t i = begin; i < end; ++i) record(facts[i], parts[begin / kChunk]);
  });
  edgeMap edges;
  for (const edgeMap& part : parts) {
    for (const auto& [pair, kind] : part.edges) edges.record(pair.first, pair.second, kind);
  }
  return emitEdges(edges, rails);
}

// Recomputes the table of derived Rails models under the project's acronyms and leaves tables from
// any other source alone. It has to run before applyTableNamePrefixes, whose prefixes it would
// overwrite.
void applyAcronymTableNames(FactVec& facts, const railsnames::Acronyms& acronyms) {
  if (acronyms.empty()) return;
  for (auto& f : facts) {
    if (f.kind != "storage" || f.PropString("storage_kind") != "model" || f.PropString("table_source") != "derived" ||
        f.PropString("framework") != "rails") {
      continue;
    }
    f.SetProp("table", railsnames::inferTableName(f.name.view(), &acronyms));
  }
}

// Must run once per set of facts: table_source stays "derived", so a second pass would put the
// prefixes on again.
void applyTableNamePrefixes(FactVec& facts) {
  // Only the tests of every fact run on the workers; the few facts they
  // find are taken in fact order as one pass took them.
  std::unordered_map<std::string, std::string> prefixes;
  for (const size_t i : parallel::PositionsWhere(facts.size(), kScanChunk, [&](size_t i) {
         return facts[i].kind == "symbol" && !facts[i].PropString("table_name_prefix").empty();
       })) {
    const facts::Fact& f = facts[i];
    const auto& p = f.PropString("table_name_prefix");
    auto [it, added] = prefixes.emplace(f.name.str(), p.str());
    // Namespaces declared with differing prefixes end up with an empty one. It stays empty, since
    // the values collected here are not, and the entry remains as a mark for the search below.
    if (!added && it->second != p.view()) it->second.clear();
  }
  // Rails models by name; a parent is done before the models nested in it.
  std::unordered_map<std::string, size_t> railsModels;
  std::vector<size_t> derived;
  for (const size_t i : parallel::PositionsWhere(facts.size(), kScanChunk, [&](size_t i) {
         return facts[i].kind == "storage" && facts[i].PropString("storage_kind") == "model";
       })) {
    const facts::Fact& f = facts[i];
    // Parents need not be derived, so a table set explicitly is passed on to nested models too.
    // The first fact of a name wins.
    if (f.PropString("framework") == "rails") railsModels.emplace(f.name.str(), i);
    if (f.PropString("table_source") == "derived" && !f.PropString("table").empty()) derived.push_back(i);
  }
  const auto depth = [&](size_t i) {
    const std::string_view n = facts[i].name.view();
    size_t d = 0;
    for (size_t at = n.find("::"); at != std::string_view::npos; at = n.find("::", at + 2)) ++d;
    return d;
  };
  // The order matters because a nested model reads its parent's finished table: Import::Mapping
  // must already be import_mappings when Import::Mapping::Row turns it into import_mapping_rows.
  std::stable_sort(derived.begin(), derived.end(), [&](size_t a, size_t b) { return depth(a) < depth(b); });
  for (size_t i : derived) {
    facts::Fact& f = facts[i];
    // Copied, because the prop is replaced below.
    std::string table = f.PropString("table").str();
    std::vector<std::string_view> parts;
    std::string_view name = f.name.view();
    for (;;) {
      size_t at = name.find("::");
      parts.push_back(name.substr(0, at));
      if (at == std::string_view::npos) break;
      name.remove_prefix(at + 2);
    }
    if (parts.size() < 2) continue;
    // A model nested in a model takes the parent's singular table before
    // its own (Import::Mapping in the model Import: import_mappings), and no
    // module prefix further out.
    const std::string parentName(f.name.view().substr(0, f.name.view().rfind("::")));
    if (auto parent = railsModels.find(parentName);
        parent != railsModels.end() && f.PropString("framework") == "rails") {
      const std::string_view parentTable = facts[parent->second].PropString("table").view();
      if (!parentTable.empty()) f.SetProp("table", railsnames::singularize(parentTable) + "_" + table);
      continue;
    }
    // Tries the innermost namespace first: for Admin::Billing::Plan, "Admin::Billing" and then
    // "Admin".
    for (size_t k = parts.size() - 1; k >= 1; --k) {
      std::string ns;
      for (size_t j = 0; j < k; ++j) {
        if (j > 0) ns += "::";
        ns += parts[j];
      }
      auto it = prefixes.find(ns);
      if (it == prefixes.end()) continue;
      // The prefix is joined as it stands and must bring its own underscore: "billing_" and
      // "plans" give billing_plans. An entry emptied by a conflict adds nothing but still ends the
      // search, so no outer prefix applies.
      if (!it->second.empty()) f.SetProp("table", it->second + table);
      break;
    }
  }
}

}  // namespace tarvo::rubyextractor
