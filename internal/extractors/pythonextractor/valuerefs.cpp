// Value references: functions and classes used as values (callbacks, table
// entries, names in strings, getattr lookups) become relations of the fact
// being built, so that a function never called by name still counts as used.
// Also the two statement recognisers of module and class bodies: SQLAlchemy
// table names and Django URL patterns.
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/pythonextractor/django.h"
#include "internal/extractors/pythonextractor/routes.h"
#include "internal/extractors/pythonextractor/walker.h"
#include "internal/extractors/tsutil/arguments.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::pythonextractor {
namespace {

bool vrIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool vrIdentChar(char c) { return vrIdentStart(c) || (c >= '0' && c <= '9'); }

// The number of dot-separated identifier segments of s; 0 when s is not
// identifiers joined by single dots.
size_t vrDottedSegments(std::string_view s) {
  size_t segments = 0;
  bool segStart = true;
  for (char c : s) {
    if (c == '.') {
      if (segStart) return 0;
      segStart = true;
      continue;
    }
    if (segStart) {
      if (!vrIdentStart(c)) return 0;
      ++segments;
    } else if (!vrIdentChar(c)) {
      return 0;
    }
    segStart = false;
  }
  return segStart ? 0 : segments;
}

std::string vrJoin(const StringList& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += '.';
    out += p;
  }
  return out;
}

const RE2& vrTableNameRe() {
  static const RE2 re(R"re(^\s*__tablename__\s*=\s*["']([^"']+)["'])re");
  return re;
}

// __all__ = [...], __all__ += (...), __all__.extend([...]): the module's
// declared public names.
const RE2& vrAllNamesHeadRe() {
  static const RE2 re(R"re(^\s*__all__\s*(?:\+?=|\.extend\s*\())re");
  return re;
}

const RE2& vrQuotedNameRe() {
  static const RE2 re(R"re(["']([A-Za-z_][A-Za-z0-9_]*)["'])re");
  return re;
}

const RE2& vrDjangoPathRe() {
  static const RE2 re(R"re(\b(?:re_)?path\s*\(\s*((?:r?["'][^"']*["']\s*)+),\s*([\w.]+))re");
  return re;
}

// The text of adjacent string literals, which Python joins into one
// (`r'^list/' r'(?P<id>\w+)/'`).
std::string vrJoinedStrings(std::string_view literals) {
  std::string out;
  for (size_t i = 0; i < literals.size(); ++i) {
    const char q = literals[i];
    if (q != '"' && q != '\'') continue;
    const size_t close = literals.find(q, i + 1);
    if (close == std::string_view::npos) break;
    out.append(literals.substr(i + 1, close - i - 1));
    i = close;
  }
  return out;
}

// What an include call names, right after its "include": a module as a
// string, or a list of patterns by its name, alone or first in a tuple with
// the app's name.
const RE2& vrDjangoIncludeRe() {
  static const RE2 re(R"re(^\s*\(\s*\(?\s*(?:["']([\w.]+)["']|([A-Za-z_]\w*)\s*[,)]))re");
  return re;
}

// The name a statement assigns or extends: urlpatterns = [...].
const RE2& vrDjangoAssignRe() {
  static const RE2 re(R"re(^\s*([A-Za-z_]\w*)\s*(?::[^=]*)?\+?=)re");
  return re;
}

// Calls fn(offset, byte) for each byte from `from` on outside a string
// literal (its quotes included; a backslash in one escapes the next byte),
// until fn returns false.
template <class Fn>
void vrEachCodeByte(std::string_view text, size_t from, Fn&& fn) {
  char quote = 0;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (!fn(i, c)) {
      return;
    }
  }
}

// +1 for an opening bracket, -1 for a closing one, 0 for any other byte.
int vrBracket(char c) { return c == '[' || c == '(' || c == '{' ? 1 : c == ']' || c == ')' || c == '}' ? -1 : 0; }

// After an include's "(", the offset in text of the "]" that closes the list
// opening it, skipping the brackets in strings; npos when no list opens it.
size_t vrListEnd(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  if (i >= text.size() || text[i] != '(') return std::string_view::npos;
  ++i;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  if (i >= text.size() || text[i] != '[') return std::string_view::npos;
  int depth = 0;
  size_t end = std::string_view::npos;
  vrEachCodeByte(text, i, [&](size_t at, char c) {
    depth += vrBracket(c);
    if (vrBracket(c) < 0 && depth == 0) end = at;
    return end == std::string_view::npos;
  });
  return end;
}

// The names a pattern list statement adds to the list it assigns: each
// bare name among the top-level "+" terms after its "=" or "+=".
StringList djangoAddedLists(std::string_view stmt) {
  static const RE2 bare(R"re(^\s*([A-Za-z_]\w*)\s*$)re");
  re2::StringPiece rest(stmt.data(), stmt.size());
  if (!RE2::Consume(&rest, vrDjangoAssignRe())) return {};
  const std::string_view rhs(rest.data(), rest.size());
  std::vector<size_t> cuts;
  int depth = 0;
  vrEachCodeByte(rhs, 0, [&](size_t at, char c) {
    depth += vrBracket(c);
    if (c == '+' && depth == 0) cuts.push_back(at);
    return true;
  });
  cuts.push_back(rhs.size());
  StringList out;
  size_t start = 0;
  for (const size_t cut : cuts) {
    const std::string_view term = rhs.substr(start, cut - start);
    std::string name;
    if (RE2::FullMatch(re2::StringPiece(term.data(), term.size()), bare, &name)) out.push_back(std::move(name));
    start = cut + 1;
  }
  return out;
}

// The type of a receiver name: the current function's local type when it has
// one, else the module its import binds.
std::string vrOwnerType(const pyWalker& w, std::string_view name) {
  if (w.localTypes) {
    if (auto it = w.localTypes->find(name); it != w.localTypes->end()) return it->second;
  }
  if (auto it = w.imports.find(name); it != w.imports.end()) return it->second;
  return {};
}

}  // namespace

std::string pyWalker::valueRefTarget(std::string_view name) const {
  if (localBound && localBound->contains(name)) return {};
  if (!methodSets.empty() && methodSets.back().contains(name)) {
    return modPath + "." + vrJoin(classStack) + "." + std::string(name);
  }
  if (auto it = imports.find(name); it != imports.end() && !it->second.empty()) return it->second;
  if (index != nullptr) {
    if (auto it = index->moduleDefs.find(modPath); it != index->moduleDefs.end() && it->second.contains(name)) {
      return modPath + "." + std::string(name);
    }
  }
  return {};
}

pyValueRef pyWalker::valueRefRelation(TSNode node) const {
  const std::string_view kind = pyKind(node);
  if (kind == "attribute") {
    const TSNode object = pyField(node, "object");
    const TSNode attr = pyField(node, "attribute");
    if (pyKind(object) != "identifier" || ts_node_is_null(attr)) return {};
    const std::string_view o = text(object);
    const std::string owner = vrOwnerType(*this, o);
    if (owner.empty()) return {};
    return {"calls", owner + "." + std::string(text(attr)), true};
  }
  if (kind == "identifier") {
    const std::string_view n = text(node);
    if (pyBuiltins().contains(n)) return {};
    if (pyCapitalized(n)) return {"instantiates", std::string(n), true};
    std::string target = valueRefTarget(n);
    if (target.empty()) return {};
    return {"calls", std::move(target), true};
  }
  return {};
}

void pyWalker::emitValueRef(TSNode node) {
  // "a if c else b" is either value, so both are used (nested ones too).
  while (pyKind(node) == "conditional_expression" && ts_node_named_child_count(node) == 3) {
    const pyValueRef ref = valueRefRelation(ts_node_named_child(node, 0));
    if (ref.found) addValueRelation(ref.kind, ref.target);
    node = ts_node_named_child(node, 2);
  }
  const pyValueRef ref = valueRefRelation(node);
  if (ref.found) addValueRelation(ref.kind, ref.target);
}

void pyWalker::emitNamedValueRef(TSNode node) {
  if (pyKind(node) != "identifier") return;
  const std::string target = valueRefTarget(text(node));
  if (!target.empty()) addValueRelation("names", target);
}

void pyWalker::emitFallbackRefs(TSNode node) {
  for (TSNode ident : collectRefValueIdents(node)) emitNamedValueRef(ident);
}

void pyWalker::emitCollectionValueRefs(TSNode node) {
  const std::string_view kind = pyKind(node);
  if (kind == "list" || kind == "set" || kind == "tuple") {
    for (TSNode child : tsutil::Children(node)) emitValueRef(child);
  } else if (kind == "dictionary") {
    for (const TSNode child : tsutil::Children(node)) {
      if (pyKind(child) == "pair") emitValueRef(pyField(child, "value"));
    }
  }
}

RelVec pyWalker::argRefRelations(TSNode arguments) const {
  RelVec out;
  for (TSNode taken : tsutil::Children(arguments)) {
    const std::string_view kind = pyKind(taken);
    if (kind == "keyword_argument") {
      taken = pyField(taken, "value");
    } else if (kind != "identifier" && kind != "attribute") {
      continue;
    }
    const pyValueRef ref = valueRefRelation(taken);
    if (ref.found) out.push_back({base::Str(ref.kind), base::Str(ref.target)});
  }
  return out;
}

pyValueRef pyWalker::stringRefRelation(TSNode node) const {
  const TSNode content = firstChildOfKind(node, "string_content");
  if (ts_node_is_null(content) || !ts_node_is_null(firstChildOfKind(node, "interpolation"))) return {};
  const std::string_view s = text(content);
  const bool accepted = s.find(':') != std::string_view::npos ? !configuredPythonSymbol(s).empty()
                                                              : vrDottedSegments(s) >= 3;
  if (!accepted) return {};
  return {"calls", std::string(s), true};
}

pyValueRef pyWalker::getattrRefRelation(TSNode call) const {
  const TSNode function = pyField(call, "function");
  if (pyKind(function) != "identifier" || text(function) != "getattr") return {};
  if (localBound && localBound->contains("getattr")) return {};
  if (auto it = imports.find("getattr"); it != imports.end() && !it->second.empty()) return {};
  if (index != nullptr) {
    if (auto it = index->moduleDefs.find(modPath); it != index->moduleDefs.end() && it->second.contains("getattr")) {
      return {};
    }
  }
  const std::vector<TSNode> args = tsutil::Arguments(pyField(call, "arguments"));
  if (args.size() < 2) return {};
  const TSNode obj = args[0];
  const TSNode str = args[1];
  if (pyKind(obj) != "identifier" || pyKind(str) != "string") return {};
  if (!ts_node_is_null(firstChildOfKind(str, "interpolation"))) return {};
  const TSNode content = firstChildOfKind(str, "string_content");
  if (ts_node_is_null(content)) return {};
  const std::string_view name = text(content);
  if (vrDottedSegments(name) != 1) return {};
  const std::string owner = vrOwnerType(*this, text(obj));
  if (owner.empty()) return {};
  return {"names", owner + "." + std::string(name), true};
}

void pyWalker::handleExprStatement(TSNode node) {
  const std::string_view stmt = text(node);
  const int line = pyLine(node);
  // A name the module lists as public is the module's interface: the
  // module names it for whoever imports it.
  if (classStack.empty() && stmt.find("__all__") != std::string_view::npos &&
      RE2::PartialMatch(stmt, vrAllNamesHeadRe())) {
    re2::StringPiece input(stmt.data(), stmt.size());
    std::string name;
    while (RE2::FindAndConsume(&input, vrQuotedNameRe(), &name)) {
      fileRefs.push_back(facts::Relation{"names", modPath + "." + name});
    }
    return;
  }
  std::string table;
  if (RE2::PartialMatch(stmt, vrTableNameRe(), &table)) {
    facts::Fact f;
    f.kind = base::Str("storage");
    f.name = base::Str(table);
    f.file = base::Str(relFile);
    f.line = line;
    f.SetProp("storage_kind", "table");
    f.SetProp("framework", "sqlalchemy");
    if (!classStack.empty()) {
      f.SetProp("class", modPath + "." + vrJoin(classStack));
      f.AddRelation(base::Str("declares"), base::Str(dir));
    }
    facts.push_back(std::move(f));
    return;
  }
  if (!djangoURLModule) return;
  // Each pattern is at its own line: the statement's, and the line breaks
  // before the pattern. The patterns of a list included in place,
  // include([...]), take the including pattern's path in front.
  std::string var;
  RE2::PartialMatch(stmt, vrDjangoAssignRe(), &var);
  // Lists added to this one (`urlpatterns += api_patterns`, `= a + b`)
  // are served where it is.
  if (!var.empty()) {
    for (std::string& added : djangoAddedLists(stmt)) {
      if (added != var) djangoIncludes.push_back(pyDjangoInclude{"", "", std::move(added), var});
    }
  }
  std::vector<std::pair<size_t, std::string>> inline_;  // the list's end, the prefix inside it
  int patternLine = line;
  size_t counted = 0;
  size_t at = 0;
  std::array<re2::StringPiece, 3> g;
  while (at <= stmt.size() &&
         vrDjangoPathRe().Match(stmt, at, stmt.size(), RE2::UNANCHORED, g.data(), static_cast<int>(g.size()))) {
    const size_t start = static_cast<size_t>(g[0].data() - stmt.data());
    const size_t end = start + g[0].size();
    at = std::max(end, start + 1);
    patternLine += static_cast<int>(std::count(stmt.begin() + static_cast<std::ptrdiff_t>(counted),
                                               stmt.begin() + static_cast<std::ptrdiff_t>(start), '\n'));
    counted = start;
    while (!inline_.empty() && inline_.back().first <= start) inline_.pop_back();
    const std::string path = djangoJoinPath(inline_.empty() ? std::string_view() : inline_.back().second,
                                            vrJoinedStrings(std::string_view(g[1].data(), g[1].size())));
    const std::string handler(g[2].data(), g[2].size());
    if (handler == "include") {
      // An include serves other patterns; it is no route of its own.
      const std::string_view rest = stmt.substr(end);
      std::string module, name;
      if (RE2::PartialMatch(rest, vrDjangoIncludeRe(), &module, &name)) {
        djangoIncludes.push_back(pyDjangoInclude{path, std::move(module), std::move(name), var});
      } else if (const size_t close = vrListEnd(rest); close != std::string_view::npos) {
        inline_.emplace_back(end + close, path);
      }
      continue;
    }
    facts::Fact f;
    f.kind = base::Str("route");
    f.name = base::Str(djangoRouteName(path));
    f.file = base::Str(relFile);
    f.line = patternLine;
    f.SetProp("role", "server");
    f.SetProp("path", path);
    f.SetProp("handler", handler);
    f.SetProp("framework", "django");
    // The view it names, as this file's imports name it, for the binding
    // after every file is read (`views.Home.as_view` is the class).
    std::string_view view = handler;
    if (view.ends_with(".as_view")) view.remove_suffix(8);
    if (std::string ref = constRefKey(view, modPath, imports); !ref.empty()) f.SetProp("view_ref", ref);
    facts.push_back(std::move(f));
    djangoPatterns.push_back(pyRouteRef{static_cast<int>(facts.size()) - 1, var});
  }
}

void pyWalker::addValueRelation(std::string_view kind, std::string_view target) {
  if (!ownerStack.empty()) {
    facts[static_cast<size_t>(ownerStack.back())].AddRelation(base::Str(kind), base::Str(target));
  } else {
    fileRefs.push_back({base::Str(kind), base::Str(target)});
  }
}

std::vector<TSNode> collectRefValueIdents(TSNode node) {
  std::vector<TSNode> out;
  if (ts_node_is_null(node)) return out;
  // Children are pushed last first, so they come off in child order.
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    const TSNode n = stack.back();
    stack.pop_back();
    const std::string_view kind = pyKind(n);
    if (kind == "identifier") {
      out.push_back(n);
    } else if (kind == "expression_list" || kind == "boolean_operator") {
      tsutil::PushChildren(stack, n);
    }
  }
  return out;
}

TSNode firstChildOfKind(TSNode node, std::string_view kind) {
  if (ts_node_is_null(node)) return node;
  for (const TSNode c : tsutil::Children(node)) {
    if (pyKind(c) == kind) return c;
  }
  return TSNode{};
}

}  // namespace tarvo::pythonextractor
