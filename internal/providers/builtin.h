// The providers built into tarvo: a spec that names one and gives no
// command runs it here instead of as a program.
#pragma once

#include "internal/base/cancel.h"
#include "internal/providers/providers.h"
#include "internal/providers/shared.h"
#include "internal/providerspec/spec.h"

namespace tarvo::providers {

// Runs the built-in provider the spec names, inside that provider's task;
// its facts are checked, stamped and ordered (shared.h), and a name no
// built-in carries is a skipped record.
outcome runBuiltIn(const base::Context& ctx, const providerspec::Spec& spec, const Input& input);

}  // namespace tarvo::providers
