#include "internal/base/url.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tarvo::base::url {
namespace {

TEST(WithoutUserInfo, DropsTheUserInfoOfTheAuthorityOnly) {
  struct Case {
    std::string_view text, want;
  };
  for (const Case c : {
           Case{"https://u:p@h.example/x", "https://h.example/x"},
           Case{"http://u@h", "http://h"},
           Case{"HTTPS://a:b@c:8443/v1?k=s", "HTTPS://c:8443/v1?k=s"},  // any scheme, any case; the rest kept
           Case{"//u:p@cdn.example/x", "//cdn.example/x"},
           Case{"https://a@b:c@h/x", "https://h/x"},          // up to the last "@"
           Case{"https://h/a@b/c", "https://h/a@b/c"},        // an "@" in the path is no user info
           Case{"https://h?mail=a@b.example", "https://h?mail=a@b.example"},  // nor one in the query
           Case{"https://h#a@b", "https://h#a@b"},
           Case{"/users/@me", "/users/@me"},
           Case{"mailto:a@b", "mailto:a@b"},
           Case{"a/b://u@h", "a/b://u@h"},  // no scheme before "://"
           Case{"://u@h", "://u@h"},
           Case{"", ""},
       }) {
    EXPECT_EQ(WithoutUserInfo(c.text), c.want) << c.text;
  }
}

}  // namespace
}  // namespace tarvo::base::url
