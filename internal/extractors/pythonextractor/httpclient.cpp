// Outbound HTTP requests through requests, httpx and aiohttp as client routes.
//
// A file is looked at only when it names one of the libraries and imports
// from it; the client objects it binds (assignments and with targets) are
// collected once before the walk, and the body walk hands every call to
// emitHTTPClientRoute.
#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/value.h"
#include "internal/extractors/pythonextractor/clients.h"
#include "internal/extractors/pythonextractor/routes.h"
#include "internal/extractors/pythonextractor/walker.h"
#include "internal/facts/vocab.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::pythonextractor {

namespace {

// A piece of a request URL: its literal text, or absent when the value is
// not written in the source.
using hcPiece = std::optional<std::string>;

// The pieces of a URL expression; absent when some part of it is neither a
// string nor a + of readable parts.
std::optional<std::vector<hcPiece>> hcCollectPieces(TSNode node, std::string_view src) {
  // Pieces are kept in source order, with an absent entry for each value known only at run time.
  // f'/orders/{oid}' gives "/orders/" and then an absent piece.
  std::vector<hcPiece> pieces;
  // An explicit stack replaces recursion because a chain of + nests one level per term, and a
  // generated URL may have thousands of them.
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    TSNode cur = stack.back();
    stack.pop_back();
    // A + whose operand the parser could not supply has a null field; that makes the whole
    // expression unreadable, not just one piece.
    if (ts_node_is_null(cur)) return std::nullopt;
    const std::string_view kind = pyKind(cur);
    if (kind == "string") {
      for (TSNode child : tsutil::NamedChildren(cur)) {
        const std::string_view ck = pyKind(child);
        // Other children of a string node, such as its quote marks, add no piece.
        if (ck == "interpolation") {
          pieces.emplace_back(std::nullopt);
        } else if (ck == "string_content") {
          pieces.emplace_back(std::string(pyText(child, src)));
        }
      }
    } else if (kind == "binary_operator") {
      // Left before right; a failure anywhere fails the whole walk, so the
      // order of visits is all that has to hold.
      if (pyText(pyField(cur, "operator"), src) != "+") return std::nullopt;
      // The right side is pushed first so that the left is popped first. Swapping the two would
      // turn '/a' + '/b' into "/b/a".
      stack.push_back(pyField(cur, "right"));
      stack.push_back(pyField(cur, "left"));
    } else if (kind == "concatenated_string" || kind == "parenthesized_expression") {
      tsutil::PushNamedChildren(stack, cur);
    } else {
      // A name, call or number is an unknown value, not a failure: '/users/' + str(uid) stays
      // readable and ends as "/users/{}". Only a null node or an operator other than + gives up.
      pieces.emplace_back(std::nullopt);
    }
  }
  return pieces;
}

// The characters that carry no path text of their own; pyRequestPath uses this to tell whether a
// path has anything literal in it.
bool hcIsSlashOrBrace(char c) { return c == '/' || c == '{' || c == '}'; }

}  // namespace

const StringSet& pyHTTPLibraries() {
  static const StringSet libs{"requests", "httpx", "aiohttp"};
  return libs;
}

// These are names as pyQualifiedName resolves them, not as a file writes them: after "from
// requests import Session", a plain Session() is looked up as "requests.Session".
const StringSet& pyHTTPClientConstructors() {
  static const StringSet ctors{"requests.Session", "requests.session", "httpx.Client", "httpx.AsyncClient",
                               "aiohttp.ClientSession"};
  return ctors;
}

// The keys are attribute names as written in a call, the values the method stored in the fact.
// emitHTTPClientRoute also checks the values, to decide whether the first argument of request() is
// a known method.
const StringMap& pyHTTPVerbs() {
  static const StringMap verbs{{"get", "GET"},     {"post", "POST"},     {"put", "PUT"},
                               {"patch", "PATCH"}, {"delete", "DELETE"}, {"head", "HEAD"},
                               {"options", "OPTIONS"}};
  return verbs;
}

// Without a dot, find gives npos and the whole name comes back. The result is a view into the
// argument, so it must not outlive that string.
std::string_view libraryOf(std::string_view qualified) { return qualified.substr(0, qualified.find('.')); }

pyRequestTarget pyRequestPath(TSNode node, std::string_view src) {
  pyRequestTarget out;
  if (ts_node_is_null(node)) return out;
  std::optional<std::vector<hcPiece>> pieces = hcCollectPieces(node, src);
  if (!pieces) return out;

  size_t first = 0;
  // A leading unknown followed by text that starts with "/" is taken as a base URL and skipped:
  // BASE + '/v1/orders' has the pieces (absent, "/v1/orders") and yields "/v1/orders". Kept, it
  // would give "{}/v1/orders", which fails the leading slash test below.
  if (pieces->size() >= 2 && !(*pieces)[0] && (*pieces)[1] && (*pieces)[1]->starts_with("/")) first = 1;
  std::string text;
  for (size_t i = first; i < pieces->size(); ++i) text += (*pieces)[i] ? *(*pieces)[i] : std::string("{}");

  const size_t cut = text.find_first_of("?#");
  if (cut != std::string::npos) text.resize(cut);

  std::string host;
  // After a match the text is rewritten to start with "/", so the second scheme cannot match as
  // well.
  for (std::string_view scheme : {std::string_view("https://"), std::string_view("http://")}) {
    if (!text.starts_with(scheme)) continue;
    std::string_view rest = std::string_view(text).substr(scheme.size());
    const size_t slash = rest.find('/');
    std::string_view written = rest.substr(0, slash);
    if (written.empty() || written.find("{}") != std::string_view::npos) return out;
    // Credentials never reach the facts: the user info before the last "@"
    // goes, host and port stay.
    const size_t at = written.rfind('@');
    if (at != std::string_view::npos) written = written.substr(at + 1);
    if (written.empty()) return out;
    host = std::string(written);
    // A URL without a path becomes "/", which the trimming below then turns down.
    text = slash == std::string_view::npos ? std::string("/") : "/" + std::string(rest.substr(slash + 1));
  }

  // Text without a leading slash, such as 'v1/users', is not taken as a path.
  if (text.empty() || text[0] != '/') return out;
  // The indices only measure; the text itself is not trimmed. "/{}/{}" shrinks to nothing and is
  // rejected, while "/v1/{}" still has "v1" and is stored whole.
  size_t b = 0;
  size_t e = text.size();
  while (b < e && hcIsSlashOrBrace(text[b])) ++b;
  while (e > b && hcIsSlashOrBrace(text[e - 1])) --e;
  if (b == e) return out;
  out.path = std::move(text);
  out.host = std::move(host);
  out.found = true;
  return out;
}

// Must run before the first emitHTTPClientRoute of a file, with src and relFile already set.
// Clearing the maps first keeps names and fact indices of an earlier file out of this one, even
// when the early return below is taken.
void pyWalker::prepareHTTPClients(TSNode root) {
  httpImports.clear();
  httpClients.clear();
  clientRouteAt.clear();
  httpTestPath = facts::IsTestPath(relFile);
  bool named = false;
  // A plain text search spares most files the tree walks. A library named only in a comment passes
  // it too, but then httpImports stays empty and no client is collected.
  for (const std::string& lib : pyHTTPLibraries()) {
    if (src.find(lib) != std::string_view::npos) named = true;
  }
  if (!named) return;
  collectHTTPImports(root);
  // The order matters: constructors are recognised through httpImports, so the imports have to be
  // complete first.
  if (!httpImports.empty()) collectHTTPClients(root);
}

// Fills httpImports with local name to qualified name: "import requests as rq" maps rq to
// "requests", and "from aiohttp import ClientSession as CS" maps CS to "aiohttp.ClientSession".
// The whole tree is searched, so an import inside a function counts for the entire file.
void pyWalker::collectHTTPImports(TSNode node) {
  const StringSet& libs = pyHTTPLibraries();
  auto record = [&](std::string_view local, std::string path) {
    // Keeps other libraries out of the map, which is why emitHTTPClientRoute can take an empty map
    // to mean that there is nothing to find. A relative import starts with a dot, so its library
    // part is empty and it is dropped.
    if (libs.find(libraryOf(path)) == libs.end()) return;
    httpImports[std::string(local)] = std::move(path);
  };
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    TSNode cur = stack.back();
    stack.pop_back();
    if (ts_node_is_null(cur)) continue;
    const std::string_view kind = pyKind(cur);
    if (kind == "import_statement") {
      for (TSNode child : tsutil::NamedChildren(cur)) {
        const std::string_view ck = pyKind(child);
        if (ck == "dotted_name") {
          // A dotted import without an alias binds only its first segment in Python, so that
          // segment is both key and value.
          std::string_view head = libraryOf(text(child));
          record(head, std::string(head));
        } else if (ck == "aliased_import") {
          TSNode name = pyField(child, "name");
          TSNode alias = pyField(child, "alias");
          if (!ts_node_is_null(name) && !ts_node_is_null(alias)) record(text(alias), std::string(text(name)));
        }
      }
    } else if (kind == "import_from_statement") {
      TSNode module = pyField(cur, "module_name");
      if (ts_node_is_null(module)) continue;
      const std::string prefix = std::string(text(module)) + ".";
      for (TSNode child : tsutil::NamedChildren(cur)) {
        // The module name is a named child as well; without this skip "from requests import
        // Session" would also record requests as "requests.requests".
        if (ts_node_eq(child, module)) continue;
        const std::string_view ck = pyKind(child);
        if (ck == "dotted_name") {
          record(text(child), prefix + std::string(text(child)));
        } else if (ck == "aliased_import") {
          TSNode name = pyField(child, "name");
          TSNode alias = pyField(child, "alias");
          if (!ts_node_is_null(name) && !ts_node_is_null(alias)) {
            record(text(alias), prefix + std::string(text(name)));
          }
        }
      }
    } else {
      tsutil::PushNamedChildren(stack, cur);
    }
  }
}

// Keys are the source text of the target, such as "client" or "self.http", and emitHTTPClientRoute
// looks receivers up by the same text. Scopes are not told apart: a name bound in one function is
// known in the whole file.
void pyWalker::collectHTTPClients(TSNode node) {
  auto bind = [&](TSNode target, TSNode value) {
    if (ts_node_is_null(target) || !isHTTPClientConstructor(value)) return;
    // pyQualifiedName returns a temporary that libraryOf only views, so the copy into a string has
    // to happen within this statement.
    httpClients[std::string(text(target))] = std::string(libraryOf(pyQualifiedName(pyField(value, "function"))));
  };
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    TSNode cur = stack.back();
    stack.pop_back();
    if (ts_node_is_null(cur)) continue;
    const std::string_view kind = pyKind(cur);
    if (kind == "as_pattern") {
      // A value-initialised node counts as null, which lets the loop take the first child that is
      // not the target as the value. In "httpx.AsyncClient() as c" that is the call.
      TSNode value{};
      TSNode target{};
      for (TSNode child : tsutil::NamedChildren(cur)) {
        if (pyKind(child) == "as_pattern_target") {
          target = child;
        } else if (ts_node_is_null(value)) {
          value = child;
        }
      }
      bind(target, value);
    } else if (kind == "assignment") {
      TSNode left = pyField(cur, "left");
      TSNode right = pyField(cur, "right");
      // An annotation without a value, such as "x: int", is an assignment with no right side.
      if (!ts_node_is_null(left) && !ts_node_is_null(right)) bind(left, right);
    }
    tsutil::PushNamedChildren(stack, cur);
  }
}

// Replaces the first segment by what it was imported as: with rq imported as requests,
// "rq.Session" gives "requests.Session". An unknown first segment gives an empty string, which
// matches no library or constructor.
std::string pyWalker::pyQualifiedName(TSNode node) const {
  if (ts_node_is_null(node)) return {};
  const std::string_view whole = text(node);
  const size_t dot = whole.find('.');
  auto it = httpImports.find(whole.substr(0, dot));
  if (it == httpImports.end()) return {};
  if (dot == std::string_view::npos) return it->second;
  return it->second + std::string(whole.substr(dot));
}

bool pyWalker::isHTTPClientConstructor(TSNode node) const {
  if (ts_node_is_null(node) || pyKind(node) != "call") return false;
  TSNode function = pyField(node, "function");
  if (ts_node_is_null(function)) return false;
  const StringSet& ctors = pyHTTPClientConstructors();
  return ctors.find(pyQualifiedName(function)) != ctors.end();
}

// Emits at most one route for a call: resolve the receiver to a library, then the method, then the
// URL, and give up quietly at the first step that fails. Needs prepareHTTPClients to have run for
// this file.
void pyWalker::emitHTTPClientRoute(TSNode call) {
  // A client call's receiver names an imported HTTP library or a client
  // made from one: a file that imports none makes no client call.
  if (httpTestPath || (httpImports.empty() && httpClients.empty())) return;
  TSNode function = pyField(call, "function");
  if (pyKind(function) != "attribute") return;
  TSNode object = pyField(function, "object");
  TSNode attribute = pyField(function, "attribute");
  if (ts_node_is_null(object) || ts_node_is_null(attribute)) return;

  std::string library = pyQualifiedName(object);
  // The receiver must resolve to the bare library name, as in requests.get; anything longer is
  // looked for among the collected client objects.
  if (pyHTTPLibraries().find(library) == pyHTTPLibraries().end()) {
    auto it = httpClients.find(text(object));
    if (it == httpClients.end()) return;
    library = it->second;
  }

  const StringMap& verbs = pyHTTPVerbs();
  const std::vector<TSNode> args = positionalArgs(call);
  std::string method;
  TSNode url{};
  const std::string_view verb = text(attribute);
  if (auto it = verbs.find(verb); it != verbs.end()) {
    method = it->second;
    if (!args.empty()) url = args[0];
  } else {
    // request() takes the method first and the URL second, so both must be positional here;
    // s.request('/x') gives nothing.
    if (verb != "request" || args.size() < 2) return;
    // Works on the source text of the argument, quotes included: 'patch' becomes PATCH. A variable
    // m becomes "M", which is no known method, so the call is dropped below.
    std::string_view written = text(args[0]);
    while (!written.empty() && (written.front() == '"' || written.front() == '\'')) written.remove_prefix(1);
    while (!written.empty() && (written.back() == '"' || written.back() == '\'')) written.remove_suffix(1);
    for (char c : written) method += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    bool known = false;
    for (const auto& [attr, m] : verbs) known = known || m == method;
    if (!known) return;
    url = args[1];
  }
  // The url keyword is read only when no positional URL was given, as in s.delete(url=URL +
  // '/items'). If both are missing, the node stays null and pyRequestPath reports not found.
  if (ts_node_is_null(url) && !ts_node_is_null(pyField(call, "arguments"))) url = keywordArg(call, src, "url");

  pyRequestTarget target = pyRequestPath(url, src);
  if (!target.found) return;

  std::string caller;
  // Only the innermost owner counts, and only if it is a function or method; a class body or
  // module level leaves the caller empty. Owners may be negative, hence the range check before
  // indexing.
  if (!ownerStack.empty()) {
    const int owner = ownerStack.back();
    if (owner >= 0 && static_cast<size_t>(owner) < facts.size()) {
      const facts::Fact& f = facts[static_cast<size_t>(owner)];
      const std::string_view kind = f.PropString("symbol_kind").view();
      if (f.kind == "symbol" && (kind == "function" || kind == "method")) caller = std::string(f.name.view());
    }
  }

  // A repeated visit at the same start byte adds no second fact. It can only fill in a caller that
  // is still empty, so the first known caller wins.
  const pyPos start = ts_node_start_byte(call);
  auto seen = clientRouteAt.find(start);
  if (seen != clientRouteAt.end()) {
    if (caller.empty()) return;
    // The map holds indices rather than pointers because facts may reallocate as it grows. Facts
    // already in the vector must therefore keep their positions during the walk.
    facts::Fact& f = facts[static_cast<size_t>(seen->second)];
    if (f.PropString("caller").empty()) f.SetProp("caller", base::Value(caller));
    return;
  }

  base::ValueMap props;
  props.set("role", "client");
  props.set("source", "python-http-client");
  props.set("framework", library);
  props.set("method", method);
  props.set("language", "python");
  // Both properties are set only for an absolute URL; a path behind a base variable has neither.
  if (!target.host.empty()) {
    props.set("external", true);
    props.set("host", target.host);
  }
  if (!caller.empty()) props.set("caller", caller);

  facts::Fact fact;
  fact.kind = "route";
  fact.name = target.path;
  fact.file = relFile;
  fact.line = pyLine(call);
  fact.props = facts::Props(std::move(props));
  fact.AddRelation("declares", dir);
  // Taken before the push, so the current size is the index the new fact will get.
  clientRouteAt[start] = static_cast<int>(facts.size());
  facts.push_back(std::move(fact));
}

}  // namespace tarvo::pythonextractor
