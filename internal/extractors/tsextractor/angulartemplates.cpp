// Angular templates: what one template's bindings, interpolations and
// control-flow blocks read, which elements and pipes it uses and where its
// router links point, read with patterns rather than an HTML or expression
// parser; then, once per run, the selector index over the Angular symbols
// and the "calls" edges from each component to what its template uses.
#include "internal/extractors/tsextractor/angulartemplates.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "internal/extractors/tsextractor/hooks.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::tsextractor {
namespace {

using textmatch::forEachMatch;
using textmatch::ReMatch;
using textmatch::textOptions;
using angularNameSet = std::set<std::string, std::less<>>;

// Building an RE2 compiles its pattern, so the set is held together and built once. RE2 has no
// backreferences, which is why a pattern that accepts both quote styles needs one group per style
// instead of matching the opening quote again.
struct angularTemplatePatterns {
  // One match fills exactly one of the four groups: `let u of users` fills the first, `as u` the
  // second, `#box` the third and `@for (u of` the fourth.
  RE2 locals{R"re((?:\blet\s+([\w$]+)|\bas\s+([\w$]+)|#([\w$]+)|@for\s*\(\s*([\w$]+)\s+of\b))re", textOptions()};
  RE2 interpolation{R"re(\{\{([^}]*)\}\})re", textOptions()};
  // Covers `[x]`, `[(x)]`, `(x)` and `*x`. A plain `x="..."` is text, not an expression, and does
  // not match. The value lands in group 1 or group 2 depending on its quotes.
  RE2 binding{R"re((?:\[\(?[\w.$-]+\)?\]|\([\w.$-]+\)|\*[\w-]+)\s*=\s*(?:"([^"]*)"|'([^']*)'))re", textOptions()};
  // The head ends at the first `)`, so `@if (ready())` captures `ready(`, from which the
  // identifier pattern still reads `ready`.
  RE2 blockHead{R"re(@(?:if|else if|for|switch|case|defer)\s*\(([^)]*)\))re", textOptions()};
  // The bar needs a character other than a bar before it and a name after it, so neither bar of `a
  // || b` matches. A bar at the very start of the text cannot match either, so the caller puts a
  // space in front.
  RE2 pipe{R"re([^|]\|\s*([a-zA-Z_$][\w$]*))re", textOptions()};
  RE2 ident{R"re([A-Za-z_$][\w$]*)re", textOptions()};
  // Only opening tags match, since a letter must follow `<`. Quoted values are consumed whole, so
  // the `>` in `<p *ngIf="n > 1">` does not end the tag.
  RE2 element{R"re((?s)<([a-zA-Z][\w.-]*)((?:"[^"]*"|'[^']*'|[^>"'])*)>)re", textOptions()};
  // Binding punctuation is stripped, so `[(ngModel)]` and `ngModel` both give `ngModel`, the form
  // selectors are compared with.
  RE2 attrName{R"re((?:^|\s)[*\[(]*([a-zA-Z][\w.-]*)[)\]]*)re", textOptions()};
  RE2 routerLink{R"re(routerLink\s*=\s*"(/[^"]*)")re", textOptions()};
};

// The function-local static is built on the first call, and C++ guarantees that happens once even
// with concurrent callers.
const angularTemplatePatterns& angularTplPatterns() {
  static const angularTemplatePatterns p;
  return p;
}

// Words an expression uses that never name a member of the component.
const angularNameSet& angularTemplateKeywords() {
  static const angularNameSet words{"let",   "of",     "as",        "in",      "track",  "when",  "on",     "true",
                                    "false", "null",   "undefined", "this",    "typeof", "new",   "else",   "if",
                                    "for",   "switch", "case",      "default", "void",   "await", "$event", "$implicit",
                                    "$any",  "$index", "$first",    "$last",   "$even",  "$odd",  "$count"};
  return words;
}

// Attribute names of plain HTML (lower case) that never make a selector.
const angularNameSet& htmlPlainAttributes() {
  static const angularNameSet names{
      "class",    "id",       "style",   "type",         "name",        "value",    "disabled", "href",
      "src",      "title",    "role",    "for",          "placeholder", "label",    "color",    "size",
      "width",    "height",   "align",   "target",       "alt",         "checked",  "required", "readonly",
      "min",      "max",      "step",    "rows",         "cols",        "tabindex", "hidden",   "open",
      "selected", "multiple", "pattern", "autocomplete", "form",        "action",   "method",   "slot",
      "part",     "content",  "data",    "list",         "loading",     "rel"};
  return names;
}

// The framework's own structural tags, never an unknown selector.
const angularNameSet& angularBuiltinTags() {
  static const angularNameSet tags{"ng-template", "ng-container", "ng-content", "router-outlet", "ng-component"};
  return tags;
}

constexpr std::string_view kTemplateBlanks = " \t\n\r\f\v";

// The result views the caller's text and must not outlive it. Blank input returns early because
// `substr` would throw on a start of `npos`.
std::string_view trimTemplateBlanks(std::string_view s) {
  const size_t first = s.find_first_not_of(kTemplateBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kTemplateBlanks) - first + 1);
}

std::string joinTemplateNames(const std::vector<std::string>& names, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out.append(sep);
    out.append(names[i]);
  }
  return out;
}

// A list without repeats in first-seen order, with the set that keeps it so.
struct angularUniqueList {
  // The caller owns the vector and passes it empty: `seen` starts empty too, so entries already in
  // the list would not be recognised as repeats.
  std::vector<std::string>& list;
  angularNameSet seen;
  void add(std::string_view s) {
    if (seen.emplace(s).second) list.emplace_back(s);
  }
};

// `button[appSave]` becomes `button|appSave` and `[a][b]` becomes `|a|b`; attribute order counts.
// The first bar is written even without attributes, so the element key `date|` differs from the
// pipe name `date` in the shared ambiguous set.
std::string angularSelectorKey(std::string_view elem, const std::vector<std::string>& attrs) {
  return std::string(elem) + "|" + joinTemplateNames(attrs, "|");
}

angularSelectorIndex buildAngularSelectorIndex(const FactVec& facts) {
  angularSelectorIndex index;
  std::map<std::string, std::string, std::less<>> claims;  // selector key to its first claimant
  for (const facts::Fact& f : facts) {
    if (f.kind.view() != "symbol" || f.PropString("framework").view() != "angular") continue;
    const std::string_view role = f.PropString("web_component").view();
    if (role == "pipe") {
      const std::string name = f.PropString("angular_pipe_name").str();
      if (name.empty()) continue;
      // A second symbol with the same pipe name removes the entry and marks the name. The mark
      // stops a third declaration from registering again, while repeats from the same symbol are
      // harmless.
      if (auto it = index.pipes.find(name); it != index.pipes.end() && it->second != f.name.view()) {
        index.ambiguous.insert(name);
        index.pipes.erase(it);
      } else if (!index.ambiguous.contains(name)) {
        index.pipes.insert_or_assign(name, f.name.str());
      }
      continue;
    }
    if (role != "component" && role != "directive") continue;
    const std::string_view selector = f.PropString("angular_selector").view();
    size_t start = 0;
    // Each comma-separated part is indexed on its own, so `button[a], [b]` makes one entry by
    // element and one by attribute. An empty selector yields a single empty part, which the check
    // below skips.
    for (;;) {
      const size_t comma = selector.find(',', start);
      const std::string_view part = selector.substr(start, comma == std::string_view::npos ? comma : comma - start);
      angularSelectorPart parsed = angularSelectorParts(part);
      if (!parsed.elem.empty() || !parsed.attrs.empty()) {
        const std::string key = angularSelectorKey(parsed.elem, parsed.attrs);
        auto claim = claims.find(key);
        // Only the key is marked here. The first claimant's entry is already in the index and
        // stays until the sweep after the loop.
        if (claim != claims.end() && claim->second != f.name.view()) {
          index.ambiguous.insert(key);
        } else {
          if (claim == claims.end()) claims.emplace(key, f.name.str());
          angularSelector s{std::move(parsed.elem), std::move(parsed.attrs), f.name.str()};
          if (!s.elem.empty()) {
            index.byElem[s.elem].push_back(std::move(s));
          } else {
            // With no element name, the check above guarantees at least one attribute. The name is
            // copied out before `s` is moved.
            const std::string first = s.attrs.front();
            index.byAttr[first].push_back(std::move(s));
          }
        }
      }
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  // Runs after all facts are read, because a clash can show up long after the first claimant was
  // stored. It rebuilds the key from the stored parts, so it must use the same key function as the
  // claims.
  auto dropAmbiguous = [&](std::map<std::string, std::vector<angularSelector>, std::less<>>& by) {
    for (auto& [key, list] : by) {
      std::erase_if(list, [&](const angularSelector& s) {
        return index.ambiguous.contains(angularSelectorKey(s.elem, s.attrs));
      });
    }
    std::erase_if(by, [](const auto& entry) { return entry.second.empty(); });
  };
  dropAmbiguous(index.byElem);
  dropAmbiguous(index.byAttr);
  return index;
}

// The "calls" edges of one component's template.
void angularTemplateEdges(facts::Fact& fact, const angularTemplate& tpl, const angularSelectorIndex& index,
                          const angularNameSet* members, angularCounts& counts) {
  const std::string own = fact.name.str();
  // `resolved` counts new edges only: a component that uses its own tag, or a target already
  // linked, adds nothing.
  auto edge = [&](const std::string& target) {
    if (target.empty() || target == own || fact.HasRelation("calls", target)) return;
    fact.AddRelation("calls", target);
    counts.resolved += 1;
  };
  if (members) {
    // An identifier that is not a known member is passed over without being counted as unresolved.
    for (const std::string& ident : tpl.idents) {
      if (members->contains(ident)) edge(own + "." + ident);
    }
  }
  for (const angularElementUse& use : tpl.elements) {
    // One element can have several targets, for example a component matched by tag and directives
    // matched by attribute.
    const std::vector<std::string> targets = index.match(use.tag, use.attrs);
    for (const std::string& t : targets) edge(t);
    // Custom element names contain a hyphen, so an unmatched `app-card` is counted while an
    // unmatched `div` is taken as plain HTML.
    if (targets.empty() && !angularBuiltinTags().contains(use.tag) && use.tag.find('-') != std::string::npos) {
      counts.unresolved["unknown_selector"] += 1;
    }
  }
  for (const std::string& pipe : tpl.pipes) {
    if (auto it = index.pipes.find(pipe); it != index.pipes.end()) {
      edge(it->second);
    } else {
      counts.unresolved[index.ambiguous.contains(pipe) ? "ambiguous_pipe" : "unknown_pipe"] += 1;
    }
  }
  if (!tpl.links.empty()) fact.SetProp("angular_router_links", joinTemplateNames(tpl.links, ","));
}

}  // namespace

// Candidates come from the tag first, then from each attribute in turn. A selector `[a][b]` is
// filed under `a` alone, so an element carrying `b` and `a` finds it at `a`, and the full check
// then confirms `b`.
std::vector<std::string> angularSelectorIndex::match(std::string_view tag,
                                                     const std::vector<std::string>& attrs) const {
  std::vector<std::string> out;
  angularNameSet matched;
  auto consider = [&](const std::vector<angularSelector>& candidates) {
    for (const angularSelector& s : candidates) {
      if (!s.elem.empty() && s.elem != tag) continue;
      const bool all = std::all_of(s.attrs.begin(), s.attrs.end(), [&](const std::string& a) {
        return std::find(attrs.begin(), attrs.end(), a) != attrs.end();
      });
      // `all` is tested before the insert. Otherwise a failed selector would record its target and
      // block another selector of the same symbol that does match.
      if (all && matched.insert(s.target).second) out.push_back(s.target);
    }
  };
  if (auto it = byElem.find(tag); it != byElem.end()) consider(it->second);
  for (const std::string& a : attrs) {
    if (auto it = byAttr.find(a); it != byAttr.end()) consider(it->second);
  }
  return out;
}

// Each word is judged by the character before it and by the previous word. In `this.user.name`,
// `this` is dropped as a keyword, `user` is kept because it follows `this.`, and `name` is dropped
// as a property of `user`.
std::vector<std::string> angularExprIdents(std::string_view expr, const angularNameSet& locals) {
  std::vector<std::string> out;
  std::string_view previous;
  bool first = true;
  forEachMatch(angularTplPatterns().ident, expr, [&](const ReMatch& m) {
    const std::string_view word = m.group(0);
    const size_t start = m.start(0);
    const bool was_first = first;
    const std::string_view before = previous;
    first = false;
    // Recorded before any of the returns below, so that skipped words such as `this` still count
    // as the previous word.
    previous = word;
    // A property access: only `this.x` names a member of the component.
    if (start > 0 && expr[start - 1] == '.' && (was_first || before != "this")) return;
    if (angularTemplateKeywords().contains(word) || locals.contains(word)) return;
    // Steps back over blanks to the nearest visible character, so `value | date` and `value |date`
    // both drop `date`.
    size_t j = start;
    while (j > 0 && kTemplateBlanks.find(expr[j - 1]) != std::string_view::npos) --j;
    if (j > 0 && expr[j - 1] == '|') return;  // a pipe name, or the right side of ||
    out.emplace_back(word);
  });
  return out;
}

std::vector<angularElementUse> angularElementUses(std::string_view text) {
  const angularTemplatePatterns& p = angularTplPatterns();
  std::vector<angularElementUse> out;
  angularNameSet seen;
  forEachMatch(p.element, text, [&](const ReMatch& m) {
    angularElementUse use;
    use.tag = std::string(m.group(1));
    forEachMatch(p.attrName, m.group(2), [&](const ReMatch& a) {
      const std::string_view name = a.group(1);
      if (std::find(use.attrs.begin(), use.attrs.end(), name) == use.attrs.end()) use.attrs.emplace_back(name);
    });
    // The tag pattern admits no NUL and the attribute pattern no comma, so different uses cannot
    // share a key. Attribute order is part of it: `<a b c>` and `<a c b>` are two uses, while
    // differing values alone do not make a new one.
    std::string key = use.tag;
    key.push_back('\0');
    key.append(joinTemplateNames(use.attrs, ","));
    if (seen.insert(std::move(key)).second) out.push_back(std::move(use));
  });
  return out;
}

std::string angularStripPseudo(std::string_view selector) {
  std::string s(selector);
  size_t from = 0;
  // Each pass removes one whole group, so the loop ends. `button:not([a])[b]` becomes `button[b]`.
  for (size_t at; (at = s.find(":not(", from)) != std::string::npos;) {
    size_t close = std::string::npos;
    int depth = 0;
    // Starts on the `(` of `:not(` itself, so depth goes to 1 at once and returns to 0 only at the
    // matching bracket, past any nested pairs.
    for (size_t i = at + 4; i < s.size(); ++i) {
      if (s[i] == '(') {
        ++depth;
      } else if (s[i] == ')' && --depth == 0) {
        close = i;
        break;
      }
    }
    // An unclosed group has no known end, so only the text before it is kept.
    if (close == std::string::npos) return std::string(trimTemplateBlanks(std::string_view(s).substr(0, at)));
    s.erase(at, close - at + 1);
    // The cut may join the text around it into a new ":not(".
    from = at >= 4 ? at - 4 : 0;
  }
  // The cut takes everything after the colon too: `a:hover[x]` leaves `a`.
  if (size_t colon = s.find(':'); colon != std::string::npos) s.resize(colon);
  return std::string(trimTemplateBlanks(s));
}

angularSelectorPart angularSelectorParts(std::string_view part) {
  angularSelectorPart out;
  const std::string s = angularStripPseudo(trimTemplateBlanks(part));
  if (s.empty() || s.front() == '.') return out;
  const size_t bracket = s.find('[');
  std::string_view rest;
  if (bracket == std::string::npos) {
    out.elem = s;
  } else {
    out.elem = std::string(trimTemplateBlanks(std::string_view(s).substr(0, bracket)));
    // `rest` views the local `s`, which outlives the loop; the names kept are copied out.
    rest = std::string_view(s).substr(bracket);
  }
  for (;;) {
    const size_t open = rest.find('[');
    if (open == std::string_view::npos) break;
    const size_t close = rest.find(']', open);
    if (close == std::string_view::npos) break;
    const std::string_view inner = rest.substr(open + 1, close - open - 1);
    rest = rest.substr(close + 1);
    if (inner.find('=') != std::string_view::npos) continue;  // a value condition
    std::string lower(inner);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Lower case is used only for the lookup; the name is stored as written. A dropped name leaves
    // the selector looser: `button[type]` indexes as `button`, and `[title]` alone indexes
    // nothing.
    if (!htmlPlainAttributes().contains(lower)) out.attrs.emplace_back(inner);
  }
  // A compound or wildcard is no tag name, so it is cleared while its attributes stay: `*[appX]`
  // indexes under `appX`, and `button.primary` indexes nothing.
  if (out.elem.find_first_of(".:*>, \t\n\r\f\v") != std::string::npos) out.elem.clear();
  return out;
}

// Locals are collected first because every expression is filtered against them. They have no
// scope: a name declared anywhere in the template is left out throughout it.
std::optional<angularTemplate> scanAngularTemplate(std::string_view src, std::string_view file) {
  const angularTemplatePatterns& p = angularTplPatterns();
  angularTemplate t;
  t.file = std::string(file);

  angularNameSet locals;
  forEachMatch(p.locals, src, [&](const ReMatch& m) {
    for (int g = 1; g <= 4; ++g) {
      if (!m.group(g).empty()) locals.emplace(m.group(g));
    }
  });

  // Expressions are gathered by kind, interpolations, then bindings, then block heads, so the
  // first-seen order of identifiers and pipes follows that and not their position in the text.
  std::vector<std::string> exprs;
  forEachMatch(p.interpolation, src, [&](const ReMatch& m) { exprs.emplace_back(m.group(1)); });
  forEachMatch(p.binding, src, [&](const ReMatch& m) {
    std::string value(m.group(1));
    // At most one of the two quote groups holds text, so appending both gives the value.
    value.append(m.group(2));
    exprs.push_back(std::move(value));
  });
  // `@for (item of items)` gives `item of items`: `item` is a local and `of` a keyword, which
  // leaves `items`.
  forEachMatch(p.blockHead, src, [&](const ReMatch& m) { exprs.emplace_back(m.group(1)); });

  angularUniqueList idents{t.idents, {}};
  angularUniqueList pipes{t.pipes, {}};
  for (const std::string& expr : exprs) {
    for (const std::string& ident : angularExprIdents(expr, locals)) idents.add(ident);
    // The added space gives the pipe pattern the character it requires before a bar. The temporary
    // string lives until the call ends, and `add` copies the name.
    forEachMatch(p.pipe, " " + expr, [&](const ReMatch& m) { pipes.add(m.group(1)); });
  }
  t.elements = angularElementUses(src);
  angularUniqueList links{t.links, {}};
  forEachMatch(p.routerLink, src, [&](const ReMatch& m) {
    if (!m.group(1).empty()) links.add(m.group(1));
  });

  // Locals alone do not count as content, so a template of plain text gives no result.
  if (t.idents.empty() && t.elements.empty() && t.pipes.empty() && t.links.empty()) return std::nullopt;
  return t;
}

angularCounts attachAngularTemplates(FactVec& facts, const AngularTemplates& templates,
                                     const AngularTemplates& inline_templates) {
  angularCounts counts;
  if (templates.empty() && inline_templates.empty()) return counts;
  // Built from all facts before any edge is added, so a component can use one that is declared
  // later.
  const angularSelectorIndex index = buildAngularSelectorIndex(facts);

  // Class symbol to the names of its members, from the member symbols'
  // names (owner "." member).
  std::map<std::string, angularNameSet, std::less<>> members;
  for (const facts::Fact& f : facts) {
    if (f.kind.view() != "symbol") continue;
    const std::string_view name = f.name.view();
    // The search starts at 1 so that a leading dot does not count as a separator, and names
    // without an owner are skipped.
    if (name.size() < 2 || name.find('.', 1) == std::string_view::npos) continue;
    // Splits at the last dot: `Card.title` files `title` under `Card`, the same form the member
    // edges rebuild.
    const size_t dot = name.rfind('.');
    members[std::string(name.substr(0, dot))].emplace(name.substr(dot + 1));
  }

  for (facts::Fact& f : facts) {
    if (f.kind.view() != "symbol" || f.PropString("framework").view() != "angular") continue;
    const angularTemplate* tpl = nullptr;
    // A template URL takes precedence. If its file was not scanned, the symbol is counted and
    // skipped, without falling back to an inline template.
    if (const std::string_view url = f.PropString("angular_template_url").view(); !url.empty()) {
      auto it = templates.find(url);
      if (it == templates.end()) {
        counts.unresolved["template_not_found"] += 1;
        continue;
      }
      tpl = &it->second;
    } else {
      auto it = inline_templates.find(f.name.view());
      // A symbol with neither kind of template is passed over without being counted.
      if (it == inline_templates.end()) continue;
      tpl = &it->second;
    }
    auto own = members.find(f.name.view());
    angularTemplateEdges(f, *tpl, index, own == members.end() ? nullptr : &own->second, counts);
  }
  return counts;
}

}  // namespace tarvo::tsextractor
