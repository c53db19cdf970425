// Ember detection, a script file's import maps and its class records: the
// raw material from which the enrichment derives component, model and
// service props.
#include "internal/extractors/tsextractor/ember.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <utility>

#include "internal/base/json_reader.h"
#include "internal/base/path.h"
#include "internal/extractors/tsextractor/calls.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/imports.h"
#include "internal/extractors/tsextractor/service_nodes.h"
#include "internal/extractors/tsextractor/walk.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/factpath/factpath.h"

namespace tarvo::tsextractor {
namespace {

using svcnodes::fieldOf;
using svcnodes::firstChildOfKind;
using svcnodes::isKind;
using svcnodes::trimQuotes;

// These lists are compared with the import specifier as written and as a whole, so a subpath such
// as @ember/component/helper does not match.
constexpr std::array<std::string_view, 2> kEmberComponentPackages = {"@glimmer/component", "@ember/component"};
constexpr std::array<std::string_view, 2> kEmberDataPackages = {"@ember-data/model", "ember-data"};
constexpr std::array<std::string_view, 1> kEmberServicePackages = {"@ember/service"};

// Folders the nested package search never enters.
constexpr std::array<std::string_view, 10> kNestedSkipDirs = {
    "tmp", "dist", "spec", "test", "build", "tests", "vendor", "coverage", "fixtures", "node_modules"};

template <size_t N>
bool inList(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

// Only the presence of the package as a key counts; its version is not looked at. Each failure on
// the way (no file, bad JSON, a top level that is not an object) ends in false, so callers can
// probe directories that have no manifest.
bool pkgListsDependency(std::string_view root, const std::string& rel, std::string_view package) {
  const std::string file = rel.empty() ? std::string("package.json") : rel + "/package.json";
  base::Result<std::string> text = factpath::ReadInRoot(root, file);
  if (!text) return false;
  base::Result<base::Value> value = base::parse_json(*text);
  if (!value) return false;
  const base::ValueMap* pkg = value->as_map();
  if (pkg == nullptr) return false;
  for (std::string_view key : {"dependencies", "devDependencies"}) {
    const base::Value* member = pkg->find(key);
    // A section that is missing or not an object is passed over, and the other one is still
    // consulted.
    if (const base::ValueMap* deps = member ? member->as_map() : nullptr; deps && deps->contains(package)) return true;
  }
  return false;
}

// The repository-relative form of a directory that findTSRoot returned.
std::string relativeToRoot(std::string_view root, std::string_view dir) {
  if (dir == root) return "";
  // The slash test keeps a sibling with the same prefix out: for root /r/app, the directory
  // /r/app2 starts with the root but has "2" where the slash must be. For /r/app/web the result is
  // "web".
  if (dir.size() > root.size() && dir.starts_with(root) && dir[root.size()] == '/') {
    return std::string(dir.substr(root.size() + 1));
  }
  // A directory that is not below the root comes back unchanged.
  return std::string(dir);
}

namespace {

// Visits the root's direct children with an export statement replaced by
// its declaration, when it has one.
template <class F>
void forEachTopLevelDecl(const tsutil::KindTable& kinds, TSNode root, F&& visit) {
  tsForEachChild(root, [&](TSNode child) {
    if (isKind(kinds, child, "export_statement")) {
      // An export without a declaration, such as a list of names, reaches the visitor as the
      // export statement itself, so visitors must check the kind of what they get.
      if (TSNode decl = firstDeclChild(kinds, child); !ts_node_is_null(decl)) child = decl;
    }
    visit(child);
  });
}

// The keyword is an anonymous token of the grammar, hence the test for an unnamed node. The flag
// is overwritten for each child, so the walk has to stop at the first match or a later child would
// reset it.
bool hasDefaultToken(const tsutil::KindTable& kinds, TSNode export_stmt) {
  bool found = false;
  tsForEachChild(export_stmt, [&](TSNode c) -> bool {
    found = !ts_node_is_named(c) && kinds.Of(c) == "default";
    return !found;
  });
  return found;
}

// The set has already ordered the strings and dropped repeats, which gives the lists in the class
// records a stable order.
std::vector<std::string> sortedList(std::set<std::string> set) {
  return std::vector<std::string>(std::make_move_iterator(set.begin()), std::make_move_iterator(set.end()));
}

// The decorator's name and its first string argument: @service gives
// ("service", ""), @service('flash') gives ("service", "flash").
std::pair<std::string, std::string> emberDecoratorNameArg(const tsutil::KindTable& kinds, TSNode decorator,
                                                          std::string_view src) {
  std::pair<std::string, std::string> out;
  tsForEachChild(decorator, [&](TSNode c) -> bool {
    if (isKind(kinds, c, "identifier")) {
      out.first = tsutil::Text(c, src);
      return false;
    }
    // Other children, such as the "@" token, are passed over until the identifier or call is
    // reached.
    if (!isKind(kinds, c, "call_expression")) return true;
    TSNode fn = fieldOf(c, "function");
    // A call through a member, as in @ns.service('x'), yields two empty strings, which match no
    // decorator name.
    if (!isKind(kinds, fn, "identifier")) return false;
    out.first = tsutil::Text(fn, src);
    if (TSNode arg = firstChildOfKind(kinds, fieldOf(c, "arguments"), "string"); !ts_node_is_null(arg)) {
      out.second = std::string(trimQuotes(tsutil::TextView(arg, src)));
    }
    return false;
  });
  return out;
}

// Prefers the grammar's name field and falls back to the first property identifier among the
// children.
std::string emberFieldName(const tsutil::KindTable& kinds, TSNode field, std::string_view src) {
  if (TSNode name = fieldOf(field, "name"); !ts_node_is_null(name)) return tsutil::Text(name, src);
  return tsutil::Text(firstChildOfKind(kinds, field, "property_identifier"), src);
}

// Calls visit(field, name, argument) for every decorator of every field of
// the class body.
template <class F>
void forEachFieldDecorator(const tsutil::KindTable& kinds, TSNode body, std::string_view src, F&& visit) {
  tsForEachChild(body, [&](TSNode field) {
    // Methods and other class members are skipped, so a decorator on a method is not reported.
    if (!isKind(kinds, field, "public_field_definition")) return;
    tsForEachChild(field, [&](TSNode deco) {
      if (!isKind(kinds, deco, "decorator")) return;
      auto [name, arg] = emberDecoratorNameArg(kinds, deco, src);
      visit(field, name, arg);
    });
  });
}

using DecoratorSet = std::set<std::string, std::less<>>;
using DecoratorKinds = std::map<std::string, std::string, std::less<>>;

std::vector<std::string> emberInjectedServices(const tsutil::KindTable& kinds, TSNode body, std::string_view src,
                                               const DecoratorSet& service_decorators) {
  // Without an import from the service package no decorator can count, so the body is not walked
  // at all.
  if (service_decorators.empty()) return {};
  std::set<std::string> out;
  forEachFieldDecorator(kinds, body, src, [&](TSNode field, const std::string& name, const std::string& arg) {
    if (!service_decorators.contains(name)) return;
    // An explicit argument is taken as written and wins over the field name: @service('flash')
    // alerts gives "flash", while @service currentUser gives "current-user".
    std::string service = arg.empty() ? dasherize(emberFieldName(kinds, field, src)) : arg;
    if (!service.empty()) out.insert(std::move(service));
  });
  return sortedList(std::move(out));
}

// Entries have the form kind:model. @hasMany('comment') gives has_many:comment, and
// @belongsTo('user') gives belongs_to:user; the set removes a relation that is declared twice.
std::vector<std::string> emberModelRelationships(const tsutil::KindTable& kinds, TSNode body, std::string_view src,
                                                 const DecoratorKinds& relationship_decorators) {
  if (relationship_decorators.empty()) return {};
  std::set<std::string> out;
  forEachFieldDecorator(kinds, body, src, [&](TSNode field, const std::string& name, const std::string& arg) {
    auto it = relationship_decorators.find(name);
    if (it == relationship_decorators.end()) return;
    const std::string& kind = it->second;
    if (!arg.empty()) {
      out.insert(kind + ":" + arg);
    } else if (kind == "belongs_to") {
      // Without an argument the model name is derived from the field, so @belongsTo parentTeam
      // gives belongs_to:parent-team. A has_many without an argument records nothing, since its
      // branch is not entered.
      if (std::string field_name = emberFieldName(kinds, field, src); !field_name.empty()) {
        out.insert(kind + ":" + dasherize(field_name));
      }
    }
  });
  return sortedList(std::move(out));
}

std::vector<std::string> emberModelAttrTransforms(const tsutil::KindTable& kinds, TSNode body, std::string_view src,
                                                  const DecoratorSet& attr_decorators) {
  if (attr_decorators.empty()) return {};
  std::set<std::string> out;
  forEachFieldDecorator(kinds, body, src, [&](TSNode, const std::string& name, const std::string& arg) {
    // A bare @attr names no transform and adds nothing.
    if (attr_decorators.contains(name) && !arg.empty()) out.insert(arg);
  });
  return sortedList(std::move(out));
}

// The first argument of a call: a string literal's value, else an
// identifier's constant value ("" when it has none).
std::string callArgumentValue(const tsutil::KindTable& kinds, TSNode call, std::string_view src,
                              const litfold::Assignments* constants) {
  TSNode args = fieldOf(call, "arguments");
  if (TSNode s = firstChildOfKind(kinds, args, "string"); !ts_node_is_null(s)) {
    return std::string(trimQuotes(tsutil::TextView(s, src)));
  }
  TSNode ident = firstChildOfKind(kinds, args, "identifier");
  if (ts_node_is_null(ident) || constants == nullptr) return "";
  // With const FLASH = 'service:flash' at the top of the file, lookup(FLASH) gives the same value
  // as the literal. An unknown name gives "", which both uses in emberBodyCalls discard.
  return constants->Resolve(tsutil::TextView(ident, src)).value_or("");
}

// Services looked up through the owner (lookup('service:flash')) and
// route names of transition calls (transitionTo, replaceWith) in the body.
void emberBodyCalls(const tsutil::KindTable& kinds, TSNode body, std::string_view src,
                    const litfold::Assignments* constants, std::set<std::string>& lookups,
                    std::set<std::string>& links) {
  constexpr std::string_view kServicePrefix = "service:";
  svcnodes::walkPreorder(body, [&](TSNode node) {
    if (!isKind(kinds, node, "call_expression")) return true;
    TSNode fn = fieldOf(node, "function");
    // The call must go through an object, as in owner.lookup(...) or
    // this.router.transitionTo(...); a bare lookup(...) is ignored.
    if (!isKind(kinds, fn, "member_expression")) return true;
    const std::string_view property = tsutil::TextView(fieldOf(fn, "property"), src);
    if (property == "lookup") {
      std::string value = callArgumentValue(kinds, node, src, constants);
      // The size test rejects "service:" with nothing after it, which would otherwise record an
      // empty service name.
      if (value.size() > kServicePrefix.size() && value.starts_with(kServicePrefix)) {
        lookups.insert(value.substr(kServicePrefix.size()));
      }
    } else if (property == "transitionTo" || property == "replaceWith") {
      std::string value = callArgumentValue(kinds, node, src, constants);
      // Keeps route names such as posts.show and drops URL paths such as /posts, as well as text
      // with spaces or braces.
      if (!value.empty() && value.front() != '/' && value.find_first_of(" {}") == std::string::npos) {
        links.insert(std::move(value));
      }
    }
    // Descends in every case, so calls nested in arguments or inner functions are found too.
    return true;
  });
}

}  // namespace

// Looks from the cheapest place outwards: the manifest of the TypeScript root, that of the
// repository root, then manifests up to two levels below. The first one that lists the package
// ends the search.
bool detectEmber(std::string_view root) {
  constexpr std::string_view kPackage = "ember-source";
  // Without a TypeScript root there is no project directory to consult
  // first; the repository root and the nested search still decide.
  std::optional<std::string> ts_root = findTSRoot(root);
  if (ts_root && pkgListsDependency(root, relativeToRoot(root, *ts_root), kPackage)) return true;
  // When the TypeScript root is the repository root, its manifest has just been read and is not
  // read again.
  if ((!ts_root || *ts_root != root) && pkgListsDependency(root, "", kPackage)) return true;
  return nestedPkgDeclares(root, kPackage, 2);
}

// The root's own manifest is not consulted here, which is why detectEmber checks it separately. A
// depth of 0 finds nothing.
bool nestedPkgDeclares(std::string_view root, std::string_view package, int depth) {
  // Depth first in name order, with an explicit stack of (directory, the
  // levels still allowed below it).
  std::vector<std::pair<std::string, int>> stack{{"", depth}};
  const std::string host_root(root);
  while (!stack.empty()) {
    // The entry is moved out before the pop, which destroys the slot it lived in.
    auto [rel, left] = std::move(stack.back());
    stack.pop_back();
    // With depth 2 the root is expanded with 2 left, its children with 1, and the grandchildren
    // arrive with 0 and stop here; their manifests were already checked when they were listed.
    if (left <= 0) continue;
    auto names = subdirectories(rel.empty() ? host_root : host_root + "/" + rel);
    // A directory that cannot be listed is skipped and the search goes on with the rest of the
    // stack.
    if (!names) continue;
    std::vector<std::pair<std::string, int>> below;
    for (const std::string& name : *names) {
      if (name.starts_with('.') || inList(kNestedSkipDirs, name)) continue;
      std::string sub = rel.empty() ? name : rel + "/" + name;
      if (pkgListsDependency(root, sub, package)) return true;
      below.emplace_back(std::move(sub), left - 1);
    }
    // Pushed in reverse, so that the first name ends up on top of the stack and is expanded first.
    for (auto it = below.rbegin(); it != below.rend(); ++it) stack.push_back(std::move(*it));
  }
  return false;
}

// Fills three maps keyed by local name. importPaths holds the resolved path of each binding; an
// external package also gets its specifier in importSources, and a module of the repository gets a
// symbol name in importTargets. Class recognition reads importSources, template references read
// importTargets.
EmberBindings buildEmberImportBindings(const tsutil::KindTable& kinds, TSNode root, std::string_view src,
                                       std::string_view file, const AliasTable* aliases) {
  EmberBindings out;
  const std::string dir = base::path::dir(file);
  tsForEachChild(root, [&](TSNode stmt) {
    if (!isKind(kinds, stmt, "import_statement")) return;
    TSNode source = firstChildOfKind(kinds, stmt, "string");
    if (ts_node_is_null(source)) return;
    const std::string_view spec = trimQuotes(tsutil::TextView(source, src));
    TSNode clause = firstChildOfKind(kinds, stmt, "import_clause");
    // An import for side effects only has no clause and binds no name.
    if (ts_node_is_null(clause)) return;
    const ResolvedImport resolved = resolveImportPath(spec, dir, aliases);

    std::vector<std::string> locals;
    tsForEachChild(clause, [&](TSNode c) {
      // An identifier directly in the clause is the default import. A namespace import is neither
      // of the two kinds handled here and so adds no binding.
      if (isKind(kinds, c, "identifier")) {
        locals.push_back(tsutil::Text(c, src));
      } else if (isKind(kinds, c, "named_imports")) {
        tsForEachChild(c, [&](TSNode specifier) {
          if (!isKind(kinds, specifier, "import_specifier")) return;
          TSNode name = fieldOf(specifier, "name");
          if (ts_node_is_null(name)) return;
          TSNode alias = fieldOf(specifier, "alias");
          // The alias is what the rest of the file uses: { inject as service } binds "service".
          locals.push_back(tsutil::Text(ts_node_is_null(alias) ? name : alias, src));
        });
      }
    });
    const std::string target_dir = base::path::dir(resolved.path);
    for (std::string& local : locals) {
      if (local.empty()) continue;
      out.importPaths[local] = resolved.path;
      if (resolved.external) {
        out.importSources[local] = std::string(spec);
      } else {
        // A default import of Button that resolves to app/ui/button becomes app/ui.Button: the
        // folder of the path, a dot and the local name.
        out.importTargets[local] = target_dir + "." + local;
      }
    }
  });
  return out;
}

litfold::Assignments emberBuildFoldMap(const tsutil::KindTable& kinds, TSNode root, std::string_view src) {
  litfold::Assignments out;
  forEachTopLevelDecl(kinds, root, [&](TSNode decl) {
    // The grammar uses the same node kind for let and const, so the keyword is read from the text;
    // the value of a let may change later and cannot be folded.
    if (!isKind(kinds, decl, "lexical_declaration") || !tsutil::TextView(decl, src).starts_with("const")) return;
    tsForEachChild(decl, [&](TSNode declarator) {
      if (!isKind(kinds, declarator, "variable_declarator")) return;
      TSNode name = firstChildOfKind(kinds, declarator, "identifier");
      TSNode value = fieldOf(declarator, "value");
      if (ts_node_is_null(name) || ts_node_is_null(value)) return;
      std::string_view literal = isKind(kinds, value, "string") ? trimQuotes(tsutil::TextView(value, src)) : "";
      // Values that are not string literals are added with an empty text instead of being skipped,
      // so that the name is still known as declared and a second declaration is noticed.
      out.Add(tsutil::TextView(name, src), literal);
    });
  });
  return out;
}

std::string emberDefaultExportName(const tsutil::KindTable& kinds, TSNode root, std::string_view src) {
  std::string out;
  tsForEachChild(root, [&](TSNode stmt) -> bool {
    if (!isKind(kinds, stmt, "export_statement") || !hasDefaultToken(kinds, stmt)) return true;
    TSNode decl = firstDeclChild(kinds, stmt);
    if (!ts_node_is_null(decl)) {
      // A default-exported class gives no name here; collectEmberClasses marks it from the default
      // keyword on the export itself.
      if (isKind(kinds, decl, "function_declaration") || isKind(kinds, decl, "generator_function_declaration")) {
        out = tsutil::Text(firstChildOfKind(kinds, decl, "identifier"), src);
      }
    } else {
      out = tsutil::Text(firstChildOfKind(kinds, stmt, "identifier"), src);
    }
    return out.empty();
  });
  return out;
}

std::vector<emberClassInfo> collectEmberClasses(const tsutil::KindTable& kinds, TSNode root, std::string_view src,
                                                const EmberBindings& imports, const litfold::Assignments* constants) {
  // Decorators count by the local name they are imported under, and only
  // when imported from the package that provides them.
  const NameMap& sources = imports.importSources;
  DecoratorSet service_decorators;
  for (const auto& [local, source] : sources) {
    // Each local name bound from the service package counts, so { inject as service } makes
    // @service a decorator of this file.
    if (inList(kEmberServicePackages, source)) service_decorators.insert(local);
  }
  auto fromData = [&](std::string_view local) {
    auto it = sources.find(local);
    return it != sources.end() && inList(kEmberDataPackages, it->second);
  };
  // Unlike the service decorators, these are looked up under fixed names: the import has to bind
  // hasMany, belongsTo or attr itself, from one of the data packages.
  DecoratorKinds relationship_decorators;
  if (fromData("hasMany")) relationship_decorators["hasMany"] = "has_many";
  if (fromData("belongsTo")) relationship_decorators["belongsTo"] = "belongs_to";
  DecoratorSet attr_decorators;
  if (fromData("attr")) attr_decorators.insert("attr");

  const std::string default_name = emberDefaultExportName(kinds, root, src);
  std::vector<emberClassInfo> out;
  tsForEachChild(root, [&](TSNode node) {
    bool is_default = false;
    if (isKind(kinds, node, "export_statement")) {
      is_default = hasDefaultToken(kinds, node);
      if (TSNode decl = firstDeclChild(kinds, node); !ts_node_is_null(decl)) {
        // From here on the node is the class without its export keyword, so the line and byte
        // range below are those of the class.
        node = decl;
      } else if (TSNode cls = firstChildOfKind(kinds, node, "class"); !ts_node_is_null(cls)) {
        // An anonymous default class is parsed as a class expression rather than a declaration, so
        // firstDeclChild does not find it.
        node = cls;
      }
    }
    if (!isKind(kinds, node, "class") && !isKind(kinds, node, "class_declaration") &&
        !isKind(kinds, node, "abstract_class_declaration")) {
      return;
    }
    emberClassInfo info;
    info.isDefault = is_default;
    // Tree-sitter counts rows from 0, facts count lines from 1.
    info.line = static_cast<int>(ts_node_start_point(node).row) + 1;
    // The byte range is what emberEnrich later uses to decide which template segments belong to
    // the class.
    info.start = ts_node_start_byte(node);
    info.end = ts_node_end_byte(node);
    info.name = tsutil::Text(firstChildOfKind(kinds, node, "type_identifier"), src);
    if (std::string super = tsSuperclassName(kinds, node, src); !super.empty()) {
      // The superclass is matched by its imported name, so a class that extends one from the
      // repository itself, or one that is not imported, keeps all three flags false.
      if (auto it = sources.find(super); it != sources.end()) {
        info.isComponent = inList(kEmberComponentPackages, it->second);
        info.isModel = inList(kEmberDataPackages, it->second);
        info.isService = inList(kEmberServicePackages, it->second);
      }
    }
    if (TSNode body = firstChildOfKind(kinds, node, "class_body"); !ts_node_is_null(body)) {
      std::set<std::string> lookups, links;
      emberBodyCalls(kinds, body, src, constants, lookups, links);
      // A service that is both injected and looked up through the owner appears once.
      info.services =
          mergeSorted(emberInjectedServices(kinds, body, src, service_decorators), sortedList(std::move(lookups)));
      info.codeLinks = sortedList(std::move(links));
      if (info.isModel) {
        info.relationships = emberModelRelationships(kinds, body, src, relationship_decorators);
        info.attrTransforms = emberModelAttrTransforms(kinds, body, src, attr_decorators);
      }
    }
    // Covers a class declared first and exported by name further down, as in export default Foo.
    if (!info.name.empty() && info.name == default_name) info.isDefault = true;
    out.push_back(std::move(info));
  });
  return out;
}

std::vector<std::string> mergeSorted(std::vector<std::string> a, const std::vector<std::string>& b) {
  // Returning early means that a is not sorted here; pass it sorted if the result has to be.
  if (b.empty()) return a;
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  a.erase(std::unique(a.begin(), a.end()), a.end());
  return a;
}

std::string dasherize(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 4);
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= 'A' && c <= 'Z') {
      // Each capital gets its own hyphen except at the start: CurrentUser gives current-user and
      // HTMLParser gives h-t-m-l-parser. Only ASCII capitals change, other bytes pass through.
      if (i > 0) out.push_back('-');
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace tarvo::tsextractor
