/*
 * Builds slugs by appending each part's runs of slug characters to one shared output string; the
 * other two overloads wrap their input in a span and end in the span version.
 */
#include "internal/intent/slug.h"

#include "internal/facts/lower.h"

namespace tarvo::intent {
namespace {

constexpr bool isSlugChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

void appendSlugRuns(std::string& out, std::string_view part) {
  const std::string lower = facts::ToLower(part);
  // Reset for each part, so a new part starts a new run even without a separator character: "ab"
  // then "cd" gives "ab-cd".
  bool in_run = false;
  for (const char c : lower) {
    if (!isSlugChar(c)) {
      in_run = false;
      continue;
    }
    // The dash is written when a later run begins, not when one ends, so trailing separators leave
    // no dash behind.
    if (!in_run && !out.empty()) out += '-';
    out += c;
    in_run = true;
  }
}

}  // namespace

std::string slug(std::span<const std::string_view> parts) {
  std::string out;
  for (const std::string_view part : parts) appendSlugRuns(out, part);
  return out;
}

std::string slug(std::initializer_list<std::string_view> parts) {
  return slug(std::span<const std::string_view>(parts.begin(), parts.size()));
}

std::string slug(std::string_view text) { return slug(std::span<const std::string_view>(&text, 1)); }

}  // namespace tarvo::intent
