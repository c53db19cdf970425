// Razor views and Blazor components: directives, component tags, references
// of the markup's C# expressions, page routes, and the facts of the code
// blocks walked as C#.
//
// The scanner never rescans: the closers of every "(" and "{" are found in
// one right-to-left pass over the brackets and quotes of a text (see
// razorCloserTable), so a view full of unclosed openers stays linear.
#include <re2/re2.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/base/utf8.h"
#include "internal/extractors/dotnetextractor/dotnet.h"
#include "internal/extractors/dotnetextractor/hooks.h"
#include "internal/facts/vocab.h"
#include "internal/extractors/dotnetextractor/services.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::dotnetextractor {

const StringSet& razorKeywords() {
  static const StringSet* table = new StringSet{
      "if",      "else",    "for",     "foreach", "while",   "do",      "switch",   "case",    "default",
      "break",   "continue", "return", "try",     "catch",   "finally", "throw",    "new",     "var",
      "await",   "async",   "using",   "in",      "is",      "as",      "null",     "true",    "false",
      "this",    "base",    "typeof",  "nameof",  "sizeof",  "checked", "lock",     "ref",     "out",
      "params",  "when",    "where",   "select",  "from",    "let",     "orderby",  "group",   "by",
      "into",    "join",    "on",      "equals",  "yield",   "get",     "set",      "value",   "and",
      "or",      "not",     "with",    "string",  "int",     "long",    "short",    "byte",    "bool",
      "double",  "float",   "decimal", "char",    "object",  "void",    "dynamic",  "String",  "Int32",
      "Boolean", "Object",  "Task",    "Nullable", "context", "code",   "functions", "text",
  };
  return *table;
}

StringList dedupeSorted(StringList names) {
  names.erase(std::remove(names.begin(), names.end(), std::string()), names.end());
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// The patterns, compiled once. Not file-private: the tests check each one.
const RE2& razorCommentRe() {
  static const RE2* re = new RE2(R"re((?s)@\*.*?\*@)re", textmatch::textOptions());
  return *re;
}
const RE2& razorHtmlCommentRe() {
  static const RE2* re = new RE2(R"re((?s)<!--.*?-->)re", textmatch::textOptions());
  return *re;
}
const RE2& razorDirectiveRe() {
  static const RE2* re = new RE2(
      R"re((?m)^[ \t]*@(page|model|namespace|inherits|implements|inject|using|attribute|layout|typeparam|addTagHelper|removeTagHelper|preservewhitespace|rendermode)\b[ \t]*(.*)$)re",
      textmatch::textOptions());
  return *re;
}
const RE2& razorQuotedValueRe() {
  static const RE2* re = new RE2(R"re("([^"]*)")re", textmatch::textOptions());
  return *re;
}
const RE2& razorComponentTagRe() {
  static const RE2* re =
      new RE2(R"re(</?([A-Z][A-Za-z0-9_]*(?:\.[A-Z][A-Za-z0-9_]*)*)[\s/>])re", textmatch::textOptions());
  return *re;
}
const RE2& razorTagHelperExprRe() {
  static const RE2* re = new RE2(R"re(\basp-(?:for|validation-for|validation-class-for|items)\s*=\s*"([^"]*)")re",
                                 textmatch::textOptions());
  return *re;
}
const RE2& razorDirectiveAttrRe() {
  static const RE2* re = new RE2(R"re(@[a-zA-Z][-a-zA-Z0-9_:]*\s*=\s*"([^"]*)")re", textmatch::textOptions());
  return *re;
}
const RE2& razorIdentifierRe() {
  static const RE2* re = new RE2(R"re([A-Za-z_][A-Za-z0-9_]*)re", textmatch::textOptions());
  return *re;
}

namespace {

constexpr size_t razorNone = std::string_view::npos;

bool razorIsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool razorIsIdentChar(char c) { return razorIsIdentStart(c) || (c >= '0' && c <= '9'); }

std::string_view razorTrimBlanks(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view razorLastSegment(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// The closer of every opener of one bracket pair in a text, as a scan from
// that opener finds it: counting that pair only, a double- or single-quoted
// run skipped whole (a backslash inside skips the byte behind it), a quote
// that is never closed meaning no match.
//
// Scans from different openers agree once they stand on the same byte (the
// quote they meet decides where they go next, whatever they started at), so
// the scans form a forest over the brackets and quotes, and one right-to-left
// pass over them finds every closer: behind an opener, skip each matched
// group whole and look at what stops the skipping. Each event is handled a
// fixed number of times, so the table costs time and memory linear in the
// number of brackets and quotes.
class razorCloserTable {
 public:
  razorCloserTable(std::string_view text, char open, char close) : text_(text), open_(open) {
    bool event[256] = {};
    event[static_cast<unsigned char>(open)] = event[static_cast<unsigned char>(close)] = true;
    event[static_cast<unsigned char>('"')] = event[static_cast<unsigned char>('\'')] = true;
    for (size_t i = 0; i < text.size(); ++i) {
      if (event[static_cast<unsigned char>(text[i])]) pos_.push_back(i);
    }
    const int64_t m = static_cast<int64_t>(pos_.size());
    link_.assign(pos_.size(), -1);
    // A quote closes its run at the next quote of the same character behind
    // an even run of backslashes (the run lies wholly inside the literal, so
    // its pairing is the same for every scan).
    int64_t nextUnescaped[2] = {-1, -1};
    for (int64_t k = m - 1; k >= 0; --k) {
      size_t p = pos_[k];
      char c = text[p];
      if (c != '"' && c != '\'') continue;
      int q = c == '"' ? 0 : 1;
      link_[k] = nextUnescaped[q];
      size_t slashes = 0;
      while (slashes < p && text[p - 1 - slashes] == '\\') ++slashes;
      if (slashes % 2 == 0) nextUnescaped[q] = k;
    }
    // stop[k]: the first event a scan standing at event k meets that is a
    // closer or an unmatched opener, matched groups skipped; m for the end
    // of the text, -1 for an unclosed quote.
    std::vector<int64_t> stop(pos_.size() + 1);
    stop[m] = m;
    for (int64_t k = m - 1; k >= 0; --k) {
      char c = text[pos_[k]];
      if (c == '"' || c == '\'') {
        stop[k] = link_[k] < 0 ? -1 : stop[link_[k] + 1];
      } else if (c != open) {
        stop[k] = k;
      } else {
        int64_t j = stop[k + 1];
        if (j >= 0 && j < m && text[pos_[j]] != open) {
          link_[k] = j;
          stop[k] = stop[j + 1];
        } else {
          link_[k] = -1;
          stop[k] = k;
        }
      }
    }
  }

  // The position of the closer that matches the opener at pos, razorNone
  // when none does. Callers ask at rising positions mostly; a cursor makes
  // that linear.
  size_t closerOf(size_t pos) {
    if (pos >= text_.size() || text_[pos] != open_) return razorNone;
    if (cursor_ > 0 && (cursor_ > pos_.size() || pos_[cursor_ - 1] >= pos)) {
      cursor_ = static_cast<size_t>(std::lower_bound(pos_.begin(), pos_.end(), pos) - pos_.begin());
    }
    while (cursor_ < pos_.size() && pos_[cursor_] < pos) ++cursor_;
    if (cursor_ >= pos_.size() || pos_[cursor_] != pos) return razorNone;
    int64_t j = link_[cursor_];
    return j < 0 ? razorNone : pos_[j];
  }

 private:
  std::string_view text_;
  char open_;
  std::vector<size_t> pos_;
  std::vector<int64_t> link_;  // openers: their closer; quotes: the quote closing them
  size_t cursor_ = 0;
};

struct razorDoc {
  std::string ns;
  std::string inherits;
  StringList implements;
  StringList injects;
  std::string model;
  StringList routes;
  std::string layout;
  StringList components;
  StringList refs;
  std::string codeBody;
  int codeLine = 0;
  bool codeTaken = false;
  int codeBodyNewlines = 0;  // newlines in codeBody so far
};

// Every byte of each match but "\n" becomes a space, so lines survive.
void razorBlankOut(const RE2& re, std::string& text) {
  std::string_view view(text);
  std::vector<std::pair<size_t, size_t>> spans;
  textmatch::forEachMatch(re, view, [&](const textmatch::ReMatch& m) { spans.emplace_back(m.start(0), m.end(0)); });
  for (auto [b, e] : spans) {
    for (size_t i = b; i < e; ++i) {
      if (text[i] != '\n') text[i] = ' ';
    }
  }
}

// The next occurrence of word at or behind from; memmem skips ahead far
// faster than a search that stops at every "@" of the markup.
size_t razorFind(const std::string& text, std::string_view word, size_t from) {
  if (from > text.size()) return razorNone;
  const void* hit = memmem(text.data() + from, text.size() - from, word.data(), word.size());
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : razorNone;
}

// The 1-based line of a byte offset, from the offsets of the newlines of the
// text as it came in (blanking a code block turns its newlines to spaces).
int razorLineAt(const std::vector<size_t>& newlines, size_t pos) {
  return 1 + static_cast<int>(std::lower_bound(newlines.begin(), newlines.end(), pos) - newlines.begin());
}

// Takes the brace blocks behind every occurrence of keyword, appends their
// bodies to the doc and blanks their regions. A later block is joined so that
// its body starts on its own line of the file (by as many newlines as that
// takes, at least one), so its members keep their lines.
void razorTakeCodeBlocks(razorDoc& doc, std::string& text, std::string_view keyword,
                         const std::vector<size_t>& newlines) {
  if (razorFind(text, keyword, 0) == razorNone) return;
  razorCloserTable braces(text, '{', '}');
  size_t from = 0;
  for (;;) {
    size_t at = razorFind(text, keyword, from);
    if (at == razorNone) return;
    size_t i = at + keyword.size();
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    if (i >= text.size() || text[i] != '{') {
      from = at + keyword.size();
      continue;
    }
    size_t close = braces.closerOf(i);
    if (close == razorNone) return;
    std::string_view body = std::string_view(text).substr(i + 1, close - i - 1);
    const int blockLine = razorLineAt(newlines, i);
    if (!doc.codeTaken) {
      doc.codeTaken = true;
      doc.codeLine = blockLine;
      doc.codeBody.assign(body);
    } else {
      const int endLine = doc.codeLine + doc.codeBodyNewlines;
      const int gap = std::max(1, blockLine - endLine);
      doc.codeBody.append(static_cast<size_t>(gap), '\n');
      doc.codeBodyNewlines += gap;
      doc.codeBody.append(body);
    }
    doc.codeBodyNewlines += static_cast<int>(std::count(body.begin(), body.end(), '\n'));
    std::fill(text.begin() + static_cast<ptrdiff_t>(at), text.begin() + static_cast<ptrdiff_t>(close + 1), ' ');
    from = close + 1;
  }
}

}  // namespace

// The matches of razorIdentifierRe in text, left to right, found by hand:
// the harvest meets hundreds of thousands of identifiers in a large view,
// and a regular-expression call per identifier costs more than the rest of
// the scan together. The tests hold the two to the same answers.
std::vector<std::string_view> razorIdentifiers(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    if (!razorIsIdentStart(text[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < n && razorIsIdentChar(text[i])) ++i;
    out.push_back(text.substr(start, i - start));
  }
  return out;
}

// For each byte of text, the position of the closer that matches the
// opener there (npos elsewhere and where none does): the tests check the
// table against a scan from every opener.
std::vector<size_t> razorClosers(std::string_view text, char open, char close) {
  razorCloserTable table(text, open, close);
  std::vector<size_t> out(text.size(), razorNone);
  for (size_t i = 0; i < text.size(); ++i) out[i] = table.closerOf(i);
  return out;
}

// The first type named by a directive's value: IOptions<Settings> Options
// gives IOptions.
std::string razorFirstType(std::string_view value) {
  std::string_view v = razorTrimBlanks(value);
  if (v.empty()) return {};
  size_t cut = v.find_first_of(" \t");
  if (cut != std::string_view::npos) v = v.substr(0, cut);
  size_t lt = v.find('<');
  if (lt != std::string_view::npos && lt > 0) v = v.substr(0, lt);
  v = razorTrimBlanks(v);
  if (!v.empty() && v.back() == ';') v.remove_suffix(1);
  return std::string(v);
}

// Literal text blanked (newlines kept), quotes and interpolation holes kept,
// so only the code's identifiers remain.
std::string razorStripLiterals(std::string_view text) {
  std::string out(text);
  size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    char q = text[i++];
    if (q != '"' && q != '\'') continue;
    while (i < n) {
      char c = text[i];
      if (c == q) {
        ++i;
        break;
      }
      if (c == '\\') {
        out[i++] = ' ';
        if (i < n && text[i] != '\n') out[i++] = ' ';
        continue;
      }
      if (c == '{') {
        // A hole keeps its bytes through the next "}"; a closing quote
        // before it ends the hole and the literal.
        ++i;
        while (i < n && text[i] != '}' && text[i] != q) ++i;
        if (i < n && text[i] == '}') ++i;
        continue;
      }
      if (c != '\n') out[i] = ' ';
      ++i;
    }
  }
  return out;
}

namespace {

// The texts to harvest, literals stripped, gathered behind one another with
// a blank between them, and read for identifiers in one pass at the end: an
// identifier never spans the blank, and the order of the finds does not
// matter because the list is sorted afterwards.
class razorHarvester {
 public:
  void add(std::string_view text) {
    buf_ += razorStripLiterals(text);
    buf_ += ' ';
  }
  // Each identifier once: the list is deduplicated afterwards anyway, and
  // markup repeats its names a great deal.
  void into(StringList& list) {
    const StringSet& keywords = razorKeywords();
    std::unordered_set<std::string_view> seen;
    for (std::string_view id : razorIdentifiers(buf_)) {
      if (id.size() < 2 || !seen.insert(id).second) continue;
      if (!keywords.count(id)) list.emplace_back(id);
    }
    buf_.clear();
  }

 private:
  std::string buf_;
};

bool razorIsBlockKeyword(std::string_view id) {
  static const StringSet* words = new StringSet{"if", "foreach", "for", "while", "switch", "using", "lock", "do"};
  return words->count(id) > 0;
}

// The C# expressions behind "@" in markup. Every step moves forward, each
// closer comes from a table built once, and the "]" search remembers its
// last answer, so the walk is linear in the text.
void razorHarvestTransitions(razorHarvester& harvest, std::string_view text) {
  // Built when first asked: most views have no "@{" at all.
  std::optional<razorCloserTable> parenTable, braceTable;
  const auto parenCloser = [&](size_t pos) {
    if (!parenTable) parenTable.emplace(text, '(', ')');
    return parenTable->closerOf(pos);
  };
  const auto braceCloser = [&](size_t pos) {
    if (!braceTable) braceTable.emplace(text, '{', '}');
    return braceTable->closerOf(pos);
  };
  size_t sqFrom = 0, sqAt = razorNone;  // no "]" in [sqFrom, sqAt)
  const auto nextSquareClose = [&](size_t from) {
    if (from >= sqFrom && (sqAt == razorNone || from <= sqAt)) return sqAt;
    sqFrom = from;
    sqAt = text.find(']', from);
    return sqAt;
  };
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (text[i] != '@') {
      ++i;
      continue;
    }
    if (i + 1 >= n) break;
    char next = text[i + 1];
    if (next == '@') {
      i += 2;
      continue;
    }
    if (next == '(' || next == '{') {
      size_t close = next == '(' ? parenCloser(i + 1) : braceCloser(i + 1);
      if (close == razorNone) {
        i += 1;
        continue;
      }
      harvest.add(text.substr(i + 1, close - i));
      i = close + 1;
      continue;
    }
    if (!razorIsIdentStart(next)) {
      i += 1;
      continue;
    }
    size_t start = i + 1;
    size_t j = start;
    while (j < n && razorIsIdentChar(text[j])) ++j;
    if (razorIsBlockKeyword(text.substr(start, j - start))) {
      while (j < n && (text[j] == ' ' || text[j] == '\t')) ++j;
      if (j < n && text[j] == '(') {
        size_t close = parenCloser(j);
        if (close != razorNone) {
          harvest.add(text.substr(j, close - j + 1));
          i = close + 1;
          continue;
        }
      }
      i = j;
      continue;
    }
    for (;;) {
      if (j >= n) break;
      if (text[j] == '(') {
        size_t close = parenCloser(j);
        if (close == razorNone) break;
        j = close + 1;
      } else if (text[j] == '.') {
        if (j + 1 >= n || !razorIsIdentChar(text[j + 1])) break;
        j += 1;
        while (j < n && razorIsIdentChar(text[j])) ++j;
      } else if (text[j] == '[') {
        size_t close = nextSquareClose(j + 1);
        if (close == razorNone) break;
        j = close + 1;
      } else {
        break;
      }
    }
    harvest.add(text.substr(start, j - start));
    i = j;
  }
}

razorDoc razorScan(std::string_view src) {
  razorDoc doc;
  std::string text(src);
  razorBlankOut(razorCommentRe(), text);
  razorBlankOut(razorHtmlCommentRe(), text);
  std::vector<size_t> newlines;
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) newlines.push_back(at);
  razorTakeCodeBlocks(doc, text, "@code", newlines);
  razorTakeCodeBlocks(doc, text, "@functions", newlines);

  std::string rest;
  rest.reserve(text.size());
  size_t kept = 0;
  textmatch::forEachMatch(razorDirectiveRe(), text, [&](const textmatch::ReMatch& m) {
    rest.append(text, kept, m.start(0) - kept);
    kept = m.end(0);
    std::string_view name = m.group(1);
    std::string_view value = razorTrimBlanks(m.group(2));
    if (name == "page") {
      re2::StringPiece quoted;
      if (RE2::PartialMatch(re2::StringPiece(value.data(), value.size()), razorQuotedValueRe(), &quoted) &&
          !quoted.empty()) {
        doc.routes.emplace_back(quoted.data(), quoted.size());
      } else if (value.empty()) {
        doc.routes.emplace_back();  // a bare @page: the page's own path
      }
    } else if (name == "model") {
      doc.model = razorFirstType(value);
    } else if (name == "layout") {
      doc.layout = razorFirstType(value);
    } else if (name == "inherits") {
      doc.inherits = razorFirstType(value);
    } else if (name == "inject" || name == "implements") {
      std::string type = razorFirstType(value);
      if (!type.empty()) (name == "inject" ? doc.injects : doc.implements).push_back(std::move(type));
    } else if (name == "namespace") {
      doc.ns = std::string(value);
    }
  });
  rest.append(text, kept, std::string::npos);

  textmatch::forEachMatch(razorComponentTagRe(), rest, [&](const textmatch::ReMatch& m) {
    doc.components.emplace_back(razorLastSegment(m.group(1)));
  });
  razorHarvester harvest;
  textmatch::forEachMatch(razorTagHelperExprRe(), rest,
                          [&](const textmatch::ReMatch& m) { harvest.add(m.group(1)); });
  std::vector<std::pair<size_t, size_t>> attrs;
  textmatch::forEachMatch(razorDirectiveAttrRe(), rest, [&](const textmatch::ReMatch& m) {
    harvest.add(m.group(1));
    attrs.emplace_back(m.start(0), m.end(0));
  });
  for (auto [b, e] : attrs) std::fill(rest.begin() + static_cast<ptrdiff_t>(b), rest.begin() + static_cast<ptrdiff_t>(e), ' ');
  razorHarvestTransitions(harvest, rest);
  harvest.into(doc.refs);

  doc.components = dedupeSorted(std::move(doc.components));
  doc.refs = dedupeSorted(std::move(doc.refs));
  doc.injects = dedupeSorted(std::move(doc.injects));
  return doc;
}

std::string_view razorStem(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? base : base.substr(0, dot);
}

void razorRelate(facts::Fact& f, std::string_view kind, std::string_view target) {
  f.AddRelation(facts::Str(kind), facts::Str(target));
}

facts::Fact razorComponentFact(const razorDoc& doc, std::string_view path, std::string_view dir,
                               std::string_view stem) {
  facts::Fact f;
  f.kind = "symbol";
  f.name = std::string(dir) + "." + std::string(stem);
  f.file = std::string(path);
  f.line = 1;
  f.SetProp("language", "razor");
  f.SetProp("symbol_kind", "class");
  f.SetProp("razor_component", true);
  f.SetProp("framework", "blazor");
  f.SetProp("exported", true);
  f.SetProp("partial", true);
  if (!doc.ns.empty()) {
    f.SetProp("namespace", doc.ns);
    f.SetProp("fqn", doc.ns + "." + std::string(stem));
  }
  razorRelate(f, "declares", dir);
  if (!doc.inherits.empty()) razorRelate(f, "implements", razorLastSegment(doc.inherits));
  for (const std::string& t : doc.implements) razorRelate(f, "implements", razorLastSegment(t));
  for (const std::string& t : doc.injects) razorRelate(f, "injects", razorLastSegment(t));
  for (const std::string& c : doc.components) {
    if (c != stem) razorRelate(f, "instantiates", c);
  }
  if (!doc.layout.empty()) razorRelate(f, "calls", doc.layout);
  for (const std::string& r : doc.refs) razorRelate(f, "calls", r);
  return f;
}

FactVec razorCodeFacts(const razorDoc& doc, std::string_view path, std::string_view stem) {
  if (razorTrimBlanks(doc.codeBody).empty()) return {};
  std::string source;
  if (!doc.ns.empty()) source += "namespace " + doc.ns + "; ";
  source += "public partial class ";
  source += stem;
  source += " {";
  if (doc.codeLine > 1) source.append(static_cast<size_t>(doc.codeLine - 1), '\n');
  source += doc.codeBody;
  source += "\n}";
  return extractFileASTFull(source, path).first;
}

facts::Fact razorViewRef(const razorDoc& doc, std::string_view path) {
  facts::Fact f;
  f.kind = "file_ref";
  f.name = std::string(path);
  f.file = std::string(path);
  f.SetProp("language", "razor");
  f.SetProp("framework", "aspnetcore");
  StringList names = doc.refs;
  names.insert(names.end(), doc.components.begin(), doc.components.end());
  if (!doc.model.empty()) names.emplace_back(razorLastSegment(doc.model));
  if (!doc.inherits.empty()) names.emplace_back(razorLastSegment(doc.inherits));
  for (const std::string& t : doc.injects) names.emplace_back(razorLastSegment(t));
  for (const std::string& name : dedupeSorted(std::move(names))) razorRelate(f, "calls", name);
  return f;
}

void razorRoutes(FactVec& out, const razorDoc& doc, std::string_view path, std::string_view dir,
                 std::string_view stem, bool component) {
  const std::optional<std::string> page = component ? std::nullopt : razorPagePath(path);
  for (const std::string& tmpl : doc.routes) {
    facts::Fact f;
    f.kind = "route";
    if (page && !tmpl.starts_with('/') && !tmpl.starts_with("~/")) {
      // A page's template is relative to the page's own path.
      f.name = facts::JoinRoutePath(*page, tmpl);
    } else if (tmpl.empty()) {
      continue;
    } else {
      f.name = tmpl.starts_with("~/") ? tmpl.substr(1) : tmpl.front() == '/' ? tmpl : "/" + tmpl;
    }
    f.file = std::string(path);
    f.line = 1;
    f.SetProp("method", "GET");
    f.SetProp("type", "page");
    f.SetProp("language", "razor");
    f.SetProp("framework", component ? "blazor" : "razorpages");
    razorRelate(f, "declares", dir);
    if (component) razorRelate(f, "handled_by", std::string(dir) + "." + std::string(stem));
    out.push_back(std::move(f));
  }
}

}  // namespace

std::optional<std::string> razorPagePath(std::string_view path) {
  if (path.size() < 7 || base::ascii_lower(path.substr(path.size() - 7)) != ".cshtml") return std::nullopt;
  std::string_view rel = path.substr(0, path.size() - 7);
  // The pages directory of the project, or of an area, whose name leads.
  std::string area;
  size_t pages = rel.starts_with("Pages/") ? 0 : std::string_view::npos;
  if (pages == std::string_view::npos) {
    pages = rel.rfind("/Pages/");
    if (pages == std::string_view::npos) return std::nullopt;
    ++pages;
    const std::string_view above = rel.substr(0, pages - 1);
    if (const size_t areas = above.rfind("Areas/"); areas != std::string_view::npos &&
                                                   (areas == 0 || above[areas - 1] == '/') &&
                                                   above.find('/', areas + 6) == std::string_view::npos) {
      area = std::string(above.substr(areas + 6));
    }
  }
  rel.remove_prefix(pages + 6);
  // An Index page is served at its folder's path.
  if (rel == "Index") {
    rel = {};
  } else if (rel.ends_with("/Index")) {
    rel.remove_suffix(6);
  }
  return facts::JoinRoutePath(area, rel);
}

FactVec razorFacts(std::string_view src, std::string_view path) {
  std::string_view stem = razorStem(path);
  if (stem == "_Imports" || stem == "_ViewStart" || stem == "_ViewImports") return {};
  razorDoc doc = razorScan(src);
  std::string dir = csDirOf(path);
  bool component = isRazorComponent(path);
  FactVec out;
  if (component) {
    out.push_back(razorComponentFact(doc, path, dir, stem));
    for (facts::Fact& f : razorCodeFacts(doc, path, stem)) out.push_back(std::move(f));
  } else if (isRazorView(path)) {
    out.push_back(razorViewRef(doc, path));
  }
  razorRoutes(out, doc, path, dir, stem, component);
  return out;
}

}  // namespace tarvo::dotnetextractor
