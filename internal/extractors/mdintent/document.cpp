/*
 * Turns a Markdown document into facts: one for the document, followed by one for each heading,
 * with relations to the repository paths that the text names. newInScope first builds the set of
 * known files and directories, and documentFacts then walks the lines of each document against it.
 * Link and code-span targets go through resolveLink, and a hit is attached to the section being
 * read, or to the document before its first heading. Outcomes are added to the caller's
 * LinkCounts, while slugs are kept unique within one document.
 */
#include <re2/re2.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/extractors/mdintent/mdintent.h"

namespace tarvo::mdintent {
namespace {

// Captures the hashes and the text. The text match is lazy, so closing hashes fall away: "## Setup
// ##" gives "##" and "Setup". Whitespace is required after the hashes, so "#tag" is not a heading.
const RE2& mdHeadingRe() {
  static const RE2 re(R"(^(#{1,6})\s+(.+?)\s*#*\s*$)");
  return re;
}
// Captures the target alone. A quoted title after it is matched but dropped, and a target
// containing a space does not match.
const RE2& mdLinkRe() {
  static const RE2 re(R"re(\[[^\]]*\]\(([^)\s]+)(?:\s+"[^"]*")?\))re");
  return re;
}
const RE2& mdCodeSpanRe() {
  static const RE2 re(R"(`([^`\s]+)`)");
  return re;
}
const RE2& mdSchemeRe() {
  static const RE2 re(R"(^[a-zA-Z][a-zA-Z0-9+.-]*:)");
  return re;
}

// Built with the rest of the tables at start, so no first document pays for
// the compilation and no two threads race to do it.
[[maybe_unused]] const bool mdPatternsBuilt = (mdHeadingRe(), mdLinkRe(), mdCodeSpanRe(), mdSchemeRe(), true);

// The candidate cleaned as the resolver compares it: one leading "/" off.
std::string mdCleanCandidate(std::string_view candidate) {
  if (candidate.starts_with('/')) candidate.remove_prefix(1);
  return base::path::clean(candidate);
}

// Expects a cleaned path, where any ".." that could not be folded away stands at the front. A name
// such as "..notes" does not count as climbing out.
bool mdClimbsOut(std::string_view cleaned) { return cleaned == ".." || cleaned.starts_with("../"); }

}  // namespace

// Adds each file and all directories above it, so links to a directory resolve too: "docs/a/b.md"
// also adds "docs/a" and "docs". The climb stops at the first directory already known, because its
// parents were added along with it.
Scope newInScope(const plugin::FileList& files) {
  Scope scope;
  for (const std::string& f : files) {
    std::string p = base::path::clean(f);
    if (!scope.paths.insert(p).second) continue;
    for (std::string d = base::path::dir(p); d != "." && d != "/" && scope.paths.insert(d).second;
         d = base::path::dir(d)) {
    }
  }
  return scope;
}

// There are three outcomes: a path when the target is known, a cause when it is not, and both
// empty when there is nothing to look up, as with "#setup".
Resolution resolveLink(const Scope& scope, std::string_view doc_path, std::string_view target) {
  if (target.empty() || target.starts_with('#')) return {};
  if (RE2::PartialMatch(target, mdSchemeRe()) || target.starts_with("//")) return {"", "external"};
  // A fragment or query is not part of the file name: "guide.md#setup" is looked up as "guide.md".
  const size_t cut = target.find_first_of("#?");
  if (cut != std::string_view::npos) target = target.substr(0, cut);
  if (target.empty()) return {};
  std::vector<std::string> candidates;
  if (target.starts_with('/')) {
    candidates.emplace_back(target.substr(1));
  } else {
    // Relative to the document first, then to the repository root. In "docs/a.md", the target
    // "img/x.png" tries "docs/img/x.png" before "img/x.png".
    candidates.push_back(base::path::dir(doc_path) + "/" + std::string(target));
    candidates.emplace_back(target);
  }
  for (const std::string& c : candidates) {
    const std::string cleaned = mdCleanCandidate(c);
    if (mdClimbsOut(cleaned)) continue;
    if (scope.paths.contains(cleaned)) return {cleaned, ""};
  }
  // The cause follows the first reading of the target, which is the document-relative one unless
  // the target starts with "/".
  return {"", mdClimbsOut(mdCleanCandidate(candidates.front())) ? "outside-repo" : "missing"};
}

size_t stripFrontmatter(const std::vector<std::string_view>& lines) {
  if (lines.empty() || base::trim_space(lines[0]) != "---") return 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (base::trim_space(lines[i]) == "---") return i + 1;
  }
  return 0;
}

std::vector<std::string> linkTargets(std::string_view line) {
  std::vector<std::string> out;
  re2::StringPiece rest(line.data(), line.size());
  re2::StringPiece group;
  while (RE2::FindAndConsume(&rest, mdLinkRe(), &group)) out.emplace_back(group.data(), group.size());
  // Starts again from the beginning of the line, so the code spans come after all the links.
  rest = re2::StringPiece(line.data(), line.size());
  while (RE2::FindAndConsume(&rest, mdCodeSpanRe(), &group)) {
    const std::string_view span(group.data(), group.size());
    if (span.find('/') != std::string_view::npos && span.find_first_of("*{}$<>") == std::string_view::npos) {
      out.emplace_back(span);
    }
  }
  return out;
}

// Characters outside the kept set vanish but the spaces around them stay, so "API & Usage" gives
// "api--usage". A title with nothing left becomes "section".
std::string slugOf(std::string_view title) {
  // Lower case as Unicode case mapping would give it, as far as it matters
  // here: only ASCII survives, and two non-ASCII letters lower to ASCII (the
  // Kelvin sign to "k", the dotted capital I to "i").
  std::string kept;
  for (size_t i = 0; i < title.size();) {
    const unsigned char c = static_cast<unsigned char>(title[i]);
    if (c < 0x80) {
      const char lc = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
      if ((lc >= 'a' && lc <= 'z') || (lc >= '0' && lc <= '9') || lc == ' ' || lc == '_' || lc == '-') kept += lc;
      ++i;
      continue;
    }
    const base::DecodedRune r = base::decode_rune(title.substr(i));
    if (r.width > 1 && r.rune == 0x212A) kept += 'k';
    if (r.width > 1 && r.rune == 0x130) kept += 'i';
    // Steps at least one byte even when the decoder reports a width of 0, so the loop ends on any
    // input.
    i += r.width == 0 ? 1 : r.width;
  }
  std::string_view trimmed = kept;
  while (trimmed.starts_with(' ')) trimmed.remove_prefix(1);
  while (trimmed.ends_with(' ')) trimmed.remove_suffix(1);
  std::string slug(trimmed);
  for (char& c : slug) {
    if (c == ' ') c = '-';
  }
  return slug.empty() ? "section" : slug;
}

// The first use keeps the plain slug, and later ones count up: "setup", "setup-1", "setup-2". The
// counter is kept per slug, so a further repeat goes on from the last number tried.
std::string SlugCounts::uniqueSlug(const std::string& slug) {
  if (used_.insert(slug).second) return slug;
  // A title like "Setup 1" may already hold the suffixed form of an earlier
  // repeat ("setup-1"): keep counting until the name is free, so no two
  // sections share an identity.
  int& n = repeats_[slug];
  std::string out;
  do {
    out = slug + "-" + std::to_string(++n);
  } while (!used_.insert(out).second);
  return out;
}

// Reads the document in one pass. Headings switch the current owner, and links found after one
// belong to it until the next heading.
std::vector<facts::Fact> documentFacts(const Scope& scope, std::string_view path, std::string_view content,
                                       LinkCounts& counts) {
  std::vector<facts::Fact> out;
  out.emplace_back();
  {
    facts::Fact& doc = out.front();
    doc.kind = "symbol";
    doc.name = path;
    doc.file = path;
    doc.line = 1;
    doc.SetProp("language", "markdown");
    doc.SetProp("symbol_kind", "document");
    doc.SetProp("exported", true);
    const std::string dir = base::path::dir(path);
    if (dir != ".") doc.AddRelation("declares", dir);
  }

  // The lines are views into content and stay valid only as long as it does. Text ending in a
  // newline gives one more, empty line.
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    const size_t nl = content.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(content.substr(start));
      break;
    }
    lines.push_back(content.substr(start, nl - start));
    start = nl + 1;
  }

  // Section facts wait apart and follow the document fact (out[0]) at the
  // end; links are attributed by index, -1 being the document itself.
  std::vector<facts::Fact> sections;
  sections.reserve(16);
  // Runs parallel to sections, with one set of paths already named for each, so both must grow
  // together.
  std::vector<std::unordered_set<std::string>> section_links;
  std::unordered_set<std::string> doc_links;
  int current = -1;
  SlugCounts slugs;
  std::string title;
  bool have_title = false;
  bool in_fence = false;
  char fence_char = 0;

  // Starts after the front matter but still counts from the top of the file, so i + 1 is the true
  // line number.
  for (size_t i = stripFrontmatter(lines); i < lines.size(); ++i) {
    const std::string_view raw = lines[i];
    const std::string_view trimmed = base::trim_space(raw);
    if (trimmed.starts_with("```") || trimmed.starts_with("~~~")) {
      if (!in_fence) {
        in_fence = true;
        fence_char = trimmed[0];
      } else if (trimmed[0] == fence_char) {
        in_fence = false;
      }
      continue;
    }
    if (in_fence) continue;
    re2::StringPiece hashes, heading;
    // A heading begins with "#", a link or code span needs "[" or "`": most
    // prose lines are spared both patterns.
    if (raw.starts_with('#') && RE2::PartialMatch(raw, mdHeadingRe(), &hashes, &heading)) {
      const int level = static_cast<int>(hashes.size());
      const std::string text(base::trim_space(std::string_view(heading.data(), heading.size())));
      if (!have_title && level == 1) {
        title = text;
        have_title = true;
      }
      facts::Fact s;
      s.kind = "symbol";
      // The slug must come from slugs, because this name is the section's identity and two equal
      // headings would otherwise share one.
      s.name = std::string(path) + "#" + slugs.uniqueSlug(slugOf(text));
      s.file = path;
      s.line = static_cast<int32_t>(i + 1);
      s.SetProp("language", "markdown");
      s.SetProp("symbol_kind", "section");
      s.SetProp("title", text);
      s.SetProp("level", level);
      s.SetProp("exported", true);
      out.front().AddRelation("declares", s.name);
      sections.push_back(std::move(s));
      section_links.emplace_back();
      current = static_cast<int>(sections.size()) - 1;
      continue;
    }
    if (raw.find_first_of("[`") == std::string_view::npos) continue;
    for (const std::string& target : linkTargets(raw)) {
      Resolution r = resolveLink(scope, path, target);
      if (!r.path.empty()) {
        ++counts.resolved;
        auto& links = current < 0 ? doc_links : section_links[current];
        facts::Fact& owner = current < 0 ? out.front() : sections[current];
        // counts.resolved rises for each mention, but an owner names a path once. The set takes
        // its copy before r.path is moved away.
        if (links.insert(r.path).second) owner.AddRelation("names", std::move(r.path));
      } else if (!r.cause.empty()) {
        ++counts.unresolved[r.cause];
      }
    }
  }

  facts::Fact& doc = out.front();
  // Without a level 1 heading the file name serves as title: "docs/guide.md" gives "guide".
  if (!have_title) {
    title = base::path::base(path);
    if (title.ends_with(".md")) title.resize(title.size() - 3);
  }
  doc.SetProp("title", title);
  doc.SetProp("sections", static_cast<int64_t>(sections.size()));
  // Appending comes last, because out.front() has to stay the document fact while its relations
  // are added, and growing out can move its elements. The doc reference above is not used after
  // this point.
  for (facts::Fact& s : sections) out.push_back(std::move(s));
  return out;
}

}  // namespace tarvo::mdintent
