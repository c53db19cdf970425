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

void walk(const tsutil::KindTable& kinds, TSNode node, std::string_view source, std::vector<std::string>& path,
          bool registered, const MemberVisitor& visit) {
  if (ts_node_is_null(node) || path.size() >= kMaxKeyPath) return;
  std::string_view kind = ts_node_is_named(node) ? kinds.Of(node) : std::string_view();
  if (kind == "object") {
    tsForEachChild(node, [&](TSNode child) {
      std::string_view child_kind = kinds.Of(child);
      if (child_kind == "pair") {
        std::string key = objectKey(kinds, fieldOf(child, "key"), source);
        TSNode value = fieldOf(child, "value");
        if (key.empty() || ts_node_is_null(value)) return;
        path.push_back(std::move(key));
        if (isFunctionNode(kinds, value)) visit(value, child, path, registered);
        walk(kinds, value, source, path, registered, visit);
        path.pop_back();
      } else if (child_kind == "method_definition") {
        std::string key = objectKey(kinds, fieldOf(child, "name"), source);
        if (key.empty()) return;
        path.push_back(std::move(key));
        visit(child, child, path, registered);
        path.pop_back();
      }
    });
  } else if (kind == "arguments" || kind == "as_expression" || kind == "non_null_expression" ||
             kind == "satisfies_expression" || kind == "parenthesized_expression") {
    tsForEachChild(node, [&](TSNode child) { walk(kinds, child, source, path, registered, visit); });
  } else if (kind == "arrow_function") {
    TSNode body = fieldOf(node, "body");
    if (!ts_node_is_null(body) && kinds.Of(body) != "statement_block") {
      walk(kinds, body, source, path, registered, visit);
    }
  } else if (kind == "call_expression") {
    walk(kinds, fieldOf(node, "arguments"), source, path, true, visit);
  }
}

}  // namespace

bool isFunctionNode(const tsutil::KindTable& kinds, TSNode node) {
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

bool hasObjectMembers(const tsutil::KindTable& kinds, TSNode node, std::string_view source) {
  bool found = false;
  walkObjectMembers(kinds, node, source, [&](TSNode, TSNode, const std::vector<std::string>&, bool) { found = true; });
  return found;
}

std::string objectKey(const tsutil::KindTable& kinds, TSNode key, std::string_view source) {
  if (ts_node_is_null(key) || !ts_node_is_named(key)) return "";
  std::string_view kind = kinds.Of(key);
  std::string_view text = tsutil::TextView(key, source);
  if (kind == "string") {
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

std::vector<facts::Fact> objectMemberSymbols(const tsutil::KindTable& kinds, TSNode value, const tsFileContext& ctx,
                                             std::string_view var_name, bool exported) {
  std::vector<facts::Fact> out;
  NameSet seen;
  walkObjectMembers(kinds, value, ctx.source,
                    [&](TSNode function, TSNode position, const std::vector<std::string>& path, bool registered) {
                      std::string name;
                      name.append(ctx.dir).append(".").append(var_name);
                      for (const std::string& key : path) name.append(".").append(key);
                      if (!seen.insert(name).second) return;

                      tsCallContext call;
                      call.imports = &ctx.all_bindings;
                      call.member_roots = &ctx.member_roots;
                      call.return_types = &ctx.return_types;
                      call.io_imports = &ctx.io_bindings;
                      call.self_name = name;
                      call.self_short = path.back();
                      CallsAndMetrics body = collectCallsWithMetrics(kinds, function, ctx.source, ctx.dir, "", call);

                      facts::Fact fact;
                      fact.kind = "symbol";
                      fact.name = name;
                      fact.file = ctx.file;
                      fact.line = static_cast<int32_t>(ts_node_start_point(position).row) + 1;
                      fact.SetProp("symbol_kind", "function");
                      fact.SetProp("exported", exported);
                      fact.SetProp("language", "typescript");
                      fact.SetProp("object_member", true);
                      if (registered) fact.SetProp("framework_registered", true);
                      fact.AddRelation("declares", ctx.dir);
                      for (const facts::Relation& r : body.relations) fact.AddRelation(r.kind, r.target);
                      applyTSMetrics(fact, body.metrics.get());
                      out.push_back(std::move(fact));
                    });
  return out;
}

}  // namespace tarvo::tsextractor::members
