// Gemfile and Gemfile.lock.
#include "internal/extractors/manifestextractor/manifest.h"

namespace tarvo::manifestextractor {

// Splits at commas outside quotes, so "'a', "b,c"" gives two arguments. The quotes stay on the
// pieces, because gemArgIsOption needs them to tell a version string from an option.
std::vector<std::string> splitRubyArgs(std::string_view args) {
  std::vector<std::string> out;
  char quote = 0;
  size_t start = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    char c = args[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ',') {
      out.emplace_back(trimSpace(args.substr(start, i - start)));
      start = i + 1;
    }
  }
  // Text after the last comma counts only if it is not blank, so a trailing comma adds no
  // argument. Blank arguments in the middle are kept.
  std::string_view last = trimSpace(args.substr(start));
  if (!last.empty()) out.emplace_back(last);
  return out;
}

namespace {

// A keyword or hash option (require: false, git: "...", :group => :test),
// as opposed to a quoted version string.
bool gemArgIsOption(std::string_view arg) {
  if (arg.find(':') == std::string_view::npos) return false;
  std::string_view t = trimSpace(arg);
  // A quoted string may contain a colon of its own, so the colon alone does not make an option.
  return !(t.starts_with('\'') || t.starts_with('"'));
}

}  // namespace

std::optional<VersionMap> gemfileLock(std::string_view content) {
  VersionMap versions;
  bool inSpecs = false;
  for (const auto& line : lines(content)) {
    if (trimSpace(line) == "specs:") {
      inSpecs = true;
      continue;
    }
    // A line at the left margin starts a new block, such as DEPENDENCIES, and ends the specs list
    // until another "specs:" appears.
    if (!line.empty() && line.front() != ' ') {
      inSpecs = false;
      continue;
    }
    // Gems stand at four spaces. Lines at six or more list what a gem requires, as in "racc (~>
    // 1.4)", and hold constraints rather than locked versions.
    if (!inSpecs || !line.starts_with("    ") || line.starts_with("      ")) continue;
    std::string_view gem = trimSpace(line);
    auto open = gem.find(" (");
    if (open == std::string_view::npos) continue;
    std::string_view rest = gem.substr(open + 2);
    if (!rest.ends_with(')')) continue;
    // With several platform builds of one gem, the first listed is kept.
    versions.try_emplace(std::string(gem.substr(0, open)), std::string(rest.substr(0, rest.size() - 1)));
  }
  return versions;
}

DepList readGemfile(readCtx& ctx, std::string_view manifest) {
  const VersionMap* locked = ctx.lock(manifest, "Gemfile.lock", gemfileLock).map;
  DepList out;
  for (const auto& raw : lines(ctx.read(manifest))) {
    std::string_view line = trimSpace(raw);
    if (!line.starts_with("gem ")) continue;
    // Cut before the arguments and the dev flag are read, so ":test" in a comment does not count.
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = trimSpace(line.substr(0, hash));
    auto args = splitRubyArgs(trimSpace(line.substr(4)));
    if (args.empty()) continue;
    std::string name = unquote(args[0]);
    if (name.empty()) continue;
    pkgDep d;
    d.Name = std::move(name);
    d.Ecosystem = "rubygems";
    // The first argument that is neither an option nor empty becomes the constraint: '~> 7.0', '>=
    // 7.0.1' gives "~> 7.0".
    for (size_t i = 1; i < args.size(); ++i) {
      if (gemArgIsOption(args[i])) continue;
      std::string c = unquote(args[i]);
      if (c.empty()) continue;
      d.Constraint = std::move(c);
      break;
    }
    // Judged from this line alone. A gem inside a "group :development do" block is not marked.
    d.Dev = line.find(":development") != std::string_view::npos || line.find(":test") != std::string_view::npos;
    if (locked != nullptr)
      if (auto it = locked->find(d.Name); it != locked->end()) d.Resolved = it->second;
    d.Manifest = std::string(manifest);
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace tarvo::manifestextractor
