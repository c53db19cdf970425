// Folding of string literals that extractors meet around route and client
// paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tarvo::litfold {

// The literal path of a one-argument wrapper call filling the whole text:
// a name (letter or "_", then word characters or "."), an optional "!" or
// "?", "(", optional white space, one "..." or '...' literal without its own
// quote inside, optional white space, ")". Found only when the literal begins
// with "/" and has at least two characters.
std::optional<std::string> WrapperLiteralPath(std::string_view text);

// The text itself when it begins with a placeholder ("${", at least one
// character other than "}", "}") directly followed by "/".
std::optional<std::string> TemplateTailPath(std::string_view text);

// Names assigned a literal: a name assigned more than once never resolves,
// whatever it was assigned.
class Assignments {
 public:
  void Add(std::string_view name, std::string_view literal);
  // The literal of a name added exactly once. An empty literal is returned
  // as found; callers treat it as unresolved.
  std::optional<std::string> Resolve(std::string_view name) const;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> value_;
  std::unordered_set<std::string, Hash, std::equal_to<>> dup_;
};

inline Assignments NewAssignments() { return {}; }

}  // namespace tarvo::litfold
