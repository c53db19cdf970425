// Reading one script file's Angular router configuration into its record:
// imports first, then one pre-order walk that picks up NgModule classes,
// router calls, path-constant enums and objects, and route arrays.
#include "internal/extractors/tsextractor/angularroutes.h"

#include <algorithm>

#include "internal/extractors/tsextractor/angular.h"
#include "internal/extractors/tsextractor/decorators.h"
#include "internal/extractors/tsextractor/hooks.h"
#include "internal/extractors/tsextractor/imports.h"
#include "internal/extractors/tsextractor/service_nodes.h"
#include "internal/extractors/tsextractor/walk.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::tsextractor {
namespace {

using svcnodes::fieldOf;
using svcnodes::isKind;
using svcnodes::trimChars;

// Stripped from import specifiers and from enum and object keys. Values that may also be template
// literals use the set with the backtick.
constexpr std::string_view kRouteQuotes = "\"'";
constexpr std::string_view kRouteAllQuotes = "\"'`";

// Used when ctx.ts_files is null. The static object lets callers bind a reference that stays valid
// after the call.
const NameSet& noScriptFiles() {
  static const NameSet empty;
  return empty;
}

// Accepts a template string whether or not it holds a placeholder, so readEntry, stringMembers and
// angularLazyTarget look for "${" in the text themselves.
bool isRouteStringNode(const tsutil::KindTable& kinds, TSNode node) {
  return isKind(kinds, node, "string") || isKind(kinds, node, "template_string");
}

// The object a node is when it can stand as a route: an object literal, or
// a call given exactly one object literal (a route helper), that has a
// "path" property. A null node otherwise.
TSNode routeObjectOf(const tsutil::KindTable& kinds, TSNode node, std::string_view src) {
  TSNode object{};
  if (isKind(kinds, node, "object")) {
    object = node;
  } else if (isKind(kinds, node, "call_expression")) {
    // Other arguments do not matter: route({ path: 'a' }, extra) yields the object, while two
    // object literals leave no way to tell which one is the route.
    int objects = 0;
    svcnodes::forEachChild(fieldOf(node, "arguments"), [&](TSNode arg) {
      if (isKind(kinds, arg, "object")) {
        ++objects;
        object = arg;
      }
      return true;
    });
    if (objects != 1) return TSNode{};
  }
  // The first test also covers nodes of other kinds, for which object is still null. An object
  // such as { redirectTo: 'x' } has no path property and is therefore no route.
  if (ts_node_is_null(object) || ts_node_is_null(objectPropValue(kinds, object, src, "path"))) return TSNode{};
  return object;
}

// One route object is enough, so [...spread, { path: 'a' }] qualifies, while [1, 2] and an array
// of spreads alone do not.
bool looksLikeRouteArray(const tsutil::KindTable& kinds, TSNode array, std::string_view src) {
  bool found = false;
  svcnodes::forEachChild(array, [&](TSNode child) {
    // Assigned anew for each child; ending the scan at the first hit keeps a later spread or
    // identifier from setting it back to false.
    found = !ts_node_is_null(routeObjectOf(kinds, child, src));
    return !found;
  });
  return found;
}

// An array or object a name denotes: in another file when it is imported,
// else in this file.
angularRouteRef routeNameRef(const angularRouterFile& record, std::string_view name) {
  // An imported name maps to the name its file exports: after import { b as c } from './lib', c
  // gives lib's file and b. A default import gives "#default", the key collectAngularRouterFile
  // uses for a default export. Names from packages or unresolved paths are not in the map and fall
  // through to this file.
  if (auto imp = record.imports.find(name); imp != record.imports.end()) {
    return angularRouteRef{imp->second.file, imp->second.exportName};
  }
  return angularRouteRef{record.relFile, std::string(name)};
}

// The per-file walk: the record being filled and what the walk needs of it.
struct angularRouterCollector {
  const tsutil::KindTable& kinds;
  const tsFileContext& ctx;
  const AliasTable* aliases;
  angularRouterFile& record;
  // Numbers the "#inline<n>" keys. Since "#" cannot occur in a variable name, such a key cannot
  // equal the name of a declared array.
  int inline_arrays = 0;

  std::string_view src() const { return ctx.source; }

  // One entry per route object directly in the array, in order. Inline
  // `children` arrays are read from a work list rather than by recursion,
  // so a deeply nested configuration cannot exhaust the stack.
  angularEntryList entries(TSNode array) {
    angularEntryList top;
    struct pending {
      TSNode array;
      int64_t owner;  // the entry whose children these are, -1 for top
    };
    // Last in, first out: [{a, children: [c]}, {b, children: [d]}] is stored as a=0, b=1, d=2,
    // c=3. The lists of positions still keep source order, because one array is read in a single
    // pass.
    std::vector<pending> work{{array, -1}};
    while (!work.empty()) {
      // Copied, not referenced: readEntry pushes to work while this array is being read, which may
      // reallocate it.
      const pending p = work.back();
      work.pop_back();
      svcnodes::forEachChild(p.array, [&](TSNode child) {
        TSNode object = routeObjectOf(kinds, child, src());
        if (ts_node_is_null(object)) return true;
        // Taken before the push because readEntry queues the children under this number. It is
        // right only as long as readEntry itself adds nothing to record.entries.
        const auto index = static_cast<uint32_t>(record.entries.size());
        record.entries.push_back(readEntry(object, work, index));
        if (p.owner < 0) {
          top.push_back(index);
        } else {
          // The owner was stored before its children were popped from work, so this position
          // exists. It is looked up by number because pushes may move the entries in memory.
          record.entries[static_cast<size_t>(p.owner)].children.push_back(index);
        }
        return true;
      });
    }
    return top;
  }

  // The fields of one route object; an inline children array is queued.
  template <class Work>
  angularRouteEntry readEntry(TSNode object, Work& work, uint32_t index) {
    angularRouteEntry e;
    e.line = svcnodes::lineOf(object);
    TSNode path = objectPropValue(kinds, object, src(), "path");
    // A string or template keeps its text even when flagged: `x/${id}` stays x/${id} with
    // nonLiteralPath set. For Qualifier.Member, path stays empty and pathRef holds the two names
    // for a later lookup. Other expressions, such as a call or a.b.c, are just flagged.
    if (isRouteStringNode(kinds, path)) {
      const std::string_view text = tsutil::TextView(path, src());
      e.path = std::string(trimChars(text, kRouteAllQuotes));
      e.nonLiteralPath = text.find("${") != std::string_view::npos;
    } else if (TSNode obj = fieldOf(path, "object"), prop = fieldOf(path, "property");
               isKind(kinds, path, "member_expression") && isKind(kinds, obj, "identifier") && !ts_node_is_null(prop)) {
      e.pathRef = angularConstRef{tsutil::Text(obj, src()), tsutil::Text(prop, src())};
    } else {
      e.nonLiteralPath = true;
    }
    // Taken under its local name; the import behind it is not looked up here.
    if (TSNode component = objectPropValue(kinds, object, src(), "component"); isKind(kinds, component, "identifier")) {
      e.component = tsutil::Text(component, src());
    }
    if (TSNode loader = objectPropValue(kinds, object, src(), "loadComponent"); !ts_node_is_null(loader)) {
      e.lazyComponent = angularLazyTarget(kinds, loader, ctx, aliases);
    }
    if (TSNode loader = objectPropValue(kinds, object, src(), "loadChildren"); !ts_node_is_null(loader)) {
      // Set before the target is resolved, so a loader that gives nothing, such as the string
      // './admin/admin.module#AdminModule', still differs from a route without a loader.
      e.declaresLazy = true;
      e.lazyChildren = angularLazyTarget(kinds, loader, ctx, aliases);
    }
    // Guards come out in the order of this list, not of the source: canMatch: [M], canActivate:
    // [A] gives A, M. Inline functions add nothing, nor does a value that is not an array literal;
    // a guard named twice is kept twice.
    for (std::string_view prop : {"canActivate", "canActivateChild", "canDeactivate", "canMatch", "canLoad"}) {
      TSNode guards = objectPropValue(kinds, object, src(), prop);
      if (!isKind(kinds, guards, "array")) continue;
      svcnodes::forEachChild(guards, [&](TSNode g) {
        if (isKind(kinds, g, "identifier")) e.guards.push_back(tsutil::Text(g, src()));
        return true;
      });
    }
    // An inline array is queued under this entry's position for entries to read. A name becomes a
    // reference that is not checked here, since its array may be declared further down or in
    // another file.
    TSNode children = objectPropValue(kinds, object, src(), "children");
    if (isKind(kinds, children, "array")) {
      work.push_back({children, static_cast<int64_t>(index)});
    } else if (isKind(kinds, children, "identifier")) {
      e.childrenRef = routeNameRef(record, tsutil::TextView(children, src()));
    }
    return e;
  }

  // The class an @NgModule decorator decorates: the first class among the
  // children of the decorator's parent that has a type name.
  void ngModule(TSNode decorator) {
    // Set before the class is searched, so the file gets a record even when no class name is
    // found.
    record.isModule = true;
    svcnodes::forEachChild(ts_node_parent(decorator), [&](TSNode child) {
      const std::string_view kind = kinds.Of(child);
      if (kind != "class" && kind != "class_declaration" && kind != "abstract_class_declaration") return true;
      TSNode name = findChildByKind(kinds, child, "type_identifier");
      if (ts_node_is_null(name)) return true;
      record.modules.push_back(tsutil::Text(name, src()));
      return false;
    });
  }

  void routerCall(TSNode call) {
    // Qualified calls match by suffix, so ng.RouterModule.forRoot counts too. Bare names must
    // match in full, which leaves out other.forRoot.
    const std::string_view fn = tsutil::TextView(fieldOf(call, "function"), src());
    const bool for_root = fn.ends_with("RouterModule.forRoot") || fn == "forRoot" || fn == "provideRouter";
    const bool for_child = fn.ends_with("RouterModule.forChild") || fn == "forChild";
    if (!for_root && !for_child) return;
    TSNode arg{};
    // The first array or identifier argument is the configuration. A call such as
    // forRoot(buildRoutes()) has neither and leaves no trace in the record.
    svcnodes::forEachChild(fieldOf(call, "arguments"), [&](TSNode child) {
      if (!isKind(kinds, child, "array") && !isKind(kinds, child, "identifier")) return true;
      arg = child;
      return false;
    });
    if (ts_node_is_null(arg)) return;
    angularRouteRef ref;
    if (isKind(kinds, arg, "array")) {
      // The number counts inline arrays, not calls: forRoot([..]), forChild(local), forRoot([..])
      // gives #inline1 and #inline2. looksLikeRouteArray is not asked here, so an array of spreads
      // alone is stored with an empty list.
      ref = angularRouteRef{record.relFile, "#inline" + std::to_string(++inline_arrays)};
      record.arrays.insert_or_assign(ref.name, entries(arg));
    } else {
      ref = routeNameRef(record, tsutil::TextView(arg, src()));
    }
    // A root keeps its file and may point elsewhere; forChild holds bare names, so an imported
    // array has no place in it.
    if (for_root) {
      record.roots.push_back(std::move(ref));
    } else if (ref.file == record.relFile) {
      record.forChild.push_back(std::move(ref.name));
    }
  }

  // Keeps string members: enum P { Home = 'home', Count = 2, Plain } gives Home with home. An enum
  // left with no member is not stored, so it cannot by itself cause a record for the file.
  void enumConstants(TSNode decl) {
    TSNode name = findChildByKind(kinds, decl, "identifier");
    if (ts_node_is_null(name)) return;
    std::map<std::string, std::string, std::less<>> members;
    svcnodes::forEachChild(findChildByKind(kinds, decl, "enum_body"), [&](TSNode member) {
      if (!isKind(kinds, member, "enum_assignment")) return true;
      TSNode key = fieldOf(member, "name");
      TSNode value = fieldOf(member, "value");
      if (ts_node_is_null(key) || !isRouteStringNode(kinds, value)) return true;
      members.insert_or_assign(std::string(trimChars(tsutil::TextView(key, src()), kRouteQuotes)),
                               std::string(trimChars(tsutil::TextView(value, src()), kRouteAllQuotes)));
      return true;
    });
    if (!members.empty()) record.constants.insert_or_assign(tsutil::Text(name, src()), std::move(members));
  }

  // The string members of a `const` object: values with a placeholder are
  // left out.
  std::map<std::string, std::string, std::less<>> stringMembers(TSNode object) {
    std::map<std::string, std::string, std::less<>> members;
    svcnodes::forEachChild(object, [&](TSNode pair) {
      // Spreads, shorthand properties and methods are not pairs and are passed over. A repeated
      // key keeps the last value that passes the checks below.
      if (!isKind(kinds, pair, "pair")) return true;
      TSNode key = fieldOf(pair, "key");
      TSNode value = fieldOf(pair, "value");
      if (ts_node_is_null(key) || !isRouteStringNode(kinds, value)) return true;
      const std::string_view text = trimChars(tsutil::TextView(value, src()), kRouteAllQuotes);
      if (text.find("${") != std::string_view::npos) return true;
      members.insert_or_assign(std::string(trimChars(tsutil::TextView(key, src()), kRouteQuotes)), std::string(text));
      return true;
    });
    return members;
  }
};

// The object a value is, seen through at most four nodes of `as`,
// `satisfies` and parentheses.
TSNode angularConstObject(const tsutil::KindTable& kinds, TSNode node) {
  static constexpr std::string_view kWrappers[] = {"as_expression", "satisfies_expression", "parenthesized_expression"};
  auto wrapper = [&](TSNode n) {
    return std::find(std::begin(kWrappers), std::end(kWrappers), kinds.Of(n)) != std::end(kWrappers) &&
           ts_node_is_named(n);
  };
  // The object itself uses up one of the four passes: ({..}) as const is as, parentheses, object,
  // found on the third. Behind four wrappers it would be the fifth node and is not reached.
  for (int examined = 0; examined < 4; ++examined) {
    if (isKind(kinds, node, "object")) return node;
    if (!wrapper(node)) return TSNode{};
    TSNode next{};
    svcnodes::forEachChild(node, [&](TSNode child) {
      if (isKind(kinds, child, "object") || wrapper(child)) next = child;
      return true;
    });
    node = next;
  }
  return TSNode{};
}

}  // namespace

TSNode angularArrayValue(const tsutil::KindTable& kinds, TSNode node) {
  auto wrapper = [&](TSNode n) {
    return isKind(kinds, n, "as_expression") || isKind(kinds, n, "satisfies_expression") ||
           isKind(kinds, n, "parenthesized_expression");
  };
  // Three pairs of parentheses still lead to the array on the fourth pass; a fourth pair does not.
  // An export statement, accepted on the first pass alone, uses up a pass too and leaves room for
  // two wrappers.
  for (int examined = 0; examined < 4; ++examined) {
    if (isKind(kinds, node, "array")) return node;
    if (!wrapper(node) && !(examined == 0 && isKind(kinds, node, "export_statement"))) return TSNode{};
    TSNode next{};
    svcnodes::forEachChild(node, [&](TSNode child) {
      if (isKind(kinds, child, "array") || wrapper(child)) next = child;
      return true;
    });
    node = next;
  }
  return TSNode{};
}

void collectAngularImportFiles(const tsutil::KindTable& kinds, TSNode root, const tsFileContext& ctx,
                               const AliasTable* aliases, angularRouterFile& record) {
  const NameSet& files = ctx.ts_files ? *ctx.ts_files : noScriptFiles();
  svcnodes::forEachChild(root, [&](TSNode stmt) {
    if (!isKind(kinds, stmt, "import_statement")) return true;
    TSNode spec = svcnodes::firstChildOfKind(kinds, stmt, "string");
    if (ts_node_is_null(spec)) return true;
    const ResolvedImport resolved =
        resolveImportPath(trimChars(tsutil::TextView(spec, ctx.source), kRouteQuotes), ctx.dir, aliases);
    // Packages add neither a file nor names, and the same goes for paths that match no known
    // script file.
    if (resolved.external) return true;
    const std::optional<ModuleFile> module = resolveModuleFile(resolved.path, files);
    if (!module) return true;
    const std::string& file = module->file;
    // Done before the clause is read, so import './side' and import * as ns are listed as files
    // although they put no name in imports. A file imported twice keeps its first position.
    if (std::find(record.importedFiles.begin(), record.importedFiles.end(), file) == record.importedFiles.end()) {
      record.importedFiles.push_back(file);
    }
    TSNode clause = svcnodes::firstChildOfKind(kinds, stmt, "import_clause");
    svcnodes::forEachChild(clause, [&](TSNode part) {
      if (isKind(kinds, part, "identifier")) {
        record.imports.insert_or_assign(tsutil::Text(part, ctx.source), angularLazyRef{file, "#default"});
      } else if (isKind(kinds, part, "named_imports")) {
        svcnodes::forEachChild(part, [&](TSNode specifier) {
          TSNode name = fieldOf(specifier, "name");
          if (!isKind(kinds, specifier, "import_specifier") || ts_node_is_null(name)) return true;
          TSNode alias = fieldOf(specifier, "alias");
          // The key is the name this file uses, the value the name the other file exports: b as c
          // is stored under c with b.
          const std::string local = tsutil::Text(ts_node_is_null(alias) ? name : alias, ctx.source);
          record.imports.insert_or_assign(local, angularLazyRef{file, tsutil::Text(name, ctx.source)});
          return true;
        });
      }
      return true;
    });
    return true;
  });
}

std::optional<angularLazyRef> angularLazyTarget(const tsutil::KindTable& kinds, TSNode loader, const tsFileContext& ctx,
                                                const AliasTable* aliases) {
  std::optional<std::string> specifier;
  std::string export_name;
  // Later matches overwrite earlier ones. In () => import('./a').then(m => m.X), the .then member
  // has a call as its object and is passed over, the import call sets ./a, and m.X sets X. Without
  // .then the name stays empty.
  svcnodes::walkPreorder(loader, [&](TSNode node) {
    if (isKind(kinds, node, "call_expression")) {
      if (tsutil::TextView(fieldOf(node, "function"), ctx.source) == "import") {
        svcnodes::forEachChild(fieldOf(node, "arguments"), [&](TSNode arg) {
          if (isRouteStringNode(kinds, arg)) {
            specifier = std::string(trimChars(tsutil::TextView(arg, ctx.source), kRouteAllQuotes));
          }
          return true;
        });
      }
    } else if (isKind(kinds, node, "member_expression")) {
      TSNode prop = fieldOf(node, "property");
      if (!ts_node_is_null(prop) && isKind(kinds, fieldOf(node, "object"), "identifier")) {
        export_name = tsutil::Text(prop, ctx.source);
      }
    }
    return true;
  });
  // A string loader has no import call and ends here, as does a specifier with a placeholder,
  // whose file the source does not tell.
  if (!specifier || specifier->find("${") != std::string::npos) return std::nullopt;
  const ResolvedImport resolved = resolveImportPath(*specifier, ctx.dir, aliases);
  if (resolved.external) return std::nullopt;
  const std::optional<ModuleFile> module =
      resolveModuleFile(resolved.path, ctx.ts_files ? *ctx.ts_files : noScriptFiles());
  if (!module) return std::nullopt;
  return angularLazyRef{module->file, std::move(export_name)};
}

std::optional<angularRouterFile> collectAngularRouterFile(const tsutil::KindTable& kinds, TSNode root,
                                                          const tsFileContext& ctx, const AliasTable* aliases) {
  angularRouterFile record;
  record.relFile = ctx.file;
  record.dir = ctx.dir;
  // Must run before the walk: routeNameRef consults record.imports while routes are read, and a
  // name not yet in the map would be taken for one of this file.
  collectAngularImportFiles(kinds, root, ctx, aliases, record);
  angularRouterCollector c{kinds, ctx, aliases, record};
  // The r of export default r, resolved after the walk because r may be declared below the export.
  std::optional<std::string> default_name;
  const std::string_view src = ctx.source;

  svcnodes::walkPreorder(root, [&](TSNode node) {
    if (!ts_node_is_named(node)) return true;
    const std::string_view kind = kinds.Of(node);
    if (kind == "decorator") {
      if (decoratorNameArgs(kinds, node, src).name == "NgModule") c.ngModule(node);
    } else if (kind == "call_expression") {
      c.routerCall(node);
    } else if (kind == "enum_declaration") {
      c.enumConstants(node);
    } else if (kind == "export_statement") {
      bool has_default = false;
      TSNode ident{};
      svcnodes::forEachChild(node, [&](TSNode child) {
        if (!ts_node_is_named(child) && kinds.Of(child) == "default") has_default = true;
        if (ts_node_is_null(ident) && isKind(kinds, child, "identifier")) ident = child;
        return true;
      });
      if (has_default) {
        TSNode array = angularArrayValue(kinds, node);
        if (!ts_node_is_null(array) && looksLikeRouteArray(kinds, array, src)) {
          record.arrays.insert_or_assign("#default", c.entries(array));
        } else if (!ts_node_is_null(ident)) {
          default_name = tsutil::Text(ident, src);
        }
      }
    } else if (kind == "variable_declarator") {
      TSNode name = fieldOf(node, "name");
      if (!ts_node_is_null(name)) {
        TSNode value = fieldOf(node, "value");
        TSNode array = angularArrayValue(kinds, value);
        // An array without a route object falls through to the object test and fails there too, so
        // const n = [1, 2] leaves nothing. When a name is declared again, in a nested scope for
        // instance, the later array replaces the earlier one.
        if (!ts_node_is_null(array) && looksLikeRouteArray(kinds, array, src)) {
          record.arrays.insert_or_assign(tsutil::Text(name, src), c.entries(array));
        } else if (TSNode object = angularConstObject(kinds, value); !ts_node_is_null(object)) {
          auto members = c.stringMembers(object);
          if (!members.empty()) record.constants.insert_or_assign(tsutil::Text(name, src), std::move(members));
        }
      }
    }
    return true;
  });

  if (default_name) {
    if (auto named = record.arrays.find(*default_name); named != record.arrays.end()) {
      // Copies positions, not entries, so "#default" and the declared name share the same route
      // entries.
      angularEntryList entries = named->second;
      record.arrays.insert_or_assign("#default", std::move(entries));
    }
  }
  // Imports or forChild names alone do not make a record.
  if (record.arrays.empty() && record.roots.empty() && record.constants.empty() && !record.isModule) {
    return std::nullopt;
  }
  return record;
}

}  // namespace tarvo::tsextractor
