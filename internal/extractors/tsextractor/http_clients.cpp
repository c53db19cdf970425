#include "internal/extractors/tsextractor/http_clients.h"

#include <set>
#include <tuple>
#include <vector>

#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/extractors/tsextractor/express_routes.h"
#include "internal/extractors/tsextractor/route_patterns.h"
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
  RE2 urlLiteral{patterns::urlLiteralPattern, textOptions()};
  RE2 urlIdentifier{patterns::urlIdentifierPattern, textOptions()};
  RE2 typeOrMethod{patterns::typeOrMethodPattern, textOptions()};
  RE2 requestOptionKeys{patterns::requestOptionKeysPattern, textOptions()};
  RE2 placeholder{patterns::placeholderPattern, textOptions()};
  RE2 baseLiteral{patterns::baseLiteralPattern, textOptions()};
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

// The placeholder name of a text that begins with "${...}" and the text
// after its "}": the part of the expression after its last ".", trimmed.
std::optional<std::pair<std::string_view, std::string_view>> leadingPlaceholder(std::string_view text) {
  if (!text.starts_with("${")) return std::nullopt;
  size_t close = text.find('}');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view expr = text.substr(2, close - 2);
  if (size_t dot = expr.rfind('.'); dot != std::string_view::npos) expr = expr.substr(dot + 1);
  return std::pair{base::trim_space(expr), text.substr(close + 1)};
}

struct Candidate {
  std::string_view raw;
  std::string method;
  std::string_view framework;
  size_t anchor = 0;
  std::string_view derived;
};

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
  if (size_t q = text.find('?'); q != std::string::npos) text.resize(q);
  if (text.find("${") != std::string::npos) RE2::GlobalReplace(&text, httpClientPatterns().placeholder, "{}");
  text = std::string(base::trim_space(text));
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

  std::optional<BaseLiterals> bases;  // read at the first candidate
  std::set<std::tuple<std::string, std::string, int>> seen;
  auto emit = [&](const Candidate& c) {
    if (!bases) bases = fileBaseLiterals(src);
    std::optional<std::string> path = cleanTSPath(c.raw, &*bases);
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
    out.push_back(std::move(f));
  };
  auto optionsMethod = [&](size_t after) -> std::string {
    std::optional<std::string_view> obj = optionsObjectAfter(src, after);
    if (!obj) return "GET";
    std::optional<std::string> verb = firstGroupIn(re.optionsMethod, *obj);
    return verb ? base::ascii_upper(*verb) : "GET";
  };

  if (fetches)
    forEachMatch(re.fetchLiteral, src, [&](const ReMatch& m) {
      emit(Candidate{m.firstNonEmpty({2, 3, 4}), optionsMethod(m.end(0)), "fetch", m.start(1), ""});
    });
  if (fetches)
    forEachMatch(re.fetchIdentifier, src, [&](const ReMatch& m) {
      std::optional<std::string> value = resolveName(m.group(2));
      if (!value) return;
      emit(Candidate{*value, optionsMethod(m.end(2)), "fetch", m.start(1), "single-assignment"});
    });
  if (containsAny(src, {".GET", ".POST", ".PUT", ".DELETE", ".PATCH"}))
    forEachMatch(re.openapiFetchCall, src, [&](const ReMatch& m) {
      emit(Candidate{m.firstNonEmpty({2, 3, 4}), base::ascii_upper(m.group(1)), "openapi-fetch", m.start(0), ""});
    });

  std::optional<ServerBindings> servers;  // read at the first verb call
  auto serverReceiver = [&](size_t dot) {
    if (!servers) servers = serverBindings(src);
    size_t begin = dot;
    while (begin > 0 && isIdentByte(src[begin - 1])) --begin;
    std::string_view receiver = src.substr(begin, dot - begin);
    return !receiver.empty() && servers->contains(receiver);
  };
  const bool verbs = containsAny(src, {".get", ".post", ".put", ".delete", ".patch"});
  if (verbs)
    forEachMatch(re.verbCall, src, [&](const ReMatch& m) {
      if (serverReceiver(m.start(0))) return;
      emit(Candidate{m.firstNonEmpty({2, 3, 4}), base::ascii_upper(m.group(1)), "axios", m.start(0), ""});
    });
  if (verbs)
    forEachMatch(re.templateTailCall, src, [&](const ReMatch& m) {
      if (serverReceiver(m.start(0))) return;
      if (!litfold::TemplateTailPath(m.group(2))) return;
      emit(Candidate{m.group(2), base::ascii_upper(m.group(1)), "axios", m.start(0), "template-tail"});
    });

  // The method of a request-options object, or nothing when the object
  // does not look like one.
  auto requestMethod = [&](const ReMatch& m, std::string_view fallback) -> std::optional<std::string> {
    std::optional<std::string_view> obj = enclosingObject(src, m.start(0), m.end(0));
    if (!obj) return std::nullopt;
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
      emit(Candidate{m.firstNonEmpty({1, 2, 3}), *method, "request-options", m.start(0), ""});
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
