// Declarations and symbols: the per-file pass. One file gives its
// dependency facts, then one symbol per function, method, type, interface
// method and exported value in source order, then what the route, client,
// storage and messaging passes find in it.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/unicode_case.h"
#include "internal/base/utf8.h"
#include "internal/base/value.h"
#include "internal/extractors/goextractor/services.h"
#include "internal/extractors/goextractor/walker.h"
#include "internal/extractors/tsutil/childindex.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::goextractor {
namespace {

// The named children of node of one kind, in source order.
std::vector<TSNode> declsChildrenOfKind(TSNode node, std::string_view kind) {
  std::vector<TSNode> out;
  // A null node gives an empty list, so an absent field can be passed straight in, as
  // extractTypeSpec does with the type parameters of a type that has none.
  if (ts_node_is_null(node)) return out;
  for (TSNode c : goNamedChildren(node)) {
    if (goKind(c) == kind) out.push_back(c);
  }
  return out;
}

// Whether a Go name is exported: its first rune is an upper-case letter.
bool declsExported(std::string_view name) {
  // The empty name is turned away before its first rune is decoded. The test is on a rune and not
  // a byte, so Ñame counts as exported, while the blank name _ does not.
  if (name.empty()) return false;
  return base::IsUpperRune(base::decode_rune(name).rune);
}

// What an import path names: the module's own packages by directory.
std::string declsImportTarget(std::string_view path, std::string_view modulePath) {
  // With no module path there is nothing to tell the module's own packages by, so the path stays
  // as written.
  if (modulePath.empty()) return std::string(path);
  if (path == modulePath) return ".";
  // The length is tested first, which keeps the index of the slash in range. The slash test keeps
  // example.com/mx out of module example.com/m, while example.com/m/store becomes store. A path
  // that ends right after the slash has no directory left and is returned whole below.
  if (path.size() > modulePath.size() + 1 && path.substr(0, modulePath.size()) == modulePath &&
      path[modulePath.size()] == '/') {
    return std::string(path.substr(modulePath.size() + 1));
  }
  return std::string(path);
}

// Sets what all symbols share and adds no relation. Callers add declares themselves, and
// extractValueSpec adds none, so constants and variables carry no relations.
facts::Fact declsSymbol(std::string name, std::string_view rel, int line, std::string_view symbolKind,
                        bool exported) {
  facts::Fact f;
  f.kind = "symbol";
  f.name = name;
  f.file = rel;
  f.line = line;
  f.SetProp("symbol_kind", symbolKind);
  f.SetProp("exported", exported);
  f.SetProp("language", "go");
  return f;
}

facts::Fact declsDependency(const goPosTable& pos, TSNode spec, const goFile& file, std::string_view rel,
                            std::string_view pkgDir, std::string_view modulePath) {
  TSNode pathNode = goField(spec, "path");
  TSNode nameNode = goField(spec, "name");
  const std::string path(goImportPath(spec, file.src));
  facts::Fact f;
  f.kind = "dependency";
  // The name keeps the full path while the relation takes the shortened target. In package pkg of
  // module example.com/m, importing example.com/m/store gives the name "pkg ->
  // example.com/m/store" and the target "store".
  f.name = std::string(pkgDir) + " -> " + path;
  f.file = rel;
  // A renamed, blank or dot import is placed at its name, where the spec begins; others are placed
  // at the path.
  f.line = pos.LineOf(file, ts_node_is_null(nameNode) ? pathNode : nameNode);
  f.SetProp("language", "go");
  f.SetProp("source", classifyImport(path, modulePath));
  f.AddRelation("imports", declsImportTarget(path, modulePath));
  return f;
}

// The first parameter declaration of a receiver list; absent when the list
// is empty.
TSNode declsFirstField(TSNode list) {
  // A zeroed TSNode is what ts_node_is_null reports as null, so callers test the result with that
  // function.
  TSNode none{};
  if (ts_node_is_null(list)) return none;
  for (TSNode c : goNamedChildren(list)) {
    std::string_view k = goKind(c);
    // The kind is checked, rather than taking the first child, because a list can hold other named
    // nodes such as comments.
    if (k == "parameter_declaration" || k == "variadic_parameter_declaration") return c;
  }
  return none;
}

}  // namespace

// The result is a view into src and lives no longer than that text, so a caller that keeps it
// makes a copy, as declsDependency does.
std::string_view goImportPath(TSNode spec, std::string_view src) {
  std::string_view path = goText(goField(spec, "path"), src);
  while (!path.empty() && path.front() == '"') path.remove_prefix(1);
  while (!path.empty() && path.back() == '"') path.remove_suffix(1);
  return path;
}

// A single import holds its spec directly, while a bracketed group puts a list node in between.
// Both forms are flattened here into one list in source order.
std::vector<TSNode> goImportSpecs(TSNode root) {
  std::vector<TSNode> out;
  for (TSNode decl : declsChildrenOfKind(root, "import_declaration")) {
    for (TSNode c : goNamedChildren(decl)) {
      if (goKind(c) == "import_spec") {
        out.push_back(c);
      } else if (goKind(c) == "import_spec_list") {
        for (TSNode s : declsChildrenOfKind(c, "import_spec")) out.push_back(s);
      }
    }
  }
  return out;
}


namespace {

// The repository's types that package-level variables and constants are
// declared with (var config ExternalFilesConfig), resolved as struct fields'
// types are: the package uses them, so the file names them in a file_ref
// fact; none when no declaration names one.
std::optional<facts::Fact> packageValueTypeRefs(TSNode root, const goFile& file, std::string_view rel,
                                                std::string_view pkgDir, std::string_view modulePath,
                                                const StringMap& imports, const StringSet& pkgScope) {
  resolveCtx ctx;
  ctx.pkgDir = std::string(pkgDir);
  ctx.modulePath = std::string(modulePath);
  ctx.imports = &imports;
  ctx.src = file.src;
  StringList names;
  // The set drops repeats while names keeps the order of first use, so the relations come out in
  // source order.
  StringSet seen;
  for (TSNode decl : goNamedChildren(root)) {
    const std::string_view k = goKind(decl);
    if (k != "var_declaration" && k != "const_declaration") continue;
    // The walk goes down only as far as a spec and never into it. In var f = func() { var s Store
    // }, the inner declaration belongs to the function's body, and skipping the children keeps it
    // out of the package's own types.
    tsutil::Preorder(decl, [&](TSNode n) {
      const std::string_view kind = goKind(n);
      if (kind != "var_spec" && kind != "const_spec") return tsutil::Visit::kDescend;
      for (const std::string& written : namedTypesIn(goField(n, "type"), file.src, {})) {
        // A name without a dot must be declared in the package, which drops int and other
        // predeclared names. A name with a dot goes on to be resolved through the imports.
        if (written.find('.') == std::string::npos && !pkgScope.count(written)) continue;
        std::string qualified = resolveTypeName(written, ctx);
        // The insert runs only for internal types, and its result tells whether the name is new.
        // The set stores its own copy, so the string can be moved into names afterwards.
        if (isInternalTypeTarget(qualified, pkgDir) && seen.insert(qualified).second) {
          names.push_back(std::move(qualified));
        }
      }
      return tsutil::Visit::kSkipChildren;
    });
  }
  if (names.empty()) return std::nullopt;
  facts::Fact f;
  f.kind = "file_ref";
  f.name = rel;
  f.file = rel;
  f.SetProp("language", "go");
  for (const std::string& n : names) f.AddRelation("names", n);
  return f;
}

}  // namespace

// The order of the output is part of the result: dependencies, then declarations in source order,
// then the file_ref, then routes, HTTP clients, gRPC clients, storage and Kafka. Tests read facts
// by position, so a moved step changes what they see.
FactVec extractFile(const goPosTable& pos, const goFile& file, std::string_view rel, std::string_view pkgDir,
                    std::string_view modulePath, const goIndexes& idx, const goPkgValues& pkg) {
  FactVec out;
  const StringMap imports = buildFileImports(file, modulePath, &idx.pkgNames);
  TSNode root = file.root();
  for (TSNode spec : goImportSpecs(root)) out.push_back(declsDependency(pos, spec, file, rel, pkgDir, modulePath));

  for (TSNode decl : goNamedChildren(root)) {
    std::string_view k = goKind(decl);
    if (k == "function_declaration" || k == "method_declaration") {
      // A function is walked again by each of its readers (its local
      // types, metrics, function values, parameters): where no index of
      // the whole file holds it, the children and fields of its nodes are
      // read once for all of them, one function's at a time.
      std::span<const TSNode> held;
      const bool fileIndexed = tsutil::IndexedChildren(decl, held);
      // When the file's index already holds this declaration, a null node is passed and no second
      // index is put in force. The index is declared before the scope that refers to it, because
      // C++ destroys locals in reverse order and the scope must end first.
      const tsutil::ChildIndex children(fileIndexed ? TSNode{} : decl);
      std::optional<tsutil::ChildIndexScope> indexed;
      if (!fileIndexed) indexed.emplace(children);
      out.push_back(extractFunc(pos, decl, file, rel, pkgDir, modulePath, imports, idx, pkg));
    } else if (k == "type_declaration" || k == "const_declaration" || k == "var_declaration" ||
               k == "import_declaration") {
      // An import declaration also comes this way but yields nothing, as extractGenDecl has no
      // branch for it; its facts were added by the loop over the import specs.
      for (facts::Fact& f : extractGenDecl(pos, decl, file, rel, pkgDir, modulePath, imports, pkg.pkgScope)) {
        out.push_back(std::move(f));
      }
    }
  }
  if (auto refs = packageValueTypeRefs(root, file, rel, pkgDir, modulePath, imports, pkg.pkgScope)) {
    out.push_back(std::move(*refs));
  }

  // This holds only addresses, of idx, pkg and the local imports map, so it must not outlive this
  // call.
  const goHandlerValues handlerValues{&idx.funcKeys, &pkg.pkgMethods, &imports};
  for (facts::Fact& r : extractRoutes(pos, file, rel, pkgDir, idx.routePrefixes, &handlerValues)) {
    const base::Value* handler = r.Prop("handler");
    if (handler && handler->as_string()) {
      // The target is built as a string of its own before SetProp changes the props that handler
      // points into. An empty target leaves the prop out altogether.
      std::string target = handlerTarget(handler->as_string()->view(), pkgDir, imports);
      if (!target.empty()) r.SetProp("handler_target", target);
    }
    out.push_back(std::move(r));
  }
  for (facts::Fact& f : extractHTTPClientFacts(pos, file, rel, pkgDir, pkg.baseURLs)) out.push_back(std::move(f));
  for (facts::Fact& f :
       extractGRPCClientFacts(pos, file, rel, pkgDir, modulePath, imports, idx.fieldTypes,
                              pkg.varClients ? &*pkg.varClients : nullptr, idx.grpcStubs ? &*idx.grpcStubs : nullptr)) {
    out.push_back(std::move(f));
  }
  for (facts::Fact& f : extractStorage(pos, file, rel, pkgDir)) out.push_back(std::move(f));
  for (facts::Fact& f : extractKafkaFacts(pos, file, rel, pkgDir)) out.push_back(std::move(f));
  return out;
}

facts::Fact extractFunc(const goPosTable& pos, TSNode decl, const goFile& file, std::string_view rel,
                        std::string_view pkgDir, std::string_view modulePath, const StringMap& imports,
                        const goIndexes& idx, const goPkgValues& pkg) {
  const std::string_view src = file.src;
  const std::string ownName(goText(goField(decl, "name"), src));
  TSNode receiver = goField(decl, "receiver");
  TSNode recvField = declsFirstField(receiver);
  // The receiver declaration decides, not the node kind, so a method declaration with an empty
  // receiver list is treated as a function.
  const bool isMethod = !ts_node_is_null(recvField);
  std::string recvType;
  std::string recvVar;
  if (isMethod) {
    recvType = typeExprToString(goField(recvField, "type"), src);
    recvVar = std::string(goText(goField(recvField, "name"), src));
  }
  std::string name(pkgDir);
  name += '.';
  if (isMethod) {
    // A receiver type without text still adds its dot, so such a method is named like pkg..Paren,
    // and the receiver prop is left out below.
    name += recvType;
    name += '.';
  }
  name += ownName;

  facts::Fact f =
      declsSymbol(name, rel, pos.LineOf(file, decl), isMethod ? "method" : "function", declsExported(ownName));
  f.AddRelation("declares", std::string(pkgDir));
  if (!recvType.empty()) f.SetProp("receiver", recvType);
  if (isHTTPHandlerSignature(decl, src)) f.SetProp("http_handler", true);

  TSNode body = goField(decl, "body");
  // A declaration without a body, such as one implemented in assembly, ends here. It keeps its
  // handler flag and its declares relation but gets no calls and no metrics.
  if (ts_node_is_null(body)) return f;

  // The context borrows: its pointers lead to idx, pkg, imports and, later, to a local map. All of
  // them live until this function returns, and ctx is not kept beyond it.
  resolveCtx ctx;
  ctx.pkgDir = std::string(pkgDir);
  ctx.modulePath = std::string(modulePath);
  ctx.imports = &imports;
  ctx.recvVar = recvVar;
  ctx.recvType = recvType;
  ctx.fieldTypes = &idx.fieldTypes;
  ctx.returnTypes = &idx.returnTypes;
  ctx.aliases = &idx.aliases;
  ctx.pkgFuncs = &pkg.pkgFuncs;
  ctx.pkgFuncNames = &pkg.pkgFuncNames;
  ctx.pkgScope = &pkg.pkgScope;
  ctx.src = src;

  // Type parameters are collected first so that a T in the signature or body is not taken for a
  // type of the package. tp stays null when there are none.
  const std::optional<StringSet> typeParams = typeParamNames(receiver, decl, src);
  const StringSet* tp = typeParams ? &*typeParams : nullptr;
  const std::optional<StringMap> seed = signatureTypes(decl, tp, ctx);
  // The signature's types seed the map and the body can add to it or drop from it. ctx.localTypes
  // is set only after the map is complete, and must be set before analyzeBody and packageFuncRefs,
  // which resolve names through ctx.
  const StringMap localTypes = collectLocalTypesFrom(body, seed ? &*seed : nullptr, tp, ctx);
  ctx.localTypes = &localTypes;

  const StringSet params = funcParamNames(decl, src);
  const bodyMetrics m = analyzeBody(body, name, params, ctx);

  // Functions that are only mentioned as values also become calls, placed after the direct ones.
  // The set keeps a function that is both called and mentioned from being added a second time by
  // the loop over references.
  const StringSet callSet(m.calls.begin(), m.calls.end());
  for (const std::string& c : m.calls) f.AddRelation("calls", c);
  for (const std::string& r : packageFuncRefs(body, true, ctx)) {
    if (!callSet.count(r)) f.AddRelation("calls", r);
  }
  for (const std::string& t : m.instantiates) f.AddRelation("instantiates", t);

  writeBodyMetricProps(f, m);
  // Takes callsPerCall rather than all calls, so a file read inside once.Do does not mark the
  // function as doing I/O each time it runs.
  markGoDirectIO(f, idx.asserts, idx.embedded, {m.callsPerCall});
  writeCallsOnce(f, m);
  return f;
}

FactVec extractGenDecl(const goPosTable& pos, TSNode decl, const goFile& file, std::string_view rel,
                       std::string_view pkgDir, std::string_view modulePath, const StringMap& imports,
                       const StringSet& pkgScope) {
  FactVec out;
  // Takes the list by value, so its facts can be moved out one by one.
  auto append = [&out](FactVec facts) {
    for (facts::Fact& f : facts) out.push_back(std::move(f));
  };
  const std::string_view k = goKind(decl);
  if (k == "type_declaration") {
    for (TSNode c : goNamedChildren(decl)) {
      if (goKind(c) == "type_spec" || goKind(c) == "type_alias") {
        append(extractTypeSpec(pos, c, file, rel, pkgDir, modulePath, imports, pkgScope));
      }
    }
  } else if (k == "const_declaration") {
    // Constant specs are direct children whether or not they are bracketed, while bracketed
    // variables sit under a list node. That is why the branch for var has one more level.
    for (TSNode s : declsChildrenOfKind(decl, "const_spec")) append(extractValueSpec(pos, s, file, rel, pkgDir, true));
  } else if (k == "var_declaration") {
    for (TSNode c : goNamedChildren(decl)) {
      if (goKind(c) == "var_spec") {
        append(extractValueSpec(pos, c, file, rel, pkgDir, false));
      } else if (goKind(c) == "var_spec_list") {
        for (TSNode s : declsChildrenOfKind(c, "var_spec")) append(extractValueSpec(pos, s, file, rel, pkgDir, false));
      }
    }
  }
  return out;
}

FactVec extractTypeSpec(const goPosTable& pos, TSNode spec, const goFile& file, std::string_view rel,
                        std::string_view pkgDir, std::string_view modulePath, const StringMap& imports,
                        const StringSet& pkgScope) {
  const std::string_view src = file.src;
  TSNode nameNode = goField(spec, "name");
  const std::string typeName(goText(nameNode, src));
  TSNode typeExpr = goField(spec, "type");
  const std::string_view tk = goKind(typeExpr);
  // The kind comes from the expression on the right, so type A = Server is a plain "type" even
  // where Server is a struct.
  const std::string_view symbolKind = tk == "struct_type" ? "struct" : tk == "interface_type" ? "interface" : "type";

  FactVec out;
  // Interface methods go into the output before the interface itself, which is added at the end.
  if (tk == "interface_type") out = interfaceMethodSymbols(pos, typeExpr, file, rel, pkgDir, typeName);

  facts::Fact f = declsSymbol(std::string(pkgDir) + "." + typeName, rel, pos.LineOf(file, nameNode), symbolKind,
                              declsExported(typeName));
  f.AddRelation("declares", std::string(pkgDir));

  TSNode fieldList{};
  if (tk == "struct_type") {
    auto lists = declsChildrenOfKind(typeExpr, "field_declaration_list");
    if (!lists.empty()) fieldList = lists.front();
  }
  if (!ts_node_is_null(fieldList)) {
    // A type parameter hides a package type of the same name. In type Wrap[Local any] struct { v
    // Local } the field is the parameter, so no relation to pkg.Local may arise.
    StringSet typeParams;
    for (TSNode d : declsChildrenOfKind(goField(spec, "type_parameters"), "type_parameter_declaration")) {
      for (TSNode n : goFieldChildren(d, "name")) typeParams.emplace(goText(n, src));
    }
    resolveCtx ctx;
    ctx.pkgDir = std::string(pkgDir);
    ctx.modulePath = std::string(modulePath);
    ctx.imports = &imports;
    ctx.src = src;

    StringList implements;
    StringList instantiates;
    StringSet retained;
    for (TSNode field : declsChildrenOfKind(fieldList, "field_declaration")) {
      TSNode fieldType = goField(field, "type");
      // A field without a name is embedded. It is recorded by its type's text, so *Base[T] gives
      // Base, and repeats are kept, unlike those of named fields.
      if (goFieldChildren(field, "name").empty()) {
        std::string text = typeExprToString(fieldType, src);
        if (!text.empty()) implements.push_back(std::move(text));
        continue;
      }
      for (const std::string& written : namedTypesIn(fieldType, src, {})) {
        if (written.find('.') == std::string::npos && (!pkgScope.count(written) || typeParams.count(written))) {
          continue;
        }
        std::string qualified = resolveTypeName(written, ctx);
        // Only types of this repository pass, each once: db, backup store.DB and other *store.DB
        // give a single relation, and time.Duration gives none.
        if (isInternalTypeTarget(qualified, pkgDir) && retained.insert(qualified).second) {
          instantiates.push_back(std::move(qualified));
        }
      }
    }
    // The two lists are written one after the other, so embedded types come before field types
    // wherever they stand in the struct.
    for (const std::string& t : implements) f.AddRelation("implements", t);
    for (const std::string& t : instantiates) f.AddRelation("instantiates", t);
  }
  out.push_back(std::move(f));
  return out;
}

FactVec extractValueSpec(const goPosTable& pos, TSNode spec, const goFile& file, std::string_view rel,
                         std::string_view pkgDir, bool isConst) {
  FactVec out;
  // One spec can declare several names, and each exported one gets its own fact at its own
  // position: A, b, C = 1, 2, 3 gives A and C.
  for (TSNode n : goFieldChildren(spec, "name")) {
    const std::string_view name = goText(n, file.src);
    // This also drops the blank name, so var _ Iface = x leaves no symbol.
    if (!declsExported(name)) continue;
    out.push_back(declsSymbol(std::string(pkgDir) + "." + std::string(name), rel, pos.LineOf(file, n),
                              isConst ? "constant" : "variable", true));
  }
  return out;
}

FactVec interfaceMethodSymbols(const goPosTable& pos, TSNode ifaceType, const goFile& file, std::string_view rel,
                               std::string_view pkgDir, std::string_view ifaceName) {
  FactVec out;
  // Only methods written out in the interface are taken. Embedded interfaces and type unions are
  // other node kinds and give no symbols.
  for (TSNode m : declsChildrenOfKind(ifaceType, "method_elem")) {
    TSNode nameNode = goField(m, "name");
    const std::string_view name = goText(nameNode, file.src);
    facts::Fact f = declsSymbol(std::string(pkgDir) + "." + std::string(ifaceName) + "." + std::string(name), rel,
                                pos.LineOf(file, nameNode), "method", declsExported(name));
    // The interface's name stands in the receiver prop, so its methods have the same shape as a
    // concrete type's: pkg.Iface.Get with receiver Iface.
    f.SetProp("receiver", ifaceName);
    f.AddRelation("declares", std::string(pkgDir));
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace tarvo::goextractor
