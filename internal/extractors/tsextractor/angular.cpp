// Angular detection, the decorator roles of a file's classes and the
// dependency-injection edges between them, and the two cross-file passes
// that settle Angular edges and lazily loaded route components.
#include "internal/extractors/tsextractor/angular.h"

#include <array>
#include <utility>

#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/extractors/tsextractor/angular_helpers.h"
#include "internal/extractors/tsextractor/decorators.h"
#include "internal/extractors/tsextractor/ember.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/imports.h"
#include "internal/extractors/tsextractor/service_nodes.h"
#include "internal/extractors/tsextractor/walk.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/facts/vocab.h"

namespace tarvo::tsextractor {
namespace {

using svcnodes::fieldOf;
using svcnodes::firstChildOfKind;
using svcnodes::forEachChild;
using svcnodes::isKind;

// The dependency name that marks a project as Angular. Only detectAngular uses it; the role and
// edge code below works from syntax alone.
constexpr std::string_view kAngularCore = "@angular/core";

// Decorator name to role, in bytewise order of the names: a class with two
// of them takes the role of the first.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kAngularDecoratorRoles = {{
    {"Component", "component"},
    {"Directive", "directive"},
    {"Injectable", "service"},
    {"NgModule", "ng_module"},
    {"Pipe", "pipe"},
}};

// A name without a dot comes back whole. Symbol names have the form directory, dot, declaration,
// so "src/app.UserService" gives "UserService", the name as source code writes it.
std::string_view lastSegment(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// A constant-like name (API_URL) is an injection token rather than a type.
bool looksLikeToken(std::string_view name) { return base::ascii_upper(name) == name; }

// Appends the relation unless the fact holds one of the same kind and target.
void appendRelation(facts::Fact& fact, const facts::Relation& rel) {
  // Callers add to their counts before they append, so a class that asks for the same service
  // twice is counted twice but carries one edge.
  if (!fact.HasRelation(rel.kind.view(), rel.target.view())) fact.AddRelation(rel.kind, rel.target);
}

}  // namespace

// Goes from the narrowest place to the widest: the manifest of the detected project root, then
// that of the given root, then the manifests nested below it. The first hit ends the search.
bool detectAngular(std::string_view root) {
  // Without a project root there is no manifest of it to read.
  const std::optional<std::string> ts_root = findTSRoot(root);
  if (ts_root && hasPkgDependency(*ts_root, kAngularCore)) return true;
  // Skipped when both roots are the same directory, because that manifest has just been checked.
  // With no project root at all, the given root is still tried.
  if ((!ts_root || *ts_root != root) && hasPkgDependency(root, kAngularCore)) return true;
  return nestedPkgDeclares(root, kAngularCore, 2);
}

// The outer loop runs over the table, not over the class's decorators, so source order does not
// matter: a class with both Pipe and Injectable is a "service", since Injectable comes earlier in
// the table. The arguments node is returned with the role so that callers need not search for the
// decorator again.
std::optional<angularRoleMatch> angularRole(const tsutil::KindTable& kinds, TSNode class_node, std::string_view src) {
  for (const auto& [decorator, role] : kAngularDecoratorRoles) {
    DecoratorArgs found = classDecoratorArgs(kinds, class_node, src, decorator);
    if (found.found) return angularRoleMatch{std::string(role), found.arguments};
  }
  return std::nullopt;
}

// Decorator metadata is an object literal among the arguments. A bare call such as Injectable()
// has none, so callers must test the result with ts_node_is_null.
TSNode firstObjectArg(const tsutil::KindTable& kinds, TSNode arguments) {
  return firstChildOfKind(kinds, arguments, "object");
}

// Quotes around the key are ignored, so selector and "selector" both match. Only "pair" children
// count, which leaves out shorthand properties, spreads and methods. The first match stops the
// walk, and a missing key gives a null node.
TSNode objectPropValue(const tsutil::KindTable& kinds, TSNode object, std::string_view src, std::string_view key) {
  TSNode value{};
  forEachChild(object, [&](TSNode child) {
    if (!isKind(kinds, child, "pair")) return true;
    if (svcnodes::trimQuotes(tsutil::TextView(fieldOf(child, "key"), src)) != key) return true;
    value = fieldOf(child, "value");
    return false;
  });
  return value;
}

// Has three outcomes: only the literals true and false give a value. An absent key and an
// expression such as standalone: isStandalone both give nullopt, so an unknown value is not
// mistaken for false.
std::optional<bool> objectBoolProp(const tsutil::KindTable& kinds, TSNode object, std::string_view src,
                                   std::string_view key) {
  TSNode value = objectPropValue(kinds, object, src, key);
  if (ts_node_is_null(value)) return std::nullopt;
  const std::string_view text = tsutil::TextView(value, src);
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

// Writes what the metadata states straight into symbol and returns a template scan only when the
// template is inline. The role limits which keys are read: a pipe has a name but no selector,
// while standalone and the template keys are tried for every role.
std::optional<angularTemplate> angularDecoratorProps(const tsutil::KindTable& kinds, TSNode arguments,
                                                     const tsFileContext& ctx, std::string_view role,
                                                     facts::Fact& symbol) {
  TSNode object = firstObjectArg(kinds, arguments);
  if (ts_node_is_null(object)) return std::nullopt;
  const std::string_view src = ctx.source;
  if (role == "pipe") {
    if (std::string name = objectStringProp(kinds, object, src, "name"); !name.empty()) {
      symbol.SetProp("angular_pipe_name", name);
    }
  }
  if (role == "component" || role == "directive") {
    if (std::string selector = objectStringProp(kinds, object, src, "selector"); !selector.empty()) {
      symbol.SetProp("angular_selector", selector);
    }
  }
  // The condition tests whether a value is present, not what it is, so an explicit standalone:
  // false is stored as false and an unstated one leaves the property unset.
  if (std::optional<bool> standalone = objectBoolProp(kinds, object, src, "standalone")) {
    symbol.SetProp("angular_standalone", *standalone);
  }
  if (std::string url = objectStringProp(kinds, object, src, "templateUrl"); !url.empty()) {
    // The URL is written relative to the declaring file, so it is joined to that file's directory
    // to make templates of different directories distinguishable.
    symbol.SetProp("angular_template_url", base::path::join(ctx.dir, url));
  }
  TSNode inline_template = objectPropValue(kinds, object, src, "template");
  if (ts_node_is_null(inline_template)) return std::nullopt;
  symbol.SetProp("angular_inline_template", true);
  // The node's text still has its delimiters, which would otherwise be scanned as part of the
  // markup.
  return scanAngularTemplate(svcnodes::trimChars(tsutil::TextView(inline_template, src), "`\"'"), ctx.file);
}

// Maps each name bound by a named import to what it stands for. In src/app, importing UserService
// as Users from "./user.service" gives local["Users"] = "src/app.UserService" when the module file
// lies in src/app; a package import only puts the bound name into external. Default and namespace
// imports are not recorded.
angularImports buildAngularImports(const tsutil::KindTable& kinds, TSNode root, const tsFileContext& ctx,
                                   const AliasTable* aliases) {
  // Static so that the reference below can bind to it without copying the file set when the
  // context supplies one.
  static const NameSet kNoFiles;
  const NameSet& files = ctx.ts_files ? *ctx.ts_files : kNoFiles;
  angularImports out;
  forEachChild(root, [&](TSNode stmt) {
    if (!isKind(kinds, stmt, "import_statement")) return true;
    TSNode spec = firstChildOfKind(kinds, stmt, "string");
    if (ts_node_is_null(spec)) return true;
    const ResolvedImport resolved = resolveImportPath(svcnodes::stringValue(spec, ctx.source), ctx.dir, aliases);
    std::string module_dir;
    if (!resolved.external) {
      std::optional<ModuleFile> module = resolveModuleFile(resolved.path, files);
      // An import that is not external but matches no known file is dropped whole. Its names land
      // in neither set, so angularInjects counts them as unresolved unless the file itself has a
      // symbol of that name.
      if (!module) return true;
      module_dir = std::move(module->dir);
    }
    TSNode named = firstChildOfKind(kinds, firstChildOfKind(kinds, stmt, "import_clause"), "named_imports");
    forEachChild(named, [&](TSNode spec_node) {
      if (!isKind(kinds, spec_node, "import_specifier")) return true;
      const std::string imported = tsutil::Text(fieldOf(spec_node, "name"), ctx.source);
      TSNode alias = fieldOf(spec_node, "alias");
      // The file's code uses the alias, so the alias is the lookup key, while the target keeps the
      // exported name under which the other module declares the class.
      const std::string local = ts_node_is_null(alias) ? imported : tsutil::Text(alias, ctx.source);
      if (resolved.external) {
        out.external.insert(local);
      } else {
        out.local[local] = module_dir + "." + imported;
      }
      return true;
    });
    return true;
  });
  return out;
}

// Looks for a type_identifier directly under the annotation. Generic, union and primitive types
// wrap or lack that node and give no name; angularInjects skips empty entries.
std::string plainTypeName(const tsutil::KindTable& kinds, TSNode type, std::string_view src) {
  return tsutil::Text(firstChildOfKind(kinds, type, "type_identifier"), src);
}

// Only an identifier argument counts: Inject(API_URL) gives "API_URL", while a string argument or
// an empty call moves on to the next decorator. An empty result tells the caller to fall back on
// the declared type.
std::string paramInjectToken(const tsutil::KindTable& kinds, TSNode param, std::string_view src) {
  std::string token;
  forEachChild(param, [&](TSNode child) {
    if (!isKind(kinds, child, "decorator")) return true;
    DecoratorNameArgs d = decoratorNameArgs(kinds, child, src);
    if (d.name != "Inject" || ts_node_is_null(d.arguments)) return true;
    TSNode ident = firstChildOfKind(kinds, d.arguments, "identifier");
    if (ts_node_is_null(ident)) return true;
    token = tsutil::Text(ident, src);
    return false;
  });
  return token;
}

// An Inject token takes precedence over the annotation, since it decides what is injected. For
// (users: UserService, @Inject(API_URL) url: string) the result is UserService, API_URL. A
// parameter with neither token nor annotation adds nothing.
std::vector<std::string> constructorParamTypes(const tsutil::KindTable& kinds, TSNode constructor,
                                               std::string_view src) {
  std::vector<std::string> out;
  forEachChild(fieldOf(constructor, "parameters"), [&](TSNode param) {
    if (!isKind(kinds, param, "required_parameter") && !isKind(kinds, param, "optional_parameter")) return true;
    if (std::string token = paramInjectToken(kinds, param, src); !token.empty()) {
      out.push_back(std::move(token));
      return true;
    }
    TSNode type = fieldOf(param, "type");
    if (!ts_node_is_null(type)) out.push_back(plainTypeName(kinds, type, src));
    return true;
  });
  return out;
}

// First collects the requested names from constructor parameters and from field initialisers, then
// classifies each one. Every non-empty name raises exactly one counter, and only those traced to a
// module or to this file become "injects" edges.
angularEdges angularInjects(const tsutil::KindTable& kinds, TSNode class_body, const tsFileContext& ctx,
                            const NameMap& local_imports, const NameSet& external_imports, const NameSet& local_names) {
  std::vector<std::string> types;
  forEachChild(class_body, [&](TSNode member) {
    if (isKind(kinds, member, "method_definition")) {
      if (methodDecoratorName(kinds, member, ctx.source) != "constructor") return true;
      for (std::string& t : constructorParamTypes(kinds, member, ctx.source)) types.push_back(std::move(t));
    } else if (isKind(kinds, member, "public_field_definition")) {
      for (std::string& t : injectCallTypes(kinds, member, ctx.source)) types.push_back(std::move(t));
    }
    return true;
  });
  angularEdges out;
  for (const std::string& type : types) {
    if (type.empty()) continue;
    std::string target;
    // The order of the tests matters. An import wins over a symbol of the same name in this file,
    // and the package test precedes the token test, so an upper-case token imported from a package
    // counts as "external_package" and only one of unknown origin as "injection_token".
    if (auto it = local_imports.find(type); it != local_imports.end()) {
      target = it->second;
    } else if (local_names.contains(type)) {
      target = ctx.dir + "." + type;
    }
    if (!target.empty()) {
      out.relations.push_back({"injects", target});
      ++out.counts.resolved;
    } else if (external_imports.contains(type)) {
      ++out.counts.unresolved["external_package"];
    } else if (looksLikeToken(type)) {
      ++out.counts.unresolved["injection_token"];
    } else {
      ++out.counts.unresolved["unresolved_type"];
    }
  }
  return out;
}

// Takes the facts by value, annotates the symbols of decorated classes in place and hands the
// vector back in the result. Edges built here rest on this file's imports alone;
// reconcileAngularEdges later checks them against the symbols of all the facts it is given.
angularEnrichment angularEnrich(const tsutil::KindTable& kinds, FactVec facts, TSNode root, const tsFileContext& ctx,
                                const AliasTable* aliases) {
  angularEnrichment out;
  angularHTTPFile http;
  http.relFile = ctx.file;
  http.dir = ctx.dir;
  const angularImports imports = buildAngularImports(kinds, root, ctx, aliases);
  SymbolIndex symbols;
  for (size_t i = 0; i < facts.size(); ++i) {
    // Positions are stored rather than copies so that the class loop can edit the facts. If two
    // symbols share a name, the later one is kept.
    if (facts[i].kind.view() == "symbol") symbols.insert_or_assign(facts[i].name.str(), i);
  }
  NameSet local_names;
  for (const auto& [name, pos] : symbols) local_names.emplace(lastSegment(name));
  const bool test = facts::IsTestPath(ctx.file);

  for (TSNode cls : angularClassNodes(kinds, root)) {
    const std::string class_name = tsutil::Text(firstChildOfKind(kinds, cls, "type_identifier"), ctx.source);
    if (class_name.empty()) continue;
    // Class AppComponent in src/app is looked up as "src/app.AppComponent". Without a symbol fact
    // there is nothing to annotate, so the class is skipped.
    auto sym = symbols.find(ctx.dir + "." + class_name);
    if (sym == symbols.end()) continue;
    std::optional<angularRoleMatch> role = angularRole(kinds, cls, ctx.source);
    if (!role) continue;
    // This reference and the positions in symbols rely on facts keeping its size during the loop;
    // new facts must not be added here.
    facts::Fact& symbol = facts[sym->second];
    symbol.SetProp("framework", "angular");
    symbol.SetProp("web_component", role->role);
    if (role->role == "ng_module") symbol.SetProp("framework_registered", true);
    if (auto inline_template = angularDecoratorProps(kinds, role->arguments, ctx, role->role, symbol)) {
      out.inline_templates.insert_or_assign(symbol.name.str(), std::move(*inline_template));
    }
    if (role->role == "ng_module" || role->role == "component" || role->role == "directive") {
      angularModuleMembers members = angularModuleEdges(kinds, role->arguments, ctx, imports.local, local_names);
      out.counts.merge(members.counts);
      for (const auto& [prop, value] : members.props) symbol.SetProp(prop, value);
      for (const facts::Relation& rel : members.relations) appendRelation(symbol, rel);
    }
    TSNode body = firstChildOfKind(kinds, cls, "class_body");
    // Test files contribute no HTTP routes, though their classes still get roles and edges.
    if (!test) angularHTTPRoutes(kinds, body, ctx, class_name, symbols, http);
    if (ts_node_is_null(body)) continue;
    angularEdges injected = angularInjects(kinds, body, ctx, imports.local, imports.external, local_names);
    out.counts.merge(injected.counts);
    for (const facts::Relation& rel : injected.relations) appendRelation(symbol, rel);
  }
  out.facts = std::move(facts);
  // The file and directory are always filled in, so they do not count as content; either constants
  // or pending entries are enough to keep the record.
  if (!http.constants.empty() || !http.pending.empty()) out.http = std::move(http);
  return out;
}

// An import through a re-exporting index can give "src/services.UserService" although the class is
// declared as "src/services/user.UserService". Such a target is redirected when exactly one symbol
// has that last segment and dropped otherwise. All facts must be present first, or valid targets
// would look undeclared.
angularCounts reconcileAngularEdges(FactVec& facts, const std::vector<std::string>& relation_kinds) {
  NameSet declared;
  std::map<std::string, std::vector<std::string>, std::less<>> by_last;
  for (const facts::Fact& f : facts) {
    if (f.kind.view() != "symbol") continue;
    declared.insert(f.name.str());
    // One entry is added per fact, whatever its framework, so a last segment is unique only when a
    // single symbol fact ends in it.
    by_last[std::string(lastSegment(f.name.view()))].push_back(f.name.str());
  }
  auto reconciled = [&](std::string_view kind) {
    for (const std::string& k : relation_kinds) {
      if (k == kind) return true;
    }
    return false;
  };
  angularCounts counts;
  for (facts::Fact& f : facts) {
    if (f.PropString("framework").view() != "angular" || f.Rels().empty()) continue;
    bool changed = false;
    facts::RelationList rebuilt;
    rebuilt.reserve(f.Rels().size());
    for (const facts::Relation& rel : f.Rels()) {
      if (!reconciled(rel.kind.view()) || declared.contains(rel.target.view())) {
        rebuilt.push_back(rel);
        continue;
      }
      changed = true;
      auto it = by_last.find(lastSegment(rel.target.view()));
      if (it != by_last.end() && it->second.size() == 1) {
        rebuilt.push_back({rel.kind, it->second.front()});
        continue;
      }
      // The counts are a correction, not a total: the edge was counted as resolved when it was
      // made, so dropping two edges lowers resolved by two and raises the unresolved reasons by
      // two. A redirected edge stays resolved and changes nothing.
      --counts.resolved;
      ++counts.unresolved[it == by_last.end() ? "undeclared_target" : "ambiguous_target"];
    }
    // Replaced only after the loop, which is still reading the old list.
    if (changed) f.relations.mut() = std::move(rebuilt);
  }
  return counts;
}

// Gives a lazily loaded route its handler by finding the component declared in the file the route
// names. It reads the properties set by angularEnrich, so every file must have been enriched
// before it runs.
angularCounts resolveAngularLazyComponents(FactVec& facts) {
  std::map<std::string, std::vector<std::string>, std::less<>> components_by_file;
  for (const facts::Fact& f : facts) {
    if (f.kind.view() == "symbol" && f.PropString("framework").view() == "angular" &&
        f.PropString("web_component").view() == "component") {
      components_by_file[f.file.str()].push_back(f.name.str());
    }
  }
  angularCounts counts;
  for (facts::Fact& f : facts) {
    if (f.kind.view() != "route") continue;
    const std::string file = f.PropString("angular_lazy_component_file").str();
    if (file.empty()) continue;
    // Removed before the lookup so that this working property disappears whether or not the route
    // resolves; file is a copy and stays usable.
    f.DelProp("angular_lazy_component_file");
    auto it = components_by_file.find(file);
    // A file with no component and one with several are counted alike, since neither identifies a
    // single handler.
    if (it == components_by_file.end() || it->second.size() != 1) {
      ++counts.unresolved["ambiguous_lazy_component"];
      continue;
    }
    const std::string& handler = it->second.front();
    f.SetProp("handler", handler);
    if (!f.HasRelation("handled_by", handler)) f.AddRelation("handled_by", handler);
    ++counts.resolved;
  }
  return counts;
}

}  // namespace tarvo::tsextractor
