#include "internal/orphans/classobjects.h"

namespace tarvo::orphans {

namespace {

bool classObjectsIdentByte(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

bool classObjectsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The calls of the common data binders that read or write a type's bean
// properties from the class object they are handed: Jackson's and Gson's
// readers, Spring's REST clients and row mappers, JAXB.
bool classObjectsIsBinder(std::string_view callee) {
  static constexpr std::string_view kBinders[] = {
      "readValue", "readValues", "readerFor", "writerFor", "convertValue", "treeToValue", "fromJson", "toJson",
      "beanFrom", "listOfFrom", "arrayOfFrom", "mapOfFrom", "getForObject", "getForEntity", "postForObject",
      "postForEntity", "patchForObject", "exchange", "bodyToMono", "bodyToFlux", "toEntity", "toEntityList",
      "BeanPropertyRowMapper", "DataClassRowMapper", "queryForObject", "queryForList", "unmarshal", "decodeFromString",
      "fromXML", "fromYaml", "loadAs", "getObject"};
  for (const std::string_view b : kBinders) {
    if (callee == b) return true;
  }
  return false;
}

// The name of the call whose argument list holds the offset at (a
// constructor's too, past its type arguments: new BeanPropertyRowMapper<>(…)),
// or empty when it stands in no call's arguments.
std::string_view classObjectsEnclosingCall(std::string_view text, size_t at) {
  int depth = 0;
  size_t p = at;
  // A statement is short: the search stops well before a file's start.
  const size_t floor = at > 4096 ? at - 4096 : 0;
  while (p > floor) {
    const char c = text[--p];
    if (c == ')') {
      ++depth;
    } else if (c == '(') {
      if (depth-- == 0) break;
    } else if (depth == 0 && (c == ';' || c == '{' || c == '}')) {
      return {};
    }
  }
  if (p == floor || text[p] != '(') return {};
  while (p > 0 && classObjectsBlank(text[p - 1])) --p;
  if (p > 0 && text[p - 1] == '>') {
    int angles = 0;
    while (p > 0) {
      const char c = text[--p];
      if (c == '>') ++angles;
      if (c == '<' && --angles == 0) break;
    }
    while (p > 0 && classObjectsBlank(text[p - 1])) --p;
  }
  const size_t end = p;
  while (p > 0 && classObjectsIdentByte(text[p - 1])) --p;
  return text.substr(p, end - p);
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
  return classObjectsIsBinder(classObjectsEnclosingCall(text, start));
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
