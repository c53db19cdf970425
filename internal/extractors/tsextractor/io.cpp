/*
 * Decides from syntax and fixed name tables whether an import, a call or a constructor does I/O.
 * buildIOImportBindings collects the local names that top-level imports bind to network modules,
 * and tsIsIOCall takes such a set to recognise calls made through them. tsPassesFetch takes a map
 * of imported names instead, to tell the global fetch from an imported one. No scopes or types are
 * looked up, so a local variable named like a table entry counts too.
 */
#include "internal/extractors/tsextractor/io.h"

#include <array>

#include "internal/extractors/tsextractor/bodykinds.h"
#include "internal/extractors/tsextractor/name_table.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::tsextractor {

namespace {

using tsutil::TextView;

// Compared with the first "/"-separated segment of an import specifier.
constexpr std::array<std::string_view, 9> kNetworkPackages = {
    "axios", "node-fetch", "cross-fetch", "isomorphic-fetch", "ky", "got", "superagent", "undici", "phin"};
// Compared with the last segment: modules of these names hold no client.
constexpr std::array<std::string_view, 13> kNonNetworkSegments = {
    "types", "type", "constants", "const", "errors", "error", "utils", "util", "helpers", "helper", "config",
    "schema", "middleware"};
constexpr std::array<std::string_view, 3> kIOCallees = {"fetch", "axios", "importScripts"};
constexpr std::array<std::string_view, 4> kIORoots = {"axios", "http", "https", "fs"};
// A member call with one of these method names counts as I/O whatever its receiver, as in
// repo.findOne(id). Adding a name that arrays also use, such as find, would mark plain in-memory
// code.
constexpr std::array<std::string_view, 11> kIOMethods = {
    "sendBeacon", "findMany",   "findFirst", "findUnique", "findOne",   "createMany",
    "updateMany", "deleteMany", "aggregate", "queryRaw",   "executeRaw"};
constexpr std::array<std::string_view, 3> kIOConstructors = {"WebSocket", "XMLHttpRequest", "EventSource"};
constexpr std::array<std::string_view, 9> kAngularHTTPTargets = {
    "@angular/common/http.HttpClient.get",     "@angular/common/http.HttpClient.post",
    "@angular/common/http.HttpClient.put",     "@angular/common/http.HttpClient.patch",
    "@angular/common/http.HttpClient.delete",  "@angular/common/http.HttpClient.head",
    "@angular/common/http.HttpClient.options", "@angular/common/http.HttpClient.request",
    "@angular/common/http.HttpClient.jsonp"};

}  // namespace

// The last segment is tested first because it overrules the other two rules: "axios/utils" starts
// with a client and "../network/types" has a network segment, yet both are refused. Without a "/"
// the first and last segment are the whole specifier.
bool tsIsNetworkModule(std::string_view specifier) {
  size_t first_end = specifier.find('/');
  std::string_view first = specifier.substr(0, first_end);
  size_t last_start = specifier.rfind('/');
  std::string_view last = last_start == std::string_view::npos ? specifier : specifier.substr(last_start + 1);
  if (inNameTable(kNonNetworkSegments, last)) return false;
  if (inNameTable(kNetworkPackages, first)) return true;
  size_t start = 0;
  // Compares whole segments, so "../network/api" matches at its second one and "networking/x" does
  // not match. After a trailing "/" start equals the length, which find and substr accept, and the
  // empty segment ends the loop.
  for (;;) {
    size_t end = specifier.find('/', start);
    std::string_view segment = specifier.substr(start, end == std::string_view::npos ? end : end - start);
    if (segment == "network") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

NameSet buildIOImportBindings(const tsutil::KindTable&, TSNode root, std::string_view source) {
  NameSet names;
  if (ts_node_is_null(root)) return names;
  const tsBodyKinds& k = tsBodyKinds::Of(root);
  tsForEachChild(root, [&](TSNode stmt) {
    if (!k.Is(k.import_statement, stmt)) return;
    TSNode spec{};
    TSNode clause{};
    tsForEachChild(stmt, [&](TSNode child) {
      if (ts_node_is_null(spec) && k.IsNamed(k.string, child)) spec = child;
      if (ts_node_is_null(clause) && k.Is(k.import_clause, child)) clause = child;
    });
    if (ts_node_is_null(spec)) return;
    std::string_view text = TextView(spec, source);
    while (!text.empty() && (text.front() == '"' || text.front() == '\'')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
    if (!tsIsNetworkModule(text) || ts_node_is_null(clause)) return;
    // An identifier directly in the clause is the default import. Named imports sit one level
    // deeper and are not entered, so `import ky, { HTTPError }` adds just ky.
    tsForEachChild(clause, [&](TSNode child) {
      if (k.Is(k.identifier, child)) {
        names.emplace(TextView(child, source));
      } else if (k.Is(k.namespace_import, child)) {
        tsForEachChild(child, [&](TSNode inner) {
          if (!k.Is(k.identifier, inner)) return true;
          names.emplace(TextView(inner, source));
          return false;
        });
      }
    });
  });
  return names;
}

std::string_view tsCalleeRoot(std::string_view text) { return text.substr(0, text.find('.')); }

// Splits at the outermost member access, so a.b.c(1) gives "a.b" and "c". A subscript callee such
// as obj['fetch'] gives two empty views.
std::pair<std::string_view, std::string_view> tsMemberCall(const tsutil::KindTable&, TSNode call,
                                                           std::string_view source) {
  if (ts_node_is_null(call)) return {};
  const tsBodyKinds& k = tsBodyKinds::Of(call);
  TSNode fn = k.Field(call, k.f_function);
  if (!k.Is(k.member_expression, fn)) return {};
  TSNode prop = k.Field(fn, k.f_property);
  if (ts_node_is_null(prop)) return {};
  return {TextView(k.Field(fn, k.f_object), source), TextView(prop, source)};
}

bool tsIsIOCall(const tsutil::KindTable& kinds, TSNode call, std::string_view source, const NameSet& io_imports) {
  if (ts_node_is_null(call)) return false;
  const tsBodyKinds& k = tsBodyKinds::Of(call);
  TSNode fn = k.Field(call, k.f_function);
  if (ts_node_is_null(fn)) return false;
  if (k.Is(k.identifier, fn)) {
    std::string_view name = TextView(fn, source);
    return inNameTable(kIOCallees, name) || io_imports.find(name) != io_imports.end();
  }
  // Reached when the callee is no bare identifier. For fs.promises.readFile(p) the receiver is
  // "fs.promises" and its root "fs" matches; window.fetch(url) fails, as neither "window" nor the
  // method "fetch" is in the tables used here.
  auto [receiver, method] = tsMemberCall(kinds, call, source);
  if (method.empty()) return false;
  std::string_view root = tsCalleeRoot(receiver);
  return inNameTable(kIORoots, root) || io_imports.find(root) != io_imports.end() || inNameTable(kIOMethods, method);
}

bool tsPassesFetch(const tsutil::KindTable&, TSNode call, std::string_view source, const NameMap& imports) {
  if (imports.find(std::string_view("fetch")) != imports.end()) return false;
  if (ts_node_is_null(call)) return false;
  const tsBodyKinds& k = tsBodyKinds::Of(call);
  TSNode args = k.Field(call, k.f_arguments);
  // A quick text test that spares the walk: no argument can be fetch if the word is absent. It
  // also lets "fetcher" through, so the loop still compares each direct argument in full.
  if (TextView(args, source).find("fetch") == std::string_view::npos) return false;
  bool passes = false;
  tsForEachChild(args, [&](TSNode arg) {
    if (k.Is(k.identifier, arg) && TextView(arg, source) == "fetch") passes = true;
    return !passes;
  });
  return passes;
}

bool tsIsIOConstructor(std::string_view constructor_text) { return inNameTable(kIOConstructors, constructor_text); }

bool tsIsAngularHTTPTarget(std::string_view target) { return inNameTable(kAngularHTTPTargets, target); }

}  // namespace tarvo::tsextractor
