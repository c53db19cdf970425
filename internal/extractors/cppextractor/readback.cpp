// Declarations the grammars misread because of a macro they cannot expand.
// A macro that stands where the grammar expects a type or a class name
// (`class EXPORT_API Status {…}`, `LUA_API size_t (lua_objlen) (…)`,
// `JEMALLOC_EXPORT void *je_malloc(…)`) shifts every token after it into
// the wrong place: the class becomes a function named Status whose body is
// the class body, and the function is named after its return type. The
// file is parsed again without such macros, so the declarations parse as
// the compiler sees them once the macro has expanded to an attribute, a
// storage class or nothing. So are macros with arguments that stand for an
// attribute before a function's name (`CURL_EXTERN CURLMcode
// CURL_DEPRECATED(7.19.5, "msg") f(…);`) or after its parameters (`int
// g(const char *fmt, ...) CURL_TEMP_PRINTF(1, 2);`), which the grammar
// reads as calls, losing the prototype. A line that holds only a macro,
// bare or called, without a ";" (Qt's `Q_OBJECT`,
// `MTX_DECLARE_PRIVATE(Private)` in a class body, `FMT_BEGIN_NAMESPACE` at
// file scope; a call whose arguments run on over the next lines), which
// the grammar joins to the declaration after it, is left
// out too, and so is a bare macro at the start of a line that a name
// follows (`FMT_CONSTEXPR typed_node(…)`, `FMT_API void f();`) where the
// grammar reads it as the type and loses the declaration, and a
// conditional directive inside a class head or another construct. System
// headers add their own shapes: attribute macros of any case after a
// prototype's parameters (`__THROW __nonnull ((1))`, `attribute_hidden`),
// calls of lowercase macros between declarations without a ";"
// (`libc_hidden_proto (fopen)`), a macro between a function's type and its
// name, and include guards or conditionals that error recovery takes whole.
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/cppextractor/cpp_ast.h"
#include "internal/extractors/cppextractor/kinds.h"
#include "internal/extractors/cppextractor/readback.h"
#include "internal/extractors/tsutil/contain.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::cppextractor {

namespace {

// A macro hidden in a macro is uncovered by the next parse; two more
// rounds bound the work.
constexpr int kReadBackRounds = 3;

TSRange rangeOf(TSNode n) { return {ts_node_start_point(n), ts_node_end_point(n), ts_node_start_byte(n), ts_node_end_byte(n)}; }

// The leaf of a declarator, following the declarator chain.
TSNode declaratorLeaf(const nodeReader& r, TSNode n) {
  const cppFieldIds& f = r.fields();
  while (!ts_node_is_null(n)) {
    const std::string_view k = r.kind(n);
    if (k == "identifier" || k == "primitive_type") return n;
    if (k != "function_declarator" && k != "pointer_declarator" && k != "init_declarator" &&
        k != "reference_declarator" && k != "array_declarator") {
      return TSNode{};
    }
    n = r.field(n, f.declarator);
  }
  return n;
}

// A class head whose name is a macro: a function definition whose
// declarator is a bare name (no function is declared so) and whose return
// type is a class, struct or union that names itself and has no body.
TSNode classHeadMacro(const nodeReader& r, TSNode def) {
  const cppFieldIds& f = r.fields();
  const TSNode declarator = r.field(def, f.declarator);
  const std::string_view dk = r.kind(declarator);
  if (dk != "identifier" && dk != "field_identifier") return TSNode{};
  const TSNode type = r.field(def, f.type);
  const std::string_view k = r.kind(type);
  if (k != "class_specifier" && k != "struct_specifier" && k != "union_specifier") return TSNode{};
  if (!ts_node_is_null(r.field(type, f.body))) return TSNode{};
  return r.field(type, f.name);
}

// A macro in the type's place: the declarator is named after a built-in
// type (`void`, `size_t`), which is what the real type becomes when a
// macro before it takes the type's place.
TSNode typeSlotMacro(const nodeReader& r, TSNode decl) {
  const cppFieldIds& f = r.fields();
  const TSNode type = r.field(decl, f.type);
  if (r.kind(type) != "type_identifier") return TSNode{};
  const TSNode leaf = declaratorLeaf(r, r.field(decl, f.declarator));
  if (ts_node_is_null(leaf) || !isReservedWord(r.text(leaf))) return TSNode{};
  return type;
}

// A class head whose name is a macro and whose real name follows it, with
// a base clause the grammar could not place (`class FMT_API format_error :
// public std::runtime_error {`, read as a function of a class named
// FMT_API; `struct BOOST_SYMBOL_VISIBLE utree_exception : std::exception
// {};`, read as a variable with a braced initializer): a class, struct or
// union without a body in a definition or declaration with an error, named
// by a macro that a name follows.
TSNode classHeadMacroBeforeName(const nodeReader& r, TSNode def, std::string_view src) {
  if (!ts_node_has_error(def)) return TSNode{};
  const cppFieldIds& f = r.fields();
  const TSNode type = r.field(def, f.type);
  const std::string_view k = r.kind(type);
  if (k != "class_specifier" && k != "struct_specifier" && k != "union_specifier") return TSNode{};
  if (!ts_node_is_null(r.field(type, f.body))) return TSNode{};
  const TSNode name = r.field(type, f.name);
  if (ts_node_is_null(name) || !isMacroName(r.text(name))) return TSNode{};
  const size_t after = skipBlanks(src, ts_node_end_byte(name));
  return after < src.size() && isNameByte(src[after]) ? name : TSNode{};
}

}  // namespace

tsutil::ParsedSource parseCppSource(const cppGrammar& g, std::string_view src, std::string_view lang) {
  const nodeReader r{*g.kinds, src, lang};
  // The file's specifier macros, read once, on the first tree with an error.
  std::optional<std::vector<std::string_view>> specifierNames;
  static const std::vector<std::string_view> kNone;
  // The directives inside braced lists, which depend on the source alone:
  // found on the first tree with an error.
  std::optional<listDirectives> listScan;
  std::optional<directiveScans> directives;
  // A round leaves out a few macro and directive lines of a file, so the
  // parse after it reuses every subtree clear of them: C and C++ files read
  // back in a quarter of the corpora, and a fresh parse of each round cost
  // them as much again as their first parse.
  return tsutil::ParseContained(g.language, src, kReadBackRounds, [&](TSNode root, std::vector<TSRange>& ranges) {
    // Function bodies hold no declarations of interest and are not
    // entered; a class body misread as one is entered once the next parse
    // reads it as a class body.
    tsutil::Preorder(root, [&](TSNode n) {
      const std::string_view k = r.kind(n);
      if (k != "function_definition" && k != "declaration") return tsutil::Visit::kDescend;
      TSNode macro = k == "function_definition" ? classHeadMacro(r, n) : TSNode{};
      if (ts_node_is_null(macro)) macro = classHeadMacroBeforeName(r, n, src);
      if (ts_node_is_null(macro)) macro = typeSlotMacro(r, n);
      if (!ts_node_is_null(macro)) ranges.push_back(rangeOf(macro));
      return tsutil::Visit::kSkipChildren;
    });
    std::vector<std::pair<uint32_t, uint32_t>> bytes;
    if (!specifierNames && ts_node_has_error(root)) specifierNames = specifierMacroNames(src);
    attributeMacros(r, root, src, bytes);
    loneMacroLines(root, src, bytes);
    bracedMacros(root, src, bytes);
    trailingMacros(root, src, bytes);
    parameterTypeMacros(r, root, src, bytes);
    declspecAttributes(root, src, bytes);
    memberPointerScopes(root, src, bytes);
    macroStatements(root, src, bytes);
    returnTypeMacros(root, src, bytes);
    bracedInitializers(r, root, src, bytes);
    loneCallLines(root, src, bytes);
    bareMacros(r, root, src, bytes);
    // The directive finders act on a tree with an error alone.
    if (!directives && ts_node_has_error(root)) directives = scanDirectives(root, src, lang);
    if (directives && ts_node_has_error(root)) {
      bytes.insert(bytes.end(), directives->fromText.begin(), directives->fromText.end());
      spannedConditionals(root, src, directives->conditionals, bytes);
    }
    memberListMacros(r, root, bytes);
    macroBeforeFunctionName(r, root, bytes);
    strayAttributes(r, root, bytes);
    madeUpScopes(r, root, bytes);
    templateParameterMacros(r, root, src, bytes);
    wordsBeforeBuiltinTypes(r, root, src, bytes);
    specifiersBeforeDeclarationMacros(r, root, src, bytes);
    typeMacroArguments(r, root, src, bytes);
    brokenMacroStatements(r, root, src, bytes);
    if (!listScan && ts_node_has_error(root)) listScan = scanListDirectives(src);
    if (listScan) directivesInLists(root, *listScan, bytes);
    macrosBeforeAccessSpecifiers(r, root, bytes);
    macroAccessLabels(r, root, src, bytes);
    prototypeListMacros(root, src, bytes);
    extensionKeywords(root, src, bytes);
    handleTypes(root, src, lang, bytes);
    declaratorConventions(r, root, bytes);
    if (directives && ts_node_has_error(root)) unevenBranches(root, src, lang, directives->conditionals, bytes);
    parameterListMacros(r, root, src, bytes);
    macroBeforeVariableName(r, root, src, bytes);
    calledTypeMacros(r, root, src, bytes);
    // Templates and access labels are C++'s alone.
    if (lang != "c") {
      comparisonsInTemplateArguments(r, root, src, bytes);
      typenameCasts(root, src, bytes);
      decltypeCommaOperands(root, src, bytes);
      accessLabelsOutsideClasses(r, root, src, bytes);
    }
    errorNodeShapes(r, root, src, bytes);
    functionHeadMacros(root, src, bytes);
    cppBranchesOfC(root, src, lang, bytes);
    variableAttributeMacros(r, root, src, specifierNames ? *specifierNames : kNone, bytes);
    attributesBeforeFunctionNames(r, root, src, bytes);
    specifierMacros(root, src, specifierNames ? *specifierNames : kNone, bytes);
    macroLabels(root, src, bytes);
    typedefAttributes(r, root, src, bytes);
    attributesBeforeDeclarators(root, src, bytes);
    macrosBeforeDeclaratorParens(root, src, bytes);
    calledTagMacros(root, src, bytes);
    for (const TSRange& range : tsutil::RangesOfBytes(src, std::move(bytes))) ranges.push_back(range);
  }, {.reuse_readback_trees = true});
}

}  // namespace tarvo::cppextractor
