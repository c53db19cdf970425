/*
 * Checks the where rules with tables of cases: each test loops over its table and names the
 * failing input in the message. The first tests take a field from escaping through encoding and
 * back to decoded pairs. The next ones read a value as a comparator and a number and apply it to a
 * bound. The last ones build whole components and compare their kind, predicate and list of
 * problems exactly, so message wording and order are part of what is checked.
 */
#include "internal/intent/where.h"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Components are written as designated initializers that name only the keys
// a case is about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvo::intent {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The text is what a YAML string would hold, so a value such as ">=5" or an empty one goes through
// here as it stands.
WhereValue whereText(std::string text) { return {WhereValue::Kind::kText, std::move(text)}; }
// A value of a kind that is no scalar. The kind is what gets it refused, not the text "[a]", which
// would pass as a string.
WhereValue whereList() { return {WhereValue::Kind::kList, "[a]"}; }

// The sort works on the whole escaped field, not on the key. By key, "a" would come before "a b";
// as fields, "a%20b=1" and "a=2" first differ at their second byte, and `%` (0x25) is below `=`
// (0x3D).
TEST(WhereEncoding, EscapesKeysAndValuesAndSortsTheFields) {
  // The pairs are written team first and come out note first, so the order in which a predicate is
  // written does not change its text.
  EXPECT_EQ(EncodeWhere({{"team", "core"}, {"note", "a b"}}), "note=a%20b team=core");
  EXPECT_EQ(EncodeWhere({}), "");
  // Fields sort by their escaped text: "a%20b=1" before "a=2".
  EXPECT_EQ(EncodeWhere({{"a", "2"}, {"a b", "1"}}), "a%20b=1 a=2");
  // Decoding splits at blanks before it unescapes. The other way round, the %20 in the note would
  // turn into a separator and cut "a b" in two.
  EXPECT_THAT(DecodeWhere("note=a%20b team=core"),
              ElementsAre(WherePair{"note", "a b", false}, WherePair{"team", "core", false}));
}

// Each byte of a white space character's UTF-8 form gets its own escape: U+00A0 is the bytes C2 A0
// and becomes %C2%A0, U+3000 is three bytes and becomes three escapes. Escaping `%` as %25 keeps a
// literal "%20" in a value apart from an escaped blank.
TEST(WhereEncoding, EscapesPercentAndUnicodeWhiteSpaceBytewise) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain=value", "plain=value"},  // `=` is never escaped
      {"100%", "100%25"},
      {"a\tb\nc", "a%09b%0Ac"},
      {"a\u00a0b\u3000c", "a%C2%A0b%E3%80%80c"},
      {"x\u2028\u205f", "x%E2%80%A8%E2%81%9F"},
      {"caf\u00e9 \u200b", "caf\u00e9%20\u200b"},  // a letter and a zero-width space are no white space
      {"\xff a", "\xef\xbf\xbd%20a"},           // a stray byte in a field being rewritten
      {"\xff", "\xff"},                         // and left alone in a field that is not
  };
  for (const auto& c : cases) {
    // The returned view may point into scratch, so the string has to outlive the comparison.
    std::string scratch;
    EXPECT_EQ(escapeWhereField(c.in, scratch), c.want) << c.in;
    std::string back;
    // The way back is checked only without stray bytes. Rewriting "\xff a" puts U+FFFD in place of
    // the byte, and unescaping cannot tell which byte stood there. The byte 0xFF does not occur in
    // valid UTF-8, so finding it picks out just those cases.
    if (c.in.find('\xff') == std::string::npos) {
      EXPECT_EQ(unescapeWhereField(c.want, back), c.in) << c.want;
    }
  }
}

// The addresses are compared because a copy with the same text would pass a comparison of
// contents. The field holds `-` and `=`, neither of which calls for rewriting.
TEST(WhereEncoding, FieldsWithNothingToRewriteAreNotCopied) {
  const std::string_view field = "core-team=x";
  std::string scratch;
  EXPECT_EQ(escapeWhereField(field, scratch).data(), field.data());
  EXPECT_EQ(unescapeWhereField(field, scratch).data(), field.data());
  // Neither call may touch scratch when it hands the field back.
  EXPECT_TRUE(scratch.empty());
}

// A field is a pair when its first `=` has text on both sides, so "a=b=c" is key "a" with value
// "b=c". The split comes before unescaping: "%3D=%20" splits at the bare `=` and only then becomes
// key "=" and value " ". An escape that is cut short or has a wrong digit stays as written. Empty
// text gives no pair at all, while text of blanks alone gives one unsatisfiable pair.
TEST(WhereEncoding, DecodesFieldsThatAreNoPairAsUnsatisfiable) {
  struct Case {
    std::string in;
    std::vector<WherePair> want;
  } cases[] = {
      {"", {}},
      {"x", {{"", "x", true}}},
      {"x=", {{"", "x=", true}}},
      {"=v", {{"", "=v", true}}},
      {"%3D=%20", {{"=", " ", false}}},
      {"a=%2", {{"a", "%2", false}}},
      {"   ", {{"", "   ", true}}},
      {"a=%zz", {{"a", "%zz", false}}},
      {"a=%4", {{"a", "%4", false}}},
      {"a=%4a", {{"a", "J", false}}},
      {"a=b=c", {{"a", "b=c", false}}},
      // Only the blank separates; empty fields between blanks are skipped,
      // and the text's order is kept.
      {" z=1  x a=2\t", {{"z", "1", false}, {"", "x", true}, {"a", "2\t", false}}},
      {"k=%", {{"k", "%", false}}},
      {"k=a%", {{"k", "a%", false}}},
  };
  for (const auto& c : cases) EXPECT_THAT(DecodeWhere(c.in), ElementsAreArray(c.want)) << c.in;
}

// The first digit is the high half: '4' and 'a' give 4 * 16 + 10 = 74, or 0x4A. The flag is needed
// because "00" is a valid byte 0, the same byte that a failure returns.
TEST(WhereEncoding, HexBytesInEitherCase) {
  struct Case {
    char hi, lo;
    unsigned char byte;
    bool ok;
  } cases[] = {
      {'4', 'a', 0x4A, true}, {'F', 'f', 0xFF, true}, {'0', '0', 0x00, true},
      {'g', '0', 0, false},   {'0', 'G', 0, false},   {'%', '2', 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hexByte(c.hi, c.lo), std::make_pair(c.byte, c.ok)) << c.hi << c.lo;
  }
}

// The longer comparators have to win: reading ">=5" as ">" would leave "=5", which is no number.
// The number must take up the whole rest of the text, so a trailing point, an exponent or a blank
// fails it.
TEST(WhereThresholds, ParsesComparatorThenDecimalNumber) {
  // 1 followed by 400 zeros is 10^400, far above the largest double of about 1.8 * 10^308, and is
  // refused. The other is 10^-401, too small for any double but zero, and is accepted as zero.
  const std::string huge = "1" + std::string(400, '0');
  const std::string tiny = "0." + std::string(400, '0') + "1";
  struct Case {
    std::string in;
    std::string_view comparator;
    bool ok;
    double number;
  } cases[] = {
      {">=5", ">=", true, 5},
      {"<-2.5", "<", true, -2.5},
      {"<=0.25", "<=", true, 0.25},
      {">007", ">", true, 7},
      {">=", ">=", false, 0},
      {">=1e3", ">=", false, 0},
      {">=+1", ">=", false, 0},
      {">5.", ">", false, 0},
      {">.5", ">", false, 0},
      {">-", ">", false, 0},
      {">--1", ">", false, 0},
      {">1.2.3", ">", false, 0},
      {"> 5", ">", false, 0},
      {">1_0", ">", false, 0},
      {">0x1f", ">", false, 0},
      {">Inf", ">", false, 0},
      {">NaN", ">", false, 0},
      {">" + huge, ">", false, 0},  // past the range of a double
      {"<" + tiny, "<", true, 0},   // below it: the nearest double is zero
      {"=>5", "", false, 0},
      {"!=3", "", false, 0},
      {"5", "", false, 0},
      {"", "", false, 0},
  };
  for (const auto& c : cases) {
    const Threshold t = ParseThreshold(c.in);
    // The comparator is reported even when the number is bad, so ">=1e3" still gives ">=" with ok
    // false. Text that opens with no known comparator gives an empty one.
    EXPECT_EQ(t.comparator, c.comparator) << c.in;
    EXPECT_EQ(t.ok, c.ok) << c.in;
    // Exact equality holds here because every expected number is a short binary fraction or an
    // integer. A failed parse leaves zero, so zero alone does not tell success from failure.
    EXPECT_EQ(t.number, c.number) << c.in;
  }
}

// The bound comes before the value, against the reading order: "<", 5, 4 asks whether 4 < 5.
// Not-a-number must fail every comparator, which rules out writing ">" as the negation of "<=".
TEST(WhereThresholds, ComparesAgainstTheBound) {
  struct Case {
    std::string_view comparator;
    double bound, value;
    bool want;
  } cases[] = {
      {"<", 5, 4, true},    {"<", 5, 5, false},  {"<=", 5, 5, true}, {"<=", 5, 6, false},
      {">", 5, 6, true},    {">", 5, 5, false},  {">=", 5, 5, true}, {">=", 5, 4, false},
      {"=", 5, 5, false},   {"", 5, 5, false},   {"==", 5, 5, false},
      {">", 1, NAN, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SatisfiesThreshold(c.comparator, c.bound, c.value), c.want)
        << c.comparator << " " << c.bound << " " << c.value;
  }
}

// The two functions answer separate questions about the first character. ASCII such as `~` neither
// opens a threshold nor is refused, and "5>" counts by its 5. Bytes that do not decode are
// reported as U+FFFD.
TEST(WhereValues, OpeningCharacters) {
  struct Case {
    std::string in;
    bool opens;
    char32_t refused;
  } cases[] = {
      {"<5", true, 0},
      {"=5", true, 0},
      {"!x", true, 0},
      {">", true, 0},
      {"5>", false, 0},
      {"", false, 0},
      {"~tilde", false, 0},
      {"\u00e9t\u00e9", false, 0},   // a letter
      {"\u0663", false, 0},          // an Arabic-Indic digit
      {"\u0301x", false, 0},         // a combining mark
      {"\u2265" "5", false, 0x2265},  // greater-than or equal
      {"\u20ac5", false, 0x20AC},    // a currency sign
      {"\u00a0", false, 0xA0},       // a space that is not ASCII
      {"\u00b2", false, 0xB2},       // a digit, but not a decimal one
      {"\xff", false, 0xFFFD},       // not UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(opensThreshold(c.in), c.opens) << c.in;
    EXPECT_EQ(refusedOpeningRune(c.in), c.refused) << c.in;
  }
  // All of ASCII is allowed, control characters included. U+0080 is the first character past it
  // and is neither a letter, a digit nor a mark.
  EXPECT_TRUE(openingRuneAllowed(0));
  EXPECT_TRUE(openingRuneAllowed(0x7F));
  EXPECT_FALSE(openingRuneAllowed(0x80));
}

// The kind decides, not the text: an out-of-range number has digits as its text and still gives
// nullopt. An empty string is a scalar and gives an empty text, which callers must keep apart from
// nullopt.
TEST(WhereValues, OnlyScalarsHaveATextForm) {
  using K = WhereValue::Kind;
  struct Case {
    WhereValue value;
    std::optional<std::string> want;
  } cases[] = {
      {{K::kText, "core"}, "core"},
      {{K::kText, ""}, ""},
      {{K::kInteger, "3"}, "3"},
      {{K::kBoolean, "true"}, "true"},
      {{K::kFloat, "0.5"}, "0.5"},
      {{K::kNull, ""}, std::nullopt},
      {{K::kList, "[a]"}, std::nullopt},
      {{K::kMap, "map[a:b]"}, std::nullopt},
      {{K::kOutOfRange, "99999999999999999999"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(whereValueString(c.value), c.want) << c.value.text;
}

// The component's own kind goes before the one in where, and kind is left out of the predicate.
// Neither a kind nor a name pattern selects anything alone. The key "Bad" stays in the predicate
// although whereProblems refuses it, so building a predicate does not validate it.
TEST(WhereComponents, KindPredicateAndSelection) {
  const WhereValue integer{WhereValue::Kind::kInteger, "3"};
  struct Case {
    std::string name;
    ConstraintComponent c;
    std::string kind;
    std::optional<WherePredicate> predicate;
    bool selects;
  } cases[] = {
      {"nothing", {}, "", std::nullopt, false},
      {"own kind wins", {.kind = "module", .where = WhereMap{{"kind", whereText("symbol")}}}, "module", std::nullopt,
       false},
      {"kind only in where", {.where = WhereMap{{"kind", whereText("symbol")}}}, "symbol", std::nullopt, false},
      {"where kind not scalar", {.where = WhereMap{{"kind", whereList()}}}, "", std::nullopt, false},
      {"empty where", {.where = WhereMap{}}, "", std::nullopt, false},
      {"scalar tests, lists left out, keys as written",
       {.where = WhereMap{{"kind", whereText("symbol")}, {"size", integer}, {"tags", whereList()}, {"Bad", whereText("x")}}},
       "symbol",
       WherePredicate{{"Bad", "x"}, {"size", "3"}},
       true},
      {"match", {.match = {"src/**"}}, "", std::nullopt, true},
      {"service", {.service = "billing"}, "", std::nullopt, true},
      {"ancestor", {.ancestor = "ApplicationRecord"}, "", std::nullopt, true},
      {"handles", {.handles = {"GET"}}, "", std::nullopt, true},
      {"governed_by", {.governed_by = "docs/adr/**"}, "", std::nullopt, true},
      {"name pattern alone", {.name_pattern = "Foo*"}, "", std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.c.FactKind(), c.kind) << c.name;
    // A predicate with no tests must be nullopt: an optional holding an empty predicate would
    // compare unequal here.
    EXPECT_EQ(c.c.Predicate(), c.predicate) << c.name;
    EXPECT_EQ(c.c.Selects(), c.selects) << c.name;
  }
}

// For one entry the checks run in this order: key, scalar, empty value, white space, opening
// character, threshold. So "team-name" with a list draws only the key problem, and ">= 100" only
// the white space one. Problems come out in key order. "<any>" draws none although it opens with
// `<`.
TEST(WhereProblems, EachEntryDrawsTheFirstProblemThatApplies) {
  const std::string l = "tarvo/constraints/a.yaml components[0]";
  const std::string threshold_tail =
      " is not a numeric threshold — write one of >=, <=, >, < followed by a decimal number (an optional -, digits, "
      "an optional fraction), quoted so YAML reads it as a string; infinities, not-a-number, hexadecimal floats "
      "(0x1fp0) and digit separators (1_0) are not thresholds";
  struct Case {
    std::string name;
    ConstraintComponent c;
    std::vector<std::string> want;
  } cases[] = {
      {"no where", {.name = "web", .match = {"a"}}, {}},
      {"empty where",
       {.name = "web", .where = WhereMap{}},
       {l + " (web): where needs at least one property pair — an empty predicate narrows nothing"}},
      {"valid tests",
       {.name = "web",
        .where = WhereMap{{"team", whereText("<any>")},
                          {"size", whereText(">=5")},
                          {"lang", whereText("\u00e9t\u00e9")},
                          {"n", {WhereValue::Kind::kInteger, "-3"}}}},
       {}},
      {"bad keys, values not looked at",
       {.name = "web", .where = WhereMap{{"Team", whereText("x")}, {"team-name", whereList()}, {"", whereText("x")}}},
       {l + " (web): where key \"\" must be a fact property name (lowercase letters, digits and underscores)",
        l + " (web): where key \"Team\" must be a fact property name (lowercase letters, digits and underscores)",
        l + " (web): where key \"team-name\" must be a fact property name (lowercase letters, digits and "
            "underscores)"}},
      {"not a scalar",
       {.name = "web", .where = WhereMap{{"tags", whereList()}, {"x", {WhereValue::Kind::kNull, ""}}}},
       {l + " (web): where tags must be a scalar value — a list or a map is not a property test",
        l + " (web): where x must be a scalar value — a list or a map is not a property test"}},
      {"empty value",
       {.name = "web", .where = WhereMap{{"team", whereText("")}}},
       {l + " (web): where team has an empty value — a property test with nothing to test for selects nothing"}},
      {"white space before the threshold check",
       {.name = "web", .where = WhereMap{{"size", whereText(">= 100")}, {"team", whereText("a\u3000b")}}},
       {l + " (web): where size value \">= 100\" must carry no whitespace — a set-valued property is matched one "
            "whole member at a time",
        l + " (web): where team value \"a\\u3000b\" must carry no whitespace — a set-valued property is matched one "
            "whole member at a time"}},
      {"refused opening character",
       {.name = "web", .where = WhereMap{{"size", whereText("\u2265" "5")}}},
       {l + " (web): where size value \"\u2265" "5\" opens with '\u2265', a non-ASCII symbol this grammar has no "
            "reading for — the comparators are the ASCII >=, <=, > and <, and a relation pasted out of a rendered "
            "document compares nothing; a value may open with an ASCII rune or with a letter, a digit or a combining "
            "mark"}},
      {"not a threshold",
       {.name = "web",
        .where = WhereMap{{"a", whereText("=>5")}, {"b", whereText("!=3")}, {"c", whereText(">=1e3")},
                          {"d", whereText("5>")}}},
       {l + " (web): where a value \"=>5\"" + threshold_tail, l + " (web): where b value \"!=3\"" + threshold_tail,
        l + " (web): where c value \">=1e3\"" + threshold_tail}},
  };
  for (const auto& c : cases) EXPECT_THAT(whereProblems(l, c.c), ElementsAreArray(c.want)) << c.name;
}

// The complaint about a lone kind applies even when match selects something, but a kind that is no
// fact kind draws its own message instead of it. A doubled kind and an unknown kind are
// independent and are both reported, the doubled one first.
TEST(WhereProblems, KindInsideWhere) {
  const std::string l = "tarvo-intent.yaml components[1]";
  const std::string only_kind = l +
                                " (svc): where declares only kind, which narrows a kind but selects nothing on its "
                                "own — add a property test, a match or a service";
  const std::string twice =
      l + " (svc): kind is declared twice — as the component's kind field and inside where; keep one";
  const std::string widget = l +
                             " (svc): where kind \"widget\" is not a measured fact kind (allowed: dependency, file_ref, "
                             "lint, module, route, storage, symbol, test_ref)";
  struct Case {
    std::string name;
    ConstraintComponent c;
    std::vector<std::string> want;
  } cases[] = {
      {"only kind, whatever else selects",
       {.name = "svc", .match = {"src/**"}, .where = WhereMap{{"kind", whereText("symbol")}}},
       {only_kind}},
      {"a kind that is no fact kind", {.name = "svc", .where = WhereMap{{"kind", whereText("widget")}}}, {widget}},
      {"twice and no fact kind, both",
       {.name = "svc", .kind = "symbol", .where = WhereMap{{"kind", whereText("widget")}, {"team", whereText("x")}}},
       {twice, widget}},
      {"kind beside a property test", {.name = "svc", .where = WhereMap{{"kind", whereText("route")}, {"team", whereText("x")}}}, {}},
  };
  for (const auto& c : cases) EXPECT_THAT(whereProblems(l, c.c), ElementsAreArray(c.want)) << c.name;
  // The entry zz is faulty but still counts as a test beside kind, so only its empty value is
  // reported, not the lone kind.
  EXPECT_THAT(whereProblems(l, {.name = "svc", .where = WhereMap{{"kind", whereText("symbol")}, {"zz", whereText("")}}}),
              ElementsAre(l + " (svc): where zz has an empty value — a property test with nothing to test for selects "
                              "nothing"));
}

}  // namespace
}  // namespace tarvo::intent

#pragma GCC diagnostic pop
