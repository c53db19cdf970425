// Which function makes an outbound call: every client route fact of a file
// gets the name of the innermost function or method around its line in its
// prop `caller`.
//
// A client route fact is a `route` fact on a line (> 0) whose `role` is the
// text "client" and whose `source` is a client call source.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <span>
#include <vector>

#include "internal/extractors/tsutil/kinds.h"
#include "internal/facts/fact.h"

namespace tarvo::callsite {

// One enclosing-symbol extent, in rows counted from 0, both ends inclusive.
struct Span {
  uint32_t start = 0;
  uint32_t end = 0;
  base::Str symbol;
};

// Attributes the client route facts among `facts` (one file's facts) to the
// spans that the file's tree gives: each node of a span kind whose start row
// holds exactly one symbol fact (climbing through parents of wrapper kinds,
// such as the declaration around an arrow function, while a row holds none)
// spans its own rows for that symbol. The tree is not walked when no fact
// qualifies or the root is absent.
void Attribute(const tsutil::KindSet& span_kinds, const tsutil::KindSet& wrapper_kinds, TSNode root,
               std::span<facts::Fact> facts);

// Sets `caller` of each client route fact to the symbol of the smallest span
// holding its row (the first of equal ones in list order); facts outside
// every span keep what they had.
void AttributeSpans(std::span<const Span> spans, std::span<facts::Fact> facts);

}  // namespace tarvo::callsite
