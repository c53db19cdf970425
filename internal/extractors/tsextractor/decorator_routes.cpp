#include "internal/extractors/tsextractor/decorator_routes.h"

#include "internal/extractors/tsextractor/bodykinds.h"
#include "internal/extractors/tsextractor/decorators.h"
#include "internal/facts/vocab.h"

namespace tarvo::tsextractor {

const std::map<std::string, DecoratorVerbs, std::less<>>& decoratorRouteVerbs() {
  static const std::map<std::string, DecoratorVerbs, std::less<>> verbs = {
      {"nestjs",
       {{"Get", "GET"},
        {"Post", "POST"},
        {"Put", "PUT"},
        {"Patch", "PATCH"},
        {"Delete", "DELETE"},
        {"Head", "HEAD"},
        {"Options", "OPTIONS"},
        {"All", "ALL"}}},
      // inversify has no decorator for OPTIONS.
      {"inversify",
       {{"httpGet", "GET"},
        {"httpPost", "POST"},
        {"httpPut", "PUT"},
        {"httpPatch", "PATCH"},
        {"httpDelete", "DELETE"},
        {"httpHead", "HEAD"},
        {"httpAll", "ALL"}}},
  };
  return verbs;
}

ControllerBase controllerBase(const tsutil::KindTable& kinds, TSNode class_node, std::string_view source) {
  ControllerBase out;
  for (const ControllerDecorator& row : controllerDecorators) {
    DecoratorArgs args = classDecoratorArgs(kinds, class_node, source, row.decorator);
    if (!args.found) continue;
    out.base = decoratorPathArg(kinds, args.arguments, source);
    out.framework = std::string(row.framework);
    out.controller = true;
    return out;
  }
  return out;
}

std::vector<facts::Fact> decoratorRouteFacts(const tsutil::KindTable& kinds, TSNode class_node, TSNode class_body,
                                             std::string_view source, std::string_view file, std::string_view dir,
                                             std::string_view class_name) {
  std::vector<facts::Fact> out;
  if (ts_node_is_null(class_body)) return out;
  const ControllerBase base = controllerBase(kinds, class_node, source);
  if (!base.controller) return out;
  const auto& tables = decoratorRouteVerbs();
  auto table = tables.find(base.framework);
  if (table == tables.end()) return out;
  const RouteTarget target{source, file, dir, class_name, base.base, base.framework, &table->second};

  std::vector<TSNode> pending;
  tsForEachChild(class_body, [&](TSNode child) {
    std::string_view kind = kinds.Of(child);
    if (kind == "decorator") {
      pending.push_back(child);
    } else if (kind == "comment" || !ts_node_is_named(child)) {
      // Comments and punctuation keep the decorators for the next member.
    } else if (kind == "method_definition") {
      methodRouteFacts(kinds, child, pending, target, out);
      pending.clear();
    } else {
      pending.clear();
    }
  });
  return out;
}

void methodRouteFacts(const tsutil::KindTable& kinds, TSNode method, const std::vector<TSNode>& decorators,
                      const RouteTarget& target, std::vector<facts::Fact>& out) {
  const std::string handler = methodDecoratorName(kinds, method, target.source);
  if (handler.empty() || target.verbs == nullptr) return;
  for (TSNode decorator : decorators) {
    DecoratorNameArgs d = decoratorNameArgs(kinds, decorator, target.source);
    auto verb = target.verbs->find(d.name);
    if (verb == target.verbs->end()) continue;
    facts::Fact fact;
    fact.kind = "route";
    fact.name = facts::JoinRoutePath(target.base, decoratorPathArg(kinds, d.arguments, target.source));
    fact.file = target.file;
    fact.line = static_cast<int32_t>(ts_node_start_point(method).row) + 1;
    fact.SetProp("role", "server");
    fact.SetProp("method", verb->second);
    fact.SetProp("framework", target.framework);
    fact.SetProp("language", "typescript");
    fact.SetProp("handler", handler);
    fact.AddRelation("declares", target.dir);
    std::string symbol;
    symbol.append(target.dir).append(".").append(target.class_name).append(".").append(handler);
    fact.AddRelation("handled_by", symbol);
    out.push_back(std::move(fact));
  }
}

}  // namespace tarvo::tsextractor
