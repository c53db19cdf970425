// The one plug-in error that ends a snapshot run: an extractor returns a
// fatal error, possibly wrapped in further context, and the engine aborts
// with "extractor <name>: <cause>". Every other error is logged and skipped.
//
// A fatal error is a base::Error of kind Fatal whose message is its cause's
// message unchanged and whose cause is that error.
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include <fmt/core.h>

#include "internal/base/error.h"

namespace tarvo::plugin {

// A fatal error around err.
base::Error FatalError(base::Error err);

// The cause of the first fatal error in err's chain (err itself first), or
// null when the chain holds none.
const base::Error* IsFatal(const base::Error& err);

namespace detail {
template <class A>
const base::Error* AsError(const A& a) {
  if constexpr (std::is_same_v<std::remove_cvref_t<A>, base::Error>) {
    return &a;
  } else {
    return nullptr;
  }
}
}  // namespace detail

// A fatal error with a formatted message. An Error argument is written as
// its message and the first one becomes the cause, so callers can still
// find it in the chain (the "%w" convention); without one the message alone
// is the cause.
template <class... A>
base::Error Fatalf(fmt::format_string<A...> format, A&&... args) {
  const base::Error* cause = nullptr;
  ((cause = cause ? cause : detail::AsError(args)), ...);
  std::string message = fmt::format(format, std::forward<A>(args)...);
  if (cause) return FatalError(base::Error::with_cause(std::move(message), *cause));
  return FatalError(base::Error(std::move(message)));
}

}  // namespace tarvo::plugin
