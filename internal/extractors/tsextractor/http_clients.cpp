#include "internal/extractors/tsextractor/http_clients.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/extractors/tsextractor/express_routes.h"
#include "internal/extractors/tsextractor/route_patterns.h"
#include "internal/extractors/tsextractor/sfc_text.h"
#include "internal/extractors/tsextractor/text_match.h"
#include "internal/litfold/litfold.h"

namespace tarvo::tsextractor::routes {
namespace {

struct HttpClientPatterns {
  RE2 literalDecl{patterns::literalDeclPattern, textOptions()};
  RE2 reassignment{patterns::reassignmentPattern, textOptions()};
  RE2 fetchLiteral{patterns::fetchLiteralPattern, textOptions()};
  RE2 fetchIdentifier{patterns::fetchIdentifierPattern, textOptions()};
  RE2 optionsMethod{patterns::optionsMethodPattern, textOptions()};
  RE2 openapiFetchCall{patterns::openapiFetchCallPattern, textOptions()};
  RE2 verbCall{patterns::verbCallPattern, textOptions()};
  RE2 templateTailCall{patterns::templateTailCallPattern, textOptions()};
  RE2 relativeVerbCall{patterns::relativeVerbCallPattern, textOptions()};
  RE2 urlLiteral{patterns::urlLiteralPattern, textOptions()};
  RE2 urlIdentifier{patterns::urlIdentifierPattern, textOptions()};
  RE2 typeOrMethod{patterns::typeOrMethodPattern, textOptions()};
  RE2 requestOptionKeys{patterns::requestOptionKeysPattern, textOptions()};
  RE2 baseLiteral{patterns::baseLiteralPattern, textOptions()};
  RE2 literalMethodArg{patterns::literalMethodArgPattern, textOptions()};
  RE2 conditionalMethodArg{patterns::conditionalMethodArgPattern, textOptions()};
  RE2 typeBlockHead{patterns::typeBlockHeadPattern, textOptions()};
  RE2 axiosCreate{patterns::axiosCreatePattern, textOptions()};
  RE2 axiosDefaultsBase{patterns::axiosDefaultsBasePattern, textOptions()};
  RE2 baseURLKey{patterns::baseURLKeyPattern, textOptions()};
  RE2 functionArg{patterns::functionArgPattern, textOptions()};
  RE2 functionDecl{patterns::functionDeclPattern, textOptions()};
  RE2 handlerKey{patterns::handlerKeyPattern, textOptions()};
};

const HttpClientPatterns& httpClientPatterns() {
  static const HttpClientPatterns c;
  return c;
}

constexpr size_t kBraceWindow = 4096;

bool isIdentByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first group of a match inside text, when the pattern matches there.
std::optional<std::string> firstGroupIn(const RE2& re, std::string_view text) {
  re2::StringPiece groups[2];
  if (!re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, groups, 2)) {
    return std::nullopt;
  }
  return std::string(groups[1].data(), groups[1].size());
}

bool matchesIn(const RE2& re, std::string_view text) {
  return re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, nullptr, 0);
}

// The index of the "}" that closes the placeholder opening at "${" at
// open: braces inside it balanced, its quoted strings skipped, so neither
// `${a ? '?x' : ''}` nor `${f({ a })}` ends it early; npos when it never closes.
size_t placeholderEnd(std::string_view text, size_t open) { return balancedEnd(text, open + 1, '{', '}'); }

// The placeholder name of a text that begins with "${...}" and the text
// after its "}": the part of the expression after its last ".", trimmed.
std::optional<std::pair<std::string_view, std::string_view>> leadingPlaceholder(std::string_view text) {
  if (!text.starts_with("${")) return std::nullopt;
  const size_t close = placeholderEnd(text, 0);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view expr = text.substr(2, close - 2);
  if (size_t dot = expr.rfind('.'); dot != std::string_view::npos) expr = expr.substr(dot + 1);
  return std::pair{base::trim_space(expr), text.substr(close + 1)};
}

// The path part of a template text: every placeholder as "{}", up to the
// first "?" outside one (a "?" inside is an operator of its expression);
// none when a placeholder never closes or the path holds a control byte (a
// line feed is no part of a URL: the literal is no request path).
std::optional<std::string> templatePath(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '$' && i + 1 < text.size() && text[i + 1] == '{') {
      const size_t close = placeholderEnd(text, i);
      if (close == std::string_view::npos) return std::nullopt;
      out += "{}";
      i = close;
    } else if (c == '?') {
      break;
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return std::nullopt;
    } else {
      out += c;
    }
  }
  return out;
}

// A client's base URL as a fact keeps it: the path it puts before every
// call's, and the host of an absolute one, without user info.
struct clientBase {
  std::string path;
  std::string host;
};

// The literal base URL text of an axios instance, or none for a text a
// placeholder makes (its value is not known here).
std::optional<clientBase> parseClientBase(std::string_view raw) {
  std::string_view text = base::trim_space(raw);
  if (text.empty() || text.find("${") != std::string_view::npos) return std::nullopt;
  clientBase out;
  if (const size_t scheme = text.find("://"); scheme != std::string_view::npos) {
    if (!text.starts_with("http")) return std::nullopt;
    std::string_view rest = text.substr(scheme + 3);
    const size_t end = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, end);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    out.host = std::string(authority);
    text = rest.substr(end);
  }
  text = text.substr(0, std::min(text.find_first_of("?#"), text.size()));
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  if (!text.empty() && text.front() != '/') return std::nullopt;  // relative to the page: not known
  out.path = std::string(text);
  if (out.path.empty() && out.host.empty()) return std::nullopt;
  return out;
}

using ClientBases = std::map<std::string, clientBase, std::less<>>;

// The base URLs of the file's axios instances by the name each is held
// under (and "axios" for the defaults); a name given two bases has none.
ClientBases axiosBases(std::string_view src, const HttpClientPatterns& re) {
  ClientBases out;
  std::set<std::string, std::less<>> dropped;
  auto add = [&](std::string_view name, std::string_view raw) {
    if (dropped.contains(name)) return;
    std::optional<clientBase> b = parseClientBase(raw);
    auto it = out.find(name);
    if (!b || (it != out.end() && (it->second.path != b->path || it->second.host != b->host))) {
      if (it != out.end()) out.erase(it);
      dropped.emplace(name);
      return;
    }
    out.emplace(std::string(name), std::move(*b));
  };
  if (!containsAny(src, {"axios"}) || !containsAny(src, {"baseURL"})) return out;
  forEachMatch(re.axiosCreate, src, [&](const ReMatch& m) {
    const size_t open = m.end(0) - 1;
    const size_t close = balancedEnd(src, open, '{', '}');
    if (close == std::string_view::npos) return;
    const std::string_view options = src.substr(open, close - open);
    re2::StringPiece quoted[3];
    if (RE2::PartialMatch(re2::StringPiece(options.data(), options.size()), re.baseURLKey, &quoted[0], &quoted[1],
                          &quoted[2])) {
      for (const re2::StringPiece& q : quoted) {
        if (q.data() != nullptr) add(m.group(1), std::string_view(q.data(), q.size()));
      }
    }
  });
  forEachMatch(re.axiosDefaultsBase, src, [&](const ReMatch& m) { add("axios", m.firstNonEmpty({1, 2, 3})); });
  return out;
}

struct Candidate {
  std::string_view raw;
  std::string method;
  std::string_view framework;
  size_t anchor = 0;
  std::string_view derived;
  size_t literal_end = 0;  // just past the path literal's closing quote; 0 when the path came from a name
  const clientBase* base = nullptr;  // the base URL of the instance called, when known
  size_t args_after = 0;  // just past the call's first argument, where the others begin; 0 for none to read
};

size_t skipBlanks(std::string_view src, size_t at) {
  while (at < src.size() && isBlank(src[at])) ++at;
  return at;
}

// The offset just past the last byte before end that is no blank.
size_t skipBlanksBack(std::string_view src, size_t end) {
  while (end > 0 && isBlank(src[end - 1])) --end;
  return end;
}

// Whether a "+" and an operand that is no literal follow the path literal:
// the path then goes on with text not known here.
bool openConcatenation(std::string_view src, size_t literal_end) {
  size_t at = skipBlanks(src, literal_end);
  if (at >= src.size() || src[at] != '+') return false;
  at = skipBlanks(src, at + 1);
  return at < src.size() && src[at] != '\'' && src[at] != '"' && src[at] != '`';
}

// The HTTP verb a member called at the call whose argument list opens at
// paren names (`client.post(`, `(options.client ?? client).post<T>(`), or "".
std::string calledVerb(std::string_view src, size_t paren) {
  size_t end = skipBlanksBack(src, paren);
  if (end > 0 && src[end - 1] == '>') {  // type arguments
    int depth = 0;
    size_t i = end;
    while (i > 0 && end - i < 256) {
      --i;
      if (src[i] == '>') ++depth;
      if (src[i] == '<' && --depth == 0) break;
    }
    if (depth != 0) return "";
    end = skipBlanksBack(src, i);
  }
  size_t begin = end;
  while (begin > 0 && isIdentByte(src[begin - 1])) --begin;
  const size_t dot = skipBlanksBack(src, begin);
  if (begin == end || dot == 0 || src[dot - 1] != '.') return "";
  const std::string word = base::ascii_lower(src.substr(begin, end - begin));
  for (std::string_view verb : {"get", "post", "put", "patch", "delete", "head", "options"}) {
    if (word == verb) return base::ascii_upper(word);
  }
  return "";
}

// The text of the argument that follows a comma at or after pos, up to the
// next comma or closing bracket at its own depth (quotes skipped); nothing
// when no comma comes first or the argument does not end within the window.
std::optional<std::string_view> nextArgument(std::string_view src, size_t pos) {
  size_t i = skipBlanks(src, pos);
  if (i >= src.size() || src[i] != ',') return std::nullopt;
  const size_t start = i + 1;
  const size_t limit = std::min(src.size(), start + kBraceWindow);
  int depth = 0;
  for (size_t j = start; j < limit; ++j) {
    const char c = src[j];
    if (c == '\'' || c == '"' || c == '`') {
      const size_t close = quotedEnd(src, j);
      if (close == std::string_view::npos || close >= limit) return std::nullopt;
      j = close;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}' || c == ',') {
      if (depth == 0) return src.substr(start, j - start);
      if (c != ',') --depth;
    }
  }
  return std::nullopt;
}

// Whether the brace block that opens at open is a type's body (a type alias
// or an interface), whose members are no request options.
bool typeBody(const RE2& head, std::string_view src, size_t open) {
  size_t from = open > 256 ? open - 256 : 0;
  for (size_t i = open; i > from; --i) {
    const char c = src[i - 1];
    if (c == ';' || c == '}' || c == '{' || c == ')') {
      from = i;
      break;
    }
  }
  return matchesIn(head, src.substr(from, open - from));
}

// The names the file declares as functions (`function f(`, `const f =
// (req, res) =>`, `const f = async function`).
std::set<std::string, std::less<>> declaredFunctions(const RE2& decl, std::string_view src) {
  std::set<std::string, std::less<>> out;
  if (!containsAny(src, {"function", "=>"})) return out;
  forEachMatch(decl, src, [&](const ReMatch& m) { out.emplace(m.firstNonEmpty({1, 2})); });
  return out;
}

bool isIdentifier(std::string_view text) {
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
  return std::all_of(text.begin(), text.end(), isIdentByte);
}

}  // namespace

std::optional<std::string> cleanTSPath(std::string_view raw, const BaseLiterals* bases) {
  std::string text(base::trim_space(raw));
  if (auto ph = leadingPlaceholder(text)) {
    std::string rest(ph->second);
    auto base_it = bases != nullptr ? bases->find(ph->first) : BaseLiterals::const_iterator();
    if (bases != nullptr && base_it != bases->end()) {
      text = base_it->second + rest;
    } else {
      text = std::move(rest);
    }
  }
  if (text.starts_with("http")) return std::nullopt;
  std::optional<std::string> path = templatePath(text);
  if (!path) return std::nullopt;
  text = std::string(base::trim_space(*path));
  if (text.ends_with("{}") && !text.ends_with("/{}")) {
    text.resize(text.size() - 2);
    text = std::string(base::trim_space(text));
  }
  if (text.empty() || text == "/" || text.front() != '/') return std::nullopt;
  bool real_segment = false;
  size_t start = 0;
  while (start <= text.size() && !real_segment) {
    size_t slash = text.find('/', start);
    if (slash == std::string::npos) slash = text.size();
    std::string_view seg = std::string_view(text).substr(start, slash - start);
    real_segment = !seg.empty() && seg != "{}";
    start = slash + 1;
  }
  if (!real_segment) return std::nullopt;
  return text;
}

std::string mapClientVerb(std::string_view word) {
  std::string v = base::ascii_upper(base::trim_space(word));
  for (std::string_view verb : {"GET", "PUT", "HEAD", "POST", "PATCH", "DELETE", "OPTIONS"}) {
    if (v == verb) return v;
  }
  return v == "QUERY" ? "GET" : "";
}

bool testDoublePath(std::string_view file) {
  size_t start = 0;
  while (start <= file.size()) {
    size_t slash = file.find('/', start);
    if (slash == std::string_view::npos) slash = file.size();
    std::string_view seg = file.substr(start, slash - start);
    if (seg == "mirage" || seg == "msw" || seg == "__mocks__") return true;
    start = slash + 1;
  }
  return false;
}

std::string tsBaseHint(std::string_view raw) {
  auto ph = leadingPlaceholder(base::trim_space(raw));
  if (!ph) return "";
  const std::string name = base::ascii_lower(ph->first);
  if (name.empty()) return "";
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return "";
  }
  for (std::string_view suffix : {"_host_url", "_base_url", "_api_url", "_host", "_url", "_base", "host", "url"}) {
    if (!name.ends_with(suffix) || name.size() == suffix.size()) continue;
    std::string hint;
    for (char c : std::string_view(name).substr(0, name.size() - suffix.size())) {
      if (c != '_') hint.push_back(c);
    }
    return hint;
  }
  return "";
}

std::string tsAPIHint(std::string_view file) {
  std::string base = base::path::base(file);
  if (size_t dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
  return base;
}

BaseLiterals fileBaseLiterals(std::string_view src) {
  BaseLiterals out;
  std::set<std::string, std::less<>> dropped;
  forEachMatch(httpClientPatterns().baseLiteral, src, [&](const ReMatch& m) {
    std::string name(m.group(1));
    if (dropped.contains(name)) return;
    std::string value(m.firstNonEmpty({2, 3, 4}));
    auto it = out.find(name);
    if (it != out.end() && it->second != value) {
      out.erase(it);
      dropped.insert(std::move(name));
      return;
    }
    out[std::move(name)] = std::move(value);
  });
  return out;
}

std::optional<std::string_view> optionsObjectAfter(std::string_view src, size_t pos) {
  size_t i = pos;
  while (i < src.size() && isBlank(src[i])) ++i;
  if (i >= src.size() || src[i] != ',') return std::nullopt;
  ++i;
  while (i < src.size() && isBlank(src[i])) ++i;
  if (i >= src.size() || src[i] != '{') return std::nullopt;
  const size_t open = i;
  const size_t limit = std::min(src.size(), open + kBraceWindow);
  int depth = 0;
  for (size_t j = open; j < limit; ++j) {
    if (src[j] == '{') {
      ++depth;
    } else if (src[j] == '}' && --depth == 0) {
      return src.substr(open, j - open + 1);
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> enclosingObject(std::string_view src, size_t start, size_t end) {
  if (start > src.size() || end > src.size()) return std::nullopt;
  std::optional<size_t> open;
  int depth = 0;
  for (size_t n = 0; n < kBraceWindow && n < start; ++n) {
    const size_t j = start - 1 - n;
    if (src[j] == '}') {
      ++depth;
    } else if (src[j] == '{') {
      if (depth == 0) {
        open = j;
        break;
      }
      --depth;
    }
  }
  if (!open) return std::nullopt;
  depth = 0;
  for (size_t j = end; j < src.size() && j - end < kBraceWindow; ++j) {
    if (src[j] == '{') {
      ++depth;
    } else if (src[j] == '}') {
      if (depth == 0) return src.substr(*open, j - *open + 1);
      --depth;
    }
  }
  return std::nullopt;
}

void dropShadowedClientCalls(FactList& facts, const ClientCallSites& sites) {
  if (sites.empty()) return;
  std::erase_if(facts, [&](const facts::Fact& f) {
    if (f.kind != "route" || f.PropString("source").view() != "ts-http-client") return false;
    if (f.PropString("framework").view() == "angular") return false;
    return sites.contains(std::pair<int, std::string>(f.line, std::string(f.PropString("method").view())));
  });
}

FactList extractHTTPClientFacts(std::string_view src, std::string_view file) {
  const HttpClientPatterns& re = httpClientPatterns();
  FactList out;
  const std::string api = tsAPIHint(file);
  const bool test_double = testDoublePath(file);
  const LineIndex lines(src);
  const bool fetches = containsAny(src, {"fetch", "makeRequest"});
  const bool urls = containsAny(src, {"url"});

  // Only the fetch and url recognisers look names up.
  litfold::Assignments assigned = litfold::NewAssignments();
  std::set<size_t> declared_at;
  if (fetches || urls)
    forEachMatch(re.literalDecl, src, [&](const ReMatch& m) {
      assigned.Add(m.group(1), m.firstNonEmpty({2, 3, 4}));
      declared_at.insert(m.start(1));
    });
  if (fetches || urls)
    forEachMatch(re.reassignment, src, [&](const ReMatch& m) {
      std::string_view name = m.group(1);
      if (declared_at.contains(m.start(1))) return;
      for (std::string_view kw : {"const", "let", "var", "return", "typeof", "await"}) {
        if (name == kw) return;
      }
      assigned.Add(name, "");
    });
  auto resolveName = [&](std::string_view name) -> std::optional<std::string> {
    std::optional<std::string> v = assigned.Resolve(name);
    if (!v || v->empty()) return std::nullopt;
    return v;
  };

  // A call whose arguments hold a handler function declares a route
  // (`app.get('/x', (req, res) => ...)` on an application this file does
  // not make): no client passes a function there.
  std::optional<std::set<std::string, std::less<>>> functions;  // read at the first named argument
  auto holdsHandler = [&](size_t pos) {
    for (int n = 0; n < 16; ++n) {
      // A function is known by its head, however long its body.
      const size_t comma = skipBlanks(src, pos);
      if (comma >= src.size() || src[comma] != ',') return false;
      const size_t start = skipBlanks(src, comma + 1);
      const std::string_view head = src.substr(start, std::min<size_t>(256, src.size() - start));
      if (re.functionArg.Match(re2::StringPiece(head.data(), head.size()), 0, head.size(), RE2::ANCHOR_START,
                               nullptr, 0)) {
        return true;
      }
      std::optional<std::string_view> arg = nextArgument(src, pos);
      if (!arg) return false;
      const std::string_view text = base::trim_space(*arg);
      if (isIdentifier(text)) {
        if (!functions) functions = declaredFunctions(re.functionDecl, src);
        if (functions->contains(text)) return true;
      }
      pos = static_cast<size_t>(arg->data() - src.data()) + arg->size();
    }
    return false;
  };

  std::optional<BaseLiterals> bases;  // read at the first candidate
  std::set<std::tuple<std::string, std::string, int>> seen;
  auto emit = [&](const Candidate& c) {
    if (c.args_after != 0 && holdsHandler(c.args_after)) return;
    if (!bases) bases = fileBaseLiterals(src);
    std::optional<std::string> path =
        c.literal_end != 0 && openConcatenation(src, c.literal_end)
            ? cleanTSPath(std::string(c.raw) + "${}", &*bases)
            : cleanTSPath(c.raw, &*bases);
    if (!path) return;
    const int line = lines.lineAt(c.anchor);
    if (!seen.emplace(c.method, *path, line).second) return;
    facts::Fact f = newRouteFact(*path, file, line);
    f.SetProp("role", "client");
    f.SetProp("method", c.method);
    f.SetProp("framework", c.framework);
    f.SetProp("language", "typescript");
    f.SetProp("source", "ts-http-client");
    f.SetProp("api", api);
    if (test_double) f.SetProp("test_double", true);
    if (!c.derived.empty()) f.SetProp("derived", c.derived);
    if (std::string hint = tsBaseHint(c.raw); !hint.empty()) f.SetProp("target_hint", hint);
    if (c.base != nullptr) {
      if (!c.base->path.empty()) f.SetProp("base_path", c.base->path);
      if (!c.base->host.empty()) {
        f.SetProp("external", true);
        f.SetProp("host", c.base->host);
      }
    }
    out.push_back(std::move(f));
  };
  // The methods of a fetch call whose path ends at after: an options
  // object's method, a method literal as the next argument or one of each
  // branch of a conditional there, else GET.
  auto fetchMethods = [&](size_t after) -> std::vector<std::string> {
    if (std::optional<std::string_view> obj = optionsObjectAfter(src, after)) {
      std::optional<std::string> verb = firstGroupIn(re.optionsMethod, *obj);
      return {verb ? base::ascii_upper(*verb) : "GET"};
    }
    std::optional<std::string_view> arg = nextArgument(src, after);
    if (!arg) return {"GET"};
    re2::StringPiece first, second;
    std::vector<std::string> verbs;
    if (RE2::FullMatch(*arg, re.literalMethodArg, &first)) {
      verbs = {mapClientVerb(first)};
    } else if (RE2::FullMatch(*arg, re.conditionalMethodArg, &first, &second)) {
      verbs = {mapClientVerb(first), mapClientVerb(second)};
    }
    if (verbs.empty() || std::find(verbs.begin(), verbs.end(), "") != verbs.end()) return {"GET"};
    return verbs;
  };

  if (fetches)
    forEachMatch(re.fetchLiteral, src, [&](const ReMatch& m) {
      for (std::string& method : fetchMethods(m.end(0))) {
        emit(Candidate{m.firstNonEmpty({2, 3, 4}), std::move(method), "fetch", m.start(1), "", m.end(0), nullptr,
                       m.end(0)});
      }
    });
  if (fetches)
    forEachMatch(re.fetchIdentifier, src, [&](const ReMatch& m) {
      std::optional<std::string> value = resolveName(m.group(2));
      if (!value) return;
      for (std::string& method : fetchMethods(m.end(2))) {
        emit(Candidate{*value, std::move(method), "fetch", m.start(1), "single-assignment", 0, nullptr, m.end(2)});
      }
    });
  if (containsAny(src, {".GET", ".POST", ".PUT", ".DELETE", ".PATCH"}))
    forEachMatch(re.openapiFetchCall, src, [&](const ReMatch& m) {
      emit(Candidate{m.firstNonEmpty({2, 3, 4}), base::ascii_upper(m.group(1)), "openapi-fetch", m.start(0), "",
                     m.end(0), nullptr, m.end(0)});
    });

  std::optional<ServerBindings> servers;  // read at the first verb call
  auto receiverAt = [&](size_t dot) {
    size_t begin = dot;
    while (begin > 0 && isIdentByte(src[begin - 1])) --begin;
    return src.substr(begin, dot - begin);
  };
  auto serverReceiver = [&](size_t dot) {
    if (!servers) servers = serverBindings(src);
    std::string_view receiver = receiverAt(dot);
    return !receiver.empty() && servers->contains(receiver);
  };
  const bool verbs = containsAny(src, {".get", ".post", ".put", ".delete", ".patch"});
  const ClientBases instance_bases = verbs ? axiosBases(src, re) : ClientBases{};
  auto baseOf = [&](size_t dot) -> const clientBase* {
    if (instance_bases.empty()) return nullptr;
    auto it = instance_bases.find(receiverAt(dot));
    return it == instance_bases.end() ? nullptr : &it->second;
  };
  if (verbs)
    forEachMatch(re.verbCall, src, [&](const ReMatch& m) {
      if (serverReceiver(m.start(0))) return;
      emit(Candidate{m.firstNonEmpty({2, 3, 4}), base::ascii_upper(m.group(1)), "axios", m.start(0), "", m.end(0),
                     baseOf(m.start(0)), m.end(0)});
    });
  if (verbs)
    forEachMatch(re.templateTailCall, src, [&](const ReMatch& m) {
      if (serverReceiver(m.start(0))) return;
      if (!litfold::TemplateTailPath(m.group(2))) return;
      emit(Candidate{m.group(2), base::ascii_upper(m.group(1)), "axios", m.start(0), "template-tail", 0,
                     baseOf(m.start(0)), m.end(0)});
    });

  // axios joins a relative path to its instance's base URL as it joins
  // one that begins with "/": with the base known, `api.get("shares/all")`
  // calls the same route as `api.get("/shares/all")`. Without it the path
  // is relative to the page, which is not known here.
  if (!instance_bases.empty())
    forEachMatch(re.relativeVerbCall, src, [&](const ReMatch& m) {
      const clientBase* base = baseOf(m.start(0));
      if (base == nullptr || serverReceiver(m.start(0))) return;
      std::string_view raw = m.firstNonEmpty({2, 3, 4});
      if (raw.starts_with("./")) raw.remove_prefix(2);
      if (raw.starts_with("http:") || raw.starts_with("https:") || raw.find("://") != std::string_view::npos) return;
      const std::string rooted = "/" + std::string(raw);
      emit(Candidate{rooted, base::ascii_upper(m.group(1)), "axios", m.start(0), "", m.end(0), base, m.end(0)});
    });

  // The method of a request-options object, or nothing when the object
  // does not look like one: the verb of the member it is passed to
  // (`client.post({ url })`), else its own type or method key, else the
  // fallback. A type's body (a generated client's declarations) holds no
  // request, nor does a member that ends with ";", which only a type's does.
  auto requestMethod = [&](const ReMatch& m, std::string_view fallback) -> std::optional<std::string> {
    std::optional<std::string_view> obj = enclosingObject(src, m.start(0), m.end(0));
    if (!obj) return std::nullopt;
    const size_t open = static_cast<size_t>(obj->data() - src.data());
    if (const size_t next = skipBlanks(src, m.end(0)); next < src.size() && src[next] == ';') return std::nullopt;
    if (typeBody(re.typeBlockHead, src, open)) return std::nullopt;
    // A route's options (`server.route({ method, url, handler })`) name the
    // function that serves it.
    if (matchesIn(re.handlerKey, *obj)) return std::nullopt;
    if (const size_t paren = open > 0 ? skipBlanksBack(src, open) : 0; paren > 0 && src[paren - 1] == '(') {
      if (std::string verb = calledVerb(src, paren - 1); !verb.empty()) return verb;
    }
    if (std::optional<std::string> word = firstGroupIn(re.typeOrMethod, *obj)) {
      if (std::string verb = mapClientVerb(*word); !verb.empty()) return verb;
    }
    if (!matchesIn(re.requestOptionKeys, *obj)) return std::nullopt;
    return std::string(fallback);
  };
  if (urls)
    forEachMatch(re.urlLiteral, src, [&](const ReMatch& m) {
      std::optional<std::string> method = requestMethod(m, "GET");
      if (!method) return;
      emit(Candidate{m.firstNonEmpty({1, 2, 3}), *method, "request-options", m.start(0), "", m.end(0)});
    });
  if (urls)
    forEachMatch(re.urlIdentifier, src, [&](const ReMatch& m) {
      std::optional<std::string> value = resolveName(m.group(1));
      if (!value) return;
      std::optional<std::string> method = requestMethod(m, "*");
      if (!method) return;
      emit(Candidate{*value, *method, "request-options", m.start(0), "single-assignment"});
    });
  return out;
}

}  // namespace tarvo::tsextractor::routes
