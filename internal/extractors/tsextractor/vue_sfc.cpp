// Vue detection and single-file components: a .vue file is cut into its
// script blocks, each block is extracted as a TypeScript file of its own
// with its lines moved onto the file's, and the component symbol gathers
// the framework marks, the compiler-macro contract of its setup blocks and
// the "calls" edges of what its template uses.
#include <re2/re2.h>

#include <algorithm>
#include <set>
#include <utility>

#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/extractors/tsextractor/ember.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/fsroutes.h"
#include "internal/extractors/tsextractor/hooks.h"
#include "internal/extractors/tsextractor/imports.h"
#include "internal/extractors/tsextractor/service_nodes.h"
#include "internal/extractors/tsextractor/sfc_text.h"
#include "internal/extractors/tsextractor/vue.h"
#include "internal/extractors/tsextractor/walk.h"
#include "internal/extractors/tsextractor/webroles.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/extractors/tsutil/parse.h"
#include "internal/facts/vocab.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::tsextractor {
namespace vuesfc {
namespace {

using svcnodes::fieldOf;
using svcnodes::isKind;

// These needles must stay lower-case, because asciiStartsWithAt lowers only the text it compares
// them with. The opening ones leave out '>' so that tags with attributes match as well.
constexpr std::string_view kScriptOpen = "<script";
constexpr std::string_view kScriptClose = "</script>";
constexpr std::string_view kTemplateOpen = "<template";
constexpr std::string_view kTemplateClose = "</template>";

struct templatePatterns {
  // The lazy group stops at the first closing braces, so "{{ a }} {{ b }}" gives two matches, and
  // (?s) lets one expression run over several lines.
  RE2 interpolation{R"re((?s)\{\{(.*?)\}\})re", textmatch::textOptions()};
  // Group 1 holds a double-quoted value and group 2 a single-quoted one. The name must begin with
  // v-, @, : or #, so title="skip" is passed over while :items="load()" gives load().
  RE2 directive{
      R"re((?is)(?:^|\s)(?:v-[\w-]+(?::[\w-]+)?(?:\.[\w-]+)*|[@:#][^\s=]+)\s*=\s*(?:"([^"]*)"|'([^']*)'))re",
      textmatch::textOptions()};
  // Closing tags never match, because a slash may not stand between '<' and the name. Dots belong
  // to the name, so <UserCard.Item> is captured whole and cut by the caller.
  RE2 tag{R"re((?i)<\s*([A-Z][A-Za-z0-9_.-]*|[a-z][a-z0-9]*-[a-z0-9_.-]+)\b)re", textmatch::textOptions()};
};

const templatePatterns& patterns() {
  // The patterns are compiled on the first call and shared afterwards. Initialisation of a local
  // static is thread-safe, and the returned reference stays valid for the rest of the run.
  static const templatePatterns p;
  return p;
}

// Whether text holds needle at offset, ASCII letters compared without case.
bool asciiStartsWithAt(std::string_view text, size_t at, std::string_view needle) {
  // The offset must not lie past the end of text: the subtraction is unsigned and would wrap to a
  // huge length, letting the loop read out of range.
  if (text.size() - at < needle.size()) return false;
  for (size_t i = 0; i < needle.size(); ++i) {
    char c = text[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != needle[i]) return false;
  }
  return true;
}

// A byte that continues a tag name, so "<template-row" opens no template.
bool tagNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == ':';
}

void append(FactVec& to, FactVec from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// What one script block gives the file.
struct blockResult {
  FactVec facts;
  NameMap bindings;
  std::vector<std::string> macros;
  VueContracts contracts;
  NameMap types;
};

// Runs the TypeScript extraction over one block as if it were a whole file. Facts are gathered in
// a fixed order: imports, GraphQL tags, symbols, then the file reference. Lines are relative to
// the block until the shift at the end, so a fact added after that shift would carry a wrong line.
blockResult extractBlock(const tsutil::KindTable& ts_kinds, const vueScriptBlock& block, std::string_view file,
                         bool nuxt, const AliasTable* aliases, const tsFileIndex* index) {
  blockResult out;
  // The comparison is exact, so lang="TSX" is parsed with the plain TypeScript grammar.
  const bool tsx = block.lang == "tsx";
  const TSLanguage* language = tsGrammarLanguage(tsx);
  const tsutil::ParsedSource parsed = tsutil::Parse(language, block.content);
  // A block that cannot be parsed adds nothing, while the caller goes on with the other blocks.
  if (!parsed.ok()) return out;
  const TSNode root = parsed.root();
  // Node kind numbers belong to one grammar, so the table has to match the language the block was
  // parsed with.
  const tsutil::KindTable& kinds = tsx ? tsKindsFor(true) : ts_kinds;
  const std::string_view src = block.content;

  out.bindings = buildVueImportBindings(kinds, root, src, file, aliases);
  // Only setup blocks contribute macros to the component, so the query over
  // every call is run for them alone.
  if (block.isSetup) {
    const std::vector<TSNode> calls =
        tsutil::QueryNodes(tsx ? "tsx" : "typescript", language, "(call_expression) @c", root);
    out.macros = collectVueCompilerMacros(kinds, calls, src);
    out.contracts = vueMacroContracts(kinds, root, calls, src);
    out.types = vueMacroDeclaredTypes(kinds, calls, src);
  }

  FactVec& found = out.facts;
  found = extractImports(kinds, root, src, file, aliases, false, index);
  if (!facts::IsTestPath(file)) append(found, extractGraphQLTagFactsAST(src, file, kinds, root));

  tsFileContext ctx;
  ctx.source = src;
  ctx.file = std::string(file);
  ctx.dir = base::path::dir(file);
  ctx.tsx = tsx;
  ctx.vue = true;
  ctx.nuxt = nuxt;
  ctx.all_bindings = buildImportBindings(kinds, root, src, file, aliases, nullptr, index).all;
  ctx.ember = buildEmberImportBindings(kinds, root, src, file, aliases);
  FactVec symbols = extractStatements(kinds, root, ctx, 2);
  // Catches names that are exported apart from their declaration. The set holds bare local names
  // while facts are named with their directory, as in src/components.total, so the short names are
  // compared.
  if (const NameSet exported = collectExportedLocalNames(kinds, root, src); !exported.empty()) {
    for (facts::Fact& f : symbols) {
      if (f.kind == "symbol" && exported.contains(facts::ShortName(f.name))) f.SetProp("exported", true);
    }
  }
  append(found, std::move(symbols));
  // The reference walk reads nothing of the extractor's own settings.
  static const TSExtractor refs;
  if (auto ref = refs.collectTSFileRefs(kinds, root, ctx, aliases, "file_ref")) found.push_back(std::move(*ref));

  if (block.startLine > 0) {
    for (facts::Fact& f : found) {
      if (f.line > 0) f.line += block.startLine;
    }
  }
  return out;
}

void setList(facts::Fact& fact, std::string_view key, const std::vector<std::string>& values) {
  base::StringList list;
  list.reserve(values.size());
  for (const std::string& v : values) list.emplace_back(v);
  fact.SetProp(key, std::move(list));
}

}  // namespace
}  // namespace vuesfc

// Looks first in the package file of the TypeScript root, then in the repository root's. The
// second look is skipped when both are the same directory, as the first has already answered.
bool detectVue(std::string_view root) {
  const std::optional<std::string> ts_root = findTSRoot(root);
  if (ts_root && pkgListsDependency(root, relativeToRoot(root, *ts_root), "vue")) return true;
  if (!ts_root || *ts_root != root) return pkgListsDependency(root, "", "vue");
  return false;
}

bool isVueFile(std::string_view file) { return lowerExtension(file) == ".vue"; }

// Cuts blocks by searching the raw bytes without regard to ASCII case, so every offset fits the
// original text. A tag without '>' or without a closing tag ends the search, and the blocks cut
// before it are kept.
std::vector<vueScriptBlock> extractVueScriptBlocks(std::string_view src) {
  std::vector<vueScriptBlock> blocks;
  // Line feeds are counted once, forward, up to the last block's tag end.
  size_t counted = 0;
  int lines = 0;
  for (size_t at = 0;;) {
    const size_t open = base::ascii_ifind(src, vuesfc::kScriptOpen, at);
    if (open == std::string_view::npos) break;
    const size_t gt = src.find('>', open);
    if (gt == std::string_view::npos) break;
    // The search looks only for the closing tag, so another "<script" inside the block counts as
    // its content.
    const size_t close = base::ascii_ifind(src, vuesfc::kScriptClose, gt + 1);
    if (close == std::string_view::npos) break;
    // Counting resumes where the last tag ended, so the previous block's own lines are included
    // here. In a file whose first tag follows one line feed, that block starts at 1; two feeds in
    // its content and one after its closing tag put the next block at 4.
    lines += static_cast<int>(std::count(src.begin() + counted, src.begin() + gt + 1, '\n'));
    counted = gt + 1;
    const std::string_view tag = src.substr(open, gt + 1 - open);
    vueScriptBlock block;
    block.content = src.substr(gt + 1, close - gt - 1);
    // The word is looked for in the whole tag text, attribute values included, so
    // src="./setup-utils.ts" marks a block as setup too.
    block.isSetup = base::ascii_ifind(tag, "setup") != std::string_view::npos;
    block.lang = extractAttr(tag, "lang");
    block.startLine = lines;
    blocks.push_back(std::move(block));
    at = close + vuesfc::kScriptClose.size();
  }
  return blocks;
}

// Joins directory and file symbol with a dot: src/components/UserCard.vue gives
// src/components.UserCard. A file at the root has the directory ".", so App.vue gives "..App".
std::string vueComponentName(std::string_view file) {
  return base::path::dir(file) + "." + fileSymbolName(file);
}

// Maps the local names of in-repository imports to the symbols they stand for. Packages, imports
// without a clause and namespace imports bind nothing. When two imports use one local name, the
// later wins.
NameMap buildVueImportBindings(const tsutil::KindTable& kinds, TSNode root, std::string_view src,
                               std::string_view file, const AliasTable* aliases) {
  NameMap out;
  const std::string dir = base::path::dir(file);
  svcnodes::forEachChild(root, [&](TSNode stmt) {
    if (!svcnodes::isKind(kinds, stmt, "import_statement")) return true;
    const TSNode source = svcnodes::firstChildOfKind(kinds, stmt, "string");
    const TSNode clause = svcnodes::firstChildOfKind(kinds, stmt, "import_clause");
    if (ts_node_is_null(source) || ts_node_is_null(clause)) return true;
    const ResolvedImport resolved = resolveImportPath(svcnodes::stringValue(source, src), dir, aliases);
    if (resolved.external) return true;
    const std::string target_dir = base::path::dir(resolved.path);
    svcnodes::forEachChild(clause, [&](TSNode part) {
      if (svcnodes::isKind(kinds, part, "identifier")) {
        if (std::string local = tsutil::Text(part, src); !local.empty()) {
          // The target is built by the same rule as vueComponentName, so it equals the component
          // symbol of the imported .vue file. The local name plays no part: Local imported from
          // ./BaseButton.vue still points to BaseButton.
          out[std::move(local)] = target_dir + "." + fileSymbolName(resolved.path);
        }
      } else if (svcnodes::isKind(kinds, part, "named_imports")) {
        svcnodes::forEachChild(part, [&](TSNode spec) {
          if (!svcnodes::isKind(kinds, spec, "import_specifier")) return true;
          const TSNode name = svcnodes::fieldOf(spec, "name");
          if (ts_node_is_null(name)) return true;
          const TSNode alias = svcnodes::fieldOf(spec, "alias");
          std::string local = tsutil::Text(ts_node_is_null(alias) ? name : alias, src);
          // The key is the alias but the target keeps the exported name: { useCart as cart } from
          // ../composables/cart binds cart to src/composables.useCart.
          if (!local.empty()) out[std::move(local)] = target_dir + "." + tsutil::Text(name, src);
          return true;
        });
      }
      return true;
    });
    return true;
  });
  return out;
}

std::string_view vueTemplateContent(std::string_view src) {
  const size_t open = base::ascii_ifind(src, vuesfc::kTemplateOpen);
  if (open == std::string_view::npos) return {};
  const size_t gt = src.find('>', open);
  if (gt == std::string_view::npos) return {};
  // The template ends at the closing tag that balances its opening one:
  // nested <template #slot> elements open and close inside it, and text
  // in HTML comments counts for neither.
  const size_t start = gt + 1;
  // Starts at one for the opening tag already passed. A nested template raises it to 2 and its
  // closing tag lowers it to 1, so only the outer closing tag reaches 0.
  int depth = 1;
  for (size_t at = start;;) {
    const size_t lt = src.find('<', at);
    if (lt == std::string_view::npos) return {};
    if (src.compare(lt, 4, "<!--") == 0) {
      const size_t end = src.find("-->", lt + 4);
      // An unclosed comment hides the rest of the file, so no balancing tag can follow and the
      // template counts as empty.
      if (end == std::string_view::npos) return {};
      at = end + 3;
    } else if (vuesfc::asciiStartsWithAt(src, lt, vuesfc::kTemplateClose)) {
      if (--depth == 0) return src.substr(start, lt - start);
      at = lt + vuesfc::kTemplateClose.size();
    } else if (vuesfc::asciiStartsWithAt(src, lt, vuesfc::kTemplateOpen) &&
               (lt + vuesfc::kTemplateOpen.size() == src.size() ||
                !vuesfc::tagNameByte(src[lt + vuesfc::kTemplateOpen.size()]))) {
      ++depth;
      at = lt + vuesfc::kTemplateOpen.size();
    } else {
      at = lt + 1;
    }
  }
}

// Builds a table from short names to symbols, then looks up what the template mentions in
// interpolations, directive values and tag names. This file's symbols go in first, imports replace
// them, and the Nuxt index fills only what is still open. The result is sorted and free of
// duplicates.
std::vector<std::string> vueTemplateRefs(std::string_view src, std::string_view file,
                                         const std::vector<facts::Fact>& so_far, const NameMap* nuxt_components,
                                         const NameMap& bindings) {
  const std::string_view content = vueTemplateContent(src);
  if (content.empty()) return {};
  const std::string component = vueComponentName(file);

  NameMap table;
  for (const facts::Fact& f : so_far) {
    if (f.kind != "symbol" || f.file != file) continue;
    const std::string_view name = f.name.view();
    if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) {
      // The key is the part after the last dot, and a later fact with the same last part replaces
      // an earlier one.
      table[std::string(name.substr(dot + 1))] = std::string(name);
    }
  }
  for (const auto& [local, target] : bindings) table[local] = target;
  if (nuxt_components) {
    for (const auto& [name, target] : *nuxt_components) {
      // try_emplace leaves an existing entry alone, so a local name hides a Nuxt component of that
      // name unless its target is empty.
      if (auto [it, added] = table.try_emplace(name, target); !added && it->second.empty()) it->second = target;
    }
  }

  std::set<std::string, std::less<>> refs;
  // An empty view means not found. The views point into table, which must not change while they
  // are in use.
  auto lookup = [&](std::string_view key) -> std::string_view {
    auto it = table.find(key);
    return it == table.end() ? std::string_view{} : std::string_view(it->second);
  };
  auto addTokens = [&](std::string_view text) {
    for (std::string_view token : identTokens(text)) {
      if (std::string_view target = lookup(token); !target.empty() && target != component) refs.emplace(target);
    }
  };
  const vuesfc::templatePatterns& re = vuesfc::patterns();
  textmatch::forEachMatch(re.interpolation, content, [&](const textmatch::ReMatch& m) { addTokens(m.group(1)); });
  textmatch::forEachMatch(re.directive, content, [&](const textmatch::ReMatch& m) {
    // Only one of the two quote groups takes part in a match and the other is empty, so the filled
    // one is chosen.
    addTokens(m.group(1).empty() ? m.group(2) : m.group(1));
  });
  textmatch::forEachMatch(re.tag, content, [&](const textmatch::ReMatch& m) {
    std::string_view name = m.group(1);
    name = name.substr(0, name.find('.'));
    std::string_view target = lookup(name);
    // The name is tried as written first, then in Pascal case, so <user-card/> finds UserCard. A
    // component that uses its own tag is kept here, unlike in addTokens, and the caller filters it
    // out.
    if (target.empty()) target = lookup(toPascal(name));
    if (!target.empty()) refs.emplace(target);
  });
  return {refs.begin(), refs.end()};
}

// Extracts the blocks in file order, then puts everything known about the component on a single
// symbol. That symbol must exist before the template is read, and all block facts must be in out
// by then, because the references are resolved against them.
FactVec extractVueSFC(std::string_view src, std::string_view file, bool nuxt, const AliasTable* aliases,
                      const tsFileIndex* index, const NameMap& nuxt_components) {
  const tsutil::KindTable& kinds = tsKindsFor(false);
  FactVec out;
  NameMap bindings;
  std::set<std::string, std::less<>> macros;
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> contracts;
  NameMap types;
  bool setup = false;
  for (const vueScriptBlock& block : extractVueScriptBlocks(src)) {
    vuesfc::blockResult r = vuesfc::extractBlock(kinds, block, file, nuxt, aliases, index);
    vuesfc::append(out, std::move(r.facts));
    // Bindings are merged before the setup check, because the template may use imports from plain
    // blocks too. A later block wins when both bind the same name.
    for (auto& [local, target] : r.bindings) bindings[local] = std::move(target);
    if (!block.isSetup) continue;
    setup = true;
    macros.insert(r.macros.begin(), r.macros.end());
    for (const auto& [key, names] : r.contracts) contracts[key].insert(names.begin(), names.end());
    for (auto& [label, type] : r.types) types[label] = std::move(type);
  }

  const std::string component = vueComponentName(file);
  const std::string_view framework = nuxt ? "nuxt" : "vue";
  auto found = std::find_if(out.begin(), out.end(),
                            [&](const facts::Fact& f) { return f.kind == "symbol" && f.name == component; });
  // The position is kept as an index, since push_back may move the facts and leave iterators
  // dangling. When nothing was found it equals the old size, which is the slot the new symbol
  // takes.
  size_t at = static_cast<size_t>(found - out.begin());
  if (found == out.end()) {
    out.push_back(sfcComponentSymbol(component, file, framework));
  } else {
    found->SetProp("web_component", "component");
    found->SetProp("framework", framework);
  }
  facts::Fact& symbol = out[at];
  if (setup) symbol.SetProp("vue_setup", true);

  if (!macros.empty()) {
    const std::vector<std::string> names(macros.begin(), macros.end());
    vuesfc::setList(symbol, "vue_macros", names);
    for (const std::string& macro : names) {
      std::string_view rest = macro;
      // Six is the length of "define", so defineProps sets the mark vue_props.
      if (rest.starts_with("define")) rest.remove_prefix(6);
      symbol.SetProp("vue_" + base::ascii_lower(rest), true);
    }
    for (const auto& [key, set] : contracts) {
      vuesfc::setList(symbol, key, std::vector<std::string>(set.begin(), set.end()));
    }
    if (!types.empty()) {
      std::vector<std::string> entries;
      entries.reserve(types.size());
      for (const auto& [label, type] : types) entries.push_back(label + "=" + type);
      // Sorting keeps the list independent of the map's iteration order. An entry reads like
      // "props={ id: string }".
      std::sort(entries.begin(), entries.end());
      vuesfc::setList(symbol, "vue_contract_types", entries);
    }
  }

  // Outside Nuxt the index is withheld, so names found only there stay unresolved even if the
  // caller passed some.
  const std::vector<std::string> refs = vueTemplateRefs(src, file, out, nuxt ? &nuxt_components : nullptr, bindings);
  if (!refs.empty()) {
    facts::Fact& owner = out[at];
    std::set<std::string, std::less<>> called;
    // Calls the script extraction already recorded are loaded first, so a template reference to
    // the same target adds no second edge.
    for (const facts::Relation& rel : owner.Rels()) {
      if (rel.kind == "calls") called.emplace(rel.target.view());
    }
    for (const std::string& target : refs) {
      if (target != component && called.insert(target).second) owner.AddRelation("calls", target);
    }
  }
  if (nuxt) {
    // The route goes last, and this push_back may invalidate the references taken into out above.
    if (auto route = detectNuxtRoute(file)) out.push_back(std::move(*route));
  }
  return out;
}

}  // namespace tarvo::tsextractor
