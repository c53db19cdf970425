// Which overload a call of the member's own name reaches. A controller
// action Challenge(string, string) that returns Challenge(props, scheme)
// calls the base class's Challenge(AuthenticationProperties, string): the
// argument count alone cannot tell, the written types can. Only a clash
// that no conversion can bridge counts: a built-in type against another
// type (a class deriving from a parameter's class would still fit). Where
// the type declares another overload of the same number of parameters, a
// call is the member's own only when every argument is shown to be of the
// type its parameter is written with.
#include <tree_sitter/api.h>

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/dotnetextractor/walker.h"

namespace tarvo::dotnetextractor {

namespace {

struct overloadKindSets {
  tsutil::KindSet parameter;
  tsutil::KindSet argument;
  tsutil::KindSet stringLiteral;
  tsutil::KindSet booleanLiteral;
  tsutil::KindSet characterLiteral;
  tsutil::KindSet objectCreation;
  tsutil::KindSet identifier;
};

const overloadKindSets& overloadKinds() {
  static const overloadKindSets sets = [] {
    const tsutil::KindTable& k = csKinds();
    overloadKindSets s;
    s.parameter = k.Set({"parameter"});
    s.argument = k.Set({"argument"});
    s.stringLiteral = k.Set({"string_literal", "verbatim_string_literal", "raw_string_literal",
                             "interpolated_string_expression"});
    s.booleanLiteral = k.Set({"boolean_literal"});
    s.characterLiteral = k.Set({"character_literal"});
    s.objectCreation = k.Set({"object_creation_expression"});
    s.identifier = k.Set({"identifier"});
    return s;
  }();
  return sets;
}

// The CLR names of the built-in types, as their keywords.
std::string_view overloadKeyword(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kAliases = {{
      {"String", "string"}, {"Int32", "int"}, {"Int64", "long"}, {"Int16", "short"}, {"Byte", "byte"},
      {"Boolean", "bool"}, {"Char", "char"}, {"Double", "double"}, {"Single", "float"}, {"Decimal", "decimal"},
      {"Object", "object"}, {"UInt32", "uint"}, {"UInt64", "ulong"}, {"SByte", "sbyte"},
  }};
  for (const auto& [clr, keyword] : kAliases) {
    if (name == clr) return keyword;
  }
  return name;
}

bool overloadBuiltIn(std::string_view name) {
  static constexpr std::array<std::string_view, 15> kBuiltIn = {
      "string", "int", "long", "short", "byte", "bool", "char", "double", "float", "decimal",
      "uint", "ulong", "ushort", "sbyte", "nint"};
  for (std::string_view b : kBuiltIn) {
    if (name == b) return true;
  }
  return false;
}

// A written type as one simple name: no namespace, generic arguments,
// nullable mark or array brackets; "" for what names no type.
std::string overloadSimpleType(std::string_view written) {
  std::string_view t = written;
  while (!t.empty() && (t.back() == '?' || t.back() == ' ')) t.remove_suffix(1);
  if (const size_t lt = t.find_first_of("<["); lt != std::string_view::npos) t = t.substr(0, lt);
  if (const size_t dot = t.rfind('.'); dot != std::string_view::npos) t = t.substr(dot + 1);
  if (const size_t colons = t.rfind("::"); colons != std::string_view::npos) t = t.substr(colons + 2);
  if (t == "var" || t == "dynamic") return {};
  return std::string(overloadKeyword(t));
}

// A method's own type parameter (T, TResult) takes any argument.
bool overloadTypeParameterShaped(std::string_view t) {
  return (t.size() == 1 && t[0] >= 'A' && t[0] <= 'Z') || (t.size() > 1 && t[0] == 'T' && t[1] >= 'A' && t[1] <= 'Z');
}

}  // namespace

std::vector<writtenParam> writtenParams(TSNode parameterList, std::string_view src) {
  std::vector<writtenParam> out;
  if (ts_node_is_null(parameterList)) return out;
  const overloadKindSets& k = overloadKinds();
  for (TSNode param : csNamedChildren(parameterList)) {
    if (!k.parameter.Has(param)) continue;
    const TSNode name = csField(param, "name");
    const TSNode type = csField(param, "type");
    out.push_back({ts_node_is_null(name) ? std::string() : std::string(csText(name, src)),
                   ts_node_is_null(type) ? std::string() : overloadSimpleType(csText(type, src))});
  }
  return out;
}

StringSet sameArityOverloads(TSNode body, std::string_view src) {
  StringSet out;
  if (ts_node_is_null(body)) return out;
  static const tsutil::KindSet method = csKinds().Set({"method_declaration"});
  std::map<std::string, int, std::less<>> seen;
  for (TSNode member : csNamedChildren(body)) {
    if (!method.Has(member)) continue;
    const TSNode name = csField(member, "name");
    if (ts_node_is_null(name)) continue;
    std::string key(csText(name, src));
    key += '/';
    key += std::to_string(paramCount(member));
    if (++seen[key] == 2) out.insert(std::move(key));
  }
  return out;
}

std::string astWalker::argumentType(TSNode arg) const {
  const overloadKindSets& k = overloadKinds();
  const TSNode value = firstNamedChild(arg);
  if (k.stringLiteral.Has(value)) return "string";
  if (k.booleanLiteral.Has(value)) return "bool";
  if (k.characterLiteral.Has(value)) return "char";
  if (k.objectCreation.Has(value)) {
    const TSNode type = csField(value, "type");
    return ts_node_is_null(type) ? std::string() : overloadSimpleType(text(type));
  }
  if (!k.identifier.Has(value)) return {};
  std::string given = overloadSimpleType(receiverType(value));
  // A parameter of a built-in type has no receiver type: its written one.
  for (const writtenParam& p : currentParamTypes) {
    if (given.empty() && p.name == text(value)) given = p.type;
  }
  return given;
}

bool astWalker::argumentsMissOwnParams(TSNode invocation) const {
  const overloadKindSets& k = overloadKinds();
  const TSNode args = csField(invocation, "arguments");
  if (ts_node_is_null(args)) return false;
  size_t i = 0;
  for (TSNode arg : csNamedChildren(args)) {
    if (!k.argument.Has(arg)) continue;
    const size_t at = i++;
    // A named argument may stand anywhere: its position says nothing.
    if (!ts_node_is_null(csField(arg, "name"))) return false;
    if (at >= currentParamTypes.size()) return false;
    const std::string& param = currentParamTypes[at].type;
    if (param.empty() || param == "object" || overloadTypeParameterShaped(param)) continue;
    const std::string given = argumentType(arg);
    if (given.empty() || given == param) continue;
    if (overloadBuiltIn(given) || overloadBuiltIn(param)) return true;
  }
  return false;
}

bool astWalker::argumentsFitOwnParams(TSNode invocation) const {
  const overloadKindSets& k = overloadKinds();
  const TSNode args = csField(invocation, "arguments");
  if (ts_node_is_null(args)) return currentParamTypes.empty();
  size_t i = 0;
  for (TSNode arg : csNamedChildren(args)) {
    if (!k.argument.Has(arg)) continue;
    const size_t at = i++;
    if (!ts_node_is_null(csField(arg, "name")) || at >= currentParamTypes.size()) return false;
    const std::string& param = currentParamTypes[at].type;
    if (param.empty() || argumentType(arg) != param) return false;
  }
  return i == currentParamTypes.size();
}

bool astWalker::ownNameHasSameArityOverload() const {
  if (overloadStack.empty() || overloadStack.back().empty()) return false;
  return overloadStack.back().contains(currentMember + "/" + std::to_string(currentParams));
}

}  // namespace tarvo::dotnetextractor
