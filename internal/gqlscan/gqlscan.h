// A small scanner over GraphQL document text: where operations (query,
// mutation, subscription) begin, and which root fields an operation
// selects. It builds no tree and validates nothing; it knows just enough of
// the grammar to step over names, variable definitions, arguments,
// directives, strings, block strings, comments and host-language
// interpolations `${...}`. Every position is a byte offset into the text
// given; only ASCII bytes have syntactic meaning. Nothing here fails: text
// that does not fit yields fewer heads or fields.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo::gqlscan {

struct OperationHead {
  size_t line_start = 0;     // first byte of the keyword's line
  size_t body_start = 0;     // just past the "{" opening the selection set
  size_t keyword_start = 0;  // the keyword: "query", "mutation" or "subscription"
  size_t keyword_end = 0;
  friend bool operator==(const OperationHead&, const OperationHead&) = default;
};

// The operation heads of the text, in text order. Only the first word of a
// line can start an operation, and lines inside a block string never do.
std::vector<OperationHead> OperationHeads(std::string_view text);

struct SelectionScan {
  std::vector<std::string_view> fields;  // root field names, in order, repeats kept
  size_t end = 0;                        // just past the closing "}"; at or past the text's end when it never closes
};

// The selection set that opens just before start (start is just inside its
// "{"). With collect, its own field names (aliases resolved, fragments and
// nested sets contributing nothing); without, only the end.
SelectionScan scanSelectionSet(std::string_view text, size_t start, bool collect);

// The steps the two scans are made of.
size_t scanName(std::string_view text, size_t start);
// Started on a `"`: just past the string or block string.
size_t skipString(std::string_view text, size_t start);
// Started on `open`: just past the balanced region, and whether it closed.
std::pair<size_t, bool> skipDelimited(std::string_view text, size_t start, char open, char close);
size_t skipIgnoredAndInterpolations(std::string_view text, size_t start);
size_t skipDirectives(std::string_view text, size_t start);
// Started just past the keyword: the body start, when the header is well formed.
std::pair<size_t, bool> scanOperationHeader(std::string_view text, size_t start);

}  // namespace tarvo::gqlscan
