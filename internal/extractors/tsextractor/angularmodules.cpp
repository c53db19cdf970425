// The member lists of Angular NgModules, components and directives, and the
// workspace projects that angular.json and project.json files name.
#include <algorithm>
#include <array>
#include <utility>

#include "internal/base/json_reader.h"
#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/extractors/tsextractor/angular.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/fsroutes.h"
#include "internal/extractors/tsextractor/service_nodes.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/factpath/factpath.h"

namespace tarvo::tsextractor {
namespace {

using svcnodes::fieldOf;
using svcnodes::forEachChild;
using svcnodes::isKind;

// Decorator object key to the prop recording its names, in reading order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kAngularModuleMemberProps = {{
    {"declarations", "angular_declarations"},
    {"imports", "angular_module_imports"},
    {"exports", "angular_module_exports"},
    {"providers", "angular_providers"},
}};

// The provider-object keys whose identifier values name a member.
constexpr std::array<std::string_view, 3> kProviderKeys = {"provide", "useClass", "useExisting"};

// The file parsed as a JSON object, or nothing.
std::optional<base::Value> readJSONObject(std::string_view root, std::string_view rel) {
  // An unreadable file, invalid JSON and a top level that is not an object, such as an array, all
  // end as nullopt, so callers cannot tell them apart.
  auto text = factpath::ReadInRoot(root, rel);
  if (!text) return std::nullopt;
  auto value = base::parse_json(*text);
  if (!value || !value->as_map()) return std::nullopt;
  return std::move(*value);
}

// The object's member of that key. Keys match without regard to letter
// case, as the workspace tools read them; an exact spelling wins.
const base::Value* foldedMember(const base::ValueMap& object, std::string_view key) {
  // The returned pointer refers into the object, so the parsed document must outlive its use.
  if (const base::Value* exact = object.find(key)) return exact;
  const std::string lower = base::ascii_lower(key);
  for (const auto& [k, v] : object) {
    // When several spellings differ only in case and none is exact, the first in the map's
    // iteration order is taken.
    if (base::ascii_lower(k.view()) == lower) return &v;
  }
  return nullptr;
}

// The member's string value: "" when absent or null; nothing when it holds
// another type, which makes the whole file unusable.
std::optional<std::string> optionalString(const base::ValueMap& object, std::string_view key) {
  const base::Value* v = foldedMember(object, key);
  // Callers rely on the difference between the two failures: a missing name gives "", while
  // {"name": 7} gives nullopt.
  if (!v || v->is_null()) return std::string();
  if (const base::Str* s = v->as_string()) return s->str();
  return std::nullopt;
}

}  // namespace

// Gives the names one list element stands for: an identifier itself, the classes and tokens of a
// provider object, or the root name of a call. Other elements, such as strings, spreads and nested
// arrays, give an empty list and so leave no trace in the props or the counts.
std::vector<std::string> angularMemberNames(const tsutil::KindTable& kinds, TSNode element, std::string_view src) {
  std::vector<std::string> out;
  if (isKind(kinds, element, "identifier")) {
    out.push_back(tsutil::Text(element, src));
  } else if (isKind(kinds, element, "object")) {
    // Names come out in the order of kProviderKeys, whatever order the source uses. { provide:
    // API, useValue: 'u' } gives API alone, since useValue is not among the keys.
    for (std::string_view key : kProviderKeys) {
      TSNode value = objectPropValue(kinds, element, src, key);
      if (isKind(kinds, value, "identifier")) out.push_back(tsutil::Text(value, src));
    }
  } else if (isKind(kinds, element, "call_expression")) {
    TSNode function = fieldOf(element, "function");
    // RouterModule.forRoot(routes) has the identifier RouterModule as its object and gives that
    // name. A plain provideHttpClient() has no object and gives the function's own name. A longer
    // chain such as a.b.c() fits neither branch and gives nothing.
    TSNode object = fieldOf(function, "object");
    if (isKind(kinds, object, "identifier")) {
      out.push_back(tsutil::Text(object, src));
    } else if (isKind(kinds, function, "identifier")) {
      out.push_back(tsutil::Text(function, src));
    }
  }
  return out;
}

// Reads the four member lists of a decorator's object argument. The props keep each name as
// listed, repeats and unresolved ones included, while the relations hold a target once.
angularModuleMembers angularModuleEdges(const tsutil::KindTable& kinds, TSNode arguments, const tsFileContext& ctx,
                                        const NameMap& local_imports, const NameSet& local_names) {
  angularModuleMembers out;
  TSNode object = firstObjectArg(kinds, arguments);
  if (ts_node_is_null(object)) return out;
  // Shared by the four lists, so a component both declared and exported yields one edge and one
  // resolution.
  NameSet produced;
  for (const auto& [key, prop] : kAngularModuleMemberProps) {
    TSNode array = objectPropValue(kinds, object, ctx.source, key);
    // A list given as a variable, as in imports: sharedImports, is not followed and sets no prop.
    if (!isKind(kinds, array, "array")) continue;
    std::string listed;
    forEachChild(array, [&](TSNode element) {
      for (const std::string& name : angularMemberNames(kinds, element, ctx.source)) {
        if (name.empty()) continue;
        if (!listed.empty()) listed += ',';
        listed += name;
        std::string target;
        // An imported name takes precedence over a class of the same name in this file.
        if (auto it = local_imports.find(name); it != local_imports.end()) {
          target = it->second;
        } else if (local_names.contains(name)) {
          // Local classes are addressed by directory, for example src/app.HomeComponent.
          target = ctx.dir + "." + name;
        }
        if (target.empty()) {
          // A name without lower-case letters, such as HTTP_INTERCEPTORS, counts as a token, and
          // BrowserModule as a type. Unresolved names are counted per listing, without the
          // deduplication that targets get.
          ++out.counts.unresolved[base::ascii_upper(name) == name ? "injection_token" : "unresolved_type"];
        } else if (produced.insert(target).second) {
          out.relations.push_back({"depends_on", target});
          ++out.counts.resolved;
        }
      }
      return true;
    });
    if (!listed.empty()) out.props.insert_or_assign(std::string(prop), std::move(listed));
  }
  return out;
}

// Maps project directories, relative to the repository root, to project names. Nullopt means the
// file is unusable, whereas a file without projects gives an empty map.
std::optional<WorkspaceProjects> angularWorkspaceProjects(std::string_view file, std::string_view root) {
  std::optional<base::Value> doc = readJSONObject(root, file);
  if (!doc) return std::nullopt;
  const base::Value* projects = foldedMember(*doc->as_map(), "projects");
  std::vector<std::pair<std::string, std::string>> entries;  // name, directory
  if (projects && !projects->is_null()) {
    const base::ValueMap* by_name = projects->as_map();
    // One wrongly typed value rejects the whole file, including projects already read, while a
    // null project is merely passed over.
    if (!by_name) return std::nullopt;
    for (const auto& [name, project] : *by_name) {
      if (project.is_null()) continue;
      const base::ValueMap* fields = project.as_map();
      if (!fields) return std::nullopt;
      std::optional<std::string> project_root = optionalString(*fields, "root");
      std::optional<std::string> source_root = optionalString(*fields, "sourceRoot");
      if (!project_root || !source_root) return std::nullopt;
      // With root "" and sourceRoot "src" the project is placed at src.
      entries.emplace_back(std::string(name), project_root->empty() ? *source_root : *project_root);
    }
  }
  const std::string file_dir = base::path::dir(file);
  WorkspaceProjects out;
  for (auto& [name, dir] : entries) {
    // The view points into dir, which stays alive in entries. The value " ./tools/x " becomes
    // "./tools/x" and then "tools/x", and in frontend/angular.json it ends as frontend/tools/x.
    std::string_view d = base::trim_space(dir);
    if (d.starts_with("./")) d.remove_prefix(2);
    // A project at the workspace root itself gets no entry.
    if (d.empty() || d == ".") continue;
    const std::string joined = file_dir.empty() || file_dir == "." ? std::string(d) : file_dir + "/" + std::string(d);
    // If two projects share a directory, the later one in the map's order keeps it.
    out.insert_or_assign(base::path::clean(joined), name);
  }
  return out;
}

// Collects the project names of the whole tree. A directory named by several files keeps the name
// from the file visited last, so the visiting order is part of the result.
std::map<std::string, std::string, std::less<>> angularProjectNames(std::string_view root) {
  WorkspaceProjects out;
  const std::string host_root(root);
  // Depth first in name order (the order of a lexical tree walk), with an
  // explicit stack of repository-relative paths ("" for the root).
  std::vector<DirEntry> stack{{"", true}};
  while (!stack.empty()) {
    const DirEntry entry = std::move(stack.back());
    stack.pop_back();
    if (!entry.dir) {
      // Only angular.json and project.json are ever pushed as files, so what passes this test is a
      // project.json.
      if (base::path::base(entry.name) == "angular.json") {
        if (std::optional<WorkspaceProjects> projects = angularWorkspaceProjects(entry.name, root)) {
          for (auto& [dir, name] : *projects) out.insert_or_assign(dir, std::move(name));
        }
        continue;
      }
      std::optional<base::Value> doc = readJSONObject(root, entry.name);
      if (!doc) continue;
      std::optional<std::string> name = optionalString(*doc->as_map(), "name");
      // A project.json names its own directory. An absent, empty or non-string name leaves any
      // earlier entry for that directory as it was.
      if (name && !name->empty()) out.insert_or_assign(base::path::dir(entry.name), std::move(*name));
      continue;
    }
    const std::vector<DirEntry> children = ListDirNoFollow(entry.name.empty() ? host_root : host_root + "/" + entry.name);
    // The stack hands back the last entry pushed first, so pushing in reverse makes the children
    // come off in listing order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      std::string child = entry.name.empty() ? it->name : entry.name + "/" + it->name;
      if (it->dir) {
        // The skip rules apply to directories below the root, and a skipped one is never listed,
        // so nothing beneath it can name a project.
        if (it->name.starts_with('.') || tsSkipDirs(it->name) || it->name == "testdata") continue;
        stack.push_back({std::move(child), true});
      } else if (it->name == "angular.json" || it->name == "project.json") {
        stack.push_back({std::move(child), false});
      }
    }
  }
  return out;
}

}  // namespace tarvo::tsextractor
