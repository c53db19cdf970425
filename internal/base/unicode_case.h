// Unicode letter case of single code points, from a generated table.
#pragma once

namespace tarvo::base {

// General category Lu.
bool IsUpperRune(char32_t r);
// General category Ll.
bool IsLowerRune(char32_t r);

}  // namespace tarvo::base
