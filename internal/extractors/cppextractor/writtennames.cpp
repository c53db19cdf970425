// Function names that a call of a function-like macro writes. The grammar
// cannot expand `F(cos) (double x)` or `CONCAT(TABLE,_get) (struct TABLE
// *t)`, so it reads the call as a function declarator inside the
// function's, a function returning a function, which no C or C++ code
// declares; after a return type that a macro stands for (`complex TYPE\n
// (F(cacos)) (…)`) the type's last word is read as that declarator's name
// and the call as its one parameter, as C++ reads a name in parentheses
// after a return type (`T (floor)(const T& x)`). The call is expanded with the
// definitions in force at its line, so the function gets the name a
// preprocessor gives it, or none.
#include <algorithm>
#include <utility>

#include "internal/extractors/cppextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::cppextractor {

namespace {

// Macros one name's expansion may reach; past it the name is unknown.
constexpr size_t kWrittenNameMacros = 256;

bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

bool isPlainName(std::string_view s) {
  return !s.empty() && isNameStart(s.front()) && std::all_of(s.begin(), s.end(), isNameChar);
}

// The declarator inside parentheses, however many.
TSNode withoutParentheses(const nodeReader& r, TSNode n) {
  while (r.kind(n) == "parenthesized_declarator") {
    const TSNode d = r.field(n, r.fields().declarator);
    n = ts_node_is_null(d) ? firstNamedChild(n) : d;
  }
  return n;
}

// The named children but comments.
std::vector<TSNode> codeChildren(const nodeReader& r, TSNode n) {
  std::vector<TSNode> out;
  for (TSNode c : tsutil::NamedChildren(n)) {
    if (r.kind(c) != "comment") out.push_back(c);
  }
  return out;
}

}  // namespace

astWalker::definitionInForce astWalker::definitionAt(std::string_view name, int line) {
  if (!fileDefinitions_) {
    fileDefinitions_.emplace();
    for (lineDirective& d : collectLineDirectives(r.src)) {
      (*fileDefinitions_)[d.name].push_back({d.line, std::move(d.def)});
    }
  }
  // The file's own last #define or #undef before the line decides.
  if (const auto it = fileDefinitions_->find(name); it != fileDefinitions_->end()) {
    const auto& all = it->second;
    const auto after = std::lower_bound(all.begin(), all.end(), line,
                                        [](const fileDefinition& d, int at) { return d.line < at; });
    if (after != all.begin()) {
      const fileDefinition& last = *(after - 1);
      return last.def ? definitionInForce{&*last.def, false, false} : definitionInForce{nullptr, false, true};
    }
  }
  const auto it = macros.find(name);
  if (it == macros.end()) return {};
  return {&it->second, it->second.ambiguous, false};
}

std::optional<std::string> astWalker::macroWrittenName(TSNode nameNode) {
  const cppFieldIds& f = r.fields();
  const TSNode inner = withoutParentheses(r, nameNode);
  if (r.kind(inner) != "function_declarator") return std::nullopt;
  const TSNode declared = r.field(inner, f.declarator);
  const TSNode params = r.field(inner, f.parameters);
  if (r.kind(declared) != "identifier" || ts_node_is_null(params)) return std::nullopt;
  const int line = static_cast<int>(ts_node_start_point(declared).row) + 1;
  // What a name may stand for at the line: one the repository defines in
  // several ways may be called, or expand alone, where one of its
  // definitions does.
  const auto mayCall = [](const definitionInForce& d) {
    return d.def != nullptr && (d.def->params.has_value() || (d.ambiguous && d.def->functionLikeSomewhere));
  };
  const auto mayStandAlone = [](const definitionInForce& d) {
    return d.def != nullptr && (!d.def->params.has_value() || (d.ambiguous && d.def->objectLikeSomewhere));
  };
  const auto callable = [](const definitionInForce& d) {
    return d.def != nullptr && !d.ambiguous && d.def->params.has_value();
  };
  // The call: the declarator's own name and parameters, or the one
  // parameter written as a call after a type's last word.
  TSNode callee = declared, args = params;
  const definitionInForce own = definitionAt(r.text(declared), line);
  if (own.ambiguous && mayCall(own)) return std::string();
  // A name no macro stands for at the line is a macro's where the file
  // undefined it or it is written as one (`UNKNOWN_M(foo) (int x)`).
  const bool unknownMacro = own.undefined || (own.def == nullptr && isMacroName(r.text(declared)));
  if (!callable(own)) {
    const std::vector<TSNode> only = codeChildren(r, params);
    const TSNode p = only.size() == 1 ? only.front() : TSNode{};
    const TSNode type = r.field(p, f.type);
    const TSNode call = r.field(p, f.declarator);
    const bool parameter = r.kind(p) == "parameter_declaration" && r.kind(type) == "type_identifier";
    const definitionInForce inner = parameter ? definitionAt(r.text(type), line) : definitionInForce{};
    if (parameter && codeChildren(r, p).size() == 1) {
      // After a return type, a name in parentheses, which keeps a
      // function-like macro of that name from expanding (`T (floor)(const
      // T& x)`, `static T (max)()` in C++): the type's last word is read as
      // the declarator's name. An object-like macro there still expands.
      if (unknownMacro || (inner.ambiguous && mayStandAlone(inner))) return std::string();
      if (!mayStandAlone(inner)) {
        std::string name(r.text(type));
        if (isReservedWord(name, r.lang)) return std::string();
        return name;
      }
      callee = type;
      args = TSNode{};
    } else {
      const bool written = parameter && r.kind(call) == "abstract_function_declarator" &&
                           codeChildren(r, p).size() == 2 && !ts_node_is_null(r.field(call, f.parameters));
      if (written && inner.ambiguous && mayCall(inner)) return std::string();
      // Else the function's own name, its head ended by an attribute after
      // its parameters, as it was read.
      if (!written || !callable(inner)) return unknownMacro ? std::optional<std::string>(std::string()) : std::nullopt;
      callee = type;
      args = r.field(call, f.parameters);
    }
  }
  std::string text(r.text(callee));
  if (!ts_node_is_null(args)) text += r.text(args);
  const tokenList call = lex(text);
  // The definitions the expansion may reach, each as in force at the line;
  // one the repository defines in several ways stands for a token that is
  // no name, so nothing is made up from it.
  macroTable reach;
  std::vector<std::string> pending = allIdents(text);
  nameSet looked;
  while (!pending.empty()) {
    std::string name = std::move(pending.back());
    pending.pop_back();
    if (!looked.insert(name).second) continue;
    if (looked.size() > kWrittenNameMacros) return std::string();
    const definitionInForce d = definitionAt(name, line);
    if (d.def == nullptr) continue;
    macroDef use = *d.def;
    if (d.ambiguous) {
      use.body = "@";
    } else {
      const std::vector<std::string> noParams;
      const std::vector<std::string>& own = use.params ? *use.params : noParams;
      for (std::string& ident : allIdents(use.body)) {
        if (std::find(own.begin(), own.end(), ident) == own.end() && ident != use.variadicName) {
          pending.push_back(std::move(ident));
        }
      }
    }
    reach.insert_or_assign(std::move(name), std::move(use));
  }
  expansionBudget budget;
  const tokenList out = expandTokens(call, reach, nameSet{}, 0, budget, argumentExpansion::expandedFirst);
  if (budget.spent()) return std::string();
  std::string written;
  for (const token& t : out) {
    if (t.kind == tokKind::tokSpace || (t.kind == tokKind::tokNumber && t.text.empty())) continue;
    if (!written.empty() || t.kind != tokKind::tokIdent) return std::string();
    written = t.text;
  }
  // A name that is itself a function-like macro would take the parameter
  // list after it as its arguments.
  if (!isPlainName(written) || isReservedWord(written, r.lang)) return std::string();
  if (const auto it = reach.find(written); it != reach.end() && it->second.params) return std::string();
  return written;
}

}  // namespace tarvo::cppextractor
