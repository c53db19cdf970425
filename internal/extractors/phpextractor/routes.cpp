// Laravel route files: Route:: call chains, groups and their scopes, and
// the route facts they give.
#include "internal/extractors/phpextractor/routes.h"

#include <algorithm>
#include <utility>

#include "internal/base/utf8.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::phpextractor {

namespace {

// Reads a parsed PHP file for Laravel routes without recursion: walk pops nodes from work_, and a
// call chain that starts at Route goes to handleChain, which treats it as a group or as routes. A
// group copies the current scope stack, adds its own scope and either queues its closure body
// under that copy or records a mount for the file it names. Routes end in emitRoute, which joins
// prefixes and path and appends a fact. Imports are gathered by the constructor before a walk
// needs them. extractLaravelRoutes walks once per scope stack on one walker, so facts and the
// unreadable count add up.
std::string_view trimBackslashes(std::string_view s) {
  s = phpWithoutLeadingBackslashes(s);
  while (s.ends_with('\\')) s.remove_suffix(1);
  return s;
}

}  // namespace

// Gathers use clauses from the whole tree first, so resolveClass sees an import wherever it
// stands. If an alias occurs twice, the later clause wins.
laravelRouteWalker::laravelRouteWalker(std::string_view source, std::string_view rel, TSNode root, bool onlyMounts)
    : src(source), file(rel), dir(onlyMounts ? std::string() : phpDir(rel)), mountsOnly(onlyMounts) {
  const phpKindSets& k = phpK();
  tsutil::Preorder(root, [&](TSNode n) {
    if (!k.namespace_use_declaration.Has(n)) return tsutil::Visit::kDescend;
    for (phpUseClause& c : phpUseClauses(n, src)) uses.insert_or_assign(std::move(c.alias), std::move(c.target));
    return tsutil::Visit::kSkipChildren;
  });
}

// Only the first segment is looked up: with use App\Models, Models\User becomes App\Models\User. A
// leading backslash marks a full name and bypasses the imports. A name without a matching import
// is returned as written.
std::string laravelRouteWalker::resolveClass(std::string_view name) const {
  name = phpTrim(name);
  if (name.starts_with('\\')) return std::string(phpWithoutLeadingBackslashes(name));
  const size_t slash = name.find('\\');
  const std::string_view first = name.substr(0, slash);
  const std::string_view rest = slash == std::string_view::npos ? std::string_view() : name.substr(slash);
  if (const auto it = uses.find(first); it != uses.end()) return it->second + std::string(rest);
  return std::string(name);
}

void laravelRouteWalker::pushChildren(TSNode node, const phpScopeStack* stack) {
  const size_t mark = work_.size();
  TSTreeCursor& cur = tsutil::ThreadCursorAt(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      const TSNode c = ts_tree_cursor_current_node(&cur);
      // Leaves hold nothing the walk looks for.
      if (ts_node_child_count(c) > 0) work_.push_back(pending{c, stack});
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  // work_ is popped from the back, so the new entries are reversed to make the first child come
  // out first. mark keeps entries queued earlier out of the reversal.
  std::reverse(work_.begin() + static_cast<std::ptrdiff_t>(mark), work_.end());
}

// Queued items point at a scope stack instead of copying it, so stack must outlive the call. Even
// a temporary does, because the loop drains work_ before returning.
void laravelRouteWalker::walk(TSNode root, const phpScopeStack& stack) {
  if (ts_node_is_null(root)) return;
  const phpKindSets& k = phpK();
  work_.push_back(pending{root, &stack});
  routeChain links;
  while (!work_.empty()) {
    const pending item = work_.back();
    work_.pop_back();
    const TSNode node = item.node;
    if (k.member_call_expression.Has(node) || k.scoped_call_expression.Has(node)) {
      // The outermost call is met first, so a chain is handled once as a whole. The continue keeps
      // the walk out of its arguments: a Route::get inside a route's closure is not emitted, and a
      // group's body is queued by handleChain instead.
      if (linearizeRouteChain(node, src, links)) {
        handleChain(links, *item.stack);
        continue;
      }
      // This call's chain does not start at Route, so it fails the test above and is caught here.
      // Its children are still pushed afterwards.
      if (k.member_call_expression.Has(node) && text(phpField(node, phpF().name)) == "withRouting") {
        handleWithRouting(node, *item.stack);
      }
    } else if (k.include_expression.Has(node) || k.require_expression.Has(node) ||
               k.include_once_expression.Has(node) || k.require_once_expression.Has(node)) {
      const TSNode target = phpFirstNamed(node);
      if (!ts_node_is_null(target)) addMount(routeFilePath(target), *item.stack);
    }
    pushChildren(node, item.stack);
  }
}

// Goes from the outermost call inwards and then reverses, so Route::get(...)->name(...) yields
// get, then name. The scope text must be exactly Route; \Route gives false. On false, links may
// hold a partial chain and must not be used.
bool linearizeRouteChain(TSNode node, std::string_view src, routeChain& links) {
  const phpKindSets& k = phpK();
  const phpFieldIds& F = phpF();
  links.clear();
  for (TSNode n = node; !ts_node_is_null(n);) {
    const bool scoped = k.scoped_call_expression.Has(n);
    if (!scoped && !k.member_call_expression.Has(n) && !k.nullsafe_member_call_expression.Has(n)) return false;
    links.push_back(chainCall{phpText(phpField(n, F.name), src), phpField(n, F.arguments), n});
    if (scoped) {
      if (phpText(phpField(n, F.scope), src) != "Route") return false;
      std::reverse(links.begin(), links.end());
      return true;
    }
    n = phpField(n, F.object);
  }
  return false;
}

void laravelRouteWalker::handleChain(const routeChain& links, const phpScopeStack& stack) {
  std::string routeName, prefix, namespace_, controller;
  const chainCall* group = nullptr;
  // Modifiers get a pass of their own because name can follow the verb, as in
  // Route::get(...)->name('u'). One that occurs twice keeps its last value.
  for (const chainCall& l : links) {
    if (l.method == "name") {
      routeName = positionalString(l.args, 0, src);
    } else if (l.method == "group") {
      group = &l;
    } else if (l.method == "prefix") {
      prefix = positionalString(l.args, 0, src);
    } else if (l.method == "namespace") {
      namespace_ = positionalString(l.args, 0, src);
    } else if (l.method == "controller") {
      controller = classArg(positionalArg(l.args, 0));
    }
  }
  if (group == nullptr) {
    for (const chainCall& l : links) {
      if (const std::string_view verb = phpHTTPVerb(l.method); !verb.empty() || l.method == "any") {
        const TSNode action = positionalArg(l.args, 1);
        // A name call on the chain wins; otherwise the as entry of an array action is used, so
        // ['as' => 'home', 'uses' => ...] names the route home.
        const std::string name = [&] {
          if (!routeName.empty() || ts_node_is_null(action)) return routeName;
          if (phpK().array_creation_expression.Has(action)) {
            const HashMap kv = arrayKeyValues(action, src);
            const auto it = kv.find("as");
            return it == kv.end() ? std::string() : it->second;
          }
          return routeName;
        }();
        // No value means the path is not a literal. An empty literal is a path, and gives the
        // group's prefix itself.
        const std::optional<std::string> path = literalString(positionalArg(l.args, 0), src);
        if (!path) {
          ++unreadablePaths;
          continue;
        }
        emitRoute(l.node, stack, verb.empty() ? "ANY" : verb, *path, handler(action, stack), name, "");
      } else if (l.method == "match") {
        const std::optional<std::string> path = literalString(positionalArg(l.args, 1), src);
        if (!path) {
          ++unreadablePaths;
          continue;
        }
        const std::string h = handler(positionalArg(l.args, 2), stack);
        // One route per listed verb, so ['get', 'post'] gives GET and POST and an empty list gives
        // none.
        for (const std::string& m : arrayStringElements(positionalArg(l.args, 0), src)) {
          emitRoute(l.node, stack, base::ascii_upper(m), *path, h, routeName, "");
        }
      } else if (l.method == "resource" || l.method == "apiResource") {
        emitResource(l.node, stack, links, positionalArg(l.args, 2), positionalString(l.args, 0, src),
                     classArg(positionalArg(l.args, 1)), l.method == "apiResource");
      } else if (l.method == "resources" || l.method == "apiResources") {
        emitResources(l.node, stack, links, l.args, l.method == "apiResources");
      }
    }
    return;
  }
  phpRouteScope scope{prefix, "", controller, namespace_};
  const TSNode first = positionalArg(group->args, 0);
  if (phpK().array_creation_expression.Has(first)) {
    const HashMap kv = arrayKeyValues(first, src);
    const auto value = [&kv](std::string_view key) {
      const auto it = kv.find(key);
      return it == kv.end() ? std::string() : it->second;
    };
    // Non-empty array attributes replace those from the chain. The controller is read through
    // arrayValue because a Foo::class value is no string literal and so is missing from kv.
    if (std::string p = value("prefix"); !p.empty()) scope.prefix = std::move(p);
    scope.name = value("as");
    if (std::string n = value("namespace"); !n.empty()) scope.namespace_ = std::move(n);
    if (std::string c = classArg(arrayValue(first, "controller", src)); !c.empty()) scope.controller = std::move(c);
  }
  // emplace_back on a deque leaves references to existing elements valid. Pointers in work_ depend
  // on that, and so does stack, which may itself refer to an element here.
  phpScopeStack& inner = groupStacks_.emplace_back(stack);
  inner.push_back(std::move(scope));
  if (const TSNode body = groupClosureBody(group->args); !ts_node_is_null(body)) {
    // The body itself is queued, not its children, since an arrow function's body can be the Route
    // call. It lands on top of work_, so it is read before what follows the group.
    work_.push_back(pending{body, &inner});
    return;
  }
  // Without a closure the group may name a file, as group($path) or group([...], $path). The first
  // argument that resolves becomes a mount under the inner stack.
  for (size_t pos = 0; pos < 2; ++pos) {
    std::string target = routeFilePath(positionalArg(group->args, pos));
    if (!target.empty()) {
      addMount(std::move(target), inner);
      return;
    }
  }
}

void laravelRouteWalker::emitRoute(TSNode node, const phpScopeStack& stack, std::string_view method,
                                   std::string_view path, std::string_view handler, std::string_view name,
                                   std::string_view action) {
  // The mount pre-pass shares the walk and stops here, so it collects mounts but no facts.
  if (method.empty() || mountsOnly) return;
  const phpTexts& T = phpT();
  static const base::Str route("route"), role("role"), server("server"), methodKey("method"), laravel("laravel"),
      pathKey("path"), handlerKey("handler"), nameKey("name"), actionKey("action");
  facts::Fact f;
  f.kind = route;
  const base::Str full(buildLaravelPath(stack, path));
  f.name = full;
  f.file = base::Str(file);
  f.line = phpLine(node);
  f.SetProp(role, server);
  f.SetProp(methodKey, base::Str(method));
  f.SetProp(T.framework, laravel);
  f.SetProp(T.language, T.php);
  f.SetProp(pathKey, full);
  if (!handler.empty()) f.SetProp(handlerKey, base::Str(handler));
  if (!name.empty()) f.SetProp(nameKey, base::Str(name));
  if (!action.empty()) f.SetProp(actionKey, base::Str(action));
  f.AddRelation(T.declares, base::Str(dir));
  facts.push_back(std::move(f));
}

// Joins the non-empty segments with single slashes: prefix admin/ and path /posts/{post} give
// /admin/posts/{post}. If there are no segments, the result is /.
std::string buildLaravelPath(const phpScopeStack& stack, std::string_view path) {
  std::string out;
  const auto add = [&out](std::string_view text) {
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('/', start);
      if (end == std::string_view::npos) end = text.size();
      if (end > start) {
        out += '/';
        out += text.substr(start, end - start);
      }
      start = end + 1;
    }
  };
  for (const phpRouteScope& s : stack) add(s.prefix);
  add(path);
  return out.empty() ? "/" : out;
}

std::string laravelRouteWalker::handler(TSNode node, const phpScopeStack& stack) const {
  const phpKindSets& k = phpK();
  // An array's "uses" entry names the handler; it may nest, so follow it in
  // a loop.
  while (k.array_creation_expression.Has(node)) {
    const TSNode uses = arrayValue(node, "uses", src);
    // A pair such as [UserController::class, 'index'] has no uses key, so it leaves the loop still
    // an array and is read below.
    if (ts_node_is_null(uses)) break;
    node = uses;
  }
  if (ts_node_is_null(node)) return {};
  if (k.string.Has(node) || k.encapsed_string.Has(node)) return stringHandler(stringLiteral(node, src), stack);
  if (k.array_creation_expression.Has(node)) {
    std::string cls, method;
    for (const TSNode el : phpChildren(node)) {
      if (!k.array_element_initializer.Has(el)) continue;
      for (const TSNode c : phpChildren(el)) {
        if (k.class_constant_access_expression.Has(c)) {
          cls = resolveClass(classConstClass(c, src));
        } else if (std::string s = stringLiteral(c, src); !s.empty()) {
          method = std::move(s);
        }
      }
    }
    return cls.empty() || method.empty() ? std::string() : cls + "::" + method;
  }
  if (k.class_constant_access_expression.Has(node)) {
    const std::string cls = classConstClass(node, src);
    // A class given alone is an invokable controller: ShowProfile::class becomes
    // ShowProfile::__invoke.
    return cls.empty() ? std::string() : resolveClass(cls) + "::__invoke";
  }
  return {};
}

std::string laravelRouteWalker::stringHandler(std::string_view text, const phpScopeStack& stack) const {
  const size_t at = text.find('@');
  if (at == std::string_view::npos) {
    // Without an @ the text is a bare method name and needs a group's controller. The search runs
    // from the innermost scope outwards, so a nested controller overrides an outer one; with none
    // the handler is empty.
    for (auto s = stack.rbegin(); s != stack.rend(); ++s) {
      if (s->controller.empty()) continue;
      return text.empty() ? std::string() : s->controller + "::" + std::string(text);
    }
    return {};
  }
  if (at == 0 || at + 1 == text.size()) return {};
  const std::string_view cls = text.substr(0, at);
  std::string qualified;
  if (cls.starts_with('\\')) {
    qualified = std::string(phpWithoutLeadingBackslashes(cls));
  } else {
    std::string ns;
    // Namespaces are joined outermost first, so Api nested in App gives App\Api.
    for (const phpRouteScope& s : stack) {
      if (s.namespace_.empty()) continue;
      if (!ns.empty()) ns += '\\';
      ns += trimBackslashes(s.namespace_);
    }
    // A class already under the namespace is not prefixed again: within Api, Api\ItemController
    // stays as it is. The backslash test keeps ApiItemController from matching, and the size test
    // before it keeps the index in range.
    if (ns.empty() || (cls.starts_with(ns) && cls.size() > ns.size() && cls[ns.size()] == '\\')) {
      qualified = std::string(cls);
    } else {
      qualified = ns + "\\" + std::string(cls);
    }
  }
  return qualified + "::" + std::string(text.substr(at + 1));
}

// A string is taken as the full class name and skips the imports; Foo::class goes through
// resolveClass.
std::string laravelRouteWalker::classArg(TSNode node) const {
  const phpKindSets& k = phpK();
  if (k.string.Has(node) || k.encapsed_string.Has(node)) {
    return std::string(phpWithoutLeadingBackslashes(stringLiteral(node, src)));
  }
  if (k.class_constant_access_expression.Has(node)) return resolveClass(classConstClass(node, src));
  return {};
}

std::string classConstClass(TSNode node, std::string_view src) {
  return std::string(phpText(phpFirstChildOf(node, phpK().nameOrQual), src));
}

// Returns the value as a node, so arrays and class constants can be read by the caller. A missing
// key gives a null node, and entries without a key are passed over.
TSNode arrayValue(TSNode array, std::string_view key, std::string_view src) {
  const phpKindSets& k = phpK();
  if (ts_node_is_null(array)) return TSNode{};
  for (const TSNode el : phpChildren(array)) {
    if (!k.array_element_initializer.Has(el) || ts_node_named_child_count(el) < 2) continue;
    const std::vector<TSNode> named = phpNamedChildren(el);
    if (stringLiteral(named.front(), src) == key) return named.back();
  }
  return TSNode{};
}

// Searches the arguments in order instead of at a fixed position, since the closure may stand
// alone or follow an attribute array.
TSNode groupClosureBody(TSNode arguments) {
  const phpKindSets& k = phpK();
  if (ts_node_is_null(arguments)) return TSNode{};
  for (const TSNode c : phpChildren(arguments)) {
    if (!k.argument.Has(c)) continue;
    const TSNode v = argValue(c);
    if (k.anonymous_function.Has(v) || k.arrow_function.Has(v)) return phpField(v, phpF().body);
  }
  return TSNode{};
}

// Suited to plain lists: a keyed entry would add both its key and its value when both are
// literals.
StringList arrayStringElements(TSNode node, std::string_view src) {
  const phpKindSets& k = phpK();
  StringList out;
  if (!k.array_creation_expression.Has(node)) return out;
  for (const TSNode el : phpChildren(node)) {
    if (!k.array_element_initializer.Has(el)) continue;
    for (const TSNode c : phpChildren(el)) {
      if (std::string s = stringLiteral(c, src); !s.empty()) out.push_back(std::move(s));
    }
  }
  return out;
}

// Keeps pairs whose two sides are non-empty string literals, so 'prefix' => '' reads like a
// missing key. A repeated key keeps its last value.
HashMap arrayKeyValues(TSNode node, std::string_view src) {
  const phpKindSets& k = phpK();
  HashMap out;
  if (!k.array_creation_expression.Has(node)) return out;
  for (const TSNode el : phpChildren(node)) {
    if (!k.array_element_initializer.Has(el)) continue;
    StringList literals;
    for (const TSNode c : phpChildren(el)) {
      if (std::string s = stringLiteral(c, src); !s.empty()) literals.push_back(std::move(s));
      if (literals.size() == 2) break;
    }
    if (literals.size() == 2) out.insert_or_assign(std::move(literals[0]), std::move(literals[1]));
  }
  return out;
}

FactVec extractLaravelRoutes(TSNode root, std::string_view src, std::string_view rel,
                             const std::vector<phpScopeStack>& stacks, int* unreadablePaths) {
  laravelRouteWalker w(src, rel, root, false);
  // With no stacks the file is still read once, without a scope. Stacks with prefixes a and b give
  // a route /x twice, as /a/x and /b/x.
  if (stacks.empty()) {
    w.walk(root, phpScopeStack{});
  } else {
    for (const phpScopeStack& s : stacks) w.walk(root, s);
  }
  // Added rather than assigned, so a caller can total several files. The same call counts once per
  // walk.
  if (unreadablePaths != nullptr) *unreadablePaths += w.unreadablePaths;
  // A member of a local is not moved implicitly on return, so without std::move the facts would be
  // copied.
  return std::move(w.facts);
}

}  // namespace tarvo::phpextractor
