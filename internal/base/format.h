// The text forms that messages and reports share: quoted strings ("%q"),
// floats in their default form ("%v"), time spans and RFC 3339 instants.
// General formatting uses fmt::format.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/value.h"

namespace tarvo::base {

// s in double quotes with backslash escapes: \" \\ \a \b \f \n \r \t \v,
// \xNN for other control bytes and for bytes that are not valid UTF-8,
// \uNNNN or \UNNNNNNNN for runes that are not printable (is_printable in
// utf8.h); printable runes are written as they are. Hex digits are lower-case.
std::string quote(std::string_view s);

// s as text that a log, a terminal, a CI log or a document shows on the
// line where it stands: every rune quote() escapes, but the double quote and
// the backslash, is written as quote() writes it (a line feed as \n, an
// escape as \x1b, a right-to-left override as \u202e), and bytes that are
// not valid UTF-8 become U+FFFD; with keep_tabs, a tab stays. So a name can
// neither start a line nor move the cursor, and the text is valid UTF-8.
std::string printable_text(std::string_view s, bool keep_tabs = false);

// printable_text of s with every line feed first made a blank: for a title,
// a description or a line of evidence that may span lines as written but
// must stay on the line of the document where it stands.
std::string printable_line(std::string_view s);

// s whole when it holds at most max_bytes bytes, else its first bytes up to
// that many (never half a UTF-8 sequence) and "…".
std::string clip(std::string_view s, size_t max_bytes);

// quote(clip(s, max_bytes)): how a message shows a value read from a file,
// so that no error copies a file's content into a log.
std::string quote_clipped(std::string_view s, size_t max_bytes);

// r in single quotes with the same escapes as quote(), except that ' is
// escaped and " is not; surrogates and values past U+10FFFF are written as
// U+FFFD. So '≥', '\t', '\x00', '\u200b', '\''.
std::string quote_rune(char32_t r);

// The default text of a float: the shortest digits that read back as the same
// value, in exponent form ("1.5e+06", "1e-05") when the decimal exponent is
// below -4 or at least 6, otherwise plain ("100000", "0.0001", "-2.5", "3").
// NaN, +Inf and -Inf are "NaN", "+Inf" and "-Inf".
std::string format_float_v(double v);

// A float in plain decimal: the shortest digits that read back as the same
// value, never with an exponent ("0.5", "2", "1000000000000000000000",
// "0.0000001", "-0"). NaN and the infinities have no such form and are
// written as format_float_v writes them.
std::string format_float_plain(double v);

// Span text: "0s"; under one second one unit of ns, µs or ms with a decimal
// fraction ("850.25ms", "1.5µs"); otherwise hours and minutes when there are
// any, then seconds with a fraction without trailing zeros ("3.25s",
// "1m2.5s", "3h0m0s"). Negative spans start with "-".
std::string format_duration(std::chrono::nanoseconds d);

// "<n> <word>": the singular for exactly 1, the plural word otherwise.
std::string plural(int64_t n, std::string_view singular, std::string_view plural_word);

// "2025-01-31T12:00:00Z": UTC, seconds truncated.
std::string format_rfc3339_utc(std::chrono::system_clock::time_point t);

// Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm)". Fields out of range
// (a 30th of February, hour 24, second 60) and instants the clock cannot
// represent give nullopt. Fraction digits past nanoseconds are ignored.
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view s);

// The default text form ("%v") of a dynamic value: a text as itself,
// integers in decimal, true/false, floats as format_float_v, lists as
// "[a b]", maps as "map[k:v k2:v2]" in key order, null as "<nil>".
std::string format_value(const Value& v);
void append_value(std::string& out, const Value& v);

}  // namespace tarvo::base
