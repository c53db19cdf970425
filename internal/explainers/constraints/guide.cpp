/*
 * Puts rules into words. statement finds the first form field that is filled in and formats that
 * form's sentence, leaving edge requirements and protocols to helpers; verdictGuide turns an
 * advisory guide rule into one finding. Both work from the given rule alone, without facts or
 * shared state, so the same rule yields the same text.
 */
#include "internal/explainers/constraints/guide.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "internal/explainers/constraints/forms.h"
#include "internal/explainers/constraints/memberforms.h"

namespace tarvo::explainers::constraints {
namespace {

// Every via kind, in the order a forbid_reach statement without via lists
// them.
constexpr std::string_view kGuideAllVias = "calls, depends_on, implements, imports";

// Only the exact word "inbound" selects the first pair of sentences; an empty direction reads as
// outbound. An empty target drops the "from" or "into" part.
std::string guideRequireEdgeStatement(const rule& r) {
  if (r.direction == "inbound") {
    if (r.to.empty()) return fmt::format("members of {} must have an inbound {} edge", r.require_edge, r.via);
    return fmt::format("members of {} must have an inbound {} edge from {}", r.require_edge, r.via, r.to);
  }
  if (r.to.empty()) return fmt::format("members of {} must have an outbound {} edge", r.require_edge, r.via);
  return fmt::format("members of {} must have an outbound {} edge into {}", r.require_edge, r.via, r.to);
}

// The protocol's obligation reads backwards from its last step: reaching
// the last step obliges every step before it, nearest first.
std::string guideProtocolStatement(const rule& r) {
  // An obligation needs a last step and at least one before it. The check also guards the lines
  // below, since back() and rbegin() + 1 are not valid on an empty list.
  if (r.steps.size() < 2) return "";
  // Starting one past rbegin skips the last step. Steps A, B, C give "B, A" here, and C is named
  // as the step that triggers them.
  std::vector<std::string> earlier(r.steps.rbegin() + 1, r.steps.rend());
  return fmt::format(
      "members of {} that reach {} via {} must also reach {}, in the declared order of obligation — structural "
      "conformance, not runtime ordering",
      r.protocol, r.steps.back(), r.via, fmt::join(earlier, ", "));
}

}  // namespace

// The order of the tests is the precedence: a rule with both forbid and cap filled in gets the
// forbid sentence.
std::string statement(const rule& r) {
  if (!r.forbid.empty()) return fmt::format("{} must not reach {} via {}", r.forbid, r.to, r.via);
  if (!r.forbid_reach.empty()) {
    // An empty via is spelled out as all kinds only for this form; the others print it as it
    // stands. Both branches are views so that they share one type.
    return fmt::format("{} must not reach {} through any path over {}", r.forbid_reach, r.to,
                       r.via.empty() ? kGuideAllVias : std::string_view(r.via));
  }
  if (!r.allow.empty()) return fmt::format("{} may reach only {} via {}", r.allow, fmt::join(r.only, ", "), r.via);
  if (!r.protect.empty()) {
    return fmt::format("only {} may reach {} via {}", fmt::join(r.owners, ", "), r.protect, r.via);
  }
  if (!r.private_.empty()) {
    if (r.except.empty()) return fmt::format("non-exported members of {} are reachable only from inside it", r.private_);
    return fmt::format("non-exported members of {} are reachable only from inside it or from {}", r.private_,
                       fmt::join(r.except, ", "));
  }
  if (!r.forbid_fact.empty()) return fmt::format("{} must have no members", r.forbid_fact);
  if (!r.cap.empty()) return fmt::format("{} must not exceed {} members", r.cap, r.max_members);
  if (!r.require.empty()) {
    // The scope follows the component name without a space in the template, so requireScope must
    // bring its own leading space.
    return fmt::format("members of {}{} must have {} containing {}", r.require, requireScope(r), r.must_prop,
                       r.must_value);
  }
  if (!r.require_defines.empty()) {
    return fmt::format("class members of {} must define {}", r.require_defines, wantedSentence(r));
  }
  if (!r.require_name.empty()) return fmt::format("members of {} must be named like {}", r.require_name, r.pattern);
  if (!r.require_edge.empty()) return guideRequireEdgeStatement(r);
  if (!r.protocol.empty()) return guideProtocolStatement(r);
  return "";
}

std::vector<Insight> verdictGuide(const rule& r) {
  // The comparison is exact, so "Advisory" or an empty mode also yields no finding.
  if (r.mode != "advisory") return {};
  std::string exemplars;
  if (!r.exemplars.empty()) {
    // Sorting a copy leaves the rule's own order untouched.
    std::vector<std::string> sorted = r.exemplars;
    std::stable_sort(sorted.begin(), sorted.end());
    // The leading space belongs to this part, so a guide without exemplars leaves no double space
    // in the description.
    exemplars = fmt::format(" Exemplars, in name order: {}.", fmt::join(sorted, ", "));
  }
  // The template adds a full stop after the message, so one is taken off first: "Use it." and "Use
  // it" read the same, and "Wait.." keeps both dots. Only the view shrinks, not the rule's text.
  std::string_view message = r.message;
  if (message.ends_with('.')) message.remove_suffix(1);
  Insight in;
  in.title = fmt::format("Guidance for {}: {}", r.guide, r.id);
  in.description = fmt::format(
      "{}.{} Guidance steers, never enforces: this finding rides the report at advisory confidence and can fail "
      "nothing. Because: {}",
      message, exemplars, r.because);
  in.confidence = 0.9;
  facts::Evidence e;
  e.fact = "component: " + r.guide;
  e.detail = "declared in " + r.source;
  in.evidence = std::vector<facts::Evidence>{std::move(e)};
  in.actions = {"Consider the exemplars before writing a new shape in this component",
                "Write a law form on the declaring file if this guidance should graduate to enforcement"};
  return {in};
}

}  // namespace tarvo::explainers::constraints
