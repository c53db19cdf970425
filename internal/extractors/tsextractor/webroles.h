// Web roles of function and class symbols (route handlers, hooks,
// composables, components) and the symbol names of default exports.
#pragma once

#include <tree_sitter/api.h>

#include <string>
#include <string_view>

#include "internal/extractors/tsextractor/context.h"
#include "internal/extractors/tsutil/kinds.h"
#include "internal/facts/fact.h"

namespace tarvo::tsextractor {

// Sets `web_component`, `framework` and `method` on the symbol by the first
// matching rule. value may be a null node. decl_kind is "function", "class"
// or "variable".
void classifySymbol(const tsutil::KindTable& kinds, facts::Fact& symbol, std::string_view name, TSNode value,
                    const tsFileContext& ctx, std::string_view decl_kind);

bool containsJSX(const tsutil::KindTable& kinds, TSNode node);
std::string fileSymbolName(std::string_view path);
std::string toPascal(std::string_view name);

}  // namespace tarvo::tsextractor
