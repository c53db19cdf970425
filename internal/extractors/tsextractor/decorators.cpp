/*
 * Reads decorators from the direct children of tree-sitter nodes, matching on node kind and source
 * text. Lookups by name return a decorator's argument node, which firstStringArg and
 * decoratorPathArg then turn into text, while the name collectors feed decoratorSetProp.
 * Class-level readers look at the class first and then at an enclosing export statement. No state
 * is kept between calls, but the source must be the text the tree was parsed from, and returned
 * nodes are usable only while that tree lives.
 */
#include "internal/extractors/tsextractor/decorators.h"

#include <algorithm>

#include "internal/extractors/tsextractor/bodykinds.h"
#include "internal/extractors/tsextractor/service_nodes.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::tsextractor {
namespace {

using svcnodes::fieldOf;

// The kind of a named node: the grammar uses some names ("string",
// "object") for keywords too.
std::string_view namedKind(const tsutil::KindTable& kinds, TSNode node) {
  // The null test has to come first. The empty result equals none of the kinds compared below, so
  // callers need no null check of their own.
  if (ts_node_is_null(node) || !ts_node_is_named(node)) return {};
  return kinds.Of(node);
}

// Strips whole runs at both ends, not one character. For "cats" in double quotes start is 1 and
// end is 4, giving four characters; a literal of nothing but quotes has no start and gives an
// empty view.
std::string_view trimSet(std::string_view s, std::string_view set) {
  const size_t start = s.find_first_not_of(set);
  if (start == std::string_view::npos) return {};
  const size_t end = s.find_last_not_of(set);
  return s.substr(start, end - start + 1);
}

// Includes the backtick because template strings are trimmed with this set too.
constexpr std::string_view kAllQuotes = "\"'`";
constexpr std::string_view kQuotes = "\"'";

// Gives a null node when the class is not directly under an export statement.
TSNode exportParent(const tsutil::KindTable& kinds, TSNode class_node) {
  TSNode parent = ts_node_parent(class_node);
  if (kinds.Of(parent) == "export_statement") return parent;
  return TSNode{};
}

}  // namespace

DecoratorNameArgs decoratorNameArgs(const tsutil::KindTable& kinds, TSNode decorator, std::string_view source) {
  DecoratorNameArgs out;
  tsForEachChild(decorator, [&](TSNode child) {
    std::string_view kind = namedKind(kinds, child);
    // The anonymous @ token has no named kind, so it falls through and the scan moves on to the
    // expression after it.
    if (kind == "identifier") {
      out.name = tsutil::Text(child, source);
      return false;
    }
    if (kind == "call_expression") {
      TSNode callee = fieldOf(child, "function");
      if (!ts_node_is_null(callee)) {
        // The callee's text is taken whole, so @ns.Get() yields "ns.Get" and never matches a
        // lookup for "Get".
        out.name = tsutil::Text(callee, source);
        out.arguments = fieldOf(child, "arguments");
      }
      return false;
    }
    return true;
  });
  return out;
}

DecoratorArgs decoratorArgsIn(const tsutil::KindTable& kinds, TSNode node, std::string_view source,
                              std::string_view name) {
  DecoratorArgs out;
  tsForEachChild(node, [&](TSNode decorator) {
    if (kinds.Of(decorator) != "decorator") return true;
    tsForEachChild(decorator, [&](TSNode child) {
      std::string_view kind = namedKind(kinds, child);
      // A bare decorator matches with arguments left null; found is what tells it apart from no
      // match.
      if (kind == "identifier" && tsutil::TextView(child, source) == name) {
        out.found = true;
      } else if (kind == "call_expression" && tsutil::TextView(fieldOf(child, "function"), source) == name) {
        out.found = true;
        out.arguments = fieldOf(child, "arguments");
      }
      // Both loops stop at the first match, so a repeated decorator cannot replace the arguments
      // already taken.
      return !out.found;
    });
    return !out.found;
  });
  return out;
}

FoundDecorator decoratorIn(const tsutil::KindTable& kinds, TSNode node, std::string_view source,
                           std::string_view name) {
  FoundDecorator out;
  DecoratorArgs args = decoratorArgsIn(kinds, node, source, name);
  if (!args.found) return out;
  out.found = true;
  out.name = std::string(name);
  // For a bare decorator the arguments are a null node, which firstStringArg has to treat as an
  // empty list.
  out.first_string = firstStringArg(kinds, args.arguments, source);
  return out;
}

FoundDecorator classDecorator(const tsutil::KindTable& kinds, TSNode class_node, std::string_view source,
                              std::string_view name) {
  FoundDecorator out = decoratorIn(kinds, class_node, source, name);
  // A match on the class itself wins over one on the export statement.
  if (out.found) return out;
  if (TSNode parent = exportParent(kinds, class_node); !ts_node_is_null(parent)) {
    return decoratorIn(kinds, parent, source, name);
  }
  return out;
}

std::string firstStringArg(const tsutil::KindTable& kinds, TSNode arguments, std::string_view source) {
  std::string out;
  tsForEachChild(arguments, [&](TSNode child) {
    // Looks at direct arguments only, so strings inside an object or array are not seen, and
    // template strings are passed over. The first string ends the search even when it is empty.
    if (namedKind(kinds, child) != "string") return true;
    out = std::string(trimSet(tsutil::TextView(child, source), kAllQuotes));
    return false;
  });
  return out;
}

DecoratorArgs classDecoratorArgs(const tsutil::KindTable& kinds, TSNode class_node, std::string_view source,
                                 std::string_view name) {
  DecoratorArgs out;
  auto look = [&](TSNode holder) {
    tsForEachChild(holder, [&](TSNode child) {
      if (kinds.Of(child) != "decorator") return true;
      // Compares the name as decoratorNameArgs reports it, so a qualified name such as "ns.X" can
      // be looked up here if the decorator is a call.
      DecoratorNameArgs d = decoratorNameArgs(kinds, child, source);
      if (d.name != name) return true;
      out.found = true;
      out.arguments = d.arguments;
      return false;
    });
  };
  look(class_node);
  // The holder may be a null node when there is no export statement; the walk over its children
  // then has to find nothing.
  if (!out.found) look(exportParent(kinds, class_node));
  return out;
}

std::string decoratorPathArg(const tsutil::KindTable& kinds, TSNode arguments, std::string_view source) {
  TSNode first_string{};
  TSNode first_object{};
  // This callback returns nothing, so every argument is visited, and the null checks keep the
  // first of each kind.
  tsForEachChild(arguments, [&](TSNode child) {
    std::string_view kind = namedKind(kinds, child);
    if (kind == "string" && ts_node_is_null(first_string)) first_string = child;
    if (kind == "object" && ts_node_is_null(first_object)) first_object = child;
  });
  if (!ts_node_is_null(first_string)) {
    std::string_view path = trimSet(tsutil::TextView(first_string, source), kAllQuotes);
    // An empty string falls through to the object: ('', { path: 'fallback' }) gives "fallback".
    if (!path.empty()) return std::string(path);
  }
  // Later objects are not tried, so ({ host: 'x' }, { path: 'second' }) gives an empty path.
  if (!ts_node_is_null(first_object)) return objectStringProp(kinds, first_object, source, "path");
  return "";
}

std::string objectStringProp(const tsutil::KindTable& kinds, TSNode object, std::string_view source,
                             std::string_view name) {
  std::string out;
  tsForEachChild(object, [&](TSNode pair) {
    if (kinds.Of(pair) != "pair") return true;
    // Trimming the key makes { path: … } and { 'path': … } equivalent.
    if (trimSet(tsutil::TextView(fieldOf(pair, "key"), source), kQuotes) != name) return true;
    TSNode value = fieldOf(pair, "value");
    std::string_view kind = namedKind(kinds, value);
    // A value that is no literal does not end the search, so a later pair with the same key can
    // still supply one. A template is returned as written, with any ${…} left in the text.
    if (kind != "string" && kind != "template_string") return true;
    out = std::string(trimSet(tsutil::TextView(value, source), kAllQuotes));
    return false;
  });
  return out;
}

std::string methodDecoratorName(const tsutil::KindTable& kinds, TSNode member, std::string_view source) {
  TSNode name = fieldOf(member, "name");
  // Computed, private and quoted member names have other node kinds and give "".
  if (kinds.Of(name) != "property_identifier") return "";
  return tsutil::Text(name, source);
}

std::vector<std::string> ownDecoratorNames(const tsutil::KindTable& kinds, TSNode node, std::string_view source) {
  std::vector<std::string> out;
  tsForEachChild(node, [&](TSNode child) {
    // Repeats are kept here; decoratorSetProp removes them.
    if (kinds.Of(child) != "decorator") return;
    if (std::string name = decoratorNameArgs(kinds, child, source).name; !name.empty()) out.push_back(std::move(name));
  });
  return out;
}

std::string classDecoratorNames(const tsutil::KindTable& kinds, TSNode class_node, std::string_view source) {
  std::vector<std::string> names = ownDecoratorNames(kinds, class_node, source);
  if (TSNode parent = exportParent(kinds, class_node); !ts_node_is_null(parent)) {
    // Appending the export statement's names last has no effect on the result, since the set is
    // sorted afterwards.
    for (std::string& name : ownDecoratorNames(kinds, parent, source)) names.push_back(std::move(name));
  }
  return decoratorSetProp(names);
}

std::string decoratorSetProp(const std::vector<std::string>& names) {
  // The views point into names, which outlives them within this call.
  std::vector<std::string_view> kept;
  for (const std::string& name : names) {
    // A callee written as "ns .Get" contains a space and would read as two names in the
    // space-joined result, so it is left out.
    if (name.find_first_of(" \t\n") != std::string::npos) continue;
    kept.push_back(name);
  }
  // Removing repeats relies on the sort, because unique only drops neighbours: Index, Column,
  // Index becomes "Column Index". The order is by byte, capitals before lower case.
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  std::string out;
  for (std::string_view name : kept) {
    if (!out.empty()) out += ' ';
    out.append(name);
  }
  return out;
}

bool isGetterDefinition(const tsutil::KindTable& kinds, TSNode node) {
  if (kinds.Of(node) != "method_definition") return false;
  TSNode name = fieldOf(node, "name");
  // Without a name the limit is the largest offset, so the scan covers all children.
  const uint32_t name_start = ts_node_is_null(name) ? UINT32_MAX : ts_node_start_byte(name);
  bool getter = false;
  tsForEachChild(node, [&](TSNode child) {
    // Stopping at the name keeps a method called get from counting: in get() {} the word is the
    // name itself, whereas in static get count() the keyword comes before it.
    if (ts_node_start_byte(child) >= name_start) return false;
    if (kinds.Of(child) == "get" && !ts_node_is_named(child)) getter = true;
    return !getter;
  });
  return getter;
}

}  // namespace tarvo::tsextractor
