/*
 * Runs Get against a local HTTPS server that records the requests reaching it, so a test can check
 * both the result and what was sent. ClientOptions supplies the trust in the server's certificate;
 * the certificate test leaves it out and expects the connection to fail. The tests cover status
 * texts, redirects and the token, refused schemes, the body cap and the ways a stalled transfer
 * ends.
 */
#include "internal/download/download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "internal/download/httpstest/server.h"

namespace tarvo::download {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kToken = "Bearer s3cret-t0ken";

Request To(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

// Two checks named ok differ here: the Result is ok because an answer arrived, while Response::ok
// wants a 2xx status, so a 404 passes the first and fails the second.
TEST(Get, AnswersEveryStatusWithItsTextAndBody) {
  httpstest::Server srv;
  srv.Serve("/ok", "hello");
  auto ok = Get(base::Context::background(), To(srv.URL("/ok?x=1")), srv.ClientOptions());
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->status_text, "200 OK");
  EXPECT_EQ(ok->body, "hello");
  EXPECT_TRUE(ok->ok());

  auto missing = Get(base::Context::background(), To(srv.URL("/nothing")), srv.ClientOptions());
  ASSERT_TRUE(missing.ok()) << missing.error().message();
  EXPECT_EQ(missing->status_text, "404 Not Found");
  EXPECT_FALSE(missing->ok());
}

TEST(Get, FollowsHttpsRedirectsAndSendsTheTokenToNoOtherHost) {
  httpstest::Server srv;
  srv.Serve("/final", "done");
  srv.Redirect("/same-host", srv.URL("/final"));
  srv.Redirect("/other-host", srv.URLAt("localhost", "/final"));

  for (const char* start : {"/same-host", "/other-host"}) {
    SCOPED_TRACE(start);
    Request r = To(srv.URL(start));
    r.headers = {{"Authorization", kToken}, {"Accept", "application/json"}};
    auto got = Get(base::Context::background(), r, srv.ClientOptions());
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->body, "done");
    EXPECT_THAT(got->url, HasSubstr("/final"));
  }
  const auto finals = srv.RequestsFor("/final");
  ASSERT_EQ(finals.size(), 2u);
  // The order follows the loop: index 0 is the same-host run, index 1 the one through localhost.
  EXPECT_EQ(finals[0].Header("authorization"), kToken);
  EXPECT_FALSE(finals[1].Has("authorization"));
  EXPECT_EQ(finals[1].Header("accept"), "application/json");
  EXPECT_EQ(srv.RequestsFor("/same-host")[0].Header("authorization"), kToken);
}

TEST(Get, RefusesAnythingButHttpsBeforeSendingIt) {
  httpstest::Server srv;
  srv.Redirect("/plain", srv.URL("/x").replace(0, 5, "http"));
  srv.Redirect("/file", "file:///etc/passwd");
  // Get itself refuses the first two before libcurl is involved; the last two start as HTTPS and
  // are refused at the redirect. The first also shows user:pw@ stripped from the message.
  struct Case {
    std::string url;
    std::string want;
  } cases[] = {
      {"http://user:pw@127.0.0.1:1/x", "only https is allowed, not http://127.0.0.1:1/x"},
      {"ftp://127.0.0.1/x", "only https is allowed, not ftp://127.0.0.1/x"},
      {srv.URL("/plain"), "only https is allowed, not http://127.0.0.1:" + std::to_string(srv.port()) + "/x"},
      {srv.URL("/file"), "only https is allowed, not file:///etc/passwd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Request r = To(c.url);
    r.headers = {{"Authorization", kToken}};
    auto got = Get(base::Context::background(), r, srv.ClientOptions());
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), c.want);
  }
  // Only the two redirecting answers were asked for; nothing followed them.
  EXPECT_EQ(srv.Requests().size(), 2u);
}

TEST(Get, VerifiesTheServerCertificate) {
  httpstest::Server srv;
  srv.Serve("/x", "secret");
  // The system's store does not know the test's certificate.
  auto got = Get(base::Context::background(), To(srv.URL("/x")));
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error().message(), HasSubstr("certificate"));
  // The TLS handshake fails before an HTTP request is sent, so the server has none recorded.
  EXPECT_TRUE(srv.Requests().empty());
}

TEST(Get, HoldsAtMostTheCapAndFailsOrCutsPastIt) {
  httpstest::Server srv;
  srv.Serve("/ten", "0123456789");
  srv.Serve("/eleven", "0123456789A");
  Request r = To(srv.URL("/ten"));
  // Ten bytes fill the cap exactly and pass; an eleventh goes over it in either overflow mode.
  r.max_body = 10;
  auto exact = Get(base::Context::background(), r, srv.ClientOptions());
  ASSERT_TRUE(exact.ok()) << exact.error().message();
  EXPECT_EQ(exact->body, "0123456789");
  EXPECT_FALSE(exact->truncated);

  r.url = srv.URL("/eleven");
  auto over = Get(base::Context::background(), r, srv.ClientOptions());
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message(), "response body exceeds 10 bytes");

  r.overflow = Overflow::kTruncate;
  auto cut = Get(base::Context::background(), r, srv.ClientOptions());
  ASSERT_TRUE(cut.ok()) << cut.error().message();
  EXPECT_EQ(cut->body, "0123456789");
  EXPECT_TRUE(cut->truncated);
  EXPECT_EQ(FormatCap(128 * kMiB), "128 MiB");
}

TEST(Get, EndsAStalledTransferOnCancelTimeLimitOrLowSpeed) {
  httpstest::Server srv;
  srv.Handle("/stall", [](const httpstest::Request&) {
    httpstest::Reply r;
    // Outlasts the limit each row relies on: 100 ms, 200 ms and 1 s. The first two rows set the
    // low-speed time to 60 s so that it cannot end them first.
    r.stall = std::chrono::seconds(30);
    return r;
  });
  struct Case {
    const char* name;
    std::chrono::milliseconds cancel_after;
    std::chrono::milliseconds time_limit;
    std::chrono::seconds low_speed_time;
    base::ErrorKind want;
  } cases[] = {
      {"cancelled", std::chrono::milliseconds(100), {}, std::chrono::seconds(60), base::ErrorKind::Cancelled},
      {"time limit", {}, std::chrono::milliseconds(200), std::chrono::seconds(60), base::ErrorKind::DeadlineExceeded},
      {"too slow", {}, {}, std::chrono::seconds(1), base::ErrorKind::DeadlineExceeded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A child context confines the cancel to this case; the thread's copy must share its state
    // with ctx for Get to notice.
    const base::Context ctx = base::Context::background().child();
    std::thread canceller;
    if (c.cancel_after.count() > 0) {
      canceller = std::thread([ctx, after = c.cancel_after] {
        std::this_thread::sleep_for(after);
        ctx.cancel();
      });
    }
    Request r = To(srv.URL("/stall"));
    r.headers = {{"Authorization", kToken}};
    r.time_limit = c.time_limit;
    Options o = srv.ClientOptions();
    o.low_speed_time = c.low_speed_time;
    auto got = Get(ctx, r, o);
    // Joined before the assertions, since a failing ASSERT leaves the function and destroying a
    // joinable std::thread terminates the process.
    if (canceller.joinable()) canceller.join();
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().is(c.want)) << got.error().message();
    EXPECT_THAT(got.error().message(), Not(HasSubstr("s3cret")));
  }
}

}  // namespace
}  // namespace tarvo::download
