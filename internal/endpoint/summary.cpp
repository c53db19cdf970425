/*
 * Puts a finished Impact into words: first the counts along the chain, joined by arrows, then the
 * callers, then remarks on how to read the result. It reads only the Impact and the capped flag,
 * so the lists, associated_total and stopped_at must be final before the call. Parts with nothing
 * to report are left out, except the route, controller and model counts, which appear even at 0.
 */
#include <algorithm>

#include <fmt/format.h>

#include "internal/endpoint/chain.h"

namespace tarvo::endpoint {

std::string summarize(bool capped, const Impact& impact) {
  std::string s = fmt::format("{} route(s)", impact.routes.size());
  if (capped) s += " (capped)";
  s += fmt::format(" -> {} controller(s) -> {} model(s)", impact.controllers.size(), impact.models.size());
  if (impact.associated_total > 0) {
    s += fmt::format(" -> {} associated model(s)", impact.associated_total);
    // The list may be shorter than the total: 40 models with 25 listed read "40 associated
    // model(s) (25 shown)". The cast keeps the comparison between signed numbers.
    if (static_cast<int64_t>(impact.associated.size()) < impact.associated_total) {
      s += fmt::format(" ({} shown)", impact.associated.size());
    }
  }
  if (!impact.tables.empty()) s += fmt::format(", touching {} table(s)", impact.tables.size());
  s += '.';
  if (!impact.callers.empty()) {
    s += fmt::format(" Called from {} file(s)", impact.callers.size());
    const auto screens = std::count_if(impact.callers.begin(), impact.callers.end(),
                                       [](const Caller& c) { return !c.screen.empty(); });
    // Callers without a known screen still count as files, so this number can be lower than the
    // one before it.
    if (screens > 0) s += fmt::format(", {} of them a frontend screen", screens);
    s += '.';
  }
  // Goes by the total, not by the list, which holds at most 25.
  if (impact.associated_total > 25) {
    s += " That association count is dominated by a hub model that most of the schema points at, so read it as "
         "reach rather than as a list of things this endpoint changes.";
  }
  // Only "model" and "controller" add a remark; any other value leaves the text as it is.
  if (impact.stopped_at == "model") {
    s += " The chain stops at the controller's dependencies: it reaches no class carrying a storage fact, so either "
         "it touches no model directly or the call is one this extractor does not resolve.";
  }
  if (impact.stopped_at == "controller") {
    s += " The chain stops at the controller: no class in this repository answers to the handler these routes "
         "name, so what they reach is unknown rather than nothing.";
  }
  return s;
}

}  // namespace tarvo::endpoint
