/*
 * Finds calls that publish to or subscribe to a Kafka topic in a TypeScript syntax tree and turns
 * those with a readable topic into storage facts. extractTSKafkaFacts first asks importsTSKafka
 * whether a client module is loaded, then gathers the const strings into ConstStrings, and last
 * walks the tree with the enclosing symbol and function scope carried down in frames. At a
 * candidate call it takes the bindings of that scope, cached per scope, and tsKafkaCall resolves
 * the topic with them. tsKafkaStringBindingsFor applies the same visibility rule by a separate
 * walk for one call, so a change to the rule has to be made in both.
 */
#include "internal/extractors/tsextractor/kafka.h"

#include <map>
#include <set>
#include <utility>

#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/extractors/tsextractor/bodykinds.h"
#include "internal/extractors/tsextractor/service_nodes.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::tsextractor::kafka {
namespace {

using svcnodes::fieldOf;
using svcnodes::trimQuotes;

bool isFunctionLike(std::string_view kind) {
  return kind == "arrow_function" || kind == "method_definition" || kind == "generator_function" ||
         kind == "function_expression" || kind == "function_declaration" ||
         kind == "generator_function_declaration";
}

bool isClientModule(std::string_view name) {
  for (std::string_view m : kafkaClientModules) {
    if (m == name) return true;
  }
  return false;
}

// Pre-order over the tree with one cursor (no recursion, so deeply nested
// files do not exhaust the thread's stack). Each node gets a copy of its
// parent's frame to adjust for its children; enter returns false to skip
// the node's children.
template <class Frame, class Enter>
void walkFrames(TSNode root, Frame top, Enter&& enter) {
  if (ts_node_is_null(root)) return;
  // While the cursor is at depth d, frames holds d + 1 entries, and the last is the frame handed
  // down by the current node's parent; the root gets top. The push after moving to a child and the
  // pop after moving to a parent keep the two in step.
  std::vector<Frame> frames{std::move(top)};
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  for (;;) {
    TSNode node = ts_tree_cursor_current_node(&cursor);
    // A copy, so what enter changes for this node reaches its children but not its next sibling.
    Frame inner = frames.back();
    if (enter(node, inner) && ts_tree_cursor_goto_first_child(&cursor)) {
      frames.push_back(std::move(inner));
      continue;
    }
    bool done = false;
    while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
      // One frame left means the cursor is back at the root and the walk is over. Otherwise it
      // climbs until some ancestor has a next sibling.
      if (frames.size() == 1 || !ts_tree_cursor_goto_parent(&cursor)) {
        done = true;
        break;
      }
      frames.pop_back();
    }
    if (done) break;
  }
  ts_tree_cursor_delete(&cursor);
}

std::string symbolName(std::string_view dir, std::string_view a, std::string_view b = {}) {
  std::string out;
  out.append(dir).append(".").append(a);
  if (!b.empty()) out.append(".").append(b);
  return out;
}

}  // namespace

bool importsTSKafka(const tsutil::KindTable& kinds, TSNode root, std::string_view source) {
  // A module name is the text of a string in the file: a file that never
  // spells one needs no walk.
  bool spelt = false;
  // The name may also turn up in a comment or inside a longer module name, so a match here only
  // means that the walk is worth doing.
  for (std::string_view m : kafkaClientModules) spelt = spelt || source.find(m) != std::string_view::npos;
  if (!spelt) return false;
  bool hit = false;
  struct None {};
  walkFrames(root, None{}, [&](TSNode node, None&) {
    // A hit does not break off the walk, but no further node is entered, so only the siblings left
    // at each open level are still visited.
    if (hit) return false;
    std::string_view kind = kinds.Of(node);
    TSNode module{};
    if (kind == "import_statement") {
      module = fieldOf(node, "source");
      if (ts_node_is_null(module)) {
        tsForEachChild(node, [&](TSNode child) {
          if (kinds.Of(child) != "string" || !ts_node_is_named(child)) return true;
          module = child;
          return false;
        });
      }
    } else if (kind == "call_expression") {
      std::string_view callee = tsutil::TextView(fieldOf(node, "function"), source);
      // In `await import('kafkajs')` the callee's text is "import", so a dynamic import is handled
      // like require. A comment before the argument is skipped.
      if (callee == "require" || callee == "import") module = firstNamedChild(kinds, fieldOf(node, "arguments"));
    }
    if (!ts_node_is_null(module) && isClientModule(trimQuotes(tsutil::TextView(module, source)))) hit = true;
    return !hit;
  });
  return hit;
}

TSNode firstNamedChild(const tsutil::KindTable& kinds, TSNode node) {
  TSNode found{};
  tsForEachChild(node, [&](TSNode child) {
    if (!ts_node_is_named(child) || kinds.Of(child) == "comment") return true;
    found = child;
    return false;
  });
  return found;
}

bool sameTSNode(TSNode a, TSNode b) {
  const bool a_null = ts_node_is_null(a);
  const bool b_null = ts_node_is_null(b);
  if (a_null || b_null) return a_null == b_null;
  // Comparing ranges tells one function from another, but a node and its only child can cover the
  // same bytes and would count as equal, so this is no identity test for arbitrary nodes.
  return ts_node_start_byte(a) == ts_node_start_byte(b) && ts_node_end_byte(a) == ts_node_end_byte(b);
}

TSNode tsKafkaFunctionScope(const tsutil::KindTable& kinds, TSNode node) {
  for (TSNode n = node; !ts_node_is_null(n); n = ts_node_parent(n)) {
    if (isFunctionLike(kinds.Of(n))) return n;
  }
  return TSNode{};
}

std::string tsKafkaStringValue(const tsutil::KindTable& kinds, TSNode node, std::string_view source,
                               const StringBindings& bindings) {
  if (ts_node_is_null(node) || !ts_node_is_named(node)) return "";
  std::string_view kind = kinds.Of(node);
  std::string_view text = tsutil::TextView(node, source);
  if (kind == "string") return std::string(trimQuotes(text));
  if (kind == "identifier") {
    auto it = bindings.find(text);
    return it == bindings.end() ? "" : it->second;
  }
  if (kind == "template_string") {
    if (text.find("${") != std::string_view::npos) return "";
    const size_t start = text.find_first_not_of('`');
    if (start == std::string_view::npos) return "";
    // For payments between backticks, start is 1 and the last character that is no backtick is at
    // 8, so 8 characters are kept. A template of backticks alone has already returned "".
    return std::string(text.substr(start, text.find_last_not_of('`') - start + 1));
  }
  return "";
}

std::string topicProperty(const tsutil::KindTable& kinds, TSNode arguments, std::string_view source,
                          const StringBindings& bindings) {
  TSNode object = firstNamedChild(kinds, arguments);
  if (kinds.Of(object) != "object") return "";
  std::string topic;
  tsForEachChild(object, [&](TSNode pair) {
    if (!ts_node_is_named(pair) || kinds.Of(pair) != "pair") return true;
    // The key is compared without its quotes, so { 'topic': T } matches too. The shorthand { topic
    // } is not a pair and was passed over above.
    if (trimQuotes(tsutil::TextView(fieldOf(pair, "key"), source)) != "topic") return true;
    // The first topic pair decides: if its value cannot be read, the result is "" and a later
    // topic pair is not tried.
    topic = tsKafkaStringValue(kinds, fieldOf(pair, "value"), source, bindings);
    return false;
  });
  return topic;
}

namespace {

// The property of a member call that may be a Kafka call, or "".
std::string_view kafkaProperty(const tsutil::KindTable& kinds, TSNode call, std::string_view source) {
  // The receiver's name and type are not looked at, so a send, produce or subscribe on any object
  // passes. Unrelated calls are kept out only by the import check in extractTSKafkaFacts and by
  // the need for a readable topic. The returned view points into source.
  TSNode callee = fieldOf(call, "function");
  if (kinds.Of(callee) != "member_expression") return {};
  TSNode property = fieldOf(callee, "property");
  if (ts_node_is_null(property) || ts_node_is_null(fieldOf(call, "arguments"))) return {};
  std::string_view name = tsutil::TextView(property, source);
  if (name == "send" || name == "produce" || name == "subscribe") return name;
  return {};
}

}  // namespace

KafkaCall tsKafkaCall(const tsutil::KindTable& kinds, TSNode call, std::string_view source,
                      const StringBindings& bindings) {
  KafkaCall out;
  const std::string_view property = kafkaProperty(kinds, call, source);
  if (property.empty()) return out;
  TSNode arguments = fieldOf(call, "arguments");
  // Filled in before the topic is known, so a call whose topic cannot be read still has its
  // property, operation and role. Callers must test the topic.
  out.property = std::string(property);
  if (property == "produce") {
    TSNode first = firstNamedChild(kinds, arguments);
    if (!ts_node_is_null(first)) out.topic = tsKafkaStringValue(kinds, first, source, bindings);
    out.operation = "publish";
    out.role = "producer";
  } else if (property == "send") {
    out.topic = topicProperty(kinds, arguments, source, bindings);
    out.operation = "publish";
    out.role = "producer";
  } else {
    out.topic = topicProperty(kinds, arguments, source, bindings);
    out.operation = "subscribe";
    out.role = "consumer";
  }
  return out;
}

StringBindings tsKafkaStringBindingsFor(const tsutil::KindTable& kinds, TSNode root, TSNode call,
                                        std::string_view source) {
  const TSNode scope = tsKafkaFunctionScope(kinds, call);
  StringBindings bindings;
  NameSet ambiguous;
  // With no bindings an identifier has no readable value, so `const B = A` binds nothing, even
  // when A is itself a const string.
  static const StringBindings kNone;
  walkFrames(root, TSNode{}, [&](TSNode node, TSNode& parent) {
    const TSNode own_parent = parent;
    parent = node;  // the parent of the node's children
    if (kinds.Of(node) != "variable_declarator") return true;
    // The declarator's own text is just `T = 'a'`; the keyword stands at the start of the parent's
    // text. A let or var can be reassigned, so its first value proves nothing.
    if (!base::trim_ascii_space(tsutil::TextView(own_parent, source)).starts_with("const ")) return true;
    TSNode own = tsKafkaFunctionScope(kinds, node);
    // A const of another function is out of the call's view, and so is whatever is declared inside
    // its value, hence the whole subtree is skipped. A null own means module level, which is open
    // to calls in every scope.
    if (!ts_node_is_null(own) && !sameTSNode(own, scope)) return false;
    TSNode name = fieldOf(node, "name");
    TSNode value = fieldOf(node, "value");
    if (kinds.Of(name) != "identifier" || ts_node_is_null(value)) return true;
    std::string v = tsKafkaStringValue(kinds, value, source, kNone);
    if (v.empty()) return true;
    std::string n = tsutil::Text(name, source);
    // Without this check the values 'a', 'b', 'a' for one name would bind it again at the third
    // declaration, since the second erased it.
    if (ambiguous.contains(n)) return true;
    auto it = bindings.find(n);
    if (it == bindings.end()) {
      bindings.emplace(std::move(n), std::move(v));
    } else if (it->second != v) {
      bindings.erase(it);
      ambiguous.insert(std::move(n));
    }
    return true;
  });
  return bindings;
}

namespace {

using ScopeKey = std::pair<uint32_t, uint32_t>;
// A function's text is never empty, so its start and end differ and no function's key can equal
// this one.
constexpr ScopeKey kModuleScope{UINT32_MAX, UINT32_MAX};

ScopeKey scopeKey(TSNode scope) {
  if (ts_node_is_null(scope)) return kModuleScope;
  return {ts_node_start_byte(scope), ts_node_end_byte(scope)};
}

// The const strings of a file, gathered in one walk, from which the
// bindings of any call follow without walking the tree again. A const
// declarator is seen from a call when neither it nor any const declarator
// around it sits in a function other than the call's own: so each one
// records the one function it must share with the call (none for module
// level), or that no call sees it.
class ConstStrings {
 public:
  ConstStrings(const tsutil::KindTable& kinds, TSNode root, std::string_view source) {
    // Parents and scopes are carried down: asking a node for its parent
    // searches down from the root.
    struct Frame {
      TSNode parent;
      TSNode scope;  // the nearest function-like node, itself included
      Need need;
    };
    static const StringBindings kNone;
    walkFrames(root, Frame{}, [&](TSNode node, Frame& frame) {
      const TSNode parent = frame.parent;
      frame.parent = node;
      if (isFunctionLike(kinds.Of(node))) frame.scope = node;
      if (kinds.Of(node) != "variable_declarator" ||
          !base::trim_ascii_space(tsutil::TextView(parent, source)).starts_with("const ")) {
        return true;
      }
      // The need builds on that of the const declarators around this one. Inside a function f,
      // `const h = () => { const C = 'c'; }` ties h to f; C sits in the arrow function, a second
      // scope, so never is set. With h at module level nothing is inherited, and C is tied to the
      // arrow function alone.
      frame.need = frame.need.with(frame.scope);
      if (frame.need.never) return false;  // passed over with everything below it
      TSNode name = fieldOf(node, "name");
      TSNode value = fieldOf(node, "value");
      if (kinds.Of(name) == "identifier" && !ts_node_is_null(value)) {
        std::string v = tsKafkaStringValue(kinds, value, source, kNone);
        if (!v.empty()) {
          const ScopeKey key = frame.need.scoped ? frame.need.scope : kModuleScope;
          by_scope_[key].push_back(Entry{tsutil::Text(name, source), std::move(v)});
        }
      }
      return true;
    });
  }

  // The bindings a call in the scope sees; a name declared with two values
  // is bound to neither, whatever the order of the declarations.
  StringBindings bindingsFor(ScopeKey scope) const {
    StringBindings bindings;
    NameSet ambiguous;
    // The ambiguous set outlives one run of add: with B = 'b1' at module level and B = 'b2' in f,
    // calls in f find B unbound, while module-level calls still get 'b1'.
    auto add = [&](ScopeKey key) {
      auto entries = by_scope_.find(key);
      if (entries == by_scope_.end()) return;
      for (const Entry& e : entries->second) {
        if (ambiguous.contains(e.name)) continue;
        auto it = bindings.find(e.name);
        if (it == bindings.end()) {
          bindings.emplace(e.name, e.value);
        } else if (it->second != e.value) {
          bindings.erase(it);
          ambiguous.insert(e.name);
        }
      }
    };
    add(kModuleScope);
    if (scope != kModuleScope) add(scope);
    return bindings;
  }

 private:
  struct Need {
    bool scoped = false;  // must share `scope` with the call
    bool never = false;   // no call sees it
    ScopeKey scope = kModuleScope;
    Need with(TSNode own) const {
      if (ts_node_is_null(own) || never) return *this;
      Need out = *this;
      const ScopeKey key = scopeKey(own);
      if (scoped && key != scope) {
        out.never = true;
      } else {
        out.scoped = true;
        out.scope = key;
      }
      return out;
    }
  };
  struct Entry {
    std::string name;
    std::string value;
  };
  // The constants seen from module-level calls, and those seen only from
  // calls of one function.
  std::map<ScopeKey, std::vector<Entry>> by_scope_;
};

}  // namespace

std::vector<facts::Fact> extractTSKafkaFacts(const tsutil::KindTable& kinds, TSNode root, std::string_view source,
                                             std::string_view file) {
  std::vector<facts::Fact> out;
  if (!importsTSKafka(kinds, root, source)) return out;
  const std::string dir = base::path::dir(file);

  // The bindings depend only on the call's function scope, so calls of one
  // scope share them.
  const ConstStrings consts(kinds, root, source);
  std::map<ScopeKey, StringBindings> by_scope;
  std::set<std::string, std::less<>> seen;

  // The symbol and class a node sits in; nodes share an entry until one of
  // them changes it.
  struct Enclosing {
    std::string symbol;
    std::string class_name;
  };
  std::vector<Enclosing> enclosing{{"", ""}};
  struct Frame {
    // An index, because enclosing grows during the walk and may move its entries; it also spares
    // copying two strings for each node.
    size_t enclosing = 0;
    TSNode scope{};  // the nearest function-like node, itself included
  };
  walkFrames(root, Frame{}, [&](TSNode node, Frame& frame) {
    if (isFunctionLike(kinds.Of(node))) frame.scope = node;
    size_t& here = frame.enclosing;
    const TSNode scope = frame.scope;
    auto change = [&](std::string symbol, std::string class_name) {
      enclosing.push_back(Enclosing{std::move(symbol), std::move(class_name)});
      here = enclosing.size() - 1;
    };
    std::string_view kind = kinds.Of(node);
    if (kind == "class" || kind == "class_declaration" || kind == "abstract_class_declaration") {
      // A class without a name has no type_identifier child, so calls inside it keep the symbol
      // and class from around it.
      tsForEachChild(node, [&](TSNode child) {
        if (kinds.Of(child) != "type_identifier") return true;
        std::string class_name = tsutil::Text(child, source);
        std::string symbol = symbolName(dir, class_name);
        change(std::move(symbol), std::move(class_name));
        return false;
      });
    } else if (kind == "method_definition") {
      TSNode name = fieldOf(node, "name");
      if (ts_node_is_null(name)) {
        tsForEachChild(node, [&](TSNode child) {
          if (kinds.Of(child) != "property_identifier") return true;
          name = child;
          return false;
        });
      }
      // The class name is carried down but the method name is not, so a method m of an object
      // literal inside Base.run becomes Base.m. Outside a named class the entry stays as it was.
      if (const std::string class_name = enclosing[here].class_name; !ts_node_is_null(name) && !class_name.empty()) {
        change(symbolName(dir, class_name, tsutil::TextView(name, source)), class_name);
      }
    } else if (kind == "variable_declarator") {
      std::string_view value_kind = kinds.Of(fieldOf(node, "value"));
      TSNode name = fieldOf(node, "name");
      // The new symbol leaves out the class, but the class name is passed on so that methods
      // further down can still be tied to it.
      if ((value_kind == "arrow_function" || value_kind == "generator_function" ||
           value_kind == "function_expression") &&
          !ts_node_is_null(name)) {
        change(symbolName(dir, tsutil::TextView(name, source)), enclosing[here].class_name);
      }
    } else if (kind == "function_declaration" || kind == "generator_function_declaration") {
      tsForEachChild(node, [&](TSNode child) {
        if (kinds.Of(child) != "identifier") return true;
        change(symbolName(dir, tsutil::TextView(child, source)), enclosing[here].class_name);
        return false;
      });
    } else if (kind == "call_expression" && !kafkaProperty(kinds, node, source).empty()) {
      const ScopeKey key = scopeKey(scope);
      auto it = by_scope.find(key);
      if (it == by_scope.end()) it = by_scope.emplace(key, consts.bindingsFor(key)).first;
      KafkaCall call = tsKafkaCall(kinds, node, source, it->second);
      if (!call.topic.empty()) {
        // Rows count from zero. The row is where the whole call expression starts, so a chain
        // split over several lines reports the line of its receiver, not of send.
        const int line = static_cast<int>(ts_node_start_point(node).row) + 1;
        std::string dedup;
        dedup.append(call.topic).push_back('\0');
        dedup.append(call.operation).push_back('\0');
        dedup.append(file).push_back('\0');
        dedup.append(std::to_string(line));
        if (seen.insert(std::move(dedup)).second) {
          facts::Fact fact;
          fact.kind = "storage";
          fact.name = call.topic;
          fact.file = file;
          fact.line = line;
          fact.SetProp("storage_kind", "topic");
          fact.SetProp("messaging", "kafka");
          fact.SetProp("messaging_role", call.role);
          fact.SetProp("messaging_operation", call.operation);
          fact.SetProp("source", "typescript-kafka-call");
          fact.SetProp("language", "typescript");
          fact.SetProp("code_symbol", enclosing[here].symbol);
          fact.SetProp("call", call.property);
          fact.AddRelation("declares", dir);
          out.push_back(std::move(fact));
        }
      }
    }
    // The walk goes on into the arguments of calls, which is how the send inside
    // `queue.push(producer.send(...))` is found.
    return true;
  });
  return out;
}

}  // namespace tarvo::tsextractor::kafka
