/*
 * Wraps an error as fatal, and digs the cause back out of a chain as a borrowed pointer.
 */
#include "pkg/plugin/fatal.h"

namespace tarvo::plugin {

base::Error FatalError(base::Error err) { return base::Error::fatal(std::move(err)); }

const base::Error* IsFatal(const base::Error& err) {
  const base::Error* fatal = err.find(base::ErrorKind::Fatal);
  if (!fatal) return nullptr;
  return fatal->cause() ? fatal->cause().get() : fatal;
}

}  // namespace tarvo::plugin
