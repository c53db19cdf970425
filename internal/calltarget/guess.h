// The one rule for a call whose target no scoping rule decides: a method
// named at a receiver of unknown type, which an extractor may only match by
// its short name against the repository's methods. Such a match is a guess,
// and a guess names a target only when nothing the language says rules it
// out: a private or file-private member is seen only from its own file, and
// test, mock and preview code is never called from production code. Where
// the candidates that are left are not exactly one, the call stays
// unresolved. Every extractor that matches methods by name asks here, so a
// new language inherits the rule rather than a heuristic of its own.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace tarvo::calltarget {

// A symbol of the repository that a guessed call may name.
struct Candidate {
  std::string_view name;  // the full symbol name
  std::string_view file;
  bool hidden = false;    // private or file-private (also through its type)
  bool test_code = false;  // test, mock or preview code (IsTestCode)
};

// The code that makes the call.
struct Caller {
  std::string_view file;
  bool test_code = false;
  // The caller's own name, where the call is made on another value (a
  // member call): a method that calls its own name on some receiver may
  // well call itself on another value (a tree's nodes), which the name
  // alone cannot tell, so the caller is never its own guess.
  std::string_view self_name = {};
};

// Whether the caller can reach the candidate at all as far as the language
// tells it (its module sees the candidate's); an empty function sees all.
using Sees = std::function<bool(const Caller&, const Candidate&)>;

// Whether the candidate may stand for a call of its short name from the
// caller: not the caller itself, not hidden from the caller's file, not
// test code called from production code, and seen through the language's
// own scope.
bool MayGuess(const Caller& caller, const Candidate& candidate, const Sees& sees = {});

// The position of the one candidate, when there is exactly one and the rule
// lets it stand for the call; nothing otherwise: the call stays unresolved.
// Every candidate counts, overloads of one name too (a name declared twice
// is no single declaration), and so does one the rule rules out: the rule
// only ever takes a guess away, since the repository's candidates are never
// all (a library's method of the name is none of them), so leaving out some
// of them would make the last one look decided when it is not.
std::optional<size_t> DecideGuess(const Caller& caller, std::span<const Candidate> candidates,
                                  const Sees& sees = {});

// Whether the file holds test, mock or preview code by where it lies: a
// test path of the fact model (test and mock directories, test file
// names), or a directory or file whose name ends in one of those words
// (`AppTests/`, `NetworkMocks/`, `Preview Content/`, `HomePreview/`,
// `UserMock.swift`, `Fakes.swift`).
bool IsTestCode(std::string_view file);
// Whether a type or target name names test, mock or preview code: its last
// word, in camel case or after an underscore, is one of those words
// (`ContentView_Previews`, `MockClient`, `APIClientMock`, `FakeStore`).
bool IsTestCodeName(std::string_view name);

}  // namespace tarvo::calltarget
