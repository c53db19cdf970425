// WordPress hooks (actions, filters, activation hooks, REST routes) as
// routes, and the readers of plain string literals and attributes.
#include "internal/extractors/phpextractor/hooks.h"

#include <tree_sitter/api.h>

#include <utility>

#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::phpextractor {

std::vector<TSNode> phpFindAttributes(TSNode declaration, std::string_view src, std::string_view shortName) {
  const TSNode attributes = phpField(declaration, phpF().attributes);
  std::vector<TSNode> found;
  tsutil::Preorder(attributes, [&](TSNode n) {
    if (!phpK().attribute.Has(n)) return tsutil::Visit::kDescend;
    for (const TSNode c : phpChildren(n)) {
      if (phpK().nameOrQual.Has(c) && phpShortName(phpText(c, src)) == shortName) {
        found.push_back(n);
        return tsutil::Visit::kSkipChildren;
      }
    }
    return tsutil::Visit::kDescend;
  });
  return found;
}

TSNode phpFindAttribute(TSNode declaration, std::string_view src, std::string_view shortName) {
  const std::vector<TSNode> all = phpFindAttributes(declaration, src, shortName);
  return all.empty() ? TSNode{} : all.front();
}

std::vector<std::string> phpAttributeNames(TSNode declaration, std::string_view src) {
  std::vector<std::string> out;
  tsutil::Preorder(phpField(declaration, phpF().attributes), [&](TSNode n) {
    if (!phpK().attribute.Has(n)) return tsutil::Visit::kDescend;
    for (const TSNode c : phpChildren(n)) {
      if (phpK().nameOrQual.Has(c)) {
        out.emplace_back(phpShortName(phpText(c, src)));
        break;
      }
    }
    return tsutil::Visit::kSkipChildren;
  });
  return out;
}

std::optional<std::string> literalString(TSNode node, std::string_view src) {
  const phpKindSets& k = phpK();
  if (!k.string.Has(node) && !k.encapsed_string.Has(node)) return std::nullopt;
  std::string out;
  TSTreeCursor& cur = tsutil::ThreadCursorAt(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      const TSNode c = ts_tree_cursor_current_node(&cur);
      if (!ts_node_is_named(c)) continue;
      if (!k.string_content.Has(c)) return std::nullopt;
      out += phpText(c, src);
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  return out;
}

std::string stringLiteral(TSNode node, std::string_view src) { return literalString(node, src).value_or(""); }

std::string_view phpHTTPVerb(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kVerbs[] = {
      {"get", "GET"},       {"post", "POST"},       {"put", "PUT"},   {"patch", "PATCH"},
      {"delete", "DELETE"}, {"options", "OPTIONS"}, {"head", "HEAD"},
  };
  for (const auto& [n, m] : kVerbs) {
    if (n == name) return m;
  }
  return {};
}

std::string_view phpWithoutLeadingBackslashes(std::string_view s) {
  while (s.starts_with('\\')) s.remove_prefix(1);
  return s;
}

namespace {

std::string_view wordpressHookKind(std::string_view fn) {
  static constexpr std::pair<std::string_view, std::string_view> kHooks[] = {
      {"add_action", "ACTION"},
      {"add_filter", "FILTER"},
      {"do_action", "ACTION"},
      {"do_action_ref_array", "ACTION"},
      {"apply_filters", "FILTER"},
      {"apply_filters_ref_array", "FILTER"},
      {"register_activation_hook", "ACTIVATION"},
      {"register_deactivation_hook", "DEACTIVATION"},
      {"register_rest_route", "REST"},
  };
  for (const auto& [n, kind] : kHooks) {
    if (n == fn) return kind;
  }
  return {};
}

// The string of the n-th argument's first child, named or not counted alike.
std::string argumentString(TSNode arguments, size_t n, std::string_view src) {
  size_t seen = 0;
  for (const TSNode c : phpChildren(arguments)) {
    if (!phpK().argument.Has(c)) continue;
    if (seen++ == n) return stringLiteral(ts_node_child(c, 0), src);
  }
  return {};
}

}  // namespace

FactVec extractHooks(TSNode root, std::string_view src, std::string_view rel) {
  const phpKindSets& k = phpK();
  const phpTexts& T = phpT();
  static const base::Str route("route"), methodKey("method"), wordpress("wordpress"), hookKey("hook"),
      callbackKey("callback");
  const base::Str file(rel), dir(phpDir(rel));
  FactVec facts;
  tsutil::Preorder(root, [&](TSNode n) {
    if (!k.function_call_expression.Has(n)) return tsutil::Visit::kDescend;
    const TSNode fn = phpField(n, phpF().function);
    if (!k.name.Has(fn)) return tsutil::Visit::kDescend;
    const std::string_view name = phpText(fn, src);
    const std::string_view kind = wordpressHookKind(name);
    if (kind.empty()) return tsutil::Visit::kDescend;
    const TSNode args = phpField(n, phpF().arguments);
    const std::string hook = argumentString(args, 0, src);
    if (hook.empty()) return tsutil::Visit::kDescend;
    facts::Fact f;
    f.kind = route;
    f.name = base::Str(std::string(kind) + " " + hook);
    f.file = file;
    f.line = phpLine(n);
    f.SetProp(methodKey, base::Str(kind));
    f.SetProp(T.framework, wordpress);
    f.SetProp(T.language, T.php);
    f.SetProp(hookKey, base::Str(name));
    if (name == "add_action" || name == "add_filter") {
      if (std::string cb = argumentString(args, 1, src); !cb.empty()) f.SetProp(callbackKey, base::Str(cb));
    }
    f.AddRelation(T.declares, dir);
    facts.push_back(std::move(f));
    return tsutil::Visit::kDescend;
  });
  return facts;
}

}  // namespace tarvo::phpextractor
