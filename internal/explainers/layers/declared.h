// Declared layer orders: the layers a repository states in its intent
// declaration or in a knowledge page, compiled into intent facts and read
// back here as an archPattern with confidence 1.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/explainers/layers/patterns.h"
#include "internal/facts/fact.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::layers {

// The declared order of the label, or none when it declares no layer (so
// at most one). Levels run from n-1 for the first declared layer down to 0.
std::vector<archPattern> declaredPatterns(const facts::Store& store, std::string_view label);

// Whether a repository-relative module path is one of the declared paths
// exactly or lies under a "prefix/**" among them (backslashes read as "/").
bool matchDeclaredLayerPath(std::string_view path, const std::vector<std::string>& declared);

// The advisories of an order that classifies nothing at all, or of its
// layers that classify nothing while their siblings do.
std::vector<facts::Insight> vacuousDeclarationInsights(
    const archPattern& order, const std::vector<const facts::Fact*>& modules);

}  // namespace tarvo::explainers::layers
