// F# sources read line by line: namespaces, modules, types, members, let
// bindings, opens and their relations and metrics. Block structure comes
// from indentation alone; no closing keyword is looked for.
//
// Cost: one pass over the bytes to strip comments, then per prepared line a
// fixed set of RE2 searches (linear in the line) and set lookups; relation
// repeats are caught by a hash set per fact, scopes are popped at most once
// each, so a file is read in time linear in its size whatever its shape (an
// open block comment, one endless line, CR-only line ends).
#include <re2/re2.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/extractors/dotnetextractor/hooks.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::dotnetextractor {

// Declared outside the unnamed namespace to give it external linkage, which lets another source
// file link to it.
std::vector<StringList> fsPatternMatches(std::string_view pattern, std::string_view text);

namespace {

struct fsLine {
  std::string text;
  // Spaces and tabs each count as one, so a single tab ranks below two spaces.
  int indent = 0;
  int line = 0;
};

struct fsScope {
  std::string kind;  // "module" or "type"
  std::string name;
  // Indent of the declaring line; the scope lasts while the lines that follow are indented deeper
  // than this.
  int indent = 0;
  size_t fact = 0;  // position of the scope's own symbol fact
};

// Words that never become a relation target through addRel nor the name of a type, member or
// binding. Besides language keywords the set holds common type names and core functions, which
// would otherwise show up as calls on nearly every line.
const StringSet& fsKeywords() {
  static const StringSet s{
      "let",     "in",       "and",      "or",        "not",      "if",      "then",      "else",
      "elif",    "match",    "with",     "when",      "fun",      "function", "type",     "member",
      "module",  "namespace", "open",    "new",       "for",      "while",   "do",        "done",
      "to",      "downto",   "try",      "finally",   "rec",      "mutable", "static",    "abstract",
      "override", "default", "inherit",  "interface", "end",      "val",     "use",       "yield",
      "return",  "async",    "task",     "lazy",      "assert",   "begin",   "class",     "struct",
      "inline",  "of",       "private",  "public",    "internal", "upcast",  "downcast",  "true",
      "false",   "null",     "unit",     "string",    "int",      "bool",    "float",     "double",
      "obj",     "list",     "seq",      "option",    "array",    "failwith", "ignore",   "printfn",
      "sprintf", "raise",    "some",     "none",      "id",       "fst",     "snd"};
  return s;
}

// Any letter case; one hashed table, built once.
bool fsIsKeyword(std::string_view word) {
  // Held by a pointer that is never deleted, so no destructor runs at exit and the table stays
  // usable until the process ends.
  static const csLowerWordSet* set = new csLowerWordSet(fsKeywords());
  return set->Has(word);
}

// Group 1 of each declaration pattern is the declared or named thing. RE2 objects are costly to
// compile, so a single const set is shared through fsRe().
struct fsPatterns {
  RE2 namespaceRe{R"re(^namespace\s+(?:rec\s+)?([\w.]+))re", textmatch::textOptions()};
  RE2 openRe{R"re(^open\s+(?:type\s+)?([\w.]+))re", textmatch::textOptions()};
  RE2 moduleRe{R"re(^(?:\[<[^>]*>\]\s*)?(?:public\s+|private\s+|internal\s+)?module\s+(?:rec\s+)?([\w.]+)\s*(=)?)re",
               textmatch::textOptions()};
  // "and" is accepted beside "type" because mutually recursive F# types continue with it;
  // attributes may stand before or after the keyword.
  RE2 typeRe{
      R"re(^(?:\[<[^>]*>\]\s*)?(?:and\s+|type\s+)(?:\[<[^>]*>\]\s*)?(?:private\s+|internal\s+|public\s+)?([A-Za-z_]\w*))re",
      textmatch::textOptions()};
  RE2 interfaceRe{R"re(^interface\s+([\w.]+))re", textmatch::textOptions()};
  RE2 inheritRe{R"re(^inherit\s+([\w.]+))re", textmatch::textOptions()};
  // The optional part before the dot swallows the self identifier: "member this.Add x" gives Add,
  // not this.
  RE2 memberRe{
      R"re(^(?:static\s+)?(?:abstract\s+)?(?:override\s+)?(?:default\s+)?member\s+(?:private\s+|internal\s+|public\s+)?(?:val\s+)?(?:[a-zA-Z_]\w*\.)?([a-zA-Z_]\w*))re",
      textmatch::textOptions()};
  RE2 letRe{
      R"re(^let\s+(?:mutable\s+)?(?:rec\s+)?(?:private\s+|internal\s+|public\s+)?(?:inline\s+)?\(?([a-zA-Z_]\w*)\)?)re",
      textmatch::textOptions()};
  RE2 qualifiedRe{R"re(\b([A-Z]\w*)\.([a-zA-Z_]\w*))re", textmatch::textOptions()};
  RE2 memberAccessRe{R"re(\.([a-zA-Z_]\w*))re", textmatch::textOptions()};
  RE2 callRe{R"re(\b([a-zA-Z_]\w*)\s*\()re", textmatch::textOptions()};
  RE2 pipeRe{R"re(\|>\s*([a-zA-Z_][\w.]*))re", textmatch::textOptions()};
  RE2 wordRe{R"re(\b([a-z_]\w*)\b)re", textmatch::textOptions()};
  // A match arm counts only when it starts with an upper-case letter or an underscore: "| Some x
  // ->" is a decision, "| 0 ->" is not. The pipe operator does not match, as ">" follows its bar.
  RE2 decisionRe{R"re((^|\s)(if|elif|match|when|while|for)\b|\|\s*[A-Z_])re", textmatch::textOptions()};
  RE2 loopRe{R"re((^|\s)(for|while)\b)re", textmatch::textOptions()};
};

const fsPatterns& fsRe() {
  static const fsPatterns p;
  return p;
}

// Group 1 of an anchored search; empty when the pattern does not match.
bool fsGroup1(const RE2& re, std::string_view text, std::string_view* out) {
  // The result is a view into text and lives only as long as text does. When nothing matches, the
  // caller's view is left untouched.
  re2::StringPiece g;
  if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re, &g)) return false;
  *out = std::string_view(g.data(), g.size());
  return true;
}

std::string_view fsAfterLastDot(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

bool fsIsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Comments removed, each non-blank line trimmed with its indent and
// physical line number. Only "\n" ends a line.
std::vector<fsLine> fsPrepare(std::string_view text) {
  std::vector<fsLine> out;
  // Kept across lines, so a block comment may span many of them. It is a count and not a flag
  // because F# block comments nest: "(* a (* b *) c *)" goes 1, 2, 1, 0 and ends only at the last
  // mark.
  int depth = 0;
  int number = 0;
  size_t pos = 0;
  std::string kept;
  // With "<=", a text that ends in a newline gets one more, empty round, which is dropped as
  // blank. Empty text likewise makes one round and yields no line.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    size_t stop = nl == std::string_view::npos ? text.size() : nl;
    ++number;
    kept.clear();
    // Reset for every line, so an unbalanced quote cannot hide comment marks on the lines after
    // it.
    bool inString = false;
    for (size_t i = pos; i < stop; ++i) {
      char c = text[i];
      bool hasNext = i + 1 < stop;
      // Inside a comment only its opening and closing marks matter; quotes there are dropped with
      // the rest and do not toggle inString.
      if (depth > 0) {
        if (c == '*' && hasNext && text[i + 1] == ')') {
          --depth;
          ++i;
        } else if (c == '(' && hasNext && text[i + 1] == '*') {
          ++depth;
          ++i;
        }
        continue;
      }
      if (c == '"') {
        inString = !inString;
        kept += c;
        continue;
      }
      if (!inString && hasNext) {
        if (c == '/' && text[i + 1] == '/') break;
        if (c == '(' && text[i + 1] == '*') {
          ++depth;
          ++i;
          continue;
        }
      }
      kept += c;
    }
    size_t b = 0, e = kept.size();
    while (b < e && fsIsBlank(kept[b])) ++b;
    while (e > b && fsIsBlank(kept[e - 1])) --e;
    // Lines left blank once comments are gone are dropped, so they cannot close a scope or member
    // by their indent. The number still advances for them and stays the physical one.
    if (b < e) {
      int indent = 0;
      while (indent < static_cast<int>(kept.size()) && (kept[indent] == ' ' || kept[indent] == '\t')) ++indent;
      out.push_back(fsLine{kept.substr(b, e - b), indent, number});
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return out;
}

// "function" when parameters stand between the bound name and its "=".
std::string fsBindingKind(std::string_view text, std::string_view name) {
  size_t at = text.find(name);
  if (at == std::string_view::npos) return "variable";
  std::string_view rest = text.substr(at + name.size());
  size_t eq = rest.find('=');
  if (eq != std::string_view::npos) rest = rest.substr(0, eq);
  size_t b = 0, e = rest.size();
  while (b < e && fsIsBlank(rest[b])) ++b;
  while (e > b && fsIsBlank(rest[e - 1])) --e;
  rest = rest.substr(b, e - b);
  return !rest.empty() && rest[0] != ':' ? "function" : "variable";
}

// Holds the open scopes, the open member and the facts so far. Lines must arrive in file order,
// since each one first closes what its indent ends and is then read as a declaration or as body
// text of whatever remains open.
class fsWalker {
 public:
  fsWalker(std::string_view path) : dir_(csDirOf(path)), file_(path) {}

  void line(const std::string& text, int indent, int number) {
    const fsPatterns& re = fsRe();
    // A line closes every scope declared at its own indent or deeper. With a module at 0 and a
    // type at 4, a line at 4 closes the type and leaves the module; a line at 0 closes both.
    while (!scopes_.empty() && scopes_.back().indent >= indent) {
      scopes_.pop_back();
      member_ = -1;
    }
    // Must come before the patterns below: while a member is open, the remaining lines are taken
    // as its body and open no new member.
    if (member_ >= 0 && memberIndent_ >= indent) member_ = -1;

    // Every declaration pattern is anchored at the line's start: the first
    // character or word it needs keeps it off the other lines.
    const char first = text.empty() ? '\0' : text[0];
    // A set has to contain the first character of every way its pattern can begin, such as "[" for
    // an attribute or "p" for public and private. Widening a pattern without its set would make
    // the new form go unseen.
    auto firstIn = [first](std::string_view set) { return set.find(first) != std::string_view::npos; };
    std::string_view g;
    if (text.starts_with("namespace") && fsGroup1(re.namespaceRe, text, &g)) {
      namespaceName_ = std::string(g);
      scopes_.clear();
      return;
    }
    if (text.starts_with("open") && fsGroup1(re.openRe, text, &g)) {
      emitDependency(g, number);
      return;
    }
    if (firstIn("[pim") && fsGroup1(re.moduleRe, text, &g)) {
      std::string name(fsAfterLastDot(g));
      // The fact is made before the scope is pushed, because qualify() adds the open scopes; the
      // other way round the name would appear twice.
      size_t at = emitContainer("module", name, text, number);
      scopes_.push_back(fsScope{"module", name, indent, at});
      member_ = -1;
      return;
    }
    if (firstIn("[at") && fsGroup1(re.typeRe, text, &g) && !fsIsKeyword(g) &&
        (text.starts_with("type ") || text.starts_with("and ") || text.starts_with("[<"))) {
      std::string name(g);
      size_t at = emitContainer("type", name, text, number);
      scopes_.push_back(fsScope{"type", name, indent, at});
      member_ = -1;
      // Here member_ is -1 and the new scope is on top, so references on the declaring line itself
      // go to the type's own fact.
      bodyRefs(text);
      return;
    }
    if ((text.starts_with("interface") && fsGroup1(re.interfaceRe, text, &g)) ||
        (text.starts_with("inherit") && fsGroup1(re.inheritRe, text, &g))) {
      // Inheritance and interfaces share one relation kind, with the last name part as target:
      // "interface System.IDisposable with" gives IDisposable. No scope is opened, so members
      // written below it belong to the enclosing type.
      addRel("implements", fsAfterLastDot(g));
      return;
    }
    // Local let bindings inside a member end here: they get no symbol, and their references count
    // for the member.
    if (member_ >= 0) {
      bodyRefs(text);
      return;
    }
    if (firstIn("saodm") && fsGroup1(re.memberRe, text, &g) && !fsIsKeyword(g)) {
      openMember("method", g, text, number, indent);
      bodyRefs(text);
      return;
    }
    if (text.starts_with("let") && fsGroup1(re.letRe, text, &g) && !fsIsKeyword(g)) {
      // A let directly inside a type body is a private binding of the type.
      if (scopes_.empty() || scopes_.back().kind != "type") {
        openMember(fsBindingKind(text, g), g, text, number, indent);
      }
    }
    // Reached by a binding just opened, by a let in a type body and by loose text. References go
    // to the new member or the innermost scope; with neither open, bodyRefs returns at once.
    bodyRefs(text);
  }

  // Moves the facts out while seen_ keeps its size, so the walker is finished after this call.
  FactVec take() { return std::move(facts_); }

 private:
  std::string ownerPath() const {
    std::string out;
    for (const fsScope& s : scopes_) {
      if (!out.empty()) out += '.';
      out += s.name;
    }
    return out;
  }

  // With directory src, module Orders and type Repo open, Save becomes "src.Orders.Repo.Save". The
  // namespace is not part of it; containers carry it as a property.
  std::string qualify(std::string_view name) const {
    std::string out = dir_ + ".";
    if (!scopes_.empty()) out += ownerPath() + ".";
    out += name;
    return out;
  }

  // The only way to add a fact: it keeps facts_ and seen_ the same length, so one position serves
  // both. Positions are handed out because references would dangle when the vector grows.
  size_t push(facts::Fact f) {
    facts_.push_back(std::move(f));
    seen_.emplace_back();
    return facts_.size() - 1;
  }

  facts::Fact symbol(std::string_view name, std::string_view text, int number) const {
    facts::Fact f;
    f.kind = "symbol";
    f.name = qualify(name);
    f.file = file_;
    f.line = number;
    f.SetProp("language", "fsharp");
    // Only "private" on the declaring line makes a symbol unexported; an internal one counts as
    // exported.
    f.SetProp("exported", text.find("private") == std::string_view::npos);
    return f;
  }

  size_t emitContainer(std::string_view kind, const std::string& name, std::string_view text, int number) {
    facts::Fact f = symbol(name, text, number);
    f.SetProp("symbol_kind", "class");
    if (kind == "module") f.SetProp("fsharp_module", true);
    if (!namespaceName_.empty()) {
      f.SetProp("namespace", namespaceName_);
      f.SetProp("fqn", namespaceName_ + "." + name);
    }
    size_t at = push(std::move(f));
    // Goes to rawRel directly: cur() does not point at the new fact yet, and the keyword filter of
    // addRel is not meant for a directory name.
    rawRel(at, "declares", dir_);
    return at;
  }

  void openMember(std::string_view kind, std::string_view name, std::string_view text, int number, int indent) {
    facts::Fact f = symbol(name, text, number);
    f.SetProp("symbol_kind", kind);
    // The base path counts as 1 and bodyRefs adds one per decision, so a body with one "if" and
    // one "while" ends at 3.
    f.SetProp("cyclomatic", 1);
    if (!scopes_.empty()) f.SetProp("receiver", dir_ + "." + ownerPath());
    size_t at = push(std::move(f));
    rawRel(at, "declares", dir_);
    member_ = static_cast<long>(at);
    memberIndent_ = indent;
  }

  void emitDependency(std::string_view target, int number) {
    facts::Fact f;
    f.kind = "dependency";
    f.name = dir_ + " -> " + std::string(target);
    f.file = file_;
    f.line = number;
    f.SetProp("language", "fsharp");
    f.SetProp("import", target);
    f.SetProp("source", "external");
    size_t at = push(std::move(f));
    rawRel(at, "imports", target);
  }

  // Position of the fact that relations go to, or -1.
  long cur() const {
    // An open member takes relations before the scope around it.
    if (member_ >= 0) return member_;
    if (!scopes_.empty()) return static_cast<long>(scopes_.back().fact);
    return -1;
  }

  void rawRel(size_t at, std::string_view kind, std::string_view target) {
    std::string key(kind);
    // The NUL keeps kind and target apart in the key. Only the first insertion adds a relation, so
    // relations stay in first-seen order.
    key += '\0';
    key += target;
    if (!seen_[at].insert(std::move(key)).second) return;
    facts_[at].AddRelation(facts::Str(kind), facts::Str(target));
  }

  void addRel(std::string_view kind, std::string_view target) {
    long at = cur();
    if (at < 0 || target.empty() || target == std::string_view(facts_[at].name) || fsIsKeyword(target)) return;
    rawRel(static_cast<size_t>(at), kind, target);
  }

  void addInt(std::string_view key, int64_t delta) {
    // Requires an open member; the callers check member_ first. A property that is missing or not
    // an integer counts as 0.
    facts::Fact& f = facts_[member_];
    const base::Value* v = f.Prop(key);
    int64_t now = v && v->as_int() ? *v->as_int() : 0;
    f.SetProp(key, now + delta);
  }

  void markIO() {
    if (member_ >= 0) facts_[member_].SetProp("io_direct", true);
  }

  // The patterns overlap on purpose and the per-fact set removes the repeats. "Store.Save(x)"
  // gives Store and Save from the qualified pattern, Save twice more from the access and call
  // patterns, and x from the word pattern: three relations in that order.
  void bodyRefs(std::string_view text) {
    if (cur() < 0) return;
    const fsPatterns& re = fsRe();
    // Each pattern runs only where a word or character it cannot match
    // without is there.
    auto has = [text](std::string_view part) { return text.find(part) != std::string_view::npos; };
    // A cheap substring test that may be true for words like "before"; the pattern still decides.
    // It must never be false where the pattern could match.
    const bool loopWord = has("for") || has("while");
    if (member_ >= 0) {
      int64_t decisions = 0;
      // "if" also covers "elif", and "|" covers the match arms, so every alternative of the
      // pattern has its gate here.
      if (loopWord || has("if") || has("match") || has("when") || has("|")) {
        textmatch::forEachMatch(re.decisionRe, text, [&](const textmatch::ReMatch&) { ++decisions; });
      }
      if (decisions > 0) addInt("cyclomatic", decisions);
      if (loopWord && RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re.loopRe)) {
        // Adds one per line that holds a loop, however many stand on it. loop_depth is only raised
        // to 1 and tells that there is a loop, not how deep loops nest.
        addInt("loop_count", 1);
        const base::Value* depth = facts_[member_].Prop("loop_depth");
        if (!depth || !depth->as_int() || *depth->as_int() < 1) facts_[member_].SetProp("loop_depth", 1);
      }
    }
    const StringSet& ioMethods = csIOMethodNames();
    const StringSet& ioTypes = csIOStaticTypes();
    const bool dot = has(".");
    if (dot) textmatch::forEachMatch(re.qualifiedRe, text, [&](const textmatch::ReMatch& m) {
      addRel("calls", m.group(1));
      addRel("calls", m.group(2));
      if (ioTypes.count(m.group(1)) || ioMethods.count(m.group(2))) markIO();
    });
    for (const RE2* named : {&re.memberAccessRe, &re.callRe}) {
      if (!(named == &re.memberAccessRe ? dot : has("("))) continue;
      textmatch::forEachMatch(*named, text, [&](const textmatch::ReMatch& m) {
        addRel("calls", m.group(1));
        if (ioMethods.count(m.group(1))) markIO();
      });
    }
    if (has("|>")) {
      textmatch::forEachMatch(re.pipeRe, text,
                              [&](const textmatch::ReMatch& m) { addRel("calls", fsAfterLastDot(m.group(1))); });
    }
    // F# applies functions without parentheses, so any lower-case word may be a call: "save order"
    // relates to both save and order. Keywords fall out in addRel.
    textmatch::forEachMatch(re.wordRe, text, [&](const textmatch::ReMatch& m) { addRel("calls", m.group(1)); });
  }

  std::string dir_;
  std::string file_;
  std::string namespaceName_;
  std::vector<fsScope> scopes_;
  FactVec facts_;
  // Per fact, the relations it holds as kind NUL target.
  std::vector<std::unordered_set<std::string>> seen_;
  long member_ = -1;
  int memberIndent_ = 0;
};

}  // namespace

// Each call has its own walker and shares only constant tables, so several files can be scanned at
// the same time.
FactVec scanFSharp(std::string_view text, std::string_view path) {
  fsWalker w(path);
  for (const fsLine& l : fsPrepare(text)) w.line(l.text, l.indent, l.line);
  return w.take();
}

// Every match of one of the scanner's patterns, as its groups from 1 on
// (an absent group as empty text); for the pattern tests.
std::vector<StringList> fsPatternMatches(std::string_view pattern, std::string_view text) {
  const fsPatterns& re = fsRe();
  // A pattern can be reached by name only through its row here; an unknown name gives an empty
  // list.
  const std::pair<std::string_view, const RE2*> table[] = {
      {"namespace", &re.namespaceRe}, {"open", &re.openRe},         {"module", &re.moduleRe},
      {"type", &re.typeRe},           {"interface", &re.interfaceRe}, {"inherit", &re.inheritRe},
      {"member", &re.memberRe},       {"let", &re.letRe},           {"qualified", &re.qualifiedRe},
      {"memberAccess", &re.memberAccessRe}, {"call", &re.callRe},   {"pipe", &re.pipeRe},
      {"word", &re.wordRe},           {"decision", &re.decisionRe}, {"loop", &re.loopRe}};
  std::vector<StringList> out;
  for (const auto& [name, compiled] : table) {
    if (name != pattern) continue;
    textmatch::forEachMatch(*compiled, text, [&](const textmatch::ReMatch& m) {
      StringList groups;
      for (int i = 1; i <= compiled->NumberOfCapturingGroups(); ++i) groups.emplace_back(m.group(i));
      out.push_back(std::move(groups));
    });
  }
  return out;
}

}  // namespace tarvo::dotnetextractor
