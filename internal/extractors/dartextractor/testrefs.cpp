// The test references of Dart test files: one test_ref fact per file naming
// the functions, types and type-qualified members of the code under test
// that it calls or constructs, with the test framework's vocabulary and
// test doubles left out.
#include <set>
#include <string>
#include <unordered_set>

#include "internal/extractors/dartextractor/driver.h"
#include "internal/extractors/dartextractor/walker.h"

namespace tarvo::dartextractor {

namespace {

// These are bare names, compared whole: a call of reset is dropped on any receiver, but the joined
// target Repo.reset still passes.
const std::unordered_set<std::string_view>& testFrameworkNames() {
  static const std::unordered_set<std::string_view> s{
      "test",        "testWidgets",   "group",         "setUp",          "setUpAll",    "tearDown",
      "tearDownAll", "expect",        "expectLater",   "fail",           "skip",        "equals",
      "isNull",      "isNotNull",     "isTrue",        "isFalse",        "throwsA",     "anyOf",
      "allOf",       "pumpWidget",    "pumpAndSettle", "find",           "byType",      "byKey",
      "byIcon",      "text",          "widgetWithText", "when",          "verify",      "verifyNever",
      "any",         "argThat",       "thenAnswer",    "thenReturn",     "thenThrow",   "reset",
      "registerFallbackValue", "mock", "returnsNormally", "completes",   "emits",       "emitsInOrder",
      "predicate",   "contains",      "hasLength",     "isA",            "same",        "print"};
  return s;
}

// The prefix tests apply to joined names as well, so MockApi.load is dropped along with MockApi,
// while the bare load is kept.
void addTestTarget(std::set<std::string>& targets, std::string_view name) {
  if (name.empty() || testFrameworkNames().contains(name) || name.starts_with("Mock") || name.starts_with("Fake") ||
      name.starts_with('_')) {
    return;
  }
  targets.emplace(name);
}

}  // namespace

// A fact with an empty kind means there is nothing to report: an empty source, a failed parse or
// no target left after filtering. Callers must check for it.
facts::Fact extractTestRefs(std::string_view src, std::string_view path) {
  if (src.empty()) return {};
  std::unordered_map<uint32_t, Names> annotations;
  const readBackTree tree = parseReadBack(src, annotations);
  if (ts_node_is_null(tree.root())) return {};
  const dartKindSets& K = dartK();
  // Being ordered, the set drops duplicates and makes the relations come out sorted, whatever the
  // order of the calls.
  std::set<std::string> targets;
  forEachSiblingList(tree.root(), [&](std::span<const TSNode> kids) {
    selectorRun run;
    for (size_t i = 0; i < kids.size(); ++i) {
      const size_t at = run.Step(kids, i);
      const TSNode c = kids[i];
      if (isCallSelector(c)) {
        const callee ce = calleeOf(kids, i, at, src);
        if (ce.name.empty()) continue;
        addTestTarget(targets, ce.name);
        // A capitalised receiver is taken for a type and recorded alone and joined to the member:
        // AuthService.instance.login() gives AuthService, AuthService.login and login. For
        // repo.fetch() only fetch is kept.
        if (!ce.receiver.empty() && ce.receiver != ce.name && startsUpper(ce.receiver)) {
          addTestTarget(targets, ce.receiver);
          addTestTarget(targets, std::string(ce.receiver) + "." + std::string(ce.name));
        }
      } else if (K.constructorCall.Has(c)) {
        // Only constructions written with new or const arrive here; a plain MyApp() is a call
        // selector and is handled above.
        addTestTarget(targets, nodeText(childOfKind(c, K.type_identifier), src));
      }
    }
  });
  if (targets.empty()) return {};
  const dartTexts& T = dartT();
  facts::Fact f = dartFact(T.testRef, std::string(path), path, 0);
  for (const std::string& t : targets) f.AddRelation(T.calls, t);
  return f;
}

}  // namespace tarvo::dartextractor
