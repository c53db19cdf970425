// A generated declaration for the intent benchmarks, valid once normalised
// (its match lists hold backslashes too): components over their
// own subtrees (a third of them selected by a where map as well) and rules
// cycling through every rule form, with modes, since dates, ownership
// overrides and exemptions. 300 components and 1,000 rules are about 200 KB
// of YAML.
#pragma once

#include <string>

namespace tarvo::bench {

std::string IntentCorpusYaml(int components = 300, int rules = 1000);

}  // namespace tarvo::bench
