// Function values and package-level references to package functions.
//
// A package function passed as a handler, stored in a struct literal or
// named in a package variable's initialiser runs without a call expression
// where it is written, so the body pass never sees it. These searches find
// such bare identifiers. Binding is by text over the whole searched subtree,
// without scopes: a name declared or assigned anywhere in it hides every
// occurrence of that name.
#include <tuple>

#include "internal/extractors/goextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::goextractor {
namespace {

// A node's identity: its span and its symbol.
using fvNodeId = std::tuple<uint32_t, uint32_t, TSSymbol>;

fvNodeId fvId(TSNode n) { return {ts_node_start_byte(n), ts_node_end_byte(n), ts_node_symbol(n)}; }

// The kinds the search looks at, by symbol: the walk asks about every node
// of every body.
struct fvKinds {
  tsutil::KindSet identifier = goKinds().Set({"identifier", "field_identifier", "type_identifier",
                                              "package_identifier"});
  tsutil::KindSet call = goKinds().Set({"call_expression"});
  tsutil::KindSet selector = goKinds().Set({"selector_expression"});
  tsutil::KindSet qualifiedType = goKinds().Set({"qualified_type"});
  tsutil::KindSet keyedElement = goKinds().Set({"keyed_element"});
  // Declarations whose "name" children declare names: value specifications
  // and the fields of field lists (parameters, results, struct fields,
  // interface methods, type parameters).
  tsutil::KindSet declaresNames =
      goKinds().Set({"var_spec", "const_spec", "parameter_declaration", "variadic_parameter_declaration",
                     "field_declaration", "method_elem", "type_parameter_declaration"});
  tsutil::KindSet assigns = goKinds().Set({"assignment_statement", "short_var_declaration", "receive_statement"});
  tsutil::KindSet typeSwitch = goKinds().Set({"type_switch_statement"});
};

const fvKinds& fvK() {
  static const fvKinds k;
  return k;
}

// Both sets are asked only about candidates, whose names are package
// functions: only such names are entered.
struct fvSearch {
  const StringSet& funcs;
  std::set<fvNodeId> excluded{};
  StringSet bound{};

  void exclude(TSNode n, std::string_view src) {
    if (funcs.count(goText(n, src))) excluded.insert(fvId(n));
  }
  void declare(TSNode name, std::string_view src) {
    std::string_view text = goText(name, src);
    if (!funcs.count(text)) return;
    excluded.insert(fvId(name));
    bound.insert(std::string(text));
  }
  // The identifiers of an assignment's left-hand side.
  void assignList(TSNode list, std::string_view src) {
    for (TSNode e : goNamedChildren(list)) {
      if (goKind(e) == "identifier") declare(e, src);
    }
  }
  // The names the signature of a function declares; its body is searched
  // alone, so they are bound here for it.
  void signature(TSNode func, std::string_view src) {
    for (const char* field : {"receiver", "type_parameters", "parameters", "result"}) {
      TSNode list = goField(func, field);
      std::string_view k = goKind(list);
      if (k != "parameter_list" && k != "type_parameter_list") continue;
      for (TSNode param : goNamedChildren(list)) {
        for (TSNode name : goFieldChildren(param, "name")) declare(name, src);
      }
    }
  }
};

}  // namespace

StringList packageFuncRefs(TSNode node, bool skipDirectCalls, const resolveCtx& ctx) {
  StringList out;
  if (ts_node_is_null(node) || ctx.pkgFuncs == nullptr || ctx.pkgFuncs->empty()) return out;
  const std::string_view src = ctx.src;
  // Only identifiers named like a package function are candidates: a node
  // whose text holds no such name gives none.
  if (ctx.pkgFuncNames != nullptr && !ctx.pkgFuncNames->MayName(node, src)) return out;
  fvSearch search{*ctx.pkgFuncs};

  // A function body is searched on its own: the function's parameters and
  // results hide package functions as a literal's parameters do.
  TSNode parent = ts_node_parent(node);
  std::string_view pk = goKind(parent);
  if ((pk == "function_declaration" || pk == "method_declaration" || pk == "func_literal") &&
      ts_node_eq(goField(parent, "body"), node)) {
    search.signature(parent, src);
  }

  // One pre-order walk collects exclusions, bindings and the candidate
  // identifiers (in source order); the candidates are judged afterwards,
  // since a binding may come after a use.
  std::vector<TSNode> candidates;
  const fvKinds& K = fvK();
  tsutil::Preorder(node, [&](TSNode n) {
    const TSSymbol k = ts_node_symbol(n);
    if (K.identifier.Has(k)) {
      if (ctx.pkgFuncs->count(goText(n, src))) candidates.push_back(n);
    } else if (K.call.Has(k)) {
      TSNode callee = goField(n, "function");
      if (skipDirectCalls && goKind(callee) == "identifier") search.exclude(callee, src);
    } else if (K.selector.Has(k)) {
      TSNode sel = goField(n, "field");
      if (!ts_node_is_null(sel)) search.exclude(sel, src);
    } else if (K.qualifiedType.Has(k)) {
      TSNode sel = goField(n, "name");
      if (!ts_node_is_null(sel)) search.exclude(sel, src);
    } else if (K.keyedElement.Has(k)) {
      std::vector<TSNode> key = goNamedChildren(goField(n, "key"));
      if (key.size() == 1 && K.identifier.Has(key[0])) search.exclude(key[0], src);
    } else if (K.declaresNames.Has(k)) {
      for (TSNode name : goFieldChildren(n, "name")) search.declare(name, src);
    } else if (K.assigns.Has(k)) {
      search.assignList(goField(n, "left"), src);
    } else if (K.typeSwitch.Has(k)) {
      search.assignList(goField(n, "alias"), src);
    }
    return tsutil::Visit::kDescend;
  });

  StringSet found;
  for (TSNode id : candidates) {
    const std::string_view text = goText(id, src);
    if (search.excluded.count(fvId(id)) || search.bound.count(text)) continue;
    std::string target = ctx.pkgDir + "." + std::string(text);
    if (found.insert(target).second) out.push_back(std::move(target));
  }
  return out;
}

StringList packageLevelRefs(const goFile& file, const resolveCtx& ctx) {
  StringList out;
  StringSet found;
  for (TSNode decl : goNamedChildren(file.root())) {
    std::string_view dk = goKind(decl);
    if (dk != "var_declaration" && dk != "const_declaration") continue;
    std::vector<TSNode> specs;
    for (TSNode spec : goNamedChildren(decl)) {
      if (goKind(spec) == "var_spec_list") {
        for (TSNode inner : goNamedChildren(spec)) specs.push_back(inner);
      } else {
        specs.push_back(spec);
      }
    }
    for (TSNode spec : specs) {
      std::string_view sk = goKind(spec);
      if (sk != "var_spec" && sk != "const_spec") continue;
      for (TSNode value : goNamedChildren(goField(spec, "value"))) {
        for (std::string& target : packageFuncRefs(value, false, ctx)) {
          if (found.insert(target).second) out.push_back(std::move(target));
        }
      }
    }
  }
  return out;
}

StringList packageLevelInitRefs(const parsedPkg& pkg, std::string_view pkgDir, std::string_view modulePath,
                                const StringMap& pkgNames, const StringSet& pkgFuncs,
                                const goNameFilter* pkgFuncNames) {
  StringList out;
  StringSet found;
  for (const std::string& rel : pkg.relFiles) {
    auto it = pkg.fileMap.find(rel);
    if (it == pkg.fileMap.end() || it->second == nullptr) continue;
    const goFile& file = *it->second;
    StringMap scratch;
    const StringMap& imports = goImportsOf(file, modulePath, pkgNames, scratch);
    resolveCtx ctx;
    ctx.pkgDir = std::string(pkgDir);
    ctx.modulePath = std::string(modulePath);
    ctx.imports = &imports;
    ctx.pkgFuncs = &pkgFuncs;
    ctx.pkgFuncNames = pkgFuncNames;
    ctx.src = file.src;
    for (std::string& target : packageLevelRefs(file, ctx)) {
      if (found.insert(target).second) out.push_back(std::move(target));
    }
  }
  return out;
}

}  // namespace tarvo::goextractor
