// Declaration YAML decoded over the records, non-strictly (unknown keys are
// ignored), with absent, null and present keys told apart where the records
// care: `where`, `when_prop_contains` and `must_prop_contain` are present
// even when empty, and the intent file's `use_recipe` whatever its value.
// Integers are signed 64-bit core-schema integers, switches true or false
// only; texts stay as written. Errors name the line and the key path:
// "line 6: rules[0].max_members: expected an integer, got \"many\"".
// Aliases are followed under a bound on the values one document may expand
// to and on its depth.
#pragma once

#include <optional>
#include <string_view>

#include "internal/base/error.h"
#include "internal/intent/declaration.h"
#include "internal/intent/page.h"
#include "internal/intent/recipes.h"

namespace tarvo::intent {

base::Result<Declaration> DecodeDeclaration(std::string_view yaml);
// The file's `path` is left for the caller to fill.
base::Result<ConstraintsFile> DecodeConstraintsFile(std::string_view yaml);
// The recipe's `path` is left for the caller to fill.
base::Result<Recipe> DecodeRecipe(std::string_view yaml);

// A page's front matter, of which only the `tarvo_intent` key is read.
struct PageFrontMatter {
  std::optional<PageIntent> tarvo_intent;
};
// The block of a page's front matter (nullopt when the key is absent or
// null). first_line is the page line the front matter starts on, so that
// messages name the page's lines ("line 5: tarvo_intent.claims[0].value: ...").
base::Result<std::optional<PageIntent>> DecodePageFrontMatter(std::string_view yaml, int first_line);

}  // namespace tarvo::intent
