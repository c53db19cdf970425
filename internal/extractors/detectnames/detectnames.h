// The file list extractors use to decide whether they apply to a repository,
// and tests on the segments of a slash path.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::detectnames {

// Every file under root (any entry that is not a directory, symbolic links
// included and never followed), as slash paths relative to root, in walk
// order: depth first, each directory's entries in bytewise order of their
// names. Directories named "node_modules", "vendor" or "testdata", or whose
// name begins with ".", are skipped with their contents; unreadable
// directories are left out silently. The root itself is never listed nor
// skipped; a root that is missing, not a directory, or a symbolic link gives
// an empty list.
std::vector<std::string> Walk(const std::string& root);

// Whether a directory met below the root is left out with its contents:
// given its name and its slash path relative to the root.
using SkipDirFn = std::function<bool(std::string_view name, std::string_view rel)>;

// The regular files under root as slash paths relative to root, depth first,
// each directory's entries in bytewise order of their names. Unlike Walk,
// which directories are skipped is the caller's choice, and it is asked only
// about directories below the root: the checkout's own name (a clone in
// "build/") never matters. Symbolic links are neither listed nor followed,
// nor are FIFOs, sockets or devices; unreadable directories are passed over.
// A root that is missing, not a directory, or a symbolic link gives an empty
// list. Deep trees cost heap, not stack.
std::vector<std::string> WalkSkipping(const std::string& root, const SkipDirFn& skip);
// The same, skipping directories whose name is one of skip_names.
std::vector<std::string> WalkSkipping(const std::string& root, std::span<const std::string_view> skip_names);
inline std::vector<std::string> WalkSkipping(const std::string& root,
                                             std::initializer_list<std::string_view> skip_names) {
  return WalkSkipping(root, std::span<const std::string_view>(skip_names.begin(), skip_names.size()));
}

// The size above which the API-document and manifest extractors skip a document
// rather than read it (256 MiB).
inline constexpr size_t kMaxDocumentBytes = size_t{256} << 20;

// Whether one of the path's "/"-separated segments is exactly segment
// (empty segments count too).
bool HasSegment(std::string_view path, std::string_view segment);

// Whether HasSegment holds for any of the segments.
bool HasAnySegment(std::string_view path, std::span<const std::string_view> segments);
inline bool HasAnySegment(std::string_view path, std::initializer_list<std::string_view> segments) {
  return HasAnySegment(path, std::span<const std::string_view>(segments.begin(), segments.size()));
}

// The part after the last "/": the whole path without one, "" when it ends in "/".
std::string_view Base(std::string_view path);

}  // namespace tarvo::detectnames
