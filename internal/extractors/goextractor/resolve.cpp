// Import and type resolution: module path, import tables, name chains and
// the field-type index. Everything here works on syntax alone and never
// fails: what cannot be resolved comes back empty or as written.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/goextractor/walker.h"
#include "internal/factpath/factpath.h"

namespace tarvo::goextractor {
namespace {

// Turns Go syntax nodes into dotted name keys such as "pkg/store.Repo.Get". buildFileImports maps
// a file's local package names to targets, flattenSelector and typeExprToString reduce nodes to
// name lists or text, and resolveTypeName and resolveChain turn those into keys through the maps a
// resolveCtx carries. collectFieldTypes stores its entries under the same "dir.Type.field" keys
// that resolveChain looks up, so both must build them alike. It takes the package names and
// aliases as arguments, so those have to be gathered before it runs.
bool resolveIsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The result is a view into the caller's text and lives no longer than that text.
std::string_view resolveTrim(std::string_view s) {
  while (!s.empty() && resolveIsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && resolveIsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Text without quotes comes back unchanged, so callers may pass a path either as written in the
// source or already bare.
std::string_view resolveTrimQuotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

// The path of a module directive's argument: a quoted string (interpreted
// with backslash escapes, or raw in back-quotes) or a bare word, followed by
// nothing but white space and an optional "//" comment. Anything else is
// no path.
std::string resolveModuleArg(std::string_view rest) {
  std::string path;
  std::string_view tail;
  if (!rest.empty() && (rest.front() == '"' || rest.front() == '`')) {
    const char quote = rest.front();
    size_t i = 1;
    bool closed = false;
    for (; i < rest.size(); ++i) {
      char c = rest[i];
      if (c == quote) {
        closed = true;
        break;
      }
      // The backslash is dropped and the byte after it kept as it is, so an escaped quote joins
      // the path instead of closing it. In back-quotes a backslash is an ordinary byte.
      if (quote == '"' && c == '\\' && i + 1 < rest.size()) c = rest[++i];
      path += c;
    }
    if (!closed) return {};
    tail = rest.substr(i + 1);
  } else {
    // A bare word ends at white space or at "//", so "example.com/m// note" gives "example.com/m";
    // a single slash stays part of the path.
    size_t end = 0;
    while (end < rest.size() && !resolveIsSpace(rest[end]) && rest.substr(end, 2) != "//") ++end;
    path = std::string(rest.substr(0, end));
    tail = rest.substr(end);
  }
  tail = resolveTrim(tail);
  // Leftover words reject the whole argument: "a b" leaves the tail "b" and yields no path, while
  // "a // b" yields "a".
  if (!tail.empty() && tail.substr(0, 2) != "//") return {};
  return path;
}

// A path without a slash is returned whole; one ending in a slash gives an empty name, which
// buildFileImports drops.
std::string_view resolveLastElem(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Maps an import path to the form package directories have. With module "example.com/m",
// "example.com/m/pkg/a" becomes "pkg/a" and the module path itself becomes "."; other paths stay
// as written.
std::string resolveImportTarget(std::string_view path, std::string_view modulePath) {
  if (!modulePath.empty()) {
    if (path == modulePath) return ".";
    // The slash test keeps "example.com/mod" from passing as a package of "example.com/m". The
    // size test comes first because it makes the index valid, and it also asks for at least one
    // byte after the slash.
    if (path.size() > modulePath.size() + 1 && path.substr(0, modulePath.size()) == modulePath &&
        path[modulePath.size()] == '/') {
      return std::string(path.substr(modulePath.size() + 1));
    }
  }
  return std::string(path);
}

std::string resolveJoin(const StringList& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '.';
    out += parts[i];
  }
  return out;
}

// The first named child that is not a comment, or an absent node.
TSNode resolveOnlyChild(TSNode node) {
  auto kids = goNamedChildren(node);
  return kids.empty() ? TSNode{} : kids.front();
}

// The type arguments of an instantiation in type position (generic_type)
// or in expression position (type_instantiation_expression, whose first
// type is the instantiated one).
size_t resolveTypeArgCount(TSNode inst) {
  if (goKind(inst) == "generic_type") {
    TSNode args = goField(inst, "type_arguments");
    return ts_node_is_null(args) ? 0 : goNamedChildren(args).size();
  }
  auto kids = goNamedChildren(inst);
  // The empty case is handled apart because the unsigned subtraction would wrap around.
  return kids.empty() ? 0 : kids.size() - 1;
}

bool resolveIsSelector(TSNode n) {
  std::string_view k = goKind(n);
  return k == "selector_expression" || k == "qualified_type";
}

// "P.T" for a selector whose left side is a bare identifier; empty otherwise.
std::string resolveQualifiedText(TSNode n, std::string_view src) {
  if (goKind(n) == "qualified_type") {
    return std::string(goText(goField(n, "package"), src)) + "." + std::string(goText(goField(n, "name"), src));
  }
  if (goKind(n) == "selector_expression") {
    TSNode operand = goField(n, "operand");
    // In a.b.C the operand is itself a selector, so the result is empty rather than a partial
    // name.
    if (goKind(operand) != "identifier") return {};
    return std::string(goText(operand, src)) + "." + std::string(goText(goField(n, "field"), src));
  }
  return {};
}

// Whether the parameter's type is written as a selector pkg.name, behind a
// pointer when pointer is set.
bool resolveIsWritten(TSNode type, bool pointer, std::string_view pkg, std::string_view name, std::string_view src) {
  // Exactly one pointer level is taken off: for **http.Request the inner node is still a pointer
  // type, its qualified text is empty and the comparison fails.
  if (pointer) {
    if (goKind(type) != "pointer_type") return false;
    type = resolveOnlyChild(type);
  }
  return !ts_node_is_null(type) && resolveQualifiedText(type, src) == std::string(pkg) + "." + std::string(name);
}

}  // namespace

// Holds built-in functions and also type names, since a conversion such as string(b) is written
// like a call. resolveChain uses the set to keep a bare len(x) from becoming a function of the
// package. It is built on first use and shared afterwards.
const StringSet& goPredeclaredNames() {
  static const StringSet kNames{
      "append", "cap",   "clear",  "close",  "complex", "copy",    "delete",  "imag",      "len",       "make",
      "max",    "min",   "new",    "panic",  "print",   "println", "real",    "recover",   "string",    "bool",
      "byte",   "rune",  "error",  "any",    "int",     "int8",    "int16",   "int32",     "int64",     "uint",
      "uint8",  "uint16", "uint32", "uint64", "uintptr", "float32", "float64", "complex64", "complex128",
  };
  return kNames;
}

// The first line that starts with the word "module" decides, even when its argument turns out to
// be no path. An unreadable go.mod gives an empty string, just as one without such a line does.
std::string readModulePath(std::string_view root) {
  auto content = factpath::ReadInRoot(root, "go.mod");
  if (!content.ok()) return {};
  std::string_view text = *content;
  size_t start = 0;
  // On a last line without a newline nl is clamped to the size, so start ends one past it and the
  // loop stops: for "module m" (8 bytes) nl is 8 and start becomes 9.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = resolveTrim(text.substr(start, nl - start));
    start = nl + 1;
    // White space must follow the keyword, so "modules x" is passed over. The size test guards the
    // read of line[6] and turns away a bare "module".
    if (line.size() > 6 && line.substr(0, 6) == "module" && resolveIsSpace(line[6])) {
      return resolveModuleArg(resolveTrim(line.substr(6)));
    }
  }
  return {};
}

// Sorts an import into "internal", "stdlib" or "external". After the module's own packages, a dot
// in the first path element decides: "net/http" has "net" and is stdlib, "github.com/x/y" has
// "github.com" and is external.
std::string classifyImport(std::string_view importPath, std::string_view modulePath) {
  std::string_view path = resolveTrimQuotes(importPath);
  // The module's own packages first: a module path without a dot ("shop")
  // would otherwise pass for the standard library.
  if (!modulePath.empty() && (path == modulePath || (path.size() > modulePath.size() &&
                                                     path.substr(0, modulePath.size()) == modulePath &&
                                                     path[modulePath.size()] == '/'))) {
    return "internal";
  }
  std::string_view first = path.substr(0, path.find('/'));
  if (first.find('.') == std::string_view::npos) return "stdlib";
  return "external";
}

// Returns the import table the file already holds, ignoring the other arguments, or builds one
// into scratch. The reference may therefore point at scratch, which has to outlive every use of
// the result.
const StringMap& goImportsOf(const goFile& file, std::string_view modulePath, const StringMap& pkgNames,
                             StringMap& scratch) {
  if (file.imports) return *file.imports;
  scratch = buildFileImports(file, modulePath, &pkgNames);
  return scratch;
}

// Maps each local package name to its import target. The name is the one written in the import,
// else the one pkgNames holds for the target, else the last path element. With module
// "example.com/m", importing "example.com/m/pkg/a" gives the target "pkg/a" under the name "a", or
// under "alpha" when pkgNames says so. pkgNames may be null, and a later import of the same local
// name replaces the earlier one.
StringMap buildFileImports(const goFile& file, std::string_view modulePath, const StringMap* pkgNames) {
  StringMap out;
  std::vector<TSNode> specs;
  for (TSNode decl : goNamedChildren(file.root())) {
    if (goKind(decl) != "import_declaration") continue;
    for (TSNode c : goNamedChildren(decl)) {
      if (goKind(c) == "import_spec") specs.push_back(c);
      if (goKind(c) != "import_spec_list") continue;
      for (TSNode s : goNamedChildren(c)) {
        if (goKind(s) == "import_spec") specs.push_back(s);
      }
    }
  }
  for (TSNode spec : specs) {
    std::string_view path = resolveTrimQuotes(goText(goField(spec, "path"), file.src));
    TSNode nameNode = goField(spec, "name");
    std::string_view nameKind = goKind(nameNode);
    // A blank import introduces no name, and a dot import's names are used without a qualifier, so
    // neither has a key for the table.
    if (nameKind == "blank_identifier" || nameKind == "dot") continue;
    // Computed before the local name because pkgNames is keyed by target, not by the path as
    // written.
    std::string target = resolveImportTarget(path, modulePath);
    std::string local;
    if (!ts_node_is_null(nameNode)) {
      local = std::string(goText(nameNode, file.src));
    } else if (pkgNames != nullptr && pkgNames->count(target)) {
      local = pkgNames->find(target)->second;
    } else {
      local = std::string(resolveLastElem(path));
    }
    if (!local.empty()) out[local] = std::move(target);
  }
  return out;
}

// Splits a name chain into its parts: for a.b.C the walk collects C, b, a and the reversal gives
// {a, b, C}. A chain that runs through anything else, such as the call in a.b().C, gives nullopt.
std::optional<StringList> flattenSelector(TSNode expr, std::string_view src) {
  // Walked from the called name inwards, so the names come out reversed.
  StringList rev;
  TSNode n = expr;
  for (;;) {
    std::string_view k = goKind(n);
    if (k == "identifier" || k == "type_identifier") {
      rev.emplace_back(goText(n, src));
      break;
    }
    if (k == "selector_expression") {
      rev.emplace_back(goText(goField(n, "field"), src));
      n = goField(n, "operand");
    } else if (k == "qualified_type") {
      // The package of a qualified type is a plain name, so the walk ends here. The name goes in
      // before the package because the list is reversed at the end.
      rev.emplace_back(goText(goField(n, "name"), src));
      rev.emplace_back(goText(goField(n, "package"), src));
      break;
    } else if (k == "type_instantiation_expression" || k == "generic_type") {
      TSNode base = goField(n, "type");
      // F[A] on a bare name looks the same as indexing a variable and is turned down. F[A, B]
      // cannot be an index, and pkg.F[A] has a selector as its base, so these go on as {F} and
      // {pkg, F}.
      if (resolveTypeArgCount(n) < 2 && !resolveIsSelector(base)) return std::nullopt;
      n = base;
    } else if (k == "index_expression") {
      TSNode operand = goField(n, "operand");
      // Same rule for the index form: s.fns[i] goes on as {s, fns} with the index dropped, while a
      // bare fns[i] gives nullopt.
      if (goKind(operand) != "selector_expression") return std::nullopt;
      n = operand;
    } else {
      return std::nullopt;
    }
  }
  std::reverse(rev.begin(), rev.end());
  return rev;
}

// Peels pointers, type arguments and indexes until a name is left, so *pkg.T[A] gives "pkg.T".
// Slices, maps, functions and other unnamed types give an empty string, which collectFieldTypes
// takes as a field to leave out.
std::string typeExprToString(TSNode expr, std::string_view src) {
  TSNode n = expr;
  for (;;) {
    std::string_view k = goKind(n);
    if (k == "type_identifier" || k == "identifier") return std::string(goText(n, src));
    if (k == "qualified_type" || k == "selector_expression") return resolveQualifiedText(n, src);
    if (k == "pointer_type") {
      n = resolveOnlyChild(n);
    } else if (k == "unary_expression" && goText(goField(n, "operator"), src) == "*") {
      n = goField(n, "operand");
    } else if (k == "generic_type" || k == "type_instantiation_expression") {
      // T[A] and T[A, B] alike name T.
      n = goField(n, "type");
    } else if (k == "index_expression") {
      n = goField(n, "operand");
    } else {
      return {};
    }
  }
}

// Turns type text into a key: "T" becomes the context's package directory plus ".T", and
// "store.Repo" swaps its qualifier for the import target, giving "pkg/store.Repo". An unknown
// qualifier returns the text as written, without an alias look-up.
std::string resolveTypeName(std::string_view typeText, const resolveCtx& ctx) {
  std::string key;
  size_t dot = typeText.find('.');
  if (dot == std::string_view::npos) {
    key = ctx.pkgDir + "." + std::string(typeText);
  } else {
    std::string_view qual = typeText.substr(0, dot);
    auto it = ctx.imports != nullptr ? ctx.imports->find(qual) : StringMap::const_iterator{};
    // The null test must come first: without an import table the iterator above is only a
    // placeholder and may not be compared.
    if (ctx.imports == nullptr || it == ctx.imports->end()) return std::string(typeText);
    key = it->second + "." + std::string(typeText.substr(dot + 1));
  }
  if (ctx.aliases != nullptr) {
    // An alias may name another alias, so the look-up repeats. The limit of eight steps ends it
    // when aliases form a circle, which the syntax alone does not rule out.
    for (int i = 0; i < 8; ++i) {
      auto it = ctx.aliases->find(key);
      if (it == ctx.aliases->end()) break;
      key = it->second;
    }
  }
  return key;
}

// Resolves a called name chain to a key. Take {s, repo, Get} with receiver s of type Server in
// "pkg": base starts as "pkg.Server", the field entry "pkg.Server.repo" turns it into, say,
// "pkg/store.Repo", and the result is "pkg/store.Repo.Get". Only a bare name or an empty chain can
// give an empty string; longer chains fall back to their parts as written.
std::string resolveChain(const StringList& parts, const resolveCtx& ctx) {
  if (parts.empty()) return {};
  auto lookup = [](const StringMap* m, const std::string& k) -> const std::string* {
    if (m == nullptr) return nullptr;
    auto it = m->find(k);
    return it == m->end() ? nullptr : &it->second;
  };
  if (parts.size() == 1) {
    static const StringSet& kPredeclared = goPredeclaredNames();
    const std::string& n = parts[0];
    // A predeclared name counts as a call into the package only when the package defines a
    // function of that name. A null pkgScope turns the scope test off.
    bool callable = !kPredeclared.count(n) || (ctx.pkgFuncs != nullptr && ctx.pkgFuncs->count(n));
    bool inScope = ctx.pkgScope == nullptr || ctx.pkgScope->count(n);
    return callable && inScope ? ctx.pkgDir + "." + n : std::string();
  }
  const std::string& a = parts[0];
  const std::string& m = parts.back();
  const std::string* local = lookup(ctx.localTypes, a);
  // A local listed with an empty type counts as not listed, so no key starting with a bare dot is
  // built.
  if (local != nullptr && local->empty()) local = nullptr;
  const bool viaRecv = a == ctx.recvVar && !ctx.recvType.empty() && !ctx.recvVar.empty();
  if (parts.size() == 2) {
    if (const std::string* imp = lookup(ctx.imports, a)) return *imp + "." + m;
    if (viaRecv) return ctx.pkgDir + "." + ctx.recvType + "." + m;
    if (local != nullptr) return *local + "." + m;
    return a + "." + m;
  }
  std::string base;
  size_t from = 1;
  if (viaRecv) {
    base = ctx.pkgDir + "." + ctx.recvType;
  } else if (local != nullptr) {
    base = *local;
  } else if (const std::string* imp = lookup(ctx.imports, a)) {
    // The part after a package name is a member of that package, so base takes two parts and the
    // field walk starts at index 2. For {cfg, Default, Print} no field is left to walk and the
    // result is the target of cfg plus ".Default.Print".
    base = *imp + "." + parts[1];
    from = 2;
  } else {
    return resolveJoin(parts);
  }
  for (size_t i = from; i + 1 < parts.size(); ++i) {
    const std::string* field = lookup(ctx.fieldTypes, base + "." + parts[i]);
    // One unknown field gives up the whole chain as written, not a key resolved halfway.
    if (field == nullptr) return resolveJoin(parts);
    base = resolveTypeName(*field, ctx);
  }
  return base + "." + m;
}

// Records the type of each named struct field whose type comes down to a name, under
// "dir.Type.field". Types are resolved file by file because import names hold only within their
// own file.
StringMap collectFieldTypes(const goFiles& files, std::string_view pkgDir, std::string_view modulePath,
                            const StringMap& pkgNames, const StringMap& aliases) {
  StringMap out;
  for (const goFile* file : files) {
    // Declared inside the loop so that it lives as long as the imports reference, which may point
    // at it, and starts empty for each file.
    StringMap scratch;
    const StringMap& imports = goImportsOf(*file, modulePath, pkgNames, scratch);
    resolveCtx ctx;
    ctx.pkgDir = std::string(pkgDir);
    ctx.imports = &imports;
    ctx.aliases = &aliases;
    ctx.src = file->src;
    for (TSNode decl : goNamedChildren(file->root())) {
      if (goKind(decl) != "type_declaration") continue;
      for (TSNode spec : goNamedChildren(decl)) {
        if (goKind(spec) != "type_spec") continue;
        TSNode st = goField(spec, "type");
        if (goKind(st) != "struct_type") continue;
        TSNode list = resolveOnlyChild(st);
        if (goKind(list) != "field_declaration_list") continue;
        const std::string typeName(goText(goField(spec, "name"), file->src));
        for (TSNode field : goNamedChildren(list)) {
          if (goKind(field) != "field_declaration") continue;
          auto names = goFieldChildren(field, "name");
          // An embedded field has no name node and gets no entry.
          if (names.empty()) continue;
          std::string text = typeExprToString(goField(field, "type"), file->src);
          if (text.empty()) continue;
          const std::string resolved = resolveTypeName(text, ctx);
          // A declaration such as "a, b T" has several names and gives one entry for each.
          for (TSNode name : names) {
            out[std::string(pkgDir) + "." + typeName + "." + std::string(goText(name, file->src))] = resolved;
          }
        }
      }
    }
  }
  return out;
}

// Gathers the names of top-level functions, types, variables and constants over all the given
// files. Methods are left out, since they are called through a value and not by a bare name.
StringSet collectPackageScope(const goFiles& files) {
  StringSet out;
  for (const goFile* file : files) {
    for (TSNode decl : goNamedChildren(file->root())) {
      if (goKind(decl) == "function_declaration") out.emplace(goText(goField(decl, "name"), file->src));
    }
  }
  for (const goFile* file : files) {
    for (TSNode decl : goNamedChildren(file->root())) {
      std::string_view k = goKind(decl);
      if (k != "type_declaration" && k != "var_declaration" && k != "const_declaration") continue;
      std::vector<TSNode> specs;
      for (TSNode c : goNamedChildren(decl)) {
        // Grouped variables sit one level deeper, in a list node; in the other declarations the
        // specs are direct children.
        if (goKind(c) == "var_spec_list") {
          for (TSNode s : goNamedChildren(c)) specs.push_back(s);
        } else {
          specs.push_back(c);
        }
      }
      for (TSNode spec : specs) {
        std::string_view sk = goKind(spec);
        if (sk != "type_spec" && sk != "type_alias" && sk != "var_spec" && sk != "const_spec") continue;
        for (TSNode name : goFieldChildren(spec, "name")) {
          // goFieldChildren returns whatever carries the field, punctuation included, so the kind
          // test keeps commas between names out of the set.
          if (goKind(name) == "identifier" || goKind(name) == "type_identifier") out.emplace(goText(name, file->src));
        }
      }
    }
  }
  return out;
}

// Appends the type names found in a type expression to names and returns the list, so results of
// several calls can be chained. For map[string]*pkg.T it adds "string" and then "pkg.T".
// Duplicates and predeclared names stay in. An explicit stack replaces recursion, so deep nesting
// does not use up the call stack.
StringList namedTypesIn(TSNode typeExpr, std::string_view src, StringList names) {
  std::vector<TSNode> stack;
  if (!ts_node_is_null(typeExpr)) stack.push_back(typeExpr);
  // Children are pushed last first, so they come off in source order.
  auto pushAll = [&stack](const std::vector<TSNode>& kids) {
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      if (!ts_node_is_null(*it)) stack.push_back(*it);
    }
  };
  // Takes only the types, so parameter names never pass for type names; "a, b T" adds T once.
  auto paramTypes = [](TSNode list, std::vector<TSNode>& out) {
    for (TSNode p : goNamedChildren(list)) {
      std::string_view pk = goKind(p);
      if (pk == "parameter_declaration" || pk == "variadic_parameter_declaration") out.push_back(goField(p, "type"));
    }
  };
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    std::string_view k = goKind(n);
    if (k == "type_identifier" || k == "identifier") {
      names.emplace_back(goText(n, src));
    } else if (k == "qualified_type" || k == "selector_expression") {
      std::string text = resolveQualifiedText(n, src);
      if (!text.empty()) names.push_back(std::move(text));
    } else if (k == "pointer_type" || k == "parenthesized_type" || k == "slice_type" || k == "type_elem") {
      pushAll(goNamedChildren(n));
    } else if (k == "array_type" || k == "implicit_length_array_type") {
      // Only the element is followed: the length in [N]T may be an identifier and would otherwise
      // be listed as a type.
      pushAll({goField(n, "element")});
    } else if (k == "channel_type") {
      pushAll({goField(n, "value")});
    } else if (k == "map_type") {
      pushAll({goField(n, "key"), goField(n, "value")});
    } else if (k == "function_type") {
      std::vector<TSNode> kids;
      paramTypes(goField(n, "parameters"), kids);
      TSNode result = goField(n, "result");
      // Results in parentheses form a parameter list, while a single bare result is the type node
      // itself. Without a result the node is null, and pushAll drops it.
      if (goKind(result) == "parameter_list") {
        paramTypes(result, kids);
      } else {
        kids.push_back(result);
      }
      pushAll(kids);
    } else if (k == "struct_type") {
      std::vector<TSNode> kids;
      for (TSNode field : goNamedChildren(resolveOnlyChild(n))) {
        if (goKind(field) == "field_declaration") kids.push_back(goField(field, "type"));
      }
      pushAll(kids);
    } else if (k == "generic_type") {
      std::vector<TSNode> kids{goField(n, "type")};
      TSNode args = goField(n, "type_arguments");
      if (!ts_node_is_null(args)) {
        for (TSNode a : goNamedChildren(args)) kids.push_back(a);
      }
      pushAll(kids);
    }
  }
  return names;
}

// Judges by the qualifier's form alone: it must equal pkgDir, or hold a slash and no dot.
// "pkg/store.Repo" passes, while "github.com/x/y.T" fails on the dot in its host. The last dot is
// the one that splits off the type name.
bool isInternalTypeTarget(std::string_view typeName, std::string_view pkgDir) {
  size_t dot = typeName.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view qual = typeName.substr(0, dot);
  if (qual == pkgDir) return true;
  return qual.find('/') != std::string_view::npos && qual.find('.') == std::string_view::npos;
}

// Accepts a single *gin.Context, or http.ResponseWriter followed by *http.Request. Types are
// compared as written, so a package imported under another name does not match, and results are
// not looked at.
bool isHTTPHandlerSignature(TSNode sig, std::string_view src) {
  TSNode params = goField(sig, "parameters");
  if (ts_node_is_null(sig) || ts_node_is_null(params)) return false;
  std::vector<TSNode> types;  // one per parameter name
  for (TSNode p : goNamedChildren(params)) {
    std::string_view pk = goKind(p);
    if (pk != "parameter_declaration" && pk != "variadic_parameter_declaration") continue;
    // "a, b T" stands for two parameters, and an unnamed parameter still counts as one.
    size_t count = std::max<size_t>(1, goFieldChildren(p, "name").size());
    TSNode type = goField(p, "type");
    // A variadic parameter's type is written "...T", never one of the forms below.
    if (pk == "variadic_parameter_declaration") type = TSNode{};
    types.insert(types.end(), count, type);
  }
  auto is = [&](size_t i, bool pointer, std::string_view pkg, std::string_view name) {
    // Variadic entries are null here: they still count towards the number of parameters but match
    // no form.
    return !ts_node_is_null(types[i]) && resolveIsWritten(types[i], pointer, pkg, name, src);
  };
  if (types.size() == 1) return is(0, true, "gin", "Context");
  if (types.size() == 2) return is(0, false, "http", "ResponseWriter") && is(1, true, "http", "Request");
  return false;
}

}  // namespace tarvo::goextractor
