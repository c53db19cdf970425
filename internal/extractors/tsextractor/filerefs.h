// File references and test references: the symbols a file refers to, and
// the roots that calls on members of top-level objects resolve against.
#pragma once

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/facts/fact.h"
#include "internal/extractors/tsextractor/context.h"
#include "internal/extractors/tsutil/kinds.h"

namespace tarvo::tsextractor {

struct tsFileResult;

// The local bindings plus every top-level variable initialised with an
// object literal that holds a function member (dir.name).
NameMap memberCallRoots(const tsutil::KindTable& kinds, TSNode root, std::string_view source, std::string_view dir,
                        const NameMap& local_bindings);

// The symbol a JSX element name refers to, or "".
std::string resolveJSXTag(const tsutil::KindTable& kinds, TSNode name, std::string_view source, std::string_view dir,
                          const NameMap& named, const NameMap& namespaces);

bool isTSTestFile(std::string_view path);

// The file-level fact of one file ("file_ref" or "test_ref"), at its first
// line, without relations.
facts::Fact tsFileLevelFact(std::string_view kind, std::string_view file);

// Drops from each file's "file_ref" fact the file-symbol references of its
// result that no "symbol" fact of the target file bears (a default export
// with a name of its own, or none), and a "file_ref" fact left without
// relations. Runs once every file's facts are known.
void confirmFileSymbols(std::vector<tsFileResult>& results);

// Minified JavaScript keeps its lines shorter than other languages' generated
// code: a large TypeScript-family file whose lines over 2000 bytes hold most
// of its bytes is minified or bundled, and is skipped.
inline constexpr sourceguard::Limits kTSSourceLimits{.max_line_bytes = 2000,
                                                     .long_line_percent = sourceguard::kCodeLimits.long_line_percent,
                                                     .min_minified_bytes = sourceguard::kMinMinifiedBytes,
                                                     .max_file_bytes = sourceguard::kCodeLimits.max_file_bytes};

}  // namespace tarvo::tsextractor
