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
  const size_t end = std::min(text.find_first_of("/?#", authority), text.size());
  const size_t at = text.substr(authority, end - authority).rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, authority)).append(text.substr(authority + at + 1));
}

}  // namespace tarvo::base::url
