// Outgoing HTTP requests as client routes: the net/http calls and client
// verbs a file makes, their method, path, target service and remote host;
// and the path-literal probe the body analysis records.
#include <curl/curl.h>

#include <array>
#include <cctype>
#include <set>

#include "internal/extractors/goextractor/services.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::goextractor {

namespace {

// Client method name -> HTTP method, on any receiver but `http`.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> goClientVerbs = {{
    {"Get", "GET"},
    {"Head", "HEAD"},
    {"Post", "POST"},
    {"Put", "PUT"},
    {"Patch", "PATCH"},
    {"Delete", "DELETE"},
}};

// Endings of environment variables that hold a base URL, tried in order.
constexpr std::array<std::string_view, 8> goURLVarSuffixes = {
    "_HTTP_CLIENT_BASE_URL", "_CLIENT_BASE_URL", "_SERVICE_URL", "_BASE_URL", "_API_URL", "_URL", "_HOST", "_ENDPOINT",
};

std::string httpcUpper(std::string_view s) {
  std::string out(s);
  // The cast matters because toupper is undefined for a negative char, which a byte of UTF-8 text
  // can be.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string httpcLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool httpcIsString(TSNode n) {
  std::string_view k = goKind(n);
  return k == "interpreted_string_literal" || k == "raw_string_literal";
}

// Compares spelling only. The callers recognise the packages http and os this way, without looking
// at scopes or import aliases.
bool httpcIsIdent(TSNode n, std::string_view name, std::string_view src) {
  return goKind(n) == "identifier" && goText(n, src) == name;
}

// Peels nested parentheses, so ((x)) gives x. If a pair holds no named node the loop stops there,
// and the caller gets the parenthesized node itself.
TSNode httpcUnparen(TSNode n) {
  while (goKind(n) == "parenthesized_expression") {
    std::vector<TSNode> inner = goNamedChildren(n);
    if (inner.empty()) break;
    n = inner.front();
  }
  return n;
}

// A keyed element's key or value is wrapped in a literal_element.
TSNode httpcElement(TSNode n) {
  if (goKind(n) != "literal_element") return n;
  std::vector<TSNode> inner = goNamedChildren(n);
  return inner.empty() ? n : inner.front();
}

bool httpcIsPlus(TSNode n, std::string_view src) {
  return goKind(n) == "binary_expression" && goText(goField(n, "operator"), src) == "+";
}

// Pre-order over the subtree; visit returns whether to enter the node.
template <typename Visit>
void httpcWalk(TSNode root, Visit&& visit) {
  // An explicit stack keeps deeply nested source from using up the call stack. When visit returns
  // false only the children of that node are skipped; the walk goes on with the nodes still on the
  // stack.
  std::vector<TSNode> stack{root};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    if (!visit(n)) continue;
    tsutil::PushNamedChildren(stack, n);
  }
}

// The host of an absolute URL with its port when one is written, as the
// URL parser sees it; the user info is never part of it. Empty when the
// text does not parse or names no host.
std::string httpcURLHost(const std::string& url) {
  // The handle and each string that curl_url_get hands out belong to this function and are
  // released below. curl_free accepts null, so the failed paths need no separate cleanup.
  CURLU* h = curl_url();
  if (h == nullptr) return {};
  std::string out;
  if (curl_url_set(h, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* host = nullptr;
    if (curl_url_get(h, CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr) {
      out = host;
      char* port = nullptr;
      // With flags of zero curl reports a port only if the URL has one, so a missing port is an
      // ordinary failure here and the host is returned alone.
      if (!out.empty() && curl_url_get(h, CURLUPART_PORT, &port, 0) == CURLUE_OK && port != nullptr) {
        out += ":";
        out += port;
      }
      curl_free(port);
    }
    curl_free(host);
  }
  curl_url_cleanup(h);
  return out;
}

}  // namespace

// A constant string is upper-cased, so "post" gives POST, and http.MethodPost loses its prefix and
// gives POST too. An expression whose value is not visible, such as a variable, counts as GET.
std::string goMethod(TSNode expr, std::string_view src) {
  std::string lit = extractStringExpr(expr, src);
  if (!lit.empty()) return httpcUpper(lit);
  if (goKind(expr) == "selector_expression" && httpcIsIdent(goField(expr, "operand"), "http", src)) {
    std::string_view name = goText(goField(expr, "field"), src);
    std::string_view rest = name;
    if (rest.substr(0, 6) == "Method") rest.remove_prefix(6);
    std::string up = httpcUpper(rest);
    return up == name ? "GET" : up;
  }
  return "GET";
}

namespace {

// The method and url mean something only when isCall is true; otherwise url is a zeroed node that
// must not be read.
struct httpcCall {
  std::string method;
  TSNode url{};
  bool isCall = false;
};

httpcCall classifyClientCall(TSNode selector, TSNode call, std::string_view src) {
  std::vector<TSNode> args = goNamedChildren(goField(call, "arguments"));
  std::string_view name = goText(goField(selector, "field"), src);
  httpcCall out;
  // Records the call only if the URL argument exists, so http.Get() with no arguments stays
  // unclassified instead of reading past the end.
  auto take = [&](std::string method, size_t urlIndex) {
    if (args.size() <= urlIndex) return;
    out.method = std::move(method);
    out.url = args[urlIndex];
    out.isCall = true;
  };
  if (httpcIsIdent(goField(selector, "operand"), "http", src)) {
    if (name == "Get") take("GET", 0);
    if (name == "Head") take("HEAD", 0);
    if (name == "Post" || name == "PostForm") take("POST", 0);
    // The method comes first and the URL second. The variant with a context shifts both by one
    // place, which gives the indexes 1 and 2 below.
    if (name == "NewRequest" && args.size() >= 2) take(goMethod(args[0], src), 1);
    if (name == "NewRequestWithContext" && args.size() >= 3) take(goMethod(args[1], src), 2);
    // Returning here keeps the package http away from the verb table, which is meant for client
    // values.
    return out;
  }
  for (const auto& [verb, method] : goClientVerbs) {
    // The receiver's type is not known, so m.Get(key) on a cache passes here as well. It gives no
    // fact unless cleanGoURL later finds a path in the argument.
    if (verb == name && args.size() == 1) take(std::string(method), 0);
  }
  return out;
}

// The operands of a string concatenation, left to right, parentheses
// dropped.
std::vector<TSNode> httpcOperands(TSNode expr, std::string_view src) {
  std::vector<TSNode> out;
  std::vector<TSNode> stack{expr};
  while (!stack.empty()) {
    TSNode n = httpcUnparen(stack.back());
    stack.pop_back();
    if (httpcIsPlus(n, src)) {
      // The right side is pushed first so that the left is popped first. For a + "/b" + c, which
      // parses as (a + "/b") + c, the result is a, "/b", c.
      stack.push_back(goField(n, "right"));
      stack.push_back(goField(n, "left"));
      continue;
    }
    out.push_back(n);
  }
  return out;
}

// Keeps empty pieces, so joining with slashes restores the text: /a/b/ gives an empty piece, a, b
// and another empty piece. The views point into s and live no longer than it does.
std::vector<std::string_view> httpcSplit(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t slash = s.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, slash - start));
    start = slash + 1;
  }
}

// Builds a path template from a concatenation. In base + "/users/" + id + "/posts" the base is
// skipped, the path starts at the first literal with a leading slash, id becomes a placeholder and
// the result is /users/{}/posts.
std::string clientURLPath(TSNode expr, std::string_view src) {
  std::string built;
  bool started = false;
  for (TSNode op : httpcOperands(expr, src)) {
    std::optional<std::string> lit = stringLitValue(op, src);
    if (!started) {
      if (lit && !lit->empty() && lit->front() == '/') {
        started = true;
        built = *lit;
      }
      continue;
    }
    if (lit) {
      built += *lit;
    } else if (!built.empty() && built.back() == '/') {
      built += "{}";
    }
  }
  if (started) {
    std::string_view whole = built;
    std::string_view path = whole;
    std::string_view query;
    bool hasQuery = false;
    if (size_t q = whole.find('?'); q != std::string_view::npos) {
      path = whole.substr(0, q);
      query = whole.substr(q + 1);
      hasQuery = true;
    }
    std::string joined;
    bool concrete = false;
    bool first = true;
    for (std::string_view seg : httpcSplit(path)) {
      if (!first) joined += "/";
      first = false;
      // A segment that is only partly variable becomes a plain placeholder: "/files/" + id +
      // ".json" gives /files/{}, not /files/{}.json.
      if (seg.find("{}") != std::string_view::npos) {
        joined += "{}";
      } else {
        joined += seg;
        if (!seg.empty()) concrete = true;
      }
    }
    // At least one fixed segment is required. For "/" + id the template would be /{}, which says
    // nothing about the route, so the function falls back to the constant text of the expression.
    if (concrete) {
      if (hasQuery) {
        joined += "?";
        joined += query;
      }
      return joined;
    }
  }
  return extractStringExpr(expr, src);
}

std::string_view httpcTrim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Reduces the text to a route path or rejects it. Text that begins with http is taken as absolute
// and refused. /users?page=2 becomes /users, v1/users is kept without a leading slash, and a bare
// slash or a run of slashes gives nothing.
std::optional<std::string> cleanGoURL(std::string_view raw) {
  std::string_view s = httpcTrim(raw);
  if (s.empty() || s.substr(0, 4) == "http") return std::nullopt;
  if (size_t q = s.find('?'); q != std::string_view::npos) s = httpcTrim(s.substr(0, q));
  if (s.empty() || s == "/" || s.find('/') == std::string_view::npos) return std::nullopt;
  for (std::string_view seg : httpcSplit(s)) {
    if (!seg.empty()) return std::string(s);
  }
  return std::nullopt;
}

// ORDERS_SERVICE_URL becomes orders and USER_PROFILE_BASE_URL becomes userprofile. The longer
// endings must be tried before _URL, or the first would give ordersservice. An ending is cut only
// if something is left before it.
std::string stripURLVarSuffix(std::string_view name) {
  for (std::string_view suffix : goURLVarSuffixes) {
    if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
      name.remove_suffix(suffix.size());
      break;
    }
  }
  std::string out;
  for (char c : httpcLower(name)) {
    if (c != '_') out.push_back(c);
  }
  return out;
}

// Looks in the URL expression for os.Getenv or os.LookupEnv with a constant name and turns that
// name into a service hint. The walk does not end at a match, so with several such calls the one
// visited last decides.
std::string envHintFromExpr(TSNode expr, std::string_view src) {
  std::string hint;
  httpcWalk(expr, [&](TSNode n) {
    if (goKind(n) != "call_expression") return true;
    TSNode fn = goField(n, "function");
    if (goKind(fn) != "selector_expression" || !httpcIsIdent(goField(fn, "operand"), "os", src)) return true;
    std::string_view name = goText(goField(fn, "field"), src);
    if (name != "Getenv" && name != "LookupEnv") return true;
    std::vector<TSNode> args = goNamedChildren(goField(n, "arguments"));
    if (args.empty()) return true;
    std::string var = extractStringExpr(args.front(), src);
    if (var.empty()) return true;
    hint = stripURLVarSuffix(var);
    return false;
  });
  return hint;
}

// The last name of the expression: s.cfg.BaseURL gives BaseURL. Writers and readers of the base
// URL table both use it, so a field is found again whatever value it is reached through.
std::string tailIdentName(TSNode expr, std::string_view src) {
  TSNode n = httpcUnparen(expr);
  if (goKind(n) == "identifier") return std::string(goText(n, src));
  if (goKind(n) == "selector_expression") return std::string(goText(goField(n, "field"), src));
  return {};
}

// When resolved is true and host is empty, the base is known to be an absolute URL but no single
// host can be named.
struct httpcHost {
  bool resolved = false;
  std::string host;
};

httpcHost resolveClientHost(TSNode expr, std::string_view src, const StringListMap& baseURLs) {
  httpcHost out;
  if (!httpcIsPlus(expr, src)) return out;
  // Only the outermost concatenation is examined: its right side must be constant text starting
  // with a slash, and its left side a name or a field, as in cfg.BaseURL + "/v1/users".
  std::string right = extractStringExpr(goField(expr, "right"), src);
  if (right.empty() || right.front() != '/') return out;
  std::string name = tailIdentName(goField(expr, "left"), src);
  if (name.empty()) return out;
  auto it = baseURLs.find(name);
  if (it == baseURLs.end() || it->second.empty()) return out;
  std::set<std::string> hosts;
  for (const std::string& lit : it->second) {
    // One literal that is not an absolute URL makes the name unreliable, so the whole lookup is
    // given up, even if other literals under it were absolute.
    if (lit.rfind("http://", 0) != 0 && lit.rfind("https://", 0) != 0) return out;
    std::string host = httpcURLHost(lit);
    if (!host.empty()) hosts.insert(std::move(host));
  }
  out.resolved = true;
  // The set merges equal hosts, so two URLs on the same host still name it, while two different
  // hosts leave the field empty.
  if (hosts.size() == 1) out.host = *hosts.begin();
  return out;
}

std::string goAPIHint(std::string_view rel) {
  // Without a slash rfind gives npos, and adding one wraps to zero, so the whole name is used.
  // internal/app/orders.go gives orders.
  std::string_view base = rel.substr(rel.rfind('/') + 1);
  if (base.size() > 2 && base.substr(base.size() - 3) == ".go") base.remove_suffix(3);
  return std::string(base);
}

bool httpcImportsNetHTTP(const goFile& file) {
  for (TSNode spec : goImportSpecs(file.root())) {
    std::string_view path = goImportPath(spec, file.src);
    if (path == "net/http") return true;
  }
  return false;
}

// Keeps only non-empty string literals. Other values leave no trace under the name, and repeated
// literals are kept, since resolveClientHost merges them by host.
void httpcRecord(StringListMap& out, std::string name, TSNode value, std::string_view src) {
  if (name.empty() || name == "_") return;
  std::optional<std::string> v = stringLitValue(value, src);
  if (!v || v->empty()) return;
  out[std::move(name)].push_back(std::move(*v));
}

// Accepts /users but not a lone slash, a run of slashes, or text with blanks, tabs, newlines or
// double quotes, which is more likely a message than a path.
bool isPathShaped(std::string_view s) {
  if (s.size() <= 1 || s.front() != '/') return false;
  if (s.find_first_of(" \t\n\"") != std::string_view::npos) return false;
  return s.find_first_not_of('/') != std::string_view::npos;
}

// Reads the method from an options literal: both Method: http.MethodPut and Method: "put" give
// PUT. An entry whose value cannot be read is passed over, and with none left the result is empty.
std::string methodFieldOf(TSNode lit, std::string_view src) {
  for (TSNode el : goNamedChildren(goField(lit, "body"))) {
    if (goKind(el) != "keyed_element") continue;
    TSNode key = httpcElement(goField(el, "key"));
    if (!httpcIsIdent(key, "Method", src)) continue;
    TSNode value = httpcElement(goField(el, "value"));
    if (goKind(value) == "selector_expression") {
      std::string_view name = goText(goField(value, "field"), src);
      if (name.substr(0, 6) == "Method") return httpcUpper(name.substr(6));
      continue;
    }
    if (std::optional<std::string> v = stringLitValue(value, src)) return httpcUpper(*v);
  }
  return {};
}

}  // namespace

// Collects string literals by the name they are given to, over all files together. The key is the
// bare name without package or type, so equal names share one list.
StringListMap collectBaseURLLiterals(const goFiles& files) {
  StringListMap out;
  for (const goFile* file : files) {
    std::string_view src = file->src;
    httpcWalk(file->root(), [&](TSNode n) {
      std::string_view k = goKind(n);
      if (k == "var_spec" || k == "const_spec") {
        std::vector<TSNode> names;
        for (TSNode c : goNamedChildren(n)) {
          if (goKind(c) == "identifier") names.push_back(c);
        }
        std::vector<TSNode> values = goNamedChildren(goField(n, "value"));
        // Names and values are paired by position and the shorter list ends the loop. In var a, b
        // = f() only a is paired, and httpcRecord drops it because a call is no literal.
        for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
          httpcRecord(out, std::string(goText(names[i], src)), values[i], src);
        }
      } else if (k == "assignment_statement" || k == "short_var_declaration") {
        std::vector<TSNode> left = goNamedChildren(goField(n, "left"));
        std::vector<TSNode> right = goNamedChildren(goField(n, "right"));
        for (size_t i = 0; i < left.size() && i < right.size(); ++i) {
          httpcRecord(out, tailIdentName(left[i], src), right[i], src);
        }
      } else if (k == "keyed_element") {
        TSNode key = httpcElement(goField(n, "key"));
        // Field names in struct literals are identifiers; map keys written as strings are not and
        // are skipped.
        if (goKind(key) == "identifier") {
          httpcRecord(out, std::string(goText(key, src)), httpcElement(goField(n, "value")), src);
        }
      }
      return true;
    });
  }
  return out;
}

// For http.Get(os.Getenv("ORDERS_URL") + "/orders/" + id) the fact is named /orders/{}, with
// method GET and target hint orders. A call without a usable path gives no fact.
FactVec extractHTTPClientFacts(const goPosTable& pos, const goFile& file, std::string_view rel,
                               std::string_view pkgDir, const StringListMap& baseURLs) {
  FactVec out;
  if (!httpcImportsNetHTTP(file)) return out;
  std::string_view src = file.src;
  std::string api = goAPIHint(rel);
  httpcWalk(file.root(), [&](TSNode n) {
    if (goKind(n) != "call_expression") return true;
    TSNode fn = goField(n, "function");
    if (goKind(fn) != "selector_expression") return true;
    httpcCall call = classifyClientCall(fn, n, src);
    if (!call.isCall) return true;
    std::optional<std::string> path = cleanGoURL(clientURLPath(call.url, src));
    if (!path) return true;
    facts::Fact f;
    f.kind = "route";
    f.name = *path;
    f.file = rel;
    // The line is that of the callee expression, not of the argument that holds the path.
    f.line = pos.LineOf(file, fn);
    f.SetProp("role", "client");
    f.SetProp("method", httpcUpper(call.method));
    f.SetProp("framework", "net-http");
    f.SetProp("language", "go");
    f.SetProp("source", "go-http-client");
    f.SetProp("api", api);
    f.SetProp("target_hint", envHintFromExpr(call.url, src));
    httpcHost host = resolveClientHost(call.url, src, baseURLs);
    if (host.resolved) {
      f.SetProp("external", true);
      if (!host.host.empty()) f.SetProp("host", host.host);
    }
    f.AddRelation("declares", std::string(pkgDir));
    out.push_back(std::move(f));
    // Entering the call's children finds requests nested in its arguments or in a function literal
    // passed to it.
    return true;
  });
  return out;
}

// Returns one of the listed HTTP methods or an empty string. http.MethodPost gives POST, while
// another selector such as http.StatusOK leaves the word empty.
std::string goVerbArg(TSNode expr, std::string_view src) {
  std::string word;
  if (httpcIsString(expr)) {
    // Written as HTTP writes it: a "delete" handed to a search is a word.
    if (std::optional<std::string> v = stringLitValue(expr, src)) word = std::move(*v);
  } else if (goKind(expr) == "selector_expression" && httpcIsIdent(goField(expr, "operand"), "http", src)) {
    const std::string_view name = goText(goField(expr, "field"), src);
    if (name.substr(0, 6) == "Method") word = httpcUpper(name.substr(6));
  }
  for (std::string_view verb : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
    if (word == verb) return word;
  }
  return {};
}

// The target is the resolved callee, written with its import path, so an alias in the source does
// not matter here. The argument nodes are read only when the target itself does not fix the
// method.
goStatedMethod statedMethod(TSNode call, std::string_view target, std::string_view src) {
  if (target == "net/http.Get") return {"GET"};
  if (target == "net/http.Head") return {"HEAD"};
  if (target == "net/http.Post" || target == "net/http.PostForm") return {"POST"};
  const std::vector<TSNode> args = goNamedChildren(goField(call, "arguments"));
  const bool request = target == "net/http.NewRequest", with_context = target == "net/http.NewRequestWithContext";
  if (request || with_context) {
    const size_t at = with_context ? 1 : 0;
    if (args.size() <= at) return {};
    std::string verb = goVerbArg(args[at], src);
    // A method the caller hands in: this function sets none of its own.
    if (verb.empty()) return {"", true};
    return {std::move(verb)};
  }
  goStatedMethod out;  // the last argument that names one
  for (TSNode arg : args) {
    // An options literal is searched for its Method field and other arguments are read directly,
    // so send(ctx, "POST", "/x") gives POST. An empty result does not erase a verb found earlier.
    std::string verb = goKind(arg) == "composite_literal" ? methodFieldOf(arg, src) : goVerbArg(arg, src);
    if (!verb.empty()) out.method = std::move(verb);
  }
  return out;
}

// Takes the first direct argument that is a string literal shaped like a path. A concatenation is
// not a literal node and is passed over. The method field stays empty.
goPathArg pathLiteralArg(TSNode call, std::string_view src) {
  goPathArg out;
  for (TSNode arg : goNamedChildren(goField(call, "arguments"))) {
    if (httpcIsString(arg)) {
      std::optional<std::string> v = stringLitValue(arg, src);
      if (v && !out.found && isPathShaped(*v)) {
        out.path = std::move(*v);
        out.found = true;
      }
    }
  }
  return out;
}

bool isModuleLocalCallee(std::string_view callee) {
  size_t cut = callee.find_first_of("./");
  return cut != 0 && !callee.empty();
}

}  // namespace tarvo::goextractor
