// The passes of the support still to come: each detects nothing and returns
// nothing.
#include "internal/extractors/rubyextractor/hooks.h"

namespace tarvo::rubyextractor {


}  // namespace tarvo::rubyextractor
