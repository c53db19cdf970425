#include "internal/intent/intent.h"

namespace tarvo::intent {

base::Result<std::optional<Declaration>> LoadRepoFile(std::string_view) { return std::optional<Declaration>(); }

}  // namespace tarvo::intent
