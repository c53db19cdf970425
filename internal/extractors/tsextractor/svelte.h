// Words of Svelte markup that are never identifiers of the script: the
// Svelte recogniser passes over them when it collects the names used in
// {...} expressions and bind:/use: directives.
#pragma once

#include <string_view>

namespace tarvo::tsextractor {

bool isSvelteTemplateKeyword(std::string_view word);

}  // namespace tarvo::tsextractor
