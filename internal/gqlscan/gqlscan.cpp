/*
 * Finds operations and their root fields in GraphQL text by moving byte offsets forward: a helper
 * is given the text and a start offset and returns the offset where the next step resumes.
 * OperationHeads walks the lines and hands the end of a keyword to scanOperationHeader; the body
 * start it gets back is where a scanSelectionSet call begins. No state survives a call. An offset
 * may reach or pass the text's end, so it is compared with text.size() before a byte is read.
 * Returned field names are views into the text, which must outlive them.
 */
#include "internal/gqlscan/gqlscan.h"

namespace tarvo::gqlscan {
namespace {

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }

// Blanks, commas and comments; a comment's line feed is then skipped as a
// blank.
size_t skipIgnored(std::string_view text, size_t i) {
  while (i < text.size()) {
    if (isBlank(text[i])) {
      ++i;
    } else if (text[i] == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else {
      break;
    }
  }
  return i;
}

// The length test comes first because substr throws when i lies beyond the text's end.
bool tripleQuoteAt(std::string_view text, size_t i) { return i + 3 <= text.size() && text.substr(i, 3) == "\"\"\""; }

// Whether the byte at i is preceded by an even number of backslashes.
bool evenBackslashesBefore(std::string_view text, size_t i) {
  // The i > n test stops the walk at the text's first byte, where i - 1 - n would otherwise wrap
  // round.
  size_t n = 0;
  while (i > n && text[i - 1 - n] == '\\') ++n;
  return n % 2 == 0;
}

}  // namespace

// Returning start itself is the sign that no name begins there; callers compare the two offsets to
// tell.
size_t scanName(std::string_view text, size_t start) {
  if (start >= text.size() || !isNameStart(text[start])) return start;
  size_t i = start + 1;
  while (i < text.size() && isNameChar(text[i])) ++i;
  return i;
}

size_t skipString(std::string_view text, size_t start) {
  // Tested before the plain string, since the first two quotes of a block string would otherwise
  // read as a complete empty string.
  if (tripleQuoteAt(text, start)) {
    for (size_t j = start + 3; j + 3 <= text.size(); ++j) {
      if (tripleQuoteAt(text, j) && evenBackslashesBefore(text, j)) return j + 3;
    }
    return text.size();
  }
  size_t i = start + 1;
  while (i < text.size()) {
    if (text[i] == '\\') {
      // The escaped byte is stepped over unread, so an escaped quote does not close the string. A
      // backslash as the last byte takes i to text.size() + 1, which is then returned.
      i += 2;
    } else if (text[i] == '"') {
      return i + 1;
    } else {
      ++i;
    }
  }
  return i;
}

// Counts only the given pair of brackets; other kinds pass as ordinary bytes. Strings and comments
// are stepped over whole, so a bracket inside them does not change the depth.
std::pair<size_t, bool> skipDelimited(std::string_view text, size_t start, char open, char close) {
  if (start >= text.size() || text[start] != open) return {start, false};
  int depth = 1;
  size_t i = start + 1;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      i = skipString(text, i);
      continue;
    }
    if (c == '#') {
      i = skipIgnored(text, i);
      continue;
    }
    if (c == open) {
      ++depth;
    } else if (c == close) {
      if (depth == 1) return {i + 1, true};
      --depth;
    }
    ++i;
  }
  // Unclosed regions end at the text's end, so callers that take only the offset run out of text
  // and stop.
  return {text.size(), false};
}

size_t skipIgnoredAndInterpolations(std::string_view text, size_t start) {
  size_t i = start;
  while (true) {
    i = skipIgnored(text, i);
    if (i >= text.size() || text.size() - i < 2) return i;
    if (text[i] != '$' || text[i + 1] != '{') return i;
    // The brace at i + 1 has just been checked, so this call moves forward and the loop ends.
    i = skipDelimited(text, i + 1, '{', '}').first;
  }
}

size_t skipDirectives(std::string_view text, size_t start) {
  size_t i = start;
  while (true) {
    i = skipIgnoredAndInterpolations(text, i);
    if (i >= text.size() || text[i] != '@') return i;
    // A lone "@" is stepped over here, as scanName then returns i + 1; scanOperationHeader rejects
    // the same text.
    i = skipIgnored(text, scanName(text, i + 1));
    if (i < text.size() && text[i] == '(') i = skipDelimited(text, i, '(', ')').first;
  }
}

// Accepts an optional name, an optional variable list and any number of directives, then requires
// "{". On failure the offset only tells where the scan stopped.
std::pair<size_t, bool> scanOperationHeader(std::string_view text, size_t start) {
  size_t i = skipIgnored(text, start);
  const bool anonymous = i >= text.size() || text[i] == '(' || text[i] == '@' || text[i] == '{';
  if (!anonymous) {
    size_t end = scanName(text, i);
    if (end == i) return {i, false};
    i = skipIgnored(text, end);
  }
  if (i < text.size() && text[i] == '(') {
    auto [after, closed] = skipDelimited(text, i, '(', ')');
    if (!closed) return {after, false};
    i = skipIgnored(text, after);
  }
  while (i < text.size() && text[i] == '@') {
    size_t end = scanName(text, i + 1);
    if (end == i + 1) return {end, false};
    i = skipIgnored(text, end);
    if (i < text.size() && text[i] == '(') {
      auto [after, closed] = skipDelimited(text, i, '(', ')');
      if (!closed) return {after, false};
      i = skipIgnored(text, after);
    }
  }
  if (i >= text.size() || text[i] != '{') return {i, false};
  return {i + 1, true};
}

// The header scan may run over several lines, but the walk itself goes on with the next line, so
// the quotes on every line are still counted.
std::vector<OperationHead> OperationHeads(std::string_view text) {
  std::vector<OperationHead> heads;
  bool in_block_string = false;
  size_t line_start = 0;
  while (line_start <= text.size()) {
    size_t line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = text.size();

    size_t k = line_start;
    while (k < line_end && (text[k] == ' ' || text[k] == '\t' || text[k] == '\r')) ++k;
    const size_t kend = scanName(text, k);
    // The whole name is compared, so "queryFoo" is no keyword.
    const std::string_view word = text.substr(k, kend - k);
    if (!in_block_string && (word == "query" || word == "mutation" || word == "subscription")) {
      if (auto [body, ok] = scanOperationHeader(text, kend); ok) heads.push_back({line_start, body, k, kend});
    }
    // Counted after the head check, so a line is judged by the state left by the lines before it.
    // Six quotes in a row flip the state twice and leave it unchanged.
    for (size_t i = line_start; i + 3 <= line_end;) {
      if (tripleQuoteAt(text, i) && evenBackslashesBefore(text, i)) {
        in_block_string = !in_block_string;
        i += 3;
      } else {
        ++i;
      }
    }
    if (line_end == text.size()) break;
    line_start = line_end + 1;
  }
  return heads;
}

// Nested selection sets are scanned in the same loop, one level deeper:
// only level 0 collects, and the end of the outermost set is the answer.
SelectionScan scanSelectionSet(std::string_view text, size_t start, bool collect) {
  SelectionScan out;
  size_t depth = 0;
  size_t i = start;
  while (i < text.size()) {
    i = skipIgnoredAndInterpolations(text, i);
    if (i >= text.size()) {
      // Running out of text here gives text.size() + 1, while leaving by the loop's own test gives
      // i. A set closed by the text's last byte ends at text.size() too, so that value alone does
      // not prove it unclosed.
      out.end = i + 1;
      return out;
    }
    if (text[i] == '}') {
      if (depth == 0) {
        out.end = i + 1;
        return out;
      }
      --depth;
      ++i;
      continue;
    }
    // Covers a spread "...F", a typed fragment "... on T {" and an untyped one "... @skip(if:
    // true) {". A body raises the depth, which keeps its fields out of the result.
    if (text.size() - i >= 3 && text.substr(i, 3) == "...") {
      size_t j = skipIgnored(text, i + 3);
      size_t name_end = scanName(text, j);
      if (text.substr(j, name_end - j) == "on") {
        j = skipIgnored(text, name_end);
        name_end = scanName(text, j);
      }
      i = skipDirectives(text, name_end);
      if (i < text.size() && text[i] == '{') {
        ++depth;
        ++i;
      }
      continue;
    }
    if (isNameStart(text[i])) {
      size_t name_end = scanName(text, i);
      std::string_view field = text.substr(i, name_end - i);
      size_t j = skipIgnored(text, name_end);
      if (j < text.size() && text[j] == ':') {
        size_t k = skipIgnored(text, j + 1);
        size_t field_end = scanName(text, k);
        // Nothing follows the alias's colon, so no field is recorded; the byte at k, perhaps the
        // closing "}", is handled by the next round.
        if (field_end == k) {
          i = k;
          continue;
        }
        field = text.substr(k, field_end - k);
        j = skipIgnored(text, field_end);
      }
      if (collect && depth == 0) out.fields.push_back(field);
      if (j < text.size() && text[j] == '(') j = skipDelimited(text, j, '(', ')').first;
      i = skipDirectives(text, j);
      if (i < text.size() && text[i] == '{') {
        ++depth;
        ++i;
      }
      continue;
    }
    // Skipped whole so that words inside a string are not taken for fields.
    if (text[i] == '"') {
      i = skipString(text, i);
      continue;
    }
    ++i;
  }
  out.end = i;
  return out;
}

}  // namespace tarvo::gqlscan
