/*
 * Pins the exact output for awkward text, numbers, URLs and JSON. Most checks compare whole
 * strings, so a missing escape and a needless one both fail. The writer appends straight to the
 * string it was given, so the tests read that string without any closing or flushing step. The URL
 * tests also check that an unaccepted address gives no PageUrl at all.
 */
#include "pkg/dashboard/html_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "internal/base/json_writer.h"

namespace tarvo::dashboard {
namespace {

using ::testing::Optional;

TEST(HtmlWriter, TextAndAttributesEscapeEverythingThatCouldOpenMarkup) {
  struct Case {
    std::string in, want;
  };
  // The explicit length 8 keeps the NUL inside the string, where construction from the bare
  // literal would stop. The cut-off sequence E2 82 gives two replacement characters, one for each
  // byte.
  const Case cases[] = {
      {"</script><script>alert(1)</script>", "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\"><svg onload=alert(2)>", "&#34;&gt;&lt;svg onload=alert(2)&gt;"},
      {"it's & \"so\"", "it&#39;s &amp; &#34;so&#34;"},
      {"javascript:alert(3)", "javascript:alert(3)"},
      {"line\xE2\x80\xA8sep", "line\xE2\x80\xA8sep"},  // U+2028 is plain text in HTML
      {std::string("nul\0byte", 8), "nul\xEF\xBF\xBD" "byte"},
      {"bad \xFF\xC0 utf8 \xE2\x82", "bad \xEF\xBF\xBD\xEF\xBF\xBD utf8 \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"caf\xC3\xA9 \xE2\x9F\xB2", "caf\xC3\xA9 \xE2\x9F\xB2"},
  };
  for (const Case& c : cases) {
    std::string text;
    HtmlWriter(text).Text(c.in);
    EXPECT_EQ(text, c.want) << c.in;
    std::string attr;
    // Text and Attr share one escaper, so the same expected text serves both.
    HtmlWriter(attr).Attr("data-name", c.in);
    EXPECT_EQ(attr, " data-name=\"" + c.want + "\"") << c.in;
  }
}

TEST(HtmlWriter, NumbersPrintInTheShortestFormThatReadsBack) {
  std::string out;
  HtmlWriter w(out);
  w.Int(-42) << " ";
  w.Num(228.5) << " ";
  w.Num(0.1 + 0.2) << " ";
  w.Num(320) << " ";
  // Infinity is written as 0. No blank follows it, because an attribute writes its own leading
  // space.
  w.Num(1.0 / 0.0);
  // 12.25 takes the double overload and 5 the int one, without which the call would be ambiguous
  // between int64_t and double.
  w.Attr("cx", 12.25).Attr("r", 5);
  EXPECT_EQ(out, "-42 228.5 0.30000000000000004 320 0 cx=\"12.25\" r=\"5\"");
}

TEST(PageUrl, OwnPathsEncodeEveryQueryValue) {
  std::string out;
  HtmlWriter w(out);
  PageUrl url("/");
  // The reserved characters inside the value are percent-encoded, so the only "&" left is the
  // separator, which Href then escapes.
  url.Query("module", "a b/c&d=e#f?\"<'>").Query("x", "javascript:alert(3)").Fragment("architecture");
  w.Href(url);
  EXPECT_EQ(out, " href=\"/?module=a%20b%2Fc%26d%3De%23f%3F%22%3C%27%3E&amp;x=javascript%3Aalert%283%29#architecture\"");
  EXPECT_EQ(percentEncode("caf\xC3\xA9-_.~\n"), "caf%C3%A9-_.~%0A");
}

TEST(PageUrl, OnlyLoopbackDashboardsAndHttpsAddressesAreLinked) {
  EXPECT_THAT(PageUrl::Loopback("http://127.0.0.1:7171"), Optional(::testing::Property(&PageUrl::text,
                                                                                       "http://127.0.0.1:7171")));
  // Among these are a missing port, a path after the port, six digits, another scheme or host, and
  // a quote inside the port.
  for (const char* url : {"", "http://127.0.0.1:", "http://127.0.0.1:7171/x", "http://127.0.0.1:123456",
                          "https://127.0.0.1:7171", "http://evil.example:7171", "javascript:alert(1)",
                          "http://127.0.0.1:71\"71"}) {
    EXPECT_EQ(PageUrl::Loopback(url), std::nullopt) << url;
  }
  auto issue = PageUrl::External("https://example.org/tarvo/", "/issues/new");
  ASSERT_TRUE(issue.has_value());
  issue->Query("title", "Extraction gap");
  EXPECT_EQ(issue->text(), "https://example.org/tarvo/issues/new?title=Extraction%20gap");
  for (const char* address : {"", "https://", "http://example.org", "javascript:alert(1)", "//example.org",
                              "https://example.org/\"onmouseover=x", "https://exa mple.org", "https://example.org/<x>"}) {
    EXPECT_EQ(PageUrl::External(address, "/"), std::nullopt) << address;
  }
}

TEST(HtmlWriter, JsonStaysInsideItsScriptElement) {
  std::string json;
  base::JsonWriter jw(json);
  jw.begin_object();
  // The key needs escaping as much as the value, so both carry awkward characters.
  jw.field("</script><script>alert(1)</script>", "a\xE2\x80\xA8" "b & c");
  jw.end_object();
  std::string out;
  HtmlWriter(out).Json("metrics-agg", json);
  EXPECT_EQ(out,
            "<script type=\"application/json\" id=\"metrics-agg\">{\"\\u003c/script\\u003e\\u003cscript\\u003ealert(1)"
            "\\u003c/script\\u003e\":\"a\\u2028b \\u0026 c\"}</script>");

  // Text that did not come from the JSON writer and would end the element
  // is replaced whole.
  for (const char* raw : {"{\"a\":\"</script>\"}", "\"\xE2\x80\xA8\"", ""}) {
    // The writer only appends, so the last round's output has to go first.
    out.clear();
    HtmlWriter(out).Json("x", raw);
    EXPECT_EQ(out, "<script type=\"application/json\" id=\"x\">null</script>") << raw;
  }
}

}  // namespace
}  // namespace tarvo::dashboard
