// Every record the Go extractor's files share and every function one file of
// the package calls in another: the driver (go.cpp, parse.cpp), declarations
// and symbols (decls.cpp), the body pass (body.cpp, batchloop.cpp), I/O
// primitives (ioprim.cpp), import and type resolution (resolve.cpp), local
// and call result types (calltypes.cpp), interface assertions and embedding
// (ifaceassert.cpp) and function values (funcvalues.cpp). The route, storage,
// messaging, client and test-reference passes are declared in services.h.
//
// Nodes are read through the one Go kind table (goKinds) and their texts are
// byte ranges of their file's source. No walk here recurses on the tree: each
// keeps an explicit stack or a cursor.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/extractors/tsutil/kinds.h"
#include "internal/facts/fact.h"
#include "internal/extractors/tsutil/syntax_errors.h"

namespace tarvo::goextractor {

using FactVec = std::vector<facts::Fact>;
using StringSet = std::set<std::string, std::less<>>;
using StringList = std::vector<std::string>;
// Ordered, so every walk over one of them is stable.
using StringMap = std::map<std::string, std::string, std::less<>>;
using StringListMap = std::map<std::string, StringList, std::less<>>;

// A byte offset into a file. Offset 0 is a real position (the first byte),
// so "no position" has its own value.
using goPos = uint32_t;
inline constexpr goPos kNoPos = std::numeric_limits<goPos>::max();

// ---------------------------------------------------------------------------
// Grammar access.

// The Go grammar (never null).
const TSLanguage* goLanguage();
// The Go grammar's kind table, built once and shared by every thread.
const tsutil::KindTable& goKinds();
// The node's kind name; empty for an absent node.
inline std::string_view goKind(TSNode node) { return goKinds().Of(node); }
// The node's source text; empty for an absent node.
std::string_view goText(TSNode node, std::string_view src);
// The named child under the field, or an absent node. Field ids are looked
// up once from the grammar's field table.
TSNode goField(TSNode node, std::string_view field);
// The grammar's id of a field name; 0 when the grammar has no such field.
TSFieldId goFieldId(std::string_view field);
// The named children of a node in order, comments left out (comments are
// extras and may sit anywhere). One cursor pass: indexed child access walks
// from the first child each time.
std::vector<TSNode> goNamedChildren(TSNode node);
// Every child under the field, in order (a parameter or value declaration
// holds one "name" per declared name); goField gives only the first.
std::vector<TSNode> goFieldChildren(TSNode node, std::string_view field);

// Tells from a stretch of source whether an identifier inside it can carry
// one of the names (nametokens.cpp): a walk that looks only for identifiers
// of those names passes over a node whose text holds none. Every maximal
// run of word bytes is looked up (each letter of a number too, where a name
// may start after it); a run outside ASCII, or a tree with an error, where
// tokens may lie elsewhere than the bytes show, always may.
class goNameFilter {
 public:
  // A filter of no names given: every text may hold any name.
  goNameFilter() = default;
  explicit goNameFilter(const StringSet& names);
  // False only when no identifier whose bytes lie in text has one of the
  // names, as an error-free tree reads the text.
  bool MayName(std::string_view text) const;
  // The same for the node's text; true for a node whose subtree holds an
  // error.
  bool MayName(TSNode node, std::string_view src) const;

 private:
  struct hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  static size_t bitOf(std::string_view word) {
    return ((word.size() & 31) << 6) | (static_cast<unsigned char>(word[0]) & 63);
  }
  void set(std::string_view name);
  bool has(std::string_view word) const;

  std::unordered_set<std::string, hash, std::equal_to<>> names_;
  // One bit per length and first byte (both cut short) of the names: most
  // words of a body are turned away here, before their hash.
  uint64_t bits_[32] = {};
  bool emptyName_ = false;
  bool built_ = false;
};

// ---------------------------------------------------------------------------
// Parsed files and the position table.

// The line directives of one file: from each entry's offset on, lines count
// from its line. Sorted by offset.
struct goLineDirective {
  goPos offset = 0;  // the first byte of the line after the directive
  int line = 0;      // the line that byte reports
};

// One parsed .go file: its source, its tree and its line directives. The
// tree may be dropped and parsed again by the driver (to keep memory within
// its budget); the slices only ever see files whose tree is present.
struct goFile {
  std::string rel;   // repository-relative path, as the driver lists it
  std::string src;   // the file's bytes
  std::shared_ptr<TSTree> tree;
  // What the parse lost: lines cut to keep a syntax error inside its
  // declaration, or the error the tree still holds (tsutil::ParseContained).
  tsutil::Damage damage;
  std::vector<uint32_t> lineStarts;  // byte offset of each line's start
  std::vector<goLineDirective> directives;
  // What the file imports, for the repository-wide indexes that look only
  // at some files (set at parse time, so a dropped tree need not be parsed
  // again to find out): a router library (gorilla/mux, go-chi/chi), and a
  // gRPC-Go or Connect library.
  bool importsRouterLib = false;
  bool importsGRPCLib = false;
  // What the file declares at the top level, for the alias pass: a type
  // declaration at all, and a type alias among them.
  bool declaresTypes = false;
  bool declaresTypeAlias = false;
  // The insides of the top-level function and method bodies ([after the
  // "{", before the "}")), set at parse time for a file that parsed whole:
  // the passes that read only declarations parse a dropped tree again
  // without them (parseGoDeclarations).
  std::vector<std::pair<uint32_t, uint32_t>> bodyInsides;
  // The string values the file assigns to names, in bodies too
  // (collectBaseURLLiterals of the file alone), read by the driver while
  // the whole tree is at hand; left empty in a package whose sources hold
  // no "net/http" import, as the only pass that reads them passes over it.
  StringListMap baseURLs;
  // Read declarations first (parseGoFile): the bodies, the flags, the
  // line map and the package name above came from a parse of the file
  // without the bodies its tokens show, so the whole parse of its
  // extraction must confirm them (goConfirmDeclarationsFirst).
  bool declarationsFirst = false;
  std::string packageRead;  // the package name that parse read
  // The file's imports with the run's package names, while the package
  // pass that reads them in each of its indexes holds them (goImportsOf).
  std::optional<StringMap> imports;

  TSNode root() const;
  // The package name the package clause declares; empty when there is none.
  std::string packageName() const;
};

using goFiles = std::vector<const goFile*>;

// Turns a byte offset of a file into the line it reports, line directives
// honoured. One table serves every file of a run; it holds no per-file state
// of its own (each goFile carries its line starts and directives).
class goPosTable {
 public:
  // 1-based; 0 for kNoPos.
  int Line(const goFile& file, goPos offset) const;
  int LineOf(const goFile& file, TSNode node) const { return Line(file, ts_node_start_byte(node)); }
};

// Fills lineStarts and directives from src. A directive is a comment
// "//line file:N" starting at column 1, or "/*line file:N*/" anywhere: the
// line after it reports N (for the block form, the text right after the
// comment reports N).
void buildLineMap(goFile& file);

// Why a file does not parse: "line:col: message" of the first offending
// node; empty when the tree is a Go file.
std::string goSyntaxError(const goFile& file);

// Why a file is not Go at all, syntax errors aside: no package clause first,
// or a statement at the top level. Empty for a Go file, whose declarations
// are read even where a syntax error cost one of them.
std::string goNotGoFile(const goFile& file);

// The tree of src (comments kept), a syntax error kept inside the
// declaration that holds it; null only when the parser gives none. damage
// (when given) is what the parse lost (tsutil::DamageOf).
std::shared_ptr<TSTree> parseGoTree(std::string_view src, tsutil::Damage* damage = nullptr);

// The file's tree for the passes that read only its top-level declarations
// (their names, types, signatures and values, never a function body): the
// file parsed without the insides of its function and method bodies, each
// body an empty block, every other node as in the whole tree and at its
// place. A file that did not parse whole is parsed whole.
std::shared_ptr<TSTree> parseGoDeclarations(const goFile& file);

// Parses src (comments kept) into a goFile with its line map. Never null;
// the tree may carry errors (ask goSyntaxError). With declarationsFirst the
// file is parsed without the insides of the function bodies its tokens show
// (scanGoBodyInsides), about a quarter of the work, for a file whose whole
// tree would be dropped anyway: its declarations are all the passes before
// its extraction read. A file whose tokens do not settle its bodies, or
// whose parse so has an error or is no Go file, is parsed whole instead.
std::unique_ptr<goFile> parseGoFile(std::string rel, std::string src, bool declarationsFirst = false);

// The insides of the top-level function and method bodies ([after the "{",
// before the "}")) as the tokens of src show them: a "func" that starts a
// top-level declaration, then the first "{" at its depth that opens no
// struct or interface type, to its matching "}". Absent when the tokens do
// not close (an unterminated string or comment, unbalanced brackets).
std::optional<std::vector<std::pair<uint32_t, uint32_t>>> scanGoBodyInsides(std::string_view src);

// Whether the whole tree of a file read declarations first, now in
// file.tree (parsed with damage), gives what that read gave: no damage,
// the same bodies, flags, line directives and package name, and a Go file.
// Only then are the declarations the passes read the whole tree's.
bool goConfirmDeclarationsFirst(goFile& file, tsutil::Damage damage);

// ---------------------------------------------------------------------------
// The package table and the cross-package indexes.

// One package directory: its name, its files and their trees.
struct parsedPkg {
  std::string pkgName;       // declared by the first file that parsed; empty until then
  StringList relFiles;       // every .go file of the directory, in input order
  goFiles parsedFiles;       // the parsed files, in input order
  std::map<std::string, const goFile*, std::less<>> fileMap;  // the same files by path
};

using goPkgTable = std::map<std::string, parsedPkg, std::less<>>;

// The directory part of a slash path; "." at the root.
std::string goPkgDirOf(std::string_view rel);

// A gRPC client type's methods (grpcclient builds the index).
struct goGRPCStub {
  StringMap methods;    // method name -> full method name
  StringSet ambiguous;  // names met with two full method names
};

struct goGRPCStubIndex {
  std::map<std::string, goGRPCStub, std::less<>> byClient;
  // Every method name entered for any client, ambiguous ones too: a call of
  // a method none of them has names no client.
  StringSet methodNames;
  // methodNames' filter, set once every part is merged (finishGoGRPCStubIndex).
  goNameFilter methodFilter;
  bool empty() const { return byClient.empty(); }
};

// A function's router parameter and the prefixes that reach it.
struct goRoutePrefix {
  std::string param;
  StringList prefixes;  // the prefixes callers pass for param
  StringList mounts{};  // the prefixes the function's own new router is mounted under
};
using goRoutePrefixIndex = std::map<std::string, goRoutePrefix, std::less<>>;

// The run-wide indexes, complete before the first package pass and only read
// afterwards.
struct goIndexes {
  StringMap aliases;           // type name -> aliased type name
  StringMap fieldTypes;        // type name "." field -> field's type name
  StringListMap returnTypes;   // function or method name -> result type names
  StringListMap asserts;       // interface type name -> asserted implementations
  StringListMap embedded;      // struct type name -> embedded type names
  StringMap pkgNames;          // package directory -> declared name
  std::optional<goGRPCStubIndex> grpcStubs;  // absent when no client type was found
  goRoutePrefixIndex routePrefixes;
  StringSet funcKeys;  // "<package directory>.<name>" of every top-level function
};

// The values one package pass builds and hands to each of its files.
struct goPkgValues {
  std::optional<StringMap> varClients;  // package variable -> gRPC client type
  StringListMap baseURLs;               // name -> string values assigned to it
  StringSet pkgFuncs;                   // top-level functions without receiver
  StringSet pkgMethods;                 // names of the methods declared in the package
  StringSet pkgScope;                   // bare names declared at the top level
  goNameFilter pkgFuncNames;            // pkgFuncs' names
};

// ---------------------------------------------------------------------------
// Import and type resolution (resolve.cpp).

// What the operations read; none changes it. A map or set that is not set
// (null) reads as empty, except pkgScope: resolveChain skips its scope test
// when it is null. src is the source of the file whose nodes are handed in.
struct resolveCtx {
  std::string pkgDir;
  std::string modulePath;
  const StringMap* imports = nullptr;
  std::string recvVar;
  std::string recvType;
  const StringMap* fieldTypes = nullptr;
  const StringMap* localTypes = nullptr;
  const StringListMap* returnTypes = nullptr;
  const StringMap* aliases = nullptr;
  const StringSet* pkgFuncs = nullptr;
  const goNameFilter* pkgFuncNames = nullptr;  // pkgFuncs' filter, where there is one
  const StringSet* pkgScope = nullptr;
  std::string_view src;
};

// The 39 predeclared functions and types a one-name call can mean.
const StringSet& goPredeclaredNames();
std::string readModulePath(std::string_view root);
// "stdlib", "internal" or "external".
std::string classifyImport(std::string_view importPath, std::string_view modulePath);
// local name -> import target. pkgNames may be null.
StringMap buildFileImports(const goFile& file, std::string_view modulePath, const StringMap* pkgNames);
// The file's imports as buildFileImports gives them with pkgNames: those the
// file holds when set (they were read with the same names), else built into
// scratch.
const StringMap& goImportsOf(const goFile& file, std::string_view modulePath, const StringMap& pkgNames,
                             StringMap& scratch);
// The names of a selector chain; nullopt when the expression is no chain.
std::optional<StringList> flattenSelector(TSNode expr, std::string_view src);
// The text of a named type expression; empty for anything else.
std::string typeExprToString(TSNode expr, std::string_view src);
std::string resolveTypeName(std::string_view typeText, const resolveCtx& ctx);
std::string resolveChain(const StringList& parts, const resolveCtx& ctx);
StringMap collectFieldTypes(const goFiles& files, std::string_view pkgDir, std::string_view modulePath,
                            const StringMap& pkgNames, const StringMap& aliases);
StringSet collectPackageScope(const goFiles& files);
// names extended by the names written in the type expression.
StringList namedTypesIn(TSNode typeExpr, std::string_view src, StringList names);
bool isInternalTypeTarget(std::string_view typeName, std::string_view pkgDir);
// sig: a node with "parameters" (and "result") fields: a function or method
// declaration, a function literal or a function type.
bool isHTTPHandlerSignature(TSNode sig, std::string_view src);

// ---------------------------------------------------------------------------
// Local and call result types (calltypes.cpp). A type-parameter set or a
// seed passed as null is absent. sig is as for isHTTPHandlerSignature.

StringMap collectAliases(const goFiles& files, std::string_view pkgDir, std::string_view modulePath,
                         const StringMap& pkgNames);
StringListMap collectReturnTypes(const goFiles& files, std::string_view pkgDir, std::string_view modulePath,
                                 const StringMap& pkgNames, const StringMap& aliases);
std::string declaredType(TSNode typeExpr, const StringSet* typeParams, const resolveCtx& ctx);
std::optional<StringSet> typeParamNames(TSNode receiverList, TSNode sig, std::string_view src);
std::optional<StringList> resultTypes(TSNode sig, const StringSet* typeParams, const resolveCtx& ctx);
std::optional<StringMap> signatureTypes(TSNode sig, const StringSet* typeParams, const resolveCtx& ctx);
StringMap collectLocalTypesFrom(TSNode node, const StringMap* seed, const StringSet* typeParams,
                                const resolveCtx& ctx);
std::string inferRHSType(TSNode expr, const resolveCtx& ctx);
std::string compositeLitType(TSNode lit, const resolveCtx& ctx);
std::string exprType(TSNode expr, const resolveCtx& ctx);
std::string constructorReturnType(TSNode callee, const resolveCtx& ctx);
std::string newConventionType(std::string_view funcName);
std::string callTarget(TSNode callee, const resolveCtx& ctx);
std::optional<StringList> callResultTypes(TSNode call, const resolveCtx& ctx);
std::string callResultType(TSNode call, const resolveCtx& ctx);

// ---------------------------------------------------------------------------
// Interface assertions, embedding and promoted calls (ifaceassert.cpp).

StringListMap collectInterfaceAssertions(const goFiles& files, std::string_view pkgDir,
                                         std::string_view modulePath, const StringMap& pkgNames,
                                         const StringMap& aliases);
std::string assertedTypeName(TSNode value, std::string_view src);
std::string typeExprName(TSNode typeExpr, std::string_view src);
StringListMap collectEmbeddedTypes(const goFiles& files, std::string_view pkgDir, std::string_view modulePath,
                                   const StringMap& pkgNames, const StringMap& aliases);
void promoteReturnTypes(StringListMap& returnTypes, const StringListMap& embedded);
// threads: 1 on the calling thread, else on the workers (the same result).
void resolvePromotedCalls(FactVec& facts, const StringListMap& embedded, size_t threads = 0);

// ---------------------------------------------------------------------------
// Function values and package-level references (funcvalues.cpp).

StringList packageFuncRefs(TSNode node, bool skipDirectCalls, const resolveCtx& ctx);
StringList packageLevelRefs(const goFile& file, const resolveCtx& ctx);
// pkgFuncNames, when given, is pkgFuncs' filter.
StringList packageLevelInitRefs(const parsedPkg& pkg, std::string_view pkgDir, std::string_view modulePath,
                                const StringMap& pkgNames, const StringSet& pkgFuncs,
                                const goNameFilter* pkgFuncNames = nullptr);

// ---------------------------------------------------------------------------
// I/O primitives (ioprim.cpp).

struct goIOEntry {
  StringSet exact;  // "Get", "Client.Do"
  StringSet types;  // every method of these types (but the ignored ones)
  bool has(std::string_view member) const;
};

// The fixed tables, built on first use and only read afterwards.
// Import path (no major-version element) -> members ("Get", "Client.Do", "Client.*").
const std::map<std::string, StringList, std::less<>>& goIOPrimitives();
// Import-path prefix -> entry, tried when no row of the index matches.
const std::vector<std::pair<std::string, goIOEntry>>& goIOPrefixes();
// Methods a "Type.*" member never covers.
const StringSet& goIOIgnoredMethods();
// Last package-path elements of logging, tracing and metrics packages.
const StringSet& goObservabilityNames();
// Query-builder owner type -> the type its non-I/O methods return.
const StringMap& goFluentTypes();

goIOEntry newGoIOEntry(const StringList& members);
// Package path and member, as views into target.
std::pair<std::string_view, std::string_view> splitGoTarget(std::string_view target);
std::map<std::string, goIOEntry, std::less<>> buildGoIOIndex();
bool goIOPrimitive(std::string_view target);
bool goIOCall(std::string_view target, const StringListMap& asserts, const StringListMap& embedded);
void markGoDirectIO(facts::Fact& symbol, const StringListMap& asserts, const StringListMap& embedded,
                    const std::vector<StringList>& targetLists);
bool goObservability(std::string_view name);
bool isOnceDo(TSNode call, std::string_view target, std::string_view src);
std::string goFluentResult(std::string_view target);

// ---------------------------------------------------------------------------
// Body analysis (body.cpp, batchloop.cpp).

struct bodyMetrics {
  StringList callsPerCall;
  StringList calls;
  StringList instantiates;
  StringList callsInLoop;
  StringList clientPathCalls;  // target NUL path NUL method ("" when the call states none)
  // The methods the function's calls state, and whether one of its new
  // requests takes a method it is handed: a function whose calls state
  // one method and take none sets that method on the requests it makes.
  std::set<std::string, std::less<>> statedMethods;
  bool requestMethodOpen = false;
  StringList callsInScalingLoop;
  std::optional<std::map<std::string, int, std::less<>>> scalingCallDepth;
  StringList callsOnLoopElement;
  bool loopsOverParam = false;
  int loopDepth = 0;
  int scalingLoopDepth = 0;
  int loopCount = 0;
  int cyclomatic = 0;
  bool recursiveSelf = false;
};

// A half-open span pos <= p < end.
struct posSpan {
  goPos pos = kNoPos;
  goPos end = kNoPos;
};

struct loopHead {
  goPos pos = kNoPos;  // the head node's span; kNoPos when there is no head
  goPos end = kNoPos;
  bool scales = false;
  bool repeats = false;
  std::vector<posSpan> once;
  bool contains(goPos p) const;
};

struct loopScope {
  goPos end = 0;
  StringList vars;
  std::string cursor;
  bool amortizes = false;
  bool batch = false;
  bool fetches = false;
};

// What goBatchLoop recognises: the fetched names and the loop's shape.
struct goBatchFetch {
  StringList names;
  bool batch = false;
  bool iterating = false;
};

bodyMetrics analyzeBody(TSNode body, std::string_view symbolName, const StringSet& params,
                        const resolveCtx& ctx);
StringSet funcParamNames(TSNode funcDecl, std::string_view src);
StringSet boundedLocals(TSNode body, std::string_view src);
loopHead newLoopHead(TSNode head, bool scales, bool repeats);
bool referencesLoopVar(TSNode expr, const std::vector<loopScope>& scopes, std::string_view src);
bool referencesParam(TSNode expr, const StringSet& params, std::string_view src);
bool passesLoopElement(TSNode call, const std::vector<loopScope>& scopes, std::string_view src);
// The for-loop tests (batchloop.cpp); loop is a for_statement.
bool goForConstBounded(TSNode loop, std::string_view src);
std::string forCursor(TSNode loop, std::string_view src);
bool goForSharesOuterCursor(TSNode loop, const std::vector<loopScope>& scopes, std::string_view src);
bool drainsBatch(TSNode loop, const std::vector<loopScope>& scopes, std::string_view src);
std::optional<goBatchFetch> goBatchLoop(TSNode loop, const resolveCtx& ctx);
// Method names whose call in a loop condition marks an iteration loop.
const StringSet& goBatchIterMethods();

// The parts of a for statement: its init, condition and post statement (a
// bare condition for `for cond {}`), its range clause and its body; absent
// nodes where the loop has none.
struct goForParts {
  TSNode init{};
  TSNode cond{};
  TSNode post{};
  TSNode range{};
  TSNode body{};
};
goForParts goForPartsOf(TSNode loop);
// Whether some identifier (of any identifier kind) under expr has a name
// that wanted accepts; stops at the first hit.
bool goMentionsAny(TSNode expr, const std::function<bool(std::string_view)>& wanted, std::string_view src);
// The statements directly in a block, in order.
std::vector<TSNode> goStatementsOf(TSNode block);

// The metric props of a body onto its symbol fact (before the I/O props).
void writeBodyMetricProps(facts::Fact& fact, const bodyMetrics& m);
// "calls_once": the targets of calls that run only inside one-time blocks
// (after the I/O props).
void writeCallsOnce(facts::Fact& fact, const bodyMetrics& m);

// ---------------------------------------------------------------------------
// Declarations and symbols (decls.cpp).

FactVec extractFile(const goPosTable& pos, const goFile& file, std::string_view rel, std::string_view pkgDir,
                    std::string_view modulePath, const goIndexes& idx, const goPkgValues& pkg);
facts::Fact extractFunc(const goPosTable& pos, TSNode decl, const goFile& file, std::string_view rel,
                        std::string_view pkgDir, std::string_view modulePath, const StringMap& imports,
                        const goIndexes& idx, const goPkgValues& pkg);
FactVec extractGenDecl(const goPosTable& pos, TSNode decl, const goFile& file, std::string_view rel,
                       std::string_view pkgDir, std::string_view modulePath, const StringMap& imports,
                       const StringSet& pkgScope);
FactVec extractTypeSpec(const goPosTable& pos, TSNode spec, const goFile& file, std::string_view rel,
                        std::string_view pkgDir, std::string_view modulePath, const StringMap& imports,
                        const StringSet& pkgScope);
FactVec extractValueSpec(const goPosTable& pos, TSNode spec, const goFile& file, std::string_view rel,
                         std::string_view pkgDir, bool isConst);
FactVec interfaceMethodSymbols(const goPosTable& pos, TSNode ifaceType, const goFile& file, std::string_view rel,
                               std::string_view pkgDir, std::string_view ifaceName);

}  // namespace tarvo::goextractor
