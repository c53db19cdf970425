// URLSession-style and endpoint-type client routes, read from a file's
// text: appendingPathComponent calls with a method assignment near them,
// and endpoint enums whose path and method getters switch over their cases.
#include "internal/extractors/swiftextractor/urlsession.h"

#include <re2/re2.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/utf8.h"
#include "internal/extractors/swiftextractor/pipeline.h"
#include "internal/facts/lower.h"
#include "internal/parallel/map_files.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::swiftextractor {
namespace {


// Every pattern is compiled once when this struct is built and then only read. The map entries are
// built in place with try_emplace because an RE2 can be neither copied nor moved.
struct clientPatterns {
  RE2 appendingPath{R"re(appendingPathComponent\(\s*"([^"]*)")re", textmatch::textOptions()};
  // Exactly one of the two groups is filled: `httpMethod = "POST"` fills the first, while `method
  // = .post` and `httpMethod = HTTPMethod.post.rawValue` fill the second. methodInLine relies on
  // this to choose between them.
  RE2 methodAssign{
      R"re(\.(?:httpMethod|method)\s*=\s*(?:"([A-Za-z]+)"|(?:(?:HTTPMethod|RequestMethod|HTTPMethodType)\.|\.)([A-Za-z]+)(?:\.rawValue)?))re",
      textmatch::textOptions()};
  RE2 hostLiteral{R"re("https?://([A-Za-z0-9.\-]+))re", textmatch::textOptions()};
  RE2 baseURLAssign{
      R"re((?:baseURL|urlString|baseURLString)\w*\s*(?::[^={\n]*)?=\s*(?:URL\(string:\s*)?"https?://([A-Za-z0-9.\-]+))re",
      textmatch::textOptions()};
  RE2 returnString{R"re(return\s+"([^"]*)")re", textmatch::textOptions()};
  RE2 returnCase{R"re(return\s+\.([A-Za-z]+))re", textmatch::textOptions()};
  RE2 dotName{R"re(\.([A-Za-z_]\w*))re", textmatch::textOptions()};
  RE2 stringLiteral{R"re("([^"]*)")re", textmatch::textOptions()};
  // Captures the digits of a version named inside an interpolation: `\(APIVersion.v2.rawValue)`
  // gives 2, which resolvePrefixValue writes back as v2.
  RE2 versionInterpolation{R"re(\\\([^)]*?\bv(\d+)\b[^)]*?\))re", textmatch::textOptions()};
  RE2 prefixRequirement{R"re(urlPrefixComponent\s*:\s*[\w.]+\s*\{\s*get\b)re", textmatch::textOptions()};
  std::map<std::string, RE2, std::less<>> propertyBody;
  clientPatterns() {
    for (const char* name : {"urlPathComponent", "path", "urlPrefixComponent", "basePath", "method", "urlString",
                             "baseURL", "baseURLString"}) {
      // The pattern must end at the opening brace: firstPropBody and defaultPrefixLiteral take the
      // last character of the match as the place where braceBody starts counting.
      propertyBody.try_emplace(name, std::string(R"re(var\s+)re") + name + R"re(\s*:\s*[^{]*\{)re", textmatch::textOptions());
    }
  }
};

// The function-local static is initialised once even under concurrent first calls, which matters
// because the workers of detectDefaultURLPrefix reach it too.
const clientPatterns& clientP() {
  static const clientPatterns p;
  return p;
}

std::string clientGroup1(std::string_view text, const RE2& re) {
  std::string out;
  RE2::PartialMatch(text, re, &out);
  return out;
}

// The line is cut at its first colon so that a value returned on the same line is not taken for a
// label: `case .list, .detail: return .get` gives list and detail, not get.
std::vector<std::string> caseLabels(std::string_view line) {
  std::vector<std::string> out;
  if (const size_t colon = line.find(':'); colon != std::string_view::npos) line = line.substr(0, colon);
  textmatch::forEachMatch(clientP().dotName, line, [&](const textmatch::ReMatch& m) { out.emplace_back(m.group(1)); });
  return out;
}

// Walks the body line by line, keeping the labels of the branch it is in, and credits a captured
// value to all of them: `case .a, .b:` followed by `return "/x"` stores /x under both a and b. A
// value found before the first branch has no labels and is dropped.
switchTable switchReturns(std::string_view body, const RE2& pattern) {
  switchTable table;
  if (body.empty()) return table;
  std::vector<std::string> current;
  bool open = false;
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view line = base::trim_space(body.substr(start, end - start));
    if (line.starts_with("case ")) {
      current = caseLabels(line);
      // A case line without a colon has its label list continued below, so the following lines add
      // labels until one holds the colon.
      open = line.find(':') == std::string_view::npos;
    } else if (line.starts_with("default:") || line.starts_with("default :")) {
      current = {std::string(kDefaultLabel)};
      open = false;
    } else if (open) {
      for (std::string& l : caseLabels(line)) current.push_back(std::move(l));
      open = line.find(':') == std::string_view::npos;
    }
    std::string value;
    // This runs after the label handling, on the same line, so that a one-line branch such as
    // `case .a: return "/a"` is credited to its own labels.
    if (RE2::PartialMatch(line, pattern, &value)) {
      for (const std::string& l : current) {
        // The first value of a label wins, and the label enters the ordered list only then, so
        // labels holds each key of values once.
        if (table.values.try_emplace(l, value).second) table.labels.push_back(l);
      }
    }
    if (end == body.size()) break;
    start = end + 1;
  }
  return table;
}

}  // namespace

bool isSwiftTestFile(std::string_view path) {
  if (path.find("/Tests/") != std::string_view::npos || path.starts_with("Tests/")) return true;
  const std::string_view stem = baseStem(path);
  return stem.ends_with("Test") || stem.ends_with("Tests") || stem.ends_with("Spec") || stem.ends_with("TestCase");
}

std::string swiftAPIHint(std::string_view path) { return std::string(baseStem(path)); }

// Replaces each interpolation with {} so that `users/\(id)/posts` becomes `users/{}/posts`.
// Parentheses are counted, so `\(f(x))` collapses to a single {}.
std::string collapseSwiftInterpolation(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '(') {
      int depth = 0;
      size_t j = i + 1;
      for (; j < text.size(); ++j) {
        if (text[j] == '(') {
          ++depth;
        } else if (text[j] == ')' && --depth == 0) {
          break;
        }
      }
      out += "{}";
      i = j;  // an unbalanced interpolation swallows the rest
      continue;
    }
    out += text[i];
  }
  return out;
}

std::string cleanSwiftPath(std::string_view text) {
  const std::string collapsed = collapseSwiftInterpolation(text);
  std::string_view t = base::trim_space(collapsed);
  if (const size_t q = t.find('?'); q != std::string_view::npos) t = t.substr(0, q);
  return std::string(t);
}

bool hasNonAPIExtension(std::string_view path) {
  // Media, archives, stores, and the documents and sources a repository
  // holds (`appendingPathComponent("CHANGES.md")` reads a file, it calls no
  // route). The format extensions a route may carry (.json, .xml) are not
  // among them.
  static const std::set<std::string, std::less<>> exts = {
      ".mov",  ".mp4",      ".m4v",  ".mp3", ".wav", ".pdf",  ".png",  ".jpg",     ".jpeg", ".heic",
      ".gif",  ".zip",      ".plist", ".sqlite", ".bundle", ".md", ".markdown", ".txt", ".rtf", ".html",
      ".htm",  ".css",      ".js",   ".csv", ".log", ".strings", ".swift", ".yml", ".yaml", ".svg"};
  // Only the last segment is looked at, so the dot in `v1.2/users` is no extension, and the suffix
  // is lowercased so that `Photo.JPG` matches .jpg.
  const size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return false;
  return exts.contains(facts::ToLower(last.substr(dot)));
}

bool isFileURLLine(std::string_view line) {
  for (std::string_view m : {"fileURLWithPath", "FileManager", "temporaryDirectory", "cachesDirectory",
                             "documentDirectory", "documentsDirectory"}) {
    if (line.find(m) != std::string_view::npos) return true;
  }
  return false;
}

// Gives the upper-case verb, or an empty string for any other word. Callers treat the empty string
// as no method found and go on to their own fallback.
std::string mapSwiftMethod(std::string_view text) {
  const std::string lower = facts::ToLower(text);
  for (std::string_view m : {"get", "put", "head", "post", "patch", "delete", "options"}) {
    if (lower == m) return facts::ToUpper(lower);
  }
  return {};
}

std::string methodInLine(std::string_view line) {
  std::string quoted, member;
  if (!RE2::PartialMatch(line, clientP().methodAssign, &quoted, &member)) return {};
  return mapSwiftMethod(quoted.empty() ? member : quoted);
}

// Searches the line itself, then outwards up to five lines, looking below before above at each
// distance. With the call at index 10 and assignments at 8 and 12, the one at 12 wins. The index
// must lie within lines.
std::string methodNear(const std::vector<std::string_view>& lines, size_t index) {
  if (std::string m = methodInLine(lines[index]); !m.empty()) return m;
  for (size_t d = 1; d <= 5; ++d) {
    if (index + d < lines.size()) {
      if (std::string m = methodInLine(lines[index + d]); !m.empty()) return m;
    }
    // The index is unsigned, so near the top of the file the subtraction would wrap around without
    // this test.
    if (index >= d) {
      if (std::string m = methodInLine(lines[index - d]); !m.empty()) return m;
    }
  }
  // GET is also the method a URLRequest uses when none is assigned.
  return "GET";
}

// Strips slashes from both ends of both parts and puts one between them: `/api/v1/` and `/users`
// give `api/v1/users`. The result never starts with a slash.
std::string joinURLPath(std::string_view prefix, std::string_view path) {
  auto trim = [](std::string_view s) {
    while (s.starts_with('/')) s.remove_prefix(1);
    while (s.ends_with('/')) s.remove_suffix(1);
    return s;
  };
  prefix = trim(prefix);
  path = trim(path);
  if (prefix.empty()) return std::string(path);
  if (path.empty()) return std::string(prefix);
  return std::string(prefix) + "/" + std::string(path);
}

bool containsSwitch(std::string_view text) {
  return text.find("switch") != std::string_view::npos || text.find("case ") != std::string_view::npos;
}

std::string resolvePrefixValue(std::string_view text) {
  if (text.empty()) return {};
  std::string s(text);
  // The version has to be substituted before cleanSwiftPath, which would turn the interpolation
  // into {}: `/api/\(Version.v2.rawValue)` becomes `/api/v2`.
  RE2::GlobalReplace(&s, clientP().versionInterpolation, R"re(v\1)re");
  return cleanSwiftPath(s);
}

// The order of names decides, not the order in the file: a later name is tried only when an
// earlier one has no match or its brace never closes. The body is a copy, and start is the offset
// of the `var` keyword, from which extractEndpointFacts counts its line number.
propBody firstPropBody(std::string_view content, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    const auto re = clientP().propertyBody.find(name);
    if (re == clientP().propertyBody.end()) continue;
    re2::StringPiece whole;
    if (!re->second.Match(content, 0, content.size(), RE2::UNANCHORED, &whole, 1)) continue;
    const size_t start = static_cast<size_t>(whole.data() - content.data());
    const size_t open = start + whole.size() - 1;
    if (const auto body = braceBody(content, open)) return {std::string(*body), start};
  }
  return {};
}

// The caller must pass the index of a "{", so that the depth is 1 after the first step. The result
// is a view into content and lives no longer than it.
std::optional<std::string_view> braceBody(std::string_view content, size_t open) {
  int depth = 0;
  for (size_t i = open; i < content.size(); ++i) {
    if (content[i] == '{') {
      ++depth;
    } else if (content[i] == '}') {
      if (--depth == 0) return content.substr(open + 1, i - open - 1);
    }
  }
  return std::nullopt;
}

std::string firstStringLiteral(std::string_view text) { return clientGroup1(text, clientP().stringLiteral); }
std::string firstDotName(std::string_view text) { return clientGroup1(text, clientP().dotName); }

// Gives a function from case label to prefix. A property in the file itself takes precedence, and
// defaultPrefix is used only when neither name has a body.
std::function<std::string(std::string_view)> prefixResolver(std::string_view content, std::string_view defaultPrefix) {
  const propBody body = firstPropBody(content, {"urlPrefixComponent", "basePath"});
  if (!body.body.empty() && containsSwitch(body.body)) {
    switchTable table = switchReturns(body.body, clientP().returnString);
    // The table is moved into the closure, so the returned function holds no view into content. A
    // label without its own branch takes the value of the default branch, or an empty prefix when
    // there is none.
    return [table = std::move(table)](std::string_view label) {
      const std::string* v = table.find(label);
      if (v == nullptr) v = table.find(kDefaultLabel);
      return v == nullptr ? std::string() : resolvePrefixValue(*v);
    };
  }
  const std::string fixed = body.body.empty() ? resolvePrefixValue(defaultPrefix)
                                              : resolvePrefixValue(firstStringLiteral(body.body));
  return [fixed](std::string_view) { return fixed; };
}

// A URL inside one of the named properties' bodies is preferred. Only without one is the whole
// text searched for an assignment to such a name.
std::string swiftExternalHost(std::string_view content) {
  const propBody body = firstPropBody(content, {"urlString", "baseURL", "baseURLString"});
  if (!body.body.empty()) {
    if (std::string host = clientGroup1(body.body, clientP().hostLiteral); !host.empty()) return host;
  }
  return clientGroup1(content, clientP().baseURLAssign);
}

facts::Fact swiftClientRoute(std::string path, std::string_view file, int line, std::string_view method,
                             std::string_view framework, std::string_view source, std::string_view module) {
  const swiftTexts& T = swiftT();
  facts::Fact f;
  f.kind = T.route;
  f.name = base::Str(path);
  f.file = base::Str(file);
  f.line = line;
  f.SetProp("role", "client");
  f.SetProp("method", method);
  f.SetProp("framework", framework);
  f.SetProp(T.language.view(), T.swift);
  f.SetProp(T.source.view(), source);
  f.SetProp("api", swiftAPIHint(file));
  f.AddRelation(T.declares, base::Str(module));
  return f;
}

// The plain substring tests come first so that files without such calls never reach the patterns.
// The host is found once and applies to each route of the file.
FactVec extractURLSessionFactsWithDir(std::string_view content, std::string_view file, std::string_view module) {
  FactVec out;
  if (isSwiftTestFile(file)) return out;
  if (content.find("URLSession") == std::string_view::npos && content.find("URLRequest") == std::string_view::npos) {
    return out;
  }
  if (content.find("appendingPathComponent") == std::string_view::npos) return out;
  const std::string host = swiftExternalHost(content);
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    const size_t end = content.find('\n', start);
    lines.push_back(content.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string segment;
    if (!RE2::PartialMatch(lines[i], clientP().appendingPath, &segment) || isFileURLLine(lines[i])) continue;
    std::string path = cleanSwiftPath(segment);
    // The extension is tested on the cleaned path, so a query string cannot hide it.
    if (path.empty() || hasNonAPIExtension(path)) continue;
    facts::Fact f = swiftClientRoute(std::move(path), file, static_cast<int>(i + 1), methodNear(lines, i), "urlsession",
                                     "urlsession", module);
    if (!host.empty()) {
      f.SetProp("external", true);
      f.SetProp("host", host);
    }
    out.push_back(std::move(f));
  }
  return out;
}

// Joins the path, method and prefix getters by case label. With `case .list: return "/users"` in
// the path, `case .list: return .get` in the method and the prefix `/api/v2`, the route is GET
// `api/v2/users`. Without a prefix the path keeps its leading slash.
FactVec extractEndpointFacts(std::string_view content, std::string_view file, std::string_view module,
                             std::string_view defaultPrefix) {
  FactVec out;
  if (isSwiftTestFile(file)) return out;
  const propBody pathBody = firstPropBody(content, {"urlPathComponent", "path"});
  if (pathBody.body.empty()) return out;
  const propBody methodBody = firstPropBody(content, {"method"});
  if (methodBody.body.empty()) return out;
  const switchTable paths = switchReturns(pathBody.body, clientP().returnString);
  if (paths.empty()) return out;
  const switchTable methods = switchReturns(methodBody.body, clientP().returnCase);
  // A method getter without a switch, such as `{ return .post }`, yields no labels, so its one
  // value serves every case.
  const std::string single = methods.empty() ? clientGroup1(methodBody.body, clientP().returnCase) : std::string();
  const auto prefixOf = prefixResolver(content, defaultPrefix);
  const std::string host = swiftExternalHost(content);
  // The routes share one line, that of the path property: 1 plus the newlines before its start.
  int line = 1;
  for (size_t i = 0; i < pathBody.start && i < content.size(); ++i) line += content[i] == '\n';
  // Different cases can collapse to one route, as `/users/\(id)` and `/users/\(name)` both become
  // `/users/{}`. The pair of method and path lets it through once.
  std::set<std::pair<std::string, std::string>> emitted;
  for (const std::string& label : paths.labels) {
    // The default branch of the path names no case, so it gives no route, though the default
    // branches of method and prefix still serve as fallbacks below.
    if (label == kDefaultLabel) continue;
    std::string path = cleanSwiftPath(*paths.find(label));
    if (path.empty() || hasNonAPIExtension(path)) continue;
    if (const std::string prefix = prefixOf(label); !prefix.empty()) path = joinURLPath(prefix, path);
    const std::string* verb = methods.find(label);
    if (verb == nullptr) verb = methods.find(kDefaultLabel);
    std::string method = mapSwiftMethod(verb != nullptr ? *verb : single);
    if (method.empty()) method = "GET";
    if (!emitted.emplace(method, path).second) continue;
    facts::Fact f = swiftClientRoute(path, file, line, method, "apiendpoint", "swift-endpoint", module);
    if (!host.empty()) {
      f.SetProp("external", true);
      f.SetProp("host", host);
    }
    out.push_back(std::move(f));
  }
  return out;
}

// Tries each declaration of the property in turn. A bare requirement `{ get }` holds no string
// literal and is passed over, as is a body with a switch, since it has no single value.
std::string defaultPrefixLiteral(std::string_view content) {
  // The result of find is used unchecked, which holds only as long as this name stays in the list
  // of the clientPatterns constructor.
  const RE2& re = clientP().propertyBody.find("urlPrefixComponent")->second;
  std::string result;
  textmatch::forEachMatch(re, content, [&](const textmatch::ReMatch& m) {
    if (!result.empty()) return;
    const auto body = braceBody(content, m.end(0) - 1);
    if (!body || containsSwitch(*body)) return;
    const std::string literal = firstStringLiteral(*body);
    if (!literal.empty()) result = resolvePrefixValue(literal);
  });
  return result;
}

std::string detectDefaultURLPrefix(const base::Context& ctx, std::string_view root, const StringList& files,
                                   const sourceSet& sources) {
  StringList candidates;
  for (const std::string& f : files) {
    if (facts::ToLower(f).ends_with(".swift") && !isSwiftTestFile(f)) candidates.push_back(f);
  }
  // Every file is read and tested on the workers; the first in list order
  // that gives a prefix wins, as a scan in order would find.
  struct prefixResult {
    std::string prefix;
  };
  const std::vector<prefixResult> results = parallel::MapFiles(ctx, candidates, [&](const std::string& path) {
    prefixResult r;
    // Each call has its own scratch buffer, so the workers share no writable state here.
    std::string scratch;
    auto data = sources.Get(root, path, scratch);
    // An unreadable file counts as one without a prefix. The status is tested first because data
    // may be dereferenced only when it is ok.
    if (!data.ok() || data->find("urlPrefixComponent") == std::string::npos) return r;
    // A file counts only if it also declares the requirement with a getter. An implementation on
    // its own does not set the default for the other files.
    if (RE2::PartialMatch(*data, clientP().prefixRequirement)) r.prefix = defaultPrefixLiteral(*data);
    return r;
  });
  for (const prefixResult& r : results) {
    if (!r.prefix.empty()) return r.prefix;
  }
  return {};
}

}  // namespace tarvo::swiftextractor
