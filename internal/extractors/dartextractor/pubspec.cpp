/*
 * Finds the pub packages of a repository and answers lookups against them. The sorted paths from
 * scanPubspecs go to buildPackageIndex, which parses each one and fills two views of the same
 * packages: a map by name, read by resolvePackageURI, and a list by depth, read by packageForFile.
 * Both lookups rely on the root package having an empty directory.
 */
#include "internal/extractors/dartextractor/pubspec.h"

#include <algorithm>
#include <utility>

#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/extractors/dartextractor/tree.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/factpath/factpath.h"
#include "internal/linescan/linescan.h"

namespace tarvo::dartextractor {

std::vector<std::string> scanPubspecs(const std::string& root) {
  std::vector<std::string> out;
  for (std::string& f : detectnames::WalkSkipping(
           root, {".git", "Pods", "build", ".symlinks", ".dart_tool", ".pub-cache", "node_modules"})) {
    if (detectnames::Base(f) == "pubspec.yaml") out.push_back(std::move(f));
  }
  // buildPackageIndex keeps the earlier path on a tie, so this order makes its choice independent
  // of the walk.
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<pubPackage> parsePubspec(std::string_view root, std::string_view rel) {
  auto file = factpath::OpenInRoot(root, rel);
  if (!file.ok()) return std::nullopt;
  pubPackage pkg;
  linescan::Scanner scan(*file);
  // Only the top-level name is wanted: one key read line by line, with no
  // YAML document built (and a tab-indented name line still counts as top
  // level, as pub reads it).
  while (scan.Scan()) {
    std::string_view line = scan.Text();
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    if (trimSpace(line).empty() || line.front() == ' ') continue;
    const size_t colon = line.find(':');
    // Without a colon, substr takes the whole line as the key, so a bare "name" sets an empty
    // name. The loop runs on, so a later "name" line replaces an earlier one.
    if (trimSpace(line.substr(0, colon)) != "name") continue;
    std::string_view value = colon == std::string_view::npos ? std::string_view{} : trimSpace(line.substr(colon + 1));
    while (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.remove_suffix(1);
    pkg.Name = std::string(value);
  }
  // A read error is only logged; a name found before it is still returned.
  if (const base::Status err = scan.Err(); !err.ok()) {
    base::log_line("[dart-extractor] error reading " + base::path::join(root, rel) + ": " + err.error().message());
  }
  return pkg;
}

packageIndex buildPackageIndex(std::string_view root, const std::vector<std::string>& paths) {
  packageIndex index;
  for (const std::string& rel : paths) {
    std::optional<pubPackage> pkg = parsePubspec(root, rel);
    if (!pkg || pkg->Name.empty()) continue;
    pkg->Dir = base::path::dir(rel);
    if (pkg->Dir == ".") pkg->Dir.clear();
    // Inserts a copy, because pkg itself is moved into dirs below.
    auto [it, fresh] = index.byName.try_emplace(pkg->Name, *pkg);
    if (!fresh && pkg->Dir.size() < it->second.Dir.size()) it->second = *pkg;
    index.dirs.push_back(std::move(*pkg));
  }
  std::stable_sort(index.dirs.begin(), index.dirs.end(), [](const pubPackage& a, const pubPackage& b) {
    if (a.Dir.size() != b.Dir.size()) return a.Dir.size() > b.Dir.size();
    return a.Dir < b.Dir;
  });
  return index;
}

std::optional<std::string> packageIndex::resolvePackageURI(std::string_view uri) const {
  if (!uri.starts_with("package:")) return std::nullopt;
  // 8 is the length of "package:". With app in "pkgs/app", "package:app/src/a.dart" becomes
  // "pkgs/app/lib/src/a.dart"; whether that file exists is not checked.
  const std::string_view rest = uri.substr(8);
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto it = byName.find(std::string(rest.substr(0, slash)));
  if (it == byName.end()) return std::nullopt;
  const std::string_view inner = rest.substr(slash + 1);
  if (it->second.Dir.empty()) return "lib/" + std::string(inner);
  return it->second.Dir + "/lib/" + std::string(inner);
}

const pubPackage* packageForFile(const packageIndex& index, std::string_view path) {
  for (const pubPackage& p : index.dirs) {
    if (p.Dir.empty()) return &p;
    // The slash test keeps "app" from owning "app2/a.dart". The first match is the innermost only
    // because dirs is sorted longest first.
    if (path.size() > p.Dir.size() && path.starts_with(p.Dir) && path[p.Dir.size()] == '/') return &p;
  }
  return nullptr;
}

}  // namespace tarvo::dartextractor
