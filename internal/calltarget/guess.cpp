/*
 * Decides whether a call matched by short name alone may be tied to its single candidate, and
 * recognises test code from paths and names. DecideGuess checks the count and then hands the
 * candidate to MayGuess, which reads the test_code flags already set on both sides instead of
 * working them out. IsTestCode feeds the path's segments to IsTestCodeName, which splits a name
 * into words and looks them up, case included, in fixed lists.
 */
#include "internal/calltarget/guess.h"

#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "internal/facts/vocab.h"

namespace tarvo::calltarget {
namespace {

bool isUpper(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }
// Digits count as lower case, so a capital after one starts a word: `V2Mock` gives V2 and Mock.
bool isLower(char c) { return std::islower(static_cast<unsigned char>(c)) != 0 || std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool isSeparator(char c) { return c == '_' || c == '-' || c == '+' || c == '.' || c == ' '; }

// The words of a name: runs split at separators and at camel-case humps
// (`URLMock` is URL and Mock).
std::vector<std::string_view> wordsOf(std::string_view name) {
  std::vector<std::string_view> out;
  size_t start = 0;
  auto cut = [&](size_t end) {
    if (end > start) out.push_back(name.substr(start, end - start));
  };
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (isSeparator(c)) {
      cut(i);
      start = i + 1;
      continue;
    }
    // Skipping a word's first character also keeps name[i - 1] below in range.
    if (i == start || !isUpper(c)) continue;
    const char before = name[i - 1];
    const bool nextLower = i + 1 < name.size() && std::islower(static_cast<unsigned char>(name[i + 1])) != 0;
    // In `URLMock` the M follows a capital but precedes a small letter, so URL is cut off there;
    // at R and L nothing is cut.
    if (isLower(before) || (isUpper(before) && nextLower)) {
      cut(i);
      start = i;
    }
  }
  cut(name.size());
  return out;
}

template <size_t N>
bool among(std::string_view w, const std::array<std::string_view, N>& words) {
  for (std::string_view x : words) {
    if (w == x) return true;
  }
  return false;
}

constexpr std::array<std::string_view, 15> kLastWords = {"Test",  "Tests", "Mock",  "Mocks", "Preview",
                                                         "Previews", "Fake", "Fakes", "Stub", "Stubs",
                                                         "Spy",   "Spies", "Dummy", "Testing", "Fixtures"};
constexpr std::array<std::string_view, 4> kFirstWords = {"Mock", "Fake", "Stub", "Spy"};
constexpr std::array<std::string_view, 6> kWholeNames = {"TestSupport", "TestHelpers", "TestHelper",
                                                         "TestUtils",   "TestUtilities", "Preview Content"};

}  // namespace

bool IsTestCodeName(std::string_view name) {
  if (name.empty()) return false;
  // Tested whole, since splitting `TestSupport` leaves Test first and Support last, and neither is
  // in the list for its position.
  if (among(name, kWholeNames)) return true;
  const std::vector<std::string_view> words = wordsOf(name);
  if (words.empty()) return false;
  if (among(words.back(), kLastWords)) return true;
  return words.size() > 1 && among(words.front(), kFirstWords);
}

bool IsTestCode(std::string_view file) {
  if (facts::IsTestPath(file)) return true;
  size_t start = 0;
  while (start <= file.size()) {
    size_t slash = file.find('/', start);
    const bool last = slash == std::string_view::npos;
    if (last) slash = file.size();
    std::string_view seg = file.substr(start, slash - start);
    if (last) {
      // Dropping the extension makes Mock, not swift, the last word of `UserMock.swift`; a name
      // whose only dot comes first stays whole.
      if (const size_t dot = seg.rfind('.'); dot != std::string_view::npos && dot > 0) seg = seg.substr(0, dot);
    }
    if (IsTestCodeName(seg)) return true;
    if (last) break;
    start = slash + 1;
  }
  return false;
}

bool MayGuess(const Caller& caller, const Candidate& candidate, const Sees& sees) {
  if (!caller.self_name.empty() && candidate.name == caller.self_name) return false;
  if (candidate.hidden && candidate.file != caller.file) return false;
  if (candidate.test_code && !caller.test_code) return false;
  return !sees || sees(caller, candidate);
}

std::optional<size_t> DecideGuess(const Caller& caller, std::span<const Candidate> candidates, const Sees& sees) {
  // The count is tested first, as front() on an empty span is undefined.
  if (candidates.size() != 1 || !MayGuess(caller, candidates.front(), sees)) return std::nullopt;
  return 0;
}

}  // namespace tarvo::calltarget
