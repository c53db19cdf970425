// Constant strings: Go string literals unquoted, and constant string
// expressions.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/extractors/goextractor/services.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::goextractor {

namespace {

// Returns -1 for anything but a hex digit, so the result has to be tested while still signed,
// before it is widened to an unsigned value.
int strlitHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends r as one to four UTF-8 bytes. The caller has already refused surrogates and values above
// 0x10FFFF, and nothing here checks again. For example 0xE9 takes the two-byte branch: 0xC0 | 3
// gives C3 and 0x80 | 0x29 gives A9.
void strlitAppendRune(std::string& out, uint32_t r) {
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

// The body of a double-quoted literal (quotes already cut off), unquoted as
// the Go compiler reads it: a single quote may not be escaped inside double
// quotes, and \u/\U must name a valid code point.
std::optional<std::string> strlitInterpreted(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    // A bare quote or line break cannot stand inside a double-quoted literal, so the whole text is
    // refused, not cut short.
    if (c == '"' || c == '\n') return std::nullopt;
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) return std::nullopt;
    char e = s[i + 1];
    // From here i points just past the escape letter, at the first digit still to be read, if
    // there is one.
    i += 2;
    switch (e) {
      case 'a': out.push_back('\a'); continue;
      case 'b': out.push_back('\b'); continue;
      case 'f': out.push_back('\f'); continue;
      case 'n': out.push_back('\n'); continue;
      case 'r': out.push_back('\r'); continue;
      case 't': out.push_back('\t'); continue;
      case 'v': out.push_back('\v'); continue;
      case '\\': out.push_back('\\'); continue;
      case '"': out.push_back('"'); continue;
      default: break;
    }
    // The first octal digit is already in e, so two more must follow. "\101" runs 1, then 1*8+0 =
    // 8, then 8*8+1 = 65, which is 'A'; "\400" reaches 256 and is refused.
    if (e >= '0' && e <= '7') {
      // Three octal digits, at most 255.
      if (i + 2 > s.size()) return std::nullopt;
      uint32_t v = static_cast<uint32_t>(e - '0');
      for (int k = 0; k < 2; ++k) {
        char d = s[i + k];
        if (d < '0' || d > '7') return std::nullopt;
        v = v * 8 + static_cast<uint32_t>(d - '0');
      }
      if (v > 255) return std::nullopt;
      out.push_back(static_cast<char>(v));
      i += 2;
      continue;
    }
    // Zero digits marks an unknown escape, which includes \' as well as \8 and \9. At most eight
    // hex digits are read, so v cannot overflow 32 bits.
    size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
    if (digits == 0 || i + digits > s.size()) return std::nullopt;
    uint32_t v = 0;
    for (size_t k = 0; k < digits; ++k) {
      int h = strlitHex(s[i + k]);
      if (h < 0) return std::nullopt;
      v = v * 16 + static_cast<uint32_t>(h);
    }
    i += digits;
    if (e == 'x') {
      out.push_back(static_cast<char>(v));  // a byte, not a code point
      continue;
    }
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
    strlitAppendRune(out, v);
  }
  return out;
}

}  // namespace

// Post-order over the additions of the expression, with its own stack so a
// long chain of "+" cannot exhaust the call stack.
std::string extractStringExpr(TSNode expr, std::string_view src) {
  // A "+" node is visited twice: first to queue its operands, then, with expanded set, to join
  // their values.
  struct frame {
    TSNode node;
    bool expanded;
  };
  std::vector<frame> work{{expr, false}};
  std::vector<std::string> values;
  while (!work.empty()) {
    frame f = work.back();
    work.pop_back();
    std::string_view kind = goKind(f.node);
    if (kind == "interpreted_string_literal" || kind == "raw_string_literal") {
      // Only double quotes are trimmed and escapes are not decoded: a raw literal keeps its
      // backticks, and \t stays a backslash and a t.
      std::string_view text = goText(f.node, src);
      while (!text.empty() && text.front() == '"') text.remove_prefix(1);
      while (!text.empty() && text.back() == '"') text.remove_suffix(1);
      values.emplace_back(text);
      continue;
    }
    bool plus = kind == "binary_expression" && goText(goField(f.node, "operator"), src) == "+";
    // Any other node, such as a name, a call or a parenthesized expression, counts as an empty
    // string. It must still push a value, since each join pops exactly two.
    if (!plus) {
      values.emplace_back();
      continue;
    }
    if (!f.expanded) {
      // The stack is last in, first out: left is evaluated first, then right, then the node
      // itself, so right's value lies on top at the join.
      work.push_back({f.node, true});
      work.push_back({goField(f.node, "right"), false});
      work.push_back({goField(f.node, "left"), false});
      continue;
    }
    std::string right = std::move(values.back());
    values.pop_back();
    std::string left = std::move(values.back());
    values.pop_back();
    if (!right.empty() && right.front() == '/') {
      values.push_back(std::move(right));
    } else {
      values.push_back(left + right);
    }
  }
  return values.empty() ? std::string() : std::move(values.back());
}

std::optional<std::string> goUnquote(std::string_view text) {
  // With fewer than two bytes, the opening and closing quote would be the same character.
  if (text.size() < 2) return std::nullopt;
  char q = text.front();
  if (text.back() != q) return std::nullopt;
  std::string_view body = text.substr(1, text.size() - 2);
  if (q == '"') return strlitInterpreted(body);
  if (q != '`' || body.find('`') != std::string_view::npos) return std::nullopt;
  std::string out;
  out.reserve(body.size());
  // Go drops carriage returns from raw strings, so a file with CRLF line ends yields the same
  // value as one with LF.
  for (char c : body) {
    if (c != '\r') out.push_back(c);
  }
  return out;
}

// Maps names to unquoted values for declarations directly under the file root; constants local to
// a function declaration are not collected. If a name occurs twice, the later value wins.
StringMap goFileStringConsts(const goFile& file) {
  StringMap out;
  const std::string_view src = file.src;
  for (TSNode decl : goNamedChildren(file.root())) {
    const std::string_view k = goKind(decl);
    if (k != "const_declaration" && k != "var_declaration") continue;
    tsutil::Preorder(decl, [&](TSNode n) {
      const std::string_view nk = goKind(n);
      if (nk != "const_spec" && nk != "var_spec") return tsutil::Visit::kDescend;
      const std::vector<TSNode> names = goFieldChildren(n, "name");
      const std::vector<TSNode> values = goNamedChildren(goField(n, "value"));
      // Names and values pair by position, and the shorter list ends the loop, so a spec without
      // values adds nothing. A value that is not a plain literal, such as "a" + "b", is passed
      // over without shifting the others.
      for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
        if (std::optional<std::string> v = stringLitValue(values[i], src)) out[std::string(goText(names[i], src))] = *v;
      }
      // Stopping here keeps declarations inside a function literal used as a value out of the map.
      return tsutil::Visit::kSkipChildren;
    });
  }
  return out;
}

// An empty literal gives an empty string, whereas nullopt means a different kind of node or a
// literal that does not unquote, so callers can tell them apart.
std::optional<std::string> stringLitValue(TSNode expr, std::string_view src) {
  std::string_view kind = goKind(expr);
  if (kind != "interpreted_string_literal" && kind != "raw_string_literal") return std::nullopt;
  return goUnquote(goText(expr, src));
}

}  // namespace tarvo::goextractor
