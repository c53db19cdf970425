// The Rails routes DSL walker: interprets the routing calls of one route
// file under a scope stack of namespaces, scopes, controllers, resources and
// member and collection blocks, and turns them into route, draw and mount
// facts, concern definitions and replays, or counts of calls it leaves
// uninterpreted. Only statements and control flow are entered: a call inside
// an assignment, a method or a class body is no route.
#include "internal/extractors/rubyextractor/routes_dsl.h"

#include <tree_sitter/api.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/rubyextractor/routes.h"
#include "internal/extractors/rubyextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::rubyextractor {
namespace {

struct routesDslParserDeleter {
  void operator()(TSParser* p) const { ts_parser_delete(p); }
};
struct routesDslTreeDeleter {
  void operator()(TSTree* t) const { ts_tree_delete(t); }
};

// The statement kinds whose children the walk enters; both branches of a
// conditional are walked, its condition is not.
const tsutil::KindSet& routesDslControlFlow() {
  static const tsutil::KindSet set = rubyKinds().Set(
      {"if", "unless", "elsif", "else", "then", "case", "when", "while", "until", "begin", "rescue", "ensure",
       "if_modifier", "unless_modifier", "body_statement", "parenthesized_statements"});
  return set;
}

const tsutil::KindSet& routesDslCallKind() {
  static const tsutil::KindSet set = rubyKinds().Set({"call"});
  return set;
}

TSFieldId routesDslConditionField() {
  static const TSFieldId id = ts_language_field_id_for_name(rubyLanguage(), "condition", 9);
  return id;
}

// The children of node that the walk can act on (calls and control flow),
// in order, leaving out the node's condition when skipCondition is set.
std::vector<TSNode> routesDslStatements(TSNode node, bool skipCondition) {
  std::vector<TSNode> out;
  if (ts_node_is_null(node)) return out;
  const tsutil::KindSet& calls = routesDslCallKind();
  const tsutil::KindSet& flow = routesDslControlFlow();
  const TSFieldId condition = routesDslConditionField();
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      if (skipCondition && ts_tree_cursor_current_field_id(&cursor) == condition) continue;
      TSNode child = ts_tree_cursor_current_node(&cursor);
      if (calls.Has(child) || flow.Has(child)) out.push_back(child);
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return out;
}

std::string routesDslUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string routesDslFirstSymbol(TSNode args, std::string_view src) {
  StringList syms = symbolArgs(args, src);
  return syms.empty() ? std::string() : std::move(syms.front());
}

std::string routesDslLeadingSlash(std::string path) {
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

int routesDslLine(TSNode node) { return static_cast<int>(ts_node_start_point(node).row) + 1; }

facts::Props routesDslProps(std::string_view method) {
  facts::ValueMap m;
  m.set("method", facts::Value(method));
  m.set("framework", facts::Value("rails"));
  m.set("language", facts::Value("ruby"));
  return facts::Props(std::move(m));
}

// The words of calls that wrap routes without adding to them: their blocks
// are walked with the enclosing scope and they are never counted.
bool routesDslPassThrough(std::string_view name) {
  static constexpr std::string_view words[] = {
      "constraints", "authenticate", "authenticated", "unauthenticated", "defaults",
      "with_options", "direct",       "resolve",       "devise_for",      "devise_scope",
      "as",           "shallow",      "expose",        "skip_controllers", "skip_authorization"};
  for (std::string_view w : words) {
    if (w == name) return true;
  }
  return false;
}

// The member segment of the innermost resource: empty for a singular one,
// "/:" and its parameter otherwise, "/:id" outside any resource.
std::string routesDslMemberSegment(const RouteScopeStack& scope) {
  for (size_t i = scope.size(); i-- > 0;) {
    const routeScope& e = scope[i];
    if (e.singularOwner) return {};
    if (!e.ownParam.empty()) return "/:" + e.ownParam;
  }
  return "/:id";
}

std::string routesDslPrefix(const RouteScopeStack& scope, bool dropLastMember) {
  std::string out;
  for (size_t i = 0; i < scope.size(); ++i) {
    const routeScope& e = scope[i];
    out += e.pathPrefix;
    const bool last = i + 1 == scope.size();
    if (last && dropLastMember) continue;
    if (!e.memberParam.empty() && (last || !scope[i + 1].dropParentMember)) {
      out += "/:";
      out += e.memberParam;
    }
  }
  return out;
}

// A handler from a "to" option, a string-keyed pair or a shorthand path: an
// absolute one loses its "/", a relative one gets the scope's module.
std::string routesDslScopedHandler(std::string handler, const RouteScopeStack& scope) {
  if (handler.empty()) return handler;
  if (handler.front() == '/') return handler.substr(1);
  const std::string module = buildModule(scope);
  if (!module.empty()) handler = module + "/" + handler;
  return handler;
}

// The action option of a call, a symbol or a string.
std::string routesDslActionOption(TSNode args, std::string_view src) {
  std::string action = pairSymbol(args, src, "action");
  if (action.empty()) action = pairStringPresent(args, src, "action").first;
  return action;
}

// Whether the scopes name both a controller and an action: a route of no
// endpoint of its own goes there (scope controller: "a", action: "b"
// do put "x/reset" end is a#b), never to what its path spells.
bool routesDslScopeEndpoint(const std::vector<routeScope>& scope) {
  bool controller = false, action = false;
  for (const routeScope& e : scope) {
    controller = controller || !e.controller.empty();
    action = action || !e.action.empty();
  }
  return controller && action;
}

// The action of the innermost scope that sets one.
std::string routesDslScopeAction(const RouteScopeStack& scope) {
  for (size_t i = scope.size(); i-- > 0;) {
    if (!scope[i].action.empty()) return scope[i].action;
  }
  return {};
}

// The handler named by the controller and action of a route: its options,
// else its scopes' (the action of the path at last); empty without both.
std::string routesDslControllerHandler(TSNode args, std::string_view src, const RouteScopeStack& scope) {
  std::string action = routesDslActionOption(args, src);
  if (action.empty()) action = routesDslScopeAction(scope);
  if (action.empty()) action = firstPositionalName(args, src);
  std::string controller;
  bool absolute = false;
  bool unknown = false;
  const controllerOptionResult opt = controllerOption(args, src);
  if (opt.present) {
    controller = opt.name;
    absolute = opt.absolute;
  } else {
    for (size_t i = scope.size(); i-- > 0;) {
      if (scope[i].controllerUnknown) {
        unknown = true;
        break;
      }
      if (!scope[i].controller.empty()) {
        controller = scope[i].controller;
        absolute = scope[i].controllerAbsolute;
        break;
      }
    }
  }
  const std::string module = buildModule(scope);
  if (!action.empty() && !controller.empty()) {
    if (!absolute) {
      if (controller.front() == '/') {
        controller.erase(0, 1);
      } else if (!module.empty()) {
        controller = module + "/" + controller;
      }
    }
    return controller + "#" + action;
  }
  if (!action.empty() && !opt.present && !unknown && !module.empty()) {
    // Without a controller the module is the controller:
    // namespace :webhooks do post "plaid" end is webhooks#plaid.
    return module + "#" + action;
  }
  return {};
}

}  // namespace

TSNode blockBody(TSNode call) {
  if (ts_node_is_null(call)) return TSNode{};
  TSNode block = rubyField(call, "block");
  if (ts_node_is_null(block)) return TSNode{};
  return rubyField(block, "body");
}

std::string buildPrefix(const RouteScopeStack& scope) { return routesDslPrefix(scope, false); }

std::string collectionPrefix(const RouteScopeStack& scope) {
  if (scope.empty()) return {};
  return routesDslPrefix(scope, true);
}

std::string buildModule(const RouteScopeStack& scope) {
  std::string out;
  for (const routeScope& e : scope) {
    if (e.module.empty()) continue;
    if (!out.empty()) out += '/';
    out += e.module;
  }
  return out;
}

std::pair<std::string, std::string> parseMount(TSNode args, std::string_view src) {
  std::string path = pairStringPresent(args, src, "at").first;
  std::string constant;
  bool found = false;
  if (!ts_node_is_null(args)) {
    const auto& kinds = rubyKinds();
    auto isConst = [&](TSNode n) {
      const std::string_view k = kinds.Of(n);
      return k == "constant" || k == "scope_resolution";
    };
    // The constant a node names: itself, or the receiver of a call on it
    // (ActionCable.server gives ActionCable).
    auto constOf = [&](TSNode n, TSNode& out) {
      if (isConst(n)) {
        out = n;
        return true;
      }
      if (kinds.Of(n) == "call") {
        TSNode recv = rubyField(n, "receiver");
        if (isConst(recv)) {
          out = recv;
          return true;
        }
      }
      return false;
    };
    for (TSNode c : tsutil::Children(args)) {
      TSNode named{};
      if (kinds.Of(c) == "pair") {
        if (!constOf(rubyField(c, "key"), named)) continue;
        if (path.empty()) path = firstStringArg(rubyField(c, "value"), src);
      } else if (!constOf(c, named)) {
        continue;
      }
      if (!found) {
        constant = std::string(nodeText(named, src));
        found = true;
      }
    }
  }
  if (!found) return {};
  if (path.empty()) path = "/";
  return {constant, path};
}

StringList expandOptionalSegments(std::string_view path) {
  if (path.find('(') == std::string_view::npos) return {std::string(path)};
  std::string full, bare;
  int depth = 0;
  // A slash after a slash is dropped, as the router normalises a path:
  // "(projects/:id)/search" without its optional part is "/search".
  auto append = [](std::string& to, char c) {
    if (c != '/' || to.empty() || to.back() != '/') to += c;
  };
  for (char c : path) {
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else {
      append(full, c);
      if (depth == 0) append(bare, c);
    }
  }
  if (bare != full) return {bare, full};
  return {full};
}

void routeDslWalk::walkBody(TSNode body) {
  routeDslFrame f;
  f.base = scope.size();
  f.children = routesDslStatements(body, false);
  pending_.push_back(std::move(f));
}

void routeDslWalk::replayConcerns(StringList names) {
  routeDslFrame f;
  f.base = scope.size();
  f.replay = true;
  f.names = std::move(names);
  pending_.push_back(std::move(f));
}

void routeDslWalk::run(TSNode root, RouteScopeStack initial) {
  scope = std::move(initial);
  frames_.clear();
  pending_.clear();
  routeDslFrame top;
  top.base = scope.size();
  top.children = routesDslStatements(root, false);
  frames_.push_back(std::move(top));
  while (!frames_.empty()) {
    routeDslFrame& f = frames_.back();
    if (scope.size() > f.base) scope.resize(f.base);
    if (f.replay) {
      // A replay walks each known concern's body in turn with the scope of
      // the replaying call; the depth stays raised until the last one ends,
      // so a concern that replays concerns nests at most two deep.
      if (!f.started) {
        if (f.names.empty() || w.replayDepth > 1) {
          frames_.pop_back();
          continue;
        }
        f.started = true;
        ++w.replayDepth;
      }
      TSNode body{};
      bool known = false;
      while (!known && f.next < f.names.size()) {
        auto it = w.concerns.find(f.names[f.next++]);
        if (it == w.concerns.end()) continue;
        body = it->second;
        known = true;
      }
      if (!known) {
        --w.replayDepth;
        frames_.pop_back();
        continue;
      }
      routeDslFrame walkFrame;
      walkFrame.base = f.base;
      walkFrame.children = routesDslStatements(body, false);
      frames_.push_back(std::move(walkFrame));
      continue;
    }
    if (f.next >= f.children.size()) {
      frames_.pop_back();
      continue;
    }
    TSNode child = f.children[f.next++];
    visit(f, child);
  }
}

void routeDslWalk::visit(routeDslFrame& frame, TSNode child) {
  if (routesDslCallKind().Has(child)) {
    handleCall(child);
    // The first task a call scheduled runs first.
    for (size_t i = pending_.size(); i-- > 0;) frames_.push_back(std::move(pending_[i]));
    pending_.clear();
    return;
  }
  routeDslFrame flow;
  flow.base = frame.base;
  flow.children = routesDslStatements(child, true);
  frames_.push_back(std::move(flow));
}

void routeDslWalk::handleCall(TSNode call) {
  const std::string_view src = w.src;
  const std::string_view method = nodeText(rubyField(call, "method"), src);
  const TSNode args = rubyField(call, "arguments");
  const bool hasBlock = !ts_node_is_null(rubyField(call, "block"));
  const TSNode body = blockBody(call);
  const int line = routesDslLine(call);

  if (method == "get" || method == "post" || method == "put" || method == "patch" || method == "delete") {
    auto [pathOpt, hasPath] = pairTextPresent(args, src, "path");
    bool partial = false;
    std::string path = hasPath ? std::move(pathOpt) : firstPositionalPath(args, src, &partial);
    if (partial) ++w.unresolved[std::string(method)];
    if (path.empty()) return;
    path = routesDslLeadingSlash(std::move(path));
    const std::string on = pairSymbol(args, src, "on");
    std::string base;
    if (on == "member") {
      base = collectionPrefix(scope) + routesDslMemberSegment(scope);
    } else if (on == "collection") {
      base = collectionPrefix(scope);
    } else {
      base = buildPrefix(scope);
    }
    // get :show, on: :member names the standard action itself, so its path
    // is the member's own path.
    const bool methodScope = on == "member" || on == "collection" || (!scope.empty() && scope.back().resourceMethodScope);
    if (methodScope && !hasPath && firstPositionalIsSymbol(args)) {
      const std::string_view action = std::string_view(path).substr(1);
      for (std::string_view word : {"index", "create", "new", "show", "update", "destroy"}) {
        if (action == word) {
          path.clear();
          break;
        }
      }
    }
    std::string handler = pairStringPresent(args, src, "to").first;
    if (handler.empty()) handler = hashRocketHandler(args, src);
    if (handler.empty() && !routeEndpointGiven(args, src) && !routesDslScopeEndpoint(scope)) {
      auto [text, interpolated] = firstPositionalStringParts(args, src);
      if (!interpolated) handler = matchShorthand(text);
    }
    if (!handler.empty()) {
      handler = routesDslScopedHandler(std::move(handler), scope);
    } else {
      handler = routesDslControllerHandler(args, src, scope);
    }
    facts::Props props = routesDslProps(routesDslUpper(method));
    if (!handler.empty()) props.mut().set("handler", facts::Value(handler));
    for (const std::string& t : expandOptionalSegments(path)) emit(w, base + t, line, props);
    return;
  }

  if (method == "match") {
    bool partial = false;
    std::string path = firstPositionalPath(args, src, &partial);
    if (partial) ++w.unresolved["match"];
    if (path.empty()) return;
    path = routesDslLeadingSlash(std::move(path));
    // The handler of a match's to option stays as written: no module is put
    // in front. Without one, its controller and action name it as a verb's.
    std::string handler = pairStringPresent(args, src, "to").first;
    if (handler.empty()) handler = hashRocketHandler(args, src);
    if (handler.empty() && ts_node_is_null(findPairValue(args, src, "to"))) {
      if (ts_node_is_null(findPairValue(args, src, "action")) && !routesDslScopeEndpoint(scope)) {
        auto [text, interpolated] = firstPositionalStringParts(args, src);
        if (!interpolated) handler = matchShorthand(text);
      }
      if (handler.empty()) handler = routesDslControllerHandler(args, src, scope);
    }
    const std::string prefix = buildPrefix(scope);
    const StringList paths = expandOptionalSegments(path);
    for (const std::string& via : symbolValues(findPairValue(args, src, "via"), src)) {
      const std::string verb = routesDslUpper(via);
      if (verb.empty() || verb == "ALL") continue;
      facts::Props props = routesDslProps(verb);
      if (!handler.empty()) props.mut().set("handler", facts::Value(handler));
      for (const std::string& t : paths) emit(w, prefix + t, line, props);
    }
    return;
  }

  if (method == "root") {
    std::string handler = pairStringPresent(args, src, "to").first;
    if (handler.empty()) handler = firstStringArg(args, src);
    facts::Props props = routesDslProps("GET");
    handler = routesDslScopedHandler(std::move(handler), scope);
    if (!handler.empty()) props.mut().set("handler", facts::Value(handler));
    emit(w, buildPrefix(scope) + "/", line, props);
    return;
  }

  if (method == "draw") {
    if (hasBlock) {
      walkBody(body);
      return;
    }
    const std::string name = routesDslFirstSymbol(args, src);
    if (name.empty()) return;
    const std::string prefix = buildPrefix(scope);
    w.draws[name] = prefix;
    emitDraw(w, prefix, name, line);
    return;
  }

  if (method == "mount") {
    auto [constant, path] = parseMount(args, src);
    if (constant.empty()) {
      ++w.unresolved["mount"];
      return;
    }
    std::string mountPrefix = buildPrefix(scope) + routesDslLeadingSlash(std::move(path));
    if (mountPrefix.ends_with('/')) mountPrefix.pop_back();
    w.mounts.push_back(routeMount{constant, mountPrefix});
    emitMount(w, mountPrefix, constant, line);
    return;
  }

  if (method == "scope") {
    routeScope e;
    std::string path = firstPositionalStringParts(args, src).first;
    if (path.empty()) path = pairTextPresent(args, src, "path").first;
    if (path.empty()) path = routesDslFirstSymbol(args, src);
    if (!path.empty()) e.pathPrefix = routesDslLeadingSlash(std::move(path));
    e.module = pairTextPresent(args, src, "module").first;
    const controllerOptionResult opt = controllerOption(args, src);
    if (opt.present) {
      e.controller = opt.name;
      e.controllerAbsolute = opt.absolute;
      e.controllerUnknown = opt.name.empty();
    }
    e.action = routesDslActionOption(args, src);
    if (!hasBlock) return;
    scope.push_back(std::move(e));
    walkBody(body);
    return;
  }

  if (method == "namespace") {
    std::string name = routesDslFirstSymbol(args, src);
    if (name.empty()) name = firstStringArg(args, src);
    if (name.empty() || !hasBlock) return;
    routeScope e;
    auto [path, hasPath] = pairTextPresent(args, src, "path");
    if (hasPath) {
      if (!path.empty()) path = routesDslLeadingSlash(std::move(path));
      e.pathPrefix = std::move(path);
    } else {
      e.pathPrefix = "/" + name;
    }
    // module: sends the handlers elsewhere (namespace :profile, module:
    // :profiles is Profiles::…); the path stays the namespace's.
    auto [module, hasModule] = pairTextPresent(args, src, "module");
    e.module = hasModule ? std::move(module) : std::move(name);
    scope.push_back(std::move(e));
    walkBody(body);
    return;
  }

  if (method == "controller") {
    std::string name = routesDslFirstSymbol(args, src);
    if (name.empty()) name = firstStringArg(args, src);
    if (name.empty() || !hasBlock) return;
    routeScope e;
    e.controllerAbsolute = name.front() == '/';
    e.controller = e.controllerAbsolute ? name.substr(1) : name;
    scope.push_back(std::move(e));
    walkBody(body);
    return;
  }

  if (method == "shallow" && hasBlock) {
    routeScope e;
    e.shallow = true;
    e.transparent = true;
    scope.push_back(std::move(e));
    walkBody(body);
    return;
  }

  if (method == "member" || method == "collection") {
    if (!hasBlock) return;
    routeScope e;
    if (method == "member") e.pathPrefix = routesDslMemberSegment(scope);
    e.dropParentMember = true;
    e.resourceMethodScope = true;
    scope.push_back(std::move(e));
    walkBody(body);
    return;
  }

  if (method == "concern") {
    const std::string name = routesDslFirstSymbol(args, src);
    if (!name.empty() && hasBlock) w.concerns[name] = body;
    return;
  }

  if (method == "concerns") {
    replayConcerns(symbolArgs(args, src));
    return;
  }

  if (method == "resources" || method == "resource" || method == "jsonapi_resources" ||
      method == "jsonapi_resource") {
    handleResourceCall(*this, call, method);
    return;
  }

  if (!routesDslPassThrough(method) && !routesDslFirstSymbol(args, src).empty()) ++w.unresolved[std::string(method)];
  if (hasBlock) walkBody(body);
}

routeFileResult parseRouteFile(std::string_view src, std::string_view file, std::string_view prefix,
                               const routeFormat& format, jsonapiResolver* resolver,
                               const railsnames::Acronyms* acronyms) {
  std::unique_ptr<TSParser, routesDslParserDeleter> parser(ts_parser_new());
  if (!ts_parser_set_language(parser.get(), rubyLanguage())) return {};
  std::unique_ptr<TSTree, routesDslTreeDeleter> tree(
      ts_parser_parse_string(parser.get(), nullptr, src.data(), static_cast<uint32_t>(src.size())));
  if (!tree) return {};

  routeWalker w;
  w.src = src;
  w.file = std::string(file);
  const size_t slash = file.rfind('/');
  w.dir = slash == std::string_view::npos ? std::string() : std::string(file.substr(0, slash));
  w.format = format;
  w.resolver = resolver;
  w.acronyms = acronyms;

  RouteScopeStack initial;
  if (!prefix.empty()) {
    routeScope e;
    e.pathPrefix = std::string(prefix);
    initial.push_back(std::move(e));
  }
  routeDslWalk walk(w);
  walk.run(ts_tree_root_node(tree.get()), std::move(initial));

  routeFileResult out;
  out.facts = std::move(w.facts);
  out.draws = std::move(w.draws);
  out.mounts = std::move(w.mounts);
  out.unresolved = std::move(w.unresolved);
  return out;
}

}  // namespace tarvo::rubyextractor
