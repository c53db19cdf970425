/*
 * Finds GraphQL root fields that TypeScript code declares through decorators, nexus builders or
 * Pothos builders, and turns them into server route facts. The file's import bindings first decide
 * which styles are active; with none active the tree is not walked. Pothos builder variables are
 * gathered before the main walk, which then hands class bodies to the decorator path and calls to
 * the nexus and Pothos paths. All paths end in one emit step that drops empty names and repeats,
 * so a field found twice is reported where it was met first. The functions after the scan class
 * keep no state and work only on the nodes they are given.
 */
#include "internal/extractors/tsextractor/graphql_codefirst.h"

#include <optional>

#include "internal/extractors/tsextractor/service_nodes.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::tsextractor::graphql {
namespace {

using svcnodes::fieldOf;
using svcnodes::isKind;
using svcnodes::lineOf;

// Builder and decorator names to the root type they declare fields of.
std::string_view rootTypeOf(std::string_view name, std::string_view query, std::string_view mutation,
                            std::string_view subscription) {
  if (name == query) return "Query";
  if (name == mutation) return "Mutation";
  if (name == subscription) return "Subscription";
  // An empty name ends here too, so callers can pass in the result of a failed lookup and test
  // just the root type.
  return {};
}
std::string_view typeBuilderRoot(std::string_view name) {
  return rootTypeOf(name, "queryType", "mutationType", "subscriptionType");
}
std::string_view fieldBuilderRoot(std::string_view name) {
  return rootTypeOf(name, "queryField", "mutationField", "subscriptionField");
}
// Serves two callers: it maps a decorator's exported name, and it checks that the `type` of an
// extendType call is a root type.
std::string_view rootDecoratorRoot(std::string_view name) {
  return rootTypeOf(name, "Query", "Mutation", "Subscription");
}

// Marks where a nested function begins, so that the field search in a builder callback can stop
// there.
bool isFunctionKind(const tsutil::KindTable& kinds, TSNode node) {
  static constexpr std::string_view kFunctionKinds[] = {
      "arrow_function",     "method_definition",
      "generator_function", "function_expression",  "function_declaration",
      "generator_function_declaration",
  };
  for (std::string_view kind : kFunctionKinds) {
    if (isKind(kinds, node, kind)) return true;
  }
  return false;
}

// The first direct `string` child of an arguments node, trimmed of quotes
// and backticks; template strings do not count.
std::string firstStringArgument(const tsutil::KindTable& kinds, TSNode arguments, std::string_view src) {
  // This is the first string among the arguments, not necessarily the first argument: `f(cb, 'x')`
  // gives x. A string inside an object argument is not a direct child and is not seen.
  TSNode str = svcnodes::firstChildOfKind(kinds, arguments, "string");
  return std::string(svcnodes::trimChars(tsutil::TextView(str, src), "\"'`"));
}

// The string value of the first pair named key whose value is a string or a
// template string.
std::string objectStringProperty(const tsutil::KindTable& kinds, TSNode object, std::string_view src,
                                 std::string_view key) {
  std::string out;
  svcnodes::forEachChild(object, [&](TSNode pair) {
    if (!isKind(kinds, pair, "pair")) return true;
    if (svcnodes::trimQuotes(tsutil::TextView(fieldOf(pair, "key"), src)) != key) return true;
    TSNode value = fieldOf(pair, "value");
    // A matching key with another kind of value does not end the search; a later pair with the
    // same key can still supply the string.
    if (!isKind(kinds, value, "string") && !isKind(kinds, value, "template_string")) return true;
    out = std::string(svcnodes::trimChars(tsutil::TextView(value, src), "\"'`"));
    return false;
  });
  return out;
}

// `arguments` stays a null node for a bare `@Query`, which differs from the empty argument list of
// `@Query()`.
struct decoratorCall {
  std::string name;
  TSNode arguments{};
};

// The decorator's first call or identifier child decides its name.
std::optional<decoratorCall> decoratorNameAndArgs(const tsutil::KindTable& kinds, TSNode decorator,
                                                  std::string_view src) {
  std::optional<decoratorCall> out;
  svcnodes::forEachChild(decorator, [&](TSNode child) {
    if (isKind(kinds, child, "call_expression")) {
      // The name is the callee's whole text, so `@ns.Query()` yields "ns.Query", which is not a
      // name that a named import binds.
      out = decoratorCall{tsutil::Text(fieldOf(child, "function"), src), fieldOf(child, "arguments")};
      return false;
    }
    if (isKind(kinds, child, "identifier")) {
      out = decoratorCall{tsutil::Text(child, src), TSNode{}};
      return false;
    }
    return true;
  });
  return out;
}

// Scans one file, once: run moves the facts out but leaves the emitted names behind. It holds
// views and references only, so the source, path, kind table and bindings must outlive it.
class CodeFirstScan {
 public:
  CodeFirstScan(std::string_view src, std::string_view file, const tsutil::KindTable& kinds,
                const graphqlImportBindings& bindings)
      : src_(src), file_(file), kinds_(kinds), bindings_(bindings) {}

  FactVec run(TSNode root) {
    // Both decorator packages share one path; which of them a name comes from is settled per
    // decorator in importedDecorator.
    decorators_ = bindings_.packages.contains("@nestjs/graphql") || bindings_.packages.contains("type-graphql");
    nexus_ = bindings_.packages.contains("nexus");
    pothos_ = bindings_.packages.contains("@pothos/core");
    if (!decorators_ && !nexus_ && !pothos_) return {};
    // Has to precede the walk, since call() matches receivers against this set. It also means that
    // a builder declared further down than its use is known.
    builders_ = collectPothosBuilders(kinds_, root, src_, bindings_);
    svcnodes::walkPreorder(root, [&](TSNode node) {
      // The body is taken as a whole because decorators are siblings of the member they belong to,
      // and a member seen alone would not lead to them.
      if (decorators_ && isKind(kinds_, node, "class_body")) {
        classBody(node);
      } else if (isKind(kinds_, node, "call_expression")) {
        call(node);
      }
      // Descends everywhere, so calls nested in other calls and classes inside functions are
      // visited too.
      return true;
    });
    return std::move(out_);
  }

 private:
  void emit(std::string_view root_type, std::string_view field, int line, std::string_view source) {
    if (field.empty()) return;
    std::string name = std::string(root_type) + "." + std::string(field);
    // The key is the full name without line or source: a second "Query.me" is dropped even if
    // another style declares it. The empty check comes first so that a bare "Query." is never
    // recorded.
    if (!emitted_.insert(name).second) return;
    facts::Fact f;
    f.kind = "route";
    f.name = name;
    f.file = file_;
    f.line = line;
    f.SetProp("language", "typescript");
    f.SetProp("framework", "graphql-code-first");
    f.SetProp("role", "server");
    f.SetProp("type", "graphql");
    f.SetProp("source", source);
    out_.push_back(std::move(f));
  }

  // Collects decorators until the member they stand before arrives. For `@Query() @Auth() me() {}`
  // both are pending when the method is reached and are passed on together.
  void classBody(TSNode body) {
    std::vector<TSNode> pending;
    svcnodes::forEachChild(body, [&](TSNode child) {
      if (isKind(kinds_, child, "decorator")) {
        pending.push_back(child);
      } else if (!ts_node_is_named(child) || isKind(kinds_, child, "comment")) {
        // Punctuation and comments keep the decorators pending.
      } else if (isKind(kinds_, child, "method_definition") || isKind(kinds_, child, "public_field_definition")) {
        decoratedMember(child, pending);
        // Without this the decorators would carry over to the next member and be reported under
        // its name too.
        pending.clear();
      } else {
        // Any other named node ends the run, so decorators before it do not reach a later method.
        pending.clear();
      }
      return true;
    });
  }

  void decoratedMember(TSNode member, const std::vector<TSNode>& decorators) {
    TSNode name_node = svcnodes::firstChildOfKind(kinds_, member, "property_identifier");
    if (ts_node_is_null(name_node)) name_node = svcnodes::firstChildOfKind(kinds_, member, "identifier");
    // Members named in some other way, such as by a computed key, have no name to fall back on and
    // are skipped.
    if (ts_node_is_null(name_node)) return;
    const std::string member_name = tsutil::Text(name_node, src_);
    // Each decorator is judged on its own, so one member can yield several root fields.
    for (TSNode decorator : decorators) {
      const std::optional<decoratorCall> call = decoratorNameAndArgs(kinds_, decorator, src_);
      if (!call) continue;
      // Works from the import, not the spelling: with `import { Query as Q }`, `@Q()` resolves to
      // "Query", while a `@Query` from an unrelated package resolves to an empty string and is
      // passed over.
      const std::string exported = importedDecorator(call->name);
      const std::string_view root_type = rootDecoratorRoot(exported);
      if (root_type.empty()) continue;
      const decoratorFieldName field = graphqlDecoratorFieldName(kinds_, call->arguments, src_);
      // `@Query(() => User) me()` leaves the name undecided and gives Query.me; `@Query({ name:
      // 'viewer' }) me()` gives Query.viewer. A decided but empty name goes to emit, which drops
      // it. The line is the decorator's, not the member's.
      emit(root_type, field.decided ? field.name : member_name, lineOf(decorator),
           "graphql-code-first-decorator");
    }
  }

  // The exported name a decorator's local name imports from the decorator
  // packages, @nestjs/graphql first.
  std::string importedDecorator(std::string_view local) const {
    for (std::string_view pkg : {"@nestjs/graphql", "type-graphql"}) {
      auto named = bindings_.named.find(pkg);
      if (named == bindings_.named.end()) continue;
      auto it = named->second.find(local);
      if (it != named->second.end()) return it->second;
    }
    return {};
  }

  // Tries Pothos first and returns on a match, so a call is reported under one style. Calls that
  // fit neither style fall through without a fact.
  void call(TSNode node) {
    TSNode callee = fieldOf(node, "function");
    TSNode arguments = fieldOf(node, "arguments");
    if (ts_node_is_null(callee) || ts_node_is_null(arguments)) return;
    const std::string first_string = firstStringArgument(kinds_, arguments, src_);
    const std::string nexus_export = bindings_.callExport(kinds_, callee, src_, "nexus");
    const std::string pothos_method = importedReceiverCall(kinds_, callee, src_, builders_);
    const int line = lineOf(node);
    // `builder.queryField('me', ...)` gives the method "queryField", hence the root Query and the
    // fact Query.me. Other builder methods map to no root and go on to the nexus checks.
    if (pothos_ && !fieldBuilderRoot(pothos_method).empty()) {
      emit(fieldBuilderRoot(pothos_method), first_string, line, "graphql-pothos");
      return;
    }
    if (!nexus_) return;
    if (const std::string_view root_type = fieldBuilderRoot(nexus_export); !root_type.empty()) {
      // Covers both forms of the call: `queryField('me', ...)` supplies the name as a string,
      // `queryField(t => { t.field('me') })` inside the callback. With no string, this emit does
      // nothing and the loop below finds the field.
      emit(root_type, first_string, line, "graphql-nexus");
      for (const graphqlNamedLine& field : nexusCallbackFields(kinds_, arguments, src_)) {
        emit(root_type, field.name, field.line, "graphql-nexus");
      }
      return;
    }
    if (typeBuilderRoot(nexus_export).empty() && nexus_export != "extendType") return;
    TSNode object = svcnodes::firstChildOfKind(kinds_, arguments, "object");
    std::string root_type(typeBuilderRoot(nexus_export));
    // queryType and its siblings fix the root by their name, whereas extendType takes it from its
    // object: `type: 'Query'` is accepted, `type: 'User'` is not a root and the call is left.
    if (nexus_export == "extendType") {
      root_type = objectStringProperty(kinds_, object, src_, "type");
      if (rootDecoratorRoot(root_type).empty()) return;
    }
    // These facts carry the line of the declaring call inside the definition, not that of the
    // surrounding type.
    for (const graphqlNamedLine& field : nexusDefinitionFields(kinds_, object, src_)) {
      emit(root_type, field.name, field.line, "graphql-nexus");
    }
  }

  std::string_view src_;
  std::string_view file_;
  const tsutil::KindTable& kinds_;
  const graphqlImportBindings& bindings_;
  bool decorators_ = false;
  bool nexus_ = false;
  bool pothos_ = false;
  // Variable names matched as text, without regard to scope.
  NameSet builders_;
  // Full names such as "Query.me", shared by all three styles.
  NameSet emitted_;
  FactVec out_;
};

}  // namespace

FactVec extractGraphQLCodeFirstAST(std::string_view src, std::string_view file, const tsutil::KindTable& kinds,
                                   TSNode root, const graphqlImportBindings& bindings) {
  // A new scan per call keeps flags and emitted names from leaking from one file into the next.
  return CodeFirstScan(src, file, kinds, bindings).run(root);
}

NameSet collectPothosBuilders(const tsutil::KindTable& kinds, TSNode root, std::string_view src,
                              const graphqlImportBindings& bindings) {
  NameSet out;
  auto defaults = bindings.defaults.find("@pothos/core");
  // Without a default import there is no constructor name to look for, so the walk is skipped.
  if (defaults == bindings.defaults.end() || defaults->second.empty()) return out;
  svcnodes::walkPreorder(root, [&](TSNode node) {
    if (!isKind(kinds, node, "variable_declarator")) return true;
    TSNode name = fieldOf(node, "name");
    TSNode value = fieldOf(node, "value");
    if (ts_node_is_null(name) || !isKind(kinds, value, "new_expression")) return true;
    // With `import SchemaBuilder from '@pothos/core'`, `const b = new SchemaBuilder({})` adds "b".
    // The local name of the import is what counts, whatever it is.
    if (defaults->second.contains(tsutil::TextView(fieldOf(value, "constructor"), src))) {
      out.insert(tsutil::Text(name, src));
    }
    return true;
  });
  return out;
}

std::string importedReceiverCall(const tsutil::KindTable& kinds, TSNode callee, std::string_view src,
                                 const NameSet& receivers) {
  if (!isKind(kinds, callee, "member_expression")) return {};
  // The whole object text must match, so with "builder" in the set `builder.queryField` passes and
  // `this.builder.queryField` does not. Any method name is returned; the caller filters it.
  if (!receivers.contains(tsutil::TextView(fieldOf(callee, "object"), src))) return {};
  return tsutil::Text(fieldOf(callee, "property"), src);
}

// Looks for a plain string first, even behind other arguments, and only then for a template or an
// object with a `name` key. An object without that key leaves the question open, and the search
// goes on to the next argument.
decoratorFieldName graphqlDecoratorFieldName(const tsutil::KindTable& kinds, TSNode arguments,
                                             std::string_view src) {
  if (ts_node_is_null(arguments)) return {};
  if (std::string first = firstStringArgument(kinds, arguments, src); !first.empty()) return {true, first};
  std::optional<decoratorFieldName> decided;
  svcnodes::forEachChild(arguments, [&](TSNode child) {
    if (isKind(kinds, child, "template_string")) {
      const std::string_view text = tsutil::TextView(child, src);
      if (text.find("${") != std::string_view::npos) {
        // The name depends on a run-time value. Deciding on an empty name suppresses the field,
        // where undecided would report the member name, which is not what the schema uses.
        decided = decoratorFieldName{true, ""};
      } else {
        decided = decoratorFieldName{true, std::string(svcnodes::trimChars(text, "`"))};
      }
      return false;
    }
    if (!isKind(kinds, child, "object")) return true;
    svcnodes::forEachChild(child, [&](TSNode pair) {
      if (!isKind(kinds, pair, "pair")) return true;
      if (svcnodes::trimQuotes(tsutil::TextView(fieldOf(pair, "key"), src)) != "name") return true;
      TSNode value = fieldOf(pair, "value");
      const std::string_view text = tsutil::TextView(value, src);
      if (isKind(kinds, value, "string")) {
        decided = decoratorFieldName{true, std::string(svcnodes::trimQuotes(text))};
      } else if (isKind(kinds, value, "template_string") && text.find("${") == std::string_view::npos) {
        decided = decoratorFieldName{true, std::string(svcnodes::trimChars(text, "`"))};
      } else {
        // Same rule for `name: SOME_CONST` or a template with a substitution: a name is given but
        // cannot be read here.
        decided = decoratorFieldName{true, ""};
      }
      return false;
    });
    // Stops at the first object that settled the name; otherwise the walk continues.
    return !decided;
  });
  return decided.value_or(decoratorFieldName{});
}

std::vector<graphqlNamedLine> nexusCallbackFields(const tsutil::KindTable& kinds, TSNode arguments,
                                                  std::string_view src) {
  TSNode function{};
  // Only the first function among the arguments is taken as the builder callback.
  svcnodes::forEachChild(arguments, [&](TSNode child) {
    if (!isKind(kinds, child, "arrow_function") && !isKind(kinds, child, "function_expression")) return true;
    function = child;
    return false;
  });
  if (ts_node_is_null(function)) return {};
  return nexusFieldsInFunction(kinds, function, src);
}

// Accepts `definition: (t) => {...}` as well as the method form `definition(t) {...}`, and stops
// at the first of either.
std::vector<graphqlNamedLine> nexusDefinitionFields(const tsutil::KindTable& kinds, TSNode object,
                                                    std::string_view src) {
  std::vector<graphqlNamedLine> out;
  svcnodes::forEachChild(object, [&](TSNode child) {
    if (isKind(kinds, child, "pair") &&
        svcnodes::trimQuotes(tsutil::TextView(fieldOf(child, "key"), src)) == "definition") {
      out = nexusFieldsInFunction(kinds, fieldOf(child, "value"), src);
      return false;
    }
    if (isKind(kinds, child, "method_definition") && tsutil::TextView(fieldOf(child, "name"), src) == "definition") {
      out = nexusFieldsInFunction(kinds, child, src);
      return false;
    }
    return true;
  });
  return out;
}

// Reads the fields declared through the callback's first parameter. For `definition(t) {
// t.field('me', {}); t.list.string('tags') }` the prefix is "t.", both callees start with it, and
// the result is me and tags, each with its line.
std::vector<graphqlNamedLine> nexusFieldsInFunction(const tsutil::KindTable& kinds, TSNode function,
                                                    std::string_view src) {
  std::vector<graphqlNamedLine> out;
  TSNode params = fieldOf(function, "parameters");
  // An arrow function without parentheses, `t => ...`, holds its parameter under the singular
  // field name.
  if (ts_node_is_null(params)) params = fieldOf(function, "parameter");
  TSNode builder = firstDescendantOfKind(kinds, params, "identifier");
  if (ts_node_is_null(builder)) return out;
  // The dot keeps a parameter `t` from matching a callee such as `tx.field`.
  const std::string prefix = tsutil::Text(builder, src) + ".";
  TSNode body = fieldOf(function, "body");
  if (ts_node_is_null(body)) return out;
  svcnodes::walkPreorder(body, [&](TSNode node) {
    // Nested functions such as resolvers are not searched, since calls there do not belong to this
    // definition. The body is exempt because the walk starts at it: in `t => u => ...` it is a
    // function itself, and refusing it would end the search at once.
    if (!ts_node_eq(node, body) && isFunctionKind(kinds, node)) return false;
    if (!isKind(kinds, node, "call_expression")) return true;
    TSNode callee = fieldOf(node, "function");
    if (!tsutil::TextView(callee, src).starts_with(prefix) || !isKind(kinds, callee, "member_expression")) {
      return true;
    }
    const std::string_view method = tsutil::TextView(fieldOf(callee, "property"), src);
    // The string passed to these two methods is not taken as the name of a declared field.
    if (method.empty() || method == "implements" || method == "modify") return true;
    std::string name = firstStringArgument(kinds, fieldOf(node, "arguments"), src);
    if (!name.empty()) out.push_back({std::move(name), lineOf(node)});
    return true;
  });
  return out;
}

TSNode firstDescendantOfKind(const tsutil::KindTable& kinds, TSNode node, std::string_view kind) {
  TSNode found{};
  svcnodes::walkPreorder(node, [&](TSNode n) {
    // Returning false only keeps the walk out of a node's children; siblings are still visited.
    // This check stops a later match from replacing the first one.
    if (!ts_node_is_null(found)) return false;
    if (isKind(kinds, n, kind)) {
      found = n;
      return false;
    }
    return true;
  });
  return found;
}

}  // namespace tarvo::tsextractor::graphql
