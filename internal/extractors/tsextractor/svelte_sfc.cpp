// Svelte single-file components: each script block extracted as a
// TypeScript file of its own on the file's lines, the names the markup's
// brace expressions and bind:/use: directives use, the component's own
// symbol and, in a SvelteKit project, the route of a route component.
#include <re2/re2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/extractors/tsextractor/ember.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/filerefs.h"
#include "internal/extractors/tsextractor/fsroutes.h"
#include "internal/extractors/tsextractor/hooks.h"
#include "internal/extractors/tsextractor/imports.h"
#include "internal/extractors/tsextractor/sfc_text.h"
#include "internal/extractors/tsextractor/svelte.h"
#include "internal/extractors/tsextractor/vue.h"
#include "internal/extractors/tsextractor/walk.h"
#include "internal/extractors/tsutil/parse.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::tsextractor {
namespace {

// Group 1 is the name after the colon, so bind:value={name} captures value. The leading \b needs a
// non-word byte before bind or use, which keeps rebind:value out.
const RE2& svelteDirectiveRE() {
  static const RE2 re(R"re(\b(?:bind|use):([A-Za-z_$][A-Za-z0-9_$]*))re", textmatch::textOptions());
  return re;
}

// Digits may continue a name but not start one, so 1abc yields abc. Bytes outside ASCII belong to
// neither class and therefore end a name.
constexpr bool svelteIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
}
constexpr bool svelteIdentPart(char c) { return svelteIdentStart(c) || (c >= '0' && c <= '9'); }

// Names in taking order, each once, keywords left out.
class svelteMarkupNames {
 public:
  void take(std::string_view name) {
    // The keyword test runs first, so keywords never enter seen_. A failed insert means the name
    // was taken before, which keeps order_ free of repeats.
    if (isSvelteTemplateKeyword(name) || !seen_.insert(std::string(name)).second) return;
    order_.emplace_back(name);
  }
  const std::vector<std::string>& order() const { return order_; }

 private:
  NameSet seen_;
  std::vector<std::string> order_;
};

}  // namespace

bool isSvelteFile(std::string_view file) { return lowerExtension(file) == ".svelte"; }

// Each round looks for the opening text, the ">" after it and the closing tag, then resumes behind
// that close. The spans therefore ascend and never overlap, which the cutting in svelteMarkupOnly
// builds on.
std::vector<svelteTagSpan> findTagBlockSpans(std::string_view src, std::string_view tag) {
  const std::string open = "<" + std::string(tag);
  const std::string close = "</" + std::string(tag) + ">";
  std::vector<svelteTagSpan> spans;
  for (size_t pos = 0;;) {
    const size_t start = base::ascii_ifind(src, open, pos);
    if (start == std::string_view::npos) break;
    const size_t gt = src.find('>', start);
    if (gt == std::string_view::npos) break;
    const size_t end = base::ascii_ifind(src, close, gt + 1);
    if (end == std::string_view::npos) break;
    // The end lies past the closing tag: for <script>1</script> the close is found at 9 and is 9
    // bytes long, giving the span 0 to 18.
    pos = end + close.size();
    spans.push_back({start, pos});
  }
  return spans;
}

std::string svelteMarkupOnly(std::string_view src) {
  std::vector<svelteTagSpan> spans = findTagBlockSpans(src, "script");
  const std::vector<svelteTagSpan> styles = findTagBlockSpans(src, "style");
  spans.insert(spans.end(), styles.begin(), styles.end());
  // The two lists are each in order but may interleave, and the copy loop needs the spans by
  // ascending start.
  std::stable_sort(spans.begin(), spans.end(),
                   [](const svelteTagSpan& a, const svelteTagSpan& b) { return a.start < b.start; });
  std::string out;
  out.reserve(src.size());
  size_t p = 0;
  for (const svelteTagSpan& span : spans) {
    // With a script span of 1 to 27 and a style span of 10 to 36, the second starts before p = 27.
    // Using it would make span.start - p wrap round to a huge count.
    if (span.start < p) continue;  // inside a block already cut out
    out.append(src.substr(p, span.start - p));
    p = span.end;
  }
  out.append(src.substr(p));
  return out;
}

// The returned views point into markup, so the caller must keep that text alive while using them.
std::vector<std::string_view> scanMustacheExpressions(std::string_view markup) {
  std::vector<std::string_view> out;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < markup.size(); ++i) {
    const char c = markup[i];
    if (c == '{') {
      // Only the outermost brace sets the start, so {fn({x: 1})} gives the single text fn({x: 1}).
      if (depth == 0) start = i + 1;
      ++depth;
    } else if (c == '}') {
      // A stray closing brace is ignored, which keeps depth from falling below zero.
      if (depth == 0) continue;
      if (--depth == 0) out.push_back(markup.substr(start, i - start));
    } else if ((c == '"' || c == '\'') && depth > 0) {
      // Lands on the closing quote, and the loop's ++i steps past it. Braces inside a string thus
      // leave depth unchanged.
      i = quotedEnd(markup, i);
      if (i == std::string_view::npos) break;  // a string to the end: nothing closes
    }
  }
  return out;
}

// Works on bytes, not on a parse: every identifier run in an expression is a name, so
// user.loggedIn gives both user and loggedIn, and words inside string literals count too.
std::optional<facts::Fact> extractSvelteMarkupRefs(std::string_view src, std::string_view file) {
  const std::string markup = svelteMarkupOnly(src);
  svelteMarkupNames names;
  for (std::string_view expr : scanMustacheExpressions(markup)) {
    for (size_t i = 0; i < expr.size();) {
      if (!svelteIdentStart(expr[i])) {
        ++i;
        continue;
      }
      size_t end = i + 1;
      while (end < expr.size() && svelteIdentPart(expr[end])) ++end;
      names.take(expr.substr(i, end - i));
      i = end;
    }
  }
  // Any match of the pattern contains one of these two texts, so the test can skip the regex
  // without losing a name. Directive names come after all brace names, whatever their place in the
  // markup.
  if (markup.find("bind:") != std::string::npos || markup.find("use:") != std::string::npos) {
    textmatch::forEachMatch(svelteDirectiveRE(), markup, [&](const textmatch::ReMatch& m) { names.take(m.group(1)); });
  }
  if (names.order().empty()) return std::nullopt;

  facts::Fact ref = tsFileLevelFact("file_ref", file);
  for (const std::string& name : names.order()) ref.AddRelation("calls", name);
  return ref;
}

// Parses the block's content on its own, takes imports and then statements from the same tree, and
// moves the lines at the end. A failed parse yields no facts.
FactVec extractSvelteScriptBlock(const tsutil::KindTable& kinds, const svelteScriptBlock& block,
                                 std::string_view file, bool sveltekit, const AliasTable* aliases,
                                 const tsFileIndex* index) {
  const bool tsx = block.lang == "tsx";
  const std::string_view src = block.content;
  const tsutil::ParsedSource parsed = tsutil::Parse(tsGrammarLanguage(tsx), src);
  if (!parsed.ok()) return {};
  const TSNode root = parsed.root();
  // A kind table belongs to one grammar. The caller's table is the plain TypeScript one, so a tsx
  // block has to use its own.
  const tsutil::KindTable& k = tsx ? tsKindsFor(true) : kinds;

  FactVec out = extractImports(k, root, src, file, aliases, sveltekit, index);

  tsFileContext ctx;
  ctx.source = src;
  ctx.file = std::string(file);
  ctx.dir = base::path::dir(file);
  ctx.tsx = tsx;
  ctx.all_bindings = buildImportBindings(k, root, src, file, aliases, nullptr, index).all;
  ctx.ember = buildEmberImportBindings(k, root, src, file, aliases);
  FactVec symbols = extractStatements(k, root, ctx, 2);
  // Exports are collected over the whole block and applied to symbols already made. Fact names
  // carry the directory, as in src.go, so the short name is what gets compared.
  if (const NameSet exported = collectExportedLocalNames(k, root, src); !exported.empty()) {
    for (facts::Fact& f : symbols) {
      if (f.kind == "symbol" && exported.contains(facts::ShortName(f.name))) f.SetProp("exported", true);
    }
  }
  out.insert(out.end(), std::make_move_iterator(symbols.begin()), std::make_move_iterator(symbols.end()));

  if (block.startLine > 0) {
    for (facts::Fact& f : out) {
      if (f.line > 0) f.line += block.startLine;
    }
  }
  return out;
}

FactVec extractSvelteSFC(std::string_view src, std::string_view file, bool sveltekit, const AliasTable* aliases,
                         const tsFileIndex* index) {
  const tsutil::KindTable& kinds = tsKindsFor(false);
  FactVec facts;
  for (const svelteScriptBlock& block : extractVueScriptBlocks(src)) {
    FactVec block_facts = extractSvelteScriptBlock(kinds, block, file, sveltekit, aliases, index);
    facts.insert(facts.end(), std::make_move_iterator(block_facts.begin()),
                 std::make_move_iterator(block_facts.end()));
  }
  if (std::optional<facts::Fact> refs = extractSvelteMarkupRefs(src, file)) facts.push_back(std::move(*refs));

  const std::string_view framework = sveltekit ? "sveltekit" : "svelte";
  const std::string name = vueComponentName(file);
  // Must run after the script blocks are gathered, or a component declared in one of them would
  // get a second symbol.
  auto own = std::find_if(facts.begin(), facts.end(),
                          [&](const facts::Fact& f) { return f.kind == "symbol" && f.name == name; });
  if (own != facts.end()) {
    // The iterator is used before the next push_back, which could reallocate the vector and
    // invalidate it.
    own->SetProp("web_component", "component");
    own->SetProp("framework", framework);
  } else {
    facts.push_back(sfcComponentSymbol(name, file, framework));
  }

  if (sveltekit) {
    if (std::optional<facts::Fact> route = detectSvelteKitRoute(file)) facts.push_back(std::move(*route));
  }
  return facts;
}

}  // namespace tarvo::tsextractor
