#include "internal/base/json_exact.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/json_writer.h"
#include "internal/base/utf8.h"

namespace tarvo::base {

namespace {

constexpr size_t kMaxDepth = 10000;

// A byte as syntax errors show it: 'x', '\n', '\x01', 'ÿ' (bytes from 0x80
// up are shown as the Latin-1 character of that value).
std::string quote_byte(unsigned char c) {
  if (c == '\'') return R"('\'')";
  if (c == '"') return R"('"')";
  std::string rune;
  append_rune(rune, c);
  const std::string q = quote(rune);
  return "'" + q.substr(1, q.size() - 2) + "'";
}

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at s[i, i+4) as a code unit, or -1.
int hex4(std::string_view s, size_t i) {
  if (i + 4 > s.size()) return -1;
  int v = 0;
  for (size_t k = i; k < i + 4; ++k) {
    const int h = hex_value(static_cast<unsigned char>(s[k]));
    if (h < 0) return -1;
    v = v << 4 | h;
  }
  return v;
}

bool is_integer_literal(std::string_view raw) {
  return raw.find_first_of(".eE") == std::string_view::npos;
}

// For a literal that is out of the float range: true when it is too large,
// false when it is too close to zero.
bool literal_overflows(std::string_view raw) {
  size_t i = raw[0] == '-' ? 1 : 0;
  const size_t mant_end = std::min(raw.find_first_of("eE"), raw.size());
  const size_t point = std::min(raw.find('.', i), mant_end);
  // The power of ten of the first significant digit.
  int64_t lead = 0;
  bool found = false;
  for (size_t k = i; k < mant_end; ++k) {
    if (raw[k] == '.' || raw[k] == '0') continue;
    lead = k < point ? static_cast<int64_t>(point - k) - 1 : -static_cast<int64_t>(k - point);
    found = true;
    break;
  }
  if (!found) return false;
  int64_t exp = 0;
  if (mant_end < raw.size()) {
    std::string_view e = raw.substr(mant_end + 1);
    const bool neg = e[0] == '-';
    if (e[0] == '+' || e[0] == '-') e.remove_prefix(1);
    // Exponents too long to hold decide on their own.
    if (e.size() > 9) return !neg;
    std::from_chars(e.data(), e.data() + e.size(), exp);
    if (neg) exp = -exp;
  }
  return lead + exp >= 0;
}

// Reads a number literal the grammar accepted. nullopt when it lies beyond
// the float range; literals too close to zero read as zero.
std::optional<double> read_number(std::string_view raw) {
  double d = 0;
  auto r = std::from_chars(raw.data(), raw.data() + raw.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    if (literal_overflows(raw)) return std::nullopt;
    return raw[0] == '-' ? -0.0 : 0.0;
  }
  return d;
}

Error range_error(std::string_view raw) {
  return Error(fmt::format("json: cannot unmarshal number {} into a 64-bit float", raw));
}

// The grammar, driving a handler with the decoded pieces of a document:
//   begin_object() end_object() begin_array() end_array()
//   key(std::string&) string(std::string&) number(std::string_view raw)
//   boolean(bool) null()
// number() returns false when it cannot take the literal; the scan goes on,
// since a syntax error later in the text is the error to report.
template <class H>
class Scanner {
 public:
  Scanner(std::string_view text, H& h) : s_(text), h_(h) {}

  Status run() {
    if (!scan()) return *error_;
    if (range_error_) return *range_error_;
    return {};
  }

 private:
  bool scan() {
    std::vector<char> stack;  // '{' or '[' per open container
    // Each turn reads one value, then the separators up to the next one.
    for (;;) {
      if (!skip_space()) return false;
      const unsigned char c = byte();
      if (c == '{' || c == '[') {
        if (stack.size() >= kMaxDepth) return fail("exceeded max depth");
        stack.push_back(static_cast<char>(c));
        ++i_;
        if (!skip_space()) return false;
        if (c == '{') {
          h_.begin_object();
          if (byte() == '}') {
            ++i_;
            stack.pop_back();
            h_.end_object();
          } else if (!member_key("looking for beginning of object key string")) {
            return false;
          } else {
            continue;
          }
        } else {
          h_.begin_array();
          if (byte() == ']') {
            ++i_;
            stack.pop_back();
            h_.end_array();
          } else {
            continue;
          }
        }
      } else if (c == '"') {
        if (!string()) return false;
        h_.string(buf_);
      } else if (c == '-' || is_digit(c)) {
        if (!number()) return false;
      } else if (c == 't') {
        if (!literal("true")) return false;
        h_.boolean(true);
      } else if (c == 'f') {
        if (!literal("false")) return false;
        h_.boolean(false);
      } else if (c == 'n') {
        if (!literal("null")) return false;
        h_.null();
      } else {
        return fail("looking for beginning of value");
      }

      // After a value: close containers until one takes another member.
      for (;;) {
        if (stack.empty()) {
          while (i_ < s_.size() && is_space(byte())) ++i_;
          return i_ == s_.size() || fail("after top-level value");
        }
        if (!skip_space()) return false;
        const unsigned char d = byte();
        if (stack.back() == '{') {
          if (d == ',') {
            ++i_;
            if (!skip_space() || !member_key("looking for beginning of object key string")) {
              return false;
            }
            break;
          }
          if (d != '}') return fail("after object key:value pair");
          h_.end_object();
        } else {
          if (d == ',') {
            ++i_;
            break;
          }
          if (d != ']') return fail("after array element");
          h_.end_array();
        }
        ++i_;
        stack.pop_back();
      }
    }
  }

  // A key and its colon, at a byte that must open the key's string.
  bool member_key(const char* context) {
    if (byte() != '"') return fail(context);
    if (!string()) return false;
    h_.key(buf_);
    if (!skip_space()) return false;
    if (byte() != ':') return fail("after object key");
    ++i_;
    return true;
  }

  // Decodes the string starting at the quote into buf_.
  bool string() {
    buf_.clear();
    ++i_;
    for (;;) {
      const size_t run = i_;
      while (i_ < s_.size()) {
        const unsigned char c = byte();
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
        ++i_;
      }
      buf_.append(s_.data() + run, i_ - run);
      if (i_ == s_.size()) return eof();
      const unsigned char c = byte();
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return fail("in string literal");
      if (c >= 0x80) {
        const DecodedRune r = decode_rune(s_.substr(i_));
        if (r.rune == kRuneError && r.width == 1) {
          append_rune(buf_, kRuneError);
          ++i_;
        } else {
          buf_.append(s_.data() + i_, r.width);
          i_ += r.width;
        }
        continue;
      }
      // A backslash.
      if (++i_ == s_.size()) return eof();
      const unsigned char e = byte();
      switch (e) {
        case '"': buf_.push_back('"'); break;
        case '\\': buf_.push_back('\\'); break;
        case '/': buf_.push_back('/'); break;
        case 'b': buf_.push_back('\b'); break;
        case 'f': buf_.push_back('\f'); break;
        case 'n': buf_.push_back('\n'); break;
        case 'r': buf_.push_back('\r'); break;
        case 't': buf_.push_back('\t'); break;
        case 'u': {
          for (size_t k = 1; k <= 4; ++k) {
            if (i_ + k == s_.size()) return eof();
            if (hex_value(static_cast<unsigned char>(s_[i_ + k])) < 0) {
              i_ += k;
              return fail("in \\u hexadecimal character escape");
            }
          }
          char32_t r = static_cast<char32_t>(hex4(s_, i_ + 1));
          i_ += 4;
          if (r >= 0xD800 && r < 0xE000) {
            // Only a high surrogate directly followed by an escaped low one
            // makes a character; anything else stands for U+FFFD, and a
            // following escape is read on its own.
            const int lo = i_ + 2 < s_.size() && s_[i_ + 1] == '\\' && s_[i_ + 2] == 'u'
                               ? hex4(s_, i_ + 3)
                               : -1;
            if (r < 0xDC00 && lo >= 0xDC00 && lo < 0xE000) {
              r = 0x10000 + ((r - 0xD800) << 10) + (static_cast<char32_t>(lo) - 0xDC00);
              i_ += 6;
            } else {
              r = kRuneError;
            }
          }
          append_rune(buf_, r);
          break;
        }
        default: return fail("in string escape code");
      }
      ++i_;
    }
  }

  bool number() {
    const size_t start = i_;
    if (byte() == '-') {
      if (++i_ == s_.size()) return eof();
      if (!is_digit(byte())) return fail("in numeric literal");
    }
    if (byte() == '0') {
      ++i_;
    } else {
      digits();
    }
    if (i_ < s_.size() && byte() == '.') {
      if (++i_ == s_.size()) return eof();
      if (!is_digit(byte())) return fail("after decimal point in numeric literal");
      digits();
    }
    if (i_ < s_.size() && (byte() == 'e' || byte() == 'E')) {
      if (++i_ == s_.size()) return eof();
      if (byte() == '+' || byte() == '-') {
        if (++i_ == s_.size()) return eof();
      }
      if (!is_digit(byte())) return fail("in exponent of numeric literal");
      digits();
    }
    const std::string_view raw = s_.substr(start, i_ - start);
    if (!h_.number(raw) && !range_error_) range_error_ = range_error(raw);
    return true;
  }

  void digits() {
    while (i_ < s_.size() && is_digit(byte())) ++i_;
  }

  bool literal(std::string_view word) {
    for (size_t k = 1; k < word.size(); ++k) {
      if (i_ + k == s_.size()) return eof();
      if (s_[i_ + k] != word[k]) {
        i_ += k;
        return fail(fmt::format("in literal {} (expecting {})", word, quote_byte(word[k])));
      }
    }
    i_ += word.size();
    return true;
  }

  // Skips blanks; false (with the error set) at the end of the text.
  bool skip_space() {
    while (i_ < s_.size() && is_space(byte())) ++i_;
    return i_ < s_.size() || eof();
  }

  unsigned char byte() const { return static_cast<unsigned char>(s_[i_]); }

  bool eof() {
    error_ = Error("unexpected end of JSON input");
    return false;
  }
  bool fail(std::string_view context) {
    error_ = Error(fmt::format("invalid character {} {} at offset {}", quote_byte(byte()), context, i_));
    return false;
  }

  std::string_view s_;
  H& h_;
  size_t i_ = 0;
  std::string buf_;
  std::optional<Error> error_;
  std::optional<Error> range_error_;
};

// Builds the Value of a document.
class ValueBuilder {
 public:
  void begin_object() { frames_.push_back(Frame{true, {}, {}, {}}); }
  void begin_array() { frames_.push_back(Frame{false, {}, {}, {}}); }
  void end_object() { close(Value(std::move(frames_.back().map))); }
  void end_array() { close(Value(std::move(frames_.back().list))); }
  void key(const std::string& k) { frames_.back().key = k; }
  void string(const std::string& s) { put(Value(s)); }
  bool number(std::string_view raw) {
    const auto d = read_number(raw);
    put(Value(d.value_or(0)));
    return d.has_value();
  }
  void boolean(bool b) { put(Value(b)); }
  void null() { put(Value()); }

  Value take() { return std::move(root_); }

 private:
  struct Frame {
    bool object;
    ValueList list;
    ValueMap map;
    std::string key;
  };
  void close(Value v) {
    frames_.pop_back();
    put(std::move(v));
  }
  void put(Value v) {
    if (frames_.empty()) {
      root_ = std::move(v);
    } else if (frames_.back().object) {
      frames_.back().map.set(frames_.back().key, std::move(v));
    } else {
      frames_.back().list.push_back(std::move(v));
    }
  }

  std::vector<Frame> frames_;
  Value root_;
};

// Writes the normalized text of a document.
class Normalizer {
 public:
  explicit Normalizer(std::string& out) : w_(out) {}

  void begin_object() { w_.begin_object(); }
  void end_object() { w_.end_object(); }
  void begin_array() { w_.begin_array(); }
  void end_array() { w_.end_array(); }
  void key(const std::string& k) { w_.key(k); }
  void string(const std::string& s) { w_.string(s); }
  bool number(std::string_view raw) {
    if (is_integer_literal(raw)) {
      int64_t i;
      uint64_t u;
      const char* end = raw.data() + raw.size();
      if (raw == "-0") {
        w_.raw_value("-0.0");
        return true;
      }
      if (std::from_chars(raw.data(), end, i).ec == std::errc() ||
          std::from_chars(raw.data(), end, u).ec == std::errc()) {
        w_.raw_value(raw);
        return true;
      }
    }
    const auto d = read_number(raw);
    if (!d) {
      w_.null();
      return false;
    }
    // The shortest scientific form always reads back as a float.
    char buf[48];
    auto r = std::to_chars(buf, buf + sizeof buf, *d, std::chars_format::scientific);
    w_.raw_value(std::string_view(buf, r.ptr - buf));
    return true;
  }
  void boolean(bool b) { w_.boolean(b); }
  void null() { w_.null(); }

 private:
  JsonWriter w_;
};

}  // namespace

Result<Value> decode_json_exact(std::string_view text) {
  ValueBuilder b;
  Status st = Scanner<ValueBuilder>(text, b).run();
  if (!st) return st.error();
  return b.take();
}

Status normalize_json(std::string_view text, std::string& out) {
  Normalizer n(out);
  return Scanner<Normalizer>(text, n).run();
}

bool may_hold_negative_zero(std::string_view text) {
  for (size_t i = text.find("-0"); i != std::string_view::npos; i = text.find("-0", i + 2)) {
    const char before = i == 0 ? ' ' : text[i - 1];
    const char after = i + 2 < text.size() ? text[i + 2] : ' ';
    const bool starts_value = before == ':' || before == '[' || before == ',' ||
                              is_space(static_cast<unsigned char>(before));
    if (starts_value && after != '.' && after != 'e' && after != 'E') return true;
  }
  return false;
}

}  // namespace tarvo::base
