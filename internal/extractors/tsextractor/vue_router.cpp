// Vue Router route tables: the records of the route arrays handed to
// createRouter, inline or through a variable, become page routes handled
// by the component each record names (imported or loaded with import()).
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/base/str.h"
#include "internal/extractors/tsextractor/angular.h"
#include "internal/extractors/tsextractor/hooks.h"
#include "internal/extractors/tsextractor/imports.h"
#include "internal/extractors/tsextractor/service_nodes.h"
#include "internal/extractors/tsextractor/vue.h"
#include "internal/extractors/tsextractor/webroles.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/facts/vocab.h"

namespace tarvo::tsextractor {
namespace vuerouter {
namespace {

using svcnodes::fieldOf;
using svcnodes::isKind;

// Records read per file at most: route arrays reached through variables
// can repeat one another, and this keeps a file that nests them many times
// over from multiplying the work.
constexpr size_t kRecordBudget = 10000;

bool isCreateRouterCall(const tsutil::KindTable& kinds, TSNode node, std::string_view src) {
  if (!isKind(kinds, node, "call_expression")) return false;
  TSNode fn = fieldOf(node, "function");
  return isKind(kinds, fn, "identifier") && tsutil::TextView(fn, src) == "createRouter";
}

// In "{ routes }" the grammar gives the property a kind of its own; counting it as a name lets the
// shorthand lead to the variable like "routes: routes" does.
bool isName(const tsutil::KindTable& kinds, TSNode node) {
  return isKind(kinds, node, "identifier") || isKind(kinds, node, "shorthand_property_identifier");
}

using ArrayVars = std::unordered_map<std::string_view, TSNode>;

// The node itself, or for a name the array variable it names (a null node
// when there is none).
TSNode throughVariable(const tsutil::KindTable& kinds, TSNode node, std::string_view src, const ArrayVars& arrays) {
  // An inline array, or whatever else is not a name, passes through unchanged, so callers still
  // have to check the kind they need.
  if (!isName(kinds, node)) return node;
  auto it = arrays.find(tsutil::TextView(node, src));
  return it == arrays.end() ? TSNode{} : it->second;
}

// One reader serves all createRouter calls of a file, so the emitted pairs, the budget and the
// output carry over from call to call. It holds references to the caller's bindings and arrays and
// must not outlive them.
struct routeReader {
  const tsutil::KindTable& kinds;
  std::string_view src;
  std::string_view file;
  const AliasTable* aliases;
  const NameMap& bindings;
  const ArrayVars& arrays;
  std::unordered_set<std::string> emitted;
  // Counts down by one for each object record taken up, whether or not it yields a route.
  size_t budget = kRecordBudget;
  bool budget_logged = false;
  FactVec out;

  // One array level being read: its object records and the route path
  // they extend.
  struct level {
    std::vector<TSNode> records;
    // The position is kept here so that a level resumes behind a record once that record's
    // children are done.
    size_t next = 0;
    std::string parent;
    // Kept to recognise the same array further down the stack.
    TSNode array;
  };

  void emit(TSNode record, const std::string& route, const std::string& handler) {
    // The key joins route and handler: a record reached twice is emitted once, while a layout and
    // its child that share a path but name different components both stay.
    if (!emitted.insert(base::pair_key(route, handler)).second) return;
    facts::Fact fact;
    fact.kind = "route";
    fact.name = route;
    fact.file = file;
    fact.line = svcnodes::lineOf(record);
    fact.SetProp("method", "GET");
    fact.SetProp("type", "page");
    fact.SetProp("router", "vue-router");
    fact.SetProp("language", "typescript");
    fact.SetProp("framework", "vue");
    fact.SetProp("handler", handler);
    fact.AddRelation("handled_by", handler);
    out.push_back(std::move(fact));
  }

  level open(TSNode array, std::string parent) {
    level l{{}, 0, std::move(parent), array};
    svcnodes::forEachChild(array, [&](TSNode child) {
      // Elements that are not object literals, such as spreads and calls, are left out.
      if (isKind(kinds, child, "object")) l.records.push_back(child);
      return true;
    });
    return l;
  }

  // Depth first, a record's own route before its children's; an array
  // already open on the way down is not entered again, so a table whose
  // children name the table itself ends.
  void read(TSNode array) {
    std::vector<level> stack;
    stack.push_back(open(array, ""));
    while (!stack.empty() && budget > 0) {
      // This reference may dangle once push_back grows the stack, so the route is built from
      // top.parent before the children are pushed.
      level& top = stack.back();
      if (top.next == top.records.size()) {
        stack.pop_back();
        continue;
      }
      const TSNode record = top.records[top.next++];
      --budget;
      const TSNode path = vueObjectValue(kinds, record, src, "path");
      // Without a literal path the record is skipped together with its children, whose full paths
      // could not be told.
      if (!isKind(kinds, path, "string")) continue;
      // A child's path extends the one built for its parent, which came down through
      // level::parent.
      const std::string route = facts::JoinRoutePath(top.parent, svcnodes::stringValue(path, src));
      const std::string handler = vueRouterComponentTarget(kinds, vueObjectValue(kinds, record, src, "component"),
                                                           src, file, aliases, bindings);
      const TSNode children =
          throughVariable(kinds, vueObjectValue(kinds, record, src, "children"), src, arrays);
      // A record that names no component gives no route of its own, but its path still prefixes
      // its children below.
      if (!handler.empty()) emit(record, route, handler);
      if (!isKind(kinds, children, "array")) continue;
      bool on_chain = false;
      // Only the arrays now open are compared, by node identity. An array shared by two parents is
      // therefore read under each, giving two sets of paths, whereas one that contains itself is
      // stopped.
      for (const level& l : stack) on_chain = on_chain || ts_node_eq(l.array, children);
      if (!on_chain) stack.push_back(open(children, route));
    }
    // Levels are left over only when the budget ran out. Later calls for the same file then stop
    // at once, and the flag keeps them from logging again.
    if (!stack.empty() && !budget_logged) {
      budget_logged = true;
      base::logf("[ts-extractor] {}: route tables stop after {} records; the routes read so far are kept", file,
                 kRecordBudget);
    }
  }
};

}  // namespace
}  // namespace vuerouter

TSNode vueObjectValue(const tsutil::KindTable& kinds, TSNode object, std::string_view src, std::string_view key) {
  // Lets callers pass on the result of a failed lookup, such as the options of a createRouter call
  // without an object literal.
  if (ts_node_is_null(object)) return TSNode{};
  if (TSNode value = objectPropValue(kinds, object, src, key); !ts_node_is_null(value)) return value;
  TSNode found{};
  svcnodes::forEachChild(object, [&](TSNode child) {
    if (!svcnodes::isKind(kinds, child, "shorthand_property_identifier") || tsutil::TextView(child, src) != key) {
      return true;
    }
    // The result is the name itself, not its value; a caller that wants the array behind it goes
    // through throughVariable.
    found = child;
    return false;
  });
  return found;
}

std::string vueRouterComponentTarget(const tsutil::KindTable& kinds, TSNode value, std::string_view src,
                                     std::string_view file, const AliasTable* aliases, const NameMap& bindings) {
  if (ts_node_is_null(value)) return {};
  // A plain name is resolved through the file's imports alone; a component declared in the file
  // itself gives "", and its record no route.
  if (svcnodes::isKind(kinds, value, "identifier")) {
    auto it = bindings.find(tsutil::TextView(value, src));
    return it == bindings.end() ? std::string() : it->second;
  }
  std::string_view specifier;
  // The search goes through the whole value, so the import is found inside a wrapper, as in "() =>
  // import('./UserList.vue')".
  tsutil::Preorder(value, [&](TSNode node) {
    if (!svcnodes::isKind(kinds, node, "call_expression") ||
        kinds.Of(svcnodes::fieldOf(node, "function")) != "import") {
      return tsutil::Visit::kDescend;
    }
    svcnodes::forEachChild(svcnodes::fieldOf(node, "arguments"), [&](TSNode arg) {
      if (svcnodes::isKind(kinds, arg, "string") && !svcnodes::stringValue(arg, src).empty()) {
        specifier = svcnodes::stringValue(arg, src);
        return false;
      }
      return true;
    });
    // An import() whose argument is no string literal leaves the specifier empty, and the search
    // goes on to the next one.
    return specifier.empty() ? tsutil::Visit::kDescend : tsutil::Visit::kStop;
  });
  if (specifier.empty()) return {};
  const ResolvedImport resolved = resolveImportPath(specifier, base::path::dir(file), aliases);
  // A package outside the repository has no symbol here to point to.
  if (resolved.external) return {};
  // The directory and the file's symbol name are joined by a dot: src/views/HomeView.vue gives
  // "src/views.HomeView".
  return base::path::dir(resolved.path) + "." + fileSymbolName(resolved.path);
}

bool containsCreateRouterCall(const tsutil::KindTable& kinds, TSNode node, std::string_view src) {
  bool found = false;
  tsutil::Preorder(node, [&](TSNode n) {
    found = vuerouter::isCreateRouterCall(kinds, n, src);
    return found ? tsutil::Visit::kStop : tsutil::Visit::kDescend;
  });
  return found;
}

FactVec extractVueRouterRoutes(const tsutil::KindTable& kinds, TSNode root, std::string_view src,
                               std::string_view file, const AliasTable* aliases) {
  // Arrays are gathered in a full pass before any call is read, since a table may be declared
  // after the call or hold names declared further down. Keys are views into src. Scopes are not
  // told apart: of two arrays with one name, the later in the tree is kept.
  vuerouter::ArrayVars arrays;
  tsutil::Preorder(root, [&](TSNode node) {
    if (svcnodes::isKind(kinds, node, "variable_declarator")) {
      TSNode name = svcnodes::fieldOf(node, "name");
      TSNode value = svcnodes::fieldOf(node, "value");
      if (!ts_node_is_null(name) && svcnodes::isKind(kinds, value, "array")) {
        arrays[tsutil::TextView(name, src)] = value;
      }
    }
    return tsutil::Visit::kDescend;
  });
  const NameMap bindings = buildVueImportBindings(kinds, root, src, file, aliases);
  // The members are set by position, so this list must follow the order of the fields in
  // routeReader.
  vuerouter::routeReader reader{kinds, src, file, aliases, bindings, arrays, {}, vuerouter::kRecordBudget, false, {}};
  tsutil::Preorder(root, [&](TSNode node) {
    if (!vuerouter::isCreateRouterCall(kinds, node, src)) return tsutil::Visit::kDescend;
    // Only options written as an object literal in the call are read; otherwise the lookups below
    // end in a null node and nothing is read.
    const TSNode options = svcnodes::firstChildOfKind(kinds, svcnodes::fieldOf(node, "arguments"), "object");
    const TSNode routes =
        vuerouter::throughVariable(kinds, vueObjectValue(kinds, options, src, "routes"), src, arrays);
    if (!ts_node_is_null(routes)) reader.read(routes);
    // The walk goes on below a call, so further createRouter calls add to the same output.
    return tsutil::Visit::kDescend;
  });
  // A member of a local is not moved from implicitly on return, so without std::move the vector
  // would be copied.
  return std::move(reader.out);
}

}  // namespace tarvo::tsextractor
