// The annotations, attributes, decorators and macro attributes that a
// declaration carries. Each language's reader records their names on the
// declaration's symbol fact, in source order and as the language spells
// them (a qualifier kept where the source writes one), so that a reader of
// the facts (the dead-code finder) can tell a registering annotation from
// an inert one without knowing the reader.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/facts/fact.h"

namespace tarvo::facts {

inline constexpr std::string_view kAnnotationsProp = "annotations";

// Sets `annotations` to the names; nothing when there are none.
inline void SetAnnotations(Fact& f, const std::vector<std::string>& names) {
  if (names.empty()) return;
  f.SetProp(kAnnotationsProp, base::StringList(names.begin(), names.end()));
}

}  // namespace tarvo::facts
