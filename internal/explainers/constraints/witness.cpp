#include "internal/explainers/constraints/witness.h"

namespace tarvo::explainers::constraints {
namespace {

constexpr std::string_view kWitnessArrow = " -> ";
constexpr std::string_view kWitnessVia = " via ";
constexpr std::string_view kWitnessReaches = " reaches ";

// The near end of a name "from -> to"; the whole name when it holds no arrow.
std::string_view witnessNearEnd(std::string_view name) {
  const size_t arrow = name.find(kWitnessArrow);
  return arrow == std::string_view::npos || arrow == 0 ? name : name.substr(0, arrow);
}

bool witnessEndsAt(std::string_view source, std::string_view target) {
  return !target.empty() && source.size() > target.size() + kWitnessArrow.size() && source.ends_with(target) &&
         source.substr(source.size() - target.size() - kWitnessArrow.size(), kWitnessArrow.size()) == kWitnessArrow;
}

}  // namespace

std::string edgeEnds(std::string_view source, std::string_view target) {
  std::string out(source);
  if (!witnessEndsAt(source, target)) out.append(kWitnessArrow).append(target);
  return out;
}

std::string edgeWitness(std::string_view source, std::string_view target, std::string_view kind) {
  return edgeEnds(source, target).append(kWitnessVia).append(kind);
}

std::string_view reachStartName(std::string_view start, const facts::Fact* start_fact) {
  if (start_fact == nullptr || start_fact->kind != "dependency") return start;
  return witnessNearEnd(start);
}

std::string reachWitness(std::string_view start, const facts::Fact* start_fact, std::string_view reached) {
  std::string out(reachStartName(start, start_fact));
  out.append(kWitnessReaches).append(reached);
  return out;
}

std::string currentWitness(std::string_view witness) {
  // An edge witness: "source -> target via kind", the kind one word.
  if (const size_t via = witness.rfind(kWitnessVia); via != std::string_view::npos) {
    const std::string_view kind = witness.substr(via + kWitnessVia.size());
    const std::string_view head = witness.substr(0, via);
    const size_t arrow = head.rfind(kWitnessArrow);
    if (!kind.empty() && kind.find(' ') == std::string_view::npos && arrow != std::string_view::npos) {
      const std::string_view source = head.substr(0, arrow);
      const std::string_view target = head.substr(arrow + kWitnessArrow.size());
      if (witnessEndsAt(source, target)) return edgeWitness(source, target, kind);
    }
    return std::string(witness);
  }
  // A reach witness whose start is a dependency fact.
  if (const size_t reaches = witness.rfind(kWitnessReaches); reaches != std::string_view::npos) {
    const std::string_view start = witness.substr(0, reaches);
    if (witnessNearEnd(start).size() < start.size()) {
      return std::string(witnessNearEnd(start)).append(witness.substr(reaches));
    }
  }
  return std::string(witness);
}

}  // namespace tarvo::explainers::constraints
