// Receiver typing: the classes of parameters, properties and created
// objects, read from declarations alone, and the typed calls noted on the
// calling symbol for the cross-file binding (bindReceiverCalls).
#include <memory>
#include <unordered_map>
#include <utility>

#include "internal/extractors/phpextractor/passes.h"
#include "internal/extractors/phpextractor/php_ast.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/parallel/map_files.h"

namespace tarvo::phpextractor {

// Turns declarations into class names and uses them to type the receiver of a method call. While a
// file is walked, parameter and property types are gathered into maps from name to class, and
// recordReceiverCall looks a receiver up there and notes "Class::method" for the caller. Once the
// facts of all files exist, bindReceiverCalls takes those notes off each symbol and turns them
// into "calls" relations through a classIndex. An empty string means "no type known" throughout
// the first stage, and such a receiver is dropped, not guessed.
std::string_view variableName(TSNode node, std::string_view src) {
  if (!phpK().variable_name.Has(node)) return {};
  std::string_view t = phpText(node, src);
  if (t.starts_with('$')) t.remove_prefix(1);
  return t;
}

// Gives the name only for a property read straight off $this. Other objects and computed names
// such as $this->$x yield an empty view, which callers take as "not a typed property".
std::string_view thisProperty(TSNode node, std::string_view src) {
  if (!phpK().member_access_expression.Has(node)) return {};
  if (variableName(phpField(node, phpF().object), src) != "this") return {};
  const TSNode name = phpField(node, phpF().name);
  return phpK().name.Has(name) ? phpText(name, src) : std::string_view();
}

// The order of the checks matters: self and static name the enclosing class, a leading backslash
// bypasses imports, and only then are the uses consulted. In namespace App with "use
// App\Mail\Mailer", Mailer goes through resolveRef, while Report, which no use binds, becomes
// App\Report.
std::string phpWalker::className(std::string_view written) const {
  std::string_view t = phpTrim(written);
  if (t.empty()) return {};
  if (t == "self" || t == "static") return innermostClass();
  if (t.starts_with('\\')) {
    while (t.starts_with('\\')) t.remove_prefix(1);
    return std::string(t);
  }
  // Only the first segment can be bound by a use, so Mail\X is looked up as Mail. Without a
  // backslash, find gives npos and the head is the whole name.
  const std::string_view head = t.substr(0, t.find('\\'));
  if (uses.contains(head)) return resolveRef(t);
  return ns.empty() ? std::string(t) : ns + "\\" + std::string(t);
}

// A compound type counts only if it names exactly one class: ?Report gives Report, but Clock|Timer
// gives an empty string because either could be the receiver.
std::string phpWalker::declaredType(TSNode type) const {
  const phpKindSets& k = phpK();
  if (ts_node_is_null(type)) return {};
  if (k.named_type.Has(type)) return className(text(type));
  TSNode only{};
  int count = 0;
  for (const TSNode c : phpNamedChildren(type)) {
    if (k.named_type.Has(c) && count++ == 0) only = c;
  }
  return count == 1 ? className(text(only)) : std::string();
}

HashMap phpWalker::parameterTypes(TSNode parameters, HashMap* properties) const {
  const phpKindSets& k = phpK();
  HashMap out;
  for (const TSNode p : phpNamedChildren(parameters)) {
    const bool promoted = k.property_promotion_parameter.Has(p);
    if (!promoted && !k.simple_parameter.Has(p)) continue;
    const std::string_view name = variableName(phpField(p, phpF().name), src);
    if (name.empty()) continue;
    std::string type = declaredType(phpField(p, phpF().type));
    if (type.empty()) continue;
    // Copied here before the move on the next line empties the string.
    if (promoted && properties != nullptr) (*properties)[std::string(name)] = type;
    out[std::string(name)] = std::move(type);
  }
  return out;
}

// Types properties from constructor lines of the form $this->x = $param. Children are pushed in
// reverse so that the stack pops them in source order, which makes the first typed assignment to a
// property the one that counts. The null check covers a constructor without a body.
void phpWalker::assignedPropertyTypes(TSNode node, const HashMap& params, HashMap& properties) const {
  if (params.empty() || ts_node_is_null(node)) return;
  const phpKindSets& k = phpK();
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    const TSNode n = stack.back();
    stack.pop_back();
    if (k.assignment_expression.Has(n)) {
      const std::string_view p = thisProperty(phpField(n, phpF().left), src);
      if (p.empty()) continue;
      // A type already held, from a promoted parameter, a declaration or an earlier assignment, is
      // kept.
      if (const auto it = properties.find(p); it != properties.end() && !it->second.empty()) continue;
      const std::string_view var = variableName(phpField(n, phpF().right), src);
      if (const auto it = params.find(var); !var.empty() && it != params.end()) properties[std::string(p)] = it->second;
      continue;
    }
    const std::vector<TSNode> children = phpNamedChildren(n);
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
}

HashMap phpWalker::classPropertyTypes(TSNode body) const {
  const phpKindSets& k = phpK();
  const phpFieldIds& F = phpF();
  HashMap out;
  for (const TSNode m : phpNamedChildren(body)) {
    if (k.method_declaration.Has(m)) {
      if (text(phpField(m, F.name)) != "__construct") continue;
      // Promoted parameters go into the result first, so the walk over the body on the next line
      // finds them and leaves them alone.
      const HashMap pt = parameterTypes(phpField(m, F.parameters), &out);
      assignedPropertyTypes(phpField(m, F.body), pt, out);
    } else if (k.property_declaration.Has(m)) {
      const std::string t = declaredType(phpField(m, F.type));
      if (t.empty()) continue;
      for (const TSNode el : phpNamedChildren(m)) {
        if (!k.property_element.Has(el)) continue;
        const std::string_view name = variableName(phpField(el, F.name), src);
        // Overwrites on purpose: a declared type beats one inferred from an assignment, even when
        // the declaration stands after the constructor.
        if (!name.empty()) out[std::string(name)] = t;
      }
    }
  }
  return out;
}

// Unlike parameterTypes, this asks each constructor parameter for its type whatever its kind, and
// keeps each class once, in order of first appearance.
StringList phpWalker::constructorTypes(TSNode body) const {
  const phpKindSets& k = phpK();
  StringList out;
  HashSet seen;
  for (const TSNode m : phpNamedChildren(body)) {
    if (!k.method_declaration.Has(m) || text(phpField(m, phpF().name)) != "__construct") continue;
    for (const TSNode p : phpNamedChildren(phpField(m, phpF().parameters))) {
      std::string t = declaredType(phpField(p, phpF().type));
      if (!t.empty() && seen.insert(t).second) out.push_back(std::move(t));
    }
  }
  return out;
}

void phpWalker::recordReceiverCall(TSNode call, std::ptrdiff_t owner, std::string_view method) {
  if (owner < 0) return;
  const phpKindSets& k = phpK();
  TSNode obj = phpField(call, phpF().object);
  std::string cls;
  if (k.parenthesized_expression.Has(obj)) {
    // Only a created object is typed through parentheses, as in (new Report())->render().
    obj = ts_node_named_child_count(obj) == 1 ? ts_node_named_child(obj, 0) : TSNode{};
    if (!k.object_creation_expression.Has(obj)) return;
  }
  if (k.variable_name.Has(obj)) {
    const std::string_view var = variableName(obj, src);
    if (var == "this") {
      cls = innermostClass();
    } else if (const auto it = paramTypes.find(var); it != paramTypes.end()) {
      cls = it->second;
    }
  } else if (k.member_access_expression.Has(obj)) {
    // For a receiver not read off $this the key is empty, and classPropertyTypes never stores an
    // empty name, so nothing is found.
    if (const auto it = propertyTypes.find(thisProperty(obj, src)); it != propertyTypes.end()) cls = it->second;
  } else if (k.object_creation_expression.Has(obj)) {
    cls = className(creationClass(obj, src));
  }
  if (cls.empty()) return;
  std::string entry = cls + "::" + std::string(method);
  // Repeated calls leave one entry, at the place of the first.
  if (receiverSeen_.insert(entry).second) receiverCalls_.push_back(std::move(entry));
}

// ---------------------------------------------------------------------------
// Cross-file binding.

StringList classIndex::callTargets(std::string_view cls, std::string_view method) const {
  if (hasClass(cls)) {
    std::string d = declaringMethod(cls, method);
    return d.empty() ? StringList{} : StringList{std::move(d)};
  }
  // An interface call targets the interface's own method, plus the implementation when exactly one
  // class implements it. With two or more, the choice is unknown and only the interface's method
  // remains.
  if (!interfaces.contains(cls)) return {};
  StringList out;
  std::string own = std::string(cls) + "::" + std::string(method);
  if (methods.contains(own)) out.push_back(std::move(own));
  if (const auto it = implementers.find(cls); it != implementers.end() && it->second.size() == 1) {
    if (std::string d = declaringMethod(it->second.front(), method); !d.empty()) out.push_back(std::move(d));
  }
  return out;
}

namespace {

using phpEloquentCache = std::unordered_map<std::string, bool, base::StrHash, base::StrEq>;

void phpBindOne(facts::Fact& f, const classIndex& idx, phpEloquentCache& eloquent, const base::Str& callsKind) {
  if (f.kind.view() != "symbol" || f.PropCount() == 0) return;
  const base::Value* v = f.Prop("receiver_calls");
  if (v == nullptr) return;
  // Holds the list alive, since the property that owns it is deleted next.
  std::shared_ptr<const base::StringList> entries = v->string_list_ptr();
  f.DelProp("receiver_calls");
  if (entries == nullptr) return;
  for (const base::Str& e : *entries) {
    const std::string_view entry = e.view();
    const size_t cut = entry.rfind("::");
    if (cut == std::string_view::npos || cut == 0) continue;
    const std::string_view cls = entry.substr(0, cut);
    const std::string_view method = entry.substr(cut + 2);
    StringList targets = idx.callTargets(cls, method);
    const std::string_view self = f.name.view();
    // The "::" check after the prefix keeps App\UserRepo::x from passing as a member of App\User.
    // Callers inside the class itself get no Eloquent fallback.
    if (targets.empty() && !(self.starts_with(cls) && self.substr(cls.size()).starts_with("::"))) {
      auto it = eloquent.find(cls);
      if (it == eloquent.end()) {
        HashSet visited;
        it = eloquent.emplace(std::string(cls), idx.hasClass(cls) && idx.extendsEloquent(cls, visited)).first;
      }
      // The entry itself becomes the target, as with App\Services\User::save, though no class in
      // the index declares save.
      if (it->second) targets.emplace_back(entry);
    }
    for (const std::string& t : targets) {
      // Leaves out direct recursion and relations the fact already has.
      if (t != f.name.view() && !f.HasRelation("calls", t)) f.AddRelation(callsKind, base::Str(t));
    }
  }
}

}  // namespace

// Each fact changes only itself and reads the index alone, so the facts are
// bound on every core, each range with its own Eloquent answers: the result
// is that of one thread.
void bindReceiverCalls(FactVec& facts) { bindReceiverCalls(facts, newClassIndex(facts)); }

void bindReceiverCalls(FactVec& facts, const classIndex& idx) {
  parallel::ForEachChunk(facts.size(), 2048, [&](size_t begin, size_t end) {
    // Local to the range, so threads share no mutable state and need no lock.
    phpEloquentCache eloquent;
    const base::Str callsKind("calls");
    for (size_t i = begin; i < end; ++i) phpBindOne(facts[i], idx, eloquent, callsKind);
  });
}

}  // namespace tarvo::phpextractor
