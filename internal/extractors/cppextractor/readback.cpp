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
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/cppextractor/cpp_ast.h"
#include "internal/extractors/cppextractor/kinds.h"
#include "internal/extractors/cppextractor/readback.h"
#include "internal/extractors/tsutil/contain.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/parallel/map_files.h"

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

namespace {

using foundBytes = std::vector<std::pair<uint32_t, uint32_t>>;

// One finder of a read-back round. Most only add what they find; one that
// reads what the finders before it found (afterEarlier: their list, or
// what one of them keeps for it) starts once they are done, and sees
// exactly the list a round of one thread would have built by then.
struct readBackFinder {
  std::function<void(TSNode root, foundBytes& bytes)> find;
  bool afterEarlier = false;
};

// The finders of a round in their order, the finds listed in that order.
// On a large tree (an amalgamated sqlite3.c, a generated table: a round
// of some fifty passes takes a second there, three rounds the file's
// largest share after its parses) the finders between two that read
// earlier finds run on several threads, each on its own copy of the tree
// (a tree is read by one thread at a time), and their finds are joined in
// the finders' order: the list is the one a single thread builds.
foundBytes runFinders(TSNode root, size_t srcBytes, size_t parallelFrom, std::span<const readBackFinder> finders) {
  foundBytes bytes;
  const bool parallel = srcBytes >= parallelFrom && ts_node_has_error(root) &&
                        ts_node_eq(root, ts_tree_root_node(root.tree));
  for (size_t i = 0; i < finders.size();) {
    if (!parallel || finders[i].afterEarlier) {
      finders[i++].find(root, bytes);
      continue;
    }
    size_t j = i;
    while (j < finders.size() && !finders[j].afterEarlier) ++j;
    std::vector<foundBytes> found(j - i);
    parallel::ForEachChunk(j - i, 1, [&](size_t begin, size_t end) {
      TSTree* copy = ts_tree_copy(root.tree);
      for (size_t k = begin; k < end; ++k) finders[i + k].find(ts_tree_root_node(copy), found[k]);
      ts_tree_delete(copy);
    });
    for (const foundBytes& f : found) bytes.insert(bytes.end(), f.begin(), f.end());
    i = j;
  }
  return bytes;
}

}  // namespace

tsutil::ParsedSource parseCppSource(const cppGrammar& g, std::string_view src, std::string_view lang,
                                    size_t parallelFindersFrom) {
  const nodeReader r{*g.kinds, src, lang};
  // The file's specifier macros, read once, on the first tree with an error.
  std::optional<std::vector<std::string_view>> specifierNames;
  static const std::vector<std::string_view> kNone;
  // The directives inside braced lists, which depend on the source alone:
  // found on the first tree with an error.
  std::optional<listDirectives> listScan;
  std::optional<directiveScans> directives;
  // The finders that need neither, and those that do, in the order their
  // finds are listed.
  bool hasError = false;
  // The lines of lone macro calls, which the conditionals' finder reads
  // too: found once per round.
  foundBytes loneCalls;
  const auto specifiers = [&]() -> const std::vector<std::string_view>& {
    return specifierNames ? *specifierNames : kNone;
  };
  const readBackFinder finders[] = {
      {[&](TSNode root, foundBytes& b) { attributeMacros(r, root, src, b); }},
      {[&](TSNode root, foundBytes& b) { loneMacroLines(root, src, b); }},
      {[&](TSNode root, foundBytes& b) { bracedMacros(root, src, b); }},
      {[&](TSNode root, foundBytes& b) { trailingMacros(root, src, b); }},
      {[&](TSNode root, foundBytes& b) { parameterTypeMacros(r, root, src, b); }},
      {[&](TSNode root, foundBytes& b) { declspecAttributes(root, src, b); }},
      {[&](TSNode root, foundBytes& b) { memberPointerScopes(root, src, b); }},
      {[&](TSNode root, foundBytes& b) { macroStatements(root, src, b); }},
      {[&](TSNode root, foundBytes& b) { returnTypeMacros(root, src, b); }},
      {[&](TSNode root, foundBytes& b) { bracedInitializers(r, root, src, b); }},
      {[&](TSNode root, foundBytes& b) {
         loneCalls.clear();
         loneCallLines(root, src, loneCalls);
         b.insert(b.end(), loneCalls.begin(), loneCalls.end());
       }},
      {[&](TSNode root, foundBytes& b) { bareMacros(r, root, src, b); }},
      // The directive finders act on a tree with an error alone.
      {[&](TSNode, foundBytes& b) {
         if (directives && hasError) b.insert(b.end(), directives->fromText.begin(), directives->fromText.end());
       }},
      {[&](TSNode root, foundBytes& b) {
         if (directives && hasError) spannedConditionals(root, src, directives->conditionals, loneCalls, b);
       },
       true},
      {[&](TSNode root, foundBytes& b) { memberListMacros(r, root, b); }},
      {[&](TSNode root, foundBytes& b) { macroBeforeFunctionName(r, root, b); }},
      {[&](TSNode root, foundBytes& b) { strayAttributes(r, root, b); }},
      {[&](TSNode root, foundBytes& b) { madeUpScopes(r, root, b); }},
      {[&](TSNode root, foundBytes& b) { templateParameterMacros(r, root, src, b); }},
      {[&](TSNode root, foundBytes& b) { wordsBeforeBuiltinTypes(r, root, src, b); }},
      {[&](TSNode root, foundBytes& b) { specifiersBeforeDeclarationMacros(r, root, src, b); }},
      {[&](TSNode root, foundBytes& b) { typeMacroArguments(r, root, src, b); }, true},
      {[&](TSNode root, foundBytes& b) { brokenMacroStatements(r, root, src, b); }},
      {[&](TSNode root, foundBytes& b) {
         if (listScan) directivesInLists(root, *listScan, b);
       }},
      {[&](TSNode root, foundBytes& b) { macrosBeforeAccessSpecifiers(r, root, b); }},
      {[&](TSNode root, foundBytes& b) { macroAccessLabels(r, root, src, b); }},
      {[&](TSNode root, foundBytes& b) { prototypeListMacros(root, src, b); }},
      {[&](TSNode root, foundBytes& b) { extensionKeywords(root, src, b); }},
      {[&](TSNode root, foundBytes& b) { handleTypes(root, src, lang, b); }},
      {[&](TSNode root, foundBytes& b) { declaratorConventions(r, root, b); }},
      {[&](TSNode root, foundBytes& b) {
         if (directives && hasError) unevenBranches(root, src, lang, directives->conditionals, b);
       }},
      {[&](TSNode root, foundBytes& b) { parameterListMacros(r, root, src, b); }},
      {[&](TSNode root, foundBytes& b) { macroBeforeVariableName(r, root, src, b); }},
      {[&](TSNode root, foundBytes& b) { calledTypeMacros(r, root, src, b); }, true},
      // Templates and access labels are C++'s alone.
      {[&](TSNode root, foundBytes& b) {
         if (lang != "c") comparisonsInTemplateArguments(r, root, src, b);
       }},
      {[&](TSNode root, foundBytes& b) {
         if (lang != "c") typenameCasts(root, src, b);
       }},
      {[&](TSNode root, foundBytes& b) {
         if (lang != "c") decltypeCommaOperands(root, src, b);
       }},
      {[&](TSNode root, foundBytes& b) {
         if (lang != "c") accessLabelsOutsideClasses(r, root, src, b);
       }},
      {[&](TSNode root, foundBytes& b) { errorNodeShapes(r, root, src, b); }},
      {[&](TSNode root, foundBytes& b) { functionHeadMacros(root, src, b); }},
      {[&](TSNode root, foundBytes& b) { cppBranchesOfC(root, src, lang, b); }},
      {[&](TSNode root, foundBytes& b) { variableAttributeMacros(r, root, src, specifiers(), b); }},
      {[&](TSNode root, foundBytes& b) { attributesBeforeFunctionNames(r, root, src, b); }},
      {[&](TSNode root, foundBytes& b) { specifierMacros(root, src, specifiers(), b); }},
      {[&](TSNode root, foundBytes& b) { macroLabels(root, src, b); }},
      {[&](TSNode root, foundBytes& b) { typedefAttributes(r, root, src, b); }},
      {[&](TSNode root, foundBytes& b) { attributesBeforeDeclarators(root, src, b); }},
      {[&](TSNode root, foundBytes& b) { macrosBeforeDeclaratorParens(root, src, b); }},
      {[&](TSNode root, foundBytes& b) { calledTagMacros(root, src, b); }},
  };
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
    // What the finders share is read before they run: the texts once per
    // file, on its first tree with an error.
    hasError = ts_node_has_error(root);
    if (!specifierNames && hasError) specifierNames = specifierMacroNames(src);
    if (!directives && hasError) directives = scanDirectives(root, src, lang);
    if (!listScan && hasError) listScan = scanListDirectives(src);
    foundBytes bytes = runFinders(root, src.size(), parallelFindersFrom, finders);
    for (const TSRange& range : tsutil::RangesOfBytes(src, std::move(bytes))) ranges.push_back(range);
  }, {.reuse_readback_trees = true});
}

}  // namespace tarvo::cppextractor
