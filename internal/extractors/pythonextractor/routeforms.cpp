// Server routes of Flask, FastAPI and Starlette code: decorator and add_*route
// call forms, path templates and router group keys.
#include <re2/re2.h>
#include <tree_sitter/api.h>

#include <string>
#include <utility>
#include <vector>

#include "internal/extractors/pythonextractor/routes.h"
#include "internal/extractors/pythonextractor/walker.h"
#include "internal/extractors/tsutil/arguments.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::pythonextractor {
namespace {

// Reads the path argument of a route decorator or add_*route call into a template of literal and
// reference pieces, then emits one route fact per HTTP method. pathTemplate does the reading;
// emitComputedDecoratorRoute and emitCallRoute choose the methods and framework, and both finish
// in emitRouteAt. That method appends to the walker's facts and records template and router group
// entries that point back at them by index. A path with a reference in it stays pending, because
// the constant's value is not known at this point. The reference and group helpers consult the
// walker's imports, class stack and local names, so those must be current when a route is emitted.
struct rfKindSets {
  tsutil::KindSet string, stringStart, stringContent, escapeInterp, interpolation, formatSpec, typeConv, identifier,
      attribute, binaryOp, concatenated, parenthesized, keywordArg, splat, call, funcDef, classDef, decorated,
      decorator;
};

const rfKindSets& rfKinds() {
  // Built on first use and then kept, so the kind names are looked up in the table only once.
  static const rfKindSets k = [] {
    const tsutil::KindTable& t = pyKinds();
    rfKindSets s;
    s.string = t.Set({"string"});
    s.stringStart = t.Set({"string_start"});
    s.stringContent = t.Set({"string_content"});
    s.escapeInterp = t.Set({"escape_interpolation"});
    s.interpolation = t.Set({"interpolation"});
    s.formatSpec = t.Set({"format_specifier"});
    s.typeConv = t.Set({"type_conversion"});
    s.identifier = t.Set({"identifier"});
    s.attribute = t.Set({"attribute"});
    s.binaryOp = t.Set({"binary_operator"});
    s.concatenated = t.Set({"concatenated_string"});
    s.parenthesized = t.Set({"parenthesized_expression"});
    s.keywordArg = t.Set({"keyword_argument"});
    s.splat = t.Set({"list_splat", "dictionary_splat"});
    s.call = t.Set({"call"});
    s.funcDef = t.Set({"function_definition"});
    s.classDef = t.Set({"class_definition"});
    s.decorated = t.Set({"decorated_definition"});
    s.decorator = t.Set({"decorator"});
    return s;
  }();
  return k;
}

const RE2& rfRouteDecoratorHeadRe() {
  // A receiver before the verb is required: "@app.get(" matches, a bare "@get(" does not.
  static const RE2 re(
      R"(^\s*@[\w.]+\.(?:route|api_route|websocket|websocket_route|get|post|put|delete|patch|head|options)\s*\()");
  return re;
}

const RE2& rfExposeDecoratorRe() {
  // Here the receiver is optional, but a quoted literal must open the argument list, so
  // "@expose(PATH)" does not match.
  static const RE2 re(R"re(^\s*@(?:[\w.]+\.)?expose\s*\(\s*["']([^"']*)["'])re");
  return re;
}

bool rfMatches(const RE2& re, std::string_view text) {
  // PartialMatch may start anywhere in the text; it is the leading ^ of both patterns that ties
  // them to the decorator's start.
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

// "{{" and "}}" of an f-string's literal text stand for one brace.
std::string rfUnescapeBraces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    // Skips the second brace of a pair, so "{{id}}" becomes "{id}" and "{{{" becomes "{{". A lone
    // brace is kept.
    if ((text[i] == '{' || text[i] == '}') && i + 1 < text.size() && text[i + 1] == text[i]) ++i;
  }
  return out;
}

// One item of the template stack: a node still to expand, or a literal
// already taken from a string.
struct rfItem {
  TSNode node{};
  bool isLit = false;
  std::string lit;
};

bool rfHasNamedChildOfKind(TSNode node, const tsutil::KindSet& kinds) {
  for (TSNode c : tsutil::NamedChildren(node)) {
    if (kinds.Has(c)) return true;
  }
  return false;
}

}  // namespace

const std::map<std::string, bool, std::less<>>& pyRouteCallForms() {
  static const std::map<std::string, bool, std::less<>> forms{
      {"add_api_route", false},
      {"add_api_websocket_route", true},
      {"add_route", false},
      {"add_websocket_route", true},
  };
  return forms;
}

// The pieces come off a stack in source order: a node's parts are pushed in
// reverse, so that a path of thousands of + terms needs no deep recursion.
std::pair<pyPathTemplate, bool> pathTemplate(TSNode node, std::string_view src, const pyRefKeyFn& refKey) {
  const rfKindSets& k = rfKinds();
  pyPathTemplate out;
  std::vector<rfItem> stack;
  stack.push_back(rfItem{node, false, {}});
  std::vector<rfItem> kids;
  while (!stack.empty()) {
    rfItem item = std::move(stack.back());
    stack.pop_back();
    if (item.isLit) {
      out.push_back(pyPathPart{std::move(item.lit), {}});
      continue;
    }
    TSNode cur = item.node;
    // Covers a call without a path argument: callPathArg then returns a null node, and the
    // template fails instead of coming out empty.
    if (ts_node_is_null(cur)) return {{}, false};
    kids.clear();
    if (k.string.Has(cur)) {
      bool fstring = false;
      const std::vector<TSNode> parts = tsutil::NamedChildren(cur);
      for (TSNode c : parts) {
        if (k.stringStart.Has(c)) {
          std::string_view start = pyText(c, src);
          // The prefix is part of the string_start text, so f', F" and rf' are all recognised by
          // the letter alone.
          fstring = start.find_first_of("fF") != std::string_view::npos;
          break;
        }
      }
      for (TSNode c : parts) {
        std::string_view kind = pyKind(c);
        if (kind == "string_start" || kind == "string_end") continue;
        if (k.stringContent.Has(c) || k.escapeInterp.Has(c)) {
          std::string_view t = pyText(c, src);
          // Only f-strings double their braces; in a plain string "{{b}}" is literal text and
          // stays as it is. Escape sequences are kept as written in the source, not decoded.
          kids.push_back(rfItem{{}, true, fstring ? rfUnescapeBraces(t) : std::string(t)});
        } else if (k.interpolation.Has(c)) {
          TSNode expr = pyField(c, "expression");
          // A conversion such as !r or a format such as :>10 changes the inserted text, so the
          // constant's own value would give the wrong path.
          if (ts_node_is_null(expr) || rfHasNamedChildOfKind(c, k.formatSpec) || rfHasNamedChildOfKind(c, k.typeConv))
            return {{}, false};
          kids.push_back(rfItem{expr, false, {}});
        } else {
          return {{}, false};
        }
      }
    } else if (k.identifier.Has(cur) || k.attribute.Has(cur)) {
      std::string key = refKey(pyText(cur, src));
      // One reference without a key fails the whole template, so a caller does not get a path with
      // a piece left out.
      if (key.empty()) return {{}, false};
      out.push_back(pyPathPart{{}, std::move(key)});
      continue;
    } else if (k.binaryOp.Has(cur)) {
      // Other operators, such as - or %, do not join their operands end to end.
      if (pyText(pyField(cur, "operator"), src) != "+") return {{}, false};
      TSNode left = pyField(cur, "left");
      TSNode right = pyField(cur, "right");
      if (ts_node_is_null(left) || ts_node_is_null(right)) return {{}, false};
      kids.push_back(rfItem{left, false, {}});
      kids.push_back(rfItem{right, false, {}});
    } else if (k.concatenated.Has(cur)) {
      for (TSNode c : tsutil::NamedChildren(cur)) kids.push_back(rfItem{c, false, {}});
    } else if (k.parenthesized.Has(cur)) {
      if (ts_node_named_child_count(cur) == 0) return {{}, false};
      kids.push_back(rfItem{ts_node_named_child(cur, 0), false, {}});
    } else {
      return {{}, false};
    }
    // For PREFIX + '/x' the right side is pushed first and PREFIX last, so PREFIX is popped next.
    // The test on i-- ends the loop at zero without wrapping the unsigned index below it.
    for (size_t i = kids.size(); i-- > 0;) stack.push_back(std::move(kids[i]));
  }
  // The literal '' arrives here with no pieces and true, which is how callers tell an empty path
  // from an unreadable one.
  return {std::move(out), true};
}

// The first segment alone decides the key. With settings imported as app.core.config.settings,
// settings.API_V1 becomes app.core.config.settings.API_V1; a head that is not imported is taken as
// a name of this module, so PREFIX in app/main becomes app/main.PREFIX. An empty result means
// there is no key.
std::string constRefKey(std::string_view ref, std::string_view modPath, const StringMap& imports) {
  size_t dot = ref.find('.');
  std::string_view head = ref.substr(0, dot);
  std::string_view tail = dot == std::string_view::npos ? std::string_view{} : ref.substr(dot);
  // What an instance or class attribute refers to depends on the class, which the reference text
  // does not tell.
  if (head == "self" || head == "cls") return {};
  auto it = imports.find(head);
  if (it != imports.end()) {
    // The head is known to be imported but has no target, so falling through would wrongly credit
    // the name to this module.
    if (it->second.empty()) return {};
    return it->second + std::string(tail);
  }
  std::string key(modPath);
  key += '.';
  key += ref;
  return key;
}

TSNode callPathArg(TSNode call, std::string_view src) {
  const rfKindSets& k = rfKinds();
  for (TSNode c : tsutil::Arguments(pyField(call, "arguments"))) {
    // The first argument that is not a keyword wins, even a splat such as *args; pathTemplate then
    // rejects that kind.
    if (!k.keywordArg.Has(c)) return c;
    if (pyText(pyField(c, "name"), src) == "path") return pyField(c, "value");
  }
  return TSNode{};
}

std::vector<TSNode> positionalArgs(TSNode call) {
  const rfKindSets& k = rfKinds();
  std::vector<TSNode> out;
  for (TSNode c : tsutil::Arguments(pyField(call, "arguments"))) {
    // A splat fills an unknown number of positions, so whatever follows it has no fixed index.
    if (k.splat.Has(c)) break;
    if (k.keywordArg.Has(c)) continue;
    out.push_back(c);
  }
  return out;
}

// Returns the value node, or a null node when the keyword is absent; callers use the null to apply
// their default.
TSNode keywordArg(TSNode call, std::string_view src, std::string_view name) {
  const rfKindSets& k = rfKinds();
  TSNode args = pyField(call, "arguments");
  if (ts_node_is_null(args)) return TSNode{};
  for (TSNode c : tsutil::NamedChildren(args)) {
    if (k.keywordArg.Has(c) && pyText(pyField(c, "name"), src) == name) return pyField(c, "value");
  }
  return TSNode{};
}

// Maps a decorator's attribute name to its methods and framework. An unknown name leaves methods
// empty, which the caller reads as not being a route.
pyDecoratorVerbs pyWalker::decoratorVerbs(std::string_view attr, std::string_view callText) const {
  std::string a(attr);
  for (char& ch : a) {
    // Lower-casing first lets app.GET and app.get take the same branch.
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  pyDecoratorVerbs v;
  if (a == "get" || a == "post" || a == "put" || a == "delete" || a == "patch" || a == "head" || a == "options") {
    std::string up = a;
    for (char& ch : up) ch = static_cast<char>(ch - 'a' + 'A');
    v.methods.push_back(std::move(up));
    v.framework = frameworkByProject();
  } else if (a == "route") {
    v.methods = routeMethods(callText);
    // Fixed whatever the project flags say, unlike the verb and api_route forms.
    v.framework = "flask";
  } else if (a == "api_route") {
    v.methods = routeMethods(callText);
    v.framework = frameworkByProject();
  } else if (a == "websocket" || a == "websocket_route") {
    // A WebSocket connection opens with an HTTP GET; the flag set below tells it from an ordinary
    // GET route.
    v.methods.emplace_back("GET");
    v.framework = frameworkByProject();
    v.websocket = true;
  }
  return v;
}

// Gives flask only when Flask is the sole one of the two; both flags or neither give fastapi.
std::string_view pyWalker::frameworkByProject() const { return hasFlask && !hasFastAPI ? "flask" : "fastapi"; }

void pyWalker::emitRouteAt(const pyPathTemplate& path, const StringList& methods, std::string_view framework,
                           bool websocket, std::string_view routerExpr, int line, std::vector<int>& routeIdx) {
  std::string text;
  bool pending = false;
  for (const pyPathPart& p : path) {
    if (!p.ref.empty()) {
      pending = true;
      break;
    }
    text += p.lit;
  }
  if (pending) {
    // Drops literals gathered before the reference, so a pending route does not show half a path
    // as its name.
    text.clear();
  } else if (text.empty()) {
    text = "/";
  }
  // Remembers where this call's facts begin, so the loops below touch the new ones only.
  size_t first = facts.size();
  pathPending = pending;
  for (const std::string& m : methods) {
    facts::Fact route;
    route.kind = "route";
    route.name = text;
    route.file = relFile;
    route.line = line;
    base::ValueMap rp;
    rp.set("role", "server");
    rp.set("method", m);
    rp.set("path", text);
    rp.set("framework", std::string(framework));
    rp.set("language", "python");
    route.props = facts::Props(std::move(rp));
    facts.push_back(std::move(route));
    routeIdx.push_back(static_cast<int>(facts.size()) - 1);
  }
  pathPending = false;
  for (size_t i = first; i < facts.size(); ++i) {
    if (websocket) facts[i].SetProp("protocol", "websocket");
    if (pending) {
      facts[i].SetProp("path_pending", true);
      paths.push_back(pyPathRef{static_cast<int>(i), path});
    }
  }
  // An empty key means the router cannot be named from here; the facts stay, but get no group
  // entry.
  std::string group = routerGroupKey(routerExpr);
  if (!group.empty()) {
    const auto imported = imports.find(routerExpr);
    for (size_t i = first; i < facts.size(); ++i) {
      routes.push_back(pyRouteRef{static_cast<int>(i), group, imported == imports.end() ? "" : imported->second,
                                  std::string(routerExpr)});
    }
  }
}

// Returns true only if at least one route was emitted; every early exit leaves facts and routeIdx
// untouched.
bool pyWalker::emitComputedDecoratorRoute(TSNode decorator, std::vector<int>& routeIdx) {
  TSNode call = firstChildOfKind(decorator, "call");
  if (ts_node_is_null(call)) return false;
  TSNode fn = pyField(call, "function");
  if (!rfKinds().attribute.Has(fn)) return false;
  TSNode object = pyField(fn, "object");
  TSNode attr = pyField(fn, "attribute");
  if (ts_node_is_null(object) || ts_node_is_null(attr)) return false;
  auto [tmpl, ok] = pathTemplate(callPathArg(call, src), src, [this](std::string_view r) { return walkerRefKey(r); });
  if (!ok) return false;
  pyDecoratorVerbs verbs = decoratorVerbs(text(attr), text(call));
  if (verbs.methods.empty()) return false;
  emitRouteAt(tmpl, verbs.methods, verbs.framework, verbs.websocket, text(object), pyLine(decorator), routeIdx);
  return true;
}

void pyWalker::emitCallRoute(TSNode call) {
  TSNode fn = pyField(call, "function");
  if (!rfKinds().attribute.Has(fn)) return;
  TSNode object = pyField(fn, "object");
  TSNode attr = pyField(fn, "attribute");
  if (ts_node_is_null(object) || ts_node_is_null(attr)) return;
  std::string_view form = text(attr);
  auto it = pyRouteCallForms().find(form);
  if (it == pyRouteCallForms().end()) return;
  bool websocket = it->second;
  pyPos pos = ts_node_start_byte(call);
  // The same call can be reached more than once, and its start byte serves as the key for skipping
  // the repeat.
  if (emittedRoutes.contains(pos)) return;
  auto [tmpl, ok] = pathTemplate(callPathArg(call, src), src, [this](std::string_view r) { return walkerRefKey(r); });
  if (!ok) return;
  if (form == "add_route" || form == "add_websocket_route") {
    // These two forms need a path that opens with a literal slash. In app.add_route('GET', '/h',
    // health) the first argument is a method, so nothing is emitted; a leading constant is turned
    // down too.
    if (tmpl.empty() || !tmpl.front().ref.empty() || !tmpl.front().lit.starts_with("/")) return;
  }
  StringList methods;
  if (websocket) {
    methods.emplace_back("GET");
  } else {
    // The same reading as the decorators' methods keyword, so "post" and
    // HTTPMethod.POST count here too.
    TSNode m = keywordArg(call, src, "methods");
    methods = ts_node_is_null(m) ? StringList{"GET"} : routeMethods("methods=" + std::string(text(m)));
  }
  std::vector<int> idx;
  emitRouteAt(tmpl, methods, frameworkByProject(), websocket, text(object), pyLine(call), idx);
  emittedRoutes.insert(pos);
  std::string handler = callRouteHandler(call);
  // The routes are already emitted by now, so a call without a nameable handler still yields them.
  if (handler.empty()) return;
  for (int i : idx) {
    facts[static_cast<size_t>(i)].SetProp("handler", handler);
    routeHandlers.push_back(pyRouteHandler{i, handler});
  }
}

std::string pyWalker::callRouteHandler(TSNode call) const {
  std::vector<TSNode> pos = positionalArgs(call);
  // The handler is the second positional argument, or endpoint= when fewer than two are
  // positional.
  TSNode h = pos.size() >= 2 ? pos[1] : keywordArg(call, src, "endpoint");
  if (ts_node_is_null(h)) return {};
  const rfKindSets& k = rfKinds();
  if (k.attribute.Has(h)) {
    std::string_view t = text(h);
    // Of the attribute forms only self.method inside a class can be named, by adding the class
    // stack to the module path. views.health and self.a.b yield no handler.
    if (!t.starts_with("self.") || classStack.empty()) return {};
    std::string_view rest = t.substr(5);
    if (rest.empty() || rest.find('.') != std::string_view::npos) return {};
    std::string out = modPath;
    for (const std::string& c : classStack) out += "." + c;
    out += ".";
    out += rest;
    return out;
  }
  if (k.identifier.Has(h)) {
    std::string r = resolveCall(text(h));
    if (!r.empty()) return r;
    // An unresolved name is credited to this module, so health in app/m becomes app/m.health even
    // without a definition there.
    return modPath + "." + std::string(text(h));
  }
  return {};
}

void pyWalker::walkGuardedRoutes(TSNode node) {
  if (ts_node_is_null(node)) return;
  const rfKindSets& k = rfKinds();
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    TSNode cur = stack.back();
    stack.pop_back();
    // Keeps the walk out of function and class bodies; only definitions lying directly in guarding
    // blocks such as if or try are wanted.
    if (k.funcDef.Has(cur) || k.classDef.Has(cur)) continue;
    if (k.decorated.Has(cur)) {
      for (TSNode d : tsutil::NamedChildren(cur)) {
        if (!k.decorator.Has(d)) continue;
        std::string_view t = text(d);
        if (rfMatches(rfRouteDecoratorHeadRe(), t) || rfMatches(rfExposeDecoratorRe(), t)) {
          handleDecoratedDefinition(cur);
          // The handler receives the whole decorated definition, so one matching decorator is
          // enough and a second must not trigger it again.
          break;
        }
      }
      continue;
    }
    tsutil::PushNamedChildren(stack, cur);
  }
}

std::string pyWalker::routerGroupKey(std::string_view routerExpr) const {
  if (routerExpr.starts_with("self.") && !classStack.empty()) {
    std::string_view rest = routerExpr.substr(5);
    if (!rest.empty() && rest.find('.') == std::string_view::npos) {
      std::string out = modPath;
      for (const std::string& c : classStack) out += "." + c;
      out += ".";
      out += rest;
      return out;
    }
  }
  // Any dotted expression left at this point, such as api.router or self.a.b, gets no key.
  if (routerExpr.empty() || routerExpr.find('.') != std::string_view::npos) return {};
  // A router local to a function is keyed by that function, not by its variable: r inside make
  // gives app/m.make.
  if (!outerFuncSymbol.empty() && localBound && localBound->contains(routerExpr)) return outerFuncSymbol;
  return modPath + "." + std::string(routerExpr);
}

std::string pyWalker::walkerRefKey(std::string_view ref) const {
  std::string_view head = ref.substr(0, ref.find('.'));
  // A parameter or local variable hides a module constant of the same name, so its value cannot be
  // looked up by key.
  if (localBound && localBound->contains(head)) return {};
  return constRefKey(ref, modPath, imports);
}

}  // namespace tarvo::pythonextractor
