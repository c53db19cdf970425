// The Vue and Nuxt recognisers: detection and single-file components
// (vue_sfc.cpp), the compiler-macro contracts of setup blocks
// (vue_macros.cpp), Vue Router route tables (vue_router.cpp) and the Nuxt
// conventions (nuxt.cpp). The hooks the pipeline calls are declared in
// hooks.h; this header holds what they are built from, for each other and
// for the tests.
#pragma once

#include <tree_sitter/api.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/tsextractor/context.h"
#include "internal/extractors/tsutil/kinds.h"
#include "internal/facts/fact.h"

namespace tarvo::tsextractor {

// ---- detection

// Whether the repository-relative directory ("" for the root) holds a
// nuxt.config.js, .ts or .mjs entry inside the root, or a package.json that
// lists nuxt.
bool detectNuxtAt(std::string_view root, const std::string& rel);

// ---- single-file components

// One script block of a .vue file. content is a view of the file's bytes.
struct vueScriptBlock {
  std::string_view content;
  bool isSetup = false;
  std::string lang;   // the lang attribute as written, "" without one
  int startLine = 0;  // line feeds up to and including the opening tag's ">"
};

// The script blocks in file order; an unterminated block ends the list.
std::vector<vueScriptBlock> extractVueScriptBlocks(std::string_view src);

// The symbol a single-file component is named by: its directory ("." at
// the root), ".", and its file symbol name.
std::string vueComponentName(std::string_view file);

// Local names of the root's repository imports to the symbols they denote:
// a default import names the imported file's component, a named import
// the imported name beside that file.
NameMap buildVueImportBindings(const tsutil::KindTable& kinds, TSNode root, std::string_view src,
                               std::string_view file, const AliasTable* aliases);

// The inner bytes of the file's template, up to the closing tag that
// balances its opening one; "" when there is none.
std::string_view vueTemplateContent(std::string_view src);

// The sorted distinct symbols the template refers to through the file's own
// symbols, its import bindings and, in a Nuxt project, the component index
// (null outside Nuxt).
std::vector<std::string> vueTemplateRefs(std::string_view src, std::string_view file,
                                         const std::vector<facts::Fact>& facts, const NameMap* nuxt_components,
                                         const NameMap& bindings);

// ---- compiler macros

// Contract key ("vue_prop_names", ...) to its sorted distinct names.
using VueContracts = std::map<std::string, std::vector<std::string>, std::less<>>;

std::vector<std::string> collectVueCompilerMacros(const tsutil::KindTable& kinds, const std::vector<TSNode>& calls,
                                                  std::string_view src);
VueContracts vueMacroContracts(const tsutil::KindTable& kinds, TSNode root, const std::vector<TSNode>& calls,
                               std::string_view src);
// Label ("props", "emits", "slots", "model:<name>") to the text of the
// macro's type argument.
NameMap vueMacroDeclaredTypes(const tsutil::KindTable& kinds, const std::vector<TSNode>& calls,
                              std::string_view src);

// The text whose keys a macro call declares: its type argument (or the
// block's declaration of the type it names), else its argument list.
std::string vueMacroShape(std::string_view call, const NameMap& types);
// The sorted distinct keys of the top-level object or type literals.
std::vector<std::string> vueTopLevelKeys(std::string_view text);

// ---- Vue Router

// The `value` of the object's first pair with the key, else its shorthand
// property of that name; a null node otherwise.
TSNode vueObjectValue(const tsutil::KindTable& kinds, TSNode object, std::string_view src, std::string_view key);

// The component symbol a route record's component value names, or "".
std::string vueRouterComponentTarget(const tsutil::KindTable& kinds, TSNode value, std::string_view src,
                                     std::string_view file, const AliasTable* aliases, const NameMap& bindings);

}  // namespace tarvo::tsextractor
