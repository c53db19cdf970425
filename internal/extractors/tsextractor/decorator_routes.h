// Server routes declared with decorators on controller classes: NestJS
// (`@Controller('cats')` with `@Get(':id')`) and inversify's Express
// utilities (`@controller('/cats')` with `@httpGet('/')`). Each verb
// decorator of a method is one route fact bound to the method.
#pragma once

#include <tree_sitter/api.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/tsutil/kinds.h"
#include "internal/facts/fact.h"

namespace tarvo::tsextractor {

// Method decorator name to verb, for one framework.
using DecoratorVerbs = std::map<std::string, std::string, std::less<>>;

struct ControllerDecorator {
  std::string_view decorator;
  std::string_view framework;
};
// The class decorators that make a controller, in the order they are tried.
inline constexpr ControllerDecorator controllerDecorators[] = {
    {"Controller", "nestjs"},
    {"controller", "inversify"},
};

// Framework to its verb table.
const std::map<std::string, DecoratorVerbs, std::less<>>& decoratorRouteVerbs();

// The API versions a NestJS controller or method states: none (absent)
// when it states nothing, "neutral" for VERSION_NEUTRAL.
using RouteVersions = std::optional<std::vector<std::string>>;

struct ControllerBase {
  std::string base;
  std::string framework;
  bool controller = false;
  RouteVersions versions;  // the "version" option of `@Controller({...})`
};
ControllerBase controllerBase(const tsutil::KindTable& kinds, TSNode class_node, std::string_view source);

// The route facts of a controller class: methods in body order, and within
// a method its verb decorators in source order. No controller decorator or
// no body: none.
std::vector<facts::Fact> decoratorRouteFacts(const tsutil::KindTable& kinds, TSNode class_node, TSNode class_body,
                                             std::string_view source, std::string_view file, std::string_view dir,
                                             std::string_view class_name);

// Where a controller's routes are declared and what they are bound to.
struct RouteTarget {
  std::string_view source;
  std::string_view file;
  std::string_view dir;
  std::string_view class_name;
  std::string_view base;
  std::string_view framework;
  const DecoratorVerbs* verbs = nullptr;
  const RouteVersions* versions = nullptr;  // the controller's, when it states any
};

// The facts one method declares through the decorators that precede it.
void methodRouteFacts(const tsutil::KindTable& kinds, TSNode method, const std::vector<TSNode>& decorators,
                      const RouteTarget& target, std::vector<facts::Fact>& out);

}  // namespace tarvo::tsextractor
