// Interface assertions, embedded types and calls promoted through them.
//
// Go types satisfy interfaces silently and gain the methods of the types they
// embed, so both relations are read off the syntax: `var _ I = (*T)(nil)`
// declares T an implementation of I, and an unnamed field embeds its type.
// The embedding walks run breadth first with a visited set, so a cycle of
// embedded types (code that does not compile) still ends.
#include <deque>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "internal/extractors/goextractor/walker.h"
#include "internal/parallel/map_files.h"

namespace tarvo::goextractor {
namespace {

// The specifications of the file's top-level declarations of one kind:
// var_spec under var_declaration (directly or in a var_spec_list),
// type_spec and type_alias under type_declaration.
std::vector<TSNode> ifaceTopSpecs(const goFile& file, std::string_view declKind) {
  std::vector<TSNode> out;
  for (TSNode decl : goNamedChildren(file.root())) {
    if (goKind(decl) != declKind) continue;
    for (TSNode spec : goNamedChildren(decl)) {
      if (goKind(spec) == "var_spec_list") {
        for (TSNode inner : goNamedChildren(spec)) {
          if (goKind(inner) == "var_spec") out.push_back(inner);
        }
      } else if (goKind(spec) == "var_spec" || goKind(spec) == "type_spec" || goKind(spec) == "type_alias") {
        out.push_back(spec);
      }
    }
  }
  return out;
}

resolveCtx ifaceFileCtx(const goFile& file, std::string_view pkgDir, std::string_view modulePath,
                        const StringMap* imports, const StringMap& aliases) {
  resolveCtx ctx;
  ctx.pkgDir = std::string(pkgDir);
  ctx.modulePath = std::string(modulePath);
  ctx.imports = imports;
  ctx.aliases = &aliases;
  ctx.src = file.src;
  return ctx;
}

// The type that the embedded field or interface element names, as a type
// expression; absent for a named field, a method and a type-set union.
TSNode ifaceEmbeddedType(TSNode member) {
  std::string_view k = goKind(member);
  if (k == "field_declaration") {
    if (!ts_node_is_null(goField(member, "name"))) return TSNode{};
    return goField(member, "type");
  }
  if (k == "type_elem") {
    std::vector<TSNode> terms = goNamedChildren(member);
    if (terms.size() == 1) return terms[0];
  }
  return TSNode{};
}

// Splits "owner.member" at the last "."; nullopt when that "." is at 0 or missing.
std::optional<std::pair<std::string_view, std::string_view>> ifaceSplitOwner(std::string_view name) {
  const size_t i = name.rfind('.');
  if (i == std::string_view::npos || i == 0) return std::nullopt;
  return std::make_pair(name.substr(0, i), name.substr(i));
}

const StringList& ifaceEmbeddedOf(const StringListMap& embedded, std::string_view type) {
  static const StringList kNone;
  auto it = embedded.find(type);
  return it == embedded.end() ? kNone : it->second;
}

}  // namespace

std::string typeExprName(TSNode typeExpr, std::string_view src) {
  TSNode n = typeExpr;
  // Pointers, parentheses and instantiations wrap the name any number of times.
  for (;;) {
    if (ts_node_is_null(n)) return {};
    std::string_view k = goKind(n);
    if (k == "pointer_type" || k == "parenthesized_type" || k == "parenthesized_expression") {
      std::vector<TSNode> inner = goNamedChildren(n);
      n = inner.empty() ? TSNode{} : inner[0];
    } else if (k == "unary_expression") {
      if (goText(goField(n, "operator"), src) != "*") return {};
      n = goField(n, "operand");
    } else if (k == "generic_type" || k == "type_instantiation_expression") {
      n = goField(n, "type");
    } else if (k == "index_expression") {
      n = goField(n, "operand");
    } else {
      break;
    }
  }
  std::string_view k = goKind(n);
  if (k == "identifier" || k == "type_identifier") return std::string(goText(n, src));
  if (k == "qualified_type") {
    return std::string(goText(goField(n, "package"), src)) + "." + std::string(goText(goField(n, "name"), src));
  }
  if (k == "selector_expression") {
    TSNode operand = goField(n, "operand");
    if (goKind(operand) != "identifier") return {};
    return std::string(goText(operand, src)) + "." + std::string(goText(goField(n, "field"), src));
  }
  return {};
}

std::string assertedTypeName(TSNode value, std::string_view src) {
  std::string_view k = goKind(value);
  if (k == "call_expression") {
    std::vector<TSNode> args = goNamedChildren(goField(value, "arguments"));
    if (args.size() != 1) return {};
    TSNode callee = goField(value, "function");
    if (goKind(callee) == "identifier" && goText(callee, src) == "new") return typeExprName(args[0], src);
    if (goKind(args[0]) == "nil") return typeExprName(callee, src);
    return {};
  }
  // The grammar reads (*T)(nil) as a conversion of its own kind.
  if (k == "type_conversion_expression") {
    if (goKind(goField(value, "operand")) == "nil") return typeExprName(goField(value, "type"), src);
    return {};
  }
  if (k == "composite_literal") return typeExprName(goField(value, "type"), src);
  if (k == "unary_expression" && goText(goField(value, "operator"), src) == "&") {
    TSNode operand = goField(value, "operand");
    if (goKind(operand) == "composite_literal") return typeExprName(goField(operand, "type"), src);
  }
  return {};
}

StringListMap collectInterfaceAssertions(const goFiles& files, std::string_view pkgDir, std::string_view modulePath,
                                         const StringMap& pkgNames, const StringMap& aliases) {
  StringListMap out;
  for (const goFile* file : files) {
    StringMap scratch;
    const StringMap& imports = goImportsOf(*file, modulePath, pkgNames, scratch);
    const resolveCtx ctx = ifaceFileCtx(*file, pkgDir, modulePath, &imports, aliases);
    for (TSNode spec : ifaceTopSpecs(*file, "var_declaration")) {
      TSNode type = goField(spec, "type");
      if (ts_node_is_null(type)) continue;
      const std::vector<TSNode> names = goFieldChildren(spec, "name");
      const std::vector<TSNode> values = goNamedChildren(goField(spec, "value"));
      if (values.size() != names.size()) continue;
      const std::string iface = typeExprName(type, file->src);
      if (iface.empty()) continue;
      for (size_t i = 0; i < names.size(); ++i) {
        if (goText(names[i], file->src) != "_") continue;
        const std::string asserted = assertedTypeName(values[i], file->src);
        if (asserted.empty()) continue;
        out[resolveTypeName(iface, ctx)].push_back(resolveTypeName(asserted, ctx));
      }
    }
  }
  return out;
}

StringListMap collectEmbeddedTypes(const goFiles& files, std::string_view pkgDir, std::string_view modulePath,
                                   const StringMap& pkgNames, const StringMap& aliases) {
  StringListMap out;
  for (const goFile* file : files) {
    StringMap scratch;
    const StringMap& imports = goImportsOf(*file, modulePath, pkgNames, scratch);
    const resolveCtx ctx = ifaceFileCtx(*file, pkgDir, modulePath, &imports, aliases);
    for (TSNode spec : ifaceTopSpecs(*file, "type_declaration")) {
      TSNode type = goField(spec, "type");
      std::vector<TSNode> members;
      if (goKind(type) == "struct_type") {
        for (TSNode list : goNamedChildren(type)) {
          if (goKind(list) == "field_declaration_list") members = goNamedChildren(list);
        }
      } else if (goKind(type) == "interface_type") {
        members = goNamedChildren(type);
      } else {
        continue;
      }
      const std::string key = std::string(pkgDir) + "." + std::string(goText(goField(spec, "name"), file->src));
      for (TSNode member : members) {
        const std::string e = typeExprName(ifaceEmbeddedType(member), file->src);
        if (!e.empty()) out[key].push_back(resolveTypeName(e, ctx));
      }
    }
  }
  return out;
}

void promoteReturnTypes(StringListMap& returnTypes, const StringListMap& embedded) {
  // owner -> its members' suffixes (".Name"), from the index as it stands.
  std::map<std::string, StringList, std::less<>> suffixes;
  for (const auto& [key, types] : returnTypes) {
    if (auto split = ifaceSplitOwner(key)) suffixes[std::string(split->first)].emplace_back(split->second);
  }
  std::vector<std::pair<std::string, StringList>> pending;
  for (const auto& [outer, direct] : embedded) {
    StringSet visited{outer};
    StringSet added;
    std::deque<std::string> queue(direct.begin(), direct.end());
    while (!queue.empty()) {
      const std::string t = std::move(queue.front());
      queue.pop_front();
      if (!visited.insert(t).second) continue;
      if (auto it = suffixes.find(t); it != suffixes.end()) {
        for (const std::string& x : it->second) {
          const std::string key = outer + x;
          if (returnTypes.count(key) || added.count(x)) continue;
          added.insert(x);
          pending.emplace_back(key, returnTypes.find(t + x)->second);
        }
      }
      const StringList& next = ifaceEmbeddedOf(embedded, t);
      queue.insert(queue.end(), next.begin(), next.end());
    }
  }
  for (auto& [key, types] : pending) returnTypes[key] = std::move(types);
}

void resolvePromotedCalls(FactVec& facts, const StringListMap& embedded, size_t threads) {
  if (embedded.empty()) return;
  std::unordered_set<std::string_view> symbols;
  for (const facts::Fact& f : facts) {
    if (f.kind == "symbol") symbols.insert(f.name.view());
  }
  static const char* const kPromotedListProps[] = {"calls_in_loop", "calls_in_scaling_loop", "calls_on_loop_element",
                                                   "io_calls", "calls_once"};
  // Each slice of the facts remembers what it searched ("none" too); a
  // target's answer depends on the symbols and the embedding alone, so the
  // slices may search apart. Only targets are changed, never a name.
  auto slice = [&](size_t begin, size_t end) {
    std::unordered_map<std::string, std::optional<std::string>> memo;
    auto resolve = [&](std::string_view target) -> const std::optional<std::string>& {
      static const std::optional<std::string> kNone;
      if (symbols.count(target)) return kNone;
      std::string key(target);
      if (auto it = memo.find(key); it != memo.end()) return it->second;
      std::optional<std::string> answer;
      if (auto split = ifaceSplitOwner(target)) {
        const std::string owner(split->first);
        StringSet visited{owner};
        const StringList& direct = ifaceEmbeddedOf(embedded, owner);
        std::deque<std::string> queue(direct.begin(), direct.end());
        while (!queue.empty()) {
          const std::string t = std::move(queue.front());
          queue.pop_front();
          if (!visited.insert(t).second) continue;
          std::string candidate = t + std::string(split->second);
          if (symbols.count(candidate)) {
            answer = std::move(candidate);
            break;
          }
          const StringList& next = ifaceEmbeddedOf(embedded, t);
          queue.insert(queue.end(), next.begin(), next.end());
        }
      }
      return memo.emplace(std::move(key), std::move(answer)).first->second;
    };
    for (size_t n = begin; n < end; ++n) {
      facts::Fact& f = facts[n];
      if (f.kind != "symbol") continue;
      for (size_t i = 0; i < f.Rels().size(); ++i) {
        const facts::Relation& rel = f.Rels()[i];
        if (rel.kind != "calls") continue;
        const std::optional<std::string>& answer = resolve(rel.target);
        // Written only on a change, so unchanged facts keep sharing their lists.
        if (answer) f.relations.mut()[i].target = facts::Str(*answer);
      }
      for (const char* prop : kPromotedListProps) {
        const facts::Value* v = f.Prop(prop);
        const base::StringList* list = v ? v->as_string_list() : nullptr;
        if (list == nullptr) continue;
        std::optional<base::StringList> rewritten;
        for (size_t i = 0; i < list->size(); ++i) {
          const std::optional<std::string>& answer = resolve((*list)[i]);
          if (!answer) continue;
          if (!rewritten) rewritten = *list;
          (*rewritten)[i] = base::Str(*answer);
        }
        if (rewritten) f.SetProp(prop, facts::Value(std::move(*rewritten)));
      }
    }
  };
  if (threads == 1) {
    slice(0, facts.size());
  } else {
    parallel::ForEachChunk(facts.size(), 4096, slice);
  }
}

}  // namespace tarvo::goextractor
