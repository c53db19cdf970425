// The walk of one file: parser set-up, the module, statements and imports,
// and the module-level file references.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/extractors/pythonextractor/routes.h"
#include "internal/extractors/pythonextractor/django.h"
#include "internal/extractors/pythonextractor/walker.h"
#include "internal/extractors/tsutil/childindex.h"
#include "internal/extractors/tsutil/contain.h"
#include "internal/extractors/tsutil/fields.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/grammars/grammars.h"

namespace tarvo::pythonextractor {

// Walks one parsed Python module and turns it into facts, import bindings, routes and a list of
// module-level references. Both entry points at the end parse the source, fill a pyWalker, run
// walkModule and then collect the router topology, which needs the finished import map. walkModule
// gives each top-level child first to walkStatement, which binds imports and handles definitions,
// and then to walkTopLevelCalls, which resolves names through those bindings. The walker's members
// carry the state between these steps: facts, imports, fileRefs and the flags deferImports and
// inExcept. Nested syntax is opened with explicit stacks, so deep source does not deepen the call
// stack here.
const TSLanguage* pyLanguage() { return grammars::python(); }
// The static reference means the table is looked up once, on the first call, and shared by later
// ones.
const tsutil::KindTable& pyKinds() {
  static const tsutil::KindTable& t = tsutil::KindsFor(pyLanguage());
  return t;
}

// Gives the source text under a node as a view into src, so src must outlive the result. In
// "import os" the name node spans bytes 7 to 9 and yields "os". A null node, or a range that does
// not fit src, yields an empty view, which callers treat as no name.
std::string_view pyText(TSNode node, std::string_view src) {
  if (ts_node_is_null(node)) return {};
  uint32_t s = ts_node_start_byte(node), e = ts_node_end_byte(node);
  if (s > src.size() || e > src.size() || s > e) return {};
  return src.substr(s, e - s);
}

// Looks a child up by its grammar field name through a table fetched once. Callers test the result
// for null, since a field can be absent, as the alias of a plain import is.
TSNode pyField(TSNode node, std::string_view field) {
  static const tsutil::FieldTable& fields = tsutil::FieldsFor(pyLanguage());
  return fields.Child(node, field);
}

namespace {

// The kinds the file walk compares, as one-bit tests.
struct walkKindSets {
  tsutil::KindSet block, classDef, funcDef, decorated, exprStmt, importStmt, fromImport, ifStmt, tryStmt,
      exceptClause, dottedName, aliasedImport, identifier, call, attribute, string, assignment, boolOp,
      collection, definitionOrImport, wildcard, branch;
};

// Built on the first call and then shared, so the walks test a node against ready sets instead of
// comparing kind names at each step.
const walkKindSets& walkKinds() {
  static const walkKindSets k = [] {
    const tsutil::KindTable& t = pyKinds();
    walkKindSets s;
    s.block = t.Set({"block"});
    s.classDef = t.Set({"class_definition"});
    s.funcDef = t.Set({"function_definition"});
    s.decorated = t.Set({"decorated_definition"});
    s.exprStmt = t.Set({"expression_statement"});
    s.importStmt = t.Set({"import_statement"});
    s.fromImport = t.Set({"import_from_statement"});
    s.ifStmt = t.Set({"if_statement"});
    s.tryStmt = t.Set({"try_statement"});
    s.exceptClause = t.Set({"except_clause"});
    s.dottedName = t.Set({"dotted_name"});
    s.aliasedImport = t.Set({"aliased_import"});
    s.identifier = t.Set({"identifier"});
    s.call = t.Set({"call"});
    s.attribute = t.Set({"attribute"});
    s.string = t.Set({"string"});
    s.assignment = t.Set({"assignment"});
    s.boolOp = t.Set({"boolean_operator"});
    s.collection = t.Set({"set", "list", "tuple", "dictionary"});
    // walkTopLevelCalls stops at these kinds: calls inside a definition are not module-level
    // references, and an import is recorded by its own handler.
    s.definitionOrImport = t.Set({"class_definition", "function_definition", "decorated_definition",
                                  "import_statement", "import_from_statement"});
    s.wildcard = t.Set({"wildcard_import"});
    // The clauses that hang off an if or try statement. walkConditionalDefinitions opens them to
    // reach the blocks they hold.
    s.branch = t.Set({"elif_clause", "else_clause", "except_clause", "finally_clause"});
    return s;
  }();
  return k;
}

// The dot keeps the match on a whole segment: "modal" and "modal.functions" match, "modality" does
// not.
bool walkModalName(std::string_view name) { return name == "modal" || name.starts_with("modal."); }

// Sets what both entry points share. The module set, the symbol index and deferImpl differ between
// them, so the caller must set those before the walk.
void walkInit(pyWalker& w, std::string_view src, std::string_view relFile, bool isDjango, bool hasFlask,
              bool hasFastAPI) {
  w.src = src;
  w.relFile = std::string(relFile);
  w.modPath = pyModulePath(relFile);
  w.dir = pyDirOf(relFile);
  w.isDjango = isDjango;
  // The URL-module check runs only for a Django project, because the && stops at a false isDjango.
  w.djangoURLModule = isDjango && isDjangoURLModule(relFile, src);
  w.hasFlask = hasFlask;
  w.hasFastAPI = hasFastAPI;
  // Switches on the text gate in registerBodyImports. A walker without importWords opens every
  // subtree instead and finds the same imports.
  w.importWords.emplace(src, "import");
}

// Must run after walkModule: it reads the finished import map and moves the collected routes and
// Django lists out of the walker, which no longer holds them afterwards.
void walkTopology(pyWalker& w, TSNode root, pyFileResult& out) {
  // This assignment replaces the whole topology, so it has to come before the member assignments
  // below, or it would overwrite them.
  out.topo = collectRouterTopology(root, w.src, w.relFile, w.modPath, w.imports);
  out.topo.routes = std::move(w.routes);
  out.topo.paths = std::move(w.paths);
  out.topo.djangoIncludes = std::move(w.djangoIncludes);
  out.topo.djangoPatterns = std::move(w.djangoPatterns);
  out.topo.consts = collectConsts(root, w.src, w.modPath, w.imports);
}

// An empty set with static lifetime, because the walker keeps only a pointer to it. No path is
// found in it, so relativeImportTarget falls through to its dotted form unless the base is ".".
const StringSet& walkNoModules() {
  static const StringSet none;
  return none;
}

}  // namespace

void pyWalker::walkModule(TSNode root) {
  // Collected over the whole tree before the first statement is walked, so the annotations of
  // functions defined further down are already there.
  funcReturns = collectFuncReturnAnnotations(root, src);
  // The order of the two calls matters: walkStatement binds the names of a child before
  // walkTopLevelCalls resolves references in the same child, and both see the bindings of earlier
  // children.
  for (TSNode child : tsutil::Children(root)) {
    walkStatement(child);
    walkTopLevelCalls(child);
  }
  // Handlers are linked only after all statements are walked, since a route can name a function
  // defined below it. A handler without a symbol fact in this file gets no relation.
  if (!routeHandlers.empty()) {
    // The views point into names held by facts, so nothing may be appended to facts while this set
    // is in use.
    std::unordered_set<std::string_view> symbols;
    for (const facts::Fact& f : facts) {
      if (f.kind == "symbol") symbols.insert(f.name.view());
    }
    for (const pyRouteHandler& h : routeHandlers) {
      // A negative index marks no fact, and one past the end cannot be used. Both are passed over
      // before the cast to size_t.
      if (h.idx < 0 || static_cast<size_t>(h.idx) >= facts.size()) continue;
      if (symbols.contains(h.handler)) facts[static_cast<size_t>(h.idx)].AddRelation("handled_by", h.handler);
    }
    routeHandlers.clear();
  }
  // All module-level references share one fact named after the file. A module without any gets no
  // such fact.
  if (!fileRefs.empty()) {
    facts::Fact f;
    f.kind = "file_ref";
    f.name = relFile;
    f.file = relFile;
    f.SetProp("language", "python");
    f.relations = facts::Relations(std::move(fileRefs));
    fileRefs.clear();
    facts.push_back(std::move(f));
  }
}

void pyWalker::walkStatement(TSNode node) {
  if (ts_node_is_null(node)) return;
  const walkKindSets& k = walkKinds();
  // Blocks hold statements; they are opened with a stack, not by calling
  // back into this function.
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    TSNode cur = stack.back();
    stack.pop_back();
    if (k.block.Has(cur)) {
      tsutil::PushChildren(stack, cur);
    } else if (k.classDef.Has(cur)) {
      handleClass(cur, {});
    } else if (k.funcDef.Has(cur)) {
      handleFunction(cur, {});
    } else if (k.decorated.Has(cur)) {
      handleDecoratedDefinition(cur);
    } else if (k.exprStmt.Has(cur)) {
      handleExprStatement(cur);
    } else if (k.importStmt.Has(cur)) {
      handleImport(cur);
    } else if (k.fromImport.Has(cur)) {
      handleFromImport(cur);
    } else if (k.ifStmt.Has(cur) || k.tryStmt.Has(cur)) {
      // The flag is put back right after the scan, so only imports inside the guard are marked
      // deferred and a guard leaves an outer setting as it was.
      bool saved = deferImports;
      bool guard = isTypeCheckingGuard(cur, src);
      if (guard) deferImports = true;
      // Imports are bound before routes and definitions are walked, so a class in a branch can
      // resolve a base that the same branch imports.
      registerBodyImports(cur);
      deferImports = saved;
      if (!guard) {
        walkGuardedRoutes(cur);
        walkConditionalDefinitions(cur);
      }
    }
  }
}

// A class or function defined in a branch of a module-level conditional
// (`if not find_spec("x"): class W: … else: class W(Base): …`, a fallback
// under `except ImportError:`) is the module's: whichever branch runs
// defines it there, so each definition is declared at its line, as a
// redefinition is. A `TYPE_CHECKING` block defines nothing at run time.
void pyWalker::walkConditionalDefinitions(TSNode conditional) {
  const walkKindSets& k = walkKinds();
  std::vector<TSNode> stack;
  // Starts from the children, not from the conditional itself, so the guard test below applies to
  // nested conditionals. The caller has already tested the outer one.
  tsutil::PushNamedChildren(stack, conditional);
  while (!stack.empty()) {
    TSNode cur = stack.back();
    stack.pop_back();
    if (k.classDef.Has(cur)) {
      handleClass(cur, {});
    } else if (k.funcDef.Has(cur)) {
      handleFunction(cur, {});
    } else if (k.decorated.Has(cur)) {
      handleDecoratedDefinition(cur);
    } else if (k.block.Has(cur) || k.branch.Has(cur) ||
               ((k.ifStmt.Has(cur) || k.tryStmt.Has(cur)) && !isTypeCheckingGuard(cur, src))) {
      tsutil::PushNamedChildren(stack, cur);
    }
  }
}

// Looks for the word anywhere in the condition's text, so `TYPE_CHECKING`, `typing.TYPE_CHECKING`
// and a longer condition holding either all count. A try statement, or an if without a condition
// node, is no guard.
bool isTypeCheckingGuard(TSNode node, std::string_view src) {
  if (pyKind(node) != "if_statement") return false;
  TSNode cond = pyField(node, "condition");
  if (ts_node_is_null(cond)) return false;
  return pyText(cond, src).find("TYPE_CHECKING") != std::string_view::npos;
}

// Finds the imports anywhere below a compound statement and hands them to the two import handlers,
// keeping inExcept true while it is inside an except clause.
void pyWalker::registerBodyImports(TSNode node) {
  if (ts_node_is_null(node)) return;
  const walkKindSets& k = walkKinds();
  // An exit frame (absent node) restores inExcept as it was before the
  // except clause it closes.
  struct frame {
    TSNode node;
    bool restore;
  };
  std::vector<frame> stack{{node, false}};
  while (!stack.empty()) {
    frame f = stack.back();
    stack.pop_back();
    if (ts_node_is_null(f.node)) {
      inExcept = f.restore;
      continue;
    }
    TSNode cur = f.node;
    // Every import statement's text holds the keyword: a subtree without
    // it binds nothing.
    if (importWords && !importWords->In(cur)) continue;
    // Definitions are not opened here. For a conditional that is not a guard, walkStatement passes
    // them to walkConditionalDefinitions after this scan.
    if (k.classDef.Has(cur) || k.funcDef.Has(cur) || k.decorated.Has(cur)) continue;
    if (k.importStmt.Has(cur)) {
      handleImport(cur);
      continue;
    }
    if (k.fromImport.Has(cur)) {
      handleFromImport(cur);
      continue;
    }
    if (k.exceptClause.Has(cur)) {
      // The exit frame goes on the stack before the clause's children, so it is popped after the
      // last of them. It holds the old value rather than false, which keeps the flag right when
      // one except clause is nested in another.
      stack.push_back({TSNode{}, inExcept});
      inExcept = true;
    }
    tsutil::PushChildren(stack, cur, [](TSNode c) { return frame{c, false}; });
  }
}

// Records what a local name stands for. A later import replaces an earlier one, except inside an
// except clause, where the first binding stays: the fallback import must not hide the preferred
// one. importsVersion moves only when the map really changes, so importing the same target twice
// leaves it alone.
void pyWalker::bindImport(std::string_view local, std::string_view target) {
  if (local.empty() || local == "*") return;
  auto it = imports.find(local);
  if (it != imports.end()) {
    if (inExcept || it->second == target) return;
    it->second = std::string(target);
    ++importsVersion;
    return;
  }
  imports.emplace(std::string(local), std::string(target));
  ++importsVersion;
}

// Handles each name of the statement separately: `import os, sys` gives two facts with the same
// line. If claimImport returns false no fact is added, but the names are still bound.
void pyWalker::handleImport(TSNode node) {
  const walkKindSets& k = walkKinds();
  bool claimed = claimImport(node);
  for (TSNode child : tsutil::Children(node)) {
    std::string_view name, alias;
    if (k.aliasedImport.Has(child)) {
      TSNode nm = pyField(child, "name");
      if (ts_node_is_null(nm)) continue;
      name = text(nm);
      alias = text(pyField(child, "alias"));
    } else if (k.dottedName.Has(child)) {
      name = text(child);
    } else {
      continue;
    }
    if (walkModalName(name)) usesModal = true;
    if (claimed) {
      facts::Fact f;
      f.kind = "dependency";
      f.name = modPath + " -> " + std::string(name);
      f.file = relFile;
      f.line = pyLine(node);
      f.SetProp("language", "python");
      if (deferImports) f.SetProp("deferred", true);
      f.AddRelation("imports", name);
      // `import documents.models as dm`: dm stands for the module, so a base
      // written dm.Model resolves through it.
      if (!alias.empty()) {
        base::StringMap bindings;
        bindings.set(alias, base::Str(name));
        f.SetProp("bindings", std::move(bindings));
      }
      facts.push_back(std::move(f));
    }
    std::string_view local = alias;
    // Without an alias the last segment becomes the local name: `import os.path` binds path to
    // os.path, and `import os` binds os to os.
    if (local.empty()) {
      size_t dot = name.rfind('.');
      local = dot == std::string_view::npos ? name : name.substr(dot + 1);
    }
    bindImport(local, name);
  }
}

// Adds one fact for the whole statement, then goes through the imported names to bind each and to
// collect the bindings and reexports that complete the fact.
void pyWalker::handleFromImport(TSNode node) {
  const walkKindSets& k = walkKinds();
  TSNode moduleNode = pyField(node, "module_name");
  if (ts_node_is_null(moduleNode)) return;
  std::string_view moduleName = text(moduleNode);
  if (walkModalName(moduleName)) usesModal = true;
  bool relative = moduleName.starts_with(".") || text(node).starts_with("from .");
  // Stays -1 when the statement is not claimed. An index is kept rather than a pointer because
  // facts is a growing vector.
  int factIdx = -1;
  if (claimImport(node)) {
    facts::Fact f;
    f.kind = "dependency";
    f.name = modPath + " -> " + std::string(moduleName);
    f.file = relFile;
    f.line = pyLine(node);
    f.SetProp("language", "python");
    f.SetProp("from", true);
    if (deferImports) f.SetProp("deferred", true);
    f.AddRelation("imports", moduleName);
    factIdx = static_cast<int>(facts.size());
    facts.push_back(std::move(f));
  }
  bool packageFile = relFile == "__init__.py" || std::string_view(relFile).ends_with("/__init__.py");
  base::StringMap bindings;
  base::StringList reexports;
  for (TSNode child : tsutil::Children(node)) {
    // The module can be a dotted name just like an imported one, so it has to be told apart by
    // node identity, or `from a.b import c` would also bind a.b.
    if (ts_node_eq(child, moduleNode)) continue;
    std::string_view imported, local;
    if (k.aliasedImport.Has(child)) {
      TSNode nm = pyField(child, "name");
      if (ts_node_is_null(nm)) continue;
      imported = text(nm);
      TSNode al = pyField(child, "alias");
      local = ts_node_is_null(al) ? imported : text(al);
    } else if (k.dottedName.Has(child) || k.identifier.Has(child)) {
      imported = local = text(child);
    } else {
      continue;
    }
    if (!imported.empty() && !local.empty() && imported != "*") bindings.set(local, base::Str(imported));
    // Reexports hold the name as the source module spells it, not the alias: `from .models import
    // User as U` in a package file lists User.
    if (packageFile && !imported.empty() && imported != "*") reexports.emplace_back(imported);
    // An absolute import joins with a dot, so `from a.b import d as e` binds e to a.b.d. A
    // relative one has to be resolved against this file's directory.
    std::string target = relative ? relativeImportTarget(moduleName, imported)
                                  : std::string(moduleName) + "." + std::string(imported);
    if (local.empty() || local == "*") continue;
    bindImport(local, target);
  }
  if (factIdx >= 0) {
    facts::Fact& f = facts[static_cast<size_t>(factIdx)];
    if (!bindings.empty()) f.SetProp("bindings", std::move(bindings));
    if (!reexports.empty()) f.SetProp("reexports", std::move(reexports));
  }
}

// Slashes separate path segments and a dot separates a module from its member. In pkg/api.py,
// `from . import views` has the base pkg: if pkg/views or pkg/views/__init__ is a known module the
// target is pkg/views, otherwise pkg.views. A base of "." is the root, where the bare name is the
// target.
std::string pyWalker::relativeImportTarget(std::string_view moduleName, std::string_view name) const {
  std::string base = resolveRelative(moduleName, dir).first;
  if (base == ".") return std::string(name);
  std::string path = base + "/" + std::string(name);
  if (modules && (modules->contains(path) || modules->contains(path + "/__init__"))) return path;
  return base + "." + std::string(name);
}

// Collects references made when the module body runs, including those inside module-level
// conditionals. The children of a handled node are pushed too, so in `f(g(x))` both calls are
// seen.
void pyWalker::walkTopLevelCalls(TSNode node) {
  if (ts_node_is_null(node)) return;
  const walkKindSets& k = walkKinds();
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    TSNode cur = stack.back();
    stack.pop_back();
    if (k.definitionOrImport.Has(cur)) continue;
    if (k.call.Has(cur)) {
      pyValueRef ga = getattrRefRelation(cur);
      if (ga.found) fileRefs.push_back({ga.kind, ga.target});
      TSNode fn = pyField(cur, "function");
      if (!ts_node_is_null(fn)) emitFileRefCall(fn);
      emitCallRoute(cur);
      TSNode args = pyField(cur, "arguments");
      if (!ts_node_is_null(args)) {
        RelVec rels = argRefRelations(args);
        fileRefs.insert(fileRefs.end(), std::make_move_iterator(rels.begin()), std::make_move_iterator(rels.end()));
      }
    } else if (k.string.Has(cur)) {
      pyValueRef sr = stringRefRelation(cur);
      if (sr.found) fileRefs.push_back({sr.kind, sr.target});
    } else if (k.assignment.Has(cur)) {
      TSNode right = pyField(cur, "right");
      // An assigned `a or b` is handled by emitFallbackRefs. Other values give the identifiers
      // picked by collectRefValueIdents, and calls within them are met later as children.
      if (k.boolOp.Has(right)) {
        emitFallbackRefs(right);
      } else if (!ts_node_is_null(right)) {
        for (TSNode id : collectRefValueIdents(right)) emitFileRefCall(id);
      }
    } else if (k.collection.Has(cur)) {
      emitCollectionValueRefs(cur);
    }
    tsutil::PushChildren(stack, cur);
  }
}

// Turns a callee or a referenced value into a calls relation. With np bound to numpy, `np.array`
// becomes numpy.array. An attribute on an object found neither in localTypes nor in imports adds
// nothing.
void pyWalker::emitFileRefCall(TSNode node) {
  const walkKindSets& k = walkKinds();
  if (k.attribute.Has(node)) {
    TSNode obj = pyField(node, "object");
    TSNode attr = pyField(node, "attribute");
    if (ts_node_is_null(obj) || ts_node_is_null(attr)) return;
    std::string_view o = text(obj);
    std::string prefix;
    // A known local type wins over an import of the same name.
    if (localTypes && localTypes->contains(o)) {
      prefix = localTypes->find(o)->second;
    } else if (auto it = imports.find(o); it != imports.end()) {
      prefix = it->second;
    }
    if (!prefix.empty()) fileRefs.push_back({"calls", prefix + "." + std::string(text(attr))});
    return;
  }
  if (k.identifier.Has(node)) {
    std::string_view name = text(node);
    if (pyBuiltins().contains(name)) return;
    // A capitalised name is recorded as written, without going through resolveCall. Other names
    // are dropped when they resolve to nothing.
    if (pyCapitalized(name)) {
      fileRefs.push_back({"calls", name});
      return;
    }
    std::string target = resolveCall(name);
    if (!target.empty()) fileRefs.push_back({"calls", target});
  }
}

// Works from the decorator's text and splits at the first dot only. With app bound to main.app,
// `app.router.get` becomes main.app.router.get. An unknown head adds nothing.
void pyWalker::emitDecoratorRef(std::string_view name) {
  if (name.empty()) return;
  size_t dot = name.find('.');
  if (dot == std::string_view::npos) {
    if (pyBuiltins().contains(name)) return;
    std::string target = resolveCall(name);
    if (!target.empty()) fileRefs.push_back({"calls", target});
    return;
  }
  std::string_view head = name.substr(0, dot), rest = name.substr(dot + 1);
  std::string prefix;
  if (localTypes && localTypes->contains(head)) {
    prefix = localTypes->find(head)->second;
  } else if (auto it = imports.find(head); it != imports.end()) {
    prefix = it->second;
  }
  if (!prefix.empty()) fileRefs.push_back({"calls", prefix + "." + std::string(rest)});
}

// Extraction for a run that knows the project's modules. When the parse fails the result stays
// empty and idx is null, so callers must check it.
pyFileResult extractFileIndexed(std::string_view src, std::string_view relFile, bool isDjango, bool hasFlask,
                                bool hasFastAPI, const StringSet& modules, const pyDjangoApps* djangoApps) {
  pyFileResult out;
  const tsutil::ParsedSource p = tsutil::ParseContained(pyLanguage(), src);
  if (!p.ok()) return out;
  TSNode root = p.root();
  // Every recogniser below walks the tree again: the children are read once.
  const tsutil::ChildIndex children(root);
  // The scope has to stay alive until the last collector has run, and p must outlive both because
  // root belongs to its tree.
  const tsutil::ChildIndexScope indexed(children);
  out.syntaxErrors = tsutil::DamageOf(p);
  auto index = std::make_shared<pySymbolIndex>();
  indexTree(root, src, relFile, *index);
  pyWalker w;
  walkInit(w, src, relFile, isDjango, hasFlask, hasFastAPI);
  w.modules = &modules;
  w.djangoApps = djangoApps;
  // The walker borrows the index, while the shared pointer keeps ownership and passes it to the
  // result below.
  w.index = index.get();
  w.deferImpl = true;
  w.prepareHTTPClients(root);
  w.walkModule(root);
  walkTopology(w, root, out);
  // Runs after the walk because it resolves types through the finished import map.
  index->globals = collectGlobalTypes(root, src, w.modPath, w.imports);
  out.ff = std::move(w.facts);
  out.idx = std::move(index);
  out.pending = std::move(w.pending);
  out.djangoClasses = std::move(w.djangoClasses);
  out.registeringFunctions = std::move(w.registeringFunctions);
  out.decorations = std::move(w.decorations);
  return out;
}

// Extraction with a caller-owned index and no module set. It fills only the facts and the
// topology, leaving the other result members at their defaults.
pyFileResult extractFileAST(std::string_view src, std::string_view relFile, bool isDjango, bool hasFlask,
                            bool hasFastAPI, pySymbolIndex* index) {
  pyFileResult out;
  const tsutil::ParsedSource p = tsutil::ParseContained(pyLanguage(), src);
  if (!p.ok()) return out;
  TSNode root = p.root();
  const tsutil::ChildIndex children(root);
  const tsutil::ChildIndexScope indexed(children);
  pyWalker w;
  walkInit(w, src, relFile, isDjango, hasFlask, hasFastAPI);
  w.modules = &walkNoModules();
  w.index = index;
  w.deferImpl = false;
  w.prepareHTTPClients(root);
  w.walkModule(root);
  walkTopology(w, root, out);
  out.ff = std::move(w.facts);
  return out;
}

}  // namespace tarvo::pythonextractor
