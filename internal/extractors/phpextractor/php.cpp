// The PHP extractor's driver: detection, file ownership and the pipeline
// that runs every step of an extraction in its fixed order (the Laravel
// mount pre-pass, the per-file pass on every core with one parse per file
// shared by the walker and every recogniser, then the cross-file passes on
// the calling thread).
#include "internal/extractors/phpextractor/php.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "internal/base/log.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/ioclosure/ioclosure.h"
#include "internal/extractors/phpextractor/hooks.h"
#include "internal/extractors/phpextractor/passes.h"
#include "internal/extractors/phpextractor/php_ast.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/extractors/tsutil/syntax_errors.h"
#include "internal/factpath/factpath.h"
#include "internal/parallel/largest_first.h"
#include "internal/parallel/map_files.h"

namespace tarvo::phpextractor {

namespace {

// A failed read carries its log line, written when the results are merged
// so that the lines come in file order whatever the workers' timing.
struct phpFileResult {
  FactVec facts;
  std::string readError;
  tsutil::Damage syntaxErrors;
  // Routes of this file whose path is not a literal. runFilePass adds the counts up and logs one
  // line for the run instead of one per file.
  int unreadableRoutePaths = 0;
};

// The mounts one file declares. The list stays empty for a file that is unreadable, kept out by
// the guard, without a route mount or refused by the parser, and the merge then leaves the file
// out.
struct phpMountResult {
  std::vector<routeMount> mounts;
};

// The symbol names among the file's facts so far.
HashSet phpSymbolNames(const FactVec& facts) {
  HashSet out;
  for (const facts::Fact& f : facts) {
    if (f.kind.view() == "symbol") out.emplace(f.name.view());
  }
  return out;
}

// The whole per-file step: one parse, then each recogniser reads the same tree. When the parser
// refuses the source the result is empty and both out-parameters keep the caller's initial values.
// Symbol facts come first, because the Symfony branch looks up handlers among them.
FactVec phpFileFacts(std::string_view src, const std::string& rel, const std::string& framework,
                     const phpMountStacks& mountStacks, tsutil::Damage& syntaxErrors, int& unreadableRoutePaths) {
  const tsutil::ParsedSource tree = parsePHP(src);
  if (!tree.ok()) return {};
  const TSNode root = tree.root();
  syntaxErrors = tsutil::DamageOf(tree);
  FactVec facts = extractFileAST(root, src, rel);
  const auto append = [&facts](FactVec more) {
    for (facts::Fact& f : more) facts.push_back(std::move(f));
  };
  append(extractPHPHTTPClientFacts(root, src, rel));
  if (framework == "laravel") {
    if (isLaravelRouteFile(rel)) {
      // Both arms of the conditional below are then const lvalues of one type, so a route file
      // with no mount stack gets a reference to this empty list and a mounted one is passed
      // without a copy.
      static const std::vector<phpScopeStack> none;
      const auto it = mountStacks.find(rel);
      append(extractLaravelRoutes(root, src, rel, it == mountStacks.end() ? none : it->second,
                                  &unreadableRoutePaths));
    }
  } else if (framework == "symfony") {
    FactVec routes = extractSymfonyRoutes(root, src, rel);
    if (!routes.empty()) {
      const HashSet names = phpSymbolNames(facts);
      const base::Str handledBy("handled_by");
      for (facts::Fact& r : routes) {
        // The link is added only when the handler is a symbol this same file declares. A route
        // naming a handler from elsewhere keeps its "handler" prop and gets no "handled_by"
        // relation here.
        const base::Str& handler = r.PropString("handler");
        if (!handler.empty() && names.contains(handler.view())) r.AddRelation(handledBy, handler);
      }
    }
    append(std::move(routes));
  } else if (framework == "wordpress") {
    append(extractHooks(root, src, rel));
  }
  return facts;
}

// The stacks each Laravel route file is mounted under; a file that cannot be
// read mounts nothing.
phpMountStacks phpMountPrePass(const base::Context& ctx, std::string_view root,
                               const std::vector<std::string>& phpFiles) {
  std::vector<phpMountResult> results = parallel::MapFiles(ctx, phpFiles, [&](const std::string& path) {
    phpMountResult r;
    auto data = sourceguard::ReadSource(root, path);
    // A file the guard keeps out is logged by the file pass.
    if (!data.ok() || sourceguard::Judge(path, *data, sourceguard::kCodeLimits) != sourceguard::Verdict::kRead ||
        !mentionsRouteMount(*data)) {
      return r;
    }
    const tsutil::ParsedSource tree = parsePHP(*data);
    if (tree.ok()) r.mounts = extractLaravelMounts(tree.root(), *data, path);
    return r;
  });
  // results[i] belongs to phpFiles[i], which is how a mount list finds its path again. Files
  // without mounts get no key.
  std::map<std::string, std::vector<routeMount>, std::less<>> byFile;
  for (size_t i = 0; i < results.size(); ++i) {
    if (!results[i].mounts.empty()) byFile[phpFiles[i]] = std::move(results[i].mounts);
  }
  return laravelMountStacks(phpFiles, byFile);
}

}  // namespace

phpFilePass runFilePass(const base::Context& ctx, std::string_view root, const std::string& framework,
                        const std::vector<std::string>& phpFiles) {
  // This must be finished before the file pass starts: a route file's prefixes can come from a
  // mount written in another file. From here on the stacks are const, so the workers read them
  // without a lock.
  const phpMountStacks mountStacks = framework == "laravel" ? phpMountPrePass(ctx, root, phpFiles) : phpMountStacks{};
  sourceguard::Guard guard("[php-extractor]", "php:source_files");
  std::vector<phpFileResult> results = parallel::MapFilesLargestFirst(ctx, root, phpFiles, [&](const std::string& path) {
    phpFileResult r;
    auto data = guard.Read(root, path);
    // A skip by the guard already carries its complete log line, so it is passed on as it is. Any
    // other read error gets the extractor's prefix and the path below.
    if (!data.ok() && data.error().is(sourceguard::kErrSkipped)) {
      r.readError = data.error().message();
      return r;
    }
    if (!data.ok()) {
      r.readError = "[php-extractor] error reading " + path + ": " + data.error().message();
      return r;
    }
    if (auto skip = guard.Check(path, *data)) {
      r.readError = std::move(*skip);
      return r;
    }
    r.facts = phpFileFacts(*data, path, framework, mountStacks, r.syntaxErrors, r.unreadableRoutePaths);
    return r;
  });
  phpFilePass pass;
  size_t total = 0;
  for (const phpFileResult& r : results) total += r.facts.size();
  pass.facts.reserve(total);
  std::set<std::string> dirs;
  tsutil::SyntaxErrorFiles syntaxErrors;
  int unreadableRoutePaths = 0;
  // The merge goes by index and not by completion, so facts, log lines and syntax error notes
  // follow the order of phpFiles although the workers take the largest files first.
  for (size_t i = 0; i < results.size(); ++i) {
    phpFileResult& r = results[i];
    if (!r.readError.empty()) base::log_line(r.readError);
    if (r.syntaxErrors) syntaxErrors.Note(phpFiles[i], r.syntaxErrors);
    unreadableRoutePaths += r.unreadableRoutePaths;
    for (facts::Fact& f : r.facts) pass.facts.push_back(std::move(f));
    // Done for every file, also for one that could not be read, so a directory whose files all
    // failed still gets its module fact in runCrossFilePass. The set sorts the directories and
    // drops repeats.
    dirs.insert(phpDir(phpFiles[i]));
  }
  if (auto skipped = guard.CoverageFact(root)) pass.facts.push_back(std::move(*skipped));
  pass.dirs.assign(dirs.begin(), dirs.end());
  syntaxErrors.Log("php-extractor");
  if (unreadableRoutePaths > 0) {
    base::log_line("[php-extractor] " + std::to_string(unreadableRoutePaths) +
                   " Laravel route(s) left unresolved: the path is not a literal");
  }
  return pass;
}

// The order of the steps matters. Each appended list is computed in full before facts grows, so no
// pass reads the vector while it is being extended.
void runCrossFilePass(phpFilePass& pass, std::string_view root, const std::string& framework) {
  FactVec& facts = pass.facts;
  const auto append = [&facts](FactVec more) {
    for (facts::Fact& f : more) facts.push_back(std::move(f));
  };
  if (framework == "symfony") {
    std::vector<symfonyImport> imports;
    // The configured routes join the facts first, so that applySymfonyImports sees them together
    // with the routes the file pass took from the PHP sources.
    append(extractSymfonyConfigRoutes(root, &imports));
    applySymfonyImports(imports, facts);
  }
  const phpTexts& T = phpT();
  for (const std::string& dir : pass.dirs) {
    facts::Fact m;
    m.kind = T.module;
    m.name = base::Str(dir);
    m.file = m.name;
    m.SetProp(T.language, T.php);
    // "plain" means that no framework was detected, so the prop is left off and "plain" is not
    // stored as a framework name.
    if (framework != "plain") m.SetProp(T.framework, framework);
    facts.push_back(std::move(m));
  }
  const classIndex idx = newClassIndex(facts);
  if (framework == "laravel") bindLaravelHandlers(facts, idx);
  append(eloquentFacts(facts, idx));
  // Runs before the IO propagation at the end, so that calls through typed receivers are "calls"
  // relations by then and no longer a prop waiting to be bound.
  bindReceiverCalls(facts, idx);
  append(resolveImports(facts, framework == "wordpress"));
  ioclosure::PropagateWith(facts, nullptr, {});
}

// The marker test at the root comes first because it spares the walk of the whole repository. The
// walk happens only when it finds nothing.
base::Result<bool> PHPExtractor::Detect(std::string_view root) {
  if (phpRootMarker(root)) return true;
  return DetectFiles(root, detectnames::Walk(std::string(root)));
}

base::Result<bool> PHPExtractor::DetectFiles(std::string_view root, const plugin::FileList& files) {
  // Repeats the test Detect has made, since this method is also an entry point of its own for a
  // caller that already holds the file list.
  if (phpRootMarker(root)) return true;
  for (const std::string& f : files) {
    if (isPHPFile(f)) return true;
  }
  return false;
}

bool PHPExtractor::OwnsFile(std::string_view path) { return isPHPFile(path); }

base::Result<plugin::FactList> PHPExtractor::Extract(const base::Context& ctx, std::string_view root,
                                                     const plugin::FileList& files) {
  // Decided once for the run and handed to both passes, so the recognisers of the file pass and
  // the module facts agree on the framework.
  const std::string framework = detectPHPFramework(root);
  // Keeps the order of the given list. The file pass merges by this order, so it also fixes the
  // order of the facts.
  std::vector<std::string> phpFiles;
  for (const std::string& f : files) {
    if (isPHPFile(f)) phpFiles.push_back(f);
  }
  phpFilePass pass = runFilePass(ctx, root, framework, phpFiles);
  runCrossFilePass(pass, root, framework);
  return plugin::FactList(std::move(pass.facts));
}

}  // namespace tarvo::phpextractor
