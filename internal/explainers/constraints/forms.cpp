/*
 * Answers six rule forms with an empty insight list, which callers take as the rule holding. The
 * parameters are unnamed because no body reads them: neither the rule, the fact index nor the
 * component maps can change the result, and the resolver reference passed to the storage form is
 * left untouched. None of the six throws, so evaluating these forms cannot fail here.
 */
#include "internal/explainers/constraints/forms.h"

namespace tarvo::explainers::constraints {

// The forms are filled in one by one; until then each holds silently.

std::vector<Insight> verdictIndependent(const rule&, const factIndex&,
                                        const ByComponent<FactRefs>&,
                                        const ByComponent<FactRefs>&) { return {}; }
std::vector<Insight> verdictStorageStaysHome(const rule&, const factIndex&,
                                             const ByComponent<FactRefs>&,
                                             const ByComponent<NameSet>&, resolver&) { return {}; }
std::vector<Insight> verdictCapRuntime(const rule&, const factIndex&, const ByComponent<NameSet>&) { return {}; }
std::vector<Insight> verdictRequireConsumer(const rule&, const factIndex&,
                                            const ByComponent<FactRefs>&) { return {}; }
std::vector<Insight> verdictUniqueAcross(const rule&, const ByComponent<FactRefs>&) { return {}; }
std::vector<Insight> verdictRequireGoverned(const rule&, const factIndex&,
                                            const ByComponent<FactRefs>&) { return {}; }

}  // namespace tarvo::explainers::constraints
