#include "internal/base/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "internal/base/utf8.h"

namespace tarvo::base {

namespace {

// Bytes that go out as they are, with no look at their neighbours.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = true;
  t['"'] = t['\\'] = t['<'] = t['>'] = t['&'] = false;
  return t;
}();

constexpr char kHex[] = "0123456789abcdef";

// The escape of an ASCII byte that is not plain.
void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out.append("\\\""); return;
    case '\\': out.append("\\\\"); return;
    case '\n': out.append("\\n"); return;
    case '\r': out.append("\\r"); return;
    case '\t': out.append("\\t"); return;
    case '\b': out.append("\\b"); return;
    case '\f': out.append("\\f"); return;
    default: {
      const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(u, sizeof u);
    }
  }
}

// Lays out the shortest digits of a float that to_chars gave in scientific
// form ("-1.2345e+25") as plain decimal or as exponent form.
void append_layout(std::string& out, const char* first, const char* last, bool exponent_form) {
  if (*first == '-') {
    out.push_back('-');
    ++first;
  }
  char digits[24];
  int n = 0;
  const char* p = first;
  for (; p != last && *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  int exp = 0;
  std::from_chars(p + 1 + (p[1] == '+'), last, exp);

  if (exponent_form) {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits + 1, n - 1);
    }
    out.push_back('e');
    out.push_back(exp < 0 ? '-' : '+');
    char buf[8];
    auto r = std::to_chars(buf, buf + sizeof buf, exp < 0 ? -exp : exp);
    out.append(buf, r.ptr);
  } else if (exp >= n - 1) {
    out.append(digits, n);
    out.append(exp - (n - 1), '0');
  } else if (exp >= 0) {
    out.append(digits, exp + 1);
    out.push_back('.');
    out.append(digits + exp + 1, n - exp - 1);
  } else {
    out.append("0.");
    out.append(-exp - 1, '0');
    out.append(digits, n);
  }
}

template <class F>
bool append_float(std::string& out, F x) {
  if (!std::isfinite(x)) return false;
  const F a = std::fabs(x);
  const bool exponent_form = a != 0 && (a < F(1e-6) || a >= F(1e21));
  char buf[48];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  append_layout(out, buf, r.ptr, exponent_form);
  return true;
}

const char* non_finite_name(double x) { return std::isnan(x) ? "NaN" : x > 0 ? "+Inf" : "-Inf"; }

#if defined(__SSE2__)
// The bytes of v that do not go out as they are, one bit each.
int special_bytes(__m128i v) {
  // A signed compare: bytes below 0x20 and bytes from 0x80 up, both not plain.
  __m128i special = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
  special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
  special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
  special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
  special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
  return _mm_movemask_epi8(special);
}

template <class Word>
Word load(const unsigned char* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
#endif

// The length of the leading run of p[0..n) that goes out as it is. Most
// texts are plain from end to end, so sixteen bytes are tested at a time,
// and a shorter rest (or a short text) as two overlapping loads that cover
// it; only a text that holds a byte to escape is then looked at byte by
// byte, from the first group that holds one.
size_t plain_prefix(const unsigned char* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const int mask = special_bytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
  if (i == n) return n;
  if (n >= 4) {
    __m128i rest;
    if (n >= 16) {
      rest = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
    } else if (n >= 8) {
      rest = _mm_set_epi64x(static_cast<long long>(load<uint64_t>(p + n - 8)),
                            static_cast<long long>(load<uint64_t>(p)));
    } else {
      // The upper half is blanks, which are plain.
      rest = _mm_set_epi32(0x20202020, 0x20202020, static_cast<int>(load<uint32_t>(p + n - 4)),
                           static_cast<int>(load<uint32_t>(p)));
    }
    if (special_bytes(rest) == 0) return n;
  }
#endif
  while (i < n && kPlain[p[i]]) ++i;
  return i;
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  out.reserve(out.size() + n + 2);
  out.push_back('"');
  size_t i = plain_prefix(p, n);
  if (i == n) {
    out.append(s);
    out.push_back('"');
    return;
  }
  size_t start = 0;  // first byte not yet copied
  auto flush = [&] { out.append(s.data() + start, i - start); };
  while (i < n) {
    const unsigned char c = p[i];
    if (kPlain[c]) {
      i += plain_prefix(p + i, n - i);
      continue;
    }
    if (c < 0x80) {
      flush();
      append_escape(out, c);
      start = ++i;
      continue;
    }
    const DecodedRune r = decode_rune(s.substr(i));
    if (r.rune == kRuneError && r.width == 1) {
      flush();
      out.append("\\ufffd");
      start = ++i;
      continue;
    }
    // U+2028 and U+2029 end lines in JavaScript source.
    if (r.rune == 0x2028 || r.rune == 0x2029) {
      flush();
      out.append(r.rune == 0x2028 ? "\\u2028" : "\\u2029");
      start = i += 3;
      continue;
    }
    i += r.width;
  }
  flush();
  out.push_back('"');
}

size_t json_plain_prefix(std::string_view s) {
  return plain_prefix(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

bool append_json_number(std::string& out, double x) { return append_float(out, x); }
bool append_json_number(std::string& out, float x) { return append_float(out, x); }

std::string format_json_number(double x) {
  std::string s;
  append_json_number(s, x);
  return s;
}

void append_json_integer(std::string& out, int64_t i) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

void append_json_integer(std::string& out, uint64_t i) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

void JsonWriter::key(std::string_view k) {
  before_value();
  append_json_string(out_, k);
  out_.push_back(':');
  if (style_ == JsonStyle::Indented) out_.push_back(' ');
  after_key_ = true;
}

void JsonWriter::number(double x) {
  before_value();
  if (!append_json_number(out_, x)) fail(non_finite_name(x));
}

void JsonWriter::number(float x) {
  before_value();
  if (!append_json_number(out_, x)) fail(non_finite_name(x));
}

void JsonWriter::value(const Value& v) {
  switch (v.type()) {
    case Value::Type::Null: null(); return;
    case Value::Type::Bool: boolean(*v.as_bool()); return;
    case Value::Type::Int: integer(*v.as_int()); return;
    case Value::Type::Float: number(*v.as_float()); return;
    case Value::Type::String: string(*v.as_string()); return;
    case Value::Type::StringList: value(*v.as_string_list()); return;
    case Value::Type::List: value(*v.as_list()); return;
    case Value::Type::StringMap: value(*v.as_string_map()); return;
    case Value::Type::Map: value(*v.as_map()); return;
  }
}

void JsonWriter::value(const ValueMap& m) {
  begin_object();
  for (const auto& [k, v] : m) {
    key(k);
    value(v);
  }
  end_object();
}

void JsonWriter::value(const ValueList& l) {
  begin_array();
  for (const auto& v : l) value(v);
  end_array();
}

void JsonWriter::value(const StringMap& m) {
  begin_object();
  for (const auto& [k, v] : m) {
    key(k);
    string(v);
  }
  end_object();
}

void JsonWriter::value(const StringList& l) {
  begin_array();
  for (const auto& s : l) string(s);
  end_array();
}

void JsonWriter::newline() {
  out_.push_back('\n');
  out_.append(2 * static_cast<size_t>(depth_), ' ');
}

void JsonWriter::fail(std::string_view what) {
  if (!error_) error_.emplace(std::string("json: unsupported value: ").append(what));
}

}  // namespace tarvo::base
