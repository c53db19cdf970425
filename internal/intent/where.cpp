/*
 * Handles the where clause of a component: it checks the entries, reduces them to a predicate of
 * property names and texts, writes that predicate as one line of text and reads it back, and
 * parses and applies numeric thresholds. The kind key is special throughout: FactKind() reads it,
 * and Predicate() leaves it out. The encoded form separates fields with a plain space, which works
 * because escaping turns whitespace and percent signs inside a field into %XX bytes. Decoding does
 * not fail; a field it cannot read becomes a pair marked unsatisfiable.
 */
#include "internal/intent/where.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/utf8.h"
#include "internal/intent/ruleforms.h"

namespace tarvo::intent {
namespace {

constexpr std::string_view kWhereKindKey = "kind";
constexpr std::string_view kWhereAnyValue = "<any>";
constexpr std::string_view kWhereFactKindList = "dependency, file_ref, lint, module, route, storage, symbol, test_ref";

// The width matters: a real U+FFFD in the text takes three bytes in UTF-8, so only a replacement
// rune of width 1 stands for a byte that could not be decoded.
bool whereInvalidByte(const base::DecodedRune& d) { return d.width == 1 && d.rune == base::kRuneError; }

// Steps by decoded rune rather than by byte, so whitespace outside ASCII is found too. An
// undecodable byte is not whitespace.
bool whereHoldsSpace(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const auto d = base::decode_rune(text.substr(at));
    if (!whereInvalidByte(d) && base::is_space_rune(d.rune)) return true;
    at += d.width;
  }
  return false;
}

// The percent sign has to be escaped as well, or a literal "%20" in a value would come back as a
// space.
bool whereFieldNeedsEscape(std::string_view field) {
  return field.find('%') != std::string_view::npos || whereHoldsSpace(field);
}

// The cast keeps bytes from 0x80 up from being formatted as negative numbers where char is signed.
// A space becomes "%20" and a percent sign "%25".
void whereAppendPercent(std::string& out, std::string_view bytes) {
  for (char c : bytes) fmt::format_to(std::back_inserter(out), "%{:02X}", static_cast<unsigned char>(c));
}

bool wherePropertyName(std::string_view key) {
  if (key.empty()) return false;
  return std::all_of(key.begin(), key.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// The empty check is needed because all_of is true for an empty range; thresholdNumber relies on
// it to refuse "5." and ".5".
bool whereAsciiDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The key stays empty and the raw text is kept as the value, so the unreadable field can still be
// shown or compared as it was written.
WherePair unsatisfiableWherePair(std::string_view raw) { return WherePair{{}, std::string(raw), true}; }

// Splits at the first "=", before unescaping, so a value may itself hold "=": "name=a=b" gives the
// key "name" and the value "a=b". A field without "=", or with nothing on one side of it, is
// unsatisfiable.
WherePair decodeWhereField(std::string_view field) {
  const auto eq = field.find('=');
  if (eq == std::string_view::npos) return unsatisfiableWherePair(field);
  // The returned views may point into these strings, so key and value each need their own, and
  // both are copied into the pair before the strings go away.
  std::string key_scratch;
  std::string value_scratch;
  const auto key = unescapeWhereField(field.substr(0, eq), key_scratch);
  const auto value = unescapeWhereField(field.substr(eq + 1), value_scratch);
  if (key.empty() || value.empty()) return unsatisfiableWherePair(field);
  return WherePair{std::string(key), std::string(value), false};
}

// Appends the problems of one where entry: the first check that applies,
// except that a `kind` entry reports both of its own checks.
void appendWhereEntryProblems(std::string_view label, const ConstraintComponent& c, const std::string& key,
                              const WhereValue& value, std::vector<std::string>& problems) {
  // Checked first because the later messages print the key without quotes.
  if (!wherePropertyName(key)) {
    problems.push_back(fmt::format(
        "{} ({}): where key {} must be a fact property name (lowercase letters, digits and underscores)", label,
        c.name, base::quote(key)));
    return;
  }
  const auto text = whereValueString(value);
  if (!text) {
    problems.push_back(fmt::format(
        "{} ({}): where {} must be a scalar value — a list or a map is not a property test", label, c.name, key));
    return;
  }
  // The kind entry is settled here and returns, so the value checks below apply to property tests
  // only.
  if (key == kWhereKindKey) {
    if (!c.kind.empty()) {
      problems.push_back(fmt::format(
          "{} ({}): kind is declared twice — as the component's kind field and inside where; keep one", label, c.name));
    }
    if (!measuredFactKinds().contains(*text)) {
      problems.push_back(fmt::format("{} ({}): where kind {} is not a measured fact kind (allowed: {})", label, c.name,
                                     base::quote(*text), kWhereFactKindList));
    }
    return;
  }
  // Has to come before the threshold check: "<any>" opens with "<" and would otherwise be reported
  // as a malformed threshold.
  if (*text == kWhereAnyValue) return;
  if (text->empty()) {
    problems.push_back(fmt::format(
        "{} ({}): where {} has an empty value — a property test with nothing to test for selects nothing", label,
        c.name, key));
    return;
  }
  if (whereHoldsSpace(*text)) {
    problems.push_back(fmt::format(
        "{} ({}): where {} value {} must carry no whitespace — a set-valued property is matched one whole member at "
        "a time",
        label, c.name, key, base::quote(*text)));
    return;
  }
  // Zero means the opening rune is acceptable. A value such as "≥5" is refused here, while one
  // that starts with an accented letter goes on.
  if (const char32_t r = refusedOpeningRune(*text); r != 0) {
    problems.push_back(fmt::format(
        "{} ({}): where {} value {} opens with {}, a non-ASCII symbol this grammar has no reading for — the "
        "comparators are the ASCII >=, <=, > and <, and a relation pasted out of a rendered document compares "
        "nothing; a value may open with an ASCII rune or with a letter, a digit or a combining mark",
        label, c.name, key, base::quote(*text), base::quote_rune(r)));
    return;
  }
  // "=" and "!" count as threshold openings but are not comparators that ParseThreshold knows, so
  // "=5" and "!x" are reported here, while ">=5" passes.
  if (opensThreshold(*text) && !ParseThreshold(*text).ok) {
    problems.push_back(fmt::format(
        "{} ({}): where {} value {} is not a numeric threshold — write one of >=, <=, >, < followed by a decimal "
        "number (an optional -, digits, an optional fraction), quoted so YAML reads it as a string; infinities, "
        "not-a-number, hexadecimal floats (0x1fp0) and digit separators (1_0) are not thresholds",
        label, c.name, key, base::quote(*text)));
  }
}

}  // namespace

// The kind field wins over a kind inside where. The result is empty when neither is given, and
// also when the one inside where is a list or a map.
std::string ConstraintComponent::FactKind() const {
  if (!kind.empty()) return kind;
  if (!where) return {};
  const auto it = where->find(std::string(kWhereKindKey));
  if (it == where->end()) return {};
  return whereValueString(it->second).value_or(std::string());
}

// Gives nullopt rather than an empty predicate, so has_value() means that at least one property
// test exists. A where of kind "route" and method "GET" yields only the method pair. Values that
// are not scalar are skipped without a message, since whereProblems reports them.
std::optional<WherePredicate> ConstraintComponent::Predicate() const {
  if (!where) return std::nullopt;
  WherePredicate predicate;
  for (const auto& [key, value] : *where) {
    if (key == kWhereKindKey) continue;
    if (auto text = whereValueString(value)) predicate.emplace(key, std::move(*text));
  }
  if (predicate.empty()) return std::nullopt;
  return predicate;
}

// A kind alone does not count, neither as the field nor inside where, because Predicate() leaves
// it out.
bool ConstraintComponent::Selects() const {
  return !match.empty() || !service.empty() || Predicate().has_value() || !ancestor.empty() || !handles.empty() ||
         !governed_by.empty();
}

// The pairs {b: "x y", a: "1"} become "a=1 b=x%20y". An empty predicate gives empty text, which
// DecodeWhere turns back into no pairs.
std::string EncodeWhere(const WherePredicate& predicate) {
  std::vector<std::string> fields;
  fields.reserve(predicate.size());
  // Reused for each pair, which works because the escaped view is copied into the field before the
  // next call overwrites it.
  std::string key_scratch;
  std::string value_scratch;
  for (const auto& [key, value] : predicate) {
    std::string field(escapeWhereField(key, key_scratch));
    field += '=';
    field += escapeWhereField(value, value_scratch);
    fields.push_back(std::move(field));
  }
  // Sorting the finished fields gives equal predicates the same text, whatever order the map
  // yields them in.
  std::sort(fields.begin(), fields.end());
  std::string out;
  for (const auto& field : fields) {
    if (!out.empty()) out += ' ';
    out += field;
  }
  return out;
}

std::vector<WherePair> DecodeWhere(std::string_view encoded) {
  std::vector<WherePair> pairs;
  if (encoded.empty()) return pairs;
  size_t start = 0;
  // When no blank is left, min() turns npos into the text's length, so the last field ends there
  // and start then moves one past it, which ends the loop.
  while (start <= encoded.size()) {
    const auto blank = std::min(encoded.find(' ', start), encoded.size());
    // Leading, trailing and doubled spaces produce empty fields, which are skipped.
    if (blank > start) pairs.push_back(decodeWhereField(encoded.substr(start, blank - start)));
    start = blank + 1;
  }
  // Text made only of spaces yields one unsatisfiable pair; an empty list is kept for empty text,
  // so damaged input is not mistaken for having no conditions.
  if (pairs.empty()) pairs.push_back(unsatisfiableWherePair(encoded));
  return pairs;
}

// Returns the field itself when nothing needs escaping, otherwise a view of scratch. The result is
// therefore valid only while both live and until scratch is used again.
std::string_view escapeWhereField(std::string_view field, std::string& scratch) {
  if (!whereFieldNeedsEscape(field)) return field;
  scratch.clear();
  scratch.reserve(field.size() + 8);
  for (size_t at = 0; at < field.size();) {
    const auto d = base::decode_rune(field.substr(at));
    if (whereInvalidByte(d)) {
      base::append_rune(scratch, base::kRuneError);
    } else if (d.rune == '%' || base::is_space_rune(d.rune)) {
      // Escapes each byte of the rune, so whitespace of several bytes becomes several %XX groups,
      // which unescapeWhereField joins again byte by byte.
      whereAppendPercent(scratch, field.substr(at, d.width));
    } else {
      scratch.append(field.substr(at, d.width));
    }
    at += d.width;
  }
  return scratch;
}

// Undoes the escaping and keeps a malformed escape as it stands: "a%20b" gives "a b", while "50%"
// and "%zz" come back unchanged. As with escapeWhereField, the view points into field or scratch.
std::string_view unescapeWhereField(std::string_view field, std::string& scratch) {
  if (field.find('%') == std::string_view::npos) return field;
  scratch.clear();
  scratch.reserve(field.size());
  for (size_t at = 0; at < field.size(); at++) {
    // Both hex digits must lie inside the field; a percent sign in the last two positions falls
    // through and is copied literally.
    if (field[at] == '%' && at + 2 < field.size()) {
      if (const auto [byte, ok] = hexByte(field[at + 1], field[at + 2]); ok) {
        scratch += static_cast<char>(byte);
        // Skips the two digits; the loop's own step passes the percent sign.
        at += 2;
        continue;
      }
    }
    scratch += field[at];
  }
  return scratch;
}

// Accepts hex digits in either case: '2' and '0' give 2 * 16 + 0 = 32, a space. The bool tells a
// decoded zero byte from a failure.
std::pair<unsigned char, bool> hexByte(char hi, char lo) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  const int h = digit(hi);
  const int l = digit(lo);
  if (h < 0 || l < 0) return {0, false};
  return {static_cast<unsigned char>(h * 16 + l), true};
}

Threshold ParseThreshold(std::string_view value) {
  // The two-character comparators must come first, or ">=5" would match ">" and leave "=5" as the
  // number. The returned comparator points at these literals, so it outlives the parsed value.
  static constexpr std::string_view kComparators[] = {">=", "<=", ">", "<"};
  for (const std::string_view comparator : kComparators) {
    if (!value.starts_with(comparator)) continue;
    if (const auto number = thresholdNumber(value.substr(comparator.size()))) {
      return Threshold{comparator, true, *number};
    }
    // The first matching comparator decides: a bad number after it is reported as not ok, with no
    // attempt at the others.
    return Threshold{comparator, false, 0};
  }
  return Threshold{};
}

// Checks the form by hand before converting, which holds the input to an optional minus, digits
// and an optional fraction: "-2.5" passes, while "+5", ".5", "1e3" and "inf" do not.
std::optional<double> thresholdNumber(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('-')) digits.remove_prefix(1);
  const auto dot = digits.find('.');
  // Without a dot the position is npos, and substr then takes the entire text.
  const std::string_view whole = digits.substr(0, dot);
  if (!whereAsciiDigits(whole)) return std::nullopt;
  if (dot != std::string_view::npos && !whereAsciiDigits(digits.substr(dot + 1))) return std::nullopt;
  double number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number, std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) {
    // Out of range is an overflow when the whole part is not zero, and an
    // underflow otherwise: the nearest double is then zero.
    const bool overflow = whole.find_first_not_of('0') != std::string_view::npos;
    if (overflow) return std::nullopt;
    // from_chars leaves number untouched when out of range, so the zero is written out here, with
    // the sign of the text kept.
    return text.starts_with('-') ? -0.0 : 0.0;
  }
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(number)) return std::nullopt;
  return number;
}

// A comparator other than these four satisfies nothing, and neither does a NaN on either side,
// since ordered comparisons with NaN are false.
bool SatisfiesThreshold(std::string_view comparator, double bound, double value) {
  if (comparator == "<") return value < bound;
  if (comparator == ">") return value > bound;
  if (comparator == "<=") return value <= bound;
  if (comparator == ">=") return value >= bound;
  return false;
}

bool opensThreshold(std::string_view value) {
  return !value.empty() && (value[0] == '<' || value[0] == '>' || value[0] == '=' || value[0] == '!');
}

char32_t refusedOpeningRune(std::string_view value) {
  if (value.empty()) return 0;
  // A byte that is not UTF-8 reads as U+FFFD, a symbol, and is refused too.
  const char32_t first = base::decode_rune(value).rune;
  return openingRuneAllowed(first) ? 0 : first;
}

// ASCII is accepted as a whole, punctuation included; openings such as "<" or "=" are left to the
// threshold check.
bool openingRuneAllowed(char32_t r) {
  return r <= 0x7F || base::is_letter_rune(r) || base::is_digit_rune(r) || base::is_mark_rune(r);
}

std::optional<std::string> whereValueString(const WhereValue& value) {
  if (!value.scalar()) return std::nullopt;
  return value.text;
}

std::vector<std::string> whereProblems(std::string_view label, const ConstraintComponent& component) {
  std::vector<std::string> problems;
  if (!component.where) return problems;
  if (component.where->empty()) {
    problems.push_back(fmt::format("{} ({}): where needs at least one property pair — an empty predicate narrows nothing",
                                   label, component.name));
    return problems;
  }
  for (const auto& [key, value] : *component.where) appendWhereEntryProblems(label, component, key, value, problems);
  // Reached with no problems, the values are known to be scalars, so a missing predicate can only
  // mean that kind is the sole key. With other problems present this message is held back, as it
  // could be a mere consequence of them.
  if (problems.empty() && !component.Predicate()) {
    problems.push_back(fmt::format(
        "{} ({}): where declares only {}, which narrows a kind but selects nothing on its own — add a property test, "
        "a match or a service",
        label, component.name, kWhereKindKey));
  }
  return problems;
}

}  // namespace tarvo::intent
