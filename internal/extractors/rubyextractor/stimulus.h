// The Stimulus and Turbo scans (stimulus.cpp): the patterns they compile
// and the helpers their tests reach. The template scans and the controller
// index are declared in hooks.h.
#pragma once

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <utility>

#include "internal/extractors/rubyextractor/hooks.h"

namespace tarvo::rubyextractor {

// data-controller / data-action with a quoted value: group 1 the attribute's
// tail, group 2 or 3 the value.
inline constexpr std::string_view stimulusAttributePattern =
    R"re(data-(controller|action)\s*=\s*(?:"([^"]*)"|'([^']*)'))re";
inline constexpr std::string_view stimulusIdentifierPattern =
    R"re(^[a-z0-9]+(?:[-_][a-z0-9]+)*(?:--[a-z0-9]+(?:[-_][a-z0-9]+)*)*$)re";
inline constexpr std::string_view stimulusMethodPattern = R"re(^[A-Za-z_$][A-Za-z0-9_$]*$)re";
inline constexpr std::string_view turboFrameTagPattern =
    R"re(turbo_frame_tag\s*\(?\s*(?::([a-z0-9_]+)|"([^"]*)"|'([^']*)'))re";
inline constexpr std::string_view turboFrameTargetPattern = R"re(data-turbo-frame\s*=\s*(?:"([^"]*)"|'([^']*)'))re";
inline constexpr std::string_view turboFrameElementPattern =
    R"re(<turbo-frame\b[^>]*?\bid\s*=\s*(?:"([^"]*)"|'([^']*)'))re";
inline constexpr std::string_view turboFrameIdPattern = R"re(^[a-z0-9][a-z0-9_-]*$)re";

// A path the controller index holds: a Stimulus controller's JavaScript or
// TypeScript file. The TypeScript extractor owns these files, so they enter
// the Ruby cache key through AffectsKey.
bool stimulusIsControllerFile(std::string_view path);

// One data-action token's controller and method; either may be empty.
std::pair<std::string, std::string> stimulusAction(std::string_view token);
// The controller's path under the controllers directory, without extension:
// users--list-item gives users/list_item_controller.
std::string stimulusControllerPath(std::string_view identifier);
// The controller's repository-relative file, or "" when none or ambiguous.
std::string stimulusControllerFile(std::string_view root, std::string_view identifier,
                                   const stimulusControllerIndex& index);

// The literal stream of a broadcasts_to argument list and its 1-based line;
// "" and 0 for anything computed.
std::pair<std::string, int> literalStreamArg(TSNode args, std::string_view src);

}  // namespace tarvo::rubyextractor
