// jsonapi-resources support of the Rails routes: the route format an
// initializer sets, the resolver over resource classes, declared types and
// model associations, and the relationship routes of a resource class.
#include "internal/extractors/rubyextractor/jsonapi.h"

#include <re2/re2.h>

#include <algorithm>
#include <memory>

#include "internal/extractors/rubyextractor/extractor.h"
#include "internal/extractors/rubyextractor/rails.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/factpath/factpath.h"
#include "internal/railsnames/railsnames.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::rubyextractor {
namespace {

// The value runs to the next whitespace, so a quote or leading colon stays in the capture until
// the caller trims it: `route_format = :underscored_route }` captures `:underscored_route`.
const RE2& jsonapiRouteFormatRe() {
  static const RE2 re(R"re(route_format\s*=\s*(\S+))re", textmatch::textOptions());
  return re;
}

// The prefix before RouteFormatter may be empty, so `class RouteFormatter < X` matches too. The
// second group keeps the base class with its scope, leading `::` included.
const RE2& jsonapiFormatterClassRe() {
  static const RE2 re(R"re(class\s+(\w*)RouteFormatter\s*<\s*([\w:]+))re", textmatch::textOptions());
  return re;
}

const RE2& jsonapiFormatOverrideRe() {
  static const RE2 re(R"re((?m)^\s*def\s+(self\.)?format\b)re", textmatch::textOptions());
  return re;
}

TSNode jsonapiField(TSNode node, std::string_view field) {
  return rubyField(node, field);
}

// An empty module adds no slash: ("", "post") gives "post" and ("api", "post") gives "api/post".
// Declarations and lookups both build their declaredTypes keys here, so a change of the separator
// has to reach both.
std::string jsonapiJoin(std::string_view module, std::string_view name) {
  if (module.empty()) return std::string(name);
  std::string out(module);
  out += '/';
  out += name;
  return out;
}

std::string_view jsonapiTrimQuotesColons(std::string_view s) {
  while (!s.empty() && (s.front() == '"' || s.front() == ':')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '"' || s.back() == ':')) s.remove_suffix(1);
  return s;
}

// "underscored" is the one format that keeps the name; under the others top_tags becomes top-tags.
std::string jsonapiDasherize(std::string_view s, const routeFormat& format) {
  std::string out(s);
  if (format.format != "underscored") std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// update has two rows because PATCH and PUT each get a route for the same action.
const std::vector<restAction>& jsonapiPluralTable() {
  static const std::vector<restAction> table = {
      {"index", "GET", ""},     {"create", "POST", ""},      {"show", "GET", "/:id"},
      {"update", "PATCH", "/:id"}, {"update", "PUT", "/:id"}, {"destroy", "DELETE", "/:id"},
  };
  return table;
}

const std::vector<restAction>& jsonapiSingularTable() {
  static const std::vector<restAction> table = {
      {"create", "POST", ""}, {"show", "GET", ""},       {"update", "PATCH", ""},
      {"update", "PUT", ""},  {"destroy", "DELETE", ""},
  };
  return table;
}

struct jsonapiParserDeleter {
  void operator()(TSParser* p) const { ts_parser_delete(p); }
};
struct jsonapiTreeDeleter {
  void operator()(TSTree* t) const { ts_tree_delete(t); }
};

// One node of the declarations visit and the namespace for it (an index
// into the namespaces seen so far).
struct jsonapiDeclFrame {
  TSNode node;
  // An index, not a pointer or view: the namespaces vector grows during the visit, and a
  // reallocation would leave those dangling.
  size_t ns;
};

}  // namespace

// The base class gives the meaning, and a format method in the source voids it, because the paths
// then depend on Ruby code that is not evaluated here.
routeFormat classifyFormatter(std::string_view source) {
  std::string base;
  if (!RE2::PartialMatch(source, jsonapiFormatterClassRe(), nullptr, &base)) {
    return {"unknown", "route_formatter_unknown"};
  }
  std::string_view b = base;
  if (b.starts_with("::")) b.remove_prefix(2);
  std::string meaning;
  if (b == "DasherizedRouteFormatter" || b == "JSONAPI::DasherizedRouteFormatter") {
    meaning = "dasherized";
  } else if (b == "UnderscoredRouteFormatter" || b == "JSONAPI::UnderscoredRouteFormatter") {
    meaning = "underscored";
  } else {
    return {"unknown", "route_formatter_unknown"};
  }
  // Tested after the base, so a formatter with an unrecognised base reports
  // route_formatter_unknown even if it defines format as well.
  if (RE2::PartialMatch(source, jsonapiFormatOverrideRe())) return {"unknown", "route_formatter_overrides_format"};
  return {std::move(meaning), ""};
}

// Stops at the first file with a match, so the order of `files` can change the result. Unreadable
// files count as files without a match.
routeFormat jsonapiRouteFormat(std::string_view repoRoot, const std::vector<std::string>& files) {
  for (const std::string& f : files) {
    const size_t slash = f.rfind('/');
    // The directory has to be exactly config/initializers; a file in a subdirectory of it is
    // passed over.
    if (slash == std::string::npos || std::string_view(f).substr(0, slash) != "config/initializers") continue;
    if (!isRubyFile(f)) continue;
    base::Result<std::string> src = sourceguard::ReadSource(repoRoot, f);
    if (!src.ok()) continue;
    std::string value;
    if (!RE2::PartialMatch(*src, jsonapiRouteFormatRe(), &value)) continue;
    const std::string_view v = jsonapiTrimQuotesColons(value);
    if (v == "Dasherized" || v == "dasherized_route") return {"dasherized", ""};
    if (v == "Underscored" || v == "underscored_route") return {"underscored", ""};
    // Another value names a custom formatter, whose class is looked up in this same file.
    return classifyFormatter(*src);
  }
  return {"dasherized", ""};
}

std::vector<restAction> jsonapiRestfulActions(const actionFilter& filter) {
  return filter.apply(jsonapiPluralTable());
}

std::vector<restAction> jsonapiRestfulActionsSingular(const actionFilter& filter) {
  return filter.apply(jsonapiSingularTable());
}

std::optional<std::string> resourceKey(std::string_view path) {
  // The leading slash means a resources directory at the repository root does not count. The first
  // occurrence is used, so app/x/resources/y/resources/z_resource.rb has the key y/resources/z.
  constexpr std::string_view kDir = "/resources/";
  const size_t at = path.find(kDir);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view key = path.substr(at + kDir.size());
  constexpr std::string_view kSuffix = "_resource.rb";
  if (key.size() >= kSuffix.size() && key.ends_with(kSuffix)) key.remove_suffix(kSuffix.size());
  if (key.empty()) return std::nullopt;
  return std::string(key);
}

jsonapiResolver newJsonapiResolver(std::string_view repoRoot, const std::vector<std::string>& files) {
  jsonapiResolver r;
  r.repoPath = std::string(repoRoot);
  constexpr std::string_view kModels = "app/models/";
  for (const std::string& f : files) {
    const std::string_view p = f;
    if (p.ends_with("_resource.rb")) {
      // When two files share a key, the later one in the list replaces the earlier.
      if (std::optional<std::string> key = resourceKey(p)) r.resourceFiles[*key] = f;
    } else if (p.starts_with(kModels) && p.ends_with(".rb")) {
      // The 3 is the length of ".rb": app/models/post.rb has 18 characters, less 11 for the
      // directory and 3 for the extension leaves the 4 of "post". Subdirectories stay in the key,
      // as in admin/user.
      r.modelFiles[std::string(p.substr(kModels.size(), p.size() - kModels.size() - 3))] = f;
    }
  }
  return r;
}

// Walks the syntax tree with an explicit stack, so deep nesting costs heap memory and not call
// stack. Each frame carries the namespace in force at its node. A source that cannot be parsed
// adds nothing.
void collectJsonapiDeclarations(std::string_view source, jsonapiResolver& resolver) {
  std::unique_ptr<TSParser, jsonapiParserDeleter> parser(ts_parser_new());
  if (!ts_parser_set_language(parser.get(), rubyLanguage())) return;
  std::unique_ptr<TSTree, jsonapiTreeDeleter> tree(
      ts_parser_parse_string(parser.get(), nullptr, source.data(), static_cast<uint32_t>(source.size())));
  if (!tree) return;

  std::vector<std::string> namespaces{std::string()};
  std::vector<jsonapiDeclFrame> stack{{ts_tree_root_node(tree.get()), 0}};
  const auto extend = [&](size_t ns, std::string_view piece) {
    // The joined string is complete before push_back runs, so a reallocation cannot invalidate the
    // namespaces[ns] it was built from.
    namespaces.push_back(jsonapiJoin(namespaces[ns], piece));
    return namespaces.size() - 1;
  };
  while (!stack.empty()) {
    const jsonapiDeclFrame f = stack.back();
    stack.pop_back();
    size_t ns = f.ns;
    if (kindOf(f.node) == "call") {
      const std::string_view method = nodeText(jsonapiField(f.node, "method"), source);
      const TSNode args = jsonapiField(f.node, "arguments");
      if (method == "scope") {
        std::string module = pairSymbol(args, source, "module");
        if (module.empty()) module = pairStringPresent(args, source, "module").first;
        // A scope without a module option, such as one with only path:, leaves the namespace of
        // its children unchanged.
        if (!module.empty()) ns = extend(ns, module);
      } else if (method == "namespace") {
        const StringList symbols = symbolArgs(args, source);
        // A namespace without a symbol still extends by an empty piece: at the top level that
        // stays "", but inside api it gives "api/", and a type below it gets a key like
        // api//trailing.
        ns = extend(ns, symbols.empty() ? std::string_view() : std::string_view(symbols.front()));
      } else if (method == "jsonapi_resources") {
        const StringList symbols = symbolArgs(args, source);
        if (!symbols.empty() && !symbols.front().empty()) {
          const std::string& name = symbols.front();
          // The key is singular to match resource and class names, while the value keeps the
          // declared spelling for controller names: :people inside api is stored as api/person ->
          // people.
          resolver.declaredTypes[jsonapiJoin(namespaces[ns], railsnames::singularize(name))] = name;
        }
      }
    }
    // Children inherit the namespace this call may have just extended, so this has to come after
    // the branches above. A nested jsonapi_resources does not extend it.
    tsutil::PushChildren(stack, f.node, [&](TSNode c) { return jsonapiDeclFrame{c, ns}; });
  }
}

jsonapiResourceClass parseResourceClass(std::string_view root, std::string_view path) {
  jsonapiResourceClass cls;
  eachCallWithOptions(root, path, [&](std::string_view name, TSNode args, const std::vector<TSNode>&,
                                      std::string_view src) {
    if (name == "immutable") {
      // Only the bare statement counts; `immutable true` has an argument list and is ignored.
      if (ts_node_is_null(args)) cls.immutable = true;
    } else if (name == "model_name") {
      if (std::string model = firstStringArg(args, src); !model.empty()) cls.modelName = std::move(model);
    } else if (name == "has_one" || name == "has_many") {
      const std::string className = pairStringPresent(args, src, "class_name").first;
      // One call can declare several relationships, and they share its class_name: `has_many
      // :comments, :tags, class_name: 'Note'` adds two entries, both with Note.
      for (std::string& rel : positionalSymbols(args, src)) {
        cls.relationships.push_back({std::move(rel), name == "has_many", className});
      }
    }
  });
  return cls;
}

// Records an association only when its options settle the class, by class_name or by through:
// together with source:. The rest are left out, so that handlerFor falls back to the relationship
// name. A repeated association keeps its last class.
std::map<std::string, std::string, std::less<>> parseModelAssociations(std::string_view root,
                                                                        std::string_view path) {
  std::map<std::string, std::string, std::less<>> out;
  eachCallWithOptions(root, path, [&](std::string_view name, TSNode args, const std::vector<TSNode>&,
                                      std::string_view src) {
    if (name != "belongs_to" && name != "has_one" && name != "has_many" && name != "has_and_belongs_to_many") {
      return;
    }
    std::string className = pairStringPresent(args, src, "class_name").first;
    if (className.empty()) {
      if (ts_node_is_null(findPairValue(args, src, "through"))) return;
      const std::string source = pairSymbol(args, src, "source");
      if (source.empty()) return;
      // source: :users becomes user and then User.
      className = railsnames::camelizeClass(railsnames::singularize(source));
    }
    for (std::string& assoc : positionalSymbols(args, src)) out[std::move(assoc)] = className;
  });
  return out;
}

const jsonapiResourceClass* resourceClass(jsonapiResolver& resolver, std::string_view module,
                                          std::string_view name) {
  const std::string key = jsonapiJoin(module, railsnames::singularize(name));
  auto file = resolver.resourceFiles.find(key);
  if (file == resolver.resourceFiles.end()) return nullptr;
  auto cached = resolver.relCache.find(file->second);
  if (cached == resolver.relCache.end()) {
    // A file that yields nothing is cached as an empty class too, so it is not parsed again.
    cached = resolver.relCache.emplace(file->second, parseResourceClass(resolver.repoPath, file->second)).first;
  }
  // std::map never moves its elements on insertion, so this pointer survives later additions to
  // the cache.
  return &cached->second;
}

std::pair<std::string, bool> associationClassName(jsonapiResolver& resolver, const jsonapiResourceClass& cls,
                                                  std::string_view singular, std::string_view relationship) {
  // A model_name of Admin::Article looks for admin/article. Without one the bare singular name is
  // used, with no route module in front.
  const std::string key =
      cls.modelName.empty() ? std::string(singular) : railsnames::underscoreClass(cls.modelName);
  auto file = resolver.modelFiles.find(key);
  if (file == resolver.modelFiles.end()) return {"", false};
  auto cached = resolver.modelCache.find(file->second);
  if (cached == resolver.modelCache.end()) {
    cached = resolver.modelCache.emplace(file->second, parseModelAssociations(resolver.repoPath, file->second)).first;
  }
  auto assoc = cached->second.find(relationship);
  if (assoc == cached->second.end()) return {"", false};
  return {assoc->second, true};
}

// Returns an empty string for a type that no jsonapi_resources call declared in this module; there
// is no fallback to an outer module.
std::string controllerFor(const jsonapiResolver& resolver, std::string_view module, std::string_view name) {
  auto declared = resolver.declaredTypes.find(jsonapiJoin(module, railsnames::singularize(name)));
  if (declared == resolver.declaredTypes.end()) return {};
  return jsonapiJoin(module, declared->second);
}

// Finds the controller of a related resource by settling its class name first: the class_name
// option wins, then the model's association, then the relationship's own name. For a to-many
// comments with neither of the first two, the steps are comment, Comment, key "comment",
// controller "comments". The result has no action part and is empty when the type is not declared.
std::string handlerFor(jsonapiResolver& resolver, std::string_view module, std::string_view relationship,
                       bool toMany, std::string_view className, const jsonapiResourceClass& cls,
                       std::string_view singular) {
  std::string target(className);
  if (target.empty()) {
    auto [fromModel, found] = associationClassName(resolver, cls, singular, relationship);
    if (found) {
      // The model does name the association, so an empty class name ends the search and does not
      // fall through to the guess from the relationship name.
      if (fromModel.empty()) return {};
      target = std::move(fromModel);
    } else {
      target = railsnames::camelizeClass(toMany ? railsnames::singularize(relationship) : std::string(relationship));
    }
  }
  auto declared = resolver.declaredTypes.find(jsonapiJoin(module, railsnames::underscoreClass(target)));
  if (declared == resolver.declaredTypes.end()) return {};
  return jsonapiJoin(module, declared->second);
}

void emitJsonapiRelationships(routeWalker& walker, TSNode call, std::string_view base, std::string_view module,
                              std::string_view name, bool singular, const jsonapiResourceClass& cls) {
  if (walker.resolver == nullptr) return;
  jsonapiResolver& resolver = *walker.resolver;
  const std::string singularName = railsnames::singularize(name);
  std::string owner(base);
  // The parameter keeps its underscores under either format: /blog-posts/:blog_post_id. A singular
  // resource has no id segment.
  if (!singular) owner += "/:" + singularName + "_id";
  const std::string controller = controllerFor(resolver, module, name);
  // tree-sitter counts rows from 0, facts count lines from 1.
  const int line = static_cast<int>(ts_node_start_point(call).row) + 1;

  struct row {
    std::string_view action, method;
  };
  static constexpr row kRows[] = {{"show_relationship", "GET"},
                                  {"update_relationship", "PATCH"},
                                  {"update_relationship", "PUT"},
                                  {"destroy_relationship", "DELETE"}};
  static constexpr row kCreate = {"create_relationship", "POST"};

  const auto props = [&](std::string_view method, const jsonapiRelationship& rel, std::string_view action,
                         std::string_view handlerController) {
    facts::Props p;
    facts::ValueMap& m = p.mut();
    m.set("method", std::string(method));
    m.set("framework", "rails");
    m.set("language", "ruby");
    m.set("resource", std::string(name));
    m.set("relationship", rel.name);
    m.set("action", std::string(action));
    // With no controller the fact is still emitted, just without a handler property.
    if (!handlerController.empty()) m.set("handler", std::string(handlerController) + "#" + std::string(action));
    return p;
  };

  for (const jsonapiRelationship& rel : cls.relationships) {
    const std::string segment = jsonapiDasherize(rel.name, walker.format);
    const std::string relPath = owner + "/relationships/" + segment;
    std::vector<row> rows;
    if (cls.immutable) {
      // The first row is the GET one, so an immutable resource gets only the reading route; kRows
      // has to keep it in front.
      rows.push_back(kRows[0]);
    } else {
      rows.assign(std::begin(kRows), std::end(kRows));
      // POST adds members to a collection, so a to-one relationship has no such route.
      if (rel.toMany) rows.push_back(kCreate);
    }
    for (const row& r : rows) emit(walker, relPath, line, props(r.method, rel, r.action, controller));

    const std::string_view related = rel.toMany ? "get_related_resources" : "get_related_resource";
    // The related route is served by the target's controller, unlike the relationship rows above,
    // which use the owner's. It is a GET, so immutable resources get it as well.
    const std::string handler =
        handlerFor(resolver, module, rel.name, rel.toMany, rel.className, cls, singularName);
    emit(walker, owner + "/" + segment, line, props("GET", rel, related, handler));
  }
}

}  // namespace tarvo::rubyextractor
