// The Go passes that the rest of the Go extractor calls but that are not
// built yet: route prefixes and routes, handler targets, storage and Kafka
// facts, a loop body's terminal blocks, constant strings, outgoing HTTP and
// gRPC calls and test references. Each keeps its final interface and, for
// now, the least behaviour: an empty index, no facts, no spans, no path.
//
// The fixed tables those passes read are built here already.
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

// ---------------------------------------------------------------------------
// Routes, storage and messaging.

goRoutePrefixIndex buildRoutePrefixIndex(const goPkgTable& pkgs, std::string_view modulePath,
                                         const StringMap& pkgNames, const StringMap& fieldTypes);
FactVec extractRoutes(const goPosTable& pos, const goFile& file, std::string_view rel, std::string_view pkgDir,
                      const goRoutePrefixIndex& prefixes);
std::string handlerTarget(std::string_view handler, std::string_view pkgDir, const StringMap& imports);
FactVec extractStorage(const goPosTable& pos, const goFile& file, std::string_view rel, std::string_view pkgDir);
FactVec extractKafkaFacts(const goPosTable& pos, const goFile& file, std::string_view rel,
                          std::string_view pkgDir);

// The spans of the loop body's statement lists that end the loop.
std::vector<posSpan> terminalBlocks(TSNode body, std::string_view src);
// The constant string text of an expression, or empty.
std::string extractStringExpr(TSNode expr, std::string_view src);

// ---------------------------------------------------------------------------
// Outgoing HTTP calls.

StringListMap collectBaseURLLiterals(const goFiles& files);
FactVec extractHTTPClientFacts(const goPosTable& pos, const goFile& file, std::string_view rel,
                               std::string_view pkgDir, const StringListMap& baseURLs);
// The interpreted value of a string literal; nullopt for anything else.
std::optional<std::string> stringLitValue(TSNode expr, std::string_view src);

struct goPathArg {
  std::string path;
  std::string method;
  bool found = false;
};
goPathArg pathLiteralArg(TSNode call, std::string_view src);
bool isModuleLocalCallee(std::string_view callee);

// ---------------------------------------------------------------------------
// Outgoing gRPC calls.

std::optional<goGRPCStubIndex> buildGoGRPCStubIndex(const goFiles& all);
std::optional<StringMap> collectPackageVarClients(const goFiles& files, const goGRPCStubIndex* stubs);
FactVec extractGRPCClientFacts(const goPosTable& pos, const goFile& file, std::string_view rel,
                               std::string_view pkgDir, std::string_view modulePath, const StringMap& imports,
                               const StringMap& fieldTypes, const StringMap* varClients,
                               const goGRPCStubIndex* stubs);

// ---------------------------------------------------------------------------
// Test references.

base::Result<FactVec> goExtractTestRefs(const base::Context& ctx, std::string_view root,
                                        const std::vector<std::string>& testFiles,
                                        const std::vector<std::string>& files);

}  // namespace tarvo::goextractor
