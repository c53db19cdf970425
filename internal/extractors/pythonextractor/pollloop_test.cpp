// Polling, paging and retry loops: which loops repeat on time or another
// system's state rather than on the size of their input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <tree_sitter/api.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/temp_tree_test.h"
#include "internal/extractors/pythonextractor/kinds_test.h"
#include "internal/extractors/pythonextractor/loops.h"
#include "internal/extractors/pythonextractor/python.h"

namespace tarvo::pythonextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One parsed snippet; Find returns the first node of a kind in pre-order.
class PollTree {
 public:
  // Parses the member copy of the snippet, not the argument, and src() hands out a view of that
  // same copy. Nodes hold byte offsets into it and a pointer to the tree, so they can be used just
  // as long as this object lives.
  explicit PollTree(std::string src) : src_(std::move(src)) {
    parser_ = ts_parser_new();
    ts_parser_set_language(parser_, pyLanguage());
    tree_ = ts_parser_parse_string(parser_, nullptr, src_.data(), static_cast<uint32_t>(src_.size()));
  }
  ~PollTree() {
    ts_tree_delete(tree_);
    ts_parser_delete(parser_);
  }
  // Both pointers are owned and freed in the destructor; a copied object would free the same tree
  // and parser a second time.
  PollTree(const PollTree&) = delete;
  PollTree& operator=(const PollTree&) = delete;

  TSNode Find(std::string_view kind) const {
    std::vector<TSNode> stack{ts_tree_root_node(tree_)};
    while (!stack.empty()) {
      TSNode n = stack.back();
      stack.pop_back();
      if (pyKind(n) == kind) return n;
      // Pushed from last to first so that the first child pops next. The test reads i before
      // lowering it: three children give 2, 1, 0, and with none the body is not entered.
      for (uint32_t i = ts_node_named_child_count(n); i-- > 0;) stack.push_back(ts_node_named_child(n, i));
    }
    // A null node means the kind does not occur; Loop relies on this when a snippet holds just one
    // sort of loop.
    return TSNode{};
  }
  // The outermost loop of the snippet.
  TSNode Loop() const {
    TSNode f = Find("for_statement");
    TSNode w = Find("while_statement");
    if (ts_node_is_null(f)) return w;
    if (ts_node_is_null(w)) return f;
    // A loop that contains another starts at a lower byte than it, so the smaller offset is the
    // outer one. In a while with a for inside, the while wins.
    return ts_node_start_byte(f) < ts_node_start_byte(w) ? f : w;
  }
  std::string_view src() const { return src_; }

 private:
  std::string src_;
  TSParser* parser_ = nullptr;
  TSTree* tree_ = nullptr;
};

// The walkers compare kinds and fields as plain strings. A name unknown to the grammar would
// compile and simply never match, turning a rule off in silence, so the names are checked here as
// node kinds, field names and operator.
TEST(PyPollKinds, NamesExistInTheGrammar) {
  kindcheck::ExpectPyKinds({"for_statement", "while_statement", "call", "attribute", "identifier", "assignment",
                            "named_expression", "augmented_assignment", "integer", "true", "lambda",
                            "class_definition", "function_definition", "decorated_definition", "if_statement",
                            "break_statement", "raise_statement", "return_statement", "with_statement",
                            "with_item", "block", "keyword_argument", "await", "parenthesized_expression"},
                           {"body", "left", "right", "condition", "consequence", "arguments", "function", "object",
                            "attribute", "value", "name", "operator"},
                           {"+="});
}

// The set drops duplicates, so a repeated entry would not raise the count. The get method is not
// among the nine, since pyTakesElement decides it by its arguments.
TEST(PyPollTables, TakeMethods) { EXPECT_EQ(pyTakeMethods().size(), 9u); }

struct RoundCase {
  const char* name;
  const char* src;
  bool round;
};

// Precedence shows in rows that fit two rules. The pop from a list also sleeps, yet stack is not
// bound in the loop, so it is a consumer and no round. Taking from a fetched result binds rows
// first, so its pop consumes nothing and the sleep decides.
TEST(PyRoundLoop, Cases) {
  // Several rows are best read against each other, as they pin down one rule: range(3) with and
  // without a sleep, offset += page_size against offset += 1, queue.get() against d.get(k). In the
  // last pair the argument k makes the call a lookup, so v is bound and the break under if v
  // decides.
  const std::vector<RoundCase> cases = {
      // retry for-loops
      {"range with a sleep", "for attempt in range(3):\n    try:\n        return call()\n    except Exception:\n"
       "        time.sleep(2)\n", true},
      {"range without a sleep", "for attempt in range(3):\n    call()\n", false},
      {"itertools count with a sleep", "for n in itertools.count():\n    poke()\n    sleep(1)\n", true},
      {"range over len walks the input", "for i in range(len(jobs)):\n    run(jobs[i])\n    time.sleep(1)\n",
       false},
      {"a tuple target is no loop variable", "for i, job in enumerate(jobs):\n    run(job)\n    time.sleep(i)\n",
       false},
      {"sleeps over delays", "for delay in delays:\n    time.sleep(delay)\n", true},
      {"backoff on the attempt", "for attempt in jobs:\n    await asyncio.sleep(2 ** attempt)\n", true},
      {"a sleep not on the variable over input", "for job in jobs:\n    run(job)\n    time.sleep(1)\n", false},
      {"Retrying enters the attempt", "for attempt in Retrying(stop=stop_after_attempt(3)):\n"
       "    with attempt:\n        call()\n", true},
      {"with of another name", "for attempt in Retrying():\n    with lock:\n        call()\n", false},
      {"sleep in a nested loop", "for attempt in range(3):\n    for j in js:\n        time.sleep(1)\n", false},
      {"sleep in a lambda", "for attempt in range(3):\n    f = lambda: time.sleep(1)\n", false},
      {"sleep in a nested function", "for attempt in range(3):\n    def w():\n        time.sleep(1)\n", false},
      // polling while-loops
      {"poll until done", "while True:\n    job = client.get_job(jid)\n    if job.done:\n        break\n", true},
      {"exit in an if under an else", "while 1:\n    st = status()\n    if x:\n        pass\n    else:\n"
       "        if st == 'ok':\n            return st\n", true},
      {"an elif clause is no if statement of its own", "while 1:\n    st = status()\n    if x:\n        pass\n"
       "    elif st == 'ok':\n        return st\n", false},
      {"no exit on the bound value", "while True:\n    x = compute()\n    if other:\n        break\n", false},
      {"no exit at all", "while True:\n    x = compute()\n", false},
      {"exit inside a nested loop does not count",
       "while True:\n    job = get_job()\n    for t in ts:\n        if job.done:\n            break\n", false},
      {"while 0 is no poll", "while 0:\n    job = get_job()\n    if job:\n        break\n", false},
      {"sleep inside nested while only", "while x:\n    while y:\n        time.sleep(1)\n", false},
      // consumers
      {"queue get", "while True:\n    item = queue.get()\n    handle(item)\n", false},
      {"queue get with a timeout and a sleep", "while True:\n    msg = q.get(timeout=1)\n    handle(msg)\n"
       "    time.sleep(1)\n", false},
      {"readline walrus", "while (line := f.readline()):\n    handle(line)\n", false},
      {"pop from a list", "while stack:\n    n = stack.pop()\n    time.sleep(0)\n", false},
      {"dict get with a key is no take", "while True:\n    v = d.get(k)\n    if v:\n        break\n", true},
      {"taking from a fetched result", "while True:\n    rows = api.fetch()\n    r = rows.pop()\n"
       "    time.sleep(1)\n", true},
      // paging
      {"cursor paging", "while more:\n    resp = api.list(cursor=cursor)\n    cursor = resp.cursor\n"
       "    more = resp.has_more\n", true},
      {"condition on a plain bound name", "while resp:\n    resp = api.list()\n", false},
      {"offset by page size", "while offset < total:\n    rows = fetch(offset)\n    offset += page_size\n", true},
      {"offset by one", "while offset < total:\n    rows = fetch(offset)\n    offset += 1\n", false},
      {"step of a name the condition lacks", "while i < n:\n    total += size\n", false},
      {"walrus next page", "while (page := client.next_page()):\n    handle(page)\n", true},
      {"awaited walrus page", "while (page := await (client.next_page())):\n    handle(page)\n", true},
      {"own sleep", "while not done:\n    done = poll()\n    time.sleep(5)\n", true},
      {"plain counter loop", "while i < n:\n    i += 1\n", false},
  };
  for (const RoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    PollTree t(c.src);
    TSNode loop = t.Loop();
    ASSERT_FALSE(ts_node_is_null(loop));
    EXPECT_EQ(pyRoundLoop(loop, t.src()), c.round);
  }
}

TEST(PyRoundLoop, OtherNodesAreNot) {
  PollTree t("x = [time.sleep(1) for a in range(3)]\n");
  // A comprehension iterates but is neither a for nor a while statement, so it falls through to
  // the final false, sleep or not.
  EXPECT_FALSE(pyRoundLoop(t.Find("list_comprehension"), t.src()));
  EXPECT_FALSE(pyRoundLoop(TSNode{}, t.src()));
}

// The second pass over the body lets an assignment see a name bound only
// further down; the condition's walrus marks the condition.
TEST(PyRoundFetches, BoundAndDerivedNames) {
  // In the first pass over the body p is already bound by the condition, token = resp.next sees no
  // bound name, and resp is bound by its call. In the second, token now mentions resp, and resp
  // mentions token, so both become derived. The line n = 3 is neither a call nor a mention and
  // stays out of both sets.
  PollTree t("while (p := first()):\n    token = resp.next\n    resp = api.list(token)\n    n = 3\n");
  TSNode loop = t.Loop();
  pyRoundFindings f = pyRoundFetches(pyField(loop, "condition"), pyField(loop, "body"), t.src());
  EXPECT_THAT(f.bound, ElementsAre("p", "resp", "token"));
  EXPECT_THAT(f.derived, ElementsAre("resp", "token"));
  EXPECT_TRUE(f.conditionBindsCall);
  EXPECT_FALSE(f.consumes);
}

TEST(PyPollPredicates, TakesElement) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"q.get()", true},      {"q.get(timeout=1)", true}, {"get()", true},
      {"d.get(key)", false},  {"requests.get(url, timeout=2)", false},
      {"next(it)", true},     {"it.__next__()", true},    {"dq.popleft()", true},
      {"cur.fetchall()", false},
  };
  for (const auto& [code, want] : cases) {
    SCOPED_TRACE(code);
    PollTree t(std::string(code) + "\n");
    EXPECT_EQ(pyTakesElement(t.Find("call"), t.src()), want);
  }
}

TEST(PyPollPredicates, CalleeName) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"time.sleep(1)", "sleep"}, {"sleep(1)", "sleep"}, {"a.b.c()", "c"}, {"f()()", ""}, {"xs[0]()", ""}};
  for (const auto& [code, want] : cases) {
    SCOPED_TRACE(code);
    PollTree t(std::string(code) + "\n");
    EXPECT_EQ(pyCalleeName(t.Find("call"), t.src()), want);
  }
}

TEST(PyPollPredicates, MentionsAnyReadsValuesOnly) {
  const StringSet names{"x"};
  // Here x counts where its value is read. In obj.x and f(x=1) it is merely the name of an
  // attribute or parameter, and the lambda body is skipped because it runs when called.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"f(x)", true},      {"obj.x", false},     {"x.obj", true},          {"f(x=1)", false},
      {"f(y=x)", true},    {"lambda: x", false}, {"[x for _ in y]", true}, {"y", false},
  };
  for (const auto& [code, want] : cases) {
    SCOPED_TRACE(code);
    PollTree t(std::string(code) + "\n");
    TSNode stmt = ts_node_named_child(t.Find("expression_statement"), 0);
    EXPECT_EQ(pyMentionsAny(stmt, t.src(), names), want);
  }
  PollTree t("f(x)\n");
  // An empty set answers before the walk starts, and a null node is dropped by it; both must give
  // false.
  EXPECT_FALSE(pyMentionsAny(t.Find("call"), t.src(), StringSet{}));
  EXPECT_FALSE(pyMentionsAny(TSNode{}, t.src(), names));
}

TEST(PyPollPredicates, CallsNamedFindsNestedCalls) {
  // The walk includes the node it starts from, hence range matches too. The name jobs occurs as an
  // argument but is not called.
  PollTree t("range(1, len(jobs) - 1)\n");
  TSNode call = t.Find("call");
  EXPECT_TRUE(pyCallsNamed(call, t.src(), "len"));
  EXPECT_TRUE(pyCallsNamed(call, t.src(), "range"));
  EXPECT_FALSE(pyCallsNamed(call, t.src(), "jobs"));
  EXPECT_FALSE(pyCallsNamed(TSNode{}, t.src(), "len"));
}

TEST(PyPollPredicates, OwnSleepsInWalkOrder) {
  // The call to b does not match but is walked through, so the sleep in its arguments is found
  // after the one around it. The call sleep(d) belongs to f and is left out.
  PollTree t("while x:\n    sleep(a)\n    time.sleep(b(asyncio.sleep(c)))\n    def f():\n        sleep(d)\n");
  TSNode loop = t.Loop();
  std::vector<std::string> got;
  for (TSNode s : pyOwnSleeps(pyField(loop, "body"), t.src())) got.emplace_back(pyText(s, t.src()));
  EXPECT_THAT(got, ElementsAre("sleep(a)", "time.sleep(b(asyncio.sleep(c)))", "asyncio.sleep(c)"));
  EXPECT_THAT(pyOwnSleeps(TSNode{}, t.src()), IsEmpty());
}

// A loop nested far deeper than any C stack allows walks without a crash.
TEST(PyPollPredicates, DeepExpressionsNeedNoRecursion) {
  std::string expr = "x";
  for (int i = 0; i < 20000; ++i) expr = "f(" + expr;
  expr.append(20000, ')');
  // The name v is bound by the outermost f call and tested by the if, which makes the endless loop
  // a poll.
  PollTree t("while True:\n    v = " + expr + "\n    if v:\n        break\n");
  TSNode loop = t.Loop();
  EXPECT_TRUE(pyRoundLoop(loop, t.src()));
  // The x sits below all 20000 calls, so a true answer proves the walk got to the bottom; the
  // search for f below ends at the outermost call.
  EXPECT_TRUE(pyMentionsAny(pyField(loop, "body"), t.src(), StringSet{"x"}));
  EXPECT_TRUE(pyCallsNamed(pyField(loop, "body"), t.src(), "f"));
}

// Through the whole extractor: calls in a polling loop are in-loop calls
// but none scales with the input; the same loop without its sleep and exit
// test counts as a scaling loop.
TEST(PyPollExtract, PollingLoopDoesNotScale) {
  namespace fs = std::filesystem;
  const base::TempTree tree("py-poll");
  const fs::path root = tree.path();
  fs::create_directories(root / "app");
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before Extract reads it.
  std::ofstream(root / "app" / "m.py") << "import time\n"
                                          "def fetch(jid):\n    pass\n"
                                          "def poll(jid):\n"
                                          "    while True:\n"
                                          "        job = fetch(jid)\n"
                                          "        time.sleep(5)\n"
                                          "def spin(jid):\n"
                                          "    while True:\n"
                                          "        job = fetch(jid)\n";
  PythonExtractor x;
  auto got = x.Extract(base::Context::background(), root.string(), {"app/m.py"});
  ASSERT_TRUE(got.ok());
  auto list = [](const facts::Fact& f, std::string_view key) {
    std::vector<std::string> out;
    const base::Value* v = f.Prop(key);
    if (v && v->as_string_list()) {
      for (const auto& s : *v->as_string_list()) out.emplace_back(std::string_view(s));
    }
    return out;
  };
  // These point into the facts held by got, which must stay alive and unchanged while they are
  // used.
  const facts::Fact* poll = nullptr;
  const facts::Fact* spin = nullptr;
  for (const facts::Fact& f : *got) {
    if (f.kind == "symbol" && f.name == "app/m.poll") poll = &f;
    if (f.kind == "symbol" && f.name == "app/m.spin") spin = &f;
  }
  ASSERT_NE(poll, nullptr);
  ASSERT_NE(spin, nullptr);
  EXPECT_THAT(list(*poll, "calls_in_loop"), ::testing::Contains("app/m.fetch"));
  // The list helper gives an empty vector for an absent property too, so that would pass as well;
  // the same key being filled for spin shows that the extractor does report it.
  EXPECT_THAT(list(*poll, "calls_in_scaling_loop"), IsEmpty());
  EXPECT_THAT(list(*spin, "calls_in_scaling_loop"), ElementsAre("app/m.fetch"));
}

}  // namespace
}  // namespace tarvo::pythonextractor
