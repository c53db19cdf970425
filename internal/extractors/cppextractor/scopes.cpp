// Names in scope: the parameters, locals and file-scope variables of the
// code being walked. C and C++ look a name up in the innermost scope that
// declares it, so a local or a file's own variable hides every function
// or type of that name elsewhere: passed, assigned or called, it is
// neither the address of a function nor a call of one (`has(const
// string& option)` passing `option` names no class `option`, `entry(arg)`
// on a parameter calls no function `entry`).
#include <utility>

#include "internal/extractors/cppextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::cppextractor {

namespace {

// The statements and expressions whose declarations end with them.
bool opensScope(std::string_view k) {
  return k == "compound_statement" || k == "for_statement" || k == "for_range_loop" || k == "while_statement" ||
         k == "do_statement" || k == "if_statement" || k == "switch_statement" || k == "catch_clause" ||
         k == "lambda_expression";
}

// The name of the object one declarator declares; none for a function's
// declarator in C, where a prototype in a body names a function declared
// elsewhere. In C++ such a declarator is mostly an object built with
// arguments (`QFile file(path);`), and the name is taken.
void addDeclaratorNames(const nodeReader& r, TSNode d, std::vector<std::string>& out) {
  if (ts_node_is_null(d)) return;
  if (r.kind(d) == "init_declarator") d = r.field(d, r.fields().declarator);
  if (r.kind(d) == "structured_binding_declarator") {
    for (TSNode c : tsutil::NamedChildren(d)) {
      if (r.kind(c) == "identifier") out.emplace_back(r.text(c));
    }
    return;
  }
  if (r.lang == "c") {
    const nodeReader::functionHead head = r.findFunctionHead(d);
    if (!ts_node_is_null(head.declarator) && r.kind(head.name) == "identifier") return;
  }
  std::string name = r.declaratorLeafName(d);
  if (!name.empty() && name.find("::") == std::string::npos) out.push_back(std::move(name));
}

}  // namespace

std::vector<std::string> declaredObjectNames(const nodeReader& r, TSNode node) {
  const cppFieldIds& f = r.fields();
  std::vector<std::string> out;
  const std::string_view k = r.kind(node);
  if (k == "declaration") {
    for (TSNode d : r.fieldChildren(node, f.declarator)) addDeclaratorNames(r, d, out);
  } else if (k == "parameter_declaration" || k == "optional_parameter_declaration" ||
             k == "variadic_parameter_declaration" || k == "for_range_loop") {
    addDeclaratorNames(r, r.field(node, f.declarator), out);
  } else if (k == "lambda_capture_initializer") {
    const TSNode left = r.field(node, f.left);
    if (r.kind(left) == "identifier") out.emplace_back(r.text(left));
  } else if (k == "identifier") {
    // A parameter of an old-style definition, `int f(a, b) int a; … {`.
    out.emplace_back(r.text(node));
  }
  return out;
}

void astWalker::openLocalScope() {
  localScopes.emplace_back();
  scheduleLeave([this] { localScopes.pop_back(); });
}

void astWalker::enterLocalScopes(TSNode node, std::string_view kind) {
  if (opensScope(kind)) openLocalScope();
  if (localScopes.empty()) return;
  if (kind == "declaration" || kind == "parameter_declaration" || kind == "optional_parameter_declaration" ||
      kind == "variadic_parameter_declaration" || kind == "for_range_loop" || kind == "lambda_capture_initializer") {
    for (std::string& name : declaredObjectNames(r, node)) localScopes.back().insert(std::move(name));
  }
}

void astWalker::declareParameters(TSNode functionDeclarator) {
  localScopes.emplace_back();
  for (TSNode p : tsutil::NamedChildren(r.field(functionDeclarator, r.fields().parameters))) {
    for (std::string& name : declaredObjectNames(r, p)) localScopes.back().insert(std::move(name));
  }
}

void astWalker::declareFileVariables(TSNode declaration) {
  // A class's static member under a template head is no file variable.
  if (!classes.empty()) return;
  std::string prefix;
  for (const std::string& n : namespaces) prefix += n + "::";
  for (TSNode d : r.fieldChildren(declaration, r.fields().declarator)) {
    // Functions declared here are functions, in either language.
    if (!ts_node_is_null(r.findFunctionHead(d).declarator)) continue;
    std::vector<std::string> names;
    addDeclaratorNames(r, d, names);
    for (std::string& name : names) fileVariables[std::move(name)].push_back(prefix);
  }
}

bool astWalker::shadowedName(std::string_view name) const {
  for (auto it = localScopes.rbegin(); it != localScopes.rend(); ++it) {
    if (it->contains(name)) return true;
  }
  // A member of the class around the code comes before the namespace's
  // names.
  if (!classMethods.empty() && classMethods.back() && classMethods.back()->contains(name)) return false;
  const auto found = fileVariables.find(name);
  if (found == fileVariables.end()) return false;
  std::string here;
  for (const std::string& n : namespaces) here += n + "::";
  for (const std::string& prefix : found->second) {
    if (here.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace tarvo::cppextractor
