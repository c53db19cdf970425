/*
 * Decides whether a directory tree looks like an iOS project and which component role a Swift type
 * plays, working on file names and source text rather than syntax nodes. Supertype checks all take
 * one path: the inheritance text is split at its outer commas, each piece is cut down to a bare
 * name, and the names are compared exactly. Classification tries supertypes and attributes first
 * and falls back on the ending of the type's own name. Nothing here keeps state beyond constant
 * tables and patterns built on first use.
 */
#include "internal/extractors/swiftextractor/ios.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_set>

#include <re2/re2.h>

#include "internal/base/utf8.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::swiftextractor {
namespace {

// The entry names of a directory in name order; empty when it cannot be
// listed. Entries are not followed when they are links.
struct iosEntry {
  std::string name;
  bool dir = false;
};

// Sorting removes the platform's listing order, which std::filesystem leaves unspecified.
std::vector<iosEntry> iosListDir(const std::string& dir) {
  std::vector<iosEntry> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  // The error_code overloads keep a failing directory from throwing; if stepping fails midway, the
  // loop ends and the names gathered so far are returned.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // A separate error code keeps one unreadable entry from ending the whole listing; that entry
    // just counts as no directory.
    std::error_code typeEc;
    const bool isDir = it->symlink_status(typeEc).type() == std::filesystem::file_type::directory;
    out.push_back({it->path().filename().string(), isDir && !typeEc});
  }
  std::sort(out.begin(), out.end(), [](const iosEntry& a, const iosEntry& b) { return a.name < b.name; });
  return out;
}

const std::unordered_set<std::string_view>& iosSystemTypes() {
  // Built once; the views point at string literals, so they stay valid for the life of the
  // program.
  static const std::unordered_set<std::string_view> names = {
      "Any", "AnyCancellable", "AnyObject", "AnyPublisher", "App", "Array", "Binding", "Body", "Bool", "Button",
      "CGFloat", "CGPoint", "CGRect", "CGSize", "Codable", "CodingKey", "CodingKeys", "Color", "Comparable",
      "CurrentValueSubject", "CustomStringConvertible", "Data", "Date", "Decodable", "Dictionary", "Double",
      "Encodable", "Environment", "EnvironmentObject", "Equatable", "Error", "Float", "HStack", "HTTPURLResponse",
      "Hashable", "Identifiable", "Image", "Int", "Int16", "Int32", "Int64", "Int8", "JSONDecoder", "JSONEncoder",
      "LazyHStack", "LazyVStack", "List", "LocalizedError", "MainActor", "NSError", "NSLock", "NSObject",
      "NavigationLink", "NavigationStack", "NavigationView", "Never", "ObservableObject", "ObservedObject",
      "Optional", "PassthroughSubject", "Published", "Scene", "ScrollView", "Sendable", "Set", "State",
      "StateObject", "String", "Task", "Text", "UInt", "UInt16", "UInt32", "UInt64", "UInt8", "URL",
      "URLComponents", "URLQueryItem", "URLRequest", "URLResponse", "URLSession", "UUID", "VStack", "View", "Void",
      "ZStack"};
  return names;
}

}  // namespace

// An empty root means the current directory. The three nested loops bound the search:
// `App/Resources/Info.plist` is found, while a file one level deeper is never reached. The first
// match ends it.
bool detectiOSProject(std::string_view root) {
  const std::string base(root.empty() ? "." : root);
  std::error_code ec;
  if (!std::filesystem::is_directory(base, ec)) return false;
  for (const iosEntry& e : iosListDir(base)) {
    if (e.name == "Info.plist") return true;
    if (!e.dir) continue;
    const std::string one = base + "/" + e.name;
    for (const iosEntry& c : iosListDir(one)) {
      if (c.name == "Info.plist" || c.name == "Assets.xcassets") return true;
      if (!c.dir) continue;
      for (const iosEntry& g : iosListDir(one + "/" + c.name)) {
        if (g.name == "Info.plist" || g.name == "Assets.xcassets") return true;
      }
    }
  }
  return false;
}

std::string extractTypeName(std::string_view text) {
  text = base::trim_space(text);
  // The cut has to come before the search for the last dot: `Box<Swift.Int>` becomes `Box`,
  // whereas taking the last dot first would leave `Int>`. With the cut made, `Kit.Box<Int>`
  // becomes `Kit.Box` and then `Box`.
  if (const size_t cut = text.find_first_of("<( \t\n\r\v\f"); cut != std::string_view::npos) {
    text = text.substr(0, cut);
  }
  text = base::trim_space(text);
  if (const size_t dot = text.rfind('.'); dot != std::string_view::npos) text.remove_prefix(dot + 1);
  return std::string(tsutil::WithoutBackticks(text));
}

// Only commas at depth zero separate supertypes. In `Base<A, B>, P` the first comma is met at
// depth 1 and skipped, the second at depth 0, giving `Base` and `P`.
std::vector<std::string> parseSupertypes(std::string_view text) {
  std::vector<std::string> out;
  int depth = 0;
  size_t start = 0;
  auto piece = [&](size_t end) {
    std::string name = extractTypeName(text.substr(start, end - start));
    // Pieces that reduce to nothing are dropped, so empty text or a trailing comma adds no entry.
    if (!name.empty()) out.push_back(std::move(name));
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(' || c == '<') {
      ++depth;
    } else if (c == ')' || c == '>') {
      --depth;
    } else if (c == ',' && depth == 0) {
      piece(i);
      start = i + 1;
    }
  }
  // The last supertype has no comma after it and is taken here.
  piece(text.size());
  return out;
}

bool supertypeMatches(std::string_view inheritanceText, std::initializer_list<std::string_view> names) {
  if (inheritanceText.empty()) return false;
  for (const std::string& s : parseSupertypes(inheritanceText)) {
    if (std::find(names.begin(), names.end(), s) != names.end()) return true;
  }
  return false;
}

// Setter restrictions are erased from a copy and the rest is tested again: `public private(set)`
// leaves `public` and is not private, while `fileprivate private(set)` still is. The first test
// spares most texts the copy.
bool isPrivateAccess(std::string_view modifiersText) {
  static const RE2 privateWord(R"re(\b(private|fileprivate)\b)re", textmatch::textOptions());
  static const RE2 setterOnly(R"re(\b(private|fileprivate)\s*\(set\))re", textmatch::textOptions());
  if (!RE2::PartialMatch(modifiersText, privateWord)) return false;
  std::string rest(modifiersText);
  RE2::GlobalReplace(&rest, setterOnly, "");
  return RE2::PartialMatch(rest, privateWord);
}

bool isSystemType(std::string_view name) { return !name.empty() && iosSystemTypes().contains(name); }

// The order of the tests is the precedence, since each match but the NSObject one returns: a type
// named `LoginService` that conforms to `View` is a swiftui_view, not a service. Supertypes are
// compared as written in the text, so a base class's own ancestors are not considered.
void addIOSProps(facts::Fact& fact, std::string_view typeName, const std::vector<std::string>& attributes,
                 std::string_view inheritanceText) {
  auto hasAttr = [&](std::string_view a) { return std::find(attributes.begin(), attributes.end(), a) != attributes.end(); };
  auto set = [&](std::string_view role, std::string_view framework) {
    if (!role.empty()) fact.SetProp("ios_component", role);
    if (!framework.empty()) fact.SetProp("framework", framework);
  };
  if (hasAttr("main") && supertypeMatches(inheritanceText, {"App"})) return set("swiftui_app", "swiftui");
  if (supertypeMatches(inheritanceText, {"View"})) return set("swiftui_view", "swiftui");
  if (supertypeMatches(inheritanceText, {"Scene"})) return set("swiftui_scene", "swiftui");
  if (supertypeMatches(inheritanceText, {"ObservableObject"})) return set("viewmodel", "combine");
  if (hasAttr("Observable")) return set("viewmodel", "observation");
  if (supertypeMatches(inheritanceText, {"UIViewController", "UITableViewController", "UICollectionViewController",
                                         "UINavigationController", "UITabBarController", "UIPageViewController"})) {
    return set("viewcontroller", "uikit");
  }
  if (supertypeMatches(inheritanceText,
                       {"UIView", "UITableViewCell", "UICollectionViewCell", "UIStackView", "UIScrollView"})) {
    return set("uiview", "uikit");
  }
  // Does not return, so the name may still add a role: `SyncService: NSObject` ends with framework
  // foundation and component service.
  if (supertypeMatches(inheritanceText, {"NSObject"})) fact.SetProp("framework", "foundation");
  // `ends_with` is exact, so `UserRepositoryImpl` does not match `Repository` and needs its own
  // entry. The empty framework passed below leaves one set earlier untouched.
  for (const auto& [suffix, role] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"ViewModel", "viewmodel"},
           {"Repository", "repository"},
           {"RepositoryImpl", "repository"},
           {"UseCase", "usecase"},
           {"Coordinator", "coordinator"},
           {"Service", "service"},
           {"Container", "di_container"}}) {
    if (typeName.ends_with(suffix)) return set(role, "");
  }
}

}  // namespace tarvo::swiftextractor
