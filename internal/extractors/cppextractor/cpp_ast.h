// The declaration walker of one C or C++ file: classes, structs, unions,
// enums, type aliases, data members, functions, methods, prototypes,
// initialised variables and include lines, named through their
// namespaces and enclosing classes, also from regions the grammar failed
// to parse.
//
// Symbol names are the file's directory, a full stop, then namespaces,
// classes and the member joined with "::" (src/net.net::io::Socket::open).
#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/extractors/cppextractor/cppmacro.h"
#include "internal/extractors/tsutil/kinds.h"
#include "internal/extractors/tsutil/parse.h"
#include "internal/extractors/tsutil/syntax_errors.h"
#include "internal/facts/fact.h"

namespace tarvo::cppextractor {

struct cppGrammar;

using FactVec = std::vector<facts::Fact>;
// Class simple name to the method leaf names the file declares for it.
using methodIndex = std::unordered_map<std::string, nameSet, base::StrHash, base::StrEq>;

// The facts of one file in emission order; none when it cannot be parsed.
// The file is noted in syntaxErrors when its tree holds an error.
FactVec extractFileAST(std::string_view src, std::string_view file, std::string_view lang, const macroTable& macros,
                       tsutil::SyntaxErrorFiles* syntaxErrors = nullptr);

// Node functions. Each takes the kind table of the tree's grammar where it
// tests kinds and the file bytes where it reads text; an absent node gives
// the empty result. The chains they follow are walked in loops, so a deep
// declarator cannot overflow the stack.
struct nodeReader {
  const tsutil::KindTable& kinds;
  std::string_view src;
  std::string_view lang;

  std::string_view kind(TSNode n) const { return kinds.Of(n); }
  std::string_view text(TSNode n) const;
  TSNode field(TSNode n, TSFieldId id) const;
  // Every direct child in the field, in order.
  std::vector<TSNode> fieldChildren(TSNode n, TSFieldId id) const;
  const struct cppFieldIds& fields() const;

  std::string declaratorLeafName(TSNode n) const;
  struct qualifiedName {
    std::vector<std::string> scopes;
    std::string leaf;
  };
  qualifiedName splitQualified(TSNode n) const;
  TSNode findFirstIdentifier(TSNode n) const;
  // The identifier a callee expression names.
  std::string identifierLeaf(TSNode n) const;
  // The function declarator a declarator holds and the node that names
  // the function (the declarator's own declarator). A conversion operator
  // (`operator int() const`, `S::operator const T&()`) has no function
  // declarator: its abstract one holds the parameters, and the name is the
  // operator_cast or the qualified name ending in it. Null nodes when the
  // declarator declares no function.
  struct functionHead {
    TSNode declarator{};
    TSNode name{};
  };
  functionHead findFunctionHead(TSNode n) const;
  // The operator_cast a name ends in (itself, or a qualified name's last
  // part), the abstract function declarator under it, and the name it
  // declares: "operator" and the type converted to.
  TSNode castOperatorOf(TSNode n) const;
  TSNode castParameters(TSNode cast) const;
  std::string castOperatorName(TSNode cast) const;
  std::vector<std::string> baseClassNames(TSNode classNode) const;
  nameSet collectMethodNames(TSNode body) const;
  bool isScopedEnum(TSNode n) const;
  std::string_view declTypePrefix(TSNode n) const;
  methodIndex buildFileMethodIndex(TSNode root) const;
};

// The text before the first "<", trimmed; then its part after the last
// "::", trimmed.
std::string simpleTypeName(std::string_view text);
// The text without leading and trailing white space.
std::string_view trimmedText(std::string_view text);
// The text with every white-space run collapsed to one blank.
std::string collapseSpace(std::string_view text);

// Only upper-case letters, decimal digits and "_", one letter at least
// (a constant or macro name).
bool isAllCapsConst(std::string_view s);
// A macro's name: capitals, digits and underscores, with one underscore at
// least, so that no plain call or all-capitals type is taken for one.
bool isMacroName(std::string_view name);
// Names a macro body calls ("name(") or assigns ("= name", "= &name").
std::vector<std::string> macroFuncRefIdents(std::string_view text);
bool precededByAssign(std::string_view text, size_t pos);

// The first character, decoded as UTF-8, is an upper-case letter.
bool isCapitalized(std::string_view s);
// Capitalised, and only letters, decimal digits and "_".
bool isTypeName(std::string_view s);
// A C or C++ keyword or built-in type name (`if`, `sizeof`, `void`,
// `size_t`): never the name of a declared symbol or of a called function.
bool isReservedWord(std::string_view s);
// isReservedWord in a file of the language: in C the words only C++
// reserves (`try`, `new`, `private`, `class`, `this`) are names like any
// other (`static int try (…)`, `void *private;`).
bool isReservedWord(std::string_view s, std::string_view lang);

// The source parsed with the file's grammar, read again without the macros
// that make the grammar misplace a declaration (readback.cpp). From
// parallelFindersFrom bytes of source on, the finders of a read-back round
// share out over several threads; the tree is the same either way.
inline constexpr size_t kParallelReadBackBytes = size_t{512} << 10;
tsutil::ParsedSource parseCppSource(const cppGrammar& g, std::string_view src, std::string_view lang,
                                    size_t parallelFindersFrom = kParallelReadBackBytes);
// The branches of a C file that only a C++ compiler reads (`#ifdef
// __cplusplus`) which its tree (root, from parseCppSource) left out whole
// because the C grammar could not read them, in order: the walk reads them
// with the C++ grammar.
std::vector<TSRange> cppBranchesLeftOut(TSNode root, std::string_view src);

}  // namespace tarvo::cppextractor
