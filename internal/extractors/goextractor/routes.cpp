// Route registrations of gorilla/mux, chi, gin and net/http.
//
// A file is read for the first router library it imports. Each function body
// is read once per prefix its router parameter can carry (from the
// route-prefix index), with a prefix map from router variables to the path
// prefix their routes receive.
#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/goextractor/services.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::goextractor {
namespace {

using routesPrefixMap = StringMap;

// One recognised registration.
struct routeInfo {
  std::string method;  // upper case; "ALL" any method, "USE" middleware
  std::string path;
  std::string handler;
  std::string framework;
  int line = 0;
  TSNode handlerNode{};  // the handler argument, named once the reading knows its values
  std::string router{};  // the router variable the registration is made on, empty for none
};

constexpr std::array<std::pair<std::string_view, std::string_view>, 10> routesChiVerbs = {{
    {"Get", "GET"},
    {"Head", "HEAD"},
    {"Post", "POST"},
    {"Put", "PUT"},
    {"Patch", "PATCH"},
    {"Delete", "DELETE"},
    {"Options", "OPTIONS"},
    {"Handle", "ALL"},
    {"HandleFunc", "ALL"},
    {"Use", "USE"},
}};

// The methods a net/http pattern can start with.
constexpr std::array<std::string_view, 9> routesHTTPMethods = {"GET",    "HEAD",    "POST",    "PUT",  "PATCH",
                                                               "DELETE", "CONNECT", "OPTIONS", "TRACE"};

constexpr std::array<std::string_view, 25> routesGoKeywords = {
    "break",  "case",   "chan",   "const", "continue", "default", "defer",     "else",  "fallthrough",
    "for",    "func",   "go",     "goto",  "if",       "import",  "interface", "map",   "package",
    "range",  "return", "select", "struct", "switch",  "type",    "var"};

template <size_t N>
std::optional<std::string_view> routesLookup(const std::array<std::pair<std::string_view, std::string_view>, N>& table,
                                             std::string_view name) {
  for (const auto& [k, v] : table) {
    if (k == name) return v;
  }
  return std::nullopt;
}

bool routesIsStringLit(TSNode n) {
  std::string_view k = goKind(n);
  return k == "interpreted_string_literal" || k == "raw_string_literal";
}

bool routesIsPlus(TSNode n, std::string_view src) {
  return goKind(n) == "binary_expression" && goText(goField(n, "operator"), src) == "+";
}

// The value of one operand that is no addition: a literal's unquoted value;
// empty for a literal that does not unquote and for anything else.
std::string routesLeafValue(TSNode n, std::string_view src) {
  if (!routesIsStringLit(n)) return {};
  return stringLitValue(n, src).value_or(std::string());
}

// The constant string of a path expression. In an addition a right operand
// that starts with "/" stands alone: a base URL or host in front of a path
// literal is dropped with it. Left-nested additions are unrolled along the
// left spine, right operands from the outermost in.
std::string routesStringValue(TSNode expr, std::string_view src) {
  std::string suffix;
  TSNode n = expr;
  while (routesIsPlus(n, src)) {
    std::string right = routesLeafValue(goField(n, "right"), src);
    if (!right.empty() && right.front() == '/') return right + suffix;
    suffix = right + suffix;
    n = goField(n, "left");
  }
  return routesLeafValue(n, src) + suffix;
}

// The text of a prefix expression: its parts in order (the operands of an
// addition along the left spine), each a literal's value, a known string
// constant's value or "{}" for a part that cannot be read, as a path
// parameter stands for text not known here. A prefix that begins with an
// unknown part begins with "/".
std::string routesPrefixValue(TSNode expr, std::string_view src, const StringMap& consts) {
  std::vector<TSNode> parts;
  TSNode n = expr;
  while (routesIsPlus(n, src)) {
    parts.push_back(goField(n, "right"));
    n = goField(n, "left");
  }
  parts.push_back(n);
  std::string out;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (std::optional<std::string> v = routesIsStringLit(*it) ? stringLitValue(*it, src) : std::nullopt) {
      out += *v;
    } else if (auto c = goKind(*it) == "identifier" ? consts.find(goText(*it, src)) : consts.end(); c != consts.end()) {
      out += c->second;
    } else {
      out += "{}";
    }
  }
  if (out.starts_with("{}")) out.insert(0, "/");
  return out;
}

// Whether some part of a prefix expression is a literal or a known constant.
bool routesPrefixHasKnownPart(TSNode expr, std::string_view src, const StringMap& consts) {
  if (isStaticStringArg(expr, src)) return true;
  TSNode n = expr;
  for (;;) {
    const TSNode leaf = routesIsPlus(n, src) ? goField(n, "right") : n;
    if (goKind(leaf) == "identifier" && consts.contains(goText(leaf, src))) return true;
    if (!routesIsPlus(n, src)) return false;
    n = goField(n, "left");
  }
}

std::vector<TSNode> routesArgs(TSNode call) { return goNamedChildren(goField(call, "arguments")); }

std::string_view routesIdentName(TSNode n, std::string_view src) {
  return goKind(n) == "identifier" ? goText(n, src) : std::string_view();
}

// The handler expression as text: names and selections, through calls (a
// conversion to http.HandlerFunc gives "http.HandlerFunc").
std::string routesExprToString(TSNode expr, std::string_view src) {
  std::vector<std::string_view> fields;
  std::string_view base;
  TSNode n = expr;
  for (;;) {
    std::string_view k = goKind(n);
    if (k == "identifier") {
      base = goText(n, src);
      break;
    }
    if (k == "selector_expression") {
      fields.push_back(goText(goField(n, "field"), src));
      n = goField(n, "operand");
    } else if (k == "call_expression") {
      n = goField(n, "function");
    } else {
      break;
    }
  }
  std::string out(base);
  for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
    if (!out.empty()) out += '.';
    out += *it;
  }
  return out;
}

// Whether the expression is a function or a method value the handler
// values know: a top-level function of the package, a method of the
// package (`h.teamCreate`), or a function of an imported package.
bool routesIsFuncValue(TSNode expr, std::string_view pkgDir, const goHandlerValues& values, std::string_view src) {
  const std::string_view k = goKind(expr);
  auto isFunc = [&](std::string_view dir, std::string_view name) {
    if (values.funcKeys == nullptr) return false;
    std::string key(dir);
    key += '.';
    key += name;
    return values.funcKeys->contains(key);
  };
  if (k == "identifier") return isFunc(pkgDir, goText(expr, src));
  if (k != "selector_expression") return false;
  const std::string_view field = goText(goField(expr, "field"), src);
  if (values.pkgMethods != nullptr && values.pkgMethods->contains(field)) return true;
  const TSNode operand = goField(expr, "operand");
  if (goKind(operand) != "identifier" || values.imports == nullptr) return false;
  auto imp = values.imports->find(goText(operand, src));
  return imp != values.imports->end() && isFunc(imp->second, field);
}

// The handler a registration names. A wrapper call around it
// (`httperror.LoggerHandler(h.teamCreate)`, `http.HandlerFunc(serve)`, one
// inside another) names the one function or method value among its
// arguments; a call with none or several (a handler factory `users.List(db)`)
// keeps its own text, as does every other expression.
std::string routesHandlerText(TSNode expr, std::string_view pkgDir, const goHandlerValues* values,
                              std::string_view src) {
  TSNode n = expr;
  while (values != nullptr && goKind(n) == "call_expression") {
    TSNode value{};
    TSNode inner{};
    int found = 0;
    int calls = 0;
    for (TSNode a : goNamedChildren(goField(n, "arguments"))) {
      if (routesIsFuncValue(a, pkgDir, *values, src)) {
        value = a;
        ++found;
      } else if (goKind(a) == "call_expression") {
        inner = a;
        ++calls;
      }
    }
    if (found == 1) return routesExprToString(value, src);
    if (found != 0 || calls != 1) break;
    n = inner;
  }
  return routesExprToString(expr, src);
}

// A call on a selector: its receiver expression and method name.
struct routesSel {
  TSNode recv{};
  std::string_view method;
  TSNode fn{};
  bool ok = false;
};

routesSel routesSelectorCall(TSNode call, std::string_view src) {
  routesSel s;
  if (goKind(call) != "call_expression") return s;
  TSNode fn = goField(call, "function");
  if (goKind(fn) != "selector_expression") return s;
  s.recv = goField(fn, "operand");
  s.method = goText(goField(fn, "field"), src);
  s.fn = fn;
  s.ok = true;
  return s;
}

std::string routesRecvPrefix(TSNode recv, const routesPrefixMap& prefixes, std::string_view src,
                             const StringMap& consts) {
  return goRouterPrefix(recv, prefixes, src, consts).prefix;
}

// A path argument: its value, and whether it can name a route at all.
std::optional<std::string> routesPathArg(TSNode arg, std::string_view src) {
  std::string v = routesStringValue(arg, src);
  if (v.empty() && !isStaticStringArg(arg, src)) return std::nullopt;
  return v;
}

int routesLine(const goPosTable& pos, const goFile& file, TSNode fn) { return pos.LineOf(file, fn); }

// A HandleFunc or Handle call of gorilla/mux: path and handler, method and
// framework left to the caller.
std::optional<routeInfo> routesHandleFuncCall(const goPosTable& pos, const goFile& file, TSNode call,
                                              const routesPrefixMap& prefixes, const StringMap& consts) {
  const std::string_view src = file.src;
  routesSel s = routesSelectorCall(call, src);
  if (!s.ok || (s.method != "HandleFunc" && s.method != "Handle")) return std::nullopt;
  std::vector<TSNode> args = routesArgs(call);
  if (args.empty()) return std::nullopt;
  std::optional<std::string> value = routesPathArg(args[0], src);
  if (!value) return std::nullopt;
  routeInfo r;
  r.path = routesRecvPrefix(s.recv, prefixes, src, consts) + *value;
  if (r.path.empty()) r.path = "/";
  if (args.size() >= 2) r.handlerNode = args[1];
  r.line = routesLine(pos, file, s.fn);
  r.router = goRouterPrefix(s.recv, prefixes, src, consts).base;
  return r;
}

std::vector<routeInfo> routesMiddleware(const goPosTable& pos, const goFile& file, const routesSel& s,
                                        const std::vector<TSNode>& args, const routesPrefixMap& prefixes,
                                        std::string_view framework, const StringMap& consts) {
  if (args.empty()) return {};
  std::string handler = routesExprToString(args[0], file.src);
  if (handler.empty()) return {};
  goRouterExpr recv = goRouterPrefix(s.recv, prefixes, file.src, consts);
  routeInfo r{"USE", std::move(recv.prefix), std::move(handler), std::string(framework), routesLine(pos, file, s.fn)};
  r.router = std::move(recv.base);
  return {std::move(r)};
}

std::vector<routeInfo> routesGorilla(const goPosTable& pos, const goFile& file, TSNode call,
                                     const routesPrefixMap& prefixes, const StringMap& consts) {
  const std::string_view src = file.src;
  routesSel s = routesSelectorCall(call, src);
  std::vector<TSNode> args = routesArgs(call);
  std::vector<routeInfo> out;
  if (s.method == "Methods") {
    std::optional<routeInfo> inner = routesHandleFuncCall(pos, file, s.recv, prefixes, consts);
    if (!inner) return out;
    inner->framework = "gorilla/mux";
    // Methods takes any number of methods: one route each.
    if (args.empty()) {
      out.push_back(*inner);
      return out;
    }
    for (TSNode a : args) {
      routeInfo r = *inner;
      r.method = goMethod(a, src);
      out.push_back(std::move(r));
    }
    return out;
  }
  if (s.method == "HandleFunc" || s.method == "Handle") {
    std::optional<routeInfo> r = routesHandleFuncCall(pos, file, call, prefixes, consts);
    if (!r) return out;
    r->method = "ALL";
    r->framework = "gorilla/mux";
    out.push_back(std::move(*r));
    return out;
  }
  if (s.method == "Use") return routesMiddleware(pos, file, s, args, prefixes, "gorilla/mux", consts);
  return out;
}

std::vector<routeInfo> routesChi(const goPosTable& pos, const goFile& file, TSNode call,
                                 const routesPrefixMap& prefixes, const StringMap& consts) {
  const std::string_view src = file.src;
  routesSel s = routesSelectorCall(call, src);
  std::optional<std::string_view> verb = routesLookup(routesChiVerbs, s.method);
  if (!verb) return {};
  std::vector<TSNode> args = routesArgs(call);
  if (*verb == "USE") return routesMiddleware(pos, file, s, args, prefixes, "chi", consts);
  if (args.empty()) return {};
  std::optional<std::string> value = routesPathArg(args[0], src);
  if (!value) return {};
  goRouterExpr recv = goRouterPrefix(s.recv, prefixes, src, consts);
  routeInfo r{std::string(*verb), recv.prefix + *value, "", "chi", routesLine(pos, file, s.fn)};
  if (r.path.empty()) r.path = "/";
  if (args.size() >= 2) r.handlerNode = args[1];
  r.router = std::move(recv.base);
  return {std::move(r)};
}

// gin's Handle method argument: a constant string or a net/http method
// constant as an HTTP client call reads it; anything else any method.
std::string routesGinHandleMethod(TSNode arg, std::string_view src) {
  const bool constant = !extractStringExpr(arg, src).empty() ||
                        (goKind(arg) == "selector_expression" && routesIdentName(goField(arg, "operand"), src) == "http");
  return constant ? goMethod(arg, src) : std::string("ALL");
}

// The methods of gin's Match: each element of a []string literal that names
// a method; "ALL" for a slice that is no literal or names none.
std::vector<std::string> routesGinMatchMethods(TSNode arg, std::string_view src) {
  std::vector<std::string> out;
  if (goKind(arg) == "composite_literal") {
    for (TSNode element : goNamedChildren(goField(arg, "body"))) {
      if (goKind(element) != "literal_element") continue;
      const std::vector<TSNode> value = goNamedChildren(element);
      if (value.size() != 1) continue;
      std::string method = routesGinHandleMethod(value[0], src);
      if (method != "ALL" && std::find(out.begin(), out.end(), method) == out.end()) out.push_back(std::move(method));
    }
  }
  if (out.empty()) out.emplace_back("ALL");
  return out;
}

std::vector<routeInfo> routesGin(const goPosTable& pos, const goFile& file, TSNode call,
                                 const routesPrefixMap& prefixes, const StringMap& consts) {
  const std::string_view src = file.src;
  routesSel s = routesSelectorCall(call, src);
  std::vector<TSNode> args = routesArgs(call);
  if (s.method == "Use") return routesMiddleware(pos, file, s, args, prefixes, "gin", consts);
  std::vector<std::string> methods;
  size_t pathAt = 0;
  size_t minForHandler = 2;
  if (std::optional<std::string_view> verb = routesLookup(goRouteVerbs, s.method)) {
    methods.emplace_back(*verb);
  } else if (s.method == "Handle") {
    methods.push_back(args.empty() ? std::string() : routesGinHandleMethod(args[0], src));
    pathAt = 1;
    minForHandler = 3;
  } else if (s.method == "Match") {
    if (args.empty()) return {};
    methods = routesGinMatchMethods(args[0], src);
    pathAt = 1;
    minForHandler = 3;
  } else {
    return {};
  }
  if (args.size() <= pathAt) return {};
  std::optional<std::string> value = routesPathArg(args[pathAt], src);
  if (!value) return {};
  goRouterExpr recv = goRouterPrefix(s.recv, prefixes, src, consts);
  std::vector<routeInfo> out;
  for (std::string& method : methods) {
    routeInfo r{std::move(method), goJoinRoutePath(recv.prefix, *value), "", "gin", routesLine(pos, file, s.fn)};
    if (args.size() >= minForHandler) r.handlerNode = args.back();
    r.router = recv.base;
    out.push_back(std::move(r));
  }
  return out;
}

bool routesIsPatternSpace(char c) { return c == ' ' || c == '\t'; }

// A ServeMux pattern "[METHOD ][HOST]/[PATH]": the method when the first word
// is one, and the path without any host in front of it.
std::pair<std::string, std::string> routesSplitPattern(std::string_view pattern) {
  std::string method = "ALL";
  std::string_view rest = pattern;
  size_t sp = rest.find_first_of(" \t");
  if (sp != std::string_view::npos) {
    std::string_view word = rest.substr(0, sp);
    if (std::find(routesHTTPMethods.begin(), routesHTTPMethods.end(), word) != routesHTTPMethods.end()) {
      method = std::string(word);
      rest.remove_prefix(sp);
      while (!rest.empty() && routesIsPatternSpace(rest.front())) rest.remove_prefix(1);
    }
  }
  if (!rest.empty() && rest.front() != '/') {
    size_t slash = rest.find('/');
    if (slash != std::string_view::npos) rest.remove_prefix(slash);
  }
  std::string path(rest);
  if (path.empty()) path = "/";
  return {std::move(method), std::move(path)};
}

std::vector<routeInfo> routesNetHTTP(const goPosTable& pos, const goFile& file, TSNode call) {
  const std::string_view src = file.src;
  routesSel s = routesSelectorCall(call, src);
  if (s.method != "HandleFunc" && s.method != "Handle") return {};
  std::vector<TSNode> args = routesArgs(call);
  if (args.empty()) return {};
  std::optional<std::string> value = routesPathArg(args[0], src);
  if (!value) return {};
  auto [method, path] = routesSplitPattern(*value);
  routeInfo r{std::move(method), std::move(path), "", "net/http", routesLine(pos, file, s.fn)};
  if (args.size() >= 2) r.handlerNode = args[1];
  return {std::move(r)};
}

std::vector<routeInfo> routesFromCall(const goPosTable& pos, const goFile& file, TSNode call,
                                      const routesPrefixMap& prefixes, std::string_view framework,
                                      const StringMap& consts) {
  if (!routesSelectorCall(call, file.src).ok) return {};
  if (framework == "gorilla/mux") return routesGorilla(pos, file, call, prefixes, consts);
  if (framework == "chi") return routesChi(pos, file, call, prefixes, consts);
  if (framework == "gin") return routesGin(pos, file, call, prefixes, consts);
  if (framework == "net/http") return routesNetHTTP(pos, file, call);
  return {};
}

// The expressions of one side of an assignment.
std::vector<TSNode> routesSide(TSNode list) {
  std::vector<TSNode> out;
  if (ts_node_is_null(list)) return out;
  if (goKind(list) != "expression_list") {
    out.push_back(list);
    return out;
  }
  return goNamedChildren(list);
}

facts::Fact routesToFact(const routeInfo& r, std::string_view rel, std::string_view pkgDir) {
  facts::Fact f;
  f.kind = "route";
  f.name = r.path;
  f.file = std::string(rel);
  f.line = r.line;
  f.SetProp("method", r.method);
  f.SetProp("framework", r.framework);
  f.SetProp("language", "go");
  if (!r.handler.empty()) f.SetProp("handler", r.handler);
  if (r.method == "USE") f.SetProp("type", "middleware");
  f.AddRelation("declares", std::string(pkgDir));
  return f;
}

// The variables a body returns (`return r`), outside function literals.
StringSet routesReturnedNames(TSNode body, std::string_view src) {
  StringSet out;
  tsutil::Preorder(body, [&](TSNode n) {
    const std::string_view k = goKind(n);
    if (k == "func_literal") return tsutil::Visit::kSkipChildren;
    if (k == "return_statement") {
      for (TSNode e : goNamedChildren(n)) {
        for (TSNode v : routesSide(e)) {
          if (goKind(v) == "identifier") out.emplace(goText(v, src));
        }
      }
      return tsutil::Visit::kSkipChildren;
    }
    return tsutil::Visit::kDescend;
  });
  return out;
}

// What one reading of a body knows besides its prefix map.
struct routesReading {
  const goPosTable& pos;
  const goFile& file;
  std::string_view framework;
  std::string_view rel;
  std::string_view pkgDir;
  const goHandlerValues* values;
  const StringMap& consts;
  const StringMap& aliases;  // the file's router libraries
  std::string_view ownSeed;  // the prefix the body's own new router is mounted under
};

// Reads the statements of one body under one prefix map. Registrations
// count directly in the body, in bare blocks, in if and else blocks and in
// function literals passed to a registering call; loops, switches, go and
// defer statements are not looked into. A function literal whose router
// parameter chi's Route or Group hands a router reads it under that router's
// prefix, in a scope of its own. A new router mounted on another one in the
// same body (`r.Mount("/api", sub)`) gives its routes that mount's prefix.
void routesReadBody(const routesReading& rd, TSNode body, routesPrefixMap& prefixes, FactVec& out) {
  const std::string_view src = rd.file.src;
  std::deque<routesPrefixMap> scopes;
  scopes.push_back(std::move(prefixes));
  struct item {
    TSNode stmt;
    size_t scope;
  };
  std::vector<item> stack;
  auto pushBlock = [&stack](TSNode block, size_t scope) {
    std::vector<TSNode> stmts = goStatementsOf(block);
    for (auto it = stmts.rbegin(); it != stmts.rend(); ++it) stack.push_back({*it, scope});
  };
  const size_t first = out.size();
  std::vector<std::string> routers;  // the router variable of each fact from first on
  StringSet fresh;                   // variables given a new router in this body
  std::map<std::string, StringList, std::less<>> mounts;  // such a variable -> the prefixes it is mounted under
  StringSet returned;
  if (!rd.ownSeed.empty()) returned = routesReturnedNames(body, src);
  auto emit = [&](TSNode call, const routesPrefixMap& map) {
    for (routeInfo& r : routesFromCall(rd.pos, rd.file, call, map, rd.framework, rd.consts)) {
      if (!ts_node_is_null(r.handlerNode)) r.handler = routesHandlerText(r.handlerNode, rd.pkgDir, rd.values, src);
      out.push_back(routesToFact(r, rd.rel, rd.pkgDir));
      routers.push_back(std::move(r.router));
    }
  };
  pushBlock(body, 0);
  while (!stack.empty()) {
    const item top = stack.back();
    stack.pop_back();
    const TSNode stmt = top.stmt;
    std::string_view k = goKind(stmt);
    if (k == "assignment_statement" || k == "short_var_declaration") {
      applySubrouterAssign(stmt, scopes[top.scope], src, rd.consts);
      if (std::string v = goNewRouterVar(stmt, rd.aliases, src); !v.empty()) {
        if (!rd.ownSeed.empty() && (returned.empty() || returned.contains(v))) scopes[top.scope][v] = rd.ownSeed;
        fresh.insert(std::move(v));
      }
      for (TSNode rhs : routesSide(goField(stmt, "right"))) {
        if (goKind(rhs) == "call_expression") emit(rhs, scopes[top.scope]);
      }
    } else if (k == "expression_statement") {
      TSNode call = ts_node_named_child(stmt, 0);
      if (goKind(call) != "call_expression") continue;
      emit(call, scopes[top.scope]);
      std::vector<TSNode> args = routesArgs(call);
      const routesSel s = routesSelectorCall(call, src);
      std::optional<std::string> bound;  // the prefix a callback's router parameter gets
      if (rd.framework == "chi" && s.ok) {
        const std::string recv = routesRecvPrefix(s.recv, scopes[top.scope], src, rd.consts);
        TSNode recvNode{};
        std::string path;
        TSNode callback{};
        if (goRouteCallback(call, src, recvNode, path, callback)) {
          bound = recv + path;
        } else if (s.method == "Group") {
          bound = recv;
        }
        TSNode mounted{};
        if (goMountCall(call, src, recvNode, path, mounted) && fresh.contains(routesIdentName(mounted, src))) {
          mounts[std::string(goText(mounted, src))].push_back(recv + path);
        }
      }
      for (auto it = args.rbegin(); it != args.rend(); ++it) {
        if (goKind(*it) != "func_literal") continue;
        TSNode b = goField(*it, "body");
        if (ts_node_is_null(b)) continue;
        size_t scope = top.scope;
        if (const std::string_view param = goFuncLitParam(*it, src); bound && !param.empty()) {
          scopes.push_back(scopes[top.scope]);
          scope = scopes.size() - 1;
          scopes[scope][std::string(param)] = *bound;
        }
        pushBlock(b, scope);
      }
    } else if (k == "block") {
      pushBlock(stmt, top.scope);
    } else if (k == "if_statement") {
      TSNode alt = goField(stmt, "alternative");
      if (goKind(alt) == "block") pushBlock(alt, top.scope);
      TSNode cons = goField(stmt, "consequence");
      if (!ts_node_is_null(cons)) pushBlock(cons, top.scope);
    }
  }
  if (mounts.empty()) return;
  // Routes of a mounted router, one copy per mount, with chi's plain join.
  FactVec mounted;
  for (size_t i = first; i < out.size(); ++i) {
    auto m = mounts.find(routers[i - first]);
    if (m == mounts.end()) {
      mounted.push_back(std::move(out[i]));
      continue;
    }
    for (const std::string& prefix : m->second) {
      facts::Fact f = out[i];
      f.name = prefix + f.name.str();
      mounted.push_back(std::move(f));
    }
  }
  out.resize(first);
  for (facts::Fact& f : mounted) out.push_back(std::move(f));
}

// The router library of the file: the first router library import wins;
// net/http only when no library is imported.
std::string routesDetectFramework(const goFile& file) {
  const std::string_view src = file.src;
  bool netHTTP = false;
  for (TSNode spec : goImportSpecs(file.root())) {
    std::string_view path = goImportPath(spec, src);
    if (path.find("gorilla/mux") != std::string_view::npos) return "gorilla/mux";
    if (path.find("go-chi/chi") != std::string_view::npos) return "chi";
    if (path.find("gin-gonic/gin") != std::string_view::npos) return "gin";
    if (path == "net/http") netHTTP = true;
  }
  return netHTTP ? "net/http" : "";
}

bool routesIsIdentStart(unsigned char c) { return c == '_' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c >= 0x80; }

bool routesIsGoIdent(std::string_view s) {
  if (s.empty() || !routesIsIdentStart(static_cast<unsigned char>(s.front()))) return false;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (!routesIsIdentStart(u) && !(u >= '0' && u <= '9')) return false;
  }
  return std::find(routesGoKeywords.begin(), routesGoKeywords.end(), s) == routesGoKeywords.end();
}

}  // namespace

// Whether the expression is a string literal that unquotes, or an addition
// with such a literal among its operands.
bool isStaticStringArg(TSNode expr, std::string_view src) {
  std::vector<TSNode> stack{expr};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    if (routesIsStringLit(n)) {
      if (stringLitValue(n, src)) return true;
    } else if (routesIsPlus(n, src)) {
      stack.push_back(goField(n, "right"));
      stack.push_back(goField(n, "left"));
    }
  }
  return false;
}

// The subrouter or group prefix an expression makes itself; empty when it
// is neither.
std::string extractSubrouterPrefix(TSNode expr, std::string_view src, const StringMap& consts) {
  routesSel s = routesSelectorCall(expr, src);
  if (!s.ok) return {};
  if (s.method == "Subrouter") {
    routesSel inner = routesSelectorCall(s.recv, src);
    if (!inner.ok || inner.method != "PathPrefix") return {};
    std::vector<TSNode> args = routesArgs(s.recv);
    if (args.empty()) return {};
    return routesPrefixValue(args[0], src, consts);
  }
  if (s.method == "Group") {
    std::vector<TSNode> args = routesArgs(expr);
    if (args.empty() || !routesPrefixHasKnownPart(args[0], src, consts)) return {};
    return routesPrefixValue(args[0], src, consts);
  }
  return {};
}

std::string_view extractReceiverVar(TSNode expr, std::string_view src) {
  routesSel s = routesSelectorCall(expr, src);
  if (!s.ok) return {};
  if (s.method == "Group") return routesIdentName(s.recv, src);
  if (s.method != "Subrouter") return {};
  routesSel inner = routesSelectorCall(s.recv, src);
  if (!inner.ok) return {};
  return routesIdentName(inner.recv, src);
}

std::string_view goFuncLitParam(TSNode literal, std::string_view src) {
  if (goKind(literal) != "func_literal") return {};
  for (TSNode group : goNamedChildren(goField(literal, "parameters"))) {
    if (goKind(group) != "parameter_declaration") return {};
    std::vector<TSNode> names = goFieldChildren(group, "name");
    return names.empty() ? std::string_view() : goText(names[0], src);
  }
  return {};
}

namespace {

// `X.<method>(path, second)`: its receiver, its path and its second argument.
bool routesPathAndArg(TSNode call, std::string_view method, std::string_view src, TSNode& recv, std::string& path,
                      TSNode& second) {
  const routesSel s = routesSelectorCall(call, src);
  if (!s.ok || s.method != method) return false;
  const std::vector<TSNode> args = routesArgs(call);
  if (args.size() != 2) return false;
  std::optional<std::string> value = routesPathArg(args[0], src);
  if (!value) return false;
  recv = s.recv;
  path = std::move(*value);
  second = args[1];
  return true;
}

}  // namespace

bool goRouteCallback(TSNode call, std::string_view src, TSNode& recv, std::string& path, TSNode& callback) {
  return routesPathAndArg(call, "Route", src, recv, path, callback) && !goFuncLitParam(callback, src).empty();
}

bool goMountCall(TSNode call, std::string_view src, TSNode& recv, std::string& path, TSNode& mounted) {
  return routesPathAndArg(call, "Mount", src, recv, path, mounted);
}

goRouterExpr goRouterPrefix(TSNode expr, const StringMap& prefixes, std::string_view src, const StringMap& consts) {
  goRouterExpr out;
  std::vector<std::string> own;  // the parts the steps add, outermost first
  TSNode n = expr;
  for (;;) {
    if (goKind(n) == "identifier") {
      out.base = std::string(goText(n, src));
      if (auto it = prefixes.find(out.base); it != prefixes.end()) out.prefix = it->second;
      break;
    }
    const routesSel s = routesSelectorCall(n, src);
    if (!s.ok) break;
    if (s.method == "Group") {
      own.push_back(extractSubrouterPrefix(n, src, consts));
      n = s.recv;
    } else if (s.method == "Subrouter") {
      own.push_back(extractSubrouterPrefix(n, src, consts));
      n = routesSelectorCall(s.recv, src).recv;
    } else if (s.method == "Use" || s.method == "With") {
      n = s.recv;
    } else {
      break;
    }
  }
  for (auto it = own.rbegin(); it != own.rend(); ++it) {
    if (it->empty()) continue;
    out.prefix = goJoinRoutePath(out.prefix, *it);
    out.derived = true;
  }
  return out;
}

void applySubrouterAssign(TSNode assign, StringMap& prefixes, std::string_view src, const StringMap& consts) {
  std::vector<TSNode> left = routesSide(goField(assign, "left"));
  std::vector<TSNode> right = routesSide(goField(assign, "right"));
  if (left.size() != 1 || right.size() != 1) return;
  std::string_view name = routesIdentName(left[0], src);
  if (name.empty()) return;
  goRouterExpr value = goRouterPrefix(right[0], prefixes, src, consts);
  if (!value.derived) return;
  prefixes[std::string(name)] = std::move(value.prefix);
}

std::string goJoinRoutePath(std::string_view prefix, std::string_view path) {
  if (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  if (path.empty()) return prefix.empty() ? std::string("/") : std::string(prefix);
  std::string out(prefix);
  if (path.front() != '/') out += '/';
  out += path;
  return out;
}

FactVec extractRoutes(const goPosTable& pos, const goFile& file, std::string_view rel, std::string_view pkgDir,
                      const goRoutePrefixIndex& prefixes, const goHandlerValues* values) {
  FactVec out;
  const std::string framework = routesDetectFramework(file);
  if (framework.empty()) return out;
  const StringMap consts = goFileStringConsts(file);
  const StringMap aliases = goRouterAliases(file);
  TSNode root = file.root();
  for (TSNode decl : tsutil::NamedChildren(root)) {
    std::string_view k = goKind(decl);
    if (k != "function_declaration" && k != "method_declaration") continue;
    TSNode body = goField(decl, "body");
    if (ts_node_is_null(body)) continue;
    std::string param;
    StringList seeds{""};
    StringList ownSeeds{""};
    auto it = prefixes.find(funcKeyFor(decl, pkgDir, file.src));
    if (it != prefixes.end() && !it->second.prefixes.empty()) {
      param = it->second.param;
      seeds = it->second.prefixes;
    }
    if (it != prefixes.end() && !it->second.mounts.empty()) ownSeeds = it->second.mounts;
    for (const std::string& ownSeed : ownSeeds) {
      const routesReading rd{pos, file, framework, rel, pkgDir, values, consts, aliases, ownSeed};
      for (const std::string& seed : seeds) {
        routesPrefixMap map;
        if (!param.empty() && !seed.empty()) map[param] = seed;
        routesReadBody(rd, body, map, out);
      }
    }
  }
  return out;
}

std::string handlerTarget(std::string_view handler, std::string_view pkgDir, const StringMap& imports) {
  if (handler.empty() || handler.find_first_of("()[]{} *&") != std::string_view::npos) return {};
  size_t dot = handler.find('.');
  if (dot == std::string_view::npos) {
    if (!routesIsGoIdent(handler)) return {};
    std::string out(pkgDir);
    out += '.';
    out += handler;
    return out;
  }
  std::string_view first = handler.substr(0, dot);
  std::string_view second = handler.substr(dot + 1);
  if (second.find('.') != std::string_view::npos || !routesIsGoIdent(second)) return {};
  auto it = imports.find(first);
  if (it == imports.end()) return {};
  std::string out = it->second;
  out += '.';
  out += second;
  return out;
}

}  // namespace tarvo::goextractor
