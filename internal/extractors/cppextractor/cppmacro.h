// A small macro engine for C and C++ sources: every #define of a file is
// collected into a table (whether or not it would be active: conditionals,
// includes and #undef are not interpreted), and one function-like macro
// invocation can be expanded into the tokens it stands for, so that the
// walker can pick the function names out of code that macros hide.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/base/str.h"

namespace tarvo::cppextractor {

enum class tokKind : int {
  tokIdent = 0,   // identifier, also every token made by "##" pasting
  tokPunct = 1,   // "#", "##" or one other character
  tokSpace = 2,   // a run of blanks, tabs, CRs, LFs and backslashes; text " "
  tokString = 3,  // string or character literal with its quotes; "#" results
  tokNumber = 4,  // number; with empty text, the placeholder of an empty argument
};

struct token {
  tokKind kind = tokKind::tokPunct;
  std::string text;
  friend bool operator==(const token&, const token&) = default;
};

using tokenList = std::vector<token>;

// The token is the punctuation written.
inline bool isPunct(const token& t, std::string_view text) { return t.kind == tokKind::tokPunct && t.text == text; }

struct macroDef {
  // Absent for an object-like macro; present (maybe empty) for a
  // function-like one.
  std::optional<std::vector<std::string>> params;
  bool variadic = false;
  std::string variadicName;
  std::string body;
  // The name has more than one definition, and they differ (a file that
  // defines it again under #undef, or two files that define it each their
  // way): the one kept is the last, so no one place can rely on it.
  bool ambiguous = false;
  // Of the definitions that differ, one takes arguments, one takes none.
  bool functionLikeSomewhere = false;
  bool objectLikeSomewhere = false;
};

using macroTable = std::unordered_map<std::string, macroDef, base::StrHash, base::StrEq>;
using nameSet = std::unordered_set<std::string, base::StrHash, base::StrEq>;

// Where an expansion finds the definition a name stands for; none for a
// name no macro stands for there.
class macroLookup {
 public:
  virtual const macroDef* find(std::string_view name) const = 0;

 protected:
  ~macroLookup() = default;
};

// The definitions of one table.
class tableLookup final : public macroLookup {
 public:
  explicit tableLookup(const macroTable& table) : table_(table) {}
  const macroDef* find(std::string_view name) const override;

 private:
  const macroTable& table_;
};

// Nested expansions stop after this many levels.
inline constexpr int kMacroMaxDepth = 32;
// A level stops expanding once its output holds more tokens than this.
inline constexpr size_t kMacroLevelTokens = 16384;
// Tokens one expandCall may produce in all, over every substitution,
// argument list and output: a chain of macros that each doubles its
// argument would otherwise grow to 2^32 tokens within the depth limit.
inline constexpr size_t kMacroCallBudget = 65536;

// The tokens an expansion may still produce; once spent, every step stops
// and returns what it has.
struct expansionBudget {
  size_t left = kMacroCallBudget;
  bool take(size_t n) {
    if (n > left) {
      left = 0;
      return false;
    }
    left -= n;
    return true;
  }
  bool spent() const { return left == 0; }
};

// Adds every definition in one file's bytes to the table; a later
// definition of a name replaces an earlier one.
void collectMacros(std::string_view src, macroTable& table);

// Puts the definition in the table, replacing one of that name, and marks
// it ambiguous when the two differ (or the one replaced already was), and
// which forms the definitions of the name take.
void addDefinition(macroTable& table, std::string name, macroDef def);

// Every #define and #undef of one file's bytes, in order, with the line it
// begins on (1-based); an #undef has no definition.
struct lineDirective {
  int line = 0;
  std::string name;
  std::optional<macroDef> def;
};
std::vector<lineDirective> collectLineDirectives(std::string_view src);

// The bytes from start to the next LF, trailing CRs removed, and the
// position after that LF (or the length of src).
struct physicalLineResult {
  std::string_view line;
  size_t next = 0;
};
physicalLineResult physicalLine(std::string_view src, size_t start);

struct parsedDefine {
  std::string name;
  macroDef def;
};
std::optional<parsedDefine> parseDefine(std::string_view line);

tokenList lex(std::string_view text);

// Every maximal run of ASCII letters, digits and "_" that starts at a
// letter or "_", in order, duplicates kept; literals are not special.
std::vector<std::string> allIdents(std::string_view src);

// The tokens the invocation name(args...) stands for; absent when the name
// is not a function-like macro of the table.
std::optional<tokenList> expandCall(std::string_view name, const std::vector<std::string>& args,
                                    const macroLookup& macros);
std::optional<tokenList> expandCall(std::string_view name, const std::vector<std::string>& args,
                                    const macroTable& table);

// How an argument replaces a parameter. asWritten: as written, the whole
// result rescanned, which finds the calls a body makes. expandedFirst: as
// a preprocessor does, expanded completely first wherever no "#" or "##"
// takes the parameter, so `#define CAT(a, b) CAT1(a, b)` pastes what its
// arguments stand for, not their names.
enum class argumentExpansion { asWritten, expandedFirst };

tokenList expandTokens(const tokenList& tokens, const macroLookup& macros, const nameSet& seen, int depth,
                       expansionBudget& budget, argumentExpansion mode = argumentExpansion::asWritten);
tokenList expandTokens(const tokenList& tokens, const macroTable& table, const nameSet& seen, int depth,
                       expansionBudget& budget, argumentExpansion mode = argumentExpansion::asWritten);

struct parsedArgs {
  std::vector<tokenList> args;
  size_t close = 0;  // the closing ")" or the number of tokens
};
parsedArgs parseArgs(const tokenList& tokens, size_t open, expansionBudget& budget);

// expanded, when given, holds each argument expanded, for the parameters
// no "#" or "##" takes.
tokenList substitute(const macroDef& def, const std::vector<tokenList>& args, expansionBudget& budget,
                     const std::vector<tokenList>* expanded = nullptr);

tokenList pasteTokens(const tokenList& tokens);

}  // namespace tarvo::cppextractor
