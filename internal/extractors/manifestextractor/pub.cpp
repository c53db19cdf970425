// pubspec.yaml and pubspec.lock, read by indentation rather than as YAML.
#include "internal/extractors/manifestextractor/manifest.h"

namespace tarvo::manifestextractor {

namespace {

// Counts spaces only, so a leading tab gives an indent of 0.
size_t pubLeadingSpaces(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

}  // namespace

// Remembers the last key at two spaces as the package and takes the version four spaces in as its
// own. "  http:" sets current to "http", and the line `    version: "1.2.1"` then records http as
// 1.2.1.
std::optional<VersionMap> pubspecLock(std::string_view content) {
  VersionMap versions;
  std::string current;
  for (const auto& line : lines(content)) {
    size_t indent = pubLeadingSpaces(line);
    std::string_view rest = std::string_view(line).substr(indent);
    if (rest.empty()) continue;
    if (indent == 2 && rest.ends_with(':')) {
      current = std::string(rest.substr(0, rest.size() - 1));
    } else if (indent == 4 && rest.starts_with("version:") && !current.empty()) {
      // Skips the eight characters of "version:". A package listed twice keeps its first version,
      // because try_emplace leaves an existing entry alone.
      versions.try_emplace(current, unquote(rest.substr(8)));
    }
  }
  return versions;
}

DepList readPubspec(readCtx& ctx, std::string_view manifest) {
  const VersionMap* locked = ctx.lock(manifest, "pubspec.lock", pubspecLock).map;
  DepList out;
  std::string section;
  for (const auto& line : lines(ctx.read(manifest))) {
    std::string_view trimmed = trimSpace(line);
    // The empty check has to come before line.front(), which needs at least one character.
    if (line.empty() || trimmed.starts_with('#')) continue;
    if (line.front() != ' ') {
      section = std::string(trimmed.ends_with(':') ? trimmed.substr(0, trimmed.size() - 1) : trimmed);
      continue;
    }
    if (section != "dependencies" && section != "dev_dependencies") continue;
    size_t indent = pubLeadingSpaces(line);
    // Deeper keys describe the dependency above them, such as "hosted:" or its "version:", so a
    // dependency written as a block is reported with an empty constraint.
    if (indent > 2) continue;
    std::string_view body = std::string_view(line).substr(indent);
    auto colon = body.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = trimSpace(body.substr(0, colon));
    if (name.empty() || name == "sdk" || name == "flutter") continue;
    pkgDep d;
    d.Name = std::string(name);
    d.Ecosystem = "pub";
    d.Constraint = unquote(body.substr(colon + 1));
    d.Dev = section == "dev_dependencies";
    // With no lock map, or no entry for the name, Resolved stays empty.
    if (locked != nullptr)
      if (auto it = locked->find(d.Name); it != locked->end()) d.Resolved = it->second;
    d.Manifest = std::string(manifest);
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace tarvo::manifestextractor
