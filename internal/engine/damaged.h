// The files an extractor read with syntax errors: counted as parse errors,
// each with what it lost, and kept in the extractor cache beside the facts
// so that a run served from the cache counts them as the run that made it.
#pragma once

#include <string_view>
#include <vector>

#include "internal/base/damaged_files.h"
#include "internal/facts/fact.h"
#include "internal/facts/snapshot.h"

namespace tarvo::engine {

// One parse error per damaged file, in the order given, against the
// symbols the extractor gave: how many declarations of the file were kept,
// the declarations whose body did not read (named where a symbol sits on
// the head line, or up to three lines above it), the lines left out and the
// error the tree still holds. Each file is also named in the log with that
// text, one line each.
std::vector<facts::ParseError> DamagedFileErrors(std::string_view extractor,
                                                 const std::vector<base::DamagedFile>& files,
                                                 const std::vector<facts::Fact>& facts);

// Names one damaged file in the log with what it lost, as DamagedFileErrors
// does for each; a run served from the cache names its files through it
// again from the records.
void LogDamagedFile(const facts::ParseError& error);

// The kind of the records that carry parse errors in a cache entry, after
// the extractor's facts; no extractor emits it.
inline constexpr std::string_view kParseErrorRecord = "parse_error";

// Appends the errors to the facts as records; the caller stores the list
// and takes them off again (TakeParseErrorRecords).
void AppendParseErrorRecords(std::vector<facts::Fact>& facts, const std::vector<facts::ParseError>& errors);

// Removes the records at the end of the facts and gives them back as the
// extractor's parse errors, each with the text the fresh run logged.
std::vector<facts::ParseError> TakeParseErrorRecords(std::vector<facts::Fact>& facts, std::string_view extractor);

}  // namespace tarvo::engine
