// The built-in architecture patterns. Names, levels and directory names are
// fixed: insights and metrics show them, and other tools read them back.
#include "internal/explainers/layers/patterns.h"

namespace tarvo::explainers::layers {
namespace {

// The braces fill layerDef by position (name, directories, level, neutral), so reordering its
// fields would break both helpers. Directory names must be lower case, because they are compared
// with segments of a lower-cased path.
layerDef L(std::string name, int level, std::vector<std::string> dirs) {
  return layerDef{std::move(name), std::move(dirs), level, false};
}
// Level 0 is just a filler here: the neutral flag keeps the layer out of the ordering, so it does
// not count as innermost.
layerDef Wiring(std::string name, std::vector<std::string> dirs) {
  return layerDef{std::move(name), std::move(dirs), 0, true};
}

// The order of the push_back calls is the order in which patterns are tried. Fields a pattern does
// not set keep their defaults, such as no language limit, no framework condition and no required
// layers.
std::vector<patternDef> BuildTable() {
  std::vector<patternDef> t;

  patternDef nextjs;
  nextjs.Name = "nextjs";
  nextjs.Languages = {"typescript"};
  nextjs.Frameworks = {"nextjs"};
  // The first matching entry wins, not the deepest directory: "app/lib/format" becomes pages at
  // level 3, because pages stands before lib.
  nextjs.Layers = {L("pages", 3, {"pages", "app"}),   L("components", 2, {"components", "ui"}),
                   L("hooks", 1, {"hooks"}),          L("lib", 0, {"lib", "utils", "helpers"}),
                   L("api", 3, {"api"}),              L("services", 1, {"services"}),
                   L("types", 0, {"types"})};
  t.push_back(std::move(nextjs));

  patternDef rails;
  rails.Name = "rails-mvc";
  rails.Languages = {"ruby"};
  rails.Frameworks = {"rails"};
  // A directory directly under app that fits no layer below can become a layer named after itself,
  // at level 1. So app/channels becomes "channels" on the same level as models and services.
  rails.AutoloadRoot = "app";
  rails.AutoloadLevel = 1;
  // Controllers and views share level 2 and everything else is 1, so an import from a model to a
  // service has no direction, while one from a model to a controller runs against the order.
  rails.Layers = {L("controller", 2, {"controller", "controllers"}),
                  L("view", 2, {"view", "views"}),
                  L("model", 1, {"model", "models"}),
                  L("service", 1, {"service", "services"}),
                  L("job", 1, {"job", "jobs", "worker", "workers"}),
                  L("mailer", 1, {"mailer", "mailers"}),
                  L("helper", 1, {"helper", "helpers"}),
                  L("interactor", 1, {"interactor", "interactors"}),
                  L("presenter", 1, {"presenter", "presenters"}),
                  L("serializer", 1, {"serializer", "serializers"}),
                  L("notifier", 1, {"notifier", "notifiers"}),
                  L("policy", 1, {"policy", "policies"}),
                  L("decorator", 1, {"decorator", "decorators"}),
                  L("form", 1, {"form", "forms"}),
                  L("query", 1, {"query", "queries"}),
                  L("validator", 1, {"validator", "validators"}),
                  L("type", 1, {"type", "types"}),
                  L("lib", 1, {"lib"})};
  t.push_back(std::move(rails));

  patternDef android;
  android.Name = "android-clean";
  android.Languages = {"kotlin", "java"};
  android.Frameworks = {"android"};
  // Data is innermost here: domain (1) importing data (0) runs inward. Neutral layers are matched
  // first, so "ui/di" becomes di although ui stands earlier in the table.
  android.Layers = {L("data", 0, {"data", "repository", "repositories"}),
                    L("domain", 1, {"domain"}),
                    L("ui", 3, {"ui", "presentation", "view", "views", "screen", "screens"}),
                    L("designsystem", 3, {"designsystem"}),
                    Wiring("di", {"di", "injection"})};
  t.push_back(std::move(android));

  patternDef ios;
  ios.Name = "ios-clean";
  ios.Languages = {"swift"};
  ios.Frameworks = {"swiftui", "uikit"};
  // The reverse of android-clean: domain is 0 and data is 1, so data may import domain and not the
  // other way round. Copying levels between the two would flip the verdicts.
  ios.Layers = {L("domain", 0, {"domain"}),
                L("data", 1, {"data", "repository", "repositories"}),
                L("ui", 3, {"ui", "presentation", "view", "views", "screen", "screens", "components"}),
                L("designsystem", 3, {"designsystem"})};
  t.push_back(std::move(ios));

  patternDef spring;
  spring.Name = "spring-layered";
  // Shares both languages with android-clean; the framework entry is what sets the two apart.
  spring.Languages = {"java", "kotlin"};
  spring.Frameworks = {"spring"};
  // Service and repository are both level 1, so imports between them count as same-level, neither
  // inward nor against.
  spring.Layers = {L("controller", 3, {"controller", "controllers", "rest", "web"}),
                   L("service", 1, {"service", "services"}),
                   L("repository", 1, {"repository", "repositories", "dao", "daos"}),
                   L("entity", 0, {"entity", "entities", "model", "models", "domain"}),
                   L("dto", 2, {"dto", "dtos"}),
                   Wiring("config", {"config", "configuration"})};
  t.push_back(std::move(spring));

  patternDef django;
  django.Name = "django";
  django.Languages = {"python"};
  django.Frameworks = {"django"};
  // Only the comparison of levels matters, not their distance: views (3) may import serializers
  // (2) or models (0) alike.
  django.Layers = {L("models", 0, {"model", "models"}),
                   L("views", 3, {"view", "views"}),
                   L("serializers", 2, {"serializer", "serializers"}),
                   L("urls", 3, {"url", "urls"}),
                   L("admin", 3, {"admin"}),
                   L("forms", 2, {"form", "forms"})};
  t.push_back(std::move(django));

  patternDef dotnet;
  dotnet.Name = "dotnet-clean";
  dotnet.Languages = {"csharp", "vbnet", "fsharp", "razor", "xaml"};
  dotnet.Frameworks = {"aspnetcore", "efcore"};
  // Lets a project directory such as "Shop.Domain" match through its part "domain"; as a whole
  // segment, "shop.domain" equals none of the names.
  dotnet.SplitDottedSegments = true;
  // These are layer names from the list below, not directory names: "persistence" would not belong
  // here, though it is a directory of infrastructure. Renaming a layer means changing both places.
  dotnet.RequiredLayers = {"domain", "infrastructure", "application"};
  dotnet.MinRequired = 2;
  dotnet.Layers = {L("domain", 0, {"domain", "entities"}),
                   L("application", 1, {"application", "usecases"}),
                   L("infrastructure", 2, {"infrastructure", "persistence", "repositories"}),
                   L("api", 3, {"api", "webapp", "grpc"})};
  t.push_back(std::move(dotnet));

  patternDef ember;
  ember.Name = "ember-octane";
  ember.Languages = {"typescript", "handlebars"};
  ember.Frameworks = {"ember"};
  // Only plural directory names are listed and whole segments are compared, so a directory called
  // "service" is not classified.
  ember.Layers = {L("route", 3, {"routes"}),          L("controller", 3, {"controllers"}),
                  L("template", 3, {"templates"}),    L("component", 2, {"components"}),
                  L("helper", 2, {"helpers"}),        L("modifier", 2, {"modifiers"}),
                  L("service", 1, {"services"}),      L("model", 1, {"models"}),
                  L("adapter", 1, {"adapters"}),      L("serializer", 1, {"serializers"}),
                  L("transform", 1, {"transforms"}),  L("util", 0, {"utils", "constants"})};
  t.push_back(std::move(ember));

  patternDef nuxt;
  nuxt.Name = "nuxt";
  nuxt.Languages = {"typescript"};
  nuxt.Frameworks = {"nuxt"};
  // Wiring is matched before the ordered layers, so "server/utils" is server and takes no part in
  // the ordering, instead of being utils at level 0.
  nuxt.Layers = {L("pages", 3, {"pages", "layouts"}),
                 L("components", 2, {"components"}),
                 L("composables", 1, {"composables", "stores"}),
                 L("utils", 0, {"utils", "types", "constants"}),
                 Wiring("server", {"server"}),
                 Wiring("wiring", {"plugins", "middleware"})};
  t.push_back(std::move(nuxt));

  patternDef svelte;
  svelte.Name = "sveltekit";
  svelte.Languages = {"typescript"};
  svelte.Frameworks = {"sveltekit"};
  // With two layers there is one inward direction, routes to lib. A path holding both names, such
  // as "lib/routes", is taken as routes.
  svelte.Layers = {L("routes", 2, {"routes"}), L("lib", 1, {"lib"})};
  t.push_back(std::move(svelte));

  patternDef angular;
  angular.Name = "angular-layered";
  angular.Languages = {"typescript"};
  angular.Frameworks = {"angular"};
  // Components, services and models are not in this list, so those common directory names do not
  // help to meet the required two.
  angular.RequiredLayers = {"pages", "store", "directives", "pipes"};
  angular.MinRequired = 2;
  angular.Layers = {L("pages", 3, {"pages", "features", "views", "containers", "screens"}),
                    L("components", 2, {"components"}),
                    L("directives", 2, {"directives"}),
                    L("pipes", 2, {"pipes"}),
                    L("services", 1, {"services", "guards", "resolvers", "interceptors"}),
                    L("store", 1, {"store", "effects", "reducers", "facades"}),
                    L("models", 0, {"models", "types", "interfaces", "constants"})};
  t.push_back(std::move(angular));

  patternDef gostd;
  gostd.Name = "go-standard";
  gostd.Languages = {"go"};
  // No framework is set, so the language alone selects the modules. Since cmd comes first,
  // "internal/cmd/run" is cmd (2); the other three share level 1, so only imports to or from cmd
  // have a direction.
  gostd.Layers = {L("cmd", 2, {"cmd"}), L("internal", 1, {"internal"}), L("pkg", 1, {"pkg"}),
                  L("api", 1, {"api"})};
  t.push_back(std::move(gostd));

  patternDef php;
  php.Name = "php-layered";
  php.Languages = {"php"};
  // "data" is the name of a layer whose directories are db, entity, model and the like; no
  // directory called "data" is matched.
  php.RequiredLayers = {"controller", "service", "data"};
  php.MinRequired = 2;
  // Controller precedes http, so "api/controllers" is controller, and wiring precedes both, so
  // "http/exceptions" is unordered.
  php.Layers = {
      L("controller", 2, {"controller", "controllers"}),
      L("http", 2, {"http", "api", "middleware", "request", "requests"}),
      L("command", 2, {"command", "commands", "console"}),
      L("service", 1,
        {"service", "services", "job", "jobs", "handler", "handlers", "factory", "factories"}),
      L("data", 0,
        {"db", "entity", "entities", "model", "models", "repository", "repositories", "migration",
         "migrations"}),
      Wiring("wiring", {"listener", "listeners", "subscriber", "subscribers", "provider",
                        "providers", "exception", "exceptions"})};
  t.push_back(std::move(php));

  // Has neither languages nor frameworks, so it looks at every module of a repository; the
  // required layers are its one restriction.
  patternDef hex;
  hex.Name = "hexagonal";
  hex.RequiredLayers = {"application", "port", "adapter"};
  hex.MinRequired = 2;
  // Order settles overlapping paths: "adapters/http" is adapter (2), not handler (3), and
  // "domain/ports" is port (1), because domain comes last. Moving an entry changes how such
  // modules are graded.
  hex.Layers = {
      L("application", 1, {"application", "usecase", "usecases"}),
      L("port", 1, {"port", "ports", "interface", "interfaces"}),
      L("adapter", 2, {"adapter", "adapters", "infrastructure", "infra", "gateway", "network"}),
      L("repository", 2,
        {"repository", "repositories", "repo", "repos", "store", "storage", "persistence", "db",
         "database"}),
      L("presentation", 3,
        {"presentation", "ui", "view", "views", "screen", "screens", "page", "pages"}),
      L("handler", 3,
        {"handler", "handlers", "controller", "controllers", "api", "http", "grpc", "rest"}),
      L("domain", 0, {"domain", "entity", "entities", "model", "models"})};
  t.push_back(std::move(hex));

  return t;
}

}  // namespace

// The table is built on the first call, and C++ guarantees that this happens once even with
// concurrent callers. Later calls return the same object, so references into it stay valid until
// static objects are destroyed at exit.
const std::vector<patternDef>& knownPatterns() {
  static const std::vector<patternDef> table = BuildTable();
  return table;
}

}  // namespace tarvo::explainers::layers
