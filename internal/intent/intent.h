// Intent declarations: what a repository says about its own architecture
// (tarvo-intent.yaml, tarvo/constraints, tarvo/recipes and the built-in
// recipes), and the intent facts compiled from them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/value.h"
#include "internal/facts/fact.h"
#include "internal/intent/declaration.h"
#include "internal/intent/page.h"

namespace tarvo::intent {

// The repository's validated declaration, or nullopt when it declares
// nothing.
base::Result<std::optional<Declaration>> LoadRepoFile(std::string_view repo_path);

// The "intent" facts a declaration implies; none for an absent declaration.
std::vector<facts::Fact> CompileFacts(const Declaration* declaration);

// The facts of one intent page; their repo is left for the caller to fill.
std::vector<facts::Fact> CompilePageFacts(const PageIntent& page, std::string_view page_path);

}  // namespace tarvo::intent
