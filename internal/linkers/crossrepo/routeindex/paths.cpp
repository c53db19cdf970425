/*
 * Turns route methods and paths into comparable text and derives the keys under which a path can
 * be found. NormalizePath rewrites each parameter to one common marker, and the key functions rely
 * on that marker when they drop known leading segments and join the rest. The segment helpers in
 * detail return views into the caller's text, so that text must outlive them.
 */
#include <algorithm>

#include "internal/base/utf8.h"
#include "internal/facts/lower.h"
#include "internal/linkers/crossrepo/routeindex/matcher.h"
#include "internal/linkers/crossrepo/routeindex/segments.h"

namespace tarvo::routeindex {

namespace detail {

// Empty segments are dropped: "/a//b/" gives a and b, and "/" gives nothing.
std::vector<std::string_view> splitSegments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Accepts v or V, then numbers separated by single dots. after_digit must be true at the end, so
// "v1.2" passes while "v1." and "v1..2" fail.
bool IsVersionSegment(std::string_view s) {
  if (s.size() < 2 || (s[0] != 'v' && s[0] != 'V')) return false;
  bool after_digit = false;
  for (size_t i = 1; i < s.size(); ++i) {
    if (IsDigit(s[i])) {
      after_digit = true;
    } else if (s[i] == '.' && after_digit) {
      after_digit = false;
    } else {
      return false;
    }
  }
  return after_digit;
}

// Puts a slash before each segment, so "api//users" comes back as "/api/users" after splitting,
// and no segments give an empty string.
std::string joinSegments(std::span<const std::string_view> segs) {
  size_t n = 0;
  for (std::string_view s : segs) n += 1 + s.size();
  std::string out;
  out.reserve(n);
  for (std::string_view s : segs) {
    out += '/';
    out += s;
  }
  return out;
}

// The flag tells whether a version was removed: "/v1/orders" gives "/orders" and true. The path is
// rejoined either way, so its slashes may change even when the flag is false.
std::pair<std::string, bool> withoutVersions(std::string_view path) {
  std::vector<std::string_view> segs = splitSegments(path);
  const size_t before = segs.size();
  std::erase_if(segs, IsVersionSegment);
  return {joinSegments(segs), segs.size() != before};
}

// With an empty space the result is like "/api/users|GET". Nothing separates space from method, so
// space has to bring its own delimiter if it needs one.
std::string keyText(std::string_view path, std::string_view space, std::string_view method) {
  std::string key;
  key.reserve(path.size() + 1 + space.size() + method.size());
  key += path;
  key += '|';
  key += space;
  key += method;
  return key;
}

// The last version wins and is returned in lower case: "/v1/x/V2" gives "v2". Text without a
// version gives an empty string.
std::string versionIn(std::string_view text) {
  // Segments from the last to the first, without splitting the text.
  size_t end = text.size();
  while (end > 0) {
    const size_t slash = text.rfind('/', end - 1);
    const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    // A trailing or doubled slash makes start equal to end; that empty piece is skipped and the
    // scan moves on.
    if (end > start && IsVersionSegment(text.substr(start, end - start))) {
      return facts::ToLower(text.substr(start, end - start));
    }
    if (slash == std::string_view::npos) break;
    end = slash;
  }
  return "";
}

}  // namespace detail

namespace {

// The marker must cover the whole piece: "{id}" qualifies, "x{id}" does not. The size check keeps
// a lone bracket from matching as both its opening and closing sign.
bool IsParamPiece(std::string_view p) {
  if (p.starts_with(':')) return true;
  auto wrapped = [&](char open, char close) {
    return p.size() >= 2 && p.front() == open && p.back() == close;
  };
  return wrapped('{', '}') || wrapped('<', '>') || wrapped('[', ']');
}

}  // namespace

std::string NormalizeMethod(std::string_view method) {
  std::string m = base::ascii_upper(base::trim_space(method));
  // Empty stands for "no request method"; the server route test rejects a fact on it.
  if (m == "ALL" || m == "USE" || m == "DRAW" || m == "MIDDLEWARE") return "";
  return m;
}

std::string Matcher::NormalizePath(std::string_view path) const {
  std::string_view p = base::trim_space(path);
  if (p.empty()) return "";
  // The length check keeps "/" as the root, while "//" loses both slashes and becomes empty.
  if (p.size() >= 2) {
    while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  }
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    size_t end = p.find('/', start);
    if (end == std::string_view::npos) {
      pieces.push_back(p.substr(start));
      break;
    }
    pieces.push_back(p.substr(start, end - start));
    start = end + 1;
  }
  // The loop above pushes at least one piece, so back() is valid. The extension goes before the
  // parameter test, otherwise "{id}.json" would stay a literal.
  std::string_view& last = pieces.back();
  for (const std::string& ext : v_->format_extensions) {  // stripFormatExtension
    // Strictly shorter, so a segment that is nothing but an extension is not emptied.
    if (ext.size() < last.size() && last.ends_with(ext)) {
      last.remove_suffix(ext.size());
      break;
    }
  }
  std::string out;
  out.reserve(p.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += '/';
    out += IsParamPiece(pieces[i]) ? detail::kParam : pieces[i];
  }
  return out;
}

bool Matcher::IsGenericPath(std::string_view path) const {
  if (path.find(detail::kParam) != std::string_view::npos) return false;
  std::vector<std::string_view> segs = detail::splitSegments(path);
  if (segs.empty()) return true;
  if (segs.size() != 1) return false;
  // The segment is put in lower case before the lookup, so vocabulary entries must be lower case
  // to be found.
  return v_->generic_path_segments.contains(facts::ToLower(segs[0]));
}

bool SingleSegmentPath(std::string_view path) {
  if (path.find(detail::kParam) != std::string_view::npos) return false;
  return detail::splitSegments(path).size() == 1;
}

// Returns how many leading segments may be dropped, starting with 0 for the whole path.
// "/api/{}/users" with a prefix of 2 gives 0 and 2.
std::vector<size_t> Matcher::keyTakes(std::span<const std::string_view> segs, size_t prefix_segments) {
  std::vector<size_t> out{0};
  // What is left below a known prefix names the route as its router
  // declares it: at least one segment, and a literal one first, since a
  // parameter alone would meet any one-segment call.
  for (size_t k = 1; k <= prefix_segments && k < segs.size(); ++k) {
    if (segs[k] != detail::kParam) out.push_back(k);
  }
  return out;
}

std::vector<Matcher::KeyPath> Matcher::keyPaths(std::string_view path, size_t prefix_segments) const {
  const std::vector<std::string_view> segs = detail::splitSegments(path);
  std::vector<KeyPath> out;
  // Joining no segments would turn "/" into an empty key, so the path is kept as given.
  if (segs.empty()) {
    out.push_back({std::string(path), 0});
    return out;
  }
  for (size_t k : keyTakes(segs, prefix_segments)) out.push_back({detail::joinSegments(std::span(segs).subspan(k)), k});
  return out;
}

std::vector<std::string> Matcher::ServerKeyPaths(std::string_view path, size_t prefix_segments) const {
  std::vector<std::string> out;
  for (KeyPath& k : keyPaths(path, prefix_segments)) out.push_back(std::move(k.path));
  return out;
}

}  // namespace tarvo::routeindex
