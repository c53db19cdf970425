// Hooks a framework calls by name on a type whose role its name tells: a
// Django form's clean_<field>, a field's to_python, a feed's item_title, a
// middleware's process_view, a logging handler's emit. The framework's base
// type lies outside the repository, so the finder sees no member of that
// name on any supertype, and Python marks no override: the type's own name
// or a supertype's, by its ending, says which hooks it may implement.
#pragma once

#include <string_view>

namespace tarvo::orphans {

// Whether a member of that simple name is a hook the frameworks call on a
// type of that simple name, in that language: a supertype of the member's
// type, or its own type when own is set (only a role the framework gives
// any object by its name counts then, such as a middleware).
bool isFrameworkHook(std::string_view language, std::string_view type, std::string_view member, bool own);

}  // namespace tarvo::orphans
