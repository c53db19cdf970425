// Outbound HTTP calls as client routes (client objects, the Laravel Http
// facade, curl, file_get_contents), and the positional argument readers
// every recogniser of literal arguments shares: named arguments are
// neither returned nor counted.
#include <re2/re2.h>
#include <tree_sitter/api.h>

#include <optional>
#include <utility>

#include "internal/base/utf8.h"
#include "internal/extractors/phpextractor/hooks.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/textmatch/re_match.h"
#include "internal/facts/vocab.h"

namespace tarvo::phpextractor {

TSNode argValue(TSNode argument) {
  if (ts_node_is_null(argument)) return TSNode{};
  const TSFieldId nameField = phpF().name;
  TSTreeCursor& cur = tsutil::ThreadCursorAt(argument);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      const TSNode c = ts_tree_cursor_current_node(&cur);
      if (ts_node_is_named(c) && ts_tree_cursor_current_field_id(&cur) != nameField) return c;
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  return TSNode{};
}

TSNode positionalArg(TSNode arguments, size_t n) {
  if (ts_node_is_null(arguments)) return TSNode{};
  const phpKindSets& k = phpK();
  size_t seen = 0;
  for (const TSNode c : phpChildren(arguments)) {
    if (!k.argument.Has(c) || !ts_node_is_null(phpField(c, phpF().name))) continue;
    const TSNode value = argValue(c);
    if (ts_node_is_null(value)) continue;
    if (seen++ == n) return value;
  }
  return TSNode{};
}

std::string positionalString(TSNode arguments, size_t n, std::string_view src) {
  return stringLiteral(positionalArg(arguments, n), src);
}

std::string positionalText(TSNode arguments, size_t n, std::string_view src) {
  return std::string(phpText(positionalArg(arguments, n), src));
}

namespace {

bool phpClientReceiver(std::string_view base) {
  for (std::string_view n : {"client", "http", "httpclient", "httpclientinterface", "guzzle", "guzzleclient"}) {
    if (n == base) return true;
  }
  return false;
}

const RE2& phpPlaceholderRE() {
  static const RE2 re(R"(\{[^}]*\})", textmatch::textOptions());
  return re;
}

struct chainRoot {
  std::string_view text;
  bool viaHttp = false;
};

chainRoot chainRootReceiver(TSNode node, std::string_view src) {
  const phpKindSets& k = phpK();
  while (k.member_call_expression.Has(node) || k.nullsafe_member_call_expression.Has(node)) {
    node = phpField(node, phpF().object);
  }
  if (ts_node_is_null(node)) return {};
  if (k.scoped_call_expression.Has(node)) {
    const std::string_view scope = phpText(phpField(node, phpF().scope), src);
    return {scope, scope == "Http"};
  }
  return {phpText(node, src), false};
}

// Whether the call's own receiver can be the client its chain starts from:
// a builder chain of the Http facade (Http::withToken($t)->get(...)) is one;
// otherwise a call's result is not the client the chain's root names
// ($client->getContainer()->get('doctrine') asks a container).
bool receiverAtCallIsClient(TSNode object, const chainRoot& root) {
  if (root.viaHttp) return true;
  const phpKindSets& k = phpK();
  return !k.member_call_expression.Has(object) && !k.nullsafe_member_call_expression.Has(object);
}

std::string receiverBase(std::string_view text) {
  text = phpTrim(text);
  if (const size_t arrow = text.rfind("->"); arrow != std::string_view::npos) text = text.substr(arrow + 2);
  if (text.starts_with('$')) text.remove_prefix(1);
  return base::ascii_lower(text);
}

// Whether the text holds a word every recognised call needs: a client's
// receiver name (client, http, guzzle in any case; the Http facade among
// them) or one of the curl and file_get_contents functions. Most files hold
// none, and are not walked.
bool mayCallHTTPClient(std::string_view src) {
  for (std::string_view word : {"http", "client", "guzzle"}) {
    if (base::ascii_ifind(src, word) != std::string_view::npos) return true;
  }
  for (std::string_view fn : {"curl_init", "curl_setopt", "file_get_contents"}) {
    if (src.find(fn) != std::string_view::npos) return true;
  }
  return false;
}

std::string_view clientFramework(std::string_view root, bool viaHttp, std::string_view method) {
  if (viaHttp) return "laravel-http";
  if (method == "request" && receiverBase(root).find("httpclient") != std::string::npos) return "symfony-httpclient";
  return "guzzle";
}

}  // namespace

const std::string& phpTargetHintPattern() {
  static const std::string text = std::string(R"((?:getenv\s*\(\s*|[\$]?env\s*\(\s*|\$_ENV\s*\[\s*|\$_SERVER\s*\[\s*))") +
                                  "[\"']" + "([A-Za-z_][A-Za-z0-9_]*)" + "[\"']";
  return text;
}

std::pair<std::string, bool> cleanPHPPath(std::string_view raw) {
  std::string_view t = phpTrim(raw);
  if (t.empty() || t.starts_with("http://") || t.starts_with("https://")) return {{}, false};
  if (const size_t q = t.find('?'); q != std::string_view::npos) t = t.substr(0, q);
  std::string path(t);
  RE2::GlobalReplace(&path, phpPlaceholderRE(), "{}");
  path = std::string(phpTrim(path));
  if (path.empty() || path == "/") return {{}, false};
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string_view seg = std::string_view(path).substr(start, i - start);
    if (!seg.empty() && seg != "{}") return {path, true};
    start = i + 1;
  }
  return {{}, false};
}

std::string stripURLVarSuffix(std::string_view name) {
  for (std::string_view suffix : {"_HTTP_CLIENT_BASE_URL", "_CLIENT_BASE_URL", "_SERVICE_URL", "_BASE_URL", "_API_URL",
                                  "_URL", "_HOST", "_ENDPOINT"}) {
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
      name.remove_suffix(suffix.size());
      break;
    }
  }
  std::string out;
  for (const char c : base::ascii_lower(name)) {
    if (c != '_') out += c;
  }
  return out;
}

std::string phpEnvHint(std::string_view text) {
  static const RE2 re(phpTargetHintPattern(), textmatch::textOptions());
  // A cheap literal test first: every form reads through "env" or "_SERVER".
  if (text.find("env") == std::string_view::npos && text.find("ENV") == std::string_view::npos &&
      text.find("_SERVER") == std::string_view::npos) {
    return {};
  }
  re2::StringPiece name;
  if (!RE2::PartialMatch(text, re, &name)) return {};
  return stripURLVarSuffix(std::string_view(name.data(), name.size()));
}

std::string phpAPIHint(std::string_view rel) {
  const size_t slash = rel.rfind('/');
  std::string_view base = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
  if (const size_t dot = base.rfind('.'); dot != std::string_view::npos) base = base.substr(0, dot);
  return std::string(base);
}

FactVec extractPHPHTTPClientFacts(TSNode root, std::string_view src, std::string_view rel) {
  const phpKindSets& k = phpK();
  const phpFieldIds& F = phpF();
  const phpTexts& T = phpT();
  static const base::Str route("route"), role("role"), client("client"), methodKey("method"),
      source("php-http-client"), apiKey("api"), hintKey("target_hint");
  // A test's HTTP calls are no outbound routes of the service.
  if (facts::IsTestPath(rel)) return {};
  if (!mayCallHTTPClient(src)) return {};
  const base::Str file(rel), dir(phpDir(rel)), api(phpAPIHint(rel));
  // The file's target hint scans the whole text: only for a file with a call.
  std::optional<base::Str> hint;
  FactVec facts;
  const auto emit = [&](TSNode call, std::string_view method, std::string_view raw, std::string_view framework) {
    auto [path, ok] = cleanPHPPath(raw);
    if (!ok) return;
    if (!hint) hint = base::Str(phpEnvHint(src));
    facts::Fact f;
    f.kind = route;
    f.name = base::Str(path);
    f.file = file;
    f.line = phpLine(call);
    f.SetProp(role, client);
    f.SetProp(methodKey, base::Str(method));
    f.SetProp(T.framework, base::Str(framework));
    f.SetProp(T.language, T.php);
    f.SetProp(T.source, source);
    f.SetProp(apiKey, api);
    f.SetProp(hintKey, *hint);
    f.AddRelation(T.declares, dir);
    facts.push_back(std::move(f));
  };
  tsutil::Preorder(root, [&](TSNode n) {
    if (k.member_call_expression.Has(n)) {
      const TSNode nameNode = phpField(n, F.name);
      if (!k.name.Has(nameNode)) return tsutil::Visit::kDescend;
      const std::string_view m = phpText(nameNode, src);
      const TSNode args = phpField(n, F.arguments);
      const TSNode object = phpField(n, F.object);
      const chainRoot r = chainRootReceiver(object, src);
      if (!receiverAtCallIsClient(object, r)) return tsutil::Visit::kDescend;
      if (m == "request") {
        const std::string verb = base::ascii_upper(positionalString(args, 0, src));
        if (phpHTTPVerb(base::ascii_lower(verb)).empty()) return tsutil::Visit::kDescend;
        if (!r.viaHttp && !phpClientReceiver(receiverBase(r.text))) return tsutil::Visit::kDescend;
        emit(n, verb, positionalString(args, 1, src), clientFramework(r.text, r.viaHttp, m));
      } else if (const std::string_view verb = phpHTTPVerb(m); !verb.empty()) {
        if (!r.viaHttp && !phpClientReceiver(receiverBase(r.text))) return tsutil::Visit::kDescend;
        emit(n, verb, positionalString(args, 0, src), clientFramework(r.text, r.viaHttp, m));
      }
    } else if (k.scoped_call_expression.Has(n)) {
      const TSNode scope = phpField(n, F.scope);
      const std::string_view verb = phpHTTPVerb(phpText(phpField(n, F.name), src));
      if (k.name.Has(scope) && phpText(scope, src) == "Http" && !verb.empty()) {
        emit(n, verb, positionalString(phpField(n, F.arguments), 0, src), "laravel-http");
      }
    } else if (k.function_call_expression.Has(n)) {
      const TSNode fn = phpField(n, F.function);
      if (!k.name.Has(fn)) return tsutil::Visit::kDescend;
      const std::string_view name = phpText(fn, src);
      const TSNode args = phpField(n, F.arguments);
      if (name == "curl_init") {
        emit(n, "GET", positionalString(args, 0, src), "curl");
      } else if (name == "curl_setopt") {
        if (positionalText(args, 1, src) == "CURLOPT_URL") emit(n, "GET", positionalString(args, 2, src), "curl");
      } else if (name == "file_get_contents") {
        emit(n, "GET", positionalString(args, 0, src), "file-get-contents");
      }
    }
    return tsutil::Visit::kDescend;
  });
  return facts;
}

}  // namespace tarvo::phpextractor
