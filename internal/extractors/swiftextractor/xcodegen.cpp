// XcodeGen projects: project.yml and the files it includes, decoded through
// the bounded YAML reader; the module resolver built from its targets and
// the SwiftPM target directories; and the module and dependency facts of
// the XcodeGen targets.
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "internal/base/path.h"
#include "internal/extractors/swiftextractor/pipeline.h"
#include "internal/factpath/factpath.h"
#include "internal/parallel/map_files.h"
#include "internal/facts/lower.h"
#include "internal/yamlnode/reader.h"

namespace tarvo::swiftextractor {
namespace {

using yamlnode::Key;

// Turns an XcodeGen project into a map from source files to modules and into facts about its
// targets. Project text is decoded into targets and packages, included files are merged in, and
// buildModuleResolver then turns the targets' source paths and the SwiftPM directories into prefix
// or exact-file entries. Lookups go through resolveTarget, which takes an answer stored by
// resolveEach or scans those entries, so the entries must be complete before resolveEach runs.
// emitXcodeGenFacts needs the resolver built from the same project, because the two share module
// identities keyed by target name.
struct xcodeInclude {
  std::string path;
  bool enable = true;
  // Paths inside the included file are relative to it unless it says
  // otherwise, when they are relative to the project's directory.
  bool relativePaths = true;
};

struct xcodeFile {
  std::vector<xcodeInclude> include;
  std::map<std::string, xcodeTarget> targets;
  std::map<std::string, xcodePackage> packages;
};

// The records of project.yml; unknown keys are ignored, a known key of the
// wrong shape fails the document.
class xcodeDecoder : public yamlnode::Decoder<xcodeDecoder> {
 public:
  using Decoder::Decoder;
  using Decoder::Read;

  // An include may be a bare string, as in "- Shared.yml"; enable and relativePaths then keep
  // their defaults of true.
  void Read(const YAML::Node& n, const Key& key, xcodeInclude& out) {
    if (n.IsScalar()) {
      yamlnode::ReadText(n, key, out.path);
      return;
    }
    ReadFields(n, key, {F("path", out.path), F("enable", out.enable), F("relativePaths", out.relativePaths)});
  }
  void Read(const YAML::Node& n, const Key& key, xcodeSource& out) {
    if (n.IsScalar()) {
      yamlnode::ReadText(n, key, out.path);
      return;
    }
    // These two strings live just long enough to be folded into the resource flag. A source with
    // "type: folder" or "buildPhase: resources" is a resource, so it neither names a module nor
    // claims files for one.
    std::string type, buildPhase;
    ReadFields(n, key, {F("path", out.path), F("excludes", out.excludes), F("type", type), F("buildPhase", buildPhase)});
    out.resource = type == "folder" || buildPhase == "resources";
  }
  // Nothing here demands that exactly one key is set. When several are, emitXcodeGenFacts decides:
  // target first, then package, framework and sdk.
  void Read(const YAML::Node& n, const Key& key, xcodeDep& out) {
    ReadFields(n, key,
               {F("target", out.target), F("package", out.package), F("product", out.product), F("sdk", out.sdk),
                F("framework", out.framework)});
  }
  // baseDir is not read from the YAML. parseXcodeGenProject sets it on targets of included files;
  // a root target is left with it empty and falls back to the project's directory.
  void Read(const YAML::Node& n, const Key& key, xcodeTarget& out) {
    ReadFields(n, key, {F("type", out.type), F("sources", out.sources), F("dependencies", out.deps)});
  }
  void Read(const YAML::Node& n, const Key& key, xcodePackage& out) {
    ReadFields(n, key, {F("path", out.path), F("url", out.url)});
  }
  void Read(const YAML::Node& n, const Key& key, xcodeFile& out) {
    ReadFields(n, key, {F("include", out.include), F("targets", out.targets), F("packages", out.packages)});
  }
};

// Malformed YAML and a known key of the wrong shape both come back as an error, so a caller never
// sees a half-filled file.
base::Result<xcodeFile> decodeXcodeFile(std::string_view text) {
  xcodeFile file;
  base::Status st = yamlnode::Decode(text, [&](yamlnode::Reader& reader, const YAML::Node& root) {
    xcodeDecoder(reader).Read(root, Key(), file);
  });
  if (!st.ok()) return st.error();
  return file;
}

// An included file as read, with the path it was found at (its letter case
// as on disk).
struct xcodeIncluded {
  std::string path;
  xcodeFile file;
};

// The spelling as written is tried first, so directories are listed only after that read fails.
// The path returned is the one that worked, for example "shared.yml" for an include of
// "Shared.yml", and the caller relies on it to recognise a file it has read under another
// spelling.
base::Result<xcodeIncluded> readXcodeFileCaseInsensitive(std::string_view root, std::string_view rel) {
  std::string found(rel);
  auto data = factpath::ReadInRoot(root, rel);
  if (!data.ok()) {
    const std::optional<std::string> onDisk = resolveCaseInsensitive(root, rel);
    if (!onDisk) return base::Error("open " + std::string(rel) + ": no such file or directory", base::ErrorKind::NotFound);
    data = factpath::ReadInRoot(root, *onDisk);
    if (!data.ok()) return data.error();
    found = *onDisk;
  }
  auto file = decodeXcodeFile(*data);
  if (!file.ok()) return file.error();
  return xcodeIncluded{std::move(found), std::move(*file)};
}

// The directory a target's source paths are relative to.
std::string_view xcodeBaseDir(const xcodeTarget& t, std::string_view projectDir) {
  return t.baseDir.empty() ? projectDir : std::string_view(t.baseDir);
}

// A source's path joined onto the target's directory; empty when it leaves
// the repository, so no module is ever named outside it.
std::string xcodeSourcePath(const xcodeTarget& t, const xcodeSource& s, std::string_view projectDir) {
  // An absolute path is refused before the join. A relative one may climb as long as the joined
  // result stays inside: "../Sources" from "App/SupportingFiles" gives "App/Sources", while
  // "../Elsewhere" from the project's root gives an empty string.
  if (s.path.empty() || s.path.starts_with("/")) return {};
  std::string joined = factpath::Join(xcodeBaseDir(t, projectDir), s.path);
  return factpath::StaysInside(joined) ? joined : std::string();
}

// What a target type means for its files. scanEntries compares priority before path length;
// subdivided makes each directory of sources a module of its own instead of one module per target;
// role ends up as the module's role in the facts.
struct xcodeTypeInfo {
  int priority;
  bool subdivided;
  std::string_view role;
};

// A type not listed, such as "tool", yields nothing, and buildModuleResolver then gives that
// target no module and no entries. The subdivided types carry an empty role because they get no
// targetIdentity, so no module fact is made from them.
std::optional<xcodeTypeInfo> xcodeTypeOf(std::string_view type) {
  if (type == "application") return xcodeTypeInfo{4, true, ""};
  if (type == "app-extension") return xcodeTypeInfo{3, true, ""};
  if (type == "framework") return xcodeTypeInfo{2, false, "production"};
  if (type == "bundle.unit-test" || type == "bundle.ui-testing") return xcodeTypeInfo{1, false, "test"};
  return std::nullopt;
}

// Resources and entries without a path are passed over, so sources of "Core/Assets" as a folder
// followed by "Core" give "Core". The search stops at the first remaining source even if its path
// turns out to be refused; a later source is not tried instead.
std::string xcodePrimarySourceRoot(const xcodeTarget& t, std::string_view projectDir) {
  for (const xcodeSource& s : t.sources) {
    if (s.resource || s.path.empty()) continue;
    // The first source names the target's module; one outside the
    // repository names none.
    return xcodeSourcePath(t, s, projectDir);
  }
  return {};
}

// The result is a view into s, so s must outlive it. The match is exact in letter case, and a
// string without the suffix comes back whole.
std::string_view xcodeTrimSuffix(std::string_view s, std::string_view suffix) {
  return s.ends_with(suffix) ? s.substr(0, s.size() - suffix.size()) : s;
}

}  // namespace

// Rebuilds rel one segment at a time in the spelling found on disk: "Config/Shared.yml" becomes
// "config" and then "config/shared.yml" if those are the names listed. One segment without a match
// ends the search with no result.
std::optional<std::string> resolveCaseInsensitive(std::string_view root, std::string_view rel) {
  std::string sofar;
  size_t start = 0;
  for (;;) {
    const size_t slash = rel.find('/', start);
    const std::string_view seg = rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // An empty segment comes from a leading, doubled or trailing slash. Refusing it along with "."
    // and ".." means that each step goes down exactly one directory.
    if (seg.empty() || seg == "." || seg == "..") return std::nullopt;
    // Only a directory inside the root is listed: a link that leads out is
    // refused as a missing directory is.
    auto dir = factpath::InRoot(root, sofar.empty() ? std::string_view(".") : std::string_view(sofar));
    if (!dir.ok()) return std::nullopt;
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(*dir, ec);
    if (ec) return std::nullopt;
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    // Directory order is unspecified. Sorting makes the choice repeatable when two names differ
    // only in case: "File.yml" sorts before "file.yml" and is taken.
    std::sort(names.begin(), names.end());
    const std::string want = facts::ToLower(seg);
    const auto match = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return facts::ToLower(n) == want; });
    if (match == names.end()) return std::nullopt;
    sofar = sofar.empty() ? *match : sofar + "/" + *match;
    if (slash == std::string_view::npos) return sofar;
    start = slash + 1;
  }
}

// There are three outcomes for the root file: a missing one is success without a value, an
// unreadable or malformed one is an error, and a good one gives the merged project. An included
// file that cannot be read or decoded is skipped and does not fail the project.
base::Result<std::optional<xcodeProject>> parseXcodeGenProject(std::string_view root, std::string_view rel) {
  auto data = factpath::ReadInRoot(root, rel);
  if (!data.ok()) {
    if (data.error().is(base::ErrorKind::NotFound)) return std::optional<xcodeProject>();
    return data.error();
  }
  auto file = decodeXcodeFile(*data);
  if (!file.ok()) return base::Error::wrap(std::string(rel), file.error());
  xcodeProject project;
  project.projectDir = slashDir(rel);
  // The root file's targets and packages go in before any include is looked at. The merge below
  // uses try_emplace, so this order is what lets them win over included ones of the same name.
  project.targets = std::move(file->targets);
  project.packages = std::move(file->packages);
  // Included files, breadth first, each read once: an include of an include
  // is relative to the file that names it, and the nearer file's targets
  // win, as XcodeGen merges them. A cycle of includes ends at a file read
  // already.
  struct pending {
    std::string fromDir;
    std::vector<xcodeInclude> include;
  };
  std::vector<pending> queue{{project.projectDir, std::move(file->include)}};
  std::set<std::string> read{std::string(rel)};
  // The loop goes by index and takes the entry's contents out first, because the push_back below
  // may reallocate the queue and would leave iterators or references into it dangling.
  for (size_t head = 0; head < queue.size(); ++head) {
    const std::string fromDir = queue[head].fromDir;
    const std::vector<xcodeInclude> include = std::move(queue[head].include);
    for (const xcodeInclude& inc : include) {
      if (!inc.enable || inc.path.empty()) continue;
      // An include that leaves the repository is skipped as a missing one is.
      if (inc.path.starts_with("/")) continue;
      const std::string joined = factpath::Join(fromDir, inc.path);
      if (!factpath::StaysInside(joined) || read.contains(joined)) continue;
      auto included = readXcodeFileCaseInsensitive(root, joined);
      // The path found on disk is the second check: two includes that spell one file differently
      // pass the test on joined but collide here.
      if (!included.ok() || !read.insert(included->path).second) continue;
      // Recording the requested spelling too lets a repeat of the same include be skipped without
      // another read or directory search.
      read.insert(joined);
      const std::string dir = slashDir(included->path);
      // With relativePaths false, the target paths of "Flat/flat.yml" are joined to the project's
      // directory, so "Flat/Sources" stays as written instead of becoming "Flat/Flat/Sources". The
      // file's own includes follow the same choice.
      const std::string& base = inc.relativePaths ? dir : project.projectDir;
      for (auto& [name, t] : included->file.targets) {
        t.baseDir = base;
        project.targets.try_emplace(name, std::move(t));
      }
      for (auto& [name, p] : included->file.packages) project.packages.try_emplace(name, std::move(p));
      queue.push_back({inc.relativePaths ? dir : project.projectDir, std::move(included->file.include)});
    }
  }
  return std::optional<xcodeProject>(std::move(project));
}

// Judges by the extension alone, in any letter case, and does not look at the disk.
// buildModuleResolver uses the answer to choose between an exact-file entry and a directory
// prefix.
bool isLikelyFile(std::string_view path) {
  const std::string_view base = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  const size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string ext = facts::ToLower(base.substr(dot));
  return ext == ".swift" || ext == ".m" || ext == ".mm" || ext == ".c" || ext == ".cpp" || ext == ".h";
}

bool matchExcludes(std::string_view rel, const StringList& patterns) {
  if (rel.empty() || patterns.empty()) return false;
  std::string_view trimmed = rel;
  while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.remove_suffix(1);
  std::string_view base = trimmed == "/" ? trimmed : trimmed.substr(trimmed.rfind('/') == std::string_view::npos ? 0 : trimmed.rfind('/') + 1);
  if (base.empty()) base = "/";
  for (const std::string& p : patterns) {
    auto m = base::path::match(p, p.find('/') == std::string::npos ? base : rel);
    // A pattern that path::match rejects counts as no match, so it excludes nothing and the
    // remaining patterns are still tried.
    if (m.ok() && *m) return true;
  }
  return false;
}

moduleResolver buildModuleResolver(const std::optional<xcodeProject>& project, const TextMap& spmRoots) {
  moduleResolver r;
  if (project) {
    for (const auto& [name, t] : project->targets) {
      const std::optional<xcodeTypeInfo> info = xcodeTypeOf(t.type);
      if (!info) continue;
      const std::string root = xcodePrimarySourceRoot(t, project->projectDir);
      // Targets are visited in name order, so when two share a primary root the first name takes
      // it. The later one adds no entries at all, not even for its other sources.
      if (root.empty() || r.identities.contains(root)) continue;
      r.identities.insert(root);
      if (info->subdivided) {
        r.subdivided.insert(root);
      } else {
        // Only targets that are one whole module are recorded by name. A dependency on an
        // application or an extension therefore finds no identity and produces no fact.
        r.targetIdentity[name] = root;
      }
      // Sources after the first also point at the primary root: with sources "B" and "Shared",
      // files below "Shared" belong to module "B". Excludes stay with the source that declares
      // them.
      for (const xcodeSource& s : t.sources) {
        if (s.resource || s.path.empty()) continue;
        const std::string p = xcodeSourcePath(t, s, project->projectDir);
        if (p.empty()) continue;
        moduleResolver::entry e;
        (isLikelyFile(p) ? e.exactFile : e.prefix) = p;
        e.excludes = s.excludes;
        e.identity = root;
        e.priority = info->priority;
        e.subdivide = info->subdivided;
        r.entries.push_back(std::move(e));
      }
    }
  }
  for (const auto& [name, dir] : spmRoots) {
    r.identities.insert(dir);
    moduleResolver::entry e;
    e.prefix = dir;
    e.identity = dir;
    // The same priority as a framework target, so where the two overlap the more specific path
    // decides, and a tie between different identities leaves the file without a module.
    e.priority = 2;
    r.entries.push_back(std::move(e));
  }
  return r;
}

std::optional<moduleResolver::resolved> moduleResolver::resolveTarget(std::string_view file) const {
  // A stored answer may itself be empty, meaning that the file has no module; it is returned as
  // such and not scanned again.
  if (const auto it = known_.find(file); it != known_.end()) return it->second;
  return scanEntries(file);
}

// Scans in parallel but fills known_ afterwards on the calling thread: each index writes its own
// slot of answers, so the chunks share no mutable state. Call it once entries are final, since
// stored answers are not refreshed, and not while other threads are looking files up.
void moduleResolver::resolveEach(const StringList& files) {
  std::vector<std::optional<resolved>> answers(files.size());
  parallel::ForEachChunk(files.size(), 256, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) answers[i] = scanEntries(files[i]);
  });
  known_.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) known_.try_emplace(files[i], std::move(answers[i]));
}

// Collects the entries that claim the file, picks the highest priority and then the longest match,
// and gives up when equally good claims name different modules.
std::optional<moduleResolver::resolved> moduleResolver::scanEntries(std::string_view file) const {
  struct cand {
    const entry* e;
    size_t specific;
  };
  std::vector<cand> cands;
  for (const entry& e : entries) {
    if (!e.exactFile.empty()) {
      // One more than the file's length beats any prefix, since a matching prefix is at most as
      // long as the file. "Lib/Shared/Log.swift" scores 21 as an exact file against 10 for the
      // prefix "Lib/Shared".
      if (file == e.exactFile) cands.push_back({&e, file.size() + 1});
      continue;
    }
    // The character after the prefix must be a slash, so "App" claims "App/main.swift" but not
    // "AppKit/main.swift".
    if (file != e.prefix && !(file.starts_with(e.prefix) && file.size() > e.prefix.size() && file[e.prefix.size()] == '/')) {
      continue;
    }
    std::string_view rest = file.substr(e.prefix.size());
    if (rest.starts_with('/')) rest.remove_prefix(1);
    if (matchExcludes(rest, e.excludes)) continue;
    cands.push_back({&e, e.prefix.size()});
  }
  if (cands.empty()) return std::nullopt;
  const cand* best = &cands.front();
  for (const cand& c : cands) {
    if (c.e->priority > best->e->priority || (c.e->priority == best->e->priority && c.specific > best->specific)) {
      best = &c;
    }
  }
  for (const cand& c : cands) {
    // Equal claims are harmless when they agree on the identity. When they differ, as for two
    // frameworks that both list "Shared", the order of entries must not decide, so the file gets
    // no module.
    if (c.e->priority == best->e->priority && c.specific == best->specific && c.e->identity != best->e->identity) {
      return std::nullopt;
    }
  }
  return resolved{best->e->identity, best->e->subdivide};
}

// For a subdivided target the module is the file's own directory, "App/Views" for
// "App/Views/Home.swift"; otherwise it is the target's root however deep the file lies.
std::optional<std::string> moduleResolver::moduleFor(std::string_view file) const {
  const std::optional<resolved> r = resolveTarget(file);
  if (!r) return std::nullopt;
  return r->subdivide ? slashDir(file) : r->identity;
}

bool moduleResolver::subdividesFile(std::string_view file) const {
  const std::optional<resolved> r = resolveTarget(file);
  return r && r->subdivide;
}

// An anchor is used only if it lies directly in the module's directory: "Core/A.swift" serves
// "Core", but "Tests/Sub/T.swift" does not serve "Tests". The fallback "Tests/project.yml" is
// composed without checking that such a file exists.
std::string moduleAnchorFile(std::string_view module, const TextMap& anchors) {
  const auto it = anchors.find(std::string(module));
  if (it != anchors.end() && slashDir(it->second) == module) return it->second;
  return std::string(module) + "/project.yml";
}

FactVec emitXcodeGenFacts(const moduleResolver& resolver, const std::optional<xcodeProject>& project,
                          const TextMap& spmRoots, const TextMap& anchors) {
  FactVec out;
  if (!project) return out;
  const swiftTexts& T = swiftT();
  for (const auto& [name, t] : project->targets) {
    const auto id = resolver.targetIdentity.find(name);
    if (id == resolver.targetIdentity.end()) continue;
    facts::Fact m;
    m.kind = T.module;
    m.name = base::Str(id->second);
    m.file = m.name;
    m.SetProp(T.language.view(), T.swift);
    m.SetProp("xcode_target", name);
    m.SetProp("xcode_type", t.type);
    if (const auto info = xcodeTypeOf(t.type)) m.SetProp(T.moduleRole.view(), info->role);
    out.push_back(std::move(m));
  }
  // Pairs already emitted, across all targets, so that a dependency listed twice or reached
  // through two keys gives one fact.
  std::set<std::pair<std::string, std::string>> emitted;
  for (const auto& [name, t] : project->targets) {
    const auto id = resolver.targetIdentity.find(name);
    if (id == resolver.targetIdentity.end()) continue;
    const std::string& from = id->second;
    const base::Str file(moduleAnchorFile(from, anchors));
    for (const xcodeDep& d : t.deps) {
      std::string to;
      std::string_view source;
      if (!d.target.empty()) {
        const auto dt = resolver.targetIdentity.find(d.target);
        if (dt != resolver.targetIdentity.end()) to = dt->second;
        // An unknown target leaves the destination empty here, and the check before the fact is
        // built drops it.
        source = "internal";
      } else if (!d.package.empty()) {
        const auto pkg = project->packages.find(d.package);
        if (pkg != project->packages.end() && pkg->second.isLocal() &&
            (spmRoots.contains(d.product) || spmRoots.contains(d.package))) {
          // The product names the SwiftPM target more precisely than the package does, so it is
          // looked up first. A package that is not local, or has no known directory, is named by
          // its product, or by its own name if no product is given.
          to = spmRoots.contains(d.product) ? spmRoots.at(d.product) : spmRoots.at(d.package);
          source = "internal";
        } else {
          to = d.product.empty() ? d.package : d.product;
          source = "external";
        }
      } else if (!d.framework.empty()) {
        to = std::string(xcodeTrimSuffix(xcodeTrimSuffix(d.framework, ".xcframework"), ".framework"));
        source = "external";
      } else if (!d.sdk.empty()) {
        // Only the framework suffix is removed: "UIKit.framework" becomes "UIKit", while
        // "libz.tbd" keeps its full name.
        to = std::string(xcodeTrimSuffix(d.sdk, ".framework"));
        source = "external";
      }
      if (to.empty() || to == from || !emitted.emplace(from, to).second) continue;
      facts::Fact f;
      f.kind = T.dependency;
      f.name = base::Str(from + " -> " + to);
      f.file = file;
      f.SetProp(T.language.view(), T.swift);
      f.SetProp(T.source.view(), source);
      f.SetProp("xcode", true);
      f.AddRelation(T.imports, base::Str(to));
      out.push_back(std::move(f));
    }
  }
  return out;
}

}  // namespace tarvo::swiftextractor
