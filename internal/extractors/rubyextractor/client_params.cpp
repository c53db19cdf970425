// Client paths passed in through a wrapper method's parameter: a method
// that hands one of its positional parameters to an HTTP call is a sink,
// and every caller of that method in the same file that passes a literal in
// that position gives a client route on the caller's line.
//
// Callers are looked up per sink, so a file with many wrappers costs sinks
// times lines; an index of the identifiers of the file's lines keeps that to
// the lines that name the wrapper at all.
#include <re2/re2.h>

#include <array>
#include <unordered_map>

#include "internal/extractors/rubyextractor/http_clients.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::rubyextractor {

namespace {

struct clientParamsPatterns {
  RE2 methodDef{clientre::kMethodDef, textmatch::textOptions()};
  RE2 parameterCall{clientre::kParameterCall, textmatch::textOptions()};
  RE2 keywordArg{clientre::kKeywordArg, textmatch::textOptions()};
};

const clientParamsPatterns& clientParamsRe() {
  static const clientParamsPatterns p;
  return p;
}

std::string_view clientParamsTrim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view clientParamsView(const re2::StringPiece& p) { return std::string_view(p.data(), p.size()); }

bool clientParamsWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A method definition line: its name and its parameter text.
struct clientParamsDef {
  bool present = false;
  std::string name;
  std::string params;
};

clientParamsDef clientParamsDefAt(std::string_view line) {
  std::array<re2::StringPiece, 4> m;
  clientParamsDef d;
  if (!clientParamsRe().methodDef.Match(re2::StringPiece(line.data(), line.size()), 0, line.size(), RE2::UNANCHORED,
                                        m.data(), static_cast<int>(m.size()))) {
    return d;
  }
  d.present = true;
  d.name = clientParamsView(m[1]);
  d.params = !m[2].empty() ? clientParamsView(m[2]) : clientParamsView(m[3]);
  return d;
}

// The method definitions of a file's lines and, for every line, the index
// of the nearest definition at or above it (-1 when there is none).
struct clientParamsDefs {
  std::vector<clientParamsDef> at;
  std::vector<int> nearest;

  explicit clientParamsDefs(const std::vector<std::string_view>& lines) : at(lines.size()), nearest(lines.size(), -1) {
    int last = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
      at[i] = clientParamsDefAt(lines[i]);
      if (at[i].present) last = static_cast<int>(i);
      nearest[i] = last;
    }
  }
};

// The lines on which each identifier (a maximal run of word bytes) stands,
// ascending and without repeats. A caller of a wrapper names the wrapper's
// leading word run as a whole identifier, so only those lines can match.
using clientParamsTokenLines = std::unordered_map<std::string_view, std::vector<size_t>>;

clientParamsTokenLines clientParamsIndexTokens(const std::vector<std::string_view>& lines) {
  clientParamsTokenLines index;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    size_t p = 0;
    while (p < line.size()) {
      if (!clientParamsWordByte(line[p])) {
        ++p;
        continue;
      }
      size_t start = p;
      while (p < line.size() && clientParamsWordByte(line[p])) ++p;
      std::vector<size_t>& on = index[line.substr(start, p - start)];
      if (on.empty() || on.back() != i) on.push_back(i);
    }
  }
  return index;
}

struct clientParamsSink {
  std::string method;
  int index = 0;
  std::string verb;
  std::string recv;
  size_t line = 0;
};

bool clientParamsQuotedLiteral(std::string_view arg) {
  return arg.size() >= 2 && (arg.front() == '"' || arg.front() == '\'') && arg.back() == arg.front();
}

}  // namespace

std::pair<std::string, std::string> enclosingDef(const std::vector<std::string_view>& lines, size_t i) {
  if (lines.empty()) return {};
  for (size_t k = std::min(i, lines.size() - 1) + 1; k-- > 0;) {
    clientParamsDef d = clientParamsDefAt(lines[k]);
    if (d.present) return {std::move(d.name), std::move(d.params)};
  }
  return {};
}

int positionalIndex(std::string_view params, std::string_view name) {
  int position = 0;
  size_t start = 0;
  while (start <= params.size()) {
    size_t comma = params.find(',', start);
    std::string_view piece =
        clientParamsTrim(params.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    start = comma == std::string_view::npos ? params.size() + 1 : comma + 1;
    if (piece.empty()) continue;
    // Splats, blocks and keyword parameters take no position.
    if (piece.front() == '*' || piece.front() == '&' || piece.back() == ':' ||
        piece.find(": ") != std::string_view::npos) {
      continue;
    }
    std::string_view param = clientParamsTrim(piece.substr(0, piece.find('=')));
    if (param == name) return position;
    ++position;
  }
  return -1;
}

std::string positionalArg(std::string_view args, int position) {
  std::vector<std::string> parts;
  auto add = [&](std::string_view a) {
    a = clientParamsTrim(a);
    if (!a.empty()) parts.emplace_back(a);
  };
  size_t start = 0, end = args.size();
  int level = 0;
  char quote = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    char c = args[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' || c == '[' || c == '{') {
      ++level;
    } else if (c == ')' || c == ']' || c == '}') {
      // The bracket that closes the call ends its argument list.
      if (level == 0) {
        end = i;
        break;
      }
      --level;
    } else if (c == ',' && level == 0) {
      add(args.substr(start, i - start));
      start = i + 1;
    }
  }
  add(args.substr(start, end - start));
  return pick(parts, position);
}

std::string pick(const std::vector<std::string>& args, int position) {
  const RE2& keyword = clientParamsRe().keywordArg;
  int at = 0;
  for (const std::string& a : args) {
    if (a.ends_with(':') || RE2::PartialMatch(a, keyword)) continue;
    if (at == position) return a;
    ++at;
  }
  return {};
}

parameterClientResult extractParameterClientFacts(const std::vector<std::string_view>& lines, std::string_view path,
                                                  std::string_view api, std::string_view envHint) {
  const clientParamsPatterns& re = clientParamsRe();
  parameterClientResult result;
  const clientParamsDefs defs(lines);

  std::unordered_map<std::string_view, int> defCount;
  for (const clientParamsDef& d : defs.at) {
    if (d.present) ++defCount[d.name];
  }

  std::vector<clientParamsSink> sinks;
  StringSet ambiguous;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::array<re2::StringPiece, 4> m;
    const std::string_view line = lines[i];
    if (!mentionsVerbCall(line)) continue;
    if (!re.parameterCall.Match(re2::StringPiece(line.data(), line.size()), 0, line.size(), RE2::UNANCHORED, m.data(),
                                static_cast<int>(m.size()))) {
      continue;
    }
    std::string_view recv = clientParamsView(m[1]);
    if (!isHTTPClientReceiver(recv)) continue;
    if (defs.nearest[i] < 0) continue;
    const clientParamsDef& d = defs.at[static_cast<size_t>(defs.nearest[i])];
    int position = positionalIndex(d.params, clientParamsView(m[3]));
    if (position < 0) continue;
    if (defCount[d.name] > 1) {
      // Which of the definitions a caller reaches is not known from the
      // text: the method is counted once and yields nothing.
      if (ambiguous.insert(d.name).second) ++result.unresolved["parameter-ambiguous"];
      continue;
    }
    sinks.push_back({d.name, position, std::string(clientParamsView(m[2])), std::string(recv), i});
  }
  if (sinks.empty()) return result;

  const clientParamsTokenLines tokens = clientParamsIndexTokens(lines);
  for (const clientParamsSink& sink : sinks) {
    size_t word = 0;
    while (word < sink.method.size() && clientParamsWordByte(sink.method[word])) ++word;
    auto on = tokens.find(std::string_view(sink.method).substr(0, word));
    if (on == tokens.end()) continue;
    const RE2 caller(clientre::parameterCallerPattern(sink.method), textmatch::textOptions());
    std::string hint = hintFromReceiver(sink.recv);
    if (hint.empty()) hint = envHint;
    const std::string framework = rubyFramework(sink.recv);
    for (size_t m : on->second) {
      if (m == sink.line || defs.at[m].present) continue;
      std::array<re2::StringPiece, 2> g;
      const std::string_view line = lines[m];
      if (!caller.Match(re2::StringPiece(line.data(), line.size()), 0, line.size(), RE2::UNANCHORED, g.data(),
                        static_cast<int>(g.size()))) {
        continue;
      }
      std::string arg = positionalArg(clientParamsView(g[1]), sink.index);
      if (arg.empty()) continue;
      std::optional<std::string> cleaned;
      if (clientParamsQuotedLiteral(arg)) cleaned = cleanRubyPath(std::string_view(arg).substr(1, arg.size() - 2));
      if (!cleaned) {
        ++result.unresolved["parameter-non-literal"];
        continue;
      }
      result.facts.push_back(newClientRouteFact({.path = *cleaned,
                                                 .file = path,
                                                 .line = static_cast<int>(m) + 1,
                                                 .verb = sink.verb,
                                                 .framework = framework,
                                                 .api = api,
                                                 .hint = hint,
                                                 .derived = "parameter",
                                                 .viaKey = "via_method",
                                                 .via = sink.method}));
      ++result.resolved;
    }
  }
  return result;
}

}  // namespace tarvo::rubyextractor
