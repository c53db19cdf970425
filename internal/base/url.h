// URL texts as facts keep them: credentials never reach a fact.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::base::url {

// The text without the user info of the URL it starts with: after
// "scheme://" (a scheme holding none of "/?#@") or "//", everything up to
// the last "@" of the authority, which ends at the first "/", "?" or "#".
// Any other text comes back as written.
std::string WithoutUserInfo(std::string_view text);

}  // namespace tarvo::base::url
