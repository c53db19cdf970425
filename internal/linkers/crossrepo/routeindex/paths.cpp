#include <algorithm>

#include "internal/base/utf8.h"
#include "internal/facts/lower.h"
#include "internal/linkers/crossrepo/routeindex/matcher.h"
#include "internal/linkers/crossrepo/routeindex/segments.h"

namespace tarvo::routeindex {

namespace detail {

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

// "v" or "V", then digit groups separated by single dots.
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

}  // namespace

std::string versionIn(std::string_view text) {
  // Segments from the last to the first, without splitting the text.
  size_t end = text.size();
  while (end > 0) {
    const size_t slash = text.rfind('/', end - 1);
    const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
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
  if (m == "ALL" || m == "USE" || m == "DRAW" || m == "MIDDLEWARE") return "";
  return m;
}

std::string Matcher::NormalizePath(std::string_view path) const {
  std::string_view p = base::trim_space(path);
  if (p.empty()) return "";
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
  std::string_view& last = pieces.back();
  for (const std::string& ext : v_->format_extensions) {  // stripFormatExtension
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
  return v_->generic_path_segments.contains(facts::ToLower(segs[0]));
}

bool SingleSegmentPath(std::string_view path) {
  if (path.find(detail::kParam) != std::string_view::npos) return false;
  return detail::splitSegments(path).size() == 1;
}

size_t Matcher::MinSharedSegments() const {
  // The vocabulary refuses values below 1; a hand-built one may still hold 0.
  return static_cast<size_t>(std::max<int64_t>(v_->thresholds.min_shared_segments, 1));
}

std::vector<std::string> Matcher::pathSuffixes(std::string_view path) const {
  std::vector<std::string_view> segs = detail::splitSegments(path);
  const size_t m = MinSharedSegments();
  std::vector<std::string> out;
  for (size_t k = 0; k < segs.size() && segs.size() - k >= m; ++k) {
    std::string key;
    for (size_t i = k; i < segs.size(); ++i) {
      key += '/';
      key += segs[i];
    }
    out.push_back(std::move(key));
  }
  return out;
}

std::vector<std::string> Matcher::PathMatchKeys(std::string_view path) const {
  std::vector<std::string> keys = pathSuffixes(path);
  if (keys.empty()) keys.emplace_back(path);
  return keys;
}

}  // namespace tarvo::routeindex
