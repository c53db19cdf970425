#include "internal/providers/providers.h"

#include <algorithm>

#include "internal/base/log.h"

namespace tarvo::providers {

Output RunWith(const base::Context&, const Input& input) {
  Output out;
  for (const providerspec::Spec& spec : input.providers) {
    facts::ProviderRecord record;
    record.name = spec.name;
    record.skipped = true;
    record.reason = "providers not built yet";
    out.records.push_back(std::move(record));
  }
  std::stable_sort(out.records.begin(), out.records.end(),
                   [](const facts::ProviderRecord& a, const facts::ProviderRecord& b) { return a.name < b.name; });
  for (const facts::ProviderRecord& record : out.records) {
    base::logf("[providers] {} skipped: {}", record.name, record.reason);
  }
  return out;
}

// Every record is skipped today, so there is nothing to account for.
void Account(std::vector<facts::ProviderRecord>&, const std::vector<facts::Fact>&, const std::vector<facts::Fact>&,
             const facts::GitInfo*) {}

// No provider contributes facts yet, so there is nothing to link.
int64_t LinkRuntimeObservations(facts::Store&, size_t) { return 0; }
int64_t LinkDeclaredContracts(facts::Store&, size_t) { return 0; }

}  // namespace tarvo::providers
