/*
 * Compares and cuts slash paths as views into the caller's text, copying nothing.
 */
#include "internal/extractors/detectnames/detectnames.h"

namespace tarvo::detectnames {

bool HasSegment(std::string_view path, std::string_view segment) {
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    // For "a/b/" the parts are "a", "b" and "", the last one starting at the path's end, where
    // substr is still valid.
    std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == segment) return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

bool HasAnySegment(std::string_view path, std::span<const std::string_view> segments) {
  for (std::string_view s : segments) {
    if (HasSegment(path, s)) return true;
  }
  return false;
}

std::string_view Base(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace tarvo::detectnames
