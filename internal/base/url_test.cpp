/*
 * Runs both URL functions over tables of input and expected text. The rows pair texts that must
 * lose something with similar ones that must come back unchanged, since an "@" can also stand in a
 * path, a query or a fragment.
 */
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
    // The input is printed on failure, as the loop gives the rows no other name.
    EXPECT_EQ(WithoutUserInfo(c.text), c.want) << c.text;
  }
}

TEST(RemoteWithoutSecrets, DropsUserInfoQueryAndFragment) {
  struct Case {
    std::string_view remote, want;
  };
  for (const Case c : {
           Case{"https://u:p@githost:8443/Team/App.git", "https://githost:8443/Team/App.git"},
           Case{"https://githost/x.git?private_token=glpat-123", "https://githost/x.git"},
           Case{"https://githost/x.git#frag", "https://githost/x.git"},
           Case{"https://u@githost?token=a@b", "https://githost"},
           Case{"ssh://git@githost/team/app", "ssh://githost/team/app"},
           Case{"https://githost/team/a@b", "https://githost/team/a@b"},
           Case{"git@githost:team/app.git", "githost:team/app.git"},
           Case{"git@githost:team/app.git?token=x", "githost:team/app.git"},
           Case{"githost/team/app", "githost/team/app"},
           Case{"/srv/git/app", "/srv/git/app"},
           Case{"", ""},
       }) {
    EXPECT_EQ(RemoteWithoutSecrets(c.remote), c.want) << c.remote;
  }
}

}  // namespace
}  // namespace tarvo::base::url
