/*
 * Scans raw JSON text once, following only strings and brackets, to tell whether it nests too
 * deep, and strips the leading tag from library error messages.
 */
#include "internal/base/json_text.h"

namespace tarvo::base {

bool json_nests_deeper_than(std::string_view s, int max) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (in_string) {
      if (c == '\\') {
        // Steps over the escaped byte, so an escaped quote does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

std::string json_library_message(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    if (auto p = what.find("] "); p != std::string_view::npos) what.remove_prefix(p + 2);
  }
  return std::string(what);
}

}  // namespace tarvo::base
