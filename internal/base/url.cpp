/*
 * Strips credentials from URL texts and git remotes by searching for delimiters, without a full
 * URL parse. RemoteWithoutSecrets leaves the user info of texts with "://" to WithoutUserInfo and
 * then cuts the query or fragment; it handles the scp-like form itself.
 */
#include "internal/base/url.h"

#include <algorithm>

namespace tarvo::base::url {

std::string WithoutUserInfo(std::string_view text) {
  size_t authority = 0;
  if (text.starts_with("//")) {
    authority = 2;
  } else if (const size_t sep = text.find("://");
             sep != std::string_view::npos && sep > 0 &&
             text.substr(0, sep).find_first_of("/?#@") == std::string_view::npos) {
    authority = sep + 3;
  } else {
    return std::string(text);
  }
  // With no delimiter find_first_of gives npos, which min turns into the end of the text.
  const size_t end = std::min(text.find_first_of("/?#", authority), text.size());
  const size_t at = text.substr(authority, end - authority).rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, authority)).append(text.substr(authority + at + 1));
}

std::string RemoteWithoutSecrets(std::string_view remote) {
  if (const size_t scheme = remote.find("://"); scheme != std::string_view::npos) {
    std::string out = WithoutUserInfo(remote);
    const size_t authority = out.find("://") + 3;
    if (const size_t query = out.find_first_of("?#", authority); query != std::string::npos) out.resize(query);
    return out;
  }
  // The scp-like form user@host:path.
  const size_t at = remote.find('@');
  const size_t colon = remote.find(':');
  // A colon ahead of the "@" means the "@" belongs to the path: "host:team/a@b" stays whole.
  if (at == std::string_view::npos || colon == std::string_view::npos || at > colon ||
      remote.substr(0, at).find('/') != std::string_view::npos) {
    return std::string(remote);
  }
  std::string_view rest = remote.substr(at + 1);
  return std::string(rest.substr(0, rest.find_first_of("?#")));
}

}  // namespace tarvo::base::url
