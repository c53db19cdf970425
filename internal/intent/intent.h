// Intent declarations: what a repository says about its own architecture,
// and the intent facts compiled from them. Loading, validation and
// compilation are filled in by the intent subsystem; until then no
// repository declares anything.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/value.h"
#include "internal/facts/fact.h"

namespace tarvo::intent {

// A repository's intent declaration. Copied whole when a configuration entry
// replaces a repository's own declaration.
struct Declaration {
  // The declared content, kept opaque until the intent subsystem gives it
  // its fields.
  base::Value content;
  // Never read from YAML: where the declaration came from ("cluster-config"
  // for a configuration entry) and whether that entry replaced a declaration
  // the repository itself holds.
  std::string source;
  bool overridden = false;
};

// The front matter of one Markdown intent page, opaque for now.
struct PageIntent {
  base::Value content;
};

// The repository's validated declaration, or nullopt when it declares
// nothing.
base::Result<std::optional<Declaration>> LoadRepoFile(std::string_view repo_path);

// The "intent" facts a declaration implies; none for an absent declaration.
std::vector<facts::Fact> CompileFacts(const Declaration* declaration);

// The facts of one intent page; their repo is left for the caller to fill.
std::vector<facts::Fact> CompilePageFacts(const PageIntent& page, std::string_view page_path);

}  // namespace tarvo::intent
