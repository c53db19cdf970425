// The module graph's last steps: directory module facts, dependencies
// between module prefixes from the type names written after a colon, and
// the classification of every dependency as internal, stdlib or external.
#include <re2/re2.h>

#include <algorithm>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "internal/base/utf8.h"
#include "internal/extractors/swiftextractor/ios.h"
#include "internal/extractors/swiftextractor/pipeline.h"
#include "internal/facts/vocab.h"
#include "internal/parallel/largest_first.h"
#include "internal/parallel/map_files.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::swiftextractor {

bool isSwiftSystemModule(std::string_view name) {
  static const std::unordered_set<std::string_view> modules = {
      "Swift", "Foundation", "Combine", "Dispatch", "os", "OSLog", "Darwin", "ObjectiveC", "simd", "Observation",
      "SwiftData", "UIKit", "SwiftUI", "SwiftUICore", "AppKit", "WatchKit", "WidgetKit", "Charts", "WebKit",
      "SafariServices", "MessageUI", "PDFKit", "QuickLook", "QuickLookThumbnailing", "UserNotifications",
      "UserNotificationsUI", "PhotosUI", "QuartzCore", "CoreAnimation", "CoreData", "CoreGraphics", "CoreLocation",
      "CoreFoundation", "CoreImage", "CoreMedia", "CoreText", "CoreBluetooth", "CoreMotion", "CoreML", "CoreAudio",
      "CoreTelephony", "CoreSpotlight", "CoreHaptics", "CoreVideo", "CoreServices", "AVFoundation", "AVKit",
      "MediaPlayer", "ImageIO", "Metal", "MetalKit", "ModelIO", "SpriteKit", "SceneKit", "ARKit", "RealityKit",
      "Vision", "VideoToolbox", "Photos", "MapKit", "StoreKit", "CloudKit", "Network", "Security",
      "LocalAuthentication", "AuthenticationServices", "Contacts", "ContactsUI", "EventKit", "EventKitUI",
      "HealthKit", "HomeKit", "GameKit", "Intents", "IntentsUI", "CallKit", "PushKit", "BackgroundTasks",
      "GroupActivities", "NaturalLanguage", "Speech", "Accelerate", "MetricKit", "DeviceCheck", "AdSupport",
      "AppTrackingTransparency", "LinkPresentation", "UniformTypeIdentifiers", "XCTest", "Testing"};
  return modules.contains(name);
}

swiftModuleMap buildSwiftModuleMap(const moduleResolver& resolver, const TextMap& spmRoots, const StringList& files) {
  swiftModuleMap m;
  m.resolver = &resolver;
  for (const auto& [name, root] : resolver.targetIdentity) m.namesOf[root].push_back(name);
  for (const auto& [name, dir] : spmRoots) m.namesOf[dir].push_back(name);
  for (const std::string& f : files) {
    const size_t slash = f.rfind('/');
    const std::string_view base = slash == std::string::npos ? std::string_view(f) : std::string_view(f).substr(slash + 1);
    if (base == "package.json" || base == "Package.swift") {
      m.packageName.try_emplace(slashDir(f));
    } else if (base.size() > 8 && base.ends_with(".podspec")) {
      // A pod is imported by its podspec file's name, a "-" read as "_"
      // (a `module_name` set inside the podspec is not read).
      std::string& name = m.packageName[slashDir(f)];
      name = std::string(base.substr(0, base.size() - 8));
      std::replace(name.begin(), name.end(), '-', '_');
    }
  }
  for (const auto& [dir, name] : m.packageName) {
    if (!name.empty()) m.namesOf[dir].push_back(name);
  }
  return m;
}

std::string swiftModuleMap::moduleOf(std::string_view file) const {
  if (resolver != nullptr) {
    if (std::optional<moduleResolver::resolved> r = resolver->resolveTarget(file)) return r->identity;
  }
  // The nearest directory above the file that holds a podspec or a
  // package manifest, or that holds the package's platform directory (the
  // `ios` of a React Native, Expo, Capacitor or Flutter plugin); else the
  // repository, as one app target holds every file of its project.
  std::string dir = slashDir(file);
  while (dir != ".") {
    if (packageName.contains(dir)) return dir;
    std::string parent = slashDir(dir);
    const std::string_view base = std::string_view(dir).substr(parent == "." ? 0 : parent.size() + 1);
    if (base == "ios" || base == "macos") return parent;
    dir = std::move(parent);
  }
  return dir;
}

const StringList* swiftModuleMap::importNames(std::string_view module) const {
  const auto it = namesOf.find(module);
  return it == namesOf.end() ? nullptr : &it->second;
}

facts::Fact directoryModuleFact(const std::string& prefix) {
  const swiftTexts& T = swiftT();
  facts::Fact m;
  m.kind = T.module;
  m.name = base::Str(prefix);
  m.file = m.name;
  m.SetProp(T.language.view(), T.swift);
  m.SetProp(T.moduleRole.view(), facts::ModuleRoleForPath(prefix));
  return m;
}

StringList extractTypeReferences(std::string_view text) {
  static const RE2 typeRef(R"re(:\s*([A-Z][A-Za-z0-9_]+))re", textmatch::textOptions());
  StringList out;
  std::unordered_set<std::string> seen;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find(':') == std::string_view::npos) continue;
    const std::string_view trimmed = base::trim_space(line);
    if (trimmed.empty() || trimmed.starts_with("//") || trimmed.starts_with("/*") || trimmed.starts_with("*")) continue;
    re2::StringPiece input(line);
    std::string name;
    while (RE2::FindAndConsume(&input, typeRef, &name)) {
      if (!isSystemType(name) && seen.insert(name).second) out.push_back(name);
    }
  }
  return out;
}

base::Status addTypeReferenceDeps(const base::Context& ctx, std::string_view root, const sourceSet& sources,
                                  FactVec& facts, const typeRefInputs& in) {
  const swiftTexts& T = swiftT();
  std::set<std::pair<std::string, std::string>> knownEdges;
  for (const facts::Fact& f : facts) {
    if (f.kind != T.dependency) continue;
    for (const facts::Relation& r : f.Rels()) {
      if (r.kind == T.imports) knownEdges.emplace(slashDir(f.file.view()), std::string(r.target.view()));
    }
  }
  // The files of declared modules that are not subdivided get their
  // dependencies from their manifest or project and are not read again.
  StringList scanned;
  for (const std::string& file : in.swiftFiles) {
    if (!in.resolver.moduleFor(file) || in.resolver.subdividesFile(file)) scanned.push_back(file);
  }
  // The reads and scans run on every core; the merge keeps file order and
  // asks the context before each file, as one scan in order would.
  // A file that cannot be read adds nothing.
  std::vector<StringList> scans = parallel::MapFilesLargestFirst(ctx, root, scanned, [&](const std::string& file) {
    std::string scratch;
    auto text = sources.Get(root, file, scratch);
    return text.ok() ? extractTypeReferences(*text) : StringList();
  });
  size_t next = 0;
  for (const std::string& file : in.swiftFiles) {
    if (auto err = ctx.err()) return *err;
    if (next >= scanned.size() || scanned[next] != file) continue;
    const StringList& names = scans[next++];
    const std::string from = in.moduleOf(file);
    for (const std::string& name : names) {
      if (in.ambiguousTypes.contains(name)) continue;
      const auto to = in.typeDir.find(name);
      if (to == in.typeDir.end() || to->second == from) continue;
      if (!knownEdges.emplace(from, to->second).second) continue;
      facts::Fact f;
      f.kind = T.dependency;
      f.name = base::Str(from + " -> " + to->second);
      f.file = base::Str(moduleAnchorFile(from, in.dirFirstFile));
      f.SetProp(T.language.view(), T.swift);
      f.SetProp("internal", true);
      f.AddRelation(T.imports, base::Str(to->second));
      facts.push_back(std::move(f));
    }
  }
  return {};
}

void resolveImports(FactVec& facts) {
  const swiftTexts& T = swiftT();
  TextMap targetModule;
  for (const facts::Fact& f : facts) {
    if (f.kind != T.module) continue;
    for (std::string_view key : {"spm_target", "xcode_target"}) {
      const std::string_view target = f.PropString(key).view();
      if (!target.empty()) targetModule[std::string(target)] = std::string(f.name.view());
    }
  }
  for (facts::Fact& f : facts) {
    if (f.kind != T.dependency || f.Rels().empty()) continue;
    // Type-reference dependencies join two module prefixes of this
    // repository: a top-level directory without a slash is internal too.
    const bool internalFact = f.PropBool("internal");
    for (facts::Relation& r : f.relations.mut()) {
      if (r.kind != T.imports) continue;
      const std::string target(r.target.view());
      std::string_view source;
      if (target.find('/') != std::string::npos || target == ".") {
        source = "internal";
      } else if (const auto it = targetModule.find(target); it != targetModule.end()) {
        r.target = base::Str(it->second);
        source = "internal";
      } else if (internalFact) {
        source = "internal";
      } else if (isSwiftSystemModule(target)) {
        source = "stdlib";
      } else {
        source = "external";
      }
      if (f.PropString(T.source.view()).empty()) f.SetProp(T.source.view(), source);
    }
  }
}

}  // namespace tarvo::swiftextractor
