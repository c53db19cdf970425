#include "internal/orphans/classobjects.h"

namespace tarvo::orphans {

namespace {

bool classObjectsIdentByte(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

bool classObjectsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether the call whose argument list opens just before `at` is a
// logger's factory (getLogger, LogManager.getLog, KotlinLogging.logger).
bool classObjectsNamesALogger(std::string_view text, size_t at) {
  size_t p = at;
  while (p > 0 && classObjectsBlank(text[p - 1])) --p;
  if (p == 0 || text[p - 1] != '(') return false;
  --p;
  while (p > 0 && classObjectsBlank(text[p - 1])) --p;
  const size_t end = p;
  while (p > 0 && classObjectsIdentByte(text[p - 1])) --p;
  const std::string_view callee = text.substr(p, end - p);
  return callee.ends_with("Logger") || callee.ends_with("Log") || callee.ends_with("logger") ||
         callee.ends_with("log");
}

}  // namespace

bool isClassObjectHandedOver(std::string_view text, std::string_view word) {
  if (word.empty() || word.data() < text.data() || word.data() + word.size() > text.data() + text.size()) return false;
  const size_t begin = static_cast<size_t>(word.data() - text.data());
  size_t p = begin + word.size();
  while (p < text.size() && classObjectsBlank(text[p])) ++p;
  std::string_view rest = text.substr(p);
  if (rest.starts_with("::")) {
    rest.remove_prefix(2);
  } else if (rest.starts_with('.')) {
    rest.remove_prefix(1);
  } else {
    return false;
  }
  if (!rest.starts_with("class") || (rest.size() > 5 && classObjectsIdentByte(rest[5]))) return false;
  // The start of a qualified name (`org.acme.Usage.class`) is where the
  // logger's argument list opens.
  size_t start = begin;
  while (start > 0 && (text[start - 1] == '.' || classObjectsIdentByte(text[start - 1]))) --start;
  return !classObjectsNamesALogger(text, start);
}

bool isBeanAccessor(std::string_view member) {
  for (const std::string_view prefix : {std::string_view("get"), std::string_view("set"), std::string_view("is")}) {
    if (member.size() > prefix.size() && member.starts_with(prefix) && member[prefix.size()] >= 'A' &&
        member[prefix.size()] <= 'Z') {
      return true;
    }
  }
  return false;
}

}  // namespace tarvo::orphans
