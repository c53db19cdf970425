#include "internal/extractors/tsutil/contain.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::tsutil {

// Named, not anonymous: Containment, which ParsedSource befriends, holds
// these records.
namespace containing {

// Parses of a file with errors, on top of the read-back rounds: each cuts
// the innermost unit of every independent error, or widens a cut that did
// not help.
constexpr int kContainRounds = 8;
// Parses in a row that mend nothing before the rest is left as it is.
constexpr int kIdleParses = 3;
// Cuts are tried on their groups alone first when the groups together are
// less than this share of the file.
constexpr uint64_t kLocalShare = 2;

// A cut takes at most this many bytes of code, or this share of the file
// when that is more.
constexpr uint64_t kSmallCut = 2048;
constexpr uint64_t kFileShare = 8;

// The parses of one file's containment read at most this many times its
// bytes, or kBudgetFloor when that is more: a file of thousands of broken
// lines could otherwise be parsed again for each of them. The damaged files
// of the bench corpora read at most 13 times their bytes (a C++ header of
// 17 KB), most of them under 5. A range left out of a parse counts as
// kRangeBytes: the parser is handed it and the layout of the cuts is built
// around it.
constexpr uint64_t kBudgetShare = 16;
constexpr uint64_t kBudgetFloor = uint64_t{1} << 20;
constexpr uint64_t kRangeBytes = 64;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool startsWithWord(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && text.substr(0, word.size()) == word &&
         (text.size() == word.size() || !isWordChar(text[word.size()]));
}

// Words that go on a construct begun on an earlier line at the same
// indentation (`} else {`, Python's `elif`, Ruby's `end`, Go's `case`).
bool startsWithContinuationWord(std::string_view text) {
  static constexpr std::string_view kWords[] = {"end",    "else",    "elif", "elsif",  "except", "finally",
                                                "catch",  "rescue",  "ensure", "when", "case",   "default",
                                                "then",   "do",      "where", "in"};
  if (text.empty() || !(text[0] >= 'a' && text[0] <= 'z')) return false;
  for (std::string_view w : kWords) {
    if (startsWithWord(text, w)) {
      // Scala's `case class` and `case object` begin declarations.
      if (w == "case") {
        std::string_view rest = text.substr(w.size());
        while (!rest.empty() && isSpace(rest.front())) rest.remove_prefix(1);
        return !startsWithWord(rest, "class") && !startsWithWord(rest, "object");
      }
      return true;
    }
  }
  return false;
}

// Whether a node of the type declares a function, a type or a module in
// one of the grammars (function_definition, class_declaration, impl_item,
// struct_specifier, method_signature, Ruby's method and module): the
// declarations a cut must not take while they read whole.
bool declaresUnit(std::string_view type) {
  static constexpr std::string_view kWhat[] = {"function", "method",   "class",     "object",      "struct",
                                               "interface", "trait",   "enum",      "impl",        "module",
                                               "protocol",  "extension", "constructor", "namespace", "decorated"};
  static constexpr std::string_view kSuffixes[] = {"_declaration", "_definition", "_item", "_specifier",
                                                   "_signature"};
  if (type == "method" || type == "singleton_method" || type == "class" || type == "module") return true;
  bool suffix = false;
  for (std::string_view x : kSuffixes) suffix = suffix || type.ends_with(x);
  if (!suffix) return false;
  for (std::string_view w : kWhat) {
    if (type.find(w) != std::string_view::npos) return true;
  }
  return false;
}

struct lineInfo {
  uint32_t start = 0;  // first byte
  uint32_t end = 0;    // the byte after the last one, line feed excluded
  int indent = 0;
  bool significant = false;
  bool closer = false;        // begins with a closing bracket
  bool reopens = false;       // ends with an opening one (`} else {`)
  bool continuation = false;  // goes on the construct of the line before at its indentation
  bool annotation = false;    // an annotation or attribute that belongs to the line after it
};

// One line and what its first token says about its place in the layout.
lineInfo readLine(std::string_view src, uint32_t start, uint32_t end) {
  lineInfo l;
  l.start = start;
  l.end = end;
  uint32_t at = start;
  while (at < end && isSpace(src[at])) {
    l.indent = src[at] == '\t' ? (l.indent / 4 + 1) * 4 : l.indent + 1;
    ++at;
  }
  const std::string_view text = src.substr(at, end - at);
  if (text.empty()) return l;
  const char c0 = text[0];
  const char c1 = text.size() > 1 ? text[1] : '\0';
  const bool comment = (c0 == '/' && (c1 == '/' || c1 == '*')) ||
                       (c0 == '*' && (c1 == '\0' || c1 == ' ' || c1 == '/' || c1 == '*')) ||
                       (c0 == '#' && c1 != '[' && c1 != '!');
  if (comment) return l;
  l.significant = true;
  size_t back = text.size();
  while (back > 0 && isSpace(text[back - 1])) --back;
  const char last = text[back - 1];
  l.reopens = last == '{' || last == '(' || last == '[' || last == ':';
  l.closer = c0 == '}' || c0 == ')' || c0 == ']';
  l.continuation = l.closer || c0 == '{' || c0 == '.' || c0 == '&' || c0 == '|' || c0 == '?' || c0 == ':' ||
                   c0 == '+' || c0 == ',' || startsWithContinuationWord(text);
  l.annotation = (c0 == '@' && isWordChar(c1)) || (c0 == '#' && c1 == '[') || (c0 == '[' && isWordChar(c1));
  return l;
}

// A unit of the layout: a line, the lines indented below it and the lines
// at its indentation that go on or close it.
struct unitInfo {
  uint32_t head = 0;  // line indexes
  uint32_t last = 0;
  int indent = 0;
  int parent = -1;
  int top = 0;  // the outermost unit it lies in
  bool annotation = false;  // so far only annotations: the declaration after them joins the unit
  bool closed = false;      // its last line is a closing bracket at its indentation
  int end = 0;              // one past the index of its last unit inside
};

enum class cutMode : uint8_t { kNone, kInside, kWhole };

struct errorPoint {
  uint32_t byte = 0;
  // The error node it lies loose in; a missing node spans nothing.
  uint32_t error_start = 0;
  uint32_t error_end = 0;
};

// Where the tree's errors are, and how badly it is broken: the bytes its
// outermost error nodes span, and for each missing node the bytes of the
// node it should have completed (a missing "}" stands for a body the
// grammar could not close).
struct treeErrors {
  std::vector<errorPoint> points;
  std::vector<std::pair<uint32_t, uint32_t>> spans;  // byte ranges by their start

  // The bytes of code in [from, to) that the error spans cover, each
  // once; codeBefore[i] counts the bytes of code before byte i.
  uint64_t DamageIn(uint32_t from, uint32_t to, const std::vector<uint32_t>& codeBefore) const {
    Index(codeBefore);
    const uint32_t size = static_cast<uint32_t>(codeBefore.size() - 1);
    to = std::min(to, size);
    if (from >= to) return 0;
    // The merged spans that reach into [from, to): from the first that ends
    // past from to the last that begins before to.
    const auto first = std::upper_bound(merged_.begin(), merged_.end(), from,
                                        [](uint32_t b, const std::pair<uint32_t, uint32_t>& m) { return b < m.second; });
    const auto last = std::lower_bound(first, merged_.end(), to,
                                       [](const std::pair<uint32_t, uint32_t>& m, uint32_t b) { return m.first < b; });
    if (first >= last) return 0;
    const auto i = static_cast<size_t>(first - merged_.begin());
    const auto j = static_cast<size_t>(last - merged_.begin());
    auto code = [&](uint32_t lo, uint32_t hi) -> uint64_t {
      lo = std::min(lo, size);
      hi = std::min(hi, size);
      return lo < hi ? codeBefore[hi] - codeBefore[lo] : 0;
    };
    uint64_t sum = codeUpTo_[j] - codeUpTo_[i];
    sum -= code(merged_[i].first, std::max(merged_[i].first, from));
    sum -= code(std::max(to, merged_[j - 1].first), merged_[j - 1].second);
    return sum;
  }

  // The bytes of code of the error spans that reach into [from, to), each
  // whole.
  uint64_t DamageTouching(uint32_t from, uint32_t to, const std::vector<uint32_t>& codeBefore) const {
    Index(codeBefore);
    const uint32_t size = static_cast<uint32_t>(codeBefore.size() - 1);
    auto byStart = [](const std::pair<uint32_t, uint32_t>& sp, uint32_t b) { return sp.first < b; };
    const auto k1 = static_cast<size_t>(std::lower_bound(spans.begin(), spans.end(), from, byStart) - spans.begin());
    const auto k2 = static_cast<size_t>(std::lower_bound(spans.begin() + static_cast<std::ptrdiff_t>(k1), spans.end(), to,
                                                         byStart) -
                                        spans.begin());
    uint64_t sum = 0;
    uint32_t covered = 0;
    // The spans that begin before from and end past it all hold from: they
    // make one interval, from the first of them to the furthest end.
    if (k1 > 0 && maxEnd_[k1 - 1] > from) {
      const auto f = static_cast<size_t>(std::upper_bound(maxEnd_.begin(), maxEnd_.begin() + static_cast<std::ptrdiff_t>(k1),
                                                          from) -
                                         maxEnd_.begin());
      const uint32_t lo = std::min(spans[f].first, size);
      covered = std::min(maxEnd_[k1 - 1], size);
      if (lo < covered) sum += codeBefore[covered] - codeBefore[lo];
    }
    for (size_t k = k1; k < k2; ++k) {
      const auto [s, e] = spans[k];
      const uint32_t lo = std::min(std::max(s, covered), size);
      const uint32_t hi = std::min(e, size);
      if (lo < hi) {
        sum += codeBefore[hi] - codeBefore[lo];
        covered = hi;
      }
    }
    return sum;
  }

 private:
  // The union of the spans as disjoint ranges in order, the bytes of code
  // of the ranges before each, and the furthest end of the spans up to each:
  // built once, so that each question costs a search, not a walk of every
  // span (a file of thousands of broken lines asks for each of its cuts).
  mutable std::vector<std::pair<uint32_t, uint32_t>> merged_;
  mutable std::vector<uint64_t> codeUpTo_;
  mutable std::vector<uint32_t> maxEnd_;
  mutable bool indexed_ = false;

  void Index(const std::vector<uint32_t>& codeBefore) const {
    if (indexed_) return;
    indexed_ = true;
    const uint32_t size = static_cast<uint32_t>(codeBefore.size() - 1);
    maxEnd_.reserve(spans.size());
    for (const auto& [s, e] : spans) {
      maxEnd_.push_back(std::max(e, maxEnd_.empty() ? 0 : maxEnd_.back()));
      if (s >= e) continue;
      if (!merged_.empty() && s <= merged_.back().second) {
        merged_.back().second = std::max(merged_.back().second, e);
      } else {
        merged_.emplace_back(s, e);
      }
    }
    codeUpTo_.assign(merged_.size() + 1, 0);
    for (size_t m = 0; m < merged_.size(); ++m) {
      const uint32_t lo = std::min(merged_[m].first, size);
      const uint32_t hi = std::min(merged_[m].second, size);
      codeUpTo_[m + 1] = codeUpTo_[m] + (lo < hi ? codeBefore[hi] - codeBefore[lo] : 0);
    }
  }
};

// The bytes an outermost error node damages: all of them, but for the
// complete nodes on lines of their own that it holds inside a body (the
// members of a type whose body the grammar broke off still read as its
// members; at the top of the file they have lost their owner). in_body:
// its parent has a parent too.
void AddDamage(TSNode error, TSNode parent, bool in_body, std::vector<std::pair<uint32_t, uint32_t>>& spans) {
  const uint32_t end = ts_node_end_byte(error);
  uint32_t from = ts_node_start_byte(error);
  if (in_body) {
    uint32_t prevRow = ts_node_start_point(parent).row;
    TSTreeCursor& cur = ThreadCursorAt(error);
    if (ts_tree_cursor_goto_first_child(&cur)) {
      do {
        const TSNode c = ts_tree_cursor_current_node(&cur);
        const bool whole = ts_node_is_named(c) && ts_node_child_count(c) > 0 && !ts_node_has_error(c) &&
                           ts_node_start_point(c).row != prevRow;
        if (whole) {
          if (from < ts_node_start_byte(c)) spans.emplace_back(from, ts_node_start_byte(c));
          from = ts_node_end_byte(c);
        }
        prevRow = ts_node_end_point(c).row;
      } while (ts_tree_cursor_goto_next_sibling(&cur));
    }
  }
  if (from < end) spans.emplace_back(from, end);
}

bool SameRanges(const std::vector<TSRange>& a, const std::vector<TSRange>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TSRange& x, const TSRange& y) {
    return x.start_byte == y.start_byte && x.end_byte == y.end_byte;
  });
}

// A token an error node holds loose that is not a comment: error recovery
// lexes whatever the lexer accepts anywhere, so a string's content may run
// from a stray character to the next quote lines below. Such a token says
// nothing about the lines it spans.
// A line continuation (a backslash that ends a line, alone or in an escape
// sequence) and a directive's text are lexed in step wherever they stand.
bool RecoveredToken(TSNode token, TSNode parent) {
  if (ts_node_is_null(parent) || !ts_node_is_error(parent) || !ts_node_is_named(token)) return false;
  const std::string_view type = ts_node_type(token);
  return type != "escape_sequence" && !type.starts_with("preproc") && type.find("comment") == std::string_view::npos;
}

bool isSeparator(TSNode n) {
  if (ts_node_is_named(n)) return false;
  const std::string_view type = ts_node_type(n);
  return type == ";" || type == ",";
}

// The walk keeps the nodes above the cursor's and, for an error node that
// waits for it, the start of its next sibling as the cursor reaches it:
// asking the tree for a parent or a sibling (ts_node_parent,
// ts_node_next_sibling) walks down from the root every time, which costs a
// deep or long tree its size squared, and for a missing node recurses as deep
// as the tree.
treeErrors findErrors(TSNode root) {
  treeErrors out;
  if (ts_node_is_null(root)) return out;
  uint32_t errorEnd = 0;  // the end of the outermost error node being walked
  std::vector<TSNode> up;  // the nodes above the cursor's, root first
  // (depth, index in out.points) of the error nodes whose point is the start
  // of their next sibling, innermost last; their end when there is none.
  std::vector<std::pair<size_t, size_t>> waiting;
  auto visit = [&](TSNode n) {
    if (!ts_node_has_error(n)) return Visit::kSkipChildren;
    const TSNode parent = up.empty() ? TSNode{} : up.back();
    const uint32_t start = ts_node_start_byte(n);
    if (ts_node_is_missing(n)) {
      out.points.push_back({start, start, start});
      if (ts_node_is_null(parent)) out.spans.emplace_back(start, start + 1);
      else out.spans.emplace_back(ts_node_start_byte(parent), ts_node_end_byte(parent));
      return Visit::kSkipChildren;
    }
    if (!ts_node_is_error(n)) return Visit::kDescend;
    const uint32_t end = ts_node_end_byte(n);
    if (start >= errorEnd) {
      AddDamage(n, parent, up.size() >= 2, out.spans);
      errorEnd = end;
    }
    // The tokens the error node holds loose (not inside a node it could
    // complete) are where the grammar lost its way; a separator that ends
    // the named node before it is that node's, not a loose token.
    bool loose = false;
    bool afterNamed = false;
    TSTreeCursor& cur = ThreadCursorAt(n);
    if (ts_tree_cursor_goto_first_child(&cur)) {
      do {
        const TSNode c = ts_tree_cursor_current_node(&cur);
        const bool named = ts_node_is_named(c);
        // A comment is no place the grammar lost its way at: error
        // recovery keeps the extras it passes over.
        if (ts_node_child_count(c) == 0 && !ts_node_is_extra(c) && !(afterNamed && isSeparator(c))) {
          out.points.push_back({ts_node_start_byte(c), start, end});
          loose = true;
        }
        afterNamed = named && !ts_node_is_error(c);
      } while (ts_tree_cursor_goto_next_sibling(&cur));
    }
    // An error node of complete nodes alone stopped at what follows it.
    if (!loose) {
      waiting.emplace_back(up.size(), out.points.size());
      out.points.push_back({end, start, end});
    }
    return Visit::kDescend;
  };
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  for (bool more = true; more;) {
    const TSNode n = ts_tree_cursor_current_node(&cursor);
    if (visit(n) == Visit::kDescend && ts_tree_cursor_goto_first_child(&cursor)) {
      up.push_back(n);
      continue;
    }
    for (;;) {
      const bool next = !up.empty() && ts_tree_cursor_goto_next_sibling(&cursor);
      if (!waiting.empty() && waiting.back().first == up.size()) {
        if (next) out.points[waiting.back().second].byte = ts_node_start_byte(ts_tree_cursor_current_node(&cursor));
        waiting.pop_back();
      }
      if (next) break;
      if (up.empty() || !ts_tree_cursor_goto_parent(&cursor)) {
        more = false;
        break;
      }
      up.pop_back();
    }
  }
  ts_tree_cursor_delete(&cursor);
  std::stable_sort(out.points.begin(), out.points.end(),
                   [](const errorPoint& a, const errorPoint& b) { return a.byte < b.byte; });
  std::sort(out.spans.begin(), out.spans.end());
  return out;
}

}  // namespace containing

using namespace containing;

class Containment {
 public:
  // honor_recovered: whether the lines inside a multi-line token that error
  // recovery lexed loose are left out of the layout like those of any other
  // multi-line token.
  // spent: the bytes the parses of this file have read so far, shared by
  // every containment of the file.
  Containment(const SourceParses& parses, std::string_view src, bool honor_recovered, ContainOptions options,
              uint64_t* spent)
      : parses_(parses), src_(src), honorRecovered_(honor_recovered), options_(options), spent_(spent) {}

  // Whether the layout met a multi-line token that error recovery lexed.
  bool sawRecovered() const { return sawRecovered_; }

  // What the tree Run gave still costs: the code under its errors and the
  // code cut.
  uint64_t Cost(const ParsedSource& tree) const {
    if (lines_.empty() || !tree.ok()) return 0;
    uint64_t cost = findErrors(tree.root()).DamageIn(0, UINT32_MAX, codeBefore_);
    for (const auto& cut : cuts_) cost += CutBytes(cut);
    return cost;
  }

  ParsedSource Run(int readback_rounds, const RangeFinder& readback) {
    ParsedSource tree = parses_.Without({});
    Charge({});
    int readbacks = readback ? readback_rounds : 0;
    int contains = kContainRounds;
    int idle = 0;  // parses in a row that mended nothing
    bool fresh = true;  // the read-back has not looked at this tree yet
    // The errors of the tree as it stands: a round whose cuts were refused
    // or taken back keeps the tree, and its errors with it.
    std::optional<treeErrors> errorsOf;
    while (tree.ok()) {
      // Past its budget the file keeps the tree it has: the first one, or
      // one whose cuts each saved more than they cost.
      if (OverBudget()) {
        tree.budget_spent_ = true;
        break;
      }
      if (fresh && readbacks > 0) {
        fresh = false;
        const size_t before = readback_.size();
        const std::vector<TSRange> had = readback_;
        readback(tree.root(), readback_);
        if (readback_.size() != before) {
          --readbacks;
          MergeRanges(readback_);
          baseStale_ = true;
          // A finder that reads the source rather than the tree finds what
          // is already left out again. The same ranges parse to the same
          // tree, on which it would find them again until the rounds ran
          // out: those rounds are spent at once instead of parsed.
          if (SameRanges(had, readback_)) {
            readbacks = 0;
          } else {
            if (!ReadBackAgain(tree, had)) break;
            errorsOf.reset();
            fresh = true;
            continue;
          }
        }
      }
      if (!ts_node_has_error(tree.root()) || contains-- == 0) break;
      if (lines_.empty()) Layout(tree.root());
      if (!errorsOf) errorsOf = findErrors(tree.root());
      const treeErrors& errors = *errorsOf;
      std::vector<std::pair<int, cutMode>> cuts = Choose(tree.root(), errors.points);
      if (cuts.empty()) break;
      const bool single = cuts.size() == 1;
      // A cut that costs more than all the errors span, than the errors
      // that reach into its group or than any cut may is refused without a
      // parse (it cannot save more than it costs); its unit stays marked,
      // and a wider cut costs more still.
      const uint64_t most = std::min(errors.DamageIn(0, UINT32_MAX, codeBefore_), MaxCut());
      std::erase_if(cuts, [&](const std::pair<int, cutMode>& cut) {
        const auto [from, to] = GroupBytes(cut.first);
        const uint64_t cost = CutBytes(cut);
        return cost > most || cost > errors.DamageTouching(from, to, codeBefore_);
      });
      if (cuts.empty()) continue;
      // Where the groups are small beside the file, each cut is first tried
      // on its group alone, a parse of that much: only a cut that leaves
      // less of its group under errors than the group alone had is tried
      // on the whole file.
      if (LocalTrials(cuts)) {
        std::erase_if(cuts, [&](const std::pair<int, cutMode>& cut) {
          if (OverBudget()) return true;
          const ParsedSource with = TryAlone(cut.first, &cut);
          if (!with.ok()) return true;
          if (!ts_node_has_error(with.root())) return false;
          const std::optional<uint64_t> alone = DamageAlone(cut.first);
          if (!alone) return true;
          // A group that reads far better alone than in the file owes most
          // of its damage to the rest of the file: the trial says nothing.
          const auto [from, to] = GroupBytes(cut.first);
          if (*alone * 2 < errors.DamageIn(from, to, codeBefore_)) return false;
          return findErrors(with.root()).DamageIn(0, UINT32_MAX, codeBefore_) >= *alone;
        });
        if (cuts.empty()) {
          if (++idle == kIdleParses) break;
          continue;
        }
      }
      ParsedSource again = Try(cuts);
      if (!again.ok()) break;
      // Each cut must save more than it costs: what its group's errors
      // spanned before, against what they span now and the bytes cut.
      treeErrors after = findErrors(again.root());
      std::vector<std::pair<int, cutMode>> good;
      for (const auto& cut : cuts) {
        const auto [from, to] = single ? std::pair<uint32_t, uint32_t>{0, UINT32_MAX} : GroupBytes(cut.first);
        const uint64_t was = errors.DamageIn(from, to, codeBefore_);
        const uint64_t now = after.DamageIn(from, to, codeBefore_);
        const uint64_t cost = CutBytes(cut);
        // A cut that leaves errors must save more than it costs, so that
        // peeling a declaration off an error that stays is never worth it.
        if (now < was && (now == 0 ? cost <= was : now + cost < was) && cost <= MaxCut()) good.push_back(cut);
      }
      // A cut that did not help is taken back; its unit stays marked, so a
      // later round widens it.
      if (good.empty()) {
        if (++idle == kIdleParses) break;
        continue;
      }
      idle = 0;
      const bool retried = good.size() != cuts.size();
      if (retried) {
        if (contains-- == 0) break;
        again = ParsedSource();  // given up before the next parse, not after it
        again = Try(good);
        if (!again.ok()) continue;
      }
      cuts_.insert(cuts_.end(), good.begin(), good.end());
      baseStale_ = true;
      aloneDamage_.clear();
      tree = std::move(again);
      // The trial's tree is kept as it was parsed: its errors are known.
      if (retried) errorsOf.reset();
      else errorsOf = std::move(after);
      fresh = true;
    }
    for (const auto& [unit, mode] : cuts_) {
      const auto [first, last] = Span(unit, mode);
      tree.cut_.push_back({first, last, mode == cutMode::kInside});
    }
    std::sort(tree.cut_.begin(), tree.cut_.end(),
              [](const ParsedSource::CutLines& a, const ParsedSource::CutLines& b) { return a.first < b.first; });
    return tree;
  }

 private:
  // The tree parsed again without the read-back ranges grown from had. The
  // new tree replaces the old one, so the old one is given up first and no
  // two trees of the file are held at once; should the parse fail, the old
  // one is parsed again from had (the same ranges give the same tree) and
  // false says to stop.
  // With reuse_readback_trees the new tree is parsed from the old one,
  // which is held until then; should that parse fail, the old one stays
  // (counted as parsed again, so the budget runs as without reuse).
  bool ReadBackAgain(ParsedSource& tree, const std::vector<TSRange>& had) {
    aloneDamage_.clear();
    if (options_.reuse_readback_trees) {
      std::vector<TSRange> before = Excluded(had, nullptr);
      MergeRanges(before);
      std::vector<TSRange> now = Excluded(readback_, nullptr);
      MergeRanges(now);
      Charge(now);
      ParsedSource again = parses_.WithoutReusing(now, tree, before);
      if (again.ok()) {
        tree = std::move(again);
        return true;
      }
      readback_ = had;
      baseStale_ = true;
      Charge(before);
      return false;
    }
    tree = ParsedSource();
    tree = Reparse();
    if (tree.ok()) return true;
    readback_ = had;
    baseStale_ = true;
    tree = Reparse();
    return false;
  }

  // The code under errors when the unit's group is parsed alone without the
  // cuts made (TryAlone without a cut). The same ranges parse to the same
  // tree, so a group tried again in a later round while no cut was kept
  // and nothing more was read back costs no parse. Absent when the parse
  // failed.
  std::optional<uint64_t> DamageAlone(int unit) {
    const int top = units_[static_cast<size_t>(unit)].top;
    if (const auto it = aloneDamage_.find(top); it != aloneDamage_.end()) return it->second;
    const ParsedSource without = TryAlone(unit, nullptr);
    if (!without.ok()) return std::nullopt;
    const uint64_t damage = findErrors(without.root()).DamageIn(0, UINT32_MAX, codeBefore_);
    aloneDamage_.emplace(top, damage);
    return damage;
  }

  // The source parsed without the read-back ranges, the cuts made and
  // the ones given.
  ParsedSource Try(const std::vector<std::pair<int, cutMode>>& more) const { return Reparse(&more); }

  ParsedSource Reparse(const std::vector<std::pair<int, cutMode>>* more = nullptr) const {
    std::vector<TSRange> ranges = Excluded(more);
    MergeRanges(ranges);
    Charge(ranges);
    return parses_.Without(ranges);
  }

  // Counts a parse without the ranges (merged) against the budget.
  void Charge(const std::vector<TSRange>& ranges) const {
    uint64_t left_out = 0;
    for (const TSRange& r : ranges) left_out += r.end_byte - r.start_byte;
    *spent_ += src_.size() - std::min<uint64_t>(left_out, src_.size()) + kRangeBytes * ranges.size();
  }

  bool OverBudget() const { return *spent_ > std::max(kBudgetShare * src_.size(), kBudgetFloor); }

  // The read-back ranges and the cuts made, merged: rebuilt only when either
  // changed, so that a round of trials on many groups reads them once.
  const std::vector<TSRange>& Base() const {
    if (baseStale_) {
      base_ = Excluded(nullptr);
      MergeRanges(base_);
      baseStale_ = false;
    }
    return base_;
  }

  // The read-back ranges, the cuts made and the ones given.
  std::vector<TSRange> Excluded(const std::vector<std::pair<int, cutMode>>* more) const {
    return Excluded(readback_, more);
  }
  std::vector<TSRange> Excluded(const std::vector<TSRange>& readback,
                                const std::vector<std::pair<int, cutMode>>* more) const {
    std::vector<TSRange> ranges = readback;
    std::vector<std::pair<int, cutMode>> all = cuts_;
    if (more != nullptr) all.insert(all.end(), more->begin(), more->end());
    for (const auto& [unit, mode] : all) {
      const auto [first, last] = Span(unit, mode);
      const lineInfo& a = lines_[first];
      const lineInfo& b = lines_[last];
      ranges.push_back({{first, 0}, {last, b.end - b.start}, a.start, b.end});
    }
    return ranges;
  }

  // Whether the cuts' groups together are small beside the file.
  bool LocalTrials(const std::vector<std::pair<int, cutMode>>& cuts) const {
    uint64_t bytes = 0;
    for (const auto& cut : cuts) {
      const auto [from, to] = GroupBytes(cut.first);
      bytes += to - from;
    }
    return bytes * kLocalShare < src_.size();
  }

  // The group of the unit parsed alone (what lies outside it left out
  // too), without the cuts made and the cut when one is given.
  ParsedSource TryAlone(int unit, const std::pair<int, cutMode>* cut) const {
    const unitInfo& top = units_[static_cast<size_t>(units_[static_cast<size_t>(unit)].top)];
    const lineInfo& head = lines_[top.head];
    const lineInfo& last = lines_[top.last];
    const lineInfo& end = lines_.back();
    // What lies outside the group is left out whole, so of the ranges made
    // so far only those that reach into it count.
    std::vector<TSRange> ranges;
    const std::vector<TSRange>& base = Base();
    auto it = std::upper_bound(base.begin(), base.end(), head.start,
                               [](uint32_t b, const TSRange& r) { return b < r.end_byte; });
    for (; it != base.end() && it->start_byte < last.end; ++it) ranges.push_back(*it);
    if (cut != nullptr) {
      const auto [first, lastLine] = Span(cut->first, cut->second);
      const lineInfo& a = lines_[first];
      const lineInfo& b = lines_[lastLine];
      ranges.push_back({{first, 0}, {lastLine, b.end - b.start}, a.start, b.end});
    }
    if (head.start > 0) ranges.push_back({{0, 0}, {top.head, 0}, 0, head.start});
    if (last.end < src_.size()) {
      ranges.push_back({{top.last, last.end - last.start},
                        {static_cast<uint32_t>(lines_.size() - 1), end.end - end.start},
                        last.end,
                        static_cast<uint32_t>(src_.size())});
    }
    MergeRanges(ranges);
    Charge(ranges);
    return parses_.Without(ranges);
  }

  // What a cut costs: the bytes of code it leaves out, white space not
  // counted.
  uint64_t CutBytes(const std::pair<int, cutMode>& cut) const {
    const auto [first, last] = Span(cut.first, cut.second);
    return codeBefore_[lines_[last].end] - codeBefore_[lines_[first].start];
  }

  // The most code one cut may take: a declaration, never the most of a
  // file, whatever an error spans.
  uint64_t MaxCut() const { return std::max<uint64_t>(kSmallCut, codeBefore_.back() / kFileShare); }

  // The bytes of the outermost unit around the unit.
  std::pair<uint32_t, uint32_t> GroupBytes(int unit) const {
    const unitInfo& top = units_[static_cast<size_t>(units_[static_cast<size_t>(unit)].top)];
    return {lines_[top.head].start, lines_[top.last].end};
  }

  // The lines a cut leaves out: the whole unit, or what lies between its
  // head and its closing line.
  std::pair<uint32_t, uint32_t> Span(int unit, cutMode mode) const {
    const unitInfo& u = units_[static_cast<size_t>(unit)];
    if (mode == cutMode::kWhole) return {u.head, u.last};
    return {u.head + 1, u.closed ? u.last - 1 : u.last};
  }

  static bool HasInside(const unitInfo& u) {
    return static_cast<int64_t>(u.head) + 1 <= static_cast<int64_t>(u.last) - (u.closed ? 1 : 0);
  }

  // The lines and their units, one pass over the source. Lines inside a
  // token that spans lines (a block comment, a multi-line string) say
  // nothing about the layout.
  void Layout(TSNode root) {
    codeBefore_.resize(src_.size() + 1);
    codeBefore_[0] = 0;
    for (size_t i = 0; i < src_.size(); ++i) {
      codeBefore_[i + 1] = codeBefore_[i] + (isSpace(src_[i]) || src_[i] == '\n' ? 0 : 1);
    }
    for (uint32_t at = 0; at <= src_.size();) {
      size_t nl = src_.find('\n', at);
      const uint32_t end = nl == std::string_view::npos ? static_cast<uint32_t>(src_.size()) : static_cast<uint32_t>(nl);
      lines_.push_back(readLine(src_, at, end));
      if (nl == std::string_view::npos) break;
      at = end + 1;
    }
    std::vector<uint8_t> declares(lines_.size(), 0);
    PreorderWithParent(root, [&](TSNode n, TSNode parent) {
      const TSPoint s = ts_node_start_point(n);
      const TSPoint e = ts_node_end_point(n);
      if (s.row < declares.size() && ts_node_is_named(n) && !ts_node_has_error(n) && declaresUnit(ts_node_type(n))) {
        declares[s.row] = 1;
      }
      if (s.row == e.row) return Visit::kSkipChildren;
      if (ts_node_child_count(n) == 0 && RecoveredToken(n, parent)) sawRecovered_ = true;
      if (ts_node_child_count(n) == 0 && (honorRecovered_ || !RecoveredToken(n, parent))) {
        for (uint32_t r = s.row + 1; r <= e.row && r < lines_.size(); ++r) lines_[r].significant = false;
      }
      return Visit::kDescend;
    });
    lineUnit_.assign(lines_.size(), -1);
    std::vector<int> open;
    auto close = [&] {
      const int u = open.back();
      open.pop_back();
      units_[static_cast<size_t>(u)].end = static_cast<int>(units_.size());
      if (!open.empty()) {
        unitInfo& p = units_[static_cast<size_t>(open.back())];
        p.last = std::max(p.last, units_[static_cast<size_t>(u)].last);
      }
    };
    for (uint32_t i = 0; i < lines_.size(); ++i) {
      const lineInfo& l = lines_[i];
      if (!l.significant) continue;
      while (!open.empty() && units_[static_cast<size_t>(open.back())].indent > l.indent) close();
      if (!open.empty() && units_[static_cast<size_t>(open.back())].indent == l.indent) {
        unitInfo& t = units_[static_cast<size_t>(open.back())];
        // A closing line goes on a unit only while the unit is open: a
        // second "}" closes an enclosing one (a C++ namespace whose
        // contents are not indented).
        const bool goesOn = l.continuation && !(l.closer && t.closed);
        if (goesOn || t.annotation) {
          t.last = i;
          t.closed = l.closer && !l.reopens;
          t.annotation = t.annotation && l.annotation;
          lineUnit_[i] = open.back();
          continue;
        }
        close();
      }
      unitInfo u;
      u.head = u.last = i;
      u.indent = l.indent;
      u.annotation = l.annotation;
      u.parent = open.empty() ? -1 : open.back();
      u.top = open.empty() ? static_cast<int>(units_.size()) : units_[static_cast<size_t>(open.back())].top;
      lineUnit_[i] = static_cast<int>(units_.size());
      open.push_back(static_cast<int>(units_.size()));
      units_.push_back(u);
    }
    while (!open.empty()) close();
    intactBefore_.assign(units_.size() + 1, 0);
    for (size_t u = 0; u < units_.size(); ++u) {
      intactBefore_[u + 1] = intactBefore_[u] + declares[units_[u].head];
    }
    tried_.assign(units_.size(), cutMode::kNone);
    childCut_.assign(units_.size(), 0);
    mark_.assign(units_.size(), 0);
    // Each line's unit for UnitAt: its own, else that of the nearest line
    // before it that has one, else of the nearest after it.
    nearestUnit_.assign(lines_.size(), -1);
    for (size_t i = 0, last = SIZE_MAX; i < lines_.size(); ++i) {
      if (lineUnit_[i] >= 0) last = i;
      if (last != SIZE_MAX) nearestUnit_[i] = lineUnit_[last];
    }
    for (size_t i = lines_.size(), next = SIZE_MAX; i-- > 0;) {
      if (lineUnit_[i] >= 0) next = i;
      if (nearestUnit_[i] < 0 && next != SIZE_MAX) nearestUnit_[i] = lineUnit_[next];
    }
  }

  // The unit of the line that holds a byte: the line's own, else the one of
  // the nearest significant line before it (or after it, at the start).
  int UnitAt(uint32_t byte) const {
    auto it = std::upper_bound(lines_.begin(), lines_.end(), byte,
                               [](uint32_t b, const lineInfo& l) { return b < l.start; });
    const size_t line = it == lines_.begin() ? 0 : static_cast<size_t>(it - lines_.begin()) - 1;
    return nearestUnit_[line];
  }

  // One cut for every group of errors that lie in one outermost unit: the
  // innermost unit that holds an error, the first of them in the file.
  // Errors of a group are its own when their error node lies inside the
  // group's unit; the others (an error node that spans more, a missing
  // node) may be echoes of an error elsewhere. The groups with errors of
  // their own are cut by those; a later one waits for the next round when
  // the tree does not begin a node where its unit begins (an earlier error
  // swallowed it). Without such groups the first group is cut.
  std::vector<std::pair<int, cutMode>> Choose(TSNode root, const std::vector<errorPoint>& points) {
    topLevel_.clear();
    struct placed {
      int unit;
      bool own;
    };
    std::vector<placed> units;
    for (const errorPoint& p : points) {
      const int u = UnitAt(p.byte);
      if (u < 0) continue;
      const unitInfo& top = units_[static_cast<size_t>(units_[static_cast<size_t>(u)].top)];
      const bool own = p.error_end > p.error_start && p.error_start >= lines_[top.head].start &&
                       p.error_end <= lines_[top.last].end;
      units.push_back({u, own});
    }
    std::vector<std::pair<size_t, size_t>> groups;
    std::vector<uint8_t> hasOwn;
    for (size_t from = 0; from < units.size();) {
      const int top = units_[static_cast<size_t>(units[from].unit)].top;
      size_t to = from;
      bool own = false;
      for (; to < units.size() && units_[static_cast<size_t>(units[to].unit)].top == top; ++to) {
        own = own || units[to].own;
      }
      groups.emplace_back(from, to);
      hasOwn.push_back(own);
      from = to;
    }
    const bool anyOwn = std::find(hasOwn.begin(), hasOwn.end(), 1) != hasOwn.end();
    std::vector<std::pair<int, cutMode>> out;
    for (size_t g = 0; g < groups.size(); ++g) {
      if (anyOwn && !hasOwn[g]) continue;
      const int top = units_[static_cast<size_t>(units[groups[g].first].unit)].top;
      if (!out.empty() && !Aligned(root, top)) continue;
      std::vector<int> candidates;
      for (size_t i = groups[g].first; i < groups[g].second; ++i) {
        if (!anyOwn || units[i].own) candidates.push_back(units[i].unit);
      }
      if (const int culprit = Innermost(candidates); culprit >= 0) {
        if (auto cut = Widen(culprit); cut.first >= 0) out.push_back(cut);
      }
      if (!anyOwn) break;
    }
    return out;
  }

  // Whether the tree's top-level node at the unit's first line begins on
  // that line: the first top-level node that ends past the line's start.
  // The top-level nodes are read once per round (Choose clears them).
  bool Aligned(TSNode root, int unit) {
    if (topLevel_.empty()) {
      for (const TSNode n : Children(root)) topLevel_.emplace_back(ts_node_start_byte(n), ts_node_end_byte(n));
    }
    const lineInfo& head = lines_[units_[static_cast<size_t>(unit)].head];
    const auto at = std::upper_bound(topLevel_.begin(), topLevel_.end(), head.start,
                                     [](uint32_t b, const std::pair<uint32_t, uint32_t>& n) { return b < n.second; });
    return at != topLevel_.end() && at->first >= head.start;
  }

  // The first of the units that holds none of the others.
  int Innermost(const std::vector<int>& candidates) {
    std::vector<int> marked;
    for (const int u : candidates) {
      for (int p = units_[static_cast<size_t>(u)].parent; p >= 0; p = units_[static_cast<size_t>(p)].parent) {
        if (mark_[static_cast<size_t>(p)]) break;
        mark_[static_cast<size_t>(p)] = 1;
        marked.push_back(p);
      }
    }
    int found = -1;
    for (const int u : candidates) {
      if (!mark_[static_cast<size_t>(u)]) {
        found = u;
        break;
      }
    }
    for (const int p : marked) mark_[static_cast<size_t>(p)] = 0;
    return found;
  }

  // The cut for an error in the unit: the whole unit the first time, or
  // its inside when a cut below it did not mend it; a unit already cut
  // whole widens to its parent. {-1, ...} when nothing is left to widen.
  std::pair<int, cutMode> Widen(int unit) {
    while (unit >= 0) {
      const unitInfo& u = units_[static_cast<size_t>(unit)];
      cutMode& tried = tried_[static_cast<size_t>(unit)];
      cutMode mode = cutMode::kNone;
      if (tried == cutMode::kNone) {
        mode = childCut_[static_cast<size_t>(unit)] && HasInside(u) ? cutMode::kInside : cutMode::kWhole;
      } else if (tried == cutMode::kInside) {
        mode = cutMode::kWhole;
      }
      // A cut never takes a declaration that read whole in the first tree:
      // the grammar kept it, so the error lies elsewhere.
      if (mode != cutMode::kNone && TakesIntact(unit, mode)) return {-1, cutMode::kNone};
      if (mode != cutMode::kNone) {
        tried = mode;
        for (int p = u.parent; p >= 0 && !childCut_[static_cast<size_t>(p)]; p = units_[static_cast<size_t>(p)].parent) {
          childCut_[static_cast<size_t>(p)] = 1;
        }
        return {unit, mode};
      }
      unit = u.parent;
    }
    return {-1, cutMode::kNone};
  }

  // Whether the cut leaves out a unit that begins a whole declaration.
  bool TakesIntact(int unit, cutMode mode) const {
    const size_t from = static_cast<size_t>(unit) + (mode == cutMode::kInside ? 1 : 0);
    const size_t to = static_cast<size_t>(units_[static_cast<size_t>(unit)].end);
    return from < to && intactBefore_[to] > intactBefore_[from];
  }

  const SourceParses& parses_;
  std::string_view src_;
  bool honorRecovered_ = false;
  ContainOptions options_;
  bool sawRecovered_ = false;
  std::vector<TSRange> readback_;
  std::vector<std::pair<int, cutMode>> cuts_;
  // DamageAlone's figures by outermost unit, for the read-back ranges and
  // cuts as they stand.
  std::unordered_map<int, uint64_t> aloneDamage_;
  std::vector<lineInfo> lines_;
  std::vector<unitInfo> units_;
  std::vector<int> lineUnit_;
  std::vector<cutMode> tried_;
  std::vector<uint8_t> childCut_;
  std::vector<uint8_t> mark_;
  std::vector<uint32_t> codeBefore_;
  std::vector<uint32_t> intactBefore_;  // per unit: the units before it that begin a whole declaration  // per byte: the bytes before it that are not white space
  std::vector<int> nearestUnit_;  // per line: the unit UnitAt gives
  std::vector<std::pair<uint32_t, uint32_t>> topLevel_;  // the tree's top-level nodes' bytes, for Aligned
  uint64_t* spent_;
  mutable std::vector<TSRange> base_;
  mutable bool baseStale_ = true;
};

ParsedSource ParseContained(const TSLanguage* language, std::string_view src, int readback_rounds,
                            const RangeFinder& readback, ContainOptions options) {
  // Error recovery may lex a string's content from a stray character to the
  // next quote lines below, or a string that is really there in step with
  // the source: the layout is read without such tokens first, and where
  // there were some and an error is left, with them too, and the tree that
  // costs less is kept.
  uint64_t spent = 0;
  const SourceParses parses(language, src);
  Containment plain(parses, src, false, options, &spent);
  ParsedSource tree = plain.Run(readback_rounds, readback);
  if (!plain.sawRecovered() || !tree.ok() || !ts_node_has_error(tree.root()) || tree.budget_spent()) return tree;
  Containment honoring(parses, src, true, options, &spent);
  ParsedSource other = honoring.Run(readback_rounds, readback);
  return honoring.Cost(other) < plain.Cost(tree) ? std::move(other) : std::move(tree);
}

}  // namespace tarvo::tsutil
