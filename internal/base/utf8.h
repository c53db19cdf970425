// UTF-8 decoding and encoding with the strictness that quoting and pattern
// matching rely on: overlong forms, surrogates, code points past U+10FFFF and
// cut-off sequences are not runes, and decode one byte at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::base {

inline constexpr char32_t kRuneError = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

struct DecodedRune {
  char32_t rune;
  std::size_t width;  // bytes consumed
};

// Decodes the first rune of s. Invalid UTF-8 gives {kRuneError, 1}, so that a
// caller can tell it from an encoded U+FFFD (width 3); empty s gives
// {kRuneError, 0}.
DecodedRune decode_rune(std::string_view s);

// s with every byte that is not part of valid UTF-8 replaced by U+FFFD;
// valid text is returned unchanged.
std::string valid_utf8(std::string_view s);

// Appends the UTF-8 encoding of r; surrogates and values past kMaxRune are
// written as U+FFFD.
void append_rune(std::string& out, char32_t r);

// Letters, marks, numbers, punctuation, symbols and the ASCII space (Unicode
// 15.0). Other spaces, controls, format characters, private use and
// unassigned code points are not printable.
bool is_printable(char32_t r);

// White space in the Unicode sense (the White_Space property).
bool is_space_rune(char32_t r);

// General categories (Unicode 15.0): a letter (L*), a decimal digit (Nd), a
// mark (M*). Values that are not code points are none of them.
bool is_letter_rune(char32_t r);
bool is_digit_rune(char32_t r);
bool is_mark_rune(char32_t r);

// s without leading and trailing Unicode white space; bytes that are not
// valid UTF-8 are not white space.
std::string_view trim_space(std::string_view s);
// s without its leading Unicode white space only: reads no further than the
// first byte that is not white space.
std::string_view trim_space_start(std::string_view s);

// The fields of s between runs of Unicode white space, in order; none when
// s is blank. Bytes that are not valid UTF-8 are not white space.
std::vector<std::string_view> split_space_fields(std::string_view s);

// ASCII white space: space, \t, \n, \v, \f, \r.
constexpr bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// s without leading and trailing ASCII white space.
std::string_view trim_ascii_space(std::string_view s);

// s with A-Z mapped to a-z (ascii_lower) or a-z to A-Z (ascii_upper); every
// other byte, UTF-8 ones included, is kept.
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);

// s is a name in upper snake case (MAX_SIZE, HTTP2): only A-Z, 0-9 and "_",
// with at least one letter.
bool is_screaming_snake(std::string_view s);

// The offset of the first occurrence of needle in haystack at or after from,
// letters A-Z and a-z matching either case and every other byte only itself;
// npos when there is none. It reads the bytes in place, so offsets stay those
// of haystack whatever non-ASCII or invalid bytes it holds.
size_t ascii_ifind(std::string_view haystack, std::string_view needle, size_t from = 0);

}  // namespace tarvo::base
