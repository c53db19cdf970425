// The HTTP routes a Kotlin file declares outside its tree: Retrofit
// endpoints by their verb annotations (client routes, attributed to the
// method they annotate) and servlet registrations by their addServlet calls
// (server routes), each found by a line scan. And the per-file step that
// joins them to the walk's facts.
#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "internal/base/path.h"
#include "internal/base/url.h"
#include "internal/base/utf8.h"
#include "internal/extractors/callsite/callsite.h"
#include "internal/extractors/kotlinextractor/walker.h"
#include "internal/facts/vocab.h"

namespace tarvo::kotlinextractor {

namespace {

// The annotation, its opening parenthesis and the string literal must all stand in the text passed
// in, and the scan passes one line at a time. The literal may be empty here; the caller drops it
// after cleaning.
const RE2& clientsVerbPattern() {
  static const RE2 re(R"re(@(GET|POST|PUT|DELETE|PATCH|HEAD|OPTIONS)\s*\(\s*(?:value\s*=\s*)?"([^"]*)")re");
  return re;
}

// The first group stops at a slash, question mark or hash, so it still holds user info and a port.
// The path group is optional and stays empty when the URL ends after its host.
const RE2& clientsAbsoluteURL() {
  static const RE2 re(R"re(^https?://([^/?#]+)(/[^?#]*)?)re");
  return re;
}

// The mapping has to be a string literal in first place. The handler is the raw text up to the
// next comma or closing parenthesis, such as Foo::class.java.
const RE2& clientsServletPattern() {
  static const RE2 re(R"re(\.addServlet(?:WithMapping)?\s*\(\s*"([^"]+)"\s*,\s*([^,)]+))re");
  return re;
}

// Calls fn(line, number) for each line of the text, split at "\n" alone (a
// carriage return stays at the end of its line), numbered from 1.
template <class Fn>
void clientsForEachLine(std::string_view src, Fn&& fn) {
  // Text that ends in a newline yields one more, empty line: "a\n" gives "a" as 1 and "" as 2.
  // Empty text still calls fn once.
  int number = 1;
  for (size_t start = 0;; ++number) {
    const size_t nl = src.find('\n', start);
    fn(src.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start), number);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

facts::Fact clientsRoute(std::string name, std::string_view rel, int line) {
  const kotlinTexts& T = kotlinT();
  facts::Fact f;
  f.kind = T.route;
  f.name = std::move(name);
  f.file = rel;
  f.line = line;
  return f;
}

std::string clientsDir(std::string_view rel) { return base::path::dir(rel); }

}  // namespace

// Keeps leading slashes and drops the query: "users?page=1" becomes "users". A literal that is
// only a query becomes empty, which yields no route.
std::string cleanClientPath(std::string_view text) {
  text = base::trim_space(text);
  return std::string(text.substr(0, text.find('?')));
}

// The file name without directories and last extension: "src/api/UserApi.kt" gives "UserApi".
std::string apiHint(std::string_view file) {
  const size_t slash = file.rfind('/');
  std::string_view base = slash == std::string_view::npos ? file : file.substr(slash + 1);
  if (const size_t dot = base.rfind('.'); dot != std::string_view::npos) base = base.substr(0, dot);
  return std::string(base);
}

std::string cleanServletPath(std::string_view text) {
  text = base::trim_space(text);
  text = text.substr(0, text.find('?'));
  if (text.size() > 1 && text.ends_with("/*")) text.remove_suffix(2);
  if (!text.empty() && text.ends_with('*')) text.remove_suffix(1);
  text = base::trim_space(text);
  while (text.ends_with('/')) text.remove_suffix(1);
  return std::string(text);
}

FactVec extractRetrofitFacts(std::string_view src, std::string_view rel) {
  FactVec out;
  // A test's HTTP calls are no outbound routes of the service.
  if (facts::IsTestPath(rel)) return out;
  // Only a file that names a verb annotation can hold a match.
  bool any = false;
  // Keep this list in step with clientsVerbPattern: a verb added only to the pattern would be
  // missed in files that name no other verb.
  for (const std::string_view verb : {"@GET", "@POST", "@PUT", "@DELETE", "@PATCH", "@HEAD", "@OPTIONS"}) {
    if (src.find(verb) != std::string_view::npos) any = true;
  }
  if (!any) return out;
  const std::string api = apiHint(rel);
  const std::string dir = clientsDir(rel);
  const kotlinTexts& T = kotlinT();
  clientsForEachLine(src, [&](std::string_view line, int number) {
    if (line.find('@') == std::string_view::npos) return;
    re2::StringPiece verb;
    re2::StringPiece literal;
    // PartialMatch reports the first match only, so a line gives at most one route.
    if (!RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), clientsVerbPattern(), &verb, &literal)) return;
    const std::string path = cleanClientPath(std::string_view(literal.data(), literal.size()));
    if (path.empty()) return;
    re2::StringPiece hostPiece;
    re2::StringPiece pathPiece;
    // This name stands only for paths that are not absolute; an absolute URL replaces it below.
    std::string name = base::url::WithoutUserInfo(path);
    // Both pieces point into path, so path must stay alive and unchanged while host and urlPath
    // are in use.
    const bool absolute = RE2::PartialMatch(path, clientsAbsoluteURL(), &hostPiece, &pathPiece);
    std::string_view host(hostPiece.data(), hostPiece.size());
    const std::string_view urlPath(pathPiece.data(), pathPiece.size());
    if (absolute) {
      // User info (user:password@) is never kept: credentials stay out of
      // every fact.
      if (const size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
      std::string_view trimmed = urlPath;
      while (trimmed.starts_with('/')) trimmed.remove_prefix(1);
      while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
      // An absolute URL is named by its path without outer slashes, "/v1/users/" as "v1/users".
      // With no path, or just "/", the host without user info serves as the name, so it is never
      // empty for lack of a path.
      name = std::string(trimmed.empty() ? host : trimmed);
    }
    facts::Fact f = clientsRoute(std::move(name), rel, number);
    kotlinSetProp(f, "role", "client");
    kotlinSetProp(f, T.method, base::ascii_upper(std::string_view(verb.data(), verb.size())));
    kotlinSetProp(f, "framework", "retrofit");
    kotlinSetProp(f, T.language, T.kotlin);
    kotlinSetProp(f, T.source, "retrofit");
    kotlinSetProp(f, "api", api);
    if (absolute) {
      kotlinSetProp(f, "external", true);
      kotlinSetProp(f, "host", host);
    }
    f.AddRelation(T.declares, dir);
    out.push_back(std::move(f));
  });
  return out;
}

FactVec extractServletRouteFacts(std::string_view src, std::string_view rel) {
  FactVec out;
  // A cheap search spares files without the call the line scan. Unlike the Retrofit scan, no
  // test-path check applies here.
  if (src.find("addServlet") == std::string_view::npos) return out;
  const std::string dir = clientsDir(rel);
  const kotlinTexts& T = kotlinT();
  clientsForEachLine(src, [&](std::string_view line, int number) {
    if (line.find("addServlet") == std::string_view::npos) return;
    re2::StringPiece mapping;
    re2::StringPiece handler;
    if (!RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), clientsServletPattern(), &mapping, &handler)) {
      return;
    }
    std::string name = cleanServletPath(std::string_view(mapping.data(), mapping.size()));
    if (name.empty()) return;
    facts::Fact f = clientsRoute(std::move(name), rel, number);
    kotlinSetProp(f, "role", "server");
    // The registration call names no HTTP verb, so the route carries a wildcard.
    kotlinSetProp(f, T.method, "*");
    kotlinSetProp(f, "framework", "servlet");
    kotlinSetProp(f, T.language, T.kotlin);
    kotlinSetProp(f, "handler", base::trim_space(std::string_view(handler.data(), handler.size())));
    f.AddRelation(T.declares, dir);
    out.push_back(std::move(f));
  });
  return out;
}

// Takes the routes by value because they are moved into the result on both ways out. Without a
// usable tree they are returned alone, so a failed parse does not lose them.
kotlinFileFacts extractFileWithClients(std::string_view src, std::string_view rel, const kotlinProbes& probes,
                                       FactVec routes) {
  kotlinFileFacts out;
  const kotlinParse parsed = parseKotlinFile(src);
  if (!parsed.tree.ok()) {
    out.facts = std::move(routes);
    return out;
  }
  astWalker w;
  w.src = src;
  w.file = std::string(rel);
  w.dir = clientsDir(rel);
  w.fileText = w.file;
  w.dirText = w.dir;
  w.probes = probes;
  // The walker borrows this data from parsed, which is declared first and therefore outlives it.
  if (!parsed.carried.empty()) w.carriedByStart = &parsed.carried;
  const TSNode root = parsed.tree.root();
  out.syntaxErrors = tsutil::DamageOf(parsed.tree);
  w.walkSourceFile(root);
  // The routes join after the walk but before Attribute, which has to find them in the same list
  // as the walk's facts to tie them to functions.
  for (facts::Fact& r : routes) w.facts.push_back(std::move(r));
  static const tsutil::KindSet wrappers = kotlinKinds().Set({"property_declaration"});
  callsite::Attribute(kotlinK().functionScope, wrappers, root, w.facts);
  // The walker's results are moved out only now, since Attribute still works on its fact list.
  out.facts = std::move(w.facts);
  out.typed = std::move(w.typed);
  out.supers = std::move(w.supers);
  out.internalImports = std::move(w.internalImports);
  return out;
}

}  // namespace tarvo::kotlinextractor
