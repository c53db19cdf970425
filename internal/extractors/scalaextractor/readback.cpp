// Shapes the pinned Scala grammar misreads, read back before the file walk.
//
// Most are tokens that mislead it, left out of the next parse (the type of
// a braced lambda's parameter, a loose `implicit`, a self type before an
// empty body, the head of a declaration in procedure syntax, the line break
// before a type's body brace). The arrows
// older code writes in Unicode, `⇒` for `=>` and `←` for `<-` (`case x ⇒`,
// `for (a ← as)`), are tokens the grammar does not know at all: a lambda or
// case clause written with one breaks its whole function, and error
// recovery hands its local functions to the file. Each is three bytes in
// UTF-8, so the tree is parsed from a copy of the source in which "=> " and
// "<- " stand in for them: the same length, lines and byte offsets, so
// every node keeps its position and the walk reads every text from the
// source itself. (`→` is an ordinary operator name, which the grammar
// reads.)
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/scalaextractor/grammar.h"
#include "internal/extractors/tsutil/contain.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::scalaextractor {

namespace {

// Read-back rounds: each shape is found in the first tree, the rest are
// for shapes an earlier one hid.
constexpr int kReadBackRounds = 2;

bool onlySpaceAnd(std::string_view text, char c) {
  bool seen = false;
  for (const char ch : text) {
    if (ch == c && !seen) {
      seen = true;
    } else if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n') {
      return false;
    }
  }
  return seen;
}

TSRange rangeOf(uint32_t from, TSPoint fromPoint, uint32_t to, TSPoint toPoint) {
  return {fromPoint, toPoint, from, to};
}

bool isOperatorByte(char c) { return std::string_view("!#%&*+-/:<=>?@\\^|~").find(c) != std::string_view::npos; }

// A braced lambda whose one parameter has a type (`argss foreach { x:
// List[Tree] => printRow(x) }`, `rule { in: In => f(in) }`): the grammar
// reads the parameter as an ascription whose type runs on into the body,
// which breaks, and with it the function around it (the braces then stand
// in a block or in an error). Without the type, from its ":" to the "=>",
// the lambda reads as one.
void typedLambdaParameter(TSNode block, std::string_view src, std::vector<TSRange>& ranges) {
  const scalaKindSets& k = scalaK();
  if (ts_node_child_count(block) < 2 || src[ts_node_start_byte(block)] != '{') return;
  // The parameter and its ":", in an ascription or loose in an error; an
  // implicit one after its `implicit`, the ":" maybe after the error that
  // ends at its name (`{ implicit request: Request[AnyContent] => … }` on
  // one line).
  TSNode param = ts_node_child(block, 1);
  if (std::string_view(ts_node_type(param)) == "implicit" && ts_node_child_count(block) > 2) {
    param = ts_node_child(block, 2);
  }
  TSNode end = block;
  if (k.ascription_expression.Has(param)) {
    if (!ts_node_has_error(param)) return;
    end = param;
    param = ts_node_named_child(param, 0);
  } else if (!ts_node_is_error(block)) {
    return;
  }
  TSNode colon = ts_node_next_sibling(param);
  if (ts_node_is_null(colon) && ts_node_is_error(block) && !ts_node_is_null(ts_node_parent(block))) {
    colon = ts_node_next_sibling(block);
    end = ts_node_parent(block);
  }
  if (!k.identifier.Has(param) || ts_node_is_null(colon) || std::string_view(ts_node_type(colon)) != ":") return;
  int depth = 0;
  for (size_t i = ts_node_end_byte(colon); i + 1 < ts_node_end_byte(end) && src[i] != '\n'; ++i) {
    const char c = src[i];
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (--depth < 0) return;
    } else if (depth == 0 && c == '=' && src[i + 1] == '>' && !isOperatorByte(src[i - 1]) &&
               (i + 2 >= src.size() || !isOperatorByte(src[i + 2]))) {
      const TSPoint from = ts_node_start_point(colon);
      ranges.push_back(rangeOf(ts_node_start_byte(colon), from, static_cast<uint32_t>(i),
                               {from.row, from.column + static_cast<uint32_t>(i - ts_node_start_byte(colon))}));
      return;
    }
  }
}

// The shapes left out of the next parse: the type of a braced lambda's
// parameter (`Action.async { implicit request: Request[AnyContent] => … }`,
// Play's idiom), which otherwise moves every later member out of its class,
// and the `implicit` that opens a class's implicit parameter list after its
// constructor annotation (`@Inject() (repo: Repo)(implicit ec:
// ExecutionContext)`), so its parameters read as the others do. A self type
// before an empty body (`trait Marker { self: Message => }`), after which
// the grammar takes the closing brace for an error and the body for the
// rest of the file, is left out too, and so is one without a name.
void readBack(TSNode root, std::string_view src, std::vector<TSRange>& ranges) {
  const scalaKindSets& k = scalaK();
  tsutil::Preorder(root, [&](TSNode n) {
    if (!ts_node_has_error(n)) return tsutil::Visit::kSkipChildren;
    if (k.block.Has(n) || ts_node_is_error(n)) typedLambdaParameter(n, src, ranges);
    if (!ts_node_is_error(n) || ts_node_child_count(n) == 0) return tsutil::Visit::kDescend;
    const TSNode first = ts_node_child(n, 0);
    const TSNode last = ts_node_child(n, ts_node_child_count(n) - 1);
    const TSNode next = ts_node_next_named_sibling(n);
    if (k.identifier.Has(last) && k.function_type.Has(next) && ts_node_named_child_count(next) > 0) {
      const TSNode types = ts_node_named_child(next, 0);
      const uint32_t from = ts_node_end_byte(n);
      if (k.parameter_types.Has(types) && onlySpaceAnd(src.substr(from, ts_node_start_byte(next) - from), ':')) {
        ranges.push_back(rangeOf(from, ts_node_end_point(n), ts_node_end_byte(types), ts_node_end_point(types)));
      }
    }
    const TSNode before = ts_node_prev_named_sibling(n);
    if (k.self_type.Has(before) && std::string_view(ts_node_type(first)) == "}") {
      ranges.push_back(rangeOf(ts_node_start_byte(before), ts_node_start_point(before), ts_node_end_byte(before),
                               ts_node_end_point(before)));
    }
    // A self type without a name (`_: Reactor =>`), read as an ascription
    // of a wildcard and a loose arrow: the whole of it.
    if (k.ascription_expression.Has(before) && ts_node_child_count(n) == 1 &&
        std::string_view(ts_node_type(first)) == "=>" && k.template_body.Has(ts_node_parent(n)) &&
        std::string_view(ts_node_type(ts_node_child(before, 0))) == "wildcard" &&
        ts_node_eq(ts_node_named_child(ts_node_parent(n), 0), before)) {
      ranges.push_back(rangeOf(ts_node_start_byte(before), ts_node_start_point(before), ts_node_end_byte(n),
                               ts_node_end_point(n)));
    }
    if (k.arguments.Has(ts_node_parent(n)) && std::string_view(ts_node_type(first)) == "implicit" &&
        ts_node_child_count(first) == 0) {
      const TSNode after = ts_node_next_sibling(first);
      if (!ts_node_is_null(after)) {
        ranges.push_back(rangeOf(ts_node_start_byte(first), ts_node_start_point(first), ts_node_start_byte(after),
                                 ts_node_start_point(after)));
      }
    }
    return tsutil::Visit::kDescend;
  });
}


// `⇒` and `←` standing alone as tokens: not part of a longer operator name
// (`⇒>`, `a_⇒`) and not a character literal ('⇒').
void readArrows(std::string_view src, std::string& text) {
  static constexpr std::string_view kDoubleArrow = "\xE2\x87\x92";
  static constexpr std::string_view kLeftArrow = "\xE2\x86\x90";
  for (size_t at = src.find('\xE2'); at != std::string_view::npos; at = src.find('\xE2', at + 1)) {
    const std::string_view arrow = src.substr(at, 3);
    if (arrow != kDoubleArrow && arrow != kLeftArrow) continue;
    const char before = at > 0 ? src[at - 1] : ' ';
    const char after = at + 3 < src.size() ? src[at + 3] : ' ';
    if (isOperatorByte(before) || before == '_' || before == '\'' || static_cast<unsigned char>(before) >= 0x80 ||
        isOperatorByte(after) || static_cast<unsigned char>(after) >= 0x80) {
      continue;
    }
    if (text.empty()) text.assign(src);
    text.replace(at, 3, arrow == kDoubleArrow ? "=> " : "<- ");
    at += 2;
  }
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

bool isNameByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// The end of the balanced group that opens at `at` ("(" or "["), strings
// and character literals skipped; npos when it does not close.
size_t groupEnd(std::string_view src, size_t at) {
  int depth = 0;
  for (size_t i = at; i < src.size(); ++i) {
    const char c = src[i];
    if (c == '"' || c == '\'') {
      for (++i; i < src.size() && src[i] != c && src[i] != '\n'; ++i) {
        if (src[i] == '\\') ++i;
      }
    } else if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::string_view::npos;
}

// The end of the annotation or modifier that begins at `at` (`@inline`,
// `@deprecated("x")`, `override`, `private[pkg]`); npos for anything else.
size_t modifierEnd(std::string_view src, size_t at) {
  size_t end = at;
  if (src[at] == '@') {
    ++end;
    while (end < src.size() && (isNameByte(src[end]) || src[end] == '.')) ++end;
    if (end == at + 1) return std::string_view::npos;
    return end < src.size() && src[end] == '(' ? groupEnd(src, end) : end;
  }
  while (end < src.size() && isNameByte(src[end])) ++end;
  static constexpr std::string_view kModifiers[] = {"override", "private", "protected", "final",
                                                     "implicit", "abstract", "sealed", "lazy"};
  const std::string_view word = src.substr(at, end - at);
  for (const std::string_view m : kModifiers) {
    if (word != m) continue;
    return end < src.size() && src[end] == '[' ? groupEnd(src, end) : end;
  }
  return std::string_view::npos;
}

// Where the annotations and modifiers before `def` (at) begin: the first of
// the run of them that ends there, on its line, or on lines of them alone
// above it.
size_t headStart(std::string_view src, size_t at) {
  size_t lineStart = src.rfind('\n', at == 0 ? 0 : at - 1);
  lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
  size_t start = at;
  size_t run = std::string_view::npos;
  for (size_t i = lineStart; i < at;) {
    if (src[i] == ' ' || src[i] == '\t') {
      ++i;
      continue;
    }
    const size_t end = modifierEnd(src, i);
    if (end == std::string_view::npos || end > at) {
      run = std::string_view::npos;
      while (i < at && src[i] != ' ' && src[i] != '\t') ++i;
      continue;
    }
    if (run == std::string_view::npos) run = i;
    i = end;
  }
  if (run != std::string_view::npos) start = run;
  // Lines of annotations alone above it.
  while (lineStart > 0 && src.substr(lineStart, start - lineStart).find_first_not_of(" \t") == std::string_view::npos) {
    size_t above = src.rfind('\n', lineStart - 1 == 0 ? 0 : lineStart - 2);
    above = above == std::string_view::npos ? 0 : above + 1;
    size_t i = above;
    while (i < lineStart && (src[i] == ' ' || src[i] == '\t')) ++i;
    if (i >= lineStart || src[i] != '@') break;
    size_t first = i;
    while (i < lineStart - 1) {
      if (src[i] == ' ' || src[i] == '\t' || src[i] == '\r') {
        ++i;
        continue;
      }
      const size_t end = modifierEnd(src, i);
      if (end == std::string_view::npos || end > lineStart) {
        first = std::string_view::npos;
        break;
      }
      i = end;
    }
    if (first == std::string_view::npos) break;
    start = first;
    lineStart = above;
  }
  return start;
}

// The first code after `at`: blanks and line comments skipped.
size_t nextCode(std::string_view src, size_t at) {
  while (at < src.size()) {
    if (isBlank(src[at])) {
      ++at;
    } else if (src.substr(at, 2) == "//") {
      at = src.find('\n', at);
      if (at == std::string_view::npos) return src.size();
    } else {
      break;
    }
  }
  return at;
}

// A declaration in procedure syntax, `def close()` with neither a result
// type nor a body, takes the line break after it for its own, so the member
// after it is left without the separator it needs: it breaks, and in a long
// body error recovery can take every later member out of its type (a run of
// them is one error). Its name alone, an expression statement, ends at the
// line break as a member does; the rest of its head (annotations,
// modifiers, `def`, type parameters and parameters) is left out of the next
// parse, and the walk knows the name by the `def` before it
// (isProcedureName). Heads are read from the source of the error nodes and
// of the declarations the grammar read without a result type or with an
// error inside: a `def` token
// of the tree (or one an error skipped), a name, parameter groups, then the end of the line, with
// code after it that goes on no declaration (not "=", ":", a brace or
// parenthesis, `extends` or `with`). One before the closing brace reads as
// it is.
void procedureHeadsIn(TSNode node, TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  const size_t end = ts_node_end_byte(node);
  for (size_t at = src.find("def", ts_node_start_byte(node)); at != std::string_view::npos && at + 4 < end;
       at = src.find("def", at + 3)) {
    if ((at > 0 && isNameByte(src[at - 1])) || (src[at + 3] != ' ' && src[at + 3] != '\t')) continue;
    const TSNode token = ts_node_descendant_for_byte_range(root, static_cast<uint32_t>(at), static_cast<uint32_t>(at + 3));
    // The keyword's token, or an error that skipped it: never a string's
    // or a comment's text.
    if (ts_node_start_byte(token) != at || (std::string_view(ts_node_type(token)) != "def" && !ts_node_is_error(token))) {
      continue;
    }
    size_t name = at + 4;
    while (name < end && (src[name] == ' ' || src[name] == '\t')) ++name;
    size_t nameEnd = name;
    while (nameEnd < end && isNameByte(src[nameEnd])) ++nameEnd;
    if (nameEnd == name || std::isdigit(static_cast<unsigned char>(src[name]))) continue;
    size_t last = nameEnd;
    for (size_t next = nameEnd; next < src.size();) {
      while (next < src.size() && (src[next] == ' ' || src[next] == '\t')) ++next;
      if (next >= src.size() || (src[next] != '(' && src[next] != '[')) break;
      next = groupEnd(src, next);
      if (next == std::string_view::npos) break;
      last = next;
    }
    size_t eol = last;
    while (eol < src.size() && (src[eol] == ' ' || src[eol] == '\t' || src[eol] == '\r')) ++eol;
    if (eol < src.size() && src[eol] != '\n' && src.substr(eol, 2) != "//") continue;
    const size_t code = nextCode(src, eol);
    if (code >= src.size()) continue;
    const std::string_view rest = src.substr(code);
    const char c = rest.front();
    if (c == '}' || c == '=' || c == ':' || c == '{' || c == '(' || c == '[' || c == '.' ||
        ((rest.starts_with("extends") || rest.starts_with("with")) && (rest.size() < 8 || !isNameByte(rest[rest.starts_with("with") ? 4 : 7])))) {
      continue;
    }
    bytes.emplace_back(static_cast<uint32_t>(headStart(src, at)), static_cast<uint32_t>(name));
    if (last > nameEnd) bytes.emplace_back(static_cast<uint32_t>(nameEnd), static_cast<uint32_t>(last));
    at = last > at + 3 ? last - 3 : at;
  }
}

void procedureHeads(TSNode root, std::string_view src, std::vector<TSRange>& ranges) {
  const scalaKindSets& k = scalaK();
  std::vector<std::pair<uint32_t, uint32_t>> bytes;
  tsutil::Preorder(root, [&](TSNode n) {
    if (ts_node_is_error(n) || (k.function_declaration.Has(n) &&
                                (ts_node_has_error(n) || ts_node_is_null(scalaField(n, scalaF().return_type))))) {
      procedureHeadsIn(n, root, src, bytes);
      return tsutil::Visit::kSkipChildren;
    }
    return ts_node_has_error(n) ? tsutil::Visit::kDescend : tsutil::Visit::kSkipChildren;
  });
  if (bytes.empty()) return;
  const std::vector<TSRange> more = tsutil::RangesOfBytes(src, std::move(bytes));
  ranges.insert(ranges.end(), more.begin(), more.end());
}

// A type's body brace on a line of its own (`class Stack[A]\nextends
// AbstractSeq[A]\n{`) after package clauses, or after an object's name,
// begins a block of its own for the grammar: every member lands in the
// file. Without the line break before it, the brace opens the body.
void bodiesOnTheirOwnLine(TSNode root, std::string_view src, std::vector<TSRange>& ranges) {
  const scalaKindSets& k = scalaK();
  tsutil::Preorder(root, [&](TSNode n) {
    const bool type = k.class_definition.Has(n) || k.object_definition.Has(n) || k.trait_definition.Has(n);
    if (type && ts_node_is_null(scalaField(n, scalaF().body))) {
      const TSNode next = ts_node_next_sibling(n);
      const uint32_t from = ts_node_end_byte(n);
      if (!ts_node_is_null(next) && (k.block.Has(next) || ts_node_is_error(next)) && src[ts_node_start_byte(next)] == '{') {
        const std::string_view gap = src.substr(from, ts_node_start_byte(next) - from);
        if (gap.find('\n') != std::string_view::npos && gap.find_first_not_of(" \t\r\n") == std::string_view::npos) {
          ranges.push_back(rangeOf(from, ts_node_end_point(n), ts_node_start_byte(next), ts_node_start_point(next)));
        }
      }
      return tsutil::Visit::kSkipChildren;
    }
    return type || k.compilation_unit.Has(n) || k.template_body.Has(n) || k.package_clause.Has(n) ||
                   k.package_object.Has(n) || ts_node_is_error(n)
               ? tsutil::Visit::kDescend
               : tsutil::Visit::kSkipChildren;
  });
}

}  // namespace

tsutil::ParsedSource parseScala(std::string_view src) {
  std::string text;
  readArrows(src, text);
  const std::string_view read = text.empty() ? src : std::string_view(text);
  return tsutil::ParseContained(scalaLanguage(), read, kReadBackRounds, [&](TSNode root, std::vector<TSRange>& ranges) {
    bodiesOnTheirOwnLine(root, read, ranges);
    if (!ts_node_has_error(root)) return;
    readBack(root, read, ranges);
    procedureHeads(root, read, ranges);
  });
}

bool isProcedureName(TSNode identifier, std::string_view src) {
  size_t at = ts_node_start_byte(identifier);
  while (at > 0 && (src[at - 1] == ' ' || src[at - 1] == '\t')) --at;
  if (at < 3 || src.substr(at - 3, 3) != "def" || (at > 3 && isNameByte(src[at - 4]))) return false;
  // Last, as finding a node's parent walks down from the root.
  return scalaK().template_body.Has(ts_node_parent(identifier));
}

}  // namespace tarvo::scalaextractor
