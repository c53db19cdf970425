/*
 * Finds functions held in object literals, at any nesting up to a limit, and turns them into
 * symbol facts named after their key path. A single walk serves both the yes-or-no test and the
 * fact builder, so the two agree on what counts as a member. The walk reports each function to a
 * visitor with its key path and whether it sits inside a call's arguments. That path is one shared
 * buffer that changes as the walk goes on, so a visitor must copy whatever it keeps.
 */
#include "internal/extractors/tsextractor/object_members.h"

#include "internal/extractors/tsextractor/body.h"
#include "internal/extractors/tsextractor/bodykinds.h"
#include "internal/extractors/tsextractor/service_nodes.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::tsextractor::members {
namespace {

using svcnodes::fieldOf;

bool plainKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// One step of the walk: a node to walk with the key path as long as depth,
// or the member a pair's value or a method stands for (member set), whose
// key joins the path first.
struct memberStep {
  TSNode node;
  bool registered = false;
  size_t depth = 0;
  // A zeroed node is null to tree-sitter, which marks a step that has no key to add.
  TSNode member{};
};

// Walks on an explicit stack, so that parentheses or calls nested thousands
// deep cost no frames; steps are pushed in reverse, so they come in the
// order of a recursive descent.
void walk(const tsutil::KindTable& kinds, TSNode start, std::string_view source, std::vector<std::string>& path,
          bool registered, const MemberVisitor& visit) {
  // The stack starts with the given node at the current path length.
  std::vector<memberStep> stack{{start, registered, path.size(), TSNode{}}};
  auto pushChildren = [&](TSNode node, bool reg, size_t depth, bool members) {
    const std::vector<TSNode> children = tsutil::Children(node);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      stack.push_back(members ? memberStep{*it, reg, depth, *it} : memberStep{*it, reg, depth, TSNode{}});
    }
  };
  while (!stack.empty()) {
    // Copied before the pop, since popping destroys the entry and later pushes may move the
    // storage.
    const memberStep step = stack.back();
    stack.pop_back();
    // Drops keys left by a sibling's subtree. The walk is depth first, so the path still holds at
    // least depth keys and this never lengthens it.
    path.resize(step.depth);
    TSNode node = step.node;
    if (!ts_node_is_null(step.member)) {
      const TSNode child = step.member;
      std::string_view child_kind = kinds.Of(child);
      if (child_kind == "pair") {
        std::string key = objectKey(kinds, fieldOf(child, "key"), source);
        TSNode value = fieldOf(child, "value");
        // A key that cannot be used as a plain name, such as a computed one, hides everything
        // below it as well.
        if (key.empty() || ts_node_is_null(value)) continue;
        path.push_back(std::move(key));
        // The pair is passed as the position, so the reported line is that of the key even if the
        // function starts further down. The value is still walked afterwards, because an arrow
        // function may return another object.
        if (isFunctionNode(kinds, value)) visit(value, child, path, step.registered);
        node = value;
      } else if (child_kind == "method_definition") {
        std::string key = objectKey(kinds, fieldOf(child, "name"), source);
        if (key.empty()) continue;
        path.push_back(std::move(key));
        // A method is reported but its body is not entered.
        visit(child, child, path, step.registered);
        continue;
      } else {
        // Spreads, shorthand properties and punctuation hold no member to report.
        continue;
      }
    }
    // Members are visited before this test, so paths of exactly kMaxKeyPath keys are reported but
    // not followed further. The null test covers a missing field, such as a call without
    // arguments.
    if (ts_node_is_null(node) || path.size() >= kMaxKeyPath) continue;
    std::string_view kind = ts_node_is_named(node) ? kinds.Of(node) : std::string_view();
    if (kind == "object") {
      // Children of an object go in as members, so each adds its key when its turn comes.
      pushChildren(node, step.registered, path.size(), true);
    } else if (kind == "arguments" || kind == "as_expression" || kind == "non_null_expression" ||
               kind == "satisfies_expression" || kind == "parenthesized_expression") {
      // Wrappers add no key: in "({ a() {} }) as T" the method's path is just a.
      pushChildren(node, step.registered, path.size(), false);
    } else if (kind == "arrow_function") {
      TSNode body = fieldOf(node, "body");
      // Only an expression body is the returned value itself, as in "() => ({ save() {} })"; block
      // bodies are not searched.
      if (!ts_node_is_null(body) && kinds.Of(body) != "statement_block") {
        stack.push_back({body, step.registered, path.size(), TSNode{}});
      }
    } else if (kind == "call_expression") {
      // Everything under a call's arguments counts as registered, however deep. For "create({
      // actions: { save() {} } })" the visitor gets the path actions, save with registered true.
      // The callee is not walked.
      stack.push_back({fieldOf(node, "arguments"), true, path.size(), TSNode{}});
    }
  }
}

}  // namespace

bool isFunctionNode(const tsutil::KindTable& kinds, TSNode node) {
  // Unnamed nodes are keyword or punctuation tokens and are refused even if their kind text is in
  // the list.
  if (ts_node_is_null(node) || !ts_node_is_named(node)) return false;
  std::string_view kind = kinds.Of(node);
  for (std::string_view k : functionNodeKinds) {
    if (k == kind) return true;
  }
  return false;
}

void walkObjectMembers(const tsutil::KindTable& kinds, TSNode start, std::string_view source,
                       const MemberVisitor& visit) {
  std::vector<std::string> path;
  walk(kinds, start, source, path, false, visit);
}

// The visitor has no way to stop the walk, so the whole value is walked even after a hit.
bool hasObjectMembers(const tsutil::KindTable& kinds, TSNode node, std::string_view source) {
  bool found = false;
  walkObjectMembers(kinds, node, source, [&](TSNode, TSNode, const std::vector<std::string>&, bool) { found = true; });
  return found;
}

// Returns "" for a key that cannot become part of a symbol name. Key paths are joined with dots,
// so a quoted key such as 'a.b' would look like two keys; hyphens, spaces and non-ASCII letters
// are refused too.
std::string objectKey(const tsutil::KindTable& kinds, TSNode key, std::string_view source) {
  if (ts_node_is_null(key) || !ts_node_is_named(key)) return "";
  std::string_view kind = kinds.Of(key);
  std::string_view text = tsutil::TextView(key, source);
  if (kind == "string") {
    // For 'save' with its quotes the first other character is at 1 and the last at 4, giving a
    // length of 4. A literal of nothing but quotes has no name.
    const size_t start = text.find_first_not_of("\"'`");
    if (start == std::string_view::npos) return "";
    text = text.substr(start, text.find_last_not_of("\"'`") - start + 1);
  } else if (kind != "property_identifier" && kind != "identifier") {
    return "";
  }
  for (char c : text) {
    if (!plainKeyChar(c)) return "";
  }
  return std::string(text);
}

// Builds one symbol per distinct key path. In directory "src/api", a variable handlers with the
// path user, save gives "src/api.handlers.user.save". All members share the variable's exported
// flag.
std::vector<facts::Fact> objectMemberSymbols(const tsutil::KindTable& kinds, TSNode value, const tsFileContext& ctx,
                                             std::string_view var_name, bool exported) {
  std::vector<facts::Fact> out;
  NameSet seen;
  walkObjectMembers(kinds, value, ctx.source,
                    [&](TSNode function, TSNode position, const std::vector<std::string>& path, bool registered) {
                      std::string name;
                      name.append(ctx.dir).append(".").append(var_name);
                      for (const std::string& key : path) name.append(".").append(key);
                      // When a key is repeated the first function in source order is kept, and the
                      // later ones are dropped before their bodies are analysed.
                      if (!seen.insert(name).second) return;

                      tsCallContext call;
                      // The call context borrows these tables from ctx and lasts only for this
                      // visit.
                      call.imports = &ctx.all_bindings;
                      call.member_roots = &ctx.member_roots;
                      call.return_types = &ctx.return_types;
                      call.io_imports = &ctx.io_bindings;
                      call.self_name = name;
                      // The path has at least one key here, because the walk adds the member's key
                      // before each visit.
                      call.self_short = path.back();
                      CallsAndMetrics body = collectCallsWithMetrics(kinds, function, ctx.source, ctx.dir, "", call);

                      facts::Fact fact;
                      fact.kind = "symbol";
                      fact.name = name;
                      fact.file = ctx.file;
                      // Tree-sitter rows start at 0 and fact lines at 1.
                      fact.line = static_cast<int32_t>(ts_node_start_point(position).row) + 1;
                      fact.SetProp("symbol_kind", "function");
                      fact.SetProp("exported", exported);
                      fact.SetProp("language", "typescript");
                      fact.SetProp("object_member", true);
                      // Set only when true, so for other members the property is absent rather
                      // than false.
                      if (registered) fact.SetProp("framework_registered", true);
                      fact.AddRelation("declares", ctx.dir);
                      for (const facts::Relation& r : body.relations) fact.AddRelation(r.kind, r.target);
                      applyTSMetrics(fact, body.metrics.get());
                      out.push_back(std::move(fact));
                    });
  return out;
}

}  // namespace tarvo::tsextractor::members
