// Declarative descriptions of home-grown HTTP client wrappers: a receiver
// type whose methods take a request path, maybe a target service and an
// options object. An extractor that reads them turns calls of the described
// methods into client route facts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/error.h"

namespace tarvo::clientspec {

// One wrapper method. Argument positions count from 0; an absent position
// differs from 0 (the first argument).
struct Method {
  std::string name;
  std::optional<int64_t> path_arg;  // required
  std::optional<int64_t> service_arg;
  std::optional<int64_t> options_arg;
  std::string verb_option;   // property of the options object holding the verb
  std::string default_verb;  // verb recorded when the call states none
};

// One entry of the configuration's `clients` list.
struct Spec {
  std::string name;      // unique among all specifications
  std::string language;  // the extractor that reads it, after the alias table
  std::vector<std::string> receiver_types;
  std::vector<Method> methods;
};

using SpecList = std::vector<Spec>;
using AliasMap = std::map<std::string, std::string>;

// Canonicalises the list in place: names, receiver types and the language
// trimmed, the language lowered and mapped through the alias table ("ts" and
// friends to "typescript", "golang" to "go", "c#"/"csharp" to "dotnet", "c++"
// to "cpp"), method names and verb options trimmed, default verbs trimmed
// and upper-cased, and "method" as the verb option of a method that has an
// options argument but names no option.
void Normalize(SpecList& specs);

// The languages whose extractor reads specifications.
const std::vector<std::string>& ClientReaders();
// Languages that are accepted but have no reader yet: their specifications
// produce nothing.
bool IsUnreadLanguage(std::string_view language);

// Every problem of the (normalised) list, one message per line, or success.
base::Status Validate(const SpecList& specs);
// Every empty service name or empty repository label of the alias map.
base::Status ValidateAliases(const AliasMap& aliases);

// Canonical texts that feed cache keys and the configuration hash: their
// bytes are a stable format, independent of the order in the file.
std::string Fingerprint(const SpecList& specs);
std::string AliasFingerprint(const AliasMap& aliases);

}  // namespace tarvo::clientspec
