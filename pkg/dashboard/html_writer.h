// The only way the dashboard writes HTML. Fixed markup comes from string
// literals alone: Markup's constructor runs at compile time and cannot take
// a text made at run time. Every text that comes from a repository, a
// snapshot or another process goes through one of four doors, each escaping
// for the place it lands in:
//   - Text: element and SVG text;
//   - Attr: an attribute value, always written double-quoted by the writer;
//     names that take a URL, a script or a style are refused at compile time;
//   - Url: an href or action, only from PageUrl, which builds our own paths
//     with percent-encoded query values, the loopback dashboards of other
//     processes and the build's https address;
//   - Json: JSON text inside <script type="application/json">, which the
//     page reads with JSON.parse; the JSON writer escapes <, >, & and
//     U+2028/U+2029, so the text cannot end the element.
// Numbers are written as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarvo::dashboard {

namespace html_detail {
// A compile-time refusal: calling it in a constant expression fails the
// build with the call in the message.
inline void refuse(const char*) {}
}  // namespace html_detail

// Fixed markup: a string literal.
class Markup {
 public:
  template <size_t N>
  consteval Markup(const char (&s)[N]) : text_(s, N - 1) {  // NOLINT: implicit on purpose
    // Reading the characters is what keeps arrays filled at run time out:
    // they are no constant expression.
    if (s[N - 1] != '\0') html_detail::refuse("markup must be a string literal");
    for (size_t i = 0; i + 1 < N; ++i) {
      if (s[i] == '\0') html_detail::refuse("markup holds a NUL byte");
    }
  }
  constexpr std::string_view view() const { return text_; }

 private:
  std::string_view text_;
};

// The name of an attribute whose value is plain text. Attributes that take a
// URL (href, src, action…), a script (on…) or a style are no plain text and
// cannot be named here.
class AttrName {
 public:
  template <size_t N>
  consteval AttrName(const char (&s)[N]) : text_(s, N - 1) {  // NOLINT: implicit on purpose
    if (s[N - 1] != '\0' || N < 2) html_detail::refuse("attribute name must be a non-empty literal");
    for (size_t i = 0; i + 1 < N; ++i) {
      const char c = s[i];
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
        html_detail::refuse("attribute names are lower-case letters, digits and '-'");
      }
    }
    const std::string_view v(s, N - 1);
    if (v.starts_with("on")) html_detail::refuse("event handler attributes are never written");
    for (std::string_view banned : {"href", "src", "srcset", "srcdoc", "action", "formaction", "style", "poster",
                                    "background", "cite", "codebase", "data", "manifest", "ping", "xmlns"}) {
      if (v == banned) html_detail::refuse("this attribute takes a URL or a style, not text");
    }
  }
  constexpr std::string_view view() const { return text_; }

 private:
  std::string_view text_;
};

// A path of this server: a literal starting with one "/".
class OwnPath {
 public:
  template <size_t N>
  consteval OwnPath(const char (&s)[N]) : text_(s, N - 1) {  // NOLINT: implicit on purpose
    if (s[N - 1] != '\0' || N < 2 || s[0] != '/') html_detail::refuse("own paths start with /");
    if (N > 2 && s[1] == '/') html_detail::refuse("own paths never start with //");
    for (size_t i = 0; i + 1 < N; ++i) {
      if (s[i] == '"' || s[i] == '\'' || s[i] == '<' || s[i] == '>' || s[i] == ' ' || s[i] == '\0') {
        html_detail::refuse("own paths hold no quotes, brackets or blanks");
      }
    }
  }
  constexpr std::string_view view() const { return text_; }

 private:
  std::string_view text_;
};

// A URL the page may link to.
class PageUrl {
 public:
  // One of our own paths, such as "/" or "/#architecture".
  explicit PageUrl(OwnPath path) : text_(path.view()) {}
  // The dashboard of a live process: exactly "http://127.0.0.1:<port>";
  // none for anything else.
  static std::optional<PageUrl> Loopback(std::string_view url);
  // An address set at build time followed by our own suffix; none unless
  // the address starts with "https://" and holds only URL characters.
  static std::optional<PageUrl> External(std::string_view address, OwnPath suffix);

  // Appends "?key=value" or "&key=value" with the value percent-encoded
  // (everything but A-Z a-z 0-9 - _ . ~). Call before Fragment.
  PageUrl& Query(Markup key, std::string_view value);
  // Appends "#name".
  PageUrl& Fragment(Markup name);

  const std::string& text() const { return text_; }

 private:
  struct checked {};  // the text was checked by Loopback or External
  PageUrl(checked, std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// The percent-encoding of a query value: every byte but A-Z a-z 0-9 - _ . ~
// as %XX (upper-case hex).
std::string percentEncode(std::string_view s);

// Embedded text that the build placed into the program (the page's
// stylesheet and script). Only constant expressions make one, and none may
// hold "</", so that it cannot end the <style> or <script> element it
// stands in.
class Asset {
 public:
  consteval Asset(const char* name, const unsigned char* bytes, size_t size) : name_(name), size_(size) {
    for (size_t i = 0; i + 1 < size; ++i) {
      if (bytes[i] == '<' && bytes[i + 1] == '/') html_detail::refuse("an embedded asset holds </");
    }
    bytes_ = bytes;
  }
  constexpr std::string_view name() const { return name_; }
  std::string_view text() const { return {reinterpret_cast<const char*>(bytes_), size_}; }

 private:
  const char* name_;
  const unsigned char* bytes_ = nullptr;
  size_t size_;
};

class HtmlWriter {
 public:
  explicit HtmlWriter(std::string& out) : out_(out) {}
  HtmlWriter(const HtmlWriter&) = delete;
  HtmlWriter& operator=(const HtmlWriter&) = delete;

  HtmlWriter& operator<<(Markup m) {
    out_.append(m.view());
    return *this;
  }
  // Element or SVG text: & < > " ' as character references; bytes that are
  // no UTF-8 and NUL as U+FFFD.
  HtmlWriter& Text(std::string_view s);
  HtmlWriter& Int(int64_t n);
  // The shortest decimal that reads back as the same value; 0 for a value
  // that is no finite number.
  HtmlWriter& Num(double x);

  // ` name="value"`, the value escaped as Text escapes.
  HtmlWriter& Attr(AttrName name, std::string_view value);
  HtmlWriter& Attr(AttrName name, int64_t value);
  HtmlWriter& Attr(AttrName name, int value) { return Attr(name, static_cast<int64_t>(value)); }
  HtmlWriter& Attr(AttrName name, double value);
  // ` href="url"` or ` action="url"`.
  HtmlWriter& Href(const PageUrl& url) { return url_attr(" href=\"", url); }
  HtmlWriter& Action(const PageUrl& url) { return url_attr(" action=\"", url); }
  // <script type="application/json" id="<id>">json</script>. Text that holds
  // "<" or a raw U+2028/U+2029 (which the JSON writer never leaves) is
  // replaced by null.
  HtmlWriter& Json(Markup id, std::string_view json);
  // The whole text of an embedded asset.
  HtmlWriter& Embedded(const Asset& asset) {
    out_.append(asset.text());
    return *this;
  }

 private:
  HtmlWriter& url_attr(std::string_view open, const PageUrl& url);
  void attr_open(AttrName name);  // ` name="`
  std::string& out_;
};

// The escaping of Text and Attr, appended to out.
void appendEscapedHtml(std::string& out, std::string_view s);

}  // namespace tarvo::dashboard
