/*
 * Turns the #define and #undef lines of C or C++ source into macro definitions and expands macro
 * calls into tokens. Joined directives go through parseDefine into a table or an ordered list. For
 * a call, substitute puts the lexed arguments into the macro's body, pasteTokens joins what "##"
 * connects, and expandTokens rescans the result, calling itself for macros found there. One
 * expansionBudget is shared by reference through a whole expansion, while the set of names being
 * expanded is copied for each nested level. With the depth limit, these make runaway macros end in
 * partial output rather than an error.
 */
#include "internal/extractors/cppextractor/cppmacro.h"

#include <utility>

namespace tarvo::cppextractor {

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentStart(char c) { return isAsciiLetter(c) || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || isAsciiDigit(c); }
// The backslash counts as space, so one left over in a macro body melts into the blank run around
// it instead of becoming a punctuation token.
bool isLexSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\\'; }
bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }
bool isTrimSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlankOrTab(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isTrimSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isTrimSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The index of the first token at or after i that is not a space run.
size_t skipSpace(const tokenList& tokens, size_t i) {
  while (i < tokens.size() && tokens[i].kind == tokKind::tokSpace) ++i;
  return i;
}

// Appends a token unless the budget is spent; false once it is.
bool emit(tokenList& out, token t, expansionBudget& budget) {
  if (!budget.take(1)) return false;
  out.push_back(std::move(t));
  return true;
}

// On false, the tokens that still fitted have already been appended, so the caller is left with a
// cut-off list, not an unchanged one.
bool emitAll(tokenList& out, const tokenList& ts, expansionBudget& budget) {
  for (const token& t : ts) {
    if (!emit(out, t, budget)) return false;
  }
  return true;
}

}  // namespace

// start must not exceed src.size(), or substr throws. For a smaller start, next is always greater
// than start, which is what lets callers loop until the end of src.
physicalLineResult physicalLine(std::string_view src, size_t start) {
  const size_t lf = src.find('\n', start);
  std::string_view line = lf == std::string_view::npos ? src.substr(start) : src.substr(start, lf - start);
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return {line, lf == std::string_view::npos ? src.size() : lf + 1};
}

namespace {

// Calls fn(line, text) for every directive of the bytes, its continued
// lines joined, with the line it begins on (1-based).
template <class Fn>
void forEachDirective(std::string_view src, Fn fn) {
  size_t pos = 0;
  int line = 0;
  std::string buffer;
  while (pos < src.size()) {
    physicalLineResult first = physicalLine(src, pos);
    pos = first.next;
    const int startLine = ++line;
    const std::string_view lead = trimBlanks(first.line);
    const bool directive = !lead.empty() && lead.front() == '#';
    buffer.clear();
    std::string_view piece = first.line;
    // Continuations are consumed for ordinary lines too, so a "#define" that merely continues the
    // line above is not taken for a directive.
    for (;;) {
      const bool continued = !piece.empty() && piece.back() == '\\';
      if (continued) piece.remove_suffix(1);
      if (directive) {
        buffer.append(piece);
        // The blank stands in for the backslash and line end, so text on the two lines stays
        // apart: "a\" followed by "b" is joined as "a b", not "ab".
        if (continued) buffer.push_back(' ');
      }
      if (!continued || pos >= src.size()) break;
      physicalLineResult next = physicalLine(src, pos);
      pos = next.next;
      ++line;
      piece = next.line;
    }
    // The view points into buffer, which the next line overwrites, so fn must copy whatever it
    // wants to keep.
    if (directive) fn(startLine, std::string_view(buffer));
  }
}

// Bodies are compared as trimmed text, not as tokens: "a+b" and "a + b" count as different, and so
// do two macros that differ only in a parameter's name.
bool sameDefinition(const macroDef& a, const macroDef& b) {
  return a.params == b.params && a.variadic == b.variadic && a.variadicName == b.variadicName && a.body == b.body;
}

// The name a directive of the keyword names (`#  define NAME…`,
// `#undef NAME`) and the text after it.
struct directiveHead {
  // Both are views into the line given to directiveNaming and are valid only as long as its text
  // is.
  std::string_view name, rest;
};
std::optional<directiveHead> directiveNaming(std::string_view line, std::string_view keyword) {
  line = trimBlanks(line);
  if (line.empty() || line.front() != '#') return std::nullopt;
  line = trimBlanks(line.substr(1));
  // The blank required after the keyword keeps "#defined X" from passing as "#define". The size
  // test comes first so that indexing just past the keyword stays in range.
  if (line.size() <= keyword.size() || !line.starts_with(keyword) || !isBlankOrTab(line[keyword.size()])) {
    return std::nullopt;
  }
  line = trimBlanks(line.substr(keyword.size()));
  size_t n = 0;
  while (n < line.size() && isIdentChar(line[n])) ++n;
  // A run that begins with a digit, as in "#define 9X", is no name. Testing n first guards line[0]
  // when nothing follows the keyword.
  if (n == 0 || !isIdentStart(line[0])) return std::nullopt;
  return directiveHead{line.substr(0, n), line.substr(n)};
}

}  // namespace

void collectMacros(std::string_view src, macroTable& table) {
  forEachDirective(src, [&](int, std::string_view text) {
    if (auto parsed = parseDefine(text)) addDefinition(table, std::move(parsed->name), std::move(parsed->def));
  });
}

void addDefinition(macroTable& table, std::string name, macroDef def) {
  // try_emplace leaves def unmoved when the name is already present, so the code below can still
  // read it and move it in.
  const auto [it, inserted] = table.try_emplace(std::move(name), std::move(def));
  if (inserted) return;
  // All three marks are worked out before the old entry is overwritten, because they need both
  // definitions. They also stick: after bodies 1, 2 and 2 the name stays ambiguous although the
  // last two agree.
  const bool ambiguous = it->second.ambiguous || def.ambiguous || !sameDefinition(it->second, def);
  const bool functionLike = it->second.functionLikeSomewhere || def.functionLikeSomewhere ||
                            it->second.params.has_value() || def.params.has_value();
  const bool objectLike = it->second.objectLikeSomewhere || def.objectLikeSomewhere ||
                          !it->second.params.has_value() || !def.params.has_value();
  it->second = std::move(def);
  it->second.ambiguous = ambiguous;
  it->second.functionLikeSomewhere = functionLike;
  it->second.objectLikeSomewhere = objectLike;
}

std::vector<lineDirective> collectLineDirectives(std::string_view src) {
  std::vector<lineDirective> out;
  forEachDirective(src, [&](int line, std::string_view text) {
    if (auto parsed = parseDefine(text)) {
      out.push_back({line, std::move(parsed->name), std::move(parsed->def)});
    } else if (auto undone = directiveNaming(text, "undef")) {
      out.push_back({line, std::string(undone->name), std::nullopt});
    }
  });
  return out;
}

namespace {

// The text with each comment a blank, as a preprocessor reads it before a
// directive (`#define O_CREAT 0x0200 /* not fcntl */` stands for no name).
std::string withoutComments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      const size_t start = i++;
      while (i < text.size() && text[i] != c) i += (text[i] == '\\' && i + 1 < text.size()) ? 2 : 1;
      if (i < text.size()) ++i;
      out.append(text.substr(start, i - start));
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t end = text.find("*/", i + 2);
      // A comment that is not closed within the directive swallows the rest of the text.
      i = end == std::string_view::npos ? text.size() : end + 2;
      out.push_back(' ');
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      break;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace

std::optional<parsedDefine> parseDefine(std::string_view line) {
  const std::optional<directiveHead> head = directiveNaming(line, "define");
  if (!head) return std::nullopt;
  parsedDefine out;
  out.name = std::string(head->name);
  const std::string uncommented = withoutComments(head->rest);
  std::string_view rest = uncommented;
  // Only a "(" directly after the name opens a parameter list: "#define F(x) x" is function-like,
  // while "#define F (x)" is object-like with body "(x)". A comment between the two has become a
  // blank by now and so also makes it object-like.
  if (!rest.empty() && rest.front() == '(') {
    const size_t close = rest.find(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::vector<std::string> params;
    const std::string_view inner = trimSpace(rest.substr(1, close - 1));
    // With nothing between the parentheses, params ends up present but empty, which keeps "F()"
    // distinct from the object-like "F".
    if (!inner.empty()) {
      size_t start = 0;
      for (;;) {
        const size_t comma = inner.find(',', start);
        const std::string_view raw =
            comma == std::string_view::npos ? inner.substr(start) : inner.substr(start, comma - start);
        const std::string_view p = trimSpace(raw);
        if (p == "...") {
          out.def.variadic = true;
          out.def.variadicName = "__VA_ARGS__";
        } else if (p.ends_with("...")) {
          out.def.variadic = true;
          // The named form "args..." is bound under its own name, here "args", in place of
          // __VA_ARGS__.
          out.def.variadicName = std::string(trimSpace(p.substr(0, p.size() - 3)));
        } else {
          params.emplace_back(p);
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
    }
    out.def.params = std::move(params);
    out.def.body = std::string(trimSpace(rest.substr(close + 1)));
  } else {
    out.def.body = std::string(trimSpace(rest));
  }
  return out;
}

// Outside blank runs no character is dropped, so joining the token texts gives the input back with
// each run shrunk to one blank. Operators other than "##" are split: "->" becomes "-" and ">".
// Literal prefixes are separate too: L"x" gives an identifier and a string.
tokenList lex(std::string_view text) {
  tokenList out;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const size_t start = i;
    if (isLexSpace(c)) {
      while (i < text.size() && isLexSpace(text[i])) ++i;
      out.push_back({tokKind::tokSpace, " "});
    } else if (c == '"' || c == '\'') {
      ++i;
      while (i < text.size() && text[i] != c) i += (text[i] == '\\' && i + 1 < text.size()) ? 2 : 1;
      if (i < text.size()) ++i;
      out.push_back({tokKind::tokString, std::string(text.substr(start, i - start))});
    } else if (c == '#') {
      i += (i + 1 < text.size() && text[i + 1] == '#') ? 2 : 1;
      out.push_back({tokKind::tokPunct, std::string(text.substr(start, i - start))});
    } else if (isAsciiDigit(c)) {
      while (i < text.size() && (isIdentChar(text[i]) || text[i] == '.')) ++i;
      out.push_back({tokKind::tokNumber, std::string(text.substr(start, i - start))});
    } else if (isIdentStart(c)) {
      while (i < text.size() && isIdentChar(text[i])) ++i;
      out.push_back({tokKind::tokIdent, std::string(text.substr(start, i - start))});
    } else {
      ++i;
      out.push_back({tokKind::tokPunct, std::string(1, c)});
    }
  }
  return out;
}

std::vector<std::string> allIdents(std::string_view src) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < src.size()) {
    // Digits outside a run are skipped one by one, so "0x1F" yields "x1F" here, unlike in lex.
    if (!isIdentStart(src[i])) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < src.size() && isIdentChar(src[i])) ++i;
    out.emplace_back(src.substr(start, i - start));
  }
  return out;
}

const macroDef* tableLookup::find(std::string_view name) const {
  const auto it = table_.find(name);
  return it == table_.end() ? nullptr : &it->second;
}

std::optional<tokenList> expandCall(std::string_view name, const std::vector<std::string>& args,
                                    const macroTable& table) {
  // The temporary lookup lives until the call returns and the result owns its tokens, so only the
  // table has to outlive the call.
  return expandCall(name, args, tableLookup(table));
}

tokenList expandTokens(const tokenList& tokens, const macroTable& table, const nameSet& seen, int depth,
                       expansionBudget& budget, argumentExpansion mode) {
  return expandTokens(tokens, tableLookup(table), seen, depth, budget, mode);
}

std::optional<tokenList> expandCall(std::string_view name, const std::vector<std::string>& args,
                                    const macroLookup& table) {
  const macroDef* def = table.find(name);
  // An empty result and an absent one differ: a function-like macro with an empty body returns an
  // empty list, not nullopt.
  if (def == nullptr || !def->params) return std::nullopt;
  expansionBudget budget;
  std::vector<tokenList> lexed;
  lexed.reserve(args.size());
  for (const std::string& a : args) {
    tokenList ts = lex(a);
    // An argument too long for what is left is dropped whole. The failed take also zeroes the
    // budget, so the steps below produce next to nothing.
    if (!budget.take(ts.size())) ts.clear();
    lexed.push_back(std::move(ts));
  }
  const tokenList body = substitute(*def, lexed, budget);
  // Starting with the macro's own name in the set leaves a self-reference in its body as a plain
  // identifier.
  nameSet seen{std::string(name)};
  return expandTokens(body, table, seen, 1, budget);
}

tokenList expandTokens(const tokenList& tokens, const macroLookup& table, const nameSet& seen, int depth,
                       expansionBudget& budget, argumentExpansion mode) {
  // This return is what ends nesting beyond the limit; the tokens come back unexpanded and
  // uncharged.
  if (depth > kMacroMaxDepth) return tokens;
  tokenList out;
  // Past a limit the rest of the input is kept as it stands, unexpanded.
  auto keepRest = [&](size_t from) {
    out.insert(out.end(), tokens.begin() + static_cast<ptrdiff_t>(from), tokens.end());
    return out;
  };
  for (size_t i = 0; i < tokens.size(); ++i) {
    // The size is tested between input tokens, so splicing in one nested result can push the
    // output past the limit before the loop stops.
    if (out.size() > kMacroLevelTokens || budget.spent()) return keepRest(i);
    const token& t = tokens[i];
    // A name already being expanded is not looked up, so "#define A A+1" turns A into "A+1" and
    // stops there.
    const macroDef* found = t.kind == tokKind::tokIdent && !seen.contains(t.text) ? table.find(t.text) : nullptr;
    if (found == nullptr) {
      if (!budget.take(1)) return keepRest(i);
      out.push_back(t);
      continue;
    }
    const macroDef& def = *found;
    std::vector<tokenList> args;
    if (def.params) {
      const size_t open = skipSpace(tokens, i + 1);
      // A function-like name without a "(" after it, blanks allowed, is no call and is kept as an
      // ordinary identifier.
      if (open >= tokens.size() || !isPunct(tokens[open], "(")) {
        if (!budget.take(1)) return keepRest(i);
        out.push_back(t);
        continue;
      }
      parsedArgs parsed = parseArgs(tokens, open, budget);
      // i still points at the macro's name here, so a call cut short by the budget is kept from
      // its name onwards.
      if (budget.spent()) return keepRest(i);
      args = std::move(parsed.args);
      // The loop's own increment then steps past the ")". For an unclosed call, close is
      // tokens.size() and the loop ends.
      i = parsed.close;
    }
    // An argument is expanded alone, by the macros around the call.
    std::vector<tokenList> expandedArgs;
    if (mode == argumentExpansion::expandedFirst) {
      expandedArgs.reserve(args.size());
      // Arguments are expanded with seen, which lacks the current name. Given "#define F(x) x+1",
      // F(F(1)) becomes "1+1+1" in this mode; asWritten rescans the inner call with F in the set
      // and gives "F(1)+1".
      for (const tokenList& a : args) expandedArgs.push_back(expandTokens(a, table, seen, depth + 1, budget, mode));
      if (budget.spent()) return keepRest(i);
    }
    // A copy, so the name is blocked only inside its own replacement and a second use later in the
    // same list still expands.
    nameSet nested = seen;
    nested.insert(t.text);
    const tokenList replaced =
        substitute(def, args, budget, mode == argumentExpansion::expandedFirst ? &expandedArgs : nullptr);
    const tokenList expanded = expandTokens(replaced, table, nested, depth + 1, budget, mode);
    // The nested level already paid for its output: splice it in without
    // charging it twice.
    out.insert(out.end(), expanded.begin(), expanded.end());
  }
  return out;
}

// tokens[open] must be the "(" of the call. Only commas at nesting 1 separate, so "(a, (b, c))"
// gives two arguments, "a" and "(b, c)". An empty "()" gives one empty argument, not none. Without
// a closing ")", whatever was gathered becomes the last argument.
parsedArgs parseArgs(const tokenList& tokens, size_t open, expansionBudget& budget) {
  parsedArgs out;
  tokenList current;
  int nesting = 0;
  auto close = [&] {
    size_t b = 0, e = current.size();
    while (b < e && current[b].kind == tokKind::tokSpace) ++b;
    while (e > b && current[e - 1].kind == tokKind::tokSpace) --e;
    out.args.emplace_back(current.begin() + static_cast<ptrdiff_t>(b), current.begin() + static_cast<ptrdiff_t>(e));
    current.clear();
  };
  for (size_t i = open; i < tokens.size(); ++i) {
    const token& t = tokens[i];
    if (isPunct(t, "(")) {
      ++nesting;
      if (nesting == 1) continue;
    } else if (isPunct(t, ")")) {
      if (nesting == 1) {
        close();
        out.close = i;
        return out;
      }
      --nesting;
    } else if (isPunct(t, ",") && nesting == 1) {
      close();
      continue;
    }
    // Running out here looks like an unclosed call to the caller, which therefore has to check
    // budget.spent() before it relies on close.
    if (!budget.take(1)) break;
    current.push_back(t);
  }
  close();
  out.close = tokens.size();
  return out;
}

tokenList substitute(const macroDef& def, const std::vector<tokenList>& args, expansionBudget& budget,
                     const std::vector<tokenList>* expanded) {
  // Each parameter's argument as written and, where given, expanded.
  struct boundArg {
    tokenList written;
    const tokenList* expanded = nullptr;
  };
  // The keys are views into def's parameter names and variadicName, so def must stay alive and
  // unchanged while the map is in use.
  std::unordered_map<std::string_view, boundArg> bound;
  const std::vector<std::string> noParams;
  const std::vector<std::string>& params = def.params ? *def.params : noParams;
  const auto expandedAt = [&](size_t a) { return expanded != nullptr && a < expanded->size() ? &(*expanded)[a] : nullptr; };
  for (size_t p = 0; p < params.size(); ++p) {
    // A parameter without a matching argument is bound to an empty list, so its name does not leak
    // into the output.
    bound[params[p]] = {p < args.size() ? args[p] : tokenList{}, expandedAt(p)};
  }
  // Declared outside the block below because bound keeps a pointer to it until the body has been
  // walked.
  tokenList expandedRest;
  if (def.variadic) {
    tokenList rest;
    for (size_t a = params.size(); a < args.size(); ++a) {
      // parseArgs dropped the separating commas, so they are put back: with one named parameter
      // and arguments f, a, b, the variadic part becomes "a,b".
      if (a > params.size()) rest.push_back({tokKind::tokPunct, ","});
      rest.insert(rest.end(), args[a].begin(), args[a].end());
      if (expanded == nullptr) continue;
      if (a > params.size()) expandedRest.push_back({tokKind::tokPunct, ","});
      const tokenList& e = a < expanded->size() ? (*expanded)[a] : args[a];
      expandedRest.insert(expandedRest.end(), e.begin(), e.end());
    }
    bound[def.variadicName] = {std::move(rest), expanded != nullptr ? &expandedRest : nullptr};
  }
  const tokenList body = lex(def.body);
  // Whether a "##" stands next to the token at i, blanks between passed over.
  const auto pasted = [&](size_t i) {
    size_t before = i;
    while (before > 0 && body[before - 1].kind == tokKind::tokSpace) --before;
    const size_t after = skipSpace(body, i + 1);
    return (before > 0 && isPunct(body[before - 1], "##")) || (after < body.size() && isPunct(body[after], "##"));
  };
  tokenList out;
  for (size_t i = 0; i < body.size(); ++i) {
    const token& t = body[i];
    // "#" before a parameter makes a string of the argument as written, never of its expanded
    // form, and the loop jumps past the parameter. Before anything else it falls through and is
    // kept as punctuation.
    if (isPunct(t, "#")) {
      const size_t next = skipSpace(body, i + 1);
      const auto arg = next < body.size() && body[next].kind == tokKind::tokIdent ? bound.find(body[next].text)
                                                                                  : bound.end();
      if (arg != bound.end()) {
        std::string text = "\"";
        for (const token& a : arg->second.written) text += a.text;
        text += '"';
        if (!emit(out, {tokKind::tokString, std::move(text)}, budget)) break;
        i = next;
        continue;
      }
    }
    const auto arg = t.kind == tokKind::tokIdent ? bound.find(t.text) : bound.end();
    if (arg == bound.end()) {
      if (!emit(out, t, budget)) break;
      continue;
    }
    const tokenList& value =
        arg->second.expanded != nullptr && !pasted(i) ? *arg->second.expanded : arg->second.written;
    // The placeholder gives "##" an operand. With body "x a##b", a empty and b given as y, the
    // result is "x y"; without it, the paste would reach back to x and give "xy".
    if (value.empty()) {
      if (!emit(out, {tokKind::tokNumber, ""}, budget)) break;
    } else if (!emitAll(out, value, budget)) {
      break;
    }
  }
  // Pasting has to wait until the arguments are in place, since it joins their tokens and not the
  // parameter names. It touches only the neighbours of "##": "a##_x" with a given as "p q" becomes
  // "p q_x".
  return pasteTokens(out);
}

tokenList pasteTokens(const tokenList& tokens) {
  tokenList out;
  out.reserve(tokens.size());
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (!isPunct(tokens[i], "##")) {
      out.push_back(tokens[i]);
      continue;
    }
    while (!out.empty() && out.back().kind == tokKind::tokSpace) out.pop_back();
    const size_t right = skipSpace(tokens, i + 1);
    // A "##" with nothing on one side is dropped, and so are the blanks before it.
    if (out.empty() || right >= tokens.size()) continue;
    // The result is an identifier whatever the operands were, so expandTokens can look up a pasted
    // name as a macro. Writing it over the left operand makes chains work: "a##b##c" becomes "ab",
    // then "abc".
    out.back() = {tokKind::tokIdent, out.back().text + tokens[right].text};
    i = right;
  }
  return out;
}

}  // namespace tarvo::cppextractor
