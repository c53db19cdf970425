// Minimal-API endpoints: MapGet and its kin on the application or on route
// groups, with the groups' prefixes, and their route facts.
//
// The scan walks the whole tree once with an explicit stack. Group bindings
// live in tables owned by the scan; a work item names its table by index
// (-1 = no table: registrations are not looked for there). Group prefixes
// are read along call chains in a loop, so a chain of any length costs one
// pass over it.
#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/utf8.h"
#include "internal/extractors/dotnetextractor/hooks.h"
#include "internal/extractors/dotnetextractor/services.h"
#include "internal/facts/vocab.h"

namespace tarvo::dotnetextractor {
namespace {

struct minimalKindSets {
  tsutil::KindSet compilationUnit;
  tsutil::KindSet typeDecl;
  tsutil::KindSet function;  // method, constructor, local function
  tsutil::KindSet invocation;
  tsutil::KindSet localDeclaration;
  tsutil::KindSet variableDeclaration;
  tsutil::KindSet variableDeclarator;
  tsutil::KindSet memberAccess;
  tsutil::KindSet identifier;
  tsutil::KindSet argument;
  tsutil::KindSet arrowClause;
  tsutil::KindSet parameterList;
  tsutil::KindSet parameter;
  tsutil::KindSet modifier;
};

const minimalKindSets& minimalKinds() {
  static const minimalKindSets k = [] {
    const tsutil::KindTable& t = csKinds();
    minimalKindSets s;
    s.compilationUnit = t.Set({"compilation_unit"});
    s.typeDecl = t.Set({"class_declaration", "record_declaration", "struct_declaration", "interface_declaration"});
    s.function = t.Set({"method_declaration", "constructor_declaration", "local_function_statement"});
    s.invocation = t.Set({"invocation_expression"});
    s.localDeclaration = t.Set({"local_declaration_statement"});
    s.variableDeclaration = t.Set({"variable_declaration"});
    s.variableDeclarator = t.Set({"variable_declarator"});
    s.memberAccess = t.Set({"member_access_expression"});
    s.identifier = t.Set({"identifier"});
    s.argument = t.Set({"argument"});
    s.arrowClause = t.Set({"arrow_expression_clause"});
    s.parameterList = t.Set({"parameter_list"});
    s.parameter = t.Set({"parameter"});
    s.modifier = t.Set({"modifier"});
    return s;
  }();
  return k;
}

// The five mapping methods that make a route.
const std::map<std::string, std::string, std::less<>>& minimalVerbs() {
  static const std::map<std::string, std::string, std::less<>> verbs = {
      {"MapGet", "GET"}, {"MapPost", "POST"}, {"MapPut", "PUT"}, {"MapDelete", "DELETE"}, {"MapPatch", "PATCH"}};
  return verbs;
}

// What a local variable holds when it was assigned a route group. A prefix
// read from an extension method's group parameter is relative to that
// parameter: group names the method.
struct groupPrefix {
  std::string path;
  bool known = true;
  std::string group{};
};

// The types of an extension method's `this` parameter whose endpoints are
// mapped under the groups it is called on.
bool minimalGroupBuilderType(std::string_view type) {
  return type == "RouteGroupBuilder" || type == "IEndpointRouteBuilder";
}

using minimalBindings = std::map<std::string, groupPrefix, std::less<>>;

// acc = JoinRoutePath(acc, seg) where acc is empty or a joined path, without
// rereading acc: the join trims the prefix, which can only shorten its last
// segment (a "/" stops the trim), so only that segment is looked at again.
// Folding a chain of n groups this way stays linear in the chain's text.
void minimalJoinInto(std::string& acc, std::string_view seg) {
  if (size_t slash = acc.rfind('/'); slash != std::string::npos) {
    std::string_view last = std::string_view(acc).substr(slash + 1);
    std::string_view kept = base::trim_space(last);
    size_t keep = kept.empty() ? 0 : static_cast<size_t>(kept.data() + kept.size() - last.data());
    acc.resize(keep == 0 ? slash : slash + 1 + keep);
  }
  std::string_view rest = base::trim_space(seg);
  for (;;) {
    size_t i = rest.find('/');
    std::string_view piece = rest.substr(0, i);
    if (!piece.empty()) acc.append("/").append(piece);
    if (i == std::string_view::npos) break;
    rest.remove_prefix(i + 1);
  }
}

// The first child of the kind among the node's children (named and not).
TSNode minimalChildOfKind(TSNode node, const tsutil::KindSet& kind) {
  for (TSNode c : csChildren(node)) {
    if (kind.Has(c)) return c;
  }
  return TSNode{};
}

struct minimalWork {
  TSNode node{};
  int table = -1;        // index into tables; -1 for none
  bool popType = false;  // pop the type stack instead of visiting
};

struct minimalAPIScan {
  std::string_view src;
  std::string file;
  std::string dir;
  std::vector<std::string> typeStack;
  std::vector<minimalRoute> routes;
  std::vector<minimalGroupCall> calls;
  std::vector<minimalBindings> tables;
  std::vector<minimalWork> work;

  std::string_view text(TSNode n) const { return csText(n, src); }

  int freshTable() {
    tables.emplace_back();
    return static_cast<int>(tables.size()) - 1;
  }

  void pushChildren(TSNode node, int table) {
    std::vector<TSNode> children = csChildren(node);
    for (size_t i = children.size(); i > 0; --i) work.push_back({children[i - 1], table, false});
  }

  void walk(TSNode root) {
    work.push_back({root, -1, false});
    while (!work.empty()) {
      minimalWork item = work.back();
      work.pop_back();
      if (item.popType) {
        typeStack.pop_back();
        continue;
      }
      visit(item.node, item.table);
    }
  }

  void visit(TSNode node, int table) {
    const minimalKindSets& k = minimalKinds();
    if (ts_node_is_null(node)) return;
    if (k.compilationUnit.Has(node)) {
      pushChildren(node, freshTable());
      return;
    }
    if (k.typeDecl.Has(node)) {
      typeStack.emplace_back(text(csField(node, "name")));
      work.push_back({TSNode{}, -1, true});
      pushChildren(node, -1);
      return;
    }
    if (k.function.Has(node)) {
      int fresh = freshTable();
      bindGroupParameter(node, tables[static_cast<size_t>(fresh)]);
      // Pushed in reverse: the body runs first, then the arrow clause. The
      // grammar files an expression body under "body" as well; it is walked
      // once, or its registrations would be counted twice.
      TSNode body = csField(node, "body");
      TSNode arrow = minimalChildOfKind(node, k.arrowClause);
      if (!sameNode(arrow, body)) work.push_back({arrow, fresh, false});
      work.push_back({body, fresh, false});
      return;
    }
    if (table >= 0) {
      if (k.invocation.Has(node)) {
        registration(node, tables[table]);
        groupCall(node, tables[table]);
      } else if (k.localDeclaration.Has(node)) {
        bindGroupVariable(node, tables[table]);
      }
    }
    pushChildren(node, table);
  }

  // `static RouteGroupBuilder MapRules(this RouteGroupBuilder group)`: the
  // endpoints mapped on group lie under the groups the method is called on.
  void bindGroupParameter(TSNode method, minimalBindings& table) {
    const minimalKindSets& k = minimalKinds();
    if (!k.function.Has(method) || ts_node_is_null(csField(method, "name"))) return;
    TSNode params = minimalChildOfKind(method, k.parameterList);
    if (ts_node_is_null(params)) return;
    TSNode first{};
    for (TSNode c : csNamedChildren(params)) {
      if (k.parameter.Has(c)) first = c;
      break;
    }
    if (ts_node_is_null(first)) return;
    bool extension = false;
    for (TSNode c : csChildren(first)) {
      if (k.modifier.Has(c) && text(c) == "this") extension = true;
    }
    const std::string_view name = text(csField(first, "name"));
    if (name.empty() || !minimalGroupBuilderType(simpleTypeName(text(csField(first, "type"))))) return;
    groupPrefix p;
    p.group = std::string(text(csField(method, "name")));
    // A plain static method handed the group (`GetTenantsEndpoint.Map(group)`)
    // is called through its type: its type names it, since every endpoint
    // class may declare its own Map.
    if (!extension) {
      if (typeStack.empty()) return;
      p.group = typeStack.back() + "." + p.group;
    }
    table[std::string(name)] = std::move(p);
  }

  // A method called on a route group, or given one as its first argument:
  // it may be an extension method that maps endpoints on it.
  void groupCall(TSNode invocation, const minimalBindings& table) {
    const minimalKindSets& k = minimalKinds();
    TSNode function = csField(invocation, "function");
    std::string_view callee;
    TSNode group{};
    if (k.memberAccess.Has(function)) {
      callee = text(csField(function, "name"));
      group = csField(function, "expression");
      if (callee == "MapGroup" || minimalVerbs().contains(callee)) return;
    } else if (k.identifier.Has(function)) {
      callee = text(function);
    }
    if (callee.empty()) return;
    std::optional<groupPrefix> prefix = groupOf(group, table);
    if (!prefix) {
      // A static call: the group is the first argument.
      TSNode arg = nthArgument(invocation, 0);
      if (ts_node_is_null(arg)) return;
      prefix = groupOf(firstNamedChild(arg), table);
    }
    if (!prefix || !prefix->known) return;
    calls.push_back({std::string(callee), prefix->path, prefix->group});
    // Through its type, the call may name a plain static method as well.
    if (k.memberAccess.Has(function)) {
      const std::string_view type = text(csField(function, "expression"));
      const std::string_view last = type.substr(type.rfind('.') == std::string_view::npos ? 0 : type.rfind('.') + 1);
      if (!last.empty()) calls.push_back({std::string(last) + "." + std::string(callee), prefix->path, prefix->group});
    }
  }

  // The prefix of an expression that is a route group: a variable bound to
  // one or a MapGroup chain.
  std::optional<groupPrefix> groupOf(TSNode node, const minimalBindings& table) const {
    if (ts_node_is_null(node)) return std::nullopt;
    if (minimalKinds().identifier.Has(node)) {
      auto it = table.find(text(node));
      if (it == table.end()) return std::nullopt;
      return it->second;
    }
    auto [prefix, isGroup] = groupPrefixOf(node, table);
    if (!isGroup) return std::nullopt;
    return prefix;
  }

  void bindGroupVariable(TSNode statement, minimalBindings& table) {
    const minimalKindSets& k = minimalKinds();
    TSNode declaration = minimalChildOfKind(statement, k.variableDeclaration);
    if (ts_node_is_null(declaration)) return;
    for (TSNode declarator : csNamedChildren(declaration)) {
      if (!k.variableDeclarator.Has(declarator)) continue;
      std::string_view name = text(csField(declarator, "name"));
      if (name.empty()) continue;
      for (TSNode value : csNamedChildren(declarator)) {
        auto [prefix, isGroup] = groupPrefixOf(value, table);
        if (isGroup) {
          table[std::string(name)] = std::move(prefix);
          break;
        }
      }
    }
  }

  // (prefix, is a group). Follows the chain down to its innermost receiver,
  // remembering each MapGroup's own segment, then joins the segments on the
  // way back out: a loop over the chain, however long.
  std::pair<groupPrefix, bool> groupPrefixOf(TSNode node, const minimalBindings& table) const {
    const minimalKindSets& k = minimalKinds();
    struct segment {
      std::string text;
      bool found = false;
    };
    std::vector<segment> segments;  // outermost MapGroup first
    groupPrefix innermost;               // the innermost receiver's prefix
    bool receiverMode = false;      // cur is the receiver of the last MapGroup
    TSNode cur = node;
    for (;;) {
      if (ts_node_is_null(cur)) break;  // absent: not a group, or the empty prefix
      if (receiverMode && k.identifier.Has(cur)) {
        auto it = table.find(text(cur));
        if (it != table.end()) innermost = it->second;
        break;
      }
      receiverMode = false;
      TSNode function = csField(cur, "function");
      if (ts_node_is_null(function)) break;
      if (k.invocation.Has(cur) && k.memberAccess.Has(function) && text(csField(function, "name")) == "MapGroup") {
        auto [seg, found] = firstStringArg(cur);
        segments.push_back({std::move(seg), found});
        cur = csField(function, "expression");
        receiverMode = true;
        continue;
      }
      TSNode expression = csField(function, "expression");
      if (ts_node_is_null(expression)) break;
      cur = expression;
    }
    // A chain that ends in no group below the innermost MapGroup still
    // gives that group the empty, known parent.
    if (segments.empty()) return {groupPrefix{}, false};
    groupPrefix prefix = std::move(innermost);
    for (size_t i = segments.size(); i > 0 && prefix.known; --i) {
      const segment& s = segments[i - 1];
      if (s.found) minimalJoinInto(prefix.path, s.text);
      else prefix.known = false;
    }
    if (prefix.known && prefix.path.empty()) prefix.path.assign(1, '/');
    return {std::move(prefix), true};
  }

  groupPrefix receiverPrefix(TSNode receiver, const minimalBindings& table) const {
    if (ts_node_is_null(receiver)) return {};
    if (minimalKinds().identifier.Has(receiver)) {
      auto it = table.find(text(receiver));
      return it != table.end() ? it->second : groupPrefix{};
    }
    auto [prefix, isGroup] = groupPrefixOf(receiver, table);
    return isGroup ? prefix : groupPrefix{};
  }

  void registration(TSNode invocation, const minimalBindings& table) {
    const minimalKindSets& k = minimalKinds();
    TSNode function = csField(invocation, "function");
    if (!k.memberAccess.Has(function)) return;
    auto verb = minimalVerbs().find(text(csField(function, "name")));
    if (verb == minimalVerbs().end()) return;
    auto [templ, found] = firstStringArg(invocation);
    if (!found) return;
    groupPrefix prefix = receiverPrefix(csField(function, "expression"), table);
    if (!prefix.known) return;
    minimalRoute r;
    r.Method = verb->second;
    r.Path = facts::JoinRoutePath(prefix.path, templ);
    r.Handler = handlerTarget(invocation);
    r.Group = prefix.group;
    r.File = file;
    r.Dir = dir;
    r.Line = csLine(invocation);
    routes.push_back(std::move(r));
  }

  // The n-th (0-based) child of kind argument of the call's argument list.
  TSNode nthArgument(TSNode invocation, int n) const {
    const minimalKindSets& k = minimalKinds();
    TSNode list = csField(invocation, "arguments");
    if (ts_node_is_null(list)) return TSNode{};
    for (TSNode c : csChildren(list)) {
      if (!k.argument.Has(c)) continue;
      if (n-- == 0) return c;
    }
    return TSNode{};
  }

  std::pair<std::string, bool> firstStringArg(TSNode invocation) const {
    TSNode arg = nthArgument(invocation, 0);
    if (ts_node_is_null(arg)) return {"", false};
    return stringLiteralText(firstNamedChild(arg), src);
  }

  // The symbol name of a method-group handler of the enclosing type.
  std::string handlerTarget(TSNode invocation) const {
    TSNode arg = nthArgument(invocation, 1);
    if (ts_node_is_null(arg)) return "";
    TSNode value = firstNamedChild(arg);
    if (!minimalKinds().identifier.Has(value) || typeStack.empty()) return "";
    std::string out = dir;
    for (const std::string& t : typeStack) out += "." + t;
    out += ".";
    out += text(value);
    return out;
  }
};

}  // namespace

std::vector<minimalRoute> collectMinimalRoutes(TSNode root, std::string_view src, std::string_view file,
                                               std::string_view dir, std::vector<minimalGroupCall>* calls) {
  // A file that only makes groups can call the methods that map on them.
  static constexpr std::array<std::string_view, 6> mappers{"MapGet",    "MapPost",  "MapPut",
                                                           "MapDelete", "MapPatch", "MapGroup"};
  if (!csMentionsAny(src, mappers)) return {};
  minimalAPIScan scan;
  scan.src = src;
  scan.file = std::string(file);
  scan.dir = std::string(dir);
  scan.walk(root);
  if (calls != nullptr) *calls = std::move(scan.calls);
  return std::move(scan.routes);
}

std::vector<minimalRoute> composeMinimalGroups(std::vector<minimalRoute> routes,
                                               const std::vector<minimalGroupCall>& calls) {
  std::set<std::string, std::less<>> groups;
  for (const minimalRoute& r : routes) {
    if (!r.Group.empty()) groups.insert(r.Group);
  }
  if (groups.empty()) return routes;
  // The calls made inside each extension method, and the methods called at
  // all: a method no one calls maps its endpoints as written.
  std::map<std::string, std::vector<const minimalGroupCall*>, std::less<>> inside;
  std::set<std::string, std::less<>> called;
  for (const minimalGroupCall& c : calls) {
    inside[c.Caller].push_back(&c);
    called.insert(c.Callee);
  }
  // Breadth first from the calls outside any extension method, or inside
  // one no one calls; a call back into the chain that led to it is a cycle
  // and is not followed.
  struct unit {
    std::string method;
    std::string prefix;
    size_t parent;
  };
  constexpr size_t kNone = static_cast<size_t>(-1);
  std::vector<unit> units;
  std::set<std::pair<std::string, std::string>, std::less<>> seen;
  std::map<std::string, std::set<std::string>, std::less<>> prefixes;
  auto reach = [&](const minimalGroupCall& c, std::string prefix, size_t parent) {
    for (size_t at = parent; at != kNone; at = units[at].parent) {
      if (units[at].method == c.Callee) return;
    }
    prefixes[c.Callee].insert(prefix);
    if (seen.emplace(c.Callee, prefix).second) units.push_back({c.Callee, std::move(prefix), parent});
  };
  for (const minimalGroupCall& c : calls) {
    if (c.Caller.empty() || !called.contains(c.Caller)) reach(c, facts::JoinRoutePath("", c.Prefix), kNone);
  }
  for (size_t head = 0; head < units.size(); ++head) {
    auto it = inside.find(units[head].method);
    if (it == inside.end()) continue;
    for (const minimalGroupCall* c : it->second) reach(*c, facts::JoinRoutePath(units[head].prefix, c->Prefix), head);
  }
  std::vector<minimalRoute> out;
  out.reserve(routes.size());
  for (minimalRoute& r : routes) {
    auto p = r.Group.empty() ? prefixes.end() : prefixes.find(r.Group);
    if (p == prefixes.end()) {
      out.push_back(std::move(r));
      continue;
    }
    for (const std::string& prefix : p->second) {
      minimalRoute copy = r;
      copy.Path = facts::JoinRoutePath(prefix, r.Path);
      out.push_back(std::move(copy));
    }
  }
  return out;
}

FactVec minimalRouteFacts(const std::vector<minimalRoute>& routes, const StringSet& symbolNames) {
  FactVec out;
  out.reserve(routes.size());
  for (const minimalRoute& r : routes) {
    facts::Fact f;
    f.kind = "route";
    f.name = r.Path;
    f.file = r.File;
    f.line = static_cast<int32_t>(r.Line);
    f.SetProp("method", r.Method);
    f.SetProp("framework", "aspnetcore");
    f.SetProp("language", "csharp");
    f.AddRelation(facts::Str("declares"), facts::Str(r.Dir));
    if (!r.Handler.empty() && symbolNames.count(r.Handler) > 0) {
      f.SetProp("handler", r.Handler);
      f.AddRelation(facts::Str("handled_by"), facts::Str(r.Handler));
    }
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace tarvo::dotnetextractor
