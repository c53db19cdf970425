#include "internal/providers/builtin.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "internal/base/format.h"

namespace tarvo::providers {

// The built-in providers are not built yet: every one is skipped, with the
// reason saying so.
outcome runBuiltIn(const base::Context&, const providerspec::Spec& spec, const Input&) {
  outcome out;
  out.record.name = spec.name;
  const auto& names = providerspec::BuiltinNames();
  if (std::find(names.begin(), names.end(), spec.name) == names.end()) {
    skip(out.record, fmt::format("no command and no built-in provider named {} (built-ins: [{}])",
                                 base::quote(spec.name), fmt::join(names, " ")));
    return out;
  }
  skip(out.record, fmt::format("the built-in provider {} is not built yet", spec.name));
  return out;
}

}  // namespace tarvo::providers
