// The driver: detection, ownership, the walk and the merge of every
// manifest's entries into one fact per package URL.
#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/manifestextractor/manifest.h"
#include "internal/factpath/factpath.h"

namespace tarvo::manifestextractor {

namespace {

// Pairs a manifest's file name with the function that turns it into entries; readerFor searches
// these rows.
struct readerRow {
  std::string_view base;
  ManifestReader reader;
};
// Names match exactly and with case. Detection, ownership and extraction all go through this
// table, so a new row takes effect in all three; the array size must grow with it.
constexpr std::array<readerRow, 7> kManifestReaders{{
    {"go.mod", readGoMod},
    {"package.json", readPackageJSON},
    {"Gemfile", readGemfile},
    {"pubspec.yaml", readPubspec},
    {"Cargo.toml", readCargoToml},
    {"requirements.txt", readRequirements},
    {"pyproject.toml", readPyproject},
}};

// Locks are owned but have no reader of their own: readers reach them through readCtx::lock, and a
// lock by itself does not make a repository detected.
constexpr std::array<std::string_view, 5> kLockFileNames{"package-lock.json", "yarn.lock", "Gemfile.lock",
                                                        "Cargo.lock", "pubspec.lock"};

struct purlRow {
  std::string_view ecosystem;
  std::string_view type;
};
// The package URL type differs from the ecosystem name for some rows, such as go to golang and
// rubygems to gem.
constexpr std::array<purlRow, 6> kPurlTypes{{
    {"go", "golang"},
    {"npm", "npm"},
    {"rubygems", "gem"},
    {"cargo", "cargo"},
    {"pub", "pub"},
    {"pypi", "pypi"},
}};

// The directory of a repository-relative path; "." at the root.
std::string manifestDirOf(std::string_view rel) {
  auto slash = rel.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return std::string(rel.substr(0, slash));
}

std::string manifestCandidate(const std::string& dir, std::string_view name) {
  // The root is left out of the path, so a file there is "Cargo.lock" and not "./Cargo.lock". The
  // result is also the cache key in lock, so one file must have one spelling.
  if (dir == ".") return std::string(name);
  std::string out = dir;
  out += '/';
  out += name;
  return out;
}

// The parent of a non-root directory; "." above a top-level one.
std::string manifestParentDir(const std::string& dir) {
  auto slash = dir.rfind('/');
  if (slash == std::string::npos) return ".";
  return dir.substr(0, slash);
}

}  // namespace

ManifestReader readerFor(std::string_view baseName) {
  for (const auto& row : kManifestReaders)
    if (row.base == baseName) return row.reader;
  // Null doubles as the answer "not a manifest" for DetectFiles, OwnsFile and Extract.
  return nullptr;
}

bool isOwnedLockName(std::string_view baseName) {
  return std::find(kLockFileNames.begin(), kLockFileNames.end(), baseName) != kLockFileNames.end();
}

std::string readCtx::read(std::string_view rel) const {
  auto content = factpath::ReadInRoot(repoPath_, rel);
  // A failed read and an empty file look the same to callers, which is why readers, lock and
  // exists treat empty content as no file.
  if (!content.ok()) return "";
  return std::move(*content);
}

// Looks for the nearest lock from the manifest's directory up to the root. For
// crates/app/Cargo.toml it tries crates/app/Cargo.lock, crates/Cargo.lock and then Cargo.lock. The
// returned map pointer aims into locks_, so it depends on this readCtx.
LockHit readCtx::lock(std::string_view manifest, std::string_view lockName, LockParser parser) {
  std::string dir = manifestDirOf(manifest);
  for (;;) {
    std::string candidate = manifestCandidate(dir, lockName);
    // The key is the path alone, without the parser, so a given lock name has to be asked for with
    // the same parser each time.
    auto it = locks_.find(candidate);
    if (it == locks_.end()) {
      std::string content = read(candidate);
      lockEntry entry;
      if (!content.empty()) {
        entry.found = true;
        entry.map = parser(content);
      }
      // Misses are stored as well, with found false, so sibling manifests do not read the same
      // absent paths again.
      it = locks_.emplace(candidate, std::move(entry)).first;
    }
    // A lock that was found stops the search even when it yielded no map
    // (a damaged package-lock.json): every manifest reaching it agrees.
    if (it->second.found) return LockHit{it->second.map ? &*it->second.map : nullptr, candidate};
    // The root has been tried by now; this check has to come before the step up, because the
    // parent of "." is "." again and the loop would not end.
    if (dir == ".") return LockHit{};
    dir = manifestParentDir(dir);
  }
}

std::string readCtx::exists(std::string_view manifest, std::string_view name) const {
  std::string dir = manifestDirOf(manifest);
  for (;;) {
    std::string candidate = manifestCandidate(dir, name);
    // Unlike lock, this keeps no cache and reads the file on each call; an empty file does not
    // count as existing.
    if (!read(candidate).empty()) return candidate;
    if (dir == ".") return "";
    dir = manifestParentDir(dir);
  }
}

// Returns copies, so the lines outlive the text. Text ending in a newline gives a last empty line,
// and empty text gives one empty line.
std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    std::string_view piece = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    while (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    out.emplace_back(piece);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

// The result is a view into the argument, whose storage must stay alive while the view is used.
std::string_view trimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::string unquote(std::string_view v) {
  v = trimSpace(v);
  // The length check keeps a lone quote from serving as both opening and closing one. Only one
  // matching pair is removed; text with a quote on one side is returned with it.
  if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

// Strips leading equals signs, then rejects ranges, wildcards and lists. "== 1.2.3" and "v1.2.3"
// pass, "^1.2" and "1.x" fail, and a word such as "latest" fails because no digit comes first.
bool isExactConstraint(std::string_view constraint) {
  std::string_view c = trimSpace(constraint);
  if (c.starts_with("==")) c = trimSpace(c.substr(2));
  if (c.starts_with("=")) c = trimSpace(c.substr(1));
  if (c.empty() || c.find_first_of("^~<>*|,= ") != std::string_view::npos) return false;
  if (c.ends_with(".x") || c.ends_with(".X")) return false;
  if (c.front() == 'v') c.remove_prefix(1);
  // Tested again for empty, since a bare "v" has nothing left after its prefix is removed.
  return !c.empty() && c.front() >= '0' && c.front() <= '9';
}

std::string purl(const pkgDep& d) {
  std::string out = "pkg:";
  for (const auto& row : kPurlTypes)
    if (row.ecosystem == d.Ecosystem) {
      out += row.type;
      break;
    }
  out += '/';
  // Only the URL gets the normalized PyPI name; the package_name property keeps the name as the
  // manifest gave it.
  out += d.Ecosystem == "pypi" ? normalizePyPIName(d.Name) : d.Name;
  return out;
}

base::ValueMap props(const pkgDep& d) {
  base::ValueMap m;
  m.set("type", base::Value("package"));
  m.set("ecosystem", base::Value(d.Ecosystem));
  m.set("package_name", base::Value(d.Name));
  m.set("constraint", base::Value(d.Constraint));
  m.set("resolved_version", base::Value(d.Resolved));
  m.set("dev", base::Value(d.Dev));
  m.set("manifest", base::Value(d.Manifest));
  bool pinned = !d.Resolved.empty() || isExactConstraint(d.Constraint);
  // When nothing pins the package and a lock is recorded as unread, pinned is left out and the
  // lock is named instead. A pinned package gets pinned true even if LockUnread is set.
  if (pinned || d.LockUnread.empty())
    m.set("pinned", base::Value(pinned));
  else
    m.set("unresolved_lock", base::Value(d.LockUnread));
  return m;
}

// Merges entries with the same package URL, in order of first sight. If serde comes first as an
// unresolved dev entry and then as a normal one resolved to 1.0.195, one fact remains, with dev
// false and that version.
plugin::FactList factsFor(const DepList& deps) {
  std::vector<pkgDep> kept;
  std::vector<std::string> urls;
  std::unordered_map<std::string, size_t> seen;
  for (const auto& d : deps) {
    if (d.Name.empty() || d.Ecosystem.empty()) continue;
    std::string url = purl(d);
    // The size before the push is the index the new entry will get. kept and urls grow together,
    // so that index fits both.
    auto [it, fresh] = seen.emplace(url, kept.size());
    if (fresh) {
      kept.push_back(d);
      urls.push_back(std::move(url));
      continue;
    }
    pkgDep& k = kept[it->second];
    // One non-dev use is enough to clear the flag, and no later entry sets it again.
    if (!d.Dev) k.Dev = false;
    // The first resolved version wins. Manifest changes with it, so the fact points to the
    // manifest that the version was found for.
    if (k.Resolved.empty() && !d.Resolved.empty()) {
      k.Resolved = d.Resolved;
      k.Manifest = d.Manifest;
      k.LockUnread.clear();
    }
  }
  plugin::FactList out;
  out.reserve(kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    facts::Fact f;
    f.kind = "dependency";
    f.name = urls[i];
    f.file = kept[i].Manifest;
    f.props = facts::Props(props(kept[i]));
    out.push_back(std::move(f));
  }
  return out;
}

base::Result<bool> ManifestExtractor::Detect(std::string_view root) {
  return DetectFiles(root, detectnames::Walk(std::string(root)));
}

base::Result<bool> ManifestExtractor::DetectFiles(std::string_view, const plugin::FileList& files) {
  for (const auto& f : files)
    if (readerFor(detectnames::Base(f)) != nullptr) return true;
  return false;
}

bool ManifestExtractor::OwnsFile(std::string_view path) {
  auto base = detectnames::Base(path);
  return readerFor(base) != nullptr || isOwnedLockName(base);
}

base::Result<plugin::FactList> ManifestExtractor::Extract(const base::Context& ctx, std::string_view root,
                                                          const plugin::FileList&) {
  // Made anew for each call, so cached locks do not carry over from one extraction to the next.
  readCtx rc{std::string(root)};
  auto paths = detectnames::Walk(std::string(root));
  // Sorting makes the merge repeatable, because factsFor lets earlier entries decide the order of
  // facts and which resolved version is kept.
  std::stable_sort(paths.begin(), paths.end());
  DepList all;
  for (const auto& p : paths) {
    // Checked before each file; once the context reports an error, the entries gathered so far are
    // dropped and the error is returned.
    if (auto err = ctx.err()) return *err;
    if (auto reader = readerFor(detectnames::Base(p))) {
      auto entries = reader(rc, p);
      all.insert(all.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    }
  }
  return factsFor(all);
}

}  // namespace tarvo::manifestextractor
