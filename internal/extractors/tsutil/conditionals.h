// Preprocessor conditionals whose directives split a construct. The
// grammars read each directive line as a statement of its own, so a
// conditional written inside a declaration or a statement (a property head
// written once per branch, a call whose first line differs per branch, a
// base clause under #if) leaves the grammar two heads for one body, and the
// error it makes may take the declarations around it along. A preprocessor
// picks one branch; reading the first one as written keeps every
// declaration in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo::tsutil {

// What a language's text adds to the reading of its conditionals.
struct ConditionalSyntax {
  // The line whose first non-blank byte is at (its line feed at nl) holds
  // no code for the conditionals: the end of the last line it takes (a
  // macro call may run on), or npos when it holds code.
  std::function<size_t(size_t at, size_t nl)> codeless;
  // A string opened by `@"` or `@$"` (C#'s verbatim strings) escapes
  // nothing with a backslash.
  bool verbatim_strings = false;
  // A "," or ")" inside a parenthesis, a bracket or a template's "<"
  // opened since the last ";", "{" or "}", or inside a constructor's
  // initializer list, goes on the construct (C and C++, whose grammars read
  // no directive in an argument or initializer list: `struct tuple<A,
  // nil_t,` then `#if LIMIT > 3`; `: size_(b.size())` then `#if DEBUG`),
  bool bracketed_lists = false;
  // With bracketed_lists, the names of attributes (`__declspec`) whose
  // closing ")" before a directive goes on the construct: the attribute
  // belongs to the declaration after the conditional.
  std::vector<std::string_view> attributes;
  // Tokens that never begin a construct: code that begins with one right
  // after a directive goes on the construct before it (C++'s trailing
  // return type, `auto f(…)\n#if X\n  -> decltype(…)\n#endif\n{`).
  std::vector<std::string_view> continuing_tokens;
};

// Appends to bytes the ranges [from, to) that leave out the conditionals
// (#if, #ifdef or #ifndef with its #elif, #else and #endif) of src that
// split a construct: a directive of the conditional follows a code line
// that ends with none of ";", "{", "}", ")", "," or the ":" of a label
// (with bracketed_lists, a "," or ")" inside an open bracket or an
// initializer list splits too), or code that begins with one of the
// continuing tokens follows it.
// Such a conditional goes whole but its first branch: its #if line, and
// everything from its first #elif or #else to its #endif line. An unclosed
// conditional keeps what follows its #else. The conditionals around it
// stay. One pass over src, comments and string literals skipped.
void SplittingConditionals(std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes,
                           const ConditionalSyntax& syntax = {});

// The directive lines of every conditional of src, one list per
// conditional in the order their #if come: the byte ranges [from, to) of
// its #if, #elif, #else and #endif lines (a line continued with a backslash
// taken whole). The same pass as above.
std::vector<std::vector<std::pair<uint32_t, uint32_t>>> ConditionalDirectives(std::string_view src,
                                                                            const ConditionalSyntax& syntax = {});

}  // namespace tarvo::tsutil
