/*
 * Renders outside names as Markdown by making them printable first, then adding a backtick fence
 * or backslashes. Both code-span forms share codeSpan and differ only in escaping bars. Working
 * byte by byte cannot split a UTF-8 character, since every byte escaped is ASCII.
 */
#include "internal/base/markdown.h"

#include <algorithm>
#include <cstddef>

#include "internal/base/format.h"

namespace tarvo::base {
namespace {

std::string codeSpan(std::string_view text, bool in_cell) {
  const std::string shown = printable_text(text);
  size_t longest = 0;
  for (size_t i = 0; i < shown.size();) {
    size_t run = 0;
    while (i + run < shown.size() && shown[i + run] == '`') ++run;
    longest = std::max(longest, run);
    i += run == 0 ? 1 : run;
  }
  // For a`b the longest run is 1, so the fence is two backticks; a text without backticks gets
  // one.
  const std::string fence(longest + 1, '`');
  const bool pad = !shown.empty() && (shown.front() == '`' || shown.back() == '`' ||
                                      (shown.front() == ' ' && shown.back() == ' '));
  std::string out = fence;
  if (pad) out += ' ';
  for (char c : shown) {
    if (in_cell && c == '|') out += '\\';
    out += c;
  }
  if (pad) out += ' ';
  out += fence;
  return out;
}

}  // namespace

std::string md_code(std::string_view text) { return codeSpan(text, false); }

std::string md_cell_code(std::string_view text) { return codeSpan(text, true); }

std::string md_text(std::string_view text) {
  const std::string shown = printable_text(text);
  std::string out;
  out.reserve(shown.size());
  for (char c : shown) {
    // The backslashes that printable_text wrote are escaped too, so a line feed, by now \n in two
    // characters, ends up as \\n.
    if (std::string_view("\\`*[]<>|").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string md_cell(std::string_view text) {
  const std::string shown = printable_text(text);
  std::string out;
  out.reserve(shown.size());
  for (char c : shown) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace tarvo::base
