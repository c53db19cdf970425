// Outbound HTTP calls whose path is a literal at the call, and the readers
// of receivers, paths and service hints that the parameter and constant
// derivations share.
//
// The scan is textual, one line at a time: client code is written in too
// many shapes (Faraday connections, Net::HTTP, Typhoeus, hand-made client
// classes) for the syntax tree to add much, and a line that matches nothing
// simply yields nothing.
#include "internal/extractors/rubyextractor/http_clients.h"

#include <re2/re2.h>

#include <array>

#include "internal/extractors/rubyextractor/hooks.h"
#include "internal/factpath/factpath.h"
#include "internal/litfold/litfold.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::rubyextractor {

namespace {

// Gathers the compiled patterns in one object, so no scan compiles a fixed pattern per line. The
// scans read groups by index, so a new group in a pattern shifts the m[1], m[2] they use.
struct httpClientPatterns {
  RE2 literalCall{clientre::kLiteralCall, textmatch::textOptions()};
  RE2 verbAtLineEnd{clientre::kVerbAtLineEnd, textmatch::textOptions()};
  RE2 continuation{clientre::kContinuation, textmatch::textOptions()};
  RE2 wrappedLiteralCall{clientre::kWrappedLiteralCall, textmatch::textOptions()};
  RE2 interpolation{clientre::kInterpolation, textmatch::textOptions()};
  RE2 envRead{clientre::kEnvRead, textmatch::textOptions()};
  RE2 typhoeusRequest{clientre::kTyphoeusRequest, textmatch::textOptions()};
  RE2 verbOption{clientre::kVerbOption, textmatch::textOptions()};
  RE2 interpolatedURL{clientre::kInterpolatedURL, textmatch::textOptions()};
  RE2 defWithParams{clientre::kDefWithParams, textmatch::textOptions()};
  RE2 pathKeywordArg{clientre::kPathKeywordArg, textmatch::textOptions()};
};

// The static is built on the first call, which C++ makes thread-safe, and is const afterwards, so
// concurrent scans can share it.
const httpClientPatterns& httpClientRe() {
  static const httpClientPatterns p;
  return p;
}

// The receiver names that are clients whatever else the line holds.
constexpr std::array<std::string_view, 8> kHttpClientReceivers = {
    "conn", "connection", "http", "client", "faraday", "req", "request", "typhoeus",
};

// Searched in this order, so the longest spelling of a base-URL variable
// wins over the shorter ones it ends with.
constexpr std::array<std::string_view, 8> kHttpClientURLSuffixes = {
    "_HTTP_CLIENT_BASE_URL", "_CLIENT_BASE_URL", "_SERVICE_URL", "_BASE_URL", "_API_URL", "_URL", "_HOST", "_ENDPOINT",
};

bool httpClientBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view httpClientTrim(std::string_view s) {
  while (!s.empty() && httpClientBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && httpClientBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Folds ASCII letters and ignores the locale; other bytes pass through and the length stays the
// same.
std::string httpClientLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string httpClientUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool httpClientEqualFold(std::string_view a, std::string_view b) { return a.size() == b.size() && httpClientLower(a) == httpClientLower(b); }

std::string_view httpClientAfterLastScope(std::string_view s) {
  size_t at = s.rfind("::");
  return at == std::string_view::npos ? s : s.substr(at + 2);
}

// The groups of the first match of re in text; n counts group 0.
template <size_t N>
bool httpClientFirstMatch(const RE2& re, std::string_view text, std::array<re2::StringPiece, N>& groups) {
  groups.fill(re2::StringPiece());
  return re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, groups.data(),
                  static_cast<int>(N));
}

bool httpClientMatches(const RE2& re, std::string_view text) {
  return re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, nullptr, 0);
}

std::string_view httpClientView(const re2::StringPiece& p) { return std::string_view(p.data(), p.size()); }

// The directory a fact of the file declares itself in.
std::string httpClientDirOf(std::string_view file) {
  return file.find('/') == std::string_view::npos ? std::string(".") : factpath::Dir(file);
}

constexpr std::array<std::string_view, 6> kHttpClientVerbs = {"get", "post", "put", "patch", "delete", "head"};

// The literal-path line scan over the file's lines.
void httpClientLineScan(const std::vector<std::string_view>& lines, std::string_view path, std::string_view api,
                        std::string_view fileHint, FactVec& out) {
  const httpClientPatterns& re = httpClientRe();
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view text = lines[i];
    // Cheap filter ahead of the patterns: without a dot followed by a verb, neither call pattern
    // can match.
    if (!mentionsVerbCall(text)) continue;
    // A call whose opening parenthesis ends the line has its arguments on
    // the next lines: read them as if they stood on this one.
    if (httpClientMatches(re.verbAtLineEnd, text)) {
      joined.assign(text);
      for (size_t k = i + 1; k < lines.size() && k <= i + 2; ++k) {
        joined += ' ';
        joined += httpClientTrim(lines[k]);
      }
      text = joined;
    }

    std::array<re2::StringPiece, 5> m;
    std::string literal;
    std::string_view derived;
    if (httpClientFirstMatch(re.literalCall, text, m)) {
      // m[0] points into text, so the pointer difference is the offset just past the closing
      // quote. The continuation pattern is anchored at its start and needs exactly that remainder.
      size_t end = static_cast<size_t>(m[0].data() + m[0].size() - text.data());
      // A literal followed by a second string or a constant argument is a
      // key or a label, not a path.
      if (httpClientMatches(re.continuation, text.substr(end))) continue;
      // A double-quoted body is in group 3, a single-quoted one in group 4. If both are empty the
      // literal was empty, and cleanRubyPath drops it below.
      literal = std::string(!m[3].empty() ? httpClientView(m[3]) : httpClientView(m[4]));
    } else {
      // Falls back to a literal inside a one-argument helper call: in
      // client.get(api_path("/wrapped")) group 3 is api_path("/wrapped"), which yields /wrapped.
      if (!httpClientFirstMatch(re.wrappedLiteralCall, text, m)) continue;
      std::optional<std::string> wrapped = litfold::WrapperLiteralPath(httpClientView(m[3]));
      if (!wrapped) continue;
      literal = std::move(*wrapped);
      derived = "wrapper-literal";
    }

    std::string_view receiver = httpClientView(m[1]);
    if (!isHTTPClientReceiver(receiver)) continue;
    std::optional<std::string> cleaned = cleanRubyPath(literal);
    if (!cleaned) continue;
    // The most specific hint wins: the receiver's name, then an environment read in the call's own
    // text, joined lines included, then the file-wide hint. The result may still be empty.
    std::string hint = hintFromReceiver(receiver);
    if (hint.empty()) hint = envVarHint(text);
    if (hint.empty()) hint = fileHint;
    std::string framework = rubyFramework(receiver);
    // The line is that of the verb, counted from 1, even when the literal was read from a later
    // line.
    out.push_back(newClientRouteFact({.path = *cleaned,
                                      .file = path,
                                      .line = static_cast<int>(i) + 1,
                                      .verb = httpClientView(m[2]),
                                      .framework = framework,
                                      .api = api,
                                      .hint = hint,
                                      .derived = derived}));
  }
}

}  // namespace

namespace clientre {

// The name arrives without its leading @, so the pattern makes one optional and finds both
// base_url = ENV and @base_url = ENV.
std::string baseVarAssignPattern(std::string_view baseVar) {
  return "@?" + RE2::QuoteMeta(re2::StringPiece(baseVar.data(), baseVar.size())) + R"re(\s*=\s*ENV)re";
}

// The word boundary keeps call_api from matching inside recall_api(, and calls written without a
// parenthesis are left out.
std::string wrapperCallPattern(std::string_view wrapper) {
  return R"re(\b)re" + RE2::QuoteMeta(re2::StringPiece(wrapper.data(), wrapper.size())) + R"re(\s*\()re";
}

// Group 1 runs to the end of the line, so fetch("/a", 1) gives "/a", 1) with the closing
// parenthesis still on. A dot before the name, as in client.fetch(, rules the match out.
std::string parameterCallerPattern(std::string_view method) {
  return R"re((?:^|[^.\w]))re" + RE2::QuoteMeta(re2::StringPiece(method.data(), method.size())) +
         R"re(\s*[\( ]\s*(.*)$)re";
}

}  // namespace clientre

// The pieces are views into text, which must outlive them. Index i is line i + 1, and an empty
// text still gives one empty line.
std::vector<std::string_view> clientLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

facts::Fact newClientRouteFact(const clientRoute& r) {
  facts::Fact f;
  f.kind = "route";
  f.name = r.path;
  f.file = r.file;
  f.line = r.line;
  f.SetProp("role", "client");
  f.SetProp("method", httpClientUpper(r.verb));
  f.SetProp("framework", r.framework);
  f.SetProp("language", "ruby");
  f.SetProp("source", "ruby-http-client");
  f.SetProp("api", r.api);
  // Set even when the hint is empty, unlike derived below, so its presence does not mean that a
  // hint was found.
  f.SetProp("target_hint", r.hint);
  if (!r.derived.empty()) f.SetProp("derived", r.derived);
  if (!r.viaKey.empty() && !r.via.empty()) f.SetProp(r.viaKey, r.via);
  f.AddRelation("declares", httpClientDirOf(r.file));
  return f;
}

// A receiver without a dot is judged by its last name, one with a dot by the owner before it. The
// accessor after the dot is not checked here; the call patterns already limit it.
bool isHTTPClientReceiver(std::string_view receiver) {
  size_t dot = receiver.rfind('.');
  if (dot == std::string_view::npos) {
    std::string_view last = httpClientAfterLastScope(receiver);
    if (last.size() >= 6 && last.ends_with("Client")) return true;
    std::string lower = httpClientLower(last);
    for (std::string_view name : kHttpClientReceivers) {
      if (lower == name) return true;
    }
    return false;
  }
  // Something.client: only a constant owner names a client; self.client or
  // a local's client could be anything.
  std::string_view owner = httpClientAfterLastScope(receiver.substr(0, dot));
  // Api::Paths.client has the owner Paths and passes; self.client has self and does not. The empty
  // test must come before front().
  return !owner.empty() && owner.front() >= 'A' && owner.front() <= 'Z';
}

// Compares the whole piece after the last ::, so Billing::InvoiceClient.connection is compared as
// InvoiceClient.connection and falls through to http-client.
std::string rubyFramework(std::string_view receiver) {
  std::string_view s = httpClientAfterLastScope(receiver);
  if (httpClientEqualFold(s, "HTTP") || receiver.find("Net::HTTP") != std::string_view::npos) return "net-http";
  if (httpClientEqualFold(s, "faraday") || httpClientEqualFold(s, "conn") || httpClientEqualFold(s, "connection")) {
    return "faraday";
  }
  if (httpClientEqualFold(s, "typhoeus")) return "typhoeus";
  return "http-client";
}

std::optional<std::string> cleanRubyPath(std::string_view literal) {
  std::string_view s = httpClientTrim(literal);
  // Absolute URLs name another host; only paths are recorded.
  if (s.starts_with("http")) return std::nullopt;
  // The query goes before interpolations are replaced: /users/#{id}/orders?active=1 becomes
  // /users/#{id}/orders, then /users/{}/orders. A question mark inside an interpolation cuts it
  // open, and the #{ test below then rejects the literal.
  if (size_t q = s.find('?'); q != std::string_view::npos) s = s.substr(0, q);
  std::string replaced(s);
  RE2::GlobalReplace(&replaced, httpClientRe().interpolation, "{}");
  std::string cleaned(httpClientTrim(replaced));
  if (cleaned.empty() || cleaned == "/") return std::nullopt;
  if (cleaned.find_first_of(" \t") != std::string::npos) return std::nullopt;
  if (cleaned.find("#{") != std::string::npos || cleaned.find("${") != std::string::npos) return std::nullopt;
  // A path made only of placeholders says nothing about the endpoint.
  std::string_view rest = cleaned;
  while (true) {
    size_t slash = rest.find('/');
    // Without a slash the piece is the whole remainder, so the last segment is judged too.
    // /{}/x/{} is accepted at x, while {}/{} runs out of segments and is rejected.
    std::string_view piece = rest.substr(0, slash);
    if (!piece.empty() && piece != "{}") return cleaned;
    if (slash == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(slash + 1);
  }
}

// Reads the service name out of the owner: StripeService.client gives stripeservice,
// Billing::InvoiceClient.connection gives invoice. Without a dot the Client suffix is required, so
// conn gives nothing.
std::string hintFromReceiver(std::string_view receiver) {
  size_t dot = receiver.rfind('.');
  std::string_view base = dot == std::string_view::npos ? receiver : receiver.substr(0, dot);
  std::string_view s = httpClientAfterLastScope(base);
  constexpr std::string_view kSuffix = "Client";
  if (dot != std::string_view::npos && !s.ends_with(kSuffix)) return httpClientLower(s);
  if (s.ends_with(kSuffix) && s.size() > kSuffix.size()) return httpClientLower(s.substr(0, s.size() - kSuffix.size()));
  return {};
}

// Looks at the first ENV read and no further: if that name has no known suffix the result is
// empty, even when a later read would give one.
std::string envVarHint(std::string_view text) {
  std::array<re2::StringPiece, 2> m;
  if (!httpClientFirstMatch(httpClientRe().envRead, text, m)) return {};
  return stripURLVarSuffix(httpClientView(m[1]));
}

std::string stripURLVarSuffix(std::string_view name) {
  for (std::string_view suffix : kHttpClientURLSuffixes) {
    // The strict size test asks for something before the suffix, so _URL alone gives no hint.
    // USER_API_BASE_URL leaves USER_API, which becomes userapi.
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
      std::string hint = httpClientLower(name.substr(0, name.size() - suffix.size()));
      std::erase(hint, '_');
      return hint;
    }
  }
  return {};
}

std::string rubyAPIHint(std::string_view path) {
  std::string_view base = path;
  if (size_t slash = base.rfind('/'); slash != std::string_view::npos) base = base.substr(slash + 1);
  if (size_t dot = base.rfind('.'); dot != std::string_view::npos) base = base.substr(0, dot);
  return std::string(base);
}

// Traces a Typhoeus request back to the method that wraps it, then reads the paths that method's
// callers pass. A missing builder, URL, verb or enclosing method ends it with no facts.
FactVec extractWrapperMethodClientFacts(std::string_view content, std::string_view path, std::string_view api,
                                        std::string_view fileHint) {
  const httpClientPatterns& re = httpClientRe();
  const std::vector<std::string_view> lines = clientLines(content);

  // Only a file with exactly one request builder is read this way: with
  // two, which method wraps which path is a guess.
  size_t request = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!httpClientMatches(re.typhoeusRequest, lines[i])) continue;
    // request equals lines.size() until a builder is found, so any other value here means this is
    // the second one.
    if (request != lines.size()) return {};
    request = i;
  }
  if (request == lines.size()) return {};

  std::string baseVar, pathVar, verb;
  bool haveURL = false, haveVerb = false;
  // Reads the builder line and up to six after it. URL and verb may come in either order, and the
  // first match of each is kept.
  for (size_t i = request; i < lines.size() && i <= request + 6; ++i) {
    if (!haveURL) {
      std::array<re2::StringPiece, 3> m;
      if (httpClientFirstMatch(re.interpolatedURL, lines[i], m)) {
        baseVar = httpClientView(m[1]);
        pathVar = httpClientView(m[2]);
        haveURL = true;
      }
    }
    if (!haveVerb) {
      std::array<re2::StringPiece, 2> m;
      if (httpClientFirstMatch(re.verbOption, lines[i], m)) {
        verb = httpClientView(m[1]);
        haveVerb = true;
      }
    }
  }
  if (!haveURL || !haveVerb) return {};

  std::string hint(fileHint);
  const RE2 baseAssign(clientre::baseVarAssignPattern(baseVar), textmatch::textOptions());
  for (std::string_view line : lines) {
    if (!httpClientMatches(baseAssign, line)) continue;
    if (std::string h = envVarHint(line); !h.empty()) hint = std::move(h);
    break;
  }

  std::string wrapper;
  // Walks up from the builder's own line. The test reads i before lowering it, so the body still
  // sees index 0 and the unsigned index never wraps inside it.
  for (size_t i = request + 1; i-- > 0;) {
    std::array<re2::StringPiece, 3> m;
    if (!httpClientFirstMatch(re.defWithParams, lines[i], m)) continue;
    // The nearest method with parenthesised parameters has to be the wrapper. If its parameter
    // text lacks the path variable, callers cannot be shown to supply the path.
    if (httpClientView(m[2]).find(pathVar) == std::string_view::npos) return {};
    wrapper = httpClientView(m[1]);
    break;
  }
  if (wrapper.empty()) return {};

  FactVec out;
  const RE2 wrapperCall(clientre::wrapperCallPattern(wrapper), textmatch::textOptions());
  for (size_t i = 0; i < lines.size(); ++i) {
    // The definition line also has the name followed by a parenthesis, so it is kept out of the
    // calls.
    if (!httpClientMatches(wrapperCall, lines[i]) || httpClientMatches(re.defWithParams, lines[i])) continue;
    for (size_t k = i; k < lines.size() && k <= i + 2; ++k) {
      std::array<re2::StringPiece, 3> m;
      if (!httpClientFirstMatch(re.pathKeywordArg, lines[k], m) || httpClientView(m[1]) != pathVar) continue;
      if (std::optional<std::string> cleaned = cleanRubyPath(httpClientView(m[2]))) {
        out.push_back(newClientRouteFact({.path = *cleaned,
                                          .file = path,
                                          .line = static_cast<int>(k) + 1,
                                          .verb = verb,
                                          .framework = "typhoeus",
                                          .api = api,
                                          .hint = hint,
                                          .derived = "wrapper-method"}));
      }
      // Stops at the first matching path argument, usable or not, so one call line gives at most
      // one fact.
      break;
    }
  }
  return out;
}

bool mentionsVerbCall(std::string_view text) {
  for (size_t dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.', dot + 1)) {
    // A prefix test, so .getter and .headers pass too. The filter may let too much through, as the
    // patterns decide afterwards, but it must not miss a real call.
    const std::string_view after = text.substr(dot + 1);
    for (std::string_view verb : kHttpClientVerbs) {
      if (after.starts_with(verb)) return true;
    }
  }
  return false;
}

rubyClientScan extractRubyHTTPClientFactsCounted(std::string_view src, std::string_view path) {
  // Most files call no client: without a verb call or a Typhoeus request
  // no scan below can match.
  if (!mentionsVerbCall(src) && src.find("Typhoeus::Request.new") == std::string_view::npos) return {};
  const std::string api = rubyAPIHint(path);
  const std::string fileHint = envVarHint(src);
  const std::vector<std::string_view> lines = clientLines(src);

  rubyClientScan scan;
  // The order of the three passes is the order of the facts: wrapper methods, parameters, then
  // literal calls.
  scan.facts = extractWrapperMethodClientFacts(src, path, api, fileHint);
  parameterClientResult params = extractParameterClientFacts(lines, path, api, fileHint);
  scan.facts.insert(scan.facts.end(), std::make_move_iterator(params.facts.begin()),
                    std::make_move_iterator(params.facts.end()));
  // Both counts come from the parameter pass; the other two passes add facts without counting.
  scan.resolved = params.resolved;
  scan.unresolved = std::move(params.unresolved);
  httpClientLineScan(lines, path, api, fileHint, scan.facts);
  return scan;
}

}  // namespace tarvo::rubyextractor
