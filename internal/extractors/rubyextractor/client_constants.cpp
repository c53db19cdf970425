// Client paths kept in string constants. Each file gives its constant
// assignments and the client calls that pass a constant; after the
// parallel pass the calls are resolved across the repository the way Ruby
// looks a constant up: the lexical namespaces of the calling class, then its
// ancestors, then the file's top level; and for self.class:: every subclass
// of the calling class, each with its own definition.
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <unordered_map>

#include "internal/extractors/rubyextractor/hooks.h"
#include "internal/extractors/rubyextractor/http_clients.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::rubyextractor {

namespace {

// Both expressions run on one line at a time. assign gives the name in group 1 and the value in
// group 2 or 3; call gives receiver, verb, scope and constant name in groups 1 to 4.
struct clientConstPatterns {
  RE2 assign{clientre::kConstAssign, textmatch::textOptions()};
  RE2 call{clientre::kConstCall, textmatch::textOptions()};
};

// The function-local static is built on first use and its initialization is thread-safe, so the
// scans of a parallel pass can share the compiled expressions.
const clientConstPatterns& clientConstRe() {
  static const clientConstPatterns p;
  return p;
}

std::string_view clientConstView(const re2::StringPiece& p) { return std::string_view(p.data(), p.size()); }

// The groups are views into text, so they must not outlive it. groups[0] is the whole match, hence
// an array of 5 for four captures.
template <size_t N>
bool clientConstMatch(const RE2& re, std::string_view text, std::array<re2::StringPiece, N>& groups) {
  // Clearing first keeps a failed match from leaving the views of an earlier pattern behind, as
  // the scan reuses one array for both expressions.
  groups.fill(re2::StringPiece());
  return re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, groups.data(),
                  static_cast<int>(N));
}

// A constant as written, trimmed and without one leading "::".
std::string_view clientConstNormal(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  if (s.starts_with("::")) s.remove_prefix(2);
  return s;
}

// A class declaration's extent. An end of 0 counts as unknown and leaves the span open to the end
// of the file; super is already normalized and empty when there is no superclass.
struct clientConstSpan {
  std::string name;
  int line = 0;
  int end = 0;
  std::string super;
};

// The place is kept with the value because a route is reported where the constant is defined, not
// where the call stands.
struct clientConstLocated {
  std::string value;
  std::string file;
  int line = 0;
};

using clientConstDefs = std::vector<clientConstLocated>;

// The indexes the resolution reads, built once from the class symbols and
// the assignments.
class clientConstResolver {
 public:
  // The order of the steps matters: assignments need the spans to find their class, and
  // superclasses resolve only once classes_ and the last-segment counts are complete.
  clientConstResolver(const FactVec& facts, const std::vector<rubyConstAssign>& assigns) {
    for (const facts::Fact& f : facts) {
      // Symbols of other kinds give no span, so a constant in a module is filed under a
      // surrounding class or, without one, under the file.
      if (f.kind != "symbol" || f.PropString("symbol_kind") != "class") continue;
      clientConstSpan span{std::string(f.name), f.line, f.end_line,
                           std::string(clientConstNormal(f.PropString("superclass")))};
      classes_.insert(span.name);
      // spans_.size() is the index the span is about to get, so this must run before the
      // push_back, which also moves the name away.
      spansByFile_[std::string(f.file)].push_back(spans_.size());
      spans_.push_back(std::move(span));
    }
    for (const rubyConstAssign& a : assigns) {
      const std::string* cls = enclosingClass(a.file, a.line);
      clientConstLocated at{a.value, a.file, a.line};
      if (cls != nullptr) {
        // The key has the form "Api::Paths#USERS". A class reopened in several files collects all
        // its definitions in one list.
        inClass_[*cls + "#" + a.name].push_back(std::move(at));
      } else {
        inFile_[a.file + "#" + a.name].push_back(std::move(at));
      }
    }
    for (const std::string& c : classes_) {
      size_t at = c.rfind("::");
      // Counts distinct classes per last segment: Api::Paths and Web::Paths make 2 for "Paths".
      // The class stored below is meaningful only while the count is 1.
      ++lastSegment_[at == std::string::npos ? c : c.substr(at + 2)];
      lastSegmentClass_[at == std::string::npos ? c : c.substr(at + 2)] = c;
    }
    for (const clientConstSpan& s : spans_) {
      if (s.super.empty()) continue;
      std::optional<std::string> p = resolveClass(s.super, s.name);
      // The first declaration with a resolvable superclass fixes the parent. Later ones are
      // skipped, which also keeps a class from being listed twice among its parent's children.
      if (!p || *p == s.name || parent_.contains(s.name)) continue;
      parent_[s.name] = *p;
      children_[*p].push_back(s.name);
    }
    // Sorted so that the walk down the subclasses, and with it the order of the routes, does not
    // depend on the order of the facts.
    for (auto& [_, kids] : children_) std::sort(kids.begin(), kids.end());
  }

  // The class whose span holds the place: the latest start line at or
  // before it; of equal starts the later span, which is the inner one.
  const std::string* enclosingClass(std::string_view file, int line) const {
    auto it = spansByFile_.find(file);
    if (it == spansByFile_.end()) return nullptr;
    const clientConstSpan* best = nullptr;
    for (size_t i : it->second) {
      const clientConstSpan& s = spans_[i];
      if (s.line > line || (s.end != 0 && s.end < line)) continue;
      if (best == nullptr || s.line >= best->line) best = &s;
    }
    return best == nullptr ? nullptr : &best->name;
  }

  // Tries the name in the namespaces around context, innermost first, then as written, then by a
  // unique last segment. For "Paths" in Api::V1::Client that is Api::V1::Paths, Api::Paths, Paths.
  std::optional<std::string> resolveClass(std::string_view written, std::string_view context) const {
    std::string_view name = clientConstNormal(written);
    if (name.empty()) return std::nullopt;
    // The test for 0 is needed because at - 1 would wrap around there and start the search from
    // the end again.
    for (size_t at = context.rfind("::"); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : context.rfind("::", at - 1)) {
      std::string candidate = std::string(context.substr(0, at)) + "::" + std::string(name);
      if (classes_.contains(candidate)) return candidate;
    }
    if (classes_.contains(name)) return std::string(name);
    // Last resort: the written qualifier is dropped and the last segment accepted if exactly one
    // known class ends in it. Two or more candidates give no answer rather than a guess.
    size_t at = name.rfind("::");
    std::string last(at == std::string_view::npos ? name : name.substr(at + 2));
    if (auto n = lastSegment_.find(last); n != lastSegment_.end() && n->second == 1) {
      return lastSegmentClass_.at(last);
    }
    return std::nullopt;
  }

  // Looks at this one class only; ancestorDefs adds the walk upwards.
  const clientConstDefs* classDefs(std::string_view cls, std::string_view name) const {
    auto it = inClass_.find(std::string(cls) + "#" + std::string(name));
    return it == inClass_.end() ? nullptr : &it->second;
  }

  const clientConstDefs* fileDefs(std::string_view file, std::string_view name) const {
    auto it = inFile_.find(std::string(file) + "#" + std::string(name));
    return it == inFile_.end() ? nullptr : &it->second;
  }

  // The definitions in the first class of the chain from cls through its
  // parents that has any; a class met twice ends the chain.
  const clientConstDefs* ancestorDefs(const std::string& cls, std::string_view name) const {
    StringSet seen;
    const std::string* at = &cls;
    while (at != nullptr && seen.insert(*at).second) {
      // The nearest class with a definition hides those above it, even when its own definitions
      // disagree.
      if (const clientConstDefs* d = classDefs(*at, name)) return d;
      auto p = parent_.find(*at);
      at = p == parent_.end() ? nullptr : &p->second;
    }
    return nullptr;
  }

  const StringList* children(std::string_view cls) const {
    auto it = children_.find(cls);
    return it == children_.end() ? nullptr : &it->second;
  }

 private:
  std::vector<clientConstSpan> spans_;
  StringSet classes_;
  // Holds indexes, not pointers, because spans_ can reallocate while it is being filled.
  std::map<std::string, std::vector<size_t>, std::less<>> spansByFile_;
  std::map<std::string, clientConstDefs, std::less<>> inClass_;
  std::map<std::string, clientConstDefs, std::less<>> inFile_;
  std::map<std::string, int, std::less<>> lastSegment_;
  std::map<std::string, std::string, std::less<>> lastSegmentClass_;
  std::map<std::string, std::string, std::less<>> parent_;
  std::map<std::string, StringList, std::less<>> children_;
};

// Compares the raw values before any path cleaning. The lists in the index are created by a
// push_back, so front() exists.
bool clientConstSameValue(const clientConstDefs& defs) {
  return std::all_of(defs.begin(), defs.end(), [&](const clientConstLocated& d) { return d.value == defs.front().value; });
}

// One emitter serves the whole resolution, so a route is emitted once even when calls in different
// files reach it.
struct clientConstEmitter {
  rubyConstResolution& out;
  StringSet emitted;

  void emit(const rubyConstSink& sink, const clientConstLocated& def, std::string_view derived,
            std::string_view viaClass) {
    // A value that yields no path, such as a full URL, is counted for each call that reaches it,
    // since this comes before the duplicate check.
    std::optional<std::string> path = cleanRubyPath(def.value);
    if (!path) {
      ++out.unresolved["constant-unresolved"];
      return;
    }
    // The key is file, path, verb and line, with NUL bytes so that neighbouring parts cannot run
    // together. Receiver, hint and via are not in it: the first call to reach a definition decides
    // those, which is why the sinks come sorted.
    std::string key = def.file;
    for (std::string_view part : {std::string_view(*path), std::string_view(sink.verb)}) {
      key += '\0';
      key += part;
    }
    key += '\0';
    key += std::to_string(def.line);
    // Many calls reach one definition; it is one route per verb.
    if (!emitted.insert(std::move(key)).second) return;
    // Counts distinct routes, not calls.
    ++out.resolved;
    const std::string framework = rubyFramework(sink.recv);
    out.facts.push_back(newClientRouteFact({.path = *path,
                                            .file = def.file,
                                            .line = def.line,
                                            .verb = sink.verb,
                                            .framework = framework,
                                            .api = sink.api,
                                            .hint = sink.hint,
                                            .derived = derived,
                                            .viaKey = "via_class",
                                            .via = viaClass}));
  }

  // One scope's definitions: emitted when they agree, counted otherwise.
  void emitAgreeing(const rubyConstSink& sink, const clientConstDefs& defs) {
    if (!clientConstSameValue(defs)) {
      ++out.unresolved["constant-ambiguous"];
      return;
    }
    emit(sink, defs.front(), "constant", {});
  }
};

}  // namespace

// Works on one file alone and leaves classes and scopes to the resolution. The results own copies
// of their text, so src may go away afterwards.
rubyConstScan scanRubyClientConstants(std::string_view src, std::string_view path) {
  const clientConstPatterns& re = clientConstRe();
  const std::string api = rubyAPIHint(path);
  // The file's own service hint, read only for a call that needs it.
  std::optional<std::string> fileHint;
  rubyConstScan scan;
  const std::vector<std::string_view> lines = clientLines(src);
  for (size_t i = 0; i < lines.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    std::array<re2::StringPiece, 5> m;
    if (clientConstMatch(re.assign, lines[i], m)) {
      std::string_view value = !m[2].empty() ? clientConstView(m[2]) : clientConstView(m[3]);
      scan.assigns.push_back({std::string(path), n, std::string(clientConstView(m[1])), std::string(value)});
      continue;
    }
    // The check of the line's text comes first and spares the other lines the regular expression.
    if (!mentionsVerbCall(lines[i]) || !clientConstMatch(re.call, lines[i], m)) continue;
    std::string_view recv = clientConstView(m[1]);
    if (!isHTTPClientReceiver(recv)) continue;
    std::string hint = hintFromReceiver(recv);
    if (hint.empty()) {
      // The optional tells "not yet read" from "read and empty", so the source is searched at most
      // once.
      if (!fileHint) fileHint = envVarHint(src);
      hint = *fileHint;
    }
    scan.sinks.push_back({std::string(path), n, std::string(clientConstView(m[3])), std::string(clientConstView(m[4])),
                          std::string(clientConstView(m[2])), std::string(recv), api, std::move(hint)});
  }
  return scan;
}

// Run this before the resolution: the first definition of a list gives the reported line, and the
// first sink gives the route's hint. The stable sort keeps scan order within a line.
void sortConstInputs(std::vector<rubyConstAssign>& assigns, std::vector<rubyConstSink>& sinks) {
  auto byPlace = [](const auto& a, const auto& b) { return a.file != b.file ? a.file < b.file : a.line < b.line; };
  std::stable_sort(assigns.begin(), assigns.end(), byPlace);
  std::stable_sort(sinks.begin(), sinks.end(), byPlace);
}

// Expects sorted inputs and the class symbols of the whole repository in facts. Each sink takes
// one of three ways by its scope: self.class::, a written qualifier, or none.
rubyConstResolution resolveRubyClientConstants(const FactVec& facts, const std::vector<rubyConstAssign>& assigns,
                                               const std::vector<rubyConstSink>& sinks) {
  rubyConstResolution out;
  if (sinks.empty()) return out;
  const clientConstResolver index(facts, assigns);
  clientConstEmitter emitter{out, {}};

  for (const rubyConstSink& sink : sinks) {
    const std::string* cls = index.enclosingClass(sink.file, sink.line);
    if (sink.scope == "self.class::") {
      if (cls == nullptr) {
        ++out.unresolved["constant-unresolved"];
        continue;
      }
      // Every subclass may define its own value: each one that does is a
      // path the base method requests.
      bool found = false;
      // Classes that inherit from each other also form a loop among the children; without this set
      // the walk would not end.
      StringSet visited;
      std::deque<std::string> queue{*cls};
      while (!queue.empty()) {
        std::string c = std::move(queue.front());
        queue.pop_front();
        if (!visited.insert(c).second) continue;
        // The subclasses are queued before the definitions are checked, so a class with none or
        // with conflicting ones does not cut off those below it.
        if (const StringList* kids = index.children(c)) queue.insert(queue.end(), kids->begin(), kids->end());
        const clientConstDefs* defs = index.classDefs(c, sink.name);
        if (defs == nullptr) continue;
        if (!clientConstSameValue(*defs)) {
          ++out.unresolved["constant-ambiguous"];
          continue;
        }
        // Set before emit, which counts an unusable value itself; otherwise one failure would be
        // counted twice.
        found = true;
        // via names the class of the call, not the subclass that defines the value.
        emitter.emit(sink, defs->front(), "inherited-constant", *cls);
      }
      if (!found) ++out.unresolved["constant-unresolved"];
      continue;
    }

    if (!sink.scope.empty()) {
      std::string_view qualifier = sink.scope;
      // A non-empty scope ends in "::", so "Api::Paths::" becomes "Api::Paths".
      qualifier.remove_suffix(2);
      std::optional<std::string> target = index.resolveClass(qualifier, cls == nullptr ? std::string_view() : *cls);
      // A qualified constant is sought in the target class and its ancestors, without falling back
      // to the file's top level.
      const clientConstDefs* defs = target ? index.ancestorDefs(*target, sink.name) : nullptr;
      if (defs == nullptr) {
        ++out.unresolved["constant-unresolved"];
      } else {
        emitter.emitAgreeing(sink, *defs);
      }
      continue;
    }

    const clientConstDefs* defs = cls == nullptr ? nullptr : index.ancestorDefs(*cls, sink.name);
    // Tried only when the class chain has nothing, so a constant of the class hides one of the
    // same name at the top level.
    if (defs == nullptr) defs = index.fileDefs(sink.file, sink.name);
    if (defs == nullptr) {
      ++out.unresolved["constant-unresolved"];
    } else {
      emitter.emitAgreeing(sink, *defs);
    }
  }
  return out;
}

}  // namespace tarvo::rubyextractor
