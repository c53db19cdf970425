// Endpoint types configured where they are constructed: stored-method
// endpoint types and general request wrappers, paired across the
// repository with the calls that construct them.
#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/extractors/swiftextractor/pipeline.h"
#include "internal/extractors/swiftextractor/urlsession.h"
#include "internal/facts/lower.h"
#include "internal/parallel/map_files.h"
#include "internal/textmatch/line_index.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::swiftextractor {
namespace {

// Finds Swift endpoint types whose verb or path is supplied at construction and pairs them by bare
// type name with the constructor calls in the given files, giving client routes. A parallel pass
// scans the files with these patterns and bracket matching, collecting definitions and call sites.
// A serial pass then indexes the definitions and walks the sites in file order, so the output
// order follows the file list. Stored-method types report a route at their definition, request
// wrappers at the call.
struct wrapperPatterns {
  RE2 typeDecl{R"re(\b(?:struct|final\s+class|class|enum|actor)\s+(\w+))re", textmatch::textOptions()};
  // This also matches a computed `var method: HTTPMethod { … }`, so storedMethodEndpointDefs
  // additionally requires that the property has no body.
  RE2 storedMethod{R"re(\b(?:let|var)\s+method\s*:\s*[A-Za-z_][\w.<>]*)re", textmatch::textOptions()};
  // The match ends with the "(", so endpointCallSites finds the parenthesis at end - 1.
  RE2 capitalCall{R"re(\b([A-Z]\w*)\s*\()re", textmatch::textOptions()};
  // Captures only a dot-prefixed name: `method: .post` gives "post", while `method: verb` does not
  // match.
  RE2 methodArg{R"re(\b(?:method|httpMethod)\s*:\s*\.([A-Za-z]+))re", textmatch::textOptions()};
  RE2 pathArg{R"re(\burlPathComponent\s*:\s*"([^"]*)")re", textmatch::textOptions()};
  // The line must end after `String`, apart from a line comment, so a property with an initial
  // value or a body on that line does not make its type a wrapper.
  RE2 pathDecl{R"re((?m)^\s*(?:let|var)\s+urlPathComponent\s*:\s*String\s*(?://.*)?$)re", textmatch::textOptions()};
  // The part before "=" may not cross a "{", which keeps computed prefixes out; those go through
  // prefixResolver.
  RE2 prefixAssign{R"re(\b(?:let|var)\s+urlPrefixComponent\b[^={\n]*=\s*"([^"]*)")re", textmatch::textOptions()};
  RE2 methodDefault{R"re(\b(?:method|httpMethod)\s*(?::[^=\n]*)?=\s*\.([A-Za-z]+))re", textmatch::textOptions()};
};

const wrapperPatterns& wrapperP() {
  // Compiled once, on first use. The initialisation of a local static is thread-safe, which
  // matters because the per-file scans reach it from a parallel map.
  static const wrapperPatterns p;
  return p;
}

// `dir` holds the module that moduleOf gives for the file; it is both part of the duplicate key
// and the module passed on with the route.
struct storedEndpointDef {
  std::string typeName, path, file;
  int line = 0;
  std::string dir;
};

struct wrapperDef {
  std::string typeName, prefix, defaultVerb;
};

// `pathLiteral` tells a string literal argument, even an empty one, from a missing or computed
// path. `verb` is the raw Swift spelling, such as "post", and is mapped when sites are paired.
struct endpointCallSite {
  std::string typeName, pathArg;
  bool pathLiteral = false;
  std::string verb, file;
  int line = 0;
};

// `body` is a view into the file's text without the outer braces, so it must not outlive that
// text; results kept after the scan copy what they need.
struct typeBodyMatch {
  std::string name;
  size_t start = 0;
  std::string_view body;
};

// The bodies of the file's type declarations. The balancing brace of every
// "{" comes from one pass with a stack, so types nested deep in one another
// cost no rescan of the text below each.
std::vector<typeBodyMatch> wrapperTypeBodies(std::string_view content) {
  std::vector<typeBodyMatch> out;
  std::vector<std::pair<size_t, size_t>> pairs;  // open, close
  std::vector<size_t> opens;
  bool any = false;
  // The braces are paired on the first declaration found, so a file without types skips that pass.
  textmatch::forEachMatch(wrapperP().typeDecl, content, [&](const textmatch::ReMatch& m) {
    if (!any) {
      any = true;
      for (size_t i = 0; i < content.size(); ++i) {
        if (content[i] == '{') {
          opens.push_back(i);
        } else if (content[i] == '}' && !opens.empty()) {
          pairs.emplace_back(opens.back(), i);
          opens.pop_back();
        }
      }
      // Pairs are recorded as they close, inner ones first: "{ { } }" gives (2,4) then (0,6). The
      // binary search below needs them ordered by opening position.
      std::sort(pairs.begin(), pairs.end());
    }
    const size_t open = content.find('{', m.end(0));
    if (open == std::string_view::npos) return;
    // A real closing position is greater than 0, so (open, 0) sorts just before the pair that
    // opens there.
    const auto it = std::lower_bound(pairs.begin(), pairs.end(), std::make_pair(open, size_t{0}));
    if (it == pairs.end() || it->first != open) return;  // never closes
    out.push_back({std::string(m.group(1)), m.start(0), content.substr(open + 1, it->second - open - 1)});
  });
  return out;
}

// Returns the first group of the first match, or an empty string when nothing matches.
std::string wrapperGroup1(std::string_view text, const RE2& re) {
  std::string out;
  RE2::PartialMatch(text, re, &out);
  return out;
}

// Looks at the whole file, not at one type's body, so a `method` declared elsewhere in the file,
// in an extension for example, counts.
bool hasVerbSignal(std::string_view content) {
  return RE2::PartialMatch(content, wrapperP().methodDefault) || !firstPropBody(content, {"method"}).body.empty();
}

std::vector<storedEndpointDef> storedMethodEndpointDefs(std::string_view content, std::string_view file,
                                                        std::string_view module, std::string_view defaultPrefix,
                                                        const std::vector<typeBodyMatch>& bodies,
                                                        const textmatch::LineIndex& lines) {
  std::vector<storedEndpointDef> out;
  for (const typeBodyMatch& t : bodies) {
    if (!RE2::PartialMatch(t.body, wrapperP().storedMethod) || !firstPropBody(t.body, {"method"}).body.empty()) continue;
    const propBody pathBody = firstPropBody(t.body, {"urlPathComponent", "path"});
    // A path chosen by a switch has several values, while the code below takes a single literal,
    // so such types are left out.
    if (pathBody.body.empty() || containsSwitch(pathBody.body)) continue;
    std::string path = cleanSwiftPath(firstStringLiteral(pathBody.body));
    if (path.empty() || hasNonAPIExtension(path)) continue;
    // Without a prefix the path stays as written, "/users" for example; joinURLPath would strip
    // its outer slashes.
    if (const std::string prefix = prefixResolver(t.body, defaultPrefix)(""); !prefix.empty()) {
      path = joinURLPath(prefix, path);
    }
    out.push_back({t.name, std::move(path), std::string(file), lines.lineAt(t.start), std::string(module)});
  }
  (void)content;
  return out;
}

std::vector<wrapperDef> wrapperEndpointDefs(std::string_view content, std::string_view defaultPrefix,
                                            const std::vector<typeBodyMatch>& bodies) {
  std::vector<wrapperDef> out;
  for (const typeBodyMatch& t : bodies) {
    if (!RE2::PartialMatch(t.body, wrapperP().pathDecl)) continue;
    // A plain urlPathComponent property is not enough: the type must also mention a prefix or the
    // file must declare a verb. A struct holding only the path property gives no wrapper.
    if (t.body.find("urlPrefixComponent") == std::string_view::npos && !hasVerbSignal(content)) continue;
    std::string prefix;
    std::string assigned;
    // A literal assigned in the type wins over what prefixResolver makes of the body and the
    // repository's default prefix.
    if (RE2::PartialMatch(t.body, wrapperP().prefixAssign, &assigned)) {
      prefix = resolvePrefixValue(assigned);
    } else {
      prefix = prefixResolver(t.body, defaultPrefix)("");
    }
    // The verb comes from a default in the type's body, then from the file's first `method` body
    // if it has no switch, then is GET. mapSwiftMethod gives an empty string for an unknown name,
    // which moves on to the next choice, so defaultVerb is not empty.
    std::string verb = mapSwiftMethod(wrapperGroup1(t.body, wrapperP().methodDefault));
    if (verb.empty()) {
      const propBody method = firstPropBody(content, {"method"});
      if (!method.body.empty() && !containsSwitch(method.body)) verb = mapSwiftMethod(firstDotName(method.body));
    }
    if (verb.empty()) verb = "GET";
    out.push_back({t.name, std::move(prefix), std::move(verb)});
  }
  return out;
}

struct argMatch {
  size_t start;
  size_t end;
  std::string group;
};

// Matches are in text order, which the binary search in wrapperFirstAtTop relies on. The pattern
// must have a first group.
std::vector<argMatch> wrapperAllMatches(const RE2& re, std::string_view content) {
  std::vector<argMatch> out;
  textmatch::forEachMatch(re, content, [&](const textmatch::ReMatch& m) {
    out.push_back({m.start(0), m.end(0), std::string(m.group(1))});
  });
  return out;
}

struct capitalCall {
  std::string typeName;
  size_t matchStart;
  size_t open;
  int64_t close = -1;  // the balancing ")", or -1
};

// Bracket depths and closing parentheses from one forward pass over the
// file that skips double-quoted strings, recorded only at the points the
// call sites ask about (sorted): a call's argument depths are then
// differences of two recorded depths, never recounted per match.
struct bracketPass {
  std::vector<size_t> points;
  std::vector<int32_t> depthAt;
  // The point must be one that was passed to wrapperBrackets; there is no check for a position
  // that was not recorded.
  int32_t depth(size_t point) const {
    const auto it = std::lower_bound(points.begin(), points.end(), point);
    return depthAt[static_cast<size_t>(it - points.begin())];
  }
};

// Fills in `close` for the calls and returns the depths at the points. The calls must be in text
// order, because the index into them only moves forward. Points may come unsorted and repeated.
bracketPass wrapperBrackets(std::string_view content, std::vector<capitalCall>& calls, std::vector<size_t> points) {
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  bracketPass pass;
  pass.depthAt.assign(points.size(), 0);
  size_t nextPoint = 0;
  size_t nextCall = 0;
  // The open parentheses outside strings, each with the call it opens (or
  // none).
  std::vector<std::pair<size_t, int64_t>> opens;
  int32_t depth = 0;
  bool inString = false;
  // The loop runs on past the text while points remain: a "(" that is the last character has its
  // point, open + 1, at content.size().
  for (size_t i = 0; i < content.size() || nextPoint < points.size(); ++i) {
    while (nextPoint < points.size() && points[nextPoint] <= i) pass.depthAt[nextPoint++] = depth;
    if (i >= content.size()) break;
    const char c = content[i];
    if (inString) {
      // An escape consumes two characters, so \" does not end the string. Points at the skipped
      // position are recorded here, before the loop moves past it.
      if (c == '\\') {
        ++i;
        while (nextPoint < points.size() && points[nextPoint] <= i) pass.depthAt[nextPoint++] = depth;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    while (nextCall < calls.size() && calls[nextCall].open < i) ++nextCall;
    if (c == '"') {
      inString = true;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
      if (c == '(') {
        // A call whose "(" lies inside a string is not matched here and is passed over later, so
        // its `close` stays -1.
        const bool isCall = nextCall < calls.size() && calls[nextCall].open == i;
        opens.emplace_back(i, isCall ? static_cast<int64_t>(nextCall) : -1);
      }
    } else if (c == ')' || c == ']' || c == '}') {
      // The depth stops at zero, so a stray closing bracket cannot make it negative.
      if (depth > 0) --depth;
      // Depth counts three kinds of bracket but this stack holds parentheses alone, so a "]" or
      // "}" leaves it untouched.
      if (c == ')' && !opens.empty()) {
        if (opens.back().second >= 0) calls[static_cast<size_t>(opens.back().second)].close = static_cast<int64_t>(i);
        opens.pop_back();
      }
    }
  }
  // Moved only now, because the loop above still reads the points.
  pass.points = std::move(points);
  return pass;
}

// The first match inside (open, close) that starts at the arguments' own
// depth.
const argMatch* wrapperFirstAtTop(const std::vector<argMatch>& matches, const bracketPass& b, size_t open,
                                  size_t close) {
  auto it = std::lower_bound(matches.begin(), matches.end(), open + 1,
                             [](const argMatch& m, size_t pos) { return m.start < pos; });
  // In a top-level `APIRequest(body: Body(urlPathComponent: "nested"))` the arguments of
  // APIRequest are at depth 1 and the path at depth 2, so it is not taken for APIRequest's own.
  // For the Body call the same match is at the top.
  const int32_t top = b.depth(open + 1);
  for (; it != matches.end() && it->end <= close; ++it) {
    if (b.depth(it->start) == top) return &*it;
  }
  return nullptr;
}

std::vector<endpointCallSite> endpointCallSites(std::string_view content, std::string_view file,
                                                const textmatch::LineIndex& lines) {
  std::vector<endpointCallSite> out;
  std::vector<capitalCall> calls;
  textmatch::forEachMatch(wrapperP().capitalCall, content, [&](const textmatch::ReMatch& m) {
    calls.push_back({std::string(m.group(1)), m.start(0), m.end(0) - 1});
  });
  if (calls.empty()) return out;
  const std::vector<argMatch> paths = wrapperAllMatches(wrapperP().pathArg, content);
  const std::vector<argMatch> verbs = wrapperAllMatches(wrapperP().methodArg, content);
  // These are the positions wrapperFirstAtTop asks about, the start of a call's arguments and the
  // starts of both kinds of match. Leaving one out would break the precondition of
  // bracketPass::depth.
  std::vector<size_t> points;
  points.reserve(calls.size() + paths.size() + verbs.size());
  for (const capitalCall& c : calls) points.push_back(c.open + 1);
  for (const argMatch& m : paths) points.push_back(m.start);
  for (const argMatch& m : verbs) points.push_back(m.start);
  const bracketPass brackets = wrapperBrackets(content, calls, std::move(points));
  for (const capitalCall& c : calls) {
    if (c.close < 0) continue;  // unbalanced, or inside a string
    const size_t close = static_cast<size_t>(c.close);
    endpointCallSite site;
    site.typeName = c.typeName;
    site.line = lines.lineAt(c.matchStart);
    site.file = std::string(file);
    if (const argMatch* p = wrapperFirstAtTop(paths, brackets, c.open, close)) {
      site.pathArg = p->group;
      site.pathLiteral = true;
    }
    if (const argMatch* v = wrapperFirstAtTop(verbs, brackets, c.open, close)) site.verb = v->group;
    // Sites are kept for any capitalised call that closes, since the type may be defined in
    // another file; the pairing drops names without a definition.
    out.push_back(std::move(site));
  }
  return out;
}

struct wrapperFileScan {
  std::vector<storedEndpointDef> stored;
  std::vector<wrapperDef> wrappers;
  std::vector<endpointCallSite> sites;
};

}  // namespace

FactVec extractCallSiteEndpointFacts(const base::Context& ctx, std::string_view root, const StringList& files,
                                     std::string_view defaultPrefix, const ModuleOf& moduleOf,
                                     const sourceSet& sources) {
  StringList kept;
  for (const std::string& f : files) {
    if (facts::ToLower(f).ends_with(".swift") && !isSwiftTestFile(f)) kept.push_back(f);
  }
  const std::vector<wrapperFileScan> scans = parallel::MapFiles(ctx, kept, [&](const std::string& path) {
    wrapperFileScan s;
    std::string scratch;
    auto data = sources.Get(root, path, scratch);
    // A file that cannot be read contributes an empty scan and does not stop the others.
    if (!data.ok()) return s;
    // Definitions need a method or a urlPathComponent property, and a call
    // site gives a route only with a method or a urlPathComponent argument:
    // a file that names neither gives nothing.
    if (data->find("ethod") == std::string::npos && data->find("urlPathComponent") == std::string::npos) return s;
    const std::string module = moduleOf(path);
    const textmatch::LineIndex lines(*data);
    const std::vector<typeBodyMatch> bodies = wrapperTypeBodies(*data);
    s.stored = storedMethodEndpointDefs(*data, path, module, defaultPrefix, bodies, lines);
    s.wrappers = wrapperEndpointDefs(*data, defaultPrefix, bodies);
    s.sites = endpointCallSites(*data, path, lines);
    return s;
  });
  // Both maps hold pointers into `scans`, which must stay alive and unchanged until the routes are
  // built. Stored-method types sharing a name are all kept, while for wrappers the last definition
  // in file order replaces earlier ones.
  std::map<std::string, std::vector<const storedEndpointDef*>> stored;
  std::map<std::string, const wrapperDef*> wrappers;
  for (const wrapperFileScan& s : scans) {
    for (const storedEndpointDef& d : s.stored) stored[d.typeName].push_back(&d);
    for (const wrapperDef& w : s.wrappers) wrappers[w.typeName] = &w;
  }
  FactVec out;
  std::set<std::string> emitted;
  // The NUL separators keep neighbouring parts from running together. With the module in the key,
  // the same verb and path in two modules remain two routes.
  auto key = [](std::string_view module, std::string_view method, std::string_view path) {
    std::string k(module);
    k += '\0';
    k += method;
    k += '\0';
    k += path;
    return k;
  };
  for (const wrapperFileScan& s : scans) {
    for (const endpointCallSite& site : s.sites) {
      if (const auto defs = stored.find(site.typeName); defs != stored.end()) {
        const std::string verb = mapSwiftMethod(site.verb);
        // A stored-method type has no default verb, so `UsersRequest()` gives no route.
        if (verb.empty()) continue;
        for (const storedEndpointDef* d : defs->second) {
          if (!emitted.insert(key(d->dir, verb, d->path)).second) continue;
          out.push_back(swiftClientRoute(d->path, d->file, d->line, verb, "apiendpoint", "swift-endpoint", d->dir));
        }
        // A name with stored-method definitions is not tried as a wrapper as well.
        continue;
      }
      const auto w = wrappers.find(site.typeName);
      // A path passed as a variable has no text to report, so the site is dropped.
      if (w == wrappers.end() || !site.pathLiteral) continue;
      const std::string path = cleanSwiftPath(site.pathArg);
      if (path.empty() || hasNonAPIExtension(path)) continue;
      const std::string full = joinURLPath(w->second->prefix, path);
      std::string method = mapSwiftMethod(site.verb);
      // The default stands in both for a missing verb and for one mapSwiftMethod does not know.
      if (method.empty()) method = w->second->defaultVerb;
      // The route belongs to the module of the calling file, not to the one defining the wrapper.
      const std::string module = moduleOf(site.file);
      // Of repeated calls in a module the first keeps its file and line.
      if (!emitted.insert(key(module, method, full)).second) continue;
      out.push_back(swiftClientRoute(full, site.file, site.line, method, "apiendpoint", "swift-endpoint", module));
    }
  }
  return out;
}

}  // namespace tarvo::swiftextractor
