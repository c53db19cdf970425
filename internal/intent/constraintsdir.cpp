#include "internal/intent/constraintsdir.h"

namespace tarvo::intent {

base::Result<ConstraintsLoad> LoadConstraintsDir(std::string_view) { return ConstraintsLoad{}; }
bool dirAbsent(const base::Error&) { return false; }

}  // namespace tarvo::intent
