// Kotlin Multiplatform source sets: which of a package's directories a file
// compiles against. A module's commonMain is seen by every other set of the
// module; a platform set sees itself, its parents in Kotlin's default
// hierarchy (iosArm64Main → iosMain → appleMain → nativeMain) and commonMain,
// never another platform's set.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/extractors/jvmsrc/jvmsrc.h"

namespace tarvo::jvmsrc {

namespace {

bool isSetName(std::string_view seg) {
  if (seg.empty() || seg[0] < 'a' || seg[0] > 'z') return false;
  for (const char c : seg) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  // "main" and "test" are the plain JVM sets; a multiplatform set ends in
  // "Main" or "Test" after its target's name.
  return seg.size() > 4 && (seg.ends_with("Main") || seg.ends_with("Test"));
}

// The parents of Kotlin's default hierarchy template, by target prefix; a
// prefix it does not name (a custom target, jvm, android) hangs below common.
std::string_view templateParent(std::string_view target) {
  static const std::unordered_map<std::string_view, std::string_view> parents = {
      {"native", "common"},
      {"apple", "native"},
      {"linux", "native"},
      {"mingw", "native"},
      {"androidNative", "native"},
      {"ios", "apple"},
      {"macos", "apple"},
      {"tvos", "apple"},
      {"watchos", "apple"},
      {"iosArm64", "ios"},
      {"iosX64", "ios"},
      {"iosSimulatorArm64", "ios"},
      {"macosX64", "macos"},
      {"macosArm64", "macos"},
      {"tvosArm64", "tvos"},
      {"tvosX64", "tvos"},
      {"tvosSimulatorArm64", "tvos"},
      {"watchosArm32", "watchos"},
      {"watchosArm64", "watchos"},
      {"watchosX64", "watchos"},
      {"watchosSimulatorArm64", "watchos"},
      {"watchosDeviceArm64", "watchos"},
      {"linuxX64", "linux"},
      {"linuxArm64", "linux"},
      {"mingwX64", "mingw"},
      {"androidNativeArm32", "androidNative"},
      {"androidNativeArm64", "androidNative"},
      {"androidNativeX86", "androidNative"},
      {"androidNativeX64", "androidNative"},
      {"js", "web"},
      {"wasmJs", "web"},
  };
  const auto it = parents.find(target);
  return it == parents.end() ? std::string_view("common") : it->second;
}

}  // namespace

std::optional<SourceSet> MultiplatformSourceSet(std::string_view dir) {
  // The last "src/<set>" counts: a project kept inside another's test
  // resources (src/test/resources/sample/src/commonMain) is a module of its
  // own.
  std::optional<SourceSet> found;
  for (size_t start = 0; start < dir.size();) {
    const size_t slash = dir.find('/', start);
    if (slash == std::string_view::npos) break;
    if (dir.substr(start, slash - start) == "src") {
      const size_t next = dir.find('/', slash + 1);
      const std::string_view set = dir.substr(slash + 1, next == std::string_view::npos ? std::string_view::npos : next - slash - 1);
      if (isSetName(set)) found = SourceSet{dir.substr(0, start), set};
    }
    start = slash + 1;
  }
  return found;
}

std::vector<std::string> SourceSetsSeenBy(std::string_view set) {
  if (set.size() <= 4) return {};
  const std::string_view kind = set.substr(set.size() - 4);
  const bool test = kind == "Test";
  std::vector<std::string> out;
  for (std::string_view target = set.substr(0, set.size() - 4);; target = templateParent(target)) {
    if (test) out.push_back(std::string(target) + "Test");
    out.push_back(std::string(target) + "Main");
    if (target == "common") break;
  }
  return out;
}

std::vector<std::string_view> PackageDirsFor(std::string_view package, std::string_view fromDir,
                                             const PackageLayout& layout) {
  std::vector<std::string_view> out;
  const auto dirs = layout.dirs.find(package);
  if (dirs == layout.dirs.end()) return out;
  out.assign(dirs->second.begin(), dirs->second.end());
  const bool anySet = std::any_of(out.begin(), out.end(), [](std::string_view d) {
    return MultiplatformSourceSet(d).has_value();
  });
  if (!anySet) return out;
  const std::optional<SourceSet> from = MultiplatformSourceSet(fromDir);
  const std::vector<std::string> seen = from ? SourceSetsSeenBy(from->name) : std::vector<std::string>();
  const bool fromCommon = from && from->name.starts_with("common");
  // A rank per directory, stable among equals: the importer's own module's
  // sets in the order it sees them, then what other modules or plain source
  // trees hold (a multiplatform module's commonMain first, the set every
  // consumer compiles against), then the own module's sets it cannot see,
  // which a common set never reaches.
  constexpr size_t kHidden = static_cast<size_t>(-1);
  const auto rank = [&](std::string_view d) -> size_t {
    const std::optional<SourceSet> set = MultiplatformSourceSet(d);
    if (set && from && set->module == from->module) {
      const auto at = std::find(seen.begin(), seen.end(), set->name);
      if (at != seen.end()) return static_cast<size_t>(at - seen.begin());
      return fromCommon ? kHidden : seen.size() + 2;
    }
    return seen.size() + (set && set->name != "commonMain" ? 1 : 0);
  };
  std::vector<std::pair<size_t, std::string_view>> ranked;
  ranked.reserve(out.size());
  for (const std::string_view d : out) {
    if (const size_t r = rank(d); r != kHidden) ranked.emplace_back(r, d);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out.clear();
  for (const auto& [_, d] : ranked) out.push_back(d);
  return out;
}

}  // namespace tarvo::jvmsrc
