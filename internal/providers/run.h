// One provider's task: a built-in provider, a program run over the whole
// repository, or a program run per file with its results cached by file.
#pragma once

#include <string>

#include "internal/base/cancel.h"
#include "internal/providers/providers.h"
#include "internal/providers/shared.h"
#include "internal/providerspec/spec.h"

namespace tarvo::providers {

// Probes and runs the spec's provider; every failure is a skipped record.
outcome runOne(const base::Context& ctx, const providerspec::Spec& spec, const Input& input);

// The per-file run of a probed provider: files whose content is unchanged
// since a run that computed them come from the cache, the others are
// handed to the program in a listing. record holds what runOne found.
outcome runPerFile(const base::Context& ctx, const std::string& version, const providerspec::Spec& spec,
                   const Input& input, facts::ProviderRecord record);

}  // namespace tarvo::providers
