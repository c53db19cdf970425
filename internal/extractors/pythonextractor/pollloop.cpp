// Loops that repeat because of time or another system's state: polling,
// paging and retry loops. They look only at the loop itself, and walk the
// tree with explicit stacks so that deep input cannot exhaust the C stack.
#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/pythonextractor/loops.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::pythonextractor {

namespace {

// Scopes whose statements are not the loop's own: a nested loop repeats on
// its own account, and a lambda, class or function runs when called.
bool pollNotOwnScope(std::string_view kind) {
  return kind == "lambda" || kind == "for_statement" || kind == "while_statement" || kind == "class_definition" ||
         kind == "function_definition";
}

// Pushes the named children so that they pop left to right.
void pollPushChildren(std::vector<TSNode>& stack, TSNode node) {
  tsutil::PushNamedChildren(stack, node);
}

// Fills the findings it was given by reference. The sets carry over from one Visit to the next, so
// the order of the calls matters: what an earlier walk bound decides how a later one judges an
// assignment.
class pollFetchVisitor {
 public:
  pollFetchVisitor(std::string_view src, pyRoundFindings& out) : src_(src), out_(out) {}

  // Pre-order, left to right: a name bound early in the body is already
  // bound when a later assignment mentions it.
  void Visit(TSNode root, bool condition) {
    std::vector<TSNode> stack{root};
    while (!stack.empty()) {
      TSNode n = stack.back();
      stack.pop_back();
      if (ts_node_is_null(n)) continue;
      const std::string_view kind = pyKind(n);
      if (pollNotOwnScope(kind)) continue;
      if (kind == "assignment") {
        Record(pyField(n, "left"), pyField(n, "right"), condition);
      } else if (kind == "named_expression") {
        Record(pyField(n, "name"), pyField(n, "value"), condition);
      }
      pollPushChildren(stack, n);
    }
  }

 private:
  // Judges one binding. Just plain names count, so a tuple or attribute target is ignored. A name
  // becomes bound when its value is a call or mentions a bound name, and derived in the second
  // case alone, so a derived name is bound too.
  void Record(TSNode target, TSNode value, bool condition) {
    if (ts_node_is_null(target) || ts_node_is_null(value) || pyKind(target) != "identifier") return;
    value = pyUnwrapValue(value);
    if (ts_node_is_null(value)) return;
    const std::string name(pyText(target, src_));
    const bool call = pyKind(value) == "call";
    // Taking from something the loop did not fetch itself, as in item = queue.get(), marks a
    // consumer, and the name is left unbound. After rows = api.fetch(), rows is bound, so r =
    // rows.pop() goes on to the rules below.
    if (call && pyTakesElement(value, src_) && !out_.bound.count(pyRootName(value, src_))) {
      out_.consumes = true;
      return;
    }
    bool mentions = false;
    // A name's own earlier value is no other source. For resp = api.list(resp) the first pass
    // binds resp; the second would find resp in its own arguments and call it derived, were it not
    // erased from the copy.
    if (out_.bound.count(name)) {
      StringSet others = out_.bound;
      others.erase(name);
      mentions = pyMentionsAny(value, src_, others);
    } else {
      mentions = pyMentionsAny(value, src_, out_.bound);
    }
    if (mentions) out_.derived.insert(name);
    if (call || mentions) out_.bound.insert(name);
    if (call && condition) out_.conditionBindsCall = true;
  }

  std::string_view src_;
  pyRoundFindings& out_;
};

}  // namespace

const StringSet& pyTakeMethods() {
  static const StringSet methods{"pop",  "popleft",  "popitem", "fetchone",  "readline",
                                 "next", "__next__", "anext",   "get_nowait"};
  return methods;
}

bool pyRoundLoop(TSNode loop, std::string_view src) {
  TSNode body = pyField(loop, "body");
  if (ts_node_is_null(body)) return false;
  const std::string_view kind = pyKind(loop);
  if (kind == "for_statement") return pyForIsRetry(loop, body, src);
  if (kind == "while_statement") return pyWhileIsRound(pyField(loop, "condition"), body, src);
  return false;
}

// A for loop is a retry if its body enters the loop variable as a context manager, or if it sleeps
// and either the sleep depends on the variable or the iterable is a bare count. So range(3) with
// time.sleep(2) is a retry, while for job in jobs with the same sleep is not.
bool pyForIsRetry(TSNode loop, TSNode body, std::string_view src) {
  TSNode left = pyField(loop, "left");
  TSNode right = pyField(loop, "right");
  if (ts_node_is_null(left) || ts_node_is_null(right) || pyKind(left) != "identifier") return false;
  const std::string_view var = pyText(left, src);
  // for attempt in Retrying(...): with attempt: ... retries without a sleep of its own.
  if (pyEntersName(body, src, var)) return true;
  const std::vector<TSNode> sleeps = pyOwnSleeps(body, src);
  if (sleeps.empty()) return false;
  const StringSet vars{std::string(var)};
  for (TSNode sleep : sleeps) {
    if (pyMentionsAny(pyField(sleep, "arguments"), src, vars)) return true;
  }
  if (pyKind(right) == "call") {
    const std::string callee = pyCalleeName(right, src);
    // range(len(jobs)) walks the input, whatever the loop sleeps.
    if (callee == "count" || callee == "range") return !pyCallsNamed(pyField(right, "arguments"), src, "len");
  }
  return false;
}

// The order of the tests matters: consuming overrules a sleep, so a loop over q.get(timeout=1)
// that also sleeps is no round.
bool pyWhileIsRound(TSNode condition, TSNode body, std::string_view src) {
  const pyRoundFindings found = pyRoundFetches(condition, body, src);
  // A consumer or drain loop runs once per element, however it waits.
  if (found.consumes) return false;
  if (!pyOwnSleeps(body, src).empty() || found.conditionBindsCall) return true;
  // A condition needs a derived name, not just a bound one: while resp with resp = api.list() is
  // rejected, but more = resp.has_more makes while more a paging loop.
  if (!ts_node_is_null(condition) && pyMentionsAny(condition, src, found.derived)) return true;
  if (pyStepsCounter(condition, body, src)) return true;
  // An endless loop has nothing in its condition to judge, so its exits are judged instead. Here a
  // name bound by a call is enough, as in job = get_job() followed by if job.done: break.
  if (pyIsTrue(condition, src)) return pyLeavesOn(body, src, found.bound);
  return false;
}

pyRoundFindings pyRoundFetches(TSNode condition, TSNode body, std::string_view src) {
  pyRoundFindings out;
  pollFetchVisitor visitor(src, out);
  // Walked first, so that names bound by a walrus in the condition are known when the body is
  // judged; a null condition is skipped by the walk.
  visitor.Visit(condition, true);
  // The second pass sees names bound only further down the body.
  visitor.Visit(body, false);
  visitor.Visit(body, false);
  return out;
}

bool pyTakesElement(TSNode call, std::string_view src) {
  const std::string callee = pyCalleeName(call, src);
  if (pyTakeMethods().count(callee)) return true;
  if (callee != "get") return false;
  // queue.get() and queue.get(timeout=1) take an element; d.get(key) and
  // requests.get(url) do not.
  TSNode args = pyField(call, "arguments");
  if (ts_node_is_null(args)) return true;
  for (TSNode arg : tsutil::NamedChildren(args)) {
    const std::string_view kind = pyKind(arg);
    // One positional argument makes it a lookup; comments are named nodes in the tree and must not
    // be mistaken for one.
    if (kind != "keyword_argument" && kind != "comment") return false;
  }
  return true;
}

// Finds a name in the condition that the body advances by something other than a literal 1. With
// while offset < total, offset += page_size moves by pages and matches; offset += 1 moves by
// elements and does not.
bool pyStepsCounter(TSNode condition, TSNode body, std::string_view src) {
  if (ts_node_is_null(condition)) return false;
  std::vector<TSNode> stack{body};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    if (ts_node_is_null(n)) continue;
    const std::string_view kind = pyKind(n);
    if (pollNotOwnScope(kind)) continue;
    if (kind == "augmented_assignment") {
      TSNode left = pyField(n, "left");
      TSNode right = pyField(n, "right");
      if (pyKind(left) == "identifier" && pyText(pyField(n, "operator"), src) == "+=" && !ts_node_is_null(right) &&
          !(pyKind(right) == "integer" && pyText(right, src) == "1") &&
          pyMentionsAny(condition, src, StringSet{std::string(pyText(left, src))})) {
        return true;
      }
      continue;
    }
    pollPushChildren(stack, n);
  }
  return false;
}

bool pyIsTrue(TSNode condition, std::string_view src) {
  const std::string_view kind = pyKind(condition);
  if (kind == "true") return true;
  return kind == "integer" && pyText(condition, src) != "0";
}

// Searches for an if statement that tests one of the names and leaves in its own block. An if
// nested under an else is reached by the walk; an elif clause is a node of another kind and is not
// tested.
bool pyLeavesOn(TSNode body, std::string_view src, const StringSet& names) {
  std::vector<TSNode> stack;
  if (!ts_node_is_null(body)) pollPushChildren(stack, body);
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    const std::string_view kind = pyKind(n);
    if (kind == "if_statement" && pyMentionsAny(pyField(n, "condition"), src, names) &&
        pyBlockLeaves(pyField(n, "consequence"))) {
      return true;
    }
    if (kind == "for_statement" || kind == "while_statement" || kind == "class_definition" ||
        kind == "function_definition" || kind == "decorated_definition") {
      continue;
    }
    pollPushChildren(stack, n);
  }
  return false;
}

// Just the block's direct statements count. A break under a further if is found when pyLeavesOn
// reaches that if and checks its own condition.
bool pyBlockLeaves(TSNode block) {
  if (ts_node_is_null(block)) return false;
  for (TSNode stmt : tsutil::NamedChildren(block)) {
    const std::string_view kind = pyKind(stmt);
    if (kind == "break_statement" || kind == "raise_statement" || kind == "return_statement") return true;
  }
  return false;
}

std::vector<TSNode> pyOwnSleeps(TSNode body, std::string_view src) {
  std::vector<TSNode> out;
  std::vector<TSNode> stack{body};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    if (ts_node_is_null(n)) continue;
    const std::string_view kind = pyKind(n);
    if (pollNotOwnScope(kind)) continue;
    // The receiver is ignored, so time.sleep and asyncio.sleep match alike. The walk still enters
    // a matched call, since its arguments may hold another sleep.
    if (kind == "call" && pyCalleeName(n, src) == "sleep") out.push_back(n);
    pollPushChildren(stack, n);
  }
  return out;
}

bool pyEntersName(TSNode body, std::string_view src, std::string_view name) {
  if (ts_node_is_null(body)) return false;
  std::vector<TSNode> stack;
  for (TSNode stmt : tsutil::NamedChildren(body)) {
    // Only a with directly in the loop body counts, not one inside a try or if.
    if (pyKind(stmt) != "with_statement") continue;
    stack.assign(1, stmt);
    while (!stack.empty()) {
      TSNode n = stack.back();
      stack.pop_back();
      const std::string_view kind = pyKind(n);
      // The with's own block runs inside the attempt; only its items say what it enters.
      if (kind == "block") continue;
      if (kind == "with_item") {
        TSNode value = pyField(n, "value");
        if (pyKind(value) == "identifier" && pyText(value, src) == name) return true;
      }
      pollPushChildren(stack, n);
    }
  }
  return false;
}

// Gives the last part of the called name, c for a.b.c(), and an empty string when the callee is
// itself a call or a subscript, as in f()().
std::string pyCalleeName(TSNode call, std::string_view src) {
  TSNode fn = pyField(call, "function");
  const std::string_view kind = pyKind(fn);
  if (kind == "attribute") return std::string(pyText(pyField(fn, "attribute"), src));
  if (kind == "identifier") return std::string(pyText(fn, src));
  return {};
}

bool pyMentionsAny(TSNode node, std::string_view src, const StringSet& names) {
  if (names.empty()) return false;
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    if (ts_node_is_null(n)) continue;
    const std::string_view kind = pyKind(n);
    if (kind == "lambda" || kind == "function_definition") continue;
    if (kind == "attribute") {
      // obj.name mentions obj; the attribute name is no variable.
      stack.push_back(pyField(n, "object"));
    } else if (kind == "identifier") {
      if (names.count(pyText(n, src))) return true;
    } else if (kind == "keyword_argument") {
      stack.push_back(pyField(n, "value"));
    } else {
      pollPushChildren(stack, n);
    }
  }
  return false;
}

// Stops at no scope, unlike pyOwnSleeps, and the node itself counts if it is a matching call.
bool pyCallsNamed(TSNode node, std::string_view src, std::string_view name) {
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    if (ts_node_is_null(n)) continue;
    if (pyKind(n) == "call" && pyCalleeName(n, src) == name) return true;
    pollPushChildren(stack, n);
  }
  return false;
}

}  // namespace tarvo::pythonextractor
