// Ember templates: the <template> blocks of .gts/.gjs files, the byte
// scanners that read Handlebars text, and the facts of a .hbs file.
// Handlebars is never parsed into a tree; every scanner is one forward pass
// (a search that cannot succeed again is not repeated), so unterminated
// input stays linear.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "internal/base/path.h"
#include "internal/extractors/tsextractor/ember.h"
#include "internal/extractors/tsextractor/fsroutes.h"
#include "internal/extractors/tsextractor/webroles.h"
#include "internal/factpath/factpath.h"

namespace tarvo::tsextractor {
namespace {

constexpr std::string_view kTemplateOpen = "<template>";
constexpr std::string_view kTemplateClose = "</template>";
// Being the largest size_t, this also serves as "no failed search yet" in
// scanTypedLiteralInvocations, since real offsets compare below it.
constexpr size_t kNoPos = std::string_view::npos;

// These tests are plain byte ranges: no locale is involved, and a byte of a multi-byte UTF-8
// character fails them all, so it ends a name.
bool asciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool asciiLower(char c) { return c >= 'a' && c <= 'z'; }
bool asciiLetter(char c) { return asciiUpper(c) || asciiLower(c); }
bool asciiDigit(char c) { return c >= '0' && c <= '9'; }
bool blankSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// The name characters of Handlebars paths and helper names.
bool hbsNameChar(char c) { return asciiLetter(c) || asciiDigit(c) || c == '-' || c == '_'; }
// The colon admits namespaced tags such as Ui::Card. A dot is left out here;
// scanEmberContextualUses adds it for opening tags.
bool tagNameChar(char c) { return hbsNameChar(c) || c == ':'; }
// Unlike hbsNameChar this takes '$' and refuses '-', so "my-row" splits into two tokens.
bool identChar(char c) { return asciiLetter(c) || asciiDigit(c) || c == '_' || c == '$'; }

// The end of the run of bytes that satisfy pred, starting at from.
template <class P>
size_t runEnd(std::string_view s, size_t from, P pred) {
  while (from < s.size() && pred(s[from])) ++from;
  // When no byte matches, the result equals from, which callers read as an empty run.
  return from;
}

// The set has already removed duplicates and ordered the strings by byte, so the lists do not
// depend on the order of discovery.
std::vector<std::string> toSortedList(std::set<std::string> set) {
  return std::vector<std::string>(std::make_move_iterator(set.begin()), std::make_move_iterator(set.end()));
}

// Whether the byte at last (the last non-blank byte before a block; kNoPos
// when there is none) puts the block in an expression position.
bool expressionAfter(std::string_view bytes, size_t last) {
  // A block with nothing but blanks before it stands at statement level.
  if (last == kNoPos) return false;
  const char c = bytes[last];
  if (c == '(' || c == ',' || c == ':' || c == '=' || c == '?' || c == '[') return true;
  // A '>' counts only as the end of "=>"; after "a >" the block is not taken as an expression.
  if (c == '>') return last > 0 && bytes[last - 1] == '=';
  // Only "return" and "default" count, so the run need not be read past
  // eight letters.
  size_t start = last + 1;
  while (start > 0 && asciiLetter(bytes[start - 1]) && last + 1 - start < 8) --start;
  // The cap of eight is one more than the length of "default", enough to tell a longer word apart:
  // "defaults" is read whole and matches neither keyword.
  const std::string_view run = bytes.substr(start, last + 1 - start);
  if (start > 0 && asciiLetter(bytes[start - 1])) return false;
  return run == "return" || run == "default";
}

// The last non-blank byte in [floor, offset), or kNoPos.
size_t lastNonBlank(std::string_view bytes, size_t floor, size_t offset) {
  // The floor bounds the walk back, so a caller that already knows what lies before it does not
  // pay for reading it again.
  while (offset > floor) {
    --offset;
    if (!blankSpace(bytes[offset])) return offset;
  }
  return kNoPos;
}

// The three keywords whose string or identifier argument names a
// component, helper or modifier, and the openers that introduce them.
constexpr std::string_view kTypedKeywords[] = {"component", "helper", "modifier"};

// Calls visit(keyword, argument offset) for every "{{kw " and "(kw "
// opener, keyword by keyword, "{{" openers first; the offset is past the
// spaces after the opener.
template <class F>
void forEachTypedOpener(std::string_view text, F&& visit) {
  // An opener needs the keyword right after "{{" or "(" and a space right after the keyword.
  // Because the text is searched afresh for each opener, offsets rise within one opener but start
  // over with the next, so visitors must not expect text order.
  for (std::string_view kw : kTypedKeywords) {
    for (std::string_view lead : {std::string_view("{{"), std::string_view("(")}) {
      const std::string opener = std::string(lead) + std::string(kw) + " ";
      for (size_t at = text.find(opener); at != kNoPos; at = text.find(opener, at + opener.size())) {
        // The offset equals text.size() when the text ends after the opener, so visitors must
        // check it before reading a byte.
        visit(kw, runEnd(text, at + opener.size(), [](char c) { return c == ' '; }));
      }
    }
  }
}

// Spaces and braces mark a value that is not one plain name, such as a literal with an embedded
// {{...}}.
bool usableName(std::string_view v) { return !v.empty() && v.find_first_of(" {}") == kNoPos; }

// The constant value of a name, "" when absent or not a string.
std::string constantValue(const litfold::Assignments* constants, std::string_view name) {
  // Callers treat "" as unresolved, so a missing table, an empty name and an unknown name all take
  // the same path.
  if (constants == nullptr || name.empty()) return "";
  return constants->Resolve(name).value_or("");
}

}  // namespace

bool isHbsFile(std::string_view file) { return lowerExtension(file) == ".hbs"; }

bool isEmberTemplateTagFile(std::string_view file) {
  std::string ext = lowerExtension(file);
  return ext == ".gts" || ext == ".gjs";
}

bool isHandlebarsKeyword(std::string_view word) {
  // The hyphenated entries matter to scanHbsInvocations, which otherwise takes any lower-case name
  // with a hyphen for a component or helper: link-to must not be reported. The views refer to
  // string literals, so the static set cannot dangle.
  static const std::set<std::string_view, std::less<>> keywords = {"if",
                                                                   "unless",
                                                                   "each",
                                                                   "each-in",
                                                                   "let",
                                                                   "yield",
                                                                   "outlet",
                                                                   "component",
                                                                   "helper",
                                                                   "modifier",
                                                                   "action",
                                                                   "fn",
                                                                   "on",
                                                                   "get",
                                                                   "concat",
                                                                   "array",
                                                                   "hash",
                                                                   "debugger",
                                                                   "log",
                                                                   "mount",
                                                                   "input",
                                                                   "textarea",
                                                                   "link-to",
                                                                   "query-params",
                                                                   "unbound",
                                                                   "mut",
                                                                   "in-element",
                                                                   "has-block",
                                                                   "has-block-params",
                                                                   "else"};
  return keywords.contains(word);
}

void setEmberList(facts::Fact& fact, std::string_view key, const std::vector<std::string>& values) {
  // An empty list sets no property at all, so readers must expect a null Prop rather than an empty
  // list.
  if (values.empty()) return;
  base::StringList list;
  list.reserve(values.size());
  for (const std::string& v : values) list.emplace_back(v);
  fact.SetProp(key, std::move(list));
}

bool emberExpressionPosition(std::string_view bytes, size_t offset) {
  // The offset is clamped to the text, and the walk back may go as far as the start of the file.
  return expressionAfter(bytes, lastNonBlank(bytes, 0, std::min(offset, bytes.size())));
}

// Replaces each closed template block by filler of equal length, so that the result can be parsed
// as script while byte offsets and line numbers still match src. A block where a value is expected
// becomes a template string, and one elsewhere, as in a class body, becomes whitespace. Blocks do
// not nest: the first closing tag ends the block. Any segments passed in are discarded.
std::string blankEmberTemplates(std::string_view src, std::vector<emberTemplateSegment>& segments) {
  segments.clear();
  std::string out(src);
  // The blanked spans are blank (or end in a backquote), so the last
  // non-blank byte before a block is found without reading back over the
  // earlier blocks: floor is the end of the previous span, and
  // last_before_floor the last non-blank byte before it.
  size_t floor = 0;
  size_t last_before_floor = kNoPos;
  size_t pos = 0;
  for (;;) {
    const size_t open = out.find(kTemplateOpen, pos);
    if (open == kNoPos) break;
    const size_t close = out.find(kTemplateClose, open + kTemplateOpen.size());
    // If this opening tag has no closing tag after it, no later one has either, so the rest stays
    // as it is and the scan ends.
    if (close == kNoPos) break;
    const size_t end = close + kTemplateClose.size();
    // The content excludes both tags, but the recorded offset is that of the opening tag, which is
    // also where the backquote goes.
    segments.push_back(emberTemplateSegment{
        std::string(src.substr(open + kTemplateOpen.size(), close - open - kTemplateOpen.size())), open});
    // In "x = <template>a</template>\n<template>b</template>" the first block spans bytes 4 to 25
    // and follows '=', so both ends become backquotes. For the second, only the newline at 26 lies
    // past the floor, so the saved offset 25 is used; a backquote there means no expression, and
    // the block turns blank.
    size_t last = lastNonBlank(out, floor, open);
    if (last == kNoPos) last = last_before_floor;
    const bool expression = expressionAfter(out, last);
    for (size_t i = open; i < end; ++i) {
      // Newlines survive so that later code keeps its row; other bytes are replaced one for one,
      // which keeps the length.
      if (out[i] != '\n') out[i] = ' ';
    }
    if (expression) {
      out[open] = '`';
      out[end - 1] = '`';
      // The closing backquote is now the nearest non-blank byte. In the other branch the block
      // left only blanks, so the byte found before it still stands.
      last_before_floor = end - 1;
    } else {
      last_before_floor = last;
    }
    floor = end;
    pos = end;
  }
  return out;
}

// The tokens are views into s and must not outlive it. Repeats are kept, and a token may begin
// with a digit.
std::vector<std::string_view> identTokens(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    if (!identChar(s[i])) {
      ++i;
      continue;
    }
    const size_t end = runEnd(s, i, identChar);
    out.push_back(s.substr(i, end - i));
    i = end;
  }
  return out;
}

std::vector<std::string> emberTemplateRefs(const std::vector<emberTemplateSegment>& segments,
                                           const EmberBindings& imports) {
  std::set<std::string> out;
  for (const emberTemplateSegment& seg : segments) {
    // Matching is by bare token, wherever it stands in the block: a tag, an argument or plain text
    // counts alike if it equals an imported local name. Unknown tokens are skipped.
    for (std::string_view token : identTokens(seg.Content)) {
      if (auto it = imports.importTargets.find(token); it != imports.importTargets.end()) out.insert(it->second);
    }
  }
  return toSortedList(std::move(out));
}

// Collects two kinds of names: tags that start with an upper-case letter, and hyphenated
// lower-case names that directly follow "{{" or "(". Closing forms such as {{/my-list}} drop out
// because '/' is no name character and leaves the name empty.
std::vector<std::string> scanHbsInvocations(std::string_view text) {
  std::set<std::string> out;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    if (text[i] == '<' && i + 1 < n && asciiUpper(text[i + 1])) {
      const size_t end = runEnd(text, i + 1, tagNameChar);
      std::string_view name = text.substr(i + 1, end - i - 1);
      while (!name.empty() && name.back() == ':') name.remove_suffix(1);
      // The name cannot be empty here: it starts with an upper-case letter, so trimming the colons
      // of "Foo::" stops at Foo.
      out.emplace(name);
      i = end + 1;
      continue;
    }
    size_t start = kNoPos;
    if (text.compare(i, 2, "{{") == 0) {
      start = i + 2;
    } else if (text[i] == '(') {
      start = i + 1;
    }
    if (start == kNoPos) {
      ++i;
      continue;
    }
    // Skipping '#' and spaces makes {{#my-list}} and {{ # spaced-name}} read like the plain form.
    start = runEnd(text, start, [](char c) { return c == '#' || c == ' '; });
    const size_t end = runEnd(text, start, hbsNameChar);
    const std::string_view name = text.substr(start, end - start);
    // The hyphen is required because a single word such as {{name}} may just as well be a value;
    // the text alone does not tell.
    if (!name.empty() && asciiLower(name.front()) && name.find('-') != kNoPos && !isHandlebarsKeyword(name)) {
      out.emplace(name);
    }
    // For a text that ends in "{{" this moves i past n, which ends the loop.
    i = end + 1;
  }
  return toSortedList(std::move(out));
}

// Yields entries such as "component:x-foo" for arguments that are string literals or, when
// constants are given, names that resolve to a string. With a null table only literals count.
std::vector<std::string> scanTypedLiteralInvocations(std::string_view text, const litfold::Assignments* constants) {
  std::set<std::string> out;
  // A search for a quote that failed from some offset fails from every
  // later one too: no_quote_from keeps the lowest such offset per quote.
  size_t no_quote_from[2] = {kNoPos, kNoPos};
  forEachTypedOpener(text, [&](std::string_view kw, size_t at) {
    if (at >= text.size()) return;
    const char c = text[at];
    if (c == '"' || c == '\'') {
      // The limit is an offset and not a flag because the next opener starts again at the front,
      // where a closing quote may still be found. Searches at or past the limit are skipped, so
      // the limit can only move down.
      size_t& dead = no_quote_from[c == '"' ? 0 : 1];
      if (at + 1 >= dead) return;
      const size_t close = text.find(c, at + 1);
      if (close == kNoPos) {
        dead = at + 1;
        return;
      }
      const std::string_view value = text.substr(at + 1, close - at - 1);
      // The keyword prefix keeps a helper and a component of the same name apart.
      if (usableName(value)) out.insert(std::string(kw) + ":" + std::string(value));
      return;
    }
    if (constants == nullptr) return;
    // The run stops at a dot or '@': "this.name" is looked up as "this", while "@name" gives an
    // empty run and no entry.
    const size_t end = runEnd(text, at, hbsNameChar);
    const std::string value = constantValue(constants, text.substr(at, end - at));
    if (!value.empty()) out.insert(std::string(kw) + ":" + value);
  });
  return toSortedList(std::move(out));
}

// Counts the openers that scanTypedLiteralInvocations cannot name: the argument is a plain name
// that does not resolve. Pass both functions the same constants, or a name may be counted as
// dynamic and reported as resolved too.
emberDynamicInvocations countDynamicInvocations(std::string_view text, const litfold::Assignments* constants) {
  emberDynamicInvocations out;
  forEachTypedOpener(text, [&](std::string_view kw, size_t at) {
    if (at < text.size() && (text[at] == '"' || text[at] == '\'')) return;
    const size_t end = runEnd(text, at, hbsNameChar);
    const std::string_view run = text.substr(std::min(at, text.size()), end - std::min(at, text.size()));
    // An empty run means an argument such as @name or a nested "(", which is not counted.
    if (run.empty() || !constantValue(constants, run).empty()) return;
    ++out.count;
    // The first three in visiting order are kept, component openers before helper and modifier
    // ones. Duplicates use up places and are merged afterwards, so there may be fewer than three
    // samples while the count stays complete.
    if (out.samples.size() < 3) out.samples.push_back(std::string(kw) + " " + std::string(run));
  });
  std::sort(out.samples.begin(), out.samples.end());
  out.samples.erase(std::unique(out.samples.begin(), out.samples.end()), out.samples.end());
  return out;
}

std::vector<std::string> scanEmberRouteLinks(std::string_view text) {
  std::set<std::string> out;
  // The bare needles match inside "@route=" as well; the set absorbs the second copy.
  for (std::string_view needle : {"@route=\"", "@route='", "route=\"", "route='"}) {
    const char quote = needle.back();
    for (size_t at = text.find(needle); at != kNoPos; at = text.find(needle, at + needle.size())) {
      const size_t start = at + needle.size();
      const size_t close = text.find(quote, start);
      // With no such quote left, this needle, which ends in one, cannot occur again either.
      if (close == kNoPos) break;
      const std::string_view value = text.substr(start, close - start);
      // A brace or blank marks a computed or composite value, not a route name.
      if (!value.empty() && value.find_first_of("{} \t\n") == kNoPos) out.emplace(value);
    }
  }
  return toSortedList(std::move(out));
}

// Reports the pairs of a yielded hash in two forms: "Item=list-item" when the value is a component
// with a literal name, and "Header=?Header" when it is an identifier, whose target is still open.
// Keys must start with an upper-case letter.
std::vector<std::string> scanEmberYieldHash(std::string_view text) {
  std::set<std::string> out;
  constexpr std::string_view kYield = "{{yield";
  constexpr std::string_view kHash = "(hash";
  constexpr std::string_view kComponent = "=(component";
  if (text.find(kYield) == kNoPos) return {};

  // The ")" that closes each "(hash", counting nested parentheses: one pass
  // with a stack of open positions, so a hash that never closes costs
  // nothing when it is met again. Sorted by the opening offset, and read
  // with a cursor, since hashes are met in text order.
  std::vector<std::pair<size_t, size_t>> hash_close;
  {
    std::vector<size_t> open;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '(') {
        open.push_back(i);
      } else if (text[i] == ')' && !open.empty()) {
        // Pairs are stored as they close, inner ones first: "(hash A=(hash B=C))" gives (8,17) and
        // then (0,18). The cursor needs them by opening offset, hence the sort. A ")" with nothing
        // open is ignored.
        if (text.compare(open.back(), kHash.size(), kHash) == 0) hash_close.emplace_back(open.back(), i);
        open.pop_back();
      }
    }
    std::sort(hash_close.begin(), hash_close.end());
  }
  size_t cursor = 0;

  // The key before an "=" at eq: the run of name characters ending there.
  auto keyBefore = [&](std::string_view body, size_t eq) {
    size_t start = eq;
    while (start > 0 && hbsNameChar(body[start - 1])) --start;
    return body.substr(start, eq - start);
  };

  // Hash bodies nest or lie apart, and a later body never holds an earlier
  // one; a pair inside an inner body reads the same in the outer one, so
  // each byte is scanned for pairs once (from scanned_to on).
  size_t scanned_to = 0;
  size_t pos = 0;
  for (;;) {
    const size_t y = text.find(kYield, pos);
    if (y == kNoPos) break;
    const size_t h = text.find(kHash, y);
    // Later yields would find no hash either.
    if (h == kNoPos) break;
    // Yields that lie before this hash share it and are passed over. Since h grows on each round,
    // the cursor only has to move forward.
    pos = h + kHash.size();
    while (cursor < hash_close.size() && hash_close[cursor].first < h) ++cursor;
    // No entry at h means that this hash never closes, so its extent is unknown and it is skipped.
    if (cursor == hash_close.size() || hash_close[cursor].first != h) continue;
    const auto closed = hash_close.begin() + static_cast<std::ptrdiff_t>(cursor);
    const std::string_view body = text.substr(h, closed->second - h);
    // The start is relative to the body. After an outer hash over 0 to 18, an inner one at 8 would
    // start at 10, beyond its 9-byte body, so both searches below find nothing.
    const size_t from = scanned_to > h ? scanned_to - h : 0;
    scanned_to = std::max(scanned_to, closed->second);

    for (size_t eq = body.find('=', from); eq != kNoPos; eq = body.find('=', eq + 1)) {
      // A parenthesised value is either a component, handled by the next loop, or another
      // expression whose own pairs are met as the scan goes on.
      if (eq + 1 < body.size() && body[eq + 1] == '(') continue;
      const std::string_view key = keyBefore(body, eq);
      const size_t vend = runEnd(body, eq + 1, hbsNameChar);
      const std::string_view value = body.substr(eq + 1, vend - eq - 1);
      // The value must start in upper case too, so title=@title and plain settings are left out.
      if (!key.empty() && asciiUpper(key.front()) && !value.empty() && asciiUpper(value.front())) {
        out.insert(std::string(key) + "=?" + std::string(value));
      }
    }
    for (size_t at = body.find(kComponent, from); at != kNoPos; at = body.find(kComponent, at + kComponent.size())) {
      const std::string_view key = keyBefore(body, at);
      if (key.empty() || !asciiUpper(key.front())) continue;
      const size_t start = runEnd(body, at + kComponent.size(), blankSpace);
      if (start >= body.size()) continue;
      const char c = body[start];
      if (c == '"' || c == '\'') {
        // The second condition rejects an empty literal, which names nothing.
        const size_t close = body.find(c, start + 1);
        if (close != kNoPos && close > start + 1) {
          out.insert(std::string(key) + "=" + std::string(body.substr(start + 1, close - start - 1)));
        }
      } else if (asciiUpper(c)) {
        const size_t end = runEnd(body, start, hbsNameChar);
        out.insert(std::string(key) + "=?" + std::string(body.substr(start, end - start)));
      }
    }
  }
  return toSortedList(std::move(out));
}

// Finds tags such as <f.Input> whose head is a block parameter of an enclosing component and
// reports them as "Form#Input". One pass keeps a stack of open upper-case tags with the parameters
// each one introduced.
std::vector<std::string> scanEmberContextualUses(std::string_view text) {
  struct Frame {
    std::string tag;
    std::set<std::string, std::less<>> params;
  };
  std::set<std::string> out;
  std::vector<Frame> stack;
  // Lets a closing tag learn whether a matching frame exists without walking the stack. The counts
  // must change together with the stack, which is why frames are removed through pop alone.
  std::map<std::string, int, std::less<>> open_tags;  // tag to frames bearing it
  auto pop = [&]() {
    // An entry is erased at zero so that contains means "still open". The stack must not be empty
    // here.
    if (auto it = open_tags.find(stack.back().tag); it != open_tags.end() && --it->second == 0) open_tags.erase(it);
    stack.pop_back();
  };

  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    if (i + 1 < n && text[i + 1] == '/') {
      const size_t end = runEnd(text, i + 2, tagNameChar);
      const std::string_view name = text.substr(i + 2, end - i - 2);
      // A closing tag that names no open frame (</div>) leaves the stack
      // alone, so block parameters stay visible to the owner's end.
      if (open_tags.contains(name)) {
        // Frames above the match go as well, so in "<A><B></A>" the unclosed B is dropped together
        // with A.
        while (!stack.empty()) {
          const bool match = stack.back().tag == name;
          pop();
          if (match) break;
        }
      }
      i = end;
      continue;
    }
    const size_t name_end = runEnd(text, i + 1, [](char c) { return tagNameChar(c) || c == '.'; });
    if (name_end == i + 1) {
      ++i;
      continue;
    }
    const std::string_view name = text.substr(i + 1, name_end - i - 1);
    size_t gt = kNoPos;
    // A '>' inside {{...}}, as in @t={{if a ">"}}, does not end the tag. Testing for zero or less
    // keeps a stray '}' from hiding the real end.
    int braces = 0;
    for (size_t j = name_end; j < n; ++j) {
      if (text[j] == '{') {
        ++braces;
      } else if (text[j] == '}') {
        --braces;
      } else if (text[j] == '>' && braces <= 0) {
        gt = j;
        break;
      }
    }
    // Stopping here keeps the uses found so far and avoids reading to the end of the text again
    // for each later '<'.
    if (gt == kNoPos) break;
    std::string_view tag = text.substr(i, gt - i);
    while (!tag.empty() && blankSpace(tag.back())) tag.remove_suffix(1);
    const bool self_closing = !tag.empty() && tag.back() == '/';

    if (const size_t dot = name.find('.'); dot != kNoPos && dot > 0 && asciiLower(name.front())) {
      const std::string_view head = name.substr(0, dot);
      const std::string_view member = name.substr(dot + 1);
      // Frames are searched from the innermost out and the search stops at the first one that
      // declares the name, so an inner |f| hides an outer one. The tag's own parameters are not on
      // the stack yet, as they apply to its body only.
      for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (!it->params.contains(head)) continue;
        if (!member.empty() && asciiUpper(member.front())) out.insert(it->tag + "#" + std::string(member));
        break;
      }
    }
    std::set<std::string, std::less<>> params;
    if (const size_t as = tag.find(" as |"); as != kNoPos) {
      const size_t from = as + 5;
      size_t to = tag.find('|', from);
      // Without a second bar the words run to the end of the tag.
      if (to == kNoPos) to = tag.size();
      const std::string_view words = tag.substr(from, to - from);
      for (size_t k = 0; k < words.size();) {
        if (blankSpace(words[k])) {
          ++k;
          continue;
        }
        size_t e = k;
        while (e < words.size() && !blankSpace(words[e])) ++e;
        params.emplace(words.substr(k, e - k));
        k = e;
      }
    }
    // A self-closed tag has no body in which its parameters could be used. A tag in lower case
    // gets no frame, which is why its closing tag leaves the stack alone.
    if (!self_closing && asciiUpper(name.front())) {
      ++open_tags[std::string(name)];
      stack.push_back(Frame{std::string(name), std::move(params)});
    }
    i = gt + 1;
  }
  return toSortedList(std::move(out));
}

// Turns one .hbs file into facts: a file_ref holding what the scanners found and, for a component
// template without a script, a symbol placed before it. ts_files decides ownership by path alone;
// no script is opened.
FactVec extractEmberHbs(std::string_view src, std::string_view file, const NameSet& ts_files) {
  FactVec out;
  const std::vector<std::string> invocations =
      mergeSorted(scanHbsInvocations(src), scanTypedLiteralInvocations(src, nullptr));

  const std::string dir = base::path::dir(file);
  const std::string base = base::path::base(file);
  // The dot must come after the last slash, so a dot in a directory name is not taken for an
  // extension.
  auto withoutExt = [](std::string_view p) {
    const size_t slash = p.rfind('/');
    const size_t dot = p.rfind('.');
    if (dot != kNoPos && (slash == kNoPos || dot > slash)) p = p.substr(0, dot);
    return std::string(p);
  };
  // Accepts the prefix at the start or after a slash, so lib/x/app/components/ counts as well.
  auto under = [&](std::string_view prefix) {
    return file.starts_with(prefix) || file.find("/" + std::string(prefix)) != kNoPos;
  };

  // Order is precedence: a script beside the template wins, then the classic layout, where
  // app/templates/components/user-card.hbs maps to app/components/user-card, then the pod's
  // component file. Within one candidate the extensions are tried in the order listed.
  std::vector<std::string> candidates{withoutExt(file)};
  constexpr std::string_view kClassicTemplates = "app/templates/components/";
  if (const size_t at = file.find(kClassicTemplates); at != kNoPos) {
    std::string moved(file);
    moved.replace(at, kClassicTemplates.size(), "app/components/");
    candidates.push_back(withoutExt(moved));
  }
  if (base == "template.hbs") candidates.push_back(factpath::Join(dir, "component"));
  std::string owner;
  for (const std::string& candidate : candidates) {
    for (std::string_view ext : {".ts", ".js", ".gts", ".gjs"}) {
      if (ts_files.contains(candidate + std::string(ext))) {
        owner = candidate + std::string(ext);
        break;
      }
    }
    if (!owner.empty()) break;
  }

  const bool pod = base == "template.hbs" && under("app/pods/");
  const bool component = under("app/components/") || under(kClassicTemplates) || pod;
  // A component template with no owner has no script in ts_files to stand for it, so it gets a
  // symbol of its own. Others, such as app/templates/application.hbs, get just the file_ref.
  if (component && owner.empty()) {
    facts::Fact sym;
    sym.kind = "symbol";
    // Pod templates share the file name template.hbs, so the directory supplies the name:
    // app/pods/components/user-card/template.hbs becomes app/pods/components/user-card.UserCard.
    sym.name = dir + "." + (pod ? toPascal(base::path::base(dir)) : fileSymbolName(file));
    sym.file = std::string(file);
    sym.line = 1;
    sym.SetProp("symbol_kind", "function");
    sym.SetProp("exported", true);
    sym.SetProp("language", "handlebars");
    sym.SetProp("web_component", "component");
    sym.SetProp("framework", "ember");
    sym.SetProp("ember_default_export", true);
    sym.AddRelation("declares", dir);
    out.push_back(std::move(sym));
  }

  facts::Fact ref;
  ref.kind = "file_ref";
  ref.name = std::string(file);
  ref.file = std::string(file);
  ref.line = 1;
  ref.SetProp("language", "handlebars");
  ref.SetProp("ember_template", true);
  setEmberList(ref, "ember_invocations", invocations);
  setEmberList(ref, "ember_route_links", scanEmberRouteLinks(src));
  std::vector<std::string> yielded;
  for (std::string& entry : scanEmberYieldHash(src)) {
    // Entries with "=?" hold an identifier rather than a component name, and nothing here resolves
    // it, so they are left out.
    if (entry.find("=?") == kNoPos) yielded.push_back(std::move(entry));
  }
  setEmberList(ref, "ember_yield_hash", yielded);
  setEmberList(ref, "ember_contextual", scanEmberContextualUses(src));
  // A count of zero sets neither property, so absence means that no dynamic use was counted.
  if (emberDynamicInvocations dynamic = countDynamicInvocations(src, nullptr); dynamic.count > 0) {
    ref.SetProp("ember_dynamic_count", dynamic.count);
    setEmberList(ref, "ember_dynamic_samples", dynamic.samples);
  }
  if (!owner.empty()) ref.SetProp("ember_owner_file", owner);
  out.push_back(std::move(ref));
  return out;
}

}  // namespace tarvo::tsextractor
