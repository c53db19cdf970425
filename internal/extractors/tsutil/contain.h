// Parsing that keeps a syntax error inside the declaration that holds it.
//
// A grammar that meets code it cannot place (a line of garbage, a construct
// newer than the grammar, an unbalanced bracket) often lets the error
// swallow the rest of the file or move members out of their class. Where a
// tree holds an error, the file's layout (its lines and their indentation)
// tells the nested units of code apart: a line with the lines indented
// below it and the closing lines at its own indentation. The innermost unit
// that holds the error is left out and the file parsed again without it
// (ParseWithout), so every other declaration keeps its name, kind, owner
// and line. A declaration whose body holds the error keeps its head: the
// statement inside it goes first, then its body, and only then the
// declaration itself. A cut that does not make the tree better is taken
// back. Rounds are bounded, so the cost stays linear in the file.
#pragma once

#include <tree_sitter/api.h>

#include <string_view>

#include "internal/extractors/tsutil/parse.h"

namespace tarvo::tsutil {

// How a contained parse reads a file again.
struct ContainOptions {
  // Each read-back round re-parses only around the ranges it adds, reusing
  // the rest of the tree before it (ParseWithoutReusing). The trials of
  // cuts always parse afresh: a cut is judged by the errors the whole file
  // keeps, which a reused subtree next to an error may move.
  bool reuse_readback_trees = false;
};

// The source parsed, its grammar quirks read back first as ParseExcluding
// does (readback may be empty), then the units holding syntax errors cut
// out as above. The tree's cut() names the lines left out.
ParsedSource ParseContained(const TSLanguage* language, std::string_view src, int readback_rounds = 0,
                            const RangeFinder& readback = {}, ContainOptions options = {});

}  // namespace tarvo::tsutil
