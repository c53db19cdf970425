// Unicode letter case of single code points, from a generated table.
#pragma once

namespace tarvo::signals::sharedcode {

// General category Lu.
bool IsUpperRune(char32_t r);
// General category Ll.
bool IsLowerRune(char32_t r);

}  // namespace tarvo::signals::sharedcode
