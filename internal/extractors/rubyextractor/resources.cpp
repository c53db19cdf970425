// The RESTful resource calls of the Rails routes DSL (resources, resource
// and their jsonapi-resources forms): one route per standard controller
// action, then a nesting level for the routes written inside the call and
// the concerns it names.
#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/extractors/rubyextractor/jsonapi.h"
#include "internal/extractors/rubyextractor/routes.h"
#include "internal/extractors/rubyextractor/routes_dsl.h"
#include "internal/extractors/rubyextractor/walker.h"
#include "internal/railsnames/railsnames.h"

namespace tarvo::rubyextractor {
namespace {

// The row order is the order in which the routes are emitted. A suffix that starts with "/:id"
// marks a member route, which is the part that shallow nesting moves. Update has two rows because
// it answers both PATCH and PUT.
const std::vector<restAction>& resourcesPluralTable() {
  static const std::vector<restAction> rows = {
      {"index", "GET", ""},          {"create", "POST", ""},   {"new", "GET", "/new"},
      {"show", "GET", "/:id"},       {"update", "PATCH", "/:id"}, {"update", "PUT", "/:id"},
      {"edit", "GET", "/:id/edit"}, {"destroy", "DELETE", "/:id"},
  };
  return rows;
}

// There is no index and no "/:id", since the path names a single thing. No row therefore counts as
// a member route.
const std::vector<restAction>& resourcesSingularTable() {
  static const std::vector<restAction> rows = {
      {"create", "POST", ""},   {"new", "GET", "/new"}, {"show", "GET", ""},       {"update", "PATCH", ""},
      {"update", "PUT", ""}, {"edit", "GET", "/edit"}, {"destroy", "DELETE", ""},
  };
  return rows;
}

// Strips every slash at both ends and keeps those inside, so "/items/" gives "items" and a string
// of slashes gives an empty one.
std::string resourcesTrimSlashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

// Every "/:id" of the suffix becomes "/:" and the param.
std::string resourcesWithParam(std::string_view suffix, std::string_view param) {
  // With the param "slug", "/:id/edit" becomes "/:slug/edit". A suffix without "/:id" is copied
  // unchanged by the last append.
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t at = suffix.find("/:id", start);
    if (at == std::string_view::npos) break;
    out += suffix.substr(start, at - start);
    out += "/:";
    out += param;
    // Continues after the four characters of "/:id", so the text just inserted is not searched
    // again.
    start = at + 4;
  }
  out += suffix.substr(start);
  return out;
}

// Looks at the whole stack, transparent entries included, so shallow set on an outer block or
// resource reaches every level inside it.
bool resourcesAnyShallow(const RouteScopeStack& scope) {
  for (const routeScope& e : scope) {
    if (e.shallow) return true;
  }
  return false;
}

}  // namespace

// When only is present, except is ignored. Presence is kept apart from the list, so an empty only
// list drops every action instead of counting as no filter. The result keeps the order of the
// table, not that of the option.
std::vector<restAction> actionFilter::apply(const std::vector<restAction>& actions) const {
  std::vector<restAction> out;
  for (const restAction& a : actions) {
    if (hasOnly) {
      if (!only.contains(a.name)) continue;
    } else if (hasExcept && except.contains(a.name)) {
      continue;
    }
    out.push_back(a);
  }
  return out;
}

std::vector<restAction> restfulActions(const actionFilter& filter) { return filter.apply(resourcesPluralTable()); }

std::vector<restAction> restfulActionsSingular(const actionFilter& filter) {
  return filter.apply(resourcesSingularTable());
}

// Works out path, controller and module from the options, emits one route per remaining action,
// then pushes a nesting entry and walks the block and the concerns. It pushes up to two scope
// entries and does not pop them itself.
void handleResourceCall(routeDslWalk& walk, TSNode call, std::string_view method) {
  routeWalker& w = walk.w;
  const std::string_view src = w.src;
  RouteScopeStack& scope = walk.scope;
  const TSNode args = rubyField(call, "arguments");
  const bool singular = method == "resource" || method == "jsonapi_resource";
  const bool jsonapi = method == "jsonapi_resources" || method == "jsonapi_resource";
  const int line = static_cast<int>(ts_node_start_point(call).row) + 1;
  // Taken before this call's own entry is pushed, so it covers the enclosing scopes only.
  const std::string prefix = buildPrefix(scope);

  std::string name;
  if (StringList syms = symbolArgs(args, src); !syms.empty()) {
    name = std::move(syms.front());
  } else {
    name = resourcesTrimSlashes(firstStringArg(args, src));
  }
  // Without a name neither a path nor a controller can be built, so the block is not walked
  // either.
  if (name.empty()) return;

  actionFilter filter;
  // The flag tells an option that is given but empty from one that is missing, which the filter
  // treats differently.
  std::tie(filter.only, filter.hasOnly) = pairSymbolsPresent(args, src, "only");
  std::tie(filter.except, filter.hasExcept) = pairSymbolsPresent(args, src, "except");

  // Without a known route format no jsonapi path can be spelled.
  if (jsonapi && w.format.format == "unknown") {
    ++w.unresolved[w.format.issue.empty() ? std::string(method) : w.format.issue];
    return;
  }

  // Transparent entries are skipped to reach the real parent. Inside resources :posts this gives
  // "/posts/:post_id"; it stays empty at the top level and under a singular resource.
  std::string parentMember;
  auto parent = std::find_if(scope.rbegin(), scope.rend(), [](const routeScope& e) { return !e.transparent; });
  if (parent != scope.rend() && !parent->memberParam.empty()) {
    parentMember = parent->pathPrefix + "/:" + parent->memberParam;
  }

  // Only the path segment is dasherized, so blog_posts is served under "/blog-posts" while its
  // controller stays blog_posts. An explicit path option replaces the segment and is not
  // dasherized.
  std::string segment = name;
  if (jsonapi && w.format.format != "underscored") {
    for (char& c : segment) {
      if (c == '_') c = '-';
    }
  }
  if (const std::string path = pairTextPresent(args, src, "path").first; !path.empty()) {
    segment = resourcesTrimSlashes(path);
  }
  const std::string base = prefix + "/" + segment;

  const bool shallowOption = pairBool(args, src, "shallow");
  // Shallow needs a parent with a member parameter, otherwise there is nothing to cut from the
  // path.
  const bool shallow = !singular && !parentMember.empty() && (shallowOption || resourcesAnyShallow(scope));
  std::string_view shallowPrefix = prefix;
  // Cuts only the direct parent: "/v1/posts/:post_id" loses "/posts/:post_id", and the shallow
  // base becomes "/v1/comments". An empty parentMember removes nothing.
  if (shallowPrefix.ends_with(parentMember)) shallowPrefix.remove_suffix(parentMember.size());
  const std::string shallowBase = std::string(shallowPrefix) + "/" + segment;

  std::string controller;
  bool absolute = false;
  // Tests that the option is present, not that it has a name. A controller that is not a literal
  // thus stays empty and unknown instead of falling back to the resource's name.
  if (const controllerOptionResult opt = controllerOption(args, src); opt.present) {
    controller = opt.name;
    absolute = opt.absolute;
  } else if (singular && !jsonapi) {
    // Rails sends a singular resource to the plural controller
    // (resource :user is users#show); jsonapi-resources names the
    // controller after the resource as written.
    controller = railsnames::pluralize(name);
  } else {
    controller = name;
  }

  // Pushed as an entry of its own before buildModule runs, so the module applies to this call's
  // handlers and also to the routes inside the block.
  std::string module = pairSymbol(args, src, "module");
  if (module.empty()) module = pairStringPresent(args, src, "module").first;
  if (!module.empty()) {
    routeScope e;
    e.module = std::move(module);
    scope.push_back(std::move(e));
  }
  const std::string fullModule = buildModule(scope);

  std::string handlerController;
  // An absolute controller ignores the modules around it, and an empty one must not turn into a
  // bare module name. Otherwise module admin and controller photos join to "admin/photos".
  if (controller.empty() || absolute) {
    handlerController = controller;
  } else if (controller.front() == '/') {
    handlerController = controller.substr(1);
  } else if (!fullModule.empty()) {
    handlerController = fullModule + "/" + controller;
  } else {
    handlerController = controller;
  }

  std::vector<restAction> actions;
  if (jsonapi) {
    actions = singular ? jsonapiRestfulActionsSingular(filter) : jsonapiRestfulActions(filter);
  } else {
    actions = singular ? restfulActionsSingular(filter) : restfulActions(filter);
  }
  // Stays null for plain resources or when there is no resolver. The lookup uses the full module,
  // so it has to follow the module entry above. An immutable resource loses its three writing
  // actions.
  const jsonapiResourceClass* cls = nullptr;
  if (jsonapi && w.resolver != nullptr) {
    cls = resourceClass(*w.resolver, fullModule, name);
    if (cls != nullptr && cls->immutable) {
      std::erase_if(actions, [](const restAction& a) {
        return a.name == "create" || a.name == "update" || a.name == "destroy";
      });
    }
  }

  std::string param = pairSymbol(args, src, "param");
  if (param.empty()) param = "id";
  // path_names: { new: "make", edit: "change" } renames the last segment
  // of those actions' paths.
  const TSNode pathNames = findPairValue(args, src, "path_names");
  const auto renamed = [&](const restAction& a) {
    if ((a.name != "new" && a.name != "edit") || rubyKinds().Of(pathNames) != "hash") return a.suffix;
    auto [to, present] = pairTextPresent(pathNames, src, a.name);
    if (!present || to.empty()) return a.suffix;
    // Keeps everything up to the last slash: with edit: "change", "/:id/edit" becomes
    // "/:id/change", and "/new" with new: "make" becomes "/make".
    return a.suffix.substr(0, a.suffix.rfind('/') + 1) + resourcesTrimSlashes(to);
  };

  for (const restAction& a : actions) {
    // Tested on the suffix from the table, before param renames the "/:id". Under shallow only
    // these member routes move to the short base; index, create and new keep the nested one.
    const bool member = a.suffix.starts_with("/:id");
    std::string path = (shallow && member ? shallowBase : base) + resourcesWithParam(renamed(a), param);
    facts::ValueMap props;
    props.set("method", facts::Value(a.method));
    props.set("framework", facts::Value("rails"));
    props.set("language", facts::Value("ruby"));
    props.set("resource", facts::Value(name));
    props.set("action", facts::Value(a.name));
    // With an unknown controller the route is still emitted, only without a handler.
    if (!handlerController.empty()) props.set("handler", facts::Value(handlerController + "#" + a.name));
    emit(w, path, line, facts::Props(std::move(props)));
  }

  if (cls != nullptr) emitJsonapiRelationships(w, call, base, fullModule, name, singular, *cls);

  // Describes this resource to the routes inside its block. A singular one leaves memberParam
  // empty, so nested paths get no parameter and nested resources are not made shallow by it.
  routeScope nest;
  nest.pathPrefix = "/" + segment;
  // The parent's param names its nesting: param: :slug gives :post_slug.
  if (!singular) nest.memberParam = railsnames::singularize(name) + "_" + param;
  // Stored as written, without the module, because the modules have their own entries on the
  // stack.
  nest.controller = controller;
  nest.controllerAbsolute = absolute;
  nest.controllerUnknown = controller.empty();
  nest.ownParam = param;
  nest.singularOwner = singular;
  // The module entry pushed above counts here too.
  nest.shallow = shallowOption || resourcesAnyShallow(scope);
  scope.push_back(std::move(nest));

  // Both the block and the concerns run with the nesting entry on the stack, so their routes are
  // placed under this resource.
  if (!ts_node_is_null(rubyField(call, "block"))) walk.walkBody(blockBody(call));
  walk.replayConcerns(concernNames(args, src));
}

}  // namespace tarvo::rubyextractor
