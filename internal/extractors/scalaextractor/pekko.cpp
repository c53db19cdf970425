// Server routes of the Pekko and Akka HTTP routing DSL: nested directives
// such as pathPrefix("api") { path("users") { get { ... } } } become one
// route per method and path. Path directives extend the prefix of what
// they guard; "path" and "pathEnd" end a route, and its methods come from
// verbs joined to it (path("x") & get), then from the verbs of its block,
// then from a verb around it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/base/utf8.h"
#include "internal/extractors/scalaextractor/dsl.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/facts/vocab.h"

namespace tarvo::scalaextractor {

namespace {

constexpr std::array<std::string_view, 4> pekkoServerImports = {
    "org.apache.pekko.http.scaladsl.server", "akka.http.scaladsl.server", "org.apache.pekko.http.javadsl.server",
    "akka.http.javadsl.server"};
constexpr std::array<std::string_view, 3> pekkoDirectiveMarkers = {"http.scaladsl.server.Directives",
                                                                    "extends Directives", "with Directives"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> pekkoVerbs = {{{"get", "GET"},
                                                                                      {"post", "POST"},
                                                                                      {"put", "PUT"},
                                                                                      {"delete", "DELETE"},
                                                                                      {"patch", "PATCH"},
                                                                                      {"head", "HEAD"},
                                                                                      {"options", "OPTIONS"}}};

// The directives that consume path segments; only "path" and "pathEnd" end
// a route.
constexpr std::array<std::string_view, 6> pathDirectives = {"path",           "pathPrefix", "rawPathPrefix",
                                                            "pathEnd",        "pathPrefixTest", "pathSuffix"};

// The HTTP method a verb directive stands for; "" for any other name.
std::string_view pekkoVerb(std::string_view name) {
  for (const auto& [directive, method] : pekkoVerbs) {
    if (directive == name) return method;
  }
  return {};
}

bool pekkoIsPathDirective(std::string_view name) {
  return std::find(pathDirectives.begin(), pathDirectives.end(), name) != pathDirectives.end();
}

void pekkoAddOnce(dslMethods& methods, std::string_view method) {
  if (std::find(methods.begin(), methods.end(), method) == methods.end()) methods.push_back(method);
}

// The index of a verb directive in pekkoVerbs; -1 for any other name.
int pekkoVerbIndex(std::string_view name) {
  for (size_t i = 0; i < pekkoVerbs.size(); ++i) {
    if (pekkoVerbs[i].first == name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

// The verbs found in an infix expression and the ones it holds, in the
// order of discovery: at most one of each verb.
struct pekkoVerbList {
  uint8_t n = 0;
  std::array<uint8_t, pekkoVerbs.size()> verbs{};
  void add(uint8_t v) {
    for (uint8_t i = 0; i < n; ++i) {
      if (verbs[i] == v) return;
    }
    verbs[n++] = v;
  }
};

// Every directive of a concatenation a ~ b ~ c looks for verbs in the
// whole expression around it, so the answer for each infix expression is
// kept for the walk: a long concatenation is searched once.
struct pekkoVerbMemo {
  std::unordered_map<const void*, pekkoVerbList> lists;
};

namespace {

constexpr uint32_t kNoParent = UINT32_MAX;

// One route prefix of a walk: its parent's prefix, cut by drop bytes, with
// text appended. An entry without a parent holds its whole prefix. A
// nested directive adds one entry, so prefixes cost memory in proportion
// to the source however deep the nesting, and a prefix is spelled out only
// when a route is made of it.
struct pekkoPrefix {
  uint32_t parent = kNoParent;
  uint32_t drop = 0;
  std::string text;
  size_t lastPiece = 0;  // where, in text, the prefix's last "/"-piece starts
};

// The route prefixes of one walk, named by index; 0 is the walk's start.
class pekkoPrefixes {
 public:
  explicit pekkoPrefixes(std::string_view start) { entries_.push_back({kNoParent, 0, std::string(start), 0}); }

  // The prefix JoinRoutePath gives for the prefix at and the segments.
  // Joining strips the prefix's trailing white space (and a last piece of
  // white space only, with its "/") before the segments' pieces follow;
  // below the start, a prefix is always a joined path, so the join reads
  // only the prefix's last piece.
  uint32_t join(uint32_t at, std::string_view segments) {
    if (at == 0) return addWhole(facts::JoinRoutePath(entries_[0].text, segments));
    std::string suffix = facts::JoinRoutePath("", segments);
    if (suffix == "/") suffix.clear();
    const pekkoPrefix& p = entries_[at];
    const std::string_view last = std::string_view(p.text).substr(p.lastPiece);
    const std::string_view kept = base::trim_space(last);
    const size_t drop = kept.empty() ? last.size() + 1 : last.size() - (kept.data() - last.data()) - kept.size();
    if (suffix.empty()) {
      if (drop == 0) return at;
      return addWhole(facts::JoinRoutePath(spell(at), segments));
    }
    const size_t lastPiece = suffix.rfind('/') + 1;
    entries_.push_back({at, static_cast<uint32_t>(drop), std::move(suffix), lastPiece});
    return static_cast<uint32_t>(entries_.size() - 1);
  }

  std::string spell(uint32_t at) {
    chain_.clear();
    for (uint32_t i = at; i != kNoParent; i = entries_[i].parent) chain_.push_back(i);
    std::string out = entries_[chain_.back()].text;
    for (size_t k = chain_.size() - 1; k > 0; --k) {
      const pekkoPrefix& e = entries_[chain_[k - 1]];
      out.erase(out.size() - e.drop);
      out += e.text;
    }
    return out;
  }

 private:
  uint32_t addWhole(std::string text) {
    const size_t slash = text.rfind('/');
    const size_t lastPiece = slash == std::string::npos ? 0 : slash + 1;
    entries_.push_back({kNoParent, 0, std::move(text), lastPiece});
    return static_cast<uint32_t>(entries_.size() - 1);
  }

  std::vector<pekkoPrefix> entries_;
  std::vector<uint32_t> chain_;
};

// One step of the routing walk: a node with its prefix, the inherited
// method, the unresolved flag, and the node's first ancestor that is no
// parenthesized expression (where verbs joined to a directive are looked
// for).
struct pekkoFrame {
  TSNode node;
  uint32_t prefix;
  std::string_view verb;
  bool unresolved;
  TSNode anchor;
};

}  // namespace

bool importsPekkoHTTPServer(std::string_view src) {
  for (const std::string_view text : pekkoServerImports) {
    if (src.find(text) != std::string_view::npos) return true;
  }
  for (const std::string_view text : pekkoDirectiveMarkers) {
    if (src.find(text) != std::string_view::npos) return true;
  }
  return false;
}

FactVec extractPekkoRoutes(TSNode root, std::string_view src, std::string_view relFile, std::string_view dir) {
  if (!importsPekkoHTTPServer(src)) return {};
  dslWalker w(src, relFile, dir);
  w.walkPekko(root, "", "", false);
  return std::move(w.out);
}

pekkoDirective dslWalker::splitDirective(TSNode call) const {
  const scalaKindSets& K = scalaK();
  pekkoDirective d;
  // A call has at most three children, so indexed access stays cheap.
  for (const TSNode child : tsutil::NamedChildren(call)) {
    if (K.block.Has(child) || K.lambda_expression.Has(child)) {
      d.body = child;
    } else if (K.arguments.Has(child)) {
      if (ts_node_is_null(d.args)) d.args = child;
    } else if (K.identifier.Has(child)) {
      if (d.name.empty()) d.name = text(child);
    } else if (K.call_expression.Has(child)) {
      // The inner call of a curried form: path("users") { ... }.
      const TSNode fn = firstNamedChild(child);
      if (!K.identifier.Has(fn) && !K.field_expression.Has(fn)) continue;
      d.name = lastIdentifier(fn);
      const std::vector<TSNode> inner = tsutil::NamedChildren(child);
      for (auto it = inner.rbegin(); it != inner.rend(); ++it) {
        if (K.arguments.Has(*it)) {
          d.args = *it;
          break;
        }
      }
    }
  }
  return d;
}

std::string_view dslWalker::lastIdentifier(TSNode node) const {
  return scalaK().identifier.Has(node) ? text(node) : text(lastNamedChild(node));
}

dslMethods dslWalker::conjoinedVerbs(TSNode ancestor, pekkoVerbMemo& memo) const {
  const scalaKindSets& K = scalaK();
  dslMethods methods;
  if (!K.infix_expression.Has(ancestor)) return methods;
  // Post-order over the nested infix expressions: an expression's list is
  // made from its operands' once theirs are known. An infix expression has
  // three named children: left, operator, right.
  std::vector<std::pair<TSNode, bool>> stack{{ancestor, false}};
  while (!stack.empty()) {
    auto& [n, expanded] = stack.back();
    if (memo.lists.contains(n.id)) {
      stack.pop_back();
      continue;
    }
    const TSNode node = n;
    const std::vector<TSNode> children = tsutil::NamedChildren(node);
    if (!expanded) {
      expanded = true;
      for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (K.infix_expression.Has(*it) && !memo.lists.contains(it->id)) stack.push_back({*it, false});
      }
      continue;
    }
    stack.pop_back();
    pekkoVerbList list;
    for (const TSNode child : children) {
      if (K.identifier.Has(child)) {
        if (const int v = pekkoVerbIndex(text(child)); v >= 0) list.add(static_cast<uint8_t>(v));
      } else if (K.infix_expression.Has(child)) {
        const pekkoVerbList& inner = memo.lists.at(child.id);
        for (uint8_t j = 0; j < inner.n; ++j) list.add(inner.verbs[j]);
      }
    }
    memo.lists.emplace(node.id, list);
  }
  const pekkoVerbList& list = memo.lists.at(ancestor.id);
  for (uint8_t i = 0; i < list.n; ++i) methods.push_back(pekkoVerbs[list.verbs[i]].second);
  return methods;
}

dslMethods dslWalker::verbsInBlock(TSNode body) const {
  const scalaKindSets& K = scalaK();
  dslMethods methods;
  if (ts_node_is_null(body)) return methods;
  std::vector<TSNode> stack{body};
  std::vector<TSNode> kids;
  while (!stack.empty()) {
    const TSNode n = stack.back();
    stack.pop_back();
    if (K.call_expression.Has(n)) {
      const pekkoDirective d = splitDirective(n);
      if (const std::string_view m = pekkoVerb(d.name); !m.empty()) {
        pekkoAddOnce(methods, m);
      } else if (!pekkoIsPathDirective(d.name) && !ts_node_is_null(d.body)) {
        // A nested route owns its own verbs; a call without a block guards
        // nothing.
        stack.push_back(d.body);
      }
      continue;
    }
    if (K.identifier.Has(n)) {
      if (const std::string_view m = pekkoVerb(text(n)); !m.empty()) pekkoAddOnce(methods, m);
      continue;
    }
    dslChildren(n, true, kids);
    for (size_t i = kids.size(); i > 0; --i) stack.push_back(kids[i - 1]);
  }
  return methods;
}

std::pair<std::string, bool> dslWalker::pathSegments(TSNode args) const {
  if (ts_node_is_null(args)) return {"", true};
  const scalaKindSets& K = scalaK();
  std::string joined;
  bool allLiteral = true;
  bool first = true;
  const auto append = [&](std::string_view segment) {
    if (!first) joined += '/';
    joined += segment;
    first = false;
  };
  std::vector<TSNode> stack;
  std::vector<TSNode> kids;
  dslChildren(args, true, kids);
  for (size_t i = kids.size(); i > 0; --i) stack.push_back(kids[i - 1]);
  while (!stack.empty()) {
    const TSNode n = stack.back();
    stack.pop_back();
    if (K.string.Has(n)) {
      append(dslTrimQuotes(text(n)));
      continue;
    }
    if (K.identifier.Has(n) || K.call_expression.Has(n) || K.field_expression.Has(n) || K.generic_function.Has(n)) {
      // A path matcher such as IntNumber, Segment or PathMatchers.Segment.
      allLiteral = false;
      append(":" + base::ascii_lower(lastIdentifier(n)));
      continue;
    }
    // Matchers joined by "/" (an infix expression, its operators left out)
    // and any other node: their named children.
    const bool infix = K.infix_expression.Has(n);
    dslChildren(n, true, kids);
    for (size_t i = kids.size(); i > 0; --i) {
      if (!infix || !K.operator_identifier.Has(kids[i - 1])) stack.push_back(kids[i - 1]);
    }
  }
  return {std::move(joined), allLiteral};
}

void dslWalker::emitPekkoRoute(TSNode call, std::string_view path, std::string_view method, bool unresolved) {
  if (path.empty()) return;
  const std::string name = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
  const scalaTexts& T = scalaT();
  const dslTexts& D = dslT();
  facts::Fact& f = emit(T.route, name, scalaLine(call));
  scalaSetProp(f, T.language, T.scala);
  scalaSetProp(f, D.framework, D.pekkoHTTP);
  scalaSetProp(f, T.source, D.pekkoHTTP);
  scalaSetProp(f, D.role, D.server);
  scalaSetProp(f, D.method, method);
  scalaSetProp(f, D.path, f.name);
  if (unresolved) scalaSetProp(f, D.pathUnresolved, true);
}

void dslWalker::walkPekko(TSNode root, std::string_view prefix, std::string_view verb, bool unresolved) {
  if (ts_node_is_null(root)) return;
  const scalaKindSets& K = scalaK();
  pekkoPrefixes prefixes(prefix);
  pekkoVerbMemo memo;
  std::vector<pekkoFrame> stack{{root, 0, verb, unresolved, TSNode{}}};
  std::vector<TSNode> kids;
  while (!stack.empty()) {
    const pekkoFrame fr = stack.back();
    stack.pop_back();
    if (K.call_expression.Has(fr.node)) {
      const pekkoDirective d = splitDirective(fr.node);
      if (!d.name.empty()) {
        const std::string_view method = pekkoVerb(d.name);
        if (!method.empty() && !ts_node_is_null(d.body)) {
          stack.push_back({d.body, fr.prefix, method, fr.unresolved, fr.node});
          continue;
        }
        if (pekkoIsPathDirective(d.name)) {
          const auto [segments, allLiteral] = pathSegments(d.args);
          const uint32_t inner = segments.empty() ? fr.prefix : prefixes.join(fr.prefix, segments);
          const bool innerUnresolved = fr.unresolved || !allLiteral;
          if (d.name == "path" || d.name == "pathEnd") {
            dslMethods methods = conjoinedVerbs(fr.anchor, memo);
            if (methods.empty() && !ts_node_is_null(d.body)) methods = verbsInBlock(d.body);
            if (methods.empty() && !fr.verb.empty()) methods.push_back(fr.verb);
            if (methods.empty()) methods.push_back("*");
            const std::string path = prefixes.spell(inner);
            for (const std::string_view m : methods) emitPekkoRoute(fr.node, path, m, innerUnresolved);
          }
          if (!ts_node_is_null(d.body)) {
            stack.push_back({d.body, inner, fr.verb, innerUnresolved, fr.node});
            continue;
          }
        }
      }
    }
    const TSNode anchor = K.parenthesized_expression.Has(fr.node) ? fr.anchor : fr.node;
    dslChildren(fr.node, false, kids);
    for (size_t i = kids.size(); i > 0; --i) {
      // A token holds no directive: leaving it off the stack keeps a deep
      // nesting from holding one pending frame per closing brace.
      if (ts_node_child_count(kids[i - 1]) == 0) continue;
      stack.push_back({kids[i - 1], fr.prefix, fr.verb, fr.unresolved, anchor});
    }
  }
}

}  // namespace tarvo::scalaextractor
