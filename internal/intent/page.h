// The intent block of a Markdown knowledge page: the `tarvo_intent` key of
// its front matter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/intent/declaration.h"

namespace tarvo::intent {

struct PageRelation {
  std::string rel;
  std::string to;
};

struct PageAnchor {
  std::string repo;
  std::string path;
};

struct PageDecl {
  std::string type;
  std::string status;
  std::vector<std::string> scope;
  std::vector<std::string> affects;
  std::vector<std::string> origin;
  std::vector<PageRelation> relations;
  std::vector<PageAnchor> anchors;
};

struct PageSeam {
  std::string repo;
  std::string target;
  std::string via;
};

struct PageLayer {
  std::string repo;
  std::vector<Layer> order;
};

struct Claim {
  std::string metric;
  std::string repo;
  std::string kind;
  std::string file_prefix;
  std::string name_prefix;
  std::optional<int64_t> value;
  std::string consumer;
  std::string provider;
  std::string via;
};

struct PageIntent {
  std::optional<PageDecl> page;
  std::vector<PageSeam> consumes;
  std::vector<PageLayer> layers;
  std::vector<Claim> claims;
  // Keys refused on a page, present whatever their value.
  bool components = false;
  bool rules = false;
  bool use_recipe = false;

  // Backslashes become slashes in anchor and layer paths.
  void Normalize();
  // "invalid tarvo_intent block: <problems>" when any.
  base::Status Validate() const;
};

// What ParsePage found: a block, nothing, or an error; never a block and an
// error together. `line` is the page line the error concerns (the opening
// "---" is line 1): the faulty line of a decoding error, the line of the
// `tarvo_intent:` key for a validation error; 0 without an error. A caller
// reports "<page path>:<line>: <error>".
struct PageParse {
  std::optional<PageIntent> intent;
  std::optional<base::Error> error;
  int line = 0;
};

// The normalized, validated intent block of a Markdown page's front matter.
// A page without front matter, or whose front matter never mentions
// "tarvo_intent:", has none and no error: its YAML is not even decoded.
PageParse ParsePage(std::string_view page);

}  // namespace tarvo::intent
