// Stimulus controllers: the static targets and values fields that declare
// the DOM elements and values a controller works with.
#include <string>

#include "internal/base/utf8.h"
#include "internal/extractors/tsextractor/service_nodes.h"
#include "internal/extractors/tsextractor/walk_hooks.h"

namespace tarvo::tsextractor {

bool stimulusControllerFile(std::string_view file) {
  const std::string lower = base::ascii_lower(file);
  if (lower.find("controllers/") == std::string::npos) return false;
  // The match above guarantees a slash, so this is the last path segment and directory names
  // cannot satisfy the suffix test.
  const std::string_view base = std::string_view(lower).substr(lower.rfind('/') + 1);
  return base.ends_with("_controller.js") || base.ends_with("_controller.ts");
}

bool stimulusStaticField(const tsutil::KindTable& kinds, TSNode member, std::string_view name,
                         std::string_view file) {
  if (name != "targets" && name != "values") return false;
  // Only field definitions count, so a static method called values is turned down here.
  if (!svcnodes::isKind(kinds, member, "public_field_definition") || !stimulusControllerFile(file)) return false;
  bool is_static = false;
  tsForEachChild(member, [&](TSNode child) -> bool {
    // Each child overwrites the flag and the walk stops at the first static keyword, so the final
    // value tells whether one was seen.
    is_static = kinds.Of(child) == "static";
    return !is_static;
  });
  return is_static;
}

}  // namespace tarvo::tsextractor
