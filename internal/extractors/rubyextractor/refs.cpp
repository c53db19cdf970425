// Test and template references and render targets.
//
// A test file or a template is not walked for declarations: it only tells
// what it mentions. Every method, call target and constant it names becomes
// one calls relation of a single reference fact, which ties tests and views
// to the code they exercise; a template's renders of literal partials become
// dependency facts pointing at the partial's file.
#include "internal/extractors/rubyextractor/refs.h"

#include <re2/re2.h>
#include <tree_sitter/api.h>

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_set>

#include "internal/extractors/rubyextractor/passes.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/factpath/factpath.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::rubyextractor {

namespace {

// Tried in this order beside the rendering template.
constexpr std::array<std::string_view, 8> kRefsPartialSuffixes = {
    ".html.erb", ".text.erb", ".turbo_stream.erb", ".erb", ".html.slim", ".slim", ".html.haml", ".haml",
};

// Matches render "x", render('x') and render partial: "x". Double-quoted text lands in group 1 and
// single-quoted text in group 2, so one of the two is empty in every match. The pattern is
// compiled once, on first use.
const RE2& refsRenderCall() {
  static const RE2 re(R"re(\brender\s*\(?\s*(?:partial:\s*)?(?:"([^"]*)"|'([^']*)'))re", textmatch::textOptions());
  return re;
}

// Each part between slashes must start with a letter, digit or underscore. "shared/form" passes,
// while "../form", "/form" and a name with an interpolation do not, so a name cannot climb out of
// its folder.
const RE2& refsPartialName() {
  static const RE2 re(R"re(^[A-Za-z0-9_][A-Za-z0-9_.-]*(?:/[A-Za-z0-9_][A-Za-z0-9_.-]*)*$)re", textmatch::textOptions());
  return re;
}

// Changes ASCII letters only; other bytes are kept as they are, which is enough for comparing file
// extensions.
std::string refsLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view refsTrimLeftBlanks(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

struct refsParserDeleter {
  void operator()(TSParser* p) const { ts_parser_delete(p); }
};
struct refsTreeDeleter {
  void operator()(TSTree* t) const { ts_tree_delete(t); }
};

}  // namespace

// Reports names in source order and may report one several times; refsFromRuby drops the repeats.
// Ruby keywords and core classes are left out where plain identifiers and constants are handled.
void walkTestRefs(const rubyWalker& w, TSNode root, const std::function<void(std::string_view)>& report) {
  static const tsutil::KindSet callKinds = rubyKinds().Set({"call"});
  static const tsutil::KindSet identKinds = rubyKinds().Set({"identifier"});
  static const tsutil::KindSet constKinds = rubyKinds().Set({"constant", "scope_resolution"});
  tsutil::Preorder(root, [&](TSNode n) {
    // Unnamed nodes are punctuation and keyword tokens, which carry no reference.
    if (!ts_node_is_named(n)) return tsutil::Visit::kSkipChildren;
    const TSSymbol sym = ts_node_symbol(n);
    if (callKinds.Has(sym)) {
      std::string target = w.callTarget(n);
      if (!target.empty()) {
        // An empty target falls back to the bare method name, but only without a receiver. With a
        // receiver the call itself adds nothing, and its parts are still seen on the way down.
        report(target);
      } else if (ts_node_is_null(rubyField(n, "receiver"))) {
        TSNode method = rubyField(n, "method");
        if (identKinds.Has(method)) {
          std::string_view name = nodeText(method, w.src);
          if (!isRubyKeyword(name)) report(name);
        }
      }
      // Going on into the call picks up its receiver and arguments. The method name is met again
      // as an identifier, which is harmless because of the later removal of repeats.
      return tsutil::Visit::kDescend;
    }
    if (identKinds.Has(sym)) {
      std::string_view name = nodeText(n, w.src);
      if (!name.empty() && !isRubyKeyword(name)) report(name);
      return tsutil::Visit::kSkipChildren;
    }
    if (constKinds.Has(sym)) {
      std::string_view name = nodeText(n, w.src);
      // The "::" goes before the core class test, so "::String" is judged as "String".
      if (name.starts_with("::")) name.remove_prefix(2);
      if (!name.empty() && !isRubyCoreClass(name)) report(name);
      // Stopping here keeps "Billing::Invoice" as one reference, without further ones for its
      // parts.
      return tsutil::Visit::kSkipChildren;
    }
    return tsutil::Visit::kDescend;
  });
}

std::optional<facts::Fact> refsFromRuby(std::string_view src, std::string_view path, std::string_view factKind) {
  std::unique_ptr<TSParser, refsParserDeleter> parser(ts_parser_new());
  if (!ts_parser_set_language(parser.get(), rubyLanguage())) return std::nullopt;
  std::unique_ptr<TSTree, refsTreeDeleter> tree(
      ts_parser_parse_string(parser.get(), nullptr, src.data(), static_cast<uint32_t>(src.size())));
  if (!tree) return std::nullopt;

  // The walker only supplies the source and path context for walkTestRefs; no declarations are
  // collected with it.
  rubyWalker w;
  w.src = src;
  w.file = std::string(path);
  w.dir = factpath::Dir(path);
  w.fileFactIdx = -1;

  facts::Fact fact;
  std::unordered_set<std::string> seen;
  walkTestRefs(w, ts_tree_root_node(tree.get()), [&](std::string_view ref) {
    // Only the first mention of a name adds a relation, so a method called ten times gives one
    // calls relation.
    if (ref.empty() || !seen.emplace(ref).second) return;
    fact.AddRelation("calls", ref);
  });
  // A source that mentions nothing yields no fact at all, so callers never get one without
  // relations.
  if (fact.Rels().empty()) return std::nullopt;
  fact.kind = factKind;
  fact.name = path;
  fact.file = path;
  fact.SetProp("language", "ruby");
  return fact;
}

// Compares in lower case, so "show.HTML.ERB" counts as a template too.
bool isTemplateFile(std::string_view path) {
  std::string lower = refsLower(path);
  return lower.ends_with(".erb") || lower.ends_with(".slim") || lower.ends_with(".haml");
}

bool isJbuilderFile(std::string_view path) { return refsLower(path).ends_with(".jbuilder"); }

// Turns a template into plain Ruby for the parser and the render search. Jbuilder files are Ruby
// already, ERB is cut out of its tags, and any other path is read line by line as Slim or Haml.
std::string extractEmbeddedRuby(std::string_view content, std::string_view path) {
  if (isJbuilderFile(path)) return std::string(content);
  if (refsLower(path).ends_with(".erb")) return extractERBRuby(content);
  return extractIndentRuby(content);
}

// Collects the code of the tags, one piece per line. For "<% if a %><%= b -%>" the result is " if
// a " and " b ", each followed by a newline, which keeps neighbouring tags from running together.
std::string extractERBRuby(std::string_view text) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t open = text.find("<%", pos);
    if (open == std::string_view::npos) break;
    size_t i = open + 2;
    // Looked at before the "=" and "-" markers are skipped, since "#" marks a comment tag only
    // right after the opening. The comment's text is dropped, but pos still moves past its end.
    const bool comment = i < text.size() && text[i] == '#';
    while (i < text.size() && (text[i] == '=' || text[i] == '-')) ++i;
    size_t close = text.find("%>", i);
    if (close == std::string_view::npos) break;  // an unterminated tag ends the code
    if (!comment) {
      std::string_view code = text.substr(i, close - i);
      while (!code.empty() && code.back() == '-') code.remove_suffix(1);
      out.append(code);
      out.push_back('\n');
    }
    pos = close + 2;
  }
  return out;
}

// Takes code from lines that start with "-", "=" or "~", and interpolations from any line that is
// not a comment. "  = render 'form'" gives "render 'form'", and "p Hello #{user.name}" gives
// "user.name".
std::string extractIndentRuby(std::string_view text) {
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    std::string_view t = refsTrimLeftBlanks(line);
    // A comment line is skipped whole, including any interpolation in it.
    if (!(t.starts_with("-#") || t.starts_with("/"))) {
      if (!t.empty() && (t[0] == '-' || t[0] == '=' || t[0] == '~')) {
        std::string_view rest = t.substr(1);
        while (!rest.empty() && rest[0] == '=') rest.remove_prefix(1);
        out.append(refsTrimLeftBlanks(rest));
        out.push_back('\n');
      }
      // Code lines are searched too, so an interpolation inside their strings is output a second
      // time on its own. The users of this text remove repeated names.
      for (const auto& code : interpolations(line)) {
        out.append(code);
        out.push_back('\n');
      }
    }
    // Tested after the line is handled, so a last line without a newline is not lost.
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

// Returns the code inside each #{...}. Counting braces keeps inner blocks whole: "#{a.map { |x| x
// }}" gives "a.map { |x| x }".
StringList interpolations(std::string_view line) {
  StringList out;
  size_t i = 0;
  while (i + 1 < line.size()) {
    if (line[i] != '#' || line[i + 1] != '{') {
      ++i;
      continue;
    }
    size_t j = i + 2;
    int depth = 1;
    while (j < line.size() && depth > 0) {
      if (line[j] == '{') {
        ++depth;
      } else if (line[j] == '}') {
        --depth;
      }
      ++j;
    }
    if (depth == 0) {
      // Here j is one past the closing brace. In "a#{b}" i is 1 and j is 5, so one character is
      // taken from position 3: "b".
      out.emplace_back(line.substr(i + 2, j - 1 - (i + 2)));
      i = j;
    } else {
      ++i;  // unbalanced: nothing taken
    }
  }
  return out;
}

// A name without a slash is looked up beside the template; one with a slash starts from the views
// folder. From app/views/users/show.html.erb, "shared/form" is tried first as
// app/views/shared/_form.html.erb. An empty result means that no candidate was found.
std::string partialFile(std::string_view root, std::string_view templatePath, std::string_view name) {
  std::string dir;
  std::string_view base;
  size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) {
    dir = factpath::Dir(templatePath);
    base = name;
  } else {
    // The last "/views/" is the one nearest the template. Adding 7 keeps that whole part in the
    // prefix, and a path without it cannot place the name.
    size_t views = templatePath.rfind("/views/");
    if (views == std::string_view::npos) return {};
    dir = factpath::Join(templatePath.substr(0, views + 7), name.substr(0, slash));
    base = name.substr(slash + 1);
  }
  // The first suffix that is found wins, so an HTML partial in ERB is preferred over a Slim or
  // Haml one of the same name.
  for (std::string_view suffix : kRefsPartialSuffixes) {
    std::string file = "_";
    file.append(base);
    file.append(suffix);
    std::string candidate = factpath::Join(dir, file);
    // Only an entry that stays inside the repository counts as found.
    if (factpath::InRoot(root, candidate).ok()) return candidate;
  }
  return {};
}

FactVec extractRenderTargets(std::string_view root, std::string_view path, std::string_view content) {
  std::string code = extractEmbeddedRuby(content, path);
  if (code.empty()) return {};
  StringList names;
  std::unordered_set<std::string> seen;
  textmatch::forEachMatch(refsRenderCall(), code, [&](const textmatch::ReMatch& m) {
    // One of the two groups is empty, so joining them gives the quoted name whichever quotes were
    // used.
    std::string name(m.group(1));
    name.append(m.group(2));
    // The name is checked before it is recorded, and a partial rendered several times is kept
    // once.
    if (RE2::FullMatch(name, refsPartialName()) && seen.insert(name).second) names.push_back(std::move(name));
  });
  std::sort(names.begin(), names.end());
  FactVec out;
  out.reserve(names.size());
  for (const auto& name : names) {
    facts::Fact f;
    f.kind = "dependency";
    f.name = "render: " + std::string(path) + " -> " + name;
    f.file = path;
    f.SetProp("language", "ruby");
    f.SetProp("framework", "rails");
    f.SetProp("resolution_level", "literal-declared");
    std::string target = partialFile(root, path, name);
    // A partial that cannot be located still gets its fact, only without the relation to a file.
    if (!target.empty()) f.AddRelation("depends_on", target);
    out.push_back(std::move(f));
  }
  return out;
}

std::optional<facts::Fact> extractTemplateRefs(std::string_view content, std::string_view path) {
  std::string code = extractEmbeddedRuby(content, path);
  // A template without embedded code ends here, before a parser is created for it.
  if (code.empty()) return std::nullopt;
  return refsFromRuby(code, path, "file_ref");
}

}  // namespace tarvo::rubyextractor
