// Symbol look-ups that several explainers share.
#pragma once

#include <vector>

#include "internal/facts/fact.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::common {

// The first "symbol" fact of each name, in list order.
std::vector<const facts::Fact*> FirstSymbolOfEachName(const facts::FactList& facts);

}  // namespace tarvo::explainers::common
