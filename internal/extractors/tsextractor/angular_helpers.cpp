/*
 * Turns the syntax tree of Angular classes into plain names and strings that request and injection
 * readers can match. Starting from a file's root, one reader finds the class nodes. Two others
 * take a class body and build maps, one from member to client type, the other from constant name
 * to folded text. The member map relies on the `inject` scan for fields, and the constant map on
 * the literal fold. Nothing is shared between calls: node text is cut out of `src`, so nodes and
 * `src` must belong to the same parse.
 */
#include "internal/extractors/tsextractor/angular_helpers.h"

#include "internal/extractors/tsextractor/http_clients.h"
#include "internal/extractors/tsextractor/service_nodes.h"
#include "internal/extractors/tsextractor/walk.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::tsextractor {
namespace {

using svcnodes::fieldOf;
using svcnodes::isKind;

bool isClassKind(const tsutil::KindTable& kinds, TSNode node) {
  return isKind(kinds, node, "class") || isKind(kinds, node, "class_declaration") ||
         isKind(kinds, node, "abstract_class_declaration");
}

// The text with every "${...}" placeholder removed (a "${" without a closing
// brace stays).
std::string withoutPlaceholders(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // `compare` clamps at the end of the text, so a final lone "$" is compared as one character,
    // fails to match and is kept. "/users/${id}/posts" becomes "/users//posts".
    if (text.compare(i, 2, "${") == 0) {
      const size_t close = text.find('}', i + 2);
      // Without a closing brace no later "${" has one either.
      if (close == std::string_view::npos) break;
      i = close + 1;
      continue;
    }
    out.push_back(text[i++]);
  }
  // Empty after a full scan; after the early break it is the rest from the unclosed "${" on.
  out.append(text.substr(i));
  return out;
}

}  // namespace

// The literal string an expression folds to: strings, templates without
// their placeholders, and concatenations of them; "" for anything else.
// Concatenations nest as deeply as the source does, so the fold walks them
// with an explicit stack, left operands first.
std::string angularLiteralConcat(const tsutil::KindTable& kinds, TSNode expr, std::string_view src) {
  std::string out;
  std::vector<TSNode> stack{expr};
  while (!stack.empty()) {
    TSNode node = stack.back();
    stack.pop_back();
    if (isKind(kinds, node, "string")) {
      out += svcnodes::trimQuotes(tsutil::TextView(node, src));
    } else if (isKind(kinds, node, "template_string")) {
      out += withoutPlaceholders(svcnodes::trimChars(tsutil::TextView(node, src), "`"));
    } else if (isKind(kinds, node, "binary_expression")) {
      TSNode left = fieldOf(node, "left");
      TSNode right = fieldOf(node, "right");
      if (ts_node_is_null(left) || ts_node_is_null(right)) continue;
      // The right side goes on first so that the left is popped first and the text comes out in
      // source order. For ('/a' + '/b') + '/c' the stack holds '/c' under the left sum, which then
      // splits the same way, giving "/a/b/c".
      stack.push_back(right);
      stack.push_back(left);
    }
  }
  return out;
}

// The type names of the `inject(Type)` calls in a field's value.
std::vector<std::string> injectCallTypes(const tsutil::KindTable& kinds, TSNode field, std::string_view src) {
  std::vector<std::string> out;
  svcnodes::walkPreorder(fieldOf(field, "value"), [&](TSNode node) {
    if (isKind(kinds, node, "call_expression") && tsutil::TextView(fieldOf(node, "function"), src) == "inject") {
      TSNode arg = svcnodes::firstChildOfKind(kinds, fieldOf(node, "arguments"), "identifier");
      if (!ts_node_is_null(arg)) out.push_back(tsutil::Text(arg, src));
    }
    return true;
  });
  return out;
}

std::vector<TSNode> angularClassNodes(const tsutil::KindTable& kinds, TSNode root) {
  std::vector<TSNode> out;
  svcnodes::forEachChild(root, [&](TSNode child) {
    if (isClassKind(kinds, child)) {
      out.push_back(child);
    } else if (isKind(kinds, child, "export_statement")) {
      TSNode decl = firstDeclChild(kinds, child);
      if (isClassKind(kinds, decl)) out.push_back(decl);
    }
    return true;
  });
  return out;
}

NameMap typedReceivers(const tsutil::KindTable& kinds, TSNode class_body, std::string_view src,
                       const NameSet& types) {
  NameMap out;
  svcnodes::forEachChild(class_body, [&](TSNode member) {
    if (isKind(kinds, member, "method_definition")) {
      TSNode name = fieldOf(member, "name");
      if (!isKind(kinds, name, "property_identifier") || tsutil::TextView(name, src) != "constructor") return true;
      svcnodes::forEachChild(fieldOf(member, "parameters"), [&](TSNode param) {
        if (!isKind(kinds, param, "required_parameter") && !isKind(kinds, param, "optional_parameter")) return true;
        TSNode type = fieldOf(param, "type");
        if (ts_node_is_null(type)) return true;
        std::string type_name = tsutil::Text(svcnodes::firstChildOfKind(kinds, type, "type_identifier"), src);
        if (type_name.empty() || !types.contains(type_name)) return true;
        TSNode pattern = fieldOf(param, "pattern");
        if (!isKind(kinds, pattern, "identifier")) pattern = svcnodes::firstChildOfKind(kinds, param, "identifier");
        if (ts_node_is_null(pattern)) return true;
        // Members are visited in source order and a later entry replaces an earlier one of the
        // same name.
        out[tsutil::Text(pattern, src)] = std::move(type_name);
        return true;
      });
    } else if (isKind(kinds, member, "public_field_definition")) {
      const std::string field_name = tsutil::Text(fieldOf(member, "name"), src);
      for (std::string& type_name : injectCallTypes(kinds, member, src)) {
        // With several matching `inject` calls in one value, the last one decides the field's
        // type.
        if (types.contains(type_name)) out[field_name] = std::move(type_name);
      }
    }
    return true;
  });
  return out;
}

NameMap angularClassConstants(const tsutil::KindTable& kinds, TSNode class_body, std::string_view src,
                              std::string_view class_name) {
  NameMap out;
  svcnodes::forEachChild(class_body, [&](TSNode member) {
    if (!isKind(kinds, member, "public_field_definition")) return true;
    TSNode name = fieldOf(member, "name");
    TSNode value = fieldOf(member, "value");
    if (ts_node_is_null(name) || ts_node_is_null(value)) return true;
    std::string folded = angularLiteralConcat(kinds, value, src);
    // An empty fold means either no literal at all or an empty one, and neither is recorded. A
    // partly literal value is: `this.host + '/v1'` is stored as "/v1".
    if (folded.empty()) return true;
    const std::string field = tsutil::Text(name, src);
    // All three spellings get the same text, so a reference can be looked up as written: `base =
    // '/api'` in class Api fills "base", "Api.base" and "this.base". The move has to stay in the
    // last of the three writes.
    out[field] = folded;
    out[std::string(class_name) + "." + field] = folded;
    out["this." + field] = std::move(folded);
    return true;
  });
  return out;
}

std::optional<std::string> angularThisMember(const tsutil::KindTable& kinds, TSNode expr, std::string_view src) {
  TSNode node = expr;
  // Wrappers and member accesses both use up steps. `this.a.b.c.d` still reaches "a" on the
  // fourth, while one more access or a pair of parentheses gives nothing.
  for (int step = 0; step < 4 && !ts_node_is_null(node); ++step) {
    if (isKind(kinds, node, "await_expression") || isKind(kinds, node, "non_null_expression") ||
        isKind(kinds, node, "parenthesized_expression")) {
      const uint32_t n = ts_node_named_child_count(node);
      if (n == 0) return std::nullopt;
      // The wrapped expression is taken as the last named child.
      node = ts_node_named_child(node, n - 1);
      continue;
    }
    if (!isKind(kinds, node, "member_expression")) return std::nullopt;
    TSNode object = fieldOf(node, "object");
    TSNode property = fieldOf(node, "property");
    if (ts_node_is_null(object) || ts_node_is_null(property)) return std::nullopt;
    if (isKind(kinds, object, "this") || tsutil::TextView(object, src) == "this") return tsutil::Text(property, src);
    // Moves one access inward: for `this.a.b` the object is `this.a`, whose own object is `this`,
    // so the next step returns "a". An object of another kind, such as a call, ends the search
    // with nothing.
    node = object;
  }
  return std::nullopt;
}

std::optional<std::string> rootRequestPath(std::string_view path) {
  std::string p(path.starts_with("./") ? path.substr(2) : path);
  // A leading "http" gets no slash, which keeps an absolute URL's scheme in front.
  if (!p.starts_with("/") && !p.starts_with("http")) p.insert(p.begin(), '/');
  std::string replaced;
  replaced.reserve(p.size());
  for (size_t i = 0; i < p.size();) {
    // One slash stands in for the three characters, so "/a/./b" becomes "/a/b" before cleaning.
    if (p.compare(i, 3, "/./") == 0) {
      replaced.push_back('/');
      i += 3;
    } else {
      replaced.push_back(p[i++]);
    }
  }
  std::optional<std::string> cleaned = routes::cleanTSPath(replaced, nullptr);
  if (!cleaned || cleaned->empty()) return std::nullopt;
  return cleaned;
}

}  // namespace tarvo::tsextractor
