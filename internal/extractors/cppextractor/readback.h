// The read-back finders of the C and C++ extractor, each deciding which
// bytes of a file whose tree holds an error are left out of the next
// parse, and the scans they share. Only the read-back driver and its
// finders include it.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/cppextractor/cpp_ast.h"
#include "internal/extractors/cppextractor/kinds.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::cppextractor {

// The lines a called macro may span when it stands alone: its arguments
// continued on the lines after it (`GTEST_DISABLE_MSC_WARNINGS_PUSH_(4251
// \n /* why */)`). A bound, so the pass stays linear.
constexpr int kLoneMacroLines = 32;

// Calls visit on every node of the kind inside a subtree with an error,
// the nodes inside it not entered.
template <typename Visit>
void eachInError(const nodeReader& r, TSNode root, std::string_view kind, Visit visit) {
  tsutil::Preorder(root, [&](TSNode n) {
    if (!ts_node_has_error(n)) return tsutil::Visit::kSkipChildren;
    if (r.kind(n) != kind) return tsutil::Visit::kDescend;
    visit(n);
    return tsutil::Visit::kSkipChildren;
  });
}

// The directives that stand inside a braced list, which no C or C++
// grammar reads there: the error they make may take the declaration the
// list belongs to, and those after it, along. Read once a file, from the
// text alone; which of them a tree leaves out is `directivesInLists`'.
struct listDirectives {
  // Inside an initializer's braces (a "{" after "=", and every brace
  // inside one): every directive, and of a conditional the branches a
  // preprocessor skips with its directive lines.
  std::vector<std::pair<uint32_t, uint32_t>> initializer;
  // A `#define` or `#undef` inside an enumerator list (a "{" after `enum`
  // or its name, and a "{" after a "," or "{" inside one) that holds more
  // than directives and an `#include`: from its "#", left out outside a
  // function body.
  std::vector<std::pair<uint32_t, uint32_t>> enumerators;
  // A `#define` or `#undef` whose code before ends with "{", "(", "," or
  // "=" and another directive does not follow: from its line's start, left
  // out inside an error node.
  struct afterOpener {
    uint32_t line, hash, end;
  };
  std::vector<afterOpener> afterOpeners;
};

// Shared scans (readback_scans.cpp).
bool isNameByte(char c);
bool isSpecifierWord(std::string_view w);
size_t skipBlanks(std::string_view src, size_t at);
std::string_view wordAt(std::string_view src, size_t at);
size_t callEnd(std::string_view src, size_t at, int lines = 1);
size_t macroCallEnd(std::string_view src, size_t at, int lines = 1,
                    bool (*isMacro)(std::string_view) = isMacroName);
bool isTrailingMacroName(std::string_view name);
bool isDeclaratorWord(std::string_view w);
bool isLoneMacroName(std::string_view name);
std::pair<size_t, size_t> loneMacros(std::string_view src, size_t at, size_t nl);
bool isCalledName(std::string_view name);
bool beginsFunctionHead(std::string_view src, size_t at);
bool isBuiltinTypeWord(std::string_view w);
bool codeOutsideBodies(TSNode root, size_t from, size_t to);
bool errorWithin(TSNode root, size_t from, size_t to);
bool isHeadTypeWord(std::string_view w);
size_t blanksBefore(std::string_view src, size_t at);
bool afterDeclarationType(std::string_view src, size_t at);

// Attributes and attribute macros (readback_attributes.cpp).
void attributeMacros(const nodeReader& r, TSNode root, std::string_view src,
                     std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void strayAttributes(const nodeReader& r, TSNode root, std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void trailingMacros(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void declspecAttributes(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void madeUpScopes(const nodeReader& r, TSNode root, std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void attributesBeforeDeclarators(TSNode root, std::string_view src,
                                 std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void variableAttributeMacros(const nodeReader& r, TSNode root, std::string_view src,
                             const std::vector<std::string_view>& specifierNames,
                             std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void extensionKeywords(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void attributesBeforeFunctionNames(const nodeReader& r, TSNode root, std::string_view src,
                                   std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void typedefAttributes(const nodeReader& r, TSNode root, std::string_view src,
                       std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void declaratorConventions(const nodeReader& r, TSNode root, std::vector<std::pair<uint32_t, uint32_t>>& bytes);

// Directives and conditionals (readback_directives.cpp).
void commentsInDirectives(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void innerDirectives(TSNode root, std::string_view src, std::string_view lang,
                     std::vector<std::pair<uint32_t, uint32_t>>& bytes);
// conditionals: tsutil::ConditionalDirectives(src); loneCalls: what
// loneCallLines finds in the same tree.
void spannedConditionals(TSNode root, std::string_view src,
                         const std::vector<std::vector<std::pair<uint32_t, uint32_t>>>& conditionals,
                         const std::vector<std::pair<uint32_t, uint32_t>>& loneCalls,
                         std::vector<std::pair<uint32_t, uint32_t>>& bytes);
std::pair<std::string_view, std::string_view> directiveOf(std::string_view line);
void unevenBranches(TSNode root, std::string_view src, std::string_view lang,
                    const std::vector<std::vector<std::pair<uint32_t, uint32_t>>>& conditionals,
                    std::vector<std::pair<uint32_t, uint32_t>>& bytes);
listDirectives scanListDirectives(std::string_view src);
void directivesInLists(TSNode root, const listDirectives& found, std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void neverCompiledBranches(TSNode root, std::string_view src, std::string_view lang,
                           std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void cppBranchesOfC(TSNode root, std::string_view src, std::string_view lang,
                    std::vector<std::pair<uint32_t, uint32_t>>& bytes);

// What the directive finders read from the text alone, the same in every
// round: read once a file, on its first tree with an error (root).
struct directiveScans {
  // The ranges commentsInDirectives, innerDirectives and
  // neverCompiledBranches leave out of any tree with an error.
  std::vector<std::pair<uint32_t, uint32_t>> fromText;
  // tsutil::ConditionalDirectives(src).
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> conditionals;
};
directiveScans scanDirectives(TSNode root, std::string_view src, std::string_view lang);

// Macros standing for names, types or statements (readback_macros.cpp).
void bareMacros(const nodeReader& r, TSNode root, std::string_view src,
                std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void macroBeforeFunctionName(const nodeReader& r, TSNode root, std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void loneCallLines(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void bracedMacros(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void parameterTypeMacros(const nodeReader& r, TSNode root, std::string_view src,
                         std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void macroStatements(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void returnTypeMacros(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void memberListMacros(const nodeReader& r, TSNode root, std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void loneMacroLines(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void wordsBeforeBuiltinTypes(const nodeReader& r, TSNode root, std::string_view src,
                             std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void specifiersBeforeDeclarationMacros(const nodeReader& r, TSNode root, std::string_view src,
                                       std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void typeMacroArguments(const nodeReader& r, TSNode root, std::string_view src,
                        std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void brokenMacroStatements(const nodeReader& r, TSNode root, std::string_view src,
                           std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void macrosBeforeDeclaratorParens(TSNode root, std::string_view src,
                                  std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void calledTagMacros(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void prototypeListMacros(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes);
std::vector<std::string_view> specifierMacroNames(std::string_view src);
void specifierMacros(TSNode root, std::string_view src, const std::vector<std::string_view>& names,
                     std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void macroLabels(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void macroBeforeVariableName(const nodeReader& r, TSNode root, std::string_view src,
                             std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void calledTypeMacros(const nodeReader& r, TSNode root, std::string_view src,
                      std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void parameterListMacros(const nodeReader& r, TSNode root, std::string_view src,
                         std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void errorNodeShapes(const nodeReader& r, TSNode root, std::string_view src,
                     std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void functionHeadMacros(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes);

// Shapes only C++ has (readback_cpp.cpp).
void memberPointerScopes(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void templateParameterMacros(const nodeReader& r, TSNode root, std::string_view src,
                             std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void macrosBeforeAccessSpecifiers(const nodeReader& r, TSNode root, std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void macroAccessLabels(const nodeReader& r, TSNode root, std::string_view src,
                       std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void comparisonsInTemplateArguments(const nodeReader& r, TSNode root, std::string_view src,
                                    std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void typenameCasts(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void decltypeCommaOperands(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void handleTypes(TSNode root, std::string_view src, std::string_view lang,
                 std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void accessLabelsOutsideClasses(const nodeReader& r, TSNode root, std::string_view src,
                                std::vector<std::pair<uint32_t, uint32_t>>& bytes);
void bracedInitializers(const nodeReader& r, TSNode root, std::string_view src,
                        std::vector<std::pair<uint32_t, uint32_t>>& bytes);

}  // namespace tarvo::cppextractor
