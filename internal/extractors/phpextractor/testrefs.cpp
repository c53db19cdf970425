// Test references: one test_ref fact per PHP test file, naming what its
// tests call, construct and name. The file is walked as a source file is,
// so its names resolve through the same namespace and use imports, and its
// own code (a Pest test file's it(...) and test(...) calls) is walked for
// calls too; its own classes and methods are left out, since a test's
// helpers say nothing about the code under test.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/log.h"
#include "internal/extractors/phpextractor/passes.h"
#include "internal/extractors/phpextractor/php.h"
#include "internal/extractors/phpextractor/php_ast.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/factpath/factpath.h"
#include "internal/parallel/map_files.h"

namespace tarvo::phpextractor {

namespace {

// The text before the last "::", or "".
std::string_view testRefOwner(std::string_view target) {
  const size_t colons = target.rfind("::");
  return colons == std::string_view::npos ? std::string_view() : target.substr(0, colons);
}

}  // namespace

std::optional<facts::Fact> phpTestRefs(std::string_view src, std::string_view rel) {
  const tsutil::ParsedSource tree = parsePHP(src);
  if (!tree.ok()) return std::nullopt;
  phpWalker w(src, rel);
  w.fileScopeCalls = true;
  w.walkProgram(tree.root());
  w.emitFileScopeNames();

  const phpTexts& T = phpT();
  // The file's own declarations: full names, and the short names of its
  // methods, which a call on $this is recorded by.
  HashSet own, ownMethods;
  for (const facts::Fact& f : w.facts) {
    if (f.kind.view() != "symbol") continue;
    own.emplace(f.name.view());
    if (f.PropString("symbol_kind").view() == "method") {
      const std::string_view name = f.name.view();
      ownMethods.emplace(name.substr(name.rfind("::") + 2));
    }
  }
  const auto bare = [](std::string_view target) {
    return target.find('\\') == std::string_view::npos && target.find("::") == std::string_view::npos;
  };

  facts::Fact out;
  HashSet taken;
  const auto add = [&](const base::Str& kind, std::string_view target) {
    if (target.empty() || own.contains(target) || (bare(target) && ownMethods.contains(target))) return;
    // A member of the test's own class that the file does not declare is
    // inherited (self::bootKernel() from a base test case): it is named by
    // its bare name, as a call on $this is.
    if (const std::string_view owner = testRefOwner(target); !owner.empty() && own.contains(owner)) {
      target.remove_prefix(owner.size() + 2);
      if (target.empty() || ownMethods.contains(target)) return;
    }
    std::string key(kind.view());
    key.append(1, ' ').append(target);
    if (taken.insert(std::move(key)).second) out.AddRelation(kind, base::Str(target));
  };
  for (const facts::Fact& f : w.facts) {
    for (const facts::Relation& r : f.Rels()) {
      const std::string_view kind = r.kind.view();
      if (kind == "calls" || kind == "names" || kind == "instantiates") {
        add(r.kind, r.target.view());
      } else if (kind == "implements" || kind == "injects") {
        // A test that extends or is handed a class names it.
        add(T.names, r.target.view());
      }
    }
    // The calls on a receiver of a known class, bound across files for
    // source files, stay named by that class.
    if (const base::Value* v = f.Prop("receiver_calls"); v != nullptr) {
      if (const base::StringList* list = v->as_string_list()) {
        for (const base::Str& c : *list) add(T.calls, c.view());
      }
    }
  }
  if (out.Rels().empty()) return std::nullopt;
  out.kind = T.testRef;
  out.name = base::Str(rel);
  out.file = out.name;
  out.SetProp(T.language, T.php);
  return out;
}

base::Result<plugin::FactList> PHPExtractor::ExtractTestRefs(const base::Context& ctx, std::string_view root,
                                                             const plugin::FileList& test_files,
                                                             const plugin::FileList& /*files*/) {
  std::vector<std::string> kept;
  for (const std::string& f : test_files) {
    if (isPHPFile(f)) kept.push_back(f);
  }
  if (kept.empty()) return plugin::FactList{};
  sourceguard::Guard guard("[php-extractor]", "php:test_files");
  struct result {
    std::optional<facts::Fact> fact;
    std::string readError;
  };
  std::vector<result> results = parallel::MapFiles(ctx, kept, [&](const std::string& path) {
    result r;
    auto data = guard.Read(root, path);
    if (!data.ok() && data.error().is(sourceguard::kErrSkipped)) {
      r.readError = data.error().message();
      return r;
    }
    if (!data.ok()) {
      r.readError = "[php-extractor] error reading test file " + path + ": " + data.error().message();
      return r;
    }
    if (auto skip = guard.Check(path, *data)) {
      r.readError = std::move(*skip);
      return r;
    }
    r.fact = phpTestRefs(*data, path);
    return r;
  });
  FactVec out;
  for (result& r : results) {
    if (!r.readError.empty()) base::log_line(r.readError);
    if (r.fact) out.push_back(std::move(*r.fact));
  }
  if (auto skipped = guard.CoverageFact(root)) out.push_back(std::move(*skipped));
  return plugin::FactList(std::move(out));
}

}  // namespace tarvo::phpextractor
