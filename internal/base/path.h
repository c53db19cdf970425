// Slash-separated paths, handled purely lexically: the paths of files inside
// a repository ("src/app/main.go"), whatever the host system. The results
// follow the usual slash-path rules exactly (Clean collapses "//", "." and
// "name/.."; ".." at the root of an absolute path stays at the root); they
// differ from std::filesystem::path::lexically_normal on purpose.
#pragma once

#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/error.h"

namespace tarvo::base::path {

// The shortest equivalent path: repeated slashes become one, "." elements
// go, "name/.." pairs go, ".." at the start of a rooted path goes, and a
// trailing slash goes except for "/". An empty path becomes ".".
std::string clean(std::string_view p);

// The non-empty elements joined with "/" and cleaned; "" when all are empty.
std::string join(std::initializer_list<std::string_view> elems);
std::string join(const std::vector<std::string>& elems);
template <class... A>
  requires(sizeof...(A) > 0 && (std::convertible_to<const A&, std::string_view> && ...))
std::string join(const A&... elems) {
  return join({std::string_view(elems)...});
}

// Splits after the last slash: dir + file == p, file has no slash.
std::pair<std::string_view, std::string_view> split(std::string_view p);
// The last element, trailing slashes removed; "." for "", "/" for only slashes.
std::string base(std::string_view p);
// Everything but the last element, cleaned ("." when there is no slash).
std::string dir(std::string_view p);
// The suffix from the last "." of the last element ("" when it has none).
std::string_view ext(std::string_view p);
bool is_abs(std::string_view p);
// Whether the clean path p is dir or lies below it (dir clean too; "/" holds
// every absolute path).
bool lies_within(std::string_view p, std::string_view dir);

// The path that leads from basepath to targpath, lexically: join(basepath,
// rel(basepath, targpath)) is clean(targpath). Fails, with the message
// "Rel: can't make <targ> relative to <base>", when one is absolute and the
// other not, or when the answer would need to know what ".." of basepath is.
Result<std::string> rel(std::string_view basepath, std::string_view targpath);

// The one error of match: the pattern is malformed.
inline const ErrorTag kErrBadPattern{"syntax error in pattern"};

// Whether name matches the shell pattern as a whole: '*' is any run of
// non-'/' bytes, '?' one non-'/' rune, '[...]' a class of runes (ranges a-z,
// negation with '^'), '\\' escapes the next character. A malformed pattern
// gives kErrBadPattern, also when the name could not match anyway.
Result<bool> match(std::string_view pattern, std::string_view name);

// The path made absolute against the working directory and cleaned; fails
// only when the working directory cannot be read.
Result<std::string> abs(std::string_view p);

}  // namespace tarvo::base::path
