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

// A git remote as it may be kept or shown: without user information (after
// "scheme://", and in the scp-like form "user@host:path") and without a
// query or fragment, which may carry a token as well
// ("https://host/x.git?private_token=..." gives "https://host/x.git").
// Any other text (a local path) comes back as written.
std::string RemoteWithoutSecrets(std::string_view remote);

}  // namespace tarvo::base::url
