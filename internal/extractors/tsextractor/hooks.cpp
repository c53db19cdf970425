/*
 * Adds up recogniser tallies key by key, so totals come out the same in whatever order the parts
 * are merged.
 */
#include "internal/extractors/tsextractor/hooks.h"

namespace tarvo::tsextractor {

int64_t angularCounts::total() const {
  int64_t sum = resolved;
  for (const auto& [cause, n] : unresolved) sum += n;
  return sum;
}

void angularCounts::merge(const angularCounts& other) {
  resolved += other.resolved;
  for (const auto& [cause, n] : other.unresolved) unresolved[cause] += n;
}

// A name new to `into` starts from zeros, so a client that found nothing still gets an entry.
void mergeClientCounts(clientCounts& into, const clientCounts& from) {
  for (const auto& [name, c] : from) {
    clientCount& to = into[name];
    to.receivers += c.receivers;
    to.calls += c.calls;
    to.routes += c.routes;
    for (const auto& [cause, n] : c.skipped) to.skipped[cause] += n;
  }
}

}  // namespace tarvo::tsextractor
