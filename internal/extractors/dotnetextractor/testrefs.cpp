// Test references: one test_ref fact per C# test file naming the code its
// tests call or construct, test-framework receivers left out.
#include <tree_sitter/api.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/log.h"
#include "internal/extractors/dotnetextractor/crossfile.h"
#include "internal/extractors/dotnetextractor/dotnet.h"
#include "internal/extractors/dotnetextractor/services.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/factpath/factpath.h"
#include "internal/parallel/map_files.h"

namespace tarvo::dotnetextractor {

namespace {

// Assertion, mocking and argument-matcher classes: calls on them say
// nothing about the code under test.
const StringSet& testrefsFrameworkReceivers() {
  // Built on first use and only read afterwards. A function-local static is initialized once even
  // when several workers arrive here together.
  static const StringSet names{"Assert", "Xunit",      "NUnit", "StringAssert", "CollectionAssert",
                               "Mock",   "It",         "Times", "Substitute",   "A",
                               "Arg",    "Should",     "TestContext", "Record", "Verify"};
  return names;
}

// Node kinds are looked up by grammar name once and then tested per node. A generic callee such as
// Make<T>() is a generic_name and not an identifier, hence the wider simpleCallee set.
struct testrefsKinds {
  tsutil::KindSet invocation = csKinds().Set({"invocation_expression"});
  tsutil::KindSet memberAccess = csKinds().Set({"member_access_expression"});
  tsutil::KindSet objectCreation = csKinds().Set({"object_creation_expression"});
  tsutil::KindSet identifier = csKinds().Set({"identifier"});
  tsutil::KindSet simpleCallee = csKinds().Set({"identifier", "generic_name"});
};

const testrefsKinds& testrefsK() {
  static const testrefsKinds k;
  return k;
}

// The names one file's tests reach. The walk keeps its pending nodes on an
// explicit stack; the order of visits does not matter, the names form a set.
struct testRefCollector {
  // A view, not a copy: nodes hold offsets into this text, so it must outlive the walk.
  std::string_view src;
  StringSet names;
  std::vector<TSNode> pending;

  // Filters on the whole name and on the part before the first dot, so Assert and Assert.Equal are
  // both refused. A bare Equal would pass, and callers have to hold it back themselves.
  void add(std::string name) {
    if (name.empty()) return;
    const StringSet& framework = testrefsFrameworkReceivers();
    if (framework.count(name) != 0) return;
    if (size_t dot = name.find('.'); dot != std::string::npos && framework.count(name.substr(0, dot)) != 0) return;
    names.insert(std::move(name));
  }

  // Records a call both ways when the receiver is a plain identifier: cart.Add() gives cart.Add
  // and Add.
  void addCallTarget(TSNode fn) {
    if (ts_node_is_null(fn)) return;
    const testrefsKinds& k = testrefsK();
    if (k.simpleCallee.Has(fn)) {
      add(simpleTypeName(csText(fn, src)));
      return;
    }
    if (!k.memberAccess.Has(fn)) return;
    std::string member = simpleTypeName(csText(csField(fn, "name"), src));
    TSNode expr = csField(fn, "expression");
    if (k.identifier.Has(expr)) {
      std::string receiver(csText(expr, src));
      // Returning here also keeps out the bare member, which add() could not recognize as a
      // framework call.
      if (testrefsFrameworkReceivers().count(receiver) != 0) return;
      add(receiver + "." + member);
      add(std::move(member));
      return;
    }
    // The receiver is an expression of its own, as in new Cart().Add(x). Add is recorded, and the
    // receiver is queued so that the walk finds Cart.
    add(std::move(member));
    if (!ts_node_is_null(expr)) pending.push_back(expr);
  }

  void walk(TSNode root) {
    const testrefsKinds& k = testrefsK();
    pending.push_back(root);
    while (!pending.empty()) {
      TSNode n = pending.back();
      pending.pop_back();
      if (ts_node_is_null(n)) continue;
      // The callee is handled apart and the arguments are queued, so Assert.Equal(1, calc.Sum())
      // drops the assertion but keeps calc.Sum and Sum. Going on to the children would visit the
      // callee again as a plain member access.
      if (k.invocation.Has(n)) {
        addCallTarget(csField(n, "function"));
        TSNode args = csField(n, "arguments");
        if (!ts_node_is_null(args)) pending.push_back(args);
        continue;
      }
      if (k.memberAccess.Has(n)) {
        TSNode expr = csField(n, "expression");
        // A member access outside a call, such as Status.Open. For a.b.c the receiver is no
        // identifier, so nothing is added until the walk reaches a.b.
        if (k.identifier.Has(expr)) add(std::string(csText(expr, src)) + "." + std::string(csText(csField(n, "name"), src)));
      } else if (k.objectCreation.Has(n)) {
        add(simpleTypeName(typeFullName(csField(n, "type"), src)));
      }
      for (TSNode c : csChildren(n)) pending.push_back(c);
    }
  }
};

struct testrefsTreeDeleter {
  void operator()(TSTree* t) const { ts_tree_delete(t); }
};
struct testrefsParserDeleter {
  void operator()(TSParser* p) const { ts_parser_delete(p); }
};

// What one file's step gives: its fact, if any, or the line that tells why
// the file was not read (logged when the results are joined, so the lines
// come in file order whatever the workers' timing).
struct testrefsResult {
  FactVec facts;
  std::string readError;
};

}  // namespace

// Gives at most one fact, holding a calls relation for each distinct name. The result is empty
// when the parser refuses the language, no tree comes back or no name is left after filtering.
FactVec testRefsFromFile(std::string_view src, std::string_view path) {
  std::unique_ptr<TSParser, testrefsParserDeleter> parser(ts_parser_new());
  if (!ts_parser_set_language(parser.get(), csLanguage())) return {};
  // Declared after the parser, so the tree is released first.
  std::unique_ptr<TSTree, testrefsTreeDeleter> tree(
      ts_parser_parse_string(parser.get(), nullptr, src.data(), static_cast<uint32_t>(src.size())));
  if (!tree) return {};

  testRefCollector refs;
  refs.src = src;
  refs.walk(ts_tree_root_node(tree.get()));
  if (refs.names.empty()) return {};

  facts::Fact f;
  f.kind = "test_ref";
  f.name = std::string(path);
  f.file = std::string(path);
  f.line = 1;
  f.SetProp("language", "csharp");
  // The set is ordered bytewise already.
  for (const std::string& name : refs.names) f.AddRelation(facts::Str("calls"), facts::Str(name));
  FactVec out;
  out.push_back(std::move(f));
  return out;
}

base::Result<plugin::FactList> CSharpExtractor::ExtractTestRefs(const base::Context& ctx, std::string_view root,
                                                                const plugin::FileList& test_files,
                                                                const plugin::FileList&) {
  std::vector<std::string> tests;
  for (const std::string& t : test_files) {
    if (isCSharpFile(t)) tests.push_back(t);
  }
  // Returns before the guard exists, so a run without C# tests yields no coverage fact either.
  if (tests.empty()) return plugin::FactList{};

  sourceguard::Guard guard("[dotnet-extractor]", "dotnet:test_files");
  std::vector<testrefsResult> perFile = parallel::MapFiles(ctx, tests, [&](const std::string& rel) {
    testrefsResult r;
    auto content = guard.Read(root, rel);
    // A skipped file's message is logged as it stands; other read errors get the prefix and the
    // path added.
    if (!content.ok() && content.error().is(sourceguard::kErrSkipped)) {
      r.readError = content.error().message();
      return r;
    }
    if (!content.ok()) {
      r.readError = "[dotnet-extractor] error reading test file " + rel + ": " + content.error().message();
      return r;
    }
    if (auto skip = guard.Check(rel, *content)) {
      r.readError = std::move(*skip);
      return r;
    }
    // Generated sources give neither a fact nor a log line.
    if (isGeneratedSource(rel, *content)) return r;
    r.facts = testRefsFromFile(*content, rel);
    return r;
  });
  plugin::FactList out;
  for (testrefsResult& r : perFile) {
    if (!r.readError.empty()) base::log_line(r.readError);
    for (facts::Fact& f : r.facts) out.push_back(std::move(f));
  }
  // Asked for once all files have been through the guard, so it can cover the whole run; it comes
  // last in the list.
  if (auto skipped = guard.CoverageFact(root)) out.push_back(std::move(*skipped));
  return out;
}

}  // namespace tarvo::dotnetextractor
