// The state of one Python file's walk and every function that one file of
// the package calls in another: the file walk (walk.cpp), classes and
// functions (classes.cpp), value references (valuerefs.cpp), the body walk
// (body.cpp), the symbol index and type names (symbol_index.cpp), import and
// call-target resolution (resolve.cpp), local, return and attribute types
// (returntypes.cpp, selfattrs.cpp) and the configured and test references
// (configrefs.cpp, testrefs.cpp). The route forms and HTTP clients are walker
// members too (routeforms.cpp, httpclient.cpp); the cross-file route passes,
// library calls, gRPC clients and loop tests have their own headers
// (routes.h, ioprim.h, clients.h, loops.h).
//
// Nodes are read through the one Python kind table (pyKinds) and their texts
// are byte ranges of the walker's source. No walk here recurses on the tree:
// each keeps an explicit stack or a cursor.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/base/value.h"
#include "internal/extractors/tsutil/kinds.h"
#include "internal/facts/fact.h"
#include "internal/extractors/tsutil/syntax_errors.h"
#include "internal/extractors/tsutil/wordspans.h"

namespace tarvo::pythonextractor {

using FactVec = std::vector<facts::Fact>;
using StringSet = std::set<std::string, std::less<>>;
using StringList = std::vector<std::string>;
// Ordered, so every walk over one of them is stable.
using StringMap = std::map<std::string, std::string, std::less<>>;
using IntMap = std::map<std::string, int, std::less<>>;
using RelVec = std::vector<facts::Relation>;
// A byte offset into the file: the start of a syntax node.
using pyPos = uint32_t;

// ---------------------------------------------------------------------------
// Grammar access.

// The Python grammar (never null).
const TSLanguage* pyLanguage();
// The Python grammar's kind table, built once and shared by every task.
const tsutil::KindTable& pyKinds();
// The node's kind name; empty for an absent node.
inline std::string_view pyKind(TSNode node) { return pyKinds().Of(node); }
// The node's source text; empty for an absent node.
std::string_view pyText(TSNode node, std::string_view src);
// The node's 1-based line.
inline int pyLine(TSNode node) { return static_cast<int>(ts_node_start_point(node).row) + 1; }
// The named child under the field, or an absent node.
TSNode pyField(TSNode node, std::string_view field);

// ---------------------------------------------------------------------------
// Path terms of the package.

// The relative path less a trailing ".py" (case-sensitive).
std::string pyModulePath(std::string_view rel);
// The part of the path before its last "/", cleaned; "." at the root.
std::string pyDirOf(std::string_view rel);
// Whether the path, lower-cased, ends with ".py".
bool isPythonFile(std::string_view path);

// ---------------------------------------------------------------------------
// Records shared by the walk and the cross-file passes.

// A byte span [start, end) of the file.
struct pySpan {
  uint32_t start = 0;
  uint32_t end = 0;
};

// One piece of a path template: literal text, or a reference to a constant
// when ref is not empty.
struct pyPathPart {
  std::string lit;
  std::string ref;
};
using pyPathTemplate = std::vector<pyPathPart>;

// A route fact whose handler must name a symbol of the same file.
struct pyRouteHandler {
  int idx = 0;
  std::string handler;
};

// A route fact and the router group key of the object it was registered on.
struct pyRouteRef {
  int idx = 0;
  std::string group;
  // For a router the file imports (`from . import bp`), the import's
  // target and the name written, which name its group in another file.
  std::string imported;
  std::string name;
};

// A route fact whose path has unresolved parts, with its whole template.
struct pyPathRef {
  int idx = 0;
  pyPathTemplate parts;
};

// One string constant of a file.
struct pyConst {
  std::string key;
  pyPathTemplate parts;
};

struct pyRouterGroup {
  std::string key;
  std::string prefix;
  std::optional<pyPathTemplate> prefixParts;
  bool isApp = false;
  std::string ctor;
};

struct pyRouterMount {
  std::string parent;
  std::string child;
  std::string childName;
  std::string prefix;
  std::optional<pyPathTemplate> prefixParts;
  // Flask's register_blueprint(bp, url_prefix=…) serves the blueprint there
  // in place of the url_prefix it was made with.
  bool replacesOwnPrefix = false;
};

struct pyRouterAlias {
  std::string key;
  std::string target;
  std::string targetName;
};

// A Django pattern that includes other patterns: a urls module,
// include('app.urls'), or a list of the same file by its name,
// include(list_patterns).
struct pyDjangoInclude {
  std::string prefix;  // the pattern's path
  std::string module;  // the dotted module named, or empty
  std::string list;    // the list named, or empty
  std::string from;    // the list the pattern is in (urlpatterns)
};

// A Django pattern's path with the path of the pattern including it in
// front: a regex pattern's "^" goes, and the prefix's "$".
std::string djangoJoinPath(std::string_view prefix, std::string_view path);

// What one file tells the router passes.
struct pyRouterTopology {
  std::string relFile;
  std::vector<pyDjangoInclude> djangoIncludes;
  std::vector<pyRouteRef> djangoPatterns;
  std::vector<pyRouterGroup> groups;
  std::vector<pyRouterMount> mounts;
  std::vector<pyRouteRef> routes;
  std::vector<pyRouterAlias> aliases;
  std::vector<pyPathRef> paths;
  std::vector<pyConst> consts;
};

// One class of the symbol index.
struct pyClassInfo {
  std::string qualName;
  StringList bases;
  bool isAbstract = false;
  StringSet methods;
};

// The classes, module definitions and global types of one file, or of the
// whole run once merged. Ordered maps: the implementor lists are filled from
// the classes in ascending key order.
struct pySymbolIndex {
  std::map<std::string, std::shared_ptr<pyClassInfo>, std::less<>> classes;
  std::map<std::string, StringList, std::less<>> implMap;
  std::map<std::string, StringSet, std::less<>> moduleDefs;
  StringMap globals;
};

// A call on an abstract or base type, fanned out to the implementors once
// every file is known. owner indexes the file's fact list.
struct pyImplCall {
  int owner = 0;
  std::string method;
  std::string qualType;
};

// The measurements of one function body.
struct pyBodyMetrics {
  int64_t loopDepth = 0;
  int64_t scalingLoopDepth = 0;
  int64_t loopCount = 0;
  int64_t decisions = 0;
  StringList callsInLoop;
  StringSet inLoopSeen;
  StringList callsInScalingLoop;
  StringSet inScalingSeen;
  std::map<std::string, int64_t, std::less<>> scalingCallDepth;
  StringList callsOnLoopElement;
  std::vector<int64_t> callsOnLoopElementArg;
  StringSet onElementSeen;
  std::set<int64_t> loopsOverParam;
  bool recursive = false;
  StringSet written;
  bool ioDirect = false;
};

// One open loop or comprehension, or a function's parameters.
struct pyLoopScope {
  StringSet vars;
  bool amortizes = false;
  bool batch = false;
  bool round = false;
  std::vector<pySpan> terminal;
};

// A value relation found for an expression.
struct pyValueRef {
  std::string kind;
  std::string target;
  bool found = false;
};

// The methods, framework and websocket flag of a route decorator's verb.
struct pyDecoratorVerbs {
  StringList methods;
  std::string framework;
  bool websocket = false;
};

// What one file's job hands to the merge.
// A class of a Django project, as the pass over inherited models needs it
// (django.h).
struct pyDjangoClass {
  std::string symbol;
  int line = 0;
  std::string table;         // empty for an abstract model
  bool directModel = false;  // a base as written is a Django model base
  bool recognised = false;   // a base as written made it a model, view or serializer
};
class pyDjangoApps;

struct pyFileResult {
  FactVec ff;
  pyRouterTopology topo;
  std::shared_ptr<pySymbolIndex> idx;  // absent when the file was not read
  std::vector<pyImplCall> pending;
  std::vector<pyDjangoClass> djangoClasses;
  // Top-level functions that hand their one argument to a registry and
  // wrap nothing (def connect(cb): hooks.add(cb); return cb), and the
  // functions under a bare decorator, with the decorator's last name: the
  // driver registers those whose decorator is such a function.
  StringList registeringFunctions;
  std::vector<std::pair<std::string, std::string>> decorations;
  // The tree held an error or a missing node: what the grammar could not
  // place may be missing from ff.
  tsutil::Damage syntaxErrors;
};

using pyWordSpans = tsutil::WordSpans;

// ---------------------------------------------------------------------------
// The walker of one file. Never shared between tasks.

struct pyWalker {
  // HTTP clients (hooks).
  StringMap httpClients;
  StringMap httpImports;
  bool httpTestPath = false;  // the file is a test's (prepareHTTPClients)
  std::unordered_map<pyPos, int> clientRouteAt;
  std::vector<pyRouteHandler> routeHandlers;

  std::string_view src;
  std::string relFile;
  std::string modPath;
  std::string dir;
  bool isDjango = false;
  bool djangoURLModule = false;  // isDjangoURLModule, in a Django project
  const pyDjangoApps* djangoApps = nullptr;  // the apps' declared labels, when known
  std::vector<pyDjangoClass> djangoClasses;
  bool hasFlask = false;
  bool hasFastAPI = false;
  const StringSet* modules = nullptr;  // never null once the walk starts

  FactVec facts;
  StringList classStack;
  std::vector<int> ownerStack;
  StringMap imports;
  bool usesModal = false;
  std::unordered_set<pyPos> claimedImports;
  bool deferImports = false;
  bool inExcept = false;
  std::vector<StringSet> methodSets;
  pySymbolIndex* index = nullptr;  // absent in the test-reference walk
  bool deferImpl = false;
  std::vector<pyImplCall> pending;
  std::optional<StringMap> localTypes;  // absent outside a function
  std::vector<StringMap> selfAttrTypes;
  std::vector<StringMap> methodReturnTypes;
  StringMap funcReturns;
  pyPos callStart = 0;
  bool inLoopHeader = false;
  std::optional<StringSet> localBound;  // absent outside a function
  // The names each function body binds (walkLocalBoundNames), by body: a
  // method's body is walked once for its function and again inside its
  // class body's walk, and binds the same names both times.
  std::unordered_map<const void*, StringSet> boundInBody;
  // The types each function body's assignments give its names
  // (collectLocalTypesNode), by body, read again only once the imports they
  // were read under have changed: a method's body is read for its function
  // and again inside its class body's walk.
  struct pyBodyLocalTypes {
    uint64_t importsVersion = 0;
    StringMap types;
  };
  std::unordered_map<const void*, pyBodyLocalTypes> localTypesInBody;
  // Raised by every binding of imports.
  uint64_t importsVersion = 0;
  pyBodyMetrics* metrics = nullptr;     // absent outside a function body
  int openLoops = 0;
  int openScalingLoops = 0;
  int openAmortizingLoops = 0;
  std::vector<pyLoopScope> loopScopes;
  std::vector<pyLoopScope> paramScopes;
  IntMap paramIndex;
  std::string lastCallTarget;
  StringSet constLocals;
  std::string funcSymbol;
  std::string outerFuncSymbol;
  std::vector<pyRouteRef> routes;
  bool pathPending = false;
  std::vector<pyPathRef> paths;
  std::vector<pyDjangoInclude> djangoIncludes;
  std::vector<pyRouteRef> djangoPatterns;  // a Django route and the list it is in
  std::unordered_set<pyPos> emittedRoutes;
  RelVec fileRefs;
  StringList registeringFunctions;
  std::vector<std::pair<std::string, std::string>> decorations;

  // The offsets of "import" in src (walkInit): registerBodyImports opens
  // only subtrees that hold one. Absent, every subtree is opened.
  std::optional<pyWordSpans> importWords;

  std::string_view text(TSNode node) const { return pyText(node, src); }

  // --- module, statements and imports (walk.cpp)
  void walkModule(TSNode root);
  void walkStatement(TSNode node);
  void walkConditionalDefinitions(TSNode conditional);
  void registerBodyImports(TSNode node);
  // Adds the names the body binds (walkLocalBoundNames, read once per body).
  void addBoundInBody(TSNode body, StringSet& names);
  // Sets the types the body's assignments give (collectLocalTypesNode, read
  // once per body and imports version).
  void addLocalTypesInBody(TSNode body, StringMap& types);
  void handleImport(TSNode node);
  void handleFromImport(TSNode node);
  std::string relativeImportTarget(std::string_view moduleName, std::string_view name) const;
  void walkTopLevelCalls(TSNode node);
  void emitFileRefCall(TSNode node);
  void emitDecoratorRef(std::string_view name);
  // Binds the local name to the target, keeping an earlier binding inside an
  // except clause.
  void bindImport(std::string_view local, std::string_view target);

  // --- classes, functions and decorated definitions (classes.cpp)
  void handleClass(TSNode node, const StringList& decorators);
  void handleFunction(TSNode node, const StringList& decorators);
  void handleDecoratedDefinition(TSNode node);
  // (looks like a route decorator, handled); appends new route fact indexes.
  std::pair<bool, bool> emitDecoratorRoute(TSNode decorator, std::string_view text, std::vector<int>& routeIdx);

  // --- value references (valuerefs.cpp)
  std::string valueRefTarget(std::string_view name) const;
  pyValueRef valueRefRelation(TSNode node) const;
  void emitValueRef(TSNode node);
  void emitNamedValueRef(TSNode node);
  void emitFallbackRefs(TSNode node);
  void emitCollectionValueRefs(TSNode node);
  RelVec argRefRelations(TSNode arguments) const;
  pyValueRef stringRefRelation(TSNode node) const;
  pyValueRef getattrRefRelation(TSNode call) const;
  void handleExprStatement(TSNode node);
  // Appends to the open fact, or to fileRefs when none is open.
  void addValueRelation(std::string_view kind, std::string_view target);

  // --- body walk (body.cpp)
  void walkBody(TSNode block);
  void walkForCalls(TSNode node);
  void walkNestedScope(TSNode node);
  void walkComprehension(TSNode node);
  void emitCallEdge(TSNode function);
  std::string resolveCall(std::string_view name) const;
  void recordInLoopCall(std::string_view target);
  void noteCallOnLoopElement(TSNode call, TSNode function, std::string_view target);
  void recordWrittenIOCall(TSNode receiver, std::string_view receiverText, std::string_view method);
  void emitImplementorCalls(int owner, std::string_view method, std::string_view receiverType);
  int emitNestedRouteHandler(TSNode function, const std::vector<int>& routeIdx);

  // --- symbol index (symbol_index.cpp)
  // True when the statement was not yet claimed, and claims it; true for an
  // absent node.
  bool claimImport(TSNode node);

  // --- local, return and attribute types (returntypes.cpp, selfattrs.cpp)
  std::string selfAttrType(TSNode node) const;
  std::string callResultType(TSNode node) const;
  std::string valueType(TSNode node) const;
  void inferLocalTypes(TSNode body);

  // --- route forms (routeforms.cpp)
  // The methods, framework and websocket flag of a route attribute; no
  // methods when it is no route verb.
  pyDecoratorVerbs decoratorVerbs(std::string_view attr, std::string_view callText) const;
  // "flask" in a Flask project without FastAPI, else "fastapi".
  std::string_view frameworkByProject() const;
  void emitRouteAt(const pyPathTemplate& path, const StringList& methods, std::string_view framework,
                   bool websocket, std::string_view routerExpr, int line, std::vector<int>& routeIdx);
  bool emitComputedDecoratorRoute(TSNode decorator, std::vector<int>& routeIdx);
  void emitCallRoute(TSNode call);
  std::string callRouteHandler(TSNode call) const;
  void walkGuardedRoutes(TSNode node);
  std::string routerGroupKey(std::string_view routerExpr) const;
  std::string walkerRefKey(std::string_view ref) const;

  // --- HTTP clients (httpclient.cpp)
  void prepareHTTPClients(TSNode root);
  void collectHTTPImports(TSNode node);
  void collectHTTPClients(TSNode node);
  std::string pyQualifiedName(TSNode node) const;
  bool isHTTPClientConstructor(TSNode node) const;
  void emitHTTPClientRoute(TSNode call);
};

// ---------------------------------------------------------------------------
// Entry points of one file's walk (walk.cpp).

// Parses and walks one file of the run: facts, symbol index, pending
// implementor calls and topology (no gRPC client facts).
pyFileResult extractFileIndexed(std::string_view src, std::string_view relFile, bool isDjango, bool hasFlask,
                                bool hasFastAPI, const StringSet& modules,
                                const pyDjangoApps* djangoApps = nullptr);
// The walk of a test file: index may be null; idx and pending stay empty.
pyFileResult extractFileAST(std::string_view src, std::string_view relFile, bool isDjango, bool hasFlask,
                            bool hasFastAPI, pySymbolIndex* index);
bool isTypeCheckingGuard(TSNode node, std::string_view src);

// ---------------------------------------------------------------------------
// Classes and functions (classes.cpp).

const StringSet& pyRegistrationDecorators();
const StringSet& djangoViewBases();
// The HTTP methods of a decorator or call text; "GET" when none.
StringList routeMethods(std::string_view text);
void applyDecoratorProps(base::ValueMap& props, std::string_view decoratorName, bool usesModal);

// ---------------------------------------------------------------------------
// Value references (valuerefs.cpp).

std::vector<TSNode> collectRefValueIdents(TSNode node);
TSNode firstChildOfKind(TSNode node, std::string_view kind);

// ---------------------------------------------------------------------------
// Body walk (body.cpp).

const StringSet& pyBuiltins();
const StringSet& pyIOMethodNames();
bool pyIsNamePath(TSNode node);
bool pyIsIODirectCall(TSNode function, std::string_view src);
bool pyLoopBounded(TSNode loop, std::string_view src, const StringSet& constLocals);
bool pyLoopConstant(TSNode loop, std::string_view src, const StringSet& constLocals);
bool pyLoopInfinite(TSNode loop, std::string_view src);
void addImplementorCalls(facts::Fact& fact, std::string_view method, std::string_view receiverType,
                         const pySymbolIndex& index);
void applyPendingImplementors(FactVec& ff, const std::vector<pyImplCall>& pending, const pySymbolIndex& index);
void pyBindTargets(TSNode target, std::string_view src, StringSet& names);
void pyParamBoundNames(TSNode parameters, std::string_view src, StringSet& names);
void walkLocalBoundNames(TSNode node, std::string_view src, StringSet& names);
StringSet collectLocalBoundNames(TSNode parameters, TSNode body, std::string_view src);

// ---------------------------------------------------------------------------
// Symbol index and type names (symbol_index.cpp).

const StringSet& pyBuiltinTypes();
void indexTree(TSNode root, std::string_view src, std::string_view relFile, pySymbolIndex& index);
void indexModuleDef(TSNode node, std::string_view src, std::string_view modPath, pySymbolIndex& index);
void indexClass(TSNode node, std::string_view src, std::string_view modPath, pySymbolIndex& index);
bool hasAbstractMethod(TSNode body, std::string_view src);
bool bodyHasAbstractMethod(TSNode body, std::string_view src);
bool bodyHasNotImplementedMethod(TSNode body, std::string_view src);
TSNode funcDefOf(TSNode node);
bool funcBodyOnlyRaisesNotImplemented(TSNode body, std::string_view src);
bool stmtIsDocstring(TSNode node);
StringSet collectPyMethodNames(TSNode body, std::string_view src);
bool hasDecorator(const StringList& decorators, std::string_view name);
std::string pyFuncName(TSNode node, std::string_view src);
bool pyCapitalized(std::string_view name);
std::string stripGenericWrapper(std::string_view type);
// imports may be null.
std::string resolveTypeNamePy(std::string_view type, std::string_view modPath, const StringMap* imports);
StringMap collectParamTypes(TSNode parameters, std::string_view src, const StringMap* imports,
                            std::string_view modPath);
void collectLocalTypesNode(TSNode node, std::string_view src, const StringMap* imports, std::string_view modPath,
                           StringMap& out);

// ---------------------------------------------------------------------------
// Import resolution (resolve.cpp).

// Dotted suffix to repository paths, fewer "/" first, then ascending.
struct suffixIndex {
  std::unordered_map<std::string, StringList> bySuffix;
  const StringList* find(std::string_view suffix) const;
};

const StringSet& pyStdlibModules();
StringSet packageDirs(const StringList& files);
suffixIndex buildSuffixIndex(const StringSet& paths, const StringSet& pkgDirs);
StringSet importableRoots(const StringSet& paths, const StringSet& pkgDirs);
std::string_view firstSeg(std::string_view dotted);
std::string parentDir(std::string_view dir);
// (path, ok)
std::pair<std::string, bool> resolveRelative(std::string_view target, std::string_view dir);
std::string resolveModuleExact(std::string_view dotted, const suffixIndex& modIndex, const StringSet& roots,
                               std::string_view importerDir);
// modIndex may be null. (path, ok); matchedNames, when given, is set to the
// number of dotted names the suffix found the path by (0 for a module of the
// importer's own directory). accept, when given, passes over the paths a
// suffix lists (with the number of names) that may not stand for the import.
std::pair<std::string, bool> resolveAbsolute(std::string_view dotted, const suffixIndex& dirIndex,
                                             const StringSet& roots, std::string_view importerDir,
                                             const suffixIndex* modIndex, size_t* matchedNames = nullptr,
                                             const std::function<bool(std::string_view, size_t)>& accept = {});
std::string resolveSelfFileModule(const std::vector<std::string_view>& segments, const suffixIndex& modIndex,
                                  std::string_view importerDir);
// projectDirs: the directories holding pyproject.toml, setup.py or
// setup.cfg.
void resolveImports(FactVec& facts, const StringSet& dirs, const StringSet& modules, const StringSet& pkgDirs,
                    const StringSet& projectDirs = {});

// The indexes of the run's paths alone: the suffixes and importable roots of
// its directories (for import resolution) and of its modules (for every
// target pass after it). They take nothing from the facts, so the driver
// builds them while the files are walked.
struct pyPathIndexes {
  suffixIndex dirIndex, modIndex;
  StringSet dirRoots, modRoots;
  // The four parts side by side.
  static pyPathIndexes Build(const StringSet& dirs, const StringSet& modules, const StringSet& pkgDirs);
};
void resolveImports(FactVec& facts, const pyPathIndexes& paths, const StringSet& dirs, const StringSet& modules,
                    const StringSet& pkgDirs, const StringSet& projectDirs);

// ---------------------------------------------------------------------------
// Call-target resolution and re-exports (resolve.cpp).

struct reexportIndex {
  // __init__ directory -> exported name -> repository target.
  std::map<std::string, StringMap, std::less<>> byDir;
  suffixIndex dirs;
  std::string lookup(std::string_view dottedModule, std::string_view name, const StringSet& roots,
                     std::string_view importerDir) const;
};

bool isDottedCallTarget(std::string_view target);
reexportIndex buildReexportIndex(const FactVec& facts, const StringSet& pkgDirs);
// (name, ok)
std::pair<std::string, bool> resolveDottedTarget(std::string_view target, const suffixIndex& modIndex,
                                                 const StringSet& roots, std::string_view importerDir,
                                                 const reexportIndex& reexports, const StringSet& known);
std::string methodOfGlobal(std::string_view target, const StringMap& globals, const suffixIndex& modIndex,
                           const StringSet& roots, std::string_view importerDir, const reexportIndex& reexports);
// What call and implements targets are resolved against: the module
// suffixes, the importable roots, the re-exports and the symbol names of the
// facts once their imports are resolved. Neither pass below changes what
// they are built from, so one build serves both and every pass after them.
struct pyTargetIndexes {
  suffixIndex modIndex;
  StringSet roots;
  reexportIndex reexports;
  StringSet known;
  static pyTargetIndexes Build(const FactVec& facts, const StringSet& modules, const StringSet& pkgDirs);
  // The same, taking the module suffixes and roots already built.
  static pyTargetIndexes Build(const FactVec& facts, suffixIndex modIndex, StringSet roots, const StringSet& pkgDirs);
};
// globals may be null. Each fact is resolved on its own, so the facts are
// spread over the worker threads.
void resolveCallTargetsWith(FactVec& facts, const pyTargetIndexes& idx, const StringMap* globals);
void resolveCallTargetsWith(FactVec& facts, const StringSet& modules, const StringSet& pkgDirs,
                            const StringMap* globals);
void resolveImplementsTargets(FactVec& facts, const pyTargetIndexes& idx);
void resolveImplementsTargets(FactVec& facts, const StringSet& modules, const StringSet& pkgDirs);

// ---------------------------------------------------------------------------
// Local, return and attribute types (returntypes.cpp, selfattrs.cpp).

std::string pyValueType(std::string_view annotation);
std::string pyReturnAnnotation(TSNode function, std::string_view src);
TSNode pyDefinition(TSNode node);
StringMap collectFuncReturnAnnotations(TSNode module, std::string_view src);
StringMap collectMethodReturnTypes(TSNode body, std::string_view src, const StringMap& imports,
                                   std::string_view modPath);
StringMap collectSelfAttrTypes(TSNode body, std::string_view src, const StringMap& imports,
                               std::string_view modPath);
bool isPropertyDecorated(const StringList& decorators);
void collectSelfAssignments(TSNode node, std::string_view src, const StringMap& imports, std::string_view modPath,
                            const StringMap& paramTypes,
                            const std::function<void(std::string_view, std::string_view)>& record);
std::string selfAttrName(TSNode node, std::string_view src);
TSNode pyUnwrapValue(TSNode node);
StringMap collectGlobalTypes(TSNode module, std::string_view src, std::string_view modPath,
                             const StringMap& imports);

// ---------------------------------------------------------------------------
// Configured and test references (configrefs.cpp, testrefs.cpp).

bool isPythonConfigFile(std::string_view path);
std::string configuredPythonSymbol(std::string_view value);
StringList configuredPythonValues(std::string_view path, std::string_view contents);
std::optional<facts::Fact> refsFromPyTest(std::string_view contents, std::string_view path);

}  // namespace tarvo::pythonextractor
