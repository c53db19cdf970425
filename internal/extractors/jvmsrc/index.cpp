// The JVM package index: which directory holds each package, read from the
// package clauses at the head of every JVM source outside test source sets.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/extractors/jvmsrc/jvmsrc.h"
#include "internal/factpath/factpath.h"
#include "internal/linescan/linescan.h"
#include "internal/parallel/map_files.h"

namespace tarvo::jvmsrc {

namespace {

bool containsOrStarts(std::string_view path, std::string_view inner) {
  // inner is "src/x/": contained as "/src/x/" or at the start.
  return path.starts_with(inner) || path.find("/" + std::string(inner)) != std::string_view::npos;
}

// The characters of the package clause "^\s*package\s+([\w.]+)": \s is
// ASCII white space without \v, \w ASCII letters, digits and "_", as the
// regular-expression engines read them.
bool clauseSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool clauseNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.';
}

}  // namespace

std::pair<std::string_view, bool> MatchPackageClause(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && clauseSpace(line[i])) ++i;
  constexpr std::string_view kw = "package";
  if (line.substr(i, kw.size()) != kw) return {{}, false};
  i += kw.size();
  const size_t spaces = i;
  while (i < line.size() && clauseSpace(line[i])) ++i;
  if (i == spaces) return {{}, false};
  const size_t start = i;
  while (i < line.size() && clauseNameChar(line[i])) ++i;
  if (i == start) return {{}, false};
  return {line.substr(start, i - start), true};
}

bool PackageClauses::Line(std::string_view raw) {
  const std::string_view line = base::trim_space(raw);
  if (line.empty() || line.starts_with("//") || line.starts_with("/*") || line.starts_with("*")) return true;
  auto [name, ok] = MatchPackageClause(line);
  if (ok && name != "object") {
    clauses_.emplace_back(name);
    return true;
  }
  return clauses_.empty();
}

std::pair<std::string, bool> PackageClauses::Result() const {
  if (clauses_.empty()) return {"", false};
  std::string joined;
  for (const std::string& c : clauses_) {
    if (!joined.empty()) joined += '.';
    joined += c;
  }
  return {joined, true};
}

bool EndsWithLower(std::string_view path, std::string_view suffix) {
  if (path.size() < suffix.size()) return false;
  const std::string_view tail = path.substr(path.size() - suffix.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i]) return false;
  }
  return true;
}

bool isJVMSource(std::string_view path) {
  return EndsWithLower(path, ".kt") || EndsWithLower(path, ".java") || EndsWithLower(path, ".scala") ||
         EndsWithLower(path, ".sc");
}

bool isTestSource(std::string_view path) {
  return containsOrStarts(path, "src/test/") || containsOrStarts(path, "src/androidTest/");
}

bool isMainSourceSet(std::string_view path) { return containsOrStarts(path, "src/main/"); }

bool preferDir(std::string_view candidate, std::string_view stored) {
  const bool candidateMain = isMainSourceSet(candidate);
  const bool storedMain = isMainSourceSet(stored);
  if (candidateMain != storedMain) return candidateMain;
  return candidate < stored;
}

std::pair<std::string, bool> packageOfText(std::string_view text) {
  PackageClauses reader;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!reader.Line(line)) break;
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return reader.Result();
}

std::pair<std::string, bool> readPackage(std::string_view root, std::string_view rel) {
  auto source = factpath::OpenInRoot(root, rel);
  if (!source.ok()) return {"", false};
  linescan::Scanner scanner(*source);
  PackageClauses reader;
  // A read error ends the scan as the end of the file would.
  while (scanner.Scan()) {
    if (!reader.Line(scanner.Text())) break;
  }
  return reader.Result();
}

PackageLayout BuildPackageLayout(std::string_view root, const std::vector<std::string>& files,
                                 const KnownPackages* known) {
  // Test sources declare names too (a test's helpers), though no package
  // is indexed to a test directory.
  std::vector<std::string> sources;
  for (const std::string& path : files) {
    if (isJVMSource(path)) sources.push_back(path);
  }
  // The heads are read on every core; the preference rule makes the index
  // the same whatever order they are merged in, and they are merged in
  // list order anyway.
  struct headPackage {
    std::string name;
    bool found = false;
  };
  const std::vector<headPackage> packages = parallel::MapFiles(base::Context(), sources, [&](const std::string& path) {
    if (known != nullptr) {
      if (const auto it = known->find(path); it != known->end()) return headPackage{it->second.first, it->second.second};
    }
    auto [name, found] = readPackage(root, path);
    return headPackage{std::move(name), found};
  });
  PackageLayout layout;
  PackageIndex& index = layout.index;
  for (size_t i = 0; i < sources.size(); ++i) {
    if (!packages[i].found) continue;
    std::string dir = base::path::dir(sources[i]);
    std::string_view base = std::string_view(sources[i]).substr(dir == "." ? 0 : dir.size() + 1);
    layout.sourceNames.insert((dir == "." ? std::string() : dir + "/") + std::string(base.substr(0, base.rfind('.'))));
    std::vector<std::string>& dirs = layout.dirs[packages[i].name];
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
    if (isTestSource(sources[i])) continue;
    auto it = index.find(packages[i].name);
    if (it == index.end()) {
      index.emplace(packages[i].name, std::move(dir));
    } else if (preferDir(dir, it->second)) {
      it->second = std::move(dir);
    }
  }
  // Preferred directories first, test directories last: the index's choice
  // leads.
  for (auto& [_, dirs] : layout.dirs) {
    std::sort(dirs.begin(), dirs.end(), [](const std::string& a, const std::string& b) {
      const bool aTest = isTestSource(a + "/");
      const bool bTest = isTestSource(b + "/");
      if (aTest != bTest) return bTest;
      return preferDir(a, b);
    });
  }
  return layout;
}

PackageIndex BuildPackageIndex(std::string_view root, const std::vector<std::string>& files,
                               const KnownPackages* known) {
  return BuildPackageLayout(root, files, known).index;
}

bool PackageLayout::HoldsSourceNamed(std::string_view dir, std::string_view name) const {
  std::string key = dir == "." ? std::string() : std::string(dir) + "/";
  key += name;
  if (sourceNames.contains(key)) return true;
  // Kotlin's file facade: Java names the functions of Util.kt as UtilKt.
  return key.ends_with("Kt") && sourceNames.contains(std::string_view(key).substr(0, key.size() - 2));
}

namespace {

// The import's longest known package prefix: the package and the names
// after it; no package when no prefix is known.
struct importSplit {
  std::string_view package;
  std::vector<std::string_view> rest;
};

std::optional<importSplit> splitImport(std::string_view import, const PackageIndex& index) {
  if (import.ends_with(".*")) import.remove_suffix(2);
  std::vector<std::string_view> segs;
  for (size_t start = 0;;) {
    const size_t dot = import.find('.', start);
    segs.push_back(import.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (size_t n = segs.size(); n >= 1; --n) {
    // The prefix of n segments is the import up to the end of segment n-1.
    const size_t end = static_cast<size_t>(segs[n - 1].data() + segs[n - 1].size() - import.data());
    if (!index.contains(import.substr(0, end))) continue;
    return importSplit{import.substr(0, end), std::vector<std::string_view>(segs.begin() + static_cast<long>(n), segs.end())};
  }
  return std::nullopt;
}

std::string joinRest(std::string out, const std::vector<std::string_view>& rest) {
  for (const std::string_view s : rest) {
    out += '/';
    out += s;
  }
  return out;
}

}  // namespace

std::pair<std::string, bool> ResolveImport(std::string_view import, const PackageIndex& index) {
  const std::optional<importSplit> split = splitImport(import, index);
  if (!split) return {"", false};
  return {joinRest(index.find(split->package)->second, split->rest), true};
}

namespace {

// The package's directory an importer in fromDir takes for the package
// itself: the index's without an importer, else the first it tries that is
// no test directory; none when it sees none.
std::optional<std::string_view> packageDir(std::string_view package, std::string_view fromDir,
                                           const PackageLayout& layout) {
  const auto indexed = layout.index.find(package);
  if (fromDir.empty()) return indexed == layout.index.end() ? std::nullopt : std::optional(std::string_view(indexed->second));
  for (const std::string_view d : PackageDirsFor(package, fromDir, layout)) {
    if (!isTestSource(std::string(d) + "/")) return d;
  }
  return std::nullopt;
}

// The directory of the import's package that declares its first name after
// the package, with the split; none when none does.
std::optional<std::string_view> declaringDir(const importSplit& split, const PackageLayout& layout,
                                             const DeclaresName& declares, std::string_view fromDir) {
  if (split.rest.empty()) return packageDir(split.package, fromDir, layout);
  const std::string_view name = split.rest.front();
  const auto holds = [&](std::string_view dir) {
    return layout.HoldsSourceNamed(dir, name) || (declares && declares(dir, name));
  };
  if (!fromDir.empty()) {
    for (const std::string_view dir : PackageDirsFor(split.package, fromDir, layout)) {
      if (holds(dir)) return dir;
    }
    return std::nullopt;
  }
  auto dirs = layout.dirs.find(split.package);
  if (dirs == layout.dirs.end()) return std::nullopt;
  for (const std::string& dir : dirs->second) {
    if (holds(dir)) return std::string_view(dir);
  }
  return std::nullopt;
}

}  // namespace

std::pair<std::string, bool> ResolveImport(std::string_view import, const PackageLayout& layout,
                                           std::string_view fromDir) {
  const std::optional<importSplit> split = splitImport(import, layout.index);
  if (!split) return {"", false};
  const std::optional<std::string_view> dir = packageDir(split->package, fromDir, layout);
  if (!dir) return {"", false};
  return {joinRest(std::string(*dir), split->rest), true};
}

std::pair<std::string, bool> DeclaringDirectory(std::string_view import, const PackageLayout& layout,
                                                const DeclaresName& declares, std::string_view fromDir) {
  const std::optional<importSplit> split = splitImport(import, layout.index);
  const std::optional<std::string_view> dir = split ? declaringDir(*split, layout, declares, fromDir) : std::nullopt;
  if (!dir) return {"", false};
  return {std::string(*dir), true};
}

std::pair<std::string, bool> ResolveDeclaredImport(std::string_view import, const PackageLayout& layout,
                                                   const DeclaresName& declares, std::string_view fromDir) {
  const std::optional<importSplit> split = splitImport(import, layout.index);
  const std::optional<std::string_view> dir = split ? declaringDir(*split, layout, declares, fromDir) : std::nullopt;
  if (!dir) return {"", false};
  return {joinRest(std::string(*dir), split->rest), true};
}

}  // namespace tarvo::jvmsrc
