// The Rust extractor's driver: detection, file ownership and the pipeline
// (the crate index, the per-file walk on every core, trait implementations,
// I/O propagation, Axum prefix composition and module facts).
#include "internal/extractors/rustextractor/rust.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/ioclosure/ioclosure.h"
#include "internal/extractors/rustextractor/grammar.h"
#include "internal/extractors/rustextractor/walker.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/extractors/tsutil/syntax_errors.h"
#include "internal/factpath/factpath.h"
#include "internal/parallel/largest_first.h"
#include "internal/parallel/map_files.h"

namespace tarvo::rustextractor {

namespace {

// A failed read carries its log line, written when the results are merged
// so that the lines come in file order whatever the workers' timing.
struct rustFileOutcome {
  fileResult parsed;
  std::string readError;
};

// Every file's builders in file order. A file whose walk left them out
// (it names neither "route" nor "nest") is read again only when its stem
// is the module of some nest: only then can one of its functions be a
// candidate of a nest by path, and so decide whether that nest resolves.
std::vector<axumBuilder> gatherBuilders(const base::Context& ctx, std::string_view root,
                                        const std::vector<std::string>& rustFiles,
                                        std::vector<rustFileOutcome>& results) {
  NameSet stems;
  for (const rustFileOutcome& r : results) {
    for (const axumBuilder& b : r.parsed.builders) {
      for (const axumNest& n : b.nests) {
        if (!n.sameFile) stems.insert(n.modStem);
      }
    }
  }
  std::vector<size_t> again;
  for (size_t i = 0; i < results.size(); ++i) {
    const fileResult& r = results[i].parsed;
    if (!r.buildersCollected && results[i].readError.empty() && stems.count(fileStem(rustFiles[i]))) again.push_back(i);
  }
  std::vector<std::vector<axumBuilder>> late =
      parallel::MapFiles(ctx, again, [&](size_t i) { return fileAxumBuilders(root, rustFiles[i]); });
  for (size_t k = 0; k < again.size(); ++k) results[again[k]].parsed.builders = std::move(late[k]);
  std::vector<axumBuilder> builders;
  for (rustFileOutcome& r : results) {
    for (axumBuilder& b : r.parsed.builders) builders.push_back(std::move(b));
  }
  return builders;
}

// Walks again, as test code, every file that holds the body of a test
// module declared elsewhere (#[cfg(test)] mod tests; with tests.rs beside),
// and the modules those declare in turn; each file once.
void walkTestModuleFiles(const base::Context& ctx, std::string_view root, const std::vector<std::string>& rustFiles,
                         const rustIndex& index, std::vector<rustFileOutcome>& results) {
  std::unordered_map<std::string_view, size_t> at;
  for (size_t i = 0; i < rustFiles.size(); ++i) at.emplace(rustFiles[i], i);
  std::vector<bool> test(rustFiles.size());
  std::vector<size_t> next;
  const auto note = [&](const fileResult& r) {
    for (const std::string& m : r.testModules) {
      const auto it = at.find(m);
      if (it != at.end() && !test[it->second]) {
        test[it->second] = true;
        next.push_back(it->second);
      }
    }
  };
  for (const rustFileOutcome& r : results) note(r.parsed);
  while (!next.empty()) {
    const std::vector<size_t> round = std::move(next);
    next.clear();
    std::vector<rustFileOutcome> again = parallel::MapFiles(ctx, round, [&](size_t i) {
      rustFileOutcome r;
      auto data = sourceguard::ReadSource(root, rustFiles[i]);
      if (!data.ok()) {
        r.readError = "[rust-extractor] error reading " + rustFiles[i] + ": " + data.error().message();
        return r;
      }
      r.parsed = extractTestFileAST(*data, rustFiles[i], index);
      return r;
    });
    for (size_t k = 0; k < round.size(); ++k) {
      note(again[k].parsed);
      if (results[round[k]].readError.empty()) results[round[k]] = std::move(again[k]);
    }
  }
}

}  // namespace

bool isRustFile(std::string_view path) {
  return path.size() >= 3 && base::ascii_lower(path.substr(path.size() - 3)) == ".rs";
}

base::Result<bool> RustExtractor::Detect(std::string_view root) {
  return DetectFiles(root, detectnames::Walk(std::string(root)));
}

base::Result<bool> RustExtractor::DetectFiles(std::string_view /*root*/, const plugin::FileList& files) {
  for (const std::string& f : files) {
    if (detectnames::HasSegment(f, "target")) continue;
    if (base::path::base(f) == "Cargo.toml" || f.ends_with(".rs")) return true;
  }
  return false;
}

bool RustExtractor::OwnsFile(std::string_view path) { return isRustFile(path); }

bool RustExtractor::AffectsKey(std::string_view path) { return base::path::base(path) == "Cargo.toml"; }

base::Result<plugin::FactList> RustExtractor::Extract(const base::Context& ctx, std::string_view root,
                                                      const plugin::FileList& files) {
  std::vector<std::string> rustFiles;
  std::vector<std::string> manifests;
  for (const std::string& f : files) {
    if (isRustFile(f)) {
      rustFiles.push_back(f);
    } else if (base::path::base(f) == "Cargo.toml") {
      manifests.push_back(f);
    }
  }
  rustIndex index;
  index.crates = buildCrateIndex(root, manifests);
  std::vector<std::string> dirs;
  for (const std::string& f : rustFiles) {
    index.rustFiles.insert(f);
    std::string d = rustDir(f);
    if (index.rustDirs.insert(d).second) dirs.push_back(std::move(d));
  }

  sourceguard::Guard guard("[rust-extractor]", "rust:source_files");
  std::vector<rustFileOutcome> results =
      parallel::MapFilesLargestFirst(ctx, root, rustFiles, [&](const std::string& path) {
    rustFileOutcome r;
    auto data = guard.Read(root, path);
    if (!data.ok() && data.error().is(sourceguard::kErrSkipped)) {
      r.readError = data.error().message();
      return r;
    }
    if (!data.ok()) {
      r.readError = "[rust-extractor] error reading " + path + ": " + data.error().message();
      return r;
    }
    if (auto skip = guard.Check(path, *data)) {
      r.readError = std::move(*skip);
      return r;
    }
    r.parsed = extractFileASTFull(*data, path, index);
    return r;
  });

  walkTestModuleFiles(ctx, root, rustFiles, index, results);

  FactVec facts;
  std::vector<implPair> impls;
  std::vector<moduleImport> imports;
  std::unordered_map<std::string_view, std::unordered_map<std::string, std::string>> fileImports;
  std::vector<std::string> implTypes;
  NameSet pathCalls;
  size_t total = 0;
  for (const rustFileOutcome& r : results) total += r.parsed.facts.size();
  facts.reserve(total + dirs.size());
  tsutil::SyntaxErrorFiles syntaxErrors;
  for (size_t i = 0; i < results.size(); ++i) {
    rustFileOutcome& r = results[i];
    if (!r.readError.empty()) base::log_line(r.readError);
    if (r.parsed.syntaxErrors) syntaxErrors.Note(rustFiles[i], r.parsed.syntaxErrors);
    for (facts::Fact& f : r.parsed.facts) facts.push_back(std::move(f));
    for (implPair& p : r.parsed.impls) impls.push_back(std::move(p));
    for (moduleImport& m : r.parsed.imports) {
      if (!m.glob) fileImports[rustFiles[i]].try_emplace(m.name, m.symbol);
      imports.push_back(std::move(m));
    }
    for (std::string& t : r.parsed.implTypes) implTypes.push_back(std::move(t));
    pathCalls.merge(r.parsed.pathCalls);
  }
  syntaxErrors.Log("rust-extractor");

  {
    // An impl of a type imported under a name the modules re-export is the
    // type's: its members are renamed first, then calls through the
    // modules' uses resolve against the final names.
    importedNames written(facts, imports);
    const std::unordered_map<std::string, std::string> implRenames = importedImplTypes(implTypes, written);
    renameImplMembers(facts, implRenames);
    for (implPair& p : impls) {
      if (const auto it = implRenames.find(p.typeName); it != implRenames.end()) p.typeName = it->second;
    }
  }
  importedNames names(facts, imports);
  resolveImportedCalls(facts, names, pathCalls);
  applyImplements(facts, impls);
  ioclosure::PropagateWith(facts, nullptr, {});
  if (hasAxumRoute(facts)) {
    facts = composeAxumPrefixes(std::move(facts), gatherBuilders(ctx, root, rustFiles, results), index.crates);
  }
  bindRouteHandlers(facts, index.crates, [&](std::string_view file, std::string_view name) -> std::string {
    const auto f = fileImports.find(file);
    if (f == fileImports.end()) return {};
    const auto it = f->second.find(std::string(name));
    return it == f->second.end() ? std::string() : names.Resolve(it->second);
  });
  results.clear();

  const rustTexts& T = rustT();
  for (const std::string& dir : dirs) {
    facts::Fact m;
    m.kind = T.module;
    m.name = base::Str(dir);
    m.file = m.name;
    setProp(m, T.language, T.rust);
    const std::string crateDir = crateDirFor(dir, index.crates);
    if (!crateDir.empty()) {
      if (std::string name = crateNameFor(crateDir, index.crates); !name.empty()) setProp(m, T.crate, base::Value(name));
    }
    facts.push_back(std::move(m));
  }
  if (auto skipped = guard.CoverageFact(root)) facts.push_back(std::move(*skipped));
  return plugin::FactList(std::move(facts));
}

}  // namespace tarvo::rustextractor
