/*
 * Answers a load with success and no declaration, and both compilations with no facts, whatever
 * the arguments.
 */
#include "internal/intent/intent.h"

namespace tarvo::intent {

base::Result<std::optional<Declaration>> LoadRepoFile(std::string_view) {
  return std::optional<Declaration>();
}

std::vector<facts::Fact> CompileFacts(const Declaration*) { return {}; }

std::vector<facts::Fact> CompilePageFacts(const PageIntent&, std::string_view) { return {}; }

}  // namespace tarvo::intent
