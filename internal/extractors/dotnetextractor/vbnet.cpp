// VB.NET sources read line by line: namespaces, types, members, imports and
// their relations and metrics.
//
// There is no syntax tree: block structure comes from the End lines of the
// language, so a scan is one pass over the logical lines. Every logical line
// goes through a fixed number of RE2 searches (each linear in the line), the
// continuation join appends each physical line once, and relation
// de-duplication goes through a hash set per fact, so a file continued to
// its last line costs time linear in its size.
#include <re2/re2.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/extractors/dotnetextractor/hooks.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::dotnetextractor {

namespace {

// One logical line: comment removed, continuations joined, trimmed; line is
// the physical line where it begins.
struct vbLine {
  std::string text;
  int line = 0;
};

constexpr std::string_view kVbEndBlanks = " \t\r";
constexpr std::string_view kVbSpace = " \t\r\n\f\v";

std::string_view vbTrimRight(std::string_view s, std::string_view set) {
  size_t end = s.find_last_not_of(set);
  return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
}

std::string_view vbTrim(std::string_view s) {
  size_t begin = s.find_first_not_of(kVbSpace);
  if (begin == std::string_view::npos) return {};
  return vbTrimRight(s.substr(begin), kVbSpace);
}

std::string vbLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool vbStartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

bool vbEndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The part behind the last ".".
std::string_view vbAfterLastDot(std::string_view s) {
  size_t dot = s.rfind('.');
  return dot == std::string_view::npos ? s : s.substr(dot + 1);
}

// The physical line cut at its first apostrophe outside a double-quoted
// string, blanks, tabs and carriage returns trimmed at its end.
std::string_view vbCutComment(std::string_view line) {
  bool inString = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') {
      inString = !inString;
    } else if (line[i] == '\'' && !inString) {
      line = line.substr(0, i);
      break;
    }
  }
  return vbTrimRight(line, kVbEndBlanks);
}

bool vbContinues(std::string_view s) { return vbEndsWith(s, " _") || vbEndsWith(s, ","); }

const StringSet& vbKeywords() {
  static const StringSet set = {
      "if",          "then",        "else",       "elseif",       "end",        "for",          "each",
      "next",        "while",       "do",         "loop",         "select",     "case",         "try",
      "catch",       "finally",     "throw",      "return",       "new",        "as",           "of",
      "is",          "isnot",       "and",        "or",           "not",        "andalso",      "orelse",
      "xor",         "nothing",     "true",       "false",        "me",         "mybase",       "myclass",
      "dim",         "let",         "set",        "get",          "in",         "to",           "step",
      "with",        "using",       "when",       "by",           "from",       "where",        "order",
      "group",       "join",        "sub",        "function",     "property",   "event",        "class",
      "module",      "structure",   "interface",  "enum",         "delegate",   "namespace",    "imports",
      "inherits",    "implements",  "handles",    "public",       "private",    "friend",       "protected",
      "shared",      "partial",     "readonly",   "writeonly",    "overrides",  "overridable",  "mustinherit",
      "notinheritable", "optional", "byval",      "byref",        "paramarray", "addhandler",   "removehandler",
      "raiseevent",  "await",       "yield",      "cint",         "cstr",       "cbool",        "ctype",
      "directcast",  "trycast",     "gettype",    "nameof",       "string",     "integer",      "boolean",
      "object",      "double",      "single",     "long",         "short",      "byte",         "char",
      "date",        "decimal",
  };
  return set;
}

// Any letter case; one hashed table, built once.
bool vbIsKeyword(std::string_view word) {
  static const csLowerWordSet* set = new csLowerWordSet(vbKeywords());
  return set->Has(word);
}

// The shared modifier run of the declaration patterns.
#define VB_DECL_PREFIX                                                                                      \
  "(?i)^(?:(?:Public|Private|Friend|Protected|Partial|Shared|Shadows|MustInherit|NotInheritable|"          \
  "MustOverride|Overridable|Overrides|Overloads|ReadOnly|WriteOnly|Default|Narrowing|Widening|Iterator|"   \
  "Async|Custom|Static|Const|Dim|WithEvents|NotOverridable)\\s+)*"

struct vbPatterns {
  RE2 namespaceRe{R"((?i)^Namespace\s+([\w.]+))", textmatch::textOptions()};
  RE2 endNamespaceRe{R"((?i)^End\s+Namespace\b)", textmatch::textOptions()};
  RE2 typeRe{VB_DECL_PREFIX R"((Class|Module|Structure|Interface|Enum)\s+([A-Za-z_]\w*))", textmatch::textOptions()};
  RE2 endTypeRe{R"((?i)^End\s+(Class|Module|Structure|Interface|Enum)\b)", textmatch::textOptions()};
  RE2 delegateRe{VB_DECL_PREFIX R"(Delegate\s+(?:Sub|Function)\s+([A-Za-z_]\w*))", textmatch::textOptions()};
  RE2 methodRe{VB_DECL_PREFIX R"((Sub|Function)\s+([A-Za-z_]\w*))", textmatch::textOptions()};
  RE2 endMethodRe{R"((?i)^End\s+(Sub|Function)\b)", textmatch::textOptions()};
  RE2 propertyRe{VB_DECL_PREFIX R"(Property\s+([A-Za-z_]\w*))", textmatch::textOptions()};
  RE2 eventRe{VB_DECL_PREFIX R"(Event\s+([A-Za-z_]\w*))", textmatch::textOptions()};
  RE2 fieldRe{VB_DECL_PREFIX R"(([A-Za-z_]\w*)\s+As\s+)", textmatch::textOptions()};
  RE2 importsRe{R"((?i)^Imports\s+(?:([A-Za-z_]\w*)\s*=\s*)?([\w.]+(?:\(Of\s+[\w.,\s]+\))?))",
                textmatch::textOptions()};
  RE2 inheritsRe{R"((?i)^Inherits\s+(.+)$)", textmatch::textOptions()};
  RE2 implementsRe{R"((?i)^Implements\s+(.+)$)", textmatch::textOptions()};
  RE2 memberImplementsRe{R"((?i)\bImplements\s+([\w.(), ]+)$)", textmatch::textOptions()};
  RE2 handlesRe{R"((?i)\bHandles\s+([\w.,\s]+)$)", textmatch::textOptions()};
  RE2 newRe{R"((?i)\bNew\s+([A-Za-z_][\w.]*))", textmatch::textOptions()};
  RE2 qualifiedRe{R"(\b([A-Z]\w*)\.([A-Za-z_]\w*))", textmatch::textOptions()};
  RE2 callRe{R"(\b([A-Za-z_]\w*)\s*\()", textmatch::textOptions()};
  RE2 memberAccessRe{R"(\.([A-Za-z_]\w*))", textmatch::textOptions()};
  RE2 decisionRe{R"((?i)(^|\s)(If|ElseIf|For|While|Case|Catch)\b|\bAndAlso\b|\bOrElse\b)", textmatch::textOptions()};
  RE2 loopOpenRe{R"((?i)^(For|While|Do)\b)", textmatch::textOptions()};
  RE2 loopCloseRe{R"((?i)^(Next|Loop)\b)", textmatch::textOptions()};
  RE2 endWhileRe{R"((?i)^End\s+While\b)", textmatch::textOptions()};
};

#undef VB_DECL_PREFIX

const vbPatterns& vbRe() {
  static const vbPatterns patterns;
  return patterns;
}

// A match of an unanchored or anchored pattern with up to two groups.
bool vbMatch(const RE2& re, std::string_view text, std::string_view* g1 = nullptr, std::string_view* g2 = nullptr) {
  re2::StringPiece groups[3];
  const int n = std::min(1 + re.NumberOfCapturingGroups(), 3);
  if (!re.Match(text, 0, text.size(), RE2::UNANCHORED, groups, n)) return false;
  auto view = [](const re2::StringPiece& p) { return std::string_view(p.data(), p.size()); };
  if (g1 != nullptr) *g1 = n > 1 ? view(groups[1]) : std::string_view{};
  if (g2 != nullptr) *g2 = n > 2 ? view(groups[2]) : std::string_view{};
  return true;
}

bool vbExported(std::string_view line) {
  std::string lower = vbLower(line.substr(0, 10));
  return vbStartsWith(lower, "public ") || vbStartsWith(lower, "protected ");
}

bool vbHasModifier(std::string_view line, std::string_view word) {
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    std::string_view w = line.substr(start, i - start);
    if (w.size() == word.size() && vbLower(w) == vbLower(word)) return true;
  }
  return false;
}

// The names of a comma list of types: generic arguments and namespaces
// cut away, keywords dropped.
StringList vbTypeList(std::string_view text) {
  StringList out;
  auto piece = [&out](std::string_view p) {
    p = vbTrim(p);
    size_t of = vbLower(p).find("(of ");
    if (of != std::string::npos) p = vbTrim(p.substr(0, of));
    p = vbAfterLastDot(p);
    if (p.empty() || vbIsKeyword(p)) return;
    out.emplace_back(p);
  };
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') {
      ++depth;
    } else if (text[i] == ')') {
      --depth;
    } else if (text[i] == ',' && depth <= 0) {
      piece(text.substr(start, i - start));
      start = i + 1;
    }
  }
  piece(text.substr(start));
  return out;
}

std::vector<vbLine> vbLogicalLines(std::string_view text) {
  std::vector<std::string_view> physical;
  for (size_t pos = 0;;) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      physical.push_back(text.substr(pos));
      break;
    }
    physical.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  std::vector<vbLine> out;
  for (size_t i = 0; i < physical.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    std::string joined(vbCutComment(physical[i]));
    while (vbContinues(joined) && i + 1 < physical.size()) {
      if (joined.back() == '_') joined.pop_back();
      joined.resize(vbTrimRight(joined, kVbEndBlanks).size());
      joined += ' ';
      joined += vbTrim(vbCutComment(physical[++i]));
      joined.resize(vbTrimRight(joined, kVbEndBlanks).size());
    }
    std::string_view trimmed = vbTrim(joined);
    if (!trimmed.empty()) out.push_back(vbLine{std::string(trimmed), number});
  }
  return out;
}

class vbWalker {
 public:
  vbWalker(std::string_view path) : dir_(csDirOf(path)), file_(path) {}

  FactVec take() { return std::move(facts_); }

  void line(std::string_view text, int number) {
    const vbPatterns& re = vbRe();
    std::string_view g1, g2;
    // Cheap word tests in front of the patterns: none can match a line
    // that lacks its keyword, and most lines lack most of them.
    const std::string lower = vbLower(text);
    auto has = [&lower](std::string_view word) { return lower.find(word) != std::string::npos; };
    const bool startsEnd = vbStartsWith(lower, "end");
    const bool typeWord = has("class") || has("module") || has("structure") || has("interface") || has("enum");
    if (vbStartsWith(lower, "namespace") && vbMatch(re.namespaceRe, text, &g1)) {
      namespaces_.emplace_back(g1);
    } else if (startsEnd && vbMatch(re.endNamespaceRe, text)) {
      if (!namespaces_.empty()) namespaces_.pop_back();
    } else if (startsEnd && vbMatch(re.endTypeRe, text)) {
      closeMember();
      if (!types_.empty()) {
        types_.pop_back();
        typeFacts_.pop_back();
      }
    } else if (startsEnd && vbMatch(re.endMethodRe, text)) {
      closeMember();
    } else if (vbStartsWith(lower, "imports") && vbMatch(re.importsRe, text, &g1, &g2)) {
      emitDependency(g1, g2, number);
    } else if (typeWord && vbMatch(re.typeRe, text, &g1, &g2)) {
      closeMember();
      std::string name(g2);
      emitType(vbLower(g1), name, text, number);
      types_.push_back(name);
      typeFacts_.push_back(facts_.size() - 1);
    } else if (has("delegate") && vbMatch(re.delegateRe, text, &g1)) {
      emitType("delegate", std::string(g1), text, number);
    } else if (vbStartsWith(lower, "inherits") && vbMatch(re.inheritsRe, text, &g1)) {
      for (const std::string& t : vbTypeList(g1)) addRel("implements", t);
    } else if (member_ < 0 && vbStartsWith(lower, "implements") && vbMatch(re.implementsRe, text, &g1)) {
      for (const std::string& t : vbTypeList(g1)) addRel("implements", t);
    } else if ((has("sub") || has("function")) && vbMatch(re.methodRe, text, nullptr, &g2) && (!vbIsKeyword(g2) || vbLower(g2) == "new")) {
      openMember(std::string(g2), text, number);
      bodyRefs(text, lower);
    } else if (has("property") && vbMatch(re.propertyRe, text, &g1) && !vbIsKeyword(g1)) {
      pushFact(memberFact("property", g1, text, number));
      bodyRefs(text, lower);
    } else if (has("event") && vbMatch(re.eventRe, text, &g1) && !vbIsKeyword(g1)) {
      pushFact(memberFact("event", g1, text, number));
    } else {
      if (member_ < 0 && !types_.empty() && has("as") && vbMatch(re.fieldRe, text, &g1) && !vbIsKeyword(g1) && vbExported(text)) {
        pushFact(memberFact(vbHasModifier(text, "Const") ? "constant" : "variable", g1, text, number));
      }
      bodyRefs(text, lower);
    }
  }

 private:
  std::string typePath() const {
    std::string out;
    for (const std::string& t : types_) {
      if (!out.empty()) out += '.';
      out += t;
    }
    return out;
  }

  std::string namespacePath() const {
    std::string out;
    for (const std::string& n : namespaces_) {
      if (!out.empty()) out += '.';
      out += n;
    }
    return out;
  }

  void closeMember() {
    member_ = -1;
    loopDepth_ = 0;
  }

  // Appends a fact with the seen-set of its relations.
  void pushFact(facts::Fact f) {
    std::unordered_set<std::string> seen;
    for (const facts::Relation& r : f.Rels()) seen.insert(relKey(r.kind, r.target));
    facts_.push_back(std::move(f));
    relSeen_.push_back(std::move(seen));
  }

  static std::string relKey(std::string_view kind, std::string_view target) {
    std::string key(kind);
    key += '\0';
    key += target;
    return key;
  }

  void emitType(std::string_view kindWord, const std::string& name, std::string_view text, int number) {
    std::string path = typePath();
    path = path.empty() ? name : path + "." + name;
    facts::Fact f;
    f.kind = "symbol";
    f.name = dir_ + "." + path;
    f.file = file_;
    f.line = number;
    f.SetProp("language", "vbnet");
    std::string_view symbolKind = "type";
    if (kindWord == "class" || kindWord == "module") {
      symbolKind = "class";
    } else if (kindWord == "structure") {
      symbolKind = "struct";
    } else if (kindWord == "interface" || kindWord == "enum") {
      symbolKind = kindWord;
    }
    f.SetProp("symbol_kind", symbolKind);
    f.SetProp("exported", vbExported(text));
    if (kindWord == "module") f.SetProp("vb_module", true);
    if (vbHasModifier(text, "Partial")) f.SetProp("partial", true);
    if (!namespaces_.empty()) {
      std::string ns = namespacePath();
      f.SetProp("namespace", ns);
      f.SetProp("fqn", ns + "." + path);
    }
    f.AddRelation(facts::Str("declares"), facts::Str(dir_));
    pushFact(std::move(f));
  }

  facts::Fact memberFact(std::string_view kind, std::string_view name, std::string_view text, int number) const {
    const vbPatterns& re = vbRe();
    std::string path = typePath();
    facts::Fact f;
    f.kind = "symbol";
    f.name = path.empty() ? dir_ + "." + std::string(name) : dir_ + "." + path + "." + std::string(name);
    f.file = file_;
    f.line = number;
    f.SetProp("language", "vbnet");
    f.SetProp("symbol_kind", kind);
    f.SetProp("exported", vbExported(text));
    if (!path.empty()) f.SetProp("receiver", dir_ + "." + path);
    if (vbHasModifier(text, "Shared")) f.SetProp("static", true);
    f.AddRelation(facts::Str("declares"), facts::Str(dir_));
    std::string_view clause;
    if (vbMatch(re.memberImplementsRe, text, &clause)) {
      for (const std::string& t : vbTypeList(clause)) f.AddRelation(facts::Str("implements"), facts::Str(t));
    }
    if (vbMatch(re.handlesRe, text, &clause)) {
      size_t start = 0;
      while (start <= clause.size()) {
        size_t comma = clause.find(',', start);
        if (comma == std::string_view::npos) comma = clause.size();
        std::string_view event = vbAfterLastDot(vbTrim(clause.substr(start, comma - start)));
        if (!event.empty() && !vbIsKeyword(event)) f.AddRelation(facts::Str("calls"), facts::Str(event));
        start = comma + 1;
      }
    }
    return f;
  }

  void openMember(const std::string& name, std::string_view text, int number) {
    closeMember();
    facts::Fact f = memberFact(vbLower(name) == "new" ? "constructor" : "method", name, text, number);
    f.SetProp("cyclomatic", 1);
    pushFact(std::move(f));
    member_ = static_cast<long>(facts_.size()) - 1;
    cyclomatic_ = 1;
    loopDepth_ = 0;
    maxLoopDepth_ = 0;
    loopCount_ = 0;
  }

  void emitDependency(std::string_view alias, std::string_view target, int number) {
    facts::Fact f;
    f.kind = "dependency";
    f.name = dir_ + " -> " + std::string(target);
    f.file = file_;
    f.line = number;
    f.SetProp("language", "vbnet");
    f.SetProp("import", target);
    f.SetProp("source", "external");
    if (!alias.empty()) f.SetProp("alias", alias);
    f.AddRelation(facts::Str("imports"), facts::Str(target));
    pushFact(std::move(f));
  }

  // Position of the open member, else of the innermost open type; -1 when
  // neither is open.
  long cur() const {
    if (member_ >= 0) return member_;
    if (!typeFacts_.empty()) return static_cast<long>(typeFacts_.back());
    return -1;
  }

  void addRel(std::string_view kind, std::string_view target) {
    long at = cur();
    if (at < 0 || target.empty()) return;
    facts::Fact& f = facts_[static_cast<size_t>(at)];
    if (f.name == target) return;
    if (!relSeen_[static_cast<size_t>(at)].insert(relKey(kind, target)).second) return;
    f.AddRelation(facts::Str(kind), facts::Str(target));
  }

  void markIO() {
    if (member_ >= 0) facts_[static_cast<size_t>(member_)].SetProp("io_direct", true);
  }

  // lower is text lowered: each pattern runs only where the word or the
  // character it cannot match without is there, which most lines lack.
  void bodyRefs(std::string_view text, std::string_view lower) {
    if (cur() < 0) return;
    const vbPatterns& re = vbRe();
    auto has = [lower](std::string_view word) { return lower.find(word) != std::string_view::npos; };
    const char first = lower.empty() ? '\0' : lower[0];
    if (member_ >= 0) {
      facts::Fact& m = facts_[static_cast<size_t>(member_)];
      int64_t decisions = 0;
      if (has("if") || has("for") || has("while") || has("case") || has("catch") || has("andalso") ||
          has("orelse")) {
        textmatch::forEachMatch(re.decisionRe, text, [&decisions](const textmatch::ReMatch&) { ++decisions; });
      }
      if (decisions > 0) {
        cyclomatic_ += decisions;
        m.SetProp("cyclomatic", cyclomatic_);
      }
      if ((first == 'f' || first == 'w' || first == 'd') && vbMatch(re.loopOpenRe, text)) {
        ++loopDepth_;
        if (loopDepth_ > maxLoopDepth_) {
          maxLoopDepth_ = loopDepth_;
          m.SetProp("loop_depth", maxLoopDepth_);
        }
        m.SetProp("loop_count", ++loopCount_);
      }
      if ((((first == 'n' || first == 'l') && vbMatch(re.loopCloseRe, text)) ||
           (first == 'e' && vbMatch(re.endWhileRe, text))) &&
          loopDepth_ > 0) {
        --loopDepth_;
      }
    }
    const StringSet& ioMethods = csIOMethodNames();
    if (has("new")) textmatch::forEachMatch(re.newRe, text, [&](const textmatch::ReMatch& m) {
      std::string_view t = vbAfterLastDot(m.group(1));
      if (vbIsKeyword(t)) return;
      addRel("instantiates", t);
      if (csIOConstructedTypes().count(t) > 0) markIO();
    });
    const bool dot = lower.find('.') != std::string_view::npos;
    if (dot) textmatch::forEachMatch(re.qualifiedRe, text, [&](const textmatch::ReMatch& m) {
      std::string_view receiver = m.group(1), name = m.group(2);
      if (vbIsKeyword(receiver) || vbIsKeyword(name)) return;
      addRel("calls", name);
      addRel("calls", receiver);
      if (csIOStaticTypes().count(receiver) > 0 || ioMethods.count(name) > 0) markIO();
    });
    auto simple = [&](const textmatch::ReMatch& m) {
      std::string_view name = m.group(1);
      if (vbIsKeyword(name)) return;
      addRel("calls", name);
      if (ioMethods.count(name) > 0) markIO();
    };
    if (lower.find('(') != std::string_view::npos) textmatch::forEachMatch(re.callRe, text, simple);
    if (dot) textmatch::forEachMatch(re.memberAccessRe, text, simple);
  }

  std::string dir_;
  std::string file_;
  StringList namespaces_;
  StringList types_;
  std::vector<size_t> typeFacts_;  // the fact of each open type, in step with types_
  FactVec facts_;
  std::vector<std::unordered_set<std::string>> relSeen_;  // in step with facts_
  long member_ = -1;
  int64_t loopDepth_ = 0;
  int64_t maxLoopDepth_ = 0;
  int64_t loopCount_ = 0;
  int64_t cyclomatic_ = 1;
};

constexpr std::string_view kVbGeneratedSuffixes[] = {".designer.vb", ".generated.vb", ".g.vb"};

}  // namespace

// The patterns by name, for the tests that hold each against its examples.
const RE2* vbPatternByName(std::string_view name) {
  const vbPatterns& re = vbRe();
  const std::pair<std::string_view, const RE2*> table[] = {
      {"namespace", &re.namespaceRe},     {"endNamespace", &re.endNamespaceRe},
      {"type", &re.typeRe},               {"endType", &re.endTypeRe},
      {"delegate", &re.delegateRe},       {"method", &re.methodRe},
      {"endMethod", &re.endMethodRe},     {"property", &re.propertyRe},
      {"event", &re.eventRe},             {"field", &re.fieldRe},
      {"imports", &re.importsRe},         {"inherits", &re.inheritsRe},
      {"implements", &re.implementsRe},   {"memberImplements", &re.memberImplementsRe},
      {"handles", &re.handlesRe},         {"new", &re.newRe},
      {"qualified", &re.qualifiedRe},     {"call", &re.callRe},
      {"memberAccess", &re.memberAccessRe}, {"decision", &re.decisionRe},
      {"loopOpen", &re.loopOpenRe},       {"loopClose", &re.loopCloseRe},
  };
  for (const auto& [n, r] : table) {
    if (n == name) return r;
  }
  return nullptr;
}

bool isGeneratedVB(std::string_view path, std::string_view text) {
  size_t slash = path.rfind('/');
  std::string base = vbLower(slash == std::string_view::npos ? path : path.substr(slash + 1));
  for (std::string_view suffix : kVbGeneratedSuffixes) {
    if (vbEndsWith(base, suffix)) return true;
  }
  if (path.find("/My Project/") != std::string_view::npos) return true;
  return text.substr(0, 2048).find("<auto-generated") != std::string_view::npos;
}

FactVec scanVB(std::string_view text, std::string_view path) {
  vbWalker walker(path);
  for (const vbLine& l : vbLogicalLines(text)) walker.line(l.text, l.line);
  return walker.take();
}

}  // namespace tarvo::dotnetextractor
