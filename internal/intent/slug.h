// Identifiers made from free text: a law's sentence becomes its rule id, and
// the names a mined rule or component stands for become its id or name.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace tarvo::intent {

// The runs of ASCII letters a-z and digits 0-9 found in the parts, each part
// lower-cased first (Unicode mapping, so a letter whose lower case is ASCII
// counts), joined by single "-". Everything else only separates runs, and a
// run never continues from one part into the next; the result may be empty.
// slug({"mined", "App/Models"}) is "mined-app-models".
std::string slug(std::span<const std::string_view> parts);
std::string slug(std::initializer_list<std::string_view> parts);
std::string slug(std::string_view text);

}  // namespace tarvo::intent
