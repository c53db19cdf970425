// The Svelte recognisers: the markup keyword table (svelte.cpp), the
// single-file component reader (svelte_sfc.cpp) and SvelteKit detection,
// its path aliases and route files (sveltekit.cpp). The hooks the pipeline
// calls are declared in hooks.h; this header holds what they are built
// from, for each other and for the tests.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/tsextractor/context.h"
#include "internal/extractors/tsextractor/hooks.h"
#include "internal/extractors/tsextractor/vue.h"
#include "internal/extractors/tsutil/kinds.h"
#include "internal/facts/fact.h"

namespace tarvo::tsextractor {

// Words of Svelte markup that are never identifiers of the script: the
// Svelte recogniser passes over them when it collects the names used in
// {...} expressions and bind:/use: directives.
bool isSvelteTemplateKeyword(std::string_view word);

// ---- single-file components

// A script block of a .svelte file is cut as a Vue one is (extractVueScriptBlocks);
// Svelte reads no setup flag, and module and instance scripts are extracted alike.
using svelteScriptBlock = vueScriptBlock;

// The facts of one script block, parsed alone (TSX exactly for lang "tsx"),
// on the file's lines: its dependency facts, then its symbol facts.
FactVec extractSvelteScriptBlock(const tsutil::KindTable& kinds, const svelteScriptBlock& block,
                                 std::string_view file, bool sveltekit, const AliasTable* aliases,
                                 const tsFileIndex* index);

// Byte offsets of a tag's whole block: from its "<" to the byte after its
// closing tag.
struct svelteTagSpan {
  size_t start = 0;
  size_t end = 0;
};

// The complete blocks of the tag, in file order; the first missing piece
// (opening tag, its ">", the closing tag) ends the search.
std::vector<svelteTagSpan> findTagBlockSpans(std::string_view src, std::string_view tag);
// The file without its script and style blocks.
std::string svelteMarkupOnly(std::string_view src);
// The texts inside the outermost braces of the markup, in closing order;
// quotes count only inside braces, and an unclosed brace yields nothing.
std::vector<std::string_view> scanMustacheExpressions(std::string_view markup);
// The file's "file_ref" fact with one "calls" relation per name its markup
// uses, in first-use order; none when it uses none.
std::optional<facts::Fact> extractSvelteMarkupRefs(std::string_view src, std::string_view file);

// ---- SvelteKit

// Whether the directory (repository-relative, "" for the root) holds a
// svelte.config file of any kind or a package.json that depends on
// "@sveltejs/kit". Nothing outside the root is looked at.
bool detectSvelteKitAt(std::string_view root, std::string_view dir);

// Alias key to the path text a svelte.config file gives it.
using SvelteAliasPairs = std::map<std::string, std::string, std::less<>>;

// The string-valued entries of kit.alias in the text of a svelte.config
// file; none without a "kit" object holding an "alias" object.
std::optional<SvelteAliasPairs> svelteConfigAliases(std::string_view text);
// The same for the repository-relative config file; none when it cannot
// be read inside the root.
std::optional<SvelteAliasPairs> staticSvelteKitAliases(std::string_view root, std::string_view config_file);

// The bytes between the braces of the object literal that the first
// property named key (bare or quoted) holds; none when there is no such
// property or its object never closes.
std::optional<std::string_view> jsObjectPropertyBody(std::string_view src, std::string_view key);

// Adds the alias entries of one svelte.config pair for an alias root at
// dir; entries already in the table are kept.
void addSvelteAlias(AliasTable& table, std::string_view dir, std::string_view key, std::string_view value);

// The route of a SvelteKit route component (+page, +layout, +error or
// +server under a "routes" directory), or none.
std::optional<facts::Fact> detectSvelteKitRoute(std::string_view file);

}  // namespace tarvo::tsextractor
