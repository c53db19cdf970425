// ActiveRecord associations and model inheritance across the model files.
//
// The pass reads the model files itself rather than the per-file facts: it
// needs every model of the repository before it can tell which association
// targets are models, and which classes inherit from one.
#include "internal/extractors/rubyextractor/associations.h"

#include <re2/re2.h>

#include <algorithm>
#include <optional>
#include <tuple>

#include "internal/extractors/rubyextractor/passes.h"
#include "internal/extractors/rubyextractor/rails.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/factpath/factpath.h"
#include "internal/railsnames/railsnames.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::rubyextractor {

namespace {

// Ancestor walks look at a class and at most this many classes in all.
constexpr int kAssocAncestorLimit = 8;

using assocMap = std::map<std::string, std::vector<modelAssociation>, std::less<>>;

// Anchored to the start of a line, so a class line behind "#" is passed over. Group 1 is the class
// name as written and group 2 the superclass with its namespace: "class Admin::User <
// ::ApplicationRecord" gives "Admin::User" and "::ApplicationRecord". A class without "<" gives no
// match at all.
const RE2& assocSuperclassRe() {
  static const RE2 re(R"re((?m)^\s*class\s+([A-Za-z0-9_:]+)\s*<\s*([A-Za-z0-9_:]+))re", textmatch::textOptions());
  return re;
}

// Group 1 is a single constant that has to end its line, which keeps calls with arguments or
// several modules out of the result.
const RE2& assocIncludeRe() {
  static const RE2 re(R"re((?m)^\s*include\s+([A-Z][\w:]*)\s*$)re", textmatch::textOptions());
  return re;
}

// Makes the keys of modelIndex::byName, so every store and lookup there has to pass through it.
// Only ASCII letters change.
std::string assocLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Drops one leading "::", so "::ApplicationRecord" and "ApplicationRecord" compare equal.
std::string_view assocStripColons(std::string_view s) {
  if (s.starts_with("::")) s.remove_prefix(2);
  return s;
}

// The namespace of a class: its name without the last "::" segment.
std::string_view assocNamespace(std::string_view name) {
  // "Admin::Billing::Plan" gives "Admin::Billing"; a top-level name gives an empty view, which is
  // what ends the loop in modelIndex::resolve.
  size_t i = name.rfind("::");
  return i == std::string_view::npos ? std::string_view() : name.substr(0, i);
}

// Decides where model inheritance starts. The last test is a suffix test, so a superclass such as
// "BaseModel" counts as a base without being looked up in any file.
bool assocIsModelBase(std::string_view superclass) {
  superclass = assocStripColons(superclass);
  return superclass == "ApplicationRecord" || superclass == "ActiveRecord::Base" || superclass.ends_with("Model");
}

bool assocIsMacro(std::string_view name) {
  return name == "belongs_to" || name == "has_one" || name == "has_many" || name == "has_and_belongs_to_many";
}

// A file that can't be read gives nullopt, and the callers then skip that file and go on with the
// rest.
std::optional<std::string> assocRead(std::string_view root, std::string_view file) {
  auto content = sourceguard::ReadSource(root, file);
  if (!content.ok()) return std::nullopt;
  return std::move(content).value();
}

// The first association with that name on the class or one of its
// ancestors, nearest first.
const modelAssociation* assocFindUp(const modelIndex& idx, const assocMap& assocs, std::string_view cls,
                                    std::string_view name) {
  // Starts at the class itself and climbs through idx.parents, so an association declared on a
  // subclass hides one of the same name on its parent. The counter ends the walk whatever chain
  // the parents form. The result points into assocs and holds only while that map's lists stay
  // unchanged.
  std::string current(cls);
  for (int i = 0; i < kAssocAncestorLimit && !current.empty(); ++i) {
    if (auto it = assocs.find(current); it != assocs.end()) {
      for (const auto& a : it->second) {
        if (a.name == name) return &a;
      }
    }
    auto parent = idx.parents.find(current);
    if (parent == idx.parents.end()) break;
    current = parent->second;
  }
  return nullptr;
}

const modelAssociation* assocSourceAssociation(const modelIndex& idx, const assocMap& assocs,
                                               std::string_view intermediate, const modelAssociation& a) {
  // An explicit source is taken literally, with no fallback. Without one, the association's own
  // name is tried first and then its singular: for has_many :tags, through: :taggings, the class
  // behind taggings is searched for "tags" and then for "tag".
  if (!a.source.empty()) return assocFindUp(idx, assocs, intermediate, a.source);
  if (const auto* found = assocFindUp(idx, assocs, intermediate, a.name)) return found;
  std::string singular = railsnames::singularize(a.name);
  if (singular != a.name) return assocFindUp(idx, assocs, intermediate, singular);
  return nullptr;
}

// The target model of an association declared with through, or the cause
// it stays unresolved.
std::pair<std::string, std::string> assocResolveThrough(const modelIndex& idx, const assocMap& assocs,
                                                        std::string_view cls, const modelAssociation& a) {
  // Takes two hops. For has_many :teams, through: :memberships on User, the first finds
  // memberships on User and resolves it to Membership; the second finds teams or team on
  // Membership and resolves that target. Each target is resolved from the class that was searched
  // for it, since namespaces may differ.
  const modelAssociation* via = assocFindUp(idx, assocs, cls, a.through);
  if (via == nullptr) return {"", "through_intermediate_unresolved"};
  std::string intermediate = idx.resolve(via->target, cls);
  if (intermediate.empty()) return {"", "through_intermediate_unresolved"};
  if (const auto* src = assocSourceAssociation(idx, assocs, intermediate, a)) {
    // A source that is itself polymorphic or a through_source association has an empty target, for
    // which resolve returns nothing. Such chains are therefore not followed further and end as
    // "through_association".
    std::string target = idx.resolve(src->target, intermediate);
    if (!target.empty()) return {target, ""};
  }
  return {"", "through_association"};
}

std::vector<modelAssociation> assocOfConcern(std::string_view root, const std::vector<std::string>& files,
                                             std::string_view module) {
  // The leading "/" makes the match cover a whole file name, so a search for "/taggable.rb"
  // doesn't take "untaggable.rb". The first file in list order with that suffix wins, in whatever
  // directory it lies.
  const std::string suffix = "/" + railsnames::underscoreClass(module) + ".rb";
  for (const auto& f : files) {
    if (std::string_view(f).ends_with(suffix)) return parseModelFile(root, f);
  }
  return {};
}

// Sets what association and inheritance facts have in common; the callers add the macro, the
// target and where the target came from.
facts::Fact assocBaseFact(std::string name, const std::string& file, const std::string& model) {
  facts::Fact f;
  f.kind = "association";
  f.name = name;
  f.file = file;
  f.SetProp("language", "ruby");
  f.SetProp("framework", "rails");
  f.SetProp("model", model);
  return f;
}

}  // namespace

// Accepts app/models/ at the repository root or below any directory, as in an engine. Files in its
// subdirectories count too, concerns among them.
bool isModelFile(std::string_view path) {
  return path.ends_with(".rb") && (path.starts_with("app/models/") || path.find("/app/models/") != path.npos);
}

// Derives the class from the path alone, without reading the file:
// "engines/shop/app/models/admin/user.rb" gives "Admin::User". A path with no app/models/ gives an
// empty name, which the callers skip.
std::string modelClassName(std::string_view path, const railsnames::Acronyms* acronyms) {
  // The same app/models/ that made it a model file: the leading one, else
  // the first one that starts a path segment.
  size_t at = 0;
  if (!path.starts_with("app/models/")) {
    size_t i = path.find("/app/models/");
    if (i == std::string_view::npos) return {};
    // Steps over the "/" in front, so that in both cases the offset is where "app/models/" itself
    // begins.
    at = i + 1;
  }
  std::string_view rest = path.substr(at + std::string_view("app/models/").size());
  if (rest.ends_with(".rb")) rest.remove_suffix(3);
  std::string out;
  for (;;) {
    size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    if (!out.empty()) out += "::";
    out += railsnames::camelizeClass(seg, acronyms);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return out;
}

// Searches from the innermost namespace outwards: "Plan" from "Admin::Billing" tries
// "Admin::Billing::Plan", "Admin::Plan" and then "Plan". A leading "::" goes straight to the top
// level. Keys are lower-cased, so "ApiKey" finds a class indexed as "APIKey", and the indexed
// spelling is returned. Empty means no such model.
std::string modelIndex::resolve(std::string_view name, std::string_view ns) const {
  if (name.empty()) return {};
  auto lookup = [&](const std::string& key) -> std::string {
    auto it = byName.find(assocLower(key));
    return it == byName.end() ? std::string() : it->second;
  };
  if (name.starts_with("::")) return lookup(std::string(name.substr(2)));
  while (!ns.empty()) {
    std::string hit = lookup(std::string(ns) + "::" + std::string(name));
    if (!hit.empty()) return hit;
    ns = assocNamespace(ns);
  }
  return lookup(std::string(name));
}

// Accepts the short name as well as the full one, because a class inside a module block is written
// as "User" although its path makes it "Admin::User". The flag is false when no matching class
// line names a superclass.
std::pair<std::string, bool> declaredSuperclass(std::string_view src, std::string_view className) {
  size_t i = className.rfind("::");
  std::string_view shortName = i == std::string_view::npos ? className : className.substr(i + 2);
  std::pair<std::string, bool> found{"", false};
  textmatch::forEachMatch(assocSuperclassRe(), src, [&](const textmatch::ReMatch& m) {
    // The callback still runs for later matches, so this keeps the first one.
    if (found.second) return;
    if (m.group(1) == shortName || m.group(1) == className) found = {std::string(m.group(2)), true};
  });
  return found;
}

modelIndex buildModelIndex(std::string_view root, const std::vector<std::string>& files,
                           const railsnames::Acronyms* acronyms) {
  modelIndex idx;
  // Sorted, so that which parent a class gets never depends on map order.
  std::map<std::string, std::string, std::less<>> pending;
  for (const auto& f : files) {
    if (!isModelFile(f)) continue;
    std::string cls = modelClassName(f, acronyms);
    if (cls.empty()) continue;
    auto src = assocRead(root, f);
    if (!src) continue;
    auto [super, found] = declaredSuperclass(*src, cls);
    if (!found) continue;
    // Recorded for each class with a superclass, before it is known whether that class is a model;
    // membership is decided by byName alone.
    idx.files[cls] = f;
    if (assocIsModelBase(super)) {
      idx.byName[assocLower(cls)] = cls;
      // The same class may be pending from an earlier file. Now that it has a model base, it must
      // not be given a parent below.
      pending.erase(cls);
    } else {
      pending[cls] = super;
    }
  }
  // Repeats until a pass adds nothing, since a parent may itself still be pending. With User
  // known, Admin < Person and Person < User: the first pass skips Admin and adds Person, the
  // second adds Admin. Classes whose chain never reaches a model stay pending and are left out of
  // byName.
  for (bool changed = true; changed && !pending.empty();) {
    changed = false;
    for (auto it = pending.begin(); it != pending.end();) {
      // Resolved from the namespace around the class, as its superclass is written outside the
      // class body. For Admin::User < User, "Admin::User" isn't indexed yet at this point, so the
      // lookup goes on to the top-level User.
      std::string parent = idx.resolve(it->second, assocNamespace(it->first));
      if (parent.empty()) {
        ++it;
        continue;
      }
      idx.byName[assocLower(it->first)] = it->first;
      idx.parents[it->first] = parent;
      it = pending.erase(it);
      changed = true;
    }
  }
  return idx;
}

std::vector<modelAssociation> readAssociations(std::string_view macro, TSNode args,
                                               const std::vector<TSNode>& options, std::string_view src) {
  std::vector<modelAssociation> out;
  std::string className = pairStringPresent(args, src, "class_name").first;
  // The call's own class_name comes first; the options nodes are asked in order only while none
  // has been found. The other settings below are read from args alone.
  for (size_t i = 0; className.empty() && i < options.size(); ++i) {
    className = pairStringPresent(options[i], src, "class_name").first;
  }
  const std::string through = pairSymbol(args, src, "through");
  const std::string source = pairSymbol(args, src, "source");
  const bool polymorphic = pairBool(args, src, "polymorphic");
  const std::string sourceType = pairStringPresent(args, src, "source_type").first;
  const bool plural = macro == "has_many" || macro == "has_and_belongs_to_many";
  const StringList preloads = preloadsIn(args, src);
  // One call may declare several names, and each gets its own association with the same options.
  for (const auto& sym : positionalSymbols(args, src)) {
    modelAssociation a;
    a.name = sym;
    a.macro = std::string(macro);
    a.through = through;
    a.preloads = preloads;
    a.polymorphic = polymorphic;
    // The order of these cases is the precedence: polymorphic has no target, then class_name, then
    // the name itself when there is no through, then source_type. What remains can only be
    // resolved through another model.
    if (polymorphic) {
      // no target
    } else if (!className.empty()) {
      a.target = className;
      a.via = "declared";
    } else if (through.empty()) {
      // has_many :line_items is made singular first and gives "LineItem"; belongs_to and has_one
      // names are used as they are. No acronyms are passed here, which the case-insensitive lookup
      // in modelIndex::resolve makes up for.
      a.target = railsnames::camelizeClass(plural ? railsnames::singularize(sym) : sym);
      a.via = "derived";
    } else if (!sourceType.empty()) {
      a.target = sourceType;
      a.via = "declared";
    } else {
      // The target stays empty; extractAssociations fills it in with assocResolveThrough once all
      // models have been read.
      a.via = "through_source";
      a.source = source;
    }
    out.push_back(std::move(a));
  }
  return out;
}

// Serves model files and concern files alike, and keeps the associations in the order the calls
// are reported.
std::vector<modelAssociation> parseModelFile(std::string_view root, std::string_view file) {
  std::vector<modelAssociation> out;
  eachCallWithOptions(root, file, [&](std::string_view name, TSNode args, const std::vector<TSNode>& options,
                                std::string_view src) {
    if (!assocIsMacro(name)) return;
    for (auto& a : readAssociations(name, args, options, src)) out.push_back(std::move(a));
  });
  return out;
}

// Covers every class under app/models/, whether a model or not; extractAssociations drops those
// that aren't. A class without a matching include has no entry.
std::map<std::string, StringList, std::less<>> includedModules(std::string_view root,
                                                               const std::vector<std::string>& files,
                                                               const railsnames::Acronyms* acronyms) {
  std::map<std::string, StringList, std::less<>> out;
  for (const auto& f : files) {
    if (!isModelFile(f)) continue;
    std::string cls = modelClassName(f, acronyms);
    if (cls.empty()) continue;
    auto src = assocRead(root, f);
    if (!src) continue;
    textmatch::forEachMatch(assocIncludeRe(), *src,
                            [&](const textmatch::ReMatch& m) { out[cls].emplace_back(m.group(1)); });
  }
  return out;
}

associationsResult extractAssociations(std::string_view root, const std::vector<std::string>& files,
                                       const railsnames::Acronyms* acronyms) {
  associationsResult result;
  modelIndex idx = buildModelIndex(root, files, acronyms);

  assocMap assocs;
  std::map<std::string, std::string, std::less<>> fileOf;
  for (const auto& f : files) {
    if (!isModelFile(f)) continue;
    std::string cls = modelClassName(f, acronyms);
    // Only classes that reach a model base take part, so the index has to be complete before this
    // loop.
    if (cls.empty() || !idx.byName.contains(assocLower(cls))) continue;
    assocs[cls] = parseModelFile(root, f);
    fileOf[cls] = f;
  }

  // Keyed by the module name as written, so a concern included by many models is looked up and
  // parsed once. An empty result is cached too.
  std::map<std::string, std::vector<modelAssociation>, std::less<>> concernCache;
  for (const auto& [cls, modules] : includedModules(root, files, acronyms)) {
    auto own = assocs.find(cls);
    if (own == assocs.end()) continue;  // not a model
    for (const auto& module : modules) {
      auto cached = concernCache.find(module);
      if (cached == concernCache.end()) {
        cached = concernCache.emplace(module, assocOfConcern(root, files, module)).first;
      }
      for (const auto& a : cached->second) {
        // A name the class already has is kept, so its own declaration wins over a concern's, and
        // an earlier include wins over a later one.
        bool has = std::any_of(own->second.begin(), own->second.end(),
                               [&](const modelAssociation& b) { return b.name == a.name; });
        if (!has) own->second.push_back(a);
      }
    }
  }

  // Starts only after the concerns are merged, because a through association may lead to one that
  // a concern added to another model.
  for (const auto& [cls, list] : assocs) {
    const std::string& file = fileOf[cls];
    for (const auto& a : list) {
      // The class itself is the innermost namespace here, so a model nested in it is found before
      // one beside it.
      std::string target = idx.resolve(a.target, cls);
      std::string cause;
      if (a.via == "through_source") {
        std::tie(target, cause) = assocResolveThrough(idx, assocs, cls, a);
      }
      if (target.empty()) {
        // Each association without a target is counted under one cause and yields no fact. A cause
        // set by assocResolveThrough is kept, as it is more precise.
        if (cause.empty()) cause = a.polymorphic ? "polymorphic_association" : "unknown_model";
        ++result.unresolved[cause];
        continue;
      }
      facts::Fact f = assocBaseFact(cls + "#" + a.name, file, cls);
      f.SetProp("association", a.name);
      f.SetProp("macro", a.macro);
      f.SetProp("target", target);
      f.SetProp("target_source", a.via);
      if (!a.through.empty()) f.SetProp("through", a.through);
      if (!a.preloads.empty()) f.SetProp("preloads", base::StringList(a.preloads.begin(), a.preloads.end()));
      result.facts.push_back(std::move(f));
    }
  }
  // A class directly on a model base has no entry in parents, so only inheritance between two
  // models gives a fact, named like "Admin<User".
  for (const auto& [cls, parent] : idx.parents) {
    auto file = idx.files.find(cls);
    facts::Fact f = assocBaseFact(cls + "<" + parent, file == idx.files.end() ? std::string() : file->second, cls);
    f.SetProp("macro", "inherits");
    f.SetProp("target", parent);
    f.SetProp("target_source", "declared");
    result.facts.push_back(std::move(f));
  }
  // Stable, so facts with equal names keep the order in which they were added.
  std::stable_sort(result.facts.begin(), result.facts.end(),
                   [](const facts::Fact& a, const facts::Fact& b) { return a.name.view() < b.name.view(); });
  return result;
}

// Collects the acronyms that modelClassName needs to spell class names, so it has to run before
// the passes that take them. The three groups stand for the ways to write the word: "API", 'API'
// or :API.
railsnames::Acronyms readAcronyms(std::string_view root, const std::vector<std::string>& files) {
  static const RE2 re(R"re(\bacronym\s*\(?\s*(?:"([A-Za-z0-9]+)"|'([A-Za-z0-9]+)'|:([A-Za-z0-9]+)))re",
                      textmatch::textOptions());
  railsnames::Acronyms out;
  for (const std::string& f : files) {
    const std::string_view path = f;
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || !path.ends_with(".rb")) continue;
    const std::string_view dir = path.substr(0, slash);
    // The file has to lie directly in config/initializers, at the root or below another directory;
    // its subdirectories are not searched.
    if (dir != "config/initializers" && !dir.ends_with("/config/initializers")) continue;
    auto src = assocRead(root, f);
    // The plain search spares the regular expression for initializers that don't mention the word.
    if (!src || src->find("acronym") == std::string::npos) continue;
    textmatch::forEachMatch(re, *src, [&](const textmatch::ReMatch& m) {
      for (int g = 1; g <= 3; ++g) railsnames::addAcronym(out, m.group(g));
    });
  }
  return out;
}

}  // namespace tarvo::rubyextractor
