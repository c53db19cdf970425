#include "internal/intent/page.h"

namespace tarvo::intent {

void PageIntent::Normalize() {}
base::Status PageIntent::Validate() const { return {}; }

}  // namespace tarvo::intent
