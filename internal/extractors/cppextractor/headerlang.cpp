#include "internal/extractors/cppextractor/headerlang.h"

#include <deque>
#include <optional>
#include <unordered_map>
#include <utility>

#include "internal/base/path.h"
#include "internal/extractors/cppextractor/cpp.h"

namespace tarvo::cppextractor {

namespace {

// The names below are the scanner's own: the package is compiled as one
// unity translation unit, where anonymous namespaces of its files meet.
enum class clueTok { end, ident, punct, literal, number, directive };

struct clueToken {
  clueTok kind = clueTok::end;
  std::string_view text;
  bool is(clueTok k, std::string_view t) const { return kind == k && text == t; }
};

bool clueIdentStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool clueIdentChar(unsigned char c) { return clueIdentStart(c) || (c >= '0' && c <= '9'); }
bool clueBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Tokens of C and C++ text, comments and line continuations skipped; a
// directive ("#" first on its line) is one token up to its line end.
class clueLexer {
 public:
  explicit clueLexer(std::string_view src) : src_(src) {}

  struct mark {
    size_t pos;
    bool lineStart;
  };
  mark save() const { return {pos_, lineStart_}; }
  void restore(mark m) {
    pos_ = m.pos;
    lineStart_ = m.lineStart;
  }

  clueToken next() {
    skipBlanksAndComments();
    const size_t n = src_.size();
    if (pos_ >= n) return {};
    const size_t start = pos_;
    const char c = src_[pos_];
    if (lineStart_ && c == '#') {
      directiveEnd();
      return {clueTok::directive, src_.substr(start, pos_ - start)};
    }
    lineStart_ = false;
    if (clueIdentStart(static_cast<unsigned char>(c))) {
      while (pos_ < n && clueIdentChar(static_cast<unsigned char>(src_[pos_]))) ++pos_;
      const std::string_view word = src_.substr(start, pos_ - start);
      if (pos_ < n && src_[pos_] == '"' &&
          (word == "R" || word == "LR" || word == "uR" || word == "UR" || word == "u8R")) {
        if (const size_t end = rawStringEnd(pos_); end != std::string_view::npos) {
          pos_ = end;
          return {clueTok::literal, src_.substr(start, pos_ - start)};
        }
      }
      return {clueTok::ident, word};
    }
    if ((c >= '0' && c <= '9') || (c == '.' && pos_ + 1 < n && src_[pos_ + 1] >= '0' && src_[pos_ + 1] <= '9')) {
      number();
      return {clueTok::number, src_.substr(start, pos_ - start)};
    }
    if (c == '"' || c == '\'') {
      pos_ = literalEnd(pos_);
      return {clueTok::literal, src_.substr(start, pos_ - start)};
    }
    pos_ += (c == ':' && pos_ + 1 < n && src_[pos_ + 1] == ':') ? 2 : 1;
    return {clueTok::punct, src_.substr(start, pos_ - start)};
  }

 private:
  bool continuationAt(size_t p) const {
    if (p >= src_.size() || src_[p] != '\\') return false;
    ++p;
    if (p < src_.size() && src_[p] == '\r') ++p;
    return p < src_.size() && src_[p] == '\n';
  }

  // Past "*/", or the end of the text.
  size_t blockCommentEnd(size_t open) const {
    const size_t e = src_.find("*/", open + 2);
    return e == std::string_view::npos ? src_.size() : e + 2;
  }

  void skipBlanksAndComments() {
    const size_t n = src_.size();
    while (pos_ < n) {
      const char c = src_[pos_];
      if (c == '\n') {
        lineStart_ = true;
        ++pos_;
      } else if (clueBlank(c)) {
        ++pos_;
      } else if (continuationAt(pos_)) {
        pos_ = src_.find('\n', pos_) + 1;
      } else if (c == '/' && pos_ + 1 < n && src_[pos_ + 1] == '/') {
        const size_t lf = src_.find('\n', pos_);
        pos_ = lf == std::string_view::npos ? n : lf;
      } else if (c == '/' && pos_ + 1 < n && src_[pos_ + 1] == '*') {
        pos_ = blockCommentEnd(pos_);
      } else {
        return;
      }
    }
  }

  // To the line feed that ends the directive (continued lines and comments
  // that span lines belong to it); the line feed itself is left.
  void directiveEnd() {
    const size_t n = src_.size();
    while (pos_ < n) {
      const char c = src_[pos_];
      if (c == '\n') return;
      if (continuationAt(pos_)) {
        pos_ = src_.find('\n', pos_) + 1;
      } else if (c == '/' && pos_ + 1 < n && src_[pos_ + 1] == '*') {
        pos_ = blockCommentEnd(pos_);
      } else if (c == '/' && pos_ + 1 < n && src_[pos_ + 1] == '/') {
        const size_t lf = src_.find('\n', pos_);
        pos_ = lf == std::string_view::npos ? n : lf;
      } else if (c == '"') {
        pos_ = literalEnd(pos_);
      } else {
        ++pos_;
      }
    }
  }

  // Past the closing quote; an unterminated literal ends before its line
  // feed.
  size_t literalEnd(size_t open) const {
    const char q = src_[open];
    size_t p = open + 1;
    while (p < src_.size()) {
      const char c = src_[p];
      if (c == '\\') {
        p += 2;
        continue;
      }
      if (c == q) return p + 1;
      if (c == '\n') return p;
      ++p;
    }
    return src_.size();
  }

  // Past R"delim( ... )delim", or npos when the quote opens no raw string.
  size_t rawStringEnd(size_t quote) const {
    constexpr size_t kMaxDelimiter = 16;
    size_t p = quote + 1;
    while (p < src_.size() && p - quote - 1 <= kMaxDelimiter && src_[p] != '(') {
      const char c = src_[p];
      if (c == ' ' || c == ')' || c == '\\' || c == '\n' || c == '"') return std::string_view::npos;
      ++p;
    }
    if (p >= src_.size() || src_[p] != '(') return std::string_view::npos;
    std::string close = ")";
    close.append(src_.substr(quote + 1, p - quote - 1));
    close.push_back('"');
    const size_t e = src_.find(close, p + 1);
    return e == std::string_view::npos ? src_.size() : e + close.size();
  }

  // Digits, suffixes, exponents and digit separators (1'000).
  void number() {
    const size_t n = src_.size();
    ++pos_;
    while (pos_ < n) {
      const char c = src_[pos_];
      const char before = src_[pos_ - 1];
      if (clueIdentChar(static_cast<unsigned char>(c)) || c == '.') {
        ++pos_;
      } else if (c == '\'' && pos_ + 1 < n && clueIdentChar(static_cast<unsigned char>(src_[pos_ + 1]))) {
        ++pos_;
      } else if ((c == '+' || c == '-') && (before == 'e' || before == 'E' || before == 'p' || before == 'P')) {
        ++pos_;
      } else {
        return;
      }
    }
  }

  std::string_view src_;
  size_t pos_ = 0;
  bool lineStart_ = true;
};

std::string_view trimClueBlanks(std::string_view s) {
  while (!s.empty() && (clueBlank(s.front()) || s.front() == '\\' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (clueBlank(s.back()) || s.back() == '\\' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// How a conditional's test reads __cplusplus: +1 when only a C++ compiler
// takes the branch, -1 when only a C compiler does, 0 otherwise. The test
// decides so when __cplusplus is a term of its top-level conjunction
// (defined __cplusplus && (A || B)); a top-level "||" decides nothing.
int cplusplusSense(std::string_view cond) {
  int depth = 0;
  size_t termStart = 0;
  int sense = 0;
  for (size_t i = 0; i <= cond.size(); ++i) {
    const char c = i < cond.size() ? cond[i] : '\0';
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
    const bool orHere = depth == 0 && c == '|' && i + 1 < cond.size() && cond[i + 1] == '|';
    if (orHere) return 0;
    const bool andHere = depth == 0 && c == '&' && i + 1 < cond.size() && cond[i + 1] == '&';
    if (!andHere && i < cond.size()) continue;
    const std::string_view term = cond.substr(termStart, i - termStart);
    if (sense == 0 && term.find("__cplusplus") != std::string_view::npos) {
      const size_t at = term.find("__cplusplus");
      sense = term.substr(0, at).find('!') == std::string_view::npos ? 1 : -1;
    }
    termStart = i + 2;
    ++i;
  }
  return sense;
}

class clueScanner {
 public:
  explicit clueScanner(std::string_view src) : lex_(src) {}

  languageClues run() {
    for (;;) {
      const clueToken t = lex_.next();
      if (t.kind == clueTok::end) break;
      if (t.kind == clueTok::directive) {
        directive(t.text);
        prev_ = {};  // a directive ends what came before it
        continue;
      }
      if (t.is(clueTok::punct, "{")) {
        ++braces_.depth;
      } else if (t.is(clueTok::punct, "}")) {
        closeBrace();
      }
      prev_ = t.kind == clueTok::ident ? word(t) : t;
    }
    return std::move(out_);
  }

 private:
  // The open braces, and the depths at which extern "C" blocks opened: the
  // declarations inside such a block are at file scope.
  struct braceState {
    int depth = 0;
    std::vector<int> externAt;
  };
  // One #if: the branches are read one after another and the state after
  // the first one is kept, as if only it were compiled.
  struct condFrame {
    int sense = 0;  // of the test of the #if, for its #else
    bool cppSection = false;
    braceState atIf;
    std::optional<braceState> firstEnd;
  };

  // Extern "C" blocks nest no deeper than this; further ones count as
  // plain braces.
  static constexpr size_t kMaxExternBlocks = 64;
  // Tokens a class head may take before its "{", ":" or ";".
  static constexpr int kClassHeadTokens = 32;

  int scopeDepth() const { return braces_.depth - static_cast<int>(braces_.externAt.size()); }

  void markCpp() {
    if (cppSections_ == 0) out_.cppOnly = true;
  }

  void closeBrace() {
    if (braces_.depth == 0) return;
    --braces_.depth;
    if (!braces_.externAt.empty() && braces_.externAt.back() == braces_.depth) braces_.externAt.pop_back();
  }

  void setSection(condFrame& f, bool on) {
    if (f.cppSection == on) return;
    f.cppSection = on;
    cppSections_ += on ? 1 : -1;
  }

  void directive(std::string_view text) {
    std::string_view rest = trimClueBlanks(text.substr(1));
    size_t n = 0;
    while (n < rest.size() && clueIdentChar(static_cast<unsigned char>(rest[n]))) ++n;
    const std::string_view name = rest.substr(0, n);
    rest = trimClueBlanks(rest.substr(n));
    if (name == "include" || name == "include_next" || name == "import") {
      include(rest);
    } else if (name == "if" || name == "ifdef" || name == "ifndef") {
      condFrame f;
      f.sense = name == "if" ? cplusplusSense(rest) : (rest.starts_with("__cplusplus") ? (name == "ifdef" ? 1 : -1) : 0);
      f.atIf = braces_;
      conds_.push_back(std::move(f));
      setSection(conds_.back(), conds_.back().sense > 0);
    } else if (name == "elif" || name == "elifdef" || name == "elifndef" || name == "else") {
      if (conds_.empty()) return;
      condFrame& f = conds_.back();
      if (!f.firstEnd) f.firstEnd = braces_;
      braces_ = f.atIf;
      int sense = 0;
      if (name == "else") {
        sense = -f.sense;
      } else if (name == "elif") {
        sense = cplusplusSense(rest);
      } else if (rest.starts_with("__cplusplus")) {
        sense = name == "elifdef" ? 1 : -1;
      }
      f.sense = 0;  // an #else after an #elif reads no __cplusplus test
      setSection(f, sense > 0);
    } else if (name == "endif") {
      if (conds_.empty()) return;
      condFrame& f = conds_.back();
      if (f.firstEnd) braces_ = std::move(*f.firstEnd);
      setSection(f, false);
      conds_.pop_back();
    }
  }

  void include(std::string_view rest) {
    if (rest.size() < 2 || (rest.front() != '"' && rest.front() != '<')) return;
    const char close = rest.front() == '"' ? '"' : '>';
    const size_t end = rest.find(close, 1);
    if (end == std::string_view::npos) return;
    includeClue clue;
    clue.text = std::string(rest.substr(1, end - 1));
    clue.angle = close == '>';
    clue.cLinkage = !braces_.externAt.empty() || cDecls_ > 0;
    // <vector>, <cstdio>: the standard headers of C++ have no extension;
    // and only a C++ compiler reads a ".hpp".
    const std::string_view path = clue.text;
    const size_t slash = path.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (!file.empty() && ((clue.angle && file.find('.') == std::string_view::npos) || isUnambiguousCppExt(file))) {
      markCpp();
    }
    out_.includes.push_back(std::move(clue));
  }

  // Reads what follows an identifier; returns the token that is now the
  // last one read (the "{" of an extern "C" block it consumed, else the
  // identifier).
  clueToken word(const clueToken& w) {
    const std::string_view t = w.text;
    const clueLexer::mark back = lex_.save();
    if (t == "extern") {
      const clueToken lit = lex_.next();
      if (lit.is(clueTok::literal, "\"C++\"")) markCpp();
      if (lit.is(clueTok::literal, "\"C\"")) {
        out_.cLinkage = true;
        const clueLexer::mark afterLit = lex_.save();
        const clueToken open = lex_.next();
        if (open.is(clueTok::punct, "{")) {
          if (braces_.externAt.size() < kMaxExternBlocks) braces_.externAt.push_back(braces_.depth);
          ++braces_.depth;
          return open;
        }
        lex_.restore(afterLit);
        return lit;
      }
      lex_.restore(back);
      return w;
    }
    // The declarations macros of C headers (`__BEGIN_DECLS`,
    // `G_BEGIN_DECLS`, `EXTERN_C_BEGIN`) open an extern "C" block for a C++
    // compiler, and their ends close it.
    if (t.ends_with("BEGIN_DECLS") || t == "EXTERN_C_BEGIN" || t == "EXTERN_C_START") {
      out_.cLinkage = true;
      ++cDecls_;
      return w;
    }
    if (t.ends_with("END_DECLS") || t == "EXTERN_C_END") {
      if (cDecls_ > 0) --cDecls_;
      return w;
    }
    if (t == "public" || t == "protected" || t == "private") {
      // An access label starts a member: after "{", ";", "}" or another
      // label, never after a type (a bit-field named so in C).
      const bool starts = prev_.kind == clueTok::end || prev_.is(clueTok::punct, "{") ||
                          prev_.is(clueTok::punct, ";") || prev_.is(clueTok::punct, "}") ||
                          prev_.is(clueTok::punct, ":");
      if (starts && lex_.next().is(clueTok::punct, ":")) markCpp();
    } else if (scopeDepth() == 0) {
      if (t == "namespace") {
        namespaceHead();
      } else if (t == "using") {
        const clueToken a = lex_.next();
        if (a.is(clueTok::ident, "namespace") || a.is(clueTok::punct, "::")) {
          markCpp();
        } else if (a.kind == clueTok::ident) {
          const clueToken b = lex_.next();
          if (b.is(clueTok::punct, "=") || b.is(clueTok::punct, "::")) markCpp();
        }
      } else if (t == "template") {
        if (lex_.next().is(clueTok::punct, "<")) markCpp();
      } else if (t == "class") {
        // struct class, p->class, s.class: a C name.
        const bool cName = prev_.is(clueTok::ident, "struct") || prev_.is(clueTok::ident, "union") ||
                           prev_.is(clueTok::punct, ".") || prev_.is(clueTok::punct, ">");
        if (!cName) classHead();
      }
    }
    lex_.restore(back);
    return w;
  }

  // namespace a::b {, namespace {, namespace x = y;
  void namespaceHead() {
    for (int i = 0; i < kClassHeadTokens; ++i) {
      const clueToken x = lex_.next();
      if (x.is(clueTok::punct, "{") || x.is(clueTok::punct, "=")) {
        markCpp();
        return;
      }
      if (x.kind != clueTok::ident && !x.is(clueTok::punct, "::")) return;
    }
  }

  // class NAME, then names, "::", (...) and <...> (export macros, final,
  // a qualified or specialised name), then "{", ":" or ";".
  void classHead() {
    clueToken x = lex_.next();
    if (x.kind != clueTok::ident) return;
    int nest = 0;
    for (int i = 0; i < kClassHeadTokens; ++i) {
      x = lex_.next();
      if (x.kind == clueTok::end || x.kind == clueTok::directive) return;
      if (x.is(clueTok::punct, "(") || x.is(clueTok::punct, "<")) {
        ++nest;
      } else if (x.is(clueTok::punct, ")") || x.is(clueTok::punct, ">")) {
        if (--nest < 0) return;
      } else if (nest == 0) {
        if (x.is(clueTok::punct, "{") || x.is(clueTok::punct, ":") || x.is(clueTok::punct, ";")) {
          markCpp();
          return;
        }
        if (x.kind != clueTok::ident && !x.is(clueTok::punct, "::")) return;
      }
    }
  }

  clueLexer lex_;
  languageClues out_;
  braceState braces_;
  std::vector<condFrame> conds_;
  int cppSections_ = 0;
  int cDecls_ = 0;  // declarations macros open (__BEGIN_DECLS)
  clueToken prev_;
};

}  // namespace

languageClues scanLanguageClues(std::string_view src) { return clueScanner(src).run(); }

std::vector<std::string> settleLanguages(const std::vector<std::string>& parsed, std::vector<std::string> langs,
                                         const std::vector<languageClues>& clues, const headerPathIndex& headers) {
  std::unordered_map<std::string_view, size_t> plainHeaders;
  std::deque<size_t> cppFiles;
  for (size_t i = 0; i < parsed.size(); ++i) {
    if (isPlainHeader(parsed[i])) {
      plainHeaders.emplace(parsed[i], i);
      if (langs[i] == "c" && clues[i].cppOnly) langs[i] = "cpp";
    }
    if (langs[i] == "cpp") cppFiles.push_back(i);
  }
  // A header a C++ file includes is compiled as C++, and so are the
  // headers it includes in turn; each header joins the queue once.
  while (!cppFiles.empty()) {
    const size_t i = cppFiles.front();
    cppFiles.pop_front();
    for (const includeClue& inc : clues[i].includes) {
      if (inc.cLinkage) continue;
      const std::string dir = headers.resolve(parsed[i], inc.text, inc.angle ? "angle" : "quoted");
      if (dir.empty()) continue;
      const auto it = plainHeaders.find(base::path::join(dir, base::path::base(base::path::clean(inc.text))));
      if (it == plainHeaders.end()) continue;
      const size_t j = it->second;
      if (langs[j] != "c" || clues[j].cLinkage) continue;
      langs[j] = "cpp";
      cppFiles.push_back(j);
    }
  }
  return langs;
}

}  // namespace tarvo::cppextractor
