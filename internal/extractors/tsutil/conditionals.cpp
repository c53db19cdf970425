#include "internal/extractors/tsutil/conditionals.h"

#include <algorithm>
#include <string>

namespace tarvo::tsutil {

namespace {

bool isNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The brackets open in the code read so far: "(", "[", a "<" that is no
// shift or comparison, each closed by its own closer (a ")" also closes the
// "<" comparisons left inside it), and the ":" that opens a constructor's
// initializer list (after a ")" and maybe words: `f() noexcept :`) until
// its body; ";", "{" and "}" end them all. It also knows whether the code
// read last closed an attribute of the syntax (`__declspec(deprecated("…"))`),
// which belongs to the declaration after it.
class openBrackets {
 public:
  explicit openBrackets(const std::vector<std::string_view>& attributes) : attributes_(attributes) {}

  // c at src[i], code outside comments and literals.
  void read(std::string_view src, size_t i) {
    const char c = src[i];
    attribute_ = false;
    if (isNameByte(c)) return;  // most of the code: nothing opens or closes
    const char next = i + 1 < src.size() ? src[i + 1] : '\0';
    const char prev = i > 0 ? src[i - 1] : '\0';
    const bool afterClose = afterClose_;
    afterClose_ = false;
    if (c == ';' || c == '{' || c == '}') {
      open_.clear();
    } else if (c == '(' && !attributes_.empty()) {
      size_t word = i;
      while (word > 0 && (src[word - 1] == ' ' || src[word - 1] == '\t')) --word;
      const size_t end = word;
      while (word > 0 && isNameByte(src[word - 1])) --word;
      const std::string_view name = src.substr(word, end - word);
      open_.push_back(std::find(attributes_.begin(), attributes_.end(), name) != attributes_.end() ? 'a' : '(');
    } else if (c == '(' || c == '[') {
      open_.push_back(c);
    } else if (c == ')' || c == ']') {
      while (!open_.empty() && open_.back() != (c == ')' ? '(' : '[') && !(c == ')' && open_.back() == 'a')) {
        open_.pop_back();
      }
      attribute_ = !open_.empty() && open_.back() == 'a';
      if (!open_.empty()) open_.pop_back();
      afterClose_ = c == ')';
    } else if (c == '<' && next != '<' && next != '=' && prev != '<') {
      open_.push_back(c);
    } else if (c == '>' && next != '=' && prev != '-' && !open_.empty() && open_.back() == '<') {
      open_.pop_back();
    } else if (c == ':' && next != ':' && prev != ':' && afterClose) {
      open_.push_back(c);
    }
  }
  bool any() const { return !open_.empty(); }
  bool afterAttribute() const { return attribute_; }

 private:
  const std::vector<std::string_view>& attributes_;
  std::string open_;
  bool attribute_ = false;  // the last code closed an attribute
  bool afterClose_ = false;  // only names since the last ")"
};

struct conditional {
  uint32_t ifFrom = 0, ifTo = 0;  // the #if line
  uint32_t elseFrom = 0;          // the first #elif or #else, when there is one
  uint32_t endFrom = 0, endTo = 0;  // the #endif line, when there is one
  bool goes = false;                // a directive of it splits a construct
  std::vector<std::pair<uint32_t, uint32_t>> directives;  // every directive line, in order
};

// The conditionals of src in the order their #if come: one pass, comments
// and string literals skipped.
std::vector<conditional> scanConditionals(std::string_view src, const ConditionalSyntax& syntax) {
  std::vector<conditional> conditionals;
  std::vector<size_t> open;  // the conditionals open
  char lastCode = ';';  // the last character of code, comments left out
  size_t lastCodeAt = 0, lastLineAt = 0;  // where it is, and where its line begins
  bool continued = false;  // the line before ended with a backslash
  bool inComment = false;  // inside a block comment
  openBrackets brackets(syntax.attributes);
  std::vector<size_t> sinceCode;  // the conditionals of the directives read since the last code
  // The first code after directives: one that begins with a continuing
  // token goes on the construct before them.
  auto codeAfterDirectives = [&](size_t i) {
    for (const std::string_view token : syntax.continuing_tokens) {
      if (src.substr(i, token.size()) != token) continue;
      for (const size_t c : sinceCode) conditionals[c].goes = true;
      break;
    }
    sinceCode.clear();
  };
  // The code of [from, to): its last character into lastCode, comments and
  // literals skipped; whether a block comment stays open past it.
  auto readCode = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      const char c = src[i];
      if (inComment) {
        if (c == '*' && i + 1 < to && src[i + 1] == '/') {
          inComment = false;
          ++i;
        }
      } else if (c == '/' && i + 1 < to && src[i + 1] == '/') {
        return;
      } else if (c == '/' && i + 1 < to && src[i + 1] == '*') {
        inComment = true;
        ++i;
      } else if (c == '"' || c == '\'') {
        if (!sinceCode.empty()) codeAfterDirectives(i);
        const bool verbatim = syntax.verbatim_strings && c == '"' &&
                              ((i > from && src[i - 1] == '@') || (i > from + 1 && src[i - 1] == '$' && src[i - 2] == '@'));
        for (++i; i < to && src[i] != c; ++i) i += !verbatim && src[i] == '\\' ? 1 : 0;
        lastCode = c;
        lastCodeAt = std::min(i, to - 1);
        lastLineAt = from;
      } else if (static_cast<unsigned char>(c) > ' ' && c != '\\') {  // blanks, form feeds
        if (!sinceCode.empty()) codeAfterDirectives(i);
        if (syntax.bracketed_lists) brackets.read(src, i);
        lastCode = c;
        lastCodeAt = i;
        lastLineAt = from;
      }
    }
  };
  // A ":" ends a label (`public:`, `case kRead:`, `default:`) and splits
  // nothing; any other (a constructor's initializer list, a base clause)
  // opens a construct.
  auto labelEnds = [&] {
    std::string_view code = src.substr(lastLineAt, lastCodeAt - lastLineAt);
    while (!code.empty() && (code.back() == ' ' || code.back() == '\t')) code.remove_suffix(1);
    if (code.starts_with("case ") || code.starts_with("case\t") || code == "default") return true;
    if (code.empty() || code.back() == ':') return false;
    return std::all_of(code.begin(), code.end(), isNameByte);
  };
  for (size_t line = 0; line < src.size();) {
    const size_t nl = std::min(src.find('\n', line), src.size());
    size_t at = line;
    while (at < nl && (src[at] == ' ' || src[at] == '\t')) ++at;
    size_t back = nl;
    while (back > at && (src[back - 1] == ' ' || src[back - 1] == '\t' || src[back - 1] == '\r')) --back;
    const std::string_view text = src.substr(at, back - at);
    const bool wasContinued = continued;
    continued = !text.empty() && text.back() == '\\';
    if (inComment || wasContinued || text.empty() || text.front() != '#') {
      // A directive's continuation lines are its own; code and comments
      // are read for the last character of code.
      if (syntax.codeless && !inComment && !wasContinued) {
        if (const size_t end = syntax.codeless(at, nl); end != std::string_view::npos) {
          line = end + 1;
          continue;
        }
      }
      if (!wasContinued || inComment) {
        readCode(at, back);
      }
      line = nl + 1;
      continue;
    }
    {
      std::string_view d = text.substr(1);
      while (!d.empty() && (d.front() == ' ' || d.front() == '\t')) d.remove_prefix(1);
      const bool opens = d.starts_with("if");
      const bool inside = d.starts_with("endif") || d.starts_with("elif") || d.starts_with("else") || opens;
      const uint32_t from = static_cast<uint32_t>(at);
      // A directive continued over the next lines ends with its last one.
      size_t last = back;
      for (size_t next = nl; last > 0 && src[last - 1] == '\\' && next < src.size();) {
        const size_t nextEnd = std::min(src.find('\n', next + 1), src.size());
        last = nextEnd;
        while (last > next + 1 && (src[last - 1] == ' ' || src[last - 1] == '\t' || src[last - 1] == '\r')) --last;
        next = nextEnd;
      }
      const uint32_t to = static_cast<uint32_t>(last);
      if (opens) {
        open.push_back(conditionals.size());
        conditionals.push_back({from, to});
      }
      if (inside && !open.empty()) {
        conditional& c = conditionals[open.back()];
        if (!syntax.continuing_tokens.empty()) sinceCode.push_back(open.back());
        c.directives.emplace_back(from, to);
        c.goes = c.goes || (lastCode != ';' && lastCode != '{' && lastCode != '}' &&
                            (lastCode != ':' || !labelEnds()) &&
                            ((lastCode != ',' && lastCode != ')') || brackets.any() ||
                             brackets.afterAttribute()));
        if (d.starts_with("endif")) {
          c.endFrom = from;
          c.endTo = to;
          open.pop_back();
        } else if (!opens && c.elseFrom == 0) {
          c.elseFrom = from;
        }
      }
      // A comment opened after the directive and left open.
      const size_t opened = text.rfind("/*");
      if (opened != std::string_view::npos && text.find("*/", opened) == std::string_view::npos) inComment = true;
    }
    line = nl + 1;
  }
  return conditionals;
}

}  // namespace

void SplittingConditionals(std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes,
                           const ConditionalSyntax& syntax) {
  for (const conditional& c : scanConditionals(src, syntax)) {
    if (!c.goes) continue;
    bytes.emplace_back(c.ifFrom, c.ifTo);
    // An unclosed conditional keeps what follows its #else.
    if (c.endTo == 0) continue;
    bytes.emplace_back(c.elseFrom != 0 ? c.elseFrom : c.endFrom, c.endTo);
  }
}

std::vector<std::vector<std::pair<uint32_t, uint32_t>>> ConditionalDirectives(std::string_view src,
                                                                            const ConditionalSyntax& syntax) {
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> out;
  for (conditional& c : scanConditionals(src, syntax)) out.push_back(std::move(c.directives));
  return out;
}

}  // namespace tarvo::tsutil
