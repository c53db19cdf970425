// Text helpers shared by the single-file component readers (Vue, Svelte)
// and the textual scanners that need quotes and brackets balanced.
#pragma once

#include <string>
#include <string_view>

#include "internal/facts/fact.h"

namespace tarvo::tsextractor {

// The value of a quoted attribute in an opening tag, case kept, or "". The
// name is matched without regard to ASCII letter case and without a word
// boundary (so "data-lang" answers for "lang"), with no spaces around "=";
// double quotes are tried before single ones, and an unclosed value falls
// through to the other quote.
std::string extractAttr(std::string_view tag, std::string_view name);

// The index of the quote that closes the string or template literal
// opened by the quote byte at open (a backslash escapes the byte after
// it); npos when the text ends first.
size_t quotedEnd(std::string_view text, size_t open);

// The index of the close byte that balances the open byte at start, quotes
// skipped; npos when there is none.
size_t balancedEnd(std::string_view text, size_t start, char open, char close);

// The symbol a component reader makes for a file whose script declares
// none of the component's name: a function at line 1, exported, declared
// by the file's directory and marked as a component of the framework.
facts::Fact sfcComponentSymbol(std::string_view name, std::string_view file, std::string_view framework);

}  // namespace tarvo::tsextractor
