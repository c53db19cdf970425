// The witnesses of the edge and reach forms: each name once, and a reach
// verdict named by where its path starts rather than by the files it passes
// through. Witnesses written in their earlier spelling (exemptions, stored
// baselines) read back in the present one.
#pragma once

#include <string>
#include <string_view>

#include "internal/facts/fact.h"

namespace tarvo::explainers::constraints {

// "source -> target"; a source that already ends at the target (a
// dependency fact is named "from -> to") is not followed by it again.
std::string edgeEnds(std::string_view source, std::string_view target);
// edgeEnds, " via ", kind.
std::string edgeWitness(std::string_view source, std::string_view target, std::string_view kind);

// The name a reach verdict gives its start: a dependency fact ("from ->
// to") by its near end, so that renaming the file it imports never renames
// the verdict; any other start by its own name.
std::string_view reachStartName(std::string_view start, const facts::Fact* start_fact);

// "start reaches reached", the start named as reachStartName does.
std::string reachWitness(std::string_view start, const facts::Fact* start_fact, std::string_view reached);

// A witness in the present spelling: "a -> b -> b via k" reads "a -> b via
// k", and "a -> b reaches c" (a dependency fact's start) reads "a reaches
// c". Any other text is returned unchanged.
std::string currentWitness(std::string_view witness);

}  // namespace tarvo::explainers::constraints
