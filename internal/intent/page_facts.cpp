#include "internal/intent/intent.h"

namespace tarvo::intent {

std::vector<facts::Fact> CompilePageFacts(const PageIntent&, std::string_view) { return {}; }

}  // namespace tarvo::intent
