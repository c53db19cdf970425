/*
 * Checks a list of provider declarations and returns the first problem as an error that gives the
 * entry's index. Entries are taken in order, each through its name, then files and extensions,
 * then command, so this order decides which of several problems is told. No program is started or
 * looked up.
 */
#include <algorithm>
#include <set>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "internal/base/format.h"
#include "internal/providerspec/spec.h"

namespace tarvo::providerspec {
namespace {

constexpr std::string_view kPerFile = "per-file";

// Also true for an empty string, since all_of holds on an empty range.
bool IsBlank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  });
}

bool IsBuiltin(std::string_view name) {
  const auto& names = BuiltinNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

const std::vector<std::string>& BuiltinNames() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::vector<std::string> names{"rubydex"};
  return names;
}

base::Status Validate(const SpecList& specs) {
  std::set<std::string, std::less<>> seen;
  for (size_t i = 0; i < specs.size(); ++i) {
    const Spec& s = specs[i];
    if (IsBlank(s.name)) return base::Error(fmt::format("providers[{}]: missing name", i));
    if (seen.contains(s.name)) {
      return base::Error(fmt::format("providers[{}]: name {} is declared twice", i, base::quote(s.name)));
    }
    seen.insert(s.name);
    if (!s.files.empty()) {
      if (s.files != kPerFile) {
        return base::Error(fmt::format("providers[{}] ({}): files must be {} or absent, got {}", i, s.name,
                                       base::quote(kPerFile), base::quote(s.files)));
      }
      if (s.extensions.empty()) {
        return base::Error(fmt::format("providers[{}] ({}): files: {} needs the extensions the provider reads",
                                       i, s.name, kPerFile));
      }
    } else if (!s.extensions.empty()) {
      return base::Error(fmt::format("providers[{}] ({}): extensions only mean something with files: {}", i,
                                     s.name, kPerFile));
    }
    if (!s.command.empty()) {
      // Only the program word is tested; blank arguments after it are accepted.
      if (IsBlank(s.command.front())) {
        return base::Error(fmt::format("providers[{}] ({}): missing command", i, s.name));
      }
      // The checks below are for entries without a command, so a program may carry the name of a
      // built-in provider.
      continue;
    }
    if (!IsBuiltin(s.name)) {
      return base::Error(fmt::format(
          "providers[{}] ({}): missing command, and no built-in provider has that name (built-ins: {})", i,
          s.name, fmt::join(BuiltinNames(), ", ")));
    }
    if (!s.files.empty()) {
      return base::Error(fmt::format(
          "providers[{}] ({}): a built-in provider decides its own caching; files: is for commands", i, s.name));
    }
  }
  return {};
}

}  // namespace tarvo::providerspec
