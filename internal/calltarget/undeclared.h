// A call edge that names a target inside one of the repository's modules
// names a symbol that exists there: the rest are guesses that missed (a
// platform global such as `fetch` qualified with the calling file's
// directory, a function parameter called by name, a member of a namespace
// the extractor does not declare) and stay unresolved, as a call no
// extractor resolves does: no edge. A target outside every module (a
// library's `fmt.Println`, a bare method name) is left as it is.
#pragma once

#include <cstdint>

#include "internal/facts/store.h"

namespace tarvo::calltarget {

// Removes, across the store, the "calls" relations whose target lies
// inside a module (its name, a "." and more) and names no fact, directly
// or through the store's target aliases; returns how many it removed.
int64_t DropUndeclaredCalls(facts::Store& store);

}  // namespace tarvo::calltarget
