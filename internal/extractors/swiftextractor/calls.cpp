// The call walk: calls and instantiations of executable code become
// relations of the current owner, and the metric steps run on the way. The
// walk keeps an explicit stack of visits and of the loop-nesting changes to
// undo once a subtree is done, so deep expressions cost no native stack.
#include <re2/re2.h>

#include <cctype>
#include <string>
#include <unordered_set>
#include <vector>

#include "internal/base/utf8.h"
#include "internal/extractors/swiftextractor/ios.h"
#include "internal/extractors/swiftextractor/walker.h"

namespace tarvo::swiftextractor {
namespace {

using callNameSet = std::unordered_set<std::string_view>;

const callNameSet& closureIterationMethods() {
  static const callNameSet s = {"map",      "forEach",   "filter", "compactMap", "flatMap",   "reduce",
                                "sorted",   "min",       "max",    "contains",   "allSatisfy", "first",
                                "firstIndex", "last",    "lastIndex", "partition", "drop",     "prefix",
                                "removeAll", "split",    "reversed"};
  return s;
}

const callNameSet& commonStdlibMethods() {
  static const callNameSet s = {"append",    "count",       "isEmpty",   "first",      "last",
                                "contains",  "map",         "filter",    "forEach",    "compactMap",
                                "flatMap",   "reduce",      "sorted",    "joined",     "description",
                                "hasPrefix", "hasSuffix",   "uppercased", "lowercased", "trimmingCharacters",
                                "insert",    "remove",      "removeAll", "keys",       "values",
                                "reversed",  "enumerated"};
  return s;
}

const callNameSet& ignoredFreeFunctions() {
  static const callNameSet s = {"print",
                                "debugPrint",
                                "dump",
                                "assert",
                                "assertionFailure",
                                "precondition",
                                "preconditionFailure",
                                "fatalError",
                                "abs",
                                "min",
                                "max",
                                "swap",
                                "zip",
                                "stride",
                                "sequence",
                                "repeatElement",
                                "withUnsafePointer",
                                "withExtendedLifetime",
                                "withAnimation",
                                "isKnownUniquelyReferenced",
                                "numericCast",
                                "defer"};
  return s;
}

const callNameSet& builtinOperators() {
  static const callNameSet s = {"=",  "+",  "-",   "*",   "/",   "%",   "==",  "!=",  "===", "!==", "<",
                                ">",  "<=", ">=",  "&&",  "||",  "!",   "??",  "~=",  "&",   "|",   "^",
                                "~",  "<<", ">>",  "+=",  "-=",  "*=",  "/=",  "%=",  "&=",  "|=",  "^=",
                                "<<=", ">>=", "&+", "&-", "&*", "&<<", "&>>", "...", "..<", "?"};
  return s;
}

bool byteContains(TSNode outer, TSNode inner) {
  return ts_node_start_byte(outer) <= ts_node_start_byte(inner) && ts_node_end_byte(inner) <= ts_node_end_byte(outer);
}

// One step of the call walk: a node to visit (plainly, or on the way to a
// closure iteration's closure), or a change of the loop nesting to make
// once the steps pushed before it are done.
struct callStep {
  enum class Kind { kVisit, kTowardClosure, kSetNesting, kAddNesting };
  Kind kind = Kind::kVisit;
  TSNode node{};
  TSNode closure{};
  bool countsAsLoop = false;
  int value = 0;
};

// A name declared with a type: `var timer: Timer?`, `let data: Data =`,
// the parameter `to url: URL,`; the type without its arguments.
const RE2& typedDeclRe() {
  static const RE2 re(
      R"re((?:^|[^\w."])([A-Za-z_][\w]*)\s*:\s*(?:inout\s+|@escaping\s+)?([A-Z][\w]*)(?:<[^<>]*>)?[?!]?\s*(?:[,)={}]|$))re");
  return re;
}

// A name bound to a construction: `let formatter = DateFormatter()`.
const RE2& constructedRe() {
  static const RE2 re(R"re(\b(?:let|var)\s+([A-Za-z_][\w]*)\s*=\s*([A-Z][\w]*)(?:<[^<>]*>)?\s*\()re");
  return re;
}

// A name bound to a literal: `@State private var isPresented = false`,
// `var items = [Item]()` is a construction, `let name = "a"` a String.
const RE2& literalBoundRe() {
  static const RE2 re(R"re(\b(?:let|var)\s+([A-Za-z_][\w]*)\s*=\s*(true\b|false\b|-?[0-9]|"|\[))re");
  return re;
}

// A closure whose parameters take their types from the declared function
// type: `let handler: (ServerEnvironment, Int) -> Int = { env, n in`.
const RE2& closureTypedRe() {
  static const RE2 re(
      R"re(:\s*(?:@\w+\s+)*\(([^()]*)\)\s*(?:async\s*)?(?:throws\s*)?->[^={}]*=\s*\{\s*\(?\s*([A-Za-z_][\w]*(?:\s*,\s*[A-Za-z_][\w]*)*)\s*\)?\s+in\b)re");
  return re;
}

// The simple type name of one parameter type as written (`Env`, `Env?`,
// `Box<Int>`), empty for any other form (a tuple, a function, `[T]`).
std::string_view simpleParamType(std::string_view t) {
  t = base::trim_space(t);
  while (!t.empty() && (t.back() == '?' || t.back() == '!')) t.remove_suffix(1);
  if (const size_t lt = t.find('<'); lt != std::string_view::npos) t = t.substr(0, lt);
  if (t.empty() || !isCapitalized(t)) return {};
  for (char c : t) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') return {};
  }
  return t;
}

void noteClosureTyped(TypedNames& into, std::string_view types, std::string_view names);

std::string literalBoundType(std::string_view start) {
  if (start == "true" || start == "false") return "Bool";
  if (start == "\"") return "String";
  if (start == "[") return "Array";
  return "Int";
}

void noteTyped(TypedNames& into, const std::string& name, const std::string& type) {
  auto [it, fresh] = into.try_emplace(name, type);
  if (!fresh && it->second != type) it->second.clear();
}

void noteClosureTyped(TypedNames& into, std::string_view types, std::string_view names) {
  auto split = [](std::string_view rest) {
    std::vector<std::string_view> out;
    for (size_t comma = rest.find(','); comma != std::string_view::npos; comma = rest.find(',')) {
      out.push_back(base::trim_space(rest.substr(0, comma)));
      rest.remove_prefix(comma + 1);
    }
    out.push_back(base::trim_space(rest));
    return out;
  };
  const std::vector<std::string_view> typeList = split(types), nameList = split(names);
  if (typeList.size() != nameList.size()) return;
  for (size_t i = 0; i < nameList.size(); ++i) {
    const std::string_view t = simpleParamType(typeList[i]);
    if (!t.empty() && nameList[i] != "_") noteTyped(into, std::string(nameList[i]), std::string(t));
  }
}

bool isPlainIdentifier(std::string_view s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

}  // namespace

void collectTypedNames(std::string_view text, TypedNames& into) {
  // Each expression needs a literal piece (a declared type's ":", a
  // binding's "let" or "var" and its "=", a function type's "->"): a text
  // without it is not scanned by that expression.
  const bool colon = text.find(':') != std::string_view::npos;
  const bool binds = text.find('=') != std::string_view::npos &&
                     (text.find("let") != std::string_view::npos || text.find("var") != std::string_view::npos);
  std::string name, type;
  if (colon) {
    re2::StringPiece typed(text.data(), text.size());
    while (RE2::FindAndConsume(&typed, typedDeclRe(), &name, &type)) noteTyped(into, name, type);
  }
  if (binds) {
    re2::StringPiece constructed(text.data(), text.size());
    while (RE2::FindAndConsume(&constructed, constructedRe(), &name, &type)) noteTyped(into, name, type);
    re2::StringPiece literal(text.data(), text.size());
    std::string start;
    while (RE2::FindAndConsume(&literal, literalBoundRe(), &name, &start)) noteTyped(into, name, literalBoundType(start));
  }
  if (colon && text.find("->") != std::string_view::npos) {
    re2::StringPiece closure(text.data(), text.size());
    std::string types, names;
    while (RE2::FindAndConsume(&closure, closureTypedRe(), &types, &names)) noteClosureTyped(into, types, names);
  }
}

TypedNames propertyTypes(TSNode body, std::string_view src) {
  TypedNames out;
  for (TSNode c : swiftChildren(body)) {
    if (swiftK().property_declaration.Has(c)) collectTypedNames(swiftText(c, src), out);
  }
  return out;
}

// The type of what a member is called on, when it is known: a name of the
// body's typed names (`timer?.invalidate()`, `self.timer.invalidate()`) or
// a construction (`Data().write(to:)`).
namespace {

// The standard library type of a literal; empty for any other node.
std::string_view literalType(TSNode node) {
  const swiftKindSets& K = swiftK();
  if (K.line_string_literal.Has(node) || K.multi_line_string_literal.Has(node) || K.raw_string_literal.Has(node)) {
    return "String";
  }
  if (K.integer_literal.Has(node) || K.hex_literal.Has(node) || K.oct_literal.Has(node) || K.bin_literal.Has(node)) {
    return "Int";
  }
  if (K.real_literal.Has(node)) return "Double";
  if (K.boolean_literal.Has(node)) return "Bool";
  if (K.array_literal.Has(node)) return "Array";
  if (K.dictionary_literal.Has(node)) return "Dictionary";
  if (K.regex_literal.Has(node)) return "Regex";
  return {};
}

// The expression a `try`, `try?` or `await` is written before, which the
// grammar makes the receiver of the call after it (`try? Data(…).write(…)`).
TSNode withoutEffects(TSNode node) {
  const swiftKindSets& K = swiftK();
  while (K.try_expression.Has(node) || K.await_expression.Has(node)) {
    const TSNode inner = swiftField(node, swiftF().expr);
    if (ts_node_is_null(inner)) break;
    node = inner;
  }
  return node;
}

}  // namespace

std::string astWalker::typeOfTarget(TSNode target) const {
  const swiftKindSets& K = swiftK();
  target = withoutEffects(target);
  if (ts_node_is_null(target)) return {};
  if (const std::string_view lit = literalType(target); !lit.empty()) return std::string(lit);
  if (K.call_expression.Has(target)) {
    const TSNode callee = firstNamedChild(target);
    if (!K.identifiers.Has(callee) || isSubscriptCall(target)) return {};
    const std::string_view name = swiftName(callee, src_);
    return isCapitalized(name) ? std::string(name) : std::string();
  }
  std::string_view text = base::trim_space(swiftText(target, src_));
  while (!text.empty() && (text.back() == '?' || text.back() == '!')) text.remove_suffix(1);
  if (text.starts_with("self.")) text.remove_prefix(5);
  if (!isPlainIdentifier(text) || isCapitalized(text)) return {};
  const std::optional<std::string_view> type = walkedType(std::string(text));
  return type ? std::string(*type) : std::string();
}

std::string astWalker::chainRootType(TSNode callee) const {
  const swiftKindSets& K = swiftK();
  TSNode n = swiftField(callee, swiftF().target);
  std::vector<const void*> links;  // the links walked, each to start from n
  for (;;) {
    n = withoutEffects(n);
    if (ts_node_is_null(n)) break;
    if (const auto known = chainRoots_.find(n.id); known != chainRoots_.end()) {
      n = known->second;
      break;
    }
    const void* link = n.id;
    if (K.navigation_expression.Has(n) || K.postfix_expression.Has(n)) {
      const TSNode target = swiftField(n, swiftF().target);
      n = ts_node_is_null(target) ? firstNamedChild(n) : target;
    } else if (K.call_expression.Has(n) && !isSubscriptCall(n)) {
      n = firstNamedChild(n);
    } else {
      break;
    }
    links.push_back(link);
  }
  for (const void* link : links) chainRoots_.emplace(link, n);
  if (ts_node_is_null(n)) return {};
  if (const std::string_view lit = literalType(n); !lit.empty()) return std::string(lit);
  if (K.user_type.Has(n)) return std::string(swiftText(findChildByKind(n, K.type_identifier), src_));
  if (!K.identifiers.Has(n)) return {};
  const std::string_view name = swiftName(n, src_);
  // `Self.delegate.m()` starts at the enclosing type, as `self.…` does.
  if (name == "Self") return {};
  if (isCapitalized(name)) return std::string(name);
  const std::optional<std::string_view> type = walkedType(std::string(name));
  if (!type) return {};
  return type->empty() ? std::string("?") : std::string(*type);
}

std::optional<std::string_view> astWalker::walkedType(const std::string& name) const {
  const auto own = walkTyped_.find(name);
  const bool noted = own != walkTyped_.end();
  if (walkTypeTyped_ != nullptr) {
    if (const auto typed = walkTypeTyped_->find(name); typed != walkTypeTyped_->end()) {
      // Noted after the property's type, the body keeps it only by noting
      // the same type every time.
      if (!noted || own->second == typed->second) return std::string_view(typed->second);
      return std::string_view();
    }
  }
  if (!noted) return std::nullopt;
  return std::string_view(own->second);
}

bool astWalker::isSubscriptCall(TSNode call) const {
  const TSNode suffix = findChildByKind(call, swiftK().call_suffix);
  return !ts_node_is_null(suffix) && swiftText(suffix, src_).starts_with("[");
}

TSNode astWalker::navigationRoot(TSNode node) const {
  const swiftKindSets& K = swiftK();
  while (K.navigation_expression.Has(node)) {
    const TSNode target = swiftField(node, swiftF().target);
    node = ts_node_is_null(target) ? firstNamedChild(node) : target;
  }
  return node;
}

astWalker::calleeDesc astWalker::calleeInfo(TSNode callee) const {
  const swiftKindSets& K = swiftK();
  calleeDesc d;
  if (K.identifiers.Has(callee)) {
    d.name = std::string(swiftName(callee, src_));
    return d;
  }
  if (!K.navigation_expression.Has(callee)) return d;
  TSNode suffix = swiftField(callee, swiftF().suffix);
  if (ts_node_is_null(suffix)) suffix = findChildByKind(callee, K.navigation_suffix);
  const TSNode id = findFirstIdentifier(suffix);
  d.name = std::string(swiftName(id, src_));
  d.member = true;
  const TSNode root = navigationRoot(callee);
  if (K.self_expression.Has(root)) {
    d.receiver = "self";
  } else if (!ts_node_is_null(root)) {
    d.receiver = std::string(K.identifiers.Has(root) ? swiftName(root, src_) : swiftText(root, src_));
    if (K.identifiers.Has(root)) {
      d.receiverType = d.receiver;
    } else if (K.user_type.Has(root)) {
      // `Box<Int>.make()`: the type is named without its arguments.
      d.receiverType = std::string(swiftText(findChildByKind(root, K.type_identifier), src_));
    }
  }
  const TSNode target = swiftField(callee, swiftF().target);
  d.onSelf = !ts_node_is_null(target) && (K.self_expression.Has(target) || swiftText(target, src_) == "Self");
  d.onRoot = !ts_node_is_null(target) && ts_node_eq(target, root);
  d.targetType = typeOfTarget(target);
  if (d.targetType.empty()) d.chainType = chainRootType(callee);
  return d;
}

std::string astWalker::resolveCall(std::string_view name) const {
  if (!methodSets_.empty() && methodSets_.back().contains(name)) return qualified(name);
  if (ignoredFreeFunctions().contains(name)) return {};
  return dir_ + "." + std::string(name);
}

static bool tentativeCallName(std::string_view name) {
  return !name.empty() && !isCapitalized(name) && !ignoredFreeFunctions().contains(name) &&
         !closureIterationMethods().contains(name) && !commonStdlibMethods().contains(name);
}

void astWalker::addTentativeMethodCall(std::string_view name) {
  if (tentativeCallName(name)) addToOwner(swiftT().calls, name);
}

void astWalker::addTypedMethodCall(std::string_view type, std::string_view name) {
  if (tentativeCallName(name)) addToOwner(swiftT().typedCall, std::string(type) + "." + std::string(name));
}

void astWalker::addChainedMethodCall(std::string_view type, std::string_view name) {
  if (tentativeCallName(name)) addToOwner(swiftT().chainedCall, std::string(type) + "." + std::string(name));
}

std::string_view astWalker::customOperatorToken(TSNode node) const {
  const swiftKindSets& K = swiftK();
  TSNode op{};
  if (K.infix_expression.Has(node)) {
    op = swiftField(node, swiftF().op);
  } else if (K.prefix_expression.Has(node)) {
    op = swiftField(node, swiftF().operation);
  } else {
    return {};
  }
  if (!K.custom_operator.Has(op)) return {};
  const std::string_view text = swiftText(op, src_);
  return builtinOperators().contains(text) ? std::string_view() : text;
}

TSNode astWalker::trailingClosure(TSNode call) const {
  const swiftKindSets& K = swiftK();
  const TSNode suffix = findChildByKind(call, K.call_suffix);
  if (ts_node_is_null(suffix)) return TSNode{};
  const TSNode direct = findChildByKind(suffix, K.lambda_literal);
  if (!ts_node_is_null(direct)) return direct;
  const TSNode args = findChildByKind(suffix, K.value_arguments);
  for (TSNode arg : swiftChildren(args)) {
    if (!K.value_argument.Has(arg)) continue;
    const TSNode lambda = findChildByKind(arg, K.lambda_literal);
    if (!ts_node_is_null(lambda)) return lambda;
  }
  return TSNode{};
}

void astWalker::recordCall(TSNode call, const calleeDesc& c) {
  const swiftTexts& T = swiftT();
  const std::string& m = c.name;
  if (c.member && c.onSelf && !typeStack_.empty()) {
    if (!methodSets_.empty() && methodSets_.back().contains(m)) {
      const std::string target = qualified(m);
      addToOwner(T.calls, target);
      recordCallMetrics(target, call);
    } else {
      // Not declared here: the type's extensions or what it inherits from
      // the repository may declare it (a UIKit `present` is neither).
      addTypedMethodCall(typeStack_.back(), m);
    }
    return;
  }
  if (c.member) {
    // Only a type named as the receiver is called; a chain rooted in
    // `Type(...)` instantiates the type where the inner call is walked.
    // A call on a system type's chain or on a value of a known type is
    // one of that type.
    if (isCapitalized(c.receiverType) && !isSystemType(c.receiverType)) {
      addToOwner(T.calls, c.receiverType);
      recordCallMetrics(c.receiverType, call);
      if (c.onRoot) {
        addTypedMethodCall(c.receiverType, m);
      } else if (c.receiverType == "Self") {
        addTentativeMethodCall(m);
      } else {
        addChainedMethodCall(c.receiverType, m);
      }
      return;
    }
    if (isCapitalized(c.receiverType) || !c.targetType.empty()) {
      addTypedMethodCall(c.targetType.empty() ? c.receiverType : c.targetType, m);
    } else if (!c.chainType.empty()) {
      addChainedMethodCall(c.chainType, m);
    } else {
      addTentativeMethodCall(m);
    }
    if (metrics_ && loopNesting_ > 0 && !commonStdlibMethods().contains(m)) {
      std::string text = c.receiver.empty() ? m : c.receiver + "." + m;
      if (metrics_->inLoopSeen.insert(text).second) metrics_->callsInLoop.push_back(std::move(text));
    }
    return;
  }
  if (!isCapitalized(m)) {
    const std::string target = resolveCall(m);
    if (target.empty()) return;
    addToOwner(T.calls, target);
    recordCallMetrics(target, call);
    return;
  }
  if (!isSystemType(m)) addToOwner(T.instantiates, m);
}

void astWalker::walkForCalls(TSNode start) {
  if (ts_node_is_null(start)) return;
  const swiftKindSets& K = swiftK();
  // The body's typed names: its type's properties, then the declaration
  // around the body (a function's parameters) and the body's locals.
  // Its own notes are kept apart from its type's, which are many in a type
  // of many properties and would be copied for every one of them.
  walkTyped_.clear();
  walkTypeTyped_ = typeTyped_.empty() ? nullptr : &typeTyped_.back();
  const TSNode around = ts_node_parent(start);
  const bool declared = K.function_declaration.Has(around) || K.init_declaration.Has(around);
  collectTypedNames(swiftText(declared ? around : start, src_), walkTyped_);
  std::vector<callStep> stack;
  std::vector<TSNode> children;
  auto childrenOf = [&](TSNode n) -> const std::vector<TSNode>& {
    children.clear();
    appendChildren(n, children);
    return children;
  };
  auto pushChildren = [&](TSNode n) {
    for (auto it = childrenOf(n).rbegin(); it != children.rend(); ++it) stack.push_back({callStep::Kind::kVisit, *it});
  };
  // The children of a call on the way to a closure it passes: the one that
  // holds the closure is walked toward it, the others plainly.
  auto pushTowardClosure = [&](TSNode n, TSNode closure, bool countsAsLoop) {
    for (auto it = childrenOf(n).rbegin(); it != children.rend(); ++it) {
      if (byteContains(*it, closure)) {
        stack.push_back({callStep::Kind::kTowardClosure, *it, closure, countsAsLoop});
      } else {
        stack.push_back({callStep::Kind::kVisit, *it});
      }
    }
  };
  stack.push_back({callStep::Kind::kVisit, start});
  while (!stack.empty()) {
    const callStep step = stack.back();
    stack.pop_back();
    switch (step.kind) {
      case callStep::Kind::kSetNesting:
        loopNesting_ = step.value;
        continue;
      case callStep::Kind::kAddNesting:
        loopNesting_ += step.value;
        continue;
      case callStep::Kind::kTowardClosure: {
        const TSNode n = step.node;
        if (K.lambda_literal.Has(n) && ts_node_start_byte(n) == ts_node_start_byte(step.closure) &&
            ts_node_end_byte(n) == ts_node_end_byte(step.closure)) {
          // The closure of an iteration: walked one loop level deeper, and
          // without the nesting reset of other closures.
          if (step.countsAsLoop) {
            ++loopNesting_;
            stack.push_back({callStep::Kind::kAddNesting, {}, {}, false, -1});
          }
          pushChildren(n);
        } else {
          pushTowardClosure(n, step.closure, step.countsAsLoop);
        }
        continue;
      }
      case callStep::Kind::kVisit:
        break;
    }
    const TSNode node = step.node;
    const callRole role = K.roleOf(node);
    if (role == callRole::kOther) {
      pushChildren(node);
      continue;
    }
    if (metrics_) {
      if (role == callRole::kLambda) {
        stack.push_back({callStep::Kind::kSetNesting, {}, {}, false, loopNesting_});
        loopNesting_ = 0;
        pushChildren(node);
        continue;
      }
      if (role == callRole::kDecision) ++metrics_->decisions;
    }
    if (role == callRole::kForLoop || role == callRole::kWhileLoop) {
      const bool bounded = role == callRole::kForLoop && swiftBoundedForCollection(swiftField(node, swiftF().collection));
      if (metrics_) {
        ++metrics_->loopCount;
        ++metrics_->decisions;
        if (!bounded && metrics_->loopDepth < loopNesting_ + 1) metrics_->loopDepth = loopNesting_ + 1;
      }
      if (!bounded) {
        ++loopNesting_;
        stack.push_back({callStep::Kind::kAddNesting, {}, {}, false, -1});
      }
      pushChildren(node);
      continue;
    }
    if (role == callRole::kCall) {
      if (isSubscriptCall(node)) {
        pushChildren(node);
        continue;
      }
      const TSNode callee = firstNamedChild(node);
      if (!ts_node_is_null(callee)) {
        const calleeDesc c = calleeInfo(callee);
        if (metrics_ && !metrics_->ioDirect && isIOPrimitiveCall(c.name, c.receiver, c.member, node)) {
          metrics_->ioDirect = true;
        }
        if (!c.name.empty()) recordCall(node, c);
        if (metrics_ && closureIterationMethods().contains(c.name)) {
          const TSNode closure = trailingClosure(node);
          if (!ts_node_is_null(closure)) {
            const TSNode target = K.navigation_expression.Has(callee) ? swiftField(callee, swiftF().target) : TSNode{};
            const bool bounded = swiftConstantBoundReceiver(target);
            ++metrics_->loopCount;
            ++metrics_->decisions;
            if (!bounded && metrics_->loopDepth < loopNesting_ + 1) metrics_->loopDepth = loopNesting_ + 1;
            pushTowardClosure(node, closure, !bounded);
            continue;
          }
        }
      }
    }
    if (role == callRole::kOperator) {
      if (const std::string_view op = customOperatorToken(node); !op.empty()) addToOwner(swiftT().calls, op);
    }
    pushChildren(node);
  }
}

void astWalker::walkFileScopeCalls(TSNode root) {
  const swiftKindSets& K = swiftK();
  auto isDecl = [&](TSNode n) {
    return K.import_declaration.Has(n) || K.class_declaration.Has(n) || K.protocol_declaration.Has(n) ||
           K.function_declaration.Has(n) || K.typealias_declaration.Has(n);
  };
  const std::vector<TSNode> children = swiftChildren(root);
  bool any = false;
  for (TSNode c : children) {
    if (!isDecl(c)) {
      any = true;
      break;
    }
  }
  if (!any) return;
  const swiftTexts& T = swiftT();
  if (fileRefIndex_ < 0) {
    facts::Fact f;
    f.kind = T.fileRef;
    f.name = path_;
    f.file = path_;
    f.SetProp(T.language.view(), T.swift);
    facts_.push_back(std::move(f));
    fileRefIndex_ = static_cast<long>(facts_.size() - 1);
  }
  ownerStack_.push_back(fileRefIndex_);
  for (TSNode c : children) {
    if (!isDecl(c)) walkForCalls(c);
  }
  ownerStack_.pop_back();
  if (facts_[static_cast<size_t>(fileRefIndex_)].Rels().empty()) {
    facts_.erase(facts_.begin() + fileRefIndex_);
    fileRefIndex_ = -1;
  }
}

}  // namespace tarvo::swiftextractor
