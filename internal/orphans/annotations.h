// What the annotations, attributes, decorators and macro attributes of a
// declaration tell the dead-code finder. An annotation registers its
// declaration with something (a framework, a tool, the runtime, another
// language) unless the language documents it as inert: the inert ones are
// the one list to extend, per language, in annotations.cpp. A declaration
// that carries only inert annotations is judged as if it carried none.
#pragma once

#include <span>
#include <string_view>
#include <unordered_set>

#include "internal/orphans/collect.h"

namespace tarvo::orphans {

using localInertAnnotations = std::unordered_set<std::string_view>;

// Whether an annotation named so, as the language's reader records it (a
// qualifier, a leading "@" or an argument list allowed), registers its
// declaration.
bool annotationRegisters(std::string_view language, std::string_view name);
// The same, where the repository's own marker annotations that register
// nothing (markers.h) are given by simple name.
bool annotationRegisters(std::string_view language, std::string_view name, const localInertAnnotations& markers);

// Whether the annotation says that its member overrides or implements a
// supertype's (Java's @Override, Python's @override, PHP's #[\Override],
// Dart's @override).
bool annotationMarksOverride(std::string_view language, std::string_view name);

// Whether the annotation makes a declaration that is not public part of
// its library's binary interface, which its users' inlined code calls
// (Kotlin's @PublishedApi, Swift's @usableFromInline).
bool annotationPublishes(std::string_view language, std::string_view name);

// Marks Annotated every member of an interface that an annotation
// registers (a COM interface, a Room DAO, a Feign client): the framework
// implements the interface and calls each of its members.
void markMembersOfRegisteredInterfaces(std::span<symInput> inputs);

}  // namespace tarvo::orphans
