// Test references: what the test files of a Go repository reach. Each test
// file gives one test_ref fact whose calls relations name the functions and
// methods its code calls, resolved as the symbol facts are named.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/log.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/extractors/goextractor/services.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/factpath/factpath.h"
#include "internal/parallel/map_files.h"

namespace tarvo::goextractor {
namespace {

// The resolved names of one file, each once, in the order first met.
struct trCollector {
  // The set iterates in sorted order, so it serves only to spot repeats, and the list beside it
  // keeps the order of first meeting. One collector serves all declarations of a file, so a name
  // called in two tests is still entered once.
  StringSet seen;
  StringList names;

  // Every call under node, depth first in source order, function literals
  // included; comments carry no calls and are passed over.
  void walk(TSNode node, const resolveCtx& ctx) {
    tsutil::Preorder(node, [&](TSNode n) {
      const std::string_view k = goKind(n);
      if (k == "comment") return tsutil::Visit::kSkipChildren;
      if (k == "call_expression") {
        // A callee that is no selector chain gives nullopt, as the outer call of get()() does.
        // That call is passed over, and the descent below still reaches the inner get().
        if (std::optional<StringList> chain = flattenSelector(goField(n, "function"), ctx.src)) {
          std::string name = resolveChain(*chain, ctx);
          // An empty name, which built-ins such as len resolve to, never enters the set. The
          // insert copies the name before the move empties it, so the order of the two matters.
          if (!name.empty() && seen.insert(name).second) names.push_back(std::move(name));
        }
      }
      return tsutil::Visit::kDescend;
    });
  }
};

// The value expressions of a var or const declaration's specs (grouped or
// not).
std::vector<TSNode> trSpecValues(TSNode decl) {
  std::vector<TSNode> out;
  std::vector<TSNode> specs;
  // A lone spec sits directly under the declaration, while grouped var specs may lie one level
  // deeper in a var_spec_list.
  for (TSNode c : tsutil::NamedChildren(decl)) {
    const std::string_view k = goKind(c);
    if (k == "var_spec" || k == "const_spec") {
      specs.push_back(c);
    } else if (k == "var_spec_list") {
      for (TSNode s : tsutil::NamedChildren(c)) {
        if (goKind(s) == "var_spec") specs.push_back(s);
      }
    }
  }
  for (TSNode s : specs) {
    // A spec without a value, such as var x T, has nothing to walk.
    TSNode value = goField(s, "value");
    if (!ts_node_is_null(value)) out.push_back(value);
  }
  return out;
}

bool trIsGoTest(std::string_view path) { return path.ends_with("_test.go"); }

}  // namespace

// Gives nullopt both for a file that is not Go and for one whose calls resolve to no name. The
// first is logged, the second is silent. A mere syntax error does not reject the file; the
// declarations that were still read are walked.
std::optional<facts::Fact> refsFromGoTest(std::string content, std::string_view rel, std::string_view modulePath) {
  std::unique_ptr<goFile> file = parseGoFile(std::string(rel), std::move(content));
  const std::string err = goNotGoFile(*file);
  if (!err.empty()) {
    base::logf("[go-extractor] error parsing test file {}: {}", rel, err);
    return std::nullopt;
  }

  const StringMap imports = buildFileImports(*file, modulePath, nullptr);
  // The lookup tables left null read as empty, and a null pkgScope makes resolveChain skip its
  // scope test. A bare NewServer() in internal/api therefore becomes internal/api.NewServer
  // although its declaration was not seen here.
  resolveCtx fileCtx;
  fileCtx.pkgDir = goPkgDirOf(rel);
  fileCtx.modulePath = std::string(modulePath);
  fileCtx.imports = &imports;
  // This is a view into the file's source, and imports above is held by pointer, so both must
  // outlive every walk below.
  fileCtx.src = file->src;

  trCollector refs;
  TSNode root = file->root();
  for (TSNode decl : tsutil::NamedChildren(root)) {
    const std::string_view k = goKind(decl);
    if (k == "function_declaration" || k == "method_declaration") {
      TSNode body = goField(decl, "body");
      if (ts_node_is_null(body)) continue;
      // Each function works on its own copy, so one method's receiver and local types do not reach
      // the next declaration.
      resolveCtx ctx = fileCtx;
      if (k == "method_declaration") {
        TSNode recvList = goField(decl, "receiver");
        for (TSNode field : tsutil::NamedChildren(recvList)) {
          if (goKind(field) != "parameter_declaration") continue;
          ctx.recvType = typeExprToString(goField(field, "type"), file->src);
          TSNode name = goField(field, "name");
          if (!ts_node_is_null(name)) ctx.recvVar = std::string(goText(name, file->src));
          break;
        }
      }
      // The receiver must be set before this, as the collection reads ctx. No seed is passed, so
      // the types of the function's own parameters are not known, and t.Fatalf in a plain test
      // keeps that name.
      const StringMap locals = collectLocalTypesFrom(body, nullptr, nullptr, ctx);
      ctx.localTypes = &locals;
      refs.walk(body, ctx);
    } else if (k == "var_declaration" || k == "const_declaration") {
      // Package-level values have no receiver or locals, so the file's context is enough.
      for (TSNode value : trSpecValues(decl)) refs.walk(value, fileCtx);
    }
  }
  if (refs.names.empty()) return std::nullopt;

  facts::Fact fact;
  fact.kind = base::Str("test_ref");
  fact.name = base::Str(rel);
  fact.file = base::Str(rel);
  fact.SetProp("language", "go");
  for (const std::string& name : refs.names) fact.AddRelation(base::Str("calls"), base::Str(name));
  return fact;
}

base::Result<FactVec> goExtractTestRefs(const base::Context& ctx, std::string_view root,
                                        const std::vector<std::string>& testFiles,
                                        const std::vector<std::string>&) {
  StringList tests;
  for (const std::string& t : testFiles) {
    if (trIsGoTest(t)) tests.push_back(t);
  }
  // Returning here skips reading go.mod and creating the guard, so a run without Go test files
  // gives no coverage fact either.
  if (tests.empty()) return FactVec{};

  const std::string modulePath = readModulePath(root);
  const std::string rootText(root);
  // One guard serves all files and is asked for its coverage fact after the pass, so it must
  // outlive the mapping.
  sourceguard::Guard guard("[go-extractor]", "go:test_files");
  auto perFile = parallel::MapFiles(ctx, tests, [&](const std::string& rel) {
    auto content = guard.Read(rootText, rel);
    // A skipped file also fails ok(), so this test has to come before the general read error,
    // which would log it as a failure.
    if (!content.ok() && content.error().is(sourceguard::kErrSkipped)) {
      base::log_line(content.error().message());
      return std::optional<facts::Fact>();
    }
    if (!content.ok()) {
      base::logf("[go-extractor] error reading test file {}: {}", rel, content.error().message());
      return std::optional<facts::Fact>();
    }
    // The check needs the text, so it must run before the content is moved into the parse below.
    if (auto skip = guard.Check(rel, *content)) {
      base::log_line(*skip);
      return std::optional<facts::Fact>();
    }
    return refsFromGoTest(std::move(*content), rel, modulePath);
  });
  FactVec out;
  // Files that were skipped, unreadable or without resolved calls left an empty slot, which is
  // dropped here.
  for (auto& f : perFile) {
    if (f) out.push_back(std::move(*f));
  }
  if (auto skipped = guard.CoverageFact(root)) out.push_back(std::move(*skipped));
  return out;
}

}  // namespace tarvo::goextractor
