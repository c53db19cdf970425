// A Go value handed to another package is called through that package's
// interface, which Go types satisfy silently: prometheus passes its metrics
// provider to client-go (`workqueue.SetProvider(f)`, `metrics.RegisterOpts{
// RequestResult: f}`), which calls NewDepthMetric and Increment on it. The
// exported methods of a type whose value a file hands to an imported
// package other than the standard library's (the receiver of one of its
// methods, or a composite literal of the type, as an argument or a field
// value) are reached.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::orphans {

// Whether an import path names a package of the repository itself.
using goOwnImport = std::function<bool(std::string_view)>;

// The types of the Go file's package whose values the file hands to an
// imported package other than the standard library's and the repository's
// own, each once.
std::vector<std::string> goHandedTypes(std::string_view text, const goOwnImport& own);

}  // namespace tarvo::orphans
