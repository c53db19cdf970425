// Rails framework base classes (ApplicationRecord, BaseController, ...):
// everything in an application inherits from them, so their fan-in says
// nothing about the design and fan-in findings leave them out.
#pragma once

#include <string_view>

namespace tarvo::explainers::common {

// For a symbol declared in a ".rb" file: whether its last "::" segment is
// one of the Rails application base names or ends with a base suffix
// ("Base", "BaseController", ...; case-sensitive).
bool IsRubyFrameworkBaseSymbol(std::string_view name, std::string_view file);

}  // namespace tarvo::explainers::common
