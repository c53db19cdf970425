/*
 * Answers false for any member, so memberSymbol sets no Stimulus properties.
 */
#include "internal/extractors/tsextractor/walk_hooks.h"

namespace tarvo::tsextractor {

bool stimulusStaticField(const tsutil::KindTable&, TSNode, std::string_view, std::string_view) { return false; }

}  // namespace tarvo::tsextractor
