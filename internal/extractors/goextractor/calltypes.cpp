// Local and call result types: the alias and return-type indexes, declared
// and signature types, the flat local-type map of a function body, and the
// target and result type of a call.
//
// Nothing here recurses on the tree. The local-type walk keeps an explicit
// stack; the type of a chained expression (a.b().c().d) is found by walking
// down the chain once, remembering the steps, and applying them on the way
// back up.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/unicode_case.h"
#include "internal/base/utf8.h"
#include "internal/extractors/goextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::goextractor {
namespace {

// The first non-comment named child, or an absent node.
TSNode ctInner(TSNode node) {
  // An absent node stands for "no child", so callers can pass the result straight to goKind
  // instead of testing for an empty list first.
  std::vector<TSNode> kids = goNamedChildren(node);
  return kids.empty() ? TSNode{} : kids.front();
}

// Whether one of the node's direct children is the anonymous token.
bool ctHasToken(TSNode node, std::string_view token) {
  if (ts_node_is_null(node)) return false;
  for (TSNode c : tsutil::Children(node)) {
    if (!ts_node_is_named(c) && goKind(c) == token) return true;
  }
  return false;
}

// The kind of an anonymous token is its own text, so callers compare the result directly with "*"
// or "&". It is empty when the node has no operator field.
std::string_view ctOperator(TSNode unary) {
  TSNode op = goField(unary, "operator");
  return ts_node_is_null(op) ? std::string_view{} : goKind(op);
}

// The names of Go's universe scope: predeclared types, constants, nil and
// the built-in functions.
const StringSet& ctUniverse() {
  // Built once, on first use. declaredType tests a bare type name against this set before
  // resolving it, which keeps a result of type error or int from being recorded as if it were a
  // type of the package.
  static const StringSet names = {
      "any",     "bool",    "byte",    "comparable", "complex64", "complex128", "error",   "float32",
      "float64", "int",     "int8",    "int16",      "int32",     "int64",      "rune",    "string",
      "uint",    "uint8",   "uint16",  "uint32",     "uint64",    "uintptr",    "true",    "false",
      "iota",    "nil",     "append",  "cap",        "clear",     "close",      "complex", "copy",
      "delete",  "imag",    "len",     "make",       "max",       "min",        "new",     "panic",
      "print",   "println", "real",    "recover"};
  return names;
}

// The top-level declarations of a file of the given kind.
std::vector<TSNode> ctTopLevel(const goFile& file, std::string_view kind) {
  std::vector<TSNode> out;
  // Only direct children of the root are looked at, so a type declared inside a function body does
  // not reach the alias index.
  for (TSNode c : goNamedChildren(file.root())) {
    if (goKind(c) == kind) out.push_back(c);
  }
  return out;
}

// The type-parameter names of a type_parameter_list.
void ctAddTypeParams(TSNode list, StringSet& names, std::string_view src) {
  for (TSNode decl : goNamedChildren(list)) {
    if (goKind(decl) != "type_parameter_declaration") continue;
    // One declaration can carry several names: [K, V any] yields both K and V.
    for (TSNode name : goFieldChildren(decl, "name")) names.insert(std::string(goText(name, src)));
  }
}

// The local-type map being built and its two working sets.
struct ctLocalState {
  StringMap types;
  StringSet known;
  // Names that were bound with conflicting types. The map is flat and has no scopes, so such a
  // name has no single right answer; once in this set it stays without a type for the rest of the
  // walk, whatever is bound to it later.
  StringSet dropped;

  void bind(const std::string& name, const std::string& type) {
    if (name == "_" || dropped.count(name)) return;
    if (known.count(name)) {
      auto it = types.find(name);
      const std::string current = it == types.end() ? std::string() : it->second;
      // Binding the same type again changes nothing. An unknown type counts as a difference: for a
      // seeded name x of type p.T, redeclaring x with an empty type compares "" with "p.T", so the
      // entry is erased and x is dropped. No type is better than one that may belong to another
      // variable.
      if (type == current) return;
      if (it != types.end()) types.erase(it);
      dropped.insert(name);
      return;
    }
    if (!type.empty()) types[name] = type;
  }
};

// The results a resolved call target has: its return-type record, else the
// fluent builder's result; none without a target or an index.
std::optional<StringList> ctResultsFor(const std::string& target, const resolveCtx& ctx) {
  if (ctx.returnTypes == nullptr || target.empty()) return std::nullopt;
  auto it = ctx.returnTypes->find(target);
  // A recorded list is returned as it is, even when its entries are empty strings. The fluent rule
  // is asked only when the index has no record for the target.
  if (it != ctx.returnTypes->end()) return it->second;
  std::string fluent = goFluentResult(target);
  if (!fluent.empty()) return StringList{fluent};
  return std::nullopt;
}

// One type for a call: its single recorded result, else (when nothing is
// recorded) the New-prefix convention on its callee.
std::string ctSingleResult(TSNode call, const std::optional<StringList>& results, const resolveCtx& ctx) {
  // A record settles the matter even when it gives no type. If NewCount is recorded as returning
  // int, its list is [""] and the answer is empty, not "Count". A call with two recorded results
  // also gives an empty type, since no single one stands for the call. Only an absent record lets
  // the naming convention decide.
  if (results) return results->size() == 1 ? results->front() : std::string();
  return constructorReturnType(goField(call, "function"), ctx);
}

}  // namespace

// Maps "pkgDir.Alias" to the resolved type it stands for. All files of the package are read before
// the final sweep, because a definition in a later file can cancel an alias found in an earlier
// one.
StringMap collectAliases(const goFiles& files, std::string_view pkgDir, std::string_view modulePath,
                         const StringMap& pkgNames) {
  StringMap index;
  StringSet defined;
  for (const goFile* file : files) {
    StringMap imports = buildFileImports(*file, modulePath, &pkgNames);
    // The aliases member is left unset because that index is what is being built here. Each entry
    // is therefore one resolution step that does not depend on the order in which files or
    // declarations are visited.
    resolveCtx ctx;
    ctx.pkgDir = std::string(pkgDir);
    ctx.imports = &imports;
    ctx.src = file->src;
    for (TSNode decl : ctTopLevel(*file, "type_declaration")) {
      for (TSNode spec : goNamedChildren(decl)) {
        std::string own = std::string(pkgDir) + "." + std::string(goText(goField(spec, "name"), file->src));
        if (goKind(spec) == "type_spec") {
          defined.insert(own);
          continue;
        }
        // A generic alias is skipped: its target can mention the alias's own type parameters, and
        // the nullptr passed to declaredType below gives no way to tell those from package types.
        if (goKind(spec) != "type_alias" || !ts_node_is_null(goField(spec, "type_parameters"))) continue;
        std::string d = declaredType(goField(spec, "type"), nullptr, ctx);
        // An alias of a predeclared type comes back empty and gets no entry. An entry that maps a
        // name to itself would add nothing, so it is left out too.
        if (!d.empty() && d != own) index[own] = d;
      }
    }
  }
  // A definition anywhere in the package wins over an alias of its name.
  for (auto it = index.begin(); it != index.end();) {
    // erase returns the following iterator; advancing the erased one would be undefined behavior.
    it = defined.count(it->first) ? index.erase(it) : std::next(it);
  }
  return index;
}

// Keys are "pkgDir.Func" for functions and "pkgDir.Type.Method" for methods, whether the method is
// declared on a receiver or listed in an interface. These are the target strings that ctResultsFor
// looks up, so the two forms must change together.
StringListMap collectReturnTypes(const goFiles& files, std::string_view pkgDir, std::string_view modulePath,
                                 const StringMap& pkgNames, const StringMap& aliases) {
  StringListMap index;
  const std::string prefix = std::string(pkgDir) + ".";
  for (const goFile* file : files) {
    StringMap scratch;
    // The imports are held by reference, so scratch is declared outside the call and lives as long
    // as the reference is used in this iteration.
    const StringMap& imports = goImportsOf(*file, modulePath, pkgNames, scratch);
    resolveCtx ctx;
    ctx.pkgDir = std::string(pkgDir);
    ctx.imports = &imports;
    ctx.aliases = &aliases;
    ctx.src = file->src;
    for (TSNode decl : goNamedChildren(file->root())) {
      std::string_view kind = goKind(decl);
      if (kind == "function_declaration" || kind == "method_declaration") {
        std::string key(goText(goField(decl, "name"), file->src));
        TSNode recv = goField(decl, "receiver");
        std::vector<TSNode> recvFields = goNamedChildren(recv);
        if (!recvFields.empty()) {
          std::string r = typeExprToString(goField(recvFields.front(), "type"), file->src);
          // Without a receiver type the key would be the bare method name, which is also the key
          // of a plain function of that name, so the method is left out.
          if (r.empty()) continue;
          key = r + "." + key;
        }
        std::optional<StringSet> params = typeParamNames(recv, decl, file->src);
        std::optional<StringList> list = resultTypes(decl, params ? &*params : nullptr, ctx);
        // A function without results leaves no entry, so a lookup sees "nothing recorded". A
        // function whose results have no usable type still gets one, with empty strings in their
        // positions.
        if (list && !list->empty()) index[prefix + key] = std::move(*list);
        continue;
      }
      if (kind != "type_declaration") continue;
      for (TSNode spec : goNamedChildren(decl)) {
        // Interface methods have no declaration of their own at the top level, so they are indexed
        // from the type itself. That lets a call through a value of interface type find its
        // results.
        if (goKind(spec) != "type_spec") continue;
        TSNode iface = goField(spec, "type");
        if (goKind(iface) != "interface_type") continue;
        std::optional<StringSet> params;
        TSNode tparams = goField(spec, "type_parameters");
        if (!ts_node_is_null(tparams)) {
          StringSet names;
          ctAddTypeParams(tparams, names, file->src);
          if (!names.empty()) params = std::move(names);
        }
        std::string owner = prefix + std::string(goText(goField(spec, "name"), file->src)) + ".";
        for (TSNode method : goNamedChildren(iface)) {
          // Embedded interfaces and type constraints are other kinds of element and are passed
          // over; methods that come from an embedded interface are not listed under the embedding
          // one.
          if (goKind(method) != "method_elem") continue;
          std::optional<StringList> list = resultTypes(method, params ? &*params : nullptr, ctx);
          if (list && !list->empty()) {
            index[owner + std::string(goText(goField(method, "name"), file->src))] = std::move(*list);
          }
        }
      }
    }
  }
  return index;
}

// Returns an empty string for a type with no string form, for a predeclared type and for a type
// parameter, so callers treat all three as "no type to follow". Only the check uses the stripped
// base; the full string is what gets resolved.
std::string declaredType(TSNode typeExpr, const StringSet* typeParams, const resolveCtx& ctx) {
  std::string s = typeExprToString(typeExpr, ctx.src);
  if (s.empty()) return {};
  TSNode base = typeExpr;
  // Peels the wrappers to reach the name that decides the check. For *List[T] the base goes from
  // the pointer to the generic type to List, which passes unless it is a type parameter or
  // predeclared; for *T inside func F[T any] it stops at T, and the result is empty.
  for (;;) {
    std::string_view kind = goKind(base);
    if (kind == "pointer_type" || kind == "parenthesized_type") {
      base = ctInner(base);
    } else if (kind == "generic_type") {
      base = goField(base, "type");
    } else {
      break;
    }
  }
  std::string_view kind = goKind(base);
  if (kind == "type_identifier" || kind == "identifier") {
    std::string_view name = goText(base, ctx.src);
    if ((typeParams != nullptr && typeParams->count(name)) || ctUniverse().count(name)) return {};
  }
  return resolveTypeName(s, ctx);
}

// Collects the parameters from both places Go puts them: the function's own list, as in func Map[K
// any], and the receiver's type arguments, as in func (s *Stack[T]) Push, which gives T. Returns
// no set when there are none, so callers can pass a null pointer on.
std::optional<StringSet> typeParamNames(TSNode receiverList, TSNode sig, std::string_view src) {
  StringSet names;
  ctAddTypeParams(goField(sig, "type_parameters"), names, src);
  std::vector<TSNode> recvFields = goNamedChildren(receiverList);
  if (!recvFields.empty()) {
    TSNode t = goField(recvFields.front(), "type");
    if (goKind(t) == "pointer_type") t = ctInner(t);
    if (goKind(t) == "generic_type") {
      for (TSNode elem : goNamedChildren(goField(t, "type_arguments"))) {
        // Each argument sits in a type element; only a bare name is a
        // receiver type parameter.
        std::vector<TSNode> parts = goNamedChildren(elem);
        TSNode arg = goKind(elem) == "type_elem" ? (parts.size() == 1 ? parts.front() : TSNode{}) : elem;
        if (goKind(arg) == "type_identifier" || goKind(arg) == "identifier") {
          names.insert(std::string(goText(arg, src)));
        }
      }
    }
  }
  if (names.empty()) return std::nullopt;
  return names;
}

// Returns nullopt when the signature has no result, else one entry per returned value. An entry is
// empty when its type is not usable; it must stay in the list because callers match entries to
// variables by position.
std::optional<StringList> resultTypes(TSNode sig, const StringSet* typeParams, const resolveCtx& ctx) {
  TSNode result = goField(sig, "result");
  if (ts_node_is_null(result)) return std::nullopt;
  StringList out;
  if (goKind(result) != "parameter_list") {
    out.push_back(declaredType(result, typeParams, ctx));
    return out;
  }
  for (TSNode field : goNamedChildren(result)) {
    std::string_view kind = goKind(field);
    if (kind != "parameter_declaration" && kind != "variadic_parameter_declaration") continue;
    std::string t = declaredType(goField(field, "type"), typeParams, ctx);
    size_t names = goFieldChildren(field, "name").size();
    // A field that names several results counts once for each name, and an unnamed one counts
    // once. (a, b Point, err error) gives three entries: Point's resolved type twice, then an
    // empty string for error.
    for (size_t i = 0; i < (names == 0 ? 1 : names); ++i) out.push_back(t);
  }
  return out;
}

// Maps parameter and named result names to their types. Unnamed results add nothing, since there
// is no name to bind, and a name whose type is not usable is left out instead of being stored with
// an empty type.
std::optional<StringMap> signatureTypes(TSNode sig, const StringSet* typeParams, const resolveCtx& ctx) {
  if (ts_node_is_null(sig)) return std::nullopt;
  StringMap out;
  for (const char* list : {"parameters", "result"}) {
    TSNode fields = goField(sig, list);
    if (goKind(fields) != "parameter_list") continue;
    for (TSNode field : goNamedChildren(fields)) {
      if (goKind(field) != "parameter_declaration") continue;  // variadic fields are skipped
      std::string t = declaredType(goField(field, "type"), typeParams, ctx);
      if (t.empty()) continue;
      for (TSNode name : goFieldChildren(field, "name")) {
        std::string n(goText(name, ctx.src));
        if (n != "_") out[n] = t;
      }
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

StringMap collectLocalTypesFrom(TSNode node, const StringMap* seed, const StringSet* typeParams,
                                const resolveCtx& ctx) {
  ctLocalState st;
  if (seed != nullptr) {
    st.types = *seed;
    for (const auto& [name, type] : *seed) st.known.insert(name);
  }
  resolveCtx inner = ctx;
  // This points at the live map, so each inferred type can use the bindings made earlier in the
  // walk: after c := NewClient(), the call in r := c.Do() is resolved through the type of c. The
  // walk has to keep source order for this to work.
  inner.localTypes = &st.types;
  const std::string_view src = ctx.src;
  auto bindAll = [&](TSNode list, const std::string& type) {
    for (TSNode id : goNamedChildren(list)) {
      if (goKind(id) == "identifier") st.bind(std::string(goText(id, src)), type);
    }
  };

  // One cursor over the subtree, in source order. The names of a type-switch
  // guard are the only children of that statement under the field "alias".
  auto act = [&](TSNode n, bool guard) {
    std::string_view kind = goKind(n);
    if (guard) {
      // switch v := x.(type): v holds a different type in each clause.
      bindAll(n, std::string());
    } else if (kind == "range_clause") {
      // Only := declares variables here. With = the loop assigns to variables that already exist,
      // and their bindings are left alone.
      if (ctHasToken(n, ":=")) {
        std::vector<TSNode> left = goNamedChildren(goField(n, "left"));
        for (size_t i = 0; i < left.size() && i < 2; ++i) {
          if (goKind(left[i]) == "identifier") st.bind(std::string(goText(left[i], src)), std::string());
        }
      }
    } else if (kind == "func_literal") {
      if (std::optional<StringMap> sig = signatureTypes(n, typeParams, inner)) {
        for (const auto& [name, type] : *sig) {
          if (st.dropped.count(name)) continue;
          auto it = st.types.find(name);
          // A literal's parameter may reuse a name from the enclosing function. If c is already
          // p.Client and the literal takes c *Server, the flat map cannot hold both, so c loses
          // its type in the whole body, including outside the literal.
          if (it != st.types.end() && it->second != type) {
            st.types.erase(it);
            st.dropped.insert(name);
            continue;
          }
          st.types[name] = type;
          st.known.insert(name);
        }
      }
      // signatureTypes leaves out parameters without a usable type and variadic ones, yet these
      // can also shadow an outer name. They are bound here with an empty type.
      for (TSNode field : goNamedChildren(goField(n, "parameters"))) {
        std::string_view fk = goKind(field);
        bool untyped = fk == "variadic_parameter_declaration" ||
                       (fk == "parameter_declaration" &&
                        declaredType(goField(field, "type"), typeParams, inner).empty());
        if (!untyped) continue;
        for (TSNode name : goFieldChildren(field, "name")) st.bind(std::string(goText(name, src)), std::string());
      }
    } else if (kind == "short_var_declaration" || (kind == "receive_statement" && ctHasToken(n, ":="))) {
      std::vector<TSNode> left = goNamedChildren(goField(n, "left"));
      TSNode rightNode = goField(n, "right");
      // A receive statement has a bare expression on its right and a short declaration has a list;
      // both become a vector so the code below handles one shape.
      std::vector<TSNode> right =
          goKind(rightNode) == "expression_list" ? goNamedChildren(rightNode) : std::vector<TSNode>{rightNode};
      if (left.size() == right.size()) {
        for (size_t i = 0; i < left.size(); ++i) {
          if (goKind(left[i]) != "identifier") continue;
          st.bind(std::string(goText(left[i], src)), inferRHSType(right[i], inner));
        }
      } else {
        std::optional<StringList> r;
        if (right.size() == 1 && goKind(right.front()) == "call_expression") {
          // One call can fill several variables. In c, err := Open(), a recorded list of two gives
          // c the first entry and err the second. A list of another length cannot be matched by
          // position and is discarded. The New-prefix convention is not used here, because it
          // names only one type.
          r = callResultTypes(right.front(), inner);
          if (r && r->size() != left.size()) r.reset();
        }
        for (size_t i = 0; i < left.size(); ++i) {
          if (goKind(left[i]) != "identifier") continue;
          st.bind(std::string(goText(left[i], src)), r ? (*r)[i] : std::string());
        }
      }
    } else if (kind == "var_declaration") {
      std::vector<TSNode> specs;
      for (TSNode c : goNamedChildren(n)) {
        if (goKind(c) == "var_spec") specs.push_back(c);
        // Specs of a parenthesized var block can sit one level down in a list node, so both places
        // are read.
        if (goKind(c) == "var_spec_list") {
          for (TSNode s : goNamedChildren(c)) {
            if (goKind(s) == "var_spec") specs.push_back(s);
          }
        }
      }
      for (TSNode spec : specs) {
        std::vector<TSNode> names = goFieldChildren(spec, "name");
        TSNode type = goField(spec, "type");
        if (!ts_node_is_null(type)) {
          std::string s = typeExprToString(type, src);
          std::string t = s.empty() ? std::string() : resolveTypeName(s, inner);
          for (TSNode name : names) st.bind(std::string(goText(name, src)), t);
          continue;
        }
        std::vector<TSNode> values = goNamedChildren(goField(spec, "value"));
        if (values.size() != names.size()) continue;
        for (size_t j = 0; j < names.size(); ++j) {
          st.bind(std::string(goText(names[j], src)), inferRHSType(values[j], inner));
        }
      }
    }
  };
  static const TSFieldId alias = goFieldId("alias");
  tsutil::PreorderWithField(node, [&](TSNode n, TSFieldId field) {
    if (!ts_node_is_named(n)) return tsutil::Visit::kSkipChildren;
    // Field id 0 means "no field". If the grammar did not know the name alias, comparing ids alone
    // would take each node without a field for a type-switch guard.
    act(n, alias != 0 && field == alias);
    return tsutil::Visit::kDescend;
  });
  return std::move(st.types);
}

// Covers calls, composite literals and a unary operator applied to a literal, as in &Config{}.
// Other forms, such as the plain copy y := x, give an empty type.
std::string inferRHSType(TSNode expr, const resolveCtx& ctx) {
  std::string_view kind = goKind(expr);
  if (kind == "call_expression") return callResultType(expr, ctx);
  if (kind == "composite_literal") return compositeLitType(expr, ctx);
  if (kind == "unary_expression") {
    TSNode operand = goField(expr, "operand");
    if (goKind(operand) == "composite_literal") return compositeLitType(operand, ctx);
  }
  return {};
}

std::string compositeLitType(TSNode lit, const resolveCtx& ctx) {
  std::string s = typeExprToString(goField(lit, "type"), ctx.src);
  if (s.empty()) return {};
  return resolveTypeName(s, ctx);
}

// For s.get().run().name the walk down pushes the field name, then the call run, and ends at
// s.get(), whose callee is a plain chain that resolveChain can handle. Going back, run is looked
// up on the type of s.get(), and name on the result of run. An expression of another kind ends the
// walk with an empty type.
std::string exprType(TSNode expr, const resolveCtx& ctx) {
  // Walk down the chain, keeping each step that needs the type below it:
  // a field selection (X.f) or a method call on a value (X.m()).
  struct step {
    TSNode node;  // the selector or the call
    bool call;
  };
  std::vector<step> steps;
  std::string t;
  TSNode e = expr;
  for (;;) {
    std::string_view kind = goKind(e);
    if (kind == "parenthesized_expression") {
      e = ctInner(e);
      continue;
    }
    if (kind == "unary_expression") {
      std::string_view op = ctOperator(e);
      // Taking an address or dereferencing leaves the type string unchanged, so (*p).f and p.f are
      // looked up under the same key. Other unary operators end the walk without a type.
      if (op == "*" || op == "&") {
        e = goField(e, "operand");
        continue;
      }
      break;
    }
    if (kind == "identifier") {
      std::string_view name = goText(e, ctx.src);
      // The receiver is checked before the local map, and its type is qualified here because
      // recvType is joined to the package directory to form the key.
      if (!ctx.recvType.empty() && name == ctx.recvVar) {
        t = ctx.pkgDir + "." + ctx.recvType;
      } else if (ctx.localTypes != nullptr) {
        auto it = ctx.localTypes->find(name);
        if (it != ctx.localTypes->end()) t = it->second;
      }
      break;
    }
    if (kind == "type_assertion_expression") {
      TSNode type = goField(e, "type");
      if (!ts_node_is_null(type)) t = declaredType(type, nullptr, ctx);
      break;
    }
    if (kind == "composite_literal") {
      t = compositeLitType(e, ctx);
      break;
    }
    if (kind == "selector_expression") {
      steps.push_back({e, false});
      e = goField(e, "operand");
      continue;
    }
    if (kind == "call_expression") {
      TSNode callee = goField(e, "function");
      if (std::optional<StringList> parts = flattenSelector(callee, ctx.src)) {
        // resolveChain is called directly instead of going through callTarget, which itself calls
        // exprType; using it here would bring back recursion on the tree.
        t = ctSingleResult(e, ctResultsFor(resolveChain(*parts, ctx), ctx), ctx);
        break;
      }
      if (goKind(callee) == "selector_expression") {
        steps.push_back({e, true});
        e = goField(callee, "operand");
        continue;
      }
      t = ctSingleResult(e, std::nullopt, ctx);
      break;
    }
    break;
  }
  // Steps were pushed from the outside in, so they are applied in reverse: each one needs the type
  // produced by the step nested inside it.
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    if (it->call) {
      TSNode callee = goField(it->node, "function");
      std::string target;
      if (!t.empty()) target = t + "." + std::string(goText(goField(callee, "field"), ctx.src));
      t = ctSingleResult(it->node, ctResultsFor(target, ctx), ctx);
      continue;
    }
    if (t.empty() || ctx.fieldTypes == nullptr) {
      t.clear();
      continue;
    }
    // The index key is "type.field" and the stored value is a type name, which is resolved before
    // the next step uses it as a prefix.
    auto found = ctx.fieldTypes->find(t + "." + std::string(goText(goField(it->node, "field"), ctx.src)));
    t = found == ctx.fieldTypes->end() ? std::string() : resolveTypeName(found->second, ctx);
  }
  return t;
}

// Infers a type from the callee's name alone, without checking that such a type exists. NewClient
// gives "pkgDir.Client"; store.NewCache, with store imported as m/store, gives "m/store.Cache". A
// selector whose operand is not an imported package name gives nothing, so a method called NewX on
// a variable is not taken for a constructor.
std::string constructorReturnType(TSNode callee, const resolveCtx& ctx) {
  std::string_view kind = goKind(callee);
  if (kind == "identifier") {
    std::string t = newConventionType(goText(callee, ctx.src));
    return t.empty() ? std::string() : ctx.pkgDir + "." + t;
  }
  if (kind != "selector_expression") return {};
  TSNode pkg = goField(callee, "operand");
  if (goKind(pkg) != "identifier" || ctx.imports == nullptr) return {};
  std::string t = newConventionType(goText(goField(callee, "field"), ctx.src));
  if (t.empty()) return {};
  auto it = ctx.imports->find(goText(pkg, ctx.src));
  if (it == ctx.imports->end()) return {};
  return it->second + "." + t;
}

// "NewClient" gives "Client". "New" alone gives nothing, as no type name is left, and "Newest"
// gives nothing because "e" is not upper case.
std::string newConventionType(std::string_view funcName) {
  if (funcName.substr(0, 3) != "New") return {};
  std::string_view rest = funcName.substr(3);
  if (rest.empty()) return {};
  base::DecodedRune first = base::decode_rune(rest);
  // The first character is decoded as UTF-8 because Go identifiers may start with an upper-case
  // letter outside ASCII.
  if (first.width == 0 || !base::IsUpperRune(first.rune)) return {};
  if (first.rune == base::kRuneError && first.width == 1) return {};
  return std::string(rest);
}

// A plain chain is left entirely to resolveChain, and an empty answer from it is final. Only a
// callee with something else inside, such as s.db().Query, needs the operand's type: if s.db() is
// m/store.DB, the target is "m/store.DB.Query".
std::string callTarget(TSNode callee, const resolveCtx& ctx) {
  if (std::optional<StringList> parts = flattenSelector(callee, ctx.src)) return resolveChain(*parts, ctx);
  if (goKind(callee) != "selector_expression") return {};
  std::string t = exprType(goField(callee, "operand"), ctx);
  if (t.empty()) return {};
  return t + "." + std::string(goText(goField(callee, "field"), ctx.src));
}

// nullopt means nothing is known about the call, which is different from a list holding an empty
// type; ctSingleResult falls back to the naming convention only for the former. Without an index
// the target is not worked out at all.
std::optional<StringList> callResultTypes(TSNode call, const resolveCtx& ctx) {
  if (ctx.returnTypes == nullptr) return std::nullopt;
  return ctResultsFor(callTarget(goField(call, "function"), ctx), ctx);
}

std::string callResultType(TSNode call, const resolveCtx& ctx) {
  return ctSingleResult(call, callResultTypes(call, ctx), ctx);
}

}  // namespace tarvo::goextractor
