// Test references of one Scala test file: the functions and methods its
// code calls, the receiver.member forms of those calls, the fields it reads
// through a plain receiver and the types it instantiates, less the words of
// the test frameworks themselves. The names stay as written: test
// references pass through none of the cross-file passes.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/base/utf8.h"
#include "internal/extractors/scalaextractor/pipeline.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::scalaextractor {

namespace {

// Assertions, matchers, spec words, mocking and property-testing helpers:
// what a test says rather than what it exercises. Compared exactly.
const std::unordered_set<std::string_view>& testDSLWords() {
  static const std::unordered_set<std::string_view> words = {
      "assert",      "assertResult", "assertThrows",   "assertEquals",   "assertNotEquals", "assertTrue",
      "assertFalse", "assertIO",     "assume",         "intercept",      "fail",            "cancel",
      "succeed",     "should",       "shouldBe",       "shouldEqual",    "shouldNot",       "must",
      "mustBe",      "mustEqual",    "be",             "equal",          "contain",         "include",
      "have",        "matchPattern", "Assert",         "Assertions",     "Matchers",        "Inspectors",
      "expect",      "expecty",      "diff",           "describe",       "test",            "suite",
      "it",          "they",         "in",             "when",           "feature",         "scenario",
      "property",    "before",       "after",          "beforeEach",     "afterEach",       "beforeAll",
      "afterAll",    "withFixture",  "fixture",        "check",          "checkAll",        "forAll",
      "forEvery",    "exactly",      "mock",           "Mockito",        "verify",          "stub",
      "spy",         "any",          "anyString",      "eq",             "argThat",         "returns",
      "thenReturn",  "doReturn",     "smartMock",      "Gen",            "Prop",            "Arbitrary",
      "arbitrary",   "sample",       "eventually",     "whenReady",      "Await",           "await",
      "unsafeRunSync", "unsafeToFuture", "runtime",
  };
  return words;
}

bool testRefIsDSLWord(std::string_view name) { return testDSLWords().count(name) > 0; }

// The simple name of a type's text: mutable.HashMap[String, Int] gives
// HashMap.
std::string_view testRefBaseType(std::string_view typeText) {
  std::string_view t = base::trim_space(typeText.substr(0, typeText.find_first_of("[(")));
  const size_t dot = t.rfind('.');
  return dot == std::string_view::npos ? t : t.substr(dot + 1);
}

// One file's walk. It never recurses: nodes wait on an explicit stack,
// children pushed in reverse so that they are visited in source order, and
// a call's receiver, which a recursive walk would visit while naming the
// call, is pushed last so that it comes first.
class scalaTestRefCollector {
 public:
  explicit scalaTestRefCollector(std::string_view src) : src_(src) {}

  void walk(TSNode root) {
    if (ts_node_is_null(root)) return;
    stack_.push_back(root);
    while (!stack_.empty()) {
      const TSNode node = stack_.back();
      stack_.pop_back();
      visit(node);
    }
  }

  // The recorded names in byte order.
  std::vector<std::string> sortedNames() const {
    std::vector<std::string> out(refs_.begin(), refs_.end());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string_view text(TSNode node) const { return scalaText(node, src_); }

  void add(std::string_view name) {
    if (name.empty() || testRefIsDSLWord(name)) return;
    if (const size_t dot = name.find('.'); dot != std::string_view::npos && testRefIsDSLWord(name.substr(0, dot))) {
      return;
    }
    if (refs_.find(name) == refs_.end()) refs_.emplace(name);
  }

  void addJoined(std::string_view head, std::string_view member) {
    joined_.assign(head).append(1, '.').append(member);
    add(joined_);
  }

  // Pushes the children of node, all of them or only those a call's
  // walk enters (its arguments and blocks, not its function part).
  void pushChildren(TSNode node, bool callParts) {
    const scalaKindSets& K = scalaK();
    const size_t from = stack_.size();
    TSTreeCursor& cur = tsutil::ThreadCursorAt(node);
    if (ts_tree_cursor_goto_first_child(&cur)) {
      do {
        const TSNode child = ts_tree_cursor_current_node(&cur);
        if (callParts && !K.block.Has(child) && !K.arguments.Has(child) && !K.case_block.Has(child) &&
            !K.lambda_expression.Has(child)) {
          continue;
        }
        stack_.push_back(child);
      } while (ts_tree_cursor_goto_next_sibling(&cur));
    }
    std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(from), stack_.end());
  }

  void visit(TSNode node) {
    const scalaKindSets& K = scalaK();
    if (K.call_expression.Has(node)) {
      pushChildren(node, true);
      addCallTarget(node);
      return;
    }
    if (K.field_expression.Has(node)) {
      // A field read through a plain receiver, such as order.total.
      const uint32_t named = ts_node_named_child_count(node);
      const TSNode first = firstNamedChild(node);
      if (named >= 2 && K.identifier.Has(first)) addJoined(text(first), text(lastNamedChild(node)));
    } else if (K.instance_expression.Has(node)) {
      for (const TSNode child : tsutil::NamedChildren(node)) {
        if (K.arguments.Has(child)) continue;
        add(testRefBaseType(text(child)));
        break;
      }
    }
    pushChildren(node, false);
  }

  // The names a call's function part gives; a receiver that is itself an
  // expression is walked.
  void addCallTarget(TSNode call) {
    const scalaKindSets& K = scalaK();
    // A curried call f(a)(b), or a call applied to a call's result, is named
    // after its innermost function part.
    for (;;) {
      TSNode fn = firstNamedChild(call);
      if (K.generic_function.Has(fn)) fn = firstNamedChild(fn);
      if (ts_node_is_null(fn)) return;
      if (K.call_expression.Has(fn)) {
        call = fn;
        continue;
      }
      if (K.identifier.Has(fn)) add(text(fn));
      if (K.field_expression.Has(fn)) addFieldCall(fn);
      return;
    }
  }

  void addFieldCall(TSNode field) {
    const std::vector<TSNode> named = scalaNamedChildren(field);
    if (named.empty()) return;
    const std::string_view member = text(named.back());
    if (named.size() == 1) {
      add(member);
      return;
    }
    const TSNode receiver = named[named.size() - 2];
    if (!scalaK().identifier.Has(receiver)) {
      add(member);
      stack_.push_back(receiver);
      return;
    }
    const std::string_view r = text(receiver);
    // A call on a framework object (Mockito.when, should.be) names nothing.
    if (testRefIsDSLWord(r)) return;
    addJoined(r, member);
    add(member);
  }

  std::string_view src_;
  HashSet refs_;
  std::vector<TSNode> stack_;
  std::string joined_;
};

}  // namespace

FactVec testRefsFromFile(std::string_view src, std::string_view rel) {
  const tsutil::ParsedSource tree = parseScala(src);
  if (!tree.ok()) return {};
  scalaTestRefCollector collector(src);
  collector.walk(tree.root());
  const std::vector<std::string> names = collector.sortedNames();
  if (names.empty()) return {};
  const scalaTexts& T = scalaT();
  facts::Fact f;
  f.kind = T.testRef;
  f.name = rel;
  f.file = f.name;
  f.line = 1;
  scalaSetProp(f, T.language, T.scala);
  facts::RelationList& rels = f.relations.mut();
  rels.reserve(names.size());
  for (const std::string& name : names) rels.push_back({T.calls, base::Str(name)});
  FactVec out;
  out.push_back(std::move(f));
  return out;
}

}  // namespace tarvo::scalaextractor
