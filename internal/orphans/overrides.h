// Members reached through what they override: a member that overrides,
// implements or satisfies a member of a supertype is called through that
// supertype, whether the supertype is the repository's or not, so nothing
// needs to name it. The finder learns it from a marker (an `override`
// modifier, @Override, a trait impl), from the language's root members
// (equals, hashCode, ToString, …) and the members of its core and common
// platform types (Comparable, IDisposable, Hashable, the standard library's
// Go interfaces), and from a supertype of the repository that declares a
// member of the same name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "internal/orphans/collect.h"

namespace tarvo::orphans {

// Whether a member of that simple name is reached in the language without
// any supertype named: a root object member, a member the language's syntax
// calls, a method satisfying a common Go interface.
bool isRootMember(std::string_view language, std::string_view member);

// Whether the core or common platform type of that simple name declares a
// member of that simple name that an implementation provides.
bool isCoreSupertypeMember(std::string_view language, std::string_view supertype, std::string_view member);

// Whether an outside supertype of that simple name is an interface whose
// members the finder cannot see, where the language marks no
// implementation of them: a Swift protocol (any supertype of a struct, an
// enum or an extension; of a class, one named as protocols are, since its
// base class is another and the relations keep no order), a C# interface
// (named I…), a PHP interface (named …Interface), a TypeScript `implements`,
// a type of another Go package that a Go type embeds (other than the
// standard library's). Core and common platform types are seen. A visible
// member of a type with such a supertype may implement one of its members,
// so it is taken as reached. The supertype is as the relation writes it.
bool isUnseenInterface(std::string_view language, std::string_view typeKind, std::string_view supertype);

// Whether the tools of the language find a type by that supertype alone
// (a SwiftUI PreviewProvider).
bool isRegisteringSupertype(std::string_view language, std::string_view supertype);

// Sets Override on every method input reached through what it overrides,
// and FrameworkReg on every type a registering supertype finds; edges are
// the types' supertypes.
void markOverrides(std::span<symInput> inputs, std::span<const supertypeEdge> edges);

}  // namespace tarvo::orphans
