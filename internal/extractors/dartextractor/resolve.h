// The repository-wide passes over the merged facts of every Dart file, run
// in this order: symbols declare their directory's module, route paths
// written as constant references take the constants' values, call and type
// targets become full names where exactly one symbol fits, and performs_io
// spreads to every caller of IO.
#pragma once

#include "internal/extractors/dartextractor/walker.h"

namespace tarvo::dartextractor {

void attributeSymbolsToModules(FactVec& facts);
// Drops the routes whose reference no constant resolves.
void resolveRoutePathRefs(FactVec& facts, const ConstMap& consts);
void resolveCallTargets(FactVec& facts);
// Marks performs_io on every symbol that reaches, through calls it can
// resolve, a symbol with io_direct or performs_io; a symbol with io_direct
// alone gets no mark of its own.
void computeDartPerformsIO(FactVec& facts);

}  // namespace tarvo::dartextractor
