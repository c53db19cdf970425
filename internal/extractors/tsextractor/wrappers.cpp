/*
 * Recognises an immediately invoked function statement and works out which of its local names
 * reach the outside. wrapperCall finds the call and its function, and wrapperBody and
 * wrapperGlobals build on it. wrapperExposes scans the body's own statements, using the global
 * names to judge assignments and exposedNames to read the values handed out. The last two
 * functions work on the facts of the body: markExposed has to run before withoutPlainVariables, or
 * an exposed variable without members would be dropped as private.
 */
#include "internal/extractors/tsextractor/wrappers.h"

#include <limits>
#include <string>

#include "internal/extractors/tsextractor/bodykinds.h"
#include "internal/extractors/tsextractor/service_nodes.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::tsextractor {
namespace {

using svcnodes::fieldOf;

bool isGlobalObject(std::string_view name) {
  for (std::string_view g : wrapperGlobalObjects) {
    if (g == name) return true;
  }
  return false;
}

// Leaves out unnamed tokens such as parentheses and commas, so that parameters and arguments can
// be paired by index.
std::vector<TSNode> namedChildren(TSNode node) {
  std::vector<TSNode> out;
  if (ts_node_is_null(node)) return out;
  tsForEachChild(node, [&](TSNode child) {
    if (ts_node_is_named(child)) out.push_back(child);
  });
  return out;
}

}  // namespace

// Loops until neither form is left, so mixed nesting like !(function () {}()) is peeled in one
// call. The operator itself is not examined, so ! and void are treated alike.
TSNode unwrapExpression(const tsutil::KindTable& kinds, TSNode node) {
  while (!ts_node_is_null(node)) {
    std::string_view kind = kinds.Of(node);
    if (kind == "unary_expression") {
      node = fieldOf(node, "argument");
    } else if (kind == "parenthesized_expression") {
      node = tsFirstNamedChild(node);
    } else {
      return node;
    }
  }
  return TSNode{};
}

WrapperCall wrapperCall(const tsutil::KindTable& kinds, TSNode statement, std::string_view source) {
  if (kinds.Of(statement) != "expression_statement") return {};
  // Unwraps twice because the parentheses may enclose the whole call, as in (function () {}()), or
  // just the callee, as in (function () {})().
  TSNode call = unwrapExpression(kinds, tsFirstNamedChild(statement));
  if (kinds.Of(call) != "call_expression") return {};
  TSNode function = unwrapExpression(kinds, fieldOf(call, "function"));
  size_t first_argument = 0;
  if (kinds.Of(function) == "member_expression") {
    std::string_view method = tsutil::TextView(fieldOf(function, "property"), source);
    if (method != "call" && method != "apply") return {};
    // With call, argument 0 is the function's this, so in .call(this, window) the first parameter
    // takes argument 1. For apply the largest size_t serves as an index no argument list reaches.
    first_argument = method == "call" ? 1 : std::numeric_limits<size_t>::max();
    function = unwrapExpression(kinds, fieldOf(function, "object"));
  }
  std::string_view kind = kinds.Of(function);
  // Rejects callees that are not function literals: foo.call(this) gets past the method test, but
  // its object is an identifier.
  if (kind != "arrow_function" && kind != "generator_function" && kind != "function_expression") return {};
  return WrapperCall{call, function, first_argument};
}

TSNode wrapperBody(const tsutil::KindTable& kinds, TSNode statement, std::string_view source) {
  WrapperCall wrapper = wrapperCall(kinds, statement, source);
  if (!wrapper.ok()) return TSNode{};
  TSNode body = fieldOf(wrapper.function, "body");
  // An arrow function such as () => x has an expression here, which holds no statements to scan.
  if (kinds.Of(body) != "statement_block") return TSNode{};
  return body;
}

NameSet wrapperGlobals(const tsutil::KindTable& kinds, TSNode statement, std::string_view source) {
  NameSet out;
  // The fixed names go in first, so the early returns below still give a usable set.
  for (std::string_view g : wrapperGlobalObjects) out.emplace(g);
  WrapperCall wrapper = wrapperCall(kinds, statement, source);
  if (!wrapper.ok()) return out;
  TSNode parameters = fieldOf(wrapper.function, "parameters");
  TSNode arguments = fieldOf(wrapper.call, "arguments");
  if (ts_node_is_null(parameters) || ts_node_is_null(arguments)) return out;
  const std::vector<TSNode> params = namedChildren(parameters);
  const std::vector<TSNode> args = namedChildren(arguments);
  // Covers apply as well as calls with too few arguments; no parameter can then be bound to a
  // known value.
  if (wrapper.first_argument >= args.size()) return out;
  for (size_t i = 0; i < params.size() && wrapper.first_argument + i < args.size(); ++i) {
    // A parameter node may wrap its name in a pattern field, as for g = 1; otherwise the node
    // itself is tried. Destructured parameters are no identifier and are skipped.
    TSNode pattern = fieldOf(params[i], "pattern");
    if (ts_node_is_null(pattern)) pattern = params[i];
    if (kinds.Of(pattern) != "identifier") continue;
    // Compares the argument's source text as a whole, so window matches but a longer expression
    // such as window || {} does not.
    if (isGlobalObject(tsutil::TextView(args[wrapper.first_argument + i], source))) {
      out.insert(tsutil::Text(pattern, source));
    }
  }
  return out;
}

bool assignsToOutside(const tsutil::KindTable& kinds, TSNode left, const NameSet& globals, std::string_view source) {
  // A bare name on the left is not counted, even if it is a global name: root = x rebinds the
  // parameter, while root.x = y writes to the object.
  if (kinds.Of(left) != "member_expression") return false;
  std::string_view text = tsutil::TextView(left, source);
  // The dot in the prefix keeps module.exportsX from matching.
  if (text == "module.exports" || text.starts_with("module.exports.")) return true;
  // Walks down to the leftmost object: root.a.b goes to root.a and then root, which is looked up
  // among the globals.
  TSNode base = left;
  while (kinds.Of(base) == "member_expression") base = fieldOf(base, "object");
  std::string_view base_text = tsutil::TextView(base, source);
  return globals.contains(base_text) || base_text == "exports";
}

std::vector<std::string> exposedNames(const tsutil::KindTable& kinds, TSNode expression, std::string_view source) {
  std::vector<std::string> out;
  TSNode node = unwrapExpression(kinds, expression);
  std::string_view kind = kinds.Of(node);
  if (kind == "identifier") {
    out.push_back(tsutil::Text(node, source));
  } else if (kind == "object" && ts_node_is_named(node)) {
    for (TSNode child : namedChildren(node)) {
      std::string_view child_kind = kinds.Of(child);
      if (child_kind == "pair") {
        // Takes the value and not the key, since the local symbol is what gets marked: { run:
        // start } yields start. Values other than a plain identifier name no local symbol and are
        // passed over.
        TSNode value = fieldOf(child, "value");
        if (kinds.Of(value) == "identifier") out.push_back(tsutil::Text(value, source));
      } else if (child_kind == "shorthand_property_identifier") {
        out.push_back(tsutil::Text(child, source));
      }
    }
  }
  return out;
}

NameSet wrapperExposes(const tsutil::KindTable& kinds, TSNode statement, TSNode body, std::string_view source) {
  NameSet out;
  const NameSet globals = wrapperGlobals(kinds, statement, source);
  auto add = [&](TSNode expression) {
    for (std::string& name : exposedNames(kinds, expression, source)) out.insert(std::move(name));
  };
  // Looks at direct statements alone, so a return or assignment nested in an if or an inner
  // function does not count.
  for (TSNode stmt : namedChildren(body)) {
    std::string_view kind = kinds.Of(stmt);
    if (kind == "return_statement") {
      if (TSNode value = tsFirstNamedChild(stmt); !ts_node_is_null(value)) add(value);
    } else if (kind == "expression_statement") {
      // Stays null when the statement is something else, such as a plain call; the null check on
      // left then skips it.
      TSNode assignment{};
      tsForEachChild(stmt, [&](TSNode child) {
        if (kinds.Of(child) != "assignment_expression") return true;
        assignment = child;
        return false;
      });
      TSNode left = fieldOf(assignment, "left");
      if (!ts_node_is_null(left) && assignsToOutside(kinds, left, globals, source)) add(fieldOf(assignment, "right"));
    }
  }
  return out;
}

void markExposed(std::vector<facts::Fact>& facts, std::string_view dir, const NameSet& exposed) {
  if (exposed.empty()) return;
  std::string prefix(dir);
  prefix += '.';
  for (facts::Fact& f : facts) {
    if (f.kind != "symbol") continue;
    std::string_view name = f.name.view();
    if (!name.starts_with(prefix)) continue;
    std::string_view rest = name.substr(prefix.size());
    // Compares the first segment below dir as a whole. With dir "lib" and "api" exposed,
    // lib.api.get gives "api" and is marked, while lib.apiKey gives "apiKey" and is not. A name
    // without a further dot is its own segment.
    std::string_view segment = rest.substr(0, rest.find('.'));
    if (f.Prop("exported") != nullptr && exposed.contains(segment)) f.SetProp("exported", true);
  }
}

std::vector<facts::Fact> withoutPlainVariables(std::vector<facts::Fact> facts) {
  // Collected in a separate pass because a member may come after its owner: lib.api.get records
  // lib.api, which keeps the variable lib.api in the result.
  NameSet parents;
  for (const facts::Fact& f : facts) {
    std::string_view name = f.name.view();
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) parents.emplace(name.substr(0, dot));
  }
  std::vector<facts::Fact> out;
  out.reserve(facts.size());
  for (facts::Fact& f : facts) {
    // All four conditions must hold to drop a fact, so unexported functions and classes stay.
    const bool plain = f.kind == "symbol" && f.PropString("symbol_kind") == "variable" &&
                       !parents.contains(f.name.view()) && !f.PropBool("exported");
    if (!plain) out.push_back(std::move(f));
  }
  return out;
}

}  // namespace tarvo::tsextractor
