// The dead-code finder's last guard: a symbol that nothing in the facts
// references is still no candidate when its simple name is spelled as
// code (outside comments and strings) in another file of its repository,
// or in its own file outside its own declaration. The facts miss
// references that the source plainly holds (a type in a signature or an
// annotation, a function passed as a value, a name a macro pastes
// together), and a reviewer told such a symbol is dead stops trusting the
// list. Another declaration of the same name counts too: two methods that
// nothing calls by name but that share one are most often reached through
// a protocol or a framework that calls that name.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "internal/base/cancel.h"
#include "internal/orphans/collect.h"

namespace tarvo::orphans {

// The prop that records the guard's verdict on a symbol's facts, so that
// the tool and the summary over a published store see it.
inline constexpr std::string_view kNamedElsewhereProp = "named_elsewhere";

// The repository whose files the guard reads.
struct guardSources {
  std::string_view root;    // absolute
  std::string_view repo;    // the label of its facts
  std::string_view prefix;  // what its facts' paths start with
  std::span<const std::string> files;  // relative to root
  std::span<const std::string> tests;
};

// The text the guard looks for: the symbol's bare name after any "::" or
// "\", without a trailing "=", "?" or "!", cut before the first byte that
// cannot be part of an identifier; empty when nothing is left or the name
// is an operator's.
std::string_view simpleName(std::string_view name);

// Sets NamedElsewhere on each input of the repository that nothing
// references (and that no explainer claims) when its simple name (or, for a
// C# attribute class, the name without "Attribute") is spelled as code in a
// file other than its own or in its own outside the declaration's reach;
// returns how many it set. Every file is read once and lexed in one pass,
// on every core.
size_t guardBySource(const base::Context& ctx, collected& c, const guardSources& sources);

}  // namespace tarvo::orphans
