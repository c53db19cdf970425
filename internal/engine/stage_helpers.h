// Small pieces of the run's stages that deserve their own tests: the source
// reader the cross-repository linker reads files through, the two questions
// the provider runner asks while it merges, and the rounding of the spans
// the stages log.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/facts/fact.h"
#include "internal/linkers/crossrepo/crossrepo.h"

namespace tarvo::engine {

// d rounded to the millisecond, halves away from zero.
std::chrono::nanoseconds RoundToMillis(std::chrono::nanoseconds d);

// Reads a fact's file from the root of its repository (label -> absolute
// root), with the "<label>/" prefix of a union's files stripped when the
// file has it. Contents and failures are remembered by the fact's file for
// the life of the reader. A file that would lead outside its root (an
// absolute path, "..", a symbolic link pointing away) or is not a regular
// file counts as unreadable.
crossrepo::SourceReader SourceReaderFor(std::map<std::string, std::string> repo_paths);

// Whether a fact of kind and name is among facts[start..]; built once, each
// question one hash lookup.
std::function<bool(std::string_view, std::string_view)> TakenBy(const facts::FactList& facts,
                                                                 size_t start);

// Whether the ignore globs keep the relative file path out of the run: a
// glob matches it and the Python package exemption under root does not
// disregard that match. The globs are compiled once; not for concurrent use.
std::function<bool(std::string_view)> IgnoredBy(const std::vector<std::string>& ignore,
                                                 std::string root);

}  // namespace tarvo::engine
