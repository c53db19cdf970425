/*
 * Turns the decorators of a controller class into server route facts. decoratorRouteFacts asks
 * controllerBase for the framework, base path and versions, picks that framework's verb table, and
 * walks the class body. Decorators are gathered as they come by and handed to methodRouteFacts
 * with the method they precede, which writes one fact for each pair of verb decorator and version.
 * A class without a known controller decorator stops this path early and yields nothing.
 */
#include "internal/extractors/tsextractor/decorator_routes.h"

#include "internal/extractors/tsextractor/bodykinds.h"
#include "internal/extractors/tsextractor/decorators.h"
#include "internal/extractors/tsextractor/service_nodes.h"
#include "internal/extractors/tsutil/arguments.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/facts/vocab.h"

namespace tarvo::tsextractor {

// The table is built on first use and lives until the program ends, so pointers to its entries,
// such as the one in RouteTarget, stay valid. A framework named in `controllerDecorators` needs an
// entry here under the same name, or its controllers yield no routes. Names match by exact case.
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

namespace {

using svcnodes::fieldOf;

// The versions a value states: a string, an array of strings, or
// VERSION_NEUTRAL (alone or in an array).
RouteVersions versionsOf(const tsutil::KindTable& kinds, TSNode value, std::string_view source) {
  if (ts_node_is_null(value)) return std::nullopt;
  std::vector<std::string> out;
  auto one = [&](TSNode v) {
    const std::string_view kind = kinds.Of(v);
    if (kind == "string") {
      std::string_view text = tsutil::TextView(v, source);
      // Cuts the quotes off the literal's source text; a literal with nothing between them states
      // no version.
      if (text.size() >= 2) text = text.substr(1, text.size() - 2);
      if (!text.empty()) out.emplace_back(text);
    } else if ((kind == "identifier" || kind == "member_expression") &&
               tsutil::TextView(v, source).ends_with("VERSION_NEUTRAL")) {
      // Matching the end of the text accepts the bare name as well as a qualified one such as
      // `common.VERSION_NEUTRAL`.
      out.emplace_back("neutral");
    }
  };
  if (kinds.Of(value) == "array") {
    for (TSNode item : tsutil::NamedChildren(value)) one(item);
  } else {
    one(value);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The value of the object's pair with that key, or a null node.
TSNode pairValue(const tsutil::KindTable& kinds, TSNode object, std::string_view source, std::string_view key) {
  for (TSNode pair : tsutil::NamedChildren(object)) {
    // Spreads, shorthand properties and comments are also named children, but have no key and
    // value to compare.
    if (kinds.Of(pair) != "pair") continue;
    std::string_view k = tsutil::TextView(fieldOf(pair, "key"), source);
    // A quoted key keeps its quotes in the source text, so `'version'` and `version` compare equal
    // only after this cut.
    if (k.size() >= 2 && (k.front() == '\'' || k.front() == '"')) k = k.substr(1, k.size() - 2);
    if (k == key) return fieldOf(pair, "value");
  }
  return TSNode{};
}

}  // namespace

// Tries the known decorators in table order and stops at the first one present. If none is, the
// result keeps `controller` false, which callers must test before using the other fields.
ControllerBase controllerBase(const tsutil::KindTable& kinds, TSNode class_node, std::string_view source) {
  ControllerBase out;
  for (const ControllerDecorator& row : controllerDecorators) {
    DecoratorArgs args = classDecoratorArgs(kinds, class_node, source, row.decorator);
    if (!args.found) continue;
    out.base = decoratorPathArg(kinds, args.arguments, source);
    out.framework = std::string(row.framework);
    out.controller = true;
    // Versions are read for NestJS alone, and only from the object form; `@Controller('cats')`
    // gives a base path and no versions.
    if (row.framework == "nestjs" && !ts_node_is_null(args.arguments)) {
      for (TSNode arg : tsutil::Arguments(args.arguments)) {
        if (kinds.Of(arg) == "object") out.versions = versionsOf(kinds, pairValue(kinds, arg, source, "version"), source);
      }
    }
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
  // Holds views and pointers into `base` and the verb table, so it must not outlive this call.
  const RouteTarget target{source, file, dir, class_name, base.base, base.framework, &table->second, &base.versions};

  // In the syntax tree a method's decorators are siblings that come before it in the class body,
  // not its children, so they are kept until the method turns up.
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
      // Another kind of member ends the run, so that decorators standing before it cannot land on
      // a later method.
      pending.clear();
    }
  });
  return out;
}

void methodRouteFacts(const tsutil::KindTable& kinds, TSNode method, const std::vector<TSNode>& decorators,
                      const RouteTarget& target, std::vector<facts::Fact>& out) {
  const std::string handler = methodDecoratorName(kinds, method, target.source);
  if (handler.empty() || target.verbs == nullptr) return;
  // A method's own @Version replaces its controller's.
  RouteVersions versions = target.versions != nullptr ? *target.versions : std::nullopt;
  if (target.framework == "nestjs") {
    for (TSNode decorator : decorators) {
      DecoratorNameArgs d = decoratorNameArgs(kinds, decorator, target.source);
      if (d.name != "Version" || ts_node_is_null(d.arguments)) continue;
      // This replaces the list and does not add to it: versions 1 and 2 on the controller with
      // `@Version('3')` on the method leave only 3. A `@Version` without arguments is passed over
      // and the controller's list stays.
      versions = versionsOf(kinds, tsutil::FirstArgument(d.arguments), target.source);
    }
  }
  // Without versions, a single placeholder entry makes the inner loop run once. Two verb
  // decorators and two versions give four facts.
  const std::vector<std::string> each = versions ? *versions : std::vector<std::string>{""};
  for (TSNode decorator : decorators) {
    DecoratorNameArgs d = decoratorNameArgs(kinds, decorator, target.source);
    auto verb = target.verbs->find(d.name);
    // Decorators that are no verbs, `@Version` among them, end here.
    if (verb == target.verbs->end()) continue;
    for (const std::string& version : each) {
    facts::Fact fact;
    fact.kind = "route";
    fact.name = facts::JoinRoutePath(target.base, decoratorPathArg(kinds, d.arguments, target.source));
    fact.file = target.file;
    // Tree-sitter rows count from 0. The line is that of the method node, not of the decorator.
    fact.line = static_cast<int32_t>(ts_node_start_point(method).row) + 1;
    fact.SetProp("role", "server");
    fact.SetProp("method", verb->second);
    fact.SetProp("framework", target.framework);
    fact.SetProp("language", "typescript");
    fact.SetProp("handler", handler);
    fact.AddRelation("declares", target.dir);
    std::string symbol;
    // Builds the handler's symbol name, for example `src/cats.CatsController.findAll` for
    // directory `src/cats`. It has to match the name under which the method's own symbol is
    // recorded, or the relation points at nothing.
    symbol.append(target.dir).append(".").append(target.class_name).append(".").append(handler);
    fact.AddRelation("handled_by", symbol);
    if (!version.empty()) fact.SetProp("version", version);
    out.push_back(std::move(fact));
    }
  }
}

}  // namespace tarvo::tsextractor
