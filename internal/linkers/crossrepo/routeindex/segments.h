// Path pieces shared by the matcher's files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo::routeindex::detail {

inline constexpr std::string_view kParam = "{}";

// The non-empty pieces of a path split on "/".
std::vector<std::string_view> splitSegments(std::string_view path);

// The lower-cased version named by the last segment that looks like one
// ("v1", "V2", "v10.0.1"); "" when none does.
std::string versionIn(std::string_view text);
// "v" or "V", then digit groups separated by single dots.
bool IsVersionSegment(std::string_view s);

// "/" and the segments joined by single slashes; "" for none.
std::string joinSegments(std::span<const std::string_view> segs);

// The path without its version segments, and whether it had any.
std::pair<std::string, bool> withoutVersions(std::string_view path);

// path, "|", the key space's marker and the method.
std::string keyText(std::string_view path, std::string_view space, std::string_view method);

// A path's hash grown one segment at a time: the hash of "/a/b" is that
// of "/a" extended by "b", so every leading part of a path is hashed in
// one pass over it.
inline constexpr uint64_t kPathHashStart = 14695981039346656037ull;
inline uint64_t extendPathHash(uint64_t h, std::string_view segment) {
  constexpr uint64_t kPrime = 1099511628211ull;
  h = (h ^ static_cast<unsigned char>('/')) * kPrime;
  for (char c : segment) h = (h ^ static_cast<unsigned char>(c)) * kPrime;
  return h;
}

// Markers before the method part of a key, for the key spaces beside the
// plain one: the lower-cased paths of routes that ignore case, and the
// paths of routes that name a version with their version segments left
// out, which only tell whether a call is served at another version.
inline constexpr std::string_view kCaselessSpace = "~";
inline constexpr std::string_view kVersionlessSpace = "%";

// s without suffix when it ends with it; s otherwise.
inline std::string_view TrimSuffix(std::string_view s, std::string_view suffix) {
  return s.ends_with(suffix) ? s.substr(0, s.size() - suffix.size()) : s;
}

}  // namespace tarvo::routeindex::detail
