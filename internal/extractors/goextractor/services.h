// The Go service passes that the declaration walk and the body analysis
// call: route prefixes and routes, handler targets, storage and Kafka facts,
// a loop body's terminal blocks, constant strings, outgoing HTTP and gRPC
// calls and test references; the helpers two of them share, and the fixed
// tables they read.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/error.h"
#include "internal/extractors/goextractor/walker.h"

namespace tarvo::goextractor {

// ---------------------------------------------------------------------------
// Fixed tables.

// Router method name -> the method a route records.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 8> goRouteVerbs = {{
    {"GET", "GET"},
    {"POST", "POST"},
    {"PUT", "PUT"},
    {"DELETE", "DELETE"},
    {"PATCH", "PATCH"},
    {"HEAD", "HEAD"},
    {"OPTIONS", "OPTIONS"},
    {"Any", "ALL"},
}};
inline constexpr std::array<std::string_view, 4> goKafkaProducerVerbs = {"Publish", "Produce", "SendMessage",
                                                                         "WriteMessages"};
inline constexpr std::array<std::string_view, 4> goKafkaConsumerVerbs = {"Subscribe", "Consume", "ConsumeTopic",
                                                                         "ConsumePartition"};

// The SQL patterns (RE2 syntax), in the order they are tried; each capture
// takes a table name. The first removes line comments.
struct goSQLPatternTexts {
  std::string_view lineComment;
  std::string_view createTable;
  std::string_view insert;
  std::string_view update;
  std::string_view deleteFrom;
  std::string_view alterTable;
  std::string_view select;
  std::string_view from;
  std::string_view join;
  std::string_view fromEnd;
};
const goSQLPatternTexts& goSQLPatterns();

// The import specs of a file's top-level import declarations, in order.
std::vector<TSNode> goImportSpecs(TSNode root);
// An import spec's path as written, its double quotes trimmed.
std::string_view goImportPath(TSNode spec, std::string_view src);

// ---------------------------------------------------------------------------
// Routes, storage and messaging.

goRoutePrefixIndex buildRoutePrefixIndex(const goPkgTable& pkgs, std::string_view modulePath,
                                         const StringMap& pkgNames, const StringMap& fieldTypes);
// A function's key in that index: package directory, ".", the receiver type
// and "." for a method, then the name (the form of Go function symbols).
std::string funcKeyFor(TSNode funcDecl, std::string_view pkgDir, std::string_view src);
// The functions a handler can name when a registration wraps it in a call
// (`Handle("/x", mw.Logger(h.create))`): the keys ("<package directory>.<name>")
// of the repository's top-level functions, the method names declared in the
// file's package and the file's imports (local name -> import target).
struct goHandlerValues {
  const StringSet* funcKeys = nullptr;
  const StringSet* pkgMethods = nullptr;
  const StringMap* imports = nullptr;
};
// values may be null: a wrapped handler is then named by its wrapper.
FactVec extractRoutes(const goPosTable& pos, const goFile& file, std::string_view rel, std::string_view pkgDir,
                      const goRoutePrefixIndex& prefixes, const goHandlerValues* values = nullptr);
std::string handlerTarget(std::string_view handler, std::string_view pkgDir, const StringMap& imports);
// Joins a router prefix and a route path with one "/" between them; a
// doubled slash inside either part is kept as written.
std::string goJoinRoutePath(std::string_view prefix, std::string_view path);
// Subrouters and groups, shared by the route reader and the route-prefix
// index so both see the same prefixes. The own prefix of
// P.PathPrefix(x).Subrouter() or P.Group(x), empty for any other form. The
// prefix reads literals and the file's string constants (consts); any other
// part of it is written "{}", never left out. A Group needs a literal or a
// known constant among its first argument's parts, as chi's Group takes a
// function instead.
std::string extractSubrouterPrefix(TSNode expr, std::string_view src, const StringMap& consts);
// P of P.M(...).Subrouter() or of P.Group(...); empty for every other shape.
std::string_view extractReceiverVar(TSNode expr, std::string_view src);
// A string literal that unquotes, or an addition with one among its operands.
bool isStaticStringArg(TSNode expr, std::string_view src);
// Records the prefix of `v := <subrouter or group>` in prefixes (router
// variable -> path prefix), joined to its parent's when the parent is known.
void applySubrouterAssign(TSNode assign, StringMap& prefixes, std::string_view src, const StringMap& consts);
// A router expression read along its chain down to the router variable it
// starts from: `g.Group("/user").Use(m)`, `r.PathPrefix("/a").Subrouter()`.
// Groups and subrouters add their own part (joined with goJoinRoutePath),
// middleware (`Use`, `With`) and chi's Group of a function add nothing; any
// other step ends the chain.
struct goRouterExpr {
  std::string prefix;  // the variable's prefix with the parts the steps add
  std::string base;    // the variable, empty when the chain starts elsewhere
  bool derived = false;  // some step added a part of its own
};
goRouterExpr goRouterPrefix(TSNode expr, const StringMap& prefixes, std::string_view src, const StringMap& consts);
// The name of a function literal's first parameter, or empty.
std::string_view goFuncLitParam(TSNode literal, std::string_view src);
// chi's `X.Route(path, func(r chi.Router) {...})`: its receiver, its path and
// the callback.
bool goRouteCallback(TSNode call, std::string_view src, TSNode& recv, std::string& path, TSNode& callback);
// chi's `X.Mount(path, h)`: its receiver, its path and the mounted handler.
bool goMountCall(TSNode call, std::string_view src, TSNode& recv, std::string& path, TSNode& mounted);
// The names under which a file imports a router library: name -> "mux"
// (gorilla/mux), "chi" or "gin".
StringMap goRouterAliases(const goFile& file);
// The variable an assignment gives a new router (`r := chi.NewRouter()`,
// `mux.NewRouter()`, `gin.Default()`), or empty.
std::string goNewRouterVar(TSNode assign, const StringMap& aliases, std::string_view src);
FactVec extractStorage(const goPosTable& pos, const goFile& file, std::string_view rel, std::string_view pkgDir);
FactVec extractKafkaFacts(const goPosTable& pos, const goFile& file, std::string_view rel,
                          std::string_view pkgDir);
// Whether a topic found in a producer or consumer call is kept.
bool plausibleKafkaTopic(std::string_view topic);
// The tables an SQL text (comments not yet removed) names, as (table,
// operation) pairs in the order of the storage facts, repeats kept and noise
// words left out. prefilter skips a text in which no statement keyword
// occurs; the result is the same.
std::vector<std::pair<std::string, std::string>> goSQLTableOps(std::string_view text, bool prefilter = true);

// The spans of the loop body's statement lists that end the loop.
std::vector<posSpan> terminalBlocks(TSNode body, std::string_view src);
// The constant string text of an expression, or empty.
std::string extractStringExpr(TSNode expr, std::string_view src);
// The string constants and variables a file declares at its top level with
// a literal value: name -> value.
StringMap goFileStringConsts(const goFile& file);

// ---------------------------------------------------------------------------
// Outgoing HTTP calls.

StringListMap collectBaseURLLiterals(const goFiles& files);
FactVec extractHTTPClientFacts(const goPosTable& pos, const goFile& file, std::string_view rel,
                               std::string_view pkgDir, const StringListMap& baseURLs);
// The interpreted value of a string literal; nullopt for anything else.
std::optional<std::string> stringLitValue(TSNode expr, std::string_view src);
// The value of a Go string literal's text, quotes included: double-quoted
// with every Go escape, or raw without carriage returns; nullopt when it does
// not unquote.
std::optional<std::string> goUnquote(std::string_view text);

// The first path-shaped string literal among a call's arguments.
struct goPathArg {
  std::string path;
  bool found = false;
};
goPathArg pathLiteralArg(TSNode call, std::string_view src);
// The HTTP verb an argument names: a string constant that is one, written
// in capitals ("PUT"), or a net/http method constant (http.MethodPut); ""
// else.
std::string goVerbArg(TSNode expr, std::string_view src);
// The method a call states: net/http's Get, Head, Post and PostForm their
// own, a new request (net/http.NewRequest, NewRequestWithContext) its
// method argument when that is a verb (open when it is not: the caller
// hands the method in), any other call the last of its arguments that is
// a verb or a request literal with a Method.
struct goStatedMethod {
  std::string method;  // "" when the call states none
  bool open = false;
};
goStatedMethod statedMethod(TSNode call, std::string_view target, std::string_view src);
bool isModuleLocalCallee(std::string_view callee);
// The HTTP method an expression names: a constant string upper-cased, a
// net/http method constant (http.MethodPost) its method, anything else GET.
std::string goMethod(TSNode expr, std::string_view src);

// ---------------------------------------------------------------------------
// Outgoing gRPC calls.

// Every full method name in the generated files among all, by client type;
// nullopt when there is none. The result does not depend on how the files
// are split: the index of a run is the merge of the parts of its packages.
std::optional<goGRPCStubIndex> buildGoGRPCStubIndex(const goFiles& all);
void mergeGoGRPCStubIndex(std::optional<goGRPCStubIndex>& into, std::optional<goGRPCStubIndex> part);
// Whether the file imports gRPC-Go or Connect.
bool looksLikeGoGRPCGenerated(const goFile& file);
// "OrdersClient" for a call NewOrdersClient(...) or pb.NewOrdersClient(...); empty otherwise.
std::string clientCtorInterface(TSNode expr, std::string_view src);
// "/a.b.Svc/M" -> "a.b.Svc".
std::string grpcServiceOf(std::string_view fullMethod);
std::optional<StringMap> collectPackageVarClients(const goFiles& files, const goGRPCStubIndex* stubs);
// The same in two steps, for a driver that reads the trees before the stub
// index exists: the package variables set from a client constructor (name,
// client type) in declaration order, then those whose client has a stub.
using goVarClients = std::vector<std::pair<std::string, std::string>>;
goVarClients packageVarClientCandidates(const goFiles& files);
std::optional<StringMap> selectVarClients(const goVarClients& candidates, const goGRPCStubIndex* stubs);
FactVec extractGRPCClientFacts(const goPosTable& pos, const goFile& file, std::string_view rel,
                               std::string_view pkgDir, std::string_view modulePath, const StringMap& imports,
                               const StringMap& fieldTypes, const StringMap* varClients,
                               const goGRPCStubIndex* stubs);

// ---------------------------------------------------------------------------
// Test references.

base::Result<FactVec> goExtractTestRefs(const base::Context& ctx, std::string_view root,
                                        const std::vector<std::string>& testFiles,
                                        const std::vector<std::string>& files);
// The test_ref fact of one test file's content; none when it does not parse
// or calls nothing that resolves.
std::optional<facts::Fact> refsFromGoTest(std::string content, std::string_view rel, std::string_view modulePath);

}  // namespace tarvo::goextractor
