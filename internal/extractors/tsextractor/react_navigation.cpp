// React Navigation: whether the repository uses it, the screens its
// navigators declare (route facts handled by the imported screen
// components) and the screen names each top-level declaration navigates to.
#include <re2/re2.h>

#include <set>
#include <string>
#include <vector>

#include "internal/base/path.h"
#include "internal/extractors/tsextractor/ember.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/hooks.h"
#include "internal/extractors/tsextractor/service_nodes.h"
#include "internal/extractors/tsextractor/walk.h"
#include "internal/textmatch/line_index.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::tsextractor {
namespace {

constexpr std::string_view kReactNavigationPackage = "@react-navigation/native";

// The element pattern finds a tag such as <Stack.Screen and captures its text up to the first ">";
// name and component are then searched in that capture only. Just a bare identifier counts as a
// component, so component={Home} gives Home and an inline function gives nothing. The navigation
// pattern needs a quoted screen name directly after the bracket.
struct reactNavPatterns {
  RE2 element{R"re(<[A-Za-z_$][\w$]*\.(?:Screen|Group)\b([^>]*))re", textmatch::textOptions()};
  RE2 name{R"re(\bname=["']([^"']+)["'])re", textmatch::textOptions()};
  RE2 component{R"re(\bcomponent=\{\s*([A-Za-z_$][\w$]*)\s*\})re", textmatch::textOptions()};
  RE2 navigation{R"re(\.(?:navigate|push|replace)\(\s*["']([^"']+)["'])re", textmatch::textOptions()};
};

// The patterns are compiled on the first call and then shared. Initialization of a local static is
// thread-safe, which matters because files are extracted in parallel.
const reactNavPatterns& reactNavRE() {
  static const reactNavPatterns p;
  return p;
}

// This is a cheap test before the regular expression. Its three strings must match the methods in
// the navigation pattern: one added only there would never be reached in a file without the
// others.
bool mayHoldNavigationCall(std::string_view src) {
  for (std::string_view call : {".navigate(", ".push(", ".replace("}) {
    if (src.find(call) != std::string_view::npos) return true;
  }
  return false;
}

// One top-level declaration: its name and the byte range of its node.
struct declRange {
  std::string name;
  uint32_t start = 0;
  uint32_t end = 0;
};

std::vector<declRange> topLevelDeclRanges(const tsutil::KindTable& kinds, TSNode root, std::string_view src) {
  using svcnodes::isKind;
  std::vector<declRange> out;
  auto add = [&](TSNode name_node, TSNode range) {
    if (ts_node_is_null(name_node)) return;
    out.push_back({tsutil::Text(name_node, src), ts_node_start_byte(range), ts_node_end_byte(range)});
  };
  tsForEachChild(root, [&](TSNode node) {
    if (isKind(kinds, node, "export_statement")) {
      // An exported declaration is replaced by the declaration inside it, so its range leaves out
      // the export keyword and the branches below need no second form.
      if (TSNode decl = firstDeclChild(kinds, node); !ts_node_is_null(decl)) node = decl;
    }
    if (isKind(kinds, node, "class") || isKind(kinds, node, "class_declaration") ||
        isKind(kinds, node, "abstract_class_declaration")) {
      add(findChildByKind(kinds, node, "type_identifier"), node);
    } else if (isKind(kinds, node, "function_declaration") ||
               isKind(kinds, node, "generator_function_declaration")) {
      add(findChildByKind(kinds, node, "identifier"), node);
    } else if (isKind(kinds, node, "lexical_declaration") || isKind(kinds, node, "variable_declaration")) {
      tsForEachChild(node, [&](TSNode declarator) {
        if (isKind(kinds, declarator, "variable_declarator")) {
          // The range passed is that of the whole statement, not of the declarator, so in "const a
          // = 1, b = 2" both names get the same range.
          add(findChildByKind(kinds, declarator, "identifier"), node);
        }
      });
    }
  });
  return out;
}

}  // namespace

// The package files are asked in order: that of the TypeScript root, that of the repository root
// unless it is the same directory, then those one level down. If the subdirectories can't be
// listed, the answer is no.
bool detectReactNavigation(std::string_view root) {
  const std::optional<std::string> ts_root = findTSRoot(root);
  if (ts_root && pkgListsDependency(root, relativeToRoot(root, *ts_root), kReactNavigationPackage)) return true;
  if ((!ts_root || *ts_root != root) && pkgListsDependency(root, "", kReactNavigationPackage)) return true;
  const std::optional<std::vector<std::string>> names = subdirectories(std::string(root));
  if (!names) return false;
  for (const std::string& name : *names) {
    if (name.starts_with('.') || tsSkipDirs(name)) continue;
    if (pkgListsDependency(root, name, kReactNavigationPackage)) return true;
  }
  return false;
}

FactVec extractReactNavScreens(const tsutil::KindTable& kinds, TSNode root, std::string_view src,
                               std::string_view file, const AliasTable* aliases) {
  if (src.find(".Screen") == std::string_view::npos && src.find(".Group") == std::string_view::npos) return {};
  const reactNavPatterns& re = reactNavRE();
  FactVec out;
  // The import bindings are built when the first named screen turns up, so a file that only passes
  // the text test above doesn't pay for them.
  std::optional<NameMap> targets;
  const textmatch::LineIndex lines(src);
  NameSet taken;
  textmatch::forEachMatch(re.element, src, [&](const textmatch::ReMatch& m) {
    const re2::StringPiece attrs(m.group(1).data(), m.group(1).size());
    std::string name;
    // A tag without a literal name is ignored, and of several with the same name in one file only
    // the first becomes a route.
    if (!RE2::PartialMatch(attrs, re.name, &name) || !taken.insert(name).second) return;
    if (!targets) targets = buildEmberImportBindings(kinds, root, src, file, aliases).importTargets;

    facts::Fact route;
    route.kind = "route";
    route.name = name;
    route.file = file;
    route.line = lines.lineAt(m.start(0));
    route.SetProp("method", "GET");
    route.SetProp("type", "page");
    route.SetProp("router", "screens");
    route.SetProp("language", "typescript");
    route.SetProp("framework", "react-navigation");
    route.SetProp("nav_route_name", name);
    std::string component;
    if (RE2::PartialMatch(attrs, re.component, &component)) {
      // A component that is not among the imports leaves the route without a handler; the route
      // itself is still reported.
      if (auto it = targets->find(component); it != targets->end()) route.AddRelation("handled_by", it->second);
    }
    out.push_back(std::move(route));
  });
  return out;
}

FactVec attachReactNavLinks(const tsutil::KindTable& kinds, FactVec facts, TSNode root, std::string_view src,
                            std::string_view file) {
  if (!mayHoldNavigationCall(src)) return facts;
  std::vector<std::pair<size_t, std::string_view>> calls;  // the "." before the method, the screen name
  textmatch::forEachMatch(reactNavRE().navigation, src, [&](const textmatch::ReMatch& m) {
    // A target that starts with a slash is a path and not a screen name, so push("/home") is left
    // out while push("Home") is kept.
    if (!m.group(1).starts_with('/')) calls.emplace_back(m.start(0), m.group(1));
  });
  if (calls.empty()) return facts;
  const std::vector<declRange> ranges = topLevelDeclRanges(kinds, root, src);
  if (ranges.empty()) return facts;

  // Top-level nodes never overlap and come in source order, as the calls
  // do, so one forward pass finds the first range holding each call (the
  // declarators of one statement share its range; the first of them wins).
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> links;
  // r never moves back. With ranges 0 to 50 and 60 to 90 and calls at 20, 55 and 70, the first
  // call goes to the first range, the second moves r on but lies before 60 and is dropped, and the
  // third goes to the second range.
  size_t r = 0;
  for (const auto& [at, target] : calls) {
    while (r < ranges.size() && ranges[r].end <= at) ++r;
    if (r == ranges.size()) break;
    if (ranges[r].start <= at) links[ranges[r].name].emplace(target);
  }
  if (links.empty()) return facts;

  const std::string dir = base::path::dir(file);
  // The map points into facts, so nothing may be added to or removed from that vector until the
  // links are set. If two symbols share a name, the first one receives them.
  std::map<std::string, facts::Fact*, std::less<>> symbols;
  for (facts::Fact& f : facts) {
    if (f.kind == "symbol") symbols.try_emplace(f.name.str(), &f);
  }
  for (const auto& [name, targets] : links) {
    auto it = symbols.find(dir + "." + name);
    if (it == symbols.end()) continue;
    // The set has already sorted the screen names and removed repeats, so the property doesn't
    // depend on the order of the calls.
    base::StringList list(targets.begin(), targets.end());
    it->second->SetProp("nav_route_links", std::move(list));
  }
  return facts;
}

}  // namespace tarvo::tsextractor
