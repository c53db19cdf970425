// The text functions of the client-route heuristics, shared by the
// URLSession and endpoint-type routes and the call-site pass.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/facts/fact.h"

namespace tarvo::swiftextractor {

// The switch-table key of a `default:` branch; never a case name.
inline constexpr std::string_view kDefaultLabel{"\0default", 8};

// Case labels in first-seen order with the first value captured for each.
struct switchTable {
  std::vector<std::string> labels;
  std::map<std::string, std::string> values;
  bool empty() const { return values.empty(); }
  const std::string* find(std::string_view label) const {
    const auto it = values.find(std::string(label));
    return it == values.end() ? nullptr : &it->second;
  }
};

struct propBody {
  std::string body;
  size_t start = 0;
};

bool isSwiftTestFile(std::string_view path);
std::string swiftAPIHint(std::string_view path);
std::string swiftExternalHost(std::string_view content);
std::string cleanSwiftPath(std::string_view text);
std::string collapseSwiftInterpolation(std::string_view text);
bool hasNonAPIExtension(std::string_view path);
bool isFileURLLine(std::string_view line);
std::string methodInLine(std::string_view line);
std::string methodNear(const std::vector<std::string_view>& lines, size_t index);
std::string mapSwiftMethod(std::string_view text);
propBody firstPropBody(std::string_view content, std::initializer_list<std::string_view> names);
bool containsSwitch(std::string_view text);
std::string resolvePrefixValue(std::string_view text);
std::string joinURLPath(std::string_view prefix, std::string_view path);
std::function<std::string(std::string_view label)> prefixResolver(std::string_view content,
                                                                  std::string_view defaultPrefix);
// The text between the "{" at open and the "}" that balances it (braces
// counted, strings and comments not considered); none when it never
// closes.
std::optional<std::string_view> braceBody(std::string_view content, size_t open);
// The first group of the first string literal in the text, or "".
std::string firstStringLiteral(std::string_view text);
// The first group of the first ".name" in the text, or "".
std::string firstDotName(std::string_view text);
// One client route of the heuristics' shape.
facts::Fact swiftClientRoute(std::string path, std::string_view file, int line, std::string_view method,
                             std::string_view framework, std::string_view source, std::string_view module);

}  // namespace tarvo::swiftextractor
