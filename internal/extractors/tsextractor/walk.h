// The node walk: top-level statements of a parsed file to symbol facts.
#pragma once

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/tsextractor/context.h"
#include "internal/extractors/tsutil/kinds.h"
#include "internal/facts/fact.h"

namespace tarvo::tsextractor {

// The symbol facts of the node's children, in order. The per-file
// extraction passes the program root and wrapper depth 2.
std::vector<facts::Fact> extractStatements(const tsutil::KindTable& kinds, TSNode node, const tsFileContext& ctx,
                                           int depth);

std::vector<facts::Fact> extractNode(const tsutil::KindTable& kinds, TSNode node, const tsFileContext& ctx,
                                     bool exported, std::string_view name_override);

// One function symbol: decl gives the line and the parameter list, value
// the body that is walked for calls and metrics.
facts::Fact funcSymbol(const tsutil::KindTable& kinds, TSNode decl, TSNode value, const tsFileContext& ctx,
                       std::string_view name, bool exported);

// A symbol with only `symbol_kind`, `exported`, `language` and its
// `declares` relation.
facts::Fact simpleSymbol(TSNode decl, const tsFileContext& ctx, std::string_view name, std::string_view symbol_kind,
                         bool exported);

// The name an assignment to exports.X or module.exports.X exports, or "".
std::string commonJSExportName(const tsutil::KindTable& kinds, TSNode left, std::string_view source);

// A variable declarator's function value: its value when that is an arrow
// function, a function expression or a generator function, also written in
// parentheses; a null node otherwise.
TSNode functionValue(const tsutil::KindTable& kinds, TSNode declarator);

// Local names the file exports by name (export { a as b } gives a; export
// default ident gives ident).
NameSet collectExportedLocalNames(const tsutil::KindTable& kinds, TSNode root, std::string_view source);

// The first child whose kind comes first in the declaration-kind order, or a
// null node.
TSNode firstDeclChild(const tsutil::KindTable& kinds, TSNode node);
// The first direct child (named or not) of the kind, or a null node.
TSNode findChildByKind(const tsutil::KindTable& kinds, TSNode node, std::string_view kind);

bool isComponentWrapper(const tsutil::KindTable& kinds, TSNode call, std::string_view source);

}  // namespace tarvo::tsextractor
