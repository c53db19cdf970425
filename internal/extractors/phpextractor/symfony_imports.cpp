// Symfony route imports: a route configuration file loads controllers (a
// directory or a file of attribute routes) or another route file, and serves
// what it loads below its prefix. Each route is given every prefix on the
// chain of imports that loads its file.
#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "internal/base/path.h"
#include "internal/extractors/phpextractor/hooks.h"
#include "internal/factpath/factpath.h"
#include "internal/facts/vocab.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::phpextractor {

namespace {

// The repository-relative place a resource written in file `rel` names, or
// "" when it lies outside what this repository decides. A glob stands for
// the directory above its first pattern.
std::string symfonyResourcePath(std::string_view rel, std::string_view raw) {
  static constexpr std::string_view kProjectDir = "%kernel.project_dir%";
  std::string from = phpDir(rel);
  if (raw.starts_with(kProjectDir)) {
    from = ".";
    raw.remove_prefix(kProjectDir.size());
    while (raw.starts_with('/')) raw.remove_prefix(1);
  }
  // A class or namespace (`App\Kernel`, a service's loader) names no file.
  if (raw.empty() || raw.starts_with('@') || raw.starts_with('/') || raw.find('%') != std::string_view::npos ||
      raw.find("://") != std::string_view::npos || raw.find('\\') != std::string_view::npos) {
    return {};
  }
  if (const size_t glob = raw.find_first_of("*?{["); glob != std::string_view::npos) {
    const size_t slash = raw.rfind('/', glob);
    raw = slash == std::string_view::npos ? std::string_view() : raw.substr(0, slash);
  }
  std::string path = base::path::join(from, raw);
  if (path.empty()) path = ".";
  if (!factpath::StaysInside(path)) return {};
  return path;
}

bool resourceHolds(std::string_view resource, std::string_view file) {
  return resource == "." || file == resource ||
         (file.size() > resource.size() && file.starts_with(resource) && file[resource.size()] == '/');
}

struct symfonyImportChains {
  const std::vector<symfonyImport>& imports;
  std::map<std::string, std::string, std::less<>> memo;

  // The most specific import that loads the file, the later one of two
  // alike (as Symfony's later import of a route name wins); null for none.
  const symfonyImport* loaderOf(std::string_view file) const {
    const symfonyImport* best = nullptr;
    for (const symfonyImport& i : imports) {
      if (i.file == file || !resourceHolds(i.resource, file)) continue;
      if (best == nullptr || i.resource.size() >= best->resource.size()) best = &i;
    }
    return best;
  }

  // Everything put before the routes of `file`; the chain of files being
  // resolved is never entered again, so importing loops end.
  std::string prefixOf(std::string_view file) {
    if (const auto it = memo.find(file); it != memo.end()) return it->second;
    std::vector<const symfonyImport*> chain;
    std::set<std::string_view> seen{file};
    for (const symfonyImport* at = loaderOf(file); at != nullptr; at = loaderOf(at->file)) {
      if (!seen.insert(at->file).second) break;
      chain.push_back(at);
    }
    std::string prefix = "/";
    for (const symfonyImport* i : chain) prefix = facts::JoinRoutePath(i->prefix, prefix);
    memo.emplace(std::string(file), prefix);
    return prefix;
  }
};

}  // namespace

void addSymfonyImport(std::string_view rel, std::string_view raw, std::string_view prefix, bool localizedPrefix,
                      std::vector<symfonyImport>& imports) {
  if (localizedPrefix || prefix.find('%') != std::string_view::npos) return;
  std::string resource = symfonyResourcePath(rel, phpTrim(raw));
  if (resource.empty()) return;
  imports.push_back({std::string(rel), std::move(resource), std::string(prefix)});
}

std::vector<symfonyImport> parseSymfonyPHPImports(std::string_view src, std::string_view rel) {
  // `$routes->import('../src/Controller/', 'attribute')->prefix('/api')`,
  // the path written plain or after `__DIR__.`; the prefix, when there is
  // one, is looked for up to the end of the statement.
  static const RE2 importCall(R"re(->\s*import\s*\(\s*(__DIR__\s*\.\s*)?(?:'([^']*)'|"([^"$]*)"))re",
                              textmatch::textOptions());
  static const RE2 prefixName(R"re(^->\s*prefix\s*\()re", textmatch::textOptions());
  static const RE2 prefixCall(R"re(^->\s*prefix\s*\(\s*(?:'([^']*)'|"([^"$]*)")\s*[,)])re", textmatch::textOptions());
  std::vector<symfonyImport> out;
  textmatch::forEachMatch(importCall, src, [&](const textmatch::ReMatch& m) {
    std::string raw(m.firstNonEmpty({2, 3}));
    if (m.took(1)) {
      while (raw.starts_with('/')) raw.erase(0, 1);
      if (raw.empty()) raw = ".";
    }
    // The calls chained on the import up to the end of its statement; a
    // prefix that is not one literal leaves what the import serves open.
    const size_t from = m.end(0);
    const size_t end = std::min(src.size(), src.find(';', from));
    std::string prefix;
    bool literal = true;
    for (size_t at = src.find("->", from); at < end; at = src.find("->", at + 2)) {
      const re2::StringPiece rest(src.data() + at, end - at);
      if (!RE2::PartialMatch(rest, prefixName)) continue;
      re2::StringPiece single, dbl;
      literal = RE2::PartialMatch(rest, prefixCall, &single, &dbl);
      prefix = std::string(single.empty() ? dbl : single);
    }
    if (literal) addSymfonyImport(rel, raw, prefix, false, out);
  });
  return out;
}

void applySymfonyImports(const std::vector<symfonyImport>& imports, FactVec& facts) {
  if (imports.empty()) return;
  symfonyImportChains chains{imports, {}};
  for (facts::Fact& f : facts) {
    if (f.kind != "route" || f.PropString("framework") != "symfony" || f.PropString("role") != "server") continue;
    facts::PrefixRoute(f, chains.prefixOf(f.file.view()));
  }
}

}  // namespace tarvo::phpextractor
