// The checks of a declaration's own sections (consumes, serves, layers,
// dependencies, an inline use_recipe); Declaration::Problems appends the
// component and rule problems after them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvo::intent {

// An exact path or a non-empty prefix followed by "/**".
bool ValidLayerPath(std::string_view path);
std::vector<std::string> layerPathProblems(std::string_view label, const std::vector<std::string>& paths);

// Problems joined by "; ", the form every check reports them in as one error.
std::string joinProblems(const std::vector<std::string>& problems);

// The linker mechanisms and measured ecosystems, sorted and joined by ", ".
std::string allowedViaKinds();
std::string allowedEcosystems();

}  // namespace tarvo::intent
