// The Ruby-syntax constraints surface: `.rb` files of tarvo/constraints
// declare components and rules in a small language instead of YAML. An
// `architecture` block holds `part`, `rails`, `law` and `use_recipe`
// statements; a law is one English sentence plus a body whose subject line,
// part.verb(far end), picks the rule form. The surface checks only its own
// grammar; what the record means is validated afterwards like a YAML file's.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "internal/intent/declaration.h"

namespace tarvo::intent {

// What a `.rb` constraints file reads as, and every problem met, sorted as
// texts ("<path>:<line>: <message>"). What was read is returned even when
// there are problems; the caller drops a file that has any.
struct RubySurface {
  ConstraintsFile file;
  std::vector<std::string> problems;
};

// Parses content (never runs it). Broken Ruby syntax is one more problem,
// at the first place the parse failed. When the Ruby grammar cannot be set,
// the record is empty (no path either) and the only problem is
// "<path>: the Ruby grammar could not be loaded".
RubySurface ParseRubySurface(std::string_view content, std::string_view path);

// A verb that relates the subject to parts on the far side of edges: the
// form key it sets and the key receiving the far end.
struct LawEdgeVerb {
  std::string_view verb;
  std::string_view form;
  std::string_view role;  // to, only, owners, except or steps
};

// A verb about the subject's own members: the form key it sets.
struct LawMemberVerb {
  std::string_view verb;
  std::string_view form;
};

// The conventional parts of a Rails application that `rails` declares.
struct RailsPart {
  std::string_view name;
  std::string_view glob;
};

const std::array<LawEdgeVerb, 8>& lawEdgeVerbs();
const std::array<LawMemberVerb, 15>& lawMemberVerbs();
const std::array<RailsPart, 10>& railsParts();
// nullptr when the verb is not in the table.
const LawEdgeVerb* findLawEdgeVerb(std::string_view verb);
const LawMemberVerb* findLawMemberVerb(std::string_view verb);

// A written part name as a component name: trimmed, lower-cased,
// underscores turned into hyphens.
std::string componentToken(std::string_view name);

// Sets the rule's form key (one of the 21) to value; false for a key that
// is no form.
bool setForm(ConstraintRule& rule, std::string_view form, std::string value);

}  // namespace tarvo::intent
