#include "internal/orphans/libraryapi.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "internal/base/json_reader.h"
#include "internal/base/value.h"
#include "internal/factpath/factpath.h"
#include "internal/orphans/inorder.h"
#include "internal/orphans/rules.h"
#include "internal/parallel/map_files.h"

namespace tarvo::orphans {

namespace {

std::string_view libraryBaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view libraryDirOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

bool libraryIsManifest(std::string_view base) {
  static constexpr std::string_view kNames[] = {"Cargo.toml", "package.json", "pyproject.toml", "setup.py",
                                                "setup.cfg",  "Package.swift", "go.mod",       "build.gradle",
                                                "build.gradle.kts", "pom.xml", "composer.json", "build.sbt"};
  return std::find(std::begin(kNames), std::end(kNames), base) != std::end(kNames) || base.ends_with(".gemspec") ||
         base.ends_with(".podspec");
}

bool libraryHas(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// Whether a line of the text, trimmed, is exactly the header.
bool libraryHasHeader(std::string_view text, std::string_view header) {
  for (size_t at = text.find(header); at != std::string_view::npos; at = text.find(header, at + 1)) {
    size_t before = at;
    while (before > 0 && (text[before - 1] == ' ' || text[before - 1] == '\t')) --before;
    size_t after = at + header.size();
    while (after < text.size() && (text[after] == ' ' || text[after] == '\t' || text[after] == '\r')) ++after;
    if ((before == 0 || text[before - 1] == '\n') && (after == text.size() || text[after] == '\n' || text[after] == '#')) {
      return true;
    }
  }
  return false;
}

// Whether a walked file lies at dir/rel, or under it when rel ends in "/".
bool libraryHasFile(std::span<const std::string_view> files, std::string_view dir, std::string_view rel) {
  std::string want(dir);
  if (!want.empty()) want += '/';
  want += rel;
  const auto at = std::lower_bound(files.begin(), files.end(), std::string_view(want));
  return at != files.end() && (rel.ends_with('/') ? at->starts_with(want) : *at == want);
}

// A crate publishes its library (a declared [lib] or src/lib.rs) whether
// or not it also builds programs: those are the files cargoPrograms names,
// and what they declare is nobody's API.
manifestVerdict libraryCargo(std::string_view text, std::string_view dir, std::span<const std::string_view> files) {
  // A workspace's root, or a crate kept off crates.io.
  if (!libraryHasHeader(text, "[package]") || libraryHas(text, "publish = false")) return manifestVerdict::none;
  if (libraryHasHeader(text, "[lib]") || libraryHasFile(files, dir, "src/lib.rs")) return manifestVerdict::library;
  return libraryHasHeader(text, "[[bin]]") || libraryHasFile(files, dir, "src/main.rs") ||
                 libraryHasFile(files, dir, "src/bin/")
             ? manifestVerdict::application
             : manifestVerdict::none;
}

manifestVerdict libraryNpm(std::string_view text) {
  auto doc = base::parse_json(text);
  if (!doc.ok()) return manifestVerdict::none;
  const base::ValueMap* top = doc->as_map();
  if (top == nullptr) return manifestVerdict::none;
  const auto at = [&](std::string_view key) { return top->find(key); };
  if (const base::Value* priv = at("private"); priv != nullptr && priv->as_bool() != nullptr && *priv->as_bool()) {
    return manifestVerdict::none;
  }
  // What it hands its users: an entry module, type declarations, or the
  // files it publishes.
  for (std::string_view key : {"main", "module", "exports", "types", "typings", "files"}) {
    if (at(key) != nullptr) return manifestVerdict::library;
  }
  return manifestVerdict::none;
}

// A Composer package publishes a library when its type says so; an
// application leaves the type out or says project, as Laravel's and
// Symfony's skeletons do.
manifestVerdict libraryComposer(std::string_view text) {
  auto doc = base::parse_json(text);
  if (!doc.ok() || doc->as_map() == nullptr) return manifestVerdict::none;
  const base::Value* type = doc->as_map()->find("type");
  if (type == nullptr || type->as_string() == nullptr) return manifestVerdict::none;
  const std::string_view t = type->as_string()->view();
  if (t == "project") return manifestVerdict::application;
  return t == "library" || t == "symfony-bundle" ? manifestVerdict::library : manifestVerdict::none;
}

manifestVerdict libraryPython(std::string_view name, std::string_view text, std::string_view dir,
                              std::span<const std::string_view> files) {
  // A Django project or a served application beside the manifest runs
  // its own code.
  for (std::string_view app : {"manage.py", "wsgi.py", "asgi.py", "Procfile"}) {
    if (libraryHasFile(files, dir, app)) return manifestVerdict::application;
  }
  if (name == "pyproject.toml") {
    // A project that is built (a [build-system]) is a package; an
    // application's pyproject.toml often only lists its dependencies.
    if (libraryHas(text, "package-mode = false") || !libraryHasHeader(text, "[build-system]")) {
      return manifestVerdict::none;
    }
    return libraryHasHeader(text, "[project]") || libraryHasHeader(text, "[tool.poetry]") ? manifestVerdict::library
                                                                                          : manifestVerdict::none;
  }
  if (name == "setup.cfg") {
    return libraryHasHeader(text, "[metadata]") || libraryHasHeader(text, "[options]") ? manifestVerdict::library
                                                                                       : manifestVerdict::none;
  }
  return libraryHas(text, "setup(") ? manifestVerdict::library : manifestVerdict::none;
}

manifestVerdict librarySwift(std::string_view text) {
  if (libraryHas(text, ".executable(") || libraryHas(text, ".executableTarget(")) return manifestVerdict::application;
  return libraryHas(text, ".library(") ? manifestVerdict::library : manifestVerdict::none;
}

// A Gradle build publishes a library when it publishes anything (the
// maven-publish plugin, a publishing block, a publishing script or
// convention) and applies no plugin that makes a program of it
// (application, an Android app, a war, Spring Boot, Quarkus, Micronaut,
// Ktor) nor names a main class. A library module that publishes nothing
// is used inside the repository, where its uses are seen.
manifestVerdict libraryGradle(std::string_view text) {
  for (std::string_view app : {"com.android.application", "id(\"application\")", "id 'application'",
                               "id \"application\"", "plugin: 'application'", "plugin: \"application\"",
                               "`application`", "mainClass", "id 'war'", "id(\"war\")", "plugin: 'war'",
                               "plugin: \"war\"", "org.springframework.boot", "io.quarkus",
                               "io.micronaut.application", "io.ktor.plugin"}) {
    if (libraryHas(text, app)) return manifestVerdict::application;
  }
  return libraryHas(text, "publish") || libraryHas(text, "Publishing") ? manifestVerdict::library
                                                                       : manifestVerdict::none;
}

// A Maven jar publishes a library when its build deploys or signs it for
// a repository (distributionManagement, the source, javadoc and gpg
// plugins a release to Maven Central needs); a war, an ear, a Spring Boot
// build and one that names a main class make a program.
manifestVerdict libraryMaven(std::string_view text) {
  if (libraryHas(text, "spring-boot-maven-plugin") || libraryHas(text, "spring-boot-starter") ||
      libraryHas(text, "<mainClass>") || libraryHas(text, "Main-Class")) {
    return manifestVerdict::application;
  }
  if (const size_t open = text.find("<packaging>"); open != std::string_view::npos) {
    const size_t from = open + std::string_view("<packaging>").size();
    const std::string_view packaging = text.substr(from, text.find('<', from) - from);
    if (packaging == "war" || packaging == "ear") return manifestVerdict::application;
    if (packaging != "jar" && packaging != "bundle") return manifestVerdict::none;
  }
  for (std::string_view publish : {"<distributionManagement", "maven-source-plugin", "maven-javadoc-plugin",
                                   "maven-gpg-plugin", "nexus-staging-maven-plugin", "central-publishing-maven-plugin"}) {
    if (libraryHas(text, publish)) return manifestVerdict::library;
  }
  return manifestVerdict::none;
}

// An sbt build publishes a library when it configures its publishing (a
// repository to publish to, Maven-style POMs, Sonatype) and packages no
// program: no main class, no native packager's application archetype, no
// Play application, no assembled fat jar. A build that says nothing of
// publishing is an application's or a module the repository uses itself.
manifestVerdict librarySbt(std::string_view text) {
  // The setting, not a word of the build's own code that shares its name.
  for (std::string_view app : {"mainClass :=", "mainClass in ", "/ mainClass", "JavaAppPackaging",
                               "JavaServerAppPackaging", "DockerPlugin", "PlayScala", "PlayJava", "assemblyJarName",
                               "assembly /", "assembly in "}) {
    if (libraryHas(text, app)) return manifestVerdict::application;
  }
  for (std::string_view publish : {"publishTo", "publishMavenStyle", "sonatype", "Sonatype"}) {
    if (libraryHas(text, publish)) return manifestVerdict::library;
  }
  return manifestVerdict::none;
}

// Application outranks library, which outranks none: one directory may
// hold several manifests (a package.json beside a pyproject.toml).
manifestVerdict libraryCombine(manifestVerdict a, manifestVerdict b) {
  if (a == manifestVerdict::application || b == manifestVerdict::application) return manifestVerdict::application;
  if (a == manifestVerdict::library || b == manifestVerdict::library) return manifestVerdict::library;
  return manifestVerdict::none;
}

// The verdicts of the directories that hold manifests.
struct libraryDirs {
  std::unordered_map<std::string_view, manifestVerdict> verdict;
  // Directories whose manifests are all builds of a module that say
  // nothing of publishing (Gradle, Maven, sbt), and those of a library
  // package that ships its sources (npm, a pod, a gem): such a package
  // publishes the modules it holds, as React Native and Expo packages
  // ship their Android builds.
  std::unordered_set<std::string_view> silent;
  std::unordered_set<std::string_view> shipsSources;
};

bool libraryIsBuild(std::string_view base) {
  return base == "build.gradle" || base == "build.gradle.kts" || base == "pom.xml" || base == "build.sbt";
}

bool libraryShipsSources(std::string_view base) {
  return base == "package.json" || base.ends_with(".podspec") || base.ends_with(".gemspec");
}

// The nearest directory (the file's own, then each above it) that holds a
// manifest, or null; past a silent build, the library package around it
// if there is one.
const manifestVerdict* libraryNearest(const libraryDirs& dirs, std::string_view file, std::string_view* at = nullptr) {
  std::string_view dir = libraryDirOf(file);
  const manifestVerdict* silent = nullptr;
  std::string_view silentDir;
  for (;;) {
    if (const auto it = dirs.verdict.find(dir); it != dirs.verdict.end()) {
      const bool quiet = dirs.silent.contains(dir);
      if (silent == nullptr && quiet) {
        silent = &it->second;
        silentDir = dir;
      } else if (!quiet) {
        if (silent == nullptr ||
            (it->second == manifestVerdict::library && dirs.shipsSources.contains(dir))) {
          if (at != nullptr) *at = dir;
          return &it->second;
        }
        break;
      }
    }
    if (dir.empty()) break;
    dir = libraryDirOf(dir);
  }
  if (at != nullptr && silent != nullptr) *at = silentDir;
  return silent;
}

// As far as the source guard reads a file.
constexpr size_t kLibraryMaxSourceBytes = size_t{64} << 20;
// Inputs per range of the judgement on the workers.
constexpr size_t kLibraryInputsPerRange = 4096;

// The languages whose unexported members the library's users may still
// reach: by a modifier the extractors do not count as exported
// (protected, Swift's open), or because a member is public unless marked
// (TypeScript, JavaScript).
bool libraryHasProtected(std::string_view language) {
  return language == "java" || language == "kotlin" || language == "scala" || language == "csharp" ||
         language == "php" || language == "typescript" || language == "javascript" || language == "swift";
}

// Whether the member declared from the 1-based line of text is part of
// its type's API: marked protected (or public, or Swift's open) before its
// name, or, in TypeScript and JavaScript, public unless marked private or
// #private. Annotations on lines of their own may come first.
bool libraryMemberIsApi(std::string_view text, int32_t line, std::string_view name, std::string_view language) {
  constexpr int32_t kHeadLines = 8;
  if (line < 1 || name.empty()) return false;
  size_t at = 0;
  for (int32_t n = 1; n < line; ++n) {
    at = text.find('\n', at);
    if (at == std::string_view::npos) return false;
    ++at;
  }
  const auto word = [](char ch) {
    const auto u = static_cast<unsigned char>(ch);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u >= 0x80;
  };
  // The offset of w as a whole word in row, or npos.
  const auto wordAt = [&](std::string_view row, std::string_view w) {
    for (size_t p = row.find(w); p != std::string_view::npos; p = row.find(w, p + 1)) {
      const size_t after = p + w.size();
      if ((p == 0 || !word(row[p - 1])) && (after == row.size() || !word(row[after]))) return p;
    }
    return std::string_view::npos;
  };
  const bool script = language == "typescript" || language == "javascript";
  for (int32_t n = 0; n < kHeadLines && at < text.size(); ++n) {
    const size_t end = text.find('\n', at);
    const std::string_view row = text.substr(at, end == std::string_view::npos ? end : end - at);
    const size_t named = wordAt(row, name);
    const std::string_view head = row.substr(0, named);
    if (wordAt(head, "protected") != std::string_view::npos || wordAt(head, "public") != std::string_view::npos ||
        (language == "swift" && wordAt(head, "open") != std::string_view::npos)) {
      return true;
    }
    if (named != std::string_view::npos) {
      return script && wordAt(head, "private") == std::string_view::npos && (named == 0 || row[named - 1] != '#');
    }
    if (end == std::string_view::npos) return false;
    at = end + 1;
  }
  return false;
}

// Whether the member belongs to an exported interface (a Rust trait, whose
// members carry no visibility of their own): its users call each member.
bool libraryInExportedInterface(const collected& c, const symInput& in) {
  const std::string_view owner = splitMember(in.Name.view()).first;
  if (owner.empty()) return false;
  const uint32_t at = c.sources.find(owner);
  if (at >= c.inputs.size()) return false;
  const symInput& type = c.inputs[at];
  return type.Exported && type.Kind == "interface" && type.Repo == in.Repo;
}

}  // namespace

manifestVerdict judgeManifest(std::string_view name, std::string_view text, std::string_view dir,
                              std::span<const std::string_view> files) {
  if (name == "Cargo.toml") return libraryCargo(text, dir, files);
  if (name == "package.json") return libraryNpm(text);
  if (name == "composer.json") return libraryComposer(text);
  if (name.ends_with(".gemspec") || name.ends_with(".podspec")) return manifestVerdict::library;
  if (name == "pyproject.toml" || name == "setup.py" || name == "setup.cfg") return libraryPython(name, text, dir, files);
  if (name == "Package.swift") return librarySwift(text);
  if (name == "go.mod") return manifestVerdict::library;  // unless a main package (the facts) says otherwise
  if (name == "build.gradle" || name == "build.gradle.kts") return libraryGradle(text);
  if (name == "pom.xml") return libraryMaven(text);
  if (name == "build.sbt") return librarySbt(text);
  return manifestVerdict::none;
}

std::vector<std::string> cargoPrograms(std::string_view text) {
  std::vector<std::string> out = {"src/main.rs", "src/bin/"};
  bool inBin = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with('[')) {
      inBin = line == "[[bin]]";
      continue;
    }
    if (!inBin || !line.starts_with("path")) continue;
    const size_t open = line.find('"');
    const size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
    if (close == std::string_view::npos || line.substr(4, open - 4).find('=') == std::string_view::npos) continue;
    std::string_view path = line.substr(open + 1, close - open - 1);
    if (path.starts_with("./")) path.remove_prefix(2);
    if (path.empty() || path.find("..") != std::string_view::npos) continue;
    const std::string_view parent = libraryDirOf(path);
    if (libraryBaseName(path) == "main.rs" && !parent.empty() && parent != "src") {
      out.emplace_back(std::string(parent) + "/");
    } else {
      out.emplace_back(path);
    }
  }
  return out;
}

size_t markLibraryApi(const base::Context& ctx, collected& c, const guardSources& sources) {
  std::vector<std::string_view> manifests;
  for (const std::string& f : sources.files) {
    if (libraryIsManifest(libraryBaseName(f))) manifests.push_back(f);
  }
  if (manifests.empty()) return 0;
  std::vector<std::string_view> sorted(sources.files.begin(), sources.files.end());
  std::sort(sorted.begin(), sorted.end());
  const std::string root(sources.root);
  struct judged {
    manifestVerdict verdict = manifestVerdict::none;
    std::vector<std::string> programs;  // a library's files that build programs
  };
  const std::vector<judged> verdicts = parallel::MapFiles(ctx, manifests, [&](std::string_view file) {
    judged out;
    auto text = factpath::ReadConfigInRoot(root, file, "dead-code");
    if (!text.ok()) return out;
    const std::string_view name = libraryBaseName(file);
    out.verdict = judgeManifest(name, *text, libraryDirOf(file), sorted);
    if (out.verdict == manifestVerdict::library && name == "Cargo.toml") out.programs = cargoPrograms(*text);
    return out;
  });
  libraryDirs dirs;
  auto& byDir = dirs.verdict;
  std::unordered_map<std::string_view, const std::vector<std::string>*> programsByDir;
  std::unordered_map<std::string_view, bool> goModule;
  std::unordered_set<std::string_view> spoken;  // directories with a manifest that is no silent build
  bool anyLibrary = false;
  for (size_t i = 0; i < manifests.size(); ++i) {
    const std::string_view dir = libraryDirOf(manifests[i]);
    const std::string_view base = libraryBaseName(manifests[i]);
    auto [it, fresh] = byDir.try_emplace(dir, verdicts[i].verdict);
    if (!fresh) it->second = libraryCombine(it->second, verdicts[i].verdict);
    if (libraryIsBuild(base) && verdicts[i].verdict == manifestVerdict::none) {
      dirs.silent.insert(dir);
    } else {
      spoken.insert(dir);
    }
    if (libraryShipsSources(base) && verdicts[i].verdict == manifestVerdict::library) dirs.shipsSources.insert(dir);
    if (base == "go.mod") goModule[dir] = true;
    if (!verdicts[i].programs.empty()) programsByDir[dir] = &verdicts[i].programs;
    anyLibrary = anyLibrary || verdicts[i].verdict == manifestVerdict::library;
  }
  for (std::string_view dir : spoken) dirs.silent.erase(dir);
  if (!anyLibrary) return 0;
  const auto local = [&](const symInput& in) -> std::string_view {
    const std::string_view file = in.File.view();
    return file.starts_with(sources.prefix) ? file.substr(sources.prefix.size()) : std::string_view();
  };
  // A Go module that builds a program (a main package) is an application.
  for (const symInput& in : c.inputs) {
    if (in.Repo != sources.repo || in.Language != "go" || in.Kind != "function" || bareName(in.Name.view()) != "main") {
      continue;
    }
    std::string_view dir = libraryDirOf(local(in));
    for (;;) {
      if (goModule.contains(dir)) {
        byDir[dir] = manifestVerdict::application;
        break;
      }
      if (dir.empty()) break;
      dir = libraryDirOf(dir);
    }
  }
  // The inputs of a library's files that are its API, or may be by their
  // declaration, judged on the workers and taken in input order. An input's
  // file mostly is the last one's: its verdict is kept.
  struct judgedInput {
    uint32_t input;
    bool exported;
  };
  const std::vector<judgedInput> judged = findInOrder<judgedInput>(
      c.inputs.size(), kLibraryInputsPerRange, [&](size_t begin, size_t end, std::vector<judgedInput>& out) {
        std::string_view lastFile, lastDir;
        const manifestVerdict* lastVerdict = nullptr;
        for (size_t i = begin; i < end; ++i) {
          const symInput& in = c.inputs[i];
          if (in.LibraryAPI || in.Repo != sources.repo || in.NamedElsewhere || in.Claimed) continue;
          const std::string_view kind = in.Kind.view();
          const bool member = kind == "method" || kind == "getter" || kind == "setter" || kind == "property";
          const bool exported = in.Exported || in.Published || (member && libraryInExportedInterface(c, in));
          if (!exported && (!member || !libraryHasProtected(in.Language))) continue;
          const std::string_view file = local(in);
          if (file.empty()) continue;
          if (lastFile.data() == nullptr || file != lastFile) {
            lastFile = file;
            lastDir = {};
            lastVerdict = libraryNearest(dirs, file, &lastDir);
          }
          const std::string_view dir = lastDir;
          const manifestVerdict* v = lastVerdict;
          if (v == nullptr || *v != manifestVerdict::library || referencedByOther(c, i)) continue;
          if (const auto programs = programsByDir.find(dir); programs != programsByDir.end()) {
            const std::string_view rel = dir.empty() ? file : file.substr(dir.size() + 1);
            const auto inProgram = [&](const std::string& p) {
              return p.ends_with('/') ? rel.starts_with(p) : rel == p;
            };
            if (std::any_of(programs->second->begin(), programs->second->end(), inProgram)) continue;
          }
          out.push_back({static_cast<uint32_t>(i), exported});
        }
      });
  size_t set = 0;
  // Unexported members whose declaration may still make them API, by file.
  std::unordered_map<std::string_view, std::vector<uint32_t>> maybeApi;
  for (const judgedInput& j : judged) {
    if (!j.exported) {
      maybeApi[local(c.inputs[j.input])].push_back(j.input);
      continue;
    }
    c.inputs[j.input].LibraryAPI = true;
    ++set;
  }
  if (maybeApi.empty()) return set;
  std::vector<std::string_view> files;
  for (const auto& [file, inputs] : maybeApi) files.push_back(file);
  std::sort(files.begin(), files.end());
  const std::vector<std::vector<uint32_t>> api = parallel::MapFiles(ctx, files, [&](std::string_view file) {
    std::vector<uint32_t> out;
    auto text = factpath::ReadInRootAtMost(root, file, kLibraryMaxSourceBytes);
    if (!text.ok()) return out;
    for (uint32_t i : maybeApi.at(file)) {
      const symInput& in = c.inputs[i];
      if (libraryMemberIsApi(*text, in.Line, simpleName(in.Name.view()), in.Language.view())) {
        out.push_back(i);
      }
    }
    return out;
  });
  for (const std::vector<uint32_t>& inputs : api) {
    for (uint32_t i : inputs) {
      c.inputs[i].LibraryAPI = true;
      ++set;
    }
  }
  return set;
}

}  // namespace tarvo::orphans
