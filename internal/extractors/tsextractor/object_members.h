// Object-literal members: a plain variable whose value is an object literal
// (possibly passed through a call, a cast or parentheses) declares one
// function symbol per member function, named by the key path that leads to
// it. Members reached through a call's arguments are registered with a
// framework (`createStore({ actions: { load() {} } })`).
#pragma once

#include <tree_sitter/api.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/tsextractor/context.h"
#include "internal/extractors/tsutil/kinds.h"
#include "internal/facts/fact.h"

namespace tarvo::tsextractor::members {

// The node kinds that count as function values.
inline constexpr std::string_view functionNodeKinds[] = {
    "function_declaration", "generator_function_declaration", "function_expression", "generator_function",
    "arrow_function",       "method_definition",
};
bool isFunctionNode(const tsutil::KindTable& kinds, TSNode node);

// A path holds at most this many keys.
inline constexpr size_t kMaxKeyPath = 7;

// Called with the member's function node, the node whose line the member
// takes (its pair or the method), the key path and whether it was reached
// through a call's arguments.
using MemberVisitor =
    std::function<void(TSNode function, TSNode position, const std::vector<std::string>& path, bool registered)>;

void walkObjectMembers(const tsutil::KindTable& kinds, TSNode start, std::string_view source,
                       const MemberVisitor& visit);

// Whether the walk from the node reaches a member function.
bool hasObjectMembers(const tsutil::KindTable& kinds, TSNode node, std::string_view source);

// The text of a plain key (identifier, property identifier or string with
// its quotes trimmed) made only of ASCII letters, digits, "_" and "$"; ""
// for any other key.
std::string objectKey(const tsutil::KindTable& kinds, TSNode key, std::string_view source);

// The member symbol facts of a variable's value, in walk order, each name
// once.
std::vector<facts::Fact> objectMemberSymbols(const tsutil::KindTable& kinds, TSNode value, const tsFileContext& ctx,
                                             std::string_view var_name, bool exported);

}  // namespace tarvo::tsextractor::members
