#include "internal/intent/intent.h"

namespace tarvo::intent {

std::vector<facts::Fact> CompileFacts(const Declaration*) { return {}; }

}  // namespace tarvo::intent
