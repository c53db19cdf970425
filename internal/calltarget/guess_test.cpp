/*
 * Checks the guessing rule with small cases: first the recognition of test code by path and name,
 * then the choice of a target, then the effect of a language's scope function. The candidates
 * carry flags set by hand, so the last two tests do not depend on the path matching that the first
 * one covers. Failing table rows print their path, name or description.
 */
#include "internal/calltarget/guess.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvo::calltarget {
namespace {

TEST(CallTargetGuess, TestMockAndPreviewCodeIsKnownByPathAndName) {
  struct Case {
    std::string_view text;
    bool want;
  };
  // `lib/test/widget.dart` can pass only through facts::IsTestPath, as the word lists hold no
  // lower-case test. `Testimonials`, `Contest` and `Mockingbird` are single words that merely
  // contain the letters of a listed one, so no split sets it apart.
  const Case paths[] = {
      {"App/Views/ContentView.swift", false},
      {"AppTests/Helpers.swift", true},
      {"Sources/NetworkMocks/Client.swift", true},
      {"App/Preview Content/Sample.swift", true},
      {"Previews/HomeFeaturePreview/App.swift", true},
      {"App/Views/ContentView+Preview.swift", true},
      {"App/UserMock.swift", true},
      {"App/MockURLProtocol.swift", true},
      {"lib/test/widget.dart", true},
      {"App/Testimonials/List.swift", false},
      {"App/Contest/Rules.swift", false},
      {"App/Mockingbird/Song.swift", false},
  };
  for (const Case& c : paths) EXPECT_EQ(IsTestCode(c.text), c.want) << c.text;
  // `PreviewImage` is not test code because Preview counts only as a last word, while Mock and
  // Fake also count as a first one.
  const Case names[] = {
      {"ContentView_Previews", true}, {"MockClient", true},   {"APIClientMock", true}, {"URLMock", true},
      {"FakeStore", true},            {"TestSupport", true},  {"ComposableTesting", true},
      {"Mock", true},                 {"PreviewImage", false}, {"StubbornView", false}, {"Store", false},
      {"", false},
  };
  for (const Case& c : names) EXPECT_EQ(IsTestCodeName(c.text), c.want) << c.text;
}

TEST(CallTargetGuess, OnlyTheOneCandidateTheRuleLeavesIsTheTarget) {
  const Candidate shown{"App/Styles.Fancy.write", "App/Styles/Style.swift"};
  // Flags are positional: the third field is hidden, the fourth test_code.
  const Candidate hidden{"App/Styles.Fancy.paint", "App/Styles/Style.swift", true};
  const Candidate testHelper{"AppTests.Continuation.finish", "AppTests/Helpers.swift", false, true};
  const Caller production{"App/Views/ContentView.swift"};
  const Caller sameFile{"App/Styles/Style.swift"};
  const Caller test{"AppTests/ViewTests.swift", true};
  struct Case {
    const char* what;
    Caller caller;
    std::vector<Candidate> candidates;
    std::optional<size_t> want;
  };
  // Where two candidates are given the result is empty even if MayGuess would accept just one,
  // because the count is taken before any is ruled out.
  const Case cases[] = {
      {"one visible candidate", production, {shown}, 0},
      {"a private member of another file", production, {hidden}, std::nullopt},
      {"a private member from its own file", sameFile, {hidden}, 0},
      {"test code from production", production, {testHelper}, std::nullopt},
      {"test code from a test", test, {testHelper}, 0},
      {"a visible one beside a hidden one", production, {hidden, shown}, std::nullopt},
      {"two visible ones", production, {shown, Candidate{"App/B.Other.write", "App/B.swift"}}, std::nullopt},
      {"two declarations of one name", production, {shown, shown}, std::nullopt},
      {"none", production, {}, std::nullopt},
      {"the caller itself, called on another value",
       Caller{"App/Styles/Style.swift", false, "App/Styles.Fancy.write"}, {shown}, std::nullopt},
      {"another type's method beside the caller's own of that name",
       Caller{"App/B.swift", false, "App/B.Other.write"}, {shown, Candidate{"App/B.Other.write", "App/B.swift"}},
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DecideGuess(c.caller, c.candidates), c.want) << c.what;
}

TEST(CallTargetGuess, TheLanguageScopeRulesOutWhatTheCallerCannotSeeAndNothingMore) {
  const std::vector<Candidate> candidates{{"Other.Stats.fetch", "Other/Stats.swift"}, {"App.Store.fetch", "App/Store.swift"}};
  // Compares the text before the first slash, so `App/View.swift` sees `App/Store.swift` but not
  // `Other/Stats.swift`.
  const Sees sameDirectory = [](const Caller& caller, const Candidate& c) {
    return caller.file.substr(0, caller.file.find('/')) == c.file.substr(0, c.file.find('/'));
  };
  // A span of length one offers a single element of the vector, so here the scope function alone
  // decides.
  EXPECT_EQ(DecideGuess(Caller{"App/View.swift"}, {&candidates[0], 1}, sameDirectory), std::nullopt);
  EXPECT_EQ(DecideGuess(Caller{"App/View.swift"}, {&candidates[1], 1}, sameDirectory), 0u);
  // Ruling one out never makes the other one decided.
  EXPECT_EQ(DecideGuess(Caller{"App/View.swift"}, candidates, sameDirectory), std::nullopt);
}

}  // namespace
}  // namespace tarvo::calltarget
