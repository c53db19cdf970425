/*
 * Turns the syntax tree of a TypeScript or JavaScript file into symbol facts. extractStatements
 * hands the children of a node to extractNode, which picks a builder by node kind: classSymbols,
 * variables, funcSymbol or simpleSymbol. Those builders start from baseSymbol, so their symbols
 * share one naming scheme and begin with a `declares` relation, and what the body walk collects is
 * added afterwards. Export status travels downwards: the statement loop passes false, and the
 * export_statement case calls extractNode again with true. The file context is read throughout,
 * and the call contexts point into it.
 */
#include "internal/extractors/tsextractor/walk.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/tsextractor/body.h"
#include "internal/extractors/tsextractor/bodykinds.h"
#include "internal/extractors/tsextractor/calls.h"
#include "internal/extractors/tsextractor/service_nodes.h"
#include "internal/extractors/tsextractor/walk_hooks.h"
#include "internal/extractors/tsextractor/webroles.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/facts/vocab.h"

namespace tarvo::tsextractor {
namespace {

using FactVec = std::vector<facts::Fact>;

// Tried in this order: an earlier kind wins over an earlier child.
constexpr std::string_view kDeclKinds[] = {
    "function_declaration", "generator_function_declaration", "class_declaration", "abstract_class_declaration",
    "interface_declaration", "type_alias_declaration", "lexical_declaration", "variable_declaration",
    "enum_declaration", "internal_module", "module",
};

// What an export default may stand for when it is no declaration, tried in
// this order.
constexpr std::string_view kDefaultValueKinds[] = {
    "function_expression", "generator_function", "class", "arrow_function", "call_expression",
};

using svcnodes::fieldOf;
using svcnodes::lineOf;

// Joins with a dot and nothing else, so "src/app" and "run" give "src/app.run", and the directory
// "." gives "..f" for a function f.
std::string symbolName(std::string_view dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir).append(".").append(name);
  return out;
}

// Adds the `declares` relation here, before a caller can append calls, so it stays the first
// relation of the symbol. The name may itself be dotted: a member comes in as "Cart.save" and
// leaves as "src/shop.Cart.save".
facts::Fact baseSymbol(TSNode decl, const tsFileContext& ctx, std::string_view name, std::string_view kind,
                       bool exported) {
  facts::Fact fact;
  fact.kind = "symbol";
  fact.name = symbolName(ctx.dir, name);
  fact.file = ctx.file;
  fact.line = lineOf(decl);
  fact.SetProp("symbol_kind", kind);
  fact.SetProp("exported", exported);
  fact.SetProp("language", "typescript");
  fact.AddRelation("declares", ctx.dir);
  return fact;
}

// The result borrows the maps of ctx and field_types by pointer, so it must not outlive either;
// only the two names are its own copies. field_types is null for functions outside a class.
tsCallContext callContext(const tsFileContext& ctx, std::string self_name, std::string_view self_short,
                          const NameMap* field_types) {
  tsCallContext call;
  call.imports = &ctx.all_bindings;
  call.field_types = field_types;
  call.member_roots = &ctx.member_roots;
  call.return_types = &ctx.return_types;
  call.io_imports = &ctx.io_bindings;
  call.self_name = std::move(self_name);
  call.self_short = std::string(self_short);
  return call;
}

void appendRelations(facts::Fact& fact, const std::vector<facts::Relation>& relations) {
  for (const facts::Relation& r : relations) fact.AddRelation(r.kind, r.target);
}

// Leaves the property off when declaresParameters has no answer, so a missing takes_parameters
// differs from a "no".
void setTakesParameters(facts::Fact& fact, const tsutil::KindTable& kinds, TSNode node) {
  if (std::optional<std::string> takes = declaresParameters(kinds, node)) fact.SetProp("takes_parameters", *takes);
}

// Callers take an empty result to mean that the node has no name of this kind, then try another
// kind, use the override name or give up.
std::string childText(const tsutil::KindTable& kinds, TSNode node, std::string_view kind, std::string_view source) {
  return tsutil::Text(findChildByKind(kinds, node, kind), source);
}

// One declaration can yield several facts: `const fn = () => 1, x = 1` gives a function fn and a
// variable x. For each declarator the order is its symbol, then the members of an object literal,
// then a table.
FactVec variables(const tsutil::KindTable& kinds, TSNode decl, const tsFileContext& ctx, bool exported) {
  FactVec out;
  tsForEachChild(decl, [&](TSNode declarator) {
    if (kinds.Of(declarator) != "variable_declarator") return;
    // Only a plain name declares a symbol: a destructuring pattern has no
    // name of its own (the identifier of `const {a} = obj` is the value).
    TSNode name_node = fieldOf(declarator, "name");
    if (kinds.Of(name_node) != "identifier") return;
    const std::string name = tsutil::Text(name_node, ctx.source);

    TSNode value = functionValue(kinds, declarator);
    if (ts_node_is_null(value)) {
      // A call to memo or forwardRef counts as a function too. The value then is the whole call,
      // not the function passed to it, so the body walk starts at the wrapper. Returning false
      // ends the search at the first match.
      tsForEachChild(declarator, [&](TSNode child) {
        if (kinds.Of(child) != "call_expression" || !isComponentWrapper(kinds, child, ctx.source)) return true;
        value = child;
        return false;
      });
    }
    const bool function = !ts_node_is_null(value);
    const std::string_view kind = function ? "function" : "variable";

    // The line is that of the whole declaration, not of the declarator.
    facts::Fact fact = baseSymbol(decl, ctx, name, kind, exported);
    if (function) {
      CallsAndMetrics body = collectCallsWithMetrics(kinds, value, ctx.source, ctx.dir, "",
                                                     callContext(ctx, symbolName(ctx.dir, name), name, nullptr));
      appendRelations(fact, body.relations);
      setTakesParameters(fact, kinds, declarator);
      applyTSMetrics(fact, body.metrics.get());
    }
    // For a plain variable the value is still a null node here. The call has to come before
    // push_back, which moves the fact away.
    classifySymbol(kinds, fact, name, value, ctx, kind);
    out.push_back(std::move(fact));
    if (!function) {
      // Members follow their owner: `const obj = { run() {} }` gives src.obj and then src.obj.run.
      FactVec members = objectMemberSymbols(kinds, fieldOf(declarator, "value"), ctx, name, exported);
      for (facts::Fact& m : members) out.push_back(std::move(m));
    }
    if (ctx.drizzle) {
      TSNode call = findChildByKind(kinds, declarator, "call_expression");
      if (!ts_node_is_null(call)) {
        if (auto table = drizzleTableStorage(kinds, call, ctx.source, name, ctx.file, ctx.dir, lineOf(declarator))) {
          out.push_back(std::move(*table));
        }
      }
    }
  });
  return out;
}

// Builds the fact for one method or field. Both get the kind "method", so `title: string` in Cart
// is a method symbol as well. The member name is joined to the class name first, and the directory
// is put in front of that by baseSymbol.
facts::Fact memberSymbol(const tsutil::KindTable& kinds, TSNode member, const tsFileContext& ctx,
                         std::string_view class_name, std::string_view member_name, bool class_exported,
                         const std::vector<std::string>& decorators, const NameMap* field_types) {
  // A member inherits the export status of its class, and only `private` takes it away; protected
  // members of an exported class stay exported.
  bool exported = class_exported;
  bool overrides = false;
  tsForEachChild(member, [&](TSNode child) {
    const std::string_view kind = kinds.Of(child);
    overrides = overrides || kind == "override_modifier";
    if (kind == "accessibility_modifier" && tsutil::TextView(child, ctx.source) == "private") exported = false;
    return true;
  });
  std::string local;
  local.append(class_name).append(".").append(member_name);
  facts::Fact fact = baseSymbol(member, ctx, local, "method", exported);
  // Unlike plain functions, members pass their class name and the field types, which gives the
  // walk what it needs to turn `this.total()` inside Cart into a call to "src/shop.Cart.total".
  CallsAndMetrics body = collectCallsWithMetrics(kinds, member, ctx.source, ctx.dir, class_name,
                                                 callContext(ctx, symbolName(ctx.dir, local), member_name,
                                                             field_types));
  appendRelations(fact, body.relations);
  fact.SetProp("receiver", class_name);
  if (overrides) fact.SetProp("override", true);
  if (std::string set = decoratorSetProp(decorators); !set.empty()) fact.SetProp("decorators", set);
  setTakesParameters(fact, kinds, member);
  // The kind is set a second time here, after the "method" from baseSymbol. The count takes only
  // relations of kind "calls": two calls and one other relation give 2, and a getter without calls
  // records 0.
  if (isGetterDefinition(kinds, member)) {
    int64_t calls = 0;
    for (const facts::Relation& r : body.relations) calls += r.kind == "calls";
    fact.SetProp("symbol_kind", "getter");
    fact.SetProp("getter_calls", calls);
  }
  if (stimulusStaticField(kinds, member, member_name, ctx.file)) {
    fact.SetProp("framework", "stimulus");
    fact.SetProp("stimulus_static", member_name);
  }
  applyTSMetrics(fact, body.metrics.get());
  return fact;
}

// Gives the class fact first, then an entity, then routes, then the members in source order. The
// class's own name beats the override, so `export default class Admin {}` in user.ts stays Admin,
// while an unnamed class takes the override. With neither name there are no facts at all, members
// included.
FactVec classSymbols(const tsutil::KindTable& kinds, TSNode node, const tsFileContext& ctx, bool exported,
                     std::string_view name_override) {
  FactVec out;
  std::string name = childText(kinds, node, "type_identifier", ctx.source);
  if (name.empty()) name = std::string(name_override);
  if (name.empty()) return out;

  facts::Fact fact = baseSymbol(node, ctx, name, "class", exported);
  if (kinds.Of(node) == "abstract_class_declaration") fact.SetProp("abstract", true);
  if (std::string super = tsSuperclassName(kinds, node, ctx.source); !super.empty()) {
    fact.SetProp("superclass", super);
    // An import path that is present but empty counts as unknown, and the property is left off.
    if (auto it = ctx.ember.importPaths.find(super); it != ctx.ember.importPaths.end() && !it->second.empty()) {
      fact.SetProp("superclass_module", it->second);
    }
  }
  tsForEachChild(node, [&](TSNode heritage) {
    if (kinds.Of(heritage) != "class_heritage") return;
    tsForEachChild(heritage, [&](TSNode clause) {
      if (kinds.Of(clause) != "implements_clause") return;
      tsForEachChild(clause, [&](TSNode type) {
        // Only a bare type name becomes a relation. Of `implements Priced, Generic<T>, ns.Named,
        // Sized`, just Priced and Sized are kept, with the names as written and no directory in
        // front.
        if (kinds.Of(type) == "type_identifier") fact.AddRelation("implements", tsutil::Text(type, ctx.source));
      });
    });
  });
  TSNode body = findChildByKind(kinds, node, "class_body");
  classifySymbol(kinds, fact, name, body, ctx, "class");
  if (std::string decorators = classDecoratorNames(kinds, node, ctx.source); !decorators.empty()) {
    fact.SetProp("decorators", decorators);
  }
  // Copied now because the fact is moved into the list on the next step, while the entity below
  // still needs the line.
  const int line = fact.line;
  out.push_back(std::move(fact));

  if (ctx.typeorm) {
    if (auto entity = typeORMEntityStorage(kinds, node, ctx.source, name, ctx.file, ctx.dir, line)) {
      out.push_back(std::move(*entity));
    }
  }
  // Classes in test files keep their symbols but add no routes.
  if (!facts::IsTestPath(ctx.file)) {
    FactVec routes = decoratorRouteFacts(kinds, node, body, ctx.source, ctx.file, ctx.dir, name);
    for (facts::Fact& r : routes) out.push_back(std::move(r));
  }
  // A class without a body still keeps the facts gathered so far; only the member walk is skipped.
  if (ts_node_is_null(body)) return out;

  // Worked out once and shared by all members. The pointer below refers into this local optional,
  // so it has to stay alive until the loop is done.
  const std::optional<NameMap> field_types = classFieldTypes(kinds, body, ctx.source, ctx.dir, ctx.all_bindings);
  const NameMap* types = field_types ? &*field_types : nullptr;
  // Decorators can stand in the class body as siblings ahead of their member. Their names wait
  // here until the next named child that is not a comment: with `@A() @B() save() {}`, A and B are
  // held and then go to save.
  std::vector<std::string> pending;
  tsForEachChild(body, [&](TSNode child) {
    std::string_view kind = kinds.Of(child);
    if (kind == "decorator") {
      if (std::string d = decoratorNameArgs(kinds, child, ctx.source).name; !d.empty()) pending.push_back(std::move(d));
      return;
    }
    // Comments and punctuation must not use up the waiting decorators, or a comment between a
    // decorator and its method would part the two.
    if (kind == "comment" || !ts_node_is_named(child)) return;
    // Taken before the kind is checked, so decorators ahead of a skipped member are dropped with
    // it and do not slide on to the next one. The clear is needed because a moved-from vector has
    // no specified content.
    std::vector<std::string> decorators = std::move(pending);
    pending.clear();
    for (std::string& d : ownDecoratorNames(kinds, child, ctx.source)) decorators.push_back(std::move(d));
    // Overload signatures, abstract methods and index signatures end here without a fact.
    if (kind != "method_definition" && kind != "public_field_definition") return;
    TSNode name_node = findChildByKind(kinds, child, "property_identifier");
    if (ts_node_is_null(name_node)) name_node = findChildByKind(kinds, child, "identifier");
    if (ts_node_is_null(name_node)) return;
    std::string member_name = tsutil::Text(name_node, ctx.source);
    if (member_name.starts_with('#')) return;
    out.push_back(memberSymbol(kinds, child, ctx, name, member_name, exported, decorators, types));
  });
  return out;
}

}  // namespace

// depth limits how many nested wrapper bodies are entered. From depth 2 the walk covers the node's
// children, a wrapper among them and a wrapper inside that; the innermost call has depth 0 and
// looks no further.
std::vector<facts::Fact> extractStatements(const tsutil::KindTable& kinds, TSNode node, const tsFileContext& ctx,
                                           int depth) {
  FactVec out;
  if (ts_node_is_null(node)) return out;
  tsForEachChild(node, [&](TSNode child) {
    // Starts as not exported, also inside wrapper bodies; an export_statement turns the flag on
    // for what it holds.
    for (facts::Fact& f : extractNode(kinds, child, ctx, false, "")) out.push_back(std::move(f));
    if (depth <= 0) return;
    TSNode body = wrapperBody(kinds, child, ctx.source);
    if (ts_node_is_null(body)) return;
    FactVec inner = extractStatements(kinds, body, ctx, depth - 1);
    // Marking comes first because the filter below takes over the vector. Both steps run at each
    // level, so a fact found two wrappers deep goes through them twice, once for each wrapper
    // around it.
    markExposed(inner, ctx.dir, wrapperExposes(kinds, child, body, ctx.source));
    for (facts::Fact& f : withoutPlainVariables(std::move(inner))) out.push_back(std::move(f));
  });
  return out;
}

// Dispatches on the node kind and returns an empty list for kinds it does not handle.
// name_override is a fallback for nodes that carry no name, and the export_statement case fills it
// from the file name.
std::vector<facts::Fact> extractNode(const tsutil::KindTable& kinds, TSNode node, const tsFileContext& ctx,
                                     bool exported, std::string_view name_override) {
  std::string_view kind = kinds.Of(node);
  if (kind == "class" || kind == "class_declaration" || kind == "abstract_class_declaration") {
    return classSymbols(kinds, node, ctx, exported, name_override);
  }
  if (kind == "function_declaration" || kind == "generator_function_declaration" || kind == "function_expression" ||
      kind == "generator_function") {
    std::string name = childText(kinds, node, "identifier", ctx.source);
    if (name.empty()) name = std::string(name_override);
    if (name.empty()) return {};
    return {funcSymbol(kinds, node, node, ctx, name, exported)};
  }
  // These nodes have no name of their own, so they count only with an override. `export default
  // connect(mapState)(Panel)` in panel.tsx thus becomes the function symbol Panel.
  if (kind == "arrow_function" || kind == "call_expression") {
    if (name_override.empty()) return {};
    return {funcSymbol(kinds, node, node, ctx, name_override, exported)};
  }
  if (kind == "lexical_declaration" || kind == "variable_declaration") return variables(kinds, node, ctx, exported);
  if (kind == "expression_statement") {
    // The grammar parses a namespace that is not exported as an expression
    // statement around the internal_module; it declares the namespace all
    // the same.
    if (TSNode ns = findChildByKind(kinds, node, "internal_module"); !ts_node_is_null(ns)) {
      return extractNode(kinds, ns, ctx, exported, name_override);
    }
    // Only CommonJS exports of functions give a symbol: `exports.handler = () => {}` does,
    // `exports.value = 1` does not. The statement supplies the line and the right side the body,
    // and the symbol is exported whatever flag came in.
    TSNode assignment = findChildByKind(kinds, node, "assignment_expression");
    if (ts_node_is_null(assignment)) return {};
    std::string name = commonJSExportName(kinds, fieldOf(assignment, "left"), ctx.source);
    if (name.empty()) return {};
    TSNode right = fieldOf(assignment, "right");
    std::string_view right_kind = kinds.Of(right);
    if (right_kind != "arrow_function" && right_kind != "function_expression" && right_kind != "generator_function") {
      return {};
    }
    return {funcSymbol(kinds, node, right, ctx, name, true)};
  }
  // A declaration is tried before a default value, and the file name is worked out only for a
  // default export. Forms with neither, such as `export { f }` or `export * from './x'`, yield
  // nothing, and so does `export default foo`, whose identifier is not among the value kinds.
  if (kind == "export_statement") {
    const bool has_default = !ts_node_is_null(findChildByKind(kinds, node, "default"));
    const std::string override_name = has_default ? fileSymbolName(ctx.file) : std::string();
    if (TSNode decl = firstDeclChild(kinds, node); !ts_node_is_null(decl)) {
      return extractNode(kinds, decl, ctx, true, override_name);
    }
    if (!has_default) return {};
    for (std::string_view value_kind : kDefaultValueKinds) {
      TSNode value = findChildByKind(kinds, node, value_kind);
      if (!ts_node_is_null(value)) return extractNode(kinds, value, ctx, true, override_name);
    }
    return {};
  }
  if (kind == "interface_declaration" || kind == "type_alias_declaration") {
    std::string name = childText(kinds, node, "type_identifier", ctx.source);
    if (name.empty()) return {};
    return {simpleSymbol(node, ctx, name, kind == "interface_declaration" ? "interface" : "type", exported)};
  }
  if (kind == "enum_declaration") {
    std::string name = childText(kinds, node, "identifier", ctx.source);
    if (name.empty()) name = childText(kinds, node, "type_identifier", ctx.source);
    if (name.empty()) return {};
    return {simpleSymbol(node, ctx, name, "enum", exported)};
  }
  // A dotted namespace keeps its full name: `namespace Outer.Inner {}` in src gives
  // "src.Outer.Inner", one fact and not one for each part. The body is not entered here.
  if (kind == "internal_module" || kind == "module") {
    std::string name = childText(kinds, node, "identifier", ctx.source);
    if (name.empty()) name = childText(kinds, node, "nested_identifier", ctx.source);
    if (name.empty()) return {};
    return {simpleSymbol(node, ctx, name, "namespace", exported)};
  }
  return {};
}

// The callers in extractNode pass one node as both decl and value, except for CommonJS exports,
// where decl is the whole statement and value is the function on the right side.
facts::Fact funcSymbol(const tsutil::KindTable& kinds, TSNode decl, TSNode value, const tsFileContext& ctx,
                       std::string_view name, bool exported) {
  facts::Fact fact = baseSymbol(decl, ctx, name, "function", exported);
  CallsAndMetrics body = collectCallsWithMetrics(kinds, value, ctx.source, ctx.dir, "",
                                                 callContext(ctx, symbolName(ctx.dir, name), name, nullptr));
  appendRelations(fact, body.relations);
  setTakesParameters(fact, kinds, decl);
  applyTSMetrics(fact, body.metrics.get());
  classifySymbol(kinds, fact, name, value, ctx, "function");
  return fact;
}

// Gives callers outside the unnamed namespace the shape that baseSymbol builds, with no body walk
// or classification.
facts::Fact simpleSymbol(TSNode decl, const tsFileContext& ctx, std::string_view name, std::string_view symbol_kind,
                         bool exported) {
  return baseSymbol(decl, ctx, name, symbol_kind, exported);
}

// Accepts exactly two shapes. For `module.exports.make` the outer property is make and its object
// must be `module.exports`. `module.exports = f` fails because its object is the identifier
// module, `exports.a.b` because its inner object is not module, and `exports['y']` because it is
// no member_expression.
std::string commonJSExportName(const tsutil::KindTable& kinds, TSNode left, std::string_view source) {
  if (kinds.Of(left) != "member_expression") return "";
  TSNode property = fieldOf(left, "property");
  if (kinds.Of(property) != "property_identifier") return "";
  TSNode object = fieldOf(left, "object");
  std::string_view object_kind = kinds.Of(object);
  if (object_kind == "identifier" && tsutil::TextView(object, source) == "exports") {
    return tsutil::Text(property, source);
  }
  if (object_kind == "member_expression") {
    TSNode inner_object = fieldOf(object, "object");
    TSNode inner_property = fieldOf(object, "property");
    if (kinds.Of(inner_object) == "identifier" && tsutil::TextView(inner_object, source) == "module" &&
        tsutil::TextView(inner_property, source) == "exports") {
      return tsutil::Text(property, source);
    }
  }
  return "";
}

TSNode functionValue(const tsutil::KindTable& kinds, TSNode declarator) {
  // A function written in parentheses (lodash's `var runInContext =
  // (function runInContext(context) { … });`) is the function still; one
  // called in them is a call, whose result the variable holds.
  TSNode value = fieldOf(declarator, "value");
  // Peels one pair of parentheses per round, so `((a) => a)` needs one and a doubly wrapped
  // function two. The count check stops at parentheses with more than one named child, since no
  // single one is then the value.
  while (kinds.Of(value) == "parenthesized_expression" && ts_node_named_child_count(value) == 1) {
    value = ts_node_named_child(value, 0);
  }
  for (std::string_view kind : {"arrow_function", "function_expression", "generator_function"}) {
    if (kinds.Of(value) == kind) return value;
  }
  return TSNode{};
}

// Looks only at direct children of root, and leaves out names exported by their own declaration,
// such as `export const f = 1`.
NameSet collectExportedLocalNames(const tsutil::KindTable& kinds, TSNode root, std::string_view source) {
  NameSet out;
  if (ts_node_is_null(root)) return out;
  tsForEachChild(root, [&](TSNode stmt) {
    if (kinds.Of(stmt) != "export_statement") return;
    // A re-export (export { a } from "./x") names another module's symbols,
    // never a local one.
    if (!ts_node_is_null(fieldOf(stmt, "source"))) return;
    tsForEachChild(findChildByKind(kinds, stmt, "export_clause"), [&](TSNode spec) {
      if (kinds.Of(spec) != "export_specifier") return;
      // The name field holds the local side of the specifier; the alias after `as` is not read.
      TSNode name = fieldOf(spec, "name");
      if (!ts_node_is_null(name)) out.insert(tsutil::Text(name, source));
    });
    if (!ts_node_is_null(findChildByKind(kinds, stmt, "default"))) {
      // Only a bare identifier counts. In `export default class G {}` the name sits inside the
      // class node, so it is not a direct child and G is not added.
      TSNode ident = findChildByKind(kinds, stmt, "identifier");
      if (!ts_node_is_null(ident)) out.insert(tsutil::Text(ident, source));
    }
  });
  return out;
}

TSNode firstDeclChild(const tsutil::KindTable& kinds, TSNode node) {
  for (std::string_view kind : kDeclKinds) {
    TSNode child = findChildByKind(kinds, node, kind);
    if (!ts_node_is_null(child)) return child;
  }
  return TSNode{};
}

TSNode findChildByKind(const tsutil::KindTable& kinds, TSNode node, std::string_view kind) {
  // A value-initialised TSNode has a null id, which ts_node_is_null recognises, so a search
  // without a match returns a null node.
  TSNode found{};
  tsForEachChild(node, [&](TSNode child) {
    if (kinds.Of(child) != kind) return true;
    found = child;
    return false;
  });
  return found;
}

// Compares only the last name of the callee: `React.memo(X)` matches through memo, while
// `memo.x(fn)` is judged by x. The arguments are not looked at. In `make()(fn)` the callee is
// itself a call, which is refused.
bool isComponentWrapper(const tsutil::KindTable& kinds, TSNode call, std::string_view source) {
  TSNode callee = fieldOf(call, "function");
  std::string_view kind = kinds.Of(callee);
  std::string_view text;
  if (kind == "identifier") {
    text = tsutil::TextView(callee, source);
  } else if (kind == "member_expression") {
    text = tsutil::TextView(fieldOf(callee, "property"), source);
  } else {
    return false;
  }
  return text == "memo" || text == "forwardRef";
}

}  // namespace tarvo::tsextractor
