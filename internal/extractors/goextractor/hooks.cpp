// The passes not built yet, with the least behaviour, and the fixed tables
// they will read.
#include "internal/extractors/goextractor/hooks.h"

namespace tarvo::goextractor {

// Built on the first call and shared afterwards. The views point at string literals, so they stay
// valid for the whole program.
const goSQLPatternTexts& goSQLPatterns() {
  // The texts fill the fields of goSQLPatternTexts by position. All have the same type, so two
  // swapped lines would still compile and put each pattern under the wrong name. The optional
  // quote characters stand outside the capture: INSERT INTO "orders" yields orders. In the last
  // pattern the group holds a keyword, not a table, and a semicolon matches without filling it.
  static const goSQLPatternTexts patterns{
      R"(--[^\n]*)",
      R"((?i)CREATE\s+TABLE\s+(?:IF\s+NOT\s+EXISTS\s+)?`?"?'?(\w+))",
      R"((?i)INSERT\s+INTO\s+`?"?'?(\w+))",
      R"((?i)UPDATE\s+`?"?'?(\w+)\s+SET\b)",
      R"((?i)DELETE\s+FROM\s+`?"?'?(\w+))",
      R"((?i)ALTER\s+TABLE\s+`?"?'?(\w+))",
      R"((?i)\bSELECT\b)",
      R"((?i)\bFROM\s+`?"?'?(\w+))",
      R"((?i)\bJOIN\s+`?"?'?(\w+))",
      R"((?i)\b(WHERE|GROUP\s+BY|ORDER\s+BY|HAVING|LIMIT|OFFSET|UNION|RETURNING)\b|;)",
  };
  return patterns;
}

goRoutePrefixIndex buildRoutePrefixIndex(const goPkgTable&, std::string_view, const StringMap&, const StringMap&) {
  return {};
}
FactVec extractRoutes(const goPosTable&, const goFile&, std::string_view, std::string_view,
                      const goRoutePrefixIndex&) {
  return {};
}
std::string handlerTarget(std::string_view, std::string_view, const StringMap&) { return {}; }
FactVec extractStorage(const goPosTable&, const goFile&, std::string_view, std::string_view) { return {}; }
FactVec extractKafkaFacts(const goPosTable&, const goFile&, std::string_view, std::string_view) { return {}; }
std::vector<posSpan> terminalBlocks(TSNode, std::string_view) { return {}; }
std::string extractStringExpr(TSNode, std::string_view) { return {}; }

StringListMap collectBaseURLLiterals(const goFiles&) { return {}; }
FactVec extractHTTPClientFacts(const goPosTable&, const goFile&, std::string_view, std::string_view,
                               const StringListMap&) {
  return {};
}
// An absent value means that the expression is no string literal, which differs from a literal
// holding the empty string.
std::optional<std::string> stringLitValue(TSNode, std::string_view) { return std::nullopt; }
goPathArg pathLiteralArg(TSNode, std::string_view) { return {}; }
bool isModuleLocalCallee(std::string_view) { return false; }

// Callers must test the optional before use; an absent index is a normal result and not an error.
std::optional<goGRPCStubIndex> buildGoGRPCStubIndex(const goFiles&) { return std::nullopt; }
std::optional<StringMap> collectPackageVarClients(const goFiles&, const goGRPCStubIndex*) { return std::nullopt; }
FactVec extractGRPCClientFacts(const goPosTable&, const goFile&, std::string_view, std::string_view,
                               std::string_view, const StringMap&, const StringMap&, const StringMap*,
                               const goGRPCStubIndex*) {
  return {};
}

// A result that holds an empty list counts as success, so the caller goes on with no facts.
base::Result<FactVec> goExtractTestRefs(const base::Context&, std::string_view, const std::vector<std::string>&,
                                        const std::vector<std::string>&) {
  return FactVec{};
}

}  // namespace tarvo::goextractor
