// Where selectors: the validation of a component's `where` map, its text
// encoding inside a component's intent fact (a contract with the evaluator,
// fixed byte for byte), and the threshold grammar shared with where matching.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/intent/declaration.h"

namespace tarvo::intent {

// One decoded where pair. An unsatisfiable pair (the field did not read as a
// pair) matches nothing and keeps the raw field in `value`.
struct WherePair {
  std::string prop;
  std::string value;
  bool unsatisfiable = false;
  friend bool operator==(const WherePair&, const WherePair&) = default;
};

// "k=v" fields, keys and values escaped, sorted and joined by one blank.
std::string EncodeWhere(const WherePredicate& predicate);
std::vector<WherePair> DecodeWhere(std::string_view encoded);

// `%` and Unicode white space written as %XX per byte. Both return field
// itself, copying nothing, when there is nothing to rewrite; otherwise the
// result is built in scratch.
std::string_view escapeWhereField(std::string_view field, std::string& scratch);
std::string_view unescapeWhereField(std::string_view field, std::string& scratch);
// The byte two hexadecimal digits spell, and whether both were digits.
std::pair<unsigned char, bool> hexByte(char hi, char lo);

struct Threshold {
  std::string_view comparator;  // ">=", "<=", ">", "<" or empty
  bool ok = false;              // a threshold number followed it
  double number = 0;
};
Threshold ParseThreshold(std::string_view value);
// Whether text (what follows a comparator) is a threshold number, and its value.
std::optional<double> thresholdNumber(std::string_view text);
// "<" below, ">" above, "<=" and ">=" inclusive; any other comparator never holds.
bool SatisfiesThreshold(std::string_view comparator, double bound, double value);

bool opensThreshold(std::string_view value);
// The refused first character of value, or 0 when it is allowed.
char32_t refusedOpeningRune(std::string_view value);
bool openingRuneAllowed(char32_t r);

// The text form of a where value, or nullopt when it is not a scalar.
std::optional<std::string> whereValueString(const WhereValue& value);

std::vector<std::string> whereProblems(std::string_view label, const ConstraintComponent& component);

}  // namespace tarvo::intent
