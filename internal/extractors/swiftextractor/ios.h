// iOS project detection, the component classification of type symbols, and
// the small tests on type texts and access modifiers the walker applies.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "internal/facts/fact.h"

namespace tarvo::swiftextractor {

// An "Info.plist" at the root or one or two levels below it, or an
// "Assets.xcassets" one or two levels below it. Links are not followed.
bool detectiOSProject(std::string_view root);

// Sets `ios_component` and `framework` on a type symbol by its supertypes,
// attributes and name.
void addIOSProps(facts::Fact& fact, std::string_view typeName, const std::vector<std::string>& attributes,
                 std::string_view inheritanceText);

std::vector<std::string> parseSupertypes(std::string_view text);
// The bare name of one written type: cut at the first "<", "(" or blank,
// keep what follows the last "."; "" when nothing is left.
std::string extractTypeName(std::string_view text);
bool supertypeMatches(std::string_view inheritanceText, std::initializer_list<std::string_view> names);
// private or fileprivate, other than a setter-only restriction.
bool isPrivateAccess(std::string_view modifiersText);
// One of the standard type names never taken for a repository type.
bool isSystemType(std::string_view name);

}  // namespace tarvo::swiftextractor
