// Angular templates and the selector index: per template, what its
// bindings read, the elements it uses, the pipes it applies and its router
// links (read with patterns, no HTML parser); after all files, "calls" edges
// from every component to the members, components, directives and pipes its
// template uses. The hooks (`scanAngularTemplate`,
// `attachAngularTemplates`) are in hooks.h; the steps they are built from
// are declared here, open to the tests.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::tsextractor {

// One element of a template: its tag and its attribute names, as written,
// without repeats.
struct angularElementUse {
  std::string tag;
  std::vector<std::string> attrs;
  friend bool operator==(const angularElementUse&, const angularElementUse&) = default;
};

// What one template uses; every list keeps first-seen order without
// repeats (element uses by tag and attribute list).
struct angularTemplate {
  std::string file;  // the template file, or the script file of an inline template
  std::vector<std::string> idents;
  std::vector<angularElementUse> elements;
  std::vector<std::string> pipes;
  std::vector<std::string> links;
};

// One part of a component's or directive's selector.
struct angularSelector {
  std::string elem;  // empty for a selector made only of attributes
  std::vector<std::string> attrs;
  std::string target;  // the declaring symbol
};

struct angularSelectorIndex {
  std::map<std::string, std::vector<angularSelector>, std::less<>> byElem;
  std::map<std::string, std::vector<angularSelector>, std::less<>> byAttr;  // under the first attribute
  std::map<std::string, std::string, std::less<>> pipes;                    // declared by exactly one symbol
  std::set<std::string, std::less<>> ambiguous;                             // selector keys and pipe names

  // The symbols whose selectors the element matches, each once, in
  // candidate order.
  std::vector<std::string> match(std::string_view tag, const std::vector<std::string>& attrs) const;
};

// The identifiers an expression reads, in order with repeats, leaving out
// keywords, the template's locals, pipe names and property accesses other
// than `this.x`.
std::vector<std::string> angularExprIdents(std::string_view expr, const std::set<std::string, std::less<>>& locals);
// The distinct element uses of a template text, in order.
std::vector<angularElementUse> angularElementUses(std::string_view text);

// The element name and attribute names one comma-separated part of a
// selector indexes under (both empty when it indexes nothing).
struct angularSelectorPart {
  std::string elem;
  std::vector<std::string> attrs;
};
angularSelectorPart angularSelectorParts(std::string_view part);
// The selector text without its :not(...) groups and anything from the
// first remaining ":".
std::string angularStripPseudo(std::string_view selector);

}  // namespace tarvo::tsextractor
