// Django models: Meta options, app labels, default table names and the
// models reached through the repository's own base classes.
#include "internal/extractors/pythonextractor/django.h"

#include <re2/re2.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/base/utf8.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/facts/vocab.h"
#include "internal/factpath/factpath.h"

namespace tarvo::pythonextractor {
namespace {

// A string literal's text when it is one plain piece, else empty.
std::string djangoLiteral(TSNode value, std::string_view src) {
  // An f-string with an interpolation has no fixed text, so it counts as no literal and the caller
  // sees an empty value.
  if (pyKind(value) != "string" || !ts_node_is_null(firstChildOfKind(value, "interpolation"))) return {};
  return std::string(pyText(firstChildOfKind(value, "string_content"), src));
}

// `label = "..."` or `name = "..."` indented in a class body.
const RE2& djangoAppOptionRe() {
  // The pattern demands leading blanks, so a module-level name = "x" is not taken for an app
  // option. A trailing comment or a carriage return may follow the value.
  static const RE2 re(R"re((?m)^[ \t]+(label|name)[ \t]*=[ \t]*["']([A-Za-z_][\w.]*)["'][ \t]*(?:#.*)?\r?$)re");
  return re;
}

// The app directory of a file: its directory, or the one holding the
// nearest "models" package around it.
std::string djangoAppDir(std::string_view relFile) {
  std::string dir = pyDirOf(relFile);
  if (dir == ".") return dir;
  const std::string_view d = dir;
  if (d == "models") return ".";
  // Seven is the length of "/models". For "shop/models/order.py" the directory "shop/models"
  // becomes "shop", and the next test does the same for a deeper one such as "shop/models/base".
  if (d.ends_with("/models")) return std::string(d.substr(0, d.size() - 7));
  if (const size_t at = d.rfind("/models/"); at != std::string_view::npos) return std::string(d.substr(0, at));
  if (d.starts_with("models/")) return ".";
  return dir;
}

}  // namespace

// Looks only at class definitions directly inside the body and at plain assignments in Meta. When
// a key is assigned twice the later one wins.
pyDjangoMeta readDjangoMeta(TSNode classBody, std::string_view src) {
  pyDjangoMeta meta;
  if (ts_node_is_null(classBody)) return meta;
  for (TSNode def : tsutil::NamedChildren(classBody)) {
    if (pyKind(def) != "class_definition" || pyText(pyField(def, "name"), src) != "Meta") continue;
    TSNode body = pyField(def, "body");
    for (TSNode stmt : tsutil::NamedChildren(body)) {
      if (pyKind(stmt) != "expression_statement" || ts_node_named_child_count(stmt) == 0) continue;
      TSNode assign = ts_node_named_child(stmt, 0);
      if (pyKind(assign) != "assignment") continue;
      const std::string_view key = pyText(pyField(assign, "left"), src);
      TSNode value = pyField(assign, "right");
      if (key == "abstract") {
        // Only the literal True makes a model abstract; a name or an expression leaves it
        // concrete.
        meta.abstract = pyKind(value) == "true";
      } else if (key == "db_table") {
        meta.dbTable = djangoLiteral(value, src);
      } else if (key == "app_label") {
        meta.appLabel = djangoLiteral(value, src);
      }
    }
  }
  return meta;
}

pyDjangoApps pyDjangoApps::Build(std::string_view root, const StringList& pyFiles) {
  pyDjangoApps apps;
  for (const std::string& f : pyFiles) {
    // The slash keeps out files such as "myapps.py". An apps.py that can't be read is skipped, and
    // LabelFor then falls back to the directory name.
    if (f != "apps.py" && !std::string_view(f).ends_with("/apps.py")) continue;
    auto text = sourceguard::ReadSource(root, f);
    if (text.ok()) apps.AddAppsFile(pyDirOf(f), *text);
  }
  return apps;
}

void pyDjangoApps::AddAppsFile(std::string_view appDir, std::string_view text) {
  std::string label, name, key, value;
  re2::StringPiece input(text.data(), text.size());
  // Each match moves input forward, and the emptiness tests keep the first label and the first
  // name when a file sets several.
  while (RE2::FindAndConsume(&input, djangoAppOptionRe(), &key, &value)) {
    if (key == "label" && label.empty()) label = value;
    if (key == "name" && name.empty()) name = value;
  }
  // An explicit label wins over name. Otherwise the last part of name is used: "shop.orders" gives
  // "orders", and without a dot rfind returns npos, which plus one wraps to 0 and keeps the whole
  // name.
  if (label.empty() && !name.empty()) label = name.substr(name.rfind('.') + 1);
  if (!label.empty()) labels_[std::string(appDir)] = label;
}

// A label read from apps.py comes first, then the last directory name: "src/shop/models/order.py"
// maps to "src/shop" and so to "shop". Files at the root have no directory to name them, so
// without a declared label the result is empty.
std::string pyDjangoApps::LabelFor(std::string_view relFile) const {
  const std::string dir = djangoAppDir(relFile);
  if (auto it = labels_.find(dir); it != labels_.end()) return it->second;
  if (dir == ".") return {};
  return dir.substr(dir.rfind('/') + 1);
}

// db_table is used as it stands. Otherwise Meta's app_label replaces the caller's label, so "shop"
// and "OrderItem" give "shop_orderitem"; with no label at all the underscore is left out too.
std::string djangoTableName(const pyDjangoMeta& meta, std::string_view appLabel, std::string_view className) {
  if (!meta.dbTable.empty()) return meta.dbTable;
  const std::string_view label = meta.appLabel.empty() ? appLabel : std::string_view(meta.appLabel);
  std::string table(label);
  if (!table.empty()) table += '_';
  table += base::ascii_lower(className);
  return table;
}

// Collects subclass links from the facts, spreads "is a model" along them, then rebuilds the facts
// with a storage fact before each newly found model that has a table. The maps hold views and
// pointers into classes, which must not change during the call.
void addInheritedDjangoModels(FactVec& facts, const std::vector<pyDjangoClass>& classes) {
  if (classes.empty()) return;
  std::map<std::string_view, std::vector<const pyDjangoClass*>> bySymbol;
  for (const pyDjangoClass& c : classes) bySymbol[c.symbol].push_back(&c);

  // Subclasses by base, over the resolved implements targets of the classes.
  std::map<std::string, std::vector<std::string_view>, std::less<>> subclasses;
  for (const facts::Fact& f : facts) {
    if (f.kind != "symbol" || f.PropString("symbol_kind") != "class") continue;
    auto it = bySymbol.find(f.name.view());
    if (it == bySymbol.end()) continue;
    for (const facts::Relation& r : f.Rels()) {
      // Bases outside classes are ignored, so a chain of inheritance is followed only through
      // classes listed there.
      if (r.kind == "implements" && bySymbol.contains(r.target.view())) {
        subclasses[r.target.str()].push_back(it->first);
      }
    }
  }

  // Every class a model base reaches, breadth first from the direct models.
  std::map<std::string_view, bool> isModel;
  std::deque<std::string_view> queue;
  for (const pyDjangoClass& c : classes) {
    if (c.directModel && isModel.emplace(c.symbol, true).second) queue.push_back(c.symbol);
  }
  while (!queue.empty()) {
    const std::string_view base = queue.front();
    queue.pop_front();
    auto it = subclasses.find(base);
    if (it == subclasses.end()) continue;
    for (const std::string_view sub : it->second) {
      // isModel also serves as the visited set: a class is queued only on its first insertion, so
      // diamonds and cyclic inheritance still end.
      if (isModel.emplace(sub, true).second) queue.push_back(sub);
    }
  }

  // The inherited models, keyed by their class's fact.
  std::map<std::tuple<std::string_view, int>, const pyDjangoClass*> inherited;
  for (const pyDjangoClass& c : classes) {
    // Recognised classes are left out so that they don't get a second storage fact. The line is
    // part of the key because one symbol name can be declared more than once in a file.
    if (c.recognised || !isModel.contains(c.symbol)) continue;
    inherited.emplace(std::tuple<std::string_view, int>(c.symbol, c.line), &c);
  }
  if (inherited.empty()) return;
  FactVec out;
  out.reserve(facts.size() + inherited.size());
  for (facts::Fact& f : facts) {
    if (f.kind == "symbol" && f.PropString("symbol_kind") == "class") {
      auto it = inherited.find(std::tuple<std::string_view, int>(f.name.view(), f.line));
      if (it != inherited.end()) {
        // An empty table gives no storage fact, but the class is still marked as django below.
        if (const std::string& table = it->second->table; !table.empty()) {
          facts::Fact storage;
          storage.kind = "storage";
          storage.name = facts::Str(table);
          storage.file = f.file;
          storage.line = f.line;
          storage.SetProp("class", f.name);
          storage.SetProp("framework", "django");
          storage.SetProp("storage_kind", "table");
          out.push_back(std::move(storage));
        }
        // A framework that is already set on the class is kept.
        if (f.Prop("framework") == nullptr) f.SetProp("framework", "django");
        // Erasing the entry means a second fact with the same name and line adds no further
        // storage fact.
        inherited.erase(it);
      }
    }
    out.push_back(std::move(f));
  }
  facts = std::move(out);
}

namespace {

// The urls.py file a dotted module names: the only file whose path is the
// module's, or ends with "/" and it; empty when none or several are.
std::string djangoIncludedFile(const std::vector<pyRouterTopology>& topos, std::string_view module) {
  std::string stem(module);
  std::replace(stem.begin(), stem.end(), '.', '/');
  std::string found;
  for (const std::string& suffix : {stem + ".py", stem + "/__init__.py"}) {
    for (const pyRouterTopology& t : topos) {
      const std::string_view f = t.relFile;
      // "shop.urls" matches "shop/urls.py" and "backend/shop/urls.py", but the slash test rejects
      // "myshop/urls.py". The index stays in range because a path that ends with suffix without
      // being equal to it is longer.
      if (f != suffix && !(f.ends_with(suffix) && f[f.size() - suffix.size() - 1] == '/')) continue;
      // A second match makes the module ambiguous, and no file is better than mounting routes
      // under the wrong prefix.
      if (!found.empty()) return {};
      found = t.relFile;
    }
  }
  return found;
}

}  // namespace

bool isDjangoURLModule(std::string_view relFile, std::string_view src) {
  return relFile == "urls.py" || relFile.ends_with("/urls.py") || src.find("urlpatterns") != std::string_view::npos;
}

std::string djangoRouteName(std::string_view path) { return "* " + std::string(path.empty() ? "/" : path); }

// Turns the temporary view_ref of each route into a handled_by relation. The relation is added
// only for a known symbol.
void bindDjangoViews(FactVec& facts, const pyTargetIndexes& targets) {
  const bool any = std::any_of(facts.begin(), facts.end(), [](const facts::Fact& f) {
    return f.kind == "route" && f.Prop("view_ref") != nullptr;
  });
  if (!any) return;
  const suffixIndex& modIndex = targets.modIndex;
  const StringSet& roots = targets.roots;
  const reexportIndex& reexports = targets.reexports;
  const StringSet& known = targets.known;
  for (facts::Fact& f : facts) {
    if (f.kind != "route") continue;
    const std::string ref = f.PropString("view_ref").str();
    if (ref.empty()) continue;
    // Removed before the lookup, so the property is gone even when the view can't be resolved. ref
    // is a copy and stays valid.
    f.DelProp("view_ref");
    auto [target, ok] = resolveDottedTarget(ref, modIndex, roots, pyDirOf(f.file.view()), reexports, known);
    if (ok && known.contains(target)) f.AddRelation("handled_by", target);
  }
}

// Joins regex and plain patterns alike by dropping the anchors that would fall in the middle:
// "^shop/$" and "^items/$" give "^shop/items/$". With an empty prefix the path keeps its leading
// "^".
std::string djangoJoinPath(std::string_view prefix, std::string_view path) {
  if (!prefix.empty() && path.starts_with('^')) path.remove_prefix(1);
  std::string out(prefix);
  if (out.ends_with('$')) out.pop_back();
  out += path;
  return out;
}

// Runs in four steps: link the lists that include each other, pass prefixes down those links, copy
// each route once per prefix, then move the stored indexes. The idx values must refer to facts
// exactly as passed in, so nothing may reorder them beforehand.
FactVec composeDjangoIncludes(FactVec facts, std::vector<pyRouterTopology>& topos) {
  // A list of patterns is a file and the name it is assigned to; a module's
  // patterns are its urlpatterns.
  auto key = [](std::string_view file, std::string_view list) { return std::string(file) + "#" + std::string(list); };
  std::map<std::string, std::vector<std::pair<std::string, std::string>>, std::less<>> includes;  // to (list, prefix)
  std::set<std::string, std::less<>> included;
  for (const pyRouterTopology& t : topos) {
    for (const pyDjangoInclude& inc : t.djangoIncludes) {
      std::string to;
      if (!inc.list.empty()) {
        to = key(t.relFile, inc.list);
      } else if (std::string file = djangoIncludedFile(topos, inc.module); !file.empty()) {
        to = key(file, "urlpatterns");
      }
      const std::string from = key(t.relFile, inc.from);
      // A module that matches no single file is dropped here, and so is a list that includes
      // itself.
      if (to.empty() || to == from) continue;
      includes[from].emplace_back(to, inc.prefix);
      included.insert(to);
    }
  }
  if (included.empty()) return facts;
  // The prefixes of each list, from the lists nobody includes down; a list
  // reached only through a cycle gets none and keeps its paths.
  constexpr size_t kMaxPrefixes = 64;
  std::map<std::string, std::set<std::string>, std::less<>> prefixes;
  std::deque<std::string> queue;
  for (const auto& [from, to] : includes) {
    // Starting only from lists that nobody includes gives full prefixes. These top lists get no
    // prefix themselves, so their own routes stay as they are.
    if (included.contains(from)) continue;
    for (const auto& [list, prefix] : to) {
      if (prefixes[list].insert(prefix).second) queue.push_back(list);
    }
  }
  while (!queue.empty()) {
    const std::string list = std::move(queue.front());
    queue.pop_front();
    auto it = includes.find(list);
    if (it == includes.end()) continue;
    const std::set<std::string> own = prefixes[list];
    // If a list is mounted at "api/" and includes another at "v1/", the child gets "api/v1/". A
    // child is queued again only when its set grew, and the size limit stops a cycle that would
    // otherwise lengthen its prefixes forever.
    for (const auto& [child, prefix] : it->second) {
      std::set<std::string>& theirs = prefixes[child];
      bool grew = false;
      for (const std::string& p : own) {
        if (theirs.size() >= kMaxPrefixes) break;
        // The insert has to stand left of the "||": the other way round, one success would skip
        // all later inserts.
        grew = theirs.insert(djangoJoinPath(p, prefix)).second || grew;
      }
      if (grew) queue.push_back(child);
    }
  }
  // The pointers lead into prefixes, which gains no entries from here on.
  std::unordered_map<int, const std::set<std::string>*> full;
  for (const pyRouterTopology& t : topos) {
    for (const pyRouteRef& ref : t.djangoPatterns) {
      auto it = prefixes.find(key(t.relFile, ref.group));
      if (it != prefixes.end() && !it->second.empty()) full.emplace(ref.idx, &it->second);
    }
  }
  if (full.empty()) return facts;
  // Each route of an included list once for each of its prefixes; the route
  // references of the router passes follow their facts.
  FactVec out;
  out.reserve(facts.size() + full.size());
  // Maps each old index to where that fact now starts. If fact 0 becomes three copies, fact 1
  // moves to index 3, and references to fact 0 point at its first copy.
  std::vector<int> moved(facts.size());
  for (size_t i = 0; i < facts.size(); ++i) {
    moved[i] = static_cast<int>(out.size());
    auto it = full.find(static_cast<int>(i));
    if (it == full.end()) {
      out.push_back(std::move(facts[i]));
      continue;
    }
    const std::string path = facts[i].PropString("path").str();
    // The set is sorted, so the copies come out in a stable order. Each starts from the untouched
    // original, which is why facts[i] is not moved on this path.
    for (const std::string& p : *it->second) {
      facts::Fact copy = facts[i];
      const std::string joined = djangoJoinPath(p, path);
      copy.name = facts::Str(djangoRouteName(joined));
      copy.SetProp("path", joined);
      // A prefix that amounts to the root is no mount, so the property is left off.
      if (const std::string mounted = facts::JoinRoutePath(p, ""); mounted != "/") copy.SetProp("mount_prefix", mounted);
      out.push_back(std::move(copy));
    }
  }
  // All three kinds of reference index the same facts and have to move together, or later passes
  // would change the wrong route. A negative or out-of-range idx is left alone.
  for (pyRouterTopology& t : topos) {
    for (pyRouteRef& ref : t.routes) {
      if (ref.idx >= 0 && static_cast<size_t>(ref.idx) < moved.size()) ref.idx = moved[static_cast<size_t>(ref.idx)];
    }
    for (pyPathRef& ref : t.paths) {
      if (ref.idx >= 0 && static_cast<size_t>(ref.idx) < moved.size()) ref.idx = moved[static_cast<size_t>(ref.idx)];
    }
    for (pyRouteRef& ref : t.djangoPatterns) {
      if (ref.idx >= 0 && static_cast<size_t>(ref.idx) < moved.size()) ref.idx = moved[static_cast<size_t>(ref.idx)];
    }
  }
  return out;
}

}  // namespace tarvo::pythonextractor
