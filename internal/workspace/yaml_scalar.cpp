#include "internal/workspace/yaml_scalar.h"

#include <array>
#include <string>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/utf8.h"

namespace tarvo::workspace {
namespace {

// Words that YAML 1.1 or 1.2 readers resolve to null or a boolean.
constexpr std::array<std::string_view, 27> kReservedWords = {
    "~",     "null", "Null", "NULL", "true", "True", "TRUE", "false", "False",
    "FALSE", "yes",  "Yes",  "YES",  "no",   "No",   "NO",   "on",    "On",
    "ON",    "off",  "Off",  "OFF",  "y",    "Y",    "n",    "N",     "=",
};

bool IsReservedWord(std::string_view s) {
  for (auto w : kReservedWords) {
    if (s == w) return true;
  }
  return false;
}

// Whether s may be read as a number, a date or a time (ints in any base,
// floats, .inf/.nan, sexagesimal, ISO dates). Deliberately broad: quoting a
// text that a reader would have kept as a string anyway costs nothing.
bool MayBeNumberOrDate(std::string_view s) {
  size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  if (i == s.size()) return false;
  char c = s[i];
  if (c == '.') {
    std::string_view rest = s.substr(i + 1);
    for (auto w : {"inf", "Inf", "INF", "nan", "NaN", "NAN"}) {
      if (rest == w) return true;
    }
  }
  if (!(c >= '0' && c <= '9') && c != '.') return false;
  for (; i < s.size(); ++i) {
    char d = s[i];
    bool numeric = (d >= '0' && d <= '9') || (d >= 'a' && d <= 'f') || (d >= 'A' && d <= 'F') ||
                   std::string_view("xXoO_.:+-tTzZ ").find(d) != std::string_view::npos;
    if (!numeric) return false;
  }
  return true;
}

bool NeedsQuotes(std::string_view s) {
  if (s.empty() || IsReservedWord(s) || MayBeNumberOrDate(s)) return true;
  // Indicators that start something other than a plain scalar.
  if (std::string_view("-?:,[]{}#&*!|>'\"%@` \t").find(s.front()) != std::string_view::npos) return true;
  if (s.back() == ' ' || s.back() == '\t' || s.back() == ':') return true;
  if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) return true;
  for (size_t i = 0; i < s.size();) {
    auto r = base::decode_rune(s.substr(i));
    if (!base::is_printable(r.rune) || r.rune == 0xFEFF) return true;
    i += r.width;
  }
  return false;
}

}  // namespace

base::Result<std::string> YamlScalar(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto r = base::decode_rune(s.substr(i));
    if (r.rune == base::kRuneError && r.width == 1) {
      return base::Error(fmt::format("{} is not valid UTF-8", base::quote(s)));
    }
    i += r.width;
  }
  if (!NeedsQuotes(s)) return std::string(s);
  // The escapes of the quoter (\" \\ \a \b \f \n \r \t \v \xNN \uNNNN
  // \UNNNNNNNN) are all YAML double-quoted escapes with the same meaning
  // for valid UTF-8.
  return base::quote(s);
}

}  // namespace tarvo::workspace
