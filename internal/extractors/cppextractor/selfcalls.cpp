// Recursion where one name stands for several functions. The overloads of
// a name are one symbol, so a call from one overload to another reads as a
// call of the function itself (`void write(const char* s) { write(s,
// strlen(s)); }`). A self-call is recursion only where it reaches the
// caller's own overload: the caller's parameters may take its arguments,
// and no other overload of the name the file declares may take as many.
// The file's overloads are known only once it is walked, so the decision
// waits until then. C has none: there a self-call is recursion where the
// parameters may take its arguments.
#include <algorithm>
#include <utility>

#include "internal/extractors/cppextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::cppextractor {

namespace {

bool isNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The words and signs of the text without the scopes written before a
// name (`const std::string &` and `const string&` read alike), so that a
// prototype and its definition spell one parameter list one way.
std::string typeKey(std::string_view text) {
  std::string out;
  size_t i = 0;
  bool afterName = false;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (c == ':' && text.compare(i, 2, "::") == 0 && !afterName) {
      // `::std::string`, written from the global scope.
      i += 2;
      continue;
    }
    if (!isNameByte(c)) {
      out.push_back(c);
      afterName = false;
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && isNameByte(text[end])) ++end;
    size_t next = end;
    while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
    if (text.compare(next, 2, "::") != 0) {
      const std::string_view word = text.substr(i, end - i);
      // `unsigned long int` and `unsigned long` are one type.
      size_t lastWord = out.size();
      while (lastWord > 0 && isNameByte(out[lastWord - 1])) --lastWord;
      const std::string_view before = afterName ? std::string_view(out).substr(lastWord) : std::string_view();
      const bool impliedInt =
          word == "int" && (before == "short" || before == "long" || before == "unsigned" || before == "signed");
      if (!impliedInt) {
        if (afterName) out.push_back(' ');
        out.append(word);
      }
      afterName = true;
      i = end;
      continue;
    }
    i = next + 2;
  }
  return out;
}

// The parameter's text without its name and default value.
std::string parameterKey(const nodeReader& r, TSNode p) {
  const cppFieldIds& f = r.fields();
  std::string_view text = r.text(p);
  const TSNode value = r.field(p, f.defaultValue);
  if (!ts_node_is_null(value)) {
    text = text.substr(0, ts_node_start_byte(value) - ts_node_start_byte(p));
    while (!text.empty() && (text.back() == ' ' || text.back() == '=')) text.remove_suffix(1);
  }
  std::string s(text);
  const std::string name = r.declaratorLeafName(r.field(p, f.declarator));
  if (!name.empty()) {
    for (size_t at = s.rfind(name); at != std::string::npos; at = at == 0 ? std::string::npos : s.rfind(name, at - 1)) {
      const bool before = at > 0 && isNameByte(s[at - 1]);
      const bool after = at + name.size() < s.size() && isNameByte(s[at + name.size()]);
      if (!before && !after) {
        s.erase(at, name.size());
        break;
      }
    }
  }
  return typeKey(s);
}

}  // namespace

parameterList parametersOf(const nodeReader& r, TSNode functionDeclarator) {
  parameterList out;
  out.defaultsElsewhere = r.lang != "c";
  const TSNode params = r.field(functionDeclarator, r.fields().parameters);
  if (ts_node_is_null(params)) {
    out.most = -1;
    return out;
  }
  std::vector<TSNode> listed;
  for (TSNode c : tsutil::Children(params)) {
    const std::string_view k = r.kind(c);
    if (k == "comment") continue;
    if (k == "variadic_parameter" || k == "variadic_parameter_declaration" || (!ts_node_is_named(c) && r.text(c) == "...")) {
      out.most = -1;
      out.key += "...,";
      continue;
    }
    if (ts_node_is_named(c)) listed.push_back(c);
  }
  // `(void)` takes no argument; in C, `()` takes any number.
  if (listed.size() == 1 && r.kind(listed[0]) == "parameter_declaration" &&
      ts_node_is_null(r.field(listed[0], r.fields().declarator)) && r.text(r.field(listed[0], r.fields().type)) == "void") {
    listed.clear();
  } else if (listed.empty() && out.most == 0 && r.lang == "c") {
    out.most = -1;
  }
  for (TSNode p : listed) {
    const std::string_view k = r.kind(p);
    if (out.most >= 0) ++out.most;
    if (k != "optional_parameter_declaration") ++out.least;
    out.key += k == "identifier" ? std::string("?") : parameterKey(r, p);
    out.key += ',';
  }
  return out;
}

void astWalker::noteParameters(const std::string& functionName, TSNode functionDeclarator) {
  parameterList p = parametersOf(r, functionDeclarator);
  std::vector<parameterList>& known = fileOverloads_[functionName];
  if (std::none_of(known.begin(), known.end(), [&](const parameterList& k) { return k.key == p.key; })) {
    known.push_back(std::move(p));
  }
}

void astWalker::settleRecursion() {
  for (const pendingSelfCalls& p : pendingRecursion_) {
    // C has no overloads: a function's name is the function.
    const auto overloads = r.lang == "c" ? fileOverloads_.end() : fileOverloads_.find(p.functionName);
    const auto reachesOwn = [&](int arity) {
      if (!p.own.accepts(arity)) return false;
      if (overloads == fileOverloads_.end()) return true;
      return std::none_of(overloads->second.begin(), overloads->second.end(),
                          [&](const parameterList& o) { return o.key != p.own.key && o.accepts(arity); });
    };
    if (std::any_of(p.arities.begin(), p.arities.end(), reachesOwn)) {
      facts[static_cast<size_t>(p.fact)].SetProp("recursive_self", true);
    }
  }
  pendingRecursion_.clear();
}

}  // namespace tarvo::cppextractor
