// The per-file walk: the order of its steps, the import, export and part
// directives with their dependency facts, and the callers of client routes.
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "internal/base/path.h"
#include "internal/extractors/callsite/callsite.h"
#include "internal/extractors/dartextractor/walker.h"

namespace tarvo::dartextractor {

// Each thread builds its own copy on its first call, so the reference must not be kept beyond the
// life of the thread that asked for it.
const dartTexts& dartT() {
  thread_local const dartTexts texts;
  return texts;
}

facts::Fact dartFact(const base::Str& kind, std::string name, std::string_view file, int line) {
  facts::Fact f;
  f.kind = kind;
  f.name = std::move(name);
  f.file = file;
  f.line = line;
  f.SetProp("language", dartT().dart);
  return f;
}

std::string dirOf(std::string_view path) { return base::path::dir(path); }

// This is a plain prefix test over the inherited URIs and those walkDirectives has added, exports
// included. "package:http" also matches "package:http_parser/x.dart"; a trailing slash pins it to
// one package.
bool walker::imports(std::string_view prefix) const {
  for (const std::string& u : importURIs) {
    if (u.starts_with(prefix)) return true;
  }
  return false;
}

bool walker::importsAny(std::span<const std::string_view> prefixes) const {
  for (const std::string_view p : prefixes) {
    if (imports(p)) return true;
  }
  return false;
}

// In directory "lib/src" the name Cart becomes "lib/src.Cart"; at the root the bare name is
// returned.
std::string walker::qualified(std::string_view name) const {
  if (dir.empty() || dir == ".") return std::string(name);
  return dir + "." + std::string(name);
}

// The order of the steps matters. The walker's path, directory and index are set before
// walkDirectives, which resolves URIs with them. Directives go first so that later steps can ask
// imports(). attributeCallers goes last because it reads the symbol and route facts already
// gathered. An empty source or a missing root gives an empty result.
fileResult extractFile(std::string_view src, std::string_view path, const packageIndex& index,
                       const Names& inherited) {
  if (src.empty()) return {};
  walker w;
  const readBackTree tree = parseReadBack(src, w.carriedAnnotations);
  const TSNode root = tree.root();
  if (ts_node_is_null(root)) return {};
  w.src = src;
  w.path = std::string(path);
  w.dir = dirOf(path);
  w.index = &index;
  w.pkg = packageForFile(index, path);
  // The inherited URIs come first and the file's own are appended, so the returned importURIs
  // holds both.
  w.importURIs = inherited;
  w.walkDirectives(root);
  w.walkDeclarations(root);
  w.extractFrameworkSurface(root);
  w.attributeCallers(root);
  fileResult out;
  out.facts = std::move(w.facts);
  out.partOf = std::move(w.partOf);
  out.parts = std::move(w.parts);
  out.importURIs = std::move(w.importURIs);
  out.stringConsts = std::move(w.stringConsts);
  out.syntaxErrors = tsutil::DamageOf(tree.parsed());
  return out;
}

// Only direct children of the root are examined, with imports and exports one level down in their
// wrapper node. Parts accumulate, while a later part-of directive replaces an earlier one. A
// directive without a readable URI adds nothing.
void walker::walkDirectives(TSNode root) {
  const dartKindSets& K = dartK();
  for (const TSNode c : namedChildren(root)) {
    if (K.import_or_export.Has(c)) {
      for (const TSNode d : namedChildren(c)) {
        if (K.library_import.Has(d)) importDirective(d, false);
        if (K.library_export.Has(d)) importDirective(d, true);
      }
    } else if (K.part_directive.Has(c)) {
      if (const std::string u = uriOf(c); !u.empty()) parts.push_back(resolveRelativeURI(u));
    } else if (K.part_of_directive.Has(c)) {
      if (const std::string u = uriOf(c); !u.empty()) partOf = resolveRelativeURI(u);
    }
  }
}

void walker::importDirective(TSNode node, bool reexport) {
  std::string u = uriOf(node);
  if (u.empty()) return;
  // The URI is recorded before it is classified, so imports() also sees URIs that yield no
  // dependency fact.
  importURIs.push_back(u);
  auto [target, source] = classifyImport(u);
  if (target.empty()) return;
  const dartTexts& T = dartT();
  // The fact joins directories, not files: in "lib/ui", importing "api.dart" gives "lib/ui ->
  // lib/ui".
  facts::Fact f = dartFact(T.dependency, dir + " -> " + target, path, lineOf(node));
  f.SetProp("source", source);
  f.SetProp("uri", u);
  if (reexport) f.SetProp("reexport", true);
  f.AddRelation(T.imports, target);
  facts.push_back(std::move(f));
}

// Returns the target and its source: the whole URI for the SDK, a directory for internal code, a
// package name for external code. "package:http/http.dart", when the index can't resolve it, gives
// "http". The two known schemes must be tested before the colon check, which returns an empty
// target for any other scheme and so makes importDirective drop it.
std::pair<std::string, std::string> walker::classifyImport(std::string_view uri) const {
  if (uri.starts_with("dart:")) return {std::string(uri), "stdlib"};
  if (uri.starts_with("package:")) {
    if (const auto resolved = index->resolvePackageURI(uri)) return {dirOf(*resolved), "internal"};
    const std::string_view rest = uri.substr(8);
    return {std::string(rest.substr(0, rest.find('/'))), "external"};
  }
  if (uri.find(':') != std::string_view::npos) return {};
  return {dirOf(resolveRelativeURI(uri)), "internal"};
}

// A URI without a colon is joined to this file's directory; one with a scheme goes through the
// index and comes back unchanged when that finds nothing.
std::string walker::resolveRelativeURI(std::string_view uri) const {
  if (uri.find(':') == std::string_view::npos) return base::path::join(dir, uri);
  if (auto resolved = index->resolvePackageURI(uri)) return std::move(*resolved);
  return std::string(uri);
}

std::string walker::uriOf(TSNode directive) const {
  const dartKindSets& K = dartK();
  NodeList stack;
  NodeList kids = namedChildren(directive);
  // Children are pushed in reverse so that the first one is popped first, which keeps the search
  // in source order.
  stack.assign(kids.rbegin(), kids.rend());
  while (!stack.empty()) {
    const TSNode n = stack.back();
    stack.pop_back();
    // A conditional URI ('a.dart' if (dart.library.io) 'b.dart') is never
    // read whole, on one line or several: its first uri is the default
    // the import names.
    const bool conditional = K.configurable_uri.Has(n) && !ts_node_is_null(childOfKind(n, K.configuration_uri));
    if (!conditional && (K.uri.Has(n) || K.configurable_uri.Has(n) || K.string_literal.Has(n))) {
      std::string_view t = trimSpace(nodeText(n, src));
      while (!t.empty() && (t.front() == '"' || t.front() == '\'')) t.remove_prefix(1);
      while (!t.empty() && (t.back() == '"' || t.back() == '\'')) t.remove_suffix(1);
      // Empty text or text that spans lines is not accepted; the search goes on into the node's
      // children.
      if (!t.empty() && t.find_first_of("\r\n") == std::string_view::npos) return std::string(t);
    }
    kids = namedChildren(n);
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  return {};
}

void walker::extractFrameworkSurface(TSNode root) {
  extractNavigationRoutes(root);
  extractHTTPClients(root);
  extractStorage(root);
}

// Links client routes to the functions whose bodies surround them. Without a client route there is
// nothing to link, and the tree walk is skipped.
void walker::attributeCallers(TSNode root) {
  bool anyClient = false;
  for (const facts::Fact& f : facts) {
    if (f.kind == "route" && f.PropString("role") == "client") {
      anyClient = true;
      break;
    }
  }
  if (!anyClient) return;
  std::unordered_map<uint32_t, std::vector<base::Str>> byRow;
  for (const facts::Fact& f : facts) {
    if (f.kind == "symbol" && f.line > 0) byRow[static_cast<uint32_t>(f.line - 1)].push_back(f.name);
  }
  std::vector<callsite::Span> spans;
  const tsutil::KindSet& body = dartK().function_body;
  visitChildren(root, 0, [&](std::span<const TSNode> kids, size_t i, int) -> std::optional<std::pair<TSNode, int>> {
    if (i > 0 && body.Has(kids[i])) {
      const uint32_t row = ts_node_start_point(kids[i - 1]).row;
      const auto it = byRow.find(row);
      // The body's owner is found by the row its preceding sibling starts on. With two symbols on
      // that row, as in a class and method written on one line, the owner is ambiguous and no span
      // is made.
      if (it != byRow.end() && it->second.size() == 1) {
        spans.push_back(callsite::Span{row, ts_node_end_point(kids[i]).row, it->second.front()});
      }
    }
    // Each child is entered, so bodies nested in other bodies get spans as well, after the outer
    // one; the int context carries nothing.
    return std::pair{kids[i], 0};
  });
  callsite::AttributeSpans(spans, facts);
}

}  // namespace tarvo::dartextractor
