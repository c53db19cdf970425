// Text helpers shared by the single-file component readers (Vue, Svelte).
#pragma once

#include <string>
#include <string_view>

namespace tarvo::tsextractor {

// The value of a quoted attribute in an opening tag, case kept, or "". The
// name is matched without regard to ASCII letter case and without a word
// boundary (so "data-lang" answers for "lang"), with no spaces around "=";
// double quotes are tried before single ones, and an unclosed value falls
// through to the other quote.
std::string extractAttr(std::string_view tag, std::string_view name);

}  // namespace tarvo::tsextractor
