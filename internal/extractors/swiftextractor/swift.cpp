// The Swift extractor's driver: detection, file ownership and the pipeline
// that runs every step of an extraction in its fixed order (the project
// layout, the per-file walk with its client heuristics on every core, the
// repository-wide indexes, the call-site routes, the manifests, the
// cross-file passes and the module graph).
#include "internal/extractors/swiftextractor/swift.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/base/log.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/swiftextractor/ios.h"
#include "internal/extractors/swiftextractor/pipeline.h"
#include "internal/extractors/swiftextractor/walker.h"
#include "internal/extractors/tsutil/syntax_errors.h"
#include "internal/facts/lower.h"
#include "internal/parallel/largest_first.h"
#include "internal/parallel/map_files.h"

namespace tarvo::swiftextractor {
namespace {

std::string_view driverBaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// What a fact adds to the name indexes the cross-file passes read.
enum class indexRole : uint8_t { kNone, kMethod, kFunction, kType };

std::vector<indexRole> indexRoles(const FactVec& facts) {
  std::vector<indexRole> roles(facts.size(), indexRole::kNone);
  for (size_t i = 0; i < facts.size(); ++i) {
    const facts::Fact& f = facts[i];
    if (f.kind != swiftT().symbol || simpleName(f.name.view()).empty()) continue;
    const std::string_view kind = f.PropString("symbol_kind").view();
    if (kind == "method") {
      roles[i] = indexRole::kMethod;
    } else if (kind == "function") {
      roles[i] = indexRole::kFunction;
    } else if (kind == "class" || kind == "struct" || kind == "interface") {
      roles[i] = indexRole::kType;
    }
  }
  return roles;
}

// Appends name to the list of its simple name, making the key only for a
// name not seen before.
void addToIndex(NameIndex& index, std::string_view simple, std::string_view name) {
  auto it = index.find(simple);
  if (it == index.end()) it = index.emplace(std::string(simple), StringList{}).first;
  it->second.emplace_back(name);
}

// A failed read carries its log line, written when the results are merged
// so that the lines come in file order whatever the workers' timing.
struct swiftFileResult {
  FactVec facts;
  // Each fact's place in the name indexes, read on the worker.
  std::vector<indexRole> roles;
  std::string prefix;
  std::string readError;
};

// A Package.swift as the workers read it.
struct manifestSlot {
  std::optional<packageManifest> read;
  std::string readError;
};

void driverAppend(FactVec& out, FactVec&& more) {
  for (facts::Fact& f : more) out.push_back(std::move(f));
}

// The log line of a source that could not be had: the guard's own line for
// a file it left out.
std::string readErrorLine(std::string_view path, const base::Error& err) {
  if (err.is(sourceguard::kErrSkipped)) return err.message();
  return fmt::format("[swift-extractor] error reading {}: {}", path, err.message());
}

}  // namespace

bool isSwiftFile(std::string_view path) { return facts::ToLower(path).ends_with(".swift"); }

base::Result<bool> SwiftExtractor::Detect(std::string_view root) {
  return DetectFiles(root, detectnames::Walk(std::string(root)));
}

base::Result<bool> SwiftExtractor::DetectFiles(std::string_view /*root*/, const plugin::FileList& files) {
  for (const std::string& f : files) {
    if (detectnames::HasSegment(f, "Pods") || detectnames::HasSegment(f, "Carthage") ||
        detectnames::HasSegment(f, ".build") || detectnames::HasSegment(f, "DerivedData")) {
      continue;
    }
    const std::string_view base = driverBaseName(f);
    if (base == "Package.swift" || base.ends_with(".swift")) return true;
    std::string_view rest = f;
    while (!rest.empty()) {
      const size_t slash = rest.find('/');
      const std::string_view seg = rest.substr(0, slash);
      if (seg.ends_with(".xcodeproj") || seg.ends_with(".xcworkspace")) return true;
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
  }
  return false;
}

bool SwiftExtractor::OwnsFile(std::string_view path) { return isSwiftFile(path); }

base::Result<plugin::FactList> SwiftExtractor::Extract(const base::Context& ctx, std::string_view root,
                                                       const plugin::FileList& files) {
  const bool ios = detectiOSProject(root);
  StringList swiftFiles, manifestFiles;
  for (const std::string& f : files) {
    if (driverBaseName(f) == "Package.swift") {
      manifestFiles.push_back(f);
    } else if (isSwiftFile(f)) {
      swiftFiles.push_back(f);
    }
  }

  // Every Swift file of the list, manifests included, is read once here;
  // the passes below share the bytes.
  StringList readable;
  for (const std::string& f : files) {
    if (isSwiftFile(f)) readable.push_back(f);
  }
  sourceguard::Guard guard("[swift-extractor]", "swift:source_files");
  const sourceSet sources = sourceSet::Read(ctx, root, readable, guard);

  std::optional<xcodeProject> project;
  if (auto parsed = parseXcodeGenProject(root, "project.yml"); parsed.ok()) {
    project = std::move(*parsed);
  } else {
    base::log_line("[swift-extractor] project.yml parse error: " + parsed.error().message());
  }
  // Each manifest is parsed once, on the workers: its targets' roots place
  // the files in modules before the file pass, its facts follow it.
  const std::vector<manifestSlot> manifests = parallel::MapFiles(ctx, manifestFiles, [&](const std::string& m) {
    manifestSlot slot;
    std::string scratch;
    auto content = sources.Get(root, m, scratch);
    if (!content.ok()) {
      slot.readError = readErrorLine(m, content.error());
      return slot;
    }
    slot.read = readPackageManifest(*content, m);
    return slot;
  });
  TextMap targetRoots;
  for (const manifestSlot& slot : manifests) {
    if (!slot.read) continue;
    for (auto& [name, dir] : manifestTargetRoots(*slot.read)) targetRoots[name] = std::move(dir);
  }
  moduleResolver resolver = buildModuleResolver(project, targetRoots);
  resolver.resolveEach(readable);
  const ModuleOf moduleOf = [&resolver](std::string_view path) {
    if (std::optional<std::string> m = resolver.moduleFor(path)) return std::move(*m);
    return slashDir(path);
  };
  const std::string urlPrefix = ios ? detectDefaultURLPrefix(ctx, root, files, sources) : std::string();

  tsutil::SyntaxErrorFiles syntaxErrors;
  std::vector<swiftFileResult> results =
      parallel::MapFilesLargestFirst(ctx, root, swiftFiles, [&](const std::string& path) {
    swiftFileResult r;
    r.prefix = moduleOf(path);
    std::string scratch;
    auto src = sources.Get(root, path, scratch);
    if (!src.ok()) {
      r.readError = readErrorLine(path, src.error());
      return r;
    }
    FactVec clients = extractURLSessionFactsWithDir(*src, path, r.prefix);
    driverAppend(clients, extractEndpointFacts(*src, path, r.prefix, urlPrefix));
    r.facts = extractFileWithClients(*src, path, ios, r.prefix, std::move(clients), &syntaxErrors);
    r.roles = indexRoles(r.facts);
    return r;
  });
  syntaxErrors.Log("swift-extractor");

  FactVec out;
  size_t total = 0;
  for (const swiftFileResult& r : results) total += r.facts.size();
  out.reserve(total);
  std::set<std::string> moduleDirs;
  TextMap dirFirstFile, typeDir;
  HashSet ambiguousTypes;
  NameIndex methodIndex, funcIndex;
  for (size_t i = 0; i < results.size(); ++i) {
    swiftFileResult& r = results[i];
    if (!r.readError.empty()) base::log_line(r.readError);
    // A file the cancelled map skipped has no prefix of its own yet.
    const std::string prefix = r.prefix.empty() ? moduleOf(swiftFiles[i]) : std::move(r.prefix);
    moduleDirs.insert(prefix);
    dirFirstFile.try_emplace(prefix, swiftFiles[i]);
    for (size_t k = 0; k < r.facts.size(); ++k) {
      facts::Fact& f = r.facts[k];
      const std::string_view name = f.name.view();
      const std::string_view simple = simpleName(name);
      switch (r.roles[k]) {
        case indexRole::kNone:
          break;
        case indexRole::kMethod:
          addToIndex(methodIndex, simple, name);
          break;
        case indexRole::kFunction:
          if (isOperatorToken(simple)) addToIndex(methodIndex, simple, name);
          addToIndex(funcIndex, simple, name);
          break;
        case indexRole::kType: {
          const std::string key(simple);
          const auto it = typeDir.find(key);
          if (it != typeDir.end() && it->second != prefix) ambiguousTypes.insert(key);
          typeDir[key] = prefix;
          break;
        }
      }
      out.push_back(std::move(f));
    }
  }
  results.clear();

  if (ios) driverAppend(out, extractCallSiteEndpointFacts(ctx, root, files, urlPrefix, moduleOf, sources));

  std::set<std::string> manifestModules;
  for (size_t i = 0; i < manifestFiles.size(); ++i) {
    const manifestSlot& slot = manifests[i];
    if (!slot.readError.empty()) {
      base::log_line(slot.readError);
      continue;
    }
    if (!slot.read) continue;
    for (facts::Fact& f : packageManifestFacts(*slot.read, manifestFiles[i], dirFirstFile)) {
      if (f.kind == swiftT().module) manifestModules.emplace(f.name.view());
      out.push_back(std::move(f));
    }
  }

  const swiftModuleMap modules = buildSwiftModuleMap(resolver, targetRoots, files);
  canonicalizeTargets(out, typeDir);
  resolveCalls(out, methodIndex, funcIndex, &modules);
  computePerformsIO(out, methodIndex, funcIndex);

  driverAppend(out, emitXcodeGenFacts(resolver, project, targetRoots, dirFirstFile));
  for (const std::string& dir : moduleDirs) {
    if (manifestModules.contains(dir)) continue;
    if (resolver.identities.contains(dir) && !resolver.subdivided.contains(dir)) continue;
    out.push_back(directoryModuleFact(dir));
  }

  const typeRefInputs in{resolver, typeDir, ambiguousTypes, dirFirstFile, swiftFiles, moduleOf};
  // The engine drops whatever comes back with an error, so a cancelled run
  // returns the error alone.
  if (base::Status st = addTypeReferenceDeps(ctx, root, sources, out, in); !st.ok()) return st.error();
  resolveImports(out);
  if (auto skipped = guard.CoverageFact(root)) out.push_back(std::move(*skipped));
  return plugin::FactList(std::move(out));
}

}  // namespace tarvo::swiftextractor
