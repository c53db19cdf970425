/*
 * Checks the fingerprints, normalisation and validation of client specifications. Several cases
 * start from one valid two-method spec, alter a copy and compare whole strings, so a change to
 * separators, message wording or report order fails here. Validate gets lists already trimmed and
 * cased as Normalize would leave them, while the Normalize cases feed it padded and aliased text.
 */
#include <string>

#include <gtest/gtest.h>

#include "internal/clientspec/spec.h"

namespace tarvo::clientspec {
namespace {

using namespace std::string_literals;

// Zed stands before Api and post before get, so a fingerprint that kept the written order would
// not match the expected text. The spec is valid as it stands, and each call builds a new one that
// a case may alter.
Spec Billing() {
  Spec s;
  s.name = "billing";
  s.language = "typescript";
  s.receiver_types = {"Zed", "Api"};
  s.methods = {{"post", 0, std::nullopt, 1, "method", "POST"}, {"get", 0, 1, std::nullopt, "", ""}};
  return s;
}

TEST(ClientSpecFingerprint, WritesSortedSpecsAndMethodsWithAbsentPositionsAsDash) {
  Spec other = Billing();
  other.name = "alpha";
  other.methods = {{"call", 2, std::nullopt, std::nullopt, "", ""}};
  // The s suffix keeps the embedded NUL bytes, where a plain C string would end. Literals are
  // split before a digit because \0 directly followed by 2 would be read as the single octal
  // escape \02. For call, path 2 and no other position give 2, -, - and then two empty texts.
  const std::string want = "spec:alpha\0typescript\0Api,Zed\n"s +
                           "method:call\0" "2\0-\0-\0\0\n"s +
                           "spec:billing\0typescript\0Api,Zed\n"s +
                           "method:get\0" "0\0" "1\0-\0\0\n"s +
                           "method:post\0" "0\0-\0" "1\0method\0POST\n"s;
  EXPECT_EQ(Fingerprint({Billing(), other}), want);
  EXPECT_EQ(Fingerprint({other, Billing()}), want);  // file order does not matter
}

TEST(ClientSpecFingerprint, LeavesOutUnreadLanguagesAndSeesAbsentVersusZero) {
  Spec go = Billing();
  go.language = "go";
  EXPECT_EQ(Fingerprint({go}), "");
  EXPECT_EQ(Fingerprint({}), "");

  Spec zero = Billing();
  // methods[1] is get, whose options position goes from absent to 0, so that field turns from "-"
  // into "0".
  zero.methods[1].options_arg = 0;
  EXPECT_NE(Fingerprint({zero}), Fingerprint({Billing()}));
}

TEST(ClientSpecFingerprint, AliasFingerprintInKeyOrder) {
  EXPECT_EQ(AliasFingerprint({{"b", "repo-b"}, {"a", "repo-a"}}), "a\0repo-a\nb\0repo-b\n"s);
  EXPECT_EQ(AliasFingerprint({}), "");
}

TEST(ClientSpecNormalize, CanonicalisesLanguageNamesAndVerbs) {
  struct Case {
    std::string language, want;
  } cases[] = {{" TS ", "typescript"}, {"JavaScript", "typescript"}, {"C#", "dotnet"},
               {"csharp", "dotnet"},   {"golang", "go"},            {"c++", "cpp"},
               {"Rust", "rust"}};
  // Rust has no alias and is only lowered; the other spellings also go through the alias table.
  for (const Case& c : cases) {
    SpecList specs{Billing()};
    specs[0].language = c.language;
    Normalize(specs);
    EXPECT_EQ(specs[0].language, c.want) << c.language;
  }

  SpecList specs{Billing()};
  specs[0].name = "  billing\t";
  specs[0].receiver_types = {" Api "};
  specs[0].methods = {{" send ", 0, std::nullopt, 1, "", " patch "}};
  Normalize(specs);
  EXPECT_EQ(specs[0].name, "billing");
  EXPECT_EQ(specs[0].receiver_types[0], "Api");
  EXPECT_EQ(specs[0].methods[0].name, "send");
  EXPECT_EQ(specs[0].methods[0].verb_option, "method");  // options_arg without a named option
  EXPECT_EQ(specs[0].methods[0].default_verb, "PATCH");
}

TEST(ClientSpecValidate, AcceptsValidListsAndReportsEveryProblemInOrder) {
  EXPECT_TRUE(Validate({}).ok());
  EXPECT_TRUE(Validate({Billing()}).ok());

  Spec bad;
  bad.name = "bad";
  bad.language = "cobol";
  bad.receiver_types = {"a.b", "$ok", "9x"};
  // The second get combines a repeated name, an absent path and a negative service position. Of
  // the receiver types, $ok is missing from the expected text because an identifier may start with
  // a dollar sign.
  bad.methods = {{"get", 0, 0, std::nullopt, "verb", "FETCH"}, {"get", std::nullopt, -1, std::nullopt, "", ""}};
  auto st = Validate({bad});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(),
            "clients[0] (bad): language \"cobol\" is not a language tarvo reads (client readers: typescript)\n"
            "clients[0] (bad): receiver type \"a.b\" is not a type name\n"
            "clients[0] (bad): receiver type \"9x\" is not a type name\n"
            "clients[0] (bad).methods[0]: path_arg and service_arg both name argument 0\n"
            "clients[0] (bad).methods[0]: verb_option only means something with options_arg\n"
            "clients[0] (bad).methods[0]: default_verb \"FETCH\" is not an HTTP verb (allowed: DELETE, GET, "
            "HEAD, OPTIONS, PATCH, POST, PUT)\n"
            "clients[0] (bad).methods[1]: method \"get\" is declared twice\n"
            "clients[0] (bad).methods[1]: path_arg is required\n"
            "clients[0] (bad).methods[1]: service_arg must be 0 or greater, got -1");
}

TEST(ClientSpecValidate, NamesAndClaimsAcrossSpecifications) {
  Spec unnamed;
  unnamed.language = "typescript";
  Spec twice = Billing();
  Spec other_lang = Billing();
  other_lang.name = "dotnet-billing";
  other_lang.language = "dotnet";
  Spec clash = Billing();
  clash.name = "clash";
  clash.receiver_types = {"Api"};
  clash.methods = {{"get", 0, std::nullopt, std::nullopt, "", ""}};
  // twice repeats the name billing, so its methods add no claim conflict to the duplicate-name
  // report. other_lang claims the same types and methods under another language, which is a
  // separate key. Only clash takes Api.get in the same language under a different name.
  auto st = Validate({Billing(), twice, other_lang, clash, unnamed});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(),
            "clients[1] (billing): name \"billing\" is declared twice\n"
            "clients[3] (clash).methods[0]: Api.get is already declared by clients \"billing\"\n"
            "clients[4]: missing name\n"
            "clients[4]: receiver_types is empty; a spec is keyed on the receiver's declared type\n"
            "clients[4]: methods is empty");
}

TEST(ClientSpecValidate, AliasesNeedNamesAndLabels) {
  EXPECT_TRUE(ValidateAliases({{"svc", "repo"}}).ok());
  // The map puts the blank key first, which fixes the order of the two messages.
  auto st = ValidateAliases({{" ", "repo"}, {"svc", "  "}});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(),
            "service_aliases: empty service name\nservice_aliases: \"svc\" maps to an empty repository label");
}

}  // namespace
}  // namespace tarvo::clientspec
