// The call walk of Ruby scopes and methods: calls, names and instantiates
// relations and dynamic-dispatch prefixes, with the body metrics fed on the
// same pass.
//
// The walk keeps an explicit stack of steps instead of recursing, so a long
// expression or thousands of nested blocks cost heap, not call stack. Loop
// entries and exits are steps of their own, which keeps the loop state in
// the order the tree gives it.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <span>
#include <vector>

#include "internal/extractors/rubyextractor/calls.h"
#include "internal/extractors/rubyextractor/walker.h"
#include "internal/extractors/tsutil/arguments.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::rubyextractor {

namespace {
using CK = rubyCallKind;
}  // namespace

// Translates the grammar's symbol ids into the walk's own kinds once, so that visiting a node
// costs an array lookup instead of string comparisons. The nested search over the entries runs
// only here.
rubyCallKinds::rubyCallKinds() {
  const TSLanguage* language = rubyLanguage();
  const tsutil::KindTable& kinds = rubyKinds();
  struct Entry {
    std::string_view name;
    CK kind;
  };
  // A node kind missing from this table stays kOther, and the walk then just goes through its
  // children. That is how `if` or `begin` bodies are reached.
  static constexpr Entry kEntries[] = {
      {"call", CK::kCall},
      {"for", CK::kStatementLoop},
      {"while", CK::kStatementLoop},
      {"until", CK::kStatementLoop},
      {"while_modifier", CK::kStatementLoop},
      {"until_modifier", CK::kStatementLoop},
      {"super", CK::kSuper},
      {"array", CK::kArray},
      {"symbol_array", CK::kSymbolArray},
      {"argument_list", CK::kArgumentList},
      {"block_argument", CK::kBlockArgument},
      {"string", CK::kString},
      {"delimited_symbol", CK::kDelimitedSymbol},
      {"identifier", CK::kIdentifier},
      {"constant", CK::kConstant},
      {"scope_resolution", CK::kScopeResolution},
      {"instance_variable", CK::kInstanceVariable},
      {"class_variable", CK::kClassVariable},
      {"global_variable", CK::kGlobalVariable},
      {"assignment", CK::kAssignment},
      {"operator_assignment", CK::kOperatorAssignment},
      {"class", CK::kDeclaration},
      {"module", CK::kDeclaration},
      {"method", CK::kDeclaration},
      {"singleton_method", CK::kDeclaration},
      {"singleton_class", CK::kDeclaration},
      {"self", CK::kSelf},
      {"simple_symbol", CK::kSimpleSymbol},
      {"bare_symbol", CK::kBareSymbol},
      {"pair", CK::kPair},
      {"string_content", CK::kStringContent},
      {"interpolation", CK::kInterpolation},
      {"hash_key_symbol", CK::kHashKeySymbol},
      {"element_reference", CK::kElementReference},
      {"parenthesized_statements", CK::kParenthesized},
      {"hash", CK::kHash},
      {"integer", CK::kInteger},
      {"string_array", CK::kStringArray},
  };
  // Decisions are kept apart from the kinds because a node can need both: an `if` counts as a
  // decision and is still walked like any other node. Loops are absent here and go through the
  // loop metrics instead.
  static constexpr std::string_view kDecisions[] = {
      "if", "when", "elsif", "rescue", "unless", "conditional", "if_modifier", "unless_modifier"};
  // Both vectors are indexed by symbol id, so they need one slot for each name, including the ids
  // skipped below.
  code.assign(kinds.names.size(), CK::kOther);
  decision.assign(kinds.names.size(), false);
  for (size_t id = 0; id < kinds.names.size(); ++id) {
    // Keywords share names with node kinds ("class", "if", "self"); only
    // named symbols are nodes the walk looks at.
    if (ts_language_symbol_type(language, static_cast<TSSymbol>(id)) != TSSymbolTypeRegular) continue;
    const std::string_view name = kinds.names[id];
    for (const Entry& e : kEntries) {
      if (e.name == name) code[id] = e.kind;
    }
    decision[id] = std::find(std::begin(kDecisions), std::end(kDecisions), name) != std::end(kDecisions);
  }
  // Field ids are resolved once here, so the walk asks for a child by number and not by name.
  auto field = [&](const char* name) {
    return ts_language_field_id_for_name(language, name, static_cast<uint32_t>(std::strlen(name)));
  };
  fReceiver = field("receiver");
  fMethod = field("method");
  fArguments = field("arguments");
  fBlock = field("block");
  fLeft = field("left");
  fRight = field("right");
  fValue = field("value");
  fParameters = field("parameters");
  fPattern = field("pattern");
  fObject = field("object");
}

// The table is built on the first call and shared afterwards; initialization of a function-local
// static is thread-safe.
const rubyCallKinds& rubyCallKinds::Get() {
  static const rubyCallKinds kinds;
  return kinds;
}

// True for names such as MAX_SIZE or V2. At least one capital is required, so an empty text, "_"
// and "42" give false, and a single lower-case letter as in "Max" rules the name out.
bool callsConstantStyle(std::string_view text) {
  bool capital = false;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') {
      capital = true;
    } else if (!((c >= '0' && c <= '9') || c == '_')) {
      return false;
    }
  }
  return capital;
}

namespace {

// Methods whose first argument names another method. Meeting one of them also makes the
// interpolated strings of the scope count as name pieces, see keepScopeDispatch.
const rubyWordSet& callsDispatchMethods() {
  static const rubyWordSet set{"send", "public_send", "__send__", "try", "try!", "respond_to?", "method",
                               "public_method"};
  return set;
}

// Methods nearly any object answers to, so `x.name` says little about what is called. The set is
// consulted only when callTarget found no target: `User.first` is still recorded as "User.first".
const rubyWordSet& callsNeutralMethods() {
  static const rubyWordSet set{
      "id",      "name",   "to_s",   "to_str",      "to_i",     "to_a",   "to_h",     "to_sym",
      "to_param", "inspect", "hash",  "class",       "object_id", "freeze", "frozen?",  "dup",
      "clone",   "present?", "blank?", "nil?",       "empty?",   "any?",   "size",     "length",
      "first",   "last",   "keys",   "values",      "key?",     "include?", "is_a?",  "kind_of?",
      "instance_of?", "respond_to?", "tap", "then", "itself",   "send",   "public_send"};
  return set;
}

// Wider than the reserved words: it also holds common Kernel methods and visibility modifiers. A
// bare `puts` or `private` therefore adds no calls relation.
const rubyWordSet& callsKeywords() {
  static const rubyWordSet set{
      "self",  "nil",   "true",    "false",  "super",   "yield",   "return",           "next",
      "break", "redo",  "retry",   "raise",  "throw",   "loop",    "proc",             "lambda",
      "puts",  "print", "p",       "require", "require_relative", "load", "freeze", "block_given?",
      "__method__", "private", "protected", "public", "module_function"};
  return set;
}

// A bare mention or a `new` of these classes adds no relation, but a method called on one still
// does: `File.read(path)` gives "File.read". The match is on the whole name, so Billing::File is
// not covered.
const rubyWordSet& callsCoreClasses() {
  static const rubyWordSet set{
      "Object",     "BasicObject",  "Module",       "Class",       "Method",        "UnboundMethod",
      "Proc",       "Binding",      "Data",         "Array",       "Hash",          "String",
      "Symbol",     "Set",          "Integer",      "Float",       "Numeric",       "Rational",
      "Complex",    "Range",        "Regexp",       "MatchData",   "Struct",        "Enumerator",
      "TrueClass",  "FalseClass",   "NilClass",     "Time",        "Date",          "DateTime",
      "Comparable", "Enumerable",   "Kernel",       "Math",        "IO",            "File",
      "Dir",        "FileUtils",    "Pathname",     "StringIO",    "Tempfile",      "Thread",
      "Mutex",      "ConditionVariable", "Queue",   "SizedQueue",  "Fiber",         "ThreadGroup",
      "Exception",  "StandardError", "RuntimeError", "ArgumentError", "TypeError",  "NameError",
      "NoMethodError", "IndexError", "KeyError",    "RangeError",  "IOError",       "NotImplementedError",
      "StopIteration", "ZeroDivisionError", "FrozenError", "Marshal", "ObjectSpace", "GC",
      "Process",    "Signal",       "Encoding",     "Random",      "SecureRandom",  "Mutex_m",
      "Rails",      "I18n",         "Logger",       "GlobalID",    "Mime"};
  return set;
}

// Compares by byte range. A null node equals nothing, not even another null, and PushChildren
// relies on this: its absent skip and loopBlock arguments then match no child.
bool callsSameNode(TSNode a, TSNode b) {
  return !ts_node_is_null(a) && !ts_node_is_null(b) && ts_node_start_byte(a) == ts_node_start_byte(b) &&
         ts_node_end_byte(a) == ts_node_end_byte(b);
}

std::string callsJoin(std::string_view a, std::string_view b) {
  std::string out;
  out.reserve(a.size() + 1 + b.size());
  out.append(a).push_back('.');
  out.append(b);
  return out;
}

// The method text of the parent when the parent calls a method on the `new`
// call itself (Importer.new(path).run gives "run").
std::string callsOneShot(TSNode parent, TSNode newCall, std::string_view src) {
  const rubyCallKinds& k = rubyCallKinds::Get();
  if (!k.Is(parent, CK::kCall)) return {};
  // The new call must be the receiver; only then is the parent's method called on the fresh
  // object.
  if (!callsSameNode(k.Field(parent, k.fReceiver), newCall)) return {};
  return std::string(nodeText(k.Field(parent, k.fMethod), src));
}

// One step of the walk.
enum class callsOp : uint8_t { kVisit, kEnterIteratorLoop, kLeaveLoop };

// What node means depends on the operation: the node to visit, or for kEnterIteratorLoop the call
// that owns the block. Run ignores it for kLeaveLoop.
struct callsStep {
  TSNode node;
  TSNode parent;  // the node whose visit pushed this one; may be absent
  callsOp op;
};

// The walk of one node and everything under it, for one scope's fact.
class callsWalk {
 public:
  // The walker and seen are held by reference and must outlive the walk. Passing the same seen to
  // several walks keeps a relation from being added twice across them. locals may be null.
  callsWalk(rubyWalker& w, int factIdx, StringSet& seen, const StringSet* locals)
      : w_(w), k_(rubyCallKinds::Get()), factIdx_(factIdx), seen_(seen), locals_(locals) {}
  callsWalk(const callsWalk&) = delete;
  callsWalk& operator=(const callsWalk&) = delete;

  // Pops steps until none is left. Since the stack is last in, first out, whatever a visit pushes
  // is finished before older steps continue. A root that is itself a class, module or method
  // declaration yields nothing, so callers pass a body or an expression.
  void Run(TSNode root) {
    if (ts_node_is_null(root)) return;
    // The root's parent is looked up only when the root is a `new` call
    // (finding a node's parent walks down from the tree's root).
    root_ = root;
    stack_.push_back({root, TSNode{}, callsOp::kVisit});
    while (!stack_.empty()) {
      // The step is copied because Visit pushes onto the same vector, which may reallocate it.
      const callsStep step = stack_.back();
      stack_.pop_back();
      switch (step.op) {
        case callsOp::kVisit:
          Visit(step.node, step.parent);
          break;
        case callsOp::kEnterIteratorLoop:
          metricsEnterIteratorLoop(w_, step.node);
          break;
        case callsOp::kLeaveLoop:
          metricsLeaveLoop(w_);
          break;
      }
    }
  }

 private:
  std::string_view Text(TSNode node) const { return nodeText(node, w_.src); }

  // Adds each target once. With an index outside the facts no relation is added, yet the walk goes
  // on and still feeds metrics and name pieces.
  void AddCalls(std::string_view target) {
    if (target.empty() || factIdx_ < 0 || static_cast<size_t>(factIdx_) >= w_.facts.size()) return;
    if (seen_.find(target) != seen_.end()) return;
    seen_.emplace(target);
    w_.facts[factIdx_].AddRelation("calls", target);
  }

  // The key gets a "names:" prefix because seen_ also holds the plain call targets. The same
  // method can thus have both a calls and a names relation.
  void AddNames(std::string_view target) {
    if (target.empty() || factIdx_ < 0 || static_cast<size_t>(factIdx_) >= w_.facts.size()) return;
    std::string key = "names:";
    key.append(target);
    if (!seen_.insert(std::move(key)).second) return;
    w_.facts[factIdx_].AddRelation("names", target);
  }

  // Without a set of locals no identifier counts as local, so each one may be taken for a call.
  bool IsLocal(std::string_view name) const { return locals_ && locals_->count(name) != 0; }

  // Pushes the children so that they pop in tree order; `skip` (the method
  // node of a call) is left out, and `loopBlock`, when given, is walked
  // between a loop entry and exit.
  void PushChildren(TSNode node, TSNode skip = TSNode{}, TSNode loopBlock = TSNode{}) {
    // The span points either at indexed children or into the children_ buffer. The buffer is
    // overwritten by a later call, which is fine because the steps hold copies of the nodes.
    std::span<const TSNode> kids;
    if (!tsutil::IndexedChildren(node, kids)) {
      children_ = tsutil::Children(node);
      kids = children_;
    }
    // Pushed from last to first, so that the first child is popped first.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      if (!ts_node_is_named(*it) || callsSameNode(*it, skip)) continue;
      if (callsSameNode(*it, loopBlock)) {
        // Pushed in reverse: the pops are enter, visit the block, leave. Everything the block's
        // visit pushes lies above the leave step, so the loop stays open until the whole block is
        // done.
        stack_.push_back({*it, node, callsOp::kLeaveLoop});
        stack_.push_back({*it, node, callsOp::kVisit});
        stack_.push_back({node, TSNode{}, callsOp::kEnterIteratorLoop});
        continue;
      }
      stack_.push_back({*it, node, callsOp::kVisit});
    }
  }

  void Visit(TSNode node, TSNode parent) {
    if (ts_node_is_null(node) || !ts_node_is_named(node)) return;
    // Counted before the switch, so it holds for nodes of any kind. methodMetrics is null when no
    // method is being measured, and each use has to check it.
    if (w_.methodMetrics && k_.IsDecision(node)) ++w_.methodMetrics->decisions;
    switch (k_.Of(node)) {
      case CK::kCall:
        VisitCall(node, parent);
        return;
      case CK::kStatementLoop:
        metricsEnterStatementLoop(w_, node);
        // The leave step goes below the children, so the loop closes after the last of them. The
        // condition of a `while` is inside the loop as well.
        stack_.push_back({node, parent, callsOp::kLeaveLoop});
        PushChildren(node);
        return;
      case CK::kSuper:
        // A bare super calls the method of the same name higher up, so the current method's name
        // is the target.
        if (w_.methodMetrics && !w_.methodName.empty()) AddCalls(w_.methodName);
        PushChildren(node);
        return;
      case CK::kArray:
        // Symbols in a list often name methods: `[:validate, :save]` gives names relations for
        // validate and save. The children are walked afterwards for calls among the elements.
        ForNamedChildren(node, [&](TSNode child) {
          if (k_.Is(child, CK::kSimpleSymbol)) AddNames(callsStripPrefix(Text(child), ":"));
        });
        PushChildren(node);
        return;
      case CK::kSymbolArray:
        // The elements of `%i[a b]` carry no colon, so there is nothing to strip.
        ForNamedChildren(node, [&](TSNode child) {
          if (k_.Is(child, CK::kBareSymbol)) AddNames(Text(child));
        });
        return;
      case CK::kArgumentList:
        // Looks only at direct arguments; nested ones are reached by the walk below. A string
        // counts when it reads like "ReportJob#perform", a symbol as it stands.
        ForNamedChildren(node, [&](TSNode child) {
          switch (k_.Of(child)) {
            case CK::kString:
              AddNames(methodNamedByString(Text(child)));
              break;
            case CK::kSimpleSymbol:
              AddNames(callsStripPrefix(Text(child), ":"));
              break;
            case CK::kPair: {
              TSNode value = k_.Field(child, k_.fValue);
              // Only the value of a pair is taken: `only: :index` names index, not only.
              if (k_.Is(value, CK::kSimpleSymbol)) AddNames(callsStripPrefix(Text(value), ":"));
              break;
            }
            default:
              break;
          }
        });
        PushChildren(node);
        return;
      case CK::kBlockArgument:
        // `map(&:title)` does call title on the elements, hence calls and not names. A plain
        // `&block` adds nothing.
        ForNamedChildren(node, [&](TSNode child) {
          if (k_.Is(child, CK::kSimpleSymbol)) AddCalls(callsStripPrefix(Text(child), ":"));
        });
        return;
      case CK::kString: {
        // An interpolated string may be ordinary text, so its ends are parked in the scope sets
        // until it is known whether the scope dispatches.
        dynamicAffixes a = dynamicSymbolAffixes(node, w_.src);
        if (!a.prefix.empty()) w_.scopePrefixes.insert(std::move(a.prefix));
        if (!a.suffix.empty()) w_.scopeSuffixes.insert(std::move(a.suffix));
        PushChildren(node);
        return;
      }
      case CK::kDelimitedSymbol: {
        // An interpolated symbol such as `:"export_#{f}"` is a name by itself, so its ends count
        // at once, without waiting for a dispatch call.
        dynamicAffixes a = dynamicSymbolAffixes(node, w_.src);
        if (!a.prefix.empty()) w_.dynamicPrefixes.insert(std::move(a.prefix));
        if (!a.suffix.empty()) w_.dynamicSuffixes.insert(std::move(a.suffix));
        PushChildren(node);
        return;
      }
      case CK::kIdentifier: {
        // Ruby writes a local variable and a call without arguments alike; the locals and the
        // keyword set are what tells them apart here.
        const std::string_view name = Text(node);
        if (!name.empty() && !IsLocal(name) && !callsKeywords().Has(name)) {
          AddCalls(name);
          w_.recordCallMetrics(name);
        }
        return;
      }
      case CK::kConstant:
      case CK::kScopeResolution: {
        // A qualified name is recorded whole and its parts are not visited: Admin::User gives one
        // relation. A leading "::" is dropped, so ::User and User count as the same target.
        const std::string_view name = callsStripPrefix(Text(node), "::");
        if (!name.empty() && !callsCoreClasses().Has(name)) AddCalls(name);
        return;
      }
      case CK::kInstanceVariable:
        if (w_.methodMetrics) w_.methodMetrics->recordFieldAccess(Text(node), false);
        return;
      case CK::kAssignment:
      case CK::kOperatorAssignment:
        VisitAssignment(node);
        return;
      case CK::kDeclaration:
        // Nested declarations are not entered, so their calls are not credited to this scope's
        // fact.
        return;
      default:
        PushChildren(node);
        return;
    }
  }

  template <class F>
  void ForNamedChildren(TSNode node, F&& f) {
    callsForEachNamedChild(node, f);
  }

  void VisitAssignment(TSNode node) {
    TSNode left = k_.Field(node, k_.fLeft);
    TSNode right = k_.Field(node, k_.fRight);
    const CK leftKind = k_.Of(left);
    const bool leftIsVar = !ts_node_is_null(left) && (leftKind == CK::kIdentifier || leftKind == CK::kInstanceVariable);
    // Only a plain local or instance variable reaches the assignment metrics; other left sides,
    // such as `a.b = 1`, are just walked as children.
    if (leftIsVar) metricsAssignment(w_, left, right);
    if (leftIsVar && leftKind == CK::kInstanceVariable) {
      if (w_.methodMetrics) {
        w_.methodMetrics->recordFieldAccess(Text(left), true);
        // An operator assignment such as `@count += 1` reads the old value too, so it counts as a
        // write and a read.
        if (k_.Is(node, CK::kOperatorAssignment)) w_.methodMetrics->recordFieldAccess(Text(left), false);
      }
      // Only the right side is visited; visiting the left would add a read of the variable to
      // every plain write.
      if (!ts_node_is_null(right)) stack_.push_back({right, node, callsOp::kVisit});
      return;
    }
    PushChildren(node);
  }

  // Takes what one call reveals in independent steps: preloads, a dispatched name, an
  // instantiation, the call target and a loop body. Several can apply to one call:
  // `Importer.new(path)` adds an instantiation and the target "Importer.new". Receiver, arguments
  // and block are walked afterwards through PushChildren.
  void VisitCall(TSNode call, TSNode parent) {
    TSNode method = k_.Field(call, k_.fMethod);
    TSNode receiver = k_.Field(call, k_.fReceiver);
    TSNode args = k_.Field(call, k_.fArguments);
    TSNode block = k_.Field(call, k_.fBlock);
    const std::string_view m = Text(method);
    const bool hasMethod = !ts_node_is_null(method);

    // Preloads and batch loading.
    if (w_.methodMetrics && hasMethod) {
      if (metricsIsPreload(m)) {
        for (const std::string& name : symbolNamesIn(args, w_.src)) w_.methodMetrics->recordPreload(name);
      }
      if (m == "for" && Text(receiver) == "BatchLoader") w_.methodMetrics->batchLoader = true;
    }

    // A method named by a dispatch call.
    if (hasMethod && callsDispatchMethods().Has(m)) {
      // Set even if the argument gives no fixed name. For `send("export_#{f}")` the name below is
      // empty, and the prefix "export_" later counts only because of this flag.
      w_.sawDispatch = true;
      const std::string named = dispatchSymbolArg(args, w_.src);
      if (!named.empty()) {
        AddCalls(named);
        w_.recordSelfAwareMetrics(named, receiver);
      }
    }

    // A class built with new.
    if (m == "new" && (k_.Is(receiver, CK::kConstant) || k_.Is(receiver, CK::kScopeResolution))) {
      if (ts_node_is_null(parent) && ts_node_eq(call, root_)) parent = ts_node_parent(call);
      w_.addInstantiation(factIdx_, callsStripPrefix(Text(receiver), "::"), callsOneShot(parent, call, w_.src));
    }

    // Tried from the most to the least certain: a target built from the receiver, a bare method
    // name, super with arguments, and last a method on a receiver that gives no target.
    const std::string target = w_.callTarget(call);
    const bool methodIsIdentifier = k_.Is(method, CK::kIdentifier);
    if (!target.empty()) {
      AddCalls(target);
      if (target == w_.methodSymbol) w_.recordCallMetrics(target);
      else w_.recordSelfAwareMetrics(target, receiver);
    } else if (ts_node_is_null(receiver) && methodIsIdentifier && !callsKeywords().Has(m)) {
      AddCalls(m);
      w_.recordCallMetrics(m);
    } else if (ts_node_is_null(receiver) && k_.Is(method, CK::kSuper)) {
      // super(args) calls the overridden method just as a bare super does.
      if (w_.methodMetrics && !w_.methodName.empty()) AddCalls(w_.methodName);
    } else if (!ts_node_is_null(receiver) && methodIsIdentifier && !callsKeywords().Has(m) &&
               !callsNeutralMethods().Has(m)) {
      // Nothing is known about the receiver, so the form decides. `order.save!` or
      // `order.line_items` is taken as a call; `order.total` may be a mere attribute and is only
      // named.
      const bool variable = k_.IsVariable(receiver);
      const bool methodCall = k_.Is(receiver, CK::kCall) || m.ends_with('?') || m.ends_with('!') ||
                              (variable && m.find('_') != std::string_view::npos) ||
                              isClassHoldingReceiver(receiver, w_.src);
      if (methodCall) {
        AddCalls(m);
        w_.recordInLoopCall(m);
      } else if (w_.loopNesting == 0) {
        // Outside a loop, a receiver that is neither a variable nor covered by the tests above
        // leaves no trace.
        if (variable) AddNames(m);
      } else if (variable) {
        AddNames(m);
        // Inside a loop the receiver is kept in the record, as in "order.total", while the
        // relation holds only "total".
        w_.recordInLoopCall(callsJoin(Text(receiver), m));
      } else {
        w_.recordInLoopCall(m);
      }
    }

    // An iterator block is a loop body unless its receiver is constant-bound.
    TSNode loopBlock{};
    if (!ts_node_is_null(block) && hasMethod && metricsIsIterator(m)) {
      // If the block does not count as a loop, loopBlock stays null and the block is walked like
      // any other child.
      if (metricsCountIteratorBlock(w_, call)) loopBlock = block;
    }
    // The method node is left out because its identifier would otherwise be visited as a bare call
    // and recorded without regard to the receiver.
    PushChildren(call, method, loopBlock);
  }

  rubyWalker& w_;
  const rubyCallKinds& k_;
  const int factIdx_;
  StringSet& seen_;
  const StringSet* locals_;
  std::vector<callsStep> stack_;
  // Buffer of PushChildren for nodes whose children are not indexed; kept as a member so its
  // storage can be reused.
  std::vector<TSNode> children_;
  TSNode root_{};
};

}  // namespace

bool isRubyKeyword(std::string_view name) { return callsKeywords().Has(name); }
bool isRubyCoreClass(std::string_view name) { return callsCoreClasses().Has(name); }

// Clears before and settles after the walk, so name pieces from one scope cannot count for
// another. To treat several nodes as one scope, call walkForCalls for each between
// clearScopeDispatch and keepScopeDispatch.
void rubyWalker::walkScopeForCalls(TSNode node, int factIdx, StringSet& seen, const StringSet* locals) {
  clearScopeDispatch();
  walkForCalls(node, factIdx, seen, locals);
  keepScopeDispatch();
}

void rubyWalker::clearScopeDispatch() {
  scopePrefixes.clear();
  scopeSuffixes.clear();
  sawDispatch = false;
}

// The name pieces of a scope count only when the scope dispatches.
void rubyWalker::keepScopeDispatch() {
  // The decision waits until the end of the scope because the string may be built before the
  // dispatch: `m = "export_#{f}"` followed by `send(m)` still yields the prefix "export_".
  if (sawDispatch) {
    dynamicPrefixes.insert(scopePrefixes.begin(), scopePrefixes.end());
    dynamicSuffixes.insert(scopeSuffixes.begin(), scopeSuffixes.end());
  }
  clearScopeDispatch();
}

// Leaves the scope sets and sawDispatch as they are at both ends, so it adds to what earlier walks
// of the same scope gathered.
void rubyWalker::walkForCalls(TSNode node, int factIdx, StringSet& seen, const StringSet* locals) {
  callsWalk(*this, factIdx, seen, locals).Run(node);
}

// Builds the target from the receiver's form and returns an empty string when that says too
// little; VisitCall then falls back to the method name alone. A call without a receiver is also
// empty here.
std::string rubyWalker::callTarget(TSNode call) const {
  const rubyCallKinds& k = rubyCallKinds::Get();
  TSNode receiver = k.Field(call, k.fReceiver);
  TSNode method = k.Field(call, k.fMethod);
  if (ts_node_is_null(receiver) || ts_node_is_null(method)) return {};
  const std::string_view m = nodeText(method, src);
  if (m.empty()) return {};
  const bool hasArgs = !ts_node_is_null(k.Field(call, k.fArguments));
  switch (k.Of(receiver)) {
    case CK::kConstant:
    case CK::kScopeResolution:
      return callsJoin(nodeText(receiver, src), m);
    case CK::kIdentifier:
      // Arguments make the difference for a variable: `order.add(1)` gives "order.add", while
      // `order.total` could be an attribute and gives nothing.
      return hasArgs ? callsJoin(nodeText(receiver, src), m) : std::string();
    case CK::kSelf:
      // `self.save` is the same as a bare save. `self.class` is only a step towards a class method
      // and is handled below as an inner receiver.
      return m == "class" ? std::string() : std::string(m);
    case CK::kCall: {
      TSNode innerReceiver = k.Field(receiver, k.fReceiver);
      TSNode innerMethod = k.Field(receiver, k.fMethod);
      // `self.class.build` calls a method of the own class, so it is reported as plain "build".
      if (k.Is(innerReceiver, CK::kSelf) && nodeText(innerMethod, src) == "class") return std::string(m);
      // In a chain only the last link before the method is kept: `user.orders.find(1)` gives
      // "orders.find".
      if (k.Is(innerMethod, CK::kIdentifier) && hasArgs) return callsJoin(nodeText(innerMethod, src), m);
      return {};
    }
    default:
      return {};
  }
}

// Only the first `new` of a class within a fact has an effect; a later one returns early, together
// with any method called on it. Core classes are left out.
void rubyWalker::addInstantiation(int factIdx, std::string_view className, std::string_view oneShotMethod) {
  if (className.empty() || callsCoreClasses().Has(className)) return;
  if (factIdx < 0 || static_cast<size_t>(factIdx) >= facts.size()) return;
  facts::Fact& fact = facts[factIdx];
  if (fact.HasRelation("instantiates", className)) return;
  fact.AddRelation("instantiates", className);
  if (oneShotMethod.empty()) return;
  std::string entry = callsJoin(className, oneShotMethod);
  // The property is a space-separated list that grows by one entry for each class with a one-shot
  // call, such as "Importer.run Exporter.call".
  const facts::Str& current = fact.PropString("one_shot_call");
  if (!current.empty()) entry = std::string(current.view()) + " " + entry;
  fact.SetProp("one_shot_call", facts::Str(entry));
}

// Recognizes a variable holding a class by a few customary names, compared exactly. `klass.build`
// then counts as a call although the receiver is only a variable.
bool isClassHoldingReceiver(TSNode node, std::string_view src) {
  const rubyCallKinds& k = rubyCallKinds::Get();
  if (!k.Is(node, CK::kIdentifier) && !k.Is(node, CK::kInstanceVariable)) return false;
  const std::string_view t = nodeText(node, src);
  return t == "clazz" || t == "klass" || t == "klazz" || t == "@clazz" || t == "@klass" || t == "@klazz";
}

// Only the first argument matters, since the rest are passed on to the method: `send(:add, :tax)`
// gives "add". A variable or an interpolated string gives an empty result.
std::string dispatchSymbolArg(TSNode args, std::string_view src) {
  const rubyCallKinds& k = rubyCallKinds::Get();
  const std::vector<TSNode> all = tsutil::Arguments(args);
  if (all.empty()) return {};
  TSNode first = all[0];
  switch (k.Of(first)) {
    case CK::kString: {
      bool interpolated = false;
      callsForEachNamedChild(first, [&](TSNode child) {
        interpolated = k.Is(child, CK::kInterpolation);
        // Returning false stops at the first interpolation; going on would let a later plain piece
        // reset the flag.
        return !interpolated;
      });
      return interpolated ? std::string() : stringLiteralContent(first, src);
    }
    case CK::kSimpleSymbol:
      return std::string(callsStripPrefix(nodeText(first, src), ":"));
    default:
      return {};
  }
}

// Joins only the literal pieces and skips escapes and interpolations. A caller that needs the
// exact name has to rule out interpolation first, as dispatchSymbolArg does.
std::string stringLiteralContent(TSNode str, std::string_view src) {
  const rubyCallKinds& k = rubyCallKinds::Get();
  std::string out;
  if (ts_node_is_null(str)) return out;
  callsForEachNamedChild(str, [&](TSNode child) {
    if (k.Is(child, CK::kStringContent)) out.append(nodeText(child, src));
  });
  return out;
}

// The literal ends of an interpolated name. Its start before the first
// interpolation ("export_#{f}" gives "export_") when that ends in "_" and
// has at least four characters; its end after the last interpolation
// ("#{name}_from_params" gives "_from_params") when that starts with "_",
// has at least four characters and is a method name's tail (a final ?, !
// or = allowed). A string with another piece inside (an escape) has no end.
dynamicAffixes dynamicSymbolAffixes(TSNode node, std::string_view src) {
  const rubyCallKinds& k = rubyCallKinds::Get();
  dynamicAffixes out;
  if (ts_node_is_null(node)) return out;
  std::string start, end;
  bool interpolated = false, plain = true;
  callsForEachNamedChild(node, [&](TSNode child) {
    if (k.Is(child, CK::kInterpolation)) {
      interpolated = true;
      // Each interpolation discards the text gathered since the previous one, so only the tail
      // survives: "#{a}_to_#{b}_path" ends with "_path".
      end.clear();
    } else if (k.Is(child, CK::kStringContent)) {
      (interpolated ? end : start).append(nodeText(child, src));
    } else {
      plain = false;
    }
    return true;
  });
  if (!interpolated) return out;
  // Settled before the checks on the end, so a prefix is returned even when the suffix is
  // rejected.
  if (start.size() >= 4 && start.back() == '_') out.prefix = std::move(start);
  if (!plain || end.size() < 4 || end.front() != '_') return out;
  for (size_t i = 0; i < end.size(); ++i) {
    // The cast matters: std::isalnum is undefined for negative values, which a byte outside ASCII
    // can have as a plain char.
    const unsigned char c = static_cast<unsigned char>(end[i]);
    const bool word = c == '_' || std::isalnum(c) != 0;
    const bool last = i + 1 == end.size() && (c == '?' || c == '!' || c == '=');
    if (!word && !last) return out;
  }
  out.suffix = std::move(end);
  return out;
}

// For callers that hold only the `new` node. The walk passes the parent it already knows to
// callsOneShot and avoids the lookup from the tree's root.
std::string oneShotCallOn(TSNode newCall, std::string_view src) {
  if (ts_node_is_null(newCall)) return {};
  return callsOneShot(ts_node_parent(newCall), newCall, src);
}

// Finds the method in a string such as "Admin::Report#build", which gives "build". The text may
// come with its quotes, as it does from the argument list.
std::string methodNamedByString(std::string_view text) {
  auto quote = [](char c) { return c == '"' || c == '\''; };
  while (!text.empty() && quote(text.front())) text.remove_prefix(1);
  while (!text.empty() && quote(text.back())) text.remove_suffix(1);
  // The text must start with a capital, like a class name, so "users.csv" is rejected.
  if (text.empty() || text[0] < 'A' || text[0] > 'Z') return {};
  if (text.find_first_of(" \t\n/") != std::string_view::npos) return {};
  // The last separator counts, so everything before it is taken as the owner. Text is required on
  // both sides: "User." and a lone "User" give nothing.
  const size_t i = text.find_last_of("#.");
  if (i == std::string_view::npos || i == 0 || i + 1 >= text.size()) return {};
  const std::string_view name = text.substr(i + 1);
  // A method name has to start with a lower-case letter here, so "Billing.Invoice" is not taken
  // for one.
  if (name[0] < 'a' || name[0] > 'z') return {};
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '!' || c == '?';
    if (!ok) return {};
  }
  return std::string(name);
}

}  // namespace tarvo::rubyextractor
