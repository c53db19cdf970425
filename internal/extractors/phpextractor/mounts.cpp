// Laravel route mounts: the files one file mounts (group file arguments,
// include and require, the bootstrap's withRouting), and the scope stacks
// each route file is read under once the mounts are composed.
#include <set>
#include <unordered_map>
#include <utility>

#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/extractors/phpextractor/passes.h"
#include "internal/extractors/phpextractor/routes.h"

namespace tarvo::phpextractor {

namespace {

// Stacks multiply along mounts (a file mounted twice at each of k levels has
// 2^k of them), so a file keeps the first ones only.
constexpr size_t kMaxStacksPerFile = 256;

// A mount path: evaluated, or not a path the walk can know.
struct phpPathValue {
  std::string path;
  bool ok = false;
};

// Mount paths are short expressions; one nested deeper than this is not a
// path the walk evaluates, so crafted nesting cannot exhaust the stack.
constexpr int kMaxPathDepth = 32;

phpPathValue pathExpr(TSNode node, std::string_view src, std::string_view file, int depth = 0) {
  if (depth > kMaxPathDepth) return {};
  const phpKindSets& k = phpK();
  const phpFieldIds& F = phpF();
  // Parentheses nest; unwrap them in a loop.
  while (k.parenthesized_expression.Has(node) && ts_node_named_child_count(node) == 1) node = phpFirstNamed(node);
  if (ts_node_is_null(node)) return {};
  if (k.name.Has(node)) {
    if (phpText(node, src) == "__DIR__") return {base::path::dir(file), true};
    return {};
  }
  if (k.binary_expression.Has(node)) {
    // The left operand of a concatenation chain is another concatenation:
    // walk down the left spine, then join the right literals on the way up.
    std::vector<TSNode> rights;
    TSNode left = node;
    while (k.binary_expression.Has(left)) {
      rights.push_back(phpField(left, F.right));
      left = phpField(left, F.left);
      while (k.parenthesized_expression.Has(left) && ts_node_named_child_count(left) == 1) left = phpFirstNamed(left);
    }
    phpPathValue v = pathExpr(left, src, file, depth + 1);
    for (auto r = rights.rbegin(); r != rights.rend(); ++r) {
      const std::string right = stringLiteral(*r, src);
      if (!v.ok || right.empty()) return {};
      v.path = base::path::join(v.path, right);
    }
    return v;
  }
  if (k.function_call_expression.Has(node)) {
    const std::string_view fn = phpText(phpField(node, F.function), src);
    const TSNode args = phpField(node, F.arguments);
    if (fn == "app_path") {
      const std::string s = positionalString(args, 0, src);
      if (!s.empty()) return {base::path::join("app", s), true};
    } else if (fn == "base_path") {
      if (ts_node_is_null(positionalArg(args, 0))) return {".", true};
      std::string s = positionalString(args, 0, src);
      if (!s.empty()) return {std::move(s), true};
    } else if (fn == "dirname") {
      if (!ts_node_is_null(positionalArg(args, 1))) return {};
      // dirname(dirname(__DIR__)): count the levels, evaluate the innermost.
      int levels = 1;
      TSNode inner = positionalArg(args, 0);
      while (k.function_call_expression.Has(inner) && phpText(phpField(inner, F.function), src) == "dirname") {
        const TSNode innerArgs = phpField(inner, F.arguments);
        if (!ts_node_is_null(positionalArg(innerArgs, 1))) return {};
        inner = positionalArg(innerArgs, 0);
        ++levels;
      }
      phpPathValue v = pathExpr(inner, src, file, depth + 1);
      if (!v.ok) return {};
      for (int i = 0; i < levels; ++i) v.path = base::path::dir(v.path);
      return v;
    }
  }
  return {};
}

}  // namespace

bool mentionsRouteMount(std::string_view src) {
  if (src.find(".php") == std::string_view::npos) return false;
  for (std::string_view needle : {"group(", "withRouting(", "require", "include"}) {
    if (src.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

std::string laravelRouteWalker::routeFilePath(TSNode node) const {
  const phpPathValue v = pathExpr(node, src, file);
  if (!v.ok || !v.path.ends_with(".php")) return {};
  std::string cleaned = base::path::clean(v.path);
  if (cleaned == "." || cleaned.starts_with("..") || cleaned.starts_with('/')) return {};
  return cleaned;
}

StringList laravelRouteWalker::routeFilePaths(TSNode node) const {
  const phpKindSets& k = phpK();
  StringList out;
  if (ts_node_is_null(node)) return out;
  if (!k.array_creation_expression.Has(node)) {
    if (std::string p = routeFilePath(node); !p.empty()) out.push_back(std::move(p));
    return out;
  }
  for (const TSNode el : phpNamedChildren(node)) {
    if (!k.array_element_initializer.Has(el) || ts_node_named_child_count(el) == 0) continue;
    const std::vector<TSNode> named = phpNamedChildren(el);
    if (std::string p = routeFilePath(named.back()); !p.empty()) out.push_back(std::move(p));
  }
  return out;
}

void laravelRouteWalker::addMount(std::string target, const phpScopeStack& stack) {
  if (target.empty() || target == file || !isLaravelRouteFile(target)) return;
  mounts.push_back(routeMount{std::move(target), stack});
}

void laravelRouteWalker::handleWithRouting(TSNode call, const phpScopeStack& stack) {
  const TSNode args = phpField(call, phpF().arguments);
  if (ts_node_is_null(args)) return;
  TSNode web{}, api{}, apiPrefix{};
  bool hasPrefix = false;
  for (const TSNode c : phpChildren(args)) {
    if (!phpK().argument.Has(c)) continue;
    const std::string_view name = text(phpField(c, phpF().name));
    if (name == "web") {
      web = argValue(c);
    } else if (name == "api") {
      api = argValue(c);
    } else if (name == "apiPrefix") {
      apiPrefix = argValue(c);
      hasPrefix = true;
    }
  }
  for (std::string& p : routeFilePaths(web)) addMount(std::move(p), stack);
  phpScopeStack apiStack = stack;
  apiStack.push_back(phpRouteScope{hasPrefix ? stringLiteral(apiPrefix, src) : std::string("api"), "", "", ""});
  for (std::string& p : routeFilePaths(api)) addMount(std::move(p), apiStack);
}

std::vector<routeMount> extractLaravelMounts(TSNode root, std::string_view src, std::string_view rel) {
  laravelRouteWalker w(src, rel, root, true);
  w.walk(root, phpScopeStack{});
  return std::move(w.mounts);
}

// The recursion of the composition (a file's stacks are its sources' stacks
// followed by each mount's) runs on an explicit stack of frames, so a chain
// of any length cannot overflow; a file on the chain being resolved counts
// as mounted by nobody, which cuts cycles.
phpMountStacks laravelMountStacks(const std::vector<std::string>& phpFiles,
                                  const std::map<std::string, std::vector<routeMount>, std::less<>>& mounts) {
  struct incoming {
    const std::string* source;
    const phpScopeStack* stack;
  };
  std::unordered_map<std::string, std::vector<incoming>, base::StrHash, base::StrEq> into;
  std::set<std::string, std::less<>> targets;
  for (const std::string& f : phpFiles) {
    const auto it = mounts.find(f);
    if (it == mounts.end()) continue;
    for (const routeMount& m : it->second) {
      into[m.target].push_back(incoming{&f, &m.stack});
      targets.insert(m.target);
    }
  }
  phpMountStacks memo;
  HashSet resolving;
  static const std::vector<phpScopeStack> kUnmounted{phpScopeStack{}};

  struct frame {
    std::string file;
    size_t next = 0;  // the incoming mount to take next
    std::vector<phpScopeStack> stacks;
    bool capped = false;
  };
  // The stacks of a source as far as they are known now, or null when the
  // source must be resolved first.
  const auto known = [&](const std::string& f) -> const std::vector<phpScopeStack>* {
    if (const auto m = memo.find(f); m != memo.end()) return &m->second;
    if (!into.contains(f) || resolving.contains(f)) return &kUnmounted;
    return nullptr;
  };
  for (const std::string& target : targets) {
    if (memo.contains(target)) continue;
    std::vector<frame> frames;
    frames.push_back(frame{target, 0, {}, false});
    resolving.insert(target);
    while (!frames.empty()) {
      frame& top = frames.back();
      const std::vector<incoming>& list = into.find(top.file)->second;
      if (top.next < list.size()) {
        const incoming& in = list[top.next];
        const std::vector<phpScopeStack>* sources = known(*in.source);
        if (sources == nullptr) {
          resolving.insert(*in.source);
          frames.push_back(frame{*in.source, 0, {}, false});
          continue;
        }
        ++top.next;
        for (const phpScopeStack& s : *sources) {
          phpScopeStack joined = s;
          joined.insert(joined.end(), in.stack->begin(), in.stack->end());
          bool seen = false;
          for (const phpScopeStack& have : top.stacks) {
            if (have == joined) {
              seen = true;
              break;
            }
          }
          if (seen) continue;
          if (top.stacks.size() == kMaxStacksPerFile) {
            top.capped = true;
            break;
          }
          top.stacks.push_back(std::move(joined));
        }
        continue;
      }
      if (top.capped) {
        base::log_line("[php-extractor] route file " + top.file + " is mounted under more than " +
                       std::to_string(kMaxStacksPerFile) + " scope stacks; only the first are read");
      }
      resolving.erase(top.file);
      memo.insert_or_assign(top.file, std::move(top.stacks));
      frames.pop_back();
    }
  }
  return memo;
}

}  // namespace tarvo::phpextractor
