/*
 * Turns calls such as this.api.get('/orders') on members typed as configured HTTP wrappers into
 * client route facts, and counts how the calls of a spec fared. configuredClientFacts indexes the
 * specs, finds a class's typed members, then builds a pathResolver per method or field and hands
 * the calls inside to configuredClientCall. That function matches member, type and method in turn
 * and uses the resolver to turn syntax nodes into path text. The counts have the form
 * clientCoverageFacts takes to report per spec. attributeClientCallers is a separate pass over
 * facts that already exist.
 */
#include "internal/extractors/tsextractor/configured_clients.h"

#include <re2/re2.h>

#include <mutex>
#include <utility>

#include "internal/base/path.h"
#include "internal/extractors/callsite/callsite.h"
#include "internal/extractors/tsextractor/angular_helpers.h"
#include "internal/extractors/tsextractor/http_clients.h"
#include "internal/extractors/tsextractor/service_nodes.h"
#include "internal/extractors/tsextractor/walk.h"
#include "internal/extractors/tsutil/arguments.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::tsextractor::clients {
namespace {

using svcnodes::fieldOf;
using svcnodes::isKind;

// Compiled on first use and kept for the life of the program; C++ makes the initialisation of a
// local static thread-safe.
const RE2& thisMemberCallRE() {
  static const RE2 re = [] {
    RE2::Options o;
    // Latin-1 makes RE2 match byte by byte, so source that is not valid UTF-8 can still be
    // matched.
    o.set_encoding(RE2::Options::EncodingLatin1);
    o.set_log_errors(false);
    return RE2(thisMemberCallPattern, o);
  }();
  return re;
}

pathPart unknownPart() { return pathPart{"", false}; }

std::string withoutSpace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') out.push_back(c);
  }
  return out;
}

// The grammar has no named "function" node (a function expression is
// "function_expression"); its anonymous keyword "function" must not count
// as a function, so the name is left out.
constexpr std::string_view kCallerFunctionKinds[] = {
    "function_declaration", "generator_function_declaration", "function_expression",
    "generator_function",   "arrow_function",                 "method_definition",
};
// Kinds that can enclose a function expression: in const load = () => x the arrow function sits in
// a variable_declarator, itself inside a lexical_declaration.
constexpr std::string_view kCallerWrapperKinds[] = {
    "variable_declarator",      "lexical_declaration",  "variable_declaration",     "export_statement",
    "public_field_definition",  "pair",                 "assignment_expression",    "expression_statement",
    "parenthesized_expression", "as_expression",        "satisfies_expression",     "type_assertion",
    "non_null_expression",
};

struct CallerKinds {
  tsutil::KindSet functions;
  tsutil::KindSet wrappers;
};

// The caller tables of a grammar, built once per kind table.
const CallerKinds& callerKindsFor(const tsutil::KindTable& kinds) {
  // The lock covers both lookup and filling. The sets live behind a unique_ptr and are not
  // removed, so the returned reference stays valid after the lock is released. The key is the
  // table's address, so a kind table must stay in place while it is in use.
  static std::mutex mu;
  static std::map<const tsutil::KindTable*, std::unique_ptr<CallerKinds>> cache;
  std::lock_guard<std::mutex> lock(mu);
  std::unique_ptr<CallerKinds>& entry = cache[&kinds];
  if (!entry) {
    entry = std::make_unique<CallerKinds>();
    entry->functions = kinds.Set(std::span<const std::string_view>(kCallerFunctionKinds));
    entry->wrappers = kinds.Set(std::span<const std::string_view>(kCallerWrapperKinds));
  }
  return *entry;
}

clientCount& countFor(clientCounts& counts, std::string_view spec) {
  auto it = counts.find(spec);
  if (it == counts.end()) it = counts.emplace(std::string(spec), clientCount{}).first;
  return it->second;
}

}  // namespace

// A type listed by several specs collects the methods of all of them. Each entry carries its
// spec's name, so that a matched call is counted for that spec.
receiverIndex indexClientSpecs(const clientspec::SpecList& specs) {
  receiverIndex index;
  for (const clientspec::Spec& spec : specs) {
    for (const std::string& type : spec.receiver_types) {
      index.types.insert(type);
      auto& methods = index.methods[type];
      for (const clientspec::Method& method : spec.methods) {
        // When two specs both give ApiClient a get method, the later spec takes the entry and its
        // calls.
        methods.insert_or_assign(method.name, configuredMethod{spec.name, method});
      }
    }
  }
  return index;
}

std::vector<pathPart> pathResolver::parts(TSNode node, int depth) const {
  // Concatenations and templates nest as deeply as the source does: an
  // explicit stack of pending nodes and ready pieces keeps the pieces in
  // source order without recursion.
  struct Item {
    TSNode node;
    int depth = 0;
    // Set for a finished piece, a literal stretch or an unknown value, in which case node is not
    // looked at.
    std::optional<pathPart> ready;
  };
  std::vector<pathPart> out;
  std::vector<Item> stack;
  stack.push_back({node, depth, std::nullopt});
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    if (item.ready) {
      out.push_back(std::move(*item.ready));
      continue;
    }
    TSNode n = item.node;
    if (isKind(kinds_, n, "string")) {
      out.push_back({std::string(svcnodes::trimQuotes(tsutil::TextView(n, src_))), true});
    } else if (isKind(kinds_, n, "identifier")) {
      auto local = locals_ != nullptr ? locals_->find(tsutil::TextView(n, src_)) : decltype(locals_->end()){};
      // The depth grows by one per local followed, so depths 0 to 7 allow eight hops. The limit
      // also ends cycles: with const a = b and const b = a, the lookup at depth 8 gives an unknown
      // piece. A null locals_ is tested first, so the placeholder iterator is not compared.
      if (locals_ != nullptr && local != locals_->end() && item.depth < 8) {
        stack.push_back({local->second, item.depth + 1, std::nullopt});
      } else {
        out.push_back(unknownPart());
      }
    } else if (isKind(kinds_, n, "as_expression") || isKind(kinds_, n, "non_null_expression") ||
               isKind(kinds_, n, "satisfies_expression") || isKind(kinds_, n, "parenthesized_expression")) {
      // The wrapped value is the first named child, as in (id as string). Unwrapping does not
      // count as a hop, so depth stays the same.
      TSNode inner = ts_node_named_child_count(n) > 0 ? ts_node_named_child(n, 0) : TSNode{};
      stack.push_back({inner, item.depth, std::nullopt});
    } else if (isKind(kinds_, n, "template_string")) {
      // Literal stretches between the backticks and the substitutions, in
      // order; pushed in reverse so that the first comes off first.
      std::vector<Item> pieces;
      // The offsets leave out both backticks. `/orders/${id}/items` gives the literal /orders/,
      // the pieces of id and the literal /items.
      size_t pos = ts_node_start_byte(n) + 1;
      const size_t close = ts_node_end_byte(n) > 0 ? ts_node_end_byte(n) - 1 : 0;
      auto literal = [&](size_t from, size_t to) {
        // Empty stretches are dropped, which matters to text(): in `${base}/x` the first piece
        // must be base itself, so that an unknown base rejects the path instead of hiding behind
        // an empty known piece.
        if (to > from) pieces.push_back({TSNode{}, 0, pathPart{std::string(src_.substr(from, to - from)), true}});
      };
      svcnodes::forEachChild(n, [&](TSNode child) {
        if (!isKind(kinds_, child, "template_substitution")) return true;
        literal(pos, ts_node_start_byte(child));
        if (ts_node_named_child_count(child) > 0) {
          pieces.push_back({ts_node_named_child(child, 0), item.depth, std::nullopt});
        } else {
          pieces.push_back({TSNode{}, 0, unknownPart()});
        }
        pos = ts_node_end_byte(child);
        return true;
      });
      literal(pos, close);
      for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) stack.push_back(std::move(*it));
    } else if (isKind(kinds_, n, "binary_expression")) {
      TSNode left = fieldOf(n, "left");
      TSNode right = fieldOf(n, "right");
      // An operator other than +, such as ||, makes the whole expression one unknown piece,
      // whatever its operands are.
      if (tsutil::TextView(fieldOf(n, "operator"), src_) != "+" || ts_node_is_null(left) || ts_node_is_null(right)) {
        out.push_back(unknownPart());
        continue;
      }
      // The stack is last in, first out, so the right side goes on first. '/a/' + id + '/b' parses
      // as ('/a/' + id) + '/b' and comes out as /a/, id, /b.
      stack.push_back({right, item.depth, std::nullopt});
      stack.push_back({left, item.depth, std::nullopt});
    } else if (isKind(kinds_, n, "member_expression")) {
      const std::string text = withoutSpace(tsutil::TextView(n, src_));
      // Constants are looked up by their full text, and only for this.x or the class's own name.
      // The check for an empty class name keeps the prefix from becoming a bare dot.
      const bool class_ref = text.starts_with("this.") ||
                             (!class_name_.empty() && text.starts_with(std::string(class_name_) + "."));
      auto constant = constants_ != nullptr && class_ref ? constants_->find(text) : NameMap::const_iterator{};
      if (constants_ != nullptr && class_ref && constant != constants_->end()) {
        out.push_back({constant->second, true});
      } else {
        out.push_back(unknownPart());
      }
    } else {
      out.push_back(unknownPart());
    }
  }
  return out;
}

std::vector<pathPart> pathResolver::templateParts(TSNode tmpl, int depth) const {
  if (!isKind(kinds_, tmpl, "template_string")) return {unknownPart()};
  return parts(tmpl, depth);
}

// '/orders/' + id with an unknown id gives /orders/{}, while id + '/orders' gives nothing. An
// empty template literal has no pieces and gives nothing, but an empty quoted string is one known
// piece and gives "".
std::optional<std::string> pathResolver::text(TSNode node) const {
  const std::vector<pathPart> pieces = parts(node, 0);
  if (pieces.empty() || !pieces.front().known) return std::nullopt;
  std::string out;
  for (const pathPart& p : pieces) out += p.known ? p.text : "{}";
  return out;
}

// Tries the syntax tree first and falls back to matching the callee's text when the object is not
// recognised as a member of this.
std::optional<memberCall> thisMemberCall(const tsutil::KindTable& kinds, TSNode callee, std::string_view src) {
  if (isKind(kinds, callee, "member_expression")) {
    TSNode property = fieldOf(callee, "property");
    TSNode object = fieldOf(callee, "object");
    if (!ts_node_is_null(property) && !ts_node_is_null(object)) {
      if (std::optional<std::string> member = angularThisMember(kinds, object, src)) {
        return memberCall{std::move(*member), tsutil::Text(property, src)};
      }
    }
  }
  const std::string_view text = tsutil::TextView(callee, src);
  // The captures point into the source text, so they are copied into strings before being
  // returned.
  re2::StringPiece member, method;
  if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), thisMemberCallRE(), &member, &method)) {
    return std::nullopt;
  }
  return memberCall{std::string(member.data(), member.size()), std::string(method.data(), method.size())};
}

std::vector<TSNode> callArguments(const tsutil::KindTable&, TSNode call) {
  return tsutil::Arguments(fieldOf(call, "arguments"));
}

// With verb_option "method", both { method: 'POST' } and { 'method': Verb.Post } match, since
// quotes are trimmed from the key. The second value is cut after its last dot, so mapClientVerb
// receives Post.
std::string objectVerb(const tsutil::KindTable& kinds, TSNode arg, std::string_view src,
                       std::string_view verb_option) {
  if (verb_option.empty() || !isKind(kinds, arg, "object")) return {};
  std::string verb;
  svcnodes::forEachChild(arg, [&](TSNode pair) {
    if (!isKind(kinds, pair, "pair")) return true;
    if (svcnodes::trimQuotes(tsutil::TextView(fieldOf(pair, "key"), src)) != verb_option) return true;
    TSNode value = fieldOf(pair, "value");
    if (isKind(kinds, value, "string") || isKind(kinds, value, "identifier") ||
        isKind(kinds, value, "member_expression")) {
      std::string_view word = svcnodes::trimQuotes(tsutil::TextView(value, src));
      if (size_t dot = word.rfind('.'); dot != std::string_view::npos) word = word.substr(dot + 1);
      verb = routes::mapClientVerb(word);
    }
    // The first matching key ends the search even when its value is of another kind, such as a
    // call; the verb is then empty and the caller keeps its default.
    return false;
  });
  return verb;
}

// The walk goes on below a matched call. In this.api.get('/a').pipe(f) the outer call is pipe, and
// the configured call is found inside its callee.
void walkCalls(const tsutil::KindTable& kinds, TSNode node, const std::function<void(TSNode)>& visit) {
  svcnodes::walkPreorder(node, [&](TSNode n) {
    if (isKind(kinds, n, "call_expression")) visit(n);
    return true;
  });
}

// Counts bindings by name over the whole member, without regard to scope. Two blocks that each
// declare const p give a count of 2, so neither value is used, as it would be unclear which one a
// use of p means.
std::map<std::string, TSNode, std::less<>> singleAssignedLocals(const tsutil::KindTable& kinds, TSNode member,
                                                                 std::string_view src) {
  std::map<std::string, int, std::less<>> counts;
  std::map<std::string, TSNode, std::less<>> values;
  svcnodes::walkPreorder(member, [&](TSNode n) {
    if (isKind(kinds, n, "required_parameter") || isKind(kinds, n, "optional_parameter")) {
      TSNode pattern = fieldOf(n, "pattern");
      if (isKind(kinds, pattern, "identifier")) ++counts[tsutil::Text(pattern, src)];
    } else if (isKind(kinds, n, "variable_declarator")) {
      TSNode name = fieldOf(n, "name");
      if (isKind(kinds, name, "identifier")) {
        std::string key = tsutil::Text(name, src);
        ++counts[key];
        values[key] = fieldOf(n, "value");
      }
    } else if (isKind(kinds, n, "assignment_expression") || isKind(kinds, n, "augmented_assignment_expression")) {
      TSNode left = fieldOf(n, "left");
      // Adding 2 puts the name over the limit of one by itself: let p = '/a' followed by p = '/b'
      // ends at 3.
      if (isKind(kinds, left, "identifier")) counts[tsutil::Text(left, src)] += 2;
    }
    return true;
  });
  std::map<std::string, TSNode, std::less<>> out;
  for (const auto& [name, node] : values) {
    // A declaration without an initialiser has a null value and is left out, even when its count
    // is 1.
    if (counts[name] == 1 && !ts_node_is_null(node)) out.emplace(name, node);
  }
  return out;
}

// The result has three outcomes. An empty spec means the call is not a configured one, a spec with
// a cause means it was recognised but gave no route, and resolved means fact is filled in.
configuredCall configuredClientCall(TSNode call, const classState& state) {
  configuredCall out;
  const tsutil::KindTable& kinds = state.kinds;
  const std::string_view src = state.ctx.source;
  TSNode callee = fieldOf(call, "function");
  if (ts_node_is_null(callee)) return out;
  const std::optional<memberCall> target = thisMemberCall(kinds, callee, src);
  if (!target) return out;
  auto receiver = state.receivers.find(target->member);
  if (receiver == state.receivers.end()) return out;
  auto type = state.index.methods.find(receiver->second);
  if (type == state.index.methods.end()) return out;
  auto found = type->second.find(target->method);
  if (found == type->second.end()) return out;
  const configuredMethod& cm = found->second;
  // Set before the arguments are checked, so that the failures below are counted against this
  // spec.
  out.spec = cm.spec;

  const std::vector<TSNode> args = callArguments(kinds, call);
  // A position counts only when it is configured, not negative and within the arguments actually
  // passed. This guards the indexing of args below.
  auto usable = [&](const std::optional<int64_t>& pos) {
    return pos && *pos >= 0 && static_cast<size_t>(*pos) < args.size();
  };
  if (!usable(cm.method.path_arg)) {
    out.cause = kMissingPathArgument;
    return out;
  }
  const std::optional<std::string> raw = state.resolver.text(args[static_cast<size_t>(*cm.method.path_arg)]);
  if (!raw) {
    out.cause = kDynamicPath;
    return out;
  }
  const std::optional<std::string> path = rootRequestPath(*raw);
  if (!path) {
    out.cause = kNonRoutePath;
    return out;
  }

  // The configured default holds unless the options argument yields a verb. With neither, the
  // method becomes "*".
  std::string verb = cm.method.default_verb;
  if (usable(cm.method.options_arg)) {
    std::string v =
        objectVerb(kinds, args[static_cast<size_t>(*cm.method.options_arg)], src, cm.method.verb_option);
    if (!v.empty()) verb = std::move(v);
  }
  if (verb.empty()) verb = "*";

  facts::Fact f;
  f.kind = "route";
  f.name = *path;
  f.file = state.ctx.file;
  f.line = svcnodes::lineOf(call);
  f.AddRelation("declares", state.ctx.dir);
  f.SetProp("role", "client");
  f.SetProp("method", verb);
  f.SetProp("framework", "configured-client");
  f.SetProp("language", "typescript");
  f.SetProp("source", "configured-http-client");
  f.SetProp("client_spec", cm.spec);
  if (usable(cm.method.service_arg)) {
    std::optional<std::string> service = state.resolver.text(args[static_cast<size_t>(*cm.method.service_arg)]);
    // The hint is optional: a service name that is empty or partly unknown is left out, and the
    // route is still reported.
    if (service && !service->empty() && service->find("{}") == std::string::npos) {
      f.SetProp("target_hint", *service);
    }
  }
  if (routes::testDoublePath(state.ctx.file)) f.SetProp("test_double", true);
  out.fact = std::move(f);
  out.resolved = true;
  return out;
}

configuredClientResult configuredClientFacts(const tsutil::KindTable& kinds, TSNode root, const tsFileContext& ctx,
                                             const clientspec::SpecList& specs) {
  configuredClientResult out;
  const receiverIndex index = indexClientSpecs(specs);
  // Shared by all classes of the file, so duplicates are found across classes too.
  NameSet seen;
  for (TSNode cls : angularClassNodes(kinds, root)) {
    TSNode body = findChildByKind(kinds, cls, "class_body");
    if (ts_node_is_null(body)) continue;
    const NameMap receivers = typedReceivers(kinds, body, ctx.source, index.types);
    // Without a typed receiver no call in the class can match, so its members need not be walked.
    if (receivers.empty()) continue;
    for (const auto& [member, type] : receivers) {
      // A receiver counts for each spec that lists its type, even where a later spec has taken
      // over the methods. The break keeps a type listed twice in one spec from counting twice.
      for (const clientspec::Spec& spec : specs) {
        for (const std::string& t : spec.receiver_types) {
          if (t == type) {
            ++countFor(out.counts, spec.name).receivers;
            break;
          }
        }
      }
    }
    const std::string class_name = tsutil::Text(findChildByKind(kinds, cls, "type_identifier"), ctx.source);
    const NameMap constants = angularClassConstants(kinds, body, ctx.source, class_name);
    svcnodes::forEachChild(body, [&](TSNode member) {
      if (!isKind(kinds, member, "method_definition") && !isKind(kinds, member, "public_field_definition")) {
        return true;
      }
      // Built anew for each member, so locals of the same name in two methods do not affect each
      // other. The resolver keeps pointers to these maps, which must outlive the walk below.
      const auto locals = singleAssignedLocals(kinds, member, ctx.source);
      const pathResolver resolver(kinds, ctx.source, class_name, &constants, &locals);
      const classState state{kinds, ctx, index, receivers, resolver};
      walkCalls(kinds, member, [&](TSNode call) {
        configuredCall result = configuredClientCall(call, state);
        if (result.spec.empty()) return;
        clientCount& count = countFor(out.counts, result.spec);
        // Every recognised call then goes to either skipped or routes, so calls equals routes plus
        // the sum of skipped.
        ++count.calls;
        if (!result.resolved) {
          ++count.skipped[result.cause];
          return;
        }
        // Counted before duplicates are removed. Two identical calls on one line give two routes
        // but one fact.
        ++count.routes;
        std::string key = result.fact.PropString("method").str();
        // The NUL separators keep neighbouring fields from running together, so that different
        // method, path and line values cannot form the same key.
        key.push_back('\0');
        key += result.fact.name.view();
        key.push_back('\0');
        key += std::to_string(result.fact.line);
        if (!seen.insert(std::move(key)).second) return;
        out.facts.push_back(std::move(result.fact));
      });
      return true;
    });
  }
  return out;
}

// A spec without counts still gets a fact, with zeros, so that a configured client that was not
// found shows up. Two calls skipped for dynamic_path and one for missing_path_argument give
// unresolved 3 and the text dynamic_path=2,missing_path_argument=1.
FactVec clientCoverageFacts(std::string_view root, const clientspec::SpecList& specs, const clientCounts& counts) {
  FactVec out;
  for (const clientspec::Spec& spec : specs) {
    clientCount c;
    if (auto it = counts.find(spec.name); it != counts.end()) c = it->second;
    int64_t unresolved = 0;
    std::string skipped;
    for (const auto& [cause, n] : c.skipped) {  // the map keeps its causes sorted
      unresolved += n;
      if (!skipped.empty()) skipped.push_back(',');
      skipped += cause + "=" + std::to_string(n);
    }
    base::ValueMap edge;
    edge.set("edge_type", "configured_http_call");
    edge.set("detected", c.calls);
    edge.set("resolved", c.routes);
    edge.set("unresolved", unresolved);

    facts::Fact f;
    f.kind = "extraction";
    f.name = "typescript:client:" + spec.name;
    f.file = base::path::base(root);
    f.SetProp("extractor", "typescript");
    f.SetProp("language", "typescript");
    f.SetProp("client_spec", spec.name);
    f.SetProp("receivers", c.receivers);
    f.SetProp("edge_coverage", base::ValueList{base::Value(std::move(edge))});
    // The property is absent, not empty, when no call was skipped.
    if (!c.skipped.empty()) f.SetProp("skipped", skipped);
    out.push_back(std::move(f));
  }
  return out;
}

void attributeClientCallers(const tsutil::KindTable& kinds, TSNode root, FactVec& facts) {
  const CallerKinds& tables = callerKindsFor(kinds);
  // The span refers to the vector's own elements, so the facts are changed in place and none are
  // added or removed.
  callsite::Attribute(tables.functions, tables.wrappers, root, std::span<facts::Fact>(facts));
}

}  // namespace tarvo::tsextractor::clients
