/*
 * Appends HTML to a string the caller owns, escaping each value for the place it lands in. Text,
 * string attributes and URL attributes share appendEscapedHtml, while numbers are formatted by the
 * JSON number helpers. A PageUrl is built in steps: a constructor or checking factory sets the
 * base, then Query and Fragment append to it. Its query values are percent-encoded as they are
 * added, and the finished URL is HTML-escaped when it is written as an attribute.
 */
#include "pkg/dashboard/html_writer.h"

#include <cmath>

#include "internal/base/json_writer.h"
#include "internal/base/utf8.h"

namespace tarvo::dashboard {
namespace {

constexpr std::string_view kLoopbackPrefix = "http://127.0.0.1:";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

// The characters an address set at build time may hold: those of a URL
// that need no escaping inside a double-quoted attribute.
bool isAddressChar(unsigned char c) {
  if (isUnreserved(c)) return true;
  return std::string_view(":/?#[]@!$&()*+,;=%").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

namespace {

// Bytes written as they are: printable ASCII but & < > " ' and every
// control byte but NUL.
constexpr bool plainHtmlByte(unsigned char c) {
  return c != 0 && c < 0x80 && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
}

}  // namespace

void appendEscapedHtml(std::string& out, std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // Most text needs no escape: copy each plain run at once.
    size_t run = i;
    while (run < s.size() && plainHtmlByte(static_cast<unsigned char>(s[run]))) ++run;
    if (run > i) {
      out.append(s.data() + i, run - i);
      i = run;
      // The run reached the end, so there is no byte at s[i] for the code below to read.
      if (i == s.size()) break;
    }
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const base::DecodedRune r = base::decode_rune(s.substr(i));
      // Width 1 marks a byte that does not decode. It alone is replaced and decoding resumes at
      // the next byte, so FF C0 gives two replacement characters.
      if (r.rune == base::kRuneError && r.width == 1) {
        out.append("\xEF\xBF\xBD");
      } else {
        out.append(s.substr(i, r.width));
      }
      i += r.width;
      continue;
    }
    // The cases must cover each ASCII byte plainHtmlByte refuses: one added there without a case
    // here would reach the default and be written raw.
    switch (c) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '"': out.append("&#34;"); break;
      case '\'': out.append("&#39;"); break;
      case '\0': out.append("\xEF\xBF\xBD"); break;
      default: out.push_back(static_cast<char>(c));
    }
    ++i;
  }
}

std::string percentEncode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    // Unsigned, so that a byte from 0x80 up gives table indexes from 0 to 15 rather than a
    // negative one: 0xC3 becomes %C3.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHexDigits[c >> 4]);
      out.push_back(kHexDigits[c & 0xF]);
    }
  }
  return out;
}

std::optional<PageUrl> PageUrl::Loopback(std::string_view url) {
  if (!url.starts_with(kLoopbackPrefix)) return std::nullopt;
  // The prefix ends with the colon, so the whole rest has to be the port: one to five digits, with
  // no room for a path or a quote.
  const std::string_view port = url.substr(kLoopbackPrefix.size());
  if (port.empty() || port.size() > 5) return std::nullopt;
  for (const char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return PageUrl(checked{}, std::string(url));
}

std::optional<PageUrl> PageUrl::External(std::string_view address, OwnPath suffix) {
  constexpr std::string_view kScheme = "https://";
  if (!address.starts_with(kScheme) || address.size() == kScheme.size()) return std::nullopt;
  for (const char c : address) {
    if (!isAddressChar(static_cast<unsigned char>(c))) return std::nullopt;
  }
  while (address.ends_with('/')) address.remove_suffix(1);
  // The suffix brings its own leading slash, so with the trailing ones removed tarvo/ and
  // /issues/new join as tarvo/issues/new.
  std::string text(address);
  text.append(suffix.view());
  return PageUrl(checked{}, std::move(text));
}

PageUrl& PageUrl::Query(Markup key, std::string_view value) {
  // Searches the whole text so far, so a "?" already in the base path or address makes this
  // parameter join with "&". The key is a literal and goes in unencoded.
  text_.push_back(text_.find('?') == std::string::npos ? '?' : '&');
  text_.append(key.view());
  text_.push_back('=');
  text_.append(percentEncode(value));
  return *this;
}

PageUrl& PageUrl::Fragment(Markup name) {
  text_.push_back('#');
  text_.append(name.view());
  return *this;
}

HtmlWriter& HtmlWriter::Text(std::string_view s) {
  appendEscapedHtml(out_, s);
  return *this;
}

HtmlWriter& HtmlWriter::Int(int64_t n) {
  base::append_json_integer(out_, n);
  return *this;
}

HtmlWriter& HtmlWriter::Num(double x) {
  if (!base::append_json_number(out_, x)) out_.push_back('0');
  return *this;
}

// Leaves the quote open: each caller must append the value and then the closing quote.
void HtmlWriter::attr_open(AttrName name) {
  out_.push_back(' ');
  out_.append(name.view());
  out_.append("=\"");
}

HtmlWriter& HtmlWriter::Attr(AttrName name, std::string_view value) {
  attr_open(name);
  appendEscapedHtml(out_, value);
  out_.push_back('"');
  return *this;
}

HtmlWriter& HtmlWriter::Attr(AttrName name, int64_t value) {
  attr_open(name);
  Int(value);
  out_.push_back('"');
  return *this;
}

HtmlWriter& HtmlWriter::Attr(AttrName name, double value) {
  attr_open(name);
  Num(value);
  out_.push_back('"');
  return *this;
}

HtmlWriter& HtmlWriter::url_attr(std::string_view open, const PageUrl& url) {
  out_.append(open);
  // Percent-encoding covers only the query values; the "&" between parameters still has to become
  // a character reference here.
  appendEscapedHtml(out_, url.text());
  out_.push_back('"');
  return *this;
}

HtmlWriter& HtmlWriter::Json(Markup id, std::string_view json) {
  // The two byte sequences are U+2028 and U+2029 in UTF-8.
  const bool safe = json.find('<') == std::string_view::npos && json.find("\xE2\x80\xA8") == std::string_view::npos &&
                    json.find("\xE2\x80\xA9") == std::string_view::npos;
  out_.append("<script type=\"application/json\" id=\"");
  out_.append(id.view());
  out_.append("\">");
  // Empty text is not valid JSON either, so it also becomes null, which a JSON parser accepts.
  out_.append(safe && !json.empty() ? json : std::string_view("null"));
  out_.append("</script>");
  return *this;
}

}  // namespace tarvo::dashboard
